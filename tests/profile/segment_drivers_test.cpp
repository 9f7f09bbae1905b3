// The segment factor and segment update drivers: how they post their tasks
// and fill zykargs_, an empty target range, the kernel choice and the error
// of a blocked route, a bad pivot under four tasks, and the dashboard counts.
#include <gtest/gtest.h>

#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "profile/segment_route.hpp"
#include "exec/calls/opcount.hpp"
#include "tests/profile/segment_case.hpp"

using namespace zyk;
using namespace zyk::test;

namespace {

constexpr int64_t kUntouched = -7;

template <class K>
class SegmentDrivers : public SegmentRun {
 protected:
  void SetUp() override {
    SegmentRun::SetUp();
    ipar(P::LOGTIM) = 3;  // the routine stack, call counts and the factor kernels' counts
    std::fill(zykargs_ + 500, zykargs_ + 540, kUntouched);
  }
  // zykargs_ words 512.. as the drivers left them, up to 530.
  static std::vector<int64_t> words() { return {zykargs_ + 512, zykargs_ + 531}; }
};
TYPED_TEST_SUITE(SegmentDrivers, AllTypes, TypeNames);

std::vector<int64_t> expect_words(std::vector<int64_t> head) {
  head.resize(19, kUntouched);
  return head;
}

// The update of target columns J1..J2 of P by its columns K1..K2 (rn, cn:
// the L pass); STRIDE 1.
template <class K>
void update(typename K::Seg& p, int64_t j1, int64_t j2, int64_t k1, int64_t k2) {
  if constexpr (K::nonsym)
    pc_call(Drive<K>::scaled, p.base.data(), p.d.data(), p.first.data(), p.cl.data(), j1, j2, 1,
            p.first.data(), p.cu.data(), k1, k2);
  else
    pc_call(Drive<K>::update, p.base.data(), p.d.data(), p.first.data(), p.cu.data(), j1, j2, 1,
            p.first.data(), p.cu.data(), k1, k2);
}

template <class K>
int64_t factor(typename K::Seg& p, int64_t j1, int64_t j2, int64_t j3, int64_t jseg) {
  return Drive<K>::factor(p.base.data(), p.d.data(), p.first.data(), p.cu.data(), p.cl.data(), j1, j2, j3,
                          jseg);
}

TYPED_TEST(SegmentDrivers, OneTaskPostsNothingAndSetsOnlyTheParentsWord) {
  using K = TypeParam;
  const int64_t u = kUntouched;
  const auto only_parent = expect_words({u, u, u, u, u, u, 1});
  ipar(P::MAXCPU) = 1;
  auto p = make_profile<K>(12, 11, 2);
  const int64_t posts = parent_calls(rid::par);
  update<K>(p, 7, 12, 1, 6);
  EXPECT_EQ(this->words(), only_parent);
  zykargs_[args::SEG_TASKS] = kUntouched;
  EXPECT_EQ(factor<K>(p, 7, 12, 12, 7), 0);
  EXPECT_EQ(this->words(), only_parent);
  EXPECT_EQ(parent_calls(rid::par), posts);
}

TYPED_TEST(SegmentDrivers, ThreeColumnsUnderEightTasksPostTwo) {
  using K = TypeParam;
  const auto init = make_profile<K>(12, 11, 4);
  ipar(P::MAXCPU) = 1;
  auto one = init;
  update<K>(one, 7, 9, 1, 6);
  ASSERT_EQ(factor<K>(one, 1, 3, 3, 1), 0);
  ipar(P::MAXCPU) = 8;
  auto p = init;
  const int64_t posts = parent_calls(rid::par), cc = Drive<K>::cc;
  const int64_t on_parent = parent_calls(cc), on_workers = worker_calls(cc);
  update<K>(p, 7, 9, 1, 6);
  EXPECT_EQ(this->words(), expect_words({7, 9, 1, 8, 1, 6, 1, 2, 3}));
  EXPECT_EQ(parent_calls(cc) - on_parent, 1);
  EXPECT_EQ(worker_calls(cc) - on_workers, 2);
  std::fill(zykargs_ + 500, zykargs_ + 540, kUntouched);
  const int64_t f_parent = parent_calls(K::id), f_workers = worker_calls(K::id);
  EXPECT_EQ(factor<K>(p, 1, 3, 3, 1), 0);
  EXPECT_EQ(this->words(), expect_words({1, 3, 3, 8, 1, 1, 1, 2, 3}));
  EXPECT_EQ(parent_calls(K::id) - f_parent, 1);
  EXPECT_EQ(worker_calls(K::id) - f_workers, 2);
  EXPECT_EQ(parent_calls(rid::par) - posts, 4);
  EXPECT_TRUE(same_bits(p, one));
}

TYPED_TEST(SegmentDrivers, EmptyTargetRangeChangesNothing) {
  using K = TypeParam;
  ipar(P::MAXCPU) = 8;
  ipar(P::IWATCH) = 1;
  const auto init = make_profile<K>(12, 11, 6);
  auto p = init;
  const int64_t posts = parent_calls(rid::par);
  update<K>(p, 9, 8, 1, 6);
  EXPECT_TRUE(same_bits(p, init));
  EXPECT_EQ(parent_calls(rid::par), posts);
  EXPECT_EQ(segment::update_ops(8.0, p.first.data(), p.first.data(), 9, 8, 6), 0.0);
}

// INSIDE, NEQBLK, LENVRG: the column kernels, or error 56 after the line
// naming the driver when LENVRG asks for records a blocked route cannot use.
// The blocked routes (INSIDE != 0, NEQBLK >= 2) have tests of their own.
struct Choice {
  int64_t inside, neqblk, lenvrg;
  bool column;
  const char* line;
};
constexpr Choice kChoices[] = {
    {0, 4, 0, true, ""},
    {0, 4, 1, true, ""},
    {-1, 1, 0, true, ""},
    {1, 1, 0, true, ""},
    {-1, 1, 1, false, " ZYK: FATAL ERROR 1 IN XXP"},
    {1, 4, 1, false, " ZYK: FATAL ERROR 2 IN XXP"},
};

TYPED_TEST(SegmentDrivers, KernelChoiceAndTheErrorOfABlockedRouteWithIerror) {
  using K = TypeParam;
  ipar(P::MAXCPU) = 3;
  ipar(P::IERROR) = 1;
  const auto init = make_profile<K>(12, 11, 8);
  auto reference = init;
  update<K>(reference, 7, 12, 1, 6);
  for (const Choice& c : kChoices) {
    SCOPED_TRACE(testing::Message() << "INSIDE " << c.inside << " NEQBLK " << c.neqblk << " LENVRG "
                                    << c.lenvrg);
    ipar(P::INSIDE) = c.inside;
    ipar(P::NEQBLK) = c.neqblk;
    ipar(P::LENVRG) = c.lenvrg;
    ipar(P::NERROR) = 0;
    const int64_t depth = zykdat_[dat::NENTRY];
    auto p = init;
    testing::internal::CaptureStdout();
    update<K>(p, 7, 12, 1, 6);
    const std::string pc_out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(zykdat_[dat::NENTRY], depth);
    if (c.column) {
      EXPECT_EQ(ipar(P::NERROR), 0);
      EXPECT_TRUE(same_bits(p, reference));
      EXPECT_EQ(pc_out, "");
      continue;
    }
    EXPECT_EQ(ipar(P::NERROR), err::NOCODE);
    EXPECT_TRUE(same_bits(p, init));
    EXPECT_EQ(pc_out, *c.line ? std::string(c.line) + "C\n" : "");
    ipar(P::NERROR) = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(factor<K>(p, 1, 12, 12, 1), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), *c.line ? std::string(c.line) + "F\n" : "");
    EXPECT_EQ(ipar(P::NERROR), err::NOCODE);
    EXPECT_EQ(zykdat_[dat::NENTRY], depth) << "an error returned with IERROR set pops its entry";
    EXPECT_TRUE(same_bits(p, init));
  }
}

// Without IERROR a blocked route under LENVRG ends the run in the update and
// in the factor, through the fatal-error exit with the factor's entry on
// the routine stack.
TYPED_TEST(SegmentDrivers, BlockedRouteUnderLenvrgWithoutIerror) {
  using K = TypeParam;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ipar(P::MAXCPU) = 1;
  auto p = make_profile<K>(12, 11, 8);
  auto ends = [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) == kFailureStatus; };
  ipar(P::INSIDE) = -1;
  ipar(P::NEQBLK) = 2;
  ipar(P::LENVRG) = 1;
  EXPECT_EXIT((zyk_test::merge_stdout(), update<K>(p, 7, 12, 1, 6)), ends,
              "ZYK: FATAL ERROR 1 IN XXPC(.|\n)*not implemented");
  EXPECT_EXIT((zyk_test::merge_stdout(), factor<K>(p, 1, 12, 12, 1)), ends,
              "ZYK: FATAL ERROR 1 IN XXPF(.|\n)*not implemented");
}

// A zero pivot in column 40 of 100 under 4 tasks, the other columns reaching
// past it: every task returns; with IERROR the driver returns 1 with error
// 33 and its entry popped, without it the run ends through the fatal-error
// exit (not on a routine-stack stop of a caller's pop).
TYPED_TEST(SegmentDrivers, BadPivotUnderFourTasksFailsAfterTheJoin) {
  using K = TypeParam;
  const int64_t n = 100, bad = 40;
  std::vector<int64_t> first;
  for (int64_t j = 1; j <= n; ++j) first.push_back(j == bad ? j : std::max<int64_t>(1, j - 30 + j % 7));
  auto init = make_profile<K>(n, 30, 17, 1, false, first);
  init.diag(bad) = 0.0;
  ipar(P::MAXCPU) = 4;
  ipar(P::IERROR) = 1;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    ipar(P::NERROR) = 0;
    const int64_t depth = zykdat_[dat::NENTRY];
    auto p = init;
    testing::internal::CaptureStdout();
    const int64_t result = factor<K>(p, 1, n, n, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(result, 1);
    ASSERT_EQ(ipar(P::NERROR), err::PIVOT);
    ASSERT_EQ(zykdat_[pivrec::EQUATION], bad);
    ASSERT_EQ(zykpoll_[poll::COLFIN], bad - 1);
    ASSERT_FALSE(progress_aborted()) << "the join clears the abort state";
    ASSERT_NE(out.find("Small or zero pivot"), std::string::npos) << out;
    ASSERT_EQ(zykdat_[dat::NENTRY], depth);
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ipar(P::IERROR) = 0;
  ipar(P::NERROR) = 0;
  auto ends = [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) == kFailureStatus; };
  auto p = init;
  // An internal caller of its own around the driver, as the factorization
  // drivers are.
  const int64_t caller = Drive<K>::pf + 1;
  EXPECT_EXIT((zyk_test::merge_stdout(), zyk__push3_(&caller), factor<K>(p, 1, n, n, 1),
               zyk__pop3_(&caller)),
              ends, "Small or zero pivot(.|\n)*FATAL ERROR");
}

// FIRST = (1, 1, 2, 1): columns 1-4 hold inner products of lengths 1 and 1
// (rows 2 and 3 of column 4); rn and cn form them twice.
TYPED_TEST(SegmentDrivers, DashboardCountOfTheFactorMatchesTheKernels) {
  using K = TypeParam;
  constexpr bool complex = !std::is_same_v<typename K::T, double>;
  const double madd = complex ? 8.0 : 2.0;
  const std::vector<int64_t> first{1, 1, 2, 1};
  const double count = segment::factor_ops(madd, K::nonsym, first.data(), 1, 4, 4, 1, 1, kAllEquations);
  EXPECT_EQ(count, (K::nonsym ? 2 : 1) * 2 * madd);
  ipar(P::MAXCPU) = 2;
  ipar(P::IWATCH) = 1;
  auto p = make_profile<K>(4, 4, 3, 1, false, first);
  const double before = report::operations_total(K::id);
  ASSERT_EQ(factor<K>(p, 1, 4, 4, 1), 0);
  const double kernels = report::operations_total(K::id) - before;
  // rn and cn kernels also count their diagonal products.
  if (K::nonsym) EXPECT_GT(kernels, count);
  else EXPECT_EQ(kernels, count);
}

// The tasks a segment factor keeps busy, worked out by hand from the root
// mean square of its columns' heights h (rows from JSEG on): real columns on
// the library's kernels floor((h - 20) / 16), on the BLAS-blocked ones
// floor((h - 90) / 7), complex ones on the column route floor((h - 50) / 8),
// at least one and at most MAXCPU; real columns on the column route and
// complex ones on the blocked routes keep MAXCPU.
TEST(SegmentFactorTasks, FollowTheHeightOfTheColumns) {
  struct Row {
    const char* what;
    bool complex;
    int64_t inside, neqblk, maxcpu;
    std::vector<int64_t> heights;  // of columns J1.. from row 1
    int64_t jseg, want;
  };
  const auto band = [](int64_t h) { return std::vector<int64_t>(50, h); };
  // Nine columns of 10 rows and one of 300: a mean of 39, a root mean square of 95.3.
  std::vector<int64_t> skyline(9, 10);
  skyline.push_back(300);
  const Row rows[] = {
      {"library, band 100", false, 1, 8, 15, band(100), 1, 5},
      {"library, band 30", false, 1, 8, 15, band(30), 1, 1},
      {"library, band 400", false, 1, 12, 15, band(400), 1, 15},
      {"library, band 400, MAXCPU 8", false, 1, 12, 8, band(400), 1, 8},
      {"library, skyline", false, 1, 8, 15, skyline, 1, 4},
      {"BLAS, band 100", false, -1, 8, 15, band(100), 1, 1},
      {"BLAS, band 150", false, -1, 8, 15, band(150), 1, 8},
      {"BLAS, band 200", false, -1, 8, 15, band(200), 1, 15},
      {"column route, band 30", false, 0, 8, 15, band(30), 1, 15},
      {"NEQBLK 1, band 30", false, 1, 1, 15, band(30), 1, 15},
      {"MAXCPU 1, band 400", false, 1, 12, 1, band(400), 1, 1},
      // Columns 1000..1049 of 1000 rows above a segment from row 991: heights
      // 10..59, a root mean square of 37.4.
      {"library, rows from JSEG", false, 1, 8, 15, band(1000), 991, 1},
      {"complex columns, band 25", true, 1, 1, 15, band(25), 1, 1},
      {"complex columns, band 100", true, 1, 1, 15, band(100), 1, 6},
      {"complex columns, band 200", true, 0, 8, 15, band(200), 1, 15},
      {"complex, library route, band 30", true, 1, 8, 15, band(30), 1, 15},
  };
  // Fixed-length records: the blocked routes are open (an earlier case of
  // the program may have left LENVRG set).
  const int64_t inside = ipar(P::INSIDE), neqblk = ipar(P::NEQBLK), lenvrg = ipar(P::LENVRG);
  ipar(P::LENVRG) = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const int64_t j1 = 1000, n = j1 + int64_t(r.heights.size()) - 1;
    std::vector<int64_t> first(static_cast<size_t>(n), 1);
    for (size_t k = 0; k < r.heights.size(); ++k) first[size_t(j1 - 1) + k] = j1 + int64_t(k) - r.heights[k] + 1;
    ipar(P::INSIDE) = r.inside;
    ipar(P::NEQBLK) = r.neqblk;
    EXPECT_EQ(segment::useful_tasks(first.data(), j1, n, r.jseg, r.maxcpu, r.complex), r.want);
  }
  ipar(P::INSIDE) = inside;
  ipar(P::NEQBLK) = neqblk;
  ipar(P::LENVRG) = lenvrg;
}

TEST(SegmentUpdateEstimate, CountsRowsOfTheFactorOnly) {
  const std::vector<int64_t> first{1, 1, 2, 1};
  EXPECT_EQ(segment::update_ops(2.0, first.data(), first.data(), 3, 4, 2), 20.0);
  EXPECT_EQ(segment::update_ops(8.0, first.data(), first.data(), 3, 4, 2), 80.0);
  // Vectors 5 and 6 from rows 1 and 3: rows stop at K2, FIRSTK ends at 4.
  const std::vector<int64_t> vectors{0, 0, 0, 0, 1, 3};
  EXPECT_EQ(segment::update_ops(2.0, vectors.data(), first.data(), 5, 6, 4), 20.0);
  EXPECT_EQ(segment::update_ops(2.0, vectors.data(), first.data(), 5, 6, 3), 8.0);
}

}  // namespace
