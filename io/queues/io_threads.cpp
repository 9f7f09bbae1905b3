// The I/O threads as a kind of worker thread: creation with the start
// handshake and the orderly stop. Their start routine is in
// io/queues/io_thread.cpp.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "exec/errors/error.hpp"
#include "exec/threads/progress.hpp"
#include "exec/threads/sem.hpp"
#include "exec/threads/threads.hpp"
#include "io/queues/queue.hpp"
#include "zykdef.hpp"

namespace zyk::io {
namespace {

using ll = long long;
using ull = unsigned long long;

constexpr int64_t kDebugThreads = 2;  // IPRDBG: trace of the thread calls

std::atomic_ref<int64_t> dat_word(int w) { return shared_word(zykdat_[w]); }

void flush() { std::fflush(stdout); }

}  // namespace

// Thread slot j serves queue j / (threads per queue); the new thread takes
// its number from ZYKDAT.iorun and posts its queue's done semaphore once it
// has started, before the next one is made.
void fork_io_threads(int64_t count) {
  ThreadAttributes attr(kIoKind);
  auto iorun = dat_word(dat::IORUN);
  const int64_t per_queue = std::max<int64_t>(1, dat_word(dat::NQTHREADS).load());
  int64_t j = iorun.load(std::memory_order_acquire);
  for (int64_t i = 1; i <= count; ++i, ++j) {
    if (j >= kIoThreadSlots) {
      std::printf("\nzyk__fork: Fatal Error.\n");
      std::printf("           ZYKDAT.iorun =%lld\n", ll(j));
      std::printf("           pident       =%lld\n", ll(kIoThreadSlots));
      fatal_error(err::SYSTEM);
    }
    std::printf("    I/O thread %lld is starting.\n", ll(i));
    flush();
    const int st = pthread_create(&io_threads[j], attr.get(), zyk__io, nullptr);
    if (st != 0 || (ipar(P::IPRDBG) & kDebugThreads)) {
      std::printf("zyk__fork:\n %d = pthread_create(%llu,%llu,zyk__io,%u)\n", st,
                  ull(reinterpret_cast<uintptr_t>(&io_threads[j])),
                  ull(reinterpret_cast<uintptr_t>(attr.get())), 0u);
      std::printf("%s\n", std::strerror(st));
      flush();
    }
    if (st != 0) {
      set_system_status(st);
      fatal_error(err::SYSTEM);
    }
    zyk__semop(&ZYKSEM.sem_io_out[j / per_queue], -1, 0);
    if (iorun.load(std::memory_order_acquire) != j + 1) {
      std::printf("\nzyk__fork: Fatal Error.\n");
      std::printf("           ZYKDAT.iorun =%lld\n", ll(iorun.load()));
      std::printf("           pident       =%lld\n", ll(j + 1));
      fatal_error(err::SYSTEM);
    }
  }
}

// One KILL task per thread: any thread of the queue may take it and ends
// once it is done. I/O threads are always stopped all together.
void kill_io_threads(int64_t count) {
  count = std::clamp<int64_t>(count, 0, kIoThreadSlots);
  for (int64_t j = 1; j <= count; ++j) {
    zyk__kill3(j);
    std::printf("    I/O thread %lld is ending.\n", ll(j));
    flush();
  }
  for (int64_t j = 1; j <= count; ++j)
    dat_word(dat::IOPID + int(j)).store(0, std::memory_order_release);
  for (int64_t s = 0; s < count; ++s) join_thread(io_threads[s], &ioargs[s], "io_threads", s);
  auto iorun = dat_word(dat::IORUN);
  const int64_t left = iorun.load(std::memory_order_acquire) - count;
  iorun.store(left, std::memory_order_release);
  if (left != 0) {
    std::printf("zyk__kill: Inconsistent number of I/O processes.\n");
    std::printf("zyk__kill: Number of I/O processes left = %lld\n", ll(left));
    std::printf("zyk__kill: Number of I/O processes stopped = %lld\n", ll(count));
    zyk__akill_();
  }
}

}  // namespace zyk::io
