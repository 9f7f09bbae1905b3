// Timers and clocks. A timer record is six reals: CPU user, CPU system and
// wall seconds at the last reading, then the same at the start. A reading
// gives six reals: the three intervals since the last reading, then the three
// since the start. CPU times come from the process times, wall time from the
// system clock; with LOGTIM <= 0 records carry wall time only.
#pragma once

#include <cstdint>

extern "C" {
// Wall-clock seconds since the epoch (microsecond resolution); 0.0 when the
// clock cannot be read. The status goes to IOSTAT.
double zyk__gettimeofday_();
void zyk__waltim_(double* wall);

// PAIR := the process CPU user and system seconds. On machine types 1 and 2
// (ITPCPU) the process times include every thread, and a worker thread reads
// (0, 0) so that nothing is counted twice.
void zyk__times(double* pair);
// zyk__times plus, on other machine types, what the started CPU workers and
// the running I/O threads reported; the result is user + system.
double zyk__etime_(double* pair);
void zyk__cputim_(double* user, double* sys);

// Starts the timer record REC.
void zyk__timset_(double* rec);
// Reads REC into RES and makes now its last reading. Negative intervals (a
// failed reading, a clock that went back) are clipped to 0.
void zyk__timget_(double* res, double* rec);

// User entry: CPU and wall seconds since start-up and the accumulated I/O
// wait seconds.
void zyktim_(double* cpu, double* wall, double* iowait);

// OP 1 at the start of a wait for interactive input, 2 at its end: the wait
// is added to the input total (input_wait_seconds).
void zyk__intime_(const int64_t* op);

// DATE := (day, month 1-12, year), TIME := (hour, minute, second), local time.
void zyk__date_(int64_t* date, int64_t* time);
}

namespace zyk {
// The run's total of seconds spent waiting for interactive input (zyk__intime_),
// which the dashboard shows.
double& input_wait_seconds();
}  // namespace zyk
