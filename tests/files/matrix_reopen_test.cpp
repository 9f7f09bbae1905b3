// The reopen of a matrix file of an earlier run (IEXIST set): the same
// segment table and the box of an existing file; files shorter than their
// list plans, which may be written to the planned end; no file (error 10,
// or a new file with IEXIST 2); a striped [L] that comes back with another
// record length or another striping code (error 6 and the lines that say
// so); a reopen under sectors that round [L]'s records otherwise (error 6).
#include <filesystem>
#include <string>
#include <vector>

#include "files/file_calls.hpp"
#include "tests/files/matrix_init_fixture.hpp"
#include "tests/io/io_fixture.hpp"
#include "zykdefc.h"
#include "zykfil.hpp"

namespace {

using namespace zyk;
using namespace zyk::filetest;
namespace fs = std::filesystem;

class MatrixReopen : public MatrixInit {
 protected:
  // A matrix file made and closed, its files kept; its list and table.
  void make(int id, int64_t n, Place p, const std::string& name, int64_t lensdf = 4096) {
    place(p);
    ipar(P::IFKEEP) = 1;
    use({{P::NEQBLK, 1}, {P::LENSDF, lensdf}});
    lua_.fill(0);
    name_ = name;
    ASSERT_EQ(init(id, banded(n, 10), n, lua_.data(), name_), 0) << errors_;
    words_ = table(lua_.data(), 1, lua_[lua::LENTAB]);
    close(lua_.data());
  }
  int64_t reopen(int id, int64_t iexist, std::array<int64_t, lua::WORDS>& a) {
    ipar(P::IEXIST) = iexist;
    const int64_t st = init(id, banded(a[lua::NUMEQ], 10), a[lua::NUMEQ], a.data(), name_);
    EXPECT_EQ(ipar(P::IEXIST), iexist);
    ipar(P::IEXIST) = 0;
    return st;
  }
  std::array<int64_t, lua::WORDS> lua_{};
  std::vector<int64_t> words_;
  std::string name_;
};

TEST_F(MatrixReopen, SameTableAndTheBoxOfAnExistingFile) {
  for (int id : {RS, RN}) {
    SCOPED_TRACE(id);
    make(id, 300, Place::DiskSync, id == RS ? "RS" : "RN");
    std::array<int64_t, lua::WORDS> a = lua_;
    ipar(P::IPRI) = 2;
    ASSERT_EQ(reopen(id, 1, a), 0) << errors_;
    ipar(P::IPRI) = 0;
    EXPECT_EQ(table(a.data(), 1, a[lua::LENTAB]), words_);
    for (int w = lua::LENRLU; w < lua::WORDS; ++w) EXPECT_EQ(a[size_t(w)], lua_[size_t(w)]) << w;
    EXPECT_NE(printed_.find("\n EXISTING FILE BEING OPENED BY PARENT.\n"), std::string::npos)
        << printed_;
    EXPECT_NE(printed_.find(" | Max. Band =       10 |"), std::string::npos) << printed_;
    close(a.data());
  }
}

TEST_F(MatrixReopen, NoFile) {
  make(RS, 100, Place::DiskSync, "GONE");
  std::array<int64_t, lua::WORDS> a = lua_;
  for (const std::string f : {"GONET", "GONED", "GONEL"}) fs::remove(fs::path(dir_) / f);
  EXPECT_EQ(reopen(RS, 1, a), err::EXIST);
  for (int w : {lua::LUNIT, lua::DUNIT, lua::TUNIT}) EXPECT_EQ(a[size_t(w)], 0);
  EXPECT_EQ(open_units(), 0);
  // IEXIST 2 makes the file anew.
  a = lua_;
  ASSERT_EQ(reopen(RS, 2, a), 0);
  EXPECT_EQ(table(a.data(), 1, a[lua::LENTAB]), words_);
  close(a.data());
}

// A kept file whose run ended before it wrote its factor (its [L] and {D}
// shorter than the list plans, here not written at all) is reopened, by
// the initialiser or by zykom_, with the room its list plans: the last
// record and the whole diagonal can be written, as into a new file.
TEST_F(MatrixReopen, ShortFilesAreAllowedThePlannedSize) {
  for (const bool by_zykom : {false, true}) {
    SCOPED_TRACE(by_zykom ? "zykom_" : "rsdi_");
    make(RS, 1000, Place::DiskSync, by_zykom ? "SHORTOM" : "SHORTDI");
    ASSERT_GE(lua_[lua::NUMRLU], 2);
    std::array<int64_t, lua::WORDS> a = lua_;
    if (by_zykom) {
      ipar(P::IEXIST) = 1;
      zykom_(lua_.data(), name_.c_str(), a.data(), name_.size());
      ipar(P::IEXIST) = 0;
      ASSERT_EQ(ipar(P::NERROR), 0);
    } else {
      ASSERT_EQ(reopen(RS, 1, a), 0) << errors_;
    }
    const int l = int(a[lua::LUNIT]), d = int(a[lua::DUNIT]);
    EXPECT_EQ(fr8_at(fr8::HIGHWORD, l), 0.0) << "nothing of [L] on the disk";
    EXPECT_EQ(fr8_at(fr8::ALLOCATED, l), double(a[lua::LENRLU] * a[lua::NUMRLU]));
    EXPECT_EQ(fr8_at(fr8::ALLOCATED, d), double(a[lua::LENDIA]));
    EXPECT_EQ(iotest::write_at(l, double((a[lua::NUMRLU] - 1) * a[lua::LENRLU] + 1), offset(scratch_),
                               a[lua::LENRLU]),
              0);
    EXPECT_EQ(iotest::write_at(d, 1, offset(scratch_), a[lua::LENDIA]), 0);
    EXPECT_EQ(table(a.data(), 1, a[lua::LENTAB]), words_);
    close(a.data());
  }
}

struct Mismatch {
  const char* what;
  int64_t lenrlu_change, iqsv_change;
  const char* lines;
};
void PrintTo(const Mismatch& m, std::ostream* os) { *os << m.what; }

const Mismatch kMismatches[] = {
    // The store rounds the record length up to the stripe unit of 2048.
    {"record length off the stripe unit", -1024, 0,
     " Fatal Error in Subroutine XXDI:\n"
     " Record size of existing  file does not match.\n"
     " Record size of existing  file =      4096\n"
     " Record size of requested file =      3072\n"},
    // Three volumes asked for; the file's one volume comes back.
    {"another striping code", 0, 2,
     " Fatal Error in subroutine XXDI:\n"
     " Stripe configuration of existing [L] file does not match.\n"
     " IQSV in LUA.................=   112\n"
     " IQSV for [L] in LUA.........=   112\n"
     " IQSV of existing [L] file...=   110\n"},
};

class Mismatches : public MatrixReopen, public testing::WithParamInterface<Mismatch> {};

TEST_P(Mismatches, RefusedWithError6) {
  const Mismatch& m = GetParam();
  make(RS, 300, Place::Striped, "STRIPED");
  ASSERT_EQ(lua_[lua::IQSV], 110);
  ASSERT_EQ(lua_[lua::LENRLU], 4096);
  std::array<int64_t, lua::WORDS> a = lua_;
  a[lua::LENRLU] += m.lenrlu_change;
  a[lua::IQSV] += m.iqsv_change;
  EXPECT_EQ(reopen(RS, 1, a), err::OPEN);
  EXPECT_EQ(errors_, m.lines);
  EXPECT_EQ(detail(1), 4096);
  for (int w : {lua::LUNIT, lua::DUNIT, lua::TUNIT}) EXPECT_EQ(a[size_t(w)], 0);
}

INSTANTIATE_TEST_SUITE_P(MatrixReopen, Mismatches, testing::ValuesIn(kMismatches));

// A run whose sector length rounds [L]'s records to another length than
// the run that made the file: the reopen is refused with error 6, the
// record length of this run's rounding in D1, and a report of why: the
// record size lines, or for a striped [L] the line of the file store that
// its layout description gives another record length. Sectors of 4096
// words round unstriped records of 2048 words up to 4096; sectors of 1024
// round striped records of 6144 words (2 queues, 2 stripes) up to 8192. The
// diagonal of 4096 values keeps its length.
TEST_F(MatrixReopen, AnotherSectorLengthThatRoundsTheRecordsOtherwiseIsError6) {
  struct Row {
    Place place;
    const char* name;
    int64_t lensdf, lsectr, record;
    const char* report;  // in what the reopen printed
  };
  const Row kRows[] = {
      {Place::DiskSync, "UNSTRIPED", 2048, 4096, 4096,
       " Fatal Error in Subroutine XXDI:\n"
       " Record size of existing  file does not match.\n"
       " Record size of existing  file =      4096\n"
       " Record size of requested file =      2048\n"},
      {Place::Striped, "STRIPED", 6144, 1024, 8192,
       "zyk__open2: Striped file STRIPEDL is not opened: its layout description "},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    make(RS, 4096, r.place, r.name, r.lensdf);
    ASSERT_EQ(lua_[lua::LENRLU], r.lensdf);
    ASSERT_EQ(lua_[lua::LENDIA], 4096);
    std::array<int64_t, lua::WORDS> a = lua_;
    ipar(P::LSECTR) = r.lsectr;
    testing::internal::CaptureStdout();
    EXPECT_EQ(reopen(RS, 1, a), err::OPEN);
    const std::string out = testing::internal::GetCapturedStdout();
    ipar(P::LSECTR) = 512;
    EXPECT_NE((errors_ + out).find(r.report), std::string::npos) << errors_ << out;
    EXPECT_EQ(detail(1), r.record);
    EXPECT_EQ(open_units(), 0);
  }
}

}  // namespace
