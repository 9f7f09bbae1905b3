#include "exec/text/number_text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "exec/text/concat.hpp"
#include "exec/text/format.hpp"

namespace zyk::report {
namespace {

// The digits of a whole number of at most 309 digits, exactly.
std::string whole_digits(double v) {
  char buf[400];
  const int n = std::snprintf(buf, sizeof buf, "%.0f", std::trunc(v));
  return std::string(buf, size_t(std::clamp(n, 0, int(sizeof buf) - 1)));
}

std::string two_digits(int v) { return fmt::I(v, 2, 2); }

// Copies TEXT into the caller's buffer, or asterisks when it does not fit.
void put(const std::string& text, char* out, int64_t* len, size_t cap) {
  if (text.size() <= cap) {
    std::memcpy(out, text.data(), text.size());
    *len = int64_t(text.size());
  } else {
    std::memset(out, '*', cap);
    *len = int64_t(cap);
  }
}

}  // namespace

std::string dhms(double seconds) {
  if (!(seconds > 0)) seconds = 0;
  if (!std::isfinite(seconds)) return "Infinity";
  double a = seconds + 0.5;
  const double days = std::trunc(a / 86400);
  a -= days * 86400;
  // Clamped: with a huge day count the remainder carries rounding errors.
  const int hours = std::clamp(int(std::trunc(a / 3600)), 0, 23);
  a -= hours * 3600.0;
  const int minutes = std::clamp(int(std::trunc(a / 60)), 0, 59);
  const int secs = std::clamp(int(std::trunc(a - minutes * 60.0)), 0, 59);

  std::string t;
  bool shown = false;
  if (days > 0) {
    t = whole_digits(days) + "::";
    shown = true;
  }
  if (hours > 0 || shown) {
    t += (shown || hours > 9) ? two_digits(hours) : fmt::I(hours, 1);
    t += ':';
    shown = true;
  }
  t += (!shown && minutes < 10) ? fmt::I(minutes, 1) : two_digits(minutes);
  t += ':';
  t += two_digits(secs);
  return t;
}

std::string c1000(double value) {
  if (!(value >= 1)) return "0";
  if (!std::isfinite(value)) return "Infinity";
  // The digits come exactly from the whole number, not from repeated
  // division by powers of 1000, which loses digits near a power of ten.
  const std::string digits = whole_digits(value);
  size_t lead = digits.size() % 3;
  if (lead == 0) lead = 3;
  std::string t = digits.substr(0, lead);
  for (size_t i = lead; i < digits.size(); i += 3) t += concat(",", digits.substr(i, 3));
  return t;
}

std::string ljust(double value, int64_t ndec) {
  // n = floor(log10 |VALUE| + 1) digits before the point, at least one.
  int n = 1;
  if (std::isfinite(value) && value != 0)
    n = std::max(n, int(std::floor(std::log10(std::fabs(value)) + 1)));
  if (std::signbit(value) && !std::isnan(value)) ++n;
  if (ndec < 0 || ndec > 99) return std::string(size_t(n) + 1, '*');
  return fmt::F(value, n + int(ndec) + 1, int(ndec));
}

}  // namespace zyk::report

extern "C" {

void zyk__dhms_(const double* seconds, char* text, int64_t* len, size_t text_len) {
  zyk::report::put(zyk::report::dhms(*seconds), text, len, text_len);
}

void zyk__c1000_(const double* value, char* text, int64_t* len, size_t text_len) {
  zyk::report::put(zyk::report::c1000(*value), text, len, text_len);
}

void zyk__ljust_(const double* value, const int64_t* ndec, char* text, int64_t* len,
                 size_t text_len) {
  zyk::report::put(zyk::report::ljust(*value, *ndec), text, len, text_len);
}

}  // extern "C"
