// The real parameter dispatcher: the 17 real parameters of the table and the
// name RESET, which puts back the values saved before the start-up settings.
#include <cstring>

#include "exec/text/concat.hpp"
#include "io/store/fsinfo.hpp"
#include "exec/text/format.hpp"
#include "run/params.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk::params {
namespace {

// Serves one get or set in two steps: dispatch does the work and returns an outcome, and finish
// turns that outcome into messages, the result and the status word. A value read travels through
// the caller's own value word, which finish then prints for a card or copies to out. Status
// becomes -1 once a request is closed here. It stays untouched when a value goes back to a caller
// other than a card, and when a card's name is unknown.
enum class RealOutcome { Done, Got, ReadOnly, OutOfRange, BadName, Unknown };

struct RealRequest {
  Name name;
  double* value;
  int64_t mode;
  int64_t caller;

  bool card() const { return caller == rid::ZYKSET; }
  bool set() const { return mode == kSet; }
};

std::string e22(double v) { return fmt::E(v, 22, 15); }

RealOutcome dispatch(const RealRequest& rq) {
  const std::string_view name = trim(rq.name);
  if (name == "RESET") {
    if (!rq.set()) return RealOutcome::BadName;
    const int64_t n = kNumRealParams;
    // Source first, destination second. The whole block is copied without a look at the access
    // column, so read-only parameters go back as well.
    zyk__rmove_(&zykr8_[r8::BEFORE_STARTUP], &zykr8_[r8::PARAMS], &n);
    return RealOutcome::Done;
  }
  const int k = real_param_number(name);
  if (k == 0) return RealOutcome::Unknown;
  const RealParamRow& row = kRealParams[k - 1];
  if (!rq.set()) {
    if (k == R::FREEDU || k == R::FREEDS) {
      const int64_t quiet = 0;  // survey the disks without printing, so the value is current
      zyk__fsinfo_(&quiet);
    }
    *rq.value = rpar(k);
    return RealOutcome::Got;
  }
  const double v = *rq.value;
  if (row.access == RealAccess::RO) return RealOutcome::ReadOnly;
  // The range test is negated so that a NaN, which fails both comparisons, is refused too; 0 and
  // 100 themselves pass.
  if (row.access == RealAccess::PCT && !(v >= 0.0 && v <= 100.0)) return RealOutcome::OutOfRange;
  rpar(k) = v;
  return RealOutcome::Done;
}

void finish(const RealRequest& rq, RealOutcome o, double* out, int64_t* status) {
  const int64_t lu = ipar(P::LUERR);
  const std::string call = " WARNING: ZYKRST(" + text(rq.name) + "," + e22(*rq.value);
  switch (o) {
    case RealOutcome::Got:
      if (rq.card()) {
        put_line(ipar(P::LUPR), concat(" ", text(rq.name), "=", e22(*rq.value)));
        *status = -1;
      } else {
        *out = *rq.value;
      }
      return;
    case RealOutcome::Done: *status = -1; return;
    case RealOutcome::ReadOnly:
      put_line(lu, call + ") HAS A BAD VALUE:");
      put_line(lu, " PARAMETER IS READ ONLY.  DATA IGNORED.");
      break;
    case RealOutcome::OutOfRange: put_line(lu, call + ") HAS A BAD VALUE: DATA IGNORED."); break;
    case RealOutcome::Unknown:
      if (rq.card()) return;  // the reader tries the next dispatcher
      [[fallthrough]];
    case RealOutcome::BadName:
      put_line(lu, real_bad_name(rq.name, rq.caller == rid::ZYKRST, *rq.value));
      break;
  }
  if (!rq.card()) refuse({}, {*rq.value});
  *status = -1;
}

}  // namespace
}  // namespace zyk::params

extern "C" void zyk__zykset_r_(char* name, double* value, double* out, const int64_t* mode,
                               int64_t* status, const int64_t* caller) {
  using namespace zyk::params;
  const RealRequest rq{name_copy(name, kNameLen), value, *mode, *caller};
  // The caller's buffer must be writable for kNameLen bytes; no NUL is added.
  std::memcpy(name, rq.name.data(), kNameLen);
  finish(rq, dispatch(rq), out, status);
}
