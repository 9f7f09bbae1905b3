// Placeholders for execution services that are not built yet. Each does the
// least the callers need and succeeds; the code that builds the service
// replaces it.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "exec/dispatch.hpp"
#include "exec/error.hpp"
#include "exec/host.hpp"
#include "exec/memory_report.hpp"
#include "exec/placeholders.hpp"
#include "exec/stack.hpp"
#include "exec/text.hpp"
#include "exec/threads.hpp"
#include "zykdef.hpp"

extern "C" {

// Placeholder: the host survey is not built yet; the table defaults stand.
void zyk__getcon_(const int64_t*) {}

// Placeholder: the shared-block check is not built yet.
void zyk__comshr_() {}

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

// ------------------------------------------------------------------------
// Placeholders for the services the parameter machinery calls (declared in
// exec/placeholders.hpp).

extern "C" {

// Placeholder: the resource controller is not built yet; the requests stay
// recorded in the update word.
void zyk__update_(const int64_t*) {}
void zyk__reset_() {}

// Placeholder: the memory pool is not built yet.
void zyk__getmmd_(const int64_t*) {}
void zyk__retmmd_() {}
void zyk__zykptr_(int64_t* addr) { *addr = zykmem_[zyk::mem::IBASE]; }
void zyk__memreg_(const int64_t*) {}
void zyk__prtmal_() {}

// Placeholder: the thread tables are not built yet.
void zyk__fork_(const int64_t*, const int64_t*) {}
void zyk__kill_(const int64_t*, const int64_t*) {}

// Placeholder: NUMA placement is not built yet.
int64_t zyk__nocore_(const int64_t*) { return 0; }
void zyk__numa_prtmp_() {}

// Placeholder: the timers are not built yet.
void zyk__intime_(const int64_t*) {}

// Placeholder: the stack and semaphore reports are not built yet.
void zyk__prtstk_(const int64_t*) {}
void zyk__prtsem_() {}
void zyk__prtsem2_() {}

// Placeholder: run-time loading and the usage report are not built yet.
void zyk__zykcso_(int64_t*, const int64_t*) {}
void zyk__rusage_() {}
void zyk__mklenv_() {}

// Placeholder of the line reader: the least the card reader needs.
void zyk__cread_(char* buffer, int64_t* len, int64_t* status) {
  const int64_t size = *len;
  if (size < 2) {
    *status = 1;
    return;
  }
  std::memset(buffer, ' ', size_t(size));
  std::string line;
  int c;
  while ((c = std::fgetc(stdin)) != EOF && c != '\n') line.push_back(char(c));
  if (c == EOF && line.empty()) {
    *status = std::ferror(stdin) ? 1 : 2;
    return;
  }
  const size_t n = std::min(line.size(), size_t(size - 2));
  std::memcpy(buffer, line.data(), n);
  *len = int64_t(n);
  *status = 0;
}

// Placeholder of the environment setter: keeps the text for the life of the
// process, as putenv needs.
void zyk__putenv_(const char* text, int64_t len) {
  static std::deque<std::string> kept;  // elements never move
  if (len <= 0 || len > 131) return;
  kept.emplace_back(text, size_t(len));
  putenv(kept.back().data());
}

// Placeholder of the rounding helper.
void zyk__roundup_(int64_t* value, int64_t* increment, const int64_t* m, const char*) {
  *increment = 0;
  if (*m <= 0) return;
  const int64_t r = *value % *m;
  if (r != 0) *increment = *m - r;
  *value += *increment;
}

}  // extern "C"
