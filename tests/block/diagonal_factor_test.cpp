// The diagonal block factor: the dense kernel in its column and row cases
// and the driver's dense and CPU panel routes, five types, against a naive
// unpivoted factor; NEQSUB; the driver's parameter handling and operation
// count; errors (bad pivot, NaN scan, bad storage step) and their returns.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>

#include "block/diagonal.hpp"
#include "exec/errors/error.hpp"
#include "exec/threads/dispatch.hpp"
#include "exec/calls/opcount.hpp"
#include "exec/text/report_frame.hpp"
#include "tests/block/diagonal_case.hpp"
#include "tests/exec/exec_fixture.hpp"
#include "zykdat.hpp"
#include "zyknamc.hpp"

using namespace zyk;
using namespace zyk_test;

namespace {

constexpr int64_t kAllEquations = 2147483647;
constexpr int64_t kIeq = 101;

class DiagRun : public Started {
 protected:
  void SetUp() override {
    start(16);
    ipar(P::INVDIA) = 0;
    ipar(P::NEQSUB) = kAllEquations;
    ipar(P::IPOLLD) = 0;
    ipar(P::MZERO) = 0;
    ipar(P::IPRF) = 0;
    ipar(P::MFMAT) = 2;
    ipar(P::MAXGPU) = 0;
    ipar(P::NEQBD) = 0;
    ipar(P::IERROR) = 0;
    ipar(P::NERROR) = 0;
    ipar(P::IPRDBG) = 0;
    ipar(P::LOGTIM) = 0;
    rpar(R::PIVLOW) = 0.0;
    rpar(R::PIVMIN) = 1e300;
    rpar(R::PIVMAX) = 0.0;
    zykdr8_[dr8::PIVOT_CAUTION] = std::ldexp(1.0, 26);
    zykdr8_[dr8::PIVOT_ZERO] = std::ldexp(1.0, 39);
  }
};

template <class K>
class DiagFactor : public DiagRun {};
TYPED_TEST_SUITE(DiagFactor, AllKinds, KindNames);

int64_t calls(int64_t id, bool worker) {
  return zykdat_[(worker ? dat::CALLS_WORKER : dat::CALLS_PARENT) + id];
}

template <class K>
constexpr int64_t bdia_id() {
  if constexpr (std::is_same_v<K, RSt>) return rid::rsbdia;
  else if constexpr (std::is_same_v<K, RNt>) return rid::rnbdia;
  else if constexpr (std::is_same_v<K, CHt>) return rid::chbdia;
  else if constexpr (std::is_same_v<K, CSt>) return rid::csbdia;
  else return rid::cnbdia;
}
template <class K>
constexpr int64_t bbf_id() {
  return bdia_id<K>() - rid::rsbdia + rid::rsbbf;
}

// The dense kernel in the column case (column-major, LDA past N) and the row
// case (row-major, IJSTEP = LDA), all of the block factored, none of it
// (NEQSUB <= IEQ) or the part below NEQSUB inside it; INVDIA 0 and 1.
TYPED_TEST(DiagFactor, DenseKernelMatchesNaiveFactor) {
  using K = TypeParam;
  unsigned seed = 1;
  for (int64_t n : {0, 1, 2, 7, 64, 200})
    for (bool rows : {false, true})
      for (int64_t neqsub : {kAllEquations, kIeq, kIeq - 3, kIeq + n / 2, kIeq + n - 1})
        for (int64_t invdia : {0, 1}) {
          if (invdia == 1 && !K::nonsym) continue;
          SCOPED_TRACE(testing::Message() << "N " << n << (rows ? " row" : " column") << " case, NEQSUB "
                                          << neqsub << " INVDIA " << invdia);
          const int64_t nbio = n + 3;
          ipar(P::NEQSUB) = neqsub;
          ipar(P::INVDIA) = invdia;
          ipar(P::IJSTEP) = rows ? nbio : 1;
          DiagBlock<K> in = random_block<K>(n, nbio, rows ? nbio : 1, seed++), got = in;
          ASSERT_EQ(bdia(kIeq, n, got, nbio), 0);
          EXPECT_EQ(ipar(P::NERROR), 0);
          expect_factor(got, in, kIeq, neqsub, invdia != 0);
          if (neqsub <= kIeq) {
            // Nothing factored: only the diagonal slots change.
            for (int64_t c = 1; c <= n; ++c)
              for (int64_t r = 1; r <= n; ++r) {
                if (r != c) {
                  ASSERT_EQ(got.A(r, c), in.A(r, c));
                }
              }
          }
          if (testing::Test::HasFatalFailure()) return;
        }
}

// N = 1: one pivot test and no BLAS call (an unset BLAS would be reached only
// through its size checks; the counts of the pivot statistics show the one
// test).
TYPED_TEST(DiagFactor, OneEquationIsOnePivot) {
  using K = TypeParam;
  for (bool rows : {false, true}) {
    ipar(P::IJSTEP) = rows ? 4 : 1;
    DiagBlock<K> in = random_block<K>(1, 4, rows ? 4 : 1, 3), got = in;
    rpar(R::PIVMIN) = 1e300;
    ASSERT_EQ(bdia(kIeq, 1, got, 4), 0);
    const auto piv = in.d[0] + slot_part<K>(in.A(1, 1));
    EXPECT_LE(mag(got.d[0] * piv - 1.0), 1e-15);
    EXPECT_DOUBLE_EQ(rpar(R::PIVMIN), mag(got.d[0]));
  }
}

// rn, cn without INVDIA: a pivot whose reciprocal is at most 1e-300 puts
// 1e300 in B's diagonal in the pivot's direction (not an overflowing
// division, not a sign-less 1e300).
TYPED_TEST(DiagFactor, HugePivotKeepsItsDirection) {
  using K = TypeParam;
  if constexpr (K::nonsym) {
    using T = typename K::T;
    zykdr8_[dr8::PIVOT_CAUTION] = zykdr8_[dr8::PIVOT_ZERO] = HUGE_VAL;
    for (bool rows : {false, true}) {
      ipar(P::IJSTEP) = rows ? 3 : 1;
      DiagBlock<K> blk = random_block<K>(3, 3, rows ? 3 : 1, 12);
      blk.d[1] = make<typename K::D>(-3e301, 3e301);
      blk.A(2, 2) = 0.0;
      ASSERT_EQ(bdia(kIeq, 3, blk, 3), 0);
      const T d = make<T>(-3e301, 3e301);
      const T want = T(1e300) * (d / mag(d));
      EXPECT_LE(mag(blk.B(2, 2) - want), 1e286) << (rows ? "row" : "column") << " case";
    }
  }
}

// One case of the driver's CPU route.
struct RouteCase {
  int64_t nbio, n, layout, nb, neqbd, maxcpu, ipolld, invdia;
};

std::string describe(const RouteCase& c) {
  static const char* layouts[] = {"IJSTEP 1", "IJSTEP NEQBLK", "IJSTEP NEQBIO"};
  return "NEQBIO " + std::to_string(c.nbio) + " N " + std::to_string(c.n) + " " + layouts[c.layout] + " NEQBLK " +
         std::to_string(c.nb) + " NEQBD " + std::to_string(c.neqbd) + " MAXCPU " + std::to_string(c.maxcpu) +
         " IPOLLD " + std::to_string(c.ipolld) + " INVDIA " + std::to_string(c.invdia);
}

int64_t step_of(const RouteCase& c) { return c.layout == 0 ? 1 : c.layout == 1 ? c.nb : c.nbio; }

template <class K>
void check_route(const RouteCase& c, unsigned seed) {
  SCOPED_TRACE(describe(c));
  ipar(P::NEQBIO) = c.nbio;
  ipar(P::NEQBLK) = c.nb;
  ipar(P::NEQBD) = c.neqbd;
  ipar(P::IJSTEP) = step_of(c);
  ipar(P::MAXCPU) = c.maxcpu;
  ipar(P::IPOLLD) = c.ipolld;
  ipar(P::INVDIA) = c.invdia;
  DiagBlock<K> in = random_block<K>(c.n, c.nbio, step_of(c), seed), got = in;
  ASSERT_EQ(bbf(kIeq, got), 0);
  EXPECT_EQ(ipar(P::NERROR), 0);
  EXPECT_EQ(ipar(P::NEQBLK), c.nb);
  EXPECT_EQ(ipar(P::IERROR), 0);
  expect_factor(got, in, kIeq, kAllEquations, c.invdia != 0);
}

// The CPU route over the layouts, panel widths (the small kernels' width,
// also with NEQBD equal to it, which turns them off), task counts, wait
// kinds and INVDIA, for full and short blocks of order NBIO.
template <class K>
void route_sweep(int64_t nbio, unsigned seed) {
  const int64_t small = std::is_same_v<typename K::T, double> ? 4 : 2;
  const int64_t cpus[] = {1, 2, 3, 8, 16};
  int turn = int(seed);
  for (int64_t n : {nbio, nbio - 5})
    for (int64_t layout = 0; layout < 3; ++layout)
      for (int64_t nb : {small, -small, int64_t(8), int64_t(13), int64_t(32), int64_t(64)}) {
        const int64_t width = std::abs(nb);
        if (width >= nbio) continue;
        ++turn;
        const RouteCase c{nbio, n, layout, width, nb < 0 ? width : 0, cpus[turn % 5], turn % 2,
                          K::nonsym ? (turn / 2) % 2 : 0};
        check_route<K>(c, seed++);
        if (testing::Test::HasFatalFailure()) return;
      }
}

TYPED_TEST(DiagFactor, CpuRouteSmallBlocks) {
  route_sweep<TypeParam>(16, 11);
  route_sweep<TypeParam>(64, 41);
}
TYPED_TEST(DiagFactor, CpuRouteMidBlocks) { route_sweep<TypeParam>(200, 71); }

// The largest block: one width in each layout.
TYPED_TEST(DiagFactor, CpuRouteLargeBlocks) {
  using K = TypeParam;
  check_route<K>({512, 512, 0, 64, 0, 16, 0, 0}, 3);
  check_route<K>({512, 509, 1, 13, 0, 8, 1, K::nonsym ? 1 : 0}, 4);
  check_route<K>({512, 507, 2, 32, 0, 3, 0, K::nonsym ? 1 : 0}, 5);
}

// The panel width the block drivers give the factor: about three panels a
// task, never below 16, none (0) with one task, with a NEQBLK at or below
// it, or with the dense factor's NEQBLK = NEQBIO.
TEST(DriverPanelWidth, ThreePanelsATaskAtLeastSixteenWide) {
  struct Row {
    int64_t n, maxcpu, neqblk, neqbio, want;
  };
  const Row rows[] = {{810, 15, 54, 810, 18},  {1605, 15, 107, 1605, 36}, {800, 15, 54, 810, 18},
                      {100, 15, 54, 810, 16},  {1, 15, 54, 810, 16},      {810, 1, 54, 810, 0},
                      {810, 15, 810, 810, 0},  {810, 15, 27, 810, 18},    {810, 15, 18, 810, 0},
                      {810, 15, 16, 810, 0},   {192, 4, 48, 192, 16},     {193, 4, 48, 240, 17},
                      {20, 4, 4, 20, 0}};
  for (const Row& r : rows)
    EXPECT_EQ(zyk::diag::driver_panel_width(r.n, r.maxcpu, r.neqblk, r.neqbio), r.want)
        << "N " << r.n << " MAXCPU " << r.maxcpu << " NEQBLK " << r.neqblk << " NEQBIO " << r.neqbio;
}

// The CPU route at the drivers' panel width (NEQBD = the width, NEQBLK 48,
// NEQBIO 192, four tasks): orders of one and two equations, a panel less
// one, a panel, a panel and one, three panels and a short one, a block less
// one and a full block.
TYPED_TEST(DiagFactor, CpuRouteAtTheDriversPanelWidth) {
  using K = TypeParam;
  unsigned seed = 90;
  for (const int64_t n : {1, 2, 15, 16, 17, 53, 191, 192}) {
    const int64_t width = zyk::diag::driver_panel_width(n, 4, 48, 192);
    ASSERT_GE(width, 16);
    check_route<K>({192, n, 0, 48, width, 4, int64_t(seed % 2), K::nonsym ? int64_t(seed / 2 % 2) : 0}, seed);
    ++seed;
    if (testing::Test::HasFatalFailure()) return;
  }
}

// The drivers' call gives the panels their width by argument: the factor is
// the one xxBBF computes with NEQBD at that width, bit for bit, and NEQBD
// and NEQBLK are as they were after the call; a NEQBD below NEQBLK is the
// caller's width and is kept (the same factor as xxBBF with it), one of
// NEQBLK or above is replaced like 0.
TYPED_TEST(DiagFactor, DriversCallTakesThePanelWidthByArgument) {
  using K = TypeParam;
  struct Row {
    int64_t neqbd, width;  // NEQBD set, the width xxBBF must match
  };
  const int64_t nbio = 192, nb = 48, width = zyk::diag::driver_panel_width(nbio, 4, nb, nbio);
  ASSERT_EQ(width, 16);
  const Row rows[] = {{0, width}, {nb, width}, {100, width}, {24, 24}};
  unsigned seed = 190;
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "NEQBD " << r.neqbd);
    ipar(P::NEQBIO) = nbio;
    ipar(P::NEQBLK) = nb;
    ipar(P::IJSTEP) = 1;
    ipar(P::MAXCPU) = 4;
    DiagBlock<K> in = random_block<K>(nbio, nbio, 1, seed++);
    DiagBlock<K> want = in, got = in;
    ipar(P::NEQBD) = r.width;
    ASSERT_EQ(bbf(kIeq, want), 0);
    ipar(P::NEQBD) = r.neqbd;
    ASSERT_EQ(zyk::diag::driver_factor(K{}, kIeq, nbio, got.d.data(), got.a.data(), got.b.data()), 0);
    EXPECT_EQ(ipar(P::NEQBD), r.neqbd);
    EXPECT_EQ(ipar(P::NEQBLK), nb);
    EXPECT_EQ(ipar(P::NERROR), 0);
    EXPECT_TRUE(got.d == want.d && got.a == want.a && got.b == want.b);
    expect_factor(got, in, kIeq, kAllEquations, false);
  }
}

// The dense route: NEQBLK = NEQBIO, or a block reaching NEQSUB (also in the
// panel layout, addressed as it is stored); one task, no post, and a stale
// NERROR of an earlier call neither cleared nor taken for this block's.
TYPED_TEST(DiagFactor, DenseRouteFactorsInTheCallingThread) {
  using K = TypeParam;
  ipar(P::LOGTIM) = 3;  // counts the calls
  struct Case {
    int64_t nbio, nb, layout, neqsub;
  };
  const Case cases[] = {{40, 40, 0, kAllEquations}, {40, 40, 2, kAllEquations}, {40, 8, 0, kIeq + 17},
                        {40, 8, 2, kIeq + 39},      {40, 8, 1, kIeq + 17},      {37, 8, 1, kIeq + 30},
                        {40, 8, 1, kIeq}};
  unsigned seed = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "NEQBIO " << c.nbio << " NEQBLK " << c.nb << " layout " << c.layout
                                    << " NEQSUB " << c.neqsub);
    ipar(P::NEQBIO) = c.nbio;
    ipar(P::NEQBLK) = c.nb;
    const int64_t s = c.layout == 0 ? 1 : c.layout == 1 ? c.nb : c.nbio;
    ipar(P::IJSTEP) = s;
    ipar(P::MAXCPU) = 8;
    ipar(P::NEQSUB) = c.neqsub;
    ipar(P::MAXGPU) = 2;
    ipar(P::NERROR) = err::PIVOT;
    DiagBlock<K> in = random_block<K>(c.nbio, c.nbio, s, seed++), got = in;
    const int64_t tasks = calls(rid::rsbbfs, true) + calls(rid::chbbfs, true) + calls(rid::rnbbfs, true) +
                          calls(rid::csbbfs, true) + calls(rid::cnbbfs, true);
    const int64_t dense = calls(bdia_id<K>(), false);
    ASSERT_EQ(bbf(kIeq, got), 0);
    EXPECT_EQ(ipar(P::NERROR), err::PIVOT);
    EXPECT_EQ(ipar(P::MAXGPU), 2);
    EXPECT_EQ(calls(bdia_id<K>(), false), dense + 1);
    EXPECT_EQ(calls(rid::rsbbfs, true) + calls(rid::chbbfs, true) + calls(rid::rnbbfs, true) +
                  calls(rid::csbbfs, true) + calls(rid::cnbbfs, true),
              tasks);
    expect_factor(got, in, kIeq, c.neqsub, false);
  }
}

// The panel width the tasks see: NEQBD caps NEQBLK for IJSTEP 1 (not when
// NEQBLK is 4), and the caller sees its own NEQBLK after; one panel or one
// CPU means no task is posted; GPUs asked for but absent: the CPU route.
TYPED_TEST(DiagFactor, DriverSizing) {
  using K = TypeParam;
  ipar(P::LOGTIM) = 3;
  struct Case {
    int64_t n, nb, neqbd, layout, maxcpu, maxgpu;
    int64_t panels, posted;
  };
  const Case cases[] = {{24, 8, 6, 0, 8, 0, 4, 3},  {24, 8, 6, 2, 8, 0, 3, 2}, {24, 4, 2, 0, 8, 0, 6, 5},
                        {24, 8, 0, 0, 1, 0, 3, 0},  {6, 8, 0, 0, 8, 0, 1, 0},  {24, 8, 6, 0, 3, 2, 4, 2},
                        {24, 8, 0, 1, 16, 1, 3, 2}};
  unsigned seed = 9;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "N " << c.n << " NEQBLK " << c.nb << " NEQBD " << c.neqbd << " layout "
                                    << c.layout << " MAXCPU " << c.maxcpu);
    const int64_t nbio = 30, s = c.layout == 0 ? 1 : c.layout == 1 ? c.nb : nbio;
    ipar(P::NEQBIO) = nbio;
    ipar(P::NEQBLK) = c.nb;
    ipar(P::NEQBD) = c.neqbd;
    ipar(P::IJSTEP) = s;
    ipar(P::MAXCPU) = c.maxcpu;
    ipar(P::MAXGPU) = c.maxgpu;
    ipar(P::ICHUNK) = 0;
    DiagBlock<K> in = random_block<K>(c.n, nbio, s, seed++), got = in;
    const int64_t bdia_parent = calls(bdia_id<K>(), false), bdia_worker = calls(bdia_id<K>(), true);
    const int64_t tasks_id = bdia_id<K>() - rid::rsbdia + rid::rsbbfs;
    const int64_t posted = calls(tasks_id, true);
    ASSERT_EQ(bbf(kIeq, got), 0);
    EXPECT_EQ(calls(bdia_id<K>(), false) - bdia_parent + calls(bdia_id<K>(), true) - bdia_worker, c.panels);
    EXPECT_EQ(calls(tasks_id, true) - posted, c.posted);
    EXPECT_EQ(ipar(P::NEQBLK), c.nb);
    EXPECT_EQ(ipar(P::MAXGPU), c.maxgpu);
    EXPECT_EQ(ipar(P::ICHUNK), 0);
    expect_factor(got, in, kIeq, kAllEquations, false);
  }
}

// zyk__prt37_ receives N^3 times the type's constant.
TYPED_TEST(DiagFactor, OperationCount) {
  using K = TypeParam;
  const double constant = std::is_same_v<K, RSt> ? 1.0 / 3.0
                          : std::is_same_v<K, RNt> ? 2.0 / 3.0
                          : std::is_same_v<K, CNt> ? 8.0 / 3.0
                                                   : 4.0 / 3.0;
  ipar(P::LOGTIM) = 3;
  ipar(P::NEQBIO) = 20;
  ipar(P::NEQBLK) = 8;
  ipar(P::IJSTEP) = 1;
  ipar(P::MAXCPU) = 3;
  DiagBlock<K> blk = random_block<K>(17, 20, 1, 2);
  const double before = report::operations_total(bbf_id<K>());
  ASSERT_EQ(bbf(kIeq, blk), 0);
  EXPECT_NEAR(report::operations_total(bbf_id<K>()) - before, 17.0 * 17.0 * 17.0 * constant, 1e-9);
}

// What the panel tasks see of the borrowed parameters, read by the user
// pivot routine that a bad pivot calls (MZERO 2).
struct Seen {
  int64_t ichunk = -1, maxgpu = -1, ierror = -1, neqblk = -1;
};
Seen g_seen;
void record_real(int64_t*, double*, double*, double* recip) {
  g_seen = {ipar(P::ICHUNK), ipar(P::MAXGPU), ipar(P::IERROR), ipar(P::NEQBLK)};
  *recip = 1.0;
}
void record_complex(int64_t*, cplx*, cplx*, cplx* recip) {
  g_seen = {ipar(P::ICHUNK), ipar(P::MAXGPU), ipar(P::IERROR), ipar(P::NEQBLK)};
  *recip = 1.0;
}

TYPED_TEST(DiagFactor, BorrowedParametersDuringTheCall) {
  using K = TypeParam;
  zykdat_[dat::USER_ENTRY + 7] = reinterpret_cast<int64_t>(&record_real);
  zykdat_[dat::USER_ENTRY + 8] = reinterpret_cast<int64_t>(&record_complex);
  ipar(P::MZERO) = 2;
  ipar(P::NEQBIO) = 32;
  ipar(P::NEQBLK) = 8;
  ipar(P::NEQBD) = 6;
  ipar(P::IJSTEP) = 1;
  ipar(P::MAXCPU) = 4;
  ipar(P::MAXGPU) = 3;
  ipar(P::ICHUNK) = 0;
  ipar(P::NCORES) = 12;
  DiagBlock<K> blk = random_block<K>(32, 32, 1, 4);
  // Equation 20 (in the fourth panel of 6) has the pivot 0.
  blk.d[19] = -slot_part<K>(blk.A(20, 20));
  for (int64_t r = 1; r < 20; ++r) blk.A(r, 20) = 0.0;
  ASSERT_EQ(bbf(kIeq, blk), 0);
  EXPECT_EQ(g_seen.ichunk, 12);
  EXPECT_EQ(g_seen.maxgpu, 0);
  EXPECT_EQ(g_seen.ierror, 1);
  EXPECT_EQ(g_seen.neqblk, 6);
  EXPECT_EQ(ipar(P::ICHUNK), 0);
  EXPECT_EQ(ipar(P::MAXGPU), 3);
  EXPECT_EQ(ipar(P::NEQBLK), 8);
  EXPECT_EQ(ipar(P::IERROR), 0);
}

// A block whose pivot 45 (the sixth panel of eight, on its second equation)
// the pivot test rejects.
template <class K>
DiagBlock<K> bad_pivot_block(int64_t s) {
  DiagBlock<K> blk = random_block<K>(64, 64, s, 8);
  blk.d[44] = -slot_part<K>(blk.A(45, 45));
  for (int64_t r = 1; r < 45; ++r) {
    blk.A(r, 45) = 0.0;
    if constexpr (K::nonsym) blk.A(45, r) = 0.0;
  }
  return blk;
}

// Under 8 tasks with the caller's IERROR set: result 1 with nothing printed
// by the driver, every borrowed parameter back, the failing equation's
// record kept (no later pivot test overwrote it), and no task left waiting.
TYPED_TEST(DiagFactor, BadPivotReturnsWithIerror) {
  using K = TypeParam;
  for (int64_t layout = 0; layout < 3; ++layout) {
    SCOPED_TRACE(layout);
    const int64_t s = layout == 0 ? 1 : layout == 1 ? 8 : 64;
    ipar(P::NEQBIO) = 64;
    ipar(P::NEQBLK) = 8;
    ipar(P::NEQBD) = 6;
    ipar(P::IJSTEP) = s;
    ipar(P::MAXCPU) = 8;
    ipar(P::MAXGPU) = 1;
    ipar(P::ICHUNK) = 0;
    ipar(P::NCORES) = 4;
    ipar(P::IERROR) = 1;
    ipar(P::IPRF) = 2;
    const int64_t neqblk = layout == 0 ? 6 : 8;
    DiagBlock<K> blk = bad_pivot_block<K>(s);
    const int64_t depth = zykdat_[dat::NENTRY];
    testing::internal::CaptureStdout();
    EXPECT_EQ(bbf(kIeq, blk), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("XXBBF"), std::string::npos) << out;
    EXPECT_EQ(ipar(P::NERROR), err::PIVOT);
    EXPECT_EQ(zykdat_[pivrec::EQUATION], kIeq + 44);
    EXPECT_EQ(ipar(P::IERROR), 1);
    EXPECT_EQ(ipar(P::NEQBLK), 8);
    EXPECT_EQ(ipar(P::MAXGPU), 1);
    EXPECT_EQ(ipar(P::ICHUNK), 0);
    EXPECT_EQ(zykdat_[dat::NENTRY], depth);
    // The panels before the failing one are factored.
    (void)neqblk;
    ipar(P::NERROR) = 0;
    ipar(P::IERROR) = 0;
    DiagBlock<K> good = random_block<K>(64, 64, s, 9), in = good;
    ASSERT_EQ(bbf(kIeq, good), 0);
    expect_factor(good, in, kIeq, kAllEquations, false);
  }
}

// With the caller's IERROR 0 the bad pivot ends the run after the driver's
// line, from the parent, when every task has returned.
TYPED_TEST(DiagFactor, BadPivotEndsTheRunWithoutIerror) {
  using K = TypeParam;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ipar(P::NEQBIO) = 64;
  ipar(P::NEQBLK) = 8;
  ipar(P::IJSTEP) = 1;
  ipar(P::MAXCPU) = 8;
  auto run = [] {
    merge_stdout();
    DiagBlock<K> blk = bad_pivot_block<K>(1);
    bbf(kIeq, blk);
    std::printf("returned\n");
    std::exit(0);
  };
  EXPECT_EXIT(run(), [](int st) { return WIFEXITED(st) && WEXITSTATUS(st) == kFailureStatus; },
              " XXBBF: Parent calling EEXIT");
}

// IJSTEP neither 1, NEQBLK nor NEQBIO: the three lines, then error 56 on
// the error path (with IERROR set: result 1, nothing posted).
TYPED_TEST(DiagFactor, BadStorageStepIsError56) {
  using K = TypeParam;
  ipar(P::NEQBIO) = 32;
  ipar(P::NEQBLK) = 8;
  ipar(P::IJSTEP) = 5;
  ipar(P::MAXCPU) = 4;
  ipar(P::IERROR) = 1;
  DiagBlock<K> blk = random_block<K>(32, 32, 5, 1), in = blk;
  testing::internal::CaptureStdout();
  EXPECT_EQ(bbf(kIeq, blk), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, report::list_line("IJSTEP=", 5) + "\n" + report::list_line("NEQBLK=", 8) + "\n" +
                     report::list_line("NEQBIO=", 32) + "\n");
  EXPECT_EQ(ipar(P::NERROR), err::NOCODE);
  EXPECT_EQ(blk.a, in.a);
  EXPECT_EQ(ipar(P::IERROR), 1);
}

// The NaN scans of IPRDBG bit value 65536 on LUDBUG, a NaN in the block
// only: in a worker (node 2) the error is recorded and the task returns; the
// parent under a driver that holds IERROR returns too; the parent alone with
// IERROR 0 ends the run.
TYPED_TEST(DiagFactor, NanScan) {
  using K = TypeParam;
  std::string tag = std::string(" ZYK__") + K::prefix + "BDIA:";
  for (char& ch : tag) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  ipar(P::IPRDBG) = 65536;
  ipar(P::LUDBUG) = 6;
  ipar(P::IJSTEP) = 1;
  ipar(P::MAXCPU) = 4;
  DiagBlock<K> blk = random_block<K>(10, 10, 1, 6);
  blk.A(3, 7) = std::nan("");
  const DiagBlock<K> in = blk;
  int64_t ieq = kIeq, n = 10, lda = 10;
  for (int k = 1; k <= 7; ++k) zykdr8_[dr8::DETAIL + k] = 1.5;
  auto* d = blk.d.data();
  auto* a = blk.a.data();
  auto* b = blk.b.data();
  const int64_t task = 3;
  testing::internal::CaptureStdout();
  if constexpr (K::nonsym) {
    const int64_t nargs = 6;
    zyk__par_(&task, &nargs, reinterpret_cast<zyk_task_t>(std::is_same_v<K, RNt> ? (void (*)())zyk__rnbdia_
                                                                                   : (void (*)())zyk__cnbdia_),
              &ieq, &n, d, a, b, &lda);
  } else {
    const int64_t nargs = 5;
    zyk_task_t body = std::is_same_v<K, RSt>   ? reinterpret_cast<zyk_task_t>(zyk__rsbdia_)
                      : std::is_same_v<K, CHt> ? reinterpret_cast<zyk_task_t>(zyk__chbdia_)
                                               : reinterpret_cast<zyk_task_t>(zyk__csbdia_);
    zyk__par_(&task, &nargs, body, &ieq, &n, d, a, &lda);
  }
  zyk__run_();
  zyk__sync_();
  const std::string out = testing::internal::GetCapturedStdout();
  size_t at = 0;
  for (const std::string& line : {tag + " Starting equation =     101\n", tag + " Checking D(      10) for NaNs\n",
                                 tag + " Checking L(      10,      10) for NaNs\n",
                                 tag + "  2: NaN(s) found on diagonal block    101:    110\n"}) {
    const size_t found = out.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "in\n" << out;
    at = found + line.size();
  }
  EXPECT_EQ(ipar(P::NERROR), err::PIVOT);
  EXPECT_EQ(zykdat_[pivrec::KIND], (std::is_same_v<typename K::T, double> ? 1 : 2));
  for (int k = 1; k <= 7; ++k) EXPECT_EQ(zykdr8_[dr8::DETAIL + k], 0.0) << k;
  EXPECT_EQ(blk.d, in.d);
  // The parent under a driver's IERROR: the same record, then it returns.
  ipar(P::NERROR) = 0;
  ipar(P::IERROR) = 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(bdia(kIeq, 10, blk, 10), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout().find("EEXIT"), std::string::npos);
  EXPECT_EQ(ipar(P::NERROR), err::PIVOT);
  // Alone with IERROR 0: the end of the run.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ipar(P::IERROR) = 0;
  auto run = [&] {
    merge_stdout();
    bdia(kIeq, 10, blk, 10);
    std::printf("returned\n");
    std::exit(0);
  };
  EXPECT_EXIT(run(), [](int st) { return WIFEXITED(st) && WEXITSTATUS(st) == kFailureStatus; },
              "XXCDIA: Parent calling EEXIT");
}

// A NaN in the parent's own panel under the driver: the parent returns like
// a worker and the driver judges after the join.
TYPED_TEST(DiagFactor, NanInParentPanelUnderTheDriver) {
  using K = TypeParam;
  ipar(P::IPRDBG) = 65536;
  ipar(P::LUDBUG) = 6;
  ipar(P::NEQBIO) = 32;
  ipar(P::NEQBLK) = 8;
  ipar(P::IJSTEP) = 1;
  ipar(P::MAXCPU) = 4;
  ipar(P::IERROR) = 1;
  DiagBlock<K> blk = random_block<K>(32, 32, 1, 7);
  blk.A(2, 3) = std::nan("");  // in panel 1, the parent's
  testing::internal::CaptureStdout();
  EXPECT_EQ(bbf(kIeq, blk), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(":  0: NaN(s) found on diagonal block    101:    108"), std::string::npos) << out;
  EXPECT_EQ(out.find("EEXIT"), std::string::npos);
  EXPECT_EQ(ipar(P::NERROR), err::PIVOT);
  EXPECT_EQ(ipar(P::IERROR), 1);
}

}  // namespace
