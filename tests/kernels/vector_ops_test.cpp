// The strided vector operations: strides of either sign walk from the first
// element given, counts <= 0 do nothing, and the operand order of vsub_.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "kernels/vector.hpp"

namespace {

using D = std::vector<double>;
// Compares unequal to everything, itself included, so a result that should be NaN needs std::isnan
// rather than EXPECT_EQ.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Element i (0-based) of a strided vector stored from index START.
int64_t at(int64_t start, int64_t inc, int64_t i) { return start + i * inc; }

struct StrideCase {
  int64_t ia, ib, ic, n;
};
// Unit strides, longer strides, negative strides (walking down from the
// start), and counts that do nothing.
const StrideCase kStrides[] = {{1, 1, 1, 5}, {2, 3, 1, 4}, {-1, 1, -2, 4}, {1, -3, 2, 3},
                               {1, 1, 1, 0}, {2, 2, 2, -1}};
// The table above reaches from index 6 (12 - 2 * 3) to 21 (12 + 3 * 3). A new case must keep
// kStart + inc * (n - 1) inside 0 to 31, as nothing here checks the bounds.
constexpr int64_t kLen = 32, kStart = 12;  // room for 4 elements 3 apart either way

// The elements are distinct nonzero integers, so reading a wrong index changes the result, and
// sums and differences are exact, as EXPECT_EQ needs.
D pattern(double scale) {
  D v(kLen);
  for (int64_t i = 0; i < kLen; ++i) v[i] = scale * (i + 1);
  return v;
}

using Binary = void (*)(const double*, const int64_t*, const double*, const int64_t*, double*,
                        const int64_t*, const int64_t*);

TEST(VectorOps, RealCopyAddSubtractFollowTheStrides) {
  struct Op {
    const char* name;
    Binary f;
    double (*expect)(double a, double b);
  };
  // At the first element a is 13 and b is 1300: vsub_ must give 1287, and the swapped order would
  // give -1287.
  const Op ops[] = {{"zyk__vadd_", zyk__vadd_, [](double a, double b) { return a + b; }},
                    {"vsub_: B - A", vsub_, [](double a, double b) { return b - a; }}};
  for (const auto& s : kStrides) {
    SCOPED_TRACE(testing::Message() << "strides " << s.ia << " " << s.ib << " " << s.ic
                                    << " n " << s.n);
    const D a = pattern(1.0), b = pattern(100.0);
    for (const auto& op : ops) {
      SCOPED_TRACE(op.name);
      // Whole arrays are compared, so a write into a gap between strided elements shows as a lost
      // -1. With n <= 0 the loop below does not run and c must stay all -1.
      D c(kLen, -1.0), expected(kLen, -1.0);
      for (int64_t i = 0; i < s.n; ++i)
        expected[at(kStart, s.ic, i)] = op.expect(a[at(kStart, s.ia, i)], b[at(kStart, s.ib, i)]);
      op.f(&a[kStart], &s.ia, &b[kStart], &s.ib, &c[kStart], &s.ic, &s.n);
      EXPECT_EQ(c, expected);
    }
    D c(kLen, -1.0), expected(kLen, -1.0);
    for (int64_t i = 0; i < s.n; ++i) expected[at(kStart, s.ic, i)] = a[at(kStart, s.ia, i)];
    vmov_(&a[kStart], &s.ia, &c[kStart], &s.ic, &s.n);
    EXPECT_EQ(c, expected) << "vmov_";
    D z = pattern(1.0), zexp = pattern(1.0);
    for (int64_t i = 0; i < s.n; ++i) zexp[at(kStart, s.ic, i)] = 0.0;
    vclr_(&z[kStart], &s.ic, &s.n);
    EXPECT_EQ(z, zexp) << "vclr_";
  }
}

TEST(VectorOps, ComplexCopyAndAddMoveWholePairs) {
  for (const auto& s : kStrides) {
    SCOPED_TRACE(testing::Message() << "strides " << s.ia << " " << s.ib << " " << s.ic
                                    << " n " << s.n);
    // Complex vectors of kLen/2 elements, element e at doubles 2e, 2e + 1.
    const D a = pattern(1.0), b = pattern(100.0);
    // e0 is 8, and the cases reach elements 2 to 17, which are doubles 4 to 35 of the 64.
    const int64_t e0 = kStart / 2 + 2;
    D c(2 * kLen, -1.0), copied(2 * kLen, -1.0), summed(2 * kLen, -1.0);
    D ca(2 * kLen), cb(2 * kLen);
    // The two halves of a pair differ, so swapping them fails: ca[16] is 17 + 16 = 33 and ca[17]
    // is 35.
    for (int64_t k = 0; k < 2 * kLen; ++k) ca[k] = a[k % kLen] + k, cb[k] = b[k % kLen] - k;
    for (int64_t i = 0; i < s.n; ++i)
      for (int part = 0; part < 2; ++part) {
        // Strides count pairs, so the element index is doubled before the part is added: element
        // 10 gives doubles 20 and 21.
        const int64_t ta = 2 * at(e0, s.ia, i) + part, tb = 2 * at(e0, s.ib, i) + part;
        const int64_t tc = 2 * at(e0, s.ic, i) + part;
        copied[tc] = ca[ta];
        summed[tc] = ca[ta] + cb[tb];
      }
    cvmov_(&ca[2 * e0], &s.ia, &c[2 * e0], &s.ic, &s.n);
    EXPECT_EQ(c, copied) << "cvmov_";
    D d(2 * kLen, -1.0);
    zyk__cvadd_(&ca[2 * e0], &s.ia, &cb[2 * e0], &s.ib, &d[2 * e0], &s.ic, &s.n);
    EXPECT_EQ(d, summed) << "zyk__cvadd_";
  }
}

TEST(VectorOps, MaxmgvTakesTheFirstLargestMagnitude) {
  // c is the expected magnitude and nc its 1-based place along the walk, not in the array: with
  // stride 2 the -4.0 is third in a but second visited, so nc is 2.
  struct Case {
    const char* what;
    D a;
    int64_t inc, n;
    double c;
    int64_t nc;
  };
  const Case cases[] = {
      {"N = 0", {5.0}, 1, 0, 0.0, 1},
      {"equal magnitudes: the first wins", {3.0, -3.0}, 1, 2, 3.0, 1},
      {"a later larger one", {1.0, -2.0, 7.5, -7.5, 2.0}, 1, 5, 7.5, 3},
      {"stride 2 sees elements 1, 3, 5", {1.0, -9.0, -4.0, 9.0, 2.0}, 2, 3, 4.0, 2},
      {"negative stride walks down from the first given", {1.0, -6.0, 2.0}, -1, 3, 6.0, 2},
      {"all zero: index 1", {0.0, -0.0, 0.0}, 1, 3, 0.0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const double* start = c.inc < 0 ? &c.a.back() : c.a.data();
    // Neither start value is a possible answer, so the N = 0 case shows that both outputs are
    // written even then.
    double big = -1.0;
    int64_t idx = -1;
    maxmgv_(start, &c.inc, &big, &idx, &c.n);
    EXPECT_EQ(big, c.c);
    EXPECT_EQ(idx, c.nc);
  }
  // A NaN does not compare and so replaces the maximum.
  const D a = {1.0, kNaN, 0.5};
  // With a count of 2 the walk ends on the NaN; the 0.5 lies beyond it.
  const int64_t one = 1, two = 2;
  double big = 0.0;
  int64_t idx = 0;
  maxmgv_(a.data(), &one, &big, &idx, &two);
  EXPECT_TRUE(std::isnan(big));
  EXPECT_EQ(idx, 2);
}

TEST(VectorOps, ZaxpycAddsTheScaledConjugate) {
  // ZA = (2, 3), ZX = (1, 4), (-1, 0.5); ZY(i) += ZA * conj(ZX(i)):
  // (2 + 3i)(1 - 4i) = 14 - 5i, (2 + 3i)(-1 - 0.5i) = -0.5 - 4i.
  const double za[2] = {2.0, 3.0};
  const D zx = {1.0, 4.0, 99.0, 99.0, -1.0, 0.5};
  D zy = {10.0, 20.0, 30.0, 40.0};
  const int64_t n = 2, incx = 2, incy = 1;
  zaxpyc_(&n, za, zx.data(), &incx, zy.data(), &incy);
  EXPECT_EQ(zy, (D{24.0, 15.0, 29.5, 36.0}));

  // Negative stride: element 2 of Y lies one complex element below element 1.
  D zy2 = {30.0, 40.0, 10.0, 20.0};
  const int64_t down = -1;
  zaxpyc_(&n, za, zx.data(), &incx, &zy2[2], &down);
  EXPECT_EQ(zy2, (D{29.5, 36.0, 24.0, 15.0}));
}

TEST(VectorOps, ZaxpycWithZeroScalarOrCountLeavesYUntouched) {
  const double zero[2] = {0.0, 0.0}, negzero[2] = {-0.0, 0.0}, za[2] = {1.0, 1.0};
  // 0 * NaN and 0 * infinity are NaN, so zy keeps its values only if no product is added to it. A
  // real part of -0.0 has to count as zero too.
  const D zx = {kNaN, kNaN, std::numeric_limits<double>::infinity(), kNaN};
  const int64_t two = 2, none = 0, one = 1;
  for (const double* a : {zero, negzero}) {
    D zy = {1.0, 2.0, 3.0, 4.0};
    zaxpyc_(&two, a, zx.data(), &one, zy.data(), &one);
    EXPECT_EQ(zy, (D{1.0, 2.0, 3.0, 4.0}));
  }
  D zy = {1.0, 2.0, 3.0, 4.0};
  // za is nonzero here, so the count alone must stop the update.
  zaxpyc_(&none, za, zx.data(), &one, zy.data(), &one);
  EXPECT_EQ(zy, (D{1.0, 2.0, 3.0, 4.0}));
}

}  // namespace
