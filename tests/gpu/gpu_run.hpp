// Runs of the library on the emulated GPUs and the fake NVML, each in a
// forked child: the emulated device reads its ZYKEMU_* variables once per
// process, and a fatal exit ends the process.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "exec/threads/sem.hpp"
#include "gpu/placeholders.hpp"
#include "run/end.hpp"
#include "tests/started_tables.hpp"
#include "tests/exec/child.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"

namespace gpu_run {

using Vars = std::vector<std::pair<std::string, std::string>>;

inline bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The text from the first FROM through the end of the first TO after it.
inline std::string between(const std::string& text, const std::string& from, const std::string& to) {
  const size_t a = text.find(from);
  if (a == std::string::npos) return "";
  const size_t b = text.find(to, a);
  return b == std::string::npos ? text.substr(a) : text.substr(a, b + to.size() - a);
}

// The variables of the emulated GPUs and the fake NVML, then VARS.
inline void set_vars(const Vars& vars) {
  setenv("ZYKNVML", ZYK_FAKE_NVML_DIR, 1);
  unsetenv("ZYKNUMA");
  for (const auto& [k, v] : vars) setenv(k.c_str(), v.c_str(), 1);
}

// Ends the child with status kHung after SECONDS: a run that hangs fails its
// case instead of the whole program.
inline constexpr int kHung = 99;
inline void watchdog(int seconds) {
  std::thread([seconds] {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    std::fflush(nullptr);
    _exit(kHung);
  }).detach();
}

// The registration of a calling program without routines of its own.
inline int64_t register_program() {
  static const int64_t table[15] = {};
  int64_t libflg = 0;
  zyk__zykcso_(&libflg, table);
  return libflg;
}

// Starts the library (IOPT 0), runs BODY and ends the run, in a child.
inline zyk::test::ChildResult run(const Vars& vars, const std::function<void()>& body = [] {}) {
  return zyk::test::run_in_child([&] {
    set_vars(vars);
    const int64_t libflg = register_program(), iopt = 0;
    zyk__zykini_(&iopt, &libflg);
    body();
    zykend_();
  });
}

// The GPU threads alone, in a child: the tables and the semaphores made,
// BEFORE run, then the selection, the threads started, BODY, and the
// threads stopped.
inline zyk::test::ChildResult threads(const Vars& vars, const std::function<void()>& before,
                                      const std::function<void()>& body) {
  return zyk::test::run_in_child([&] {
    set_vars(vars);
    register_program();
    zyk_test::make_started_tables();
    zyk__semini_();
    before();
    zyk__getgpu_();
    zyk__gpuini_();
    body();
    zyk__gpuend_();
  });
}

}  // namespace gpu_run
