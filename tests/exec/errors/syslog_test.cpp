// The dump of the system log file between two times, from fixture logs, and
// the system-log line.
#include "exec/errors/syslog.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/exec/test_util.hpp"

namespace {

using zyk::dump_system_log;

// Takes calendar numbers as people write them: the year 2025 becomes 125 and January becomes 0 in
// the tm fields. A tm_isdst of -1 leaves mktime to decide on summer time, so the result holds in
// the zone the test runs in.
time_t local_time(int year, int month, int day, int hour, int minute) {
  tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_isdst = -1;
  return mktime(&t);
}

// asctime_r ends its text with a newline, which is why the expected dumps join "Starting dump"
// straight onto this string.
std::string asc(time_t t) {
  tm parts{};
  localtime_r(&t, &parts);
  char text[32];
  return asctime_r(&parts, text);
}

std::string write_log(const std::string& name, const std::string& text) {
  const std::string path = test_util::ScratchDir::path() + name;
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the path is handed to a reader.
  std::ofstream(path) << text;
  return path;
}

struct Dumped {
  int64_t result;
  std::string out;
};

Dumped dump(const std::string& path, time_t start, time_t now) {
  Dumped d{};
  d.out = test_util::captured([&] {
    d.result = dump_system_log(path.c_str(), start, now);
    // Flushed inside the capture, so that text still in the stdio buffer counts as output of this
    // dump.
    std::fflush(stdout);
  });
  return d;
}

// The stamps carry no year. With now in January 2025, the December line must be placed in 2024,
// before the start, or it would be printed. The 13:00 line is past now (12:00) yet is still
// printed, and it ends the dump before the 14:00 line. The result 2 is the number of log lines
// printed.
TEST(SystemLog, DecemberLinesDumpedInJanuaryBelongToTheYearBefore) {
  const std::string path = write_log("messages_new_year",
                                     "-- the log begins --\n"
                                     "Dec 31 23:59:00 host old line\n"
                                     "Jan  1 00:30:00 host first of the run\n"
                                     "an unstamped line is never printed\n"
                                     "Jan  1 13:00:00 host later than now\n"
                                     "Jan  1 14:00:00 host not reached\n");
  const time_t start = local_time(2025, 1, 1, 0, 0), now = local_time(2025, 1, 1, 12, 0);
  const Dumped d = dump(path, start, now);
  EXPECT_EQ(d.result, 2);
  EXPECT_EQ(d.out, "\n...Skipping 1 lines in " + path + "\n1 lines of " + path +
                       " did not begin with a time stamp.\n\n" + asc(start) + "Starting dump of system log file " +
                       path + ".\n\nJan  1 00:30:00 host first of the run\nJan  1 13:00:00 host later than now\n\n" +
                       asc(now) + "Ending dump of system log file.\n");
}

// The step from December to January raises the year, so the last line is dated 1 January 2025,
// inside the run from 30 December to 2 January. With the year kept, it would fall before the
// start.
TEST(SystemLog, AMonthLowerThanTheLastMovesToTheNextYear) {
  const std::string path = write_log("messages_over_new_year",
                                     "Dec 29 10:00:00 host before\n"
                                     "Dec 31 10:00:00 host in the run\n"
                                     "Jan  1 10:00:00 host next year\n");
  const Dumped d = dump(path, local_time(2024, 12, 30, 0, 0), local_time(2025, 1, 2, 0, 0));
  EXPECT_EQ(d.result, 2);
  EXPECT_NE(d.out.find("\nDec 31 10:00:00 host in the run\nJan  1 10:00:00 host next year\n"), std::string::npos);
}

// Both March stamps lie before 1 June, and then even the start and end banners are left out.
TEST(SystemLog, NothingSinceTheStartPrintsNothing) {
  const std::string path = write_log("messages_old", "Mar  3 10:00:00 host a\nMar  4 10:00:00 host b\n");
  const Dumped d = dump(path, local_time(2025, 6, 1, 0, 0), local_time(2025, 6, 2, 0, 0));
  EXPECT_EQ(d.result, 0);
  EXPECT_EQ(d.out, "");
}

TEST(SystemLog, AnUnreadableLogIsReportedAndTheRunGoesOn) {
  const std::string path = test_util::ScratchDir::path() + "no_such_log";
  const Dumped d = dump(path, 0, time(nullptr));
  EXPECT_EQ(d.result, -1);
  EXPECT_EQ(d.out, "zyk__syslog: fp=(nil) = fopen(" + path + ",r)\nzyk__syslog: Could not open the system log file " +
                       path + ".\n             No system log information provided.\n");

  // A stamp whose month is unknown gives the same -1 as a missing file, after two messages that
  // name the month text.
  const std::string bad = write_log("messages_bad_month", "Foo 12 10:10:10 host x\n");
  const Dumped m = dump(bad, 0, time(nullptr));
  EXPECT_EQ(m.result, -1);
  EXPECT_EQ(m.out, "Could not find month Foo\nzyk__syslog: -1 = chr2mon(Foo)\n");
}

TEST(SystemLog, ALongLineIsCutAndCountsAsUnstamped) {
  // 21 characters of stamp and host plus 600 make 621. Although the line starts with a valid stamp
  // inside the run, none of it may be printed, so the result counts just the short line.
  const std::string stamped_long = "Jan  1 01:00:00 host " + std::string(600, 'x');
  const std::string path = write_log("messages_long", stamped_long + "\nJan  1 02:00:00 host short\n");
  const Dumped d = dump(path, local_time(2025, 1, 1, 0, 0), local_time(2025, 1, 1, 12, 0));
  EXPECT_EQ(d.result, 1);
  EXPECT_NE(d.out.find("\n2 lines of " + path + " did not begin with a time stamp.\n"), std::string::npos) << d.out;
  EXPECT_EQ(d.out.find("xxx"), std::string::npos);
}

TEST(SystemLog, StartIsRecordedAndTheLineCarriesTheProcessIds) {
  const int64_t record = -1;
  EXPECT_EQ(zyk__syslog_(&record), 0);

  // Static, so that the lambda below can write to it without a capture.
  static std::string line;
  zyk::system_log_sink = [](const char* l) { line = l; };
  char text[] = "Starting";
  zyk__sysmsg_(text, nullptr);
  EXPECT_EQ(line, "ZYK:PID=" + std::to_string(getpid()) + ":PPID=" + std::to_string(getppid()) + " Starting");
}

}  // namespace
