// The record pool of the slab factorization: its slot count and IKEEP
// against the free memory, and the driver's walk over a file of three slabs
// in which the pool keeps every block: each "A" finds its claimed block,
// each "R" the block as the driver wrote it, and no [L] block is read back
// from the file.
#include <gtest/gtest.h>

#include <cstring>

#include "pools/record_pools.hpp"
#include "tests/pools/pool_fixture.hpp"
#include "zykpool.hpp"

namespace zyk::pooltest {
namespace {

constexpr int64_t kPer = kLen + 6;

class SlabPool : public PoolFixture {
 protected:
  void TearDown() override {
    zyk__iosaf3_();
    PoolFixture::TearDown();
  }
  // A full slab file of NSEG slabs: NSEG·(NSEG + 1)/2 records on each unit.
  int64_t plan(int64_t nseg, int64_t* ikeep, int64_t iseg1 = 1, int64_t irhs = 0) {
    const int64_t nrec = nseg * (nseg + 1) / 2;
    if (lul_ == 0) {
      lul_ = open_file("SPOOLL", nrec, 1, 0);
      luu_ = open_file("SPOOLU", nrec, 2, 0);
    }
    recoff_.clear();
    for (int64_t s = 1, p = 1; s <= nseg; p += s, ++s) recoff_.push_back(p - 1);
    a_ = make_lua(lul_, luu_, nseg, nrec, sym::NONSYMMETRIC, 4);
    const int64_t iscr = 0, iblke = nseg;
    return zyk__iosaf1_(&iseg1, &iblke, &iscr, a_.data(), recoff_.data(), &irhs, ikeep);
  }
  int64_t req(const char* op, int64_t lu, int64_t irec, int64_t* addr) {
    return zyk__iosaf2_(op, &lu, &irec, addr, recoff_.data(), int64_t(std::strlen(op)));
  }
  int64_t lul_ = 0, luu_ = 0;
  Lua a_{};
  std::vector<int64_t> recoff_;
};

// N = max(3, 2·NUMRLU) slots for the whole file, at least min(N, NUMSEG + 3):
// 40 slots and 12 slabs keep three slabs; 14 slots are fewer than the
// fifteen one slab needs, error 15.
TEST_F(SlabPool, SlotsAndSlabsKept) {
  int64_t ikeep = -1;
  set_room(40, kPer);
  ASSERT_EQ(plan(12, &ikeep), 0);
  EXPECT_EQ(iopool::control().nslot, 40);
  EXPECT_EQ(ikeep, 3);
  zyk__iosaf3_();
  set_room(14, kPer);
  ipar(P::NERROR) = 0;
  EXPECT_EQ(plan(12, &ikeep), 1);
  EXPECT_EQ(ipar(P::NERROR), err::MEMORY);
  EXPECT_EQ(iopool::control().owner, 0) << "the pool is given up";
  ipar(P::NERROR) = 0;
  free_room();
}

// The driver's requests over three slabs with the whole file in the pool
// (IKEEP 4): the [L] blocks written "W " after an "SF" are found again by the
// later slabs' "R" without a read of the [L] unit.
TEST_F(SlabPool, DriverWalkKeepsTheWrittenLowerBlocks) {
  ipar(P::IOSYNC) = 1;
  int64_t ikeep = 0;
  ASSERT_EQ(plan(3, &ikeep), 0);
  EXPECT_EQ(ikeep, (12 - 3) / 3);
  auto urec = [&](int64_t k, int64_t s) { return recoff_[size_t(s - 1)] + k; };
  auto lrec = [&](int64_t j, int64_t s) { return recoff_[size_t(j - 1)] + s; };
  for (int64_t s = 1; s <= 3; ++s) {
    SCOPED_TRACE("slab " + std::to_string(s));
    int64_t blk[4] = {}, scr = 0, r = 0;
    for (int64_t j = 1; j <= 3; ++j) {
      const int64_t lu = j < s ? luu_ : lul_, rec = j < s ? urec(j, s) : lrec(j, s);
      ASSERT_EQ(req("A", lu, rec, &blk[j]), 0);
      build(blk[j], lu, rec, 1);
    }
    ASSERT_EQ(req("A", 0, 0, &scr), 0);
    ASSERT_EQ(req("F", 0, 0, &scr), 0);
    for (int64_t k = 1; k < s; ++k) {
      ASSERT_EQ(req("R", lul_, lrec(k, k), &r), 0);
      EXPECT_TRUE(holds(r, lul_, lrec(k, k), 1));
      ASSERT_EQ(req("F", lul_, lrec(k, k), &r), 0);
      ASSERT_EQ(req("WF", luu_, urec(k, s), &blk[k]), 0);
      for (int64_t j = k + 1; j <= 3; ++j) {
        ASSERT_EQ(req("R", lul_, lrec(j, k), &r), 0);
        EXPECT_TRUE(holds(r, lul_, lrec(j, k), 1)) << "L(" << j << ", " << k << ")";
        ASSERT_EQ(req("F", lul_, lrec(j, k), &r), 0);
      }
    }
    int64_t ucopy = 0;
    ASSERT_EQ(req("A", luu_, urec(s, s), &ucopy), 0);
    build(ucopy, luu_, urec(s, s), 1);
    ASSERT_EQ(req("WF", luu_, urec(s, s), &ucopy), 0);
    ASSERT_EQ(req("SF", lul_, 0, &r), 0);
    for (int64_t j = s; j <= 3; ++j) ASSERT_EQ(req("W ", lul_, lrec(j, s), &blk[j]), 0);
  }
  int64_t none = 0;
  ASSERT_EQ(req("E", lul_, 0, &none), 0);
  EXPECT_TRUE(reads_of(lul_).empty());
  for (int64_t rec = 1; rec <= 6; ++rec) {
    EXPECT_TRUE(on_file(lul_, rec, 1)) << "[L] record " << rec;
    EXPECT_TRUE(on_file(luu_, rec, 1)) << "[U] record " << rec;
  }
}

}  // namespace
}  // namespace zyk::pooltest
