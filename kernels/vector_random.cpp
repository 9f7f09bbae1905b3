// The library's only pseudo-random generator, for test vectors and the
// built-in test matrices. Its state is one 8-byte integer seed held by the
// caller; every step is exact integer arithmetic, so the values are the same
// on every machine and in any order of the entries. Any thread may call it
// on a seed of its own, so it keeps no routine-stack entry.
#include <bit>
#include <cstdint>

#include "kernels/vector.hpp"

namespace {

// c = 3.515712068806704e-7.
constexpr double kScale = std::bit_cast<double>(uint64_t{0x3E9797F2851353B0});
static_assert(kScale == 3.515712068806704e-7);

// r = s mod 65536 with the sign of s (|r| <= 65535), s' = 11111 r + 1, and
// the value (trunc(s'/256) + 1) * c rounded once. |s'| <= 728159386, so the
// step is exact for every seed.
double step(int64_t& s) {
  const int64_t r = s % 65536;
  s = r * 11111 + 1;
  return static_cast<double>(s / 256 + 1) * kScale;
}

// Fills N elements of W doubles each (stride INC in elements) with
// successive values; the seed is written back once at the end.
template <int W>
void fill(int64_t* iseed, double* v, int64_t inc, int64_t n) {
  if (n <= 0) return;
  int64_t s = *iseed;
  for (int64_t i = 0; i < n; ++i)
    for (int k = 0; k < W; ++k) v[i * inc * W + k] = step(s);
  *iseed = s;
}

}  // namespace

extern "C" {

double zyk__rannum_(int64_t* iseed) { return step(*iseed); }

// a = 11111111 I + 12345678 J seeds one step; off-diagonal entries are
// shifted by -0.5. The seed is formed with wrap-around so that an order too
// large for exact arithmetic still gives a value instead of overflowing.
double zyk__ranaij_(const int64_t* i, const int64_t* j) {
  int64_t a = static_cast<int64_t>(static_cast<uint64_t>(*i) * 11111111u +
                                   static_cast<uint64_t>(*j) * 12345678u);
  const double x = step(a);
  return *i == *j ? x : x - 0.5;
}

void vecran_(int64_t* iseed, double* v, const int64_t* inc, const int64_t* n) {
  fill<1>(iseed, v, *inc, *n);
}

void cvran_(int64_t* iseed, double* v, const int64_t* inc, const int64_t* n) {
  fill<2>(iseed, v, *inc, *n);
}

}  // extern "C"
