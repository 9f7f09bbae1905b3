// Placeholders for execution services that are not built yet. Each does the
// least the callers need and succeeds; the code that builds the service
// replaces it.
#include "exec/placeholders.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "exec/dispatch.hpp"
#include "exec/host.hpp"
#include "exec/memory_report.hpp"
#include "exec/threads.hpp"

extern "C" {

// Placeholder: the host survey is not built yet; the table defaults stand.
void zyk__getcon_(const int64_t*) {}

// Placeholder: the shared-block check is not built yet.
void zyk__comshr_() {}

// Placeholder: the thread tables are not built yet.
void zyk__parent_() {}
int64_t zyk__mynode_() { return 0; }

// Placeholder: the resource controller is not built yet; nothing to start,
// stop or restart.
void zyk__update_(const int64_t*) {}

// Placeholder: prints the system error line; the signal and system-log part
// that owns it is not built yet.
void zyk__perror_() {
  const int err = errno;
  if (err > 0 && err != ENOTTY)
    std::fprintf(stderr, "\nSystem Error Condition = %d, %s\n", err, std::strerror(err));
}

// Placeholder: the memory pool is not built yet; there are no regions to list.
void zyk__memreg_(const int64_t*) {}

// Placeholder: the semaphore table is not built yet; nothing to report.
void zyk__prtsem_() {}
void zyk__prtsem2_() {}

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

// Placeholder: plain mutexes until the semaphore table holds sem_calls and
// sem_sub_lock.
std::mutex& stats_lock() {
  static std::mutex m;
  return m;
}
std::mutex& recio_lock() {
  static std::mutex m;
  return m;
}

}  // namespace zyk
