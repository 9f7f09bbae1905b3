// The record planners of the matrix-vector products under transfers that
// finish only when waited for: the kernels' order replayed over profile and
// block files, one to several passes, pools from the fewest slots to one per
// record; then their sizing, failures, files in memory and trace.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "mvm/record_pools.hpp"
#include "exec/text/format.hpp"
#include "exec/text/units.hpp"
#include "tests/reports/memory_print_unit.hpp"
#include "tests/pools/pool_fixture.hpp"
#include "zykpool.hpp"

using namespace zyk;
using namespace zyk::pooltest;

// The buffer requests of the planners, shortened by this many words (real)
// or entries (complex) when set.
int64_t g_shortfall = 0;

// The __real_ and __wrap_ names pair through the linker's --wrap option: calls to zyk__getcmd_
// land in the wrapper below, which forwards them here.
extern "C" void __real_zyk__getcmd_(const int64_t*, int64_t*, int64_t*, const int64_t*, const char*,
                                    const int64_t*);
extern "C" void __wrap_zyk__getcmd_(const int64_t* n, int64_t* md1, int64_t* md2,
                                    const int64_t* maxlmd, const char* name,
                                    const int64_t* lename) {
  // The shortfall comes off every request that passes through here, not only the planner's, and in
  // the unit of that request. At 0 the request goes on unchanged.
  const int64_t asked = *n - g_shortfall;
  __real_zyk__getcmd_(&asked, md1, md2, maxlmd, name, lename);
}

namespace {

// Given to set_room as the size of one slot, so the ROOM columns of the case tables count slots
// rather than words.
constexpr int64_t kPer = kLen + 5;  // a buffer and five table words

// Block columns 1..4 storing block rows FIRSTROW(c)..c, column after column:
// 9 records; above the diagonal 5 of them.
const std::vector<int64_t> kFirst{1, 1, 2, 1}, kOff{0, 1, 2, 5};

// A record by its file unit and its 1-based number. The equality lets a started read be looked up
// in the expected order.
struct Rec {
  int64_t lu, rec;
  bool operator==(const Rec&) const = default;
};

// Print unit 17 in memory as LUPR.
using PrintUnit = zyk::test::MemoryPrintUnit;

// Drives both planners through the same plan, req and release, with block_ choosing which one is
// called. open_files has to come first: it sets block_, the units and the LUA table that the other
// helpers pass on.
class MvmPlanners : public PoolFixture {
 protected:
  void SetUp() override {
    PoolFixture::SetUp();
    ipar(P::IOSYNC) = 0;
    ipar(P::IPRMV) = 0;
  }
  // Both planners are released whichever one the test used, and before the base class takes its
  // pool down. A test that stops at a failed ASSERT therefore does not leave its plan to the next
  // one.
  void TearDown() override {
    zyk__iopmvm3_();
    zyk__iobmvm3_();
    ipar(P::IPRMV) = 0;
    PoolFixture::TearDown();
  }

  // [L] tag 1 and, for a nonsymmetric file, [U] tag 2; profile files have
  // NUMSEG records, block files the 9 of the block table.
  void open_files(bool block, bool nonsym, int64_t numseg, Where where = Where::Disk) {
    // The block table fixes 4 columns and 9 records, so NUMSEG counts for profile files only;
    // block tests may pass 2 or 5 without effect.
    block_ = block;
    numseg_ = block ? 4 : numseg;
    const int64_t numrlu = block ? 9 : numseg;
    lul_ = open_file("MVML", numrlu, 1, 0, where);
    // A unit of 0 marks the symmetric case, which expected and close_files test for. WHERE applies
    // to [L] alone.
    luu_ = nonsym ? open_file("MVMU", numrlu, 2, 0) : 0;
    lua_ = make_lua(lul_, luu_, numseg_, numrlu, nonsym ? sym::NONSYMMETRIC : sym::SYMMETRIC, 4);
  }
  void close_files() {
    zyk__close_(&lul_);
    if (luu_) zyk__close_(&luu_);
  }

  // KIND reaches the block planner only; the profile planner has no such argument.
  int64_t plan(int64_t npass, int64_t kind = 0) {
    return block_ ? zyk__iobmvm1_(lua_.data(), kFirst.data(), kOff.data(), &npass, &kind)
                  : zyk__iopmvm1_(lua_.data(), &npass);
  }
  // ADDR goes both ways: "R" stores the buffer's address in it, and "F" reads it to find the
  // buffer to free. LEN is the length of OP, passed last as Fortran passes character lengths.
  int64_t req(const char* op, int64_t lu, int64_t irec, int64_t* addr) {
    const int64_t len = int64_t(std::char_traits<char>::length(op));
    return block_ ? zyk__iobmvm2_(op, &lu, &irec, addr, kFirst.data(), kOff.data(), len)
                  : zyk__iopmvm2_(op, &lu, &irec, addr, len);
  }
  int64_t release() { return block_ ? zyk__iobmvm3_() : zyk__iopmvm3_(); }

  // The kernels' requests, written out: per pass [U] (above the diagonal, and
  // on it in the first pass of a KIND other than 0) before [L].
  std::vector<Rec> expected(int64_t npass, int64_t kind) const {
    // For a nonsymmetric block file, a first pass with KIND 1 asks for all 9 records of [U] and
    // then the 9 of [L], 18 in all; with KIND 0, or in a later pass, it is 5 + 9 = 14.
    std::vector<Rec> out;
    for (int64_t p = 1; p <= npass; ++p) {
      for (const int64_t lu : {luu_, lul_}) {
        if (lu == 0) continue;
        if (!block_) {
          for (int64_t s = 1; s <= numseg_; ++s) out.push_back({lu, s});
          continue;
        }
        const bool diag = lu == lul_ || (p == 1 && kind != 0);
        // The record number is the block row plus the column's offset: column 4 starts at row 1
        // with offset 5, so its rows 1 to 4 are records 6 to 9, and leaving out the diagonal drops
        // record 9.
        for (int64_t c = 1; c <= numseg_; ++c)
          for (int64_t r = kFirst[c - 1]; r <= c - (diag ? 0 : 1); ++r)
            out.push_back({lu, r + kOff[c - 1]});
      }
    }
    return out;
  }

  // Every read start since the last call, as records.
  std::vector<Rec> new_reads() {
    // The position moves past events of every kind, so after a call it stands at the end of the
    // log. Disk addresses count words from 1: address 1 is record 1 and address kLen + 1 is record
    // 2.
    std::vector<Rec> r;
    const auto& ev = io_events();
    for (; read_seen_ < ev.size(); ++read_seen_) {
      const IoEvent& e = ev[read_seen_];
      if (e.kind == IoEvent::Start && e.op == 'R')
        r.push_back({e.lu, (int64_t(e.daddr) - 1) / kLen + 1});
    }
    return r;
  }

  bool block_ = false;
  int64_t numseg_ = 0, lul_ = 0, luu_ = 0;
  Lua lua_{};
  // Index of the first event in the log that new_reads has not looked at. It must go back to 0
  // whenever the log is cleared.
  size_t read_seen_ = 0;
};

// ROOM is the memory offered, NSLOT the slots the plan should take from it. Five segments in two
// files make 10 records: over two passes room for 7 gives 7 slots, while a single pass takes 2
// even with room for 20.
struct ReplayCase {
  const char* what;
  bool block, nonsym;
  int64_t numseg, npass, kind, room;
  int64_t nslot;
};

TEST_F(MvmPlanners, EveryRequestFindsItsRecordAndReadsFollowTheKernelsOrder) {
  const ReplayCase cases[] = {
      {"profile, one symmetric segment: one slot, read once", false, false, 1, 3, 0, 20, 1},
      {"profile, one nonsymmetric segment: a slot per file", false, true, 1, 3, 0, 20, 2},
      {"profile, one pass: two slots", false, false, 5, 1, 0, 20, 2},
      {"profile, nonsymmetric, one pass", false, true, 5, 1, 0, 20, 2},
      {"profile, three passes in the fewest slots", false, false, 5, 3, 0, 2, 2},
      {"profile, two passes, some records stay", false, true, 5, 2, 0, 7, 7},
      {"profile, three passes, a slot per record", false, true, 5, 3, 0, 20, 10},
      {"block, symmetric, one pass", true, false, 4, 1, 0, 20, 2},
      {"block, nonsymmetric, one pass, diagonal of [U] first", true, true, 4, 1, 1, 20, 2},
      {"block, nonsymmetric, two passes in the fewest slots", true, true, 4, 2, 0, 2, 2},
      {"block, nonsymmetric, three passes, KIND 1, a slot per record", true, true, 4, 3, 1, 40,
       18},
      {"block, symmetric, three passes in five slots", true, false, 4, 3, 0, 5, 5},
  };
  for (const ReplayCase& c : cases) {
    SCOPED_TRACE(c.what);
    open_files(c.block, c.nonsym, c.numseg);
    // The room has to be set before the plan, which sizes its pool from the free memory it finds.
    set_room(c.room, kPer);
    io_events().clear();
    // The positions are reset together with the log; a stale read_seen_ would hide the first reads
    // of this case.
    seen_ = read_seen_ = 0;
    ASSERT_EQ(plan(c.npass, c.kind), 0) << "NERROR " << ipar(P::NERROR);
    EXPECT_EQ(iopool::control().nslot, c.nslot);
    const std::vector<Rec> order = expected(c.npass, c.kind);
    // Reads run ahead of the kernels only in their order.
    size_t next_read = 0;
    // POS is the number of requests already served. Each read must match an entry at or after POS
    // and behind the previous match; entries skipped on the way are records still in the pool.
    // With 5 segments over three passes, record 2 stands at 0-based positions 1, 6 and 11, so a
    // read of it after three requests can match position 6 at the earliest. Running off the end
    // means the read has no place in the order.
    const auto check_reads = [&](size_t pos) {
      for (const Rec& r : new_reads()) {
        while (next_read < order.size() && (next_read < pos || !(order[next_read] == r)))
          ++next_read;
        EXPECT_LT(next_read, order.size()) << "read of " << r.lu << " " << r.rec << " out of order";
        ++next_read;
      }
    };
    // The plan itself starts the first reads, before any request is made.
    check_reads(0);
    // With KIND 1 the passes differ in length: 18 + 14 + 14 = 46 requests over three passes give
    // 15, a point still inside the first pass, which makes the check for later transfers stricter.
    const size_t per_pass = order.size() / size_t(c.npass);
    size_t reads_in_pass1 = 0;
    for (size_t p = 0; p < order.size(); ++p) {
      int64_t addr = 0;
      ASSERT_EQ(req("R", order[p].lu, order[p].rec, &addr), 0)
          << "R " << order[p].lu << " " << order[p].rec << " NERROR " << ipar(P::NERROR);
      // An address alone proves nothing: the buffer must hold this record's data by the time "R"
      // returns, which requires that its read was waited for.
      ASSERT_TRUE(holds(addr, order[p].lu, order[p].rec, 0)) << order[p].lu << " " << order[p].rec;
      ASSERT_EQ(req("F", order[p].lu, order[p].rec, &addr), 0);
      check_reads(p + 1);
      check_transfers();
      // This is a position in the event log, not a number of reads; the count of later starts
      // begins from it.
      if (p + 1 == per_pass) reads_in_pass1 = read_seen_;
    }
    std::set<std::pair<int64_t, int64_t>> distinct;
    for (const Rec& r : order) distinct.insert({r.lu, r.rec});
    const size_t reads = reads_of(lul_).size() + (luu_ ? reads_of(luu_).size() : 0);
    if (size_t(c.nslot) >= distinct.size()) {
      EXPECT_EQ(reads, distinct.size()) << "every record is read once";
      EXPECT_EQ(new_reads().size(), 0u);
      size_t starts_after_pass1 = 0;
      for (size_t e = reads_in_pass1; e < io_events().size(); ++e)
        starts_after_pass1 += io_events()[e].kind == IoEvent::Start;
      EXPECT_EQ(starts_after_pass1, 0u) << "no transfer after the first pass";
    } else {
      // With fewer slots than records, a second pass has to read some records again, while a
      // single pass still reads each record once.
      EXPECT_EQ(reads > distinct.size(), c.npass > 1) << reads << " reads";
    }
    EXPECT_EQ(iopool::control().kstate, 3) << "the read-ahead has finished";
    EXPECT_EQ(pending_transfers(), 0);
    // The plan is released before its room is freed and its files are closed.
    EXPECT_EQ(release(), 0);
    free_room();
    close_files();
  }
}

struct SizeCase {
  const char* what;
  bool block, nonsym;
  int64_t numseg, npass, room;
  int64_t nslot;  // -1: error 15 before any region, -2: error 15 after the regions
};

TEST_F(MvmPlanners, SizingTakesTheFreeMemoryUpToASlotPerRecord) {
  const SizeCase cases[] = {
      {"profile, room for all", false, false, 5, 2, 20, 5},
      {"profile, nonsymmetric doubles the records", false, true, 5, 2, 20, 10},
      {"profile, room for three", false, true, 5, 2, 3, 3},
      {"profile, one pass is two slots at most", false, true, 5, 1, 20, 2},
      {"profile, room for one while two records: at once", false, false, 5, 2, 1, -1},
      {"block, room for one while two records: after the regions", true, false, 4, 2, 1, -2},
      {"block, no room at all", true, false, 4, 2, 0, -1},
      {"block, nonsymmetric, room for all", true, true, 4, 2, 30, 18},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.what);
    open_files(c.block, c.nonsym, c.numseg);
    set_room(c.room, kPer);
    // A failing case leaves its error code behind, so it is cleared for the next one.
    ipar(P::NERROR) = 0;
    const int64_t before = zyk__maxreg_();
    const int64_t st = plan(c.npass);
    if (c.nslot < 0) {
      EXPECT_EQ(st, 1);
      EXPECT_EQ(ipar(P::NERROR), err::MEMORY);
      // These two details are the first and last index of a region, both included. The pair 1 and
      // 0 is thus an empty region of length 0.
      const int64_t d1 = zykdat_[dat::DETAIL + 1], d2 = zykdat_[dat::DETAIL + 2];
      if (c.nslot == -1) {
        EXPECT_EQ(d1, 1);
        EXPECT_EQ(d2, 0);
      } else {
        EXPECT_GE(d2 - d1 + 1, 5) << "the pointer region of one slot";
        EXPECT_LT(d2 - d1 + 1, kLen) << "not the buffer region";
      }
      EXPECT_EQ(zykdat_[dat::DETAIL + 3], kLen);
      EXPECT_EQ(zykdat_[dat::DETAIL + 4], dtype::REAL);
      // A failed plan gives back what it took and clears its owner by itself, which is why this
      // branch makes no release call.
      EXPECT_EQ(zyk__maxreg_(), before) << "nothing stays taken";
      EXPECT_EQ(iopool::control().owner, 0);
    } else {
      ASSERT_EQ(st, 0) << "NERROR " << ipar(P::NERROR);
      EXPECT_EQ(iopool::control().nslot, c.nslot);
      EXPECT_EQ(release(), 0);
      EXPECT_EQ(zyk__maxreg_(), before);
    }
    free_room();
    close_files();
  }
}

TEST_F(MvmPlanners, AShortComplexGrantReportsTheBufferRegionInComplexIndices) {
  open_files(false, false, 4);
  // Set after open_files, which builds the table anew. The record length stays kLen words, so a
  // slot is now kLen / 2 complex entries.
  lua_[lua::IDTYPE] = dtype::COMPLEX;
  set_room(4, kPer);
  // The four records ask for 4 · kLen / 2 entries; taking off kLen leaves enough for two slots,
  // the fewest that several passes over more than one record can run with.
  g_shortfall = 2 * kLen / 2;  // two slots short of four
  const int64_t before = zyk__maxreg_();
  EXPECT_EQ(plan(2), 0) << "two slots still serve";
  EXPECT_EQ(iopool::control().nslot, 2);
  EXPECT_EQ(release(), 0);
  g_shortfall = 3 * kLen / 2;  // one slot
  EXPECT_EQ(plan(2), 1);
  // The shortfall is a global that outlives the test, so it is cleared as soon as the failing plan
  // has returned.
  g_shortfall = 0;
  EXPECT_EQ(ipar(P::NERROR), err::MEMORY);
  EXPECT_EQ(zykdat_[dat::DETAIL + 2] - zykdat_[dat::DETAIL + 1] + 1, kLen / 2)
      << "complex entries of one slot";
  EXPECT_EQ(zykdat_[dat::DETAIL + 3], kLen);
  EXPECT_EQ(zykdat_[dat::DETAIL + 4], dtype::COMPLEX);
  EXPECT_EQ(zyk__maxreg_(), before);
  close_files();
}

TEST_F(MvmPlanners, NoRecordsTakeNoRegions) {
  for (const bool block : {false, true}) {
    open_files(block, false, 4);
    // The count is zeroed in the table only; the file keeps its records. The plan has to succeed
    // with an empty pool, and release must accept that too.
    lua_[lua::NUMRLU] = 0;
    const int64_t before = zyk__maxreg_();
    ASSERT_EQ(plan(2), 0);
    EXPECT_EQ(iopool::control().nslot, 0);
    EXPECT_EQ(zyk__maxreg_(), before);
    int64_t addr = 0;
    EXPECT_EQ(req("X", lul_, 1, &addr), 0) << "other codes only move the read-ahead";
    EXPECT_EQ(release(), 0);
    close_files();
  }
}

TEST_F(MvmPlanners, ARecordOutOfOrderIsError49AndIsNeverRead) {
  for (const bool block : {false, true}) {
    SCOPED_TRACE(block ? "block" : "profile");
    open_files(block, true, 5);
    set_room(2, kPer);
    ASSERT_EQ(plan(2), 0);
    const iopool::Control& k = iopool::control();
    ASSERT_EQ(k.nslot, 2);
    const size_t events = io_events().size();
    // The read-ahead holds the first two records of [U]: a later one, or
    // [L] before [U], is not in the pool.
    const int64_t later = block ? 6 : 3;
    // Without the diagonal, the block order of [U] is records 2, 4, 6, 7, 8, so the two slots hold
    // 2 and 4 and record 6 is the first one outside. In the profile file they hold 1 and 2, and 3
    // is outside.
    for (const int64_t lu : {luu_, lul_}) {
      // Starts nonzero so that the 0 expected afterwards shows the failed request cleared it.
      int64_t addr = 5;
      EXPECT_EQ(req("R", lu, lu == luu_ ? later : 1, &addr), 1);
      EXPECT_EQ(addr, 0);
      EXPECT_EQ(ipar(P::NERROR), err::BUFFULL);
      // The offsets from imd1 go with a pool of two slots, which is why NSLOT is asserted before.
      const std::vector<int64_t> want{
          2, lu, lu == luu_ ? later : 1, 0, k.imd1 + 8, k.imd1, k.imd1 + 2, k.imd1 + 6, 0};
      for (int d = 1; d <= 9; ++d)
        EXPECT_EQ(zykdat_[dat::DETAIL + d], want[d - 1]) << "detail " << d;
    }
    EXPECT_EQ(io_events().size(), events) << "no transfer for a failed request";
    // An address that is no slot's buffer must be refused, and it comes back in detail 4, which is
    // 0 for a failed "R".
    int64_t addr = 3;
    EXPECT_EQ(req("F", luu_, 1, &addr), 1) << "no buffer at 3";
    EXPECT_EQ(ipar(P::NERROR), err::BUFFULL);
    EXPECT_EQ(zykdat_[dat::DETAIL + 4], 3);
    EXPECT_EQ(release(), 0);
    free_room();
    close_files();
  }
}

TEST_F(MvmPlanners, FNeverDrivesAUseCountBelowZero) {
  open_files(false, false, 3);
  ASSERT_EQ(plan(1), 0);
  int64_t addr = 0;
  ASSERT_EQ(req("R", lul_, 1, &addr), 0);
  ASSERT_EQ(req("F", lul_, 1, &addr), 0);
  ASSERT_EQ(req("F", lul_, 1, &addr), 0) << "a second free of the same buffer";
  // Looked up after both frees, so the counts show what the second one left.
  const iopool::Slots t = iopool::slots();
  for (int64_t i = 0; i < t.n; ++i) EXPECT_GE(t.iuse[i], 0);
  EXPECT_EQ(release(), 0);
  close_files();
}

TEST_F(MvmPlanners, ReleaseRightAfterThePlanWaitsForTheReadsInFlight) {
  for (const bool block : {false, true}) {
    open_files(block, true, 5);
    const int64_t before = zyk__maxreg_();
    ASSERT_EQ(plan(3), 0);
    // Without reads in flight at this point the test would prove nothing about release waiting for
    // them.
    EXPECT_GT(pending_transfers(), 0);
    EXPECT_EQ(release(), 0);
    EXPECT_EQ(pending_transfers(), 0) << "no read lands in memory given back";
    EXPECT_EQ(zyk__maxreg_(), before);
    EXPECT_EQ(iopool::control().owner, 0);
    close_files();
  }
}

TEST_F(MvmPlanners, ABlockFileInLibraryMemoryIsReadInPlaceWithoutATrace) {
  PrintUnit pr;
  // The trace is switched on so that the empty print text at the end means something.
  ipar(P::IPRMV) = iopool::kTraceBit;
  open_files(true, false, 4, Where::Pool);
  const int64_t before = zyk__maxreg_();
  ASSERT_EQ(plan(2), 0);
  EXPECT_EQ(iopool::control().nslot, 0);
  EXPECT_EQ(zyk__maxreg_(), before) << "no regions";
  int64_t addr = 0;
  ASSERT_EQ(req("R", lul_, 7, &addr), 0);
  // Record 7 begins six records behind the file's base, so the address points into the file itself
  // and not at a copy.
  EXPECT_EQ(addr, fil_at(fil::BASE, int(lul_)) + 6 * kLen);
  EXPECT_TRUE(holds(addr, lul_, 7, 0));
  EXPECT_EQ(req("F", lul_, 7, &addr), 0);
  EXPECT_EQ(req("X", lul_, 7, &addr), 0);
  EXPECT_EQ(release(), 0);
  EXPECT_EQ(pr.text(), "") << "no trace";
  close_files();
}

TEST_F(MvmPlanners, TheTraceShowsThePlanAndEveryOperationUnderThePlannersId) {
  for (const bool block : {false, true}) {
    SCOPED_TRACE(block ? "block" : "profile");
    PrintUnit pr;
    ipar(P::IPRMV) = iopool::kTraceBit;
    open_files(block, false, 2);
    ASSERT_EQ(plan(1), 0);
    int64_t addr = 0;
    ASSERT_EQ(req("R", lul_, 1, &addr), 0);
    // Taken once, after the request, yet used for both tables: the request finds record 1 already
    // in its slot, so addresses, files and records are those the plan printed.
    const iopool::Slots t = iopool::slots();
    ASSERT_EQ(t.n, 2);
    // Builds one table line in the trace's column widths. MARK is three characters wide, blank for
    // a slot the operation does not touch; IUSE is 1 and IHOLD 0 in both tables.
    const auto row = [&](int i, const char* mark) {
      return fmt::I(i + 1, 7) + fmt::I(t.address[i], 10) + fmt::I(t.file[i], 7) +
             fmt::I(t.record[i], 9) + fmt::I(1, 7) + fmt::I(0, 8) + "      " + mark + "\n";
    };
    const std::string head = std::string("\n DEBUG FROM SUBROUTINE ") +
                             (block ? "iobmvm" : "iopmvm") +
                             "\n BUFFER   ADDRESS   FILE   RECORD   IUSE   IHOLD   CURRENT\n"
                             " ======   =======   ====   ======   ====   =====   =======\n";
    // The first table comes from the plan and has no mark, the second from the request, with "R"
    // at slot 1. The text is compared before release, so nothing printed there can enter it.
    EXPECT_EQ(pr.text(), head + row(0, "   ") + row(1, "   ") + head + row(0, "R  ") +
                             row(1, "   "));
    EXPECT_EQ(release(), 0);
    ipar(P::IPRMV) = 0;
    close_files();
  }
}

}  // namespace
