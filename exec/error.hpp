// The fatal-error exit and the error reporting protocol.
#pragma once

#include <cstdint>
#include <initializer_list>

extern "C" {
// Reports the error in NERROR with its detail words and ends the run; never returns.
[[noreturn]] void zyk__eexit_();
// Stores ID as the current routine, NERR and D1, then enters the exit.
[[noreturn]] void zyk__eexit2_(const int64_t* id, const int64_t* nerr, const int64_t* d1);
}

namespace zyk {

// Stores error NERR (NERROR) with its integer detail words D1.. and real
// detail words R1.. (at most nine each).
void set_error(int nerr, std::initializer_list<int64_t> details = {},
               std::initializer_list<double> reals = {});

// The reporting protocol of every routine: records the error; with IERROR set
// returns 1, which the caller passes upward; otherwise ends the run.
int raise_error(int nerr, std::initializer_list<int64_t> details = {},
                std::initializer_list<double> reals = {});

// Records the error and ends the run whatever IERROR says.
[[noreturn]] void fatal_error(int nerr, std::initializer_list<int64_t> details = {},
                              std::initializer_list<double> reals = {});

}  // namespace zyk
