// Numeric fields of parameter cards, read as formatted input reads an
// integer or real field whose width is the whole value.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "run/cards.hpp"

namespace zyk::params {
namespace {

std::string without_blanks(std::string_view field) {
  std::string t;
  for (char c : field)
    if (c != ' ') t.push_back(c);
  return t;
}

bool digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Digits from position I on; the count read.
size_t digits(const std::string& t, size_t& i) {
  const size_t start = i;
  while (i < t.size() && digit(t[i])) ++i;
  return i - start;
}

}  // namespace

bool read_int_field(std::string_view field, int64_t& v) {
  const std::string t = without_blanks(field);
  if (t.empty()) {
    v = 0;
    return true;
  }
  size_t i = 0;
  const bool neg = t[0] == '-';
  if (t[0] == '+' || t[0] == '-') ++i;
  if (i == t.size()) return false;
  uint64_t mag = 0;
  const uint64_t limit = neg ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
  for (; i < t.size(); ++i) {
    if (!digit(t[i])) return false;
    const uint64_t d = uint64_t(t[i] - '0');
    if (mag > (limit - d) / 10) return false;
    mag = mag * 10 + d;
  }
  v = neg ? int64_t(0 - mag) : int64_t(mag);
  return true;
}

bool read_real_field(std::string_view field, double& v) {
  std::string t = without_blanks(field);
  if (t.empty()) {
    v = 0.0;
    return true;
  }
  // [sign] mantissa [exponent]: the mantissa has digits before or after an
  // optional point; the exponent is a letter E or D with an optional sign,
  // or a sign alone, followed by digits.
  size_t i = 0;
  if (t[i] == '+' || t[i] == '-') ++i;
  size_t nd = digits(t, i);
  if (i < t.size() && t[i] == '.') {
    ++i;
    nd += digits(t, i);
  }
  if (nd == 0) return false;
  const size_t mantissa_end = i;
  if (i < t.size()) {
    const char c = char(std::toupper(static_cast<unsigned char>(t[i])));
    if (c == 'E' || c == 'D')
      ++i;
    else if (c != '+' && c != '-')
      return false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (digits(t, i) == 0 || i != t.size()) return false;
    t = t.substr(0, mantissa_end) + "E" +
        t.substr(t[mantissa_end] == '+' || t[mantissa_end] == '-' ? mantissa_end
                                                                  : mantissa_end + 1);
  }
  errno = 0;
  char* end = nullptr;
  const double x = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size() || (errno == ERANGE && std::isinf(x))) return false;
  v = x;
  return true;
}

}  // namespace zyk::params
