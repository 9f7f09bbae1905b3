// Double-buffered streaming under transfers that finish only when waited
// for: the buffers the set-up lays out, its errors, the records each step
// moves and when it waits, single-buffered streams, write streams and
// read-and-write streams, complex regions and the release.
#include "io/records/stream.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "exec/memory/pool.hpp"
#include "tests/io/deferred_io.hpp"
#include "zykstream.hpp"

using namespace zyk;
using namespace zyk::iotest;

namespace {

// Drives one stream through its life: bufset() lays out the buffers, filset() sets units and
// record range, step() moves the stream on and hands over a buffer, and zyk__bufclr_ gives the
// region back. ctrl_ carries the state between these calls, so they must run in that order on the
// same array.
class Stream : public DeferredRecords {
 protected:
  // NREC and MEM are outputs: the records that fit in one buffer and the pool offset of the first
  // buffer. LENREC counts real words for complex data (KIND 2) too.
  int64_t bufset(int64_t kind, int64_t lenrec, int64_t nrecmax, int64_t nbuf, int64_t* nrec,
                 int64_t* mem) {
    const int64_t stripe = 0;
    return zyk__bufset_(&kind, &lenrec, &nrecmax, nrec, &nbuf, &stripe, ctrl_, mem, "STREAM", 6);
  }
  // A unit of 0 switches that direction off: LUW 0 gives a pure read stream, LUR 0 a pure write
  // stream. IRECW and IRECR are the first records to write and read, LO to HI the range transfers
  // are clipped to, NPER the records per transfer and STEP the advance per step.
  void filset(int64_t luw, int64_t lur, int64_t irecw, int64_t irecr, int64_t lo, int64_t hi,
              int64_t nper, int64_t step) {
    zyk__filset_(&luw, &lur, &irecw, &irecr, &lo, &hi, &nper, &step, ctrl_);
  }
  // MEM receives the buffer the caller may work on until the next step; the tests take a result of
  // 0 as success.
  int64_t step(int64_t* mem) { return zyk__asynio_(ctrl_, mem); }

  // A disk unit of NREC records of LENREC words, word i of record r being
  // value(r * 10000 + i).
  int64_t records_on_disk(const char* name, int64_t nrec, int64_t lenrec) {
    int64_t lu = 0;
    // The checks here are EXPECT because ASSERT needs a function that returns void. LENREC may not
    // exceed kBuf, as each record is built in the src() buffer.
    EXPECT_EQ(open_unit(name, 5, lenrec, nrec, &lu, Where::Disk), 0);
    for (int64_t r = 1; r <= nrec; ++r) {
      for (int64_t i = 0; i < lenrec; ++i) src()[i] = value(r * 10000 + i);
      const int64_t ioff = 0, wait = 1;
      int64_t handle = 0;
      EXPECT_EQ(zyk__write3_(&lu, &r, &lenrec, &ioff, &src_, &lenrec, &handle, &wait), 0);
    }
    // Drops the set-up's own transfers from the log, so that the first events() call reports the
    // stream alone.
    io_events().clear();
    return lu;
  }

  // The first record a buffer at MEM holds (0 when it holds none of them).
  static int64_t record_at(int64_t mem) {
    // Looks at the first word only, which is enough because word 0 of record r is value(r *
    // 10000); a partly filled buffer is not noticed here.
    const double v = *reinterpret_cast<double*>(pool_word(mem));
    for (int64_t r = 1; r <= 100; ++r)
      if (v == value(r * 10000)) return r;
    return 0;
  }

  // The events of the last step: "start R rec 3 n 2" and the like.
  std::vector<std::string> events(int64_t lenrec) {
    std::vector<std::string> out;
    for (const IoEvent& e : io_events()) {
      const char* k = e.kind == IoEvent::Start  ? "start "
                      : e.kind == IoEvent::Wait ? "wait "
                                                : "sync ";
      // Turns the 1-based word address into a record number: with LENREC 100, address 201 gives
      // 200 / 100 + 1 = record 3, and 200 words give n 2.
      const int64_t rec = int64_t(e.daddr - 1) / lenrec + 1;
      out.push_back(k + std::string(1, e.op) + " rec " + std::to_string(rec) + " n " +
                    std::to_string(e.nwords / lenrec));
    }
    // Emptying the log here makes each call report just the steps since the last one.
    io_events().clear();
    return out;
  }

  int64_t ctrl_[stream::WORDS] = {};
};

using Events = std::vector<std::string>;

TEST_F(Stream, TwoBuffersShareTheRegionThePoolCanGive) {
  // Leave exactly 15000 words: LENREC 1000 and at most 10 records in each
  // of two buffers asks for 20000.
  const int64_t largest = zyk__maxreg_();
  test::get_region(largest - 15000, "blocker");
  ASSERT_EQ(zyk__maxreg_(), 15000);
  int64_t nrec = 0, mem = 0;
  ASSERT_EQ(bufset(1, 1000, 10, 2, &nrec, &mem), 0);
  // Each buffer gets half of the 15000 words, 7500, which holds 7 whole records of 1000; the
  // second buffer therefore starts 7000 words after the first.
  EXPECT_EQ(nrec, 7);
  EXPECT_EQ(mem, ctrl_[stream::MD1]);
  EXPECT_EQ(ctrl_[stream::BUFOFF], mem);
  EXPECT_EQ(ctrl_[stream::BUFOFF + 1], mem + 7000);
  // Both ends of the region are inclusive, hence the + 1. The two buffers fill 14000 words, yet
  // the region keeps the remainder as well.
  const int64_t granted = ctrl_[stream::MD2] - ctrl_[stream::MD1] + 1;
  EXPECT_GE(granted, 15000);
  EXPECT_LT(granted, 16000);
  EXPECT_EQ(ctrl_[stream::STATE], 0);
  EXPECT_EQ(ctrl_[stream::STATE + 1], 0);
  EXPECT_EQ(ctrl_[stream::CURRENT], 1);
  EXPECT_EQ(ctrl_[stream::LENREC], 1000);
  EXPECT_EQ(ctrl_[stream::KIND], 1);
  EXPECT_EQ(ctrl_[stream::SINGLE], 0);
  const int64_t used = ipar(P::MDUSED);
  zyk__bufclr_(ctrl_);
  EXPECT_EQ(ipar(P::MDUSED), used - granted);
  zyk__bufclr_(ctrl_);
  EXPECT_EQ(ipar(P::MDUSED), used - granted) << "a second release returns nothing";
}

TEST_F(Stream, ASetUpWithoutRoomForOneRecordIsError15) {
  struct Case {
    const char* what;
    int64_t kind, lenrec, nrecmax, nbuf, d3;
  };
  const int64_t largest = zyk__maxreg_();
  test::get_region(largest - 1500, "blocker");
  // The first two cases fail for lack of room, since even one record in each of two buffers takes
  // 2000 real words. D3 is LENREC * NRECMAX * NBUF, 1000 * 4 * 2 = 8000, and is halved to 4000 for
  // complex data because it counts words of the data kind.
  const Case cases[] = {
      {"two buffers of 1000 words in 1500", 1, 1000, 4, 2, 8000},
      {"complex words", 2, 1000, 4, 2, 4000},
      {"a record length of 0", 1, 0, 4, 2, 0},
      {"a data kind of 3", 3, 10, 4, 2, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ipar(P::NERROR) = 0;
    const int64_t used = ipar(P::MDUSED);
    int64_t nrec = -5, mem = 0;
    EXPECT_EQ(bufset(c.kind, c.lenrec, c.nrecmax, c.nbuf, &nrec, &mem), 1);
    EXPECT_EQ(ipar(P::NERROR), err::MEMORY);
    EXPECT_EQ(test::error_detail(3), c.d3) << "the words asked for";
    EXPECT_EQ(test::error_detail(4), c.kind);
    // The release returns whatever the set-up was given.
    zyk__bufclr_(ctrl_);
    EXPECT_EQ(ipar(P::MDUSED), used);
  }
}

TEST_F(Stream, AReadStreamVisitsTheRecordsInOrderAndReadsAheadOfTheCaller) {
  const int64_t lu = records_on_disk("READS", 5, 100);
  int64_t nrec = 0, mem = 0;
  ASSERT_EQ(bufset(1, 100, 2, 2, &nrec, &mem), 0);
  ASSERT_EQ(nrec, 2);
  const int64_t buf1 = ctrl_[stream::BUFOFF], buf2 = ctrl_[stream::BUFOFF + 1];
  filset(0, lu, 0, 1, 1, 5, 2, 2);
  struct Step {
    Events events;
    int64_t buffer, first_record;
    int64_t pending;  // reads in flight while the caller works on the buffer
  };
  // A read is started into the buffer the caller has just left before the wait for the one it gets
  // next, so one read stays in flight until record 5 ends the range. The priming step hands over a
  // buffer without data, so records 1-2 arrive with the second step.
  const Step steps[] = {
      {{"start R rec 1 n 2"}, buf2, 0, 1},                      // primes the stream
      {{"start R rec 3 n 2", "wait R rec 1 n 2"}, buf1, 1, 1},  // records 1-2
      {{"start R rec 5 n 1", "wait R rec 3 n 2"}, buf2, 3, 1},  // records 3-4
      {{"wait R rec 5 n 1"}, buf1, 5, 0},                       // record 5
      {{}, buf2, 0, 0},                                         // nothing more
      {{}, buf1, 0, 0},
  };
  for (size_t k = 0; k < std::size(steps); ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(step(&mem), 0);
    EXPECT_EQ(events(100), steps[k].events);
    EXPECT_EQ(mem, steps[k].buffer);
    EXPECT_EQ(pending_transfers(), steps[k].pending);
    if (steps[k].first_record == 0) continue;
    EXPECT_EQ(record_at(mem), steps[k].first_record);
    // The last transfer is clipped to record 5, so only the first 100 words of that buffer are
    // new; the rest still holds record 2.
    const int64_t words = steps[k].first_record == 5 ? 100 : 200;
    for (int64_t i = 0; i < words; ++i) {
      const int64_t r = steps[k].first_record + i / 100;
      ASSERT_EQ(*reinterpret_cast<double*>(pool_word(mem + i)), value(r * 10000 + i % 100)) << i;
    }
  }
  zyk__bufclr_(ctrl_);
  // zyk__close_ takes a pointer it may write through, so the const unit number is copied first.
  int64_t unit = lu;
  EXPECT_EQ(zyk__close_(&unit), 0);
}

TEST_F(Stream, ASingleBufferTransfersAtOnceAndKeepsItsBuffer) {
  const int64_t lu = records_on_disk("SINGLE", 5, 100);
  int64_t nrec = 0, mem = 0;
  ASSERT_EQ(bufset(1, 100, 2, 1, &nrec, &mem), 0);
  // A state of -1 marks the second buffer as absent.
  EXPECT_EQ(ctrl_[stream::STATE + 1], -1);
  EXPECT_EQ(ctrl_[stream::SINGLE], 1);
  const int64_t buf1 = mem;
  filset(0, lu, 0, 1, 1, 5, 2, 2);
  // There is no priming step here: the first step already returns records 1-2, as each read is
  // finished before the step returns.
  for (int64_t first : {1, 3, 5}) {
    ASSERT_EQ(step(&mem), 0);
    EXPECT_EQ(mem, buf1);
    EXPECT_EQ(record_at(mem), first);
    for (const std::string& e : events(100)) EXPECT_EQ(e.rfind("sync R", 0), 0u) << e;
  }
  zyk__bufclr_(ctrl_);
  int64_t unit = lu;
  EXPECT_EQ(zyk__close_(&unit), 0);
}

TEST_F(Stream, AWriteStreamWritesEachBufferBehindTheCaller) {
  int64_t lu = 0;
  ASSERT_EQ(open_unit("WRITES", 5, 100, 5, &lu, Where::Disk), 0);
  int64_t nrec = 0, mem = 0;
  ASSERT_EQ(bufset(1, 100, 2, 2, &nrec, &mem), 0);
  // The buffer from bufset() is the first one to fill, so a write stream needs no priming step
  // either.
  filset(lu, 0, 1, 0, 1, 5, 2, 2);
  // The caller fills records 1-2, 3-4 and 5 into the buffers it is given.
  const Events expected[] = {
      {"start W rec 1 n 2"},
      {"start W rec 3 n 2", "wait W rec 1 n 2"},
      {"start W rec 5 n 1", "wait W rec 3 n 2"},
      {"wait W rec 5 n 1"},
  };
  for (int64_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    // Step k writes what was filled just before it, then waits for the write before that, which
    // frees the other buffer for the caller. At k = 2 records 5 and 6 are filled but only 5 is
    // written, since the range ends there; k = 3 fills nothing and just finishes the last write.
    for (int64_t i = 0; i < 200 && k < 3; ++i)
      *reinterpret_cast<double*>(pool_word(mem + i)) =
          value((2 * k + 1 + i / 100) * 10000 + i % 100);
    ASSERT_EQ(step(&mem), 0);
    EXPECT_EQ(events(100), expected[k]);
  }
  zyk__bufclr_(ctrl_);
  for (int64_t r = 1; r <= 5; ++r) {
    ASSERT_EQ(red(lu, (r - 1) * 100 + 1, dst(), 100), 0);
    for (int64_t i = 0; i < 100; ++i) ASSERT_EQ(dst()[i], value(r * 10000 + i)) << r << " " << i;
  }
  EXPECT_EQ(zyk__close_(&lu), 0);
}

TEST_F(Stream, AReadAndWriteStreamWritesEachBatchBackOneStepLater) {
  // As the reductions use it: writes start 2 batches behind the reads; one
  // step primes, one per batch, two more finish.
  const int64_t in = records_on_disk("IN", 6, 50);
  int64_t out = 0;
  ASSERT_EQ(open_unit("OUT", 5, 50, 6, &out, Where::Disk), 0);
  int64_t nrec = 0, mem = 0;
  ASSERT_EQ(bufset(1, 50, 2, 2, &nrec, &mem), 0);
  // The write position starts at 1 - 4 = -3 and advances by 2 a step: -3 and -1 lie below the
  // range and write nothing, so records 1-2 go out in the third step, after the caller has had
  // them.
  filset(out, in, 1 - 2 * 2, 1, 1, 6, 2, 2);
  ASSERT_EQ(step(&mem), 0);
  for (int64_t batch = 0; batch < 3; ++batch) {
    ASSERT_EQ(step(&mem), 0);
    EXPECT_EQ(record_at(mem), 2 * batch + 1);
    EXPECT_EQ(pending_transfers(), batch < 2 ? 1 : 0) << "the next batch is read meanwhile";
    // Changes the batch in place; the negated values read back from OUT show that the write took
    // the buffer after the caller's work.
    for (int64_t i = 0; i < 100; ++i) *reinterpret_cast<double*>(pool_word(mem + i)) *= -1;
  }
  ASSERT_EQ(step(&mem), 0);
  ASSERT_EQ(step(&mem), 0);
  zyk__bufclr_(ctrl_);
  for (int64_t r = 1; r <= 6; ++r) {
    ASSERT_EQ(red(out, (r - 1) * 50 + 1, dst(), 50), 0);
    for (int64_t i = 0; i < 50; ++i) ASSERT_EQ(dst()[i], -value(r * 10000 + i)) << r << " " << i;
  }
  int64_t unit = in;
  EXPECT_EQ(zyk__close_(&unit), 0);
  EXPECT_EQ(zyk__close_(&out), 0);
}

TEST_F(Stream, AComplexRegionIsAddressedInRealWords) {
  int64_t nrec = 0, mem = 0;
  ASSERT_EQ(bufset(2, 64, 3, 2, &nrec, &mem), 0);
  EXPECT_EQ(nrec, 3);
  // MD1 counts complex words while the buffer offsets count real ones, so an offset must be
  // doubled before it is used with pool_word().
  EXPECT_EQ(mem, 2 * ctrl_[stream::MD1]) << "twice the complex offset";
  EXPECT_EQ(ctrl_[stream::BUFOFF + 1], mem + 3 * 64);
  EXPECT_EQ(ctrl_[stream::MD2] - ctrl_[stream::MD1] + 1, 3 * 64 * 2 / 2) << "complex words";
  const int64_t used = ipar(P::MDUSED);
  zyk__bufclr_(ctrl_);
  // MDUSED counts real words: two buffers of 3 records of 64 words make 384, twice the 192 complex
  // words of the region.
  EXPECT_EQ(ipar(P::MDUSED), used - 3 * 64 * 2);
}

}  // namespace
