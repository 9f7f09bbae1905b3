// The multiply statistics: counting (also from several threads at once), the
// printed tables and when they are printed.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "exec/calls/mmstat.hpp"
#include "tests/kernels/gemm_ref.hpp"
#include "zykstat.hpp"

using namespace zyk;

namespace {

// Each test starts from cleared counts, feeds sizes through op and then reads either the printed
// table or the statistics blocks directly. The first argument selects the action: 0 clears, 1
// counts one call, 2 prints.
class MulStatistics : public ::testing::Test {
 protected:
  void SetUp() override {
    test::reset_kernel_state();
    op(zyk__mmstat_, 0);
    op(zyk__mmstats_, 0);
  }
  // The routines take their arguments by address, so op passes the addresses of its own copies.
  // Clearing and printing leave the sizes at 0.
  static void op(void (*f)(const int64_t*, const int64_t*, const int64_t*, const int64_t*),
                 int64_t iop, int64_t m = 0, int64_t n = 0, int64_t k = 0) {
    f(&iop, &m, &n, &k);
  }
  static std::string printed(void (*f)(const int64_t*, const int64_t*, const int64_t*,
                                       const int64_t*)) {
    testing::internal::CaptureStdout();
    op(f, 2);
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(MulStatistics, OneCallPrintsItsSizesAsMinimumMaximumAndAverage) {
  ipar(P::LOGTIM) = 3;
  ipar(P::NEQBLK) = 64;
  op(zyk__mmstat_, 1, 100, 50, 10);
  EXPECT_EQ(printed(zyk__mmstat_),
            "\n"
            " Statistics accumulated for calling parallel matrix multiply\n"
            " Times called =        1.\n"
            "\n"
            "              MIN      MAX      AVG\n"
            "           ======   ======   ======\n"
            " M            100      100     100.\n"
            " N             50       50      50.\n"
            " K             10       10      10.\n"
            " NEQBLK        64       64      64.\n"
            "\n");
  EXPECT_EQ(zyk__xxgemm_cb_.count, 0.0) << "printing resets the block";
  // The minimum goes back to its no-value mark rather than to 0, which would otherwise stay below
  // any positive size counted later.
  EXPECT_EQ(zyk__xxgemm_cb_.range[0].min, kStatsNoMin);
  EXPECT_EQ(printed(zyk__mmstat_), "") << "nothing counted since";
}

TEST_F(MulStatistics, ComplexTableAveragesSeveralCalls) {
  ipar(P::LOGTIM) = 3;
  op(zyk__mmstats_, 1, 4, 1000, 7);
  op(zyk__mmstats_, 1, 9, 2, 7);
  op(zyk__mmstats_, 1, 2, 30, 8);
  // The averages are 15 / 3 = 5 for M and 1032 / 3 = 344 for N; for K, 22 / 3 = 7.33 is printed as
  // 7. Unlike the parallel table, this one has no NEQBLK row.
  EXPECT_EQ(printed(zyk__mmstats_),
            "\n"
            " Statistics accumulated for calling complex matrix multiply\n"
            " Times called =        3.\n"
            "\n"
            "              MIN      MAX      AVG\n"
            "           ======   ======   ======\n"
            " M              2        9       5.\n"
            " N              2     1000     344.\n"
            " K              7        8       7.\n"
            "\n");
}

TEST_F(MulStatistics, NothingHappensBelowLogtimThree) {
  // IOP 2 at LOGTIM = 2 prints nothing and keeps the counts.
  ipar(P::LOGTIM) = 2;
  op(zyk__mmstat_, 1, 5, 6, 7);
  EXPECT_EQ(printed(zyk__mmstat_), "");
  // Counting does not depend on LOGTIM being 3; the printing does.
  EXPECT_EQ(zyk__xxgemm_cb_.count, 1.0);
  EXPECT_EQ(zyk__xxgemm_cb_.sum[2], 7.0);
}

TEST_F(MulStatistics, CountsFromManyThreadsAtOnceAreAllKept) {
  // Every thread counts the same calls; no call, sum, minimum or maximum may
  // be lost.
  constexpr int kThreads = 8, kCalls = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 1; i <= kCalls; ++i) {
        // M runs through 1 to 20000 in each thread, N is the thread's number from 1 to 8, and K
        // stays 3, so each sum has a closed form.
        op(zyk__mmstat_, 1, i, t + 1, 3);
        op(zyk__mmstats_, 1, i, t + 1, 3);
      }
    });
  for (auto& th : threads) th.join();
  const double calls = double(kThreads) * kCalls;
  for (const double* sum : {zyk__xxgemm_cb_.sum, zyk__zgemm3_cb_.sum}) {
    // The sums are whole numbers that a double holds exactly, so equality is the right test: M
    // gives 8 * 200010000 = 1600080000, N gives 20000 * 36 = 720000 and K gives 3 * 160000 =
    // 480000.
    EXPECT_EQ(sum[0], kThreads * (double(kCalls) * (kCalls + 1) / 2));
    EXPECT_EQ(sum[1], double(kCalls) * (kThreads * (kThreads + 1) / 2));
    EXPECT_EQ(sum[2], 3 * calls);
  }
  EXPECT_EQ(zyk__xxgemm_cb_.count, calls);
  EXPECT_EQ(zyk__zgemm3_cb_.count, calls);
  EXPECT_EQ(zyk__xxgemm_cb_.range[0].min, 1);
  EXPECT_EQ(zyk__xxgemm_cb_.range[0].max, kCalls);
  EXPECT_EQ(zyk__zgemm3_cb_.range[1].min, 1);
  EXPECT_EQ(zyk__zgemm3_cb_.range[1].max, kThreads);
}

}  // namespace
