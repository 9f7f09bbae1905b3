// The I/O layer's entries put into the table the execution services call.
// In a file of its own: a test program that wraps one of them (--wrap)
// gets its wrapper into the table.
#include "exec/observers/io_entries.hpp"
#include "exec/threads/threads.hpp"
#include "io/queues/queue.hpp"
#include "io/store/page_file.hpp"

namespace zyk::io {

void install_io_entries() {
  // Filled once, before any other thread reads it; a later start only reads.
  if (io_entries.ioini == zyk__ioini_) return;
  io_entries = IoEntries{zyk__ioini_, zyk__ioend_, pool_page_file_open, pool_page_file_close};
  register_thread_kind(kIoKind, fork_io_threads, kill_io_threads);
}

}  // namespace zyk::io
