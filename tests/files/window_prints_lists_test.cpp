// The prints that list equations down the columns of their pages (vectors,
// vector files, profiles) and the segment print: their layouts against texts
// written from the page rules, the ranges they select and what they skip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "exec/memory/memory_calls.hpp"
#include "exec/text/text.hpp"
#include "tests/reports/report_capture.hpp"
#include "files/window_prints.hpp"
#include "tests/files/file_objects_fixture.hpp"
#include "zykchr.hpp"
#include "zykdef.hpp"

using namespace zyk;

namespace {

// Entry e of vector i: 1000 i + e, complex with the imaginary part -e.
std::vector<double> vectors(int64_t neq, int64_t iv1, int64_t iv2, bool complex) {
  // The vectors lie end to end without padding, so the leading dimension equals `neq`. Two complex
  // entries of vector 1 give the words 1001, -1, 1002, -2. With `iv1` above `iv2` the result is
  // empty.
  std::vector<double> a;
  for (int64_t i = iv1; i <= iv2; ++i)
    for (int64_t e = 1; e <= neq; ++e) {
      a.push_back(double(1000 * i + e));
      if (complex) a.push_back(-double(e));
    }
  return a;
}

// The first word of `a` belongs to equation `ieq1` of vector `iv1`, not to equation 1 of vector 1;
// the print does its own selection from there.
int64_t prtvec(const std::vector<double>& a, int64_t idtype, int64_t ieq1, int64_t ieql,
               int64_t iv1, int64_t iv2, int64_t neq, int64_t icap) {
  return zyk__prtvec_(a.data(), &idtype, &ieq1, &ieql, &iv1, &iv2, &neq, &icap);
}

// Whole lines are compared, so counting "1" finds the lines that start a page and not the rows
// that contain that digit.
int64_t count(const std::vector<std::string>& lines, const std::string& line) {
  return std::count(lines.begin(), lines.end(), line);
}

TEST(VectorPrint, PagesReadDownTheirColumns) {
  struct Case {
    const char* golden;
    int64_t neq, iv2, idtype, icap;
  };
  // The cases take a short vector, one of 120 equations, and two complex vectors in one call, each
  // under a different caption code. The data is built complex exactly when the type is not 1, to
  // match what the print reads.
  for (const Case& c : {Case{"vector_10.txt", 10, 1, 1, 8}, Case{"vector_120.txt", 120, 1, 1, 1},
                        Case{"vector_complex.txt", 7, 2, 2, 11}}) {
    SCOPED_TRACE(c.golden);
    test::CapturedPrintUnit pr;
    EXPECT_EQ(prtvec(vectors(c.neq, 1, c.iv2, c.idtype != 1), c.idtype, 1, c.neq, 1, c.iv2, c.neq,
                     c.icap),
              0);
    EXPECT_EQ(pr.text(), test::golden(c.golden));
  }
}

// 400 equations fill exactly two pages of 4 x 50; a complex page holds two
// entries of 7 + 24 characters on a line.
TEST(VectorPrint, FullPagesAndComplexLines) {
  {
    test::CapturedPrintUnit pr;
    EXPECT_EQ(prtvec(vectors(400, 1, 1, false), 1, 1, 400, 1, 1, 400, 4), 0);
    const auto lines = test::lines(pr.text());
    // Each page is two heading lines and 50 rows, and one closing line ends the print: 2 x 52 + 1
    // = 105.
    ASSERT_EQ(lines.size(), 2u * (2 + 50) + 1);
    EXPECT_EQ(count(lines, "1"), 2);
    EXPECT_EQ(lines[2].substr(0, 20), "       1  0.1001E+04");
    // A row is one leading blank and then columns of 19 characters, 7 for the equation and 12 for
    // the value. The fourth column starts at 1 + 3 x 19 and its first equation is 3 x 50 + 1 =
    // 151.
    EXPECT_EQ(lines[2].substr(1 + 3 * 19, 19), "    151  0.1151E+04");
    EXPECT_EQ(lines[54].substr(1 + 3 * 19, 19), "    351  0.1351E+04");
    EXPECT_EQ(lines[103].substr(1 + 3 * 19), "    400  0.1400E+04");
    EXPECT_EQ(lines.back(), " ");
  }
  {
    test::CapturedPrintUnit pr;
    EXPECT_EQ(prtvec(vectors(60, 1, 1, true), 2, 1, 60, 1, 1, 60, 11), 0);
    const auto lines = test::lines(pr.text());
    ASSERT_EQ(lines.size(), 2u + 50 + 1);
    EXPECT_EQ(lines[2], "       1  0.1001E+04,-0.1000E+01     51  0.1051E+04,-0.5100E+02");
    // The second column holds only equations 51 to 60, so it ends after ten rows and the row of
    // equation 11 stands alone.
    EXPECT_EQ(lines[12], "      11  0.1011E+04,-0.1100E+02");
  }
}

// The equations printed are NEQPR1..NEQPR2 within IEQ1..IEQL and the NEQ
// equations from IEQ1; the caption code and an empty vector range print
// nothing.
TEST(VectorPrint, SelectedEquationsAndNothingToPrint) {
  test::CapturedPrintUnit pr;
  ipar(P::NEQPR1) = 3;
  ipar(P::NEQPR2) = 5;
  EXPECT_EQ(prtvec(vectors(10, 1, 2, false), 1, 1, 10, 1, 2, 10, 5), 0);
  EXPECT_EQ(pr.text(),
            " \n VECTOR(    1) BEFORE MATRIX MULTIPLY.         \n"
            "       3  0.1003E+04\n       4  0.1004E+04\n       5  0.1005E+04\n"
            " \n VECTOR(    2) BEFORE MATRIX MULTIPLY.         \n"
            "       3  0.2003E+04\n       4  0.2004E+04\n       5  0.2005E+04\n \n");
  // The full range is selected again, so that the calls below print nothing because of their own
  // arguments and not because of the earlier selection.
  ipar(P::NEQPR1) = 1;
  ipar(P::NEQPR2) = 2147483647;
  const auto v = vectors(10, 1, 1, false);
  const size_t before = pr.text().size();
  // Codes 0 and 19 lie just outside the range of caption codes that print.
  EXPECT_EQ(prtvec(v, 1, 1, 10, 1, 1, 10, 0), 0);
  EXPECT_EQ(prtvec(v, 1, 1, 10, 1, 1, 10, 19), 0);
  EXPECT_EQ(prtvec(v, 1, 1, 10, 2, 1, 10, 1), 0);  // IV1 > IV2
  EXPECT_EQ(prtvec(v, 1, 1, 10, 1, 1, 0, 1), 0);   // no equation
  EXPECT_EQ(pr.text().size(), before);
  // Codes 10, 17 and 18 print a blank caption; the second entry is the same.
  int64_t idtype = 1, ieq1 = 4, ieql = 5, iv = 7, neq = 9, icap = 17;
  // The two values are equations 4 and 5. NEQ 9 counted from equation 4 would reach 12, but IEQL 5
  // ends the print first, so nothing is read past this array.
  const double w[] = {4.0, 5.0};
  EXPECT_EQ(zyk__prtvecc_(w, &idtype, &ieq1, &ieql, &iv, &iv, &neq, &icap), 0);
  EXPECT_EQ(pr.text().substr(before), " \n VECTOR(    7) " + std::string(32, ' ') +
                                          "\n       4  0.4000E+01\n       5  0.5000E+01\n \n");
}

// zykprv_ on vector files in memory and on disk: vectors 3 and 4 of five.
class VectorFilePrint : public filetest::FileObjects {
 protected:
  // The print unit is a memory stream, so what `zykprv_` writes can be read back as a string. LUPR
  // directs the prints to that unit.
  void SetUp() override {
    FileObjects::SetUp();
    stream_ = open_memstream(&buf_, &size_);
    unit_attach(kUnit, stream_);
    ipar(P::LUPR) = kUnit;
    set_startup_state(5);
  }
  // The unit is closed before the stream under it. The buffer is freed last, because `fclose`
  // still flushes into it and leaves it to the caller to free.
  void TearDown() override {
    unit_close(kUnit);
    std::fclose(stream_);
    std::free(buf_);
    FileObjects::TearDown();
  }
  std::string text() {
    // `buf_` and `size_` are only up to date after a flush, and later writes may move the buffer,
    // so a copy is returned.
    std::fflush(stream_);
    return std::string(buf_, size_);
  }
  // A file of five vectors of six real equations, entry e of vector i
  // 1000 i + e.
  void open_file(const std::string& name, int64_t* lux) {
    const int64_t n = 6, nt = 1, nv = 5;
    zykov_(&n, &nt, &nv, name.c_str(), lux, name.size());
    // A failed ASSERT here leaves only this helper; the calling test goes on.
    ASSERT_EQ(ipar(P::NERROR), 0);
    auto* w = reinterpret_cast<double*>(scratch_);
    // The spacing comes from the list because a disk record is longer than the six entries. Vector
    // 2 starts at word LENREC of the scratch area, with the value 2001.
    const int64_t lenrec = lux[lux::LENREC];
    for (int64_t i = 1; i <= 5; ++i)
      for (int64_t e = 1; e <= 6; ++e) w[(i - 1) * lenrec + e - 1] = double(1000 * i + e);
    ASSERT_EQ(iotest::write_at(lux[lux::UNIT], 1, offset(scratch_), 5 * lenrec), 0);
  }

  static constexpr int64_t kUnit = 17;
  FILE* stream_ = nullptr;
  char* buf_ = nullptr;
  size_t size_ = 0;
};

TEST_F(VectorFilePrint, InMemoryOneClosingLineOnDiskOneAfterEachVector) {
  for (const auto p : {filetest::Place::Memory, filetest::Place::DiskSync}) {
    SCOPED_TRACE(filetest::place_name(p));
    place(p);
    int64_t lux[lux::WORDS] = {};
    open_file(std::string("PRV") + filetest::place_name(p), lux);
    // The stream collects the output of both places, so each pass compares only what was added
    // after this point.
    const size_t before = text().size();
    const int64_t iv1 = 3, nv = 2, icap = 12;
    zykprv_(lux, &iv1, &nv, &icap);
    EXPECT_EQ(ipar(P::NERROR), 0);
    EXPECT_EQ(text().substr(before),
              test::golden(p == filetest::Place::Memory ? "zykprv_memory.txt" : "zykprv_disk.txt"));
    // The call leaves its arguments in the common data: the list's address as an integer index,
    // then the first vector, the count and the caption code.
    const int64_t echo[] = {zyk__locimd_(lux), 3, 2, 12};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(zykdat_[dat::ARG_ECHO + i], echo[i]) << 949 + i;
    zykcv_(lux);
  }
}

// A vector file over the caller's array (leading dimension 8) prints as the
// file in the pool.
TEST_F(VectorFilePrint, FileOverTheCallersArray) {
  const int64_t n = 6, nt = 1, nv = 5, lda = 8;
  // The two words beyond each vector's six equations stay -1, so a print that stepped by N or ran
  // on to LDA would not match the expected text.
  std::vector<double> a(size_t(lda * nv), -1.0);
  for (int64_t i = 1; i <= nv; ++i)
    for (int64_t e = 1; e <= n; ++e) a[size_t((i - 1) * lda + e - 1)] = double(1000 * i + e);
  int64_t lux[lux::WORDS] = {};
  zykov2_(&n, &nt, &nv, a.data(), &lda, lux);
  ASSERT_EQ(ipar(P::NERROR), 0);
  const int64_t iv1 = 3, nvp = 2, icap = 12;
  zykprv_(lux, &iv1, &nvp, &icap);
  EXPECT_EQ(ipar(P::NERROR), 0);
  EXPECT_EQ(text(), test::golden("zykprv_memory.txt"));
  zykcv_(lux);
}

// A failed write on disk stops after the first vector's first record and
// returns the stream's region; the status of the write stays in IOSTAT.
TEST_F(VectorFilePrint, FailedWriteReleasesTheStream) {
  place(filetest::Place::DiskSync);
  int64_t lux[lux::WORDS] = {};
  open_file("PRFAIL", lux);
  // On Linux every write to /dev/full fails with ENOSPC, which gives a write error without filling
  // a disk.
  ASSERT_TRUE(unit_open(18, "/dev/full"));
  ipar(P::LUPR) = 18;
  // With IERROR 1 the call returns with NERROR set; with 0 the error would end the test process.
  ipar(P::IERROR) = 1;
  ipar(P::NERROR) = 0;
  // Taken after the file is open, so the comparison covers only what `zykprv_` itself takes and
  // gives back.
  const int64_t used = ipar(P::MDUSED), depth = zykdat_[dat::NENTRY];
  const int64_t iv1 = 1, nv = 5, icap = 1;
  zykprv_(lux, &iv1, &nv, &icap);
  EXPECT_EQ(ipar(P::NERROR), err::LUPR);
  EXPECT_EQ(system_status(), ENOSPC);
  EXPECT_EQ(ipar(P::MDUSED), used) << "the region VECTORS returned";
  EXPECT_EQ(zykdat_[dat::NENTRY], depth) << "id 110 popped";
  unit_close(18);
  zykcv_(lux);
}

// A range outside the file's vectors is error 40 and prints nothing; no
// vector at all prints nothing and is no error.
TEST_F(VectorFilePrint, RangeBeyondTheFileIsError40) {
  for (const auto p : {filetest::Place::Memory, filetest::Place::DiskSync}) {
    SCOPED_TRACE(filetest::place_name(p));
    place(p);
    int64_t lux[lux::WORDS] = {};
    open_file(std::string("PRE") + filetest::place_name(p), lux);
    struct Range {
      int64_t iv1, nv, error, last;
    };
    // `last` is IV1 + NV - 1, the last vector asked for: 4 + 3 - 1 = 6 lies beyond the five. The
    // range from 0 ends at vector 1, inside the file, and is refused for its start. With NV 0 or
    // below the start is not checked, so even IV1 9 is no error.
    for (const Range r : {Range{0, 2, 40, 1}, Range{4, 3, 40, 6}, Range{6, 1, 40, 6},
                          Range{9, 0, 0, 0}, Range{1, -1, 0, 0}}) {
      SCOPED_TRACE("IV1 " + std::to_string(r.iv1) + " NV " + std::to_string(r.nv));
      ipar(P::NERROR) = 0;
      const size_t before = text().size();
      const int64_t icap = 1;
      zykprv_(lux, &r.iv1, &r.nv, &icap);
      EXPECT_EQ(ipar(P::NERROR), r.error);
      EXPECT_EQ(text().size(), before);
      // Without an error there are no details to compare.
      if (r.error == 0) continue;
      EXPECT_EQ(detail(1), lux[lux::UNIT]);
      EXPECT_EQ(detail(2), 5);
      EXPECT_EQ(detail(3), r.last);
    }
    zykcv_(lux);
  }
}

int64_t prtpro(const std::vector<int64_t>& p1, const std::vector<int64_t>& p2, int64_t neq,
               int64_t mode) {
  return zyk__prtpro_(p1.data(), p2.data(), &neq, &mode);
}

// First rows of two matching profiles. In `input` a column starts three rows above its diagonal;
// in `blocked` the columns of a block of four share the start of the block before. Equation 50
// gets 47 in the first and 12 x 4 - 3 = 45 in the second; starts below 1 are raised to 1.
struct Profiles {
  std::vector<int64_t> input, blocked;
  explicit Profiles(int64_t n) {
    for (int64_t e = 1; e <= n; ++e) {
      input.push_back(std::max<int64_t>(1, e - 3));
      blocked.push_back(std::max<int64_t>(1, ((e - 1) / 4) * 4 - 3));
    }
  }
};

TEST(ProfilePrint, LayoutsOfBothForms) {
  // One pair of 200 equations serves all three prints, since the print stops at the NEQ it is
  // given.
  const Profiles p(200);
  {
    test::CapturedPrintUnit pr;
    EXPECT_EQ(prtpro(p.input, p.blocked, 12, 1), 0);
    EXPECT_EQ(pr.text(), test::golden("profile_mode1_12.txt"));
  }
  {
    test::CapturedPrintUnit pr;
    EXPECT_EQ(prtpro(p.input, p.blocked, 200, 2), 0);
    EXPECT_EQ(pr.text(), test::golden("profile_mode2_200.txt"));
  }
  // 150 equations fill exactly one page of three columns.
  test::CapturedPrintUnit pr;
  EXPECT_EQ(prtpro(p.input, p.blocked, 150, 2), 0);
  const auto lines = test::lines(pr.text());
  // Three heading lines and 50 rows; unlike the vector print, no closing line follows.
  ASSERT_EQ(lines.size(), 3u + 50);
  EXPECT_EQ(lines[0], "1");
  EXPECT_EQ(lines[1], " EQUATION=INPUT PROFILE>OUTPUT PROFILE");
  EXPECT_EQ(lines[2], "");
  // The last row ends all three columns, so it shows that they break after equations 50, 100 and
  // 150.
  EXPECT_EQ(lines[52], "      50=     47>     45    100=     97>     93    150=    147>    145");
}

TEST(ProfilePrint, NoProfileAndSelectedEquations) {
  test::CapturedPrintUnit pr;
  Profiles p(12);
  // A negative first word means the matrix has no profile, and the other words are ignored:
  // equation 10 prints 1, although its own word is 7.
  p.input[0] = -1;  // full columns
  ipar(P::NEQPR1) = 10;
  ipar(P::NEQPR2) = 12;
  EXPECT_EQ(prtpro(p.input, p.blocked, 12, 1), 0);
  EXPECT_EQ(pr.text(),
            " \n EQUATION=PROFILE\n\n"
            "      10=      1\n      11=      1\n      12=      1\n");
  const size_t before = pr.text().size();
  // The selection now starts past the twelve equations, and not even the heading may appear.
  ipar(P::NEQPR1) = 13;
  EXPECT_EQ(prtpro(p.input, p.blocked, 12, 2), 0);
  EXPECT_EQ(pr.text().size(), before) << "nothing listed beyond NEQ";
}

// A piece in column storage: entry k of stored column j at CP(j) + k IJSTEP
// entries from A, valued 100 k + j.
struct Piece {
  // Ten entries two apart reach offset 20 of the 30 in a column, so columns do not overlap. The
  // gaps stay zero, and a print that ignored the step would show them.
  static constexpr int64_t kStep = 2, kColumn = 30;
  std::vector<double> a = std::vector<double>(size_t(kColumn * 12));
  std::vector<int64_t> first, cp;
  // `f` holds either one first row per column or the single word -1 for full columns. The entries
  // are stored the same way in both cases: entry 3 of column 2 is at 30 + 6 = 36 with the value
  // 302.
  Piece(std::vector<int64_t> f, int64_t ncol) : first(std::move(f)) {
    for (int64_t j = 1; j <= ncol; ++j) {
      cp.push_back(kColumn * (j - 1));
      for (int64_t k = 1; k <= 10; ++k)
        a[size_t(kColumn * (j - 1) + k * kStep)] = double(100 * k + j);
    }
  }
  int64_t print(const std::vector<int64_t>& label, int64_t j1, int64_t j2, int64_t i1, int64_t i2,
                int64_t icap, int64_t idtype = 1) const {
    // The print takes the step from the parameters and not from its arguments, so it is set before
    // every call.
    ipar(P::IJSTEP) = kStep;
    return zyk__prtseg_(a.data(), first.data(), cp.data(), label.data(), &j1, &j2, &i1, &i2,
                        &idtype, &icap);
  }
};

TEST(SegmentPrint, LayoutsOfEachKind) {
  // A single 0 in place of a list of labels leaves rows and columns numbered by position.
  const std::vector<int64_t> none{0};
  const Piece profile({1, 1, 2, 1, 4, 3, 7, 5, 1, 1}, 10), lower({1, 1, 2, 1}, 4), full({-1}, 10);
  {
    test::CapturedPrintUnit pr;
    EXPECT_EQ(profile.print(none, 1, 8, 1, 8, 2), 0);
    EXPECT_EQ(pr.text(), test::golden("segment_upper_1_8.txt"));
  }
  {
    test::CapturedPrintUnit pr;
    EXPECT_EQ(lower.print(none, 1, 4, 1, 4, 1), 0);
    EXPECT_EQ(pr.text(), test::golden("segment_lower_1_4.txt"));
  }
  {
    test::CapturedPrintUnit pr;
    // Two prints go to the same unit, and the expected text holds both in this order.
    EXPECT_EQ(full.print(none, 1, 3, 1, 3, 14), 0);
    EXPECT_EQ(full.print(none, 1, 3, 1, 3, 9), 0);
    EXPECT_EQ(pr.text(), test::golden("segment_blocks_14_9.txt"));
  }
  {
    test::CapturedPrintUnit pr;
    // The call asks for rows and columns 1 to 10, and the equation limit cuts that to 5.
    ipar(P::NEQPR2) = 5;
    EXPECT_EQ(full.print(none, 1, 10, 1, 10, 5), 0);
    EXPECT_EQ(pr.text(), test::golden("segment_neqpr2_5.txt"));
  }
  {
    test::CapturedPrintUnit pr;
    // The labels are a permutation, so a row or column numbered by position instead of by label
    // shows in the text.
    const std::vector<int64_t> labels{4, 1, 3, 2};
    EXPECT_EQ(full.print(labels, 1, 4, 1, 4, 10), 0);
    EXPECT_EQ(full.print(labels, 1, 3, 1, 3, 6), 0);
    EXPECT_EQ(pr.text(), test::golden("segment_labels.txt"));
  }
}

TEST(SegmentPrint, NothingToPrint) {
  test::CapturedPrintUnit pr;
  const std::vector<int64_t> none{0};
  const Piece full({-1}, 4);
  EXPECT_EQ(full.print(none, 1, 4, 1, 4, 0), 0);
  EXPECT_EQ(full.print(none, 1, 4, 1, 4, 19), 0);
  EXPECT_EQ(full.print(none, 3, 2, 1, 4, 1), 0);  // J2 < J1
  EXPECT_EQ(full.print(none, 1, 4, 3, 2, 1), 0);  // I2 < I1
  // The selection starts at equation 5, past the four of the piece, while the call's own ranges
  // are valid.
  ipar(P::NEQPR1) = 5;
  EXPECT_EQ(full.print(none, 1, 4, 1, 4, 1), 0);
  EXPECT_EQ(pr.text(), "");
}

// Complex entries take two reals each: CP and IJSTEP count entries.
TEST(SegmentPrint, ComplexEntries) {
  test::CapturedPrintUnit pr;
  ipar(P::IJSTEP) = 2;
  std::vector<double> a(40, 0.0);
  const int64_t first[] = {-1}, cp[] = {0, 8}, label[] = {0};
  for (int64_t j = 1; j <= 2; ++j)
    for (int64_t k = 1; k <= 2; ++k) {
      // `e` counts complex entries and is doubled to index the reals: entry 1 of column 1 is at 2,
      // so its parts are at 4 and 5.
      const size_t e = size_t(cp[j - 1] + 2 * k);
      a[2 * e] = double(100 * k + j);
      a[2 * e + 1] = -double(k);
    }
  const int64_t j1 = 1, j2 = 2, i1 = 1, i2 = 2, idtype = 2, icap = 9;
  EXPECT_EQ(zyk__prtseg_(a.data(), first, cp, label, &j1, &j2, &i1, &i2, &idtype, &icap), 0);
  const auto lines = test::lines(pr.text());
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[3], " ROW/COL                       1                       2");
  // Under caption code 9 a stored column runs along a printed row: row 1, column 2 shows 201,
  // which is entry 2 of stored column 1. Under code 6, in the test below, the same position shows
  // 102, entry 1 of stored column 2.
  EXPECT_EQ(lines[4], "       1  0.1010E+03,-0.1000E+01  0.2010E+03,-0.2000E+01");
  EXPECT_EQ(lines[5], "       2  0.1020E+03,-0.1000E+01  0.2020E+03,-0.2000E+01");
}

// The diagonal mark in the value field: "DIAGONAL" from 9 characters on,
// "DIAG." from 6 to 8, "D" below.
TEST(SegmentPrint, DiagonalMarkFollowsTheFieldWidth) {
  struct Case {
    int ncharr;
    const char* rfmat;
    const char* row1;
  };
  // After the eight characters of the row number, the mark is set right in a field as wide as the
  // values. At width 5 the value 102.0 fills its field, so no blank separates it from the "D".
  const Case cases[] = {{9, "(F9.1)", "       1 DIAGONAL    102.0"},
                        {8, "(F8.1)", "       1   DIAG.   102.0"},
                        {7, "(F7.1)", "       1  DIAG.  102.0"},
                        {6, "(F6.1)", "       1 DIAG. 102.0"},
                        {5, "(F5.1)", "       1    D102.0"}};
  const std::vector<int64_t> none{0};
  const Piece full({-1}, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ncharr);
    test::CapturedPrintUnit pr;
    // NCHARR and the format must name the same width, since the mark follows the one and the
    // values the other.
    ipar(P::NCHARR) = c.ncharr;
    put_field(chr_at(chr::RFMAT), c.rfmat, chr::RFMAT_LEN);
    EXPECT_EQ(full.print(none, 1, 2, 1, 2, 6), 0);
    const auto lines = test::lines(pr.text());
    // The fifth line is the first matrix row; without this check a short print would be read past
    // its end.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[4], c.row1);
  }
}

}  // namespace
