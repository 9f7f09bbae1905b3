// The element triple products S += W·Bᵀ·D·B (packed upper triangle) and
// S += W·Aᵀ·D·C (full), against plain loops, with their refusals of N and
// their routine-stack entries.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "exec/calls/stack.hpp"
#include "exec/threads/sem.hpp"
#include "tests/oracle.hpp"
#include "tests/started_tables.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"
#include "zyknamc.hpp"

namespace {

using namespace zyk;
using Vec = std::vector<double>;

Vec draws(std::mt19937_64& g, int64_t n) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Vec v(size_t(std::max<int64_t>(n, 0)));
  for (double& x : v) x = u(g);
  return v;
}

// (W·Aᵀ·D·C)(i, j), 0-based, by the definition.
double reference(double w, const Vec& a, const Vec& d, const Vec& c, int64_t n, int64_t i,
                 int64_t j) {
  long double sum = 0;
  for (int64_t r = 0; r < n; ++r)
    for (int64_t l = 0; l < n; ++l)
      sum += (long double)a[size_t(r + i * n)] * d[size_t(r + l * n)] * c[size_t(l + j * n)];
  return double(w * sum);
}

class TripleProducts : public testing::Test {
 protected:
  void SetUp() override {
    zyk_test::make_started_tables();
    zyk__semini_();
    ipar(P::IERROR) = 1;
    ipar(P::NERROR) = 0;
  }
  void TearDown() override { zyk__semend_(); }
  static int64_t calls(int64_t id) { return zykdat_[dat::CALLS_PARENT + id]; }
  static int64_t depth() { return zykdat_[dat::NENTRY]; }
};

// Every N of 1..32 (written-out orders and dot products) and M of 0..5,
// with a nonsymmetric D: S starts from nonzero values and gains exactly
// the product.
TEST_F(TripleProducts, MatchPlainLoops) {
  std::mt19937_64 g(63);
  for (int64_t n = 1; n <= 32; ++n) {
    for (int64_t m = 0; m <= 5; ++m) {
      SCOPED_TRACE("N " + std::to_string(n) + " M " + std::to_string(m));
      const double w = 0.75;
      const Vec a = draws(g, n * m), c = draws(g, n * m), d = draws(g, n * n);
      const Vec s0 = draws(g, m * m + 1);
      // Each entry: its old value and N² products w·a·d·c of entries below 1.
      const auto near = [&](double got, double want) {
        return zyk::oracle::difference_error(got, want, n * n + 1, 1.0) <= zyk::oracle::kBound;
      };

      Vec s = s0;
      rsdwtp_(&w, c.data(), d.data(), s.data(), &n, &m);
      for (int64_t j = 0; j < m; ++j)
        for (int64_t i = 0; i <= j; ++i) {
          const size_t p = size_t(j * (j + 1) / 2 + i);
          EXPECT_TRUE(near(s[p], s0[p] + reference(w, c, d, c, n, i, j))) << s[p] << " at " << i << "," << j;
        }
      for (size_t p = size_t(m * (m + 1) / 2); p < s.size(); ++p) EXPECT_EQ(s[p], s0[p]);

      s = s0;
      rndwtp_(&w, a.data(), d.data(), c.data(), s.data(), &n, &m);
      for (int64_t j = 0; j < m; ++j)
        for (int64_t i = 0; i < m; ++i) {
          const size_t p = size_t(j * m + i);
          EXPECT_TRUE(near(s[p], s0[p] + reference(w, a, d, c, n, i, j))) << s[p] << " at " << i << "," << j;
        }
      EXPECT_EQ(s.back(), s0.back());
      EXPECT_EQ(ipar(P::NERROR), 0);
    }
  }
}

// M 3 touches the six packed entries in storage order and nothing after
// them; N 1 gives W·D(1,1)·B(1,i)·B(1,j); a symmetric D with A = C gives
// the full matrix whose upper triangle is the packed one.
TEST_F(TripleProducts, PackedOrderAndSymmetricAgreement) {
  const int64_t n1 = 1, m3 = 3;
  const double w = 2.0, d1 = 3.0;
  const Vec b1 = {1.0, 2.0, 5.0};
  Vec s(8, 0.0);
  rsdwtp_(&w, b1.data(), &d1, s.data(), &n1, &m3);
  // S(1,1) S(1,2) S(2,2) S(1,3) S(2,3) S(3,3) = 6·b(i)·b(j).
  const Vec want = {6, 12, 24, 30, 60, 150, 0, 0};
  EXPECT_EQ(s, want);

  std::mt19937_64 g(64);
  for (int64_t n : {4, 9}) {
    SCOPED_TRACE("N " + std::to_string(n));
    const int64_t m = 4;
    Vec d = draws(g, n * n);
    for (int64_t r = 0; r < n; ++r)
      for (int64_t l = 0; l < r; ++l) d[size_t(r + l * n)] = d[size_t(l + r * n)];
    const Vec b = draws(g, n * m);
    Vec packed(size_t(m * (m + 1) / 2), 0.0), full(size_t(m * m), 0.0);
    rsdwtp_(&w, b.data(), d.data(), packed.data(), &n, &m);
    rndwtp_(&w, b.data(), d.data(), b.data(), full.data(), &n, &m);
    for (int64_t j = 0; j < m; ++j)
      for (int64_t i = 0; i <= j; ++i) {
        EXPECT_NEAR(full[size_t(j * m + i)], packed[size_t(j * (j + 1) / 2 + i)], 1e-13);
        EXPECT_NEAR(full[size_t(j * m + i)], full[size_t(i * m + j)], 1e-13);
      }
  }
}

// N 0 and 33 are error 34 with (N, 32), S untouched, and the entry made
// for the refusal is gone again after the error return.
TEST_F(TripleProducts, OrdersOutsideOneToThirtyTwoAreRefused) {
  ipar(P::LOGTIM) = 0;
  const double w = 1.0;
  const Vec big(33 * 33 * 2, 1.0);
  for (int64_t n : {0, 33, -1}) {
    SCOPED_TRACE("N " + std::to_string(n));
    for (bool packed : {true, false}) {
      const int64_t m = 2, before = depth();
      Vec s(4, 7.0);
      ipar(P::NERROR) = 0;
      if (packed)
        rsdwtp_(&w, big.data(), big.data(), s.data(), &n, &m);
      else
        rndwtp_(&w, big.data(), big.data(), big.data(), s.data(), &n, &m);
      EXPECT_EQ(ipar(P::NERROR), err::VALUE);
      EXPECT_EQ(zykdat_[dat::DETAIL + 1], n);
      EXPECT_EQ(zykdat_[dat::DETAIL + 2], 32);
      EXPECT_EQ(s, Vec(4, 7.0));
      EXPECT_EQ(depth(), before);
    }
  }
}

// With LOGTIM at most 1 a valid call makes no routine-stack entry; above
// it each call is counted under its own id.
TEST_F(TripleProducts, StackEntryOnlyWhenInternalRoutinesAreRecorded) {
  const int64_t n = 3, m = 2;
  const double w = 1.0;
  const Vec b(6, 1.0), d(9, 1.0);
  Vec s(4, 0.0);
  for (int64_t logtim : {0, 1, 2}) {
    SCOPED_TRACE("LOGTIM " + std::to_string(logtim));
    ipar(P::LOGTIM) = logtim;
    const int64_t sym = calls(rid::RSDWTP), non = calls(rid::RNDWTP);
    rsdwtp_(&w, b.data(), d.data(), s.data(), &n, &m);
    rndwtp_(&w, b.data(), d.data(), b.data(), s.data(), &n, &m);
    const int64_t made = logtim > 1 ? 1 : 0;
    EXPECT_EQ(calls(rid::RSDWTP) - sym, made);
    EXPECT_EQ(calls(rid::RNDWTP) - non, made);
  }
}

}  // namespace
