// The column factor kernels of the five types: the factor rebuilds A, every
// task count and wait kind gives the same bits as the serial form, the
// NEQSUB limit, continued ranges, the U diagonal slot, idle tasks, the
// operation counts, and a failed pivot that releases every task.
#include <gtest/gtest.h>

#include <cmath>

#include "profile/pivot.hpp"
#include "exec/text/format.hpp"
#include "exec/calls/opcount.hpp"
#include "tests/exec/exec_fixture.hpp"
#include "tests/profile/profile_case.hpp"

using namespace zyk;
using namespace zyk::test;

namespace {

constexpr int64_t kAllEquations = 2147483647;

// A started run with 8 tasks and the parameters a profile factorization
// sets before its first column.
class FactorRun : public zyk_test::Started {
 protected:
  void SetUp() override {
    start(8);
    ipar(P::IJSTEP) = 1;
    ipar(P::INSIDE) = 0;
    ipar(P::INVDIA) = 0;
    ipar(P::NEQSUB) = kAllEquations;
    ipar(P::IPOLLD) = 0;
    ipar(P::MZERO) = 0;
    ipar(P::IPRF) = 2;
    ipar(P::MFMAT) = 1;
    ipar(P::NUMSCG) = 0;
    ipar(P::NERROR) = 0;
    rpar(R::PIVMIN) = 1e300;
    rpar(R::PIVMAX) = 0.0;
    zykdr8_[dr8::PIVOT_CAUTION] = std::ldexp(1.0, 26);
    zykdr8_[dr8::PIVOT_ZERO] = std::ldexp(1.0, 39);
  }
};

template <class K>
class ColumnFactor : public FactorRun {};
template <class K>
class LuColumnFactor : public FactorRun {};

struct TypeNames {
  template <class K>
  static std::string GetName(int) {
    if (std::is_same_v<K, RS>) return "rs";
    if (std::is_same_v<K, CH>) return "ch";
    if (std::is_same_v<K, CS>) return "cs";
    if (std::is_same_v<K, RN>) return "rn";
    return "cn";
  }
};
using AllTypes = testing::Types<RS, CH, CS, RN, CN>;
using LuTypes = testing::Types<RN, CN>;
TYPED_TEST_SUITE(ColumnFactor, AllTypes, TypeNames);
TYPED_TEST_SUITE(LuColumnFactor, LuTypes, TypeNames);

template <class D>
D number(double re, double im) {
  if constexpr (std::is_same_v<D, double>) {
    (void)im;
    return re;
  } else {
    return D(re, im);
  }
}

template <class S>
size_t sentinels(const S& p) {
  return size_t(std::count(p.base.begin(), p.base.end(), typename decltype(p.base)::value_type(kSentinel)));
}

TYPED_TEST(ColumnFactor, EveryTaskCountAndWaitKindGivesTheSerialFactor) {
  using K = TypeParam;
  struct Shape {
    int64_t n, width, step;
  };
  for (const Shape s :
       {Shape{1, 1, 1}, Shape{2, 1, 1}, Shape{9, 9, 1}, Shape{64, 20, 3}, Shape{400, 40, 1}}) {
    SCOPED_TRACE(testing::Message() << "N " << s.n << " IJSTEP " << s.step);
    ipar(P::IJSTEP) = s.step;
    const auto init = make_profile<K>(s.n, s.width, 100 + uint64_t(s.n), s.step);
    auto serial = init;
    ASSERT_EQ(K::serial(serial, whole(s.n), kAllEquations), 0);
    EXPECT_LE(rebuild_error<K>(serial), oracle::kBound);
    EXPECT_EQ(sentinels(serial), sentinels(init)) << "an entry outside the profile was written";
    for (int64_t nstep : {1, 2, 3, 8})
      for (int64_t ipolld : {0, 1}) {
        ipar(P::IPOLLD) = ipolld;
        auto p = init;
        EXPECT_EQ(run_step<K>(p, whole(s.n), nstep), std::vector<int64_t>(size_t(nstep), 0));
        EXPECT_TRUE(same_bits(p, serial)) << nstep << " tasks, IPOLLD " << ipolld;
      }
  }
}

TYPED_TEST(ColumnFactor, EquationsFromNeqsubAreReducedNotFactored) {
  using K = TypeParam;
  const int64_t n = 50, limit = 31;
  const auto init = make_profile<K>(n, 30, 7);
  ipar(P::NEQSUB) = limit;
  auto p = init;
  EXPECT_EQ(run_step<K>(p, whole(n), 3), std::vector<int64_t>(3, 0));
  // Below the limit the factor, from it on the reduced matrix: together A.
  EXPECT_LE(rebuild_error<K>(p, limit), oracle::kBound);
  ipar(P::NEQSUB) = kAllEquations;  // the serial form takes its limit as an argument
  auto q = init;
  ASSERT_EQ(K::serial(q, whole(n), limit), 0);
  EXPECT_TRUE(same_bits(p, q));
}

TYPED_TEST(ColumnFactor, ContinuedRangeEqualsOneCall) {
  using K = TypeParam;
  const int64_t n = 60, j2 = 20;
  const auto init = make_profile<K>(n, 25, 11);
  auto one = init;
  run_step<K>(one, whole(n), 3);
  // The first call factors 1..J2 and reduces the later columns by rows up
  // to J2 (rn, cn: their L rows only, JU = J2); no later pivot is formed.
  auto two = init;
  EXPECT_EQ(run_step<K>(two, {1, j2, n, j2, 1, 1}, 3), std::vector<int64_t>(3, 0));
  for (int64_t j = j2 + 1; j <= n; ++j) {
    EXPECT_EQ(two.diag(j), init.diag(j)) << "column " << j;
    if (!K::nonsym) continue;
    for (int64_t i = two.top(j); i < j; ++i)
      EXPECT_EQ(two.col(j, i), init.col(j, i)) << "U(" << i << "," << j << ")";
  }
  // The next call goes on from J2 + 1; the U columns take every row from JSEG0.
  EXPECT_EQ(run_step<K>(two, {j2 + 1, n, n, n, j2 + 1, 1}, 3), std::vector<int64_t>(3, 0));
  EXPECT_TRUE(same_bits(two, one));
}

TYPED_TEST(ColumnFactor, TaskWithoutColumnsDoesNothing) {
  using K = TypeParam;
  const auto init = make_profile<K>(10, 9, 5);
  auto p = init;
  const double before = report::operations_total(K::id);
  zykpoll_[poll::COLFIN] = 4;
  // Task 3 of 4 would start at column 5 + 2 = 7, past J3 = 6.
  EXPECT_EQ(K::parallel(p, {5, 6, 6, 6, 5, 5}, 3, 4), 0);
  EXPECT_TRUE(same_bits(p, init));
  EXPECT_EQ(report::operations_total(K::id), before);
  EXPECT_EQ(zykpoll_[poll::COLFIN], 4);
}

TYPED_TEST(ColumnFactor, OperationCountsAreSummedOverTasks) {
  using K = TypeParam;
  // Inner products of lengths 1 and 1 (rows 2 and 3 of column 4); rn and cn
  // form them for the U column and the L row, and count the diagonal
  // products 1 + 1 + 3 as well.
  auto p = make_profile<K>(4, 4, 3, 1, false, {1, 1, 2, 1});
  const double before = report::operations_total(K::id);
  EXPECT_EQ(run_step<K>(p, whole(4), 2), std::vector<int64_t>(2, 0));
  EXPECT_EQ(report::operations_total(K::id) - before, K::ops4);
}

// A zero pivot in column BAD of 100 (no entries above its diagonal, D 0)
// under 4 tasks, whose other columns reach row BAD.
TYPED_TEST(ColumnFactor, FailedPivotReleasesEveryTask) {
  using K = TypeParam;
  zyk_test::Watchdog watchdog(240);
  const int64_t n = 100, tasks = 4;
  for (int64_t bad : {40, 41}) {  // found by task 4 (node 3), by task 1 (the parent)
    std::vector<int64_t> first;
    for (int64_t j = 1; j <= n; ++j) first.push_back(j == bad ? j : std::max<int64_t>(1, j - 30 + j % 7));
    auto init = make_profile<K>(n, 30, 17, 1, false, first);
    init.diag(bad) = 0.0;
    const int64_t node = (bad - 1) % tasks;
    for (int64_t ipolld : {0, 1})
      for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(testing::Message()
                     << "bad column " << bad << " IPOLLD " << ipolld << " round " << round);
        ipar(P::IPOLLD) = ipolld;
        ipar(P::NERROR) = 0;
        const int64_t depth = zykdat_[dat::NENTRY];
        auto p = init;
        int aborted = 0;
        testing::internal::CaptureStdout();
        const auto results = run_step<K>(p, whole(n), tasks, &aborted);
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(results, std::vector<int64_t>(size_t(tasks), 1));
        ASSERT_EQ(aborted, 1);
        ASSERT_EQ(ipar(P::NERROR), err::PIVOT);
        ASSERT_EQ(zykdat_[pivrec::EQUATION], bad);
        ASSERT_EQ(zykdat_[pivrec::KIND], (std::is_same_v<typename K::D, double> ? 1 : 2));
        ASSERT_EQ(zykpoll_[poll::COLFIN], bad - 1);
        ASSERT_EQ(zykdat_[dat::NENTRY], depth) << "routine stack";
        ASSERT_NE(out.find("Small or zero pivot for equation" + fmt::I(bad, 10)), std::string::npos) << out;
        ASSERT_NE(out.find(pivot::found_by_line(node, bad)), std::string::npos) << out;
        for (int64_t j = bad + 1; j <= n; ++j) ASSERT_EQ(p.diag(j), init.diag(j)) << "pivot of column " << j;
        for (int64_t j = bad + tasks; j <= n; j += tasks)
          for (int64_t i = p.top(j); i < j; ++i) {
            ASSERT_EQ(p.col(j, i), init.col(j, i)) << "column " << j << " row " << i;
            if (K::nonsym) {
              ASSERT_EQ(p.row(j, i), init.row(j, i)) << "L row " << j << " column " << i;
            }
          }
      }
  }
}

TYPED_TEST(ColumnFactor, FailedPivotOfALoneTaskLeavesNoAbortState) {
  using K = TypeParam;
  // One column under 4 tasks: no task waits, so the step is not aborted and
  // the next step's waits are not released early.
  auto p = make_profile<K>(1, 1, 1);
  p.diag(1) = 0.0;
  zykpoll_[poll::COLFIN] = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(K::parallel(p, whole(1), 1, 4), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(ipar(P::NERROR), err::PIVOT);
  EXPECT_FALSE(progress_aborted());
  EXPECT_EQ(zykpoll_[poll::COLFIN], 0);
}

TYPED_TEST(LuColumnFactor, USlotHoldsThePivotOrItsReciprocal) {
  using K = TypeParam;
  using D = typename K::D;
  const int64_t n = 30;
  ipar(P::INSIDE) = -1;
  const auto init = make_profile<K>(n, 12, 23, 1, true);
  auto p = init;
  run_step<K>(p, whole(n), 3);
  EXPECT_LE(rebuild_error<K>(p), oracle::kBound);
  for (int64_t j = 1; j <= n; ++j) {
    const D d = D(1.0) / p.diag(j);
    EXPECT_LE(magnitude(p.col(j, j) - d), 1e-15 * magnitude(d)) << "d(" << j << ")";
  }
  ipar(P::INVDIA) = 1;
  auto q = init;
  run_step<K>(q, whole(n), 3);
  for (int64_t j = 1; j <= n; ++j) EXPECT_EQ(q.col(j, j), q.diag(j)) << "1/d(" << j << ")";
}

TYPED_TEST(LuColumnFactor, USlotOfAHugeOrReplacedPivotPointsLikeThePivot) {
  using K = TypeParam;
  using D = typename K::D;
  // Pivots -2e300 (cn: 2e300 at the angle of (-0.6, 0.8)), 0 replaced by
  // RPIVOT 0, and an ordinary one.
  const bool complex = std::is_same_v<D, cplx>;
  const D huge = complex ? number<D>(-1.2e300, 1.6e300) : number<D>(-2e300, 0.0);
  const D ordinary = complex ? number<D>(2.0, 2.0) : number<D>(4.0, 0.0);
  const D expected[3] = {complex ? number<D>(-0.6e300, 0.8e300) : number<D>(-1e300, 0.0),
                         number<D>(1e300, 0.0), ordinary};
  ipar(P::INSIDE) = -1;
  ipar(P::MZERO) = 1;
  ipar(P::IPRF) = 0;
  rpar(R::RPIVOT) = 0.0;
  auto p = make_profile<K>(3, 1, 1, 1, true, {1, 2, 3});
  p.diag(1) = huge;
  p.diag(2) = 0.0;
  p.diag(3) = ordinary;
  EXPECT_EQ(run_step<K>(p, whole(3), 2), std::vector<int64_t>(2, 0));
  EXPECT_EQ(p.diag(2), D(0.0));
  for (int j = 1; j <= 3; ++j)
    EXPECT_LE(magnitude(p.col(j, j) - expected[j - 1]), 1e-15 * magnitude(expected[j - 1])) << "slot " << j;
}

}  // namespace
