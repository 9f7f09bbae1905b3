// The report routine's timer record TSUB and the reading of the timer of the
// call that a report belongs to.
//
// The routine-stack push starts a six-word timer record for every level (the
// level of a user operation, and of internal routines when LOGTIM asks for
// them). Reading it gives, in words 1 to 3, the user CPU, system CPU and wall
// seconds since that timer was last read, and in words 4 to 6 the same since
// the routine entered; the reading also makes "now" the start of the next
// delta. So an END banner shows the whole call, and each progress line the
// time since the previous report of the same call.
#pragma once

#include <array>

#include "zykdef.hpp"

namespace zyk::report {

// A timer reading; element i is word i + 1 of the record.
using Tsub = std::array<double, kTimerWords>;

// The figures of a reading, as the reports print them.
inline double cpu_delta(const Tsub& t) { return t[0] + t[1]; }
inline double cpu_total(const Tsub& t) { return t[3] + t[4]; }
inline double wall_delta(const Tsub& t) { return t[2]; }
inline double wall_total(const Tsub& t) { return t[5]; }

// Reads the timer of the current level of the parent's routine stack into
// OUT. With an empty stack (LOGTIM <= 0 keeps none) there is no timer of the
// call: OUT is all zero and false is returned. Parent thread only.
bool read_call_timer(Tsub& out);

// TSUB: the report routine's own record, filled by read_tsub() and kept until
// the next reading. Parent thread only.
const Tsub& read_tsub();
const Tsub& tsub();

}  // namespace zyk::report
