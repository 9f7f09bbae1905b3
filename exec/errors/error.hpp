// The fatal-error exit and the error reporting protocol.
//
// A routine that meets an error it cannot handle stores the error number in
// NERROR with up to nine integer (D1..D9) and nine real (R1..R9) detail words
// and then either returns to its caller, when IERROR is set, or enters the
// exit, which reports the error and ends the whole process. The exit may be
// entered from any thread.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "zykerr.hpp"

extern "C" {
// Reports the error in NERROR with its detail words and ends the run; never returns.
[[noreturn]] void zyk__eexit_();
// Stores ID as the current routine, NERR and D1, then enters the exit.
[[noreturn]] void zyk__eexit2_(const int64_t* id, const int64_t* nerr, const int64_t* d1);
}

namespace zyk {

// Exit status of every abnormal end of the process (-1).
inline constexpr int kFailureStatus = 255;

// Stores error NERR (NERROR; one of the err:: numbers) with its integer detail words D1.. and real
// detail words R1.. (at most nine each). Detail words not given keep their
// values, so a reporter may store some of them directly first.
void set_error(int nerr, std::initializer_list<int64_t> details = {},
               std::initializer_list<double> reals = {});

// The reporting protocol of every routine: records the error; with IERROR set
// returns 1, which the caller passes upward; otherwise ends the run.
int raise_error(int nerr, std::initializer_list<int64_t> details = {},
                std::initializer_list<double> reals = {});

// Records the error and ends the run whatever IERROR says.
[[noreturn]] void fatal_error(int nerr, std::initializer_list<int64_t> details = {},
                              std::initializer_list<double> reals = {});

// Flushes every output stream and ends the process at once with STATUS, from
// any thread: no end-of-run processing, no exit handlers.
[[noreturn]] void end_process(int status = kFailureStatus);

// True once a thread has entered the fatal-error exit: the end of the run
// that follows must not return to the calling program.
bool fatal_exit_active();

// The stop of a programming error: MESSAGE on standard error, then
// end_process with the failure status.
[[noreturn]] void stop_run(const char* message);

// The 8-character error name of error NERR ("PROFILE ", blank for numbers
// without a name), or nullptr outside 1..65.
const char* error_name(int64_t nerr);

}  // namespace zyk
