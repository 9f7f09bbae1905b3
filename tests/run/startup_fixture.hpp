// A calling program that starts and ends the library in the test process:
// what the library printed on standard output, and the parameter words.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "calling_program.hpp"
#include "exec/text/units.hpp"
#include "run/end.hpp"
#include "zykdef.hpp"

namespace zyk::test {

// What F printed on standard output.
inline std::string printed(const std::function<void()>& f) {
  testing::internal::CaptureStdout();
  f();
  unit_flush(kUnitStdout);
  return testing::internal::GetCapturedStdout();
}

// Starts the library as the program's initialiser does (IOPT 0 by zykini_);
// returns what the start printed. The call record starts afresh.
inline std::string start(int64_t iopt = 0) {
  calls().clear();
  return printed([&] { zykin2_(&iopt); });
}

inline std::string end() {
  calls().clear();
  return printed(zykend_);
}

// Words FIRST .. LAST of zyki8_.
inline std::vector<int64_t> words(int first, int last) {
  return std::vector<int64_t>(zyki8_ + first, zyki8_ + last + 1);
}

inline int64_t in_use(int k) { return zyki8_[i8::IN_USE - 1 + k]; }

inline bool has_line(const std::string& text, const std::string& regex) {
  return std::regex_search(text, std::regex("(^|\n)" + regex + "\n"));
}

inline std::string number(int64_t v, int width) {
  std::string s = std::to_string(v);
  return std::string(std::max<int>(0, width - int(s.size())), ' ') + s;
}

}  // namespace zyk::test
