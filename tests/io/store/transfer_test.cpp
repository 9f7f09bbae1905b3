// Writes and reads of units in the pool, in the caller's memory and on disk:
// round trips at any address and record form, the disk format, the counts
// that are refused, units that are not open, kept files found again,
// scratch files, waits and statistics.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "io/store/file_store.hpp"
#include "tests/io/io_fixture.hpp"

using namespace zyk;
using namespace zyk::iotest;

namespace {

struct Form {
  const char* name;
  int64_t type;  // 1 real data, 7 integer data
};

class RoundTrip : public FileStore, public testing::WithParamInterface<std::tuple<Where, Form>> {
 protected:
  // Pool word offsets of a source and a target buffer.
  void SetUp() override {
    // The base class has to go first, since the two regions are taken from the pool it prepares.
    FileStore::SetUp();
    src_ = test::get_region(kBuf, "src").md1;
    dst_ = test::get_region(kBuf, "dst").md1;
  }
  // In words, and it must hold the longest transfer in the case table, which is 599.
  static constexpr int64_t kBuf = 600;
  int64_t src_ = 0, dst_ = 0;
};

// One transfer: by word address, or by record (IREC, LENREC, IOFF), through
// a pool offset or an array.
struct Transfer {
  double daddr;
  int64_t irec, lenrec, ioff;  // irec 0: by word address
  int64_t nwords;
  bool array;
  // Record addresses become word addresses counted from 1: record 3 of length 100 at offset 5
  // starts at 2 * 100 + 5 + 1 = 206.
  double address() const { return irec == 0 ? daddr : double((irec - 1) * lenrec + ioff + 1); }
};

// The units in these tests hold at most 4096 words, far below the factor 1000003, so no two pairs
// of case and address share a value. A wrong word therefore shows both the case and the place it
// came from.
int64_t pattern(size_t k, int64_t w) { return int64_t(k + 1) * 1000003 + w; }

// The transfer T in its form, from or to pool offset MEM, which is array A.
int64_t write_form(int64_t lu, const Transfer& t, int64_t mem, const void* a, int64_t* handle) {
  const int64_t wait = 1;
  // Four entry points cover the two choices: irec picks word or record addressing, and array picks
  // whether the buffer is passed as itself or as a pool offset. MEM and A must name the same
  // memory, or the forms would not be comparable.
  if (t.irec == 0) {
    return t.array ? zyk__write2_(&lu, &t.daddr, a, &t.nwords, handle, &wait)
                   : zyk__write_(&lu, &t.daddr, &mem, &t.nwords, handle, &wait);
  }
  return t.array ? zyk__write4_(&lu, &t.irec, &t.lenrec, &t.ioff, a, &t.nwords, handle, &wait)
                 : zyk__write3_(&lu, &t.irec, &t.lenrec, &t.ioff, &mem, &t.nwords, handle, &wait);
}

// MEM is taken by value because a read can write its offset argument; such a change stays in this
// function. With move set to 1 the words are copied to the buffer given.
int64_t read_form(int64_t lu, const Transfer& t, int64_t mem, void* a, int64_t* handle) {
  const int64_t wait = 1, move = 1;
  if (t.irec == 0) {
    return t.array ? zyk__read2_(&lu, &t.daddr, a, &t.nwords, &move, handle, &wait)
                   : zyk__read_(&lu, &t.daddr, &mem, &t.nwords, &move, handle, &wait);
  }
  return t.array
             ? zyk__read4_(&lu, &t.irec, &t.lenrec, &t.ioff, a, &t.nwords, &move, handle, &wait)
             : zyk__read3_(&lu, &t.irec, &t.lenrec, &t.ioff, &mem, &t.nwords, &move, handle, &wait);
}

TEST_P(RoundTrip, WordsComeBackFromAnyAddressAndRecordForm) {
  const auto [where, form] = GetParam();
  int64_t lu = 0;
  ASSERT_EQ(open_unit("RT", form.type, 512, 8, &lu, where), 0);
  // The unit has 8 * 512 = 4096 words, and two cases end on the last of them: 4087 with 10 words,
  // and record 8 at offset 500, which starts at 7 * 512 + 501 = 4085 with 12. Some ranges overlap
  // on purpose; the last case rewrites words 351 to 949.
  const Transfer cases[] = {
      {1, 0, 0, 0, 1, false},      {7, 0, 0, 0, 100, true},    {513, 0, 0, 0, 512, false},
      {4087, 0, 0, 0, 10, true},   {0, 3, 100, 5, 40, false},  {0, 1, 512, 0, 512, true},
      {0, 8, 512, 500, 12, false}, {0, 2, 333, 17, 599, true},
  };
  // What every word of the file should hold after the transfers so far.
  std::map<int64_t, int64_t> model;
  auto* src = reinterpret_cast<int64_t*>(word(src_));
  auto* dst = reinterpret_cast<int64_t*>(word(dst_));
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Transfer& t = cases[k];
    SCOPED_TRACE(k);
    const int64_t first = int64_t(t.address());
    // Where ranges overlap, the later case replaces the earlier value in the model, just as the
    // later write does in the file.
    for (int64_t i = 0; i < t.nwords; ++i) model[first + i] = src[i] = pattern(k, first + i);
    int64_t handle = -1;
    ASSERT_EQ(write_form(lu, t, src_, src, &handle), 0);
    EXPECT_EQ(handle, 0);
    // The target is cleared so that words left by an earlier case cannot stand in for a read that
    // moved nothing.
    std::memset(dst, 0, 8 * kBuf);
    ASSERT_EQ(read_form(lu, t, dst_, dst, &handle), 0);
    for (int64_t i = 0; i < t.nwords; ++i) ASSERT_EQ(dst[i], src[i]) << "word " << first + i;
  }
  // No transfer disturbed the words of another.
  for (const auto& [w, v] : model) {
    const double daddr = double(w);
    int64_t mem = dst_, handle = 0;
    const int64_t one = 1, move = 1, wait = 1;
    ASSERT_EQ(zyk__read_(&lu, &daddr, &mem, &one, &move, &handle, &wait), 0);
    ASSERT_EQ(dst[0], v) << "word " << w;
  }
  EXPECT_EQ(fr8_at(fr8::HIGHWORD, int(lu)), 4096.0);
  EXPECT_EQ(zyk__close_(&lu), 0);
}

TEST_P(RoundTrip, CountsAndAddressesThatAreRefused) {
  const auto [where, form] = GetParam();
  int64_t lu = 0;
  ASSERT_EQ(open_unit("BAD", form.type, 512, 1, &lu, where), 0);
  const int64_t wait = 1, move = 1, ten = 10;
  int64_t handle = 0, mem = src_;
  const double one = 1;
  // Ten words are written first so that the high word lies well inside the 512 allocated. The
  // cases below depend on that gap between written and allocated.
  ASSERT_EQ(zyk__write_(&lu, &one, &src_, &ten, &handle, &wait), 0);
  struct Case {
    double daddr;
    int64_t nwords;
    bool write;
    int64_t result, nerror;
  };
  // The boundary is exact: 5 words from 508 end on word 512, the last one allocated, and 5 from
  // 509 end one past it. A count of 0 is accepted for a read and refused for a write.
  const Case cases[] = {
      {1, 0, false, 0, 0},
      {1, -1, false, 1, err::READ},
      {1, 0, true, 1, err::WRITE},
      {0, 5, false, 1, err::READ},
      {0, 5, true, 1, err::WRITE},
      {-3, 5, true, 1, err::WRITE},
      // Above the high word written: refused on disk, the allocated words in memory.
      {11, 5, false, where == Where::Disk ? 1 : 0, where == Where::Disk ? err::READ : 0},
      {508, 5, false, where == Where::Disk ? 1 : 0, where == Where::Disk ? err::READ : 0},
      {509, 5, false, 1,
       err::READ},  // past the words allocated in memory, past the end of the file on disk
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.daddr << " " << c.nwords << (c.write ? " write" : " read"));
    ipar(P::NERROR) = 0;
    // A value that no transfer here would return, so the zero-count read has to have set the 0
    // that is checked below.
    handle = 77;
    mem = src_;
    testing::internal::CaptureStdout();
    const int64_t st = c.write ? zyk__write_(&lu, &c.daddr, &mem, &c.nwords, &handle, &wait)
                               : zyk__read_(&lu, &c.daddr, &mem, &c.nwords, &move, &handle, &wait);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(st, c.result);
    EXPECT_EQ(ipar(P::NERROR), c.nerror);
    if (c.nerror != 0) {
      EXPECT_EQ(io::err_detail(1), lu);
      EXPECT_EQ(io::err_detail(4), c.nwords);
      // The word address is a double and so is kept in the zykdr8_ table, apart from the integer
      // details.
      EXPECT_EQ(zykdr8_[dr8::DETAIL + 1], c.daddr);
    }
    if (!c.write && c.nwords == 0) {
      EXPECT_EQ(handle, 0);
    }
  }
  EXPECT_EQ(zyk__close_(&lu), 0);
}

TEST_P(RoundTrip, UnitsThatAreNotOpenRefuseTransfers) {
  const auto [where, form] = GetParam();
  int64_t closed = 0;
  ASSERT_EQ(open_unit("GONE", form.type, 512, 1, &closed, where), 0);
  // Closing sets the variable to 0, so the number is saved here for use as a stale unit.
  const int64_t old = closed;
  ASSERT_EQ(zyk__close_(&closed), 0);
  const int64_t wait = 1, move = 1, n = 4;
  const double daddr = 1;
  // In turn: a unit that was closed, one that was not opened, and numbers outside the table on
  // both sides.
  for (int64_t lu : {old, int64_t(9), int64_t(0), int64_t(-1), int64_t(kMaxUnits + 1)}) {
    SCOPED_TRACE(lu);
    int64_t handle = 0, mem = src_;
    ipar(P::NERROR) = 0;
    EXPECT_EQ(zyk__write_(&lu, &daddr, &mem, &n, &handle, &wait), 1);
    EXPECT_EQ(ipar(P::NERROR), err::WRITE);
    EXPECT_EQ(io::err_detail(1), lu);
    ipar(P::NERROR) = 0;
    EXPECT_EQ(zyk__read_(&lu, &daddr, &mem, &n, &move, &handle, &wait), 1);
    EXPECT_EQ(ipar(P::NERROR), err::READ);
  }
}

TEST_P(RoundTrip, ReadsWithoutMoveGiveWhereTheWordsLie) {
  const auto [where, form] = GetParam();
  int64_t lu = 0;
  ASSERT_EQ(open_unit("MOVE", form.type, 512, 1, &lu, where), 0);
  auto* src = reinterpret_cast<int64_t*>(word(src_));
  for (int64_t i = 0; i < 20; ++i) src[i] = 500 + i;
  const int64_t wait = 1, move = 0, n = 20, five = 5;
  int64_t handle = 0;
  const double one = 1, six = 6;
  ASSERT_EQ(zyk__write_(&lu, &one, &src_, &n, &handle, &wait), 0);
  auto* dst = reinterpret_cast<int64_t*>(word(dst_));
  // The marker separates the two outcomes: a copy overwrites it, a read that hands back an offset
  // leaves it.
  dst[0] = -1;
  int64_t mem = dst_;
  ASSERT_EQ(zyk__read_(&lu, &six, &mem, &five, &move, &handle, &wait), 0);
  if (where == Where::Disk) {
    EXPECT_EQ(mem, dst_) << "disk files always copy";
    EXPECT_EQ(dst[0], 505);
  } else {
    // Word 6 lies five words past the start of the unit's memory, and src[5] holds 505. The
    // caller's offset now points into the unit itself, so writing there would change the file's
    // contents.
    EXPECT_EQ(mem, fil_at(fil::BASE, int(lu)) + 5);
    EXPECT_EQ(dst[0], -1) << "nothing is copied";
    EXPECT_EQ(reinterpret_cast<int64_t*>(word(mem))[0], 505);
  }
  EXPECT_EQ(zyk__close_(&lu), 0);
}

// Three places and two data types give six instances of each test, with the place first in the
// name and then "real" or "integer".
INSTANTIATE_TEST_SUITE_P(Places, RoundTrip,
                         testing::Combine(testing::Values(Where::Pool, Where::Caller, Where::Disk),
                                          testing::Values(Form{"real", 1}, Form{"integer", 7})),
                         [](const auto& info) {
                           return std::string(where_name(std::get<0>(info.param))) + "_" +
                                  std::get<1>(info.param).name;
                         });

using Transfers = FileStore;

TEST_F(Transfers, TheDiskFileHoldsNativeWordsWithoutAHeader) {
  ipar(P::IFKEEP) = 1;
  int64_t lu = 0;
  ASSERT_EQ(open_unit("FMT", 5, 512, 2, &lu, Where::Disk), 0);
  const int64_t buf = test::get_region(8, "buf").md1;
  const double values[3] = {1.5, -2.25, 1e300};
  std::memcpy(word(buf), values, sizeof values);
  ASSERT_EQ(write_at(lu, 1, buf, 3), 0);
  // Starting at buf + 2, this sends the third value, 1e300, to word 700 and leaves words 4 to 699
  // unwritten.
  ASSERT_EQ(write_at(lu, 700, buf + 2, 1), 0);
  ASSERT_EQ(zyk__close_(&lu), 0);
  const std::vector<double> w = file_words(dir_ + "/FMTV");
  // The file ends at the last word written and is not filled up to the 1024 words of its two
  // records. The unwritten stretch before it reads as zeros.
  ASSERT_EQ(w.size(), 700u);
  EXPECT_EQ(w[0], 1.5);
  EXPECT_EQ(w[1], -2.25);
  EXPECT_EQ(w[2], 1e300);
  EXPECT_EQ(w[3], 0.0);
  EXPECT_EQ(w[699], 1e300);
}

TEST_F(Transfers, AKeptFileIsFoundAgainAndAScratchFileLeavesNothing) {
  ipar(P::IFKEEP) = 1;
  ipar(P::IEXIST) = 2;
  int64_t lu = 0;
  ASSERT_EQ(open_unit("KEEP", 5, 512, 2, &lu, Where::Disk), 0);
  EXPECT_EQ(ipar(P::IEXIST), 0) << "made";
  const int64_t buf = test::get_region(1024, "buf").md1, back = test::get_region(1024, "back").md1;
  for (int64_t i = 0; i < 1024; ++i) word(buf)[i] = std::sqrt(double(i));
  ASSERT_EQ(write_at(lu, 1, buf, 1024), 0);
  ASSERT_EQ(zyk__close_(&lu), 0);
  // Set again because the first open replaced the 2 with its answer, and 0 would demand a new file
  // and fail on the kept one.
  ipar(P::IEXIST) = 2;
  ASSERT_EQ(open_unit("KEEP", 5, 512, 2, &lu, Where::Disk), 0);
  EXPECT_EQ(ipar(P::IEXIST), 1) << "found";
  // Nothing has been written through the new unit yet, so both sizes must come from the file
  // found: 1024 words.
  EXPECT_EQ(fr8_at(fr8::ALLOCATED, int(lu)), 1024.0);
  EXPECT_EQ(fr8_at(fr8::HIGHWORD, int(lu)), 1024.0);
  ASSERT_EQ(read_at(lu, 1, back, 1024), 0);
  EXPECT_EQ(std::memcmp(word(buf), word(back), 8 * 1024), 0);
  // IFKEEP counts at the close as well as at the open. A file opened as kept is still removed if
  // the parameter is 0 by then.
  ipar(P::IFKEEP) = 0;
  ASSERT_EQ(zyk__close_(&lu), 0);
  EXPECT_TRUE(files().empty()) << "a close without IFKEEP removes the file";

  // A scratch file has no name from its open on, and its words still move.
  ipar(P::IEXIST) = 0;
  ASSERT_EQ(open_unit("SCRATCH", 5, 512, 2, &lu, Where::Disk), 0);
  EXPECT_TRUE(files().empty());
  ASSERT_EQ(write_at(lu, 1, buf, 1024), 0);
  ASSERT_EQ(read_at(lu, 1, back, 1024), 0);
  EXPECT_EQ(std::memcmp(word(buf), word(back), 8 * 1024), 0);
  ASSERT_EQ(zyk__close_(&lu), 0);
  EXPECT_TRUE(files().empty());
}

TEST_F(Transfers, QueuedTransfersCompleteAndAreCountedAsAsynchronous) {
  ipar(P::IOSYNC) = 0;
  int64_t lu = 0;
  ASSERT_EQ(open_unit("ASYNC", 5, 512, 1, &lu, Where::Disk), 0);
  EXPECT_EQ(fil_at(fil::MODE, int(lu)), -1);
  const int64_t buf = test::get_region(512, "buf").md1, back = test::get_region(512, "back").md1;
  for (int64_t i = 0; i < 512; ++i) word(buf)[i] = double(i) / 7;
  const double one = 1;
  const int64_t n = 512, nowait = 0, move = 1;
  int64_t handle = -1;
  ASSERT_EQ(zyk__write_(&lu, &one, &buf, &n, &handle, &nowait), 0);
  // The write is waited for before the read of the same words is queued. Without that order the
  // read could run first, and the handle variable would be overwritten while its transfer is still
  // open.
  EXPECT_EQ(zyk__wait_(&handle), 0);
  EXPECT_EQ(handle, 0);
  int64_t mem = back;
  ASSERT_EQ(zyk__read_(&lu, &one, &mem, &n, &move, &handle, &nowait), 0);
  EXPECT_EQ(zyk__wait_(&handle), 0);
  EXPECT_EQ(std::memcmp(word(buf), word(back), 8 * 512), 0);
  // The counters are kept by unit type, and the 5 added to each start index is the type this unit
  // was opened with.
  EXPECT_EQ(zykdat_[dat::XFER_ASYNC_WRITE + 5], 1);
  EXPECT_EQ(zykdat_[dat::XFER_ASYNC_READ + 5], 1);
  EXPECT_EQ(zykdr8_[dr8::XWORDS_ASYNC_WRITE + 5], 512.0);
  EXPECT_EQ(zykdat_[dat::XFER_SYNC_WRITE + 5], 0);
  ASSERT_EQ(zyk__close_(&lu), 0);
  EXPECT_EQ(zykdr8_[dr8::LARGEST_FILE + 5], 512.0);
}

TEST_F(Transfers, WaitsOnHandles) {
  int64_t none = 0;
  EXPECT_EQ(zyk__wait_(&none), 0);
  // Under IOSYNC 1 a wait returns 0 for any handle tried here, as the end of the test shows, so
  // the handle checks mean something only in this mode.
  ipar(P::IOSYNC) = 0;
  // A transaction set whose pieces are all done is freed by the wait.
  const int64_t s = 12;
  // The set is built by hand: slot 12 refers to stripe 3, whose two counts are both 2, so no piece
  // is outstanding. The wait must then clear the handle and mark the slot free with -1.
  zykfil_[fil::TSET_SLOT + s] = 3;
  zykfil_[fil::STRIPE_NQ + 3] = 2;
  zykfil_[fil::STRIPE_NS + 3] = 2;
  int64_t set = fil::TSET_HANDLE0 + s;
  EXPECT_EQ(zyk__wait_(&set), 0);
  EXPECT_EQ(set, 0);
  EXPECT_EQ(zykfil_[fil::TSET_SLOT + s], -1);
  // A handle of a free set, or beyond the sets, is not a transfer to wait for.
  for (int64_t h : {fil::TSET_HANDLE0 + s, int64_t(fil::TSET_HANDLE0 + fil::TSET_COUNT)}) {
    ipar(P::NERROR) = 0;
    int64_t handle = h;
    EXPECT_EQ(zyk__wait_(&handle), 1);
    EXPECT_EQ(ipar(P::NERROR), err::WAIT);
    EXPECT_EQ(io::err_detail(1), h);
    EXPECT_EQ(io::err_detail(5), 11);
    // A failed wait leaves the handle alone, whereas a successful one sets it to 0.
    EXPECT_EQ(handle, h);
  }
  ipar(P::IOSYNC) = 1;
  int64_t handle = 5000;
  EXPECT_EQ(zyk__wait_(&handle), 0) << "synchronous transfers leave nothing to wait for";
}

TEST_F(Transfers, PaddingToTheEndOfTheFile) {
  ipar(P::IFKEEP) = 1;
  int64_t lu = 0;
  ASSERT_EQ(open_unit("PAD", 5, 512, 2, &lu, Where::Disk), 0);
  const int64_t buf = test::get_region(10, "buf").md1;
  for (int64_t i = 0; i < 10; ++i) word(buf)[i] = 3.0;
  ASSERT_EQ(write_at(lu, 1, buf, 10), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(zyk__wrtend_(&lu, "TESTER", 6), 0);
  // The unit has 2 * 512 = 1024 words and 10 are written, which leaves 1014 to pad. The text is
  // compared in full, so the spacing before the number counts too.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " TESTER is writing   1014 zero words at the end of file PADV\n");
  EXPECT_EQ(fr8_at(fr8::HIGHWORD, int(lu)), 1024.0);
  EXPECT_EQ(ipar(P::IOTYPE), 0);
  ASSERT_EQ(zyk__close_(&lu), 0);
  const std::vector<double> w = file_words(dir_ + "/PADV");
  // Unlike the file in the native-words test, which ends at its last written word, a padded file
  // has the full length of its records.
  ASSERT_EQ(w.size(), 1024u);
  EXPECT_EQ(w[9], 3.0);
  EXPECT_EQ(w[10], 0.0);
  EXPECT_EQ(w[1023], 0.0);
}

TEST_F(Transfers, ADataDirectoryThatDoesNotExistFailsTheOpen) {
  // The variable is read when a file is opened, so changing it after the fixture's set-up is
  // enough to send this open to a directory that is not there.
  setenv("ZYKDISK", (dir_ + "/missing").c_str(), 1);
  int64_t lu = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(open_unit("LOST", 5, 512, 1, &lu, Where::Disk), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(ipar(P::NERROR), err::OPEN);
  EXPECT_NE(out.find("zyk__open3: Error opening file " + dir_ + "/missing/LOSTV"),
            std::string::npos)
      << out;
  // The unit was claimed before the file could be opened, and a failure has to give it back.
  EXPECT_EQ(fil_at(fil::TYPE, 1), 0);
}

}  // namespace
