// Cost of a dashboard page request with nothing due, as every timed routine
// makes at its entry and exit: the request marks its page, Dashboard and
// GPU-Dyn. and finds no page whose period has passed. Peers in the same run:
// one read of the wall clock (the request's own floor) and the request with
// the scheduler switched off (IWATCH bit 1 clear).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/bench_args.hpp"
#include "dashboard/dashboard.hpp"
#include "exec/calls/timers.hpp"
#include "exec/threads/sem.hpp"
#include "zykdef.hpp"

namespace {

template <class F>
double ns_per_call(F f, long n) {
  const auto t0 = std::chrono::steady_clock::now();
  for (long i = 0; i < n; ++i) f();
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(t1 - t0).count() / double(n);
}

volatile double g_sink;

}  // namespace

int main(int argc, char** argv) {
  zyk_bench::Args(argc, argv, "").done();
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("zykdash_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  setenv("ZYKHTML", dir.c_str(), 1);
  const int64_t mode = 0;
  zyk__inicom_(&mode);
  zyk::set_startup_state(5);
  zyk__semini_();
  zyk::ipar(zyk::P::IWATCH) = 1;
  zyk::ipar(zyk::P::NSUPD) = 1000000;  // nothing becomes due while the loop runs
  zyk__htmlini_();
  const int64_t calls = 11, urgency = 0;
  zyk__htmlupdate_(&calls, &urgency);  // writes what the start left changed

  constexpr long n = 20000000;
  auto request = [&] { zyk__htmlupdate_(&calls, &urgency); };
  auto clock = [] { g_sink = zyk__gettimeofday_(); };
  request();
  const double due_none = ns_per_call(request, n);
  const double clock_ns = ns_per_call(clock, n);
  zyk::ipar(zyk::P::IWATCH) = 2;
  const double off = ns_per_call(request, n);
  zyk::ipar(zyk::P::IWATCH) = 1;

  std::printf("%-52s %10s %10s\n", "dashboard request", "ns/call", "ratio");
  std::printf("%-52s %10.2f %10.2f\n", "zyk__htmlupdate_(11, 0), nothing due", due_none, 1.0);
  std::printf("%-52s %10.2f %10.2f\n", "peer: one wall-clock read (zyk__gettimeofday_)", clock_ns,
              due_none / clock_ns);
  std::printf("%-52s %10.2f %10.2f\n", "peer: scheduler off (IWATCH bit 1 clear)", off, due_none / off);
  zyk__htmlend_();
  zyk__semend_();
  fs::remove_all(dir);
  return due_none < 100.0 ? 0 : 1;
}
