/* A calling program as a new user writes it, built against the installed
 * library: it registers block routines for a known matrix, creates a
 * profile-format and a block-format matrix file of every data type (a full
 * profile), factors it with the routines'
 * values (xxdf_ with MDATAU 2), solves for three right-hand sides held in
 * its own arrays and checks ||A*x - b|| / ||b|| against the matrix it knows,
 * with the factor in memory and on disk (written at once and through the
 * I/O threads). Its files go to a directory of its own. */
#define _GNU_SOURCE
#include <complex.h>
#include <ftw.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zykdefc.h"

enum { RS = 1, RN, CH, CS, CN };

static int type = RS;

static int is_complex(void) { return type >= CH; }
static int is_nonsym(void) { return type == RN || type == CN; }
static int complex_diag(void) { return type == CS || type == CN; }

/* Diagonally dominant; Hermitian for ch, symmetric for rs and cs. */
static double complex g(int64_t r, int64_t c) {
  return ((r * 7 + c * 3) % 11) / 11.0 - 0.45 + I * (((r * 5 + c * 2) % 7) / 7.0 - 0.4);
}
static double complex matrix(int64_t r, int64_t c) {
  double complex v;
  if (r == c)
    v = 20.0 + (double)r + (complex_diag() ? 0.5 * I : 0.0);
  else if (is_nonsym())
    v = g(r, c);
  else if (type == CH)
    v = r < c ? g(r, c) : conj(g(c, r));
  else
    v = r < c ? g(r, c) : g(c, r);
  return is_complex() ? v : creal(v);
}

static void put(double* a, int cx, int64_t at, double complex v) {
  if (cx) {
    a[2 * at] = creal(v);
    a[2 * at + 1] = cimag(v);
  } else {
    a[at] = creal(v);
  }
}

/* [L] requests: lines J1..J2, other index I1..I2; the diagonal with I2 = J2. */
static void lower_routine(double* a, double* d, const int64_t* first, const int64_t* cp,
                          const int64_t* j1, const int64_t* j2, const int64_t* i1,
                          const int64_t* i2, const int64_t* step) {
  for (int64_t s = *j1; s <= *j2; ++s) {
    const int64_t lo = first[s - 1] > *i1 ? first[s - 1] : *i1;
    const int64_t hi = s - 1 < *i2 ? s - 1 : *i2;
    for (int64_t o = lo; o <= hi; ++o)
      put(a, is_complex(), cp[s - 1] + *step * o, is_nonsym() ? matrix(s, o) : matrix(o, s));
    if (*i2 == *j2) put(d, complex_diag(), s - 1, matrix(s, s));
  }
}

/* [U] requests: lines I1..I2 (columns), other index J1..J2. */
static void upper_routine(double* a, double* d, const int64_t* first, const int64_t* cp,
                          const int64_t* j1, const int64_t* j2, const int64_t* i1,
                          const int64_t* i2, const int64_t* step) {
  (void)d;
  for (int64_t s = *i1; s <= *i2; ++s) {
    const int64_t lo = first[s - 1] > *j1 ? first[s - 1] : *j1;
    const int64_t hi = s - 1 < *j2 ? s - 1 : *j2;
    for (int64_t o = lo; o <= hi; ++o) put(a, is_complex(), cp[s - 1] + *step * o, matrix(o, s));
  }
}

static void set(const char* name, int64_t v) { zykist_(name, &v, strlen(name)); }
static int64_t get(const char* name) {
  int64_t v = 0;
  zykigt_(name, &v, strlen(name));
  return v;
}

typedef void init_fn(const int64_t*, const int64_t*, const char*, int64_t*, size_t);
typedef void factor_fn(int64_t*, int64_t*, const int64_t*, int64_t*, const int64_t*);
typedef void solve_fn(const int64_t*, const int64_t*, int64_t*, const int64_t*, const int64_t*);
static init_fn* const inits[] = {0, rsdi_, rndi_, chdi_, csdi_, cndi_};
static factor_fn* const factors[] = {0, rsdf_, rndf_, chdf_, csdf_, cndf_};
static solve_fn* const solves[] = {0, rsds_, rnds_, chds_, csds_, cnds_};
static const char* const names[] = {"", "rs", "rn", "ch", "cs", "cn"};

enum { N = 37, NV = 3 };
static double b[2 * N * NV], x[2 * N * NV];

/* One problem: returns the relative residual, or -1 after a library error. */
static double solve_one(int64_t mfmat, int64_t neqblk, int64_t incore) {
  const int64_t n = N, nv = NV, nt = is_complex() ? 2 : 1, lda = n, full = -1, none = 0;
  int64_t lua[25] = {0}, lub[10] = {0}, lux[10] = {0}, nolist[10] = {0};
  set("MFMAT", mfmat);
  set("NEQBLK", neqblk);
  set("NEQBIO", 0);
  set("INCORE", incore);
  inits[type](&full, &n, "RTRIP", lua, 5);
  if (get("NERROR") != 0) return -1;
  factors[type](lua, lua, nolist, nolist, &none);
  if (get("NERROR") != 0) return -1;
  for (int64_t v = 0; v < nv; ++v)
    for (int64_t i = 0; i < n; ++i)
      put(b + v * nt * n, nt == 2, i, sin(3.0 * i + v + 1) + (nt == 2 ? I * cos(5.0 * i + 2 * v) : 0));
  zykov2_(&n, &nt, &nv, b, &lda, lub);
  zykov2_(&n, &nt, &nv, x, &lda, lux);
  solves[type](lua, lub, lux, &nv, &none);
  if (get("NERROR") != 0) return -1;
  zykcv_(lub);
  zykcv_(lux);
  zykcm_(lua);
  double worst = 0;
  for (int64_t v = 0; v < nv; ++v) {
    const double* bv = b + v * nt * n;
    const double* xv = x + v * nt * n;
    double num = 0, den = 0;
    for (int64_t i = 1; i <= n; ++i) {
      double complex r = -(nt == 2 ? bv[2 * i - 2] + I * bv[2 * i - 1] : bv[i - 1]);
      for (int64_t j = 1; j <= n; ++j)
        r += matrix(i, j) * (nt == 2 ? xv[2 * j - 2] + I * xv[2 * j - 1] : xv[j - 1]);
      num += creal(r * conj(r));
      den += nt == 2 ? bv[2 * i - 2] * bv[2 * i - 2] + bv[2 * i - 1] * bv[2 * i - 1] : bv[i - 1] * bv[i - 1];
    }
    const double rel = sqrt(num / den);
    if (rel > worst) worst = rel;
  }
  return worst;
}

static int remove_entry(const char* path, const struct stat* sb, int flag, struct FTW* ftw) {
  (void)sb;
  (void)flag;
  (void)ftw;
  return remove(path);
}

int main(void) {
  char dir[] = "/tmp/zyk_round_trip_XXXXXX";
  if (!mkdtemp(dir)) return 1;
  setenv("ZYKDISK", dir, 1);
  setenv("ZYKPAGE", dir, 1);
  /* Position k of the table answers routine id 133 + k; the ids this
   * program has no routine for stay 0. */
  int64_t table[15] = {0};
  table[0] = table[2] = table[3] = (int64_t)(intptr_t)&lower_routine; /* rsublk_ chublk_ csublk_ */
  table[1] = table[4] = (int64_t)(intptr_t)&upper_routine;            /* rnublk_ cnublk_ */
  int64_t libflg = 0;
  const int64_t start = 0;
  zyk__zykcso_(&libflg, table);
  zyk__zykini_(&start, &libflg);
  set("IERROR", 1);
  set("MDATAU", 2);
  set("IJSTEP", 1);
  int failures = 0;
  static const char* const places[] = {"on disk, IOSYNC 0", "on disk, IOSYNC 1", "in memory"};
  static const char* const storages[] = {"", "profile", "block"};
  for (int64_t mfmat = 1; mfmat <= 2; ++mfmat)
    for (type = RS; type <= CN; ++type)
      for (int place = 0; place < 3; ++place) {
        /* NEQBLK 4 (cn: 2) keeps reciprocal pivots in the diagonal blocks. */
        const int64_t neqblk = type == CN ? 2 : 4;
        set("IOSYNC", place == 1);
        const double rel = solve_one(mfmat, neqblk, place == 2);
        const int ok = rel >= 0 && rel <= 1e-12;
        printf("round trip %s %s %s: %s (residual %.3e, error %lld)\n", storages[mfmat], names[type],
               places[place], ok ? "ok" : "FAILED", rel, (long long)get("NERROR"));
        if (!ok) ++failures;
        set("NERROR", 0);
      }
  zykend_();
  nftw(dir, remove_entry, 8, FTW_DEPTH | FTW_PHYS);
  return failures == 0 ? 0 : 1;
}
