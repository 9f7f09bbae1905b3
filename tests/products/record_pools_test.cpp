// The record pools of the vector-file products under transfers that finish
// only when waited for. The block formation's pool is driven through the
// formation's visits pass by pass, each visit adding 1 to every word of its
// block, and C's file is checked at the end; the read-ahead of A's tiles is
// driven through the product's column tiles. Then sizing, failures, files in
// memory, the end calls and the trace.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "products/record_pools.hpp"
#include "exec/text/format.hpp"
#include "exec/text/units.hpp"
#include "tests/reports/memory_print_unit.hpp"
#include "tests/pools/pool_fixture.hpp"
#include "zyklux.hpp"
#include "zykpool.hpp"

using namespace zyk;
using namespace zyk::pooltest;

namespace {

constexpr int64_t kPer = kLen + 6;  // a buffer and six table words

// Block rows (lower part) and block columns (upper part) 1..4 storing from
// FIRSTB(b): record RECOFF(b) + k, 9 records per part.
const std::vector<int64_t> kFirst{1, 1, 2, 1}, kOff{0, 1, 2, 5};
// Nine follows from the two tables: row 1 stores block 1 in record 1, row 2 blocks 1..2 in records
// 2..3, row 3 blocks 2..3 in records 2+2 and 2+3, row 4 blocks 1..4 in records 6..9. A change to
// kFirst or kOff must keep these runs disjoint and this total right.
constexpr int64_t kRecords = 9;

// Print unit 17 in memory as LUPR.
using PrintUnit = zyk::test::MemoryPrintUnit;

// Scalars go by address and the length of OP follows as a by-value last argument, in the Fortran
// manner. Each request passes kFirst and kOff again, so they have to be the tables the plan was
// made with.
int64_t iobvvm(const std::string& op, int64_t lu, int64_t irec, int64_t* addr) {
  return zyk__iobvvm2_(op.data(), &lu, &irec, addr, kFirst.data(), kOff.data(),
                       int64_t(op.size()));
}

// Both ranges are inclusive and count blocks from 1.
struct Window {
  int64_t bi1, bi2, bj1, bj2;
};
constexpr Window kAll{1, 4, 1, 4};

class Formation : public PoolFixture {
 protected:
  void SetUp() override {
    PoolFixture::SetUp();
    ipar(P::IOSYNC) = 0;
    ipar(P::IPRVV) = 0;
    ipar(P::IACCUM) = 0;
    ipar(P::MFMAT) = fmt::BLOCK;
  }
  // Releases the pool for tests that end with it still planned, before the base fixture takes its
  // memory down.
  void TearDown() override {
    zyk__iobvvm3_();
    ipar(P::IPRVV) = ipar(P::IACCUM) = 0;
    PoolFixture::TearDown();
  }

  // C: lower tag 3, upper tag 4; D: lower tag 1, upper tag 2.
  void open_files(bool nonsym, Where where = Where::Disk, int64_t records = kRecords) {
    nonsym_ = nonsym;
    cl_ = open_file("FORMCL", records, 3, 0, where);
    // A zero unit stands for "no upper file"; close_files and the check of C's records skip it.
    cu_ = nonsym ? open_file("FORMCU", records, 4, 0, where) : 0;
    // D does not follow WHERE or take it as an argument, so a test can put C in memory without
    // moving D.
    dl_ = open_file("FORMDL", records, 1, 0);
    du_ = nonsym ? open_file("FORMDU", records, 2, 0) : 0;
    const int64_t isym = nonsym ? sym::NONSYMMETRIC : sym::SYMMETRIC;
    luc_ = make_lua(cl_, cu_, 4, records, isym);
    lud_ = make_lua(dl_, du_, 4, records, isym);
  }
  void close_files() {
    for (int64_t* lu : {&cl_, &cu_, &dl_, &du_})
      if (*lu) zyk__close_(lu);
  }
  // Plans on D's list, else a copy of C's.
  int64_t plan(int64_t npass, Window w = kAll, bool from_d = false) {
    // Kept so that visits() walks the same window the plan was given.
    w_ = w;
    // The first list names the blocks the first pass starts from, the second the blocks written.
    // Passing C's list twice plans a formation that reads nothing from D.
    return zyk__iobvvm1_(from_d ? lud_.data() : luc_.data(), luc_.data(), kFirst.data(),
                         kOff.data(), &npass, &w.bi1, &w.bi2, &w.bj1, &w.bj2);
  }

  // The formation's visits of one pass: (C unit, D unit, record).
  struct Visit {
    int64_t c, d, rec;
  };
  // Lists blocks row by row in the lower part, then column by column in the upper part. The whole
  // window gives 9 lower visits and, for a nonsymmetric matrix, 9 upper ones; with slabs the
  // diagonal drops out of the upper part and 5 remain.
  std::vector<Visit> visits(bool slab) const {
    std::vector<Visit> out;
    // The lower bound is the later of the row's first stored block and the window's edge. For row
    // 3 that is column 2 in the whole window, so its first record is 2 + 2 = 4.
    for (int64_t i = w_.bi1; i <= w_.bi2; ++i)
      for (int64_t j = std::max(kFirst[i - 1], w_.bj1); j <= std::min(i, w_.bj2); ++j)
        out.push_back({cl_, dl_, kOff[i - 1] + j});
    if (nonsym_)
      for (int64_t j = w_.bj1; j <= w_.bj2; ++j)
        for (int64_t i = std::max(kFirst[j - 1], w_.bi1); i <= w_.bi2 && i <= j - (slab ? 1 : 0);
             ++i)
          out.push_back({cu_, du_, kOff[j - 1] + i});
    return out;
  }

  // Word J of record R of the unit tagged TAG as the test files start.
  static double start(int64_t tag, int64_t r, int64_t j) { return datum(tag, r, 0, j); }
  // The words of record R of LU on its file.
  std::vector<double> file_record(int64_t lu, int64_t r) {
    // The read has to be complete when the words are copied, so deferral is switched off around it
    // and put back for the pool's own transfers.
    defer_transfers(false);
    // Addresses on the file count words from 1: record 3 starts at 2 * kLen + 1. EXPECT is used
    // since gtest's ASSERT macros cannot return from a function with a result.
    EXPECT_EQ(read_at(lu, double((r - 1) * kLen + 1), dst_, kLen), 0);
    defer_transfers(true);
    return std::vector<double>(word(dst_), word(dst_) + kLen);
  }

  bool nonsym_ = false;
  int64_t cl_ = 0, cu_ = 0, dl_ = 0, du_ = 0;
  Lua luc_{}, lud_{};
  Window w_ = kAll;
};

struct FormCase {
  const char* what;
  bool nonsym, slab;
  // IACCUM 0 starts from cleared blocks, any other value from D's. A nonzero ENTRY makes the test
  // supply D's values itself instead of requesting them. ROOM is the number of slots there is
  // memory for, NSLOT the number the plan should settle on.
  int64_t iaccum, entry, npass, iosync, room;
  Window w;
  int64_t nslot;
};

TEST_F(Formation, EveryPassFindsItsBlocksAndCHoldsTheCountOfVisits) {
  // The slot counts follow one pattern: 3 for a single pass whatever the room, otherwise the room
  // or the number of records in C's files, whichever is smaller. A window does not lower it: the
  // last case makes 8 visits a pass and still gets 18 slots.
  const FormCase cases[] = {
      {"one pass, cleared blocks, three slots", false, false, 0, 0, 1, 0, 20, kAll, 3},
      {"one pass adding D, nonsymmetric", true, false, 1, 0, 1, 0, 20, kAll, 3},
      {"three passes, a slot per record", false, false, 0, 0, 3, 0, 20, kAll, 9},
      {"three passes in the fewest slots", false, false, 0, 0, 3, 0, 3, kAll, 3},
      {"two passes adding D in four slots, synchronous writes", true, false, -1, 0, 2, 1, 4,
       kAll, 4},
      {"two passes, D converted by the formation", true, false, 1, 1, 2, 0, 5, kAll, 5},
      {"slabs: the upper part stops above the diagonal", true, true, 0, 0, 2, 0, 30, kAll, 18},
      {"a window of the block rows 2..4 and columns 1..3", true, false, 1, 0, 3, 0, 6,
       {2, 4, 1, 3}, 6},
      {"a window, a slot per record, synchronous writes", true, false, 0, 0, 3, 1, 30,
       {2, 3, 2, 4}, 18},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.what);
    open_files(c.nonsym);
    ipar(P::IACCUM) = c.iaccum;
    ipar(P::IOSYNC) = c.iosync;
    ipar(P::MFMAT) = c.slab ? fmt::SLAB : fmt::BLOCK;
    // Set after open_files, which builds lud_ anew and would wipe it.
    lud_[lua::ENTRY] = c.entry;
    set_room(c.room, kPer);
    // The log and the cursor into it are reset together; a cursor left from the previous case
    // would point past the new events.
    io_events().clear();
    seen_ = 0;
    ASSERT_EQ(plan(c.npass, c.w, c.iaccum != 0), 0) << "NERROR " << ipar(P::NERROR);
    EXPECT_EQ(iopool::control().nslot, c.nslot);
    const std::vector<Visit> pass = visits(c.slab);
    size_t events_after_pass1 = 0;
    for (int64_t p = 1; p <= c.npass; ++p) {
      for (const Visit& v : pass) {
        int64_t addr = 0;
        // In the first pass a block is requested from D only if D is added and the test does not
        // convert it itself. Otherwise "A" supplies a buffer whose contents the test must set in
        // full.
        const bool add_d = c.iaccum != 0 && c.entry == 0;
        if (p == 1 && !add_d) {
          ASSERT_EQ(iobvvm("A", v.c, v.rec, &addr), 0) << "A " << v.rec << " " << ipar(P::NERROR);
          // The formation clears the block, or reads D's block itself.
          for (int64_t j = 1; j <= kLen; ++j)
            word(addr)[j - 1] = c.iaccum == 0 ? 0.0 : start(tags_[v.d], v.rec, j);
        } else {
          // Later passes read back what the earlier ones wrote to C. In the first pass the block
          // comes in under D's unit and goes out under C's, with the same record number and the
          // same buffer.
          const int64_t from = p == 1 ? v.d : v.c;
          ASSERT_EQ(iobvvm("R", from, v.rec, &addr), 0) << "R " << v.rec << " " << ipar(P::NERROR);
          if (p == 1) {
            ASSERT_TRUE(holds(addr, v.d, v.rec, 0)) << v.rec;
          }
        }
        // One addition per visit turns the final value into a count: a skipped visit, a lost write
        // or a stale reread leaves a word short.
        for (int64_t j = 0; j < kLen; ++j) word(addr)[j] += 1.0;
        ASSERT_EQ(iobvvm("WF", v.c, v.rec, &addr), 0) << "WF " << v.rec;
        check_transfers();
      }
      // Marks where the later passes begin in the log, so reads of the first pass are not counted
      // below.
      if (p == 1) events_after_pass1 = io_events().size();
    }
    int64_t addr = 0;
    // "E" has to finish the writes still in flight; the files are read back directly after it.
    ASSERT_EQ(iobvvm("E", 0, 0, &addr), 0);
    check_transfers();
    EXPECT_EQ(pending_transfers(), 0);
    EXPECT_EQ(iopool::control().kstate, 3);
    const iopool::Slots t = iopool::slots();
    for (int64_t i = 0; i < t.n; ++i) {
      EXPECT_EQ(t.iuse[i], 0) << "slot " << i + 1;
      EXPECT_EQ(t.ihold[i], 0) << "slot " << i + 1;
    }
    // With fewer slots than visits blocks must be evicted and reread, so nothing is claimed about
    // reads in those cases.
    if (size_t(c.nslot) >= pass.size()) {
      // Every block stays in its slot: no read after the first pass.
      size_t reads = 0;
      for (size_t e = events_after_pass1; e < io_events().size(); ++e)
        reads += io_events()[e].kind == IoEvent::Start && io_events()[e].op == 'R';
      EXPECT_EQ(reads, 0u);
    }
    // C's window holds the visits (added to D's blocks); the rest of C is
    // as it was.
    std::set<std::pair<int64_t, int64_t>> window;
    // Keyed by unit as well as record, since the lower and upper files use the same record
    // numbers.
    for (const Visit& v : pass) window.insert({v.c, v.rec});
    for (const int64_t lu : {cl_, cu_}) {
      if (lu == 0) continue;
      const int64_t d = lu == cl_ ? dl_ : du_;
      for (int64_t r = 1; r <= kRecords; ++r) {
        const std::vector<double> got = file_record(lu, r);
        for (int64_t j = 1; j <= kLen; ++j) {
          // Three passes over cleared blocks leave 3.0 in each word; two passes adding D leave D's
          // starting word plus 2, for IACCUM -1 just as for 1. Records outside the window must
          // still hold C's own starting data.
          const double want = !window.count({lu, r}) ? start(tags_[lu], r, j)
                              : c.iaccum == 0        ? double(c.npass)
                                                     : start(tags_[d], r, j) + double(c.npass);
          ASSERT_EQ(got[j - 1], want) << "unit " << lu << " record " << r << " word " << j;
        }
      }
    }
    // The pool is released before the room is given back and the files are closed, so the next
    // case starts with no pool held.
    EXPECT_EQ(zyk__iobvvm3_(), 0);
    free_room();
    close_files();
  }
}

TEST_F(Formation, TooFewSlotsFailWithTheBufferRegionsBounds) {
  open_files(false);
  // Room for two slots, one short of the smallest pool planned in the cases above.
  set_room(2, kPer);
  const int64_t before = zyk__maxreg_();
  EXPECT_EQ(plan(2), 1);
  EXPECT_EQ(ipar(P::NERROR), err::MEMORY);
  // Details 1 and 2 are inclusive bounds, hence the + 1: the region offered holds exactly two
  // buffers.
  EXPECT_EQ(zykdat_[dat::DETAIL + 2] - zykdat_[dat::DETAIL + 1] + 1, 2 * kLen);
  EXPECT_EQ(zykdat_[dat::DETAIL + 3], kLen);
  EXPECT_EQ(zykdat_[dat::DETAIL + 4], dtype::REAL);
  // A failed plan must give back whatever regions it took and leave the pool without an owner, or
  // the next plan could not start.
  EXPECT_EQ(zyk__maxreg_(), before);
  EXPECT_EQ(iopool::control().owner, 0);
  // Not one slot: nothing is asked for.
  set_room(0, kPer);
  EXPECT_EQ(plan(2), 1);
  EXPECT_EQ(ipar(P::NERROR), err::MEMORY);
  // Bounds 1..0 describe an empty region: 0 - 1 + 1 = 0 words.
  EXPECT_EQ(zykdat_[dat::DETAIL + 1], 1);
  EXPECT_EQ(zykdat_[dat::DETAIL + 2], 0);
  close_files();
}

TEST_F(Formation, UnknownCodesAndRecordsOutsideTheWindowAreError49) {
  open_files(false);
  // The window covers blocks 2..3 of row 3 and 2..4 of row 4, so its first record is kOff[2] + 2 =
  // 4. Record 2 is block (2, 1) and serves below as the one outside.
  ASSERT_EQ(plan(1, {3, 4, 2, 4}), 0);
  const iopool::Control& k = iopool::control();
  const int64_t n = k.nslot;
  ASSERT_EQ(n, 3);
  int64_t addr = 0;
  ASSERT_EQ(iobvvm("A", cl_, kOff[2] + 2, &addr), 0) << "the window's first block";
  // The slot tables lie one after another from imd1, n words each, so each position is imd1 plus a
  // multiple of n. The order here is that of details 5 to 9, not the order in memory.
  const std::vector<int64_t> pos{k.imd1 + 4 * n, k.imd1, k.imd1 + n, k.imd1 + 3 * n,
                                 k.imd1 + 5 * n};
  const auto details = [&](int64_t lu, int64_t irec, int64_t a) {
    std::vector<int64_t> w{n, lu, irec, a};
    w.insert(w.end(), pos.begin(), pos.end());
    for (int d = 1; d <= 9; ++d) EXPECT_EQ(zykdat_[dat::DETAIL + d], w[d - 1]) << "detail " << d;
  };
  // An arbitrary mark: finding it in detail 4 shows that the caller's address is reported as it
  // was passed.
  int64_t a = 41;
  EXPECT_EQ(iobvvm("X", cl_, 2, &a), 1);
  EXPECT_EQ(ipar(P::NERROR), err::BUFFULL);
  details(cl_, 2, 41);
  EXPECT_EQ(iobvvm("S", cl_, 2, &a), 1) << "no wait code in this pool";
  // Block (2, 1) lies outside the window: never placed.
  a = 41;
  EXPECT_EQ(iobvvm("A", cl_, 2, &a), 1);
  details(cl_, 2, 41);
  // Unlike "A", which leaves the caller's address alone on failure, "R" sets it to 0 first, and
  // detail 4 reports that 0.
  EXPECT_EQ(iobvvm("R", cl_, 2, &a), 1);
  EXPECT_EQ(a, 0);
  details(cl_, 2, 0);
  a = 5;
  EXPECT_EQ(iobvvm("WF", cl_, 2, &a), 1) << "no buffer at 5";
  EXPECT_EQ(ipar(P::NERROR), err::BUFFULL);
  // "RX" is "R": only the first letter counts.
  ASSERT_EQ(iobvvm("RX", cl_, kOff[2] + 2, &a), 0);
  // The same buffer as the first "A" gave, so the failed requests in between did not move the
  // block.
  EXPECT_EQ(a, addr);
  close_files();
}

TEST_F(Formation, FWithOneSlotDoesNothing) {
  open_files(false, Where::Disk, 1);
  // Two passes over a file of one record give one slot. The temporary vectors live until the end
  // of the full expression, so their pointers hold for the whole call.
  ASSERT_EQ(zyk__iobvvm1_(luc_.data(), luc_.data(), std::vector<int64_t>{1}.data(),
                          std::vector<int64_t>{0}.data(), std::vector<int64_t>{2}.data(),
                          std::vector<int64_t>{1}.data(), std::vector<int64_t>{1}.data(),
                          std::vector<int64_t>{1}.data(), std::vector<int64_t>{1}.data()),
            0);
  const iopool::Slots t = iopool::slots();
  ASSERT_EQ(t.n, 1);
  // Copies are needed because t points at the live tables; comparing t with itself after the call
  // would prove nothing.
  const int64_t iuse = t.iuse[0], file = t.file[0], record = t.record[0];
  int64_t addr = 12345;
  // Record 7 does not exist in this one-record file, so a search for it could not succeed; a
  // return of 0 shows that none was made.
  EXPECT_EQ(iobvvm("F", cl_, 7, &addr), 0) << "not even a search";
  EXPECT_EQ(t.iuse[0], iuse);
  EXPECT_EQ(t.file[0], file);
  EXPECT_EQ(t.record[0], record);
  close_files();
}

TEST_F(Formation, WritesHoldTheirSlotsUntilReleasedAndEndNeverGoesBelowZero) {
  open_files(false);
  ipar(P::IOSYNC) = 1;  // "W" does not wait; the harness still defers
  ASSERT_EQ(plan(2), 0);
  int64_t a1 = 0, a2 = 0;
  ASSERT_EQ(iobvvm("A", cl_, 1, &a1), 0);
  // Fills the buffer with version 1 of the record, which on_file can later tell from the version 0
  // the file starts with.
  build(a1, cl_, 1, 1);
  ASSERT_EQ(iobvvm("W", cl_, 1, &a1), 0);
  iopool::Slots t = iopool::slots();
  // Finds a slot by its buffer address, counting from 0. The result is used as an index without a
  // check, so it must be asked for addresses the pool handed out.
  const auto slot = [&](int64_t a) {
    for (int64_t i = 0; i < t.n; ++i)
      if (t.address[i] == a) return i;
    return int64_t(-1);
  };
  const int64_t s1 = slot(a1);
  EXPECT_EQ(t.ihold[s1], 1);
  EXPECT_NE(t.handle[s1], 0) << "the write is in flight";
  EXPECT_GE(t.iuse[s1], 1) << "no claim can take it";
  ASSERT_EQ(iobvvm("A", cl_, 2, &a2), 0);
  build(a2, cl_, 2, 1);
  // "WF" releases the earlier write after waiting for it, even with IOSYNC 1.
  ASSERT_EQ(iobvvm("WF", cl_, 2, &a2), 0);
  EXPECT_EQ(t.ihold[s1], 0);
  EXPECT_EQ(t.handle[s1], 0);
  EXPECT_TRUE(on_file(cl_, 1, 1));
  // The caller gave its hold back before the end: "E" lowers it only to 0.
  const int64_t s2 = slot(a2);
  // The tables are changed directly to imitate the caller's release. The write still has its own
  // hold in ihold, so "E" has something to lower while iuse is already 0.
  t.iuse[s2] = 0;
  ASSERT_EQ(iobvvm("E", 0, 0, &a2), 0);
  EXPECT_EQ(t.iuse[s2], 0);
  EXPECT_EQ(t.ihold[s2], 0);
  EXPECT_EQ(pending_transfers(), 0);
  EXPECT_TRUE(on_file(cl_, 2, 1));
  close_files();
}

TEST_F(Formation, ReleaseRightAfterThePlanWaitsForTheReadsInFlight) {
  open_files(true);
  ipar(P::IACCUM) = 1;
  const int64_t before = zyk__maxreg_();
  ASSERT_EQ(plan(3, kAll, true), 0);
  // Without a read in flight the zero after the release would prove nothing.
  EXPECT_GT(pending_transfers(), 0) << "D's blocks are being read";
  EXPECT_EQ(zyk__iobvvm3_(), 0);
  EXPECT_EQ(pending_transfers(), 0);
  EXPECT_EQ(zyk__maxreg_(), before);
  EXPECT_EQ(iopool::control().owner, 0);
  close_files();
}

TEST_F(Formation, CInLibraryMemoryIsAddressedInPlace) {
  PrintUnit pr;
  // Tracing is on so that the empty print text at the end means something.
  ipar(P::IPRVV) = iopool::kTraceBit;
  open_files(false, Where::Pool);
  const int64_t base = fil_at(fil::BASE, int(cl_));
  const int64_t before = zyk__maxreg_();
  ASSERT_EQ(plan(2), 0);
  EXPECT_EQ(iopool::control().nslot, 0);
  EXPECT_EQ(zyk__maxreg_(), before) << "no regions";
  int64_t addr = 0;
  ASSERT_EQ(iobvvm("A", cl_, 3, &addr), 0);
  // Record r lies at base + (r - 1) * kLen, so the address handed out for record 3 is two records
  // past the base.
  EXPECT_EQ(addr, base + 2 * kLen);
  ASSERT_EQ(iobvvm("R", cl_, 4, &addr), 0);
  EXPECT_EQ(addr, base + 3 * kLen);
  // "W" from the record itself leaves it; from another buffer it copies.
  build(addr, cl_, 4, 2);
  ASSERT_EQ(iobvvm("W", cl_, 4, &addr), 0);
  EXPECT_TRUE(holds(base + 3 * kLen, cl_, 4, 2));
  // Version 7 of record 5 under C's tag 3 differs from the starting data, so finding it in the
  // file proves the copy from src_.
  for (int64_t j = 1; j <= kLen; ++j) src()[j - 1] = datum(3, 5, 7, j);
  addr = src_;
  ASSERT_EQ(iobvvm("WF", cl_, 5, &addr), 0);
  EXPECT_TRUE(holds(base + 4 * kLen, cl_, 5, 7));
  EXPECT_EQ(iobvvm("F", cl_, 5, &addr), 0);
  EXPECT_EQ(iobvvm("E", 0, 0, &addr), 0);
  EXPECT_EQ(zyk__iobvvm3_(), 0);
  EXPECT_EQ(zyk__maxreg_(), before);
  EXPECT_EQ(pr.text(), "") << "no slots, no trace";
  close_files();
}

TEST_F(Formation, TheTraceShowsThePlanAndEveryOperationWithTheWriteFlags) {
  PrintUnit pr;
  ipar(P::IPRVV) = iopool::kTraceBit;
  open_files(false);
  // A window of one block with one pass gives three slots, of which a single one is used; the
  // expected tables stay short.
  ASSERT_EQ(plan(1, {1, 1, 1, 1}), 0);
  const iopool::Slots t = iopool::slots();
  ASSERT_EQ(t.n, 3);
  // Builds one expected table: slot 1 holds record 1 of C with one use, the others are empty.
  // MARK0 is the operation shown beside slot 1, three characters wide, and IHOLD0 its write flag.
  const auto table = [&](const char* mark0, int64_t ihold0) {
    std::string s =
        "\n DEBUG FROM SUBROUTINE iobvvm\n BUFFER   ADDRESS   FILE   RECORD   IUSE   IHOLD   "
        "CURRENT\n"
        " ======   =======   ====   ======   ====   =====   =======\n";
    for (int i = 0; i < 3; ++i)
      s += fmt::I(i + 1, 7) + fmt::I(t.address[i], 10) + fmt::I(i == 0 ? cl_ : 0, 7) +
           fmt::I(i == 0 ? 1 : 0, 9) + fmt::I(i == 0 ? 1 : 0, 7) +
           fmt::I(i == 0 ? ihold0 : 0, 8) + "      " + (i == 0 ? mark0 : "   ") + "\n";
    return s;
  };
  int64_t addr = 0;
  ASSERT_EQ(iobvvm("A", cl_, 1, &addr), 0);
  ASSERT_EQ(iobvvm("WF", cl_, 1, &addr), 0);
  // The plan itself has already placed the first block, so the first table shows it before any
  // request. The flag turns 1 with "WF", whose write is not released until a later call.
  EXPECT_EQ(pr.text(), table("   ", 0) + table("A  ", 0) + table("WF ", 1));
  ASSERT_EQ(iobvvm("E", 0, 0, &addr), 0);
  // TearDown releases the pool after pr is gone, so the trace is switched off while the print unit
  // still exists.
  ipar(P::IPRVV) = 0;
  close_files();
}

// ---------------------------------------------------------------------------
// The read-ahead of the product's A tiles.

class TileReads : public PoolFixture {
 protected:
  void SetUp() override {
    PoolFixture::SetUp();
    ipar(P::IOSYNC) = 0;
  }
  void TearDown() override {
    zyk__iocvvv3_();
    PoolFixture::TearDown();
  }
  // Fills in three words of the file's description by hand and leaves the rest 0.
  void open_a(int64_t v) {
    lu_ = open_file("TILEA", v, 5, 0);
    a_.fill(0);
    a_[lux::UNIT] = lu_;
    a_[lux::LENREC] = kLen;
    a_[lux::NUMVEC] = v;
  }
  // V vectors in tiles of X, N columns in column tiles of NT. The buffer handed in becomes slot 1,
  // and buf_ keeps its address for the checks.
  int64_t plan(int64_t v, int64_t x, int64_t n, int64_t nt) {
    buf_ = src_;
    return zyk__iocvvv1_(a_.data(), &buf_, &v, &x, &n, &nt);
  }
  static int64_t op(const char* code, int64_t ivec, int64_t* addr) {
    return zyk__iocvvv2_(code, &ivec, addr, 1);
  }
  // Read starts since the last call: (first vector, target).
  std::vector<std::pair<int64_t, int64_t>> new_reads() {
    // read_seen_ moves past each event looked at, so a second call returns just what was started
    // since. A disk address of 2 * kLen + 1 turns into vector 3.
    std::vector<std::pair<int64_t, int64_t>> r;
    const auto& ev = io_events();
    for (; read_seen_ < ev.size(); ++read_seen_)
      if (ev[read_seen_].kind == IoEvent::Start && ev[read_seen_].op == 'R')
        r.push_back({(int64_t(ev[read_seen_].daddr) - 1) / kLen + 1, ev[read_seen_].mem});
    return r;
  }
  // Converts a pointer into a count of 8-byte words from the library's memory base, the form in
  // which the error details give table positions.
  static int64_t int_index(const int64_t* w) {
    return (int64_t(reinterpret_cast<uintptr_t>(w)) - zykmem_[mem::IBASE]) / 8;
  }

  int64_t lu_ = 0, buf_ = 0;
  std::array<int64_t, lux::WORDS> a_{};
  size_t read_seen_ = 0;
};

struct TileCase {
  const char* what;
  int64_t v, x, n, nt;
};

TEST_F(TileReads, EveryTileIsReadAheadIntoTheSlotTheProductHasFreed) {
  const TileCase cases[] = {
      {"several tiles and column tiles, a short last tile", 10, 3, 7, 2},
      {"one tile per pass: the other slot holds it again", 3, 5, 6, 2},
      {"one column tile", 10, 4, 3, 5},
      {"one tile and one column tile: only slot 1 is read", 2, 4, 1, 3},
      {"two tiles exactly", 8, 4, 4, 2},
  };
  for (const TileCase& c : cases) {
    SCOPED_TRACE(c.what);
    open_a(c.v);
    io_events().clear();
    // Both cursors go back with the emptied log: seen_ belongs to the base fixture, read_seen_ to
    // new_reads.
    seen_ = read_seen_ = 0;
    ASSERT_EQ(plan(c.v, c.x, c.n, c.nt), 0);
    std::vector<std::pair<int64_t, int64_t>> reads = new_reads();
    // Both quotients round up: 10 vectors in threes make 4 tiles and 7 columns in twos make 4
    // passes, 16 reads in all.
    const int64_t tiles = (c.v + c.x - 1) / c.x, passes = (c.n + c.nt - 1) / c.nt;
    // Planning fills at most the two slots; with a single tile and a single pass there is just one
    // read to start.
    EXPECT_EQ(int64_t(reads.size()), std::min<int64_t>(2, tiles * passes)) << "the first two";
    std::set<int64_t> targets;
    for (int64_t col = 1; col <= c.n; col += c.nt) {
      for (int64_t v = 1; v <= c.v; v += c.x) {
        int64_t addr = 0;
        ASSERT_EQ(op("R", v, &addr), 0) << "R " << v << " NERROR " << ipar(P::NERROR);
        // The last tile may be short: with 10 vectors in threes the tile at 10 holds one vector,
        // and nothing is checked beyond it.
        for (int64_t u = v; u <= std::min(v + c.x - 1, c.v); ++u)
          ASSERT_TRUE(holds(addr + (u - v) * kLen, lu_, u, 0)) << "vector " << u;
        EXPECT_TRUE(new_reads().empty()) << "R starts no read";
        // Handing a tile back is what starts the next read, so the log is looked at once after "R"
        // and once after "F".
        ASSERT_EQ(op("F", v, &addr), 0);
        check_transfers();
        for (const auto& [first, mem] : new_reads()) {
          EXPECT_EQ(mem, addr) << "only the freed slot is refilled";
          reads.push_back({first, mem});
        }
        targets.insert(addr);
      }
    }
    EXPECT_EQ(int64_t(reads.size()), tiles * passes) << "each tile once per column tile";
    // The reads follow the product's order.
    for (size_t r = 0; r < reads.size(); ++r)
      EXPECT_EQ(reads[r].first, 1 + int64_t(r % size_t(tiles)) * c.x) << "read " << r;
    // Two buffers serve in turn, so two distinct addresses appear unless there was one read in
    // all.
    EXPECT_EQ(targets.size(), tiles * passes == 1 ? 1u : 2u);
    if (tiles * passes == 1) {
      EXPECT_EQ(*targets.begin(), buf_) << "slot 1";
    }
    EXPECT_EQ(iopool::control().kstate, 2) << "every pass issued";
    int64_t addr = 0;
    EXPECT_EQ(op("X", 0, &addr), 0);
    EXPECT_TRUE(new_reads().empty()) << "nothing more after the last pass";
    EXPECT_EQ(pending_transfers(), 0);
    EXPECT_EQ(zyk__iocvvv3_(), 0);
    zyk__close_(&lu_);
  }
}

TEST_F(TileReads, AVectorNoSlotHoldsIsError49) {
  open_a(12);
  ASSERT_EQ(plan(12, 4, 2, 2), 0);
  const iopool::TileControl& s = iopool::tile_control();
  const int64_t mem_words = int_index(s.mem), first_words = int_index(s.first);
  ASSERT_EQ(s.mem[0], buf_);
  ASSERT_EQ(s.first[0], 1);
  // The tiles start at 1, 5 and 9, and the plan has read those at 1 and 5. Vector 2 is in memory
  // but does not start a tile, so the lookup goes by first vector alone.
  for (const int64_t ivec : {2, 9}) {  // not a tile's first vector; a tile not read yet
    int64_t addr = 7;
    EXPECT_EQ(op("R", ivec, &addr), 1);
    EXPECT_EQ(addr, 0);
    EXPECT_EQ(ipar(P::NERROR), err::BUFFULL);
    const std::vector<int64_t> want{2, lu_, ivec, 0, mem_words, lu_, first_words, 0, 0};
    for (int d = 1; d <= 9; ++d) EXPECT_EQ(zykdat_[dat::DETAIL + d], want[d - 1]) << "detail " << d;
  }
  // "F" reports the address as the caller gave it, where "R" reports 0.
  int64_t addr = 99;
  EXPECT_EQ(op("F", 9, &addr), 1);
  EXPECT_EQ(zykdat_[dat::DETAIL + 4], 99);
  zyk__close_(&lu_);
}

TEST_F(TileReads, TheEndWaitsForBothReadsAndFreesTheControlBlock) {
  open_a(12);
  ASSERT_EQ(plan(12, 4, 2, 2), 0);
  EXPECT_EQ(pending_transfers(), 2);
  // An error return of the product: the reads are still in flight.
  EXPECT_EQ(zyk__iocvvv3_(), 0);
  EXPECT_EQ(pending_transfers(), 0);
  EXPECT_EQ(iopool::control().owner, 0);
  EXPECT_EQ(zyk__iocvvv3_(), 0) << "a second end finds nothing";
  // Another pool can be planned.
  ASSERT_EQ(plan(12, 4, 2, 2), 0);
  int64_t addr = 0;
  ASSERT_EQ(op("R", 1, &addr), 0);
  EXPECT_EQ(zyk__iocvvv3_(), 0);
  zyk__close_(&lu_);
}

TEST_F(TileReads, ARequestWithoutAPlanAndAPlanWhileHeldStopTheRun) {
  int64_t addr = 0;
  // The death test runs its statement in a child process, so the parent carries on with its own
  // state intact.
  EXPECT_DEATH(op("R", 1, &addr), "ZYK__IOCVVV2: REQUEST WITHOUT A PLANNED POOL");
  open_a(4);
  ASSERT_EQ(plan(4, 2, 1, 1), 0);
  const Lua l = make_lua(lu_, 0, 1, 1, sym::SYMMETRIC);
  const int64_t one = 1;
  // The tile pool planned above is still held; both kinds of pool share one control block, so the
  // second plan has to stop.
  EXPECT_DEATH(zyk__iobvvm1_(l.data(), l.data(), kFirst.data(), kOff.data(), &one, &one, &one,
                             &one, &one),
               "ZYK__IOBVVM1: PLAN WHILE THE POOL OF iocvvv IS HELD");
  zyk__close_(&lu_);
}

TEST_F(TileReads, AFreeBeforeItsRequestWaitsBeforeTheSlotIsRefilled) {
  open_a(12);
  ASSERT_EQ(plan(12, 4, 2, 2), 0);
  // Slot 1's address is given by hand, because no "R" has returned it.
  int64_t addr = buf_;
  // The read of the tile at 1 is still in flight into this buffer. It must finish before the read
  // of the tile at 9 starts there, or two transfers would share one target.
  ASSERT_EQ(op("F", 1, &addr), 0);
  check_transfers();
  ASSERT_EQ(op("R", 5, &addr), 0);
  EXPECT_TRUE(holds(addr, lu_, 5, 0));
  // The tile at 5 came from the second slot; this one comes from the slot freed early, and its
  // contents show that the older read did not overwrite it.
  ASSERT_EQ(op("R", 9, &addr), 0);
  EXPECT_TRUE(holds(addr, lu_, 9, 0));
  zyk__close_(&lu_);
}

}  // namespace
