// The element Jacobians against a closed-form inverse written here, their
// rules for when the derivatives are written, and the exported routines
// against the reference forms on random elements.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tests/oracle.hpp"
#include "zykdefc.h"

namespace {

using Fn = double (*)(const double*, const int64_t*, const double*, const int64_t*, const int64_t*,
                      double*);

// Handed in through the output array so an entry the routine leaves alone can be recognised by
// exact comparison. It must stay a value no expected derivative takes.
constexpr double kSentinel = -12345.0;

// Bilinear shape-function derivatives at the centre of the square −1..1
// (dN/dxi, dN/deta per node), and trilinear ones at the cube's centre.
std::vector<double> bilinear_centre() {
  // The nodes run counter-clockwise, and the coordinates passed with these derivatives must use
  // the same order. At the centre each derivative is a quarter of the node's own coordinate, so
  // node 0 gives -0.25, -0.25.
  const double s[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  std::vector<double> dn;
  for (auto& n : s) {
    dn.push_back(0.25 * n[0]);
    dn.push_back(0.25 * n[1]);
  }
  return dn;
}
std::vector<double> trilinear_centre() {
  std::vector<double> dn;
  for (int k = 0; k < 8; ++k) {
    // Bits 0, 1 and 2 of k choose the sign of x, y and z: k = 5 is the corner (1, -1, 1). The
    // cubes built in the tests number their corners the same way.
    const double x = (k & 1) ? 1 : -1, y = (k & 2) ? 1 : -1, z = (k & 4) ? 1 : -1;
    dn.insert(dn.end(), {0.125 * x, 0.125 * y, 0.125 * z});
  }
  return dn;
}

// The closed-form Jacobian, determinant and J⁻¹·DN of D dimensions.
struct Expected {
  double det;
  std::vector<double> dxy;
};
// The first nn entries of dn build the Jacobian and the first n are transformed by its inverse, so
// dn must cover the larger of the two counts. A zero determinant makes the divisions non-finite,
// so dxy is meaningful only for cases that expect derivatives.
Expected closed_form(int d, const std::vector<double>& dn, const std::vector<double>& x, int64_t nn,
                     int64_t n) {
  double j[3][3] = {};
  // Rows are local directions and columns are global coordinates. The square -1..1 at its centre
  // gives the identity, four terms of 0.25 on each diagonal entry.
  for (int64_t i = 0; i < nn; ++i)
    for (int a = 0; a < d; ++a)
      for (int b = 0; b < d; ++b) j[a][b] += dn[size_t(d * i + a)] * x[size_t(d * i + b)];
  double inv[3][3] = {}, det = 0;
  if (d == 2) {
    det = j[0][0] * j[1][1] - j[0][1] * j[1][0];
    inv[0][0] = j[1][1] / det, inv[0][1] = -j[0][1] / det;
    inv[1][0] = -j[1][0] / det, inv[1][1] = j[0][0] / det;
  } else {
    det = j[0][0] * (j[1][1] * j[2][2] - j[1][2] * j[2][1]) -
          j[0][1] * (j[1][0] * j[2][2] - j[1][2] * j[2][0]) +
          j[0][2] * (j[1][0] * j[2][1] - j[1][1] * j[2][0]);
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) {
        // inv(a, b) = cofactor(b, a) / det
        const int r[2] = {b == 0 ? 1 : 0, b == 2 ? 1 : 2}, c[2] = {a == 0 ? 1 : 0, a == 2 ? 1 : 2};
        const double minor = j[r[0]][c[0]] * j[r[1]][c[1]] - j[r[0]][c[1]] * j[r[1]][c[0]];
        inv[a][b] = ((a + b) % 2 ? -minor : minor) / det;
      }
  }
  Expected e{det, std::vector<double>(size_t(d * n))};
  for (int64_t i = 0; i < n; ++i)
    for (int a = 0; a < d; ++a)
      for (int b = 0; b < d; ++b) e.dxy[size_t(d * i + a)] += inv[a][b] * dn[size_t(d * i + b)];
  return e;
}

struct Case {
  const char* name;
  int d;
  std::vector<double> dn, x;
  // nn counts the nodes summed into the Jacobian, n the functions whose derivatives are wanted.
  // The table expects icheck 0 to write nothing, 2 to accept a negative determinant as well, and 7
  // to behave as 1.
  int64_t nn, n, icheck;
  bool written;  // the derivatives are written
};

std::vector<Case> cases() {
  const std::vector<double> sq = {-1, -1, 1, -1, 1, 1, -1, 1};  // counter-clockwise
  const std::vector<double> cw = {-1, -1, -1, 1, 1, 1, 1, -1};  // clockwise
  // Equal x and y at every node make the two columns of the Jacobian equal, so the determinant is
  // exactly 0.
  const std::vector<double> line = {0, 0, 1, 1, 2, 2, 3, 3};
  std::vector<double> cube;
  for (int k = 0; k < 8; ++k)
    cube.insert(cube.end(), {(k & 1) ? 1.0 : -1.0, (k & 2) ? 1.0 : -1.0, (k & 4) ? 1.0 : -1.0});
  const auto q = bilinear_centre(), h = trilinear_centre();
  // With nn = 0 the Jacobian stays zero, hence a zero determinant. A fifth function does not enter
  // the sum over four nodes, but its derivatives are still transformed. Negating x in the cube
  // turns the determinant from 1 to -1.
  return {
      {"square_centre", 2, q, sq, 4, 4, 1, true},
      {"square_icheck0", 2, q, sq, 4, 4, 0, false},
      {"square_icheck7_acts_as_1", 2, q, sq, 4, 4, 7, true},
      {"clockwise_icheck0", 2, q, cw, 4, 4, 0, false},
      {"clockwise_icheck1", 2, q, cw, 4, 4, 1, false},
      {"clockwise_icheck2", 2, q, cw, 4, 4, 2, true},
      {"clockwise_icheck7", 2, q, cw, 4, 4, 7, false},
      {"collinear_icheck2", 2, q, line, 4, 4, 2, false},
      {"no_nodes", 2, q, sq, 0, 4, 2, false},
      {"more_functions_than_nodes", 2, [&] { auto v = q; v.insert(v.end(), {0.5, -0.25}); return v; }(),
       sq, 4, 5, 1, true},
      {"cube_centre", 3, h, cube, 8, 8, 1, true},
      {"cube_clockwise_icheck2", 3, h, [&] { auto v = cube; for (size_t i = 0; i < v.size(); i += 3) v[i] = -v[i]; return v; }(),
       8, 8, 2, true},
      {"cube_no_nodes", 3, h, cube, 0, 8, 2, false},
  };
}

class Jacobian : public testing::TestWithParam<Case> {};

TEST_P(Jacobian, DeterminantAndDerivativesAsTheClosedForm) {
  const Case& c = GetParam();
  for (const Fn f : {c.d == 2 ? rsdj2_ : rsdj3_, c.d == 2 ? testj2_ : testj3_}) {
    // One extra slot past the d * n results stays at the sentinel, to show an overrun.
    std::vector<double> dxy(size_t(c.d * c.n) + 1, kSentinel);
    const double det = f(c.dn.data(), &c.n, c.x.data(), &c.nn, &c.icheck, dxy.data());
    const Expected e = closed_form(c.d, c.dn, c.x, c.nn, c.n);
    // The tolerance is absolute for determinants up to 1 in size and relative above that.
    EXPECT_NEAR(det, e.det, 1e-14 * std::max(1.0, std::fabs(e.det)));
    // The Jacobian's sums over the nodes, then its inverse applied.
    const double size = std::max(1.0, zyk::oracle::max_abs(e.dxy));
    for (size_t i = 0; i + 1 < dxy.size(); ++i) {
      if (c.written)
        EXPECT_LE(zyk::oracle::difference_error(dxy[i], e.dxy[i], c.nn * c.d, size), zyk::oracle::kBound)
            << "entry " << i << ": " << dxy[i] << " want " << e.dxy[i];
      else
        EXPECT_EQ(dxy[i], kSentinel) << "entry " << i << " written";
    }
    EXPECT_EQ(dxy.back(), kSentinel) << "past the N-th function";
  }
}

// The case name becomes part of the test name, so names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Elements, Jacobian, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& i) { return i.param.name; });

TEST(Jacobian, TheUnitElementsAtTheirCentres) {
  // Local coordinates −1..1 on the unit square and cube: J = I/2.
  const auto q = bilinear_centre(), h = trilinear_centre();
  const std::vector<double> sq = {0, 0, 1, 0, 1, 1, 0, 1};
  std::vector<double> cube;
  for (int k = 0; k < 8; ++k) cube.insert(cube.end(), {double(k & 1), double((k >> 1) & 1), double((k >> 2) & 1)});
  const int64_t four = 4, eight = 8, one = 1;
  std::vector<double> dxy(8), dxyz(24);
  // Half the identity has determinant 0.25 in two dimensions and 0.125 in three, and its inverse
  // doubles each local derivative.
  EXPECT_DOUBLE_EQ(rsdj2_(q.data(), &four, sq.data(), &four, &one, dxy.data()), 0.25);
  for (size_t i = 0; i < 8; ++i) EXPECT_DOUBLE_EQ(dxy[i], 2 * q[i]);
  EXPECT_DOUBLE_EQ(rsdj3_(h.data(), &eight, cube.data(), &eight, &one, dxyz.data()), 0.125);
  for (size_t i = 0; i < 24; ++i) EXPECT_DOUBLE_EQ(dxyz[i], 2 * h[i]);
}

TEST(Jacobian, ANanCoordinateStillGivesDerivatives) {
  // NaN is neither zero nor negative: the derivatives are written (as NaN).
  const auto q = bilinear_centre();
  std::vector<double> sq = {-1, -1, 1, -1, 1, 1, -1, 1};
  // This is the y coordinate of node 1. It enters both entries of the Jacobian's second column,
  // and through them the determinant.
  sq[3] = std::numeric_limits<double>::quiet_NaN();
  const int64_t four = 4, one = 1;
  std::vector<double> dxy(8, kSentinel);
  EXPECT_TRUE(std::isnan(rsdj2_(q.data(), &four, sq.data(), &four, &one, dxy.data())));
  // NaN compares unequal to everything, so this fails only for an entry left untouched.
  for (double v : dxy) EXPECT_NE(v, kSentinel);
}

// Bilinear (trilinear) shape-function derivatives at local point P.
std::vector<double> shape_derivatives(int d, const double* p) {
  std::vector<double> dn;
  // Nodes follow the bits of k, so in two dimensions k = 2 is (-1, 1), unlike the
  // counter-clockwise order of bilinear_centre. Coordinates paired with this result must be
  // numbered by bits too.
  for (int k = 0; k < (1 << d); ++k) {
    double s[3], f[3];
    for (int a = 0; a < d; ++a) {
      s[a] = (k >> a) & 1 ? 1.0 : -1.0;
      f[a] = 0.5 * (1 + s[a] * p[a]);
    }
    for (int a = 0; a < d; ++a) {
      // The shape function is a product of one factor per axis. Differentiating along a replaces
      // that axis's factor by its slope 0.5 * s[a] and keeps the others.
      double v = 0.5 * s[a];
      for (int b = 0; b < d; ++b)
        if (b != a) v *= f[b];
      dn.push_back(v);
    }
  }
  return dn;
}

TEST(Jacobian, ExportedAndReferenceFormsAgreeOnRandomElements) {
  // Distorted squares and cubes, scaled and shifted, at random points.
  std::mt19937_64 g(7);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int d : {2, 3}) {
    for (int trial = 0; trial < 500; ++trial) {
      const int64_t nn = 1 << d, n = nn, icheck = 2;
      // The scale runs from about 0.0067 to 148, so element sizes span several orders of
      // magnitude.
      const double p[3] = {u(g), u(g), u(g)}, scale = std::exp(5 * u(g));
      const std::vector<double> dn = shape_derivatives(d, p);
      std::vector<double> x;
      for (int k = 0; k < nn; ++k)
        for (int a = 0; a < d; ++a)
          x.push_back(scale * (((k >> a) & 1 ? 1.0 : -1.0) + 0.3 * u(g) + 2 * a));
      std::vector<double> a(size_t(d * n)), b(size_t(d * n));
      const Fn f = d == 2 ? rsdj2_ : rsdj3_, r = d == 2 ? testj2_ : testj3_;
      const double da = f(dn.data(), &n, x.data(), &nn, &icheck, a.data());
      const double db = r(dn.data(), &n, x.data(), &nn, &icheck, b.data());
      // A zero determinant would leave both arrays at their initial zeros, and the comparison
      // below would then prove nothing.
      ASSERT_NE(da, 0.0);
      EXPECT_NEAR(da, db, 1e-13 * std::fabs(da)) << d << "-D trial " << trial;
      // Derivatives grow as the element shrinks, so the entries are compared relative to the
      // largest one of this element.
      double big = 0;
      for (double v : a) big = std::max(big, std::fabs(v));
      for (size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR(a[i], b[i], 1e-13 * big) << d << "-D trial " << trial;
    }
  }
}

}  // namespace
