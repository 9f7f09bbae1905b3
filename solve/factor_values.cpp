// The errors of values read back from a damaged factor.
#include "solve/factor_values.hpp"

#include "exec/errors/error.hpp"
#include "zykdef.hpp"

namespace zyk::solve {

bool zero_reciprocal_kept() {
  const int64_t mzero = ipar(P::MZERO);
  // MZERO 0 gives false whatever RPIVOT holds; MZERO 1 with RPIVOT 0.5 also gives false.
  return mzero != 0 && (mzero != 1 || rpar(R::RPIVOT) == 0.0);
}

int64_t bad_pivot(int64_t eq, double r) { return raise_error(err::PIVOT, {eq, 1}, {r, 0.0, r}); }

int64_t bad_pivot(int64_t eq, const std::complex<double>& r) {
  return raise_error(err::PIVOT, {eq, 2}, {r.real(), r.imag(), 0.0, 0.0, r.real(), r.imag()});
}

Unfinished& unfinished() {
  static Unfinished u;
  return u;
}

int64_t note_unfinished(int64_t lu, int64_t eq, int64_t v) {
  // Overwrites any earlier record, so one entry at most is pending.
  unfinished() = {lu, eq, v};
  return 1;
}

int64_t raise_unfinished(int64_t first) {
  // Copied first, since the next line resets the shared record.
  const Unfinished u = unfinished();
  unfinished() = {};
  // With FIRST 5 and batch vector 2, vector 6 is reported.
  return raise_error(err::READ, {u.lu, u.eq, first - 1 + u.v, 0, readerr::NOT_FINITE}, {0.0});
}

}  // namespace zyk::solve
