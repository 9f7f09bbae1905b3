// The dashboard state record and the page table of the set-up.
#include "dashboard/state.hpp"

#include "exec/calls/timers.hpp"
#include "gpu/bandwidth.hpp"

namespace zyk {

Zykrpt zykrpt_;

namespace {
DashClock g_clock = zyk__gettimeofday_;
}  // namespace

// Null brings back the library's own clock.
void set_dashboard_clock(DashClock clock) { g_clock = clock ? clock : zyk__gettimeofday_; }
double dashboard_now() { return g_clock(); }

std::string dir_prefix(const std::string& dir) { return dir.empty() ? std::string() : dir + "/"; }

std::string page_path(const std::string& dir, const std::string& name) {
  return dir_prefix(dir) + name + ".html";
}

// File pointers are dropped, not closed, so open pages have to be closed first, as zyk__htmlend_
// does. The texts are cleared one by one, while htmlDir is put back from a copy.
void reset_dashboard_state() {
  Zykrpt& r = zykrpt_;
  const std::string dir = r.htmlDir;
  for (int p = 0; p < kPages; ++p) {
    r.pageWriter[p] = nullptr;
    r.pageFile[p] = nullptr;
    r.refreshPos[p] = 0;
    r.lastWrite[p] = 0.0;
    // Stored atomically because other threads may be marking pages at the same time.
    r.changed[p].store(0, std::memory_order_relaxed);
    r.changeCount[p].store(0, std::memory_order_relaxed);
    r.refreshSeconds[p] = 0;
    r.pageRoutineId[p] = 0;
    r.pageName[p] = nullptr;
    r.navClass[p] = 0;
  }
  for (auto* s : {&r.movieHref, &r.manualDir, &r.brandText, &r.noticeLink, &r.fileName, &r.moviePrefix,
                  &r.styleSheet, &r.hostName, &r.nvidiaSmiPath, &r.ifxPath, &r.ifxVersion, &r.icxPath,
                  &r.icxVersion})
    s->clear();
  for (auto& c : r.className) c = nullptr;
  for (auto& t : r.typeName) t = nullptr;
  r.htmlDir = dir;
  r.dashState = 0;
  gpu::reset_measurements();
  for (double& d : r.diskRate) d = 0.0;
  r.currentRoutine = -1;
  r.startTime = r.endTime = 0.0;
  r.dashSeconds = 0.0;
  input_wait_seconds() = 0.0;
  r.routineState = 0;
  r.movieFlag = 0;
  r.movieCount = 0;
  r.movieNumberAt = 0;
  r.writingPage = -1;
  reset_performance_state();
  // Whoever calls the reset becomes the owner. Calling it from a worker thread would leave the
  // former owner's requests marking pages without writing them.
  r.owner = pthread_self();
}

}  // namespace zyk
