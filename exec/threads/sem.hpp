// The semaphore and event table ZYKSEM: every lock, counting semaphore and
// condition variable of the library, with P and V, the optional operation
// history and the two reports.
//
// How other subsystems lock (the table is built by zyk__semini_ at start-up):
//
//   {
//     zyk::SemLock guard(zyk::sem_memory());   // P on the record ...
//     ... change the region table ...
//   }                                          // ... V when the scope ends
//
// The named locks: sem_calls (call statistics, per-thread timing, operation
// counts, the page-file remap of the pool), sem_sub_lock (user record I/O),
// sem_memory (region table of the pool), sem_io_lock (file tables and
// descriptor bookkeeping), sem_ev_lock (the mutex of every progress-event
// wait). The user one-at-a-time section (sem_usr_mutex) is taken before
// sem_calls, never the other way round; the other locks are held alone and
// never across a call back into user code.
//
// Plain locks are not recursive: a thread that takes a lock it already holds,
// or releases one it does not hold, ends the run with the semaphore failure
// report (error 3) instead of hanging or releasing another thread's lock.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

// One semaphore or lock. maxval 0 makes a plain lock (the mutex itself is the
// lock; value is a status word: 1 free, 0 held); maxval > 0 a counting
// semaphore whose value should not exceed maxval (exceeding only warns).
struct alignas(128) zyk_semaphore {
  pthread_mutex_t mutex;
  pthread_cond_t cond;  // waiting place of P; made only when maxval > 0
  std::atomic<int32_t> value;
  int32_t maxval;
  int32_t kind;  // 1 general lock, 2 I/O command and event lock, 3 thread run/done, 4 large count
};
static_assert(sizeof(zyk_semaphore) == 128);

// One recorded operation: the record or condition, the calling node, the
// operation (-1 P, 1 V, 0 none; for conditions 0 CLEAR, 1 SET, 2 WAIT) and the
// value before it (for conditions the progress value published or awaited).
struct zyk_semhist {
  const void* address;
  int32_t node;
  int32_t op;
  int32_t value;
};

inline constexpr int kSemCpuSlots = 256;
inline constexpr int kSemGpuSlots = 16;
inline constexpr int kSemIoSlots = 10;
inline constexpr int kSemHistory = 1000;

struct zyk_semtable {
  zyk_semaphore sem_cp_in[kSemCpuSlots];   // run semaphore of CPU worker n at n-1
  zyk_semaphore sem_cp_out[kSemCpuSlots];  // done semaphore of CPU worker n at n-1
  zyk_semaphore sem_gp_in[kSemGpuSlots];
  zyk_semaphore sem_gp_out[kSemGpuSlots];
  zyk_semaphore sem_io_in[kSemIoSlots];
  zyk_semaphore sem_io_out[kSemIoSlots];
  zyk_semaphore sem_io_cmdi[kSemIoSlots];
  zyk_semaphore sem_usr_cnt;    // zykdec_ / zykinc_
  zyk_semaphore sem_usr_mutex;  // zykone_ / zykall_
  zyk_semaphore sem_sub_lock;
  zyk_semaphore sem_calls;
  zyk_semaphore sem_memory;
  zyk_semaphore sem_io_lock;
  zyk_semaphore sem_ev_lock;
  pthread_cond_t ev_diag[2];               // progress words of kind 1, used alternately
  pthread_cond_t ev_pivot[kSemCpuSlots];   // progress words of kind 2, one per CPU node
  zyk_semhist history[kSemHistory];
  std::atomic<int64_t> nhist;              // entries in the ring: the next index to write
};

extern zyk_semtable ZYKSEM;

extern "C" {
// Builds one record with its initial value, maximum and tag. A record built
// with initial value 0 ends empty (counting) or held (plain lock).
void zyk__semini2(zyk_semaphore* sem, int32_t initial, int32_t maxval, int32_t kind);
// Builds the whole table once per run; destroys it.
void zyk__semini_();
void zyk__semend2(zyk_semaphore* sem);
void zyk__semend_();
void zyk__evinit(pthread_cond_t* cond);
void zyk__evend(pthread_cond_t* cond);

// P when OP < 0, V when OP > 0; NODE names the caller in messages.
void zyk__semop(zyk_semaphore* sem, int64_t op, int64_t node);
void zyk__semopf_(zyk_semaphore* const* sem, const int64_t* op, const int64_t* node);

// Appends one entry to the history ring.
void zyk__semlog(const void* address, int64_t node, int64_t op, int64_t value);

// Report names: of a record or condition (at most 12 characters; CLS -1 for a
// condition, positive for a record), of an operation, of a thread.
void zyk__namsem(const void* address, const int64_t* node, int64_t* cls, char* name);
void zyk__namopr(int64_t op, int64_t cls, char* name);
void zyk__nampro(int64_t node, char* name);

// The history report and the status report, on standard output.
void zyk__prtsem_();
void zyk__prtsem2_();

// User section and user counting semaphore.
void zykone_();
void zykall_();
void zykdec_();
void zykinc_();
}

namespace zyk {

// The named locks of the table.
inline zyk_semaphore& sem_calls() { return ZYKSEM.sem_calls; }
inline zyk_semaphore& sem_sub_lock() { return ZYKSEM.sem_sub_lock; }
inline zyk_semaphore& sem_memory() { return ZYKSEM.sem_memory; }
inline zyk_semaphore& sem_io_lock() { return ZYKSEM.sem_io_lock; }
inline zyk_semaphore& sem_ev_lock() { return ZYKSEM.sem_ev_lock; }

// Holds a plain lock of the table for the life of the guard (P at
// construction, V at destruction). NODE names the caller in messages; by
// default the calling thread's node.
class SemLock {
 public:
  explicit SemLock(zyk_semaphore& sem);
  SemLock(zyk_semaphore& sem, int64_t node) : sem_(sem), node_(node) { zyk__semop(&sem_, -1, node_); }
  ~SemLock() { zyk__semop(&sem_, 1, node_); }
  SemLock(const SemLock&) = delete;
  SemLock& operator=(const SemLock&) = delete;

 private:
  zyk_semaphore& sem_;
  int64_t node_;
};

// A plain lock of the table as a standard lockable, for std::lock_guard and
// std::unique_lock: P and V with the calling thread's node.
class SemMutex {
 public:
  explicit SemMutex(zyk_semaphore& sem) : sem_(sem) {}
  void lock();
  void unlock();

 private:
  zyk_semaphore& sem_;
};
// The statistics lock (sem_calls) and the record-I/O lock (sem_sub_lock).
SemMutex& calls_mutex();
SemMutex& sub_lock_mutex();

// Sets the history index (both ZYKSEM.nhist and its copy in zykdat_).
void set_history_count(int64_t n);

}  // namespace zyk

namespace zyk {
// The member name of a record of the table ("sem_cp_in[3]", "sem_calls"),
// "unknown" for any other address.
void member_label(const zyk_semaphore* sem, char* out, size_t size);
}  // namespace zyk
