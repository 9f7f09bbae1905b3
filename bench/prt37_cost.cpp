// Cost of the operation-count report zyk__prt37_ on the path that only
// accumulates: the worker threads inside parallel kernels, and the parent for
// a routine that is not on top of its stack. T threads report under the same
// routine id at once (the worst case: every thread adds to one word). For
// comparison the same loop with a bare atomic add on a word, and with the
// addition under the statistics lock sem_calls instead.
//
//   prt37_cost [calls per thread]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <thread>
#include <vector>

#include "bench/bench_args.hpp"
#include "exec/threads/sem.hpp"
#include "exec/calls/stack.hpp"
#include "exec/threads/threads.hpp"
#include "exec/calls/opcount.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace {

double g_word = 0.0;

enum class Kind { Prt37, AtomicAdd, StatisticsLock };

void one_call(Kind kind, const double& ops, const int64_t& id) {
  switch (kind) {
    case Kind::Prt37: zyk__prt37_(&ops, &id); break;
    case Kind::AtomicAdd: std::atomic_ref<double>(g_word).fetch_add(ops, std::memory_order_relaxed); break;
    case Kind::StatisticsLock: {
      zyk::SemLock lock(zyk::sem_calls(), zyk__mynode_());
      g_word += ops;
      break;
    }
  }
}

// Nanoseconds per call on each of THREADS threads (thread 0 is the parent
// when PARENT is set, otherwise all are CPU workers), median of five runs.
double ns_per_call(Kind kind, int threads, long calls, bool parent) {
  const int64_t id = zyk::rid::zgemm3;
  double best[5];
  for (double& sample : best) {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<double> ns(static_cast<size_t>(threads));
    auto body = [&](int t) {
      if (!(parent && t == 0)) zyk::set_thread_node(t + 1, zyk::kCpuKind);
      const double ops = 1.0;
      ready.fetch_add(1);
      while (!go.load()) {
      }
      const auto t0 = std::chrono::steady_clock::now();
      for (long i = 0; i < calls; ++i) one_call(kind, ops, id);
      const auto t1 = std::chrono::steady_clock::now();
      ns[size_t(t)] = std::chrono::duration<double, std::nano>(t1 - t0).count() / double(calls);
    };
    std::vector<std::thread> pool;
    for (int t = parent ? 1 : 0; t < threads; ++t) pool.emplace_back(body, t);
    while (ready.load() < threads - (parent ? 1 : 0)) {
    }
    go = true;
    if (parent) body(0);
    for (auto& th : pool) th.join();
    double sum = 0;
    for (double v : ns) sum += v;
    sample = sum / threads;
  }
  std::sort(std::begin(best), std::end(best));
  return best[2];
}

}  // namespace

int main(int argc, char** argv) {
  zyk_bench::Args args(argc, argv, "[calls per thread]");
  const long calls = long(args.number(500000));
  args.done();
  const int64_t mode = 0;
  zyk__inicom_(&mode);
  zyk::set_startup_state(5);
  zyk::ipar(zyk::P::IWATCH) = 0;
  zyk::ipar(zyk::P::LOGTIM) = 1;
  zyk__semini_();
  zyk__parent_();
  // A user operation on top of the stack, as inside a factorization: the
  // kernel id below is not the top, so the parent only accumulates too.
  const int64_t startup = zyk::rid::ZYKINI, call = zyk::rid::RSDF;
  zyk__pop_(&startup);
  zyk__push_(&call);

  std::printf("zyk__prt37_ accumulate-only path, %ld calls per thread, same routine id\n", calls);
  std::printf("%-34s %8s %14s %14s %14s\n", "", "threads", "prt37 ns/call", "atomic add", "sem_calls");
  struct Row {
    const char* what;
    int threads;
    bool parent;
  } rows[] = {{"parent, routine not on top", 1, true}, {"one worker", 1, false},
              {"workers", 2, false},                 {"workers", 4, false},
              {"workers", 8, false},                 {"parent + 7 workers", 8, true}};
  for (const Row& r : rows) {
    const double p = ns_per_call(Kind::Prt37, r.threads, calls, r.parent);
    const double a = ns_per_call(Kind::AtomicAdd, r.threads, calls, r.parent);
    const double m = ns_per_call(Kind::StatisticsLock, r.threads, calls, r.parent);
    std::printf("%-34s %8d %14.1f %14.1f %14.1f\n", r.what, r.threads, p, a, m);
  }
  const double expected = 5.0 * double(calls) * (1 + 1 + 2 + 4 + 8 + 8);
  const double got = zykdr8_[zyk::dr8::REPORT_TABLE + zyk::rid::zgemm3];
  std::printf("total of the routine: %.0f (expected %.0f)\n", got, expected);
  zyk__pop_(&call);
  zyk__semend_();
  return got == expected ? 0 : 1;
}
