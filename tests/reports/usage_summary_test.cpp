// The routine usage summary: shares of the run, the marker of the current
// routine, user-named routines, the magnitude and rate records of counted
// operations and bytes, the CPU split, iowait and the multiply statistics
// under LOGTIM bit 2, and the time outside the library.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "exec/calls/mmstat.hpp"
#include "report_capture.hpp"
#include "reports/run_reports.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

using namespace zyk;

namespace {

// One listed routine and what the run counted for it.
struct Routine {
  int id;
  int64_t parent = 0, worker = 0;
  double user = 0, sys = 0, wall = 0, count = 0;
};

// Lists ROUTINES in order, as their first calls would have, and makes
// CURRENT the routine entered last.
void set_run(std::initializer_list<Routine> routines, int current) {
  int64_t n = 0;
  for (const Routine& r : routines) {
    zykdat_[dat::CALL_ORDER + ++n] = r.id;
    zykdat_[dat::CALLS_PARENT + r.id] = r.parent;
    zykdat_[dat::CALLS_WORKER + r.id] = r.worker;
    zykdr8_[dr8::TIME_USER + r.id] = r.user;
    zykdr8_[dr8::TIME_SYS + r.id] = r.sys;
    zykdr8_[dr8::TIME_WALL + r.id] = r.wall;
    zykdr8_[dr8::REPORT_TABLE + r.id] = r.count;
  }
  zykdat_[dat::NCALLED] = n;
  zykdat_[dat::CUR_ROUTINE] = current;
}

void name_user_routine(int id, const char* name) {
  char* slot = dch_at(dch::USER_NAMES + dch::USER_NAME_LEN * (id - rid::FIRST_PUSHED_NAME));
  std::memset(slot, 0, dch::USER_NAME_LEN);
  std::memcpy(slot, name, std::strlen(name));
}

TEST(UsageSummary, LayoutsOfTheRunsMatchTheGoldenText) {
  test::CapturedPrintUnit pr;
  const int64_t lu = ipar(P::LUPR);

  // Only the start-up: ZYKINI, current, half the CPU and the wall time.
  ipar(P::LOGTIM) = 1;
  set_run({{.id = rid::ZYKINI, .parent = 1, .user = 0.4, .sys = 0.1, .wall = 2.0}}, rid::ZYKINI);
  report::usage_summary(lu, 1.0, 4.0);

  // Counted operations and bytes; iowait was called but LOGTIM lacks bit 2;
  // 10^9 operations are still Megaops, one more makes Gigaops; a routine
  // without wall time gets no rate.
  name_user_routine(737, "mysolve");
  set_run({{.id = rid::ZYKINI, .parent = 1, .user = 0.25, .wall = 0.5},
           {.id = rid::RSDF, .parent = 2, .worker = 3, .user = 2.0, .sys = 0.5, .wall = 5.0, .count = 1e9},
           {.id = rid::iowait, .user = 3.0, .wall = 3.0},
           {.id = rid::dgeadd, .parent = 4, .count = 5e8},
           {.id = rid::rsgemm, .parent = 1, .worker = 6, .user = 0.5, .wall = 1.0, .count = 1e9 + 1},
           {.id = 737, .parent = 2, .user = 0.5, .wall = 1.0},
           {.id = rid::gpuTrS, .parent = 1, .wall = 1.5, .count = 3e9},
           {.id = rid::gpuMM, .parent = 1, .wall = 2.0, .count = 2.5e12}},
          rid::RSDF);
  report::usage_summary(lu, 10.0, 20.0);

  // LOGTIM bit 2: iowait is listed and the multiply statistics follow the
  // notes. A print-level bit 4096 splits the CPU times; with a GPU the plain
  // rate is per wall second only; a CPU run below the library's sum leaves
  // nothing outside it.
  ipar(P::LOGTIM) = 3;
  ipar(P::IPRA) = 4096;
  ipar(P::MAXGPU) = 1;
  ipar(P::NEQBLK) = 64;
  const int64_t reset = 0, count = 1, m = 100, n = 50, k = 10;
  zyk__mmstat_(&reset, &m, &n, &k);
  zyk__mmstat_(&count, &m, &n, &k);
  set_run({{.id = rid::ZYKINI, .parent = 1, .user = 1.5, .sys = 0.5, .wall = 4.0},
           {.id = rid::iowait, .worker = 7, .user = 0.25, .wall = 1.0},
           {.id = rid::rsgemm, .parent = 3, .user = 1.0, .wall = 2.0, .count = 2e9}},
          rid::iowait);
  report::usage_summary(lu, 1.0, 8.0);

  EXPECT_EQ(pr.text(), test::golden("usage_summary.txt"));
}

// The entry reads the run timer: the records around the numbers are those of
// the layout and the list is the run's.
TEST(UsageSummary, TheEntryPrintsTheSummaryOfTheRunSoFar) {
  test::CapturedPrintUnit pr;
  set_run({{.id = rid::ZYKINI, .parent = 1}, {.id = rid::ZYKSET, .parent = 4}}, rid::ZYKSET);
  const int64_t lu = ipar(P::LUPR), summary = 1;
  zyk__prtsub_(&lu, &summary);
  const std::vector<std::string> got = test::lines(pr.text());
  const std::vector<std::string> want = test::lines(test::golden("usage_summary.txt"));
  ASSERT_EQ(got.size(), 20u);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(got[i], want[i]) << "heading record " << i + 1;
  EXPECT_EQ(got[8].substr(0, 24), "  ZYKINI        1      0");
  EXPECT_EQ(got[9].substr(0, 24), " *ZYKSET        4      0");
  EXPECT_EQ(got[10].substr(0, 8), "  NONZYK");
  EXPECT_EQ(got[12].substr(0, 24), "  TOTAL         5      0");
  for (size_t i = 13; i < 20; ++i) EXPECT_EQ(got[i], want[i - 1]) << "record " << i + 1;
}

}  // namespace
