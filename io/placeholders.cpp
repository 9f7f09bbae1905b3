// Placeholders for the file store, which is not built yet. Each does the least
// its callers need and succeeds.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "io/page_file.hpp"
#include "io/placeholders.hpp"
#include "reports/units.hpp"

namespace zyk {

// Placeholder until the file table exists: the page file is an unnamed file
// in the working directory (gone when it is closed), and its unit is its
// descriptor.
int64_t pool_page_file_open(int64_t words, int* fd) {
  int d = open(".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (d < 0) {
    char path[] = "./ZYKPAGE_XXXXXX";
    d = mkostemp(path, O_CLOEXEC);
    if (d >= 0) unlink(path);
  }
  if (d >= 0 && ftruncate(d, static_cast<off_t>(8 * words)) != 0) {
    close(d);
    d = -1;
  }
  if (d < 0) {
    unit_printf(6, "zyk__memini: The page file could not be made: %s\n", std::strerror(errno));
    return -1;
  }
  *fd = d;
  return d;
}

void pool_page_file_close(int64_t unit) {
  if (unit > 0) close(static_cast<int>(unit));
}

}  // namespace zyk

extern "C" {

// Placeholders: the file-system survey and the I/O queue report are not built yet.
void zyk__fsinfo_(const int64_t*) {}
void zyk__prtioq_() {}

// Placeholders: the I/O queues and their threads are not built yet.
void zyk__ioini_() {}
void zyk__ioend_() {}

}  // extern "C"
