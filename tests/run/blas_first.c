/* A calling program linked with OpenBLAS before the library (-lopenblas
 * -lzyk): OpenBLAS exports dgeadd_, zgeadd_ and zaxpyc_ too, the first two
 * with other arguments, and the library's own calls of those routines must
 * still run the library's code. Each product below makes the library call
 * one of them and is checked against the dense product:
 *   - the Hermitian profile product chdmvm_ adds the conjugated columns of
 *     the stored triangle with zaxpyc_;
 *   - the formation zykmm_(C, C, +1, "T", A, B) of a window that starts
 *     inside the blocks of a block file stored in panels (IJSTEP 2 of
 *     NEQBLK 2 in blocks of NEQBIO 16) adds each product into its block
 *     with dgeadd_ (rn) and zgeadd_ (cn). */
#include <complex.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "zykdefc.h"

enum { N = 40, HALF_BAND = 5, K = 12, ROWS = 9, COLS = 7, ROW0 = 3, COL0 = 5 };

static int failures = 0;

static void set(const char* name, int64_t v) { zykist_(name, &v, strlen(name)); }
static int64_t get(const char* name) {
  int64_t v = 0;
  zykigt_(name, &v, strlen(name));
  return v;
}

/* ERROR, the largest difference from the dense product relative to SCALE,
 * is of the order of the rounding error, and the call returned no error. */
static void check(const char* what, double error, double scale) {
  const int64_t nerror = get("NERROR");
  const double relative = error / scale;
  if (nerror != 0 || !(relative < 1e-13)) {
    printf("FAILED: %s: NERROR %lld, largest difference %.3e of %.3e\n", what, (long long)nerror, error,
           scale);
    ++failures;
  }
}

/* The Hermitian matrix of the profile product: HALF_BAND entries above the
 * diagonal in each column, truly complex off the diagonal. */
static double complex hermitian(int r, int c) {
  if (r == c) return 4.0 + r;
  if (r > c) return conj(hermitian(c, r));
  if (c - r > HALF_BAND) return 0;
  return (r + 2.0 * c) / 10.0 + I * (c - r) / 7.0;
}

static void profile_product(void) {
  static double complex row[N], x[2][N], y[2][N];
  int64_t loweq[N], n = N, nv = 2, two = 2, zero = 0, end = N + 1;
  int64_t lua[25] = {0}, lux[10] = {0}, luy[10] = {0};
  for (int j = 0; j < N; ++j) loweq[j] = j > HALF_BAND ? j + 1 - HALF_BAND : 1;
  chdi_(loweq, &n, "H", lua, 1);
  zykrow_(&zero, (double*)row, lua);
  for (int64_t i = 1; i <= N; ++i) {
    for (int c = 0; c < N; ++c) row[c] = hermitian((int)i - 1, c);
    zykrow_(&i, (double*)row, lua);
  }
  zykrow_(&end, (double*)row, lua);
  for (int v = 0; v < 2; ++v)
    for (int i = 0; i < N; ++i) x[v][i] = sin(i + 3.0 * v) + I * cos(2.0 * i - v);
  zykov2_(&n, &two, &nv, (double*)x, &n, lux);
  zykov2_(&n, &two, &nv, (double*)y, &n, luy);
  chdmvm_(lua, lux, luy, &nv, luy);
  double error = 0, scale = 0;
  for (int v = 0; v < 2; ++v)
    for (int r = 0; r < N; ++r) {
      double complex want = 0;
      for (int c = 0; c < N; ++c) want += hermitian(r, c) * x[v][c];
      error = fmax(error, cabs(want - y[v][r]));
      scale = fmax(scale, cabs(want));
    }
  check("chdmvm_ (zaxpyc_)", error, scale);
  zykcv_(lux);
  zykcv_(luy);
  zykcm_(lua);
}

/* C(ROW0 + i, COL0 + j) += sum over e of A(e, i) B(e, j) into the block
 * file C (its entries M0 before), for the real (WPE 1) or the complex type. */
static void formation(int wpe) {
  static double complex m0[N][N], out[N][N], a[ROWS][K], b[COLS][K], row[N];
  static double real_a[ROWS][K], real_b[COLS][K];
  int64_t loweq[N], n = N, k = K, rows = ROWS, cols = COLS, type = wpe, one = 1, zero = 0, end = N + 1;
  int64_t lua[25] = {0}, lxa[10] = {0}, lxb[10] = {0};
  const double im = wpe == 2 ? 1 : 0;
  for (int c = 0; c < N; ++c)
    for (int r = 0; r < N; ++r) m0[c][r] = 1 + r + 100.0 * c + I * im * (r - c);
  for (int j = 0; j < ROWS; ++j)
    for (int e = 0; e < K; ++e) a[j][e] = sin(e + 2.0 * j) + I * im * cos(e - j);
  for (int j = 0; j < COLS; ++j)
    for (int e = 0; e < K; ++e) b[j][e] = cos(0.5 * e + j) - I * im * sin(e + 3.0 * j);
  /* The real type's values are real: its files take the real parts. */
  for (int e = 0; e < K; ++e) {
    for (int j = 0; j < ROWS; ++j) real_a[j][e] = creal(a[j][e]);
    for (int j = 0; j < COLS; ++j) real_b[j][e] = creal(b[j][e]);
  }
  double* ra = wpe == 1 ? &real_a[0][0] : (double*)a;
  double* rb = wpe == 1 ? &real_b[0][0] : (double*)b;
  for (int j = 0; j < N; ++j) loweq[j] = 1;
  (wpe == 1 ? rndi_ : cndi_)(loweq, &n, "C", lua, 1);
  zykrow_(&zero, (double*)row, lua);
  for (int64_t i = 1; i <= N; ++i) {
    double* rr = (double*)row;
    for (int c = 0; c < N; ++c) {
      if (wpe == 1) rr[c] = creal(m0[c][i - 1]);
      else row[c] = m0[c][i - 1];
    }
    zykrow_(&i, rr, lua);
  }
  zykrow_(&end, (double*)row, lua);
  zykov2_(&k, &type, &rows, ra, &k, lxa);
  zykov2_(&k, &type, &cols, rb, &k, lxb);
  zykmm_(lua, lua, &one, "T", lxa, lxb, 1);
  (wpe == 1 ? rndex_ : cndex_)(lua, (double*)out, &n, &n);
  double error = 0, scale = 0;
  for (int c = 0; c < N; ++c)
    for (int r = 0; r < N; ++r) {
      double complex want = m0[c][r];
      if (r >= ROW0 && r < ROW0 + ROWS && c >= COL0 && c < COL0 + COLS)
        for (int e = 0; e < K; ++e) want += a[r - ROW0][e] * b[c - COL0][e];
      const double complex got = wpe == 1 ? ((double*)out)[c * N + r] : out[c][r];
      error = fmax(error, cabs(want - got));
      scale = fmax(scale, cabs(want));
    }
  check(wpe == 1 ? "zykmm_ into an rn block file (dgeadd_)" : "zykmm_ into a cn block file (zgeadd_)", error,
        scale);
  zykcv_(lxa);
  zykcv_(lxb);
  zykcm_(lua);
}

int main(void) {
  int64_t libflg = 0, table[15] = {0}, iopt = 0;
  zyk__zykcso_(&libflg, table);
  zyk__zykini_(&iopt, &libflg);
  set("IERROR", 1);
  set("INCORE", 1);
  profile_product();
  /* Block files in panels of NEQBLK columns (a file below NEQSUB equations
   * keeps the stride asked for), and a window inside the blocks. */
  set("MFMAT", 2);
  set("NEQBIO", 16);
  set("NEQBLK", 2);
  set("IJSTEP", 2);
  set("NEQSUB", N + 1);
  set("MMROW", ROW0);
  set("MMCOL", COL0);
  formation(1);
  formation(2);
  zykend_();
  return failures != 0;
}
