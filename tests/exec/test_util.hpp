// Helpers shared by the tests of the execution services.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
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

// A directory of the test process's own, removed when the process ends
// normally (not by a forked child of a death test).
class ScratchDir {
 public:
  static const std::string& path() {
    static ScratchDir dir;
    return dir.path_;
  }

 private:
  ScratchDir() : owner_(getpid()), path_(testing::TempDir() + "zyk_exec_" + std::to_string(owner_) + "/") {
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (getpid() == owner_) std::filesystem::remove_all(path_, ignored);
  }
  pid_t owner_;
  std::string path_;
};

// A file NAME with TEXT in the scratch directory; returns its path.
inline std::string scratch_file(const char* name, const std::string& text) {
  const std::string path = ScratchDir::path() + name;
  std::ofstream(path) << text;
  return path;
}

}  // namespace test_util
