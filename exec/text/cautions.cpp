/*
 * Writes the warnings about lost pivot precision, unordered submatrix records and memory growth.
 * The real and complex entry points share two templates: one reports a pivot with the thread that
 * met it, the other a pivot and the reciprocal set in its place. Both turn magnitudes into a bit
 * count through the bits_lost functions, which end in log2_bits, and print the values with
 * value_text. Parameters that threads may change are read through the shared_ loaders.
 */
#include "exec/text/cautions.hpp"

#include <atomic>
#include <cmath>
#include <string>

#include "exec/threads/threads.hpp"
#include "exec/text/format.hpp"
#include "exec/text/report_frame.hpp"
#include "zykdef.hpp"

namespace zyk::report {
namespace {

// The bits of a double's fraction: what a zero pivot loses.
constexpr int64_t kAllBits = 52;
constexpr int64_t kFirstGpuNode = 256;
constexpr int64_t kSlabStorage = 3;

// Parameters the factoring threads may change while a caution reads them.
int64_t shared_ipar(int k) { return std::atomic_ref<int64_t>(ipar(k)).load(std::memory_order_relaxed); }
// Relaxed loads keep each value whole but give no order between parameters, so a minimum and a
// maximum read one after the other may belong to different updates.
double shared_rpar(int k) { return std::atomic_ref<double>(rpar(k)).load(std::memory_order_relaxed); }

// trunc(log2 R), log2 taken as log10 R / log10 2. A ratio without a finite
// logarithm (one that overflowed, or 0) has lost every bit.
int64_t log2_bits(double r) {
  const double b = std::trunc(std::log10(r) / std::log10(2.0));
  // Infinity and NaN must not reach the integer conversion, whose result would be undefined. A
  // finite result is not capped at 52: a ratio of 1e20 gives 66. A ratio below 1 can give a
  // negative count, as 0.2 gives -2.
  return std::isfinite(b) ? int64_t(b) : kAllBits;
}

// Width 22 just holds a sign, the leading 0., 15 digits and a four-character exponent, so finite
// values do not turn into asterisks.
std::string value_text(double v) { return fmt::E(v, 22, 15); }
std::string value_text(const std::complex<double>& v) {
  return fmt::E(v.real(), 22, 15) + "," + fmt::E(v.imag(), 22, 15);
}

std::string caution_line(int64_t equation, int64_t bits) {
  return " ZYK CAUTION: PIVOT FOR EQUATION (" + fmt::I(equation, 7) + ") LOST (" + fmt::I(bits, 3) +
         ") BITS OF PRECISION.";
}

std::string thread_line(int64_t node) {
  // GPU threads are numbered from 0 after the split: node 258 prints as GPU thread 2.
  if (node < kFirstGpuNode) return " CPU THREAD.............." + fmt::I(node, 5);
  return " GPU THREAD.............." + fmt::I(node - kFirstGpuNode, 5);
}

template <class T>
int64_t pivot_caution(int entry, int64_t equation, const T& d, const T& s) {
  const int64_t node = zyk__mynode_();
  return run(entry, [&](RecordWriter& out) {
    if (shared_ipar(P::MFMAT) == kSlabStorage) {
      const double pivmin = shared_rpar(R::PIVMIN), pivmax = shared_rpar(R::PIVMAX);
      double current = 0.0;
      const int64_t bits = bits_lost_slab(std::abs(d), pivmin, pivmax, current);
      out.write({"", caution_line(equation, bits)});
      out.write({thread_line(node)});
      out.write({" MATRIX DIAGONAL (D)....." + value_text(d), " ABS(MINIMUM PIVOT)......" + value_text(pivmin),
                 " ABS(CURRENT PIVOT)......" + value_text(current),
                 " ABS(MAXIMUM PIVOT)......" + value_text(pivmax)});
      return;
    }
    const T pivot = d + s;
    out.write({"", caution_line(equation, bits_lost(std::abs(d), std::abs(pivot)))});
    out.write({thread_line(node)});
    out.write({" MATRIX DIAGONAL (D)....." + value_text(d), " SUM ADDED (S)..........." + value_text(s),
               " PIVOT (D+S)............." + value_text(pivot)});
  });
}

template <class T>
int64_t replaced_pivot_caution(int entry, int64_t equation, const T& d, const T& s, const T& r) {
  return run(entry, [&](RecordWriter& out) {
    const T pivot = d + s;
    out.write({caution_line(equation, bits_lost_replaced(std::abs(d), std::abs(pivot))),
               " MATRIX DIAGONAL (D)....." + value_text(d), " SUM ADDED (S)..........." + value_text(s),
               " PIVOT (D+S)............." + value_text(pivot), " PIVOT RECIPROCAL SET TO." + value_text(r)});
  });
}

}  // namespace

int64_t bits_lost(double diag, double pivot) {
  return (pivot > 0 && diag > 0) ? log2_bits(diag / pivot) : kAllBits;
}

int64_t bits_lost_replaced(double diag, double pivot) {
  // The pivot is tested first, so a zero pivot on a zero diagonal still counts as 52 bits.
  if (!(pivot > 0)) return kAllBits;
  return diag > 0 ? log2_bits(diag / pivot) : 0;
}

int64_t bits_lost_slab(double diag, double pivmin, double pivmax, double& current) {
  current = diag;
  // Written as a negated test so that a NaN also takes this exit; CURRENT then keeps DIAG itself.
  if (!(diag > 0)) return kAllBits;
  // The pivot is stored as its reciprocal: the bits lost are those of the
  // larger of its distances from the smallest and the largest pivot.
  current = 1.0 / diag;
  // With DIAG 0.5, PIVMIN 0.001 and PIVMAX 4, CURRENT is 2, the two ratios are 2000 and 2, and the
  // larger gives 10 bits.
  const double below = current / pivmin, above = pivmax / current;
  return log2_bits(below > above ? below : above);
}

}  // namespace zyk::report

using namespace zyk;
using namespace zyk::report;

extern "C" {

int64_t zyk__prt27_(const int64_t* equation, const double* d, const double* s) {
  return pivot_caution(27, *equation, *d, *s);
}

int64_t zyk__prt28_(const int64_t* equation, const std::complex<double>* d, const std::complex<double>* s) {
  return pivot_caution(28, *equation, *d, *s);
}

int64_t zyk__prt29_(const int64_t* equation, const double* d, const double* s, const double* r) {
  return replaced_pivot_caution(29, *equation, *d, *s, *r);
}

int64_t zyk__prt30_(const int64_t* equation, const std::complex<double>* d, const std::complex<double>* s,
                    const std::complex<double>* r) {
  return replaced_pivot_caution(30, *equation, *d, *s, *r);
}

int64_t zyk__prt36_(const int64_t* file) {
  const int64_t n = *file;
  return run(36, [&](RecordWriter& out) {
    out.write({" ZYK WARNING:",
               "    RECORDS ON SUBMATRIX FILE" + fmt::I(n, 5) + " ARE NOT ORDERED BY" +
                   "    INCREASING LOWEST EQUAION NUMBER.",
               "    EXCESSIVE I/O MAY RESULT."});
  });
}

int64_t zyk__prt59_(const int64_t* requested) {
  const int64_t n = *requested;
  return run(59, [&](RecordWriter& out) {
    // The initial setting comes from the data area zykdat_ at the time of the write; only the
    // requested size is passed in.
    out.write({"", "", " ZYK WARNING:", "    YOU ARE INCREASING MEMORY BEYOND INITIAL VALUE.",
               "    PAGE FAULTS MIGHT OCCUR.", "    MEMORY CURRENTLY REQUESTED (R*8 WORDS).....=" + fmt::I(n, 10),
               "    INITIAL MEMORY SETTING     (R*8 WORDS).....=" + fmt::I(zykdat_[dat::MAXMD_LASTSTART], 10),
               ""});
  });
}

}  // extern "C"
