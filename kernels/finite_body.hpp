// The sweeps of kernels/finite.hpp written once over the vector type and
// compiled once per instruction set (finite.cpp with the baseline's
// 2-double vectors, finite_avx2.cpp with 4-double vectors). Internal
// linkage: each instruction set keeps its own copy.
#pragma once

#include <cstdint>
#include <cstring>

namespace zyk::kernels {
namespace {

typedef double v2 __attribute__((vector_size(16)));
typedef double v4 __attribute__((vector_size(32)));
typedef int64_t m2 __attribute__((vector_size(16)));
typedef int64_t m4 __attribute__((vector_size(32)));

// The lane masks a comparison of V gives.
template <class V>
struct Mask;
template <>
struct Mask<v2> {
  using type = m2;
};
template <>
struct Mask<v4> {
  using type = m4;
};

template <class V>
inline constexpr int64_t kLanes = int64_t(sizeof(V) / sizeof(double));

template <class V>
[[gnu::always_inline]] inline V load(const double* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// x·0 is 0 (or -0) for a finite x and a NaN for an infinity or a NaN,
// which no sum loses; four sums of independent lanes.
template <class V>
bool all_finite_body(const double* x, int64_t n) {
  constexpr int64_t l = kLanes<V>;
  V s0 = {}, s1 = {}, s2 = {}, s3 = {};
  int64_t i = 0;
  for (; i + 4 * l <= n; i += 4 * l) {
    s0 += load<V>(x + i) * 0.0;
    s1 += load<V>(x + i + l) * 0.0;
    s2 += load<V>(x + i + 2 * l) * 0.0;
    s3 += load<V>(x + i + 3 * l) * 0.0;
  }
  const V s = (s0 + s1) + (s2 + s3);
  double t = 0.0;
  for (int64_t k = 0; k < l; ++k) t += s[k];
  for (; i < n; ++i) t += x[i] * 0.0;
  return t == 0.0;
}

// Whether one of the N values at D is 0.
template <class V>
bool any_zero_body(const double* d, int64_t n) {
  constexpr int64_t l = kLanes<V>;
  using M = typename Mask<V>::type;
  M z0 = {}, z1 = {}, z2 = {}, z3 = {};
  int64_t i = 0;
  for (; i + 4 * l <= n; i += 4 * l) {
    z0 |= load<V>(d + i) == 0.0;
    z1 |= load<V>(d + i + l) == 0.0;
    z2 |= load<V>(d + i + 2 * l) == 0.0;
    z3 |= load<V>(d + i + 3 * l) == 0.0;
  }
  const M z = (z0 | z1) | (z2 | z3);
  int64_t any = 0;
  for (int64_t k = 0; k < l; ++k) any |= z[k];
  bool zero = any != 0;
  for (; i < n; ++i) zero |= d[i] == 0.0;
  return zero;
}

}  // namespace
}  // namespace zyk::kernels
