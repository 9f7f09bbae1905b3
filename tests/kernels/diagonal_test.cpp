// The diagonal multiply: the three kernels against an entry-wise reference
// for IACCUM zero, positive and negative, out of place and in place, with
// leading dimensions above N whose extra rows must stay untouched; and the
// probes that show a real diagonal keeps the phase of a complex entry and a
// complex one rotates it.
#include <gtest/gtest.h>

#include <complex>
#include <random>
#include <vector>

#include "kernels/diagonal.hpp"
#include "tests/mvm/mvm_case.hpp"
#include "zykdef.hpp"

using namespace zyk;
using namespace zyk::test;

namespace {

using Kernel = void (*)(const double*, const int64_t*, const double*, const int64_t*,
                        const int64_t*, double*, const int64_t*);

struct Form {
  const char* name;
  Kernel kernel, forward;
  int dwords, vwords;  // words per diagonal entry and per vector entry
};
const Form kForms[] = {
    {"rs", zyk__rscdvm_, zyk__rspdvm_, 1, 1},
    {"ch", zyk__chcdvm_, zyk__chpdvm_, 1, 2},
    {"cs", zyk__cscdvm_, zyk__cspdvm_, 2, 2},
};

class DiagonalMultiply : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = ipar(P::IACCUM); }
  void TearDown() override { ipar(P::IACCUM) = saved_; }
  int64_t saved_ = 0;
};

cplx entry(const std::vector<double>& a, int words, int64_t i) {
  return words == 1 ? cplx(a[size_t(i)], 0.0) : cplx(a[size_t(2 * i)], a[size_t(2 * i + 1)]);
}

TEST_F(DiagonalMultiply, EveryFormAccumulateModeAndPlacement) {
  std::mt19937_64 g(7);
  const int64_t n = 7, nv = 3, ldx = 9, ldy = 10;
  for (const Form& f : kForms)
    for (int64_t accum : {0, 1, -1})
      for (bool in_place : {false, true})
        for (bool forwarding : {false, true}) {
          SCOPED_TRACE(std::string(f.name) + " IACCUM " + std::to_string(accum) +
                       (in_place ? " in place" : "") + (forwarding ? " forwarding" : ""));
          ipar(P::IACCUM) = accum;
          std::vector<double> d(size_t(n * f.dwords)), x(size_t(ldx * nv * f.vwords)),
              y(size_t(ldy * nv * f.vwords));
          for (auto& v : d) v = uniform(g);
          for (auto& v : x) v = uniform(g);
          for (auto& v : y) v = uniform(g);
          const int64_t ld = in_place ? ldx : ldy;
          std::vector<double>& target = in_place ? x : y;
          const std::vector<double> x0 = x, y0 = target;
          (forwarding ? f.forward : f.kernel)(d.data(), &n, x.data(), &ldx, &nv, target.data(),
                                              &ld);
          const int64_t rows = target.size() / size_t(f.vwords) / size_t(nv);
          for (int64_t v = 0; v < nv; ++v)
            for (int64_t j = 0; j < rows; ++j) {
              const cplx before = entry(y0, f.vwords, j + v * ld);
              const cplx got = entry(target, f.vwords, j + v * ld);
              if (j >= n) {
                EXPECT_EQ(got, before) << "row " << j << " past N was written";
                continue;
              }
              const cplx t = entry(d, f.dwords, j) * entry(x0, f.vwords, j + v * ldx);
              const cplx want = accum == 0 ? t : accum > 0 ? before + t : before - t;
              EXPECT_NEAR(std::abs(got - want), 0.0, 1e-15) << "entry " << j << ", vector " << v;
            }
        }
}

TEST_F(DiagonalMultiply, ComplexProbesAndEmptyCalls) {
  ipar(P::IACCUM) = 0;
  const int64_t one = 1;
  // ch: a real diagonal keeps the ratio of the parts.
  double dr = 2.5, xc[2] = {3.0, -4.0}, yc[2] = {0, 0};
  zyk__chcdvm_(&dr, &one, xc, &one, &one, yc, &one);
  EXPECT_EQ(yc[0], 7.5);
  EXPECT_EQ(yc[1], -10.0);
  // cs: D = i turns (c, d) into (-d, c).
  double di[2] = {0.0, 1.0};
  zyk__cscdvm_(di, &one, xc, &one, &one, yc, &one);
  EXPECT_EQ(yc[0], 4.0);
  EXPECT_EQ(yc[1], 3.0);
  // N = 0 or NV = 0 touch nothing, whatever IACCUM.
  const int64_t zero = 0;
  double y[2] = {9.0, 9.0};
  zyk__rscdvm_(&dr, &zero, xc, &one, &one, y, &one);
  zyk__cscdvm_(di, &one, xc, &one, &zero, y, &one);
  EXPECT_EQ(y[0], 9.0);
  EXPECT_EQ(y[1], 9.0);
}

}  // namespace
