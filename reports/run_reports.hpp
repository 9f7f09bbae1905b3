// The reports of the end of a run and of the SHOW cards: the routine usage
// summary and the entry-parameter trace, the parameter listings and the
// open-file and I/O report (the attribute-list dumps and the largest problem
// of the run are in files/list_dumps.hpp). Each writes to the print unit it
// is given and returns nothing: a failed write leaves its status in IOSTAT
// like any other write statement.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "zykdef.hpp"
#include "zyknamc.hpp"

extern "C" {
// MODE 1: the usage summary of every routine called in the run, on unit LU.
// Any other MODE: the trace of the user call in progress and its arguments.
void zyk__prtsub_(const int64_t* lu, const int64_t* mode);

// Every listed parameter by group, on unit LU.
void zyk__prtzyk_(const int64_t* lu);
// The parameters that differ from their values at the end of start-up (the
// defaults before it); returns 1 when one was listed, else 0.
int64_t zyk__prtmod_(const int64_t* lu);

// The open library files and the I/O statistics of the run, on unit LU.
void zyk__prtfil_(const int64_t* lu);
}

namespace zyk::report {

// The statistics of one routine id. Worker threads raise the call counts and
// the operation total by atomic additions while others read them, so they are
// read by atomic loads; the times are the parent's own.
struct RoutineStats {
  int64_t parent = 0, worker = 0;
  double user = 0.0, sys = 0.0, wall = 0.0, ops = 0.0;
  double cpu() const { return user + sys; }
};

inline RoutineStats routine_stats(int id) {
  auto load = [](auto& word) { return std::atomic_ref(word).load(std::memory_order_relaxed); };
  RoutineStats s;
  s.parent = load(zykdat_[dat::CALLS_PARENT + id]);
  s.worker = load(zykdat_[dat::CALLS_WORKER + id]);
  s.user = zykdr8_[dr8::TIME_USER + id];
  s.sys = zykdr8_[dr8::TIME_SYS + id];
  s.wall = zykdr8_[dr8::TIME_WALL + id];
  s.ops = load(zykdr8_[dr8::REPORT_TABLE + id]);
  return s;
}

// Calls F(id) for every routine called so far, in the order of first calls.
template <class F>
void for_each_called(F&& f) {
  const int64_t n = std::clamp<int64_t>(std::atomic_ref(zykdat_[dat::NCALLED]).load(std::memory_order_acquire),
                                        0, rid::LAST_ID);
  for (int64_t i = 1; i <= n; ++i) {
    const int64_t id = std::atomic_ref(zykdat_[dat::CALL_ORDER + i]).load(std::memory_order_relaxed);
    if (id >= 1 && id <= rid::LAST_ID) f(int(id));
  }
}

// The usage summary for a run that has used CPU_RUN seconds of CPU and
// WALL_RUN seconds of wall time since start-up (zyk__prtsub_ reads them from
// the run timer).
void usage_summary(int64_t lu, double cpu_run, double wall_run);

// The entry-parameter trace of the current user call.
void entry_trace(int64_t lu);

}  // namespace zyk::report
