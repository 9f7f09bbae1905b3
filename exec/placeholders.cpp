// Placeholders for execution services that are not built yet. Each does the
// least the callers need and succeeds; the code that builds the service
// replaces it.
#include <cstdio>
#include <cstdlib>

#include "exec/dispatch.hpp"
#include "exec/error.hpp"
#include "exec/host.hpp"
#include "exec/memory_report.hpp"
#include "exec/stack.hpp"
#include "exec/text.hpp"
#include "exec/threads.hpp"
#include "zykdef.hpp"

extern "C" {

// Placeholder: the host survey is not built yet; the table defaults stand.
void zyk__getcon_(const int64_t*) {}

// Placeholder: the shared-block check is not built yet.
void zyk__comshr_() {}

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

// Placeholder: the timers are not built yet; a thread's CPU pair reads zero.
void zyk__times(double* pair) { pair[0] = pair[1] = 0.0; }

// Placeholder: the NUMA placement is not built yet; threads run on any core.
void zyk__bind_cpu_(const int64_t*, const int64_t*) {}
int zyk__bind_thread_to_cpu(int64_t, int64_t) { return 0; }

// Placeholder: the memory pool is not built yet; there is no page file to map.
void zyk__remap() {}

// Placeholder: the resource controller is not built yet; nothing to stop.
void zyk__update_(const int64_t*) {}

// Placeholder: the system error text of the signal services is not built yet.
void zyk__perror_() {}

// Placeholder: the text helpers of the BLAS codes are not built yet; the
// conversion and its refusal of an unknown code, without the routine stack.
void zyk__ctrans_(const int64_t* itrans, char* letter, const int64_t* flag) {
  switch (*itrans) {
    case 0: case 8: *letter = 'N'; break;
    case 1: case 9: *letter = 'T'; break;
    case 2: case 10: *letter = 'C'; break;
    case 3: case 19: *letter = 'R'; break;
    default:
      std::printf("zyk__ctrans:%lld:Illegal value of itrans=%d\n",
                  static_cast<long long>(zyk__mynode_()), static_cast<int>(*itrans));
      zyk::fatal_error(63);
  }
  if (*flag != 0) letter[1] = '\0';
}

// Placeholder: the routine stack is not built yet; there is nothing to print.
void zyk__prtstk_(const int64_t*) {}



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

// Placeholder: the memory pool is not built yet; its address range is empty,
// so task arguments must lie in zykargs_ (when MEMSHR is 0).
PoolRange pool_range() { return {0, 0}; }

}  // namespace zyk
