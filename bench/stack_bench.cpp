// Cost of a routine-stack push and pop pair, with timing off and on.
//   internal routines: LOGTIM 1 (no bit value 2) is off, LOGTIM 3 is on;
//   user routines:     LOGTIM 0 is off, LOGTIM 1 is on.
// With timing on each pair reads the wall clock and the process times twice.
#include <chrono>
#include <cstdio>

#include "bench/bench_args.hpp"
#include "exec/calls/stack.hpp"
#include "zykdef.hpp"

namespace {

double ns_per_pair(int64_t id, bool internal, long n) {
  const auto t0 = std::chrono::steady_clock::now();
  for (long i = 0; i < n; ++i) {
    if (internal) {
      zyk__push3_(&id);
      zyk__pop3_(&id);
    } else {
      zyk__push_(&id);
      zyk__pop_(&id);
    }
  }
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(t1 - t0).count() / double(n);
}

}  // namespace

int main(int argc, char** argv) {
  zyk_bench::Args(argc, argv, "").done();
  int64_t mode = 0;
  zyk__inicom_(&mode);
  zyk::set_startup_state(5);
  zyk::ipar(zyk::P::IWATCH) = 0;
  struct Case {
    const char* what;
    int64_t id, logtim;
    bool internal;
    long n;
  } cases[] = {
      {"internal push3/pop3, timing off (LOGTIM 1)", 300, 1, true, 200000000},
      {"internal push3/pop3, timing on  (LOGTIM 3)", 300, 3, true, 2000000},
      {"user push/pop,       timing off (LOGTIM 0)", 18, 0, false, 200000000},
      {"user push/pop,       timing on  (LOGTIM 1)", 18, 1, false, 2000000},
  };
  std::printf("%-46s %12s\n", "routine-stack pair", "ns per pair");
  for (const auto& c : cases) {
    zyk::ipar(zyk::P::LOGTIM) = c.logtim;
    ns_per_pair(c.id, c.internal, c.n / 100);  // warm up
    std::printf("%-46s %12.2f\n", c.what, ns_per_pair(c.id, c.internal, c.n));
  }
  return 0;
}
