// Column kernels of the profile product: one body over the scalar and the
// part applied (both triangles of a symmetric type, with or without the
// conjugated mirror, the lower part only or the upper part only); the
// extern "C" names are thin instances.
#include "mvm/column_kernels.hpp"

#include "kernels/blas.hpp"
#include "kernels/vector.hpp"
#include "zykdef.hpp"
#include "zykkinds.hpp"

namespace zyk {
namespace {

using cplx = std::complex<double>;

// What a column contributes: the inner product into Y(j) (the row j of the
// lower triangle), the scaled addition into Y(f..j-1) (the column j of the
// upper triangle), and whether that addition takes the conjugate column.
enum class Part { BOTH, BOTH_CONJ, LOWER, UPPER };

// Y(f..f+m-1) += c * s or c * conj(s), s read at stride STEP.
inline void add_column(int64_t m, double c, const double* s, int64_t step, double* y, bool) {
  blas::axpy(m, c, s, step, y, int64_t(1));
}
inline void add_column(int64_t m, cplx c, const cplx* s, int64_t step, cplx* y, bool conj) {
  if (!conj) {
    blas::axpy(m, c, s, step, y, int64_t(1));
    return;
  }
  conj_axpy(m, reinterpret_cast<const double*>(&c), reinterpret_cast<const double*>(s), step,
            reinterpret_cast<double*>(y), 1);
}

template <class T, Part part>
void apply_columns(const T* base, const int64_t* ifirst, const int64_t* icp, int64_t first, int64_t last,
                   const T* x, int64_t ldx, T* y, int64_t ldy, int64_t nv) {
  constexpr bool lower = part != Part::UPPER;
  constexpr bool upper = part != Part::LOWER;
  const int64_t step = ipar(P::IJSTEP);
  const bool subtract = ipar(P::IACCUM) < 0;
  for (int64_t j = first; j <= last; ++j) {
    const int64_t f = ifirst[j - 1];
    if (f >= j) continue;
    const int64_t m = j - f;
    const T* s = base + (icp[j - 1] + f * step);  // s(f, j); s(r, j) STEP further per row
    for (int64_t v = 0; v < nv; ++v) {
      const T* xv = x + v * ldx;
      T* yv = y + v * ldy;
      if constexpr (lower) {
        const T t = blas::dot(m, s, step, xv + (f - 1), int64_t(1));
        yv[j - 1] = subtract ? yv[j - 1] - t : yv[j - 1] + t;
      }
      if constexpr (upper) {
        const T c = subtract ? -xv[j - 1] : xv[j - 1];
        add_column(m, c, s, step, yv + (f - 1), part == Part::BOTH_CONJ);
      }
    }
  }
}

}  // namespace
}  // namespace zyk

using zyk::Part;

extern "C" {

// The symmetric types apply the stored triangle and its mirror (conjugated
// for ch); rn, cn apply their L rows and U columns apart.
#define ZYK_SYM_CMVM(k, K)                                                                              \
  void zyk__##k##cmvm_(const zyk::kind::k::T* base, const int64_t* ifirst, const int64_t* icp,          \
                       const int64_t* first, const int64_t* last, const zyk::kind::k::T* x,             \
                       const int64_t* ldx, zyk::kind::k::T* y, const int64_t* ldy, const int64_t* nv) { \
    zyk::apply_columns<zyk::kind::k::T, zyk::kind::k::herm ? Part::BOTH_CONJ : Part::BOTH>(             \
        base, ifirst, icp, *first, *last, x, *ldx, y, *ldy, *nv);                                       \
  }
#define ZYK_NONSYM_CMVM(k, K)                                                                           \
  void zyk__##k##clvm_(const zyk::kind::k::T* base, const int64_t* ifirst, const int64_t* icp,          \
                       const int64_t* first, const int64_t* last, const zyk::kind::k::T* x,             \
                       const int64_t* ldx, zyk::kind::k::T* y, const int64_t* ldy, const int64_t* nv) { \
    zyk::apply_columns<zyk::kind::k::T, Part::LOWER>(base, ifirst, icp, *first, *last, x, *ldx, y,      \
                                                     *ldy, *nv);                                        \
  }                                                                                                     \
  void zyk__##k##cuvm_(const zyk::kind::k::T* base, const int64_t* ifirst, const int64_t* icp,          \
                       const int64_t* first, const int64_t* last, const zyk::kind::k::T* x,             \
                       const int64_t* ldx, zyk::kind::k::T* y, const int64_t* ldy, const int64_t* nv) { \
    zyk::apply_columns<zyk::kind::k::T, Part::UPPER>(base, ifirst, icp, *first, *last, x, *ldx, y,      \
                                                     *ldy, *nv);                                        \
  }
ZYK_FOR_EACH_SYM_KIND(ZYK_SYM_CMVM)
ZYK_FOR_EACH_NONSYM_KIND(ZYK_NONSYM_CMVM)
#undef ZYK_SYM_CMVM
#undef ZYK_NONSYM_CMVM

}  // extern "C"
