// The profile factorization's record buffer pool: its sizing, its requests
// on a disk unit and on a unit in library memory, its release and its trace.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "exec/text/format.hpp"
#include "exec/text/units.hpp"
#include "tests/reports/memory_print_unit.hpp"
#include "tests/pools/pool_fixture.hpp"
#include "zykpool.hpp"

using namespace zyk;
using namespace zyk::pooltest;

// The buffer requests of the pool, shortened by this many words when set.
int64_t g_buffer_shortfall = 0;

extern "C" void __real_zyk__getrmd_(const int64_t*, int64_t*, int64_t*, const int64_t*, const char*,
                                    const int64_t*);
extern "C" void __wrap_zyk__getrmd_(const int64_t* n, int64_t* md1, int64_t* md2,
                                    const int64_t* maxlmd, const char* name,
                                    const int64_t* lename) {
  const int64_t asked = *n - g_buffer_shortfall;
  __real_zyk__getrmd_(&asked, md1, md2, maxlmd, name, lename);
}

namespace {

constexpr int64_t kPer = kLen + 6;  // words of one slot: buffer and six table words

// Print unit 17 in memory as LUPR.
using PrintUnit = zyk::test::MemoryPrintUnit;

class ProfilePool : public PoolFixture {
 protected:
  void SetUp() override {
    PoolFixture::SetUp();
    lul_ = open_file("POOLL", 8, 1, 0);
    luu_ = open_file("POOLU", 8, 2, 0);
  }
  // Plans a factoring pool (IFACT) on the list A.
  int64_t plan(const Lua& a, const std::vector<int64_t>& lowseg, int64_t iseg1 = 1,
               int64_t iscr = 0, int64_t irhs = 0) {
    const int64_t t = 1, f = 0;
    lowseg_ = lowseg;
    return zyk__iopaf1_(&nspp_, &iseg1, &iscr, &f, a.data(), &f, a.data(), &t, a.data(),
                        lowseg_.data(), &irhs);
  }
  int64_t req(const std::string& op, int64_t lu, int64_t irec, int64_t* addr) {
    return iopaf(op, lu, irec, addr, lowseg_);
  }
  static iopool::Slots table() { return iopool::slots(); }
  int64_t slot_of(int64_t addr) const {
    const iopool::Slots t = table();
    for (int64_t i = 0; i < t.n; ++i)
      if (t.address[i] == addr) return i;
    return -1;
  }
  int64_t waits() const {
    int64_t n = 0;
    for (const IoEvent& e : io_events()) n += e.kind == IoEvent::Wait;
    return n;
  }
  int64_t starts() const {
    int64_t n = 0;
    for (const IoEvent& e : io_events()) n += e.kind == IoEvent::Start;
    return n;
  }

  int64_t lul_ = 0, luu_ = 0, nspp_ = 0;
  std::vector<int64_t> lowseg_;
};

struct SizeCase {
  const char* what;
  std::vector<int64_t> lowseg;
  bool two_units, luok;
  int64_t iscr, room;
  int64_t nspp, nslot;  // nslot 0: the plan fails with error 15 and its message
  // The pool holds two passes beside the window (one unit, factoring, no
  // restart points; two units: 2), so that a pass's writes may run behind
  // the next pass.
  int64_t behind = 0;
  int64_t irest = 0;
  int64_t iseg1 = 1;
};

TEST_F(ProfilePool, PlanSizesTheTableFromTheFreeMemoryAndTheUpdateWindow) {
  // Windows: {1,1,2,2,3,5} reaches back 3 segments at most (W = 3),
  // {1,2,3,4} needs no earlier segment (W = 1), {1,1,2,3} W = 2.
  // {1,1,2,...,9} reaches back one segment (W = 2) over ten segments.
  const std::vector<int64_t> w3{1, 1, 2, 2, 3, 5}, w1{1, 2, 3, 4}, w2{1, 1, 2, 3},
      band{1, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  const SizeCase cases[] = {
      // One slot would never read ahead and never claim the record.
      {"one segment", {1}, false, false, 0, 10, 1, 2, 1},
      {"one segment and scratch", {1}, false, false, 1, 10, 1, 2, 1},
      {"one segment, two units", {1}, true, false, 0, 10, 1, 2, 2},
      {"whole file fits: NSPP = W", w3, false, false, 0, 6, 3, 6, 1},
      {"whole file fits, restart points", w3, false, false, 0, 6, 3, 6, 0, 1},
      {"two units and scratch fit", w3, true, false, 1, 13, 3, 13, 2},
      {"room 2, W 1", w1, false, false, 0, 2, 1, 2},
      {"room 3, W 3", w3, false, false, 0, 3, 1, 3},
      {"room for a window and scratch", w3, false, false, 1, 5, 1, 5},
      {"two units, little memory", w3, true, false, 1, 10, 3, 10, 2},
      {"two units, halved down", w3, true, false, 0, 8, 2, 8, 2},
      {"two units, restart points", w3, true, false, 0, 8, 2, 8, 0, 1},
      {"LUOK: one unit of a nonsymmetric list", w3, true, true, 0, 6, 3, 6, 1},
      {"room 2, W 2: no pass fits", w2, false, false, 0, 2, 0, 0},
      // (S - W - ISCR) / 2 segments per pass while that still holds W.
      {"two passes beside the window", band, false, false, 0, 8, 3, 8, 1},
      {"two passes, scratch", band, false, false, 1, 9, 3, 9, 1},
      {"two passes, the smallest", band, false, false, 0, 6, 2, 6, 1},
      {"two halves shorter than the window", band, false, false, 0, 5, 3, 5},
      {"two passes, restart points", band, false, false, 0, 8, 6, 8, 0, 1},
      {"segments 4..10 in two passes", band, false, false, 0, 8, 3, 8, 1, 0, 4},
      {"segments 5..10 in one pass: not halved", band, false, false, 0, 8, 6, 8, 0, 0, 5},
      // Two units: the [L] part of a pass beside the [U] part of the next.
      {"two passes, two units", band, true, false, 0, 14, 6, 14, 2},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const int64_t numseg = int64_t(c.lowseg.size());
    const Lua a =
        make_lua(lul_, luu_, numseg, numseg, c.two_units ? sym::NONSYMMETRIC : sym::SYMMETRIC);
    ipar(P::LUOK) = c.luok ? 1 : 0;
    ipar(P::IREST) = c.irest;
    set_room(c.room, kPer);
    ipar(P::NERROR) = 0;
    testing::internal::CaptureStderr();
    const int64_t st = plan(a, c.lowseg, c.iseg1, c.iscr);
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.nslot == 0) {
      EXPECT_EQ(st, 1);
      EXPECT_EQ(ipar(P::NERROR), err::MEMORY);
      EXPECT_EQ(zykdat_[dat::DETAIL + 1], 1);
      EXPECT_EQ(zykdat_[dat::DETAIL + 2], 0);
      EXPECT_EQ(zykdat_[dat::DETAIL + 3], 3 * kLen);
      EXPECT_EQ(zykdat_[dat::DETAIL + 4], dtype::REAL);
      EXPECT_EQ(err,
                "\n ZYK__IOPAF1: FATAL ERROR.\n              INSUFFICIENT MEMORY FOR BUFFERS\n\n");
      EXPECT_EQ(iopool::control().owner, 0) << "nothing stays held";
      continue;
    }
    ASSERT_EQ(st, 0) << "NERROR " << ipar(P::NERROR);
    EXPECT_EQ(err, "");
    EXPECT_EQ(nspp_, c.nspp);
    EXPECT_EQ(iopool::control().nslot, c.nslot);
    EXPECT_EQ(iopool::control().nfile, c.two_units && !c.luok ? 2 : 1);
    EXPECT_EQ(iopool::behind(), c.behind);
    const int64_t before = zyk__maxreg_();
    EXPECT_EQ(zyk__iopaf3_(), 0);
    EXPECT_GE(zyk__maxreg_(), before + c.nslot * kPer) << "both regions given back";
  }
  ipar(P::LUOK) = 0;
  ipar(P::IREST) = 0;
}

TEST_F(ProfilePool, FewerSlotsGrantedThanPlannedFailWithTheRegionBounds) {
  // Another request took memory between the sizing and the buffer request:
  // the buffer region comes back one record short.
  set_room(8, kPer);
  const std::vector<int64_t> low{1, 2, 3, 4, 5, 6, 7, 8};
  const Lua a = make_lua(lul_, luu_, 8, 8, sym::SYMMETRIC);
  const int64_t before = zyk__maxreg_();
  g_buffer_shortfall = kLen;
  testing::internal::CaptureStderr();
  EXPECT_EQ(plan(a, low), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no message";
  g_buffer_shortfall = 0;
  EXPECT_EQ(ipar(P::NERROR), err::MEMORY);
  const int64_t d1 = zykdat_[dat::DETAIL + 1], d2 = zykdat_[dat::DETAIL + 2];
  EXPECT_EQ(d2 - d1 + 1, 7 * kLen) << "the bounds of the region granted";
  EXPECT_EQ(zykdat_[dat::DETAIL + 3], 8 * kLen) << "the size asked";
  EXPECT_EQ(zykdat_[dat::DETAIL + 4], dtype::REAL);
  EXPECT_EQ(zyk__maxreg_(), before) << "both regions given back";
  EXPECT_EQ(iopool::control().owner, 0);
}

TEST_F(ProfilePool, NoWorkingListIsError21) {
  const Lua a = make_lua(lul_, luu_, 4, 4, sym::SYMMETRIC);
  const int64_t f = 0, one = 1;
  const std::vector<int64_t> low{1, 1, 1, 1};
  EXPECT_EQ(
      zyk__iopaf1_(&nspp_, &one, &one, &f, a.data(), &f, a.data(), &f, a.data(), low.data(), &f),
      1);
  EXPECT_EQ(ipar(P::NERROR), err::NOWORK);
  EXPECT_EQ(iopool::control().owner, 0);
}

TEST_F(ProfilePool, APlanWhilePoolIsHeldAndARequestWithoutOneStopTheRun) {
  const Lua a = make_lua(lul_, luu_, 4, 4, sym::SYMMETRIC);
  lowseg_ = {1, 1, 2, 3};
  int64_t addr = 0;
  EXPECT_DEATH(req("A", lul_, 1, &addr), "ZYK__IOPAF2: REQUEST WITHOUT A PLANNED POOL");
  ASSERT_EQ(plan(a, {1, 1, 2, 3}), 0);
  EXPECT_DEATH(plan(a, {1, 1, 2, 3}), "ZYK__IOPAF1: PLAN WHILE THE POOL OF iopaf IS HELD");
  const int64_t nbatch = 1, iopt = 0;
  EXPECT_DEATH(zyk__iops1_(a.data(), &nbatch, &iopt), "ZYK__IOPS1: PLAN WHILE");
}

// Records 1..4 on disk, every one claimed by the read-ahead (room for all).
class DiskRequests : public ProfilePool {
 protected:
  void SetUp() override {
    ProfilePool::SetUp();
    a_ = make_lua(lul_, luu_, 4, 4, sym::SYMMETRIC);
    ipar(P::IOSYNC) = 0;
  }
  // Claims records 1..4 into A[1..4] and builds them; the transfer log is
  // cleared after.
  void build_all(int64_t (&a)[5]) {
    for (int r = 1; r <= 4; ++r) {
      ASSERT_EQ(req("A", lul_, r, &a[r]), 0);
      build(a[r], lul_, r, 1);
    }
    io_events().clear();
  }
  Lua a_;
};

TEST_F(DiskRequests, NotFoundIsError49WithTheSlotArrayPositions) {
  ASSERT_EQ(plan(a_, {1, 1, 2, 3}, 1, 1), 0);
  const iopool::Control& k = iopool::control();
  ASSERT_EQ(k.nslot, 5);
  int64_t addr = 77;
  EXPECT_EQ(req("A", lul_, 6, &addr), 1);
  EXPECT_EQ(ipar(P::NERROR), err::BUFFULL);
  const std::vector<int64_t> want{5,      lul_,       6,           77,         k.imd1 + 4 * 5,
                                  k.imd1, k.imd1 + 5, k.imd1 + 15, k.imd1 + 25};
  for (int d = 1; d <= 9; ++d) EXPECT_EQ(zykdat_[dat::DETAIL + d], want[d - 1]) << "detail " << d;
  EXPECT_EQ(req("R", lul_, 6, &addr), 1);
  EXPECT_EQ(addr, 0) << "R returns 0 when not found";
  EXPECT_EQ(zykdat_[dat::DETAIL + 4], 0);
  addr = 3;  // no buffer
  EXPECT_EQ(req("F", lul_, 1, &addr), 1);
  EXPECT_EQ(ipar(P::NERROR), err::BUFFULL);
  addr = 3;
  EXPECT_EQ(req("WF", lul_, 1, &addr), 1);
  EXPECT_EQ(ipar(P::NERROR), err::BUFFULL);
  // The scratch slot is found under unit 0, record 0.
  ASSERT_EQ(req("A", 0, 0, &addr), 0);
  EXPECT_EQ(addr, table().address[slot_of(addr)]);
  EXPECT_EQ(table().file[slot_of(addr)], 0);
}

TEST_F(DiskRequests, RWaitsForTheReadInFlightAndNotForAWrite) {
  // Records 1 and 2 exist (ISEG1 3, right-hand sides): the read-ahead
  // reads them.
  ASSERT_EQ(plan(a_, {1, 1, 2, 3}, 3, 0, 1), 0);
  EXPECT_EQ(reads_of(lul_), (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(pending_transfers(), 2);
  int64_t a1 = 0;
  ASSERT_EQ(req("R", lul_, 1, &a1), 0);
  EXPECT_TRUE(holds(a1, lul_, 1, 0)) << "the read was waited for";
  EXPECT_EQ(pending_transfers(), 1);
  // A record written from its buffer is handed out with its write pending.
  int64_t a3 = 0;
  ASSERT_EQ(req("A", lul_, 3, &a3), 0);
  build(a3, lul_, 3, 1);
  ASSERT_EQ(req("W", lul_, 3, &a3), 0);
  const int64_t before = waits();
  int64_t again = 0;
  ASSERT_EQ(req("R", lul_, 3, &again), 0);
  EXPECT_EQ(again, a3);
  EXPECT_EQ(waits(), before) << "no wait for a pending write";
  EXPECT_EQ(table().ihold[slot_of(a3)], 1);
  ASSERT_EQ(req("E", lul_, 0, &a3), 0);
  EXPECT_TRUE(on_file(lul_, 3, 1));
}

TEST_F(DiskRequests, WritesAreReleasedOneWriteLater) {
  ASSERT_EQ(plan(a_, {1, 2, 3, 4}), 0);
  int64_t a[5] = {};
  build_all(a);
  if (HasFatalFailure()) return;
  ASSERT_EQ(req("WF", lul_, 1, &a[1]), 0);
  EXPECT_EQ(starts(), 1) << "nothing earlier pending: only the new write";
  EXPECT_EQ(waits(), 0);
  const int64_t s1 = slot_of(a[1]), s2 = slot_of(a[2]);
  EXPECT_EQ(table().ihold[s1], 1);
  EXPECT_EQ(table().iuse[s1], 1) << "the caller's hold lasts until the write has finished";
  EXPECT_EQ(iopool::control().lastw1, 1);
  ASSERT_EQ(req("WF", lul_, 2, &a[2]), 0);
  EXPECT_EQ(table().ihold[s1], 0);
  EXPECT_EQ(table().iuse[s1], 0) << "r1 released";
  EXPECT_EQ(table().handle[s1], 0) << "after its write was waited for";
  EXPECT_EQ(table().ihold[s2], 1);
  EXPECT_NE(table().handle[s2], 0);
  EXPECT_EQ(table().iuse[s2], 1) << "r2 held";
  // "W" waits for the earlier write but keeps its hold.
  ASSERT_EQ(req("W", lul_, 3, &a[3]), 0);
  EXPECT_EQ(table().handle[s2], 0);
  EXPECT_EQ(table().ihold[s2], 1);
  EXPECT_EQ(table().iuse[s2], 1);
  // "S" waits and keeps, "SF" waits and releases.
  const int64_t s3 = slot_of(a[3]);
  ASSERT_EQ(req("S", lul_, 3, &a[3]), 0);
  EXPECT_EQ(table().handle[s3], 0);
  EXPECT_EQ(table().ihold[s3], 1);
  ASSERT_EQ(req("SF", lul_, 3, &a[3]), 0);
  EXPECT_EQ(table().ihold[s2], 0);
  EXPECT_EQ(table().ihold[s3], 0);
  EXPECT_EQ(table().iuse[s3], 0);
  for (int r = 1; r <= 3; ++r) EXPECT_TRUE(on_file(lul_, r, 1)) << r;
}

TEST_F(DiskRequests, WnLeavesEarlierWritesInFlightUntilEachBufferIsFreed) {
  ASSERT_EQ(plan(a_, {1, 2, 3, 4}), 0);
  EXPECT_EQ(iopool::behind(), 1) << "the whole file fits: two passes are held";
  int64_t a[5] = {};
  build_all(a);
  if (HasFatalFailure()) return;
  ASSERT_EQ(req("WN", lul_, 1, &a[1]), 0);
  ASSERT_EQ(req("WN", lul_, 2, &a[2]), 0);
  EXPECT_EQ(starts(), 2);
  EXPECT_EQ(waits(), 0) << "the first write is left in flight";
  const int64_t s1 = slot_of(a[1]), s2 = slot_of(a[2]);
  for (const int64_t s : {s1, s2}) {
    EXPECT_NE(table().handle[s], 0) << s;
    EXPECT_EQ(table().ihold[s], 1) << s;
    EXPECT_EQ(table().iuse[s], 1) << s;
  }
  EXPECT_EQ(iopool::control().lastw1, 2);
  EXPECT_FALSE(on_file(lul_, 1, 1)) << "transfers reach the file when waited for";
  // "F" waits for the write of its own buffer and gives the buffer back.
  ASSERT_EQ(req("F", lul_, 1, &a[1]), 0);
  EXPECT_EQ(waits(), 1);
  EXPECT_EQ(table().handle[s1], 0);
  EXPECT_EQ(table().ihold[s1], 0);
  EXPECT_EQ(table().iuse[s1], 0);
  EXPECT_TRUE(on_file(lul_, 1, 1));
  EXPECT_NE(table().handle[s2], 0) << "the other write is still in flight";
  EXPECT_FALSE(on_file(lul_, 2, 1));
  // "WF" still ends and releases every earlier write before its own.
  ASSERT_EQ(req("WF", lul_, 3, &a[3]), 0);
  EXPECT_EQ(table().ihold[s2], 0);
  EXPECT_EQ(table().iuse[s2], 0);
  EXPECT_TRUE(on_file(lul_, 2, 1));
  int64_t none = 0;
  ASSERT_EQ(req("E", lul_, 0, &none), 0);
  EXPECT_TRUE(on_file(lul_, 3, 1));
}

TEST_F(DiskRequests, DependencyReadsWaitForTheLastWrittenMarkAndResumeWhenItMoves) {
  // Window 3..4 needs segment 2, which is not on the file yet.
  ASSERT_EQ(plan(a_, {1, 1, 2, 3}), 0);
  const iopool::Control& k = iopool::control();
  EXPECT_EQ(k.kstate, 3);
  EXPECT_EQ(k.kdep, 2);
  int64_t a[5] = {};
  for (int r = 1; r <= 4; ++r) ASSERT_EQ(req("A", lul_, r, &a[r]), 0);
  EXPECT_EQ(table().iuse[slot_of(a[2])], 1) << "only the claim holds segment 2";
  build(a[1], lul_, 1, 1);
  ASSERT_EQ(req("WF", lul_, 1, &a[1]), 0);
  EXPECT_EQ(k.lastw1, 1);
  EXPECT_EQ(k.kstate, 3) << "segment 2 is above the mark";
  build(a[2], lul_, 2, 1);
  ASSERT_EQ(req("WF", lul_, 2, &a[2]), 0);
  EXPECT_EQ(k.kstate, 10) << "the mark moved: the read-ahead went on to its end";
  EXPECT_EQ(table().iuse[slot_of(a[2])], 2) << "the dependency read found the written buffer";
  int64_t d = 0;
  ASSERT_EQ(req("R", lul_, 2, &d), 0);
  EXPECT_EQ(d, a[2]);
  EXPECT_TRUE(holds(d, lul_, 2, 1));
  ASSERT_EQ(req("F", lul_, 2, &d), 0);
  ASSERT_EQ(req("E", lul_, 0, &d), 0);
}

TEST_F(DiskRequests, EndWaitsWhateverIosyncAndNeverDrivesAHoldNegative) {
  ipar(P::IOSYNC) = 1;  // "W" does not wait; the harness still defers
  ASSERT_EQ(plan(a_, {1, 2, 3, 4}), 0);
  int64_t a1 = 0, a2 = 0;
  ASSERT_EQ(req("A", lul_, 1, &a1), 0);
  ASSERT_EQ(req("A", lul_, 2, &a2), 0);
  build(a1, lul_, 1, 1);
  build(a2, lul_, 2, 1);
  ASSERT_EQ(req("W", lul_, 1, &a1), 0);
  ASSERT_EQ(req("W", lul_, 2, &a2), 0);
  EXPECT_EQ(pending_transfers(), 2) << "with IOSYNC 1 nothing was waited for";
  // The caller gave its hold back before the end: "E" lowers it only to 0.
  const int64_t s1 = slot_of(a1);
  table().iuse[s1] = 0;
  ASSERT_EQ(req("E", lul_, 0, &a1), 0);
  EXPECT_EQ(pending_transfers(), 0);
  EXPECT_EQ(table().iuse[s1], 0);
  EXPECT_EQ(table().ihold[s1], 0);
  ASSERT_EQ(req("E", lul_, 0, &a1), 0);
  for (int64_t i = 0; i < table().n; ++i) EXPECT_GE(table().iuse[i], 0);
  EXPECT_TRUE(on_file(lul_, 1, 1));
  EXPECT_TRUE(on_file(lul_, 2, 1));
}

TEST_F(DiskRequests, FRekeysTheBufferAndItsOldCopyIsNotFoundAgain) {
  ASSERT_EQ(plan(a_, {1, 1, 2, 3}, 3, 1, 1), 0);
  int64_t a1 = 0, sc = 0;
  ASSERT_EQ(req("R", lul_, 1, &a1), 0);
  ASSERT_EQ(req("F", lul_, 1, &a1), 0);  // record 1 stays cached
  ASSERT_EQ(req("A", 0, 0, &sc), 0);
  build(sc, lul_, 1, 5);
  ASSERT_EQ(req("F", lul_, 1, &sc), 0);  // the scratch buffer now holds record 1
  const iopool::Slots t = table();
  EXPECT_EQ(t.file[slot_of(sc)], lul_);
  EXPECT_EQ(t.record[slot_of(sc)], 1);
  EXPECT_EQ(t.file[slot_of(a1)], 0) << "the older copy lost its key";
}

TEST_F(DiskRequests, ReleaseWaitsForTransfersStillInFlight) {
  // Reads past the caller's last request are still pending at the release.
  ASSERT_EQ(plan(a_, {1, 1, 2, 3}, 5, 0, 1), 0);
  EXPECT_GT(pending_transfers(), 0);
  const int64_t before = zyk__maxreg_();
  EXPECT_EQ(zyk__iopaf3_(), 0);
  EXPECT_EQ(pending_transfers(), 0);
  EXPECT_GT(zyk__maxreg_(), before);
  EXPECT_EQ(iopool::control().owner, 0);
  EXPECT_EQ(zyk__iopaf3_(), 0) << "a second release finds nothing";
}

TEST_F(ProfilePool, AFileInLibraryMemoryIsAddressedInPlace) {
  const int64_t lu = open_file("INMEM", 4, 3, 0, Where::Pool);
  const Lua a = make_lua(lu, 0, 4, 4, sym::SYMMETRIC);
  const int64_t base = fil_at(fil::BASE, int(lu));
  for (const int64_t iscr : {0, 1}) {
    SCOPED_TRACE(iscr);
    const int64_t before = zyk__maxreg_();
    ASSERT_EQ(plan(a, {1, 1, 2, 3}, 1, iscr), 0);
    EXPECT_EQ(nspp_, 1);
    EXPECT_EQ(iopool::control().nslot, iscr);
    EXPECT_EQ(zyk__maxreg_() == before, iscr == 0) << "regions only for the scratch slot";
    int64_t addr = 0;
    ASSERT_EQ(req("A", lu, 3, &addr), 0);
    EXPECT_EQ(addr, base + 2 * kLen);
    ASSERT_EQ(req("R", lu, 2, &addr), 0);
    EXPECT_TRUE(holds(addr, lu, 2, 0));
    EXPECT_EQ(req("F", lu, 2, &addr), 0);
    // "W" copies the buffer to the record's place.
    for (int64_t j = 0; j < kLen; ++j) src()[j] = datum(3, 4, 7, j + 1);
    addr = src_;
    ASSERT_EQ(req("WF", lu, 4, &addr), 0);
    EXPECT_TRUE(holds(base + 3 * kLen, lu, 4, 7));
    if (iscr) {
      ASSERT_EQ(req("A", 0, 0, &addr), 0);
      EXPECT_EQ(addr, table().address[0]);
      EXPECT_EQ(table().iuse[0], 0) << "no read-ahead with one slot";
    }
    EXPECT_EQ(req("E", lu, 0, &addr), 0);
    EXPECT_EQ(zyk__iopaf3_(), 0);
    EXPECT_EQ(zyk__maxreg_(), before);
  }
}

TEST_F(ProfilePool, TheTraceShowsEveryRequestAndItsFailureFailsTheRequest) {
  PrintUnit pr;
  ipar(P::IERROR) = 1;
  ipar(P::IPRF) = iopool::kTraceBit;
  const Lua a = make_lua(lul_, luu_, 2, 2, sym::SYMMETRIC);
  ASSERT_EQ(plan(a, {1, 1}), 0);
  int64_t addr = 0;
  ASSERT_EQ(req("A", lul_, 2, &addr), 0);
  const iopool::Slots t = table();
  const auto row = [&](int i, const char* mark) {
    return fmt::I(i + 1, 7) + fmt::I(t.address[i], 10) + fmt::I(t.file[i], 7) +
           fmt::I(t.record[i], 9) + fmt::I(t.iuse[i], 7) + fmt::I(t.ihold[i], 8) + "      " + mark;
  };
  const std::string head =
      "\n DEBUG FROM SUBROUTINE iopaf \n BUFFER   ADDRESS   FILE   RECORD   IUSE   IHOLD   "
      "CURRENT\n"
      " ======   =======   ====   ======   ====   =====   =======\n";
  EXPECT_EQ(pr.text(), head + row(0, "   ") + "\n" + row(1, "   ") + "\n" + head + row(0, "   ") +
                           "\n" + row(1, "A  ") + "\n");
  // A print unit that cannot be written fails the request with error 28.
  FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  unit_attach(18, full);
  ipar(P::LUPR) = 18;
  testing::internal::CaptureStdout();
  EXPECT_EQ(req("A", lul_, 2, &addr), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(ipar(P::NERROR), err::LUPR);
  ipar(P::IPRF) = 0;
  ipar(P::LUPR) = 17;  // back to the unit in memory
  unit_attach(18, nullptr);
  std::fclose(full);
}

}  // namespace
