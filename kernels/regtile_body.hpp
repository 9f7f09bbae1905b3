// The vector body of the register-blocked kernels, written once and
// compiled once per instruction set (regtile_avx2.cpp, regtile_avx512.cpp:
// the same 4-double vectors, the second with 32 registers). Included only by those files: everything here has internal
// linkage, so each instruction set keeps its own copy.
//
// Both scalars share one scheme. Per inner index k the W rows of A(:, k) make
// one 4-double vector (4 reals, or 2 complex as re, im, re, im) and B gives
// four scalars q: real B(k, j) for j = 0..3, complex re and im of B(k, 0)
// and B(k, 1). Accumulator q sums A(:, k)·q over k. A real column j of S is
// accumulator j; a complex column j is acc(2j) + i·acc(2j+1), where the
// product by i swaps each (re, im) pair and negates the new real part.
#pragma once

#include <cstdint>
#include <cstring>

#include "kernels/gemm_common.hpp"
#include "kernels/regtile_simd.hpp"

namespace {

typedef double v4d __attribute__((vector_size(32)));

// A(:, k) as 4 doubles; strides in doubles between rows (complex: between
// complex entries) and from one k to the next.
template <bool Cplx>
[[gnu::always_inline]] inline v4d column(const double* a, int64_t ir, int64_t k, int64_t ic,
                                         bool contiguous) {
  const double* p = a + k * ic;
  if (contiguous) {
    v4d v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  if constexpr (Cplx) return v4d{p[0], p[1], p[ir], p[ir + 1]};
  return v4d{p[0], p[ir], p[2 * ir], p[3 * ir]};
}

// The four B scalars of index k.
template <bool Cplx>
[[gnu::always_inline]] inline void scalars(const double* b, int64_t br, int64_t bc, int64_t k,
                                           double* q) {
  const double* p = b + k * br;
  if constexpr (Cplx) {
    q[0] = p[0];
    q[1] = p[1];
    q[2] = p[bc];
    q[3] = p[bc + 1];
  } else {
    q[0] = p[0];
    q[1] = p[bc];
    q[2] = p[2 * bc];
    q[3] = p[3 * bc];
  }
}

typedef int64_t v4i __attribute__((vector_size(32)));

// Four doubles from P, aligned or not.
[[gnu::always_inline]] inline v4d load4(const double* p) {
  v4d v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Four columns A(:, k..k+3) of a real A whose rows run along k (A(i, k) at
// a + i*ar + k): four row loads and a 4 x 4 transpose in registers.
[[gnu::always_inline]] inline void columns_of_rows(const double* a, int64_t ar, v4d* col) {
  // Each row loaded by name: a loop over an array of rows was compiled into
  // copies through the stack that the loads then waited for.
  const v4d r[4] = {load4(a), load4(a + ar), load4(a + 2 * ar), load4(a + 3 * ar)};
  const v4d t0 = __builtin_shuffle(r[0], r[1], v4i{0, 4, 2, 6});
  const v4d t1 = __builtin_shuffle(r[0], r[1], v4i{1, 5, 3, 7});
  const v4d t2 = __builtin_shuffle(r[2], r[3], v4i{0, 4, 2, 6});
  const v4d t3 = __builtin_shuffle(r[2], r[3], v4i{1, 5, 3, 7});
  col[0] = __builtin_shuffle(t0, t2, v4i{0, 1, 4, 5});
  col[1] = __builtin_shuffle(t1, t3, v4i{0, 1, 4, 5});
  col[2] = __builtin_shuffle(t0, t2, v4i{2, 3, 6, 7});
  col[3] = __builtin_shuffle(t1, t3, v4i{2, 3, 6, 7});
}

// Two columns A(:, k..k+1) of a complex A whose rows run along k.
[[gnu::always_inline]] inline void columns_of_rows_cplx(const double* a, int64_t ar, v4d* col) {
  const v4d r0 = load4(a), r1 = load4(a + ar);
  col[0] = __builtin_shuffle(r0, r1, v4i{0, 1, 4, 5});
  col[1] = __builtin_shuffle(r0, r1, v4i{2, 3, 6, 7});
}

// S of KK inner indices added into acc[0..3]: 4-double vectors, four
// independent sums per parity of k so that the multiply-adds do not wait for
// each other.
template <bool Cplx, bool Wide>
[[gnu::always_inline]] inline void sums4(int64_t kk, const double* a, int64_t ar, int64_t ac,
                                         const double* b, int64_t br, int64_t bc, v4d* acc) {
  const bool contiguous = ar == (Cplx ? 2 : 1);
  v4d e[4] = {}, o[4] = {};
  double q[4], r[4];
  int64_t k = 0;
  if (!contiguous && ac == (Cplx ? 2 : 1)) {
    // Rows along k: transposed in registers, a group of indices at a time.
    constexpr int group = Cplx ? 2 : 4;
    for (; k + group <= kk; k += group) {
      v4d col[4];
      if constexpr (Cplx) {
        columns_of_rows_cplx(a + k * ac, ar, col);
      } else {
        columns_of_rows(a + k * ac, ar, col);
      }
      for (int g = 0; g < group; g += 2) {
        scalars<Cplx>(b, br, bc, k + g, q);
        scalars<Cplx>(b, br, bc, k + g + 1, r);
        for (int u = 0; u < 4; ++u) {
          e[u] += col[g] * q[u];
          o[u] += col[g + 1] * r[u];
        }
      }
    }
  }
  if (Wide && contiguous) {
    // Columns of A at unit row stride: four indices per pass with the branch
    // on the layout out of the loop, so that the loop is little more than
    // its loads and multiply-adds (the front end, not the multiply-add
    // units, had set the rate). Only with 32 registers: in 16 the four
    // columns and eight sums leave none for the B scalars.
    for (; k + 4 <= kk; k += 4) {
      const double* p = a + k * ac;
      const v4d x0 = load4(p), x1 = load4(p + ac), x2 = load4(p + 2 * ac), x3 = load4(p + 3 * ac);
      double q2[4], r2[4];
      scalars<Cplx>(b, br, bc, k, q);
      scalars<Cplx>(b, br, bc, k + 1, r);
      scalars<Cplx>(b, br, bc, k + 2, q2);
      scalars<Cplx>(b, br, bc, k + 3, r2);
      for (int u = 0; u < 4; ++u) {
        e[u] += x0 * q[u];
        o[u] += x1 * r[u];
      }
      for (int u = 0; u < 4; ++u) {
        e[u] += x2 * q2[u];
        o[u] += x3 * r2[u];
      }
    }
  }
  for (; k + 2 <= kk; k += 2) {
    const v4d x = column<Cplx>(a, ar, k, ac, contiguous);
    const v4d y = column<Cplx>(a, ar, k + 1, ac, contiguous);
    scalars<Cplx>(b, br, bc, k, q);
    scalars<Cplx>(b, br, bc, k + 1, r);
    for (int u = 0; u < 4; ++u) {
      e[u] += x * q[u];
      o[u] += y * r[u];
    }
  }
  if (k < kk) {
    const v4d x = column<Cplx>(a, ar, k, ac, contiguous);
    scalars<Cplx>(b, br, bc, k, q);
    for (int u = 0; u < 4; ++u) e[u] += x * q[u];
  }
  for (int u = 0; u < 4; ++u) acc[u] += e[u] + o[u];
}

// C combined with S as CODE says; C(i, j) at c + i*cr + j*cc (doubles; a
// complex entry is two). A column of C with unit row stride is combined as
// one vector.
template <bool Cplx>
[[gnu::always_inline]] inline void store(int64_t code, const v4d* acc, double* c, int64_t cr,
                                         int64_t cc) {
  constexpr int cols = Cplx ? 2 : 4, rows = Cplx ? 2 : 4, width = Cplx ? 2 : 1;
  v4d s[cols];  // s[j] = column j of S as 4 doubles
  if constexpr (Cplx) {
    for (int j = 0; j < 2; ++j) {
      const v4d re = acc[2 * j], im = acc[2 * j + 1];
      s[j] = re + v4d{-im[1], im[0], -im[3], im[2]};
    }
  } else {
    for (int j = 0; j < 4; ++j) s[j] = acc[j];
  }
  const auto apply = [&](auto combine) {
    for (int j = 0; j < cols; ++j) {
      double* p = c + j * cc;
      if (cr == width) {
        v4d x = load4(p);
        x = combine(x, s[j]);
        std::memcpy(p, &x, sizeof x);
        continue;
      }
      for (int i = 0; i < rows; ++i)
        for (int w = 0; w < width; ++w) {
          double& x = p[i * cr + w];
          x = combine(x, s[j][i * width + w]);
        }
    }
  };
  switch (code) {
    case zyk::ucode::SET: apply([](auto, auto v) { return v; }); break;
    case zyk::ucode::ADD: apply([](auto x, auto v) { return x + v; }); break;
    case zyk::ucode::NEGSET: apply([](auto, auto v) { return -v; }); break;
    default: apply([](auto x, auto v) { return x - v; }); break;
  }
}

// One W x W block; strides in elements of the scalar, as the kernels take
// them. The KK inner indices come in chunks of KC; chunk c's A and B start
// ASTEP and BSTEP elements after chunk c - 1's. All chunks are summed in the
// registers before C is touched.
template <bool Cplx, bool Wide>
void block(int64_t kk, const zyk::Chunks& ch, int64_t code, const double* a, int64_t iar,
           int64_t iac, const double* b, int64_t ibr, int64_t ibc, double* c, int64_t icr,
           int64_t icc) {
  constexpr int64_t d = Cplx ? 2 : 1;  // doubles per element
  v4d acc[4] = {};
  const int64_t kc = ch.kc >= 1 ? ch.kc : kk;
  for (int64_t k0 = 0, n = 0; k0 < kk; k0 += kc, ++n) {
    const int64_t len = kk - k0 < kc ? kk - k0 : kc;
    const double* ap = a + d * n * ch.astep;
    const double* bp = b + d * n * ch.bstep;
    sums4<Cplx, Wide>(len, ap, d * iar, d * iac, bp, d * ibr, d * ibc, acc);
  }
  store<Cplx>(code, acc, c, d * icr, d * icc);
}

// S blocks side by side from one packed A panel and S packed B panels: A(:, k)
// is the 4 doubles at a + 4k, the B scalars of index k of panel s the 4
// doubles at b + s*BSTEP + 4k, block s of C lies at c + s*CSTEP (doubles).
// One A load serves 4*S independent sums, so that the loads of A and the
// waits of the multiply-adds on each other both stay below the multiply-add
// rate.
template <bool Cplx, int S>
[[gnu::always_inline]] inline void panel_run(int64_t kk, int64_t code, const double* a,
                                             const double* b, int64_t bstep, double* c,
                                             int64_t cc, int64_t cstep) {
  v4d acc[4 * S] = {};
  for (int64_t k = 0; k < kk; ++k) {
    v4d x;
    std::memcpy(&x, a + 4 * k, sizeof x);
    for (int s = 0; s < S; ++s)
      for (int u = 0; u < 4; ++u) acc[4 * s + u] += x * b[s * bstep + 4 * k + u];
  }
  constexpr int64_t d = Cplx ? 2 : 1;
  for (int s = 0; s < S; ++s) store<Cplx>(code, acc + 4 * s, c + s * cstep, d, cc);
}

// NB blocks of C from one packed A panel and NB packed B panels (strides in
// elements of the scalar): runs of RUN blocks (as many as the instruction
// set's registers hold with A(:, k) and one B scalar), the rest one or two
// at a time (a lone block splits its sums by the parity of k instead).
template <bool Cplx, int Run, bool Wide>
void panels(int64_t kk, int64_t code, int64_t nb, const double* a, const double* b,
            int64_t bstep, double* c, int64_t icc, int64_t cstep) {
  constexpr int64_t d = Cplx ? 2 : 1, w = Cplx ? 2 : 4;
  for (; nb >= Run; nb -= Run, b += Run * d * bstep, c += Run * d * cstep)
    panel_run<Cplx, Run>(kk, code, a, b, d * bstep, c, d * icc, d * cstep);
  for (; nb >= 2; nb -= 2, b += 2 * d * bstep, c += 2 * d * cstep)
    panel_run<Cplx, 2>(kk, code, a, b, d * bstep, c, d * icc, d * cstep);
  if (nb == 1) block<Cplx, Wide>(kk, zyk::Chunks{kk, 0, 0}, code, a, 1, w, b, w, 1, c, 1, icc);
}

// The table of this instruction set's bodies; RUN blocks per panel run, WIDE
// for an instruction set with 32 vector registers.
template <int Run, bool Wide>
constexpr zyk::simd::Bodies bodies() {
  using zyk::cplx;
  return {
      [](int64_t kk, const zyk::Chunks& ch, int64_t code, const double* a, int64_t iar,
         int64_t iac, const double* b, int64_t ibr, int64_t ibc, double* c, int64_t icr,
         int64_t icc) { block<false, Wide>(kk, ch, code, a, iar, iac, b, ibr, ibc, c, icr, icc); },
      [](int64_t kk, const zyk::Chunks& ch, int64_t code, const cplx* a, int64_t iar, int64_t iac,
         const cplx* b, int64_t ibr, int64_t ibc, cplx* c, int64_t icr, int64_t icc) {
        block<true, Wide>(kk, ch, code, reinterpret_cast<const double*>(a), iar, iac,
                    reinterpret_cast<const double*>(b), ibr, ibc, reinterpret_cast<double*>(c),
                    icr, icc);
      },
      [](int64_t kk, int64_t code, int64_t nb, const double* a, const double* b, int64_t bstep,
         double* c, int64_t icc, int64_t cstep) {
        panels<false, Run, Wide>(kk, code, nb, a, b, bstep, c, icc, cstep);
      },
      [](int64_t kk, int64_t code, int64_t nb, const cplx* a, const cplx* b, int64_t bstep,
         cplx* c, int64_t icc, int64_t cstep) {
        panels<true, Run, Wide>(kk, code, nb, reinterpret_cast<const double*>(a),
                          reinterpret_cast<const double*>(b), bstep,
                          reinterpret_cast<double*>(c), icc, cstep);
      },
  };
}

}  // namespace
