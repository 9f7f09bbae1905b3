// Register-blocked kernels: one W×W block of C (4×4 real, 2×2 complex)
// formed from S = A·B with the W·W sums held in registers.
//
// S(i, j) = sum over k = 1..KK of A(i, k)·B(k, j): the portable body adds in
// the order of k from zero, the vector bodies (AVX2, AVX-512, chosen at run
// time by vector_code()) in independent partial sums, equal up to rounding.
// A(i, k) lies at A + (i-1)·IAR + (k-1)·IAC, B(k, j) at B + (k-1)·IBR +
// (j-1)·IBC, C(i, j) at C + (i-1)·ICR + (j-1)·ICC (strides in elements).
// CODE (an update code) combines S with C: SET C := S, ADD C := C + S,
// NEGSET C := -S, any other value C := C - S. KK >= 1.
//
// The contiguous forms (suffix i) take the W-wide layout of a block-update
// tile: A(i, k) at A + W·(k-1) + (i-1), B(k, j) at B + W·(k-1) + (j-1),
// C(i, j) at C + W·(j-1) + (i-1).
#pragma once

#include <cstdint>
#include <type_traits>

#include "kernels/cpu_features.hpp"
#include "kernels/gemm_common.hpp"
#include "kernels/regtile_simd.hpp"

namespace zyk {

// Plain products without conjugation; the complex one is written out so that
// no library call for the special values of a complex product is made.
inline double mul(double a, double b) { return a * b; }
inline cplx mul(cplx a, cplx b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// The vector bodies of the run-time choice of vector code; none for the
// portable one.
inline const simd::Bodies* vector_bodies() {
  switch (vector_code()) {
    case VectorCode::Avx512: return &simd::avx512;
    case VectorCode::Avx2: return &simd::avx2;
    default: return nullptr;
  }
}

// The portable body, over the inner indices in chunks (regtile_simd.hpp).
template <class T, int W>
[[gnu::always_inline]] inline void small_gemm_loop(int64_t kk, const Chunks& ch, int64_t code,
                                                   const T* a, int64_t iar, int64_t iac, const T* b,
                                                   int64_t ibr, int64_t ibc, T* c, int64_t icr,
                                                   int64_t icc) {
  T s[W][W];  // s[j][i] = S(i, j)
  for (int j = 0; j < W; ++j)
    for (int i = 0; i < W; ++i) s[j][i] = T(0);
  const int64_t kc = ch.kc >= 1 ? ch.kc : kk;
  for (int64_t k0 = 0, n = 0; k0 < kk; k0 += kc, ++n) {
    const T* ap = a + n * ch.astep;
    const T* bp = b + n * ch.bstep;
    for (int64_t k = 0; k < kc && k0 + k < kk; ++k) {
      T av[W], bv[W];
      for (int i = 0; i < W; ++i) av[i] = ap[i * iar + k * iac];
      for (int j = 0; j < W; ++j) bv[j] = bp[k * ibr + j * ibc];
      for (int j = 0; j < W; ++j)
        for (int i = 0; i < W; ++i) s[j][i] += mul(av[i], bv[j]);
    }
  }
  auto store = [&](auto combine) {
    for (int j = 0; j < W; ++j)
      for (int i = 0; i < W; ++i) {
        T& x = c[i * icr + j * icc];
        x = combine(x, s[j][i]);
      }
  };
  switch (code) {
    case ucode::SET: store([](T, T v) { return v; }); break;
    case ucode::ADD: store([](T x, T v) { return x + v; }); break;
    case ucode::NEGSET: store([](T, T v) { return -v; }); break;
    default: store([](T x, T v) { return x - v; }); break;
  }
}

// The body of the vector code chosen (4x4 real, 2x2 complex), over the
// inner indices in chunks: the chunks' sums meet C once.
template <class T, int W>
[[gnu::always_inline]] inline void small_gemm_chunked(int64_t kk, const Chunks& ch, int64_t code,
                                                      const T* a, int64_t iar, int64_t iac,
                                                      const T* b, int64_t ibr, int64_t ibc, T* c,
                                                      int64_t icr, int64_t icc) {
  if (const simd::Bodies* v = vector_bodies()) {
    if constexpr (std::is_same_v<T, double> && W == 4)
      return v->dgemm4(kk, ch, code, a, iar, iac, b, ibr, ibc, c, icr, icc);
    if constexpr (std::is_same_v<T, cplx> && W == 2)
      return v->zgemm2(kk, ch, code, a, iar, iac, b, ibr, ibc, c, icr, icc);
  }
  small_gemm_loop<T, W>(kk, ch, code, a, iar, iac, b, ibr, ibc, c, icr, icc);
}

// One chunk of KK inner indices.
template <class T, int W>
[[gnu::always_inline]] inline void small_gemm(int64_t kk, int64_t code, const T* a, int64_t iar,
                                              int64_t iac, const T* b, int64_t ibr, int64_t ibc,
                                              T* c, int64_t icr, int64_t icc) {
  small_gemm_chunked<T, W>(kk, Chunks{kk, 0, 0}, code, a, iar, iac, b, ibr, ibc, c, icr, icc);
}

// The contiguous W-wide form.
template <class T, int W>
[[gnu::always_inline]] inline void small_gemm_packed(int64_t kk, int64_t code, const T* a,
                                                     const T* b, T* c) {
  small_gemm<T, W>(kk, code, a, 1, W, b, W, 1, c, 1, W);
}

// NB blocks of C side by side from packed panels: block s is the W×W block
// at C + s·CSTEP (C(i, j) at + (i-1) + (j-1)·ICC) formed from the one A panel
// of the contiguous form and the B panel at B + s·BSTEP, each of KK inner
// indices. The vector bodies hold several blocks' sums at once, so that one
// load of A(:, k) serves them all.
template <class T, int W>
[[gnu::always_inline]] inline void small_gemm_panels(int64_t kk, int64_t code, int64_t nb,
                                                     const T* a, const T* b, int64_t bstep, T* c,
                                                     int64_t icc, int64_t cstep) {
  if (const simd::Bodies* v = vector_bodies()) {
    if constexpr (std::is_same_v<T, double> && W == 4)
      return v->dgemm4_panels(kk, code, nb, a, b, bstep, c, icc, cstep);
    if constexpr (std::is_same_v<T, cplx> && W == 2)
      return v->zgemm2_panels(kk, code, nb, a, b, bstep, c, icc, cstep);
  }
  for (int64_t s = 0; s < nb; ++s)
    small_gemm_loop<T, W>(kk, Chunks{kk, 0, 0}, code, a, 1, W, b + s * bstep, W, 1, c + s * cstep,
                          1, icc);
}

// Side of the register block of each scalar: 4 real, 2 complex.
template <class T>
inline constexpr int kRegSide = 4;
template <>
inline constexpr int kRegSide<cplx> = 2;

}  // namespace zyk

extern "C" {
void zyk__dgemm4_(const int64_t* kk, const int64_t* code, const double* a, const int64_t* iar,
                  const int64_t* iac, const double* b, const int64_t* ibr, const int64_t* ibc,
                  double* c, const int64_t* icr, const int64_t* icc);
void zyk__dgemm4i_(const int64_t* kk, const int64_t* code, const double* a, const double* b,
                   double* c);
void zyk__zgemm2_(const int64_t* kk, const int64_t* code, const zyk::cplx* a, const int64_t* iar,
                  const int64_t* iac, const zyk::cplx* b, const int64_t* ibr, const int64_t* ibc,
                  zyk::cplx* c, const int64_t* icr, const int64_t* icc);
void zyk__zgemm2i_(const int64_t* kk, const int64_t* code, const zyk::cplx* a, const zyk::cplx* b,
                   zyk::cplx* c);
}
