// Start of a run for the benchmarks: shared blocks, semaphore table and
// MAXCPU-1 CPU worker threads; a clock and the median of a sample.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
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

inline double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

}  // namespace zyk_bench
