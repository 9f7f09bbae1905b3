// Statistics after factoring and the rate lines of the drivers.
#include <gtest/gtest.h>

#include <string>

#include "exec/threads/sem.hpp"
#include "exec/calls/stack.hpp"
#include "tests/reports/report_capture.hpp"
#include "exec/calls/call_timer.hpp"
#include "exec/text/factor_stats.hpp"
#include "exec/text/format.hpp"
#include "exec/text/prtmsg.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

using namespace zyk;
using namespace zyk::report;

namespace {

// The pivoted equations, the minimum/maximum table (then with a negative
// smallest diagonal), and the terms and zeros (then without terms).
TEST(FactorStats, CountsMatch) {
  test::CapturedPrintUnit pr;
  ipar(P::NPIVOT) = 12;
  EXPECT_EQ(zyk__prt63_(), 0);
  rpar(R::DIAMIN) = 1.0;
  rpar(R::DIAMAX) = 4.0;
  rpar(R::PIVMIN) = 0.5;
  rpar(R::PIVMAX) = 4.0;
  EXPECT_EQ(zyk__prt64_(), 0);
  rpar(R::DIAMIN) = -2.0;
  rpar(R::PIVMIN) = 1.0 / 3.0;
  EXPECT_EQ(zyk__prt64_(), 0);
  rpar(R::ATERMS) = 1000;
  rpar(R::AZEROS) = 259;
  rpar(R::FZEROS) = 100;
  EXPECT_EQ(zyk__prt65_(), 0);
  rpar(R::ATERMS) = 0;
  EXPECT_EQ(zyk__prt65_(), 0);
  EXPECT_EQ(pr.text(), test::golden("factor_stats.txt"));
}

TEST(FactorStats, PercentTruncatesAndStaysInRange) {
  EXPECT_EQ(percent(259, 1000), 25);
  EXPECT_EQ(percent(999.99, 1000), 99);
  EXPECT_EQ(percent(5, 0), 0);
  EXPECT_EQ(percent(5, -1), 0);
  // Far beyond an I3 field: asterisks, not an out-of-range conversion.
  EXPECT_EQ(fmt::I(percent(1e300, 1e-300), 3), "***");
}

// The rates of a step and of the operation so far: by CPU and wall time
// with the parallel scaling; a step of no CPU time has rate and scaling 0;
// with GPUs only the wall rates.
TEST(FactorStats, RateLinesMatch) {
  test::CapturedPrintUnit pr;
  // Step: 1.5 CPU s, 0.75 wall s. Total: 12 CPU s, 6 wall s.
  const Tsub t{1.0, 0.5, 0.75, 10.0, 2.0, 6.0};
  RecordWriter out(print_unit());
  write_rates(out, 1.8e9, 1.32e10, t, false);
  write_rates(out, 1.8e9, 1.32e10, Tsub{0.0, 0.0, 0.75, 10.0, 2.0, 6.0}, false);
  write_rates(out, 1.8e9, 1.32e10, t, true);
  EXPECT_EQ(pr.text(), test::golden("rates.txt"));
}

// zyk__prt66_ reads no clock: it prints from TSUB as the progress line that
// precedes it left it, and leaves it so.
TEST(FactorStats, RatesUseTheLastProgressLine) {
  test::CapturedPrintUnit pr;
  set_startup_state(5);
  ipar(P::IWATCH) = 0;
  ipar(P::LOGTIM) = 1;
  ipar(P::MAXGPU) = 0;
  zyk__semini_();
  const int64_t call = rid::RSDF, first = 1, last = 10;
  zyk__push_(&call);
  EXPECT_EQ(zyk__prt18_(&first, &last), 0);
  const Tsub seen = tsub();
  const size_t before = pr.text().size();
  const double step = 1e6, total = 2e6;
  EXPECT_EQ(zyk__prt66_(&step, &total), 0);
  EXPECT_EQ(tsub(), seen);
  const size_t mid = pr.text().size();
  RecordWriter out(print_unit());
  write_rates(out, step, total, seen, false);
  const std::string text = pr.text();
  EXPECT_EQ(text.substr(before, mid - before), text.substr(mid));
  zyk__pop_(&call);
  zyk__semend_();
}

}  // namespace
