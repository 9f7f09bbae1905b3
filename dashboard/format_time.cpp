// Times as the pages show them: a wall-clock date and a duration.
#include <cmath>
#include <cstdio>
#include <ctime>

#include "dashboard/dashboard.hpp"

extern "C" {

void zyk__formatTime(char* text, size_t size, double seconds) {
  static constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t t = std::time_t(std::llround(seconds));
  std::tm tm{};
  // Converts to the local time zone and fills the caller's own tm, so no static buffer is shared
  // between threads.
  localtime_r(&t, &tm);
  std::snprintf(text, size, "%2.2d-%3s-%4d at %2.2d:%2.2d:%2.2d", tm.tm_mday, kMonths[tm.tm_mon],
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

void zyk__formatTime2(char* text, size_t size, double seconds) {
  // The negated comparison also catches NaN, which a test for <= 0.0 would let through.
  if (!(seconds > 0.0)) {
    std::snprintf(text, size, "N/A");
    return;
  }
  // Rounded first, so that the seconds field never shows 60.
  const long long t = std::llround(seconds);
  // For 90061 seconds this gives d, h, m and s of 1 each, shown as "1::01:01:01". A duration of
  // 59.6 has become 60 and shows as "1:00"; 0.3 shows as "0".
  const long long d = t / 86400, h = t % 86400 / 3600, m = t % 3600 / 60, s = t % 60;
  if (d > 0)
    std::snprintf(text, size, "%lld::%2.2lld:%2.2lld:%2.2lld", d, h, m, s);
  else if (t >= 3600)
    std::snprintf(text, size, "%lld:%2.2lld:%2.2lld", h, m, s);
  else if (t >= 60)
    std::snprintf(text, size, "%lld:%2.2lld", m, s);
  else
    std::snprintf(text, size, "%lld", s);
}

}  // extern "C"
