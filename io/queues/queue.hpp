// The I/O queues: up to 10 queues of operations on operating-system files
// (open, close, read, write, size), each served by NUMSTP I/O threads, and
// the waits for those operations.
//
// A queue has a ring of 4000 entries (the numbers of the task records in
// posting order) and 4000 task records. A poster takes a free record
// (zyk__gettid), fills it and posts it (zyk__queue3); the handle of task t
// is t + 1. zyk__wait3 waits for a handle: it consumes the completions of
// the queue in ring order until its own task is consumed, so a wait may
// also consume earlier tasks, whose own waits then return at once. A handle
// must be waited for exactly once; only the parent waits.
//
// With at least two threads per queue and IOFCHK set, the queue works under
// chaining: a task on a descriptor that has a task pending is linked behind
// it and run by the thread that finishes its predecessor, so the tasks on
// one descriptor run in posting order while different descriptors proceed
// in parallel. Otherwise (simple mode) the threads take the tasks in order.
#pragma once

#include <atomic>
#include <cstdint>

#include "io/store/os_file.hpp"

namespace zyk::io {

inline constexpr int kMaxQueues = 10;
inline constexpr int kRingSize = 4000;  // ring entries and task records of a queue

// Operation codes and completion marks of a task record (cmd_op).
enum IoOp : int32_t {
  OP_FREE = 0,
  OP_OPEN = 1,
  OP_CLOSE = 2,
  OP_UNLINK = 3,
  OP_READ = 4,
  OP_WRITE = 5,
  OP_LSEEK = 6,
  OP_KILL = 7,
  OP_CLAIMED = 65533,  // taken by zyk__gettid, not yet filled by its poster
  OP_WAITED = 65534,   // consumed by a wait; also the mark of a removed ring entry
  OP_DONE = 65535,
};

// Task states before the result is in (cmd_stat).
inline constexpr int64_t kQueued = -2, kActive = -3, kLinked = -4;

// The report's name of an operation code, nullptr for a code without one.
const char* op_name(int32_t op);

// One task record. The poster fills the plain fields before it posts the
// task; the fields that threads change while others read them are atomic.
struct IoTask {
  double cmd_dloc = 0;  // byte address of a READ or WRITE; OPEN: size; LSEEK: size found
  int64_t cmd_adr = 0;  // memory address; OPEN: the zero block
  int64_t cmd_len = 0;  // bytes
  const char* cmd_path = nullptr;
  std::atomic<int32_t> cmd_fd{-1};
  std::atomic<int32_t> cmd_op{OP_FREE};
  int32_t cmd_itp = 0;    // file type of the unit
  int32_t cmd_flags = 0;  // open flags
  int32_t cmd_wait = 0;
  int32_t cmd_queue = 0;
  int32_t cmd_stripe = -1;  // -1 unstriped
  std::atomic<int64_t> cmd_stat{0};
  double cmd_time = 0;  // wall seconds of a READ or WRITE
  int32_t cmd_opsave = 0;
  std::atomic<int32_t> cmd_next{-1};  // ring index of the chained successor
  // A READ may end at the end of the file once this many bytes moved (a
  // read padded to whole direct-I/O blocks); -1: every byte must move.
  int64_t cmd_need = -1;
};

// The transaction area of one queue. The counters are ring indices,
// changed under the queue lock sem_io_cmdi[q].
struct IoArea {
  IoArea();
  std::atomic<int32_t> ring[kRingSize];
  std::atomic<int32_t> qenter{0};   // where the next task is entered
  std::atomic<int32_t> qactive{0};  // where the threads take the next task
  std::atomic<int32_t> qdone{0};    // oldest entry not done (chaining)
  std::atomic<int32_t> qwaited{0};  // oldest entry not removed by a wait, or QENTER
  std::atomic<int32_t> qwrites{0};  // WRITE tasks posted, not done (chaining)
  IoTask task[kRingSize];
  // The mode of the queue's threads: chaining (set by the threads as they
  // start) or simple; simple while no thread serves the queue.
  std::atomic<bool> chaining{false};
};

extern IoArea ZYKIO[kMaxQueues];

inline int32_t ring_next(int32_t i) { return i == kRingSize - 1 ? 0 : i + 1; }
inline int32_t ring_prev(int32_t i) { return i == 0 ? kRingSize - 1 : i - 1; }

// The entries from QWAITED up to QENTER (QWAITED stands at the oldest live
// entry, or at QENTER when there is none): where the two meet the ring is
// empty, or full when the entry there is live.
inline int32_t ring_span(const IoArea& a) {
  const int32_t w = a.qwaited.load(std::memory_order_relaxed);
  const int32_t e = a.qenter.load(std::memory_order_relaxed);
  if (w != e) return (e - w + kRingSize) % kRingSize;
  return a.ring[w].load(std::memory_order_relaxed) == OP_WAITED ? 0 : kRingSize;
}

// Whether I/O threads serve queue IQUE.
bool queue_served(int64_t ique);

// Whether handle H (task H - 1) of queue IQUE names a task that was posted
// and whose own wait has not returned: a handle that can be waited for.
inline bool task_in_flight(int64_t ique, int64_t h) {
  if (ique < 0 || ique >= kMaxQueues || h < 1 || h > kRingSize) return false;
  const int32_t op = ZYKIO[ique].task[h - 1].cmd_op.load(std::memory_order_acquire);
  return op != OP_FREE && op != OP_CLAIMED;
}
// The status of a wait for a handle that is not in flight.
inline constexpr int64_t kNotInFlight = -1;

// Descriptor and byte address of the task the last wait of this thread
// returned (an OPEN's descriptor, an LSEEK's size).
int64_t last_descriptor();
double last_byte_address();

// What a wait gave besides the status.
struct WaitResult {
  int64_t rettid = 0;
  double time = 0;
  int64_t itp = 0;
  int64_t op = 0;
};

// The operations of one operating-system file given to queue IQUE (the
// queued paths of zyk__open3, zyk__close3, zyk__rw3 and zyk__fsize3). A
// caller that is not the parent, or a queue without threads, has the
// operation carried out at once by the calling thread.
// The descriptor, or -1 when the open failed.
int64_t queued_open(int64_t ique, const char* path, int flags, double size);
// The status of the close (0 or -1); R receives what the wait gave.
int64_t queued_close(int64_t ique, int64_t fd, WaitResult* r = nullptr);
// 0 when the transfer is complete, a handle 1..3999 to wait on, -1 when it
// failed.
int64_t queued_transfer(int64_t ique, const OsTransfer& t);
// BYTES := the size found (0 when it failed); the status (0 or -1).
int64_t queued_size(int64_t ique, int64_t fd, double* bytes);

// The operation of task record T as an I/O thread carries it out; K is the
// thread's number (1-based) in the messages.
void carry_out(IoTask& t, int64_t k);

// The queue report (zyk__prtioq_ without the routine stack, for the
// failure reports of the I/O threads).
void print_queue_report();

// The I/O threads (kind 2) of zyk__fork_ and zyk__kill_: COUNT threads
// started one at a time on the queue being started (each acknowledges on
// the done semaphore of its queue), and all of them stopped by KILL tasks
// and joined. zyk__ioini_ registers them with the thread table.
void fork_io_threads(int64_t count);
void kill_io_threads(int64_t count);

// Fills the table through which the execution services reach this layer
// (exec/observers/io_entries.hpp) and registers the I/O threads as a thread
// kind. Run at the start of the run and when the I/O threads start; again
// is harmless.
void install_io_entries();

}  // namespace zyk::io

extern "C" {
// The first free record (cmd_op 0) of AREA, searching 0..3999, taken for the
// caller; raises MAXTID. None free: "All 4000 TIDs Busy" and the run ends
// with error NERR.
int64_t zyk__gettid(zyk::io::IoArea* area, int64_t nerr);
// Posts the filled task T on queue IQUE.
void zyk__queue3(int64_t ique, int64_t t);
// Waits for task RETTID - 1 of queue IQUE; TIME, ITP and CMD_OP receive its
// seconds, file type and operation; RETTID becomes 0 and the record is
// freed. Returns its status; RETTID < 1 returns 0 at once, a handle whose
// task is not in flight returns kNotInFlight at once and touches nothing.
int64_t zyk__wait3(int64_t* rettid, int64_t ique, double* time, int64_t* itp, int64_t* cmd_op);
// Ends one I/O thread of the queue of I/O thread K (1-based over all threads).
void zyk__kill3(int64_t k);
// Start routine of every I/O thread.
void* zyk__io(void*);
// Starts the I/O threads (IOSYNC 0: NUMSTP threads on each of NUMIOQ queues)
// and stops them all.
void zyk__ioini_();
void zyk__ioend_();
// The queue report on standard output; IOSTAT receives the result of the flush.
void zyk__prtioq_();
}
