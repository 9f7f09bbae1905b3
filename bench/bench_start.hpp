// Start of a run for the benchmarks: shared blocks, semaphore table and
// MAXCPU-1 CPU worker threads; a clock and the median of a sample.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "exec/threads/sem.hpp"
#include "exec/threads/threads.hpp"
#include "zykdef.hpp"

namespace zyk_bench {

inline void start_run(int64_t maxcpu) {
  const int64_t mode = 0;
  zyk__inicom_(&mode);
  zyk::set_startup_state(5);
  zyk__semini_();
  zyk::ipar(zyk::P::MAXCPU) = maxcpu;
  zyk__cpuini_();
}

inline void end_run() {
  zyk__cpuend_();
  zyk__semend_();
}

inline double now_us() {
  using namespace std::chrono;
  return duration<double, std::micro>(steady_clock::now().time_since_epoch()).count();
}

// dd with a fixed argument vector (no shell); its wall seconds, -1 when it
// could not be run or failed.
inline double run_dd(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const double t0 = now_us();
  if (posix_spawnp(&pid, "dd", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return (now_us() - t0) / 1e6;
}

inline double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

}  // namespace zyk_bench
