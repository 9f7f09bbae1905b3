// The record pool of the block factorization: its slot count against the
// free memory (the minimum is asked for when the file does not fit), the
// marks that gate the read-ahead of blocks of the current column ("WFD"
// after a block's solve, "WF " for final blocks), and a full walk of the
// driver's requests over a three-column file.
#include <gtest/gtest.h>

#include <cstring>

#include "pools/record_pools.hpp"
#include "tests/pools/pool_fixture.hpp"
#include "zykpool.hpp"

namespace zyk::pooltest {
namespace {

constexpr int64_t kPer = kLen + 6;

class BlockPool : public PoolFixture {
 protected:
  void SetUp() override {
    PoolFixture::SetUp();
    lul_ = open_file("BPOOLL", 6, 1, 0);
  }
  void TearDown() override {
    zyk__iobaf3_();
    PoolFixture::TearDown();
  }
  // A full symmetric block file of three block columns: six records.
  int64_t plan(int64_t iscr = 0) {
    a_ = make_lua(lul_, lul_, 3, 6, sym::SYMMETRIC, 4);
    const int64_t t = -1, f = 0, iblk1 = 1, iblke = 3;
    return zyk__iobaf1_(&iblk1, &iblke, &iscr, &f, a_.data(), &f, a_.data(), &t, a_.data(),
                        firstblk_, recoff_, &f);
  }
  int64_t req(const char* op, int64_t irec, int64_t* addr) {
    const int64_t lu = irec == 0 ? 0 : lul_;
    return zyk__iobaf2_(op, &lu, &irec, addr, firstblk_, recoff_, int64_t(std::strlen(op)));
  }
  int64_t lul_ = 0;
  Lua a_{};
  const int64_t firstblk_[3] = {1, 1, 1}, recoff_[3] = {0, 1, 3};
};

// One unit, asynchronous transfers, room for three slots and six records:
// the minimum of six slots is asked for, and not being granted it is error
// 15 with the size asked.
TEST_F(BlockPool, TooLittleMemoryAsksForTheMinimum) {
  ipar(P::IOSYNC) = 0;
  set_room(3, kPer);
  ipar(P::NERROR) = 0;
  EXPECT_EQ(plan(), 1);
  EXPECT_EQ(ipar(P::NERROR), err::MEMORY);
  EXPECT_EQ(zykdat_[dat::DETAIL + 3], 6 * kLen);
  free_room();
  ipar(P::NERROR) = 0;
  // With room for the whole file: every record and one slot more.
  ASSERT_EQ(plan(), 0);
  EXPECT_EQ(iopool::control().nslot, 7);
}

// The driver's requests on the three columns in its order: every "A" finds
// its claimed block, every "R" a record of the file, and the marks move:
// "WFD" the off-diagonal mark, "WF " the final one.
TEST_F(BlockPool, DriverWalkAndTheWrittenMarks) {
  ipar(P::IOSYNC) = 1;
  ASSERT_EQ(plan(), 0);
  iopool::Control& k = iopool::control();
  int64_t d = 0, s = 0, b = 0, r = 0;
  // Column 1: the diagonal block, record 1.
  ASSERT_EQ(req("A", 1, &d), 0);
  ASSERT_EQ(req("WF ", 1, &d), 0);
  EXPECT_EQ(k.lastw2, 1);
  // Column 2: block (1, 2) = record 2, solved by (1, 1), then the diagonal
  // phase reads it back after its "WFD".
  ASSERT_EQ(req("A", 2, &b), 0);
  ASSERT_EQ(req("R", 1, &r), 0);
  ASSERT_EQ(req("F", 1, &r), 0);
  ASSERT_EQ(req("WFD", 2, &b), 0);
  EXPECT_EQ(k.lastw1, 2);
  EXPECT_EQ(k.lastw2, 1);
  ASSERT_EQ(req("A", 0, &s), 0);
  ASSERT_EQ(req("A", 3, &d), 0);
  ASSERT_EQ(req("R", 2, &r), 0);
  EXPECT_EQ(r, b);
  ASSERT_EQ(req("WF ", 2, &r), 0);
  EXPECT_EQ(k.lastw2, 2);
  ASSERT_EQ(req("F", 0, &s), 0);
  ASSERT_EQ(req("WF ", 3, &d), 0);
  EXPECT_EQ(k.lastw2, 3);
  ASSERT_EQ(req("E", 0, &s), 0);
}

}  // namespace
}  // namespace zyk::pooltest
