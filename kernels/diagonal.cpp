#include "kernels/diagonal.hpp"

#include <complex>

#include "kernels/finite.hpp"
#include "zykdef.hpp"
#include "zykkinds.hpp"

namespace zyk::mvm {
namespace {

using cplx = std::complex<double>;

// How the product t = D(j)·X(j, v) enters Y(j, v).
enum class Accumulate { STORE, ADD, SUBTRACT };

Accumulate accumulate_mode() {
  const int64_t a = ipar(P::IACCUM);
  return a == 0 ? Accumulate::STORE : a > 0 ? Accumulate::ADD : Accumulate::SUBTRACT;
}

// One body for the three forms: DV the diagonal entry type, V the vector
// entry type. Each entry of X is read before the entry of Y at its position
// is written, so X = Y gives the in-place result.
template <class DV, class V>
void multiply(Accumulate mode, const DV* d, int64_t n, const V* x, int64_t ldx, int64_t nv, V* y,
              int64_t ldy) {
  for (int64_t v = 0; v < nv; ++v) {
    const V* xv = x + v * ldx;
    V* yv = y + v * ldy;
    switch (mode) {
      case Accumulate::STORE:
        for (int64_t j = 0; j < n; ++j) yv[j] = d[j] * xv[j];
        break;
      case Accumulate::ADD:
        for (int64_t j = 0; j < n; ++j) yv[j] += d[j] * xv[j];
        break;
      case Accumulate::SUBTRACT:
        for (int64_t j = 0; j < n; ++j) yv[j] -= d[j] * xv[j];
        break;
    }
  }
}

template <class DV, class V>
void diagonal_multiply(const double* dw, const int64_t* n, const double* xw, const int64_t* ldx,
                       const int64_t* nv, double* yw, const int64_t* ldy) {
  if (*n <= 0 || *nv <= 0) return;
  multiply(accumulate_mode(), reinterpret_cast<const DV*>(dw), *n, reinterpret_cast<const V*>(xw),
           *ldx, *nv, reinterpret_cast<V*>(yw), *ldy);
}

}  // namespace

template <class DV, class V>
int64_t scale_by_pivots(const DV* d, int64_t n, V* x, int64_t ldx, int64_t nv, bool zero_kept) {
  if (n <= 0 || nv <= 0) return 0;
  // The first vector tests each pivot as it is applied; the others are
  // scaled by the store mode of the diagonal multiply.
  bool usable = true;
  for (int64_t j = 0; j < n; ++j) {
    usable &= kernels::usable_reciprocal(d[j], zero_kept);
    x[j] = d[j] * x[j];
  }
  multiply(Accumulate::STORE, d, n, x + ldx, ldx, nv - 1, x + ldx, ldx);
  if (usable) return 0;
  for (int64_t j = 0; j < n; ++j)
    if (!kernels::usable_reciprocal(d[j], zero_kept)) return j + 1;
  return 0;
}

template int64_t scale_by_pivots(const double*, int64_t, double*, int64_t, int64_t, bool);
template int64_t scale_by_pivots(const double*, int64_t, cplx*, int64_t, int64_t, bool);
template int64_t scale_by_pivots(const cplx*, int64_t, cplx*, int64_t, int64_t, bool);

}  // namespace zyk::mvm

using zyk::mvm::diagonal_multiply;

extern "C" {

// D the diagonal entries, T the vector entries of the kind.
#define ZYK_DVM(k, K)                                                                               \
  void zyk__##k##cdvm_(const double* d, const int64_t* n, const double* x, const int64_t* ldx,      \
                       const int64_t* nv, double* y, const int64_t* ldy) {                          \
    diagonal_multiply<zyk::kind::k::D, zyk::kind::k::T>(d, n, x, ldx, nv, y, ldy);                  \
  }                                                                                                 \
  void zyk__##k##pdvm_(const double* d, const int64_t* n, const double* x, const int64_t* ldx,      \
                       const int64_t* nv, double* y, const int64_t* ldy) {                          \
    zyk__##k##cdvm_(d, n, x, ldx, nv, y, ldy);                                                      \
  }
ZYK_FOR_EACH_SYM_KIND(ZYK_DVM)
#undef ZYK_DVM

}  // extern "C"
