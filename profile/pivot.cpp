// The pivot step: diagonal steps, the pivot test with its statistics and
// messages, and the bad-pivot action. One body serves the real pivots (rs,
// rn, ch) and the complex pivots (cs, cn); Kind<T> holds what differs.
#include "exec/text/concat.hpp"
#include "profile/pivot.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "exec/host/user_routines.hpp"
#include "exec/threads/threads.hpp"
#include "exec/text/cautions.hpp"
#include "exec/text/format.hpp"
#include "exec/text/report_frame.hpp"
#include "exec/text/units.hpp"
#include "zykdef.hpp"
#include "zykkinds.hpp"

namespace zyk::pivot {
namespace {

using fmt::I;

constexpr int64_t kFirstGpuNode = 256;
constexpr int64_t kSlabStorage = 3;

// One message line, written at once whatever thread calls.
void say(const std::string& line) { unit_write(kUnitStdout, line + "\n"); }

// A real in the E17.10 form of the messages: " 0.1500000000E+01".
std::string real_text(double v) { return fmt::E(v, 17, 10); }

// The 64 bits of V in upper-case hexadecimal, right-justified in 16
// characters (no leading zeros, as the hexadecimal edit descriptor writes).
std::string hex_bits(double v) {
  char b[24];
  std::snprintf(b, sizeof b, "%16llX", static_cast<unsigned long long>(std::bit_cast<uint64_t>(v)));
  return b;
}

cplx mul(cplx a, cplx b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

template <class T>
struct Kind;

template <>
struct Kind<double> {
  static constexpr const char* tag = " RSCDIV:";
  static constexpr int64_t record_kind = 1;
  static constexpr int64_t user_routine = 140;
  static bool is_nan(double v) { return std::isnan(v); }
  static bool finite(double v) { return std::isfinite(v); }
  static double magnitude(double v) { return std::fabs(v); }
  static std::string bits(double v) { return hex_bits(v); }
  static std::string debug_line(int64_t node, int64_t eq, double diag, double s) {
    return tag + I(node, 4) + ",D(" + I(eq, 6) + ")=" + real_text(diag) + ": S=" + real_text(s);
  }
  // Error word 518 of a failure other than a small pivot.
  static double special(double diag) { return diag; }
  static double replacement(double rpivot) { return rpivot; }
  static int64_t caution(int64_t eq, const double& diag, const double& s) {
    return zyk__prt27_(&eq, &diag, &s);
  }
  static int64_t replaced(int64_t eq, const double& diag, const double& s, const double* r) {
    return zyk__prt29_(&eq, &diag, &s, r);
  }
  static void put(int& w, double v) { zykdr8_[w++] = v; }
};

template <>
struct Kind<cplx> {
  static constexpr const char* tag = " CSCDIV:";
  static constexpr int64_t record_kind = 2;
  static constexpr int64_t user_routine = 141;
  static bool is_nan(cplx v) { return std::isnan(v.real()) || std::isnan(v.imag()); }
  static bool finite(cplx v) { return std::isfinite(v.real()) && std::isfinite(v.imag()); }
  static double magnitude(cplx v) { return std::hypot(v.real(), v.imag()); }
  static std::string bits(cplx v) { return concat("(", hex_bits(v.real()), ",", hex_bits(v.imag()), ")"); }
  static std::string debug_line(int64_t node, int64_t eq, cplx diag, cplx s) {
    return tag + I(node, 4) + ": D(" + I(eq, 6) + ")=(" + real_text(diag.real()) + "," +
           real_text(diag.imag()) + "); S=(" + real_text(s.real()) + "," + real_text(s.imag()) + ")";
  }
  static double special(cplx diag) { return diag.imag(); }
  static cplx replacement(double rpivot) { return {rpivot, rpivot}; }
  static int64_t caution(int64_t eq, const cplx& diag, const cplx& s) { return zyk__prt28_(&eq, &diag, &s); }
  static int64_t replaced(int64_t eq, const cplx& diag, const cplx& s, const cplx* r) {
    return zyk__prt30_(&eq, &diag, &s, r);
  }
  static void put(int& w, cplx v) {
    zykdr8_[w++] = v.real();
    zykdr8_[w++] = v.imag();
  }
};

std::string numbered(const char* tag, int64_t node, const char* text, int64_t eq) {
  return tag + I(node, 4) + text + I(eq, 10);
}

template <class T>
std::string nan_line(int64_t node, const char* which, const T& v, const void* address, int64_t eq) {
  return Kind<T>::tag + I(node, 4) + ":" + which + Kind<T>::bits(v) + " at address" +
         I(static_cast<int64_t>(reinterpret_cast<uintptr_t>(address)), 17) + " for equation" + I(eq, 10);
}

// NUMSCG counts the runs of pivots of one sign; its sign is the latest run's.
void count_sign(bool positive) {
  int64_t& n = ipar(P::NUMSCG);
  if (positive) {
    if (n <= 0) n = 1 - n;
  } else if (n >= 0) {
    n = -n - 1;
  }
}

// The end of every failure: the thread that found it, then the record.
template <class T>
int64_t error_tail(int64_t node, int64_t eq, const T& diag, const T& s, const T& d, double special) {
  report::write_list_line("XXCDIV: MYNODE=", node);
  say(found_by_line(node, eq));
  zykdat_[pivrec::KIND] = Kind<T>::record_kind;
  int w = pivrec::VALUES;
  Kind<T>::put(w, diag);
  Kind<T>::put(w, s);
  Kind<T>::put(w, d);
  zykdr8_[pivrec::SPECIAL] = special;
  return 1;
}

template <class T>
int64_t action(int64_t eq, const T& diag, const T& s, T* recip) {
  using K = Kind<T>;
  if (ipar(P::MZERO) == 1) {
    *recip = K::replacement(rpar(R::RPIVOT));
    return ipar(P::IPRF) > 0 && K::replaced(eq, diag, s, recip) == 1 ? 1 : 0;
  }
  // The user routine sees the accumulated sum, -S. The dispatcher passes it
  // only its first four arguments, so the stop flag stays 0.
  int64_t e = eq, flag = 0;
  T d = diag, sum = -s;
  const int64_t id = K::user_routine;
  zyk__zykusr_(&id, &e, &d, &sum, recip, &flag);
  return flag != 0 ? 1 : 0;
}

template <class T>
int64_t bad_pivot(int64_t node, int64_t eq, const T& diag, const T& s, const T& d, const T& r, T* recip) {
  if (ipar(P::MZERO) != 0) return action(eq, diag, s, recip);
  ipar(P::NERROR) = err::PIVOT;
  say(numbered(Kind<T>::tag, node, ": Small or zero pivot for equation", eq));
  return error_tail(node, eq, diag, s, d, Kind<T>::magnitude(r));
}

// Every message of the test, with this call's values, then error 33.
template <class T>
int64_t message_test(int64_t node, int64_t eq, const T* diagp, const T* sp, const T& diag, const T& s,
                     const T& d) {
  using K = Kind<T>;
  say("");
  say(" XXCDIV: Pivot exit test");
  say(" Testing error messages and setting NERROR to" + I(err::PIVOT, 3));
  say(" ZYK Parameter IPRDBG included " + I(kMessageTest, 10));
  say(K::debug_line(node, eq, diag, s));
  if constexpr (std::is_same_v<T, double>)
    say(numbered(K::tag, node, ": Negative pivot found for equation", eq));
  say(numbered(K::tag, node, ": Small or zero pivot for equation", eq));
  say(nan_line(node, " D NaN value=", diag, diagp, eq));
  say(nan_line(node, " S NaN value=", s, sp, eq));
  ipar(P::NERROR) = err::PIVOT;
  return error_tail(node, eq, diag, s, d, K::special(diag));
}

template <class T>
int64_t pivot_test(const T* diagp, const T* sp, T* recip, int64_t eq) {
  using K = Kind<T>;
  const T diag = *diagp, s = *sp;  // RECIP may be DIAG's storage
  const int64_t node = zyk__mynode_();
  zykdat_[pivrec::EQUATION] = eq;
  double& pivmin = rpar(R::PIVMIN);
  double& pivmax = rpar(R::PIVMAX);
  zykdr8_[pivrec::PIVMIN_AT_ENTRY] = pivmin;
  zykdr8_[pivrec::PIVMAX_AT_ENTRY] = pivmax;
  const T d = diag + s;

  if ((ipar(P::IPRDBG) & kMessageTest) != 0) return message_test(node, eq, diagp, sp, diag, s, d);
  if (K::is_nan(diag) || K::is_nan(s)) {
    const bool in_diag = K::is_nan(diag);
    ipar(P::NERROR) = err::PIVOT;
    say(in_diag ? nan_line(node, " D NaN value=", diag, diagp, eq)
                : nan_line(node, " S NaN value=", s, sp, eq));
    return error_tail(node, eq, diag, s, d, K::special(diag));
  }
  if constexpr (std::is_same_v<T, double>) {
    const bool positive = d > 0;  // a d that is not a number is not positive
    if (!positive && ipar(P::MPOSDF) != 0) {
      ipar(P::NERROR) = err::POSDEF;
      say(numbered(K::tag, node, ": Negative pivot found for equation", eq));
      return error_tail(node, eq, diag, s, d, K::special(diag));
    }
    count_sign(positive);
  }

  const T r = reciprocal(d);
  *recip = r;
  // A d or 1/d that is not finite (an infinite DIAG or S, or their difference)
  // would spread infinities or not-a-numbers through the factor: it is as bad
  // as a zero pivot, and leaves PIVMIN and PIVMAX alone like one.
  if (K::magnitude(d) <= rpar(R::PIVLOW) || !K::finite(d) || !K::finite(r))
    return bad_pivot(node, eq, diag, s, d, r, recip);
  const double a = K::magnitude(r);
  if (a < pivmin) pivmin = a;
  if (a > pivmax) pivmax = a;
  // Growth: in slab storage the spread of |1/d| against the range so far;
  // otherwise |DIAG/d|, the factor by which elimination shrank the diagonal
  // (its base-2 logarithm is the number of bits lost).
  const double g = ipar(P::MFMAT) == kSlabStorage ? std::max(a / pivmin, pivmax / a) : K::magnitude(diag * r);
  if (g < zykdr8_[dr8::PIVOT_CAUTION]) return 0;
  if (g >= zykdr8_[dr8::PIVOT_ZERO]) return bad_pivot(node, eq, diag, s, d, r, recip);
  return ipar(P::IPRF) > 0 && K::caution(eq, diag, s) == 1 ? 1 : 0;
}

// Eight running sums of a contiguous column, so that the additions do not
// wait on one another (the sum may be taken in any order).
double contiguous_step(int64_t n, double* x, const double* r) {
  typedef double v4 __attribute__((vector_size(32)));
  v4 s0 = {}, s1 = {};
  int64_t k = 0;
  for (; k + 8 <= n; k += 8) {
    v4 a0, a1, r0, r1;
    std::memcpy(&a0, x + k, sizeof a0);
    std::memcpy(&a1, x + k + 4, sizeof a1);
    std::memcpy(&r0, r + k, sizeof r0);
    std::memcpy(&r1, r + k + 4, sizeof r1);
    const v4 b0 = a0 * r0, b1 = a1 * r1;
    std::memcpy(x + k, &b0, sizeof b0);
    std::memcpy(x + k + 4, &b1, sizeof b1);
    s0 += b0 * a0;
    s1 += b1 * a1;
  }
  const v4 t = s0 + s1;
  double sum = (t[0] + t[1]) + (t[2] + t[3]);
  for (; k < n; ++k) {
    const double old = x[k];
    x[k] = old * r[k];
    sum += x[k] * old;
  }
  return sum;
}

}  // namespace

double diagonal_step(int64_t n, double* x, int64_t incx, const double* r) {
  if (incx == 1) return contiguous_step(n, x, r);
  double sum = 0.0;
  for (int64_t k = 0; k < n; ++k) {
    double& v = x[k * incx];
    const double old = v;
    v = old * r[k];
    sum += v * old;
  }
  return sum;
}

double diagonal_step(int64_t n, cplx* x, int64_t incx, const double* r) {
  double sum = 0.0;
  for (int64_t k = 0; k < n; ++k) {
    cplx& v = x[k * incx];
    const double re = v.real(), im = v.imag();
    v = {r[k] * re, r[k] * im};
    sum += r[k] * (re * re + im * im);
  }
  return sum;
}

cplx diagonal_step(int64_t n, cplx* x, int64_t incx, const cplx* r) {
  cplx sum = 0.0;
  for (int64_t k = 0; k < n; ++k) {
    cplx& v = x[k * incx];
    const cplx old = v;
    v = mul(old, r[k]);
    sum += mul(v, old);
  }
  return sum;
}

int64_t test(const double* diag, const double* s, double* recip, int64_t eq) {
  return pivot_test(diag, s, recip, eq);
}
int64_t test(const cplx* diag, const cplx* s, cplx* recip, int64_t eq) {
  return pivot_test(diag, s, recip, eq);
}

cplx reciprocal(cplx d) {
  const double re = d.real(), im = d.imag();
  if (std::fabs(re) >= std::fabs(im)) {
    const double q = im / re, t = 1.0 / (re + q * im);
    return {t, -q * t};
  }
  const double q = re / im, t = 1.0 / (im + q * re);
  return {q * t, -t};
}

std::string found_by_line(int64_t node, int64_t eq) {
  const std::string at = ", Equation=" + I(eq, 10);
  if (node == 0) return "         Found by Parent, Equation=" + I(eq, 10);
  if (node >= kFirstGpuNode) return "         Found by GPU thread" + I(node - kFirstGpuNode, 3) + at;
  return "         Found by CPU thread" + I(node, 4) + at;
}

}  // namespace zyk::pivot

using namespace zyk;
using namespace zyk::pivot;

extern "C" {

// The diagonal step of the symmetric types: entries T, pivots D.
#define ZYK_DIAG(k, K)                                                                              \
  zyk::kind::k::D zyk__##k##diag_(const int64_t* n, zyk::kind::k::T* x, const int64_t* incx,        \
                                  const zyk::kind::k::D* r) {                                       \
    return diagonal_step(*n, x, *incx, r);                                                          \
  }
ZYK_FOR_EACH_SYM_KIND(ZYK_DIAG)
#undef ZYK_DIAG

int64_t zyk__rscdiv_(const double* diag, const double* s, double* recip, const int64_t* eq) {
  return pivot_test(diag, s, recip, *eq);
}
int64_t zyk__cscdiv_(const cplx* diag, const cplx* s, cplx* recip, const int64_t* eq) {
  return pivot_test(diag, s, recip, *eq);
}

int64_t zyk__rscpiv_(const int64_t* eq, const double* diag, const double* s, double* recip) {
  return action(*eq, *diag, *s, recip);
}
int64_t zyk__cscpiv_(const int64_t* eq, const cplx* diag, const cplx* s, cplx* recip) {
  return action(*eq, *diag, *s, recip);
}

}  // extern "C"
