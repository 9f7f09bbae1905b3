// Start-up of the library for a run. zyk__zykcso_: the observer tables
// filled and the loader run. zyk__zykini_ (IOPT, LIBFLG): the host
// survey, every table of the shared state blocks, GPU discovery, the
// dashboard, the signal catcher, the semaphore table, the memory pool and the
// worker threads, the start-up reports, and the record of the parameter
// values at the end of start-up. The calling program's initialiser calls it
// after zyk__zykcso_, on the thread that is to be the parent.
#include "run/startup.hpp"

#include <cstdio>

#include "dashboard/dashboard.hpp"
#include "exec/host/cpuinfo.hpp"
#include "exec/host/host.hpp"
#include "exec/host/loader.hpp"
#include "exec/host/numa.hpp"
#include "exec/threads/progress.hpp"
#include "exec/threads/sem.hpp"
#include "exec/errors/signals.hpp"
#include "exec/calls/stack.hpp"
#include "exec/errors/syslog.hpp"
#include "exec/text/text.hpp"
#include "exec/calls/timers.hpp"
#include "exec/update.hpp"
#include "gpu/placeholders.hpp"
#include "io/store/fsinfo.hpp"
#include "reports/run_reports.hpp"
#include "exec/calls/mmstat.hpp"
#include "exec/text/units.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk {
namespace {

constexpr int64_t kGpuSoftware = 2, kNumaLibrary = 4;  // LIBFLG bits
constexpr int64_t kLogDump = 8, kLogRecords = 16;      // IPRERR bits
constexpr int64_t kRegisteredDemo = 2;                 // registration state of the demonstration program
constexpr int64_t kDemoDashboard = 99;                 // IWATCH it gets

// The date and time of the start of the run.
struct StartDate {
  int64_t date[3];  // day, month, year
  int64_t time[3];  // hour, minute, second
} start_date;

// The copy at the end of start-up runs while the threads just started store
// some parameters (the status word): each word is read atomically.
void copy_words(const int64_t* from, int64_t* to, int64_t n) {
  for (int64_t i = 0; i < n; ++i) to[i] = load_relaxed(from[i]);
}
void copy_reals(double* from, double* to, int64_t n) { zyk__rmove_(from, to, &n); }

// Steps 3-6: the libraries found by the registration and the host survey.
void survey_host(int64_t libflg) {
  zykdat_[dat::GPU_USABLE] = zykdat_[dat::GPU_LIBS] = zykdat_[dat::NUMA_LIB] = 0;
  if (libflg & kGpuSoftware) {
    std::printf(" GPU Libraries present\n");
    zykdat_[dat::GPU_USABLE] = zykdat_[dat::GPU_LIBS] = 1;
  }
  unit_printf(kUnitStdout, "\n Collecting hardware information\n");
  zyk__cpuhw_();
  if (libflg & kNumaLibrary) {
    zykdat_[dat::NUMA_LIB] = 1;
    zyk__numa_tpini_();
    if (ipar(P::NUMAFL) > 0) {
      ipar(P::MDHOW) = 1;
      ipar(P::MDINIT) = 6;
      ipar(P::MDWHEN) = 1;
    }
  }
}

// Steps 12-18: what start-up itself settles after the tables are made.
void settle(int64_t iopt) {
  if ((zykdat_[dat::GPU_USABLE] & 1) && ipar(P::MAXGPU) > 0) zyk__getgpu_();
  if (zyki8_[i8::REGISTRATION] == kRegisteredDemo && ipar(P::IWATCH) == 0) ipar(P::IWATCH) = kDemoDashboard;
  if (ipar(P::IWATCH) > 0) zyk__htmlini_();
  zyk__gethostname_();
  if (ipar(P::IPRERR) & kLogDump) {
    const int64_t record_start = -1;
    zyk__syslog_(&record_start);
  }
  if (ipar(P::IPRERR) & kLogRecords) {
    char starting[] = "Starting";
    zyk__sysmsg_(starting, nullptr);
  }
  if (iopt == 0 || iopt == 1) {
    zyk__uname_();
    if (ipar(P::MAXGPU) > 0) zyk__prtgpu_();
  }
}

// Step 19: every parameter start-up changed becomes a default.
void fold_into_defaults() {
  for (int k = 1; k <= kNumIntParams; ++k)
    if (zyki8_[i8::PARAMS - 1 + k] != zyki8_[i8::BEFORE_STARTUP - 1 + k])
      zyki8_[i8::DEFAULTS - 1 + k] = zyki8_[i8::PARAMS - 1 + k];
}

// Step 21: the memory pool, the CPU workers and the GPU threads; the I/O
// threads start with the first file.
void start_resources() {
  zykdat_[dat::UPDATE] |= upd::MEMORY | upd::CPU;
  if (ipar(P::MAXGPU) > 0) zykdat_[dat::UPDATE] |= upd::GPU;
  zyk__update_(&update_flags::START);
}

void start_reports() {
  const int64_t reset = 0, zero = 0;
  zyk__mmstat_(&reset, &zero, &zero, &zero);
  zyk__mmstats_(&reset, &zero, &zero, &zero);
  zyk__prtcwd_();
  if (ipar(P::IOTYPE) != 1) {
    const int64_t print = 1;
    zyk__fsinfo_(&print);
  }
}

// A restricted start (IOPT 2) whose pool, workers and semaphores still run:
// the sizing calls leave the library marked as not started (INIZYK 0, NOOPEN
// 1) after one, so that a later start-up is a full one.
bool restricted_resources = false;

// Before a full start-up after such a start: its resources go as at the end
// of a run, without the end's reports, so that one pool is ever held.
void release_restricted_start() {
  if (!restricted_resources || ipar(P::NOOPEN) == 0) return;
  zykdat_[dat::UPDATE] = upd::MEMORY | upd::CPU | upd::GPU | upd::IO;
  zyk__update_(&update_flags::STOP);
  zyk__semend_();
  restricted_resources = false;
}

}  // namespace
}  // namespace zyk

using namespace zyk;

extern "C" void zyk__zykcso_(int64_t* libflg, const int64_t* table) {
  install_observers();
  loader_start(libflg, table);
}

extern "C" void zyk__zykini_(const int64_t* ioptp, const int64_t* libflgp) {
  install_observers();
  const int64_t iopt = *ioptp, libflg = *libflgp;
  const int64_t id = rid::ZYKINI;
  // A second start while started only counts the call.
  if (startup_state() != 0) {
    if (ipar(P::LOGTIM) != 0) {
      zyk__push_(&id);
      zyk__pop_(&id);
    }
    return;
  }
  release_restricted_start();
  zykdat_[dat::CUR_ROUTINE] = id;
  zykdat_[dat::NENTRY] = 0;
  zykdat_[dat::NCALLED] = 0;
  zykdat_[dat::CALLS_PARENT + id] = 0;
  set_startup_state(1);
  ipar(P::LOGTIM) = 1;
  if (iopt == 0) zyk__push_(&id);

  survey_host(libflg);
  zyk__inicom_(&iopt);
  if (iopt > 0) ipar(P::NOOPEN) = 1;
  set_startup_state(2);

  zyk__timset_(zykdr8_ + dr8::RUN_TIMER);
  zyk__date_(start_date.date, start_date.time);
  copy_words(zyki8_ + i8::PARAMS, zyki8_ + i8::BEFORE_STARTUP, kNumIntParams);
  copy_reals(zykr8_ + r8::PARAMS, zykr8_ + r8::BEFORE_STARTUP, kNumRealParams);

  settle(iopt);
  fold_into_defaults();
  zyk__sigini_();
  zyk__semini_();
  start_resources();
  if (iopt <= 0) start_reports();
  if (ipar(P::IWATCH) > 0) {
    const int64_t page = 7, at_once = 2;
    zyk__htmlupdate_(&page, &at_once);
  }
  set_startup_state(iopt != 0 ? 6 : 5);
  restricted_resources = iopt == 2;
  copy_words(zyki8_ + i8::PARAMS, zyki8_ + i8::END_OF_STARTUP, kNumIntParams);
  copy_reals(zykr8_ + r8::PARAMS, zykr8_ + r8::END_OF_STARTUP, kNumRealParams);
  zyk__cflush_();
  if (iopt == 0) zyk__pop_(&id);
}
