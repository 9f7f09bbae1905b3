// The system log: one informational line at the start and at the end of a
// run (IPRERR bit value 16), and a copy of the lines the system log file
// received during the run into the print output (IPRERR bit value 8).
#pragma once

#include <cstdint>
#include <ctime>

extern "C" {
// SECONDS < 0 records now as the start of the run and returns 0; otherwise
// prints the lines of the system log file stamped from the start (SECONDS 0)
// or from SECONDS ago, and returns their number; -1 when the log cannot be
// read (reported on standard output; the run goes on).
int64_t zyk__syslog_(const int64_t* seconds);
// Sends "ZYK:PID=<pid>:PPID=<ppid> TEXT" to the system log with priority
// LOG_INFO. TEXT is NUL-terminated; LEN is accepted and not used.
void zyk__sysmsg_(const char* text, const int64_t* len);
}

namespace zyk {

// The system log file the dump reads.
inline constexpr const char* kSystemLogFile = "/var/log/messages";

// The dump of the system log file PATH from START to NOW.
int64_t dump_system_log(const char* path, time_t start, time_t now);

// Where zyk__sysmsg_ sends its line; the system log by default. Tests
// replace it to see the lines.
using SystemLogSink = void (*)(const char* line);
extern SystemLogSink system_log_sink;

}  // namespace zyk
