// The end of a run: the end-of-run reports, the stop of every thread the
// library started, the return of the memory pool, the removal of the
// semaphores, and the clearing of the integer parameters (words 512-698 of
// zyki8_), after which the library counts as not started.
#pragma once

extern "C" {
// User entry (routine id 128).
void zykend_();
// The same body for the fatal-error exit, without the routine-stack
// bookkeeping.
void zyk__zykend_();
}

namespace zyk {
// Puts the two ends above into the table through which the fatal exit and
// the layers below reach them (exec/observers/run_end.hpp).
void install_run_end();
}  // namespace zyk
