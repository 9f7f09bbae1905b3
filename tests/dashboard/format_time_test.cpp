// The times the pages show: durations and wall-clock dates.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "dashboard/dashboard.hpp"

namespace {

std::string duration(double s) {
  char text[64];
  zyk__formatTime2(text, sizeof text, s);
  return text;
}

// Zero and negative times give N/A. Others are rounded to whole seconds before being split, so the
// carry reaches every field: 59.6 becomes 60, shown as 1:00, and 86399.7 becomes a full day,
// 1::00:00:00.
TEST(FormatTime, Durations) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {0, "N/A"},        {-3, "N/A"},        {0.4, "0"},           {59, "59"},        {59.6, "1:00"},
      {61, "1:01"},      {119.6, "2:00"},    {3599.5, "1:00:00"},  {3661, "1:01:01"}, {86399.7, "1::00:00:00"},
      {90061, "1::01:01:01"}, {12 * 86400.0 + 5, "12::00:00:05"},
  };
  for (const auto& c : cases) EXPECT_EQ(duration(c.seconds), c.text) << c.seconds;
}

TEST(FormatTime, WallClockInLocalTimeRoundedToTheSecond) {
  setenv("TZ", "UTC", 1);
  tzset();
  char text[64];
  zyk__formatTime(text, sizeof text, 1764943389.0);  // 2025-12-05 14:03:09 UTC
  EXPECT_STREQ(text, "05-Dec-2025 at 14:03:09");
  zyk__formatTime(text, sizeof text, 1764943389.6);
  EXPECT_STREQ(text, "05-Dec-2025 at 14:03:10");
  // In POSIX notation the sign is reversed: CET-1 lies one hour east of UTC, so 14:03:09 reads
  // 15:03:09.
  setenv("TZ", "CET-1", 1);
  tzset();
  zyk__formatTime(text, sizeof text, 1764943389.0);
  EXPECT_STREQ(text, "05-Dec-2025 at 15:03:09");
}

}  // namespace
