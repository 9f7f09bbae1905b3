// The small-panel triangular kernels: W = 4 real or W = 2 complex equations
// with W right-hand sides, solved in one step. The diagonal is unit or holds
// reciprocals, so the kernels multiply and never divide.
#include "kernels/triangular.hpp"

namespace zyk {

// T(r, s) lies (r-1)*INCA1 + (s-1)*INCA2 entries after A, X(r, k) lies
// (r-1)*INCB1 + (k-1)*INCB2 after B. Forward: X(r,:) -= sum_{s<r} T(r,s)
// X(s,:), then times T(r,r); backward the same from r = W down with s > r.
// The KOFF known unknowns lie before the block (forward: s = 1-KOFF..0) or
// after it (backward: s = W+1..W+KOFF); their product is summed into W*W
// accumulators from the farthest one inwards and subtracted in one step.
template <class T>
void small_panel(int64_t koff, bool forward, bool unit, const T* a, int64_t inca1, int64_t inca2,
                 T* b, int64_t incb1, int64_t incb2) {
  constexpr int64_t W = sizeof(T) == sizeof(double) ? 4 : 2;
  const auto ta = [&](int64_t r, int64_t s) { return a[(r - 1) * inca1 + (s - 1) * inca2]; };
  const auto xb = [&](int64_t r, int64_t k) -> T& { return b[(r - 1) * incb1 + (k - 1) * incb2]; };
  T x[W][W];
  for (int64_t r = 1; r <= W; ++r)
    for (int64_t k = 1; k <= W; ++k) x[r - 1][k - 1] = xb(r, k);
  if (koff >= 1) {
    T s[W][W] = {};
    for (int64_t i = 0; i < koff; ++i) {
      const int64_t sk = forward ? 1 - koff + i : W + koff - i;
      for (int64_t r = 1; r <= W; ++r)
        for (int64_t k = 1; k <= W; ++k) s[r - 1][k - 1] += ta(r, sk) * xb(sk, k);
    }
    for (int64_t r = 0; r < W; ++r)
      for (int64_t k = 0; k < W; ++k) x[r][k] -= s[r][k];
  }
  for (int64_t i = 0; i < W; ++i) {
    const int64_t r = forward ? i + 1 : W - i;
    for (int64_t k = 0; k < W; ++k) {
      T v = x[r - 1][k];
      if (forward) {
        for (int64_t s = 1; s < r; ++s) v -= ta(r, s) * x[s - 1][k];
      } else {
        for (int64_t s = W; s > r; --s) v -= ta(r, s) * x[s - 1][k];
      }
      x[r - 1][k] = unit ? v : v * ta(r, r);
    }
  }
  for (int64_t r = 1; r <= W; ++r)
    for (int64_t k = 1; k <= W; ++k) xb(r, k) = x[r - 1][k - 1];
}

template void small_panel<double>(int64_t, bool, bool, const double*, int64_t, int64_t, double*,
                                  int64_t, int64_t);
template void small_panel<cplx>(int64_t, bool, bool, const cplx*, int64_t, int64_t, cplx*, int64_t,
                                int64_t);

}  // namespace zyk

namespace {

// The contiguous forms: A column-major W x W, B one equation's right-hand
// sides next to each other.
template <class T>
void contiguous(int64_t koff, int64_t idir, int64_t idiag, const T* a, T* b) {
  constexpr int64_t W = sizeof(T) == sizeof(double) ? 4 : 2;
  zyk::small_panel<T>(koff, idir == 1, (idiag & 1) != 0, a, 1, W, b, W, 1);
}

}  // namespace

using zyk::cplx;

extern "C" {

void zyk__dtrsm4_(const int64_t* idir, const int64_t* idiag, const double* a, const int64_t* inca1,
                  const int64_t* inca2, double* b, const int64_t* incb1, const int64_t* incb2) {
  zyk::small_panel<double>(0, *idir == 1, (*idiag & 1) != 0, a, *inca1, *inca2, b, *incb1, *incb2);
}
void zyk__dtpsm4_(const int64_t* koff, const int64_t* idir, const int64_t* idiag, const double* a,
                  const int64_t* inca1, const int64_t* inca2, double* b, const int64_t* incb1,
                  const int64_t* incb2) {
  zyk::small_panel<double>(*koff, *idir == 1, (*idiag & 1) != 0, a, *inca1, *inca2, b, *incb1,
                           *incb2);
}
void zyk__dtrsm4i_(const int64_t* idir, const int64_t* idiag, const double* a, double* b) {
  contiguous<double>(0, *idir, *idiag, a, b);
}
void zyk__dtpsm4i_(const int64_t* koff, const int64_t* idir, const int64_t* idiag, const double* a,
                   double* b) {
  contiguous<double>(*koff, *idir, *idiag, a, b);
}
void zyk__ztrsm2_(const int64_t* idir, const int64_t* idiag, const cplx* a, const int64_t* inca1,
                  const int64_t* inca2, cplx* b, const int64_t* incb1, const int64_t* incb2) {
  zyk::small_panel<cplx>(0, *idir == 1, (*idiag & 1) != 0, a, *inca1, *inca2, b, *incb1, *incb2);
}
void zyk__ztpsm2_(const int64_t* koff, const int64_t* idir, const int64_t* idiag, const cplx* a,
                  const int64_t* inca1, const int64_t* inca2, cplx* b, const int64_t* incb1,
                  const int64_t* incb2) {
  zyk::small_panel<cplx>(*koff, *idir == 1, (*idiag & 1) != 0, a, *inca1, *inca2, b, *incb1,
                         *incb2);
}
void zyk__ztrsm2i_(const int64_t* idir, const int64_t* idiag, const cplx* a, cplx* b) {
  contiguous<cplx>(0, *idir, *idiag, a, b);
}
void zyk__ztpsm2i_(const int64_t* koff, const int64_t* idir, const int64_t* idiag, const cplx* a,
                   cplx* b) {
  contiguous<cplx>(*koff, *idir, *idiag, a, b);
}

}  // extern "C"
