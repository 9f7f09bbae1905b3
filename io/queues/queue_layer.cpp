// Start and end of the I/O layer: the I/O threads of every queue and the
// raw devices.
#include <algorithm>
#include <cstdio>

#include "exec/observers/dashboard_hooks.hpp"
#include "exec/errors/error.hpp"
#include "exec/threads/progress.hpp"
#include "exec/threads/sem.hpp"
#include "exec/calls/stack.hpp"
#include "exec/threads/threads.hpp"
#include "io/queues/queue.hpp"
#include "io/raw/raw.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk::io {
namespace {

using ll = long long;

int64_t g_iosync_run = 0;  // IOSYNC at the last start of the layer

std::atomic_ref<int64_t> dat_word(int w) { return shared_word(zykdat_[w]); }

// Before a queue gets threads, every task posted on it is done (its threads
// finished them before they took their KILL tasks): QDONE and QACTIVE stand
// at QENTER, as threads under chaining expect them, whatever mode the
// earlier threads had. Completions not yet consumed stay for their waits.
void settle_queue(int q) {
  IoArea& a = ZYKIO[q];
  SemLock lock(ZYKSEM.sem_io_cmdi[q], 0);
  const int32_t enter = a.qenter.load(std::memory_order_relaxed);
  a.qdone.store(enter, std::memory_order_relaxed);
  a.qactive.store(enter, std::memory_order_relaxed);
  a.qwrites.store(0, std::memory_order_relaxed);
}

}  // namespace
}  // namespace zyk::io

using namespace zyk;
using namespace zyk::io;

extern "C" {

void zyk__ioini_() {
  install_io_entries();
  InternalCall call(rid::ioini);
  g_iosync_run = ipar(P::IOSYNC);
  if (ipar(P::IOSYNC) > 0 && ipar(P::IOTYPE) != 1) return;
  // Threads that run already are not started a second time.
  if (ipar(P::IOSYNC) == 0 && dat_word(dat::NQUEUES).load() == 0) {
    int64_t count = ipar(P::NUMSTP);
    const int64_t kind = kIoKind;
    dat_word(dat::NQTHREADS).store(count, std::memory_order_release);
    for (int64_t q = 1; q <= ipar(P::NUMIOQ); ++q) {
      settle_queue(int(q - 1));
      dat_word(dat::NQUEUES).store(q, std::memory_order_release);
      std::printf("\n Starting %lld I/O threads.\n", ll(count));
      zyk__fork_(&count, &kind);
    }
  } else if (ipar(P::IOSYNC) != 0) {
    dat_word(dat::NQUEUES).store(0, std::memory_order_release);
    dat_word(dat::NQTHREADS).store(0, std::memory_order_release);
  }
  if (ipar(P::IOTYPE) == 1 && !raw_devices_mounted()) mount_raw_devices();
  if (ipar(P::IWATCH) & 1) {
    const int64_t page = 8, urgency = 1;
    dashboard_hooks.htmlupdate(&page, &urgency);
  }
}

void zyk__ioend_() {
  // Only the parent stops the threads (a thread would wait for itself);
  // after a fatal error in another thread the process ends here.
  if (zyk__mynode_() != 0) {
    if (fatal_exit_active()) end_process();
    return;
  }
  InternalCall call(rid::ioend);
  if (raw_devices_mounted()) unmount_raw_devices();
  // The threads running: as many as the queues started have, unless a
  // start was cut short by a fatal error (the end of that run must not wait
  // for threads that were never made).
  int64_t n = std::min(dat_word(dat::NQTHREADS).load() * dat_word(dat::NQUEUES).load(),
                       dat_word(dat::IORUN).load());
  if (n > 0 && g_iosync_run == 0) {
    std::printf("\n Ending   %lld I/O threads.\n", ll(n));
    const int64_t kind = kIoKind;
    zyk__kill_(&n, &kind);
  }
  dat_word(dat::NQUEUES).store(0, std::memory_order_release);
  dat_word(dat::NQTHREADS).store(0, std::memory_order_release);
  for (IoArea& a : ZYKIO) a.chaining.store(false, std::memory_order_release);
}

}  // extern "C"
