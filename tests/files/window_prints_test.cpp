// The windowed array and element-record prints: their layouts against texts
// written from the table rules, the run-time formats in their fields, long
// lines cut into records, and the failed write.
#include "files/window_prints.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <complex>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "exec/calls/stack.hpp"
#include "exec/memory/memory_calls.hpp"
#include "exec/text/text.hpp"
#include "exec/threads/threads.hpp"
#include "tests/reports/report_capture.hpp"
#include "exec/text/format.hpp"
#include "zykchr.hpp"
#include "zykdef.hpp"

using namespace zyk;

namespace {

// A(r, c) = 100 r + c, column-major with leading dimension LD; complex
// entries have the imaginary part -(10 r + c).
std::vector<double> dense(int64_t ld, int64_t ncol, bool complex) {
  std::vector<double> a;
  for (int64_t c = 1; c <= ncol; ++c)
    for (int64_t r = 1; r <= ld; ++r) {
      a.push_back(double(100 * r + c));
      if (complex) a.push_back(-double(10 * r + c));
    }
  return a;
}

// The packed lower triangle by rows of the same values.
std::vector<double> packed(int64_t n) {
  std::vector<double> a;
  for (int64_t r = 1; r <= n; ++r)
    for (int64_t c = 1; c <= r; ++c) a.push_back(double(100 * r + c));
  return a;
}

void set_format(int c, int len, std::string_view f) { put_field(chr_at(c), f, len); }

int64_t prf(const std::vector<double>& a, int64_t nrow, int64_t ncol, int64_t istore,
            int64_t idtype) {
  return zyk__zykprf_(a.data(), &nrow, &ncol, &istore, &idtype);
}

TEST(ArrayPrint, LayoutsOfFullAndPackedArrays) {
  struct Case {
    const char* golden;
    int64_t nrow, ncol, istore, idtype, neqpr1, neqpr2;
  };
  const Case cases[] = {
      {"array_real_10x10.txt", 10, 10, 0, 1, 1, 2147483647},
      {"array_complex_4x4.txt", 4, 4, 0, 2, 1, 2147483647},
      {"array_60_rows.txt", 60, 2, 0, 1, 1, 2147483647},
      {"array_packed_8.txt", 8, 8, 1, 1, 1, 2147483647},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    test::CapturedPrintUnit pr;
    ipar(P::NEQPR1) = c.neqpr1;
    ipar(P::NEQPR2) = c.neqpr2;
    const auto a = c.istore == 1 ? packed(c.nrow) : dense(c.nrow, c.ncol, c.idtype != 1);
    EXPECT_EQ(prf(a, c.nrow, c.ncol, c.istore, c.idtype), 0);
    EXPECT_EQ(pr.text(), test::golden(c.golden));
  }
}

// NEQPR1/NEQPR2 select rows 5..8 of the full array, and on the packed
// triangle also columns 1..8. The products' code 3 is the packed triangle.
TEST(ArrayPrint, RowRangeOfFullAndPackedArrays) {
  test::CapturedPrintUnit pr;
  ipar(P::NEQPR1) = 5;
  ipar(P::NEQPR2) = 8;
  EXPECT_EQ(prf(dense(10, 10, false), 10, 10, 0, 1), 0);
  EXPECT_EQ(prf(packed(10), 10, 10, 3, 1), 0);
  EXPECT_EQ(pr.text(), test::golden("array_neqpr_5_8.txt"));
}

// The other ways of describing an array print the same table as the one
// they describe.
TEST(ArrayPrint, LeadingDimensionAndWindowOfALargerArray) {
  // Rows 11..20 x columns 31..33 of a 25 x 40 array, read from (11, 31).
  std::vector<double> big(25 * 40);
  for (int64_t c = 1; c <= 40; ++c)
    for (int64_t r = 1; r <= 25; ++r) big[size_t(r - 1 + 25 * (c - 1))] = double(100 * r + c);
  {
    test::CapturedPrintUnit pr;
    const int64_t lda = 25, idtype = 1, ir1 = 11, ir2 = 20, jc1 = 31, jc2 = 33;
    EXPECT_EQ(zyk__zykprf3_(&big[10 + 25 * 30], &lda, &idtype, &ir1, &ir2, &jc1, &jc2), 0);
    EXPECT_EQ(pr.text(), test::golden("array_window_11_20_31_33.txt"));
  }
  // A 10 x 10 array inside a leading dimension of 25 prints as the 10 x 10
  // array; so does the checker's form without a result.
  const int64_t lda = 25, m = 10, n = 10, idtype = 1;
  std::vector<double> a(25 * 10);
  for (int64_t c = 1; c <= 10; ++c)
    for (int64_t r = 1; r <= 25; ++r) a[size_t(r - 1 + 25 * (c - 1))] = r <= 10 ? 100 * r + c : -1;
  for (int form = 0; form < 2; ++form) {
    test::CapturedPrintUnit pr;
    if (form == 0)
      EXPECT_EQ(zyk__zykprf2_(a.data(), &lda, &m, &n, &idtype), 0);
    else
      zyk__zykprfc_(a.data(), &lda, &m, &n, &idtype);
    EXPECT_EQ(pr.text(), test::golden("array_real_10x10.txt")) << "form " << form;
  }
}

// The user entry: its routine id on the stack while it prints, the echo of
// its arguments, and storage code 3 read as the full array it documents.
TEST(ArrayPrint, UserEntryEchoesItsArguments) {
  test::CapturedPrintUnit pr;
  set_startup_state(5);
  const auto a = dense(10, 10, false);
  const int64_t nrow = 10, ncol = 10, istore = 3, idtype = 1;
  const int64_t depth = zykdat_[dat::NENTRY];
  zykprf_(a.data(), &nrow, &ncol, &istore, &idtype);
  EXPECT_EQ(pr.text(), test::golden("array_real_10x10.txt"));
  EXPECT_EQ(zykdat_[dat::NENTRY], depth) << "id 111 popped";
  const int64_t echo[] = {zyk__locrmd_(a.data()), 10, 10, 3, 1};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(zykdat_[dat::ARG_ECHO + i], echo[i]) << "word " << 949 + i;
}

TEST(ElementPrint, RecordCaptionsAndGlobalLabels) {
  test::CapturedPrintUnit pr;
  // The element's diagonal (ITYPE 5): one row labelled IEQ(1).
  const int64_t ieq[] = {12, 7, 30, 41};
  const double diag[] = {1.5, 3.0, 4.5, 6.0};
  const int64_t irec = 17, ifile = 2, idtype = 1, n = 4, itype = 5;
  EXPECT_EQ(zyk__prtelm_(&irec, &ifile, &idtype, diag, &n, &itype, ieq), 0);
  // Element vectors 4 and 5 of a subvector record of three equations.
  const int64_t veq[] = {5, 9, 2};
  const auto v = dense(3, 2, false);
  const int64_t vrec = 3, vfile = 1, vn = 3, jv1 = 4, nv = 2;
  EXPECT_EQ(zyk__prtelv_(&vrec, &vfile, &idtype, v.data(), &vn, veq, &jv1, &nv), 0);
  EXPECT_EQ(pr.text(), test::golden("element_records.txt"));
}

// NCOLPG 40: the window text starts the line and "GLOBAL" has no room;
// NCHARI 10 moves the column labels to position 11.
TEST(ElementPrint, NarrowLineAndWideLabels) {
  test::CapturedPrintUnit pr;
  ipar(P::NCOLPG) = 40;
  ipar(P::NCHARI) = 10;
  set_format(chr::IFMAT, chr::IFMAT_LEN, "(I10)");
  const int64_t ieq[] = {3, 8};
  const double a[] = {11, 21, 12, 22};  // full 2 x 2, column-major
  const int64_t irec = 1, ifile = 1, idtype = 1, n = 2, itype = 1;
  EXPECT_EQ(zyk__prtelm_(&irec, &ifile, &idtype, a, &n, &itype, ieq), 0);
  EXPECT_EQ(pr.text(), test::golden("element_ncolpg_40.txt"));
}

TEST(ElementPrint, EmptyRecordPrintsOnlyItsCaption) {
  test::CapturedPrintUnit pr;
  const int64_t irec = 9, ifile = 3, idtype = 2, n = 0, itype = 1, jv1 = 1, nv = 2;
  EXPECT_EQ(zyk__prtelm_(&irec, &ifile, &idtype, nullptr, &n, &itype, nullptr), 0);
  EXPECT_EQ(zyk__prtelv_(&irec, &ifile, &idtype, nullptr, &n, nullptr, &jv1, &nv), 0);
  EXPECT_EQ(pr.text(),
            "                       SUBMATRIX FILE( 3), RECORD(      9) \n"
            "                       SUBVECTOR FILE( 3), RECORD(      9) \n");
}

// A text is right-aligned in its field, and one that does not fit (or that
// the format cannot write) fills the field with asterisks.
TEST(PrintFormats, FieldsOfTheRunTimeFormats) {
  struct Case {
    const char* ifmat;
    int nchari;
    const char* rfmat;
    const char* cfmat;
    double re, im;
    const char* line;  // row 1 of a 1 x 1 array
  };
  const Case cases[] = {
      {"(I3)", 7, "(F12.3)", "", 2.5, 0, "      1       2.500"},
      {"(I9)", 7, "(F12.3)", "", -1.25, 0, "*******      -1.250"},
      {"(I7)", 7, "(F12.3)", "", 1e12, 0, "      1************"},     // too wide for F12.3
      {"(I7)", 7, "(I12)", "", 1.0, 0, "      1************"},        // a real under I
      {"(I7)", 7, "(F5.1/F5.1)", "", 1.0, 0, "      1************"},  // a record break
      {"(I7)", 7, "(F6.3)", "", 1.5, 0, "      1       1.500"},       // shorter: right-aligned
      {"(I7)", 7, "", "(F11.3,1H,,F12.3)", 1.5, -2.25, "      1      1.500,      -2.250"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ifmat) + " " + c.rfmat + c.cfmat);
    test::CapturedPrintUnit pr;
    ipar(P::NCHARI) = c.nchari;
    set_format(chr::IFMAT, chr::IFMAT_LEN, c.ifmat);
    if (*c.rfmat) set_format(chr::RFMAT, chr::RFMAT_LEN, c.rfmat);
    if (*c.cfmat) set_format(chr::CFMAT, chr::CFMAT_LEN, c.cfmat);
    const bool complex = *c.cfmat != 0;
    const std::vector<double> a =
        complex ? std::vector<double>{c.re, c.im} : std::vector<double>{c.re};
    EXPECT_EQ(prf(a, 1, 1, 0, complex ? 2 : 1), 0);
    const auto lines = test::lines(pr.text());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], std::string(" ") + c.line);
  }
}

// NCOLPG 256 with 20 real columns: the 7 + 20 * 12 = 247 characters of a
// value line go to records of 133 and 116 characters, each after a blank.
TEST(PrintLines, LongLinesContinueOnRecordsThatBeginWithABlank) {
  test::CapturedPrintUnit pr;
  ipar(P::NCOLPG) = 256;
  const auto a = dense(1, 20, false);
  EXPECT_EQ(prf(a, 1, 20, 0, 1), 0);
  // Every line but the separator takes two records: the window line of 107
  // blanks and 41 characters, the labels and the values of 247 characters.
  const auto lines = test::lines(pr.text());
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], " ");
  const size_t sizes[] = {1, 133, 17, 133, 116, 133, 116};
  for (size_t k = 0; k < 7; ++k) {
    EXPECT_EQ(lines[k].size(), sizes[k]) << "record " << k;
    EXPECT_EQ(lines[k][0], ' ') << "record " << k;
  }
  const auto joined = [&](size_t k) { return lines[k].substr(1) + lines[k + 1].substr(1); };
  EXPECT_EQ(joined(1), std::string(107, ' ') + "WINDOW  (      1:      1,      1:     20)");
  std::string labels = "ROW/COL", values = "      1";
  for (int c = 1; c <= 20; ++c) {
    labels += "     " + fmt::I(c, 7);
    values += "  0." + std::to_string((100 + c) * 10) + "E+03";
  }
  EXPECT_EQ(joined(3), labels);
  EXPECT_EQ(joined(5), values);
}

// A stream that accepts two writes, refuses the third and would accept any
// later one, keeping what it accepted.
struct FailingThird {
  int calls = 0;
  std::string accepted;
  static ssize_t write(void* cookie, const char* p, size_t n) {
    auto& s = *static_cast<FailingThird*>(cookie);
    if (++s.calls == 3) {
      errno = ENOSPC;
      return -1;
    }
    s.accepted.append(p, n);
    return ssize_t(n);
  }
};

TEST(PrintLines, FailedWriteReturnsOneAndWritesNothingAfterIt) {
  test::CapturedPrintUnit pr;
  FailingThird sink;
  FILE* f = fopencookie(&sink, "w", {nullptr, FailingThird::write, nullptr, nullptr});
  ASSERT_NE(f, nullptr);
  unit_attach(19, f);
  ipar(P::LUPR) = 19;
  set_startup_state(5);
  ipar(P::IERROR) = 1;
  ipar(P::NERROR) = 0;
  set_system_status(0);
  const auto a = dense(10, 10, false);
  const int64_t nrow = 10, ncol = 10, istore = 0, idtype = 1;
  const int64_t depth = zykdat_[dat::NENTRY];
  zykprf_(a.data(), &nrow, &ncol, &istore, &idtype);
  EXPECT_EQ(ipar(P::NERROR), err::LUPR);
  EXPECT_EQ(system_status(), ENOSPC);
  EXPECT_EQ(zykdat_[dat::NENTRY], depth) << "id 111 popped";
  EXPECT_EQ(sink.calls, 3) << "no write after the failed one";
  const auto golden = test::lines(test::golden("array_real_10x10.txt"));
  EXPECT_EQ(sink.accepted, golden[0] + "\n" + golden[1] + "\n");
  // The internal forms report the failure as their result.
  sink.calls = 0;
  ipar(P::NERROR) = 0;
  EXPECT_EQ(prf(a, 10, 10, 0, 1), 1);
  EXPECT_EQ(ipar(P::NERROR), err::LUPR);
  unit_close(19);
  std::fclose(f);
}

// A worker or GPU thread never takes the fatal exit: it returns 1 with
// NERROR 28, whatever IERROR says.
TEST(PrintLines, FailedWriteOnAWorkerThreadReturns) {
  test::CapturedPrintUnit pr;
  ASSERT_TRUE(unit_open(18, "/dev/full"));
  ipar(P::LUPR) = 18;
  set_startup_state(5);  // threads are told apart once the library has started
  ipar(P::IERROR) = 0;
  ipar(P::NERROR) = 0;
  int64_t result = -1;
  std::thread worker([&] {
    set_thread_node(256, kGpuKind);
    const auto a = dense(2, 2, false);
    const int64_t lda = 2, m = 2, n = 2, idtype = 1;
    result = zyk__zykprf2_(a.data(), &lda, &m, &n, &idtype);
  });
  worker.join();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(ipar(P::NERROR), err::LUPR);
  EXPECT_EQ(system_status(), ENOSPC);
  unit_close(18);
}

// The user entry printing a 2 x 2 array to a device that refuses writes.
void print_to_full_device() {
  test::CapturedPrintUnit pr;
  if (!unit_open(18, "/dev/full")) std::_Exit(0);
  ipar(P::LUPR) = 18;
  set_startup_state(5);
  ipar(P::IERROR) = 0;
  dup2(2, 1);  // the error report goes to standard output
  const auto a = dense(2, 2, false);
  const int64_t nrow = 2, ncol = 2, istore = 0, idtype = 1;
  zykprf_(a.data(), &nrow, &ncol, &istore, &idtype);
  std::_Exit(0);
}

TEST(PrintLinesDeathTest, FailedWriteWithoutIerrorEndsTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(print_to_full_device(), testing::ExitedWithCode(255), "LUPR");
}

}  // namespace
