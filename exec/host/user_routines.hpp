// The call of a registered user routine by its routine id. The calling
// program registers 15 routines before start-up (zyk__zykcso_); the library
// calls them back by id, 133 (rsublk_) to 147 (addpar_).
#pragma once

#include <cstdint>

extern "C" {
// Calls the user routine of routine id *ID with the argument addresses that
// follow, passing on exactly the number its id prescribes: 9 for ids 133-137,
// 7 for 138-139, 4 for 140-141, 13 for 142-143, 11 for 144-145, 2 for 146,
// and for 147 the id's address followed by 13 addresses (callers of 147 pass
// all 13). An id outside 133..147, or one with no routine registered, ends
// the run with error 56 whatever IERROR says. Pushes nothing on the routine
// stack: the callers do.
void zyk__zykusr_(const int64_t* id, ...);
}

namespace zyk {
// Number of argument addresses the routine of id ID receives (0 outside
// 133..147); for 147 the id's own address counts as the first.
int user_routine_arguments(int64_t id);
}  // namespace zyk
