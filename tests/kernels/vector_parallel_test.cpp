// The parallel clear and copy: the slice of each task, and the whole result
// through the parallel forms for several task counts.
#include <gtest/gtest.h>

#include <vector>

#include "kernels/vector.hpp"
#include "tests/exec/exec_fixture.hpp"
#include "zykdef.hpp"

using namespace zyk;

namespace {

using D = std::vector<double>;

// Two regions of LEN words at word offsets 0 and 20 of a 40-word array of ones.
constexpr int64_t kWords = 40;
const int64_t kBase[2] = {0, 20};

// The parallel forms post their pieces to running workers: start 15 of them,
// so that every MAXCPU of the tests finds its tasks a thread.
class WithWorkers : public testing::Test {
 protected:
  void SetUp() override {
    zyk_test::start_tables();
    zyk_test::start_workers(16);
  }
  void TearDown() override {
    ipar(P::MAXCPU) = 16;
    zyk_test::stop_workers();
  }
};
using ParallelClear = WithWorkers;
using ParallelCopy = WithWorkers;

// Words of the array cleared: word k is 0.
std::vector<int64_t> cleared(const D& a) {
  std::vector<int64_t> w;
  for (int64_t k = 0; k < int64_t(a.size()); ++k)
    if (a[k] == 0.0) w.push_back(k);
  return w;
}

TEST_F(ParallelClear, EachTaskClearsItsSliceOfEveryRegion) {
  // LENREG 10 over 4 tasks: 3 words each, words 0-2, 3-5, 6-8 and 9.
  const std::vector<std::vector<int64_t>> slices = {
      {0, 1, 2, 20, 21, 22}, {3, 4, 5, 23, 24, 25}, {6, 7, 8, 26, 27, 28}, {9, 29}};
  for (int64_t k = 1; k <= 4; ++k) {
    D a(kWords, 1.0);
    EXPECT_EQ(pclr_setup(kBase, 2, 10, a.data(), 4), 3);
    pclr_slice(k);
    EXPECT_EQ(cleared(a), slices[k - 1]) << "task " << k;
  }
  // LENREG 5 over 4 tasks: 2 words each, the fourth task has none.
  D a(kWords, 1.0);
  EXPECT_EQ(pclr_setup(kBase, 2, 5, a.data(), 4), 2);
  pclr_slice(4);
  EXPECT_TRUE(cleared(a).empty());
}

TEST_F(ParallelClear, ClearsExactlyTheRegionsForAnyTaskCount) {
  for (int64_t maxcpu : {0, 1, 2, 4, 7, 16}) {
    for (int64_t len : {1, 3, 4, 5, 10, 20}) {
      SCOPED_TRACE(testing::Message() << "MAXCPU " << maxcpu << " LENREG " << len);
      ipar(P::MAXCPU) = maxcpu;
      D a(kWords, 1.0);
      const int64_t nreg = 2;
      zyk__pclr_(kBase, &nreg, &len, a.data());
      std::vector<int64_t> expected;
      for (int64_t r = 0; r < 2; ++r)
        for (int64_t k = 0; k < len; ++k) expected.push_back(kBase[r] + k);
      EXPECT_EQ(cleared(a), expected);
    }
  }
  ipar(P::MAXCPU) = 4;
  D a(kWords, 1.0);
  const int64_t none = 0, len = 10, one = 1;
  zyk__pclr_(kBase, &none, &len, a.data());
  zyk__pclr_(kBase, &one, &none, a.data());
  EXPECT_TRUE(cleared(a).empty());
}

// A MAXCPU above the workers started (a matrix file made in memory before
// they start, a test that sets MAXCPU alone) shares the clear among the
// workers there are, or leaves it to the caller without any: no task is
// posted to a worker that is not there.
TEST_F(ParallelClear, SharesTheClearAmongTheWorkersStarted) {
  for (const bool workers : {true, false}) {
    SCOPED_TRACE(workers ? "15 workers" : "no workers");
    if (!workers) zyk_test::stop_workers();
    ipar(P::MAXCPU) = 32;  // fewer than the words, which are split
    D a(kWords, 1.0);
    const int64_t one = 1, len = kWords;
    zyk__pclr_(kBase, &one, &len, a.data());
    EXPECT_EQ(cleared(a).size(), size_t(kWords));
  }
  zyk_test::start_workers(16);
}

TEST_F(ParallelCopy, TaskPiecesOfTenElementsOverFourTasks) {
  // Tasks 2, 3, 4 copy elements 1-2, 3-4, 5-6; the caller copies 7-10.
  EXPECT_EQ(pvmov_piece(2, 10, 4).first, 1);
  EXPECT_EQ(pvmov_piece(3, 10, 4).first, 3);
  EXPECT_EQ(pvmov_piece(4, 10, 4).first, 5);
  EXPECT_EQ(pvmov_piece(1, 10, 4).first, 7);
  for (int64_t t : {2, 3, 4}) EXPECT_EQ(pvmov_piece(t, 10, 4).count, 2);
  EXPECT_EQ(pvmov_piece(1, 10, 4).count, 4);

  // Each task's vmov_ on its piece writes only its own elements.
  const D a = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const int64_t inc = 1;
  for (int64_t t = 1; t <= 4; ++t) {
    D c(10, 0.0), expected(10, 0.0);
    const Piece p = pvmov_piece(t, 10, 4);
    for (int64_t i = p.first; i < p.first + p.count; ++i) expected[i - 1] = a[i - 1];
    vmov_(&a[p.first - 1], &inc, &c[p.first - 1], &inc, &p.count);
    EXPECT_EQ(c, expected) << "task " << t;
  }
}

TEST_F(ParallelCopy, CopiesLikeVmovForAnyTaskCount) {
  struct Strides {
    int64_t ia, ic;
  };
  for (int64_t maxcpu : {0, 1, 3, 4, 16}) {
    for (const Strides s : {Strides{1, 1}, Strides{2, -1}, Strides{-3, 2}}) {
      SCOPED_TRACE(testing::Message() << "MAXCPU " << maxcpu << " strides " << s.ia << " "
                                      << s.ic);
      ipar(P::MAXCPU) = maxcpu;
      const int64_t n = 10, start = 30;
      D a(64);
      for (size_t k = 0; k < a.size(); ++k) a[k] = double(k) + 0.5;
      D c(64, -1.0), ref(64, -1.0);
      vmov_(&a[start], &s.ia, &ref[start], &s.ic, &n);
      zyk__pvmov_(&a[start], &s.ia, &c[start], &s.ic, &n);
      EXPECT_EQ(c, ref);
      EXPECT_EQ(zykargs_[args::PVMOV_IA], s.ia);
      EXPECT_EQ(zykargs_[args::PVMOV_IC], s.ic);
      EXPECT_EQ(zykargs_[args::PVMOV_M], n / std::max<int64_t>(maxcpu, 1));
    }
  }
  ipar(P::MAXCPU) = 4;
  D a(4, 1.0), c(4, -1.0);
  const int64_t inc = 1, none = 0;
  zyk__pvmov_(a.data(), &inc, c.data(), &inc, &none);
  EXPECT_EQ(c, D(4, -1.0));
}

}  // namespace
