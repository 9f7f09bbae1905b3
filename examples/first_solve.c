/* A first program with ZYKlib, in C: it solves A x = b for a banded real
 * symmetric matrix A of order 4000 that does not fit in the library's
 * memory pool, so that the factor lives on disk, and keeps the files for a
 * second run that solves again without factoring.
 *
 *   first_solve           factors A on disk, solves, keeps the files
 *   first_solve restart   reopens the kept factor and solves a new b
 *
 * The library's files go to the existing directory ZYKDISK names (a
 * directory ZYKDISK in the working directory when it is not set). The
 * program ends with status 0 when the residual ||A x - b|| / ||b|| is below
 * 1e-12. Build it against the installed library, for instance with
 *   cc first_solve.c $(pkg-config --cflags --libs zyk) -lm
 * or with the CMakeLists.txt beside it.
 */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zykdefc.h"
#include "zykerr.h"

enum { N = 4000, BAND = 100 }; /* order and half bandwidth of A */

/* The entry (i, j) of A, 1-based; diagonally dominant, so positive definite. */
static double a_entry(int64_t i, int64_t j) {
  if (i == j) return 4.0 * BAND;
  return 1.0 / (double)(i + j) - 1.0 / (double)llabs(i - j);
}

/* Parameters are set and read by name; every integer is 64 bits. */
static void set(const char* name, int64_t value) { zykist_(name, &value, strlen(name)); }
static int64_t get(const char* name) {
  int64_t value = 0;
  zykigt_(name, &value, strlen(name));
  return value;
}

/* With IERROR 1 a call that fails returns with NERROR set and its detail
 * words stored, and the library prints no error report. The program names
 * the errors it expects (zykerr.h), reads the detail words, then ends the
 * run and stops. */
static void check(const char* call) {
  const int64_t nerror = get("NERROR");
  if (nerror == 0) return;
  const int64_t d3 = zykdat_[ZYK_DAT_DETAIL + 3];
  if (nerror == ZYK_ERR_OPEN && d3 == 3)
    fprintf(stderr, "first_solve: %s: another process is writing the kept files\n", call);
  else if (nerror == ZYK_ERR_EXIST)
    fprintf(stderr, "first_solve: %s: no kept files: run first_solve first\n", call);
  else
    fprintf(stderr, "first_solve: %s failed with error %lld (D1 = %lld)\n", call, (long long)nerror,
            (long long)zykdat_[ZYK_DAT_DETAIL + 1]);
  zykend_();
  exit(1);
}

/* The lists of the matrix, right-hand-side and solution files, kept between
 * the runs in a file beside the library's files. */
static int64_t lua[25], lub[25], lux[25];
static char lists_path[4096];

static void save_lists(void) {
  FILE* f = fopen(lists_path, "wb");
  if (!f || fwrite(lua, sizeof lua, 1, f) != 1 || fwrite(lub, sizeof lub, 1, f) != 1 ||
      fwrite(lux, sizeof lux, 1, f) != 1 || fclose(f) != 0) {
    fprintf(stderr, "first_solve: cannot write %s\n", lists_path);
    exit(1);
  }
}

static void load_lists(void) {
  FILE* f = fopen(lists_path, "rb");
  if (!f || fread(lua, sizeof lua, 1, f) != 1 || fread(lub, sizeof lub, 1, f) != 1 ||
      fread(lux, sizeof lux, 1, f) != 1) {
    fprintf(stderr, "first_solve: no kept files (%s): run first_solve first\n", lists_path);
    exit(1);
  }
  fclose(f);
}

static double b[N], x[N];

/* Writes b into the right-hand-side file, solves into the solution file and
 * reads x back (windows of one vector); returns ||A x - b|| / ||b||. */
static double solve(void) {
  const int64_t n = N, one = 1, start = 0, end = N + 1, full_solve = 0;
  zykput_(lub, &one, &one, &start, &one, b, &n); /* start, write, end */
  zykput_(lub, &n, &one, &one, &one, b, &n);
  zykput_(lub, &one, &one, &end, &one, b, &n);
  check("zykput_");
  rsds_(lua, lub, lux, &one, &full_solve);
  check("rsds_");
  zykget_(lux, &n, &one, &one, &one, x, &n);
  check("zykget_");
  double r2 = 0, b2 = 0;
  for (int64_t i = 1; i <= N; ++i) {
    double r = -b[i - 1];
    for (int64_t j = i > BAND ? i - BAND : 1; j <= i + BAND && j <= N; ++j) r += a_entry(i, j) * x[j - 1];
    r2 += r * r;
    b2 += b[i - 1] * b[i - 1];
  }
  return sqrt(r2 / b2);
}

int main(int argc, char** argv) {
  const int restart = argc > 1 && strcmp(argv[1], "restart") == 0;
  const char* disk = getenv("ZYKDISK");
  snprintf(lists_path, sizeof lists_path, "%s/first_solve.lists", disk && *disk ? disk : "ZYKDISK");

  /* Start the library: register the program's user routines (none here:
   * the matrix comes by rows), then start it for a run. */
  int64_t libflg = 0, table[15] = {0};
  const int64_t normal_start = 0;
  zyk__zykcso_(&libflg, table);
  zyk__zykini_(&normal_start, &libflg);

  set("IERROR", 1);     /* errors return to the program instead of ending it */
  set("MAXMD", 200000); /* a pool of 200,000 words (1.6 MB), a fifth of A */
  set("IFKEEP", 1);     /* the files stay on disk after the run */

  /* The profile of A: the lowest row of each column (a band here). */
  static int64_t loweq[N];
  for (int64_t j = 1; j <= N; ++j) loweq[j - 1] = j > BAND ? j - BAND : 1;
  const int64_t n = N, one = 1;
  double residual;

  if (!restart) {
    /* Create the matrix file "BAND" and hand A over row by row: row i up
     * to the diagonal, zeros outside the band (the file's profile may
     * reach further than LOWEQ asked: the library reads what it holds). */
    rsdi_(loweq, &n, "BAND", lua, 4);
    check("rsdi_");
    static double row[N];
    const int64_t start = 0, end = N + 1;
    zykrow_(&start, row, lua);
    for (int64_t i = 1; i <= N; ++i) {
      for (int64_t j = 1; j <= i; ++j) row[j - 1] = i - j <= BAND ? a_entry(i, j) : 0.0;
      zykrow_(&i, row, lua);
    }
    zykrow_(&end, row, lua);
    check("zykrow_");

    /* Factor in place (the factor replaces A in the same files), no
     * right-hand sides on the way. */
    int64_t none[10] = {0};
    const int64_t no_rhs = 0;
    rsdf_(lua, lua, none, none, &no_rhs);
    check("rsdf_");

    /* One right-hand side and one solution vector, files on disk. */
    zykov_(&n, &one, &one, "BANDB", lub, 5);
    zykov_(&n, &one, &one, "BANDX", lux, 5);
    check("zykov_");
    for (int64_t i = 0; i < N; ++i) b[i] = sin(0.01 * (double)i);
    residual = solve();
    printf("first_solve: factored and solved, residual %.2e\n", residual);
    save_lists();
  } else {
    /* Reopen the kept files with the lists of the first run (IEXIST 1);
     * with IFKEEP 0 they are removed when closed. */
    load_lists();
    set("IFKEEP", 0);
    set("IEXIST", 1);
    rsdi_(loweq, &n, "BAND", lua, 4);
    zykov_(&n, &one, &one, "BANDB", lub, 5);
    zykov_(&n, &one, &one, "BANDX", lux, 5);
    set("IEXIST", 0);
    check("reopening the kept files");
    for (int64_t i = 0; i < N; ++i) b[i] = cos(0.02 * (double)i);
    residual = solve();
    printf("first_solve: solved again with the kept factor, residual %.2e\n", residual);
    remove(lists_path);
  }

  /* Close the files and end the run. */
  zykcv_(lub);
  zykcv_(lux);
  zykcm_(lua);
  zykend_();
  return residual < 1e-12 ? 0 : 1;
}
