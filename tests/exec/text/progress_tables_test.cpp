// Progress tables: headings, the progress lines and where their columns fall.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "tests/reports/report_capture.hpp"
#include "exec/text/banners.hpp"
#include "exec/text/format.hpp"
#include "exec/text/progress_tables.hpp"
#include "exec/text/prtmsg.hpp"

using namespace zyk;
using namespace zyk::report;

namespace {

using HeadingOp = int64_t (*)();
using LineOp = int64_t (*)(const int64_t*, const int64_t*);

// In the order of kHeadings and kProgressLines.
constexpr HeadingOp kHeadingOps[] = {zyk__prt13_, zyk__prt15_, zyk__prt17_, zyk__prt19_,
                                     zyk__prt23_, zyk__prt25_, zyk__prt34_, zyk__prt38_,
                                     zyk__prt44_, zyk__prt47_, zyk__prt51_, zyk__prt55_};
constexpr LineOp kLineOps[] = {zyk__prt16_, zyk__prt18_, zyk__prt20_, zyk__prt21_,
                               zyk__prt22_, zyk__prt24_, zyk__prt26_, zyk__prt35_,
                               zyk__prt39_, zyk__prt48_, zyk__prt52_, zyk__prt56_};
static_assert(std::size(kHeadingOps) == std::size(kHeadings));
static_assert(std::size(kLineOps) == std::size(kProgressLines));

using test::lines;

// The 1-based column where WORD ends in LINE, searching from column FROM.
size_t end_column(const std::string& line, const std::string& word, size_t from = 0) {
  const size_t at = line.find(word, from);
  return at == std::string::npos ? 0 : at + word.size();
}

// Every heading in table order, then the solution heading with LUTRAN set,
// which changes only its title.
TEST(Headings, MatchTheirTitlesAndHeaders) {
  test::CapturedPrintUnit pr;
  ipar(P::LUTRAN) = 0;
  for (HeadingOp op : kHeadingOps) EXPECT_EQ(op(), 0);
  ipar(P::LUTRAN) = 1;
  EXPECT_EQ(zyk__prt19_(), 0);
  EXPECT_EQ(pr.text(), test::golden("headings.txt"));
}

// A factoring table: an assembly and a factoring line of one segment (the
// factoring step of under half a second shows "0."), a line whose range and
// times overflow their fields, and lines with the CPU split.
TEST(ProgressLines, FactoringTableMatches) {
  test::CapturedPrintUnit pr;
  RecordWriter out(print_unit());
  write_heading(out, heading(17), false);
  const Tsub t4{0.75, 0.5, 1.5, 3.0, 1.0, 4.0};
  write_progress_line(out, progress_line(16), 1, 500, {1.0, 0.25, 2.0, 10.5, 1.25, 20.126}, false);
  write_progress_line(out, progress_line(18), 1, 500, {0.2, 0.1, 0.4, 10.7, 1.35, 20.526}, false);
  write_progress_line(out, progress_line(20), 123456789, -1234567,
                      {1e8, 0, 12345678.9, 99999999.99, 0, 5.5}, false);
  write_progress_line(out, progress_line(22), 501, 1000, t4, true);
  write_progress_line(out, progress_line(18), 501, 1000, t4, true);
  EXPECT_EQ(out.status(), 0);
  EXPECT_EQ(pr.text(), test::golden("progress.txt"));
}

// FIRST and LAST end in columns 26 and 34, the deltas in 44 and 67, the
// totals in 57 and 80, in the header and in every line; the CPU split values
// fall under the CPU delta and total.
TEST(ProgressLines, ColumnsLineUpUnderTheHeader) {
  const auto header = table_header(kVectors);
  const std::string& h = header[1];
  const size_t first = end_column(h, "FIRST"), last = end_column(h, "LAST");
  const size_t cpu_d = end_column(h, "DELTA"), cpu_t = end_column(h, "TOTAL");
  const size_t wall_d = end_column(h, "DELTA", cpu_d), wall_t = end_column(h, "TOTAL", cpu_t);
  EXPECT_EQ((std::vector<size_t>{first, last, cpu_d, cpu_t, wall_d, wall_t}),
            (std::vector<size_t>{26, 34, 44, 57, 67, 80}));
  EXPECT_EQ(header[0].size(), 80u);
  EXPECT_EQ(end_column(header[0], "<-CPU  TIME(SEC)->"), cpu_t);
  EXPECT_EQ(end_column(header[0], "<-WALL TIME(SEC)->"), wall_t);

  test::CapturedPrintUnit pr;
  RecordWriter out(print_unit());
  write_progress_line(out, progress_line(20), 11, 22, {0.25, 0.5, 0.876, 4.25, 0.5, 5.376}, true);
  const auto recs = lines(pr.text());
  ASSERT_EQ(recs.size(), 4u);
  const std::string& line = recs[0];
  EXPECT_EQ(line.size(), 80u);
  EXPECT_EQ(end_column(line, " 11"), first);
  EXPECT_EQ(end_column(line, " 22"), last);
  EXPECT_EQ(end_column(line, " 0.75"), cpu_d);
  EXPECT_EQ(end_column(line, " 4.75"), cpu_t);
  EXPECT_EQ(end_column(line, " 0.88"), wall_d);
  EXPECT_EQ(end_column(line, " 5.38"), wall_t);
  EXPECT_EQ(end_column(recs[1], " 0.25"), cpu_d);
  EXPECT_EQ(end_column(recs[1], " 4.25"), cpu_t);
  EXPECT_EQ(end_column(recs[2], " 0.50", 20), cpu_d);
  EXPECT_EQ(recs[3], "");
}

// Through the operations: the label, the range in I8, and three more records
// when bit 4096 of the line's own level is set. With no routine-stack level
// the times are zero, so the whole line is known.
TEST(ProgressLines, OperationsPrintTheirLabelRangeAndSplit) {
  test::CapturedPrintUnit pr;
  zykdat_[dat::NENTRY] = 0;
  const int64_t first = 7, last = 12345678;
  for (size_t i = 0; i < std::size(kProgressLines); ++i) {
    const ProgressLine& row = kProgressLines[i];
    SCOPED_TRACE(row.label);
    ipar(row.level) = 2;
    size_t before = pr.text().size();
    EXPECT_EQ(kLineOps[i](&first, &last), 0);
    const std::string zeros = row.factoring ? "        0.           0.        0.           0."
                                            : "      0.00         0.00      0.00         0.00";
    EXPECT_EQ(pr.text().substr(before),
              std::string(row.label) + "       7" + "12345678" + zeros + "\n");

    ipar(row.level) = 2 | kCpuSplitBit;
    before = pr.text().size();
    EXPECT_EQ(kLineOps[i](&first, &last), 0);
    EXPECT_EQ(lines(pr.text().substr(before)).size(), 4u);
    ipar(row.level) = 2;
  }
}

}  // namespace
