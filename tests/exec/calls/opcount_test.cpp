// The operation-count report: per-routine totals from any thread, the lines
// of the outermost and of a nested call, the benchmark cells and the
// routine-id range.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "exec/threads/sem.hpp"
#include "exec/calls/stack.hpp"
#include "exec/threads/threads.hpp"
#include "tests/reports/report_capture.hpp"
#include "exec/calls/call_timer.hpp"
#include "exec/calls/opcount.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

using namespace zyk;
using namespace zyk::report;

namespace {

double& total(int64_t id) { return zykdr8_[dr8::REPORT_TABLE + id]; }

// A started run on a captured print unit: threads know their nodes, the
// statistics lock exists, and user operations are stacked and timed.
class OpCount : public ::testing::Test {
 protected:
  void SetUp() override {
    set_startup_state(5);
    ipar(P::IWATCH) = 0;
    ipar(P::LOGTIM) = 1;
    ipar(P::INCORE) = 0;
    ipar(P::IPRDBG) = 0;
    zyk__semini_();
    // The end of start-up takes its own routine off the stack.
    const int64_t startup = rid::ZYKINI;
    zyk__pop_(&startup);
  }
  void TearDown() override { zyk__semend_(); }
  static int64_t report(double ops, int64_t id) { return zyk__prt37_(&ops, &id); }

  test::CapturedPrintUnit pr;
};

// Eight worker threads report 100,000 calls each under the id on top of the
// parent's stack while the parent reports under another id: every operation
// arrives, and neither path prints. The parent's own report under the top id
// then prints, so the id was indeed the top.
TEST_F(OpCount, EightWorkersSumExactlyAndNeverPrint) {
  const int64_t call = rid::RSDF, other = rid::zgemm3;
  zyk__push_(&call);
  constexpr int kThreads = 8;
  constexpr int kCalls = 100000;
  std::atomic<int> ready{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back([&, t] {
      set_thread_node(t + 1, kCpuKind);
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
      }
      const double ops = 0.25 * (t + 1);  // sums of these are exact
      for (int i = 0; i < kCalls; ++i) EXPECT_EQ(report(ops, call), 0);
    });
  for (int i = 0; i < kCalls; ++i) report(1.0, other);
  for (auto& w : workers) w.join();

  EXPECT_EQ(total(call), 0.25 * 36 * kCalls);
  EXPECT_EQ(total(other), 1.0 * kCalls);
  EXPECT_EQ(pr.text(), "");
  EXPECT_EQ(report(0.0, call), 0);
  EXPECT_NE(pr.text(), "");
}

// A worker's report under the top id touches neither the print unit nor
// IOSTAT, which belongs to the reports the parent writes.
TEST_F(OpCount, WorkerReportLeavesIostatAlone) {
  const int64_t call = rid::RSDS;
  zyk__push_(&call);
  set_system_status(7);
  std::thread([&] {
    set_thread_node(256, kGpuKind);
    EXPECT_EQ(report(5.0, call), 0);
  }).join();
  EXPECT_EQ(system_status(), 7);
  EXPECT_EQ(total(call), 5.0);
  EXPECT_EQ(pr.text(), "");
}

// The outermost call with no operations: its I/O wait (the iowait totals
// less those saved when it was pushed) and MEGAFLOPS 0.00 0.00; with the
// files in memory the I/O line is left out.
TEST_F(OpCount, OuterCallPrintsIoWaitAndMegaflops) {
  zykdr8_[dr8::TIME_USER + rid::iowait] = 10.0;
  zykdr8_[dr8::TIME_SYS + rid::iowait] = 1.0;
  zykdr8_[dr8::TIME_WALL + rid::iowait] = 20.0;
  const int64_t call = rid::RSDF;
  zyk__push_(&call);
  zykdr8_[dr8::TIME_USER + rid::iowait] += 1.25;
  zykdr8_[dr8::TIME_SYS + rid::iowait] += 0.5;
  zykdr8_[dr8::TIME_WALL + rid::iowait] += 2.75;
  EXPECT_EQ(report(0.0, call), 0);
  ipar(P::INCORE) = 1;
  EXPECT_EQ(report(0.0, call), 0);
  EXPECT_EQ(pr.text(), test::golden("opcount_outer.txt"));
  EXPECT_EQ(total(call), 0.0);
}

// The layout of the rate lines with rates that fill their fields.
TEST(OpCountLines, RatesOfOuterAndNestedCalls) {
  test::CapturedPrintUnit pr;
  // 3e9 operations in 2.5 CPU seconds and 1.5 wall seconds.
  const Tsub t{0.0, 0.0, 0.0, 2.0, 0.5, 1.5};
  const Rates r = call_rates(3e9, t);
  EXPECT_EQ(r.cpu, 1200.0);
  EXPECT_EQ(r.wall, 2000.0);
  RecordWriter out(print_unit());
  write_outer_call(out, r, {1.75, 2.75}, true);
  write_nested_rate(out, "zgemm3", r);
  write_nested_rate(out, "RSDF", {0.0, 123456.789});
  write_nested_rate(out, "ALONGUSERNAME", {1e21, 0.0});
  EXPECT_EQ(pr.text(), test::golden("opcount_lines.txt"));
}

// Times below the clock resolution leave the rates at 0.
TEST(OpCountLines, ZeroTimesGiveZeroRates) {
  const Rates r = call_rates(1e9, Tsub{});
  EXPECT_EQ(r.cpu, 0.0);
  EXPECT_EQ(r.wall, 0.0);
}

// A nested routine on top of the stack prints its line only with LOGTIM bit
// value 32, from its own timer: TSUB keeps the last progress line's reading.
TEST_F(OpCount, NestedRoutinePrintsOnlyWithBit32) {
  ipar(P::LOGTIM) = 1 | 2;  // internal routines stacked
  const int64_t call = rid::CSDF, kernel = rid::zgemm3;
  zyk__push_(&call);
  zyk__push3_(&kernel);
  EXPECT_EQ(report(0.0, kernel), 0);
  EXPECT_EQ(pr.text(), "");

  ipar(P::LOGTIM) = 1 | 2 | 32;
  const Tsub before = read_tsub();
  EXPECT_EQ(report(0.0, kernel), 0);
  const std::string zero = std::string(19, ' ') + "0.00";
  EXPECT_EQ(pr.text(), " (zgemm3 MEGAFLOPS)" + std::string(15, ' ') + zero + zero + "\n");
  EXPECT_EQ(tsub(), before);

  // The user operation under the kernel is not on top: only counted.
  EXPECT_EQ(report(4.0, call), 0);
  EXPECT_EQ(total(call), 4.0);
  const std::string text = pr.text();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

// Without the routine stack (LOGTIM <= 0) no id is on top: every report is
// only counted.
TEST_F(OpCount, NoStackOnlyCounts) {
  ipar(P::LOGTIM) = 0;
  const int64_t call = rid::RSDF;
  zyk__push_(&call);
  EXPECT_EQ(zykdat_[dat::NENTRY], 0);
  EXPECT_EQ(report(2.0, call), 0);
  EXPECT_EQ(report(3.0, call), 0);
  EXPECT_EQ(total(call), 5.0);
  EXPECT_EQ(pr.text(), "");
}

// An id outside the table is refused on every path: not a word of the real
// state block changes, and nothing is printed.
TEST_F(OpCount, OutOfRangeIdIsRefused) {
  const int64_t call = rid::RSDF;
  zyk__push_(&call);
  const std::vector<double> before(std::begin(zykdr8_), std::end(zykdr8_));
  for (int64_t id : {int64_t(0), int64_t(-1), int64_t(rid::LAST_ID + 1), INT64_MAX, INT64_MIN}) {
    EXPECT_EQ(report(1.0, id), 0) << id;
    std::thread([&] {
      set_thread_node(3, kCpuKind);
      EXPECT_EQ(report(1.0, id), 0) << id;
    }).join();
  }
  EXPECT_TRUE(std::equal(before.begin(), before.end(), std::begin(zykdr8_)));
  EXPECT_EQ(pr.text(), "");
  // The last id of the table has its total.
  EXPECT_EQ(report(1.5, rid::LAST_ID), 0);
  EXPECT_EQ(total(rid::LAST_ID), 1.5);
}

// The benchmark cells without GPUs (CPU time, wall time, wait, both rates,
// their ratio) and with GPUs (wall time, wait, GPU wait per GPU, wall rate,
// the GPU multiply rate; the triangular solve was not called), with the
// record on standard output between the times and the rates.
TEST(OpCountCells, WithoutAndWithGpus) {
  test::CapturedPrintUnit pr;
  ipar(P::NEQBLK) = 64;
  const CellFigures f{3725.4, 1800.0, 59.6, {1234567.8, 2469135.6}};
  testing::internal::CaptureStdout();
  ipar(P::MAXGPU) = 0;
  write_benchmark_cells(print_unit(), f);
  ipar(P::MAXGPU) = 2;
  zykdr8_[dr8::TIME_WALL + rid::GPUSYN] = 7200.0;
  zykdat_[dat::CALLS_PARENT + rid::gpuMM] = 3;
  zykdr8_[dr8::REPORT_TABLE + rid::gpuMM] = 5e12;
  zykdr8_[dr8::TIME_WALL + rid::gpuMM] = 2.0;
  write_benchmark_cells(print_unit(), f);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "NEQBLK=, 64, CPU=,1234567.80, WALL=,2469135.60\n"
            "NEQBLK=, 64, CPU=,1234567.80, WALL=,2469135.60\n");
  EXPECT_EQ(pr.text(), test::golden("opcount_cells.txt"));
}

// The outermost call adds the cells with IPRDBG bit value 2048; a call of no
// operations has no rate ratio (0.0) rather than 0/0.
TEST_F(OpCount, OuterCallWritesCellsWithIprdbg2048) {
  ipar(P::IPRDBG) = 2048;
  ipar(P::INCORE) = 1;
  ipar(P::MAXGPU) = 0;
  const int64_t call = rid::RSDS;
  zyk__push_(&call);
  testing::internal::CaptureStdout();
  EXPECT_EQ(report(0.0, call), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(", CPU=,      0.00, WALL=,      0.00\n"), std::string::npos) << out;
  const std::string text = pr.text();
  EXPECT_EQ(text.rfind("    MEGAFLOPS", 0), 0u) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7) << text;
  EXPECT_NE(text.find(cell("0.0") + "\n"), std::string::npos) << text;
}

// A report whose line cannot be written takes the failure path of the
// frame: with IERROR set, status 1 and NERROR 28.
TEST_F(OpCount, FailedLineReturnsOne) {
  const int64_t call = rid::RSDF;
  zyk__push_(&call);
  ASSERT_TRUE(unit_open(18, "/dev/full"));
  ipar(P::LUPR) = 18;
  ipar(P::IERROR) = 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(report(0.0, call), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(ipar(P::NERROR), err::LUPR);
  unit_close(18);
}

}  // namespace
