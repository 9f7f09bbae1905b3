#include "kernels/diagonal.hpp"

#include <complex>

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
void diagonal_multiply(const double* dw, const int64_t* n_, const double* xw, const int64_t* ldx_,
                       const int64_t* nv_, double* yw, const int64_t* ldy_) {
  const int64_t n = *n_, nv = *nv_, ldx = *ldx_, ldy = *ldy_;
  if (n <= 0 || nv <= 0) return;
  const DV* d = reinterpret_cast<const DV*>(dw);
  const V* x = reinterpret_cast<const V*>(xw);
  V* y = reinterpret_cast<V*>(yw);
  const Accumulate mode = accumulate_mode();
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

}  // namespace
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
