/* Loaded first (LD_PRELOAD) into the programs of a test: the file system of
 * the directory ZYKTEST_SMALL_DIR, and of every path below it, reports at
 * most ZYKTEST_FREE_BYTES bytes free, as a small disk would; every other
 * path, and every other field, is as the system reports it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/statvfs.h>

typedef int (*statvfs_fn)(const char*, struct statvfs*);

int statvfs(const char* path, struct statvfs* st) {
  const statvfs_fn real = (statvfs_fn)dlsym(RTLD_NEXT, "statvfs");
  const int rc = real(path, st);
  const char* dir = getenv("ZYKTEST_SMALL_DIR");
  const char* bytes = getenv("ZYKTEST_FREE_BYTES");
  const size_t n = dir != NULL ? strlen(dir) : 0;
  if (rc != 0 || n == 0 || bytes == NULL || strncmp(path, dir, n) != 0 || (path[n] != '\0' && path[n] != '/'))
    return rc;
  const unsigned long block = st->f_frsize != 0 ? st->f_frsize : st->f_bsize;
  const fsblkcnt_t blocks = (fsblkcnt_t)(strtoull(bytes, NULL, 10) / block);
  if (st->f_bfree > blocks) st->f_bfree = blocks;
  if (st->f_bavail > blocks) st->f_bavail = blocks;
  return rc;
}
