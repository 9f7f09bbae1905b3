// A started library for the tests of the execution services: shared blocks,
// semaphore table and CPU worker threads, with a watchdog that ends a hung
// test instead of letting it block the run.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <unistd.h>

#include "exec/threads/dispatch.hpp"
#include "exec/threads/sem.hpp"
#include "exec/threads/threads.hpp"
#include "tests/started_tables.hpp"
#include "zykdef.hpp"

namespace zyk_test {

// Ends the process with a message when it is still alive after SECONDS.
class Watchdog {
 public:
  explicit Watchdog(int seconds) : thread_([this, seconds] {
    std::unique_lock<std::mutex> lock(m_);
    if (!cv_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) {
      std::fprintf(stderr, "WATCHDOG: test still running after %d seconds\n", seconds);
      std::fflush(nullptr);
      std::_Exit(3);
    }
  }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(m_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// In a death test: standard output joins standard error, unbuffered, so that
// the test sees what was printed in the order it was printed.
inline void merge_stdout() {
  dup2(2, 1);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
}

// The shared blocks and the semaphore table of a normally started run.
inline void start_tables() {
  zyk_test::make_started_tables();
  zyk::ipar(zyk::P::NUMAFX) = 0;  // no NUMA start ran: threads are not bound
  zyk__semini_();
}

// TEXT without the lines of the thread binding (" CPU thread n, PID=(...)
// is running on ..."), which carry kernel thread ids and are tested with the
// binding itself.
inline std::string without_binding_lines(const std::string& text) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(start, end - start);
    if (line.find(" is running on ") == std::string::npos) out += line;
    start = end;
  }
  return out;
}

// Starts MAXCPU-1 workers with ISYNC; returns what the start printed, without
// the binding lines.
inline std::string start_workers(int64_t maxcpu, int64_t isync = 0) {
  zyk::ipar(zyk::P::MAXCPU) = maxcpu;
  zyk::ipar(zyk::P::ISYNC) = isync;
  testing::internal::CaptureStdout();
  zyk__cpuini_();
  return without_binding_lines(testing::internal::GetCapturedStdout());
}

inline std::string stop_workers() {
  testing::internal::CaptureStdout();
  zyk__cpuend_();
  return testing::internal::GetCapturedStdout();
}

// A started run with workers; stopped and removed at the end of the test.
class Started : public testing::Test {
 protected:
  void start(int64_t maxcpu, int64_t isync = 0) {
    start_tables();
    start_workers(maxcpu, isync);
  }
  void TearDown() override {
    if (zykdat_[zyk::dat::INISEM] == 0) return;
    stop_workers();
    zyk__semend_();
  }
  Watchdog watchdog_{120};
};

}  // namespace zyk_test
