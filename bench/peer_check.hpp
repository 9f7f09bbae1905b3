// The peer at its full speed. A bench that compares the library with a peer
// (a BLAS or LAPACK call on all cores, dd reading a file) times the same
// peer call in two settings:
//   alone: the library idle, its workers parked on their semaphores or not
//          yet started, no call of the library open and no transfer in
//          flight;
//   in the rounds: alternating with the library's calls, as the ratios are
//          measured.
// Both rates are printed side by side, and a warning when they differ by
// more than 10 %: then something in the run (spinning workers, transfers
// still in flight, the BLAS threads of the peer fighting the library's, or
// another program's load) keeps the peer from its full speed, and the
// ratios of that run are not against it.
//
// The peer runs as it would in a program of its own, at the OpenMP run
// time's default wait policy (see blas_at_default_wait_policy).
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "exec/threads/dispatch.hpp"

namespace zyk_bench {

// The rates in the rounds and alone may differ by this share of the rate
// alone before the bench warns.
inline constexpr double kPeerTolerance = 0.10;

// Median seconds of REPEATS calls of TIMED (which returns its own seconds:
// it may prepare its operands outside the time it reports) with the library
// idle. Says so when the library's workers are spinning, which is no idle
// library.
template <class F>
double peer_alone(F&& timed, int repeats = 3) {
  if (zyk::spinning()) std::printf("  the library's workers are spinning: the peer alone is not alone\n");
  std::vector<double> s;
  for (int r = 0; r < repeats; ++r) s.push_back(timed());
  std::sort(s.begin(), s.end());
  return s[s.size() / 2];
}

// The peer alone once more after the rounds, BEFORE seconds its median
// before them: the machine drifts over a run (its clock under a sustained
// load, the page cache, other tenants), and the peer alone on both sides of
// the rounds sees the machine the rounds saw. Prints both rates for WORK
// units of work and returns the mean of the two medians.
template <class F>
double peer_alone_after(const char* name, double work, const char* unit, double before, F&& timed,
                        int repeats = 3) {
  const double after = peer_alone(std::forward<F>(timed), repeats);
  std::printf("  peer %s alone: %.1f %s before the rounds, %.1f after them\n", name, work / before, unit,
              work / after);
  return 0.5 * (before + after);
}

// After a peer call, outside its time: the OpenMP threads of a threaded
// BLAS spin for a while after their parallel region before they sleep
// (about 10 ms a thread at the run time's default policy, 0.15 s of CPU
// over a second after a call on 15 threads). A library call started at
// once shares the cores with them; a short call (a solve of milliseconds)
// loses most of its cores to them. The bench lets them park first.
inline void let_peer_threads_park() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

// One timed call of a callable that returns nothing: its seconds.
template <class F>
double timed_seconds(F&& call) {
  const auto t0 = std::chrono::steady_clock::now();
  std::forward<F>(call)();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// True when the rates of ROUNDS_S and ALONE_S seconds differ by more than
// the tolerance.
inline bool peer_differs(double rounds_s, double alone_s) {
  if (!(rounds_s > 0) || !(alone_s > 0)) return false;
  return std::abs(alone_s / rounds_s - 1.0) > kPeerTolerance;
}

// "  peer NAME: R UNIT in the rounds, A alone (idle library)" for WORK units
// of work (e.g. flops·1e-9 for GFLOP/s, MB for MB/s) done in ROUNDS_S (the
// median of the rounds) and ALONE_S seconds, and the warning when they
// differ by more than the tolerance (print_peer_warning: the warning alone, for a
// table that prints the rates itself).
inline void print_peer_warning(const char* name, double rounds_s, double alone_s) {
  if (peer_differs(rounds_s, alone_s))
    std::printf("  WARNING: peer %s ran %.0f %% %s in the rounds than alone: the ratios of this run are "
                "not against its full speed\n",
                name, 100.0 * std::abs(alone_s / rounds_s - 1.0), rounds_s > alone_s ? "slower" : "faster");
}
inline void print_peer(const char* name, double work, const char* unit, double rounds_s, double alone_s) {
  std::printf("  peer %s: %.1f %s in the rounds, %.1f alone (idle library)\n", name, work / rounds_s,
              unit, work / alone_s);
  print_peer_warning(name, rounds_s, alone_s);
}

// The seconds of the calls of an alternation (below).
struct Alternation {
  double alone = 0;                      // the peer alone: the median of its calls
  std::vector<double> peer;              // the peer in the rounds, one per round
  std::vector<std::vector<double>> lib;  // each library call, one per round
  double peer_median() const { return median_of(peer); }
  double lib_median(size_t k) const { return median_of(lib[k]); }
  static double median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
  }
};

// REPEATS calls of PEER alone (the library idle), then ROUNDS rounds of PEER
// and every call of LIBRARY, the peer first in the even rounds and last in
// the odd ones, so that neither always follows the other. Each callable
// returns the seconds of its call.
inline Alternation alternate(const std::function<double()>& peer,
                             const std::vector<std::function<double()>>& library, int rounds,
                             int repeats = 2) {
  Alternation a;
  a.alone = peer_alone(peer, repeats);
  a.lib.resize(library.size());
  for (int r = 0; r < rounds; ++r) {
    if (r % 2 == 0) a.peer.push_back(peer());
    for (size_t k = 0; k < library.size(); ++k) a.lib[k].push_back(library[k]());
    if (r % 2 == 1) a.peer.push_back(peer());
  }
  return a;
}

// The process's CPU seconds (every thread, user and system) over one second
// of wall time in which the bench calls nothing. Right after a library call
// it is what the library's threads take between calls: the peer shares the
// cores with it.
inline double idle_cpu_seconds() {
  const auto cpu = [] {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
  };
  const double c0 = cpu();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  return cpu() - c0;
}
inline void print_idle_cpu(const char* after) {
  std::printf("  process CPU over a second of idle after %s: %.3f s\n", after, idle_cpu_seconds());
}

// The load average over the last minute, as the machine reports it (-1
// when it cannot be read).
inline double load_average() {
  double l[1] = {-1};
  return getloadavg(l, 1) == 1 ? l[0] : -1;
}

// The load at which a bench refuses to report: another program's threads
// take the cores from the peer and the library in different measures, so
// that a ratio measured then is against neither's full speed.
inline constexpr double kLoadedMachine = 2.0;

// A bench's run on a quiet machine. Made once the arguments are read and
// before anything is measured: prints the load average at the start, and
// ends the run (exit status 3) when it is kLoadedMachine or more, unless the
// environment has ZYK_BENCH_LOADED=1 (then the figures are printed as
// measured under that load). Prints the load average at the end as it goes.
class LoadWatch {
 public:
  LoadWatch() {
    const double load = load_average();
    std::printf("load average at the start %.2f\n", load);
    if (load < kLoadedMachine) return;
    const char* asked = std::getenv("ZYK_BENCH_LOADED");
    if (asked != nullptr && std::string_view(asked) == "1") {
      std::printf("  measured at that load (ZYK_BENCH_LOADED=1): the ratios are not against a quiet peer\n");
      return;
    }
    std::fflush(stdout);
    std::fprintf(stderr,
                 "the load average is %.2f, %.0f or more: another program shares the cores and the ratios would "
                 "not be against the peer's full speed; run on a quiet machine, or set ZYK_BENCH_LOADED=1 to "
                 "measure at this load\n",
                 load, kLoadedMachine);
    std::exit(3);
  }
  ~LoadWatch() { std::printf("load average at the end %.2f\n", load_average()); }
  LoadWatch(const LoadWatch&) = delete;
  LoadWatch& operator=(const LoadWatch&) = delete;
};

// The BLAS threads at the OpenMP run time's default wait policy: a policy
// given in the environment is taken off and the bench starts again without
// it (the run time reads it once, as it loads), since the passive one slows
// the OpenMP build of OpenBLAS several times and the peer would not run at
// its full speed. Called first in main, before the library starts.
inline void blas_at_default_wait_policy(char** argv) {
  const char* w = std::getenv("OMP_WAIT_POLICY");
  if (w == nullptr) return;
  std::fprintf(stderr, "OMP_WAIT_POLICY=%s taken off: the peer runs at the OpenMP default\n", w);
  unsetenv("OMP_WAIT_POLICY");
  execv("/proc/self/exe", argv);
  std::perror("execv /proc/self/exe");
  std::exit(2);
}

}  // namespace zyk_bench
