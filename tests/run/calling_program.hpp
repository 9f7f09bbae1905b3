// A calling program as the start-up tests see it: its initialiser zykini_ /
// zykin2_ starts the library, and the library's calls to the routines of the
// start, the end and the resource controller are recorded in order (the test
// programs are linked with -Wl,--wrap for each of them).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
void zykini_();
void zykin2_(const int64_t* iopt);
}

namespace zyk::test {

// One recorded call: the routine's name (without "zyk__" and the trailing
// underscore), INIZYK at the call, and its first argument where it has one.
struct Call {
  std::string name;
  int64_t inizyk;
  int64_t arg;
};

std::vector<Call>& calls();
// The names of the calls since the last clear, in order.
std::vector<std::string> call_names();
// The first argument of the first call of NAME, or -1.
int64_t first_arg(const std::string& name);
bool called(const std::string& name);
// INIZYK at the first call of NAME, or -1.
int64_t inizyk_at(const std::string& name);

// The names of NAMES in the order of the trace, each where it first occurs
// (names not called are left out).
std::vector<std::string> order_of(const std::vector<std::string>& names);

}  // namespace zyk::test
