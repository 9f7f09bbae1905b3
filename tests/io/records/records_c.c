/* A calling program written in C that keeps its records in library files
 * (vector files, opened with zykov_ and closed with zykcv_): 10,000 records
 * of random lengths written sequentially, read back by address in a
 * shuffled order and then sequentially, every word checked; on a disk file
 * and on a file that outgrows the memory pool and continues as a paged
 * file. Its files go to a directory of its own. */
#define _GNU_SOURCE
#include <ftw.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "zykdefc.h"

/* The memory pool's user calls: N words from the pool's start A on. */
void zykrmg_(double* a, int64_t* ioff, const int64_t* n);
void zykrmr_(double* a, const int64_t* ioff, const int64_t* n);

enum { NREC = 10000, MAXLEN = 1000 };

static int failures = 0;
static int64_t start[NREC + 1];
static uint64_t seed = 88172645463325252ULL;

static uint64_t next_random(void) {
  seed ^= seed << 13;
  seed ^= seed >> 7;
  seed ^= seed << 17;
  return seed;
}

static double word_value(int64_t w) { return (double)w * 0.5 + 1.0 / 3.0; }

static void set_param(const char* name, int64_t v) { zykist_(name, &v, strlen(name)); }

static void user_routine(void) {}

void zykini_(void) {
  int64_t table[15], libflg = 0;
  const int64_t iopt = 0;
  for (int i = 0; i < 15; ++i) table[i] = (int64_t)(intptr_t)&user_routine;
  zyk__zykcso_(&libflg, table);
  zyk__zykini_(&iopt, &libflg);
}

static int check_words(const double* a, int64_t first, int64_t n, const char* how) {
  for (int64_t i = 0; i < n; ++i) {
    if (a[i] != word_value(first + i)) {
      printf("FAILED: %s: word %lld is %.17g, not %.17g\n", how, (long long)(first + i), a[i],
             word_value(first + i));
      ++failures;
      return 0;
    }
  }
  return 1;
}

/* Writes, reads back by address and sequentially, and closes the file of
 * the list LUX. */
static void exercise(int64_t* lux, double* out, double* in, const char* what) {
  const int64_t lu = lux[0];
  start[0] = 1;
  for (int k = 0; k < NREC; ++k) {
    const int64_t n = 1 + (int64_t)(next_random() % MAXLEN);
    start[k + 1] = start[k] + n;
    for (int64_t i = 0; i < n; ++i) out[i] = word_value(start[k] + i);
    zykswr_(&lu, out, &n);
  }
  int order[NREC];
  for (int k = 0; k < NREC; ++k) order[k] = k;
  for (int k = NREC - 1; k > 0; --k) {
    const int j = (int)(next_random() % (uint64_t)(k + 1));
    const int t = order[k];
    order[k] = order[j];
    order[j] = t;
  }
  char how[64];
  snprintf(how, sizeof how, "%s, by address", what);
  for (int k = 0; k < NREC && failures == 0; ++k) {
    const int r = order[k];
    const int64_t n = start[r + 1] - start[r];
    memset(in, 0, sizeof(double) * MAXLEN);
    zykred_(&lu, &start[r], in, &n);
    check_words(in, start[r], n, how);
  }
  snprintf(how, sizeof how, "%s, sequentially", what);
  const int64_t first = 1;
  zykeek_(&lu, &first);
  for (int k = 0; k < NREC && failures == 0; ++k) {
    const int64_t n = start[k + 1] - start[k];
    memset(in, 0, sizeof(double) * MAXLEN);
    zyksrd_(&lu, in, &n);
    check_words(in, start[k], n, how);
  }
  zykcv_(lux);
  if (failures == 0)
    printf("%s: %d records, %lld words checked\n", what, NREC, (long long)(start[NREC] - 1));
}

static int remove_entry(const char* path, const struct stat* sb, int flag, struct FTW* ftw) {
  (void)sb;
  (void)flag;
  (void)ftw;
  return remove(path);
}

int main(void) {
  char dir[] = "/tmp/zyk_records_c_XXXXXX";
  if (!mkdtemp(dir)) return 1;
  setenv("ZYKDISK", dir, 1);
  setenv("ZYKPAGE", dir, 1);
  zykini_();

  /* Two arrays of the longest record in the memory pool. */
  int64_t base = 0, ioff_out = 0, ioff_in = 0;
  const int64_t words = MAXLEN;
  zykigt_("MEMPTR", &base, 6);
  double* pool = (double*)(intptr_t)base;
  zykrmg_(pool, &ioff_out, &words);
  zykrmg_(pool, &ioff_in, &words);
  double* out = pool + ioff_out;
  double* in = pool + ioff_in;

  /* A vector file on disk, of NREC vectors of MAXLEN words. */
  int64_t lux[10] = {0}, n = MAXLEN, real = 1, nv = NREC;
  set_param("INCORE", 0);
  zykov_(&n, &real, &nv, "RECORDS", lux, 7);
  exercise(lux, out, in, "disk file");

  /* A file of 4096 words in the pool that may grow, but not in the pool:
   * its growth moves it to disk behind two buffers. */
  set_param("INCORE", 1);
  zyki8_[511 + 148] = (int64_t)1 << 30; /* IXTEND, parameter 148: a hidden one */
  n = 2048;
  nv = 2;
  zykov_(&n, &real, &nv, "PAGED", lux, 5);
  set_param("INCORE", 0);
  const int64_t lu = lux[0];
  const int64_t one = 1;
  out[0] = word_value(1);
  zykswr_(&lu, out, &one);
  const int64_t far = 4097;
  zykwrt_(&lu, &far, out, &one);
  if (zykfil_[4096 * 9 + lu] <= 0) {
    printf("FAILED: the file did not move to disk behind two buffers\n");
    ++failures;
  }
  zykeek_(&lu, &one);
  exercise(lux, out, in, "paged file");

  zykrmr_(pool, &ioff_in, &words);
  zykrmr_(pool, &ioff_out, &words);
  zykend_();
  nftw(dir, remove_entry, 8, FTW_DEPTH | FTW_PHYS);
  if (failures == 0) printf("Record I/O from C: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
