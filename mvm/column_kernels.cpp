// Column kernels of the profile product: one body over the scalar and the
// part applied (both triangles of a symmetric type, with or without the
// conjugated mirror, the lower part only or the upper part only); the
// extern "C" names are thin instances.
#include "mvm/column_kernels.hpp"

#include "kernels/blas.hpp"
#include "kernels/vector.hpp"
#include "zykdef.hpp"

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
  const int64_t one = 1;
  zaxpyc_(&m, reinterpret_cast<const double*>(&c), reinterpret_cast<const double*>(s), &step,
          reinterpret_cast<double*>(y), &one);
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

using cplx = std::complex<double>;
using zyk::Part;

extern "C" {

void zyk__rscmvm_(const double* base, const int64_t* ifirst, const int64_t* icp, const int64_t* first,
                  const int64_t* last, const double* x, const int64_t* ldx, double* y, const int64_t* ldy,
                  const int64_t* nv) {
  zyk::apply_columns<double, Part::BOTH>(base, ifirst, icp, *first, *last, x, *ldx, y, *ldy, *nv);
}
void zyk__chcmvm_(const cplx* base, const int64_t* ifirst, const int64_t* icp, const int64_t* first,
                  const int64_t* last, const cplx* x, const int64_t* ldx, cplx* y, const int64_t* ldy,
                  const int64_t* nv) {
  zyk::apply_columns<cplx, Part::BOTH_CONJ>(base, ifirst, icp, *first, *last, x, *ldx, y, *ldy, *nv);
}
void zyk__cscmvm_(const cplx* base, const int64_t* ifirst, const int64_t* icp, const int64_t* first,
                  const int64_t* last, const cplx* x, const int64_t* ldx, cplx* y, const int64_t* ldy,
                  const int64_t* nv) {
  zyk::apply_columns<cplx, Part::BOTH>(base, ifirst, icp, *first, *last, x, *ldx, y, *ldy, *nv);
}
void zyk__rnclvm_(const double* base, const int64_t* ifirst, const int64_t* icp, const int64_t* first,
                  const int64_t* last, const double* x, const int64_t* ldx, double* y, const int64_t* ldy,
                  const int64_t* nv) {
  zyk::apply_columns<double, Part::LOWER>(base, ifirst, icp, *first, *last, x, *ldx, y, *ldy, *nv);
}
void zyk__cnclvm_(const cplx* base, const int64_t* ifirst, const int64_t* icp, const int64_t* first,
                  const int64_t* last, const cplx* x, const int64_t* ldx, cplx* y, const int64_t* ldy,
                  const int64_t* nv) {
  zyk::apply_columns<cplx, Part::LOWER>(base, ifirst, icp, *first, *last, x, *ldx, y, *ldy, *nv);
}
void zyk__rncuvm_(const double* base, const int64_t* ifirst, const int64_t* icp, const int64_t* first,
                  const int64_t* last, const double* x, const int64_t* ldx, double* y, const int64_t* ldy,
                  const int64_t* nv) {
  zyk::apply_columns<double, Part::UPPER>(base, ifirst, icp, *first, *last, x, *ldx, y, *ldy, *nv);
}
void zyk__cncuvm_(const cplx* base, const int64_t* ifirst, const int64_t* icp, const int64_t* first,
                  const int64_t* last, const cplx* x, const int64_t* ldx, cplx* y, const int64_t* ldy,
                  const int64_t* nv) {
  zyk::apply_columns<cplx, Part::UPPER>(base, ifirst, icp, *first, *last, x, *ldx, y, *ldy, *nv);
}

}  // extern "C"
