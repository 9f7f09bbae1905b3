// Set-up, start and end of the dashboard, the page scheduler and the full
// rewrites. Pages are written only on the thread that set the dashboard up
// and never while another page is being written: a request from elsewhere
// only marks its page, and the next request on the parent writes it.
#include <pthread.h>

#include <cstdlib>
#include <string_view>

#include "dashboard/dashboard.hpp"
#include "dashboard/hooks.hpp"
#include "dashboard/frame.hpp"
#include "dashboard/setup.hpp"
#include "exec/calls/timers.hpp"
#include "zykdef.hpp"

namespace zyk {
namespace {

// A page's refresh period: none, NSREF, or kept as it was.
enum class Refresh { None, Nsref, Keep };

// The row index is the page number. zyk__dbini_ reads at_start and zyk__htmlrefresh_ reads
// after_refresh, so a page can start with one period and get another later.
struct PageInfo {
  const char* name;
  PageWriter writer;
  bool gpu;             // shown only when MAXGPU > 0
  Refresh at_start;
  Refresh after_refresh;
  int32_t routine_id;
};

// The order has to match the constants in namespace page: row 5, "GPU-Dyn.", is page::GPU_DYN.
// Routine ids are listed because they do not follow the index: Dashboard is page 17 with 716, Help
// is page 18 with 715. Movie has no writer, so the page loops pass over it and zyk__htmlMovie is
// called by name.
constexpr PageInfo kPageTable[kPages] = {
    {"Main", zyk__htmlmain_, false, Refresh::None, Refresh::None, 698},
    {"CPUs", zyk__htmlcpu_, false, Refresh::None, Refresh::None, 699},
    {"Cpu-Gpu", zyk__htmlcpugpu_, true, Refresh::None, Refresh::None, 700},
    {"GPU-Fixed", zyk__htmlgpu1_, true, Refresh::None, Refresh::None, 701},
    {"GPU-Chg.", zyk__htmlgpu2_, true, Refresh::None, Refresh::Nsref, 702},
    {"GPU-Dyn.", zyk__htmlGpu3, true, Refresh::Nsref, Refresh::Keep, 703},
    {"GPU-RTL", zyk__htmlGpurt, true, Refresh::None, Refresh::None, 704},
    {"Memory", zyk__htmlmemory_, false, Refresh::Nsref, Refresh::Nsref, 705},
    {"Disks", zyk__htmldisks_, false, Refresh::Nsref, Refresh::Nsref, 706},
    {"Files", zyk__htmlfiles_, false, Refresh::Nsref, Refresh::Nsref, 707},
    {"Software", zyk__htmlsoftware_, false, Refresh::None, Refresh::None, 708},
    {"Calls", zyk__htmlcalls_, false, Refresh::Nsref, Refresh::Nsref, 709},
    {"Parameters", zyk__htmlparameters_, false, Refresh::Nsref, Refresh::Nsref, 710},
    {"Performance", zyk__htmlperformance_, false, Refresh::Nsref, Refresh::Nsref, 711},
    {"Movie", nullptr, false, Refresh::Nsref, Refresh::Keep, 712},
    {"Usage", zyk__htmlusage_, false, Refresh::Nsref, Refresh::Nsref, 713},
    {"Links", zyk__htmllinks_, false, Refresh::None, Refresh::None, 714},
    {"Dashboard", zyk__htmlDashboard, false, Refresh::Nsref, Refresh::Keep, 716},
    {"Help", zyk__htmlHelp, false, Refresh::None, Refresh::None, 715},
};

constexpr const char* kClassNames[4] = {"other", "nv", "content", "contentGPU"};
constexpr const char* kTypeNames[3] = {"Undefined", "Real", "Complex"};
int32_t nsref() { return int32_t(ipar(P::NSREF)); }

bool on_owner_thread() { return pthread_equal(pthread_self(), zykrpt_.owner) != 0; }

// Pages link to the manual only through an absolute path or a web or file
// address: anything else in ZYKMAN could make every link a script.
bool usable_manual_location(std::string_view v) {
  return v.starts_with('/') || v.starts_with("http://") || v.starts_with("https://") ||
         v.starts_with("file://");
}

// Adds the time since START to the dashboard's own total.
struct DashTimer {
  // The destructor adds the time on every way out of the function, early returns included.
  // zyk__htmlini_ creates its timer only after zyk__dbini_, which adds its own time, so that
  // set-up is not counted twice.
  double start = dashboard_now();
  ~DashTimer() { zykrpt_.dashSeconds += dashboard_now() - start; }
};

// Sets the writers from page FIRST to GPU-RTL by the present MAXGPU. An open file is closed before
// its page loses the writer. With GPUs, each page in the span gets its table writer back, even if
// it had none before.
void set_gpu_writers(int first) {
  const bool gpus = ipar(P::MAXGPU) > 0;
  for (int p = first; p <= page::GPU_RTL; ++p) {
    if (!gpus && zykrpt_.pageFile[p] != nullptr) zyk__htmlClose(p);
    zykrpt_.pageWriter[p] = gpus ? kPageTable[p].writer : nullptr;
  }
}

// All positions are cleared before the first writer runs. Marks and the NSUPD period play no part
// here.
void redraw_all() {
  Zykrpt& r = zykrpt_;
  for (int p = 0; p < kPages; ++p) r.refreshPos[p] = 0;
  for (int p = 0; p < kPages; ++p)
    if (r.pageWriter[p] != nullptr) r.pageWriter[p]();
}

// Atomic increments keep marks made by several threads at once. The relaxed order passes on
// nothing else: seeing a mark does not prove that other data of the marking thread are visible.
void mark(int p) {
  zykrpt_.changed[p].fetch_add(1, std::memory_order_relaxed);
  zykrpt_.changeCount[p].fetch_add(1, std::memory_order_relaxed);
}

}  // namespace
}  // namespace zyk

using namespace zyk;

extern "C" {

// The directory survives reset_dashboard_state, so it can be chosen before the set-up. Null or an
// empty string leaves the choice to ZYKHTML.
void zyk__htmldir_(const char* dir) { zykrpt_.htmlDir = dir ? dir : ""; }

// Takes the dashboard from state 0 to 1. The calling thread becomes the owner through
// reset_dashboard_state, and from then on only its requests get past the thread test in
// zyk__htmlupdate_.
void zyk__dbini_() {
  Zykrpt& r = zykrpt_;
  install_dashboard_hooks();
  reset_dashboard_state();
  const double start = dashboard_now();
  for (int p = 0; p < kPages; ++p) {
    const PageInfo& info = kPageTable[p];
    r.pageName[p] = info.name;
    // A null writer is how a page is switched off: with MAXGPU 0, pages 2 to 6 get none and the
    // loops below skip them.
    r.pageWriter[p] = info.gpu && ipar(P::MAXGPU) <= 0 ? nullptr : info.writer;
    r.navClass[p] = p >= page::CPU_GPU && p <= page::GPU_RTL ? 1 : 0;
    // This copies NSREF, so a later change of the parameter has no effect here until
    // zyk__htmlrefresh_ copies it again.
    r.refreshSeconds[p] = info.at_start == Refresh::Nsref ? nsref() : 0;
    r.pageRoutineId[p] = info.routine_id;
  }
  for (int c = 0; c < 4; ++c) r.className[c] = kClassNames[c];
  r.startTime = start;
  r.perf.dashStart = start;
  if (r.htmlDir.empty())
    if (const char* dir = std::getenv("ZYKHTML")) r.htmlDir = dir;
  const char* man = std::getenv("ZYKMAN");
  // The null test has to come first, because a string_view cannot be built from a null pointer. A
  // relative path such as "man" falls back to the default.
  r.manualDir = man != nullptr && usable_manual_location(man) ? man : default_manual_location();
  r.noticeLink = r.manualDir + "/doc/copyright.html";
  survey_tools();
  r.dashSeconds += dashboard_now() - start;
  r.dashState = 1;
  ipar(P::MINDB) = 500;
  ipar(P::MAXDB) = 1000;
  ipar(P::MTSIZE) = 500;
}

// Runs the set-up first if it has not been done; a second call in state 2 returns at once.
void zyk__htmlini_() {
  Zykrpt& r = zykrpt_;
  if (r.dashState == 0) zyk__dbini_();
  if (r.dashState == 2) return;
  DashTimer timer;
  if (!write_style_sheet()) return;
  for (int t = 0; t < 3; ++t) r.typeName[t] = kTypeNames[t];
  if (ipar(P::MAXCPU) == 0) ipar(P::MAXCPU) = 1;
  for (int p = 0; p < kPages; ++p) {
    if (r.pageWriter[p] == nullptr) continue;
    r.fileName = page_path(r.htmlDir, r.pageName[p]);
    r.pageWriter[p]();
    r.changeCount[p].fetch_add(1, std::memory_order_relaxed);
  }
  // Set last: in state 1 zyk__htmlupdate_ marks pages but writes none, so requests made during the
  // first writes cannot disturb this loop.
  r.dashState = 2;
}

// Urgency 0 writes the marked pages whose NSUPD period is over, 1 also writes the target at once,
// 2 writes all marked pages at once, and 3 or more includes pages held back by the IWATCH bits. A
// target out of range, such as -1, marks no page of its own, but the call still marks Dashboard
// and GPU-Dyn. and writes what is due.
void zyk__htmlupdate_(const int64_t* pagep, const int64_t* urgencyp) {
  const int64_t iwatch = ipar(P::IWATCH);
  if ((iwatch & watch::SCHEDULER) == 0) return;
  Zykrpt& r = zykrpt_;
  const int target = int(int32_t(*pagep));
  const int urgency = int(int32_t(*urgencyp));
  if (target >= 0 && target < kPages) mark(target);
  mark(page::DASHBOARD);
  mark(page::GPU_DYN);
  if (target == page::FILES) mark(page::DISKS);
  // Only the parent writes, and never inside another page's writer.
  if (!on_owner_thread()) return;  // the rest of the record is the parent's
  if (r.dashState != 2 || r.routineState == 2 || r.writingPage >= 0) return;
  const double now = dashboard_now();
  const double period = double(ipar(P::NSUPD));
  bool wrote = false;
  for (int p = 0; p < kPages; ++p) {
    // The mark is not cleared here but by the page tail of the writer.
    if (r.pageWriter[p] == nullptr || r.changed[p].load(std::memory_order_relaxed) <= 0) continue;
    if (urgency <= 2 && ((p == page::DISKS && (iwatch & watch::HOLD_DISKS)) ||
                         (p == page::GPU_DYN && (iwatch & watch::HOLD_GPU_DYN))))
      continue;
    // With NSUPD 5 and a page last written at 100, a call of urgency 0 at 103 passes it over and
    // one at 105 writes it.
    if (urgency < 2 && !(p == target && urgency >= 1) && now - r.lastWrite[p] < period) continue;
    r.lastWrite[p] = now;
    if (p == page::PERFORMANCE && (iwatch & watch::MOVIE)) zyk__htmlMovie();
    // Tested again because zyk__htmlMovie may have run since the first test.
    if (r.pageWriter[p] != nullptr) r.pageWriter[p]();
    wrote = true;
  }
  // A call that wrote nothing costs less than the clock could tell.
  if (wrote) r.dashSeconds += dashboard_now() - now;
}

void zyk__htmlRedraw() {
  if (zykrpt_.dashState != 2 || zykrpt_.routineState == 2) return;
  DashTimer timer;
  redraw_all();
}

void zyk__htmlmodgpu_() {
  if (zykrpt_.dashState != 2 || zykrpt_.routineState == 2) return;
  DashTimer timer;
  set_gpu_writers(page::GPU_FIXED);
  redraw_all();
}

// Gives the pages their later periods, then rewrites those whose period is above 0. GPU-Chg.
// starts without a period and gets NSREF here.
void zyk__htmlrefresh_() {
  Zykrpt& r = zykrpt_;
  if (r.dashState != 2 || r.routineState == 2) return;
  DashTimer timer;
  for (int p = 0; p < kPages; ++p) {
    const Refresh after = kPageTable[p].after_refresh;
    if (after != Refresh::Keep) r.refreshSeconds[p] = after == Refresh::Nsref ? nsref() : 0;
  }
  for (int p = 0; p < kPages; ++p)
    if (r.pageWriter[p] != nullptr && r.refreshSeconds[p] > 0) r.pageWriter[p]();
}

void zyk__htmlReset(const int64_t* flag) {
  if (*flag != 0) return;
  zykrpt_.currentRoutine = -1;
  const int64_t perf = page::PERFORMANCE, at_once = 1;
  zyk__htmlupdate_(&perf, &at_once);
}

void zyk__htmlend_() {
  Zykrpt& r = zykrpt_;
  if (r.dashState != 2) return;
  DashTimer timer;
  r.endTime = dashboard_now();
  // Set before the last writes, so that requests made by the writers below return without writing.
  r.routineState = 2;
  if (r.movieCount > 0) {
    r.changed[page::MOVIE].fetch_add(1, std::memory_order_relaxed);
    zyk__htmlMovie();
  }
  for (int p = 0; p < kPages; ++p) {
    if (p == page::MOVIE || r.pageWriter[p] == nullptr) continue;
    r.changed[p].fetch_add(1, std::memory_order_relaxed);
    r.refreshPos[p] = 0;
    r.pageWriter[p]();
    zyk__htmlClose(p);
    r.pageWriter[p] = zyk__htmlNull;
  }
  // The next run of the library sets the dashboard up afresh.
  reset_performance_state();
  // State 0 makes the next zyk__htmlini_ run the set-up, which replaces the zyk__htmlNull writers.
  r.dashState = 0;
}

}  // extern "C"
