// The initialiser of a calling program, as the tests supply it: it registers
// 15 user routines that record how they were called.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
void zykini_();
void zykin2_(const int64_t* iopt);
}

namespace test_initialiser {

// The last call of a registered routine: its routine id and the addresses
// it received.
struct Call {
  int64_t id = 0;
  std::vector<void*> args;
};
extern Call last_call;

// LIBFLG as the registration returned it.
extern int64_t libflg;

}  // namespace test_initialiser
