/*
 * Prints pivot, diagonal, zero-count and speed figures taken from the shared parameters, apart
 * from the operation counts, which the caller passes. The rates combine those counts with the
 * times in TSUB, so a progress line has to fill it first. write_rates takes its reading as an
 * argument and does not fetch TSUB itself.
 */
#include "exec/text/factor_stats.hpp"

#include <cmath>
#include <string>

#include "exec/text/format.hpp"
#include "exec/calls/opcount.hpp"
#include "zykdef.hpp"

namespace zyk::report {
namespace {

using fmt::E;
using fmt::F;

// A ratio that is 0 when its divisor is not positive.
double ratio(double a, double b) { return b > 0 ? a / b : 0.0; }

std::string zeros_line(std::string_view label, double zeros, double terms) {
  return std::string(label) + F(zeros, 15, 0) + ", (" + fmt::I(percent(zeros, terms), 3) + ") percent";
}

}  // namespace

int64_t percent(double part, double whole) {
  if (!(whole > 0)) return 0;
  // Truncates rather than rounds: 259 zeros in 1000 terms make 25.9 and print as 25.
  const double p = std::trunc(100 * (part / whole));
  // Beyond what I3 can show (or not a number): a value that prints as
  // asterisks, never an integer conversion out of range.
  constexpr double kBeyond = 1e9;
  return std::fabs(p) < kBeyond ? int64_t(p) : int64_t(kBeyond);
}

void write_rates(RecordWriter& out, double stepops, double totops, const Tsub& t, bool gpus) {
  const double r3 = megaflops(stepops, wall_delta(t)), r4 = megaflops(totops, wall_total(t));
  if (gpus) {
    // The 43 dashes cover the 20 dashes and the two CPU fields (10 + 13) of the other layout, so
    // the wall rates stay in the same columns.
    out.write({"    Megaflops" + std::string(43, '-') + ">" + F(r3, 10, 0) + F(r4, 13, 0), ""});
    return;
  }
  const double r1 = megaflops(stepops, cpu_delta(t)), r2 = megaflops(totops, cpu_total(t));
  // Scaling is the wall rate over the CPU rate: 2400 against 1200 gives 2.00. A CPU rate that is
  // not positive gives 0 through ratio.
  out.write({"    Megaflops" + std::string(20, '-') + ">" + F(r1, 10, 0) + F(r2, 13, 0) + F(r3, 10, 0) +
                 F(r4, 13, 0),
             "    Parallel Scaling" + std::string(36, '-') + ">" + F(ratio(r3, r1), 10, 2) +
                 F(ratio(r4, r2), 13, 2),
             ""});
}

}  // namespace zyk::report

using namespace zyk;
using namespace zyk::report;

extern "C" {

int64_t zyk__prt63_() {
  return run(63, [](RecordWriter& out) {
    out.write({"    Number of pivoted equations...=" + fmt::I(ipar(P::NPIVOT), 8)});
  });
}

int64_t zyk__prt64_() {
  const double dmin = rpar(R::DIAMIN), dmax = rpar(R::DIAMAX);
  const double pmin = rpar(R::PIVMIN), pmax = rpar(R::PIVMAX);
  return run(64, [&](RecordWriter& out) {
    // The product of the two maxima is 46 wide, twice 23, so it ends under the Maximum column.
    out.write({"", "                          Minimum                Maximum    Minimum/Maximum",
               "           ======================  ===================== ==================",
               " Diagonals" + E(dmin, 23, 15) + E(dmax, 23, 15) + F(dmin / dmax, 19, 15),
               " Pivots   " + E(pmin, 23, 15) + E(pmax, 23, 15) + F(pmin / pmax, 19, 15),
               " Product  " + E(dmax * pmax, 46, 15), ""});
  });
}

int64_t zyk__prt65_() {
  const double terms = rpar(R::ATERMS);
  return run(65, [&](RecordWriter& out) {
    out.write({"", " Number of matrix terms.............=" + F(terms, 15, 0),
               zeros_line(" Number of zeros before factoring...=", rpar(R::AZEROS), terms),
               zeros_line(" Number of zeros after  factoring...=", rpar(R::FZEROS), terms)});
  });
}

int64_t zyk__prt66_(const double* stepops, const double* totops) {
  const double step = *stepops, total = *totops;
  return run(66, [&](RecordWriter& out) { write_rates(out, step, total, tsub(), ipar(P::MAXGPU) != 0); });
}

}  // extern "C"
