// The zero count and the diagonal range against a naive count over the
// same profile, real and complex, with the clipping and NaN cases.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "kernels/segment_scan.hpp"
#include "zykdef.hpp"

namespace {

using zyk::ipar;
using zyk::P::IPRDBG;
constexpr int64_t kOne = 1;
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// A profile of 12 columns, column j from row FIRST(j), stride 1 in a dense
// column-major array of leading dimension 13 (CP(j) = 13 j).
struct Profile {
  static constexpr int64_t n = 12, ld = 13;
  std::vector<int64_t> first, cp;
  Profile() {
    for (int64_t j = 1; j <= n; ++j) {
      // Column 5 starts at its diagonal, column 9 below it: nothing to scan.
      first.push_back(j == 5 ? 5 : j == 9 ? 11 : std::max<int64_t>(1, j - 6));
      cp.push_back(ld * j);
    }
  }
  int64_t at(int64_t r, int64_t j) const { return cp[size_t(j - 1)] + r; }
};

// The naive count of the stored entries above the diagonal in the ranges.
template <class V>
double naive(const Profile& p, const std::vector<V>& a, int64_t j1, int64_t j2, int64_t r1,
             int64_t r2) {
  double n = 0;
  for (int64_t j = j1; j <= j2; ++j)
    for (int64_t r = p.first[size_t(j - 1)]; r < j; ++r)
      if (r >= r1 && r <= r2 && a[size_t(p.at(r, j))] == V(0.0)) ++n;
  return n;
}

struct Range {
  int64_t j1, j2, r1, r2;
};
const Range kRanges[] = {{1, 12, 1, 12}, {3, 10, 4, 7}, {6, 6, 1, 100}, {7, 4, 1, 12},
                         {1, 12, 9, 3}};

TEST(SegmentScans, RealZeroCountMatchesNaiveCount) {
  Profile p;
  std::vector<double> a(size_t(Profile::ld * (Profile::n + 1)), 1.5);
  // Zeros, negative zeros and NaN spread over the profile and outside it.
  for (size_t i = 0; i < a.size(); i += 3) a[i] = i % 2 ? 0.0 : -0.0;
  for (size_t i = 1; i < a.size(); i += 7) a[i] = kNan;
  for (const Range& r : kRanges) {
    const double got = zyk__rszero_(a.data(), p.first.data(), p.cp.data(), &r.j1, &r.j2, &r.r1,
                                    &r.r2, &kOne);
    EXPECT_EQ(got, naive(p, a, r.j1, r.j2, r.r1, r.r2)) << r.j1 << ".." << r.j2;
  }
}

TEST(SegmentScans, ComplexZeroCountNeedsBothPartsZero) {
  Profile p;
  using C = std::complex<double>;
  std::vector<C> a(size_t(Profile::ld * (Profile::n + 1)), C(1.0, 0.0));
  for (size_t i = 0; i < a.size(); i += 3) a[i] = C(-0.0, 0.0);
  for (size_t i = 1; i < a.size(); i += 4) a[i] = C(0.0, 2.0);   // not zero
  for (size_t i = 2; i < a.size(); i += 5) a[i] = C(0.0, kNan);  // not zero
  const int64_t one = 1;
  for (const Range& r : kRanges) {
    const double got =
        zyk__cszero_(reinterpret_cast<const double*>(a.data()), p.first.data(), p.cp.data(),
                     &r.j1, &r.j2, &r.r1, &r.r2, &one);
    EXPECT_EQ(got, naive(p, a, r.j1, r.j2, r.r1, r.r2)) << r.j1 << ".." << r.j2;
  }
}

TEST(SegmentScans, DebugBitReportsEachNaNOfTheRange) {
  Profile p;
  std::vector<double> a(size_t(Profile::ld * (Profile::n + 1)), 1.0);
  a[size_t(p.at(2, 4))] = kNan;
  a[size_t(p.at(7, 4))] = kNan;  // below the diagonal of column 4: not scanned
  const int64_t j1 = 1, j2 = 12, r1 = 1, r2 = 12, one = 1;
  const int64_t saved = ipar(IPRDBG);
  ipar(IPRDBG) = 0;
  testing::internal::CaptureStdout();
  zyk__rszero_(a.data(), p.first.data(), p.cp.data(), &j1, &j2, &r1, &r2, &one);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ipar(IPRDBG) = 65536;
  testing::internal::CaptureStdout();
  zyk__rszero_(a.data(), p.first.data(), p.cp.data(), &j1, &j2, &r1, &r2, &one);
  const std::string out = testing::internal::GetCapturedStdout();
  ipar(IPRDBG) = saved;
  EXPECT_NE(out, "") << "the NaN of column 4 is reported";
}

TEST(SegmentScans, DiagonalRangeSkipsNaN) {
  const std::vector<double> d = {3.0, -7.0, kNan, 0.5, -2.0};
  double lo = 1e300, hi = 0.0;
  const int64_t n = int64_t(d.size());
  zyk__rsmnmx_(d.data(), &n, &lo, &hi);
  EXPECT_EQ(lo, 0.5);
  EXPECT_EQ(hi, 7.0);
  const std::vector<double> c = {3.0, 4.0, kNan, 1.0, 0.0, 0.25};  // |.| 5, NaN, 0.25
  lo = 1e300, hi = 0.0;
  const int64_t m = 3;
  zyk__csmnmx_(c.data(), &m, &lo, &hi);
  EXPECT_EQ(lo, 0.25);
  EXPECT_EQ(hi, 5.0);
  const int64_t none = 0;
  zyk__csmnmx_(c.data(), &none, &lo, &hi);
  EXPECT_EQ(lo, 0.25);
  EXPECT_EQ(hi, 5.0);
}

}  // namespace
