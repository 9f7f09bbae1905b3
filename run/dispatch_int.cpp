// The integer parameter dispatcher: the names of the table and the set rules
// of its rows drive it; the effects of setting and the names without a word
// of their own live in the files next to this one.
#include "exec/text/concat.hpp"
#include "run/dispatch_int.hpp"

#include <algorithm>
#include <cstring>

#include "exec/text/format.hpp"
#include "exec/text/units.hpp"

namespace zyk::params {
namespace {

// Serves one get or set of an integer parameter. dispatch offers the name to pseudo_request first
// and turns to the parameter table only when that declines; table_request then reads the ipar
// word, or passes the new value through check_rule before set_with_effects stores it. Each step
// hands back an Outcome, which finish turns into a status, a result, a printed line or a warning.
bool in_bounds(const IntParamRow& r, int64_t v, bool locked) {
  int64_t lo = r.lo, hi = r.hi;
  // A LOCKREF row obeys its reference words only while locked; unlocked, just its fixed limits
  // count.
  const bool refs = r.check != SetCheck::LOCKREF || locked;
  // A reference is the index of another ipar word, 0 meaning none. It can narrow the fixed range
  // but never widen it.
  if (refs && r.loref != 0) lo = std::max(lo, ipar(r.loref));
  if (refs && r.hiref != 0) hi = std::min(hi, ipar(r.hiref));
  // This must follow the hiref step, since it replaces the upper limit altogether.
  if (r.check == SetCheck::OPENHI && ipar(P::NOOPEN) != 0) hi = NOHI;
  if (v < lo || v > hi) return false;
  // The step is the lower limit after narrowing: with 8, 24 passes and 20 fails. A limit of 0 or
  // less skips the test, which also avoids dividing by zero.
  return r.check != SetCheck::MULT || lo <= 0 || v % lo == 0;
}

// A print unit: in range, and 6 or a unit that is open.
bool unit_ok(const IntParamRow& r, int64_t v) {
  return v >= r.lo && v <= r.hi && (v == 6 || unit_is_open(v));
}

std::string list_bad_value(const IntRequest& rq) {
  const int64_t* l = rq.list;
  std::string v;
  if (trim(rq.name) == "GPUCPU")
    v = fmt::I(l[0], 10) + "," + fmt::I(l[1], 10) + ":" + fmt::I(l[2], 10);
  else
    v = fmt::I(l[0], 10) + ":" + fmt::I(l[1], 10);
  return " WARNING: ZYKIST(" + text(rq.name) + "," + v + ") HAS A BAD VALUE: DATA IGNORED.";
}

std::string bad_value_text(const IntRequest& rq) {
  const std::string_view n = trim(rq.name);
  // The list is printed for sets only; a get shows the single value.
  if (rq.set() && (n == "GPUCPU" || n == "IOMASK")) return list_bad_value(rq);
  return int_bad_value(rq.name, *rq.value);
}

Outcome dispatch(IntRequest& rq) {
  const std::string_view name = trim(rq.name);
  Outcome result;
  if (pseudo_request(name, rq, result)) return result;
  const IntParamRow* row = int_param_row(int_param_number(name));
  // A NONAME row is in the table but is answered as if it were not.
  if (row == nullptr || row->rule == SetRule::NONAME) return Outcome::Unknown;
  return table_request(*row, rq);
}

// Status, printed line or warning, and error 58 for the calls by name.
void finish(const IntRequest& rq, Outcome o, int64_t* out, int64_t* status) {
  switch (o) {
    case Outcome::Got:
      if (rq.card()) {
        put_line(ipar(P::LUPR), concat(" ", text(rq.name), "=", fmt::I(*rq.value, 20)));
        *status = -1;
      } else {
        *out = *rq.value;
      }
      return;
    // The report has already been printed, so a card adds no NAME=value line.
    case Outcome::Shown:
      if (rq.card())
        *status = -1;
      else
        *out = *rq.value;
      return;
    case Outcome::Done: *status = -1; return;
    case Outcome::BadValue: put_line(ipar(P::LUERR), bad_value_text(rq)); break;
    case Outcome::Unknown:
      // The untouched status is what lets the reader go on to the real dispatcher.
      if (rq.card()) return;  // the reader tries the next dispatcher
      [[fallthrough]];
    case Outcome::BadName:
      put_line(ipar(P::LUERR), int_bad_name(rq.name, rq.set(), *rq.value));
      break;
  }
  if (!rq.card()) {
    if (o == Outcome::BadValue || rq.set()) refuse({*rq.value});
    refuse();
  }
  *status = -1;
}

}  // namespace

Outcome check_rule(const IntParamRow& r, int64_t v, bool locked) {
  switch (r.rule) {
    case SetRule::ANY: return Outcome::Done;
    case SetRule::RO: return Outcome::BadName;
    case SetRule::ROV:
    case SetRule::START: return Outcome::BadValue;
    case SetRule::NONAME: return Outcome::Unknown;
    case SetRule::LOCK:
      // While locked, the name itself is refused, whatever the value.
      if (locked) return Outcome::BadName;
      return in_bounds(r, v, locked) ? Outcome::Done : Outcome::BadValue;
    case SetRule::UNIT: return unit_ok(r, v) ? Outcome::Done : Outcome::BadValue;
    case SetRule::RANGE: break;
  }
  return in_bounds(r, v, locked) ? Outcome::Done : Outcome::BadValue;
}

Outcome table_request(const IntParamRow& r, IntRequest& rq) {
  // A get skips the set rule, so read-only and locked parameters can still be read.
  if (!rq.set()) {
    *rq.value = ipar(r.k);
    return Outcome::Got;
  }
  const Outcome o = check_rule(r, *rq.value, rq.locked);
  if (o != Outcome::Done) return o;
  return set_with_effects(r.k, *rq.value, rq.value);
}

}  // namespace zyk::params

extern "C" void zyk__zykset_i_(char* name, int64_t* value, int64_t* out, const int64_t* list,
                               const int64_t* mode, const int64_t* lock, int64_t* status,
                               const int64_t* caller) {
  using namespace zyk::params;
  // The lock is copied as a flag, so nothing here can change the caller's word.
  IntRequest rq{name_copy(name, kNameLen), value, list, *mode, *lock != 0, *caller};
  std::memcpy(name, rq.name.data(), kNameLen);
  finish(rq, dispatch(rq), out, status);
}
