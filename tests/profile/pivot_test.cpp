// The pivot step: the pivot tests of real and complex pivots over a table of
// cases, each run on the parent and on CPU worker 3 (messages, result,
// reciprocal, statistics and the error record), the sign runs, the bad-pivot
// action, the diagonal steps and the thread named in the error tail.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "exec/threads/dispatch.hpp"
#include "profile/pivot.hpp"
#include "exec/text/format.hpp"
#include "exec/text/report_frame.hpp"
#include "tests/exec/exec_fixture.hpp"
#include "zykdef.hpp"

using namespace zyk;
using cplx = std::complex<double>;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int64_t kEq = 7;
// Most reciprocals in the tables have a magnitude between these two, so a good pivot leaves the
// range as it was. A reciprocal of 2^30 or 2^40 lies above 4.0 and has to show up as the new
// PIVMAX.
constexpr double kMinAtEntry = 0.25, kMaxAtEntry = 4.0;  // the pivot range before each case
const double k30 = std::ldexp(1.0, 30), k40 = std::ldexp(1.0, 40);

// Compares bit patterns, so +0 and -0 differ and a NaN equals only a NaN with the same sign and
// payload.
bool same(double x, double y) { return std::bit_cast<uint64_t>(x) == std::bit_cast<uint64_t>(y); }
bool same(cplx x, cplx y) { return same(x.real(), y.real()) && same(x.imag(), y.imag()); }
// Equal, or both not a number (the sign and payload of a NaN are not kept).
bool alike(double x, double y) { return (std::isnan(x) && std::isnan(y)) || x == y; }
bool alike(cplx x, cplx y) { return alike(x.real(), y.real()) && alike(x.imag(), y.imag()); }

// The registered user pivot routines (ids 140, 141): they keep their
// arguments and store a reciprocal of their own.
struct UserCall {
  int64_t eq = 0;
  // Copies of the arguments, widened to complex so that one record serves both routines. RECIP is
  // kept as an address because the test checks which word was handed over, not just its contents.
  cplx diag, sum;
  void* recip = nullptr;
  int calls = 0;
};
UserCall g_user;
constexpr double kUserRecip = 0.125;
void user_real(int64_t* eq, double* diag, double* sum, double* recip) {
  // The right side is built before g_user is assigned, so the count still reads the previous
  // calls. The values are copied before the reciprocal is stored, since RECIP can be the word that
  // held the diagonal.
  g_user = {*eq, *diag, *sum, recip, g_user.calls + 1};
  *recip = kUserRecip;
}
void user_complex(int64_t* eq, cplx* diag, cplx* sum, cplx* recip) {
  g_user = {*eq, *diag, *sum, recip, g_user.calls + 1};
  *recip = {kUserRecip, -kUserRecip};
}

// Parameters of a case (the defaults of a factorization, thresholds 2^26
// and 2^39).
struct Params {
  // In the tables a zero pivot ends in error 33 with MZERO 0, takes RPIVOT as its reciprocal with
  // 1, and goes to the user routine with 2. IPRF 0 silences the caution lines.
  int64_t mzero = 0, mposdf = 0, iprf = 2, mfmat = 1, iprdbg = 0;
  double pivlow = 0.0, rpivot = 0.0;
  double pivmin = kMinAtEntry, pivmax = kMaxAtEntry;
};

// Expected messages: every line of the output in order (exact), or lines
// that must appear in it (contains). In the lines, "@N" stands for the node
// in 4 characters, "@D" and "@S" for the addresses of DIAG and S in 17, and
// a line "@TAIL" for the two lines of the error tail.
template <class T>
struct Case {
  const char* name;
  T diag, s;
  Params p;
  int64_t result, nerror;
  T recip;                      // the reciprocal left in DIAG's word
  std::vector<std::string> lines;
  bool exact = true;
  // In the failing rows this is the value left in DIAG's word: the whole word for a real pivot,
  // its imaginary part for a complex one. For example, {1.0, 2.0} left in DIAG goes with 2.0 here.
  double special = 0.0;         // error word 518 when the test fails
  int64_t numscg = 0;           // NUMSCG after the case, from 0
  double pivmin = kMinAtEntry, pivmax = kMaxAtEntry;  // after the case
};

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a replacement that contains FROM is not
  // replaced again. FROM must not be empty, or the loop would find a match at every step and never
  // end.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

std::string address(const void* p) { return fmt::I(static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)), 17); }

// Turns one expected line into the text that should be printed, with its newline. The tail is
// built with the library's own formatters, so the tables check that it appears with the right
// node; its wording is compared with literals in ErrorTailNamesTheThread.
std::string expand(const std::string& line, int64_t node, const void* diag, const void* s) {
  if (line == "@TAIL")
    return report::list_line("XXCDIV: MYNODE=", node) + "\n" + pivot::found_by_line(node, kEq) + "\n";
  const std::string n = replace_all(line, "@N", fmt::I(node, 4));
  return replace_all(replace_all(n, "@D", address(diag)), "@S", address(s)) + "\n";
}

// One pivot test with DIAG's word as RECIP, as the column kernels call it.
template <class T>
struct Call {
  // DIAG is input and output at once: the test overwrites it with the reciprocal, or leaves it
  // unchanged on some errors. Whoever needs the original diagonal afterwards must take it from the
  // case.
  T diag, s;
  int64_t eq, result;
};
// These overloads choose the real or the complex test by the type of the call, which lets
// call_task be one template whose single pointer argument suits the task interface.
void call_test(Call<double>* c) { c->result = zyk__rscdiv_(&c->diag, &c->s, &c->diag, &c->eq); }
void call_test(Call<cplx>* c) { c->result = zyk__cscdiv_(&c->diag, &c->s, &c->diag, &c->eq); }
template <class T>
void call_task(Call<T>* c) {
  call_test(c);
}

class PivotTest : public zyk_test::Started {
 protected:
  void SetUp() override {
    // Four tasks are needed because check() runs its worker cases as task 4, which is node 3.
    start(4);
    zykdat_[dat::USER_ENTRY + 7] = reinterpret_cast<int64_t>(&user_real);     // id 140
    zykdat_[dat::USER_ENTRY + 8] = reinterpret_cast<int64_t>(&user_complex);  // id 141
    // A loss of 30 bits falls between the two thresholds and only draws a caution, while a loss of
    // 40 bits exceeds the second and makes the pivot fail.
    zykdr8_[dr8::PIVOT_CAUTION] = std::ldexp(1.0, 26);
    zykdr8_[dr8::PIVOT_ZERO] = std::ldexp(1.0, 39);
  }

  static void set(const Params& p) {
    ipar(P::MZERO) = p.mzero;
    ipar(P::MPOSDF) = p.mposdf;
    ipar(P::IPRF) = p.iprf;
    ipar(P::MFMAT) = p.mfmat;
    ipar(P::IPRDBG) = p.iprdbg;
    rpar(R::PIVLOW) = p.pivlow;
    rpar(R::RPIVOT) = p.rpivot;
    rpar(R::PIVMIN) = p.pivmin;
    rpar(R::PIVMAX) = p.pivmax;
    // Counters, error record and user-call record outlive a test call, so they are cleared here.
    // Without this, the check that KIND stays 0 on success would see the record of an earlier
    // failing case.
    ipar(P::NUMSCG) = 0;
    ipar(P::NERROR) = 0;
    zykdat_[pivrec::EQUATION] = zykdat_[pivrec::KIND] = 0;
    g_user = {};
  }

  // Runs the case on NODE (0 the parent, 3 the worker of task 4) and checks
  // everything it leaves.
  template <class T>
  void check(const Case<T>& c, int64_t node) {
    SCOPED_TRACE(testing::Message() << c.name << (node == 0 ? " on the parent" : " on CPU thread 3"));
    set(c.p);
    // The result starts at -1, which no case expects, so a task that never ran cannot pass for a
    // success.
    Call<T> call{c.diag, c.s, kEq, -1};
    testing::internal::CaptureStdout();
    if (node == 0) {
      call_task(&call);
    } else {
      // Tasks count from 1 and nodes from 0, hence the added one. The other number is the count of
      // arguments passed on to the task.
      const int64_t task = node + 1, one = 1;
      zyk__par_(&task, &one, reinterpret_cast<zyk_task_t>(&call_task<T>), &call);
      zyk__run_();
      // The call record lives on this stack frame and the worker writes to it and to stdout, so
      // the wait must come before the capture ends and before any field is read.
      zyk__sync_();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(call.result, c.result);
    EXPECT_EQ(ipar(P::NERROR), c.nerror);
    EXPECT_TRUE(alike(call.diag, c.recip)) << "reciprocal " << call.diag;
    EXPECT_EQ(ipar(P::NUMSCG), c.numscg);
    EXPECT_EQ(rpar(R::PIVMIN), c.pivmin);
    EXPECT_EQ(rpar(R::PIVMAX), c.pivmax);
    std::string expected;
    for (const std::string& l : c.lines) {
      // The addresses are those of the words in the call record, as these are the ones the pivot
      // test received and prints.
      const std::string e = expand(l, node, &call.diag, &call.s);
      if (c.exact) {
        expected += e;
      } else {
        // The newline added by expand() is cut off, so that the line is also found when more text
        // follows it.
        EXPECT_NE(out.find(e.substr(0, e.size() - 1)), std::string::npos) << "missing: " << e << out;
      }
    }
    // With no expected lines this demands empty output, which is what the quiet cases rely on.
    if (c.exact) {
      EXPECT_EQ(out, expected);
    }
    // Written at every test: the equation and the range at entry.
    EXPECT_EQ(zykdat_[pivrec::EQUATION], kEq);
    EXPECT_EQ(zykdr8_[pivrec::PIVMIN_AT_ENTRY], c.p.pivmin);
    EXPECT_EQ(zykdr8_[pivrec::PIVMAX_AT_ENTRY], c.p.pivmax);
    if (c.nerror == 0) {
      EXPECT_EQ(zykdat_[pivrec::KIND], 0);
      return;
    }
    const bool real = std::is_same_v<T, double>;
    EXPECT_EQ(zykdat_[pivrec::KIND], real ? 1 : 2);
    // Taken from the case, because the diagonal in the call record may already hold the
    // reciprocal.
    const T values[3] = {c.diag, c.s, c.diag + c.s};
    for (int k = 0; k < 3; ++k) {
      // The three values lie one after the other, one word each for real pivots and two for
      // complex ones, so the second complex value starts at the third word.
      const double* w = &zykdr8_[pivrec::VALUES + k * (real ? 1 : 2)];
      T v;
      if constexpr (std::is_same_v<T, double>) v = w[0];
      else v = {w[0], w[1]};
      EXPECT_TRUE(same(v, values[k]) || alike(v, values[k])) << "error value " << k + 1;
    }
    EXPECT_TRUE(alike(zykdr8_[pivrec::SPECIAL], c.special)) << "word 518 " << zykdr8_[pivrec::SPECIAL];
  }
};

const std::string kSmall = " RSCDIV:@N: Small or zero pivot for equation         7";
// There is no complex twin of this line: the complex table expects a pivot of -2 to be accepted
// under MPOSDF.
const std::string kNegative = " RSCDIV:@N: Negative pivot found for equation         7";
const std::string kSmallC = " CSCDIV:@N: Small or zero pivot for equation         7";
const std::vector<std::string> kHeading = {"", " XXCDIV: Pivot exit test",
                                           " Testing error messages and setting NERROR to 33",
                                           " ZYK Parameter IPRDBG included     131072"};

std::vector<std::string> with_heading(std::vector<std::string> lines) {
  lines.insert(lines.begin(), kHeading.begin(), kHeading.end());
  return lines;
}

// The pivot under test is DIAG + S. The expected NUMSCG is 1 after a positive pivot and -1 after a
// negative or zero one, but stays 0 where the test stops on a NaN, on MPOSDF or in the message
// test.
std::vector<Case<double>> real_cases() {
  Params mzero1, mzero1_quiet, mzero2, mposdf, quiet, pivlow, slab, debug;
  mzero1.mzero = 1;
  mzero1.rpivot = 0.5;
  mzero1_quiet = mzero1;
  mzero1_quiet.iprf = 0;
  mzero2.mzero = 2;
  // With MPOSDF set, a zero pivot gives error 20 instead of 33 and DIAG keeps its value. The NaN
  // diagonal case uses the same parameters and still expects 33, so the NaN test has to come
  // first.
  mposdf.mposdf = 1;
  quiet.iprf = 0;
  // The case computes 1.0 - 0.5 = 0.5, exactly PIVLOW, and expects a failure, so the bound itself
  // counts as too small.
  pivlow.pivlow = 0.5;
  slab.mfmat = 3;
  // An inverted range, as before any pivot: the first reciprocal must become both ends, here 2^30
  // for PIVMIN and PIVMAX alike. The same loss of bits that draws a caution in the default case is
  // expected to print nothing here.
  slab.pivmin = 1e300;
  slab.pivmax = 0.0;
  // The message test prints its messages and fails with 33 although the pivot, 1.5 - 0.5 = 1.0, is
  // good. The NaN lines therefore show the bits of ordinary numbers, such as 3FF8000000000000 for
  // 1.5.
  debug.iprdbg = pivot::kMessageTest;
  // Both sums with 1.0 are exact in double: 1 - (1 - 2^-30) = 2^-30, whose reciprocal is exactly
  // 2^30, so the tests can compare for equality. The second gives 2^40, which enters PIVMAX even
  // though that pivot fails.
  const double tiny = -(1.0 - std::ldexp(1.0, -30)), tinier = -(1.0 - std::ldexp(1.0, -40));
  const std::string caution30 = " ZYK CAUTION: PIVOT FOR EQUATION (      7) LOST ( 30) BITS OF PRECISION.";
  return {
      {"zero pivot", 1.0, -1.0, {}, 1, 33, kInf, {kSmall, "@TAIL"}, true, kInf, -1},
      {"zero pivot replaced", 1.0, -1.0, mzero1, 0, 0, 0.5,
       {" ZYK CAUTION: PIVOT FOR EQUATION (      7) LOST ( 52) BITS OF PRECISION.",
        " PIVOT RECIPROCAL SET TO. 0.500000000000000E+00"},
       false, 0, -1},
      {"zero pivot replaced quietly", 1.0, -1.0, mzero1_quiet, 0, 0, 0.5, {}, true, 0, -1},
      {"zero pivot to the user routine", 1.0, -1.0, mzero2, 0, 0, kUserRecip, {}, true, 0, -1},
      {"negative pivot", 1.0, -3.0, {}, 0, 0, -0.5, {}, true, 0, -1},
      {"negative pivot under MPOSDF", 1.0, -3.0, mposdf, 1, 20, 1.0, {kNegative, "@TAIL"}, true, 1.0, 0},
      {"zero pivot under MPOSDF", 1.0, -1.0, mposdf, 1, 20, 1.0, {kNegative, "@TAIL"}, true, 1.0, 0},
      {"30 bits lost", 1.0, tiny, {}, 0, 0, k30, {caution30}, false, 0, 1, kMinAtEntry, k30},
      {"30 bits lost quietly", 1.0, tiny, quiet, 0, 0, k30, {}, true, 0, 1, kMinAtEntry, k30},
      {"40 bits lost", 1.0, tinier, {}, 1, 33, k40, {kSmall, "@TAIL"}, true, k40, 1, kMinAtEntry, k40},
      {"zero diagonal", 0.0, 3.0, {}, 0, 0, 1.0 / 3.0, {}, true, 0, 1},
      {"at PIVLOW", 1.0, -0.5, pivlow, 1, 33, 2.0, {kSmall, "@TAIL"}, true, 2.0, 1},
      {"NaN diagonal", kNaN, 1.0, mposdf, 1, 33, kNaN,
       {" RSCDIV:@N: D NaN value=7FF8000000000000 at address@D for equation         7", "@TAIL"}, true, kNaN, 0},
      {"NaN sum", 1.0, kNaN, {}, 1, 33, 1.0,
       {" RSCDIV:@N: S NaN value=7FF8000000000000 at address@S for equation         7", "@TAIL"}, true, 1.0, 0},
      {"infinity minus infinity", kInf, -kInf, {}, 1, 33, kNaN, {kSmall, "@TAIL"}, true, kNaN, -1},
      {"infinite diagonal", kInf, 1.0, {}, 1, 33, 0.0, {kSmall, "@TAIL"}, true, 0.0, 1},
      {"slab storage, first pivot", 1.0, tiny, slab, 0, 0, k30, {}, true, 0, 1, k30, k30},
      {"message test", 1.5, -0.5, debug, 1, 33, 1.5,
       with_heading({" RSCDIV:@N,D(     7)= 0.1500000000E+01: S=-0.5000000000E+00", kNegative, kSmall,
                     " RSCDIV:@N: D NaN value=3FF8000000000000 at address@D for equation         7",
                     " RSCDIV:@N: S NaN value=BFE0000000000000 at address@S for equation         7", "@TAIL"}),
       true, 1.5, 0},
  };
}

// NUMSCG is left at its default of 0 in each row, since complex pivots do not touch it. Rows that
// omit the exact flag demand that the output match completely.
std::vector<Case<cplx>> complex_cases() {
  Params mzero1, mzero2, mposdf, debug;
  mzero1.mzero = 1;
  // A complex replacement takes RPIVOT in both parts, so the expected reciprocal is (0.5, 0.5),
  // not (0.5, 0).
  mzero1.rpivot = 0.5;
  mzero2.mzero = 2;
  mposdf.mposdf = 1;
  debug.iprdbg = pivot::kMessageTest;
  // The expected reciprocal of a complex zero is NaN in both parts; alike() ignores their signs
  // and payloads.
  const cplx nan_nan(kNaN, kNaN);
  const cplx tiny(-(1.0 - std::ldexp(1.0, -30)), 0.0);
  return {
      {"zero pivot", {1.0, 0.5}, {-1.0, -0.5}, {}, 1, 33, nan_nan, {kSmallC, "@TAIL"}, true, kNaN},
      {"one", {1.0, 0.0}, {0.0, 0.0}, {}, 0, 0, {1.0, 0.0}, {}, true},
      {"one plus i", {2.0, 3.0}, {-1.0, -2.0}, {}, 0, 0, {0.5, -0.5}, {}, true, 0, 0, kMinAtEntry, kMaxAtEntry},
      {"zero pivot replaced", {1.0, 0.5}, {-1.0, -0.5}, mzero1, 0, 0, {0.5, 0.5},
       {" PIVOT RECIPROCAL SET TO. 0.500000000000000E+00, 0.500000000000000E+00"}, false},
      {"zero pivot to the user routine", {1.0, 0.5}, {-1.0, -0.5}, mzero2, 0, 0, {kUserRecip, -kUserRecip}, {}},
      {"negative pivot under MPOSDF", {1.0, 0.0}, {-3.0, 0.0}, mposdf, 0, 0, {-0.5, 0.0}, {}},
      {"30 bits lost", {1.0, 0.0}, tiny, {}, 0, 0, {k30, 0.0},
       {" ZYK CAUTION: PIVOT FOR EQUATION (      7) LOST ( 30) BITS OF PRECISION."}, false, 0, 0, kMinAtEntry,
       k30},
      {"NaN imaginary diagonal", {1.0, kNaN}, {1.0, 0.0}, {}, 1, 33, {1.0, kNaN},
       {" CSCDIV:@N: D NaN value=(3FF0000000000000,7FF8000000000000) at address@D for equation         7",
        "@TAIL"},
       true, kNaN},
      {"NaN real sum", {1.0, 2.0}, {kNaN, 0.0}, {}, 1, 33, {1.0, 2.0},
       {" CSCDIV:@N: S NaN value=(7FF8000000000000,               0) at address@S for equation         7",
        "@TAIL"},
       true, 2.0},
      {"infinite diagonal", {kInf, 0.0}, {1.0, 0.0}, {}, 1, 33, {0.0, -0.0}, {kSmallC, "@TAIL"}, true, 0.0},
      {"message test", {1.5, 0.25}, {-0.5, 0.0}, debug, 1, 33, {1.5, 0.25},
       with_heading({" CSCDIV:@N: D(     7)=( 0.1500000000E+01, 0.2500000000E+00); S=(-0.5000000000E+00,"
                     " 0.0000000000E+00)",
                     kSmallC,
                     " CSCDIV:@N: D NaN value=(3FF8000000000000,3FD0000000000000) at address@D for equation"
                     "         7",
                     " CSCDIV:@N: S NaN value=(BFE0000000000000,               0) at address@S for equation"
                     "         7",
                     "@TAIL"}),
       true, 0.25},
  };
}

TEST_F(PivotTest, RealPivots) {
  for (const auto& c : real_cases())
    for (int64_t node : {0, 3}) check(c, node);
}

TEST_F(PivotTest, ComplexPivots) {
  for (const auto& c : complex_cases())
    for (int64_t node : {0, 3}) check(c, node);
}

TEST_F(PivotTest, UserRoutineGetsTheEquationDiagonalSumAndReciprocalWord) {
  set(Params{.mzero = 2});
  // DIAG is passed as the reciprocal word too, so the routine must see the old diagonal, 1.0, and
  // yet receive the address of this very variable.
  double diag = 1.0, s = -1.0;
  const int64_t eq = kEq;
  EXPECT_EQ(zyk__rscdiv_(&diag, &s, &diag, &eq), 0);
  EXPECT_EQ(g_user.calls, 1);
  EXPECT_EQ(g_user.eq, kEq);
  EXPECT_EQ(g_user.diag, cplx(1.0));
  EXPECT_EQ(g_user.sum, cplx(1.0)) << "the accumulated sum -S";
  EXPECT_EQ(g_user.recip, &diag);
  EXPECT_EQ(diag, kUserRecip);

  set(Params{.mzero = 2});
  cplx cd(1.0, 0.5), cs(-1.0, -0.5);
  EXPECT_EQ(zyk__cscdiv_(&cd, &cs, &cd, &eq), 0);
  EXPECT_EQ(g_user.calls, 1);
  EXPECT_EQ(g_user.diag, cplx(1.0, 0.5));
  EXPECT_EQ(g_user.sum, cplx(1.0, 0.5));
  EXPECT_EQ(g_user.recip, &cd);
  EXPECT_EQ(cd, cplx(kUserRecip, -kUserRecip));
}

TEST_F(PivotTest, SignRunsAndPivotRange) {
  set(Params{.pivmin = 1e300, .pivmax = 0.0});
  // With S = 0 each pivot is the diagonal itself. The reciprocals have magnitudes 0.5, 0.25, 2,
  // 0.125 and 1, which gives the final range 0.125 to 2.
  const double pivots[] = {2.0, 4.0, -0.5, -8.0, 1.0};
  // The magnitude numbers the run of equal signs and the sign is that of its pivots: 2 and 4 form
  // run 1, -0.5 and -8 run 2, written -2, and 1 opens run 3.
  const int64_t runs[] = {1, 1, -2, -2, 3};
  for (int k = 0; k < 5; ++k) {
    double diag = pivots[k], s = 0.0;
    const int64_t eq = k + 1;
    ASSERT_EQ(zyk__rscdiv_(&diag, &s, &diag, &eq), 0);
    EXPECT_EQ(ipar(P::NUMSCG), runs[k]) << "pivot " << k + 1;
    EXPECT_EQ(diag, 1.0 / pivots[k]);
  }
  // |1/d| over the pivots: 0.125 .. 2.
  EXPECT_EQ(rpar(R::PIVMIN), 0.125);
  EXPECT_EQ(rpar(R::PIVMAX), 2.0);
  // The record is rewritten at each call. The range was already complete after the fourth pivot,
  // and the fifth, with reciprocal 1, lies inside it, so entry and final values agree.
  EXPECT_EQ(zykdr8_[pivrec::PIVMIN_AT_ENTRY], 0.125) << "the range before the last pivot";
  EXPECT_EQ(zykdr8_[pivrec::PIVMAX_AT_ENTRY], 2.0);
  // Complex pivots leave NUMSCG alone.
  cplx cd(-1.0, 0.0), cs(0.0, 0.0);
  const int64_t eq = 6;
  EXPECT_EQ(zyk__cscdiv_(&cd, &cs, &cd, &eq), 0);
  EXPECT_EQ(ipar(P::NUMSCG), 3);
}

TEST_F(PivotTest, BadPivotActionCalledDirectly) {
  set(Params{.iprf = 0, .rpivot = -2.0});
  ipar(P::MZERO) = 1;
  const int64_t eq = kEq;
  // The reciprocal has a word of its own here, preset to 9.0 so that a missing store would show.
  double d = 1.0, s = -1.0, r = 9.0;
  EXPECT_EQ(zyk__rscpiv_(&eq, &d, &s, &r), 0);
  EXPECT_EQ(r, -2.0);
  const cplx cd(1.0, 1.0), cs(-1.0, -1.0);
  cplx cr(9.0, 9.0);
  EXPECT_EQ(zyk__cscpiv_(&eq, &cd, &cs, &cr), 0);
  EXPECT_EQ(cr, cplx(-2.0, -2.0));
}

TEST(PivotMessages, ErrorTailNamesTheThread) {
  EXPECT_EQ(pivot::found_by_line(0, 7), "         Found by Parent, Equation=         7");
  EXPECT_EQ(pivot::found_by_line(3, 7), "         Found by CPU thread   3, Equation=         7");
  // Node 258 is reported as GPU thread 2, so 256 is taken off the node number for these threads.
  EXPECT_EQ(pivot::found_by_line(258, 12345), "         Found by GPU thread  2, Equation=     12345");
}

// The diagonal steps against plain loops.
template <class X, class R, class S>
void check_diagonal_step(S (*step)(const int64_t*, X*, const int64_t*, const R*)) {
  // A fixed seed gives the same vectors in each run, so a failure can be repeated.
  std::mt19937_64 g(5);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  auto draw = [&](auto& v) {
    if constexpr (std::is_same_v<std::decay_t<decltype(v)>, double>) v = u(g);
    else v = {u(g), u(g)};
  };
  for (const int64_t n : {0, 1, 5, 17})
    for (const int64_t inc : {1, 3}) {
      SCOPED_TRACE(testing::Message() << "N " << n << " INCX " << inc);
      // The vector reaches past the last element used, and the gaps between strided elements hold
      // random values too. The final comparison covers them all, so a store outside the N elements
      // is noticed.
      std::vector<X> x(size_t(std::max<int64_t>(n, 1) * inc + 2));
      std::vector<R> r(size_t(std::max<int64_t>(n, 1)));
      for (auto& v : x) draw(v);
      for (auto& v : r) draw(v);
      std::vector<X> want = x;
      S sum = 0.0;
      for (int64_t k = 0; k < n; ++k) {
        // The sum needs the element from before the scaling as well as the scaled one, so it is
        // saved before being overwritten.
        const X old = want[size_t(k * inc)];
        want[size_t(k * inc)] = old * r[size_t(k)];
        // A real sum over a complex vector conjugates the old value, the other cases do not. For x
        // = 1+2i and r = 0.5 the first gives 0.5 * 5 = 2.5, the second 0.5 * (1+2i)^2 = -1.5+2i.
        if constexpr (std::is_same_v<S, double> && std::is_same_v<X, cplx>)
          sum += std::real(std::conj(old) * want[size_t(k * inc)]);
        else sum += want[size_t(k * inc)] * old;
      }
      const S got = step(&n, x.data(), &inc, r.data());
      // The bound grows with the sum but stays at least 1e-14, so it also works for N = 0 and for
      // sums that nearly cancel. Exact equality is not asked, as the terms may be added in another
      // order.
      EXPECT_LE(std::abs(got - sum), 1e-14 * (1.0 + std::abs(sum)));
      for (size_t k = 0; k < x.size(); ++k) EXPECT_LE(std::abs(x[k] - want[k]), 1e-15) << "entry " << k;
    }
}

TEST(DiagonalStep, ScalesByTheReciprocalsAndSumsTheUpdate) {
  check_diagonal_step<double, double, double>(zyk__rsdiag_);
  // The Hermitian step has a complex vector but real reciprocals and a real sum; the complex
  // symmetric one below is complex throughout.
  check_diagonal_step<cplx, double, double>(zyk__chdiag_);
  check_diagonal_step<cplx, cplx, cplx>(zyk__csdiag_);
}

}  // namespace
