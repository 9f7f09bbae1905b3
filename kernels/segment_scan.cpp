// The zero count and the diagonal range. One body per scan serves the real
// and the complex data; Entry<W> says how many words an entry takes.
#include "kernels/segment_scan.hpp"

#include <algorithm>
#include <cmath>

#include "exec/calls/stack.hpp"
#include "exec/text/text.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk {
namespace {

constexpr int64_t kNanReport = 65536;  // IPRDBG: report every NaN of a counted range

// W words per entry (1 real, 2 complex).
template <int W>
bool is_zero(const double* e) {
  // Chosen at compile time, so a real scan never reads e[1], which would belong to the next entry
  // or lie past the end.
  if constexpr (W == 1) {
    return e[0] == 0.0;
  } else {
    return e[0] == 0.0 && e[1] == 0.0;
  }
}

template <int W>
double zero_count(const double* a, const int64_t* ifrow, const int64_t* icptr, int64_t j1,
                  int64_t j2, int64_t minrow, int64_t maxrow, int64_t step) {
  if (j2 < j1) return 0.0;
  const bool nan_report = (ipar(P::IPRDBG) & kNanReport) != 0;
  int64_t count = 0;
  for (int64_t j = j1; j <= j2; ++j) {
    // Strictly above the diagonal: with IFROW 3, MINROW 5, MAXROW 20 and j = 9 the rows are 5..8.
    // A column left with no rows skips the NaN search too.
    const int64_t r1 = std::max(ifrow[j - 1], minrow), r2 = std::min(maxrow, j - 1);
    if (r2 < r1) continue;
    // The row number itself, not r - 1, is added to ICPTR, and W turns entries into words: W = 2,
    // ICPTR 10, step 3, r1 = 4 gives word 2 * (10 + 12) = 44.
    const double* col = a + W * (icptr[j - 1] + step * r1);
    const int64_t rows = r2 - r1 + 1, stride = W * step;
    int64_t r = 0;
    // Eight rows per pass; the sum of the comparisons vectorises.
    for (; r + 8 <= rows; r += 8) {
      int64_t c = 0;
      for (int k = 0; k < 8; ++k) c += is_zero<W>(col + (r + k) * stride);
      count += c;
    }
    // The rows left over: of 19, two passes above take 16 and this loop 3.
    for (; r < rows; ++r) count += is_zero<W>(col + r * stride);
    if (nan_report) {
      const int64_t one = 1, kind = W;
      int64_t found = 0;
      // The step goes in entries, not words, with W passed as the kind; the count does not depend
      // on the outcome.
      zyk__nanchk_(col, &step, &one, &rows, &kind, &found);
    }
  }
  return double(count);
}

template <int W>
void diagonal_range(const double* d, int64_t n, double* dmin, double* dmax) {
  for (int64_t i = 0; i < n; ++i) {
    const double m = W == 1 ? std::fabs(d[i]) : std::hypot(d[2 * i], d[2 * i + 1]);
    // The caller must seed both bounds, which lets a range run on over several calls; N < 1 leaves
    // them as they are. Two separate tests let one entry move both, and comparisons with NaN are
    // false.
    if (*dmin > m) *dmin = m;
    if (m > *dmax) *dmax = m;
  }
}

}  // namespace
}  // namespace zyk

extern "C" {

double zyk__rszero_(const double* a, const int64_t* ifrow, const int64_t* icptr,
                    const int64_t* jcol1, const int64_t* jcol2, const int64_t* minrow,
                    const int64_t* maxrow, const int64_t* istep) {
  // Named so that it lives until the scan has returned; an unnamed temporary would end at the
  // semicolon.
  zyk::InternalCall call(zyk::rid::rszero);
  return zyk::zero_count<1>(a, ifrow, icptr, *jcol1, *jcol2, *minrow, *maxrow, *istep);
}

double zyk__cszero_(const double* a, const int64_t* ifrow, const int64_t* icptr,
                    const int64_t* jcol1, const int64_t* jcol2, const int64_t* minrow,
                    const int64_t* maxrow, const int64_t* istep) {
  zyk::InternalCall call(zyk::rid::cszero);
  return zyk::zero_count<2>(a, ifrow, icptr, *jcol1, *jcol2, *minrow, *maxrow, *istep);
}

void zyk__rsmnmx_(const double* d, const int64_t* n, double* dmin, double* dmax) {
  zyk::InternalCall call(zyk::rid::rsmnmx);
  zyk::diagonal_range<1>(d, *n, dmin, dmax);
}

void zyk__csmnmx_(const double* d, const int64_t* n, double* dmin, double* dmax) {
  zyk::InternalCall call(zyk::rid::csmnmx);
  zyk::diagonal_range<2>(d, *n, dmin, dmax);
}

}  // extern "C"
