// Opening and closing units in the pool, in the caller's memory and on disk:
// the unit order, the unit limit, names and type letters, page files, the
// memory choices of INCORE and what a failed open leaves behind.
#include <gtest/gtest.h>

#include <string>

#include "exec/memory/pool.hpp"
#include "io/store/file_store.hpp"
#include "exec/text/report_frame.hpp"
#include "tests/io/io_fixture.hpp"

using namespace zyk;
using namespace zyk::iotest;

namespace {

// Every TEST_P on this class runs once per Where value, so an expectation written without a branch
// on GetParam() must hold in the pool, in the caller's memory and on disk alike.
class OpenClose : public FileStore, public testing::WithParamInterface<Where> {};

// The length is passed explicitly because a row can hold a NUL: a pool unit's row has one right
// after the type letter, and building the string from the pointer alone would stop there.
std::string row(int u) { return std::string(io::name_row(u), io::kNameLen); }

// The parameters an open changes for its own duration.
struct Params {
  // The order here must match the list in now(), which fills the struct by position. All fields
  // are int64_t, so a swapped pair would still compile.
  int64_t iexist, iosync, iotype, incore, numioq, numstp, numvol;
  static Params now() {
    return {ipar(P::IEXIST), ipar(P::IOSYNC), ipar(P::IOTYPE), ipar(P::INCORE),
            ipar(P::NUMIOQ), ipar(P::NUMSTP), ipar(P::NUMVOL)};
  }
  // The comparison covers every field, so one added above takes part by itself. If now() does not
  // fill it, it is zero on both sides and compares equal whatever the parameter did.
  bool operator==(const Params&) const = default;
};

TEST_P(OpenClose, UnitsAreTakenLowestFirstAndReused) {
  const Where w = GetParam();
  int64_t a = 0, b = 0, c = 0;
  ASSERT_EQ(open_unit("FIRST", 5, 8, 4, &a, w), 0);
  ASSERT_EQ(open_unit("SECOND", 5, 8, 4, &b, w), 0);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  const int64_t kind = w == Where::Pool     ? memkind::POOL
                       : w == Where::Caller ? memkind::CALLER
                                            : memkind::DISK;
  EXPECT_EQ(fil_at(fil::MEMKIND, 1), kind);
  EXPECT_EQ(fil_at(fil::TYPE, 1), 5);
  EXPECT_EQ(zyk__close_(&a), 0);
  // The close takes the unit number by address and sets it to 0, so a caller that needs the number
  // afterwards must copy it first.
  EXPECT_EQ(a, 0);
  EXPECT_EQ(fil_at(fil::TYPE, 1), 0);
  // Unit 2 is still held at this point. The new unit must therefore be 1, the lowest free one, and
  // not 3, the next after the highest in use.
  ASSERT_EQ(open_unit("THIRD", 5, 8, 4, &c, w), 0);
  EXPECT_EQ(c, 1);
  EXPECT_EQ(zyk__close_(&b), 0);
  EXPECT_EQ(zyk__close_(&c), 0);
  EXPECT_TRUE(files().empty()) << "scratch files are removed";
}

TEST_P(OpenClose, NamesAndTypeLetters) {
  const Where w = GetParam();
  // Without IFKEEP a disk file loses its name as soon as it is open, and files() would have
  // nothing to find below.
  ipar(P::IFKEEP) = 1;
  // The letter for type t is at index t - 1, so type 5 gives V. That is why the type 5 files
  // elsewhere in these tests end in V.
  const char letters[] = "LDUTVRIS";
  for (int64_t t = 1; t <= 8; ++t) {
    SCOPED_TRACE(t);
    int64_t lu = 0;
    ASSERT_EQ(open_unit("ABC 12", t, 4, 2, &lu, w), 0);
    // Types 4 and 7 are stored with a minus sign, the others as they are. Since 0 marks a free
    // unit, code that reads this row has to compare the absolute value to learn the type.
    EXPECT_EQ(fil_at(fil::TYPE, int(lu)), t == 4 || t == 7 ? -t : t);
    // On disk the name ends at its first blank and the letter follows: "ABC 12" with type 1
    // becomes ABCL. The table row is then filled with blanks, here 124 of them, to 128 characters.
    const std::string name = std::string("ABC") + letters[t - 1];
    if (w == Where::Disk) {
      EXPECT_EQ(row(int(lu)), name + std::string(128 - name.size(), ' '));
      EXPECT_TRUE(files().count(name));
    } else if (w == Where::Pool) {
      // The region carries the name as passed, blank included, and the letter.
      EXPECT_EQ(row(int(lu)).substr(0, 8), std::string("ABC 12") + letters[t - 1] + '\0');
    }
    EXPECT_EQ(zyk__close_(&lu), 0);
  }
}

TEST_P(OpenClose, DiskNamesOfEveryLength) {
  const Where w = GetParam();
  struct Case {
    std::string name;
    std::string file;  // "" when the open fails with error 4
  };
  // The longest name accepted on disk is 118 characters, 119 with its letter; one more is refused,
  // and so is an empty name. A name that begins with a blank is kept whole, later blank included,
  // unlike "ABC 12" in the test above, which is cut to ABC.
  const Case cases[] = {{std::string(118, 'N'), std::string(118, 'N') + "V"},
                        {std::string(119, 'N'), ""},
                        {" AB CD", " AB CDV"},
                        {"", ""}};
  ipar(P::IFKEEP) = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.size());
    ipar(P::NERROR) = 0;
    int64_t lu = 0;
    const int64_t st = open_unit(c.name, 5, 4, 2, &lu, w);
    if (w != Where::Disk || !c.file.empty()) {
      // Files in memory have no disk name to check.
      ASSERT_EQ(st, 0);
      if (w == Where::Disk) {
        EXPECT_TRUE(files().count(c.file));
      }
      EXPECT_EQ(zyk__close_(&lu), 0);
      continue;
    }
    EXPECT_EQ(st, 1);
    EXPECT_EQ(ipar(P::NERROR), err::FILENAME);
    // The first detail word carries the length of the refused name, 119 or 0 in these cases.
    EXPECT_EQ(io::err_detail(1), int64_t(c.name.size()));
    // Unit 1 is the one to look at because each earlier case closed its unit, so the failed open
    // had unit 1 to take.
    EXPECT_EQ(fil_at(fil::TYPE, 1), 0) << "the failed open frees its unit";
  }
}

TEST_P(OpenClose, TheUnitAfterTheLastIsRefused) {
  const Where w = GetParam();
  // 4095 units in the caller's memory, which need neither regions nor
  // descriptors; the last unit and the one after it where W says.
  ipar(P::INCORE) = 4;
  const int64_t type = 2, numrec = 1;
  // The loop takes units 1 to kMaxUnits - 1 and leaves exactly one free for the open in the place
  // under test.
  for (int64_t k = 1; k < kMaxUnits; ++k) {
    int64_t lenrec = 1, lu = 0;
    ASSERT_EQ(zyk__open_("U", &type, &lenrec, &numrec, &lu, 1), 0);
    ASSERT_EQ(lu, k);
  }
  int64_t last = 0, lu = 0;
  ASSERT_EQ(open_unit("LAST", 2, 512, 1, &last, w), 0);
  EXPECT_EQ(last, kMaxUnits);
  // The snapshot is taken after the last good open, so a difference found later can come only from
  // the refused one.
  const Params before = Params::now();
  const int64_t used = ipar(P::MDUSED);
  int64_t lenrec = 3;
  EXPECT_EQ(zyk__open_("ONE TOO MANY", &type, &lenrec, &numrec, &lu, 12), 1);
  EXPECT_EQ(ipar(P::NERROR), err::CREATE);
  // The values passed differ so that a mixed-up detail shows: 3 matches the record length, 1 the
  // number of records and 12 the length of the name.
  EXPECT_EQ(io::err_detail(1), 3);
  EXPECT_EQ(io::err_detail(3), 1);
  EXPECT_EQ(io::err_detail(6), 12);
  EXPECT_TRUE(Params::now() == before);
  EXPECT_EQ(ipar(P::MDUSED), used) << "no region is taken for a unit that does not exist";
  // A unit from the middle is freed while its neighbours stay open. The next open must come back
  // with 17, which shows that the table is searched for a gap and not just extended.
  int64_t u = 17;
  EXPECT_EQ(zyk__close_(&u), 0);
  ipar(P::NERROR) = 0;
  EXPECT_EQ(open_unit("AGAIN", 2, 512, 1, &lu, w), 0);
  EXPECT_EQ(lu, 17);
  EXPECT_EQ(zyk__close_(&lu), 0);
  EXPECT_EQ(zyk__close_(&last), 0);
}

// The lambda gives each instance its name suffix. GoogleTest accepts only letters, digits and
// underscores there, and the suffixes must differ from one another.
INSTANTIATE_TEST_SUITE_P(Places, OpenClose,
                         testing::Values(Where::Pool, Where::Caller, Where::Disk),
                         [](const auto& info) { return std::string(where_name(info.param)); });

using Open = FileStore;

TEST_F(Open, PageFilesAreNamedByProcessAndCount) {
  ipar(P::IFKEEP) = 1;
  ipar(P::IOSYNC) = 0;
  ipar(P::INCORE) = 1;  // ignored: page files are always on disk
  const Params before = Params::now();
  // The name holds the process number as at least eight upper-case hex digits and a two-digit
  // count from 1. Process 4660 would give ZYKPAGE_00001234_01, which is 19 characters and fits the
  // 32 with room for a longer number.
  char expect[2][32];
  for (int k = 0; k < 2; ++k)
    std::snprintf(expect[k], sizeof expect[k], "ZYKPAGE_%08llX_%02d", (unsigned long long)getpid(),
                  k + 1);
  int64_t lu[2] = {};
  for (int k = 0; k < 2; ++k) {
    const int64_t type = 9, numrec = 1;
    int64_t lenrec = 100;
    ASSERT_EQ(zyk__open_("ignored", &type, &lenrec, &numrec, &lu[k], 7), 0);
    EXPECT_EQ(fil_at(fil::MEMKIND, int(lu[k])), memkind::DISK);
    // IOSYNC is 0 here, which gives an ordinary disk unit the mode -1; a page file gets 0 in spite
    // of it.
    EXPECT_EQ(fil_at(fil::MODE, int(lu[k])), 0) << "page files are synchronous";
    // The record length is passed by address and comes back changed: 100 words were asked for, and
    // the caller must go on with the value returned.
    EXPECT_EQ(lenrec, ipar(P::LSECTR)) << "a disk record is a whole number of sectors";
  }
  // Comparing whole sets also catches an extra file, such as one made under the name "ignored".
  EXPECT_EQ(files(), (std::set<std::string>{expect[0], expect[1]}));
  EXPECT_TRUE(Params::now() == before);
  for (int64_t& u : lu) EXPECT_EQ(zyk__close_(&u), 0);
}

// Four records of kPoolWords words ask for four times the pool, so no case can be met from it.
// INCORE 1 then fails with an error number, 2 and 3 go to disk, and 5 fails with NERROR left at 0
// and a printed line instead.
TEST_F(Open, MemoryChoicesWhenThePoolHasNoRoom) {
  struct Case {
    int64_t incore;
    int64_t result, nerror, kind;
    bool message;
  };
  const Case cases[] = {{1, 1, err::MEMORY, 0, false},
                        {2, 0, 0, memkind::DISK, false},
                        {3, 0, 0, memkind::DISK, false},
                        {5, 1, 0, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.incore);
    ipar(P::NERROR) = 0;
    ipar(P::INCORE) = c.incore;
    const Params before = Params::now();
    const int64_t type = 1, numrec = 4;
    // The start value -5 is no valid unit, so the later check for 0 under INCORE 5 proves that the
    // open itself wrote the variable.
    int64_t lenrec = kPoolWords, lu = -5;
    testing::internal::CaptureStdout();
    const int64_t st = zyk__open_("BIG", &type, &lenrec, &numrec, &lu, 3);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(st, c.result);
    EXPECT_EQ(ipar(P::NERROR), c.nerror);
    const std::string restored = report::list_line("zyk__open:Restored IOTYPE to", 0) + "\n";
    // This checks both ways: the line must appear for INCORE 5 and must be absent for the other
    // choices.
    EXPECT_EQ(out.find(restored) != std::string::npos, c.message) << out;
    EXPECT_TRUE(Params::now() == before);
    if (st == 0) {
      EXPECT_EQ(fil_at(fil::MEMKIND, int(lu)), c.kind);
      EXPECT_EQ(zyk__close_(&lu), 0);
    } else {
      EXPECT_EQ(fil_at(fil::TYPE, 1), 0) << "the unit is free";
      if (c.incore == 5) {
        EXPECT_EQ(lu, 0);
      }
    }
    EXPECT_EQ(ipar(P::MDUSED), 0) << "no region is left behind";
  }
}

TEST_F(Open, ExistingFilesByIexist) {
  ipar(P::IFKEEP) = 1;
  const int64_t type = 5, numrec = 2;
  struct Case {
    int64_t iexist;
    bool present;
    int64_t result, nerror, iexist_after;
  };
  // IEXIST 1 demands an existing file, 0 demands a new one, and 2 takes either and reports back 0
  // for made or 1 for found. The order matters: the second case makes XV and keeps it, and the two
  // cases after it rely on finding it there.
  const Case cases[] = {
      {1, false, 1, err::EXIST, 1}, {2, false, 0, 0, 0}, {2, true, 0, 0, 1}, {0, true, 1, err::OPEN, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.iexist << (c.present ? " present" : " absent"));
    ipar(P::NERROR) = 0;
    // Removing a file that is not there is no error for the filesystem library, so the first case
    // may run on an empty directory.
    if (!c.present) fs::remove(dir_ + "/XV");
    ipar(P::IEXIST) = c.iexist;
    int64_t lenrec = 512, lu = 0;
    testing::internal::CaptureStdout();
    const int64_t st = zyk__open_("X", &type, &lenrec, &numrec, &lu, 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(st, c.result);
    EXPECT_EQ(ipar(P::NERROR), c.nerror);
    EXPECT_EQ(ipar(P::IEXIST), c.iexist_after);
    if (st == 0)
      EXPECT_EQ(zyk__close_(&lu), 0);
    else
      EXPECT_EQ(fil_at(fil::TYPE, 1), 0);
  }
}

TEST_F(Open, RecordsAndTypesThatCannotBeOpened) {
  struct Case {
    int64_t type, lenrec, numrec;
  };
  // In turn: no records, records of no length, and the types 0 and 11, which lie on either side of
  // those that open.
  const Case cases[] = {{5, 4, 0}, {5, 0, 3}, {0, 4, 1}, {11, 4, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.lenrec << " " << c.numrec);
    ipar(P::NERROR) = 0;
    int64_t lenrec = c.lenrec, lu = 0;
    EXPECT_EQ(zyk__open_("BAD", &c.type, &lenrec, &c.numrec, &lu, 3), 1);
    EXPECT_EQ(ipar(P::NERROR), err::OPEN);
    EXPECT_EQ(fil_at(fil::TYPE, 1), 0);
  }
  // Variable-length submatrix records take two buffers of their kind.
  ipar(P::INCORE) = 1;
  const int64_t type = 7, numrec = 3;
  // Length 0, refused for type 5 above, is valid for type 7. Three records of length 0 would
  // multiply out to nothing, so the space has to come from LBUFSI instead.
  int64_t lenrec = 0, lu = 0;
  ASSERT_EQ(zyk__open_("SUB", &type, &lenrec, &numrec, &lu, 3), 0);
  EXPECT_GE(fr8_at(fr8::ALLOCATED, int(lu)), double(2 * ipar(P::LBUFSI)));
  EXPECT_EQ(zyk__close_(&lu), 0);
}

// The physical open of a paged unit (INCORE 6) takes the unit from LU: a
// unit outside the tables, or one that is not open, is error 6 naming the
// unit, and no table row is read or written.
TEST_F(Open, APhysicalOpenNeedsAnOpenUnit) {
  int64_t held = 0;
  ASSERT_EQ(open_unit("HELD", 5, 8, 4, &held, Where::Pool), 0);
  const std::string held_row = row(int(held));
  // The values lie far past the table, below it, at 0 and one past its end. The last, held + 1, is
  // a valid row whose unit is not open, so a range check alone would let it through.
  for (int64_t bad : {int64_t(100000), int64_t(-5), int64_t(0), int64_t(kMaxUnits + 1),
                      held + 1}) {
    SCOPED_TRACE(bad);
    ipar(P::NERROR) = 0;
    ipar(P::INCORE) = 6;
    const Params before = Params::now();
    const int64_t type = 5, numrec = 4;
    int64_t lenrec = 8, lu = bad;
    EXPECT_EQ(zyk__open_("HELD", &type, &lenrec, &numrec, &lu, 4), 1);
    EXPECT_EQ(ipar(P::NERROR), err::OPEN);
    EXPECT_EQ(test::error_detail(4), bad);
    // A refused physical open leaves the caller's unit number as it was; it is not set to 0 as a
    // successful close would do.
    EXPECT_EQ(lu, bad);
    EXPECT_TRUE(Params::now() == before);
  }
  EXPECT_EQ(fil_at(fil::TYPE, int(held) + 1), 0) << "no unit was claimed";
  EXPECT_EQ(row(int(held)), held_row);
  // The loop leaves INCORE at 6, so it is set back before the close of a unit that was opened in
  // the pool.
  ipar(P::INCORE) = 1;
  EXPECT_EQ(zyk__close_(&held), 0);
}

TEST_F(Open, ClosingAUnitThatIsNotOpen) {
  // Unit 3 is inside the table but was not opened; the others lie outside it at both ends.
  for (int64_t lu : {int64_t(0), int64_t(3), int64_t(kMaxUnits + 1), int64_t(-2)}) {
    SCOPED_TRACE(lu);
    ipar(P::NERROR) = 0;
    EXPECT_EQ(zyk__close_(&lu), 1);
    EXPECT_EQ(ipar(P::NERROR), err::CLOSE);
  }
  // A unit closed once keeps its old name and descriptor in the tables; a
  // second close must not close that descriptor again.
  int64_t lu = 0;
  ASSERT_EQ(open_unit("TWICE", 5, 4, 1, &lu, Where::Disk), 0);
  // The copy is needed because the first close sets lu to 0, and a second close through lu would
  // test unit 0 instead of the stale number.
  int64_t again = lu;
  EXPECT_EQ(zyk__close_(&lu), 0);
  EXPECT_EQ(zyk__close_(&again), 1);
}

TEST_F(Open, PoolAndCallerMemoryAreGivenBackOrLeftAlone) {
  const int64_t used = ipar(P::MDUSED);
  int64_t pool = 0, caller = 0;
  ASSERT_EQ(open_unit("P", 6, 100, 3, &pool, Where::Pool), 0);
  EXPECT_GE(ipar(P::MDUSED), used + 300);
  ASSERT_EQ(open_unit("C", 6, 100, 3, &caller, Where::Caller), 0);
  const int64_t base = fil_at(fil::BASE, int(caller));
  word(base)[0] = 42.0;
  // Taken after both opens, so whatever the second open added to MDUSED is already in it. Closing
  // the caller's unit must then change nothing, and closing the pool unit must give back exactly
  // its 3 * 100 words.
  const int64_t with_array = ipar(P::MDUSED);
  EXPECT_EQ(zyk__close_(&caller), 0);
  EXPECT_EQ(ipar(P::MDUSED), with_array);
  EXPECT_EQ(word(base)[0], 42.0);
  EXPECT_EQ(zyk__close_(&pool), 0);
  EXPECT_EQ(ipar(P::MDUSED), with_array - 300);
}

}  // namespace
