// Row interchanges of a block of columns in memory.
#include <utility>

#include "kernels/triangular.hpp"

namespace zyk {
namespace {

// Row k with row IPIV(k) for k = K1..K2 (INC 1) or K2 down to K1 in steps of
// INC; the columns four (real) or two (complex) at a time, then the rest.
template <class T>
void row_swaps(T* a, int64_t lda, int64_t ncol, const int64_t* ipiv, int64_t k1, int64_t k2,
               int64_t inc) {
  constexpr int64_t width = sizeof(T) == sizeof(double) ? 4 : 2;
  // INC 0 would divide by zero and never move: no pass.
  if (ncol <= 0 || inc == 0) return;
  const int64_t first = inc == 1 ? k1 : k2, last = inc == 1 ? k2 : k1;
  const int64_t passes = (inc + last - first) / inc;
  for (int64_t i = 0; i < passes; ++i) {
    const int64_t k = first + inc * i, m = ipiv[k - 1];
    if (m == k) continue;
    T* rk = a + (k - 1);
    T* rm = a + (m - 1);
    int64_t j = 0;
    for (; j + width <= ncol; j += width)
      for (int64_t c = 0; c < width; ++c) std::swap(rk[(j + c) * lda], rm[(j + c) * lda]);
    for (; j < ncol; ++j) std::swap(rk[j * lda], rm[j * lda]);
  }
}

}  // namespace
}  // namespace zyk

extern "C" {

void zyk__rnspiv_(double* a, const int64_t* lda, const int64_t* ncol, const int64_t* ipiv,
                  const int64_t* k1, const int64_t* k2, const int64_t* inc) {
  zyk::row_swaps(a, *lda, *ncol, ipiv, *k1, *k2, *inc);
}

void zyk__cnspiv_(zyk::cplx* a, const int64_t* lda, const int64_t* ncol, const int64_t* ipiv,
                  const int64_t* k1, const int64_t* k2, const int64_t* inc) {
  zyk::row_swaps(a, *lda, *ncol, ipiv, *k1, *k2, *inc);
}

}  // extern "C"
