// STAND-IN for the diagonal block kernels (mirror, L·D copies, the diagonal
// block factor driver and the dense diagonal block factor) until their own
// sources are merged: plain serial loops with the results the block driver
// relies on, no panel tasks, no GPU route, no NaN scans, no operation
// counts. The whole file is replaced at the merge.
#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "block/diagonal.hpp"
#include "exec/calls/stack.hpp"
#include "profile/pivot.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk::block_stand_in {
namespace {

using cplx = std::complex<double>;

struct RS { using T = double; using D = double; static constexpr bool herm = false, nonsym = false; };
struct CH { using T = cplx;   using D = double; static constexpr bool herm = true,  nonsym = false; };
struct CS { using T = cplx;   using D = cplx;   static constexpr bool herm = false, nonsym = false; };
struct RN { using T = double; using D = double; static constexpr bool herm = false, nonsym = true; };
struct CN { using T = cplx;   using D = cplx;   static constexpr bool herm = false, nonsym = true; };

inline double conj_if(double x, bool) { return x; }
inline cplx conj_if(cplx x, bool c) { return c ? std::conj(x) : x; }
inline double real_part(double x) { return x; }
inline double real_part(cplx x) { return x.real(); }

// Offset of entry (r, c) (1-based) in the block layout of step S.
inline int64_t at(int64_t r, int64_t c, int64_t s, int64_t lda) {
  return ((c - 1) / s) * s * lda + (r - 1) * s + (c - 1) % s;
}

// A square block seen in the column case: X(r, c) at (r−1) + (c−1)·LD, or,
// transposed, at (c−1) + (r−1)·LD (the row case).
template <class T>
struct View {
  T* p;
  int64_t ld;
  bool transposed;
  T& operator()(int64_t r, int64_t c) const {
    return transposed ? p[(c - 1) + (r - 1) * ld] : p[(r - 1) + (c - 1) * ld];
  }
};

template <class K>
int64_t pivot(typename K::D* d, const typename K::T& s, int64_t eq) {
  if constexpr (std::is_same_v<typename K::D, double>) {
    const double sr = real_part(s);
    return pivot::test(d, &sr, d, eq);
  } else {
    return pivot::test(d, &s, d, eq);
  }
}

// Equations IEQ + i − 1 with i >= F are not eliminated.
int64_t first_kept(int64_t ieq) {
  const int64_t f = ipar(P::NEQSUB) - ieq + 1;
  return std::max<int64_t>(f, 1);
}

// L·D·Lᵀ (L·D·Lᴴ) of the column view, left-looking: X(k, i), k < i, holds
// the stored (undivided) entries on entry and L(i, k) on return.
template <class K>
int64_t symmetric_factor(int64_t ieq, int64_t n, typename K::D* d, View<typename K::T> x) {
  using T = typename K::T;
  const int64_t f = std::min(first_kept(ieq), n + 1);
  for (int64_t i = 1; i <= n; ++i) {
    const int64_t m = std::min(i, f);
    T sum{};
    for (int64_t k = 1; k < m; ++k) {
      const T old = x(k, i);
      x(k, i) = old * d[k - 1];
      sum += conj_if(old, K::herm) * x(k, i);
    }
    if constexpr (K::herm) {
      x(i, i) -= real_part(sum);
    } else {
      x(i, i) -= sum;
    }
    if (i < f && pivot<K>(d + i - 1, x(i, i), ieq + i - 1) != 0) return 1;
    for (int64_t j = i + 1; j <= n; ++j) {
      T dot{};
      for (int64_t k = 1; k < m; ++k) dot += conj_if(x(k, i), K::herm) * x(k, j);
      x(i, j) -= dot;
    }
  }
  // Not eliminated: D(k) and the diagonal slot both hold the reduced diagonal.
  for (int64_t k = f; k <= n; ++k) {
    if constexpr (K::herm) {
      d[k - 1] += x(k, k).real();
      x(k, k) = T(d[k - 1], 0.0);
    } else {
      d[k - 1] += x(k, k);
      x(k, k) = d[k - 1];
    }
  }
  return 0;
}

// L·D·U without interchanges of the column view of A = Mᵀ (the transposed
// block): A's upper triangle receives the unit factor L(c, r), B's upper
// triangle the undivided U(r, c), B(i, i) the pivot d (1/d with INVDIA).
template <class K>
int64_t nonsymmetric_factor(int64_t ieq, int64_t n, typename K::D* d, View<typename K::T> a,
                            View<typename K::T> b) {
  using T = typename K::T;
  const int64_t f = std::min(first_kept(ieq), n + 1);
  for (int64_t i = 1; i <= n; ++i) {
    const int64_t m = std::min(i, f);
    for (int64_t k = 1; k < m; ++k) a(i, i) -= b(k, i) * a(k, i);
    if (i < f) {
      if (pivot<K>(d + i - 1, a(i, i), ieq + i - 1) != 0) return 1;
      const T r = d[i - 1];
      b(i, i) = ipar(P::INVDIA) != 0 ? r : std::abs(r) <= 1e-300 ? T(1e300) : T(1.0) / r;
    }
    for (int64_t j = i + 1; j <= n; ++j) {
      T dot{};
      for (int64_t k = 1; k < m; ++k) dot += b(k, i) * a(k, j);
      a(i, j) -= dot;
    }
    for (int64_t j = i + 1; j <= n; ++j) {
      b(i, j) = a(j, i);
      T dot{};
      for (int64_t k = 1; k < m; ++k) dot += a(k, i) * b(k, j);
      b(i, j) -= dot;
      if (i < f) a(i, j) *= d[i - 1];
    }
  }
  for (int64_t k = f; k <= n; ++k) {
    d[k - 1] += a(k, k);
    a(k, k) = d[k - 1];
  }
  return 0;
}

template <class K>
int64_t dense_factor(int64_t ieq, int64_t n, double* dw, double* aw, double* bw, int64_t lda,
                     bool transposed) {
  using T = typename K::T;
  if (n <= 0) return 0;
  auto* d = reinterpret_cast<typename K::D*>(dw);
  View<T> a{reinterpret_cast<T*>(aw), lda, transposed};
  if constexpr (K::nonsym) {
    return nonsymmetric_factor<K>(ieq, n, d, a, View<T>{reinterpret_cast<T*>(bw), lda, transposed});
  } else {
    (void)bw;
    return symmetric_factor<K>(ieq, n, d, a);
  }
}

// The driver: a column-major or row-major block is factored in place; a
// panel-layout block through a column-major copy.
template <class K>
int64_t block_factor(int64_t id, int64_t ieq, int64_t n, double* d, double* aw, double* bw) {
  using T = typename K::T;
  InternalCall call(id);
  const int64_t s = ipar(P::IJSTEP), ld = ipar(P::NEQBIO);
  if (s == 1 || s == ld) return dense_factor<K>(ieq, n, d, aw, bw, ld, s != 1);
  T* a = reinterpret_cast<T*>(aw);
  T* b = reinterpret_cast<T*>(bw);
  std::vector<T> ca(size_t(n * n)), cb(K::nonsym ? size_t(n * n) : 0);
  for (int64_t c = 1; c <= n; ++c)
    for (int64_t r = 1; r <= n; ++r) {
      ca[size_t((r - 1) + (c - 1) * n)] = a[at(r, c, s, ld)];
      if (K::nonsym) cb[size_t((r - 1) + (c - 1) * n)] = b[at(r, c, s, ld)];
    }
  const int64_t status = dense_factor<K>(ieq, n, d, reinterpret_cast<double*>(ca.data()),
                                         reinterpret_cast<double*>(cb.data()), n, false);
  for (int64_t c = 1; c <= n; ++c)
    for (int64_t r = 1; r <= n; ++r) {
      a[at(r, c, s, ld)] = ca[size_t((r - 1) + (c - 1) * n)];
      if (K::nonsym) b[at(r, c, s, ld)] = cb[size_t((r - 1) + (c - 1) * n)];
    }
  return status;
}

template <class K>
void mirror(int64_t id, const double* aw, int64_t lda, int64_t s, int64_t n, double* bw,
            int64_t lzero) {
  using T = typename K::T;
  InternalCall call(id);
  const T* a = reinterpret_cast<const T*>(aw);
  T* b = reinterpret_cast<T*>(bw);
  for (int64_t c = 1; c <= n; ++c)
    for (int64_t r = c + 1; r <= n; ++r) b[at(r, c, s, lda)] = conj_if(a[at(c, r, s, lda)], K::herm);
  if (lzero & 1)
    for (int64_t j = 1; j <= n; ++j) b[at(j, j, s, lda)] = T{};
}

template <class K>
void ld_copy(int64_t id, char mode, int64_t n, int64_t m, const double* dw, double* aw, double* ww,
             int64_t lda) {
  using T = typename K::T;
  InternalCall call(id);
  const int64_t s = mode == 'T' ? 1 : mode == 'N' ? lda : ipar(P::IJSTEP);
  const auto* d = reinterpret_cast<const typename K::D*>(dw);
  T* a = reinterpret_cast<T*>(aw);
  T* w = reinterpret_cast<T*>(ww);
  for (int64_t c = 1; c <= n; ++c)
    for (int64_t r = 1; r <= m; ++r) {
      const int64_t o = at(r, c, s, lda);
      w[o] = a[o];
      a[o] *= d[r - 1];
    }
}

}  // namespace
}  // namespace zyk::block_stand_in

using namespace zyk;
using namespace zyk::block_stand_in;

extern "C" {

void zyk__rsbl2u_(const double* a, const int64_t* lda, const int64_t* istep, const int64_t* n,
                  double* b, const int64_t* lzero) {
  mirror<RS>(rid::rsbl2u, a, *lda, *istep, *n, b, *lzero);
}
void zyk__chbl2u_(const double* a, const int64_t* lda, const int64_t* istep, const int64_t* n,
                  double* b, const int64_t* lzero) {
  mirror<CH>(rid::chbl2u, a, *lda, *istep, *n, b, *lzero);
}
void zyk__csbl2u_(const double* a, const int64_t* lda, const int64_t* istep, const int64_t* n,
                  double* b, const int64_t* lzero) {
  mirror<CS>(rid::csbl2u, a, *lda, *istep, *n, b, *lzero);
}

void zyk__rsbldl_(const char* mode, const int64_t* n, const int64_t* m, const double* d, double* a,
                  double* w, const int64_t* lda, int64_t) {
  ld_copy<RS>(rid::rsbldl, *mode, *n, *m, d, a, w, *lda);
}
void zyk__chbldl_(const char* mode, const int64_t* n, const int64_t* m, const double* d, double* a,
                  double* w, const int64_t* lda, int64_t) {
  ld_copy<CH>(rid::chbldl, *mode, *n, *m, d, a, w, *lda);
}
void zyk__csbldl_(const char* mode, const int64_t* n, const int64_t* m, const double* d, double* a,
                  double* w, const int64_t* lda, int64_t) {
  ld_copy<CS>(rid::csbldl, *mode, *n, *m, d, a, w, *lda);
}

int64_t zyk__rsbbf_(const int64_t* ieq, const int64_t* n, double* d, double* a, double*) {
  return block_factor<RS>(rid::rsbbf, *ieq, *n, d, a, nullptr);
}
int64_t zyk__chbbf_(const int64_t* ieq, const int64_t* n, double* d, double* a, double*) {
  return block_factor<CH>(rid::chbbf, *ieq, *n, d, a, nullptr);
}
int64_t zyk__csbbf_(const int64_t* ieq, const int64_t* n, double* d, double* a, double*) {
  return block_factor<CS>(rid::csbbf, *ieq, *n, d, a, nullptr);
}
int64_t zyk__rnbbf_(const int64_t* ieq, const int64_t* n, double* d, double* a, double* b) {
  return block_factor<RN>(rid::rnbbf, *ieq, *n, d, a, b);
}
int64_t zyk__cnbbf_(const int64_t* ieq, const int64_t* n, double* d, double* a, double* b) {
  return block_factor<CN>(rid::cnbbf, *ieq, *n, d, a, b);
}

int64_t zyk__rsbdia_(const int64_t* ieq, const int64_t* n, double* d, double* a, const int64_t* lda) {
  return dense_factor<RS>(*ieq, *n, d, a, nullptr, *lda, ipar(P::IJSTEP) == *lda);
}
int64_t zyk__chbdia_(const int64_t* ieq, const int64_t* n, double* d, double* a, const int64_t* lda) {
  return dense_factor<CH>(*ieq, *n, d, a, nullptr, *lda, ipar(P::IJSTEP) == *lda);
}
int64_t zyk__csbdia_(const int64_t* ieq, const int64_t* n, double* d, double* a, const int64_t* lda) {
  return dense_factor<CS>(*ieq, *n, d, a, nullptr, *lda, ipar(P::IJSTEP) == *lda);
}
int64_t zyk__rnbdia_(const int64_t* ieq, const int64_t* n, double* d, double* a, double* b,
                     const int64_t* lda) {
  return dense_factor<RN>(*ieq, *n, d, a, b, *lda, ipar(P::IJSTEP) == *lda);
}
int64_t zyk__cnbdia_(const int64_t* ieq, const int64_t* n, double* d, double* a, double* b,
                     const int64_t* lda) {
  return dense_factor<CN>(*ieq, *n, d, a, b, *lda, ipar(P::IJSTEP) == *lda);
}

}  // extern "C"
