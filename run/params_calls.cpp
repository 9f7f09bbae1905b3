// The set and get calls by name. Each works on an upper-cased copy of the
// first 6 characters of NAME, so a name in read-only memory (a string
// literal of the calling program) is never written. A refused request ends
// the run with error 58 whatever IERROR says.
#include <algorithm>
#include <cstring>

#include "exec/calls/stack.hpp"
#include "exec/text/format.hpp"
#include "run/params.hpp"
#include "run/params_call.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace {

using namespace zyk;
using namespace zyk::params;

constexpr int kMaxCharValue = 24;  // characters of a zykcst_ value that are used

void trace(std::string_view call, const Name& n, std::string_view value) {
  put_line(ipar(P::LUDBUG),
           "       " + std::string(call) + "(" + text(n) + "," + std::string(value) + ")");
}

// The characters of a text argument before its first NUL, at most MAX.
std::string_view argument(const char* p, size_t len, size_t max) {
  // A null pointer gives an empty view, which blank_text counts as blank, so zykcst_ refuses it
  // like a value of blanks.
  if (p == nullptr) return {};
  len = std::min(len, max);
  // LEN is cut to MAX before the scan, so strnlen reads neither past the argument nor past the
  // characters that are used: 30 characters with a limit of 24 give at most 24.
  return std::string_view(p, strnlen(p, len));
}

bool blank_text(std::string_view t) { return t.find_first_not_of(' ') == std::string_view::npos; }

// N comes by value because the dispatcher upper-cases the name in place; the caller's const Name
// stays as it was. LIST is all zeros, since a call by name has no list values to give.
int64_t int_request(Name n, int64_t* value, int64_t* out, int64_t mode, int64_t caller) {
  const int64_t list[3] = {0, 0, 0};
  int64_t status = 0;
  zyk__zykset_i_(n.data(), value, out, list, &mode, &zyk_zykset_.lock, &status, &caller);
  return status;
}

// No status is handed back: a request refused for a caller other than the card reader ends the
// run, so a return means that it was dealt with.
void real_request(Name n, double* value, double* out, int64_t mode, int64_t caller) {
  int64_t status = 0;
  zyk__zykset_r_(n.data(), value, out, &mode, &status, &caller);
}

}  // namespace

extern "C" void zykist_(const char* name, int64_t* ivalue, size_t name_len) {
  // The consistency pass at the end can switch LOGTIM from 0 to 1 when a print level is on. The
  // bracket then pops with the 0 seen at entry and puts the 1 back, so push and pop agree.
  const ParamCall call(rid::ZYKIST, true);
  const Name n = name_copy(name, int64_t(name_len));
  int64_t v = *ivalue;
  if (tracing()) trace("ZYKIST", n, fmt::I(v, 20));
  store_error_name(n);
  if (is_blank(n)) {
    put_line(ipar(P::LUERR), int_bad_name(n, true, v));
    refuse({v});
  }
  zykdat_[dat::NAME_LEN] = v;
  int64_t out = 0;
  int_request(n, &v, &out, kSet, rid::ZYKIST);
  // Written only on a difference, so a constant passed as the argument is left alone when its
  // value is taken as it stands.
  if (v != *ivalue) *ivalue = v;  // the value stored after rounding (MAXMD, GPUBUF)
  const int64_t id = rid::ZYKIST;
  zyk__zykchk_(&id);
}

extern "C" void zykigt_(const char* name, int64_t* ivalue, size_t name_len) {
  const ParamCall call(rid::ZYKIGT, false);
  const Name n = name_copy(name, int64_t(name_len));
  store_error_name(n);
  if (is_blank(n)) {
    put_line(ipar(P::LUERR), int_bad_name(n, false, 0));
    refuse();
  }
  // OUT starts as the caller's value, so a dispatcher that stores nothing there leaves the
  // caller's word unchanged.
  int64_t v = *ivalue, out = *ivalue;
  int_request(n, &v, &out, kGet, rid::ZYKIGT);
  *ivalue = out;
  if (tracing()) trace("ZYKIGT", n, fmt::I(out, 20));
}

extern "C" void zykrst_(const char* name, const double* rvalue, size_t name_len) {
  const ParamCall call(rid::ZYKRST, false);
  const Name n = name_copy(name, int64_t(name_len));
  double v = *rvalue, out = 0.0;
  if (tracing()) trace("ZYKRST", n, fmt::E(v, 22, 15));
  store_error_name(n);
  if (is_blank(n)) {
    put_line(ipar(P::LUERR), real_bad_name(n, true, v));
    refuse();
  }
  real_request(n, &v, &out, kSet, rid::ZYKRST);
  const int64_t id = rid::ZYKRST;
  zyk__zykchk_(&id);
}

extern "C" void zykrgt_(const char* name, double* rvalue, size_t name_len) {
  const ParamCall call(rid::ZYKRGT, false);
  const Name n = name_copy(name, int64_t(name_len));
  store_error_name(n);
  if (is_blank(n)) {
    put_line(ipar(P::LUERR), real_bad_name(n, false, 0.0));
    refuse();
  }
  double v = *rvalue, out = *rvalue;
  real_request(n, &v, &out, kGet, rid::ZYKRGT);
  *rvalue = out;
  if (tracing()) trace("ZYKRGT", n, fmt::E(out, 22, 15));
}

extern "C" void zykcst_(const char* name, const char* value, size_t name_len, size_t value_len) {
  const ParamCall call(rid::ZYKCST, false);
  const Name n = name_copy(name, int64_t(name_len));
  const std::string_view v = argument(value, value_len, kMaxCharValue);
  if (tracing()) trace("ZYKCST", n, v);
  store_error_name(n);
  const bool no_name = is_blank(n), no_value = blank_text(v);
  // A missing name is reported by quoting the value, a missing value by quoting the name. With
  // both blank neither line is printed, and the run still ends with error 58.
  if (no_name || no_value) {
    const int64_t lu = ipar(P::LUERR);
    if (!no_name) put_line(lu, " WARNING: ZYKCST(" + text(n) + ",VALUE) HAS A BAD VALUE");
    if (!no_value) put_line(lu, " WARNING: ZYKCST(NAME," + std::string(v) + ") HAS A BAD NAME");
    refuse();
  }
  char field[kValueLen];
  std::memset(field, ' ', sizeof field);
  std::memcpy(field, v.data(), v.size());
  store_current_name(v);
  const int64_t len = kValueLen;
  // The bounds count from 1 and leave out blanks at both ends: two blanks, AB and a blank give 3
  // and 4. Neither search can fail, since a blank value was refused above.
  const int64_t first = int64_t(v.find_first_not_of(' ')) + 1;
  const int64_t last = int64_t(v.find_last_not_of(' ')) + 1;
  char out[kValueLen];
  int64_t outlen = 0, status = 0;
  const int64_t mode = kSet, id = rid::ZYKCST;
  Name copy = n;
  zyk__zykset_c_(copy.data(), field, &len, &first, &last, out, &outlen, &mode, &zyk_zykset_.lock,
                 &status, &id);
  zyk__zykchk_(&id);
}

extern "C" void zykcgt_(const char* name, char* value, size_t name_len, size_t value_len) {
  const ParamCall call(rid::ZYKCGT, false);
  const Name n = name_copy(name, int64_t(name_len));
  // Unlike in the other five calls, a blank name here only warns and returns: VALUE and the error
  // name field stay as they were.
  if (is_blank(n)) {
    put_line(ipar(P::LUERR),
             " WARNING: ZYKCGT(" + text(n) + ",VALUE) HAS A BAD NAME: DATA IGNORED.");
    return;
  }
  store_error_name(n);
  char field[kValueLen], out[kValueLen];
  std::memset(field, ' ', sizeof field);
  const int64_t len = kValueLen, first = 1, last = 0;
  int64_t outlen = 0, status = 0;
  const int64_t mode = kGet, id = rid::ZYKCGT;
  Name copy = n;
  zyk__zykset_c_(copy.data(), field, &len, &first, &last, out, &outlen, &mode, &zyk_zykset_.lock,
                 &status, &id);
  // Fortran assignment: VALUE's own length, blank-padded, never past its end.
  const size_t n_out = std::min(size_t(std::max<int64_t>(outlen, 0)), value_len);
  // With OUTLEN 5, a VALUE of 3 characters gets the first 3 and no blanks; one of 8 gets 5 and 3
  // blanks.
  if (value != nullptr) {
    std::memcpy(value, out, n_out);
    std::memset(value + n_out, ' ', value_len - n_out);
  }
  if (tracing()) trace("ZYKCGT", n, std::string_view(out, size_t(std::max<int64_t>(outlen, 0))));
}
