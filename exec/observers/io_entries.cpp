/*
 * Supplies the I/O defaults: thread calls do nothing and page-file opens fail.
 */
#include "exec/observers/io_entries.hpp"

namespace zyk {
namespace {
void nothing() {}
int64_t no_page_file(int64_t, int* fd) {
  *fd = -1;
  return 0;
}
void no_unit(int64_t) {}
}  // namespace

constinit IoEntries io_entries{nothing, nothing, no_page_file, no_unit};

}  // namespace zyk
