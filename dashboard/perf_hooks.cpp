// The routine, function and thread hooks of the Performance page: the tables
// of operations and seconds per function and device, and the run times of
// the timed user routine.
#include <algorithm>

#include "dashboard/dashboard.hpp"
#include "dashboard/hooks.hpp"
#include "dashboard/state.hpp"
#include "exec/memory/memory_report.hpp"
#include "zyknamc.hpp"
#include "zykdef.hpp"

namespace zyk {
namespace {

PerfRecord& perf_record() { return zykrpt_.perf; }

double io_wait_now() { return zykdr8_[dr8::TIME_WALL + rid::iowait]; }

void request_performance(int64_t urgency) {
  const int64_t p = page::PERFORMANCE;
  zyk__htmlupdate_(&p, &urgency);
}

// Columns that a function end folds: all devices, the CPUs and the GPUs used.
int used_columns() {
  return int(std::clamp<int64_t>(ipar(P::MAXGPU), 0, perf::MAX_THREAD)) + perf::GPU1;
}

void add(std::atomic<double>& cell, double v) { cell.fetch_add(v, std::memory_order_relaxed); }
double get(const std::atomic<double>& cell) { return cell.load(std::memory_order_relaxed); }
void put(std::atomic<double>& cell, double v) { cell.store(v, std::memory_order_relaxed); }

void zero_row(PerfTable& t, int row) {
  for (auto& c : t[row]) put(c, 0.0);
}

void update_rate(int row, int c) {
  PerfRecord& p = perf_record();
  const double s = get(p.seconds[row][c]);
  put(p.rate[row][c], s > 0.0 ? get(p.flops[row][c]) / (s * 1e9) : 0.0);
}

// The start of the calling thread's open section of each thread number: a
// CPU section (T = 0) may be open on several workers at once, so each keeps
// its own stamp; row STARTS holds the latest for the record.
thread_local double t_section_start[perf::MAX_THREAD + 1];

bool valid_thread(int64_t t) { return t >= 0 && t <= perf::MAX_THREAD; }

}  // namespace

void reset_performance_state() {
  Zykrpt& r = zykrpt_;
  zyk__tableReset();
  PerfRecord& p = r.perf;
  p.currentFunction = p.previousFunction = perf::NONE;
  p.routineWork = 0.0;
  p.dashStart = p.dashEnd = p.routineStart = p.ioAtStart = p.dashAtStart = 0.0;
  p.routineEnd = p.ioAtEnd = p.dashAtEnd = p.estimatedEnd = p.functionStart = p.lastPerfWrite = 0.0;
  p.showLastRow = 0;
  p.noteSave = nullptr;
  PictureRecord& q = r.pic;
  if (q.array != nullptr) zyk__free_(q.array);
  q.array = nullptr;
  q.kind.store(0, std::memory_order_relaxed);
  q.on = 0;
  q.cells = 0;
  q.rows = q.columns = 0;
  for (int32_t& w : q.partColumns) w = 0;
  q.usesMultiply = q.usesSolve = q.usesDiagonal = q.usesTriangleMultiply = 0;
  q.usesProfileMultiply = q.usesProfileFactor = 0;
  q.problemM = q.problemN = q.problemK = 0;
  q.storageFormat = q.dataType = q.symmetry = 0;
  q.rhsShown = q.transposed = 0;
  for (int64_t& b : q.blockSize) b = 0;
  q.solveOption = 0;
}

std::string calledFrom() {
  const int64_t depth = zykdat_[dat::NENTRY];
  const int64_t id = depth > 0 && depth <= dat::STACK_MAX ? zykdat_[dat::STACK + depth] : 0;
  return routine_name(int(id));
}

}  // namespace zyk

using namespace zyk;

extern "C" {

void zyk__tableReset() {
  PerfRecord& p = perf_record();
  for (int row = 0; row < perf::ROWS; ++row) {
    zero_row(p.flops, row);
    zero_row(p.seconds, row);
    zero_row(p.rate, row);
  }
}

void zyk__tableResetLast() {
  PerfRecord& p = perf_record();
  zero_row(p.flops, perf::LAST);
  zero_row(p.seconds, perf::LAST);
  p.functionStart = dashboard_now();
}

void zyk__htmlrstart_(const int64_t* id) {
  Zykrpt& r = zykrpt_;
  PerfRecord& p = r.perf;
  r.currentRoutine = int32_t(*id - 1);
  p.routineStart = dashboard_now();
  p.ioAtStart = io_wait_now();
  p.dashAtStart = r.dashSeconds;
  p.routineEnd = p.ioAtEnd = 0.0;
  // Work reported by an earlier routine says nothing of this one.
  p.routineWork = 0.0;
  r.routineState = 0;
  p.currentFunction = p.previousFunction = perf::NONE;
  r.refreshSeconds[page::PERFORMANCE] = int32_t(ipar(P::NSREF));
  r.refreshPos[page::PERFORMANCE] = 0;
  zyk__tableReset();
  request_performance(1);
}

void zyk__htmlrwork_(const double* flops) { perf_record().routineWork = *flops; }

void zyk__htmlrend_() {
  Zykrpt& r = zykrpt_;
  PerfRecord& p = r.perf;
  p.routineEnd = dashboard_now();
  p.ioAtEnd = io_wait_now();
  p.dashAtEnd = r.dashSeconds;
  p.previousFunction = perf::NONE;
  r.refreshPos[page::PERFORMANCE] = 0;
  r.routineState = 1;
  request_performance(1);
  if (r.pic.array != nullptr) zyk__free_(r.pic.array);
  r.pic.array = nullptr;
}

void zyk__htmlfstart_(const int64_t* f) {
  if (*f < perf::FIRST_FUNCTION || *f > perf::LAST_FUNCTION) return;
  PerfRecord& p = perf_record();
  p.previousFunction = p.currentFunction;
  p.currentFunction = int32_t(*f);
  zero_row(p.flops, perf::LAST);
  zero_row(p.seconds, perf::LAST);
  p.functionStart = dashboard_now();
}

void zyk__htmlfend_(const double* flops) {
  Zykrpt& r = zykrpt_;
  PerfRecord& p = r.perf;
  const double now = dashboard_now();
  const int a = p.currentFunction;
  put(p.seconds[perf::LAST][perf::ALL], now - p.functionStart);
  put(p.flops[perf::LAST][perf::ALL], *flops);
  const bool fold = a >= perf::FIRST_FUNCTION && a <= perf::LAST_FUNCTION;
  for (int c = 0, n = used_columns(); c < n; ++c) {
    if (fold) {
      const double s = get(p.seconds[perf::LAST][c]), o = get(p.flops[perf::LAST][c]);
      add(p.seconds[a][c], s);
      add(p.flops[a][c], o);
      if (a != perf::ASM) {
        add(p.seconds[perf::TOTAL][c], s);
        add(p.flops[perf::TOTAL][c], o);
      }
      update_rate(a, c);
      update_rate(perf::TOTAL, c);
    }
    update_rate(perf::LAST, c);
  }
  // At most one write per refresh period: a browser cannot show more, and a
  // factorization ends a function at every block step.
  const double period = std::max(1, r.refreshSeconds[page::PERFORMANCE]);
  const bool due = a != perf::ASM && now - r.lastWrite[page::PERFORMANCE] >= period;
  request_performance(due ? 1 : 0);
}

void zyk__htmltstart_(const int64_t* t) {
  if (!valid_thread(*t)) return;
  const double now = dashboard_now();
  t_section_start[*t] = now;
  put(perf_record().seconds[perf::STARTS][*t + 1], now);
}

void zyk__htmltend_(const int64_t* t, const double* flops) {
  if (!valid_thread(*t)) return;
  PerfRecord& p = perf_record();
  add(p.seconds[perf::LAST][*t + 1], dashboard_now() - t_section_start[*t]);
  add(p.flops[perf::LAST][*t + 1], *flops);
}

void zyk__htmltupdate_(const int64_t* t, const double* flops, const double* seconds) {
  if (!valid_thread(*t)) return;
  PerfRecord& p = perf_record();
  add(p.seconds[perf::LAST][*t + 1], *seconds);
  add(p.flops[perf::LAST][*t + 1], *flops);
}

void zyk__htmlInput(const char* text) {
  PerfRecord& p = perf_record();
  p.noteSave = text;
  request_performance(1);
  p.noteSave = nullptr;
}

}  // extern "C"
