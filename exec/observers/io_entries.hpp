// The I/O layer as the execution services see it: the resource controller
// starts and stops the I/O threads, and the memory pool may live in a page
// file of the file store. A table of the I/O layer's entries, filled by the
// I/O layer (zyk::io::install_io_entries, io/queues/queue.hpp) at the start
// of the run and when it starts its threads. Without it the controller
// starts no I/O threads and no page file can be opened.
#pragma once

#include <cstdint>

namespace zyk {

struct IoEntries {
  // zyk__ioini_ and zyk__ioend_: the I/O threads started and stopped.
  void (*ioini)();
  void (*ioend)();
  // The pool's page file (io/store/page_file.hpp): opened with one record of
  // WORDS words, its unit returned and its descriptor stored in *FD (a unit
  // <= 0 when it failed); closed without keeping it.
  int64_t (*page_file_open)(int64_t words, int* fd);
  void (*page_file_close)(int64_t unit);
};

extern IoEntries io_entries;

}  // namespace zyk
