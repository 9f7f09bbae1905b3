// Post -> sync latency of the CPU task dispatch: P empty tasks posted with
// zyk__par_, zyk__run_, zyk__sync_, for P = 1..15, in semaphore mode and in
// spin mode. Prints the median and mean microseconds of one round.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_start.hpp"
#include "exec/threads/dispatch.hpp"

namespace {

void empty_task() {}

double round_us(int64_t tasks) {
  const double t0 = zyk_bench::now_us();
  const int64_t none = 0;
  for (int64_t t = 2; t <= tasks + 1; ++t) zyk__par_(&t, &none, reinterpret_cast<zyk_task_t>(empty_task));
  zyk__run_();
  zyk__sync_();
  return zyk_bench::now_us() - t0;
}

}  // namespace

int main(int argc, char** argv) {
  zyk_bench::Args args(argc, argv, "[rounds]");
  const int rounds = int(args.number(2000, 1, INT32_MAX));
  args.done();
  zyk_bench::start_run(16);
  std::printf("\npost->sync latency of one round of P empty tasks (microseconds, %d rounds)\n", rounds);
  std::printf("%4s   %12s %12s   %12s %12s\n", "P", "sem median", "sem mean", "spin median", "spin mean");
  double median[2][16], mean[2][16];
  for (int spin = 0; spin < 2; ++spin) {
    zyk::ipar(zyk::P::ISYNC) = spin;
    if (spin) zyk__spin_();
    for (int64_t p = 1; p <= 15; ++p) {
      for (int i = 0; i < rounds / 10; ++i) round_us(p);  // warm-up
      std::vector<double> t(rounds);
      double sum = 0;
      for (int i = 0; i < rounds; ++i) sum += t[i] = round_us(p);
      median[spin][p] = zyk_bench::median(t);
      mean[spin][p] = sum / rounds;
    }
    if (spin) zyk__stop_();
  }
  for (int64_t p = 1; p <= 15; ++p)
    std::printf("%4lld   %12.2f %12.2f   %12.2f %12.2f\n", static_cast<long long>(p), median[0][p], mean[0][p],
                median[1][p], mean[1][p]);
  zyk::ipar(zyk::P::ISYNC) = 0;
  zyk_bench::end_run();
  return 0;
}
