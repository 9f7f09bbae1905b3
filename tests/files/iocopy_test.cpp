// The copy of a unit through two buffers, with transfers that finish only
// when their handle is waited for: every word arrives, at most one
// transfer per buffer is in flight, and none is left unwaited, also when
// the copy fails.
#include <map>
#include <set>
#include <string>

#include "exec/memory/pool.hpp"
#include "files/file_objects.hpp"
#include "tests/io/deferred_io.hpp"

namespace {

using namespace zyk;
using namespace zyk::iotest;

class DeferredCopy : public DeferredRecords {
 protected:
  static int64_t iocopy(int64_t lu1, int64_t* lu2, const std::string& name = "CPY") {
    ipar(P::NERROR) = 0;
    return zyk__iocopy_(&lu1, name.c_str(), lu2, int64_t(name.size()));
  }
  // A disk unit of NUMREC records of LENREC words of type ITYPE, every
  // record written (word w holding w + 0.25).
  int64_t source(const std::string& name, int64_t itype, int64_t lenrec, int64_t numrec,
                 int64_t written) {
    int64_t lu = 0;
    EXPECT_EQ(open_unit(name, itype, lenrec, numrec, &lu, Where::Disk), 0);
    for (int64_t w = 1; w <= lenrec; ++w) src()[w - 1] = 0;
    for (int64_t r = 0; r < written; ++r) {
      for (int64_t w = 1; w <= lenrec; ++w) src()[w - 1] = value(r * lenrec + w);
      EXPECT_EQ(write_at(lu, double(r * lenrec + 1), src_, lenrec), 0);
    }
    io_events().clear();
    return lu;
  }
  // The transfers in flight never exceed one per buffer: two buffers, or
  // one for a single record.
  static void expect_one_transfer_per_buffer(int64_t buffers) {
    std::map<int64_t, int64_t> in_flight;  // handle -> buffer
    std::map<int64_t, int> per_buffer;
    std::set<int64_t> buffers_used;
    for (const IoEvent& e : io_events()) {
      if (e.kind == IoEvent::Start) {
        EXPECT_EQ(per_buffer[e.mem]++, 0) << "a second transfer on one buffer: " << e.str();
        in_flight[e.handle] = e.mem;
        buffers_used.insert(e.mem);
      } else if (e.kind == IoEvent::Wait) {
        --per_buffer[in_flight[e.handle]];
        in_flight.erase(e.handle);
      }
    }
    EXPECT_EQ(int64_t(buffers_used.size()), buffers);
  }
};

TEST_F(DeferredCopy, EveryRecordThroughTwoBuffers) {
  for (int64_t numrec : {1, 2, 7}) {
    SCOPED_TRACE(std::to_string(numrec) + " records");
    const int64_t lenrec = 512, words = lenrec * numrec;  // whole sectors
    const std::string name = "IC" + std::to_string(numrec);
    const int64_t lu1 = source(name, 5, lenrec, numrec, numrec);
    int64_t lu2 = 0;
    ASSERT_EQ(iocopy(lu1, &lu2, name + "O"), 0) << ipar(P::NERROR);
    ASSERT_NE(lu2, 0);
    EXPECT_EQ(fil_at(fil::TYPE, int(lu2)), 5);
    EXPECT_EQ(fil_at(fil::NUMREC, int(lu2)), numrec);
    EXPECT_EQ(fil_at(fil::LENREC, int(lu2)), lenrec);
    EXPECT_EQ(pending_transfers(), 0);
    expect_one_transfer_per_buffer(numrec == 1 ? 1 : 2);
    int64_t starts = 0;
    for (const IoEvent& e : io_events()) starts += e.kind == IoEvent::Start;
    EXPECT_EQ(starts, 2 * numrec) << "one read and one write per record";
    ASSERT_EQ(read_at(lu2, 1, dst_, words), 0);
    for (int64_t w = 1; w <= words; ++w) ASSERT_EQ(dst()[w - 1], value(w)) << "word " << w;
  }
}

// A read that fails part way (the last record was never written) ends the
// copy with the read's error after every transfer started was waited for;
// the buffers go back to the pool.
TEST_F(DeferredCopy, FailedReadLeavesNothingInFlight) {
  const int64_t lu1 = source("IF", 5, 512, 3, 2);
  int64_t lu2 = 0;
  const int64_t free_before = zyk__maxreg_();
  EXPECT_EQ(iocopy(lu1, &lu2), 1);
  EXPECT_EQ(ipar(P::NERROR), err::READ);
  EXPECT_EQ(pending_transfers(), 0);
  ASSERT_EQ(zyk__close_(&lu2), 0);
  EXPECT_EQ(zyk__maxreg_(), free_before);
}

// Buffers that do not fit in the pool: error 15 with the region found, the
// words needed and the data kind (1 real, 0 integer).
TEST_F(DeferredCopy, NoRoomForTheBuffersIsError15) {
  for (int64_t itype : {5, 4}) {
    SCOPED_TRACE("type " + std::to_string(itype));
    const int64_t lenrec = 3 * kBuf;
    int64_t lu1 = 0;
    ASSERT_EQ(open_unit("IN" + std::to_string(itype), itype, lenrec, 2, &lu1, Where::Disk), 0);
    int64_t lu2 = 0;
    ipar(P::NERROR) = 0;
    test::Region keep = test::get_region(zyk__maxreg_() - lenrec, "filler");
    ASSERT_GT(keep.words(), 0);
    EXPECT_EQ(iocopy(lu1, &lu2), 1);
    EXPECT_EQ(ipar(P::NERROR), err::MEMORY);
    EXPECT_LT(zykdat_[dat::DETAIL + 2] - zykdat_[dat::DETAIL + 1] + 1, 2 * lenrec);
    EXPECT_EQ(zykdat_[dat::DETAIL + 3], 2 * lenrec);
    EXPECT_EQ(zykdat_[dat::DETAIL + 4], itype == 5 ? 1 : 0);
    EXPECT_EQ(pending_transfers(), 0);
    zyk__retreg(keep.md1, keep.md2);
    ASSERT_EQ(zyk__close_(&lu2), 0);
    ASSERT_EQ(zyk__close_(&lu1), 0);
  }
}

}  // namespace
