// A library started by the program's own initialiser, with MAXCPU threads
// and a small pool, ended when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "app/gridranger.hpp"
#include "exec/update.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"

namespace gridranger_test {

inline int64_t param(const char* name) {
  int64_t v = 0;
  zykigt_(name, &v, std::strlen(name));
  return v;
}
inline void set_param(const char* name, int64_t v) { zykist_(name, &v, std::strlen(name)); }

// The base of the memory pool, as the program reads it (MEMPTR).
inline double* pool() { return reinterpret_cast<double*>(param("MEMPTR")); }

class StartedProgram : public testing::Test {
 protected:
  void TearDown() override {
    testing::internal::CaptureStdout();
    zykend_();
    testing::internal::GetCapturedStdout();
  }

  // Starts the library (once) and runs it with MAXCPU threads.
  static void start(int64_t maxcpu) {
    testing::internal::CaptureStdout();
    if (zyk::startup_state() == 0) zykini_();
    set_param("MAXCPU", maxcpu);
    set_param("MAXMD", int64_t(1) << 22);
    const int64_t restart = zyk::update_flags::RESTART;
    zyk__update_(&restart);
    testing::internal::GetCapturedStdout();
  }
};

}  // namespace gridranger_test
