// The Jacobian of an isoparametric element at one integration point, in two
// and three dimensions: its determinant and, on request, the derivatives of
// the shape functions with respect to the global coordinates. The exported
// routines and their reference forms compute the same quantities with the
// arithmetic arranged apart (summation order, cofactor groupings, where
// 1/det is applied), so that the element test catches a fault in either.
#include <cstdint>

#include "zykdefc.h"

namespace {

// J(a, b) = sum over the nodes of DN(a, i)·X(b, i), D rows a column.
template <int D>
struct Jacobian {
  double j[D][D] = {};
  double operator()(int a, int b) const { return j[a - 1][b - 1]; }
};

template <int D>
Jacobian<D> forward_sum(const double* dn, const double* x, int64_t nn) {
  Jacobian<D> J;
  for (int64_t i = 0; i < nn; ++i)
    for (int a = 0; a < D; ++a)
      for (int b = 0; b < D; ++b) J.j[a][b] += dn[D * i + a] * x[D * i + b];
  return J;
}

// The same sums from the last node back.
template <int D>
Jacobian<D> backward_sum(const double* dn, const double* x, int64_t nn) {
  Jacobian<D> J;
  for (int a = 0; a < D; ++a)
    for (int b = 0; b < D; ++b) {
      double s = 0.0;
      for (int64_t i = nn - 1; i >= 0; --i) s += dn[D * i + a] * x[D * i + b];
      J.j[a][b] = s;
    }
  return J;
}

// Derivatives only for a positive determinant, or any nonzero one under
// ICHECK 2; never under ICHECK 0.
bool derivatives_wanted(double det, int64_t icheck) {
  if (icheck == 0 || det == 0.0) return false;
  return !(det < 0.0) || icheck == 2;
}

// The rows of J⁻¹·det (the adjugate) of a 3 × 3 Jacobian, C(a, b).
struct Adjugate3 {
  double c[3][3];
};
Adjugate3 adjugate(const Jacobian<3>& J) {
  Adjugate3 m;
  m.c[0][0] = J(2, 2) * J(3, 3) - J(3, 2) * J(2, 3);
  m.c[0][1] = J(3, 2) * J(1, 3) - J(1, 2) * J(3, 3);
  m.c[0][2] = J(1, 2) * J(2, 3) - J(2, 2) * J(1, 3);
  m.c[1][0] = J(3, 1) * J(2, 3) - J(2, 1) * J(3, 3);
  m.c[1][1] = J(1, 1) * J(3, 3) - J(3, 1) * J(1, 3);
  m.c[1][2] = J(2, 1) * J(1, 3) - J(1, 1) * J(2, 3);
  m.c[2][0] = J(2, 1) * J(3, 2) - J(3, 1) * J(2, 2);
  m.c[2][1] = J(3, 1) * J(1, 2) - J(1, 1) * J(3, 2);
  m.c[2][2] = J(1, 1) * J(2, 2) - J(2, 1) * J(1, 2);
  return m;
}

double jacobian2(const double* dn, int64_t n, const double* xy, int64_t nn, int64_t icheck,
                 double* dxy) {
  const Jacobian<2> J = forward_sum<2>(dn, xy, nn);
  const double det = J(1, 1) * J(2, 2) - J(2, 1) * J(1, 2);
  if (!derivatives_wanted(det, icheck)) return det;
  const double r = 1.0 / det;
  for (int64_t i = 0; i < n; ++i) {
    const double d1 = dn[2 * i], d2 = dn[2 * i + 1];
    dxy[2 * i] = r * J(2, 2) * d1 - r * J(1, 2) * d2;
    dxy[2 * i + 1] = -r * J(2, 1) * d1 + r * J(1, 1) * d2;
  }
  return det;
}

double jacobian3(const double* dn, int64_t n, const double* xyz, int64_t nn, int64_t icheck,
                 double* dxyz) {
  const Jacobian<3> J = forward_sum<3>(dn, xyz, nn);
  const Adjugate3 m = adjugate(J);
  // Expanded by the first column.
  const double det = J(1, 1) * m.c[0][0] + J(2, 1) * m.c[0][1] + J(3, 1) * m.c[0][2];
  if (!derivatives_wanted(det, icheck)) return det;
  const double r = 1.0 / det;
  for (int64_t i = 0; i < n; ++i)
    for (int a = 0; a < 3; ++a) {
      double s = 0.0;
      for (int b = 0; b < 3; ++b) s += m.c[a][b] * dn[3 * i + b];
      dxyz[3 * i + a] = s * r;
    }
  return det;
}

// Reference forms.

double reference2(const double* dn, int64_t n, const double* xy, int64_t nn, int64_t icheck,
                  double* dxy) {
  const Jacobian<2> J = backward_sum<2>(dn, xy, nn);
  const double det = J(2, 2) * J(1, 1) - J(1, 2) * J(2, 1);
  if (!derivatives_wanted(det, icheck)) return det;
  const double r = 1.0 / det;
  const double g11 = J(2, 2) * r, g12 = -J(1, 2) * r, g21 = -J(2, 1) * r, g22 = J(1, 1) * r;
  for (int64_t i = n - 1; i >= 0; --i) {
    dxy[2 * i + 1] = g22 * dn[2 * i + 1] + g21 * dn[2 * i];
    dxy[2 * i] = g12 * dn[2 * i + 1] + g11 * dn[2 * i];
  }
  return det;
}

double reference3(const double* dn, int64_t n, const double* xyz, int64_t nn, int64_t icheck,
                  double* dxyz) {
  const Jacobian<3> J = backward_sum<3>(dn, xyz, nn);
  // Expanded by the first row, each minor written out anew.
  const double det = J(1, 1) * (J(2, 2) * J(3, 3) - J(2, 3) * J(3, 2)) -
                     J(1, 2) * (J(2, 1) * J(3, 3) - J(2, 3) * J(3, 1)) +
                     J(1, 3) * (J(2, 1) * J(3, 2) - J(2, 2) * J(3, 1));
  if (!derivatives_wanted(det, icheck)) return det;
  const double r = 1.0 / det;
  // The inverse by cofactors of the transpose, scaled before it is applied.
  double g[3][3];
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) {
      // g(a, b) = cofactor (b, a) of J over det: rows and columns of J
      // other than b and a, in cyclic order.
      const int r1 = (b + 1) % 3, r2 = (b + 2) % 3, c1 = (a + 1) % 3, c2 = (a + 2) % 3;
      g[a][b] = (J.j[r1][c1] * J.j[r2][c2] - J.j[r1][c2] * J.j[r2][c1]) * r;
    }
  for (int64_t i = n - 1; i >= 0; --i)
    for (int a = 2; a >= 0; --a)
      dxyz[3 * i + a] = g[a][2] * dn[3 * i + 2] + g[a][1] * dn[3 * i + 1] + g[a][0] * dn[3 * i];
  return det;
}

}  // namespace

extern "C" {

double rsdj2_(const double* dn, const int64_t* n, const double* xy, const int64_t* nn,
              const int64_t* icheck, double* dxy) {
  return jacobian2(dn, *n, xy, *nn, *icheck, dxy);
}

double rsdj3_(const double* dn, const int64_t* n, const double* xyz, const int64_t* nn,
              const int64_t* icheck, double* dxyz) {
  return jacobian3(dn, *n, xyz, *nn, *icheck, dxyz);
}

double testj2_(const double* dn, const int64_t* n, const double* xy, const int64_t* nn,
               const int64_t* icheck, double* dxy) {
  return reference2(dn, *n, xy, *nn, *icheck, dxy);
}

double testj3_(const double* dn, const int64_t* n, const double* xyz, const int64_t* nn,
               const int64_t* icheck, double* dxyz) {
  return reference3(dn, *n, xyz, *nn, *icheck, dxyz);
}

}  // extern "C"
