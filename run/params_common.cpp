// Helpers shared by the parameter dispatchers, the card reader and the calls
// by name: name copies, the error and current-name fields, warning texts.
#include <algorithm>
#include <cstring>

#include "exec/errors/error.hpp"
#include "exec/text/text.hpp"
#include "exec/text/format.hpp"
#include "exec/text/units.hpp"
#include "run/params.hpp"
#include "zykdef.hpp"

// C linkage from its declaration.
ZykZyksetBlock zyk_zykset_ = {-1, {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}};

namespace zyk::params {

namespace {
constexpr int64_t kTraceCalls = 4096;  // IPRDBG bit: trace every call by name
constexpr int kErrorNameLen = 8;       // the error name field: name and two blanks
constexpr int kParamError = 58;
}  // namespace

// Copying stops at LEN, at six characters or at a NUL, so "ipri" gives "IPRI" and two blanks, and
// "maxcpus" gives "MAXCPU". A null pointer or a LEN of 0 or less gives six blanks, which the calls
// by name catch with is_blank.
Name name_copy(const char* name, int64_t len) {
  Name n;
  n.fill(' ');
  for (int64_t i = 0; name != nullptr && i < len && i < kNameLen && name[i] != '\0'; ++i)
    n[size_t(i)] = name[i];
  upper_case(n.data(), n.size());
  return n;
}

std::string text(const Name& n) { return std::string(n.data(), n.size()); }

// The view points into N and is valid only as long as N lives; six blanks give an empty view.
std::string_view trim(const Name& n) {
  size_t len = n.size();
  while (len > 0 && n[len - 1] == ' ') --len;
  return std::string_view(n.data(), len);
}

bool is_blank(const Name& n) { return trim(n).empty(); }

void upper_case(char* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] >= 'a' && p[i] <= 'z') p[i] = char(p[i] - 'a' + 'A');
}

std::string upper_case(std::string_view s) {
  std::string u(s);
  upper_case(u.data(), u.size());
  return u;
}

void store_error_name(const Name& n) {
  put_field(dch_at(dch::ERROR_NAME), trim(n), kErrorNameLen);
}

void store_current_name(std::string_view t) {
  put_field(dch_at(dch::CURNAME), t, dch::FIELD_LEN);
  // The length leaves out the padding and stops at the field's width: 200 characters store 128.
  zykdat_[dat::NAME_LEN] = int64_t(std::min<size_t>(t.size(), dch::FIELD_LEN));
}

void put_line(int64_t lu, std::string_view line) {
  // The precision bounds the view, which need not end in a NUL, and a percent sign in LINE prints
  // as text.
  unit_printf(lu, "%.*s\n", int(line.size()), line.data());
  unit_flush(lu);
}

// A bit test, so 4097 traces as well as 4096, while 4095 does not.
bool tracing() { return (ipar(P::IPRDBG) & kTraceCalls) != 0; }

// The callers have no return after this call, so fatal_error must not come back.
void refuse(std::initializer_list<int64_t> details, std::initializer_list<double> reals) {
  fatal_error(kParamError, details, reals);
}

std::string int_bad_value(const Name& n, int64_t v) {
  return " WARNING: ZYKIST(" + text(n) + "," + fmt::I(v, 10) + ") HAS A BAD VALUE: DATA IGNORED.";
}

// V appears only in the text for a set call; zykigt_ passes 0.
std::string int_bad_name(const Name& n, bool set, int64_t v) {
  if (set)
    return " WARNING: ZYKIST(" + text(n) + "," + fmt::I(v, 10) + ") HAS A BAD NAME: DATA IGNORED.";
  return " WARNING: ZYKIGT(" + text(n) + ",VALUE) HAS A BAD NAME: DATA IGNORED.";
}

std::string real_bad_name(const Name& n, bool set_call, double v) {
  if (set_call)
    return " WARNING: ZYKRST(" + text(n) + "," + fmt::E(v, 22, 15) +
           ") HAS A BAD NAME: DATA IGNORED.";
  return " WARNING: ZYKRGT(" + text(n) + ",VALUE) HAS A BAD NAME: DATA IGNORED.";
}

}  // namespace zyk::params
