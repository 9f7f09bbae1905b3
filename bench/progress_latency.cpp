// Wake latency of the progress words: the parent and CPU worker 1 publish a
// counter to each other in turn (ping-pong); half the round trip is the time
// from a publication to the waiter's return, for kinds 0, 1 and 2.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_start.hpp"
#include "exec/threads/dispatch.hpp"
#include "exec/threads/progress.hpp"

namespace {

int64_t& ping() { return zykpoll_[zyk::poll::PIVOT + 1]; }  // published by worker 1
int64_t& pong() { return zykpoll_[zyk::poll::PIVOT + 0]; }  // published by the parent

void answer(const int64_t* kind, const int64_t* rounds) {
  for (int64_t r = 1; r <= *rounds; ++r) {
    zyk::wait_progress(pong(), r, *kind, 1, 0);
    zyk::publish_progress(ping(), r, *kind, 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  zyk_bench::Args args(argc, argv, "[rounds]");
  const int64_t rounds = args.number(20000);
  args.done();
  zyk_bench::start_run(2);
  std::printf("\nprogress-word wake latency (microseconds, half a round trip, %lld round trips)\n",
              static_cast<long long>(rounds));
  std::printf("%6s   %10s %10s\n", "kind", "median", "mean");
  for (int64_t kind = 0; kind <= 2; ++kind) {
    zyk__valini_();
    ping() = pong() = 0;
    zykargs_[0] = kind;
    zykargs_[1] = rounds;
    const int64_t task = 2, two = 2;
    zyk__par_(&task, &two, reinterpret_cast<zyk_task_t>(answer), &zykargs_[0], &zykargs_[1]);
    zyk__run_();
    std::vector<double> t(rounds);
    double sum = 0;
    for (int64_t r = 1; r <= rounds; ++r) {
      const double t0 = zyk_bench::now_us();
      zyk::publish_progress(pong(), r, kind, 0);
      zyk::wait_progress(ping(), r, kind, 0, 1);
      sum += t[r - 1] = (zyk_bench::now_us() - t0) / 2;
    }
    zyk__sync_();
    std::printf("%6lld   %10.3f %10.3f\n", static_cast<long long>(kind), zyk_bench::median(t), sum / rounds);
  }
  zyk_bench::end_run();
  return 0;
}
