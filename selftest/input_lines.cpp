/*
 * Takes one line at a time off a unit's stream and converts text fields to numbers. The two
 * converters share no state with the reader; a malformed or oversized field comes back as an empty
 * optional. Both drop blanks anywhere in a field, so "1 2" reads 12.
 */
#include "selftest/input_lines.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "exec/text/units.hpp"

namespace zyk::selftest {

Got read_record(int64_t lu, std::string& out) {
  out.clear();
  FILE* f = unit_stream(lu);
  if (f == nullptr) return Got::End;
  int ch;
  bool any = false;
  while ((ch = std::fgetc(f)) != EOF && ch != '\n') {
    any = true;
    // Characters past the limit are still consumed, so the next call starts at the next line.
    if (out.size() < kRecordLen) out.push_back(char(ch));
  }
  // A last line without a newline still counts as a line; the call after it reports End.
  if (ch == EOF && !any) {
    if (std::ferror(f)) {
      std::clearerr(f);
      return Got::Error;
    }
    return Got::End;
  }
  return Got::Line;
}

std::optional<int64_t> read_integer(std::string_view item) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  size_t i = 0;
  while (i < item.size() && item[i] == ' ') ++i;
  bool negative = false;
  if (i < item.size() && (item[i] == '+' || item[i] == '-')) negative = item[i++] == '-';
  uint64_t magnitude = 0;
  const uint64_t limit = negative ? uint64_t(kMax) + 1 : uint64_t(kMax);
  for (; i < item.size(); ++i) {
    const char c = item[i];
    if (c == ' ') continue;
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t d = uint64_t(c - '0');
    // Tests before multiplying, so the product cannot wrap: at 922337203685477580 a positive item
    // may still take the digit 7, but not 8.
    if (magnitude > (limit - d) / 10) return std::nullopt;
    magnitude = magnitude * 10 + d;
  }
  // The magnitude 2^63 has no positive int64_t, so the minimum is returned without negating.
  if (negative)
    return magnitude == uint64_t(kMax) + 1 ? std::numeric_limits<int64_t>::min()
                                           : -int64_t(magnitude);
  return int64_t(magnitude);
}

std::optional<double> read_real(std::string_view item) {
  // The item without blanks, checked against the field's grammar before
  // the conversion, so that strtod's own extensions (hex, inf, nan) fail.
  std::string s;
  for (char c : item)
    if (c != ' ') s.push_back(c == 'D' || c == 'd' ? 'E' : c);
  size_t i = 0, digits = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) ++digits;
  if (i < s.size() && s[i] == '.')
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) ++digits;
  // A blank field reads 0, but a lone sign or point fails.
  if (digits == 0) return s.empty() ? std::optional<double>(0.0) : std::nullopt;
  if (i < s.size()) {
    // An exponent: a letter and a signed integer, or a sign alone.
    const size_t mantissa_end = i;
    if (s[i] == 'E' || s[i] == 'e') ++i;
    else if (s[i] != '+' && s[i] != '-') return std::nullopt;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_digits = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) ++exp_digits;
    if (exp_digits == 0 || i != s.size()) return std::nullopt;
    // strtod needs the letter: "1.5+3" becomes "1.5E+3", 1500.
    if (s[mantissa_end] != 'E' && s[mantissa_end] != 'e') s.insert(mantissa_end, 1, 'E');
  }
  errno = 0;
  const double v = std::strtod(s.c_str(), nullptr);
  // ERANGE alone may mean underflow, which is accepted as the tiny or zero result.
  if (errno == ERANGE && std::isinf(v)) return std::nullopt;
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace zyk::selftest
