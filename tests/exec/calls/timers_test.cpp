// Timer records, clocks and zyktim_.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <ctime>

#include "exec/calls/timers.hpp"
#include "tests/started_tables.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

using namespace zyk;

namespace {

// Measures the work in CPU time of the process, so a busy machine lengthens the loop but does not
// reduce the CPU time used. The volatile variable keeps the compiler from removing the loop.
void burn_cpu(double seconds) {
  const std::clock_t end = std::clock() + std::clock_t(seconds * CLOCKS_PER_SEC);
  volatile double x = 0;
  while (std::clock() < end) x = x + std::sqrt(x + 1.0);
}

class Timers : public testing::Test {
 protected:
  void SetUp() override {
    zyk_test::make_started_tables();
  }
};

// A record has two halves of user, system and wall time: words 0 to 2 belong to the latest
// reading, words 3 to 5 to the start. A result is laid out likewise, as time since the last
// reading and time since the start.
TEST_F(Timers, WallOnlyWithoutLogtim) {
  ipar(P::LOGTIM) = 0;
  double rec[6], res[6];
  zyk__timset_(rec);
  EXPECT_EQ(rec[0], 0.0);
  EXPECT_EQ(rec[1], 0.0);
  EXPECT_EQ(rec[2], rec[5]);
  burn_cpu(0.05);
  zyk__timget_(res, rec);
  for (int k : {0, 1, 3, 4}) EXPECT_EQ(res[k], 0.0) << k;
  EXPECT_GT(res[2], 0.03);
  // At the first reading the last reading is still the start, so both halves give the same
  // interval.
  EXPECT_EQ(res[2], res[5]);
}

// The second reading's since-start part holds the first interval as well;
// its since-last part does not.
TEST_F(Timers, SecondReadingIncludesTheFirstInterval) {
  ipar(P::LOGTIM) = 1;
  double rec[6], first[6], second[6];
  zyk__timset_(rec);
  const double start_wall = rec[5];
  burn_cpu(0.06);
  zyk__timget_(first, rec);
  EXPECT_EQ(rec[5], start_wall) << "the start stays";
  usleep(30000);
  zyk__timget_(second, rec);
  EXPECT_GT(first[2], 0.05);
  EXPECT_GT(second[2], 0.02);
  EXPECT_NEAR(second[5], first[2] + second[2], 1e-9);
  // User and system time are added before comparing: 1e-9 only allows for rounding, as the second
  // since-start value must be the sum of both intervals.
  EXPECT_NEAR(second[3] + second[4], first[0] + first[1] + second[0] + second[1], 1e-9);
  EXPECT_GE(first[3] + first[4], 0.0);
  EXPECT_GT(first[0] + first[1], 0.0) << "CPU time of the busy interval is counted";
  EXPECT_LT(second[0] + second[1], 0.02) << "sleeping costs no CPU";
}

// Readings a few microseconds apart, as the routine stack takes them around
// short internal calls, still follow the CPU time: a reading is reused only
// for a moment after it was taken, however often it is reused.
TEST_F(Timers, FastReadingsFollowTheCpuTime) {
  ipar(P::LOGTIM) = 1;
  double rec[6], res[6] = {};
  zyk__timset_(rec);
  const std::clock_t end = std::clock() + std::clock_t(0.08 * CLOCKS_PER_SEC);
  double since_last = 0.0;
  int64_t readings = 0;
  while (std::clock() < end) {
    // Spins for about 5 microseconds between readings. In 80 ms that allows up to some 16,000
    // readings, of which the case asks for more than 1000.
    const double until = zyk__gettimeofday_() + 5e-6;
    volatile double x = 0;
    while (zyk__gettimeofday_() < until) x = x + std::sqrt(x + 1.0);
    zyk__timget_(res, rec);
    since_last += res[0] + res[1];
    ++readings;
  }
  EXPECT_GT(readings, 1000);
  EXPECT_GT(res[3] + res[4], 0.04) << "80 ms of CPU time in short stretches are counted";
  // Adding up all the since-last parts must give the since-start total, so no stretch is dropped
  // or counted twice, even when a reading is reused.
  EXPECT_NEAR(since_last, res[3] + res[4], 1e-9);
}

TEST_F(Timers, NegativeIntervalsAreClipped) {
  ipar(P::LOGTIM) = 1;
  double rec[6], res[6];
  zyk__timset_(rec);
  // Moves both wall entries 1000 s into the future, so the raw differences would be about -1000;
  // the result must be 0. The next line does the same for user time.
  rec[2] = rec[5] = rec[2] + 1000.0;  // a clock that went back
  rec[0] = rec[3] = rec[0] + 1000.0;
  zyk__timget_(res, rec);
  EXPECT_EQ(res[2], 0.0);
  EXPECT_EQ(res[5], 0.0);
  EXPECT_EQ(res[3], 0.0);
  EXPECT_EQ(res[4], 0.0);
}

TEST_F(Timers, CpuPairAndClockRate) {
  double pair[2];
  const double total = zyk__etime_(pair);
  EXPECT_DOUBLE_EQ(total, pair[0] + pair[1]);
  EXPECT_EQ(zykdr8_[dr8::CLK_TCK], double(sysconf(_SC_CLK_TCK)));
  double user = -1, sys = -1;
  zyk__cputim_(&user, &sys);
  EXPECT_GE(user, pair[0]);
  // On machine types other than 1 and 2 the threads' own reports are added.
  ipar(P::ITPCPU) = 0;
  // With two CPU threads, slots 1 and 2 are added. Slot n keeps user time at word 2n and system
  // time at 2n + 1, which puts slot 256 at word 512.
  zykdat_[dat::CHCPUS] = 2;
  zykdr8_[dr8::THREAD_CPU + 2] = 1.0;  // slot 1
  zykdr8_[dr8::THREAD_CPU + 3] = 0.5;
  zykdr8_[dr8::THREAD_CPU + 4] = 2.0;  // slot 2
  zykdat_[dat::IORUN] = 1;
  zykdr8_[dr8::THREAD_CPU + 512] = 4.0;  // slot 256, the first I/O thread
  double with[2];
  zyk__etime_(with);
  // User time grows by 1.0 + 2.0 + 4.0 = 7.0 and system time by 0.5. The tolerance covers the CPU
  // time the process itself uses between the two calls.
  EXPECT_NEAR(with[0] - pair[0], 7.0, 0.05);
  EXPECT_NEAR(with[1] - pair[1], 0.5, 0.05);
  double wall = 0;
  zyk__waltim_(&wall);
  EXPECT_NEAR(wall, double(std::time(nullptr)), 2.0);
}

TEST_F(Timers, ZyktimCountsFromStartUp) {
  zyk__timset_(zykdr8_ + dr8::RUN_TIMER);
  zykdr8_[dr8::TIME_WALL + rid::iowait] = 2.5;
  // Each depth has a timer record of 6 words, so depth 2 starts at word 12, and + 2 selects the
  // wall time of its latest reading.
  const double depth_timer = zykdr8_[dr8::LEVEL_TIMER + 6 * 2 + 2];
  double cpu = -1, wall = -1, iowait = -1;
  zyktim_(&cpu, &wall, &iowait);
  EXPECT_GE(cpu, 0.0);
  EXPECT_LT(cpu, 0.5);
  EXPECT_GE(wall, 0.0);
  EXPECT_LT(wall, 0.5);
  EXPECT_EQ(iowait, 2.5);
  // The addresses of the arguments, not their values, are recorded: the first word belongs to cpu
  // and the third to iowait.
  EXPECT_EQ(zykdat_[dat::ARG_ECHO], reinterpret_cast<intptr_t>(&cpu));
  EXPECT_EQ(zykdat_[dat::ARG_ECHO + 2], reinterpret_cast<intptr_t>(&iowait));
  EXPECT_EQ(zykdat_[dat::CALLS_PARENT + rid::ZYKTIM], 1) << "the call is counted";
  // Pushing zyktim_ itself started the timer of depth 2; its values do not
  // depend on it.
  EXPECT_NE(zykdr8_[dr8::LEVEL_TIMER + 6 * 2 + 2], depth_timer);
  // Word 5 is the wall time of the start. Moving it back 100 s makes the run look 100 s old,
  // without any waiting.
  zykdr8_[dr8::RUN_TIMER + 5] -= 100.0;
  zyktim_(&cpu, &wall, &iowait);
  EXPECT_NEAR(wall, 100.0, 0.5);
}

TEST_F(Timers, InputWaitAndBadOption) {
  // A reference to the running total, so later calls show up in it directly. Option 1 begins a
  // wait and option 2 adds its length; any other value prints a message and leaves the total
  // alone.
  double& waited = input_wait_seconds();
  waited = 0.0;
  const int64_t start = 1, end = 2, bad = 3;
  zyk__intime_(&start);
  usleep(20000);
  zyk__intime_(&end);
  EXPECT_GT(waited, 0.015);
  EXPECT_LT(waited, 1.0);
  const double before = waited;
  testing::internal::CaptureStdout();
  zyk__intime_(&bad);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "zyk__intime: Bad input option=3\n");
  EXPECT_EQ(waited, before);
}

TEST_F(Timers, Date) {
  int64_t date[3], time[3];
  // The order is day, month, year, with the full year and months counted from 1, whereas tm counts
  // years from 1900 and months from 0. Seconds may reach 60 in a leap second.
  zyk__date_(date, time);
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  EXPECT_EQ(date[2], tm.tm_year + 1900);
  EXPECT_EQ(date[1], tm.tm_mon + 1);
  EXPECT_GE(date[0], 1);
  EXPECT_LE(date[0], 31);
  EXPECT_LE(time[0], 23);
  EXPECT_LE(time[2], 60);
}

}  // namespace
