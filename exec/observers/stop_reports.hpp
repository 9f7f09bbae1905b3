// The report that a stop of the execution services prints before it ends the
// run (an invalid routine id, a routine popped off the stack out of turn, a
// semaphore missing from its table): the usage summary of the routines
// called. The summary is a report of the layers above the services, so the
// start-up of the run registers it here (run/observers.cpp); a stop before
// that prints none.
#pragma once

#include <cstdint>

namespace zyk {

struct StopReports {
  // The usage summary of every routine called in the run, on unit LU.
  void (*usage_summary)(int64_t lu);
};

// Filled by the start-up of the run on the parent, before any worker thread
// starts (a later start finds it filled and writes nothing); read only by
// the stops.
inline StopReports stop_reports{[](int64_t) {}};

}  // namespace zyk
