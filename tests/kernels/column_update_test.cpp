// The column update kernels of the five types against a naive loop over
// random profiles: factored columns starting below a target's first row,
// empty columns, LIMIT inside the factored segment, IJSTEP 1 and rows
// interleaved with STRIDE != IJSTEP; the operation counts.
#include <gtest/gtest.h>

#include "exec/calls/opcount.hpp"
#include "tests/profile/segment_case.hpp"

using namespace zyk;
using namespace zyk::test;

namespace {

// Factored columns K1..K2, target columns J1..J2 (K2 < J1); column c holds
// rows FIRST(c)..c-1, at most WIDTH rows. Factored rows lie IJSTEP apart,
// target rows STRIDE apart; columns are interleaved in groups of the step.
struct Case {
  int64_t k1, k2, j1, j2, width, ijstep, stride, limit;
};

template <class K>
struct Update {
  using T = typename K::T;
  using D = typename K::D;
  std::vector<int64_t> first, cp;
  std::vector<T> base;
  std::vector<D> d;
  const Case c;

  int64_t top(int64_t j) const { return first[size_t(j - 1)]; }
  size_t pos(int64_t j, int64_t r) const {
    return size_t(cp[size_t(j - 1)] + r * (j >= c.j1 ? c.stride : c.ijstep));
  }
  T& at(int64_t j, int64_t r) { return base[pos(j, r)]; }
  const T& at(int64_t j, int64_t r) const { return base[pos(j, r)]; }
};

// Columns LO..HI in groups of STEP: a group shares rows from its smallest
// FIRST to its last column - 1, each column in its own lane.
template <class U>
void place(U& u, int64_t lo, int64_t hi, int64_t step, int64_t& size) {
  for (int64_t g = lo; g <= hi; g += step) {
    const int64_t last = std::min(hi, g + step - 1);
    int64_t fmin = last;
    for (int64_t j = g; j <= last; ++j) fmin = std::min(fmin, u.top(j));
    for (int64_t j = g; j <= last; ++j) u.cp[size_t(j - 1)] = size + (j - g) - fmin * step;
    size += (last - fmin) * step + step;
  }
}

template <class K>
Update<K> make_update(const Case& c, uint64_t seed) {
  using T = typename K::T;
  std::mt19937_64 g(seed);
  Update<K> u{{}, {}, {}, {}, c};
  for (int64_t j = 1; j <= c.j2; ++j) {
    const bool empty = j == 1 || std::uniform_int_distribution<int>(0, 4)(g) == 0;
    const int64_t lo = std::max<int64_t>(1, j - c.width);
    u.first.push_back(empty ? j : std::uniform_int_distribution<int64_t>(lo, j - 1)(g));
  }
  u.cp.assign(size_t(c.j2), 0);
  int64_t size = 0;
  place(u, 1, c.k2, c.ijstep, size);  // columns before K1 only give their FIRST
  place(u, c.j1, c.j2, c.stride, size);
  u.base.assign(size_t(size), T(kSentinel));
  // Small factored entries keep the reduced entries of the order of 1.
  for (int64_t j = 1; j <= c.j2; ++j) {
    if (j > c.k2 && j < c.j1) continue;
    for (int64_t r = u.top(j); r < j; ++r) {
      draw(g, u.at(j, r));
      if (j <= c.k2) u.at(j, r) *= 1.0 / double(c.width);
    }
  }
  for (int64_t i = 1; i <= c.k2; ++i) {
    typename K::D v;
    draw(g, v);
    u.d.push_back(1.0 + 0.5 * v);
  }
  return u;
}

// The kernel's definition, one entry at a time; returns the summed lengths.
template <class K>
double naive(Update<K>& u, int64_t task, int64_t nstep) {
  using T = typename K::T;
  const Case& c = u.c;
  double count = 0.0;
  for (int64_t j = c.j1 + task - 1; j <= c.j2; j += nstep) {
    const int64_t m = u.top(j);
    if (m >= c.limit) continue;
    for (int64_t i = std::max(c.k1, K::nonsym ? m : m + 1); i <= c.k2; ++i) {
      const int64_t t = std::max(u.top(i), m), n = std::min(i, c.limit) - t;
      if (n < 0 || (n == 0 && !K::nonsym)) continue;
      T s = 0.0;
      for (int64_t k = t; k < t + n; ++k) s += conj_if(u.at(i, k), K::herm) * u.at(j, k);
      u.at(j, i) -= s;
      count += double(n);
      if (K::nonsym && i < c.limit) u.at(j, i) *= u.d[size_t(i - 1)];
    }
  }
  return count;
}

template <class K>
void kernel(Update<K>& u, int64_t task, int64_t nstep) {
  const Case& c = u.c;
  Drive<K>::kernel(task, u.base.data(), u.d.data(), u.first.data(), u.cp.data(), c.j1, c.j2, c.stride, nstep,
                   c.limit, u.first.data(), u.cp.data(), c.k1, c.k2);
}

template <class K>
class ColumnUpdate : public SegmentRun {};
TYPED_TEST_SUITE(ColumnUpdate, AllTypes, TypeNames);

template <class K>
constexpr double kMadd = std::is_same_v<typename K::T, double> ? 2.0 : 8.0;

TYPED_TEST(ColumnUpdate, EqualsTheNaiveLoop) {
  using K = TypeParam;
  const Case cases[] = {
      {1, 40, 41, 70, 50, 1, 1, kAllEquations},
      {21, 60, 61, 90, 45, 1, 1, 45},            // LIMIT inside the factored columns
      {21, 60, 61, 90, 45, 2, 2, kAllEquations},  // a factorization with IJSTEP 2
      {21, 60, 61, 90, 45, 1, 3, 50},            // interleaved vectors, IJSTEP 1
      {1, 30, 33, 47, 30, 3, 1, 25},
  };
  for (const Case& c : cases)
    for (int64_t nstep : {1, 3}) {
      SCOPED_TRACE(testing::Message() << "K " << c.k1 << ".." << c.k2 << " IJSTEP " << c.ijstep << " STRIDE "
                                      << c.stride << " LIMIT " << c.limit << " tasks " << nstep);
      ipar(P::IJSTEP) = c.ijstep;
      const auto init = make_update<K>(c, 7 + uint64_t(c.k1 + c.stride));
      auto want = init, got = init;
      double length = 0.0;
      for (int64_t t = 1; t <= nstep; ++t) length += naive(want, t, nstep);
      ASSERT_GT(length, 0.0);
      const double before = report::operations_total(Drive<K>::cc);
      for (int64_t t = 1; t <= nstep; ++t) kernel(got, t, nstep);
      EXPECT_EQ(report::operations_total(Drive<K>::cc) - before, kMadd<K> * length);
      // Each entry: its own value less the products over columns K1..K2.
      double size = 0.0;
      for (size_t q = 0; q < got.base.size(); ++q)
        if (init.base[q] != typename K::T(kSentinel)) size = std::max(size, magnitude(want.base[q]));
      double worst = 0.0;
      for (size_t q = 0; q < got.base.size(); ++q) {
        if (init.base[q] == typename K::T(kSentinel)) {
          ASSERT_EQ(got.base[q], init.base[q]) << "position " << q << " outside the profile";
          continue;
        }
        worst = std::max(worst, oracle::difference_error(got.base[q], want.base[q], c.k2 - c.k1 + 2, size));
      }
      EXPECT_LE(worst, oracle::kBound);
      // The factored columns are only read.
      for (int64_t i = 1; i <= c.k2; ++i)
        for (int64_t r = init.top(i); r < i; ++r) ASSERT_EQ(got.at(i, r), init.at(i, r));
    }
}

TYPED_TEST(ColumnUpdate, TaskWithoutColumnsChangesNothingAndCountsNothing) {
  using K = TypeParam;
  const Case c{1, 40, 41, 43, 50, 1, 1, kAllEquations};
  const auto init = make_update<K>(c, 3);
  auto got = init;
  const double before = report::operations_total(Drive<K>::cc);
  const int64_t calls = parent_calls(Drive<K>::cc);
  kernel(got, 4, 4);  // would start at column 44
  EXPECT_EQ(got.base, init.base);
  EXPECT_EQ(report::operations_total(Drive<K>::cc), before);
  EXPECT_EQ(parent_calls(Drive<K>::cc), calls + 1);
}

// rn: column 3 from row 1 against factored columns 1 and 2, LIMIT 2. Row 1
// has an empty product and is only scaled; row 2 lies at the limit: reduced
// by row 1, not scaled.
TEST_F(SegmentRun, LuRowsAreScaledBelowTheLimitOnly) {
  const int64_t first[] = {1, 1, 1}, cp[] = {0, 0, 2};
  double base[] = {0.0, 0.5, 0.0, 3.0, 5.0};  // F(1,2) at 1; w(1,3), w(2,3) at 3, 4
  const double d[] = {2.0, 10.0};
  Drive<RN>::kernel(1, base, d, first, cp, 3, 3, 1, 1, 2, first, cp, 1, 2);
  EXPECT_EQ(base[3], 6.0);
  EXPECT_EQ(base[4], 5.0 - 0.5 * 6.0);
}

}  // namespace
