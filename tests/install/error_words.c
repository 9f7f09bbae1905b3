/* A calling program written in C that handles the library's errors by name
 * (zykerr.h) and reads their detail words where zykdefc.h places them, with
 * IERROR 1: a vector file in a data directory that does not exist (error
 * OPEN, D3 0), a solve with a matrix that is not factored (UNFACT) and a
 * solve for more vectors than the files hold (MAXVEC, D1..D3). After each
 * refused call the program goes on. Its files go to the directory ZYKDISK
 * names. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zykdefc.h"
#include "zykerr.h"

static int failures = 0;

static void check(int ok, const char* what) {
  if (!ok) {
    printf("FAILED: %s\n", what);
    ++failures;
  }
}

static void set(const char* name, int64_t v) { zykist_(name, &v, strlen(name)); }
static int64_t get(const char* name) {
  int64_t v = 0;
  zykigt_(name, &v, strlen(name));
  return v;
}
static int64_t detail(int k) { return zykdat_[ZYK_DAT_DETAIL + k]; }

static void start(void) {
  int64_t libflg = 0, table[15] = {0};
  const int64_t iopt = 0;
  zyk__zykcso_(&libflg, table);
  zyk__zykini_(&iopt, &libflg);
  set("IERROR", 1);
}

/* The error of the last call, then NERROR 0 again to go on. */
static int64_t take_error(void) {
  const int64_t nerror = get("NERROR");
  set("NERROR", 0);
  return nerror;
}

int main(void) {
  const char* dir = getenv("ZYKDISK");
  if (!dir) return 1;
  enum { N = 40 };
  const int64_t n = N, one = 1, two = 2, zero = 0, end = N + 1;

  /* The data directory is missing: the vector file cannot be made. */
  char missing[4200], disk[4200];
  snprintf(disk, sizeof disk, "%s", dir);
  snprintf(missing, sizeof missing, "%s/not-there", dir);
  setenv("ZYKDISK", missing, 1);
  start();
  set("INCORE", 0);
  int64_t lux[10] = {0};
  zykov_(&n, &one, &two, "WORDS", lux, 5);
  check(take_error() == ZYK_ERR_OPEN, "a vector file in a missing directory fails with ZYK_ERR_OPEN");
  check(detail(3) == 0, "D3 is 0: the open failed, no other process holds the file");
  check(detail(1) >= N && detail(1) % get("LSECTR") == 0, "D1 is the record length, whole sectors");
  check(detail(2) == 2, "D2 is its number of records");
  check(detail(5) == 5, "D5 is the file type of a vector file");
  zykend_();

  setenv("ZYKDISK", disk, 1);
  start();
  static double row[N], b[2 * N], x[2 * N];
  int64_t loweq[N], lua[25] = {0}, lub[10] = {0}, luo[10] = {0}, none[10] = {0};
  for (int64_t j = 1; j <= N; ++j) loweq[j - 1] = j > 1 ? j - 1 : 1;
  rsdi_(loweq, &n, "WORDS", lua, 5);
  zykrow_(&zero, row, lua);
  for (int64_t i = 1; i <= N; ++i) {
    memset(row, 0, sizeof row);
    row[i - 1] = 4;
    if (i > 1) row[i - 2] = -1;
    zykrow_(&i, row, lua);
  }
  zykrow_(&end, row, lua);
  zykov2_(&n, &one, &one, b, &n, lub);
  zykov2_(&n, &one, &one, x, &n, luo);
  check(take_error() == 0, "the matrix and vector files are made");

  rsds_(lua, lub, luo, &one, &zero);
  check(take_error() == ZYK_ERR_UNFACT, "a solve before the factor fails with ZYK_ERR_UNFACT");

  rsdf_(lua, lua, none, none, &zero);
  check(take_error() == 0, "the factor after the refused solve");
  rsds_(lua, lub, luo, &two, &zero);
  check(take_error() == ZYK_ERR_MAXVEC, "a solve of 2 vectors of files of 1 fails with ZYK_ERR_MAXVEC");
  check(detail(1) == lub[0], "D1 is the unit of the right-hand sides' file");
  check(detail(2) == 1 && detail(3) == 2, "D2 and D3 are the vectors it holds and those asked for");

  for (int i = 0; i < N; ++i) b[i] = 1;
  rsds_(lua, lub, luo, &one, &zero);
  check(take_error() == 0 && x[0] > 0.36 && x[0] < 0.37, "the solve after the refused ones");
  zykcv_(lub);
  zykcv_(luo);
  zykcm_(lua);
  zykend_();
  return failures == 0 ? 0 : 1;
}
