// Helpers shared by the tests of the execution services.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace test_util {

// What F printed on standard output.
template <class F>
std::string captured(F f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

// The end of a run by the error exit: any status but success.
inline bool failed(int status) { return !(WIFEXITED(status) && WEXITSTATUS(status) == 0); }

// In a death test: standard output goes unbuffered to standard error, so
// that the messages and the error report are matched in the order written.
inline void output_to_stderr() {
  std::fflush(stdout);
  dup2(2, 1);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
}

}  // namespace test_util
