// Building and removing the semaphore table, P and V, the history ring, and
// the user section and counting semaphore.
#include "exec/threads/sem.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "exec/errors/error.hpp"
#include "exec/threads/brief_spin.hpp"
#include "exec/threads/progress.hpp"
#include "exec/calls/stack.hpp"
#include "exec/threads/threads.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

// Provided by the signal and system-log services: prints the text of the
// current system error number.
extern "C" void zyk__perror_();

zyk_semtable ZYKSEM;

namespace zyk {
namespace {

constexpr int64_t kDebugBuild = 0x20;    // IPRDBG: trace of building and removing
constexpr int64_t kDebugHistory = 0x40;  // IPRDBG: record P and V in the history

bool debug(int64_t bit) { return (load_relaxed(ipar(P::IPRDBG)) & bit) != 0; }

// GPU slots built by the last set-up (MAXGPU when the table was made).
int g_gpu_built = 0;

void flush_stdout(const char* who) {
  if (std::fflush(stdout) != 0) std::printf("%s: Error calling fflush(stdout)\n", who);
}

// One member of the table as set-up builds it.
struct Member {
  const char* name;
  zyk_semaphore* first;
  int32_t initial, maxval, kind;
  bool wide_index;  // CPU and GPU slots print their index as %3d
};

void announce(const char* who, const char* verb, const char* name, int index) {
  if (index < 0) std::printf("\n%s %s %s\n", who, verb, name);
  else std::printf("\n%s %s %s[%d]\n", who, verb, name, index);
}

// "zyk__semini:  &ZYKSEM.sem_cp_in[  0].....=0x..." : dots up to column 41.
void print_address(const char* name, int index, bool wide, const void* address) {
  char label[64];
  if (index < 0) std::snprintf(label, sizeof label, "zyk__semini:  &ZYKSEM.%s", name);
  else if (wide) std::snprintf(label, sizeof label, "zyk__semini:  &ZYKSEM.%s[%3d]", name, index);
  else std::snprintf(label, sizeof label, "zyk__semini:  &ZYKSEM.%s[%d]", name, index);
  int n = int(std::strlen(label));
  while (n < 41 && n < int(sizeof label) - 1) label[n++] = '.';
  label[n] = '\0';
  std::printf("%s=%p\n", label, address);
}

void build_record(const Member& m, int index) {
  zyk_semaphore* s = m.first + (index < 0 ? 0 : index);
  const bool trace = debug(kDebugBuild);
  if (trace) announce("zyk__semini: ", "Initializing", m.name, index);
  zyk__semini2(s, m.initial, m.maxval, m.kind);
  if (trace) print_address(m.name, index, m.wide_index, s);
}

void build_condition(const char* name, pthread_cond_t* c, int index) {
  const bool trace = debug(kDebugBuild);
  if (trace) announce("zyk__semini: ", "Initializing", name, index);
  zyk__evinit(c);
  if (trace) print_address(name, index, true, c);
}

void remove_record(const Member& m, int index) {
  if (debug(kDebugBuild)) announce("zyk__semend:", "Deleting", m.name, index);
  zyk__semend2(m.first + (index < 0 ? 0 : index));
}

void remove_condition(const char* name, pthread_cond_t* c, int index) {
  if (debug(kDebugBuild)) {
    announce("zyk__semend:", "Deleting", name, index);
    std::printf("zyk__semend: &ZYKSEM.%s[%d]=%p\n", name, index, static_cast<void*>(c));
  }
  zyk__evend(c);
}

// The members of the table in the order of set-up.
const Member kCpIn{"sem_cp_in", ZYKSEM.sem_cp_in, 0, 1, 3, true};
const Member kCpOut{"sem_cp_out", ZYKSEM.sem_cp_out, 0, 1, 3, true};
const Member kIoIn{"sem_io_in", ZYKSEM.sem_io_in, 0, 4000, 4, false};
const Member kIoOut{"sem_io_out", ZYKSEM.sem_io_out, 0, 4000, 4, false};
const Member kIoCmdi{"sem_io_cmdi", ZYKSEM.sem_io_cmdi, 1, 0, 2, false};
const Member kGpIn{"sem_gp_in", ZYKSEM.sem_gp_in, 0, 1, 3, true};
const Member kGpOut{"sem_gp_out", ZYKSEM.sem_gp_out, 0, 1, 3, true};
struct Single {
  Member m;
  int dat_word;  // zykdat_ word that keeps its address, 0 none
};
const Single kSingles[] = {
    {{"sem_usr_cnt", &ZYKSEM.sem_usr_cnt, 1, 1000, 4, false}, 0},
    {{"sem_usr_mutex", &ZYKSEM.sem_usr_mutex, 1, 0, 1, false}, 0},
    {{"sem_sub_lock", &ZYKSEM.sem_sub_lock, 1, 0, 1, false}, dat::SEM_RECIO_ADDR},
    {{"sem_calls", &ZYKSEM.sem_calls, 1, 0, 1, false}, dat::SEM_STATS_ADDR},
    {{"sem_memory", &ZYKSEM.sem_memory, 1, 0, 1, false}, 0},
    {{"sem_io_lock", &ZYKSEM.sem_io_lock, 1, 0, 1, false}, dat::SEM_IO_ADDR},
    {{"sem_ev_lock", &ZYKSEM.sem_ev_lock, 1, 0, 2, false}, dat::SEM_EVENT_ADDR},
};

// Calls RECORD(member, index) for every record that set-up builds and
// CONDITION(name, cond, index) for every condition, in the order of set-up
// (index -1 for a single record).
template <class R, class C>
void for_each_member(R record, C condition) {
  for (int i = 0; i < kSemCpuSlots; ++i) {
    record(kCpIn, i);
    record(kCpOut, i);
  }
  for (int k = 0; k < kSemIoSlots; ++k) {
    record(kIoIn, k);
    record(kIoOut, k);
    record(kIoCmdi, k);
  }
  for (int l = 0; l < g_gpu_built; ++l) {
    record(kGpIn, l);
    record(kGpOut, l);
  }
  for (const Single& s : kSingles) record(s.m, -1);
  for (int i = 0; i < 2; ++i) condition("ev_diag", &ZYKSEM.ev_diag[i], i);
  for (int l = 0; l < kSemCpuSlots; ++l) condition("ev_pivot", &ZYKSEM.ev_pivot[l], l);
}

// A failing lock, unlock, wait or signal: the failure block, the status
// report, the system error text, then the end of the run.
[[noreturn]] void semop_failed(zyk_semaphore* s, int64_t op, int64_t node, int status) {
  set_system_status(status);
  std::printf("*** FATAL ERROR IN ZYK SUBROUTINE ZYK__SEMOP\n");
  std::printf("*** Return status error code %d\n", status);
  std::printf("*** Semaphore...=%p\n", static_cast<void*>(s));
  std::printf("*** Operation...=%lld\n", static_cast<long long>(op));
  std::printf("*** Process.....=%lld\n", static_cast<long long>(node));
  std::printf("*** sem value...=%d\n", s->value.load(std::memory_order_relaxed));
  zyk__prtsem2_();
  errno = status;
  zyk__perror_();
  fatal_error(err::SYSTEM);
}

void counting_op(zyk_semaphore* s, int64_t op, int64_t node) {
  // A P that would sleep first watches the count for a moment: the V that
  // ends most waits (a posted task, a finished one) comes within it.
  if (op < 0 && s->value.load(std::memory_order_relaxed) == 0)
    brief_spin([s] { return s->value.load(std::memory_order_relaxed) > 0; });
  int st = pthread_mutex_lock(&s->mutex);
  if (st != 0) {
    std::printf("\nzyk__semop:%4lld:%lld=pthread_mutex_lock   (%p)\n", static_cast<long long>(node),
                static_cast<long long>(st), static_cast<void*>(&s->mutex));
    semop_failed(s, op, node, st);
  }
  if (op < 0) {
    while (s->value.load(std::memory_order_relaxed) == 0) {
      st = pthread_cond_wait(&s->cond, &s->mutex);
      if (st != 0) {
        std::printf("zyk__semop:%4lld:%lld=pthread_cond_wait    (%p,%p)\n", static_cast<long long>(node),
                    static_cast<long long>(st), static_cast<void*>(&s->cond), static_cast<void*>(&s->mutex));
        semop_failed(s, op, node, st);
      }
    }
    s->value.fetch_sub(1, std::memory_order_relaxed);
  } else if (op > 0) {
    const int32_t before = s->value.fetch_add(1, std::memory_order_relaxed);
    if (before >= s->maxval) {
      char sem[16], opr[16], who[16];
      int64_t cls = 0;
      zyk__namsem(s, &node, &cls, sem);
      zyk__namopr(op, cls, opr);
      zyk__nampro(node, who);
      std::printf("\nzyk__semop:%4lld:(%s,%s,%s); value =%d > %d\n", static_cast<long long>(node), sem, opr,
                  who, before + 1, s->maxval);
    }
    st = pthread_cond_signal(&s->cond);
    if (st != 0) {
      std::printf("zyk__semop:%4lld:%lld=pthread_cond_signal  (%p)\n", static_cast<long long>(node),
                  static_cast<long long>(st), static_cast<void*>(&s->cond));
      semop_failed(s, op, node, st);
    }
  }
  st = pthread_mutex_unlock(&s->mutex);
  if (st != 0) {
    std::printf("zyk__semop:%4lld:%lld=pthread_mutex_unlock (%p)\n", static_cast<long long>(node),
                static_cast<long long>(st), static_cast<void*>(&s->mutex));
    semop_failed(s, op, node, st);
  }
}

// The user section is held per thread: a second zykone_ or a zykall_ by a
// thread outside it is reported instead of hanging or releasing the lock of
// the task inside.
thread_local bool tl_in_section = false;

}  // namespace

SemLock::SemLock(zyk_semaphore& sem) : sem_(sem), node_(zyk__mynode_()) { zyk__semop(&sem_, -1, node_); }

void set_history_count(int64_t n) {
  ZYKSEM.nhist.store(n, std::memory_order_relaxed);
  shared_word(zykdat_[dat::SEMHIST_N]).store(n, std::memory_order_relaxed);
}

}  // namespace zyk

using namespace zyk;

extern "C" {

void zyk__semini2(zyk_semaphore* s, int32_t initial, int32_t maxval, int32_t kind) {
  const bool trace = debug(kDebugBuild);
  if (trace) std::printf("zyk__semini2: (sem, %d, %d, %d)\n", initial, maxval, kind);
  s->value.store(initial, std::memory_order_relaxed);
  s->maxval = maxval;
  s->kind = kind;
  // Plain locks check their owner, so that a second P by the holder or a V
  // by another thread is reported instead of hanging or corrupting the lock.
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  if (maxval == 0) pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
  int st = pthread_mutex_init(&s->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  set_system_status(st);
  const char* failed = nullptr;
  if (trace || st != 0)
    std::printf("zyk__semini2:  %lld = pthread_mutex_init (%p,%d)\n", static_cast<long long>(st),
                static_cast<void*>(&s->mutex), 0);
  if (st != 0) failed = "mutex";
  if (st == 0 && maxval > 0) {
    st = pthread_cond_init(&s->cond, nullptr);
    set_system_status(st);
    if (trace || st != 0)
      std::printf("zyk__semini2:  %lld = pthread_cond_init  (%p,%d)\n", static_cast<long long>(st),
                  static_cast<void*>(&s->cond), 0);
    if (st != 0) failed = "cond";
  }
  if (failed) {
    std::printf("zyk__semini2: System Error Condition = %lld\n", static_cast<long long>(st));
    std::printf("              %s\n", std::strerror(st));
    fatal_error(err::SYSTEM, {1});
  }
  if (initial == 0) {
    s->value.store(1, std::memory_order_relaxed);
    zyk__semop(s, -1, 0);
  }
}

void zyk__evinit(pthread_cond_t* c) {
  const int st = pthread_cond_init(c, nullptr);
  set_system_status(st);
  if (debug(kDebugBuild) || st != 0)
    std::printf("zyk__evinit: %lld = pthread_cond_init  (%p,%d)\n", static_cast<long long>(st),
                static_cast<void*>(c), 0);
  if (st != 0) fatal_error(err::SYSTEM, {1});
}

void zyk__semini_() {
  const bool trace = debug(kDebugBuild);
  if (trace) {
    std::printf("\nzyk__semini:  Starting\n");
    std::printf("zyk__semini:  ZYKDAT.inisem = %lld\n", static_cast<long long>(zykdat_[dat::INISEM]));
  }
  if (zykdat_[dat::INISEM] == 0) {
    g_gpu_built = int(std::clamp<int64_t>(ipar(P::MAXGPU), 0, kSemGpuSlots));
    for_each_member(build_record, build_condition);
    for (const Single& s : kSingles)
      if (s.dat_word) zykdat_[s.dat_word] = reinterpret_cast<int64_t>(s.m.first);
    set_history_count(0);
    ++zykdat_[dat::INISEM];
  }
  if (trace) {
    std::printf("\nzyk__semini:  Ending\n\n");
    flush_stdout("zyk__semini");
  }
}

void zyk__semend2(zyk_semaphore* s) {
  const bool trace = debug(kDebugBuild);
  if (trace) std::printf("zyk__semend2 (%p)\n", static_cast<void*>(s));
  int st = 0;
  if (s->maxval > 0) {
    if (trace) std::printf("zyk__semend2:pthread_cond_destroy(%p)\n", static_cast<void*>(&s->cond));
    st = pthread_cond_destroy(&s->cond);
    set_system_status(st);
    if (trace || st != 0)
      std::printf("\nzyk__semend2: %lld = pthread_cond_destroy  (%p)\n", static_cast<long long>(st),
                  static_cast<void*>(&s->cond));
  }
  if (st == 0) {
    if (trace) std::printf("zyk__semend2:pthread_mutex_destroy(%p)\n", static_cast<void*>(&s->mutex));
    st = pthread_mutex_destroy(&s->mutex);
    set_system_status(st);
    if (trace || st != 0)
      std::printf("zyk__semend2: %lld = pthread_mutex_destroy (%p)\n", static_cast<long long>(st),
                  static_cast<void*>(&s->mutex));
  }
  if (st != 0) {
    std::printf("zyk__semend2: System Error Condition = %lld\n", static_cast<long long>(st));
    std::printf("              %s\n", std::strerror(st));
    ipar(P::NERROR) = err::SYSTEM;
    char member[40];
    member_label(s, member, sizeof member);
    std::printf("zyk__semend2: Deleting %s\n", member);
    flush_stdout("zyk__semend2");
    fatal_error(err::SYSTEM);
  }
}

void zyk__evend(pthread_cond_t* c) {
  const int st = pthread_cond_destroy(c);
  set_system_status(st);
  if (debug(kDebugBuild) || st != 0)
    std::printf("zyk__evend:   %lld = pthread_cond_destroy  (%p)\n", static_cast<long long>(st),
                static_cast<void*>(c));
  if (st != 0) fatal_error(err::SYSTEM);
}

void zyk__semend_() {
  const bool trace = debug(kDebugBuild);
  if (trace) {
    std::printf("\nzyk__semend:  Starting\n");
    std::printf("zyk__semend:  ZYKDAT.inisem = %lld\n", static_cast<long long>(zykdat_[dat::INISEM]));
  }
  if (zykdat_[dat::INISEM] != 0) {
    for_each_member(remove_record, remove_condition);
    g_gpu_built = 0;
    set_history_count(0);
    zykdat_[dat::INISEM] = 0;
  }
  if (trace) {
    std::printf("\nzyk__semend:  Ending\n\n");
    flush_stdout("zyk__semend");
  }
}

void zyk__semop(zyk_semaphore* s, int64_t op, int64_t node) {
  if (debug(kDebugHistory) && startup_state() == 5)
    zyk__semlog(s, zyk__mynode_(), op, s->value.load(std::memory_order_relaxed));
  if (s->maxval > 0) {
    counting_op(s, op, node);
  } else if (op < 0) {
    const int st = pthread_mutex_lock(&s->mutex);
    if (st != 0) {
      std::printf("zyk__semop:%4lld:%lld=pthread_mutex_lock   (%p)\n", static_cast<long long>(node),
                  static_cast<long long>(st), static_cast<void*>(&s->mutex));
      semop_failed(s, op, node, st);
    }
    s->value.store(0, std::memory_order_relaxed);
  } else if (op > 0) {
    // The status word changes while the lock is still held, so that a report
    // never shows a lock that another thread has just taken as free.
    const int32_t before = s->value.exchange(1, std::memory_order_relaxed);
    const int st = pthread_mutex_unlock(&s->mutex);
    if (st != 0) {
      s->value.store(before, std::memory_order_relaxed);
      std::printf("zyk__semop:%4lld:%lld=pthread_mutex_unlock (%p)\n", static_cast<long long>(node),
                  static_cast<long long>(st), static_cast<void*>(&s->mutex));
      semop_failed(s, op, node, st);
    }
  }
}

void zyk__semopf_(zyk_semaphore* const* s, const int64_t* op, const int64_t* node) { zyk__semop(*s, *op, *node); }

void zyk__semlog(const void* address, int64_t node, int64_t op, int64_t value) {
  // The ring has no lock of its own: the slot is claimed atomically, so
  // concurrent writers never share a slot; after the last slot it starts
  // again at 0.
  int64_t n = ZYKSEM.nhist.load(std::memory_order_relaxed);
  int64_t slot;
  do {
    slot = (n >= kSemHistory || n < 0) ? 0 : n;
  } while (!ZYKSEM.nhist.compare_exchange_weak(n, slot + 1, std::memory_order_relaxed));
  if (slot == 0 && n != 0)
    std::printf("zyk__semlog:%3lld:WARNING:Semaphore history wrapped after %d values.\n",
                static_cast<long long>(node), kSemHistory);
  ZYKSEM.history[slot] = {address, int32_t(node), int32_t(op), int32_t(value)};
  shared_word(zykdat_[dat::SEMHIST_N]).store(slot + 1, std::memory_order_relaxed);
}

void zykone_() {
  const int64_t node = zyk__mynode_();
  if (tl_in_section) {
    std::printf("zykone: Thread %lld is already inside the ZYKONE section\n", static_cast<long long>(node));
    raise_error(err::SEM);
    return;
  }
  zyk__semop(&ZYKSEM.sem_usr_mutex, -1, node);
  tl_in_section = true;
  // Record calls of other threads read the holder without the section's lock.
  shared_word(zykdat_[dat::USRHOLDER]).store(node, std::memory_order_relaxed);
  count_routine_call(rid::ZYKONE, node);
}

void zykall_() {
  const int64_t node = zyk__mynode_();
  if (!tl_in_section) {
    std::printf("zykall: Thread %lld is not inside the ZYKONE section\n", static_cast<long long>(node));
    raise_error(err::SEM);
    return;
  }
  count_routine_call(rid::ZYKALL, node);
  shared_word(zykdat_[dat::USRHOLDER]).store(-1, std::memory_order_relaxed);
  tl_in_section = false;
  zyk__semop(&ZYKSEM.sem_usr_mutex, 1, node);
}

void zykdec_() {
  UserCall call(rid::ZYKDEC);
  zyk__semop(&ZYKSEM.sem_usr_cnt, -1, 0);
}

void zykinc_() {
  UserCall call(rid::ZYKINC);
  zyk__semop(&ZYKSEM.sem_usr_cnt, 1, 0);
}

}  // extern "C"

namespace zyk {

void SemMutex::lock() { zyk__semop(&sem_, -1, zyk__mynode_()); }
void SemMutex::unlock() { zyk__semop(&sem_, 1, zyk__mynode_()); }

SemMutex& calls_mutex() {
  static SemMutex m(ZYKSEM.sem_calls);
  return m;
}
SemMutex& sub_lock_mutex() {
  static SemMutex m(ZYKSEM.sem_sub_lock);
  return m;
}

}  // namespace zyk
