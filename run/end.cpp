// The end of a run, for the calling program (zykend_) and for the
// fatal-error exit (zyk__zykend_).
#include "run/end.hpp"

#include <algorithm>
#include <cstdio>

#include "dashboard/dashboard.hpp"
#include "exec/host/host.hpp"
#include "exec/memory/memory_report.hpp"
#include "exec/threads/progress.hpp"
#include "exec/threads/sem.hpp"
#include "exec/errors/signals.hpp"
#include "exec/calls/stack.hpp"
#include "exec/errors/syslog.hpp"
#include "exec/calls/timers.hpp"
#include "exec/update.hpp"
#include "io/queues/queue.hpp"
#include "files/list_dumps.hpp"
#include "reports/run_reports.hpp"
#include "exec/text/units.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk {
namespace {

using ll = long long;

enum class Entry { User, Internal };

constexpr const char* kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                     "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
constexpr int64_t kRestricted = 6;
constexpr int64_t kLogRecords = 16, kLogDump = 8;  // IPRERR bits

// " Date = dd-MON-yyyy       Time = hh:mm:ss", numbers padded with blanks.
void print_date_line(int64_t lupr) {
  int64_t date[3], time[3];
  zyk__date_(date, time);
  const char* month = kMonths[std::clamp<int64_t>(date[1], 1, 12) - 1];
  unit_printf(lupr, " Date = %2lld-%s-%4lld       Time = %2lld:%2lld:%2lld\n", ll(date[0]), month, ll(date[2]),
              ll(time[0]), ll(time[1]), ll(time[2]));
}

// The reports of a run that was not a restricted start.
void end_reports(Entry entry, const int64_t& id) {
  const int64_t lupr = ipar(P::LUPR);
  zyk__prtsiz_(&lupr);
  // Popped here, so that the end call itself is counted and timed below.
  if (entry == Entry::User) zyk__pop_(&id);
  if (ipar(P::NERROR) == 0) {
    const int64_t summary = 1;
    zyk__prtsub_(&lupr, &summary);
    zyk__prtfil_(&lupr);
    zyk__rusage_();
  }
  zyk__comdet_();
  char ending[] = "Ending";
  if (ipar(P::IPRERR) & kLogRecords) zyk__sysmsg_(ending, nullptr);
  if (ipar(P::IPRERR) & kLogDump) {
    const int64_t since_start = 0;
    zyk__syslog_(&since_start);
  }
  if (zykdat_[dat::MALCNT] > 0) {
    unit_printf(kUnitStdout, "\n MALLOCed memory still exists.\n");
    zyk__prtmal_();
  }
  print_date_line(lupr);
  unit_flush(lupr);
  if (ipar(P::IWATCH) > 0) zyk__htmlend_();
}

void end_run(Entry entry) {
  // Nothing runs before start-up or after an earlier end: nothing to stop.
  if (startup_state() == 0) return;
  const int64_t id = rid::ZYKEND;
  if (entry == Entry::User) zyk__push_(&id);
  if (ipar(P::MAXCPU) > 1 || ipar(P::IOSYNC) == 0) zyk__prtsem_();
  if (ipar(P::IOSYNC) != 0 && ipar(P::NUMIOS) != 0) zyk__prtioq_();
  // With a fatal error and CPU workers the process ends once they stopped.
  zykdat_[dat::UPDATE] = upd::MEMORY | upd::CPU | upd::GPU | upd::IO;
  zyk__update_(&update_flags::STOP);
  zyk__semend_();
  if (startup_state() != kRestricted) end_reports(entry, id);
  // Every parameter back to zero, word by word and atomically: signal
  // handlers and the signal watcher read some of them at any moment. The
  // start-up state goes last, so that a thread that sees it 0 sees the rest.
  for (int64_t* w = zyki8_ + i8::PARAMS; w < zyki8_ + i8::END_OF_STARTUP; ++w)
    if (w != &ipar(P::INIZYK)) shared_word(*w).store(0, std::memory_order_relaxed);
  set_startup_state(0);
  if (zykdat_[dat::TIMEOUT] > 0) zyk__sig_stop_();
  std::fflush(stdout);
}

}  // namespace
}  // namespace zyk

extern "C" {

void zykend_() { zyk::end_run(zyk::Entry::User); }
void zyk__zykend_() { zyk::end_run(zyk::Entry::Internal); }

}  // extern "C"
