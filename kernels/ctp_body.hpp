// The vector bodies of the register-blocked profile kernels, written once
// over the vector type and compiled once per instruction set
// (ctp_kernels_avx2.cpp with 4-double vectors, ctp_kernels_avx512.cpp with
// 8-double vectors, the portable forms in ctp_kernels.cpp with the baseline
// instructions).
// Everything here has internal linkage, so each instruction set keeps its
// own copy.
//
// Column sums (the dense rows of the n-column kernels): S(a, b) over a run
// of rows, the rows along the vector, one accumulator per (a, b), the lanes
// added at the end.
//
// Tile products: every 4x4 tile T(p, q) of a band of source rows loses the
// sum over the chunk's rows of source(p) * target(q); a register block holds
// PV vectors of source rows by Q target columns, accumulated in row order.
// The source rows come packed in W, each target column's rows from its own
// pointer TP[q] (the packed copy, or the column itself).
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "kernels/ctp_kernels.hpp"

namespace zyk::ctp {
namespace {

typedef double v2 __attribute__((vector_size(16)));
typedef double v4 __attribute__((vector_size(32)));
typedef double v8 __attribute__((vector_size(64)));

template <class V>
inline constexpr int kLanes = int(sizeof(V) / sizeof(double));

template <class V>
[[gnu::always_inline]] inline void load(V& v, const double* p) {
  std::memcpy(&v, p, sizeof v);
}

// The four lanes of V as one 4-vector: halves added for 8 lanes, the two
// lanes padded with zeros for 2. (Results pass by reference: the portable
// forms have no 4-double registers to return them in.)
template <class V>
[[gnu::always_inline]] inline void fold4(const V& v, v4& f) {
  if constexpr (kLanes<V> == 8)
    f = __builtin_shufflevector(v, v, 0, 1, 2, 3) + __builtin_shufflevector(v, v, 4, 5, 6, 7);
  else if constexpr (kLanes<V> == 4)
    f = v;
  else
    f = v4{v[0], v[1], 0.0, 0.0};
}

// R = {sum of f[0], sum of f[1], sum of f[2], sum of f[3]}.
[[gnu::always_inline]] inline void lane_sums(const v4 (&f)[4], v4& r) {
  const v4 t0 = __builtin_shufflevector(f[0], f[1], 0, 4, 2, 6) + __builtin_shufflevector(f[0], f[1], 1, 5, 3, 7);
  const v4 t1 = __builtin_shufflevector(f[2], f[3], 0, 4, 2, 6) + __builtin_shufflevector(f[2], f[3], 1, 5, 3, 7);
  r = __builtin_shufflevector(t0, t1, 0, 1, 4, 5) + __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
}

// The vector of half the lanes of V (none for 2 lanes).
template <class V>
struct HalfOf {
  using type = void;
};
template <>
struct HalfOf<v8> {
  using type = v4;
};
template <>
struct HalfOf<v4> {
  using type = v2;
};

// ACC[b][a] (+)= X[a][t..] * Y[b][t..] for the lanes of one vector at row
// T; FIRST sets the accumulators (no clearing pass over them).
template <bool First, int N, class V>
[[gnu::always_inline]] inline void column_step(const double* const* x, const double* const* y, int64_t t,
                                               V (&acc)[N][N]) {
  V xv[N];
  for (int a = 0; a < N; ++a) load(xv[a], x[a] + t);
  for (int b = 0; b < N; ++b) {
    V yv;
    load(yv, y[b] + t);
    for (int a = 0; a < N; ++a) {
      if constexpr (First) acc[b][a] = xv[a] * yv;
      else acc[b][a] += xv[a] * yv;
    }
  }
}

// S[b*N + a] = the lane sums of the folded accumulators PART(b, a, f).
template <int N, class F>
[[gnu::always_inline]] inline void store_sums(double* s, F part) {
  for (int b = 0; b < N; ++b) {
    v4 f[4] = {}, r;
    for (int a = 0; a < N; ++a) part(b, a, f[a]);
    lane_sums(f, r);
    for (int a = 0; a < N; ++a) s[b * N + a] = r[a];
  }
}

// S[b*N + a] = sum over rows LO..LO+LEN-1 of X[a][t] * Y[b][t]: whole
// vectors, then (4 lanes or more) one vector of half the lanes, then single
// rows.
template <int N, class V>
[[gnu::always_inline]] inline void column_sums_body(const double* const* x, const double* const* y, int64_t lo,
                                                    int64_t len, double* s) {
  constexpr int W = kLanes<V>;
  const int64_t end = lo + len;
  int64_t t = lo;
  if (len >= W) {
    V acc[N][N];
    column_step<true, N, V>(x, y, t, acc);
    for (t += W; t + W <= end; t += W) column_step<false, N, V>(x, y, t, acc);
    bool halves = false;
    if constexpr (W >= 4) {
      using Half = typename HalfOf<V>::type;
      if (t + W / 2 <= end) {
        Half half[N][N];
        column_step<true, N, Half>(x, y, t, half);
        t += W / 2;
        halves = true;
        store_sums<N>(s, [&](int b, int a, v4& f) {
          v4 h;
          fold4(acc[b][a], f);
          fold4(half[b][a], h);
          f += h;
        });
      }
    }
    if (!halves)
      store_sums<N>(s, [&](int b, int a, v4& f) { fold4(acc[b][a], f); });
  } else if (W >= 4 && len >= W / 2) {
    if constexpr (W >= 4) {
      using Half = typename HalfOf<V>::type;
      Half half[N][N];
      column_step<true, N, Half>(x, y, t, half);
      t += W / 2;
      store_sums<N>(s, [&](int b, int a, v4& f) { fold4(half[b][a], f); });
    }
  } else {
    for (int i = 0; i < N * N; ++i) s[i] = 0.0;
  }
  for (; t < end; ++t)
    for (int b = 0; b < N; ++b)
      for (int a = 0; a < N; ++a) s[b * N + a] += x[a][t] * y[b][t];
}

template <class V>
[[gnu::always_inline]] inline void column_sums_any(int n, const double* const* x, const double* const* y,
                                                   int64_t lo, int64_t len, double* s) {
  if (n == 2) column_sums_body<2, V>(x, y, lo, len, s);
  else if (n == 3) column_sums_body<3, V>(x, y, lo, len, s);
  else column_sums_body<4, V>(x, y, lo, len, s);
}

// The register block of PV vectors of source rows from P0 by Q target
// columns from Q0 (Q a multiple of 4, vectors of 4 or 8 lanes).
template <class V, int PV, int Q>
[[gnu::always_inline]] inline void tile_block(int64_t n, int64_t l, const double* w, const double* const* tp,
                                              double* t, int64_t p0, int64_t q0) {
  constexpr int W = kLanes<V>;
  static_assert(W % 4 == 0, "a vector holds whole tile columns");
  const double* tq[Q];
  for (int q = 0; q < Q; ++q) tq[q] = tp[q0 + q];
  // The first row sets the sums (no cleared block in memory to start from).
  V acc[Q][PV];
  {
    V a[PV];
    for (int i = 0; i < PV; ++i) load(a[i], w + p0 + i * W);
    for (int q = 0; q < Q; ++q) {
      const double yq = tq[q][0];
      for (int i = 0; i < PV; ++i) acc[q][i] = a[i] * yq;
    }
  }
  for (int64_t r = 1; r < l; ++r) {
    V a[PV];
    for (int i = 0; i < PV; ++i) load(a[i], w + r * n + p0 + i * W);
    for (int q = 0; q < Q; ++q) {
      const double yq = tq[q][r];
      for (int i = 0; i < PV; ++i) acc[q][i] += a[i] * yq;
    }
  }
  for (int q = 0; q < Q; ++q)
    for (int i = 0; i < PV; ++i) {
      // Each 4-lane part of the sums goes to the tile holding its rows.
      v4 parts[W / 4];
      if constexpr (W == 8) {
        parts[0] = __builtin_shufflevector(acc[q][i], acc[q][i], 0, 1, 2, 3);
        parts[W / 4 - 1] = __builtin_shufflevector(acc[q][i], acc[q][i], 4, 5, 6, 7);
      } else {
        parts[0] = acc[q][i];
      }
      for (int h = 0; h < W / 4; ++h) {
        double* c = t + tile_offset(n, p0 + i * W + 4 * h, q0 + (q & ~3)) + 4 * (q & 3);
        v4 cv;
        load(cv, c);
        cv -= parts[h];
        std::memcpy(c, &cv, sizeof cv);
      }
    }
}

// The source rows P0..P1-1 of target columns Q0..Q0+Q-1 in blocks of 2W
// rows, then a W block and 4-row blocks for the rest (P0, P1 multiples of 4).
template <class V, int Q>
[[gnu::always_inline]] inline void tile_column(int64_t n, int64_t l, const double* w, const double* const* tp,
                                               double* t, int64_t q0, int64_t p0, int64_t p1) {
  constexpr int W = kLanes<V>;
  for (; p0 + 2 * W <= p1; p0 += 2 * W) tile_block<V, 2, Q>(n, l, w, tp, t, p0, q0);
  if (p0 + W <= p1) {
    tile_block<V, 1, Q>(n, l, w, tp, t, p0, q0);
    p0 += W;
  }
  if constexpr (W > 4)
    for (; p0 < p1; p0 += 4) tile_block<v4, 1, Q>(n, l, w, tp, t, p0, q0);
}

// The tiles of source rows P0..P1-1 by the target columns from Q0 on, in
// groups of 8 with 8-lane vectors, else of 4; a last group of 4.
template <class V>
[[gnu::always_inline]] inline void tile_products_body(int64_t n, int64_t l, const double* w, const double* const* tp,
                                                      double* t, int64_t p0, int64_t p1, int64_t q0) {
  constexpr int Q = kLanes<V> == 8 ? 8 : 4;
  if (l < 1) return;
  for (; q0 + Q <= n; q0 += Q) tile_column<V, Q>(n, l, w, tp, t, q0, p0, p1);
  if constexpr (Q > 4)
    if (q0 < n) tile_column<V, 4>(n, l, w, tp, t, q0, p0, p1);
}

// The source rows of a chunk packed for the tile products: W[i*N + c] =
// S[c][i] for the columns C0..C1-1 (multiples of 4) and the rows i < L, 0
// for i < FROM[c] (those rows are not read). Four columns whose rows are all
// held go across as 4 x 4 transposes of 4-double vectors.
[[gnu::always_inline]] inline void pack_sources_body(int64_t n, int64_t l, const double* const* s,
                                                     const int64_t* from, int64_t c0, int64_t c1, double* w) {
  for (int64_t c = c0; c < c1; c += 4) {
    if (from[c] == 0 && from[c + 1] == 0 && from[c + 2] == 0 && from[c + 3] == 0) {
      int64_t i = 0;
      for (; i + 4 <= l; i += 4) {
        v4 a0, a1, a2, a3;
        load(a0, s[c] + i);
        load(a1, s[c + 1] + i);
        load(a2, s[c + 2] + i);
        load(a3, s[c + 3] + i);
        const v4 t0 = __builtin_shufflevector(a0, a1, 0, 4, 2, 6), t1 = __builtin_shufflevector(a0, a1, 1, 5, 3, 7);
        const v4 t2 = __builtin_shufflevector(a2, a3, 0, 4, 2, 6), t3 = __builtin_shufflevector(a2, a3, 1, 5, 3, 7);
        const v4 r[4] = {__builtin_shufflevector(t0, t2, 0, 1, 4, 5), __builtin_shufflevector(t1, t3, 0, 1, 4, 5),
                         __builtin_shufflevector(t0, t2, 2, 3, 6, 7), __builtin_shufflevector(t1, t3, 2, 3, 6, 7)};
        for (int q = 0; q < 4; ++q) std::memcpy(w + (i + q) * n + c, &r[q], sizeof r[q]);
      }
      for (; i < l; ++i)
        for (int64_t q = 0; q < 4; ++q) w[i * n + c + q] = s[c + q][i];
      continue;
    }
    for (int64_t q = c; q < c + 4; ++q) {
      for (int64_t i = 0; i < from[q]; ++i) w[i * n + q] = 0.0;
      for (int64_t i = from[q]; i < l; ++i) w[i * n + q] = s[q][i];
    }
  }
}

}  // namespace
}  // namespace zyk::ctp
