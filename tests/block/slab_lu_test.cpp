// Slab LU with partial pivoting: the slab factor over real and complex slabs
// in both layouts against a naive LU that applies the same pivot rule (and
// against LAPACK getrf for the pivot order), the NEQSUB limit, the
// interchange count and message, the errors and their returns, the
// general-multiply route, the operation counts, the column update and
// triangular solve alone, and the row interchanges of later slabs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "block/slab.hpp"
#include "exec/errors/error.hpp"
#include "exec/threads/dispatch.hpp"
#include "exec/calls/opcount.hpp"
#include "tests/block/slab_case.hpp"
#include "tests/exec/exec_fixture.hpp"
#include "tests/oracle.hpp"
#include "zykdat.hpp"
#include "zyknamc.hpp"

using namespace zyk;
using namespace zyk_test;

extern "C" {
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void zgetrf_(const int* m, const int* n, cplx* a, const int* lda, int* ipiv, int* info);
}

namespace {

constexpr int64_t kAllEquations = 2147483647;

double magnitude(double v) { return std::fabs(v); }
double magnitude(cplx v) { return std::abs(v); }
double pivot_size(double v) { return std::fabs(v); }
double pivot_size(cplx v) { return std::fabs(v.real()) + std::fabs(v.imag()); }

template <class T>
int64_t factor(SlabStore<T>& s) {
  if constexpr (std::is_same_v<T, double>)
    return zyk__rnsbf_(&s.nfirst, &s.nlastc, &s.nlastr, s.d.data(), s.mem.data(), s.mem.data(), nullptr,
                       s.lptr.data(), s.uptr.data(), s.ipiv.data());
  else
    return zyk__cnsbf_(&s.nfirst, &s.nlastc, &s.nlastr, s.d.data(), s.mem.data(), s.mem.data(), nullptr,
                       s.lptr.data(), s.uptr.data(), s.ipiv.data());
}

// Right-looking LU of the dense matrix with the slab's pivot rule: among the
// rows below NEQSUB the first of largest magnitude, the rows taken task by
// task (the owner of row i first, then the others in task order, each in
// increasing order; NTASK tasks own blocks of NEQBLK rows in turn). Columns
// from NEQSUB on are reduced only: their trailing block is the Schur complement.
template <class T>
struct NaiveLu {
  Dense<T> w;
  std::vector<int64_t> ipiv;
  int64_t swaps = 0;

  NaiveLu(Dense<T> a, int64_t neqsub, int64_t ntask, int64_t neqblk) : w(std::move(a)) {
    const int64_t f = w.nfirst;
    auto owner = [&](int64_t r) { return ((r - f) / neqblk) % ntask; };
    for (int64_t i = f; i <= std::min(w.nlastc, neqsub - 1); ++i) {
      int64_t p = 0;
      double best = 0.0;
      for (int64_t k = -1; k < ntask; ++k) {
        const int64_t task = k < 0 ? owner(i) : k;
        if (k >= 0 && task == owner(i)) continue;
        for (int64_t r = i; r <= std::min(w.nlastr, neqsub - 1); ++r)
          if (owner(r) == task && pivot_size(w(r, i)) > best) best = pivot_size(w(r, i)), p = r;
      }
      ipiv.push_back(p);
      if (p == 0) return;
      if (p != i) {
        ++swaps;
        for (int64_t c = f; c <= w.nlastc; ++c) std::swap(w(i, c), w(p, c));
      }
      const T recip = T(1.0) / w(i, i);
      for (int64_t r = i + 1; r <= w.nlastr; ++r) w(r, i) *= recip;
      for (int64_t c = i + 1; c <= w.nlastc; ++c)
        for (int64_t r = i + 1; r <= w.nlastr; ++r) w(r, c) -= w(r, i) * w(i, c);
    }
  }
};

// The factored slab as one dense matrix like NaiveLu's: multipliers below the
// diagonal, U above it, the pivot on it (columns from NEQSUB on: the reduced
// values, D(c) the diagonal).
template <class T>
Dense<T> factored(SlabStore<T>& s, int64_t neqsub) {
  Dense<T> out(s.nfirst, s.nlastc, s.nlastr);
  for (int64_t c = s.nfirst; c <= s.nlastc; ++c)
    for (int64_t r = s.nfirst; r <= s.nlastr; ++r)
      out(r, c) = r > c ? s.l(r, c) : r < c ? s.u(r, c) : c < neqsub ? s.u(c, c) : s.d[size_t(c - 1)];
  return out;
}

template <class T>
double max_abs(const Dense<T>& a) {
  double m = 0.0;
  for (const T& x : a.v) m = std::max(m, magnitude(x));
  return m;
}

// A started run with 8 tasks and the parameters a slab factorization sets.
class SlabRun : public Started {
 protected:
  void SetUp() override {
    start(8);
    ipar(P::INVDIA) = 0;
    ipar(P::NEQSUB) = kAllEquations;
    ipar(P::IPOLLD) = 0;
    ipar(P::MZERO) = 0;
    ipar(P::IPRF) = 2;
    ipar(P::MFMAT) = 3;
    ipar(P::MAXGPU) = 0;
    ipar(P::NPIVOT) = 0;
    ipar(P::IERROR) = 0;
    ipar(P::NERROR) = 0;
    rpar(R::PIVMIN) = 1e300;
    rpar(R::PIVMAX) = 0.0;
    zykdr8_[dr8::PIVOT_CAUTION] = std::ldexp(1.0, 26);
    zykdr8_[dr8::PIVOT_ZERO] = std::ldexp(1.0, 39);
  }
};

// The layout: IJSTEP 1 or NEQBLK; NEQBIO the slab width rounded up to
// NEQBLK, plus one for the scalar path.
void layout(int64_t width, int64_t neqblk, bool blocked_rows, bool aligned) {
  ipar(P::NEQBLK) = neqblk;
  ipar(P::IJSTEP) = blocked_rows ? neqblk : 1;
  ipar(P::NEQBIO) = (width + neqblk - 1) / neqblk * neqblk + (aligned ? 0 : 1);
}

struct TypeNames {
  template <class T>
  static std::string GetName(int) {
    return std::is_same_v<T, double> ? "rn" : "cn";
  }
};
template <class T>
class SlabFactor : public SlabRun {};
using Types = testing::Types<double, cplx>;
TYPED_TEST_SUITE(SlabFactor, Types, TypeNames);

int64_t panel_tasks(int64_t rows, int64_t neqblk) {
  if (ipar(P::IPOLLD) == -1) return 1;
  return std::min(ipar(P::MAXCPU), (rows + neqblk - 1) / neqblk);
}

// Factors A in a slab of the current layout and compares with the naive LU:
// same IPIV, same factors to rounding, D = 1/pivot, U(i, i) the pivot.
template <class T>
void check_against_naive(const Dense<T>& a, int64_t neqsub) {
  SlabStore<T> s(a.nfirst, a.nlastc, a.nlastr);
  s.load(a);
  const int64_t neqbd = ipar(P::NEQBD), pivots = ipar(P::NPIVOT);
  ASSERT_EQ(factor(s), 0);
  EXPECT_EQ(ipar(P::NERROR), 0);
  EXPECT_EQ(ipar(P::NEQBD), neqbd);
  const NaiveLu<T> ref(a, neqsub, panel_tasks(a.nlastr - a.nfirst + 1, ipar(P::NEQBLK)), ipar(P::NEQBLK));
  const int64_t last = std::min(a.nlastc, neqsub - 1);
  for (int64_t i = a.nfirst; i <= last; ++i) ASSERT_EQ(s.ipiv[size_t(i - 1)], ref.ipiv[size_t(i - a.nfirst)]) << i;
  EXPECT_EQ(ipar(P::NPIVOT) - pivots, ref.swaps);
  const Dense<T> got = factored(s, neqsub);
  // Each entry after as many steps of elimination as the slab has rows.
  const int64_t rows = a.nlastr - a.nfirst + 1;
  const double scale = std::max(1.0, max_abs(ref.w));
  for (int64_t c = a.nfirst; c <= a.nlastc; ++c)
    for (int64_t r = a.nfirst; r <= a.nlastr; ++r)
      ASSERT_LE(zyk::oracle::difference_error(got(r, c), ref.w(r, c), rows, scale), zyk::oracle::kBound)
          << "row " << r << " column " << c;
  for (int64_t i = a.nfirst; i <= last; ++i)
    ASSERT_LE(magnitude(s.d[size_t(i - 1)] * s.u(i, i) - T(1.0)), 1e-14) << i;
}

struct Shape {
  int64_t cols, rows;
};

// Every layout, path, panel width, task count and wait kind for slabs of
// SHAPES.
template <class T>
void sweep(std::initializer_list<Shape> shapes) {
  unsigned seed = 1;
  for (const Shape sh : shapes)
    for (int64_t neqblk : {2, 4, 8})
      for (int layout_kind = 0; layout_kind < 3; ++layout_kind)
        for (int64_t neqbd : {int64_t(0), int64_t(2), neqblk})
          for (int64_t maxcpu : {1, 2, 3, 8})
            for (int64_t ipolld : {-1, 0, 1}) {
              SCOPED_TRACE(testing::Message() << "n " << sh.cols << " rows " << sh.rows << " NEQBLK " << neqblk
                                              << " layout " << layout_kind << " NEQBD " << neqbd << " MAXCPU "
                                              << maxcpu << " IPOLLD " << ipolld);
              layout(sh.cols, neqblk, layout_kind == 2, layout_kind != 1);
              ipar(P::NEQBD) = neqbd;
              ipar(P::MAXCPU) = maxcpu;
              ipar(P::IPOLLD) = ipolld;
              check_against_naive(random_dense<T>(1, sh.cols, sh.rows, seed++), kAllEquations);
              if (testing::Test::HasFatalFailure()) return;
            }
}

TYPED_TEST(SlabFactor, SmallSlabsMatchNaiveLu) { sweep<TypeParam>({{1, 1}, {7, 7}, {7, 20}}); }
TYPED_TEST(SlabFactor, SquareSlabMatchesNaiveLu) { sweep<TypeParam>({{64, 64}}); }
TYPED_TEST(SlabFactor, TallSlabMatchesNaiveLu) { sweep<TypeParam>({{64, 101}}); }

// Larger slabs, a slab that does not start at equation 1, and the pivot
// order of LAPACK getrf.
TYPED_TEST(SlabFactor, LargeSlabsFollowGetrf) {
  using T = TypeParam;
  struct Case {
    int64_t first, cols, rows, neqblk, neqbd, maxcpu, layout_kind;
  };
  // The last three: wide panels (an odd width, so that the halves differ)
  // over several blocks of NEQBIO rows.
  const Case cases[] = {{1, 300, 300, 8, 0, 8, 0},  {1, 300, 300, 4, 2, 3, 1},   {1, 300, 300, 8, 8, 8, 2},
                        {1, 120, 300, 4, 2, 8, 0},  {41, 100, 217, 4, 0, 2, 2},  {1, 200, 333, 64, 37, 8, 0},
                        {1, 200, 333, 64, 0, 3, 2}, {1, 160, 333, 32, 0, 8, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rows " << c.first << ".." << c.rows << " cols " << c.cols);
    layout(c.cols - c.first + 1, c.neqblk, c.layout_kind == 2, c.layout_kind != 1);
    ipar(P::NEQBD) = c.neqbd;
    ipar(P::MAXCPU) = c.maxcpu;
    const Dense<T> a = random_dense<T>(c.first, c.cols, c.rows, unsigned(c.rows + c.cols));
    check_against_naive(a, kAllEquations);
    if (c.first != 1) continue;
    Dense<T> g = a;
    const int m = int(c.rows), n = int(c.cols);
    std::vector<int> ip(static_cast<size_t>(n));
    int info = 0;
    if constexpr (std::is_same_v<T, double>) dgetrf_(&m, &n, g.v.data(), &m, ip.data(), &info);
    else zgetrf_(&m, &n, g.v.data(), &m, ip.data(), &info);
    ASSERT_EQ(info, 0);
    const NaiveLu<T> ref(a, kAllEquations, 1, c.neqblk);
    for (int i = 0; i < n; ++i) ASSERT_EQ(ref.ipiv[size_t(i)], ip[size_t(i)]) << i;
  }
}

// Ties of the largest magnitude in the first column: the owner's own
// candidate first, then the lowest task, inside a task its first row; the
// complex magnitude is |re| + |im|, not the modulus.
TYPED_TEST(SlabFactor, TiesFollowTheTaskOrder) {
  using T = TypeParam;
  struct Case {
    int64_t maxcpu, owner_tie;
    int64_t pivot;
  };
  // NEQBLK 2, 12 rows: task n of 3 owns rows 2n+1, 2n+2, 2n+7, 2n+8.
  // Column 1: row 3 (task 1) and row 4 (task 1) and row 5 (task 2) tie at 5;
  // with OWNER_TIE row 8 (task 0, the owner of row 1) ties too.
    // Two tasks: task 0 owns rows 1, 2, 5, 6, 9, 10 and keeps its row 5; eight
  // tasks (six with rows): row 8 belongs to task 3 and row 3 wins.
  const Case cases[] = {{3, 0, 3}, {3, 1, 8}, {1, 0, 3}, {1, 1, 3}, {2, 0, 5}, {2, 1, 5}, {8, 0, 3}, {8, 1, 3}};
  for (const Case& c : cases)
    for (int layout_kind = 0; layout_kind < 3; ++layout_kind) {
      SCOPED_TRACE(testing::Message() << "MAXCPU " << c.maxcpu << " owner tie " << c.owner_tie << " layout "
                                      << layout_kind);
      layout(6, 2, layout_kind == 2, layout_kind != 1);
      ipar(P::MAXCPU) = c.maxcpu;
      ipar(P::NEQBD) = 0;
      Dense<T> a = random_dense<T>(1, 6, 12, 7);
      for (int64_t r = 1; r <= 12; ++r) a(r, 1) = scalar<T>(double(r % 3) - 1.0, 0.5);
      a(3, 1) = scalar<T>(3.0, 2.0);  // |re| + |im| = 5, modulus 3.6
      a(4, 1) = scalar<T>(-5.0, 0.0);
      a(5, 1) = scalar<T>(0.0, 5.0);
      if constexpr (std::is_same_v<T, double>) a(3, 1) = 5.0, a(5, 1) = 5.0;
      a(6, 1) = scalar<T>(4.9, 0.0);  // the largest modulus, not a candidate for cn
      if constexpr (std::is_same_v<T, double>) a(6, 1) = 4.9;
      if (c.owner_tie) a(8, 1) = scalar<T>(-5.0, 0.0);
      SlabStore<T> s(1, 6, 12);
      s.load(a);
      ASSERT_EQ(factor(s), 0);
      EXPECT_EQ(s.ipiv[0], c.pivot);
      check_against_naive(a, kAllEquations);
    }
}

// NEQSUB inside the slab: the columns from NEQSUB on are neither pivoted
// nor scaled, their U rows are formed and the trailing block is the Schur
// complement; rows from NEQSUB on are never pivot rows.
TYPED_TEST(SlabFactor, NeqsubLeavesTheSchurComplement) {
  using T = TypeParam;
  for (int64_t neqsub : {1, 5, 9, 17, 24, 30})
    for (int layout_kind = 0; layout_kind < 3; ++layout_kind)
      for (int64_t neqbd : {0, 2})
        for (int64_t maxcpu : {1, 3, 8}) {
          SCOPED_TRACE(testing::Message() << "NEQSUB " << neqsub << " layout " << layout_kind << " NEQBD " << neqbd
                                          << " MAXCPU " << maxcpu);
          layout(24, 4, layout_kind == 2, layout_kind != 1);
          ipar(P::NEQBD) = neqbd;
          ipar(P::MAXCPU) = maxcpu;
          ipar(P::NEQSUB) = neqsub;
          Dense<T> a = random_dense<T>(1, 24, 40, unsigned(neqsub * 7 + maxcpu));
          a(39, 1) = scalar<T>(50.0, 50.0);  // largest, but a row past NEQSUB whenever NEQSUB <= 39
          check_against_naive(a, neqsub);
          if (testing::Test::HasFatalFailure()) return;
        }
}

// U(i, i) holds D(i) with INVDIA; without it a pivot whose reciprocal is at
// most 1e-300 stores 1e300 in the pivot's direction.
TYPED_TEST(SlabFactor, UDiagonalSlot) {
  using T = TypeParam;
  layout(6, 2, false, true);
  ipar(P::MAXCPU) = 2;
  // The spread of the pivots is no caution here.
  zykdr8_[dr8::PIVOT_CAUTION] = zykdr8_[dr8::PIVOT_ZERO] = HUGE_VAL;
  Dense<T> a = random_dense<T>(1, 6, 6, 3);
  a(2, 1) = scalar<T>(-3e301, 3e301);
  if constexpr (std::is_same_v<T, double>) a(2, 1) = -3e301;
  SlabStore<T> s(1, 6, 6);
  s.load(a);
  ASSERT_EQ(factor(s), 0);
  EXPECT_EQ(s.ipiv[0], 2);
  const T direction = a(2, 1) / std::abs(a(2, 1));
  EXPECT_LE(magnitude(s.u(1, 1) - T(1e300) * direction), 1e286);
  ipar(P::INVDIA) = 1;
  SlabStore<T> t(1, 6, 6);
  t.load(random_dense<T>(1, 6, 6, 4));
  ASSERT_EQ(factor(t), 0);
  for (int64_t i = 1; i <= 6; ++i) EXPECT_EQ(t.u(i, i), t.d[size_t(i - 1)]) << i;
}

// NPIVOT counts the interchanges; IPRF bit value 32 prints each one, nothing
// for a pivot found in row i.
TYPED_TEST(SlabFactor, InterchangesAreCountedAndPrinted) {
  using T = TypeParam;
  layout(7, 4, false, true);
  ipar(P::MAXCPU) = 1;
  ipar(P::LUPR) = 6;
  // Complex values with a non-zero imaginary part: a zero one comes out of
  // the updates as +0 or -0 depending on the BLAS kernel of the machine, and
  // the printed sign with it.
  Dense<T> a(1, 7, 7);
  for (int64_t i = 1; i <= 7; ++i) a(i, i) = scalar<T>(10.0, 1.0);
  a(7, 3) = scalar<T>(20.0, 2.0);
  for (int64_t iprf : {int64_t(2), int64_t(2 + 32)}) {
    ipar(P::IPRF) = iprf;
    ipar(P::NPIVOT) = 5;
    SlabStore<T> s(1, 7, 7);
    s.load(a);
    testing::internal::CaptureStdout();
    ASSERT_EQ(factor(s), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ipar(P::NPIVOT), 6);
    EXPECT_EQ(s.ipiv, (std::vector<int64_t>{1, 2, 7, 4, 5, 6, 7}));
    const std::string name = std::is_same_v<T, double> ? " ZYK__RNSBFS:" : " ZYK__CNSBFS:";
    const std::string ten = std::is_same_v<T, double> ? " 0.100000000000000E+02"
                                                      : " 0.100000000000000E+02, 0.100000000000000E+01";
    const std::string twenty = std::is_same_v<T, double> ? " 0.200000000000000E+02"
                                                         : " 0.200000000000000E+02, 0.200000000000000E+01";
    EXPECT_EQ(out, iprf == 2 ? ""
                             : name + " 0: Equation (     3) pivoted with (     7)\n" +
                                   "                A(     3,     3) =" + ten + "\n" +
                                   "                A(     7,     3) =" + twenty + "\n");
  }
}

// The operation count of the slab: 10 columns square 660, over 15 rows
// 1210; complex four times as much.
TYPED_TEST(SlabFactor, OperationCount) {
  using T = TypeParam;
  const double scale = std::is_same_v<T, double> ? 1.0 : 4.0;
  const int64_t id = std::is_same_v<T, double> ? rid::rnsbf : rid::cnsbf;
  ipar(P::LOGTIM) = 3;
  ipar(P::MAXCPU) = 3;
  for (const auto& [rows, ops] : {std::pair<int64_t, double>{10, 660.0}, {15, 1210.0}}) {
    layout(10, 4, false, true);
    SlabStore<T> s(1, 10, rows);
    s.load(random_dense<T>(1, 10, rows, 5));
    const double before = report::operations_total(id);
    testing::internal::CaptureStdout();
    ASSERT_EQ(factor(s), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_NEAR(report::operations_total(id) - before, scale * ops, 1e-9);
  }
}

// With GPUs configured (MAXGPU 1, the multiply kept on the CPU by IMMPCT
// 100) the earlier columns come through the general multiply in row pieces
// of NEQBIO rows, the first from row C: the same factors as the task route.
TYPED_TEST(SlabFactor, GeneralMultiplyRouteEqualsTheTaskRoute) {
  using T = TypeParam;
  layout(24, 4, false, true);
  ipar(P::NEQBD) = 2;
  ipar(P::MAXCPU) = 3;
  ipar(P::IMMPCT) = 100;
  const Dense<T> a = random_dense<T>(1, 24, 61, 11);
  SlabStore<T> cpu(1, 24, 61), gpu(1, 24, 61);
  cpu.load(a);
  gpu.load(a);
  ASSERT_EQ(factor(cpu), 0);
  ipar(P::MAXGPU) = 1;
  ASSERT_EQ(factor(gpu), 0);
  EXPECT_EQ(cpu.ipiv, gpu.ipiv);
  const Dense<T> x = factored(cpu, kAllEquations), y = factored(gpu, kAllEquations);
  for (size_t k = 0; k < x.v.size(); ++k) ASSERT_LE(magnitude(x.v[k] - y.v[k]), 1e-12) << k;
  ipar(P::MAXGPU) = 0;
}

// A pivot rejected by the pivot test (PIVLOW above it) under 4 tasks: with
// IERROR set the call returns 1 after every task has returned, with IERROR
// and NEQBD as they were, and the next slab factors normally. The rejected
// column starts a panel of one column, or lies inside a panel of eight.
TYPED_TEST(SlabFactor, RejectedPivotReturnsWithIerror) {
  using T = TypeParam;
  struct Case {
    int64_t neqblk, neqbd, column;
  };
  for (const Case c : {Case{2, 1, 9}, Case{8, 0, 11}}) {
    SCOPED_TRACE(testing::Message() << "NEQBLK " << c.neqblk << " column " << c.column);
    layout(16, c.neqblk, false, true);
    ipar(P::MAXCPU) = 4;
    ipar(P::NEQBD) = c.neqbd;
    ipar(P::IERROR) = 1;
    ipar(P::IPRF) = 0;
    rpar(R::PIVLOW) = 1e-2;
    Dense<T> a = random_dense<T>(1, 16, 32, 21);
    for (int64_t i = 1; i <= 16; ++i) a(i, i) += scalar<T>(40.0, 0.0);
    for (int64_t r = 1; r <= 32; ++r) a(r, c.column) *= 1e-5;
    SlabStore<T> s(1, 16, 32);
    s.load(a);
    const int64_t depth = zykdat_[dat::NENTRY];
    testing::internal::CaptureStdout();
    EXPECT_EQ(factor(s), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ipar(P::NERROR), err::PIVOT);
    EXPECT_EQ(zykdat_[pivrec::EQUATION], s.ipiv[size_t(c.column - 1)]) << "the pivot step is told the row brought in";
    EXPECT_EQ(ipar(P::IERROR), 1);
    EXPECT_EQ(ipar(P::NEQBD), c.neqbd);
    EXPECT_EQ(zykdat_[dat::NENTRY], depth);
    for (int t = 0; t < 8; ++t) EXPECT_EQ(zykpoll_[poll::PIVOT + t], 0) << t;
    rpar(R::PIVLOW) = 0.0;
    ipar(P::NERROR) = 0;
    check_against_naive(a, kAllEquations);
  }
}

// A slab whose rows all lie before NEQSUB has its panels factored by the
// caller alone; with NEQSUB at the last row the tasks factor them. When the
// last row is never a pivot candidate both leave the same slab storage to
// rounding, the values above the diagonal of the L part included.
TYPED_TEST(SlabFactor, BothPanelRoutesLeaveTheSameSlab) {
  using T = TypeParam;
  for (int layout_kind = 0; layout_kind < 3; ++layout_kind)
    for (int64_t neqbd : {0, 3})
      for (int64_t maxcpu : {1, 3, 8}) {
        SCOPED_TRACE(testing::Message() << "layout " << layout_kind << " NEQBD " << neqbd << " MAXCPU " << maxcpu);
        layout(24, 8, layout_kind == 2, layout_kind != 1);
        ipar(P::NEQBD) = neqbd;
        ipar(P::MAXCPU) = maxcpu;
        Dense<T> a = random_dense<T>(1, 24, 43, unsigned(7 * maxcpu + neqbd));
        for (int64_t c = 1; c <= 24; ++c) a(43, c) *= 1e-6;
        SlabStore<T> alone(1, 24, 43), tasks(1, 24, 43);
        alone.load(a);
        tasks.load(a);
        ipar(P::NEQSUB) = kAllEquations;
        ASSERT_EQ(factor(alone), 0);
        ipar(P::NEQSUB) = 43;
        ASSERT_EQ(factor(tasks), 0);
        ipar(P::NEQSUB) = kAllEquations;
        EXPECT_EQ(alone.ipiv, tasks.ipiv);
        for (size_t k = 0; k < alone.mem.size(); ++k)
          ASSERT_LE(magnitude(alone.mem[k] - tasks.mem[k]), 1e-12 * std::max(1.0, magnitude(tasks.mem[k]))) << k;
        for (size_t k = 0; k < alone.d.size(); ++k)
          ASSERT_LE(magnitude(alone.d[k] - tasks.d[k]), 1e-12 * std::max(1.0, magnitude(tasks.d[k]))) << k;
      }
}

// Without IERROR the rejected pivot ends the run; a column without a usable
// pivot (all zero, or nonzero only in NaN) ends it whatever IERROR holds.
TYPED_TEST(SlabFactor, FatalErrorsEndTheRun) {
  using T = TypeParam;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto ends = [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) == kFailureStatus; };
  layout(16, 2, false, true);
  ipar(P::MAXCPU) = 4;
  ipar(P::IPRF) = 0;
  Dense<T> a = random_dense<T>(1, 16, 32, 21);
  auto run = [](Dense<T> m) -> int {
    merge_stdout();
    SlabStore<T> s(1, 16, 32);
    s.load(m);
    factor(s);
    std::printf("returned NERROR=%ld\n", long(ipar(P::NERROR)));
    std::exit(0);
    return 0;
  };
  Dense<T> small = a;
  for (int64_t r = 1; r <= 32; ++r) small(r, 9) *= 1e-5;
  rpar(R::PIVLOW) = 1e-2;
  EXPECT_EXIT(run(small), ends, "ZYK_ERR_PIVOT");
  rpar(R::PIVLOW) = 0.0;
  Dense<T> zero = a, nan = a;
  for (int64_t r = 1; r <= 32; ++r) zero(r, 3) = 0.0, nan(r, 3) = 0.0;
  nan(20, 3) = scalar<T>(std::nan(""), 0.0);
  for (int64_t ierror : {0, 1}) {
    ipar(P::IERROR) = ierror;
    EXPECT_EXIT(run(zero), ends, "ZYK_ERR_PIVOT");
    EXPECT_EXIT(run(nan), ends, "ZYK_ERR_PIVOT");
  }
}

}  // namespace
