// The thread hooks and picture steps from eight workers while the parent
// rewrites the Performance page: every operation counted once, and no data
// race for ThreadSanitizer.
#include <atomic>
#include <thread>

#include "perf_fixture.hpp"

namespace zyk_test {
namespace {

using PerformanceThreads = PerformanceTest;

TEST_F(PerformanceThreads, WorkersAddWhileTheParentWritesThePage) {
  start_with(perf_bits::COMPONENTS | perf_bits::PICTURE | perf_bits::TIMES | perf_bits::LAST_ROW);
  rstart(18);
  const auto lua = block_lua(8, zyk::sym::NONSYMMETRIC);
  const int64_t profile[] = {0}, nrhs = 1;
  zyk__htmlfac_(lua.data(), profile, &nrhs);
  fstart(zyk::perf::MM);

  constexpr int kWorkers = 8, kSteps = 2000;
  const int32_t marks = zyk::zykrpt_.changeCount[zyk::page::PERFORMANCE].load();
  std::atomic<int> running{kWorkers};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w)
    workers.emplace_back([w, &running] {
      const int64_t cpu = 0, gpu = 1 + w, done_steps[2] = {0, 1};
      const double one = 1.0, second = 0.5;
      for (int s = 0; s < kSteps; ++s) {
        zyk__htmltstart_(&cpu);
        zyk__htmltend_(&cpu, &one);
        zyk__htmltupdate_(&gpu, &one, &second);  // each GPU thread owns its column
        const int64_t i = 1 + (s + w) % 8, j = 1 + s % 8, k = 1 + w;
        zyk__htmlmm_(&i, &j, &k, &done_steps[s % 2]);
      }
      running.fetch_sub(1);
    });
  int pages = 0;
  while (running.load() > 0 || pages < 3) {
    printed(zyk__htmlperformance_);
    ++pages;
  }
  for (std::thread& t : workers) t.join();

  EXPECT_DOUBLE_EQ(flops(zyk::perf::LAST, zyk::perf::CPU), double(kWorkers) * kSteps);
  for (int g = 0; g < kWorkers; ++g) {
    EXPECT_DOUBLE_EQ(flops(zyk::perf::LAST, zyk::perf::GPU1 + g), double(kSteps));
    EXPECT_DOUBLE_EQ(zyk::zykrpt_.perf.seconds[zyk::perf::LAST][zyk::perf::GPU1 + g].load(), 0.5 * kSteps);
  }
  // Every step asked for the page; the workers' requests only marked it.
  EXPECT_GE(zyk::zykrpt_.changeCount[zyk::page::PERFORMANCE].load() - marks, kWorkers * kSteps);
  const std::string p = performance();
  EXPECT_TRUE(contains(p, "matrixtable"));
}

}  // namespace
}  // namespace zyk_test
