// The segment drivers on the library-blocked route against the column route:
// factor and update over block widths, LCACHE, task counts, types and limit
// rows; the dealing of blocks to the tasks; a failed pivot under 4 tasks;
// the work-area check of the tiled kernel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "exec/errors/error.hpp"
#include "kernels/ctp_kernels.hpp"
#include "profile/blocked.hpp"
#include "tests/profile/blocked_case.hpp"
#include "zykdat.hpp"
#include "zyknamc.hpp"

namespace zyk::test {
namespace {

template <class K>
class BlockedDrivers : public BlockedRun {};
TYPED_TEST_SUITE(BlockedDrivers, AllTypes, TypeNames);

// A skyline (random first rows) or a band of half-width 25.
std::vector<int64_t> shape(int64_t n, bool band) {
  if (!band) return {};
  std::vector<int64_t> first;
  for (int64_t j = 1; j <= n; ++j) first.push_back(std::max<int64_t>(1, j - 25));
  return first;
}

// The limit rows: none, inside a block, on a block start.
std::vector<int64_t> limits(int64_t nb, int64_t n) {
  return {kAllEquations, std::min(n, 2 * nb + 2 + nb / 2), std::min(n, 2 * nb + 1)};
}

TYPED_TEST(BlockedDrivers, FactorEqualsTheColumnRoute) {
  using K = TypeParam;
  for (int64_t nb : {2, 3, 4, 5, 6, 8, 16, 128}) {
    const int64_t n = nb == 128 ? 300 : 70;
    for (bool band : {false, true})
      for (int64_t neqsub : limits(nb, n))
        for (int64_t maxcpu : {1, 2, 4})
          for (int64_t lcache : {int64_t(64), int64_t(8192), int64_t(1000000000)})
            for (bool last_only : {false, true}) {
              SCOPED_TRACE(testing::Message() << "NEQBLK " << nb << " band " << band << " NEQSUB " << neqsub
                                              << " MAXCPU " << maxcpu << " LCACHE " << lcache << " REACH "
                                              << (last_only ? "last" : "first rows"));
              const auto init = make_profile<K>(n, 30, uint64_t(nb * 7 + band), 1, false, shape(n, band));
              const auto reach = make_reach(init.first, last_only);
              ipar(P::NEQSUB) = neqsub;
              ipar(P::MAXCPU) = maxcpu;
              ipar(P::LCACHE) = lcache;
              ipar(P::INSIDE) = 0;
              auto want = init;
              ASSERT_EQ(factor<K>(want, reach, 1, n, n, 1, 1), 0);
              ipar(P::INSIDE) = 1;
              ipar(P::NEQBLK) = nb;
              auto got = init;
              const int64_t tiled = parent_calls(rid::rsctpn) + worker_calls(rid::rsctpn);
              ASSERT_EQ(factor<K>(got, reach, 1, n, n, 1, 1), 0);
              ASSERT_EQ(ipar(P::NERROR), 0);
              EXPECT_LE(relative_difference(got, want), 1e-12);
              // A band's dense chunks reach the tiled kernel.
              if (std::is_same_v<typename K::T, double> && band && nb == 8) {
                EXPECT_GT(parent_calls(rid::rsctpn) + worker_calls(rid::rsctpn), tiled);
              }
              if (!K::nonsym || band || lcache != 1000000000) continue;
              // L rows past J2, then a call from JSEG = J2 + 1 that factors them.
              const int64_t j2 = (n / 2 / nb) * nb;
              if (j2 < nb) continue;
              ipar(P::INSIDE) = 0;
              want = init;
              ASSERT_EQ(factor<K>(want, reach, 1, j2, n, 1, 1), 0);
              ASSERT_EQ(factor<K>(want, reach, j2 + 1, n, n, j2 + 1, 1), 0);
              ipar(P::INSIDE) = 1;
              got = init;
              ASSERT_EQ(factor<K>(got, reach, 1, j2, n, 1, 1), 0);
              ASSERT_EQ(factor<K>(got, reach, j2 + 1, n, n, j2 + 1, 1), 0);
              EXPECT_LE(relative_difference(got, want), 1e-12) << "J2 " << j2;
            }
  }
}

TYPED_TEST(BlockedDrivers, UpdateEqualsTheColumnRoute) {
  using K = TypeParam;
  for (int64_t nb : {2, 3, 4, 5, 6, 8, 16, 128}) {
    const int64_t k2 = nb * ((47 + nb) / nb), n = k2 + 70;
    for (bool band : {false, true}) {
      auto init = make_profile<K>(n, 30, uint64_t(nb * 11 + band), 1, false, shape(n, band));
      // The earlier segment 1..K2 factored by the column route.
      const auto reach = make_reach(init.first, true);
      ipar(P::INSIDE) = 0;
      ASSERT_EQ(factor<K>(init, reach, 1, k2, k2, 1, 1), 0);
      for (int64_t neqsub : limits(nb, n))
        for (int64_t maxcpu : {1, 2, 4})
          for (int64_t lcache : {int64_t(64), int64_t(8192), int64_t(1000000000)}) {
            SCOPED_TRACE(testing::Message() << "NEQBLK " << nb << " band " << band << " NEQSUB " << neqsub
                                            << " MAXCPU " << maxcpu << " LCACHE " << lcache);
            ipar(P::NEQSUB) = neqsub;
            ipar(P::MAXCPU) = maxcpu;
            ipar(P::LCACHE) = lcache;
            ipar(P::INSIDE) = 0;
            auto want = init;
            update<K>(want, k2 + 1, n, 1, k2);
            ipar(P::INSIDE) = 1;
            ipar(P::NEQBLK) = nb;
            auto got = init;
            update<K>(got, k2 + 1, n, 1, k2);
            ASSERT_EQ(ipar(P::NERROR), 0);
            EXPECT_LE(relative_difference(got, want), 1e-12);
          }
    }
  }
}

TEST_F(BlockedRun, TenColumnsDealtToTwoTasks) {
  // Factor: blocks 1-4 (parent), 5-8 (worker); the partial block 9-10 is the
  // parent's, through the parallel column factor once.
  const int64_t n = 10;
  std::vector<int64_t> dense(size_t(n), 1);
  auto p = make_profile<RS>(n, n, 5, 1, false, dense);
  const auto reach = make_reach(p.first, true);
  ipar(P::INSIDE) = 1;
  ipar(P::NEQBLK) = 4;
  ipar(P::MAXCPU) = 2;
  ipar(P::LCACHE) = 1000000000;
  const int64_t parent = parent_calls(rid::rscfs), worker = worker_calls(rid::rscfs);
  ASSERT_EQ(factor<RS>(p, reach, 1, n, n, 1, 1), 0);
  EXPECT_EQ(parent_calls(rid::rscfs) - parent, 1);
  EXPECT_EQ(worker_calls(rid::rscfs) - worker, 0);
  EXPECT_LE(rebuild_error<RS>(p), oracle::kBound);

  // Update of 10 dense columns by 8 dense factored ones in one pass: the
  // column kernel only for the partial block, on the parent.
  const int64_t m = 18;
  std::vector<int64_t> all(size_t(m), 1);
  auto q = make_profile<RS>(m, m, 6, 1, false, all);
  ipar(P::INSIDE) = 0;
  ASSERT_EQ(factor<RS>(q, make_reach(q.first, true), 1, 8, 8, 1, 1), 0);
  ipar(P::INSIDE) = 1;
  const int64_t cc_parent = parent_calls(rid::rscc), cc_worker = worker_calls(rid::rscc);
  update<RS>(q, 9, m, 1, 8);
  EXPECT_EQ(parent_calls(rid::rscc) - cc_parent, 1);
  EXPECT_EQ(worker_calls(rid::rscc) - cc_worker, 0);
}

TYPED_TEST(BlockedDrivers, BlockStartingAtTheLimitIsPublishedUntouched) {
  using K = TypeParam;
  const int64_t n = 16, nb = 4;
  std::vector<int64_t> first;
  for (int64_t j = 1; j <= n; ++j) first.push_back(j <= 8 ? std::max<int64_t>(1, j - 3) : 9 + (j - 9) / 2);
  const auto init = make_profile<K>(n, 4, 3, 1, false, first);
  ipar(P::INSIDE) = 1;
  ipar(P::NEQBLK) = nb;
  ipar(P::MAXCPU) = 2;
  ipar(P::NEQSUB) = 9;
  auto p = init;
  ASSERT_EQ(factor<K>(p, make_reach(p.first, false), 1, n, n, 1, 1), 0);
  EXPECT_EQ(zykpoll_[poll::COLFIN], n);
  for (int64_t j = 13; j <= n; ++j) {
    EXPECT_EQ(p.diag(j), init.diag(j)) << j;
    for (int64_t i = p.top(j); i < j; ++i) EXPECT_EQ(p.col(j, i), init.col(j, i)) << j << " " << i;
  }
}

TYPED_TEST(BlockedDrivers, FailedPivotUnderFourTasksEndsTheStep) {
  using K = TypeParam;
  const int64_t n = 64, bad = 21;
  std::vector<int64_t> first;
  for (int64_t j = 1; j <= n; ++j) first.push_back(j == bad ? j : std::max<int64_t>(1, j - 20));
  const auto init = make_profile<K>(n, 20, 9, 1, false, first);
  for (int64_t nb : {4, 8}) {
    auto p = init;
    p.diag(bad) = 0.0;
    ipar(P::INSIDE) = 1;
    ipar(P::NEQBLK) = nb;
    ipar(P::MAXCPU) = 4;
    ipar(P::NERROR) = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(factor<K>(p, make_reach(p.first, false), 1, n, n, 1, 1), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ipar(P::NERROR), err::PIVOT) << "NEQBLK " << nb;
    EXPECT_FALSE(progress_aborted());
  }
}

TEST_F(BlockedRun, ChunkOffTheBlockGridIsError2UnderTwoTasks) {
  // Columns 1-2 factored, then a blocked call from column 3: the chunk 1-4
  // of block 3-6 runs past the columns available to it.
  const int64_t n = 20;
  std::vector<int64_t> dense(size_t(n), 1);
  auto p = make_profile<RS>(n, n, 4, 1, false, dense);
  const auto reach = make_reach(p.first, true);
  ipar(P::MAXCPU) = 2;
  ASSERT_EQ(factor<RS>(p, reach, 1, 2, 2, 1, 1), 0);
  ipar(P::INSIDE) = 1;
  ipar(P::NEQBLK) = 4;
  testing::internal::CaptureStdout();
  EXPECT_EQ(factor<RS>(p, reach, 3, n, n, 1, 1), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("ERROR IN XXBF\n"), std::string::npos) << out;
  EXPECT_EQ(ipar(P::NERROR), err::PROFILE);
  // Both tasks' first blocks (3-6, 7-10) meet such a chunk; either may report.
  EXPECT_TRUE(zykdat_[dat::DETAIL + 1] == 3 || zykdat_[dat::DETAIL + 1] == 7) << zykdat_[dat::DETAIL + 1];
  EXPECT_FALSE(progress_aborted());
}

TEST_F(BlockedRun, ShortWorkAreaIsError15) {
  zykdat_[dat::LENAUX] = ctp::work_words(16) - 1;
  auto p = make_profile<RS>(40, 10, 2);
  ipar(P::INSIDE) = 1;
  ipar(P::NEQBLK) = 16;
  ipar(P::MAXCPU) = 2;
  EXPECT_EQ(factor<RS>(p, make_reach(p.first, true), 1, 40, 40, 1, 1), 1);
  EXPECT_EQ(ipar(P::NERROR), err::MEMORY);
  EXPECT_EQ(zykdat_[dat::DETAIL + 1], ctp::work_words(16));
  EXPECT_EQ(zykdat_[dat::DETAIL + 2], ctp::work_words(16) - 1);
  // Complex types and widths without the tiled kernel need no work area.
  ipar(P::NERROR) = 0;
  ipar(P::NEQBLK) = 6;
  EXPECT_EQ(factor<RS>(p, make_reach(p.first, true), 1, 40, 40, 1, 1), 0);
}

}  // namespace
}  // namespace zyk::test
