// The I/O buffer slot table under transfers that finish only when waited
// for: the slot each claim takes, a group found again, the wait near the
// capacity of the I/O queues, and slots whose former read is still pending.
#include "io/records/slots.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/io/deferred_io.hpp"
#include "zykstream.hpp"

using namespace zyk;
using namespace zyk::iotest;

namespace {

class Slots : public DeferredRecords {
 protected:
  void SetUp() override {
    DeferredRecords::SetUp();
    lu_ = 0;
    ASSERT_EQ(open_unit("SLOTS", 5, kLen, 8, &lu_, Where::Disk), 0);
    write_words(lu_, 8 * kLen);
    for (int i = 0; i < kSlots; ++i) mem_[i] = test::get_region(kLen, "slot").md1;
    io_events().clear();
  }
  void TearDown() override {
    for (int64_t& h : h_) zyk__wait_(&h);
    DeferredRecords::TearDown();
  }

  int64_t get(int64_t lu, int64_t irec, int64_t n = kSlots) {
    return zyk__ioget_(&lu, &irec, &n, lu_s_, rec_, mem_, h_, ref_);
  }
  int64_t read(int64_t irec, int64_t n = kSlots, int64_t lu = 0) {
    const int64_t nrec = 1, len = kLen, unit = lu ? lu : lu_;
    return zyk__ioread_(&unit, &irec, &nrec, &len, &n, lu_s_, rec_, mem_, h_, ref_);
  }
  // The slot table as (unit, record, references) per slot.
  std::vector<std::vector<int64_t>> table() const {
    std::vector<std::vector<int64_t>> t;
    for (int i = 0; i < kSlots; ++i) t.push_back({lu_s_[i], rec_[i], ref_[i]});
    return t;
  }
  int64_t starts() const {
    int64_t n = 0;
    for (const IoEvent& e : io_events()) n += e.kind == IoEvent::Start;
    return n;
  }

  static constexpr int kSlots = 3;
  static constexpr int64_t kLen = 32;
  int64_t lu_ = 0;
  int64_t lu_s_[kSlots] = {}, rec_[kSlots] = {}, mem_[kSlots] = {}, h_[kSlots] = {},
          ref_[kSlots] = {};
};

using Table = std::vector<std::vector<int64_t>>;

TEST_F(Slots, ClaimsTakeTheFirstFreeSlotThenTheLastUnreferencedOne) {
  ASSERT_EQ(get(lu_, 1), slot::FOUND);
  ASSERT_EQ(get(lu_, 2), slot::FOUND);
  ASSERT_EQ(get(lu_, 1), slot::FOUND) << "a held pair is not looked for";
  EXPECT_EQ(table(), (Table{{lu_, 1, 1}, {lu_, 2, 1}, {lu_, 1, 1}}));
  EXPECT_EQ(get(lu_, 4), slot::NONE) << "every slot referenced";
  EXPECT_EQ(read(4), slot::NONE);
  // Released slots keep their records; the last of them is reused.
  ref_[0] = ref_[1] = 0;
  ASSERT_EQ(get(lu_, 5), slot::FOUND);
  EXPECT_EQ(table(), (Table{{lu_, 1, 0}, {lu_, 5, 1}, {lu_, 1, 1}}));
  // A scratch claim takes the first free slot whatever its count.
  lu_s_[2] = 0;
  ASSERT_EQ(get(0, 0), slot::FOUND);
  ASSERT_EQ(get(0, 0), slot::FOUND);
  EXPECT_EQ(table(), (Table{{lu_, 1, 0}, {lu_, 5, 1}, {0, 0, 3}}));
  EXPECT_EQ(get(lu_, 1, 0), slot::NONE) << "no slots";
  EXPECT_EQ(read(1, 0), slot::NONE);
  EXPECT_EQ(starts(), 0) << "claims read nothing";
}

TEST_F(Slots, AGroupAskedForTwiceIsReadOnce) {
  ASSERT_EQ(read(3), slot::FOUND);
  ASSERT_EQ(read(3), slot::FOUND);
  EXPECT_EQ(starts(), 1);
  EXPECT_EQ(table(), (Table{{lu_, 3, 2}, {0, 0, 0}, {0, 0, 0}}));
  ASSERT_NE(h_[0], 0) << "the read is pending until the caller waits";
  ASSERT_EQ(zyk__wait_(&h_[0]), 0);
  for (int64_t i = 0; i < kLen; ++i) ASSERT_EQ(word(mem_[0])[i], value(2 * kLen + 1 + i));
}

TEST_F(Slots, ACachedSlotIsReadIntoOnlyAfterItsFormerRead) {
  ASSERT_EQ(read(1), slot::FOUND);
  ASSERT_EQ(read(2), slot::FOUND);
  ASSERT_EQ(read(3), slot::FOUND);
  ref_[0] = ref_[1] = ref_[2] = 0;
  io_events().clear();
  ASSERT_EQ(read(6), slot::FOUND);
  ASSERT_EQ(io_events().size(), 2u);
  EXPECT_EQ(io_events()[0].kind, IoEvent::Wait);
  EXPECT_EQ(io_events()[0].daddr, double(2 * kLen + 1)) << "record 3's read finishes first";
  EXPECT_EQ(io_events()[1].kind, IoEvent::Start);
  EXPECT_EQ(io_events()[1].daddr, double(5 * kLen + 1));
  EXPECT_EQ(table(), (Table{{lu_, 1, 0}, {lu_, 2, 0}, {lu_, 6, 1}}));
  ASSERT_EQ(zyk__wait_(&h_[2]), 0);
  for (int64_t i = 0; i < kLen; ++i) ASSERT_EQ(word(mem_[2])[i], value(5 * kLen + 1 + i));
}

TEST_F(Slots, NearTheQueueCapacityTheFirstPendingReadIsWaitedFor) {
  ipar(P::INCIOS) = 1;
  ASSERT_EQ(read(1), slot::FOUND);
  ASSERT_EQ(read(2), slot::FOUND);
  ipar(P::NUMIOS) = 3998 - 1;
  io_events().clear();
  ASSERT_EQ(read(3), slot::FOUND);
  ASSERT_GE(io_events().size(), 2u);
  EXPECT_EQ(io_events()[0].kind, IoEvent::Wait);
  EXPECT_EQ(io_events()[0].daddr, 1.0) << "the first slot with a pending read";
  EXPECT_EQ(h_[0], 0);
  // Nothing pending to wait for: no slot.
  for (int64_t& h : h_) zyk__wait_(&h);
  ref_[2] = 0;
  EXPECT_EQ(read(7), slot::NONE);
  ipar(P::NUMIOS) = 0;
}

TEST_F(Slots, AFailedReadLeavesNoRecordInItsSlot) {
  ASSERT_EQ(read(1), slot::FOUND);
  ASSERT_EQ(zyk__wait_(&h_[0]), 0);
  ref_[0] = 0;
  ref_[1] = ref_[2] = 1;
  // Record 20 lies beyond the words written: the read is refused as it
  // starts.
  defer_transfers(false);
  ipar(P::NERROR) = 0;
  EXPECT_EQ(read(20), slot::IO_FAILED);
  EXPECT_EQ(ipar(P::NERROR), err::READ);
  EXPECT_EQ(lu_s_[0], 0) << "record 1 is no longer there";
  EXPECT_EQ(ref_[0], 0);
}

}  // namespace
