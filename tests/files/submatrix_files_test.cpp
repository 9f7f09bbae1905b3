// Submatrix files: where each part goes by its record length, the caller's
// INCORE and its buffer parameter; the close; errors and what a failed open
// leaves.
#include <string>

#include "exec/errors/error.hpp"
#include "exec/memory/pool.hpp"
#include "tests/exec/child.hpp"
#include "tests/files/file_objects_fixture.hpp"

namespace {

using namespace zyk;
using namespace zyk::filetest;

constexpr int64_t kNumrec = 200;

class SubmatrixFiles : public FileObjects {
 protected:
  static int64_t os(int64_t lenr, int64_t leni, int64_t lenv, int64_t numv, int64_t numrec,
                    const std::string& name, int64_t* lus) {
    return call(
        [&] { zykos_(&lenr, &leni, &lenv, &numv, &numrec, name.c_str(), lus, name.size()); });
  }
  static int64_t cs(int64_t* lus) {
    return call([&] { zykcs_(lus); });
  }
  static void set_buffers(int64_t b) { ipar(P::LBUFSI) = ipar(P::LBUFSR) = ipar(P::LBUFSV) = b; }
};

// Every part of one case has the same length L and buffer parameter B.
struct PartCase {
  int64_t length, incore, buffer;
  // Expected: 0 or the error; the part's placement, its record length in
  // the file table, its length word, the format word and the growth step
  // (IXTEND) of the open.
  int64_t error;
  bool memory;
  int64_t table_lenrec, length_word, format, ixtend;
};

// L = 16 and NUMREC = 200: a fixed part of 3200 words fits in memory from
// B = 1600 on. LSECTR is 512.
const PartCase kParts[] = {
    // Fixed records.
    {16, 0, 0, 0, false, 512, 512, 0, 0},   // on disk, in whole sectors
    {16, 1, 0, 0, true, 16, 16, 0, 0},      // in memory as asked
    {16, 2, 0, 0, true, 16, 16, 0, 0},      // the pool had room
    {16, 0, 600, 0, true, 0, 16, 0, 3200},  // too large for B: grows in memory
    {16, 1, 600, 0, true, 16, 16, 0, 0},
    {16, 2, 600, 0, true, 16, 16, 0, 0},
    {16, 0, 1600, 0, true, 16, 16, 0, 0},  // fits twice B
    // Variable records of at most 16 words.
    {-16, 0, 0, err::OPEN, false, 0, 0, 0, 0},
    {-16, 1, 0, err::OPEN, false, 0, 0, 0, 0},
    {-16, 2, 0, err::OPEN, false, 0, 0, 0, 0},
    {-16, 0, 600, 0, true, 0, 0, 1, 3200},
    {-16, 1, 600, 0, true, 16, 0, 1, 3200},
    {-16, 2, 600, 0, true, 16, 0, 1, 3200},
    {-16, 0, 1600, 0, true, 16, 0, 1, 3200},
    // Variable records of any length.
    {0, 0, 0, err::OPEN, false, 0, 0, 0, 0},
    {0, 1, 0, err::OPEN, false, 0, 0, 0, 0},
    {0, 2, 0, err::OPEN, false, 0, 0, 0, 0},
    {0, 0, 600, 0, true, 0, 0, 1, 1200},  // max(2B, 2 NUMREC)
    {0, 1, 600, 0, true, 0, 0, 1, 1200},
    {0, 2, 100, 0, true, 0, 0, 1, 400},
};

TEST_F(SubmatrixFiles, EachPartIsPlacedByItsLengthIncoreAndBuffer) {
  int files = 0;
  for (const PartCase& c : kParts) {
    for (int64_t numv : {0, 2}) {
      SCOPED_TRACE("L " + std::to_string(c.length) + " INCORE " + std::to_string(c.incore) + " B " +
                   std::to_string(c.buffer) + " NUMV " + std::to_string(numv));
      ipar(P::INCORE) = c.incore;
      set_buffers(c.buffer);
      int64_t lus[lus::WORDS];
      std::fill(lus, lus + lus::WORDS, -9);
      const int before = open_units();
      const std::string name = "SA" + std::to_string(++files);
      ASSERT_EQ(os(c.length, c.length, c.length, numv, kNumrec, name, lus), c.error);
      EXPECT_EQ(lus[lus::NUMREC], kNumrec);
      EXPECT_EQ(lus[lus::NUMV], numv);
      if (c.error != 0) {
        EXPECT_EQ(detail(1), 0);
        EXPECT_EQ(detail(2), kNumrec);
        EXPECT_EQ(open_units(), before);
        continue;
      }
      EXPECT_EQ(lus[lus::FORMAT], c.format);
      EXPECT_EQ(lus[lus::RESERVED5], 0);
      for (int w = lus::FIRST_RESERVED; w < lus::WORDS; ++w) EXPECT_EQ(lus[w], 0) << "word " << w;
      struct Part {
        int unit, length;
        int64_t type;
      };
      std::vector<Part> parts = {{lus::RUNIT, lus::LENR, ftype::SUBREAL},
                                 {lus::IUNIT, lus::LENI, -ftype::SUBINT}};
      if (numv > 0)
        parts.push_back({lus::VUNIT, lus::LENV, ftype::SUBVEC});
      else {
        EXPECT_EQ(lus[lus::VUNIT], 0);
        EXPECT_EQ(lus[lus::LENV], 0);
      }
      for (const Part& p : parts) {
        const int u = int(lus[p.unit]);
        ASSERT_TRUE(io::unit_open(u)) << "word " << p.unit;
        EXPECT_EQ(fil_at(fil::TYPE, u), p.type);
        EXPECT_EQ(in_memory(u), c.memory) << "word " << p.unit;
        EXPECT_EQ(fil_at(fil::LENREC, u), c.table_lenrec) << "word " << p.unit;
        EXPECT_EQ(lus[p.length], c.length_word) << "word " << p.length;
        EXPECT_EQ(fil_at(fil::EXTENT, u), (c.ixtend + 1023) / 1024 * 1024) << "word " << p.unit;
      }
      ASSERT_EQ(cs(lus), 0);
      EXPECT_EQ(lus[lus::RUNIT], 0);
      EXPECT_EQ(lus[lus::IUNIT], 0);
      EXPECT_EQ(lus[lus::VUNIT], 0);
      EXPECT_EQ(open_units(), before);
    }
  }
}

// A part on disk keeps the record length the open settled: whole sectors.
TEST_F(SubmatrixFiles, PartOnDiskTakesTheSettledRecordLength) {
  ipar(P::INCORE) = 0;
  set_buffers(0);
  int64_t lus[lus::WORDS] = {};
  ASSERT_EQ(os(30, 512, 1000, 1, 5, "SB", lus), 0);
  EXPECT_EQ(lus[lus::LENR], 512);
  EXPECT_EQ(lus[lus::LENI], 512);
  EXPECT_EQ(lus[lus::LENV], 1024);
  for (int w : {lus::RUNIT, lus::IUNIT, lus::VUNIT}) EXPECT_FALSE(in_memory(lus[w]));
  EXPECT_EQ(fil_at(fil::LENREC, int(lus[lus::VUNIT])), 1024);
  EXPECT_EQ(cs(lus), 0);
}

TEST_F(SubmatrixFiles, NoRecordsIsError6) {
  for (int64_t numrec : {0, -3}) {
    int64_t lus[lus::WORDS] = {};
    ASSERT_EQ(os(10, 10, 10, 1, numrec, "SC", lus), err::OPEN);
    EXPECT_EQ(detail(1), 0);
    EXPECT_EQ(detail(2), numrec);
    EXPECT_EQ(file_name_field(), "SC");
    EXPECT_EQ(open_units(), 0);
  }
}

// A part that cannot be opened leaves no part of the file open: the
// integer part, opened first, is closed again.
TEST_F(SubmatrixFiles, FailedPartClosesThePartsBeforeIt) {
  ipar(P::IFKEEP) = 0;
  ipar(P::INCORE) = 0;
  ipar(P::LBUFSI) = 0;
  ipar(P::LBUFSR) = 0;
  int64_t lus[lus::WORDS] = {};
  ASSERT_EQ(os(-16, 12, 0, 0, 5, "SD", lus), err::OPEN);
  EXPECT_EQ(lus[lus::IUNIT], 0);
  EXPECT_EQ(lus[lus::RUNIT], 0);
  EXPECT_EQ(open_units(), 0);
  EXPECT_FALSE(iotest::fs::exists(dir_ + "/SDI")) << "the new integer part is gone";
}

// The first open of a part is a trial: when the pool has no room for the
// whole part it is held in memory as a part that grows from twice its
// buffer parameter; the call succeeds and reports nothing, also without
// IERROR.
TEST_F(SubmatrixFiles, PartWithoutRoomInThePoolGrowsInstead) {
  const test::ChildResult r = test::run_in_child([&] {
    ipar(P::IERROR) = 0;
    ipar(P::INCORE) = 1;
    set_buffers(100);
    test::get_region(zyk__maxreg_() - 1000, "filler");
    int64_t lus[lus::WORDS] = {};
    const int64_t lenr = 16, leni = 8, lenv = 0, numv = 0, numrec = 200;
    zykos_(&lenr, &leni, &lenv, &numv, &numrec, "SE", lus, 2);
    for (int w : {lus::RUNIT, lus::IUNIT}) {
      const int u = int(lus[w]);
      if (!io::unit_open(u) || fil_at(fil::MEMKIND, u) >= 0 || fil_at(fil::LENREC, u) != 0)
        _exit(3);
    }
    // Growth steps of 16 * 200 and 8 * 200 words, in whole 1024s.
    if (fil_at(fil::EXTENT, int(lus[lus::RUNIT])) != 4096) _exit(4);
    if (fil_at(fil::EXTENT, int(lus[lus::IUNIT])) != 2048) _exit(5);
    if (lus[lus::LENR] != 16 || lus[lus::LENI] != 8 || lus[lus::FORMAT] != 0) _exit(6);
    _exit(ipar(P::NERROR) == 0 ? 0 : 7);
  });
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

TEST_F(SubmatrixFiles, VariablePartWithoutBufferEndsTheRunWithoutIerror) {
  const test::ChildResult r = test::run_in_child([&] {
    ipar(P::IERROR) = 0;
    ipar(P::LBUFSR) = 0;
    int64_t lus[lus::WORDS] = {};
    const int64_t lenr = 0, leni = 8, lenv = 0, numv = 0, numrec = 50;
    zykos_(&lenr, &leni, &lenv, &numv, &numrec, "SF", lus, 2);
  });
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, kFailureStatus) << r.out << r.err;
  EXPECT_NE(r.err.find("ZYK_ERR_OPEN"), std::string::npos) << r.err;
}

}  // namespace
