// The peer's best thread count. A threaded BLAS or LAPACK call is not
// always fastest on every core: the band factor dpbtrf, whose steps are
// small, is fastest on a few threads, and on a loaded machine an OpenMP
// peer whose threads outnumber the cores it gets slows down many times. A
// bench that compares with the peer "at its full speed" scans the thread
// counts with the library idle and compares with the fastest.
#pragma once

#include <cstdio>
#include <utility>
#include <vector>

#include "bench/peer_check.hpp"

namespace zyk_bench {

struct ThreadScan {
  int best = 1;         // the fastest thread count
  double seconds = -1;  // its median seconds alone, timed again after the scan
  std::vector<std::pair<int, double>> runs;  // every count tried, with its seconds
};

// The counts 1, 2, 3, 4, 6, 8, 12, 16, ... up to ALL (ALL itself last).
inline std::vector<int> thread_counts(int all) {
  std::vector<int> c;
  for (int t = 1; t < all; t = t < 4 ? t + 1 : t + t / 2) c.push_back(t);
  c.push_back(all);
  return c;
}

// TIMED(threads) returns the seconds of one peer call on that many threads;
// each count is called once untimed (the BLAS starts its threads), then
// timed REPEATS times alone (the median kept). The scan stops after two
// counts in a row more than 1.5 times slower than the best so far.
template <class F>
ThreadScan scan_peer_threads(F&& timed, int all, int repeats = 1) {
  ThreadScan s;
  int slower = 0;
  for (int t : thread_counts(all)) {
    timed(t);
    const double sec = peer_alone([&] { return timed(t); }, repeats);
    s.runs.push_back({t, sec});
    if (s.seconds < 0 || sec < s.seconds) {
      s.best = t;
      s.seconds = sec;
    }
    slower = sec > 1.5 * s.seconds ? slower + 1 : 0;
    if (slower == 2) break;
  }
  // The fastest of single noisy calls is faster than the count's typical
  // call: timed again, three calls, so that the rate alone the rounds are
  // held to is the count's median and not the luckiest call of the scan.
  s.seconds = peer_alone([&] { return timed(s.best); }, 3);
  return s;
}

// "  peer NAME alone: t threads R UNIT, ...; the fastest on B threads" for
// WORK units of work.
inline void print_scan(const char* name, double work, const char* unit, const ThreadScan& s) {
  std::printf("  peer %s alone (idle library) by threads:", name);
  for (const auto& [t, sec] : s.runs) std::printf(" %d: %.1f", t, work / sec);
  std::printf(" %s; the fastest on %d threads\n", unit, s.best);
}

}  // namespace zyk_bench
