// Placeholders for execution services that are not built yet. Each does the
// least the callers need and succeeds; the code that builds the service
// replaces it.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "exec/dispatch.hpp"
#include "exec/error.hpp"
#include "exec/host.hpp"
#include "exec/mapping.hpp"
#include "exec/pool.hpp"
#include "exec/stack.hpp"
#include "exec/text.hpp"
#include "exec/threads.hpp"
#include "zykdef.hpp"

extern "C" {

// Placeholder: the host survey is not built yet; the table defaults stand.
void zyk__getcon_(const int64_t*) {}

// Placeholder: the thread tables are not built yet.
void zyk__parent_() {}
int64_t zyk__mynode_() { return 0; }

// Placeholder: the resource-limit calls are not built yet.
void zyk__setrlimit_rss_inf_() {}
void zyk__setrlimit_memlock_inf_() {}

// Placeholder: the routine stack is not built yet; pushes and pops do nothing.
void zyk__push_(const int64_t*) {}
void zyk__pop_(const int64_t*) {}
void zyk__pushl_(const int64_t*) {}
void zyk__popl_(const int64_t*) {}
void zyk__push3_(const int64_t*) {}
void zyk__pop3_(const int64_t*) {}
void zyk__pusht_(const int64_t*, double*, const int64_t*) {}
void zyk__popt_(const int64_t*, double*, const int64_t*) {}
void zykpsh_(const char*, size_t) {}
void zykpop_(const char*, size_t) {}

// Placeholder: the fatal-error exit is not built yet; it names the error and
// ends the process with a failure status.
void zyk__eexit_() {
  std::fprintf(stderr, " ZYK error %lld\n", static_cast<long long>(zyk::ipar(zyk::P::NERROR)));
  std::fflush(nullptr);
  std::_Exit(1);
}
void zyk__eexit2_(const int64_t* id, const int64_t* nerr, const int64_t* d1) {
  zykdat_[zyk::dat::CUR_ROUTINE] = *id;
  zyk::ipar(zyk::P::NERROR) = *nerr;
  zykdat_[zyk::dat::DETAIL + 1] = *d1;
  zyk__eexit_();
}

// Placeholder: no worker threads yet; a posted task runs at once in the caller.
static void run_now(zyk_task_t sub, int64_t nargs, va_list ap) {
  void* a[16] = {};
  for (int64_t i = 0; i < nargs && i < 16; ++i) a[i] = va_arg(ap, void*);
  using F = void (*)(void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*,
                     void*, void*, void*, void*, void*);
  reinterpret_cast<F>(sub)(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11],
                           a[12], a[13], a[14], a[15]);
}
void zyk__par_(const int64_t*, const int64_t* nargs, zyk_task_t sub, ...) {
  va_list ap;
  va_start(ap, sub);
  run_now(sub, *nargs, ap);
  va_end(ap);
}
void zyk__run_() {}
void zyk__sync_() {}
void zykpar_(const int64_t* nargs, zyk_task_t sub, ...) {
  va_list ap;
  va_start(ap, sub);
  run_now(sub, *nargs, ap);
  va_end(ap);
}
void zykrun_() {}
void zykync_() {}
void zykpin_() {}
void zyktop_() {}

}  // extern "C"

namespace zyk {

// Placeholder of the error protocol until the fatal-error exit is built.
void set_error(int nerr, std::initializer_list<int64_t> details, std::initializer_list<double> reals) {
  ipar(P::NERROR) = nerr;
  int i = 1;
  for (int64_t d : details)
    if (i <= 9) zykdat_[dat::DETAIL + i++] = d;
  i = 1;
  for (double r : reals)
    if (i <= 9) zykdr8_[dr8::DETAIL + i++] = r;
}
int raise_error(int nerr, std::initializer_list<int64_t> details, std::initializer_list<double> reals) {
  set_error(nerr, details, reals);
  if (ipar(P::IERROR) != 0) return 1;
  zyk__eexit_();
}
void fatal_error(int nerr, std::initializer_list<int64_t> details, std::initializer_list<double> reals) {
  set_error(nerr, details, reals);
  zyk__eexit_();
}

}  // namespace zyk

namespace zyk {

// Placeholder of sem_memory, the lock of the pool's region table, until the
// semaphore table is built.
std::mutex& pool_lock() {
  static std::mutex lock;
  return lock;
}

// Placeholder of sem_calls, which serialises re-mapping the pool's page file,
// until the semaphore table is built.
std::mutex& pool_calls_lock() {
  static std::mutex lock;
  return lock;
}

// Placeholder of the thread-name routine of the semaphore table.
void pool_thread_name(int64_t node, char (&name)[16]) {
  const int n = int(node % 1000);  // nodes stay within -256 .. 271
  if (node == 0)
    std::snprintf(name, sizeof name, "PARENT ");
  else if (node > 255)
    std::snprintf(name, sizeof name, "GPU_%03d", n - 256);
  else if (node > 0)
    std::snprintf(name, sizeof name, "CPU_%03d", n);
  else
    std::snprintf(name, sizeof name, "I/O_%03d", 1 - n);
}

// Placeholders of NUMA placement (zyk__numa_place_, zyk__numa_prtmp_) until
// the NUMA services are built: pages stay where first touched.
void pool_numa_place(void*, int64_t, int64_t, int64_t) {}
void pool_numa_print_placement() {}

}  // namespace zyk
