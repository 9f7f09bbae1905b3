// The Performance page on a test clock: the tables the hooks fill, the status
// and time bars, the digit display and the page's optional tables.
#include <cmath>
#include <cstring>
#include <limits>

#include "gpu/bandwidth.hpp"
#include "perf_fixture.hpp"
#include "manual_default.hpp"
#include "zykchr.hpp"

namespace zyk_test {
namespace {

using zyk::zykrpt_;
namespace perf = zyk::perf;
using Performance = PerformanceTest;

TEST_F(Performance, AMultiplyOfOneSecondGivesTwoGflopsInItsRowsAndAssemblyStaysOutOfTheTotal) {
  start_with(0);
  rstart(18);
  fstart(perf::MM);
  tstart(0);
  // The clock moves only where the test steps it, so the thread's interval and the function's are
  // the same second: 2e9 operations in 1 s give 2.0 Gflops in both columns.
  g_test_clock += 1.0;
  tend(0, 2e9);
  // tend and fend feed different columns: the thread's count went to CPU, and this one goes to
  // ALL. Without either call the checks of its column would fail.
  fend(2e9);
  for (int row : {perf::LAST, perf::MM, perf::TOTAL})
    for (int col : {perf::ALL, perf::CPU}) EXPECT_DOUBLE_EQ(rate(row, col), 2.0) << row << "," << col;

  fstart(perf::ASM);
  g_test_clock += 2.0;
  // 3e9 operations in 2 s are 1.5 Gflops for assembly, while the total keeps the 2e9 and the 2.0
  // of the multiply. Had assembly been added, the total would be 5e9 in 3 s, or 1.67.
  fend(3e9);
  EXPECT_DOUBLE_EQ(flops(perf::ASM, perf::ALL), 3e9);
  EXPECT_DOUBLE_EQ(rate(perf::ASM, perf::ALL), 1.5);
  EXPECT_DOUBLE_EQ(flops(perf::TOTAL, perf::ALL), 2e9);
  EXPECT_DOUBLE_EQ(rate(perf::TOTAL, perf::ALL), 2.0);
  EXPECT_EQ(zykrpt_.perf.previousFunction, perf::MM);

  // Thread and function numbers outside the tables change nothing.
  for (int64_t t : {-1, 17, 1000}) {
    tstart(t);
    tend(t, 1e12);
  }
  fstart(0);
  fstart(8);
  EXPECT_EQ(zykrpt_.perf.currentFunction, perf::ASM);
  for (int row = 0; row < perf::ROWS; ++row)
    for (int col = perf::GPU1; col < perf::COLUMNS; ++col) EXPECT_EQ(flops(row, col), 0.0);

  // A new routine starts from empty tables.
  rstart(19);
  EXPECT_EQ(flops(perf::TOTAL, perf::ALL), 0.0);
  // The routine number is held from zero: 19 is passed to rstart and 18 is stored.
  EXPECT_EQ(zykrpt_.currentRoutine, 18);
}

// The time bar after 100 s with the given seconds of I/O, dashboard and the
// compute categories.
struct BarCase {
  double io, html, mm, tr, asm_s;
  std::string cells;
};

class TimeBar : public PerformanceTest, public testing::WithParamInterface<BarCase> {};

TEST_P(TimeBar, CellsOfTheSplitOfTheElapsedTime) {
  const BarCase& c = GetParam();
  start_with(0);
  rstart(18);
  auto& s = zykrpt_.perf.seconds;
  s[perf::MM][0] = c.mm;
  s[perf::TR][0] = c.tr;
  s[perf::ASM][0] = c.asm_s;
  // Assembly is left out of the total here as the hooks leave it out, and the page must take it
  // from the rest of the time by itself.
  s[perf::TOTAL][0] = c.mm + c.tr;
  io_wait() += c.io;
  zykrpt_.dashSeconds += c.html;
  g_test_clock += 100.0;
  const std::string bar = "\n<table class=rowstatus2>\n<tr class=rowdata>\n" + c.cells + "</tr>\n</table>\n</div>\n";
  EXPECT_TRUE(contains(performance(), bar)) << page("Performance");
}

// Other is what the named shares leave: 100 - 10 - 2 - 60 - 5 = 23 in the first case and 100 - 40
// - 20 - 30 = 10 in the third. The cells of 2 % and 5 % carry no text, while those from 10 % up
// have their label. A category with no seconds gets no cell, so the second case is one cell of 100
// %.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimeBar,
    testing::Values(
        // The solve's 5 % has no cell of its own and stays in the MISC share.
        BarCase{10, 2, 60, 5, 0,
                "   <td style=\"width:10%\" class=iowait>10% I/O</td>\n"
                "   <td style=\"width:2%\" class=html></td>\n"
                "   <td style=\"width:23%\" class=other>23% Other</td>\n"
                "   <td style=\"width:60%\" class=compute>60% MM</td>\n"
                "   <td style=\"width:5%\" class=compute></td>\n"},
        BarCase{0, 0, 0, 0, 0, "   <td style=\"width:100%\" class=other>100% Other</td>\n"},
        // Assembly lies outside the compute total: its cell comes out of
        // "other", and the bar still adds up to 100 %.
        BarCase{0, 0, 30, 20, 40,
                "   <td style=\"width:10%\" class=other>10% Other</td>\n"
                "   <td style=\"width:40%\" class=compute>40% ASM</td>\n"
                "   <td style=\"width:20%\" class=compute>20% TR</td>\n"
                "   <td style=\"width:30%\" class=compute>30% MM</td>\n"}));

struct StatusCase {
  double work, done;
  std::string cells;
};

class StatusBar : public PerformanceTest, public testing::WithParamInterface<StatusCase> {};

TEST_P(StatusBar, ProgressCells) {
  const StatusCase& c = GetParam();
  start_with(0);
  rstart(18);
  rwork(c.work);
  zykrpt_.perf.flops[perf::TOTAL][0] = c.done;
  g_test_clock += 10.0;
  EXPECT_TRUE(contains(performance(), "<tr class=rowdata>\n" + c.cells + "</tr>\n</table>\n"))
      << page("Performance");
}

// The larger share carries the text: 30 of 100 labels the 70 % still to do, 75 of 100 the part
// done. Without an estimate there is nothing to divide by, so the bar is one cell of 0 % whatever
// the count. 250 of 100 would be 250 % and is held at 99 %.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusBar,
    testing::Values(StatusCase{0, 5e9, "   <td style=\"width:100%\" class=incomplete>0% Complete</td>\n"},
                    StatusCase{100, 30,
                               "   <td style=\"width:30%\" class=complete></td>\n"
                               "   <td style=\"width:70%\" class=incomplete>70% Incomplete</td>\n"},
                    StatusCase{100, 75,
                               "   <td style=\"width:75%\" class=complete>75% Complete</td>\n"
                               "   <td style=\"width:25%\" class=incomplete></td>\n"},
                    // More done than the estimate: still running, never shown complete.
                    StatusCase{100, 250,
                               "   <td style=\"width:99%\" class=complete>99% Complete</td>\n"
                               "   <td style=\"width:1%\" class=incomplete></td>\n"}));

TEST_F(Performance, TheEndShowsCompletedWithTheElapsedTimeFrozenAndWritesThePageAtOnce) {
  zyk::ipar(zyk::P::NSUPD) = 1000000;
  start_with(perf_bits::TRACE);
  rstart(18);
  rwork(4e9);
  fstart(perf::MM);
  g_test_clock += 2.0;
  // Only 1e9 of the estimated 4e9 operations are counted. The page must still say COMPLETED, so
  // the end of the routine decides and not the ratio.
  fend(1e9);
  g_test_clock += 63.0;
  const std::string written = printed(zyk__htmlrend_);
  EXPECT_EQ(updated_pages(written), std::vector<std::string>{"Performance"});
  // The routine took 2 + 63 = 65 s, shown as 1:05. These further 500 s must not be added to it.
  g_test_clock += 500.0;
  const std::string p = performance();
  EXPECT_TRUE(contains(p, "Subroutine <a href=\"" + kManual + "/sub/xxdf.html\" "
                          "target=\"_blank\">RSDF</a>; Time used=1:05</caption>\n"))
      << p;
  EXPECT_TRUE(contains(p, "class=complete>COMPLETED</td>"));
  // The last write at the end of the dashboard still shows the finished
  // routine complete, not at the 99% that caps a running one.
  zykrpt_.routineState = 2;
  EXPECT_TRUE(contains(performance(), "class=complete>COMPLETED</td>"));
}

TEST_F(Performance, TimeRemainingFollowsTheRateOfTheWorkDone) {
  start_with(0);
  rstart(18);
  rwork(10e9);
  fstart(perf::MM);
  g_test_clock += 10.0;
  fend(2e9);  // a fifth of the work in 10 s: 40 s to go
  EXPECT_TRUE(contains(performance(), "; Time used=10; Time remaining=40</caption>\n")) << page("Performance");
  // estimatedEnd is a point on the clock, not a length of time: 8e9 operations remain at 0.2e9 per
  // second, so it lies 40 s after the present moment.
  EXPECT_DOUBLE_EQ(zykrpt_.perf.estimatedEnd, g_test_clock + 40.0);
}

TEST_F(Performance, FunctionEndsWriteThePageAtMostOncePerRefreshPeriod) {
  zyk::ipar(zyk::P::NSUPD) = 1000000;  // nothing becomes due by its period
  start_with(perf_bits::TRACE);
  EXPECT_EQ(updated_pages(printed([] { rstart(18); })), std::vector<std::string>{"Performance"});
  std::string writes;
  for (int step = 0; step < 10; ++step)
    writes += printed([] {
      fstart(perf::MM);
      fend(1e6);
    });
  EXPECT_TRUE(updated_pages(writes).empty());
  g_test_clock += 3.0;  // NSREF
  // Two functions end here at the same instant. The first finds the period over and writes, which
  // starts a new period, and the second then finds nothing due.
  writes = printed([] {
    fstart(perf::TR);
    fend(1e6);
    fstart(perf::MM);
    fend(1e6);
  });
  EXPECT_EQ(updated_pages(writes), std::vector<std::string>{"Performance"});
}

// bigNumber writes to a FILE, so its output goes through a temporary file and is read back from
// the start. c is an int because EOF must stay distinct from the characters, and closing the file
// also removes it.
std::string big_number(double value) {
  FILE* f = std::tmpfile();
  zyk::bigNumber(f, value);
  std::rewind(f);
  std::string s;
  for (int c; (c = std::fgetc(f)) != EOF;) s += char(c);
  std::fclose(f);
  return s;
}

// Expected output for a number: a heading of three columns for each group of digits, with a spacer
// column between groups, then the row of cells. The Flops group is added here, so heads names only
// the higher groups and is empty below 1000. The row stays open, as bigNumber ends with its last
// digit cell.
std::string digits_row(const std::vector<std::string>& heads, const std::string& cells) {
  std::string s = "<tr>\n";
  for (const std::string& h : heads)
    s += "   <th class=\"perf\" colspan=3>" + h + "</th>\n   <th class=\"perfLeft\">&nbsp;</th>\n";
  return s + "   <th class=\"perf\" colspan=3>Flops</th>\n</tr>\n<tr>\n" + cells;
}

TEST(BigNumber, DigitCellsInGroupsOfThree) {
  const std::string pad = "   <td class=\"perfLeft\">&nbsp;</td>\n", blank = "   <td class=\"perf\">&nbsp;</td>\n";
  auto d = [](char c) { return std::string("   <td class=\"perf\">") + c + "</td>\n"; };
  // The first group has one digit, 1, so a left pad and a blank fill the other two of the three
  // columns under Mega. Each later pad stands under the spacer between two headings.
  EXPECT_EQ(big_number(1234567), digits_row({"Mega", "Kilo"}, pad + blank + d('1') + pad + d('2') + d('3') +
                                                                   d('4') + pad + d('5') + d('6') + d('7')));
  EXPECT_EQ(big_number(42), digits_row({}, pad + d('4') + d('2')));
  // Rounding up to a new power of ten keeps the groups in step with the digits.
  EXPECT_EQ(big_number(999.7), digits_row({"Kilo"}, pad + blank + d('1') + pad + d('0') + d('0') + d('0')));
  const std::string first =
      "<tr>\n   <th class=\"perf\">Flops</th>\n</tr>\n<tr>\n   <td class=\"perf\">Computing First Result...</td>\n"
      "</tr>\n";
  // Zero, a negative number, infinity and NaN must all give the waiting row. The texts are
  // compared and not the values, so NaN does not upset the check.
  for (double v : {0.0, -3.0, std::numeric_limits<double>::infinity(), std::nan("")})
    EXPECT_EQ(big_number(v), first) << v;
}

TEST_F(Performance, WithoutATimedRoutineOnlyTheWaitingHeadingAndTheDemoInputNote) {
  const int64_t len = 10;
  std::memcpy(zyk::chr_at(zyk::chr::ANAME), "GridRanger", 10);
  ::zykdat_[zyk::dat::ANAME_LEN] = len;
  start_with(perf_bits::COMPONENTS | perf_bits::TIMES);
  const std::string body =
      "\n<div id=\"performance\">\n<h2 class=normal>Waiting for timed routine to start</h2>\n"
      "\n<div id=\"Input\">\n<span>\nYour input is required.<br>\nClick on the console window and enter the "
      "problem data.</span>\n</div>\n</div>\n</div>\n</div>\n</body>\n</html>\n";
  const std::string p = performance();
  // Without this check a page shorter than the expected text would make the unsigned difference
  // below wrap round, and substr would throw.
  ASSERT_GE(p.size(), body.size());
  EXPECT_EQ(p.substr(p.size() - body.size()), body);
}

TEST_F(Performance, TablesShowTheCategoriesInUseAndTheCpuColumnOnlyFromOneGflops) {
  start_with(perf_bits::COMPONENTS | perf_bits::TIMES | perf_bits::LAST_ROW);
  rstart(19);
  const auto lua = block_lua(3, zyk::sym::NONSYMMETRIC);
  const int64_t profile[] = {0, 0, 0}, nrhs = 0;
  zyk__htmlfac_(lua.data(), profile, &nrhs);
  // Starting TR and then MM leaves TR as the previous function, and the last-function row takes
  // its label from there.
  fstart(perf::TR);
  fstart(perf::MM);
  g_test_clock += 4.0;
  fend(4e9);  // 1 Gflops, none of it on the CPU threads

  std::string p = performance();
  EXPECT_TRUE(contains(p, "<tr>\n   <th class=gleft>Routine</th>\n   <th class=gcenter>All</th>\n</tr>\n")) << p;
  EXPECT_TRUE(contains(p, "<tr>\n   <th class=gleft>Last TR</th>\n   <td class=gall>1</td>\n</tr>\n"));
  EXPECT_TRUE(contains(p, "<tr>\n   <th class=gnobottom>Matrix Multiply</th>\n   <td class=gall>1</td>\n</tr>\n"));
  EXPECT_TRUE(contains(p, "<th class=gnobottom>Triangle Solve</th>"));
  EXPECT_FALSE(contains(p, "Triangle Multiply"));  // nonsymmetric: no triangle of a product
  EXPECT_FALSE(contains(p, "Diagonal Factor</th>\n   <td class=gall"));  // bit 4096 not set
  EXPECT_FALSE(contains(p, "GPU"));
  for (const char* row : {"Matrix Multiply", "Triangle Solve", "Diagonal Factor", "Total Compute"})
    EXPECT_TRUE(contains(p, std::string("<tr>\n   <th class=left>") + row + "</th>\n   <td class=right>")) << row;
  EXPECT_FALSE(contains(p, "<th class=left>Profile Multiply</th>"));
  EXPECT_TRUE(contains(p, "<tr>\n   <th class=left>Overall</th>\n   <td class=right>4</td>\n"
                          "   <td class=noborder></td>\n</tr>\n</table>\n"));
  EXPECT_TRUE(contains(p, "   <th class=left>Equations</th>\n   <td class=right>300</td>\n"));
  EXPECT_TRUE(contains(p, "   <th class=left>Block Size</th>\n   <td class=right>100 X 100</td>\n"));

  // With the CPU threads at 2 Gflops the CPU column and its share row appear.
  zyk::ipar(zyk::P::MAXCPU) = 8;
  ::zykdat_[zyk::dat::IMMRUN] = 70;
  fstart(perf::MM);
  tstart(0);
  g_test_clock += 1.0;
  tend(0, 2e9);
  // The multiply now has 6e9 operations in 5 s, or 1.2 Gflops, shown as 1. The CPU threads have
  // 2e9 in their one second, which is 2 and enough for the CPU column.
  fend(2e9);
  p = performance();
  EXPECT_TRUE(contains(p, "   <th class=gcenter>8<br>CPUs</th>\n</tr>\n")) << p;
  // Both value cells span two rows because the share row sits below the name alone. MAXCPU gives
  // the 8 in the heading and IMMRUN the 70 in this link.
  EXPECT_TRUE(contains(p, "<tr>\n   <th class=gnobottom>Matrix Multiply</th>\n   <td class=gall rowspan=2>1</td>\n"
                          "   <td class=gcpu rowspan=2>2</td>\n</tr>\n<tr>\n   <th class=cpupct><a "
                          "href=\"" + kManual + "/par/immpct.html\" target=\"_blank\">CPU(70%)</a></th>\n"
                          "</tr>\n"));
}

TEST_F(Performance, TheInputNoteShowsForOneWriteAndTheEndAddsTuningAndCoolingNotes) {
  start_with(perf_bits::TIMES);
  rstart(18);
  zyk__htmlInput("Test is complete.<br>\nEnter new problem or RETURN for final report.");
  EXPECT_TRUE(contains(page("Performance"),
                       "</table>\n\n<div id=Input>\nTest is complete.<br>\nEnter new problem or RETURN for final "
                       "report.\n</div>\n</div>\n"));
  EXPECT_EQ(zykrpt_.perf.noteSave, nullptr);
  EXPECT_FALSE(contains(performance(), "<div id=Input>"));

  zyk::gpu::measured.gpuCooled = 1;
  ::zykdat_[zyk::dat::IMMRUN] = 70;  // a suggested share that differs from IMMPCT
  printed(zyk__htmlrend_);
  printed(zyk__htmlend_);
  const std::string p = page("Performance");
  EXPECT_TRUE(contains(p, "\n<div id=Note>\nTUNING: See the \n<a href=\"./Parameters.html\">Parameters</a>\n page "
                          "for tuning suggestions.<br>\n<p></p><p class=Note\">\n NOTE: GPU Performance was degraded "
                          "by idle cooling.<br>\nSee ZYK Parameters <a href=\"" + kManual + "/par/gputhi.html\""))
      << p;
  EXPECT_TRUE(contains(p, "<tr>\n   <th class=left>Idle Cooling</th>\n   <td class=right></td>\n"
                          "   <td class=right></td>\n</tr>\n"));
}

TEST_F(Performance, GpusAddTheirColumnsAndTheModelFootnote) {
  zyk::ipar(zyk::P::MAXGPU) = 2;
  start_with(perf_bits::COMPONENTS | perf_bits::TIMES);
  rstart(19);
  const auto lua = block_lua(3, zyk::sym::NONSYMMETRIC);
  const int64_t profile[] = {0}, nrhs = 0, gpu2 = 2;
  zyk__htmlfac_(lua.data(), profile, &nrhs);
  fstart(perf::MM);
  const double ops = 6e9, secs = 2.0;
  // The GPU's operations and seconds are handed over already measured, so no thread start or end
  // is needed. 6e9 in 2 s give 3 Gflops for GPU 2, and GPU 1 stays at 0.
  zyk__htmltupdate_(&gpu2, &ops, &secs);
  g_test_clock += 2.0;
  fend(6e9);
  const std::string p = performance();
  EXPECT_TRUE(contains(p, "   <th class=gleft>GPU 1</th>\n   <th class=gleft>GPU 2</th>\n</tr>\n")) << p;
  EXPECT_TRUE(contains(p, "<th class=gnobottom>Matrix Multiply</th>\n   <td class=gall>3</td>\n"
                          "   <td class=gflops>0</td>\n   <td class=gflops>3</td>\n</tr>\n"));
  EXPECT_TRUE(contains(p, "\n<tr>\n   <td class=footnote colspan=5>GPU model = Unknown</td>\n</tr>\n"));
  EXPECT_TRUE(contains(p, "   <th class=center>GPU 2</th>\n</tr>\n"));
  EXPECT_TRUE(contains(p, "<th class=left>Matrix Multiply</th>\n   <td class=right>2</td>\n"
                          "   <td class=right>0</td>\n   <td class=right>0</td>\n   <td class=right>2</td>\n"));
}

TEST_F(Performance, AProductShowsItsShapeAndTheLastFunctionLabelsReachTheProfileKernels) {
  start_with(perf_bits::COMPONENTS | perf_bits::LAST_ROW);
  rstart(53);
  const int64_t m = 200, n = 200, k = 300, b = 10, trans = 1, dtype = 2;
  zyk__htmlvvv_(&m, &n, &k, &b, &b, &b, &trans, &dtype);
  // A complex multiply-add takes 8 real operations, 6 for the product and 2 for the sum, so the
  // estimate is 200 * 200 * 300 * 8 = 96e6.
  EXPECT_DOUBLE_EQ(zykrpt_.perf.routineWork, 200.0 * 200 * 300 * 8);
  fstart(perf::PDF);
  fstart(perf::MM);
  std::string p = performance();
  EXPECT_TRUE(contains(p, "   <th colspan=2 class=left>C(200,200)=A(200,300) B(300,200)</th>\n")) << p;
  EXPECT_TRUE(contains(p, "   <td colspan=2 class=left>[A] is transposed</td>\n"));
  EXPECT_TRUE(contains(p, "   <td class=right>10 X 10 X 10</td>\n"));
  EXPECT_TRUE(contains(p, "<th class=left>Data Type</th>\n   <td class=center>Complex</td>\n"));
  EXPECT_TRUE(contains(p, "<th class=gleft>Last PDF</th>"));
}

}  // namespace
}  // namespace zyk_test
