// The task kernels around a slab panel, alone, against dense loops: the
// column update (earlier columns applied to the panel rows, register kernels
// with a short last sub-block, the NEQSUB limits) and the triangular solve
// (both column splits, fewer columns than tasks, NEQSUB inside the panel);
// and the row interchanges of later slabs against sequential row swaps.
#include <gtest/gtest.h>

#include <numeric>

#include "block/slab.hpp"
#include "tests/block/slab_case.hpp"
#include "tests/exec/exec_fixture.hpp"
#include "tests/oracle.hpp"

using namespace zyk;
using namespace zyk_test;

namespace {

constexpr int64_t kAllEquations = 2147483647;

class SlabKernels : public Started {
 protected:
  void SetUp() override {
    start(8);
    ipar(P::NEQSUB) = kAllEquations;
  }
};
template <class T>
class SlabPanelKernels : public SlabKernels {};
struct TypeNames {
  template <class T>
  static std::string GetName(int) {
    return std::is_same_v<T, double> ? "rn" : "cn";
  }
};
using Types = testing::Types<double, cplx>;
TYPED_TEST_SUITE(SlabPanelKernels, Types, TypeNames);

// A slab of random values everywhere (both parts), its layout from the
// parameters: IJSTEP 1 or NEQBLK, NEQBIO the width rounded up to NEQBLK.
template <class T>
SlabStore<T> random_slab(int64_t f, int64_t c, int64_t r, int64_t neqblk, bool blocked, unsigned seed) {
  ipar(P::NEQBLK) = neqblk;
  ipar(P::IJSTEP) = blocked ? neqblk : 1;
  ipar(P::NEQBIO) = (c - f + 1 + neqblk - 1) / neqblk * neqblk;
  SlabStore<T> s(f, c, r);
  std::mt19937_64 g(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (auto& x : s.mem) x = scalar<T>(u(g), u(g));
  return s;
}

// The slab GOT against WANT, each entry of which is a sum of up to TERMS
// products of entries below 1 (complex: below 2 in size) or their results.
template <class T>
void expect_near(const std::vector<T>& got, const std::vector<T>& want, int64_t terms) {
  ASSERT_EQ(got.size(), want.size());
  const double scale = std::max(2.0, zyk::oracle::max_abs(want));
  for (size_t k = 0; k < got.size(); ++k)
    ASSERT_LE(zyk::oracle::difference_error(got[k], want[k], terms, scale), zyk::oracle::kBound) << "entry " << k;
}

// L(KCOL1..NLASTR, panel) -= L(.., NFIRST..NFIRST+KK-1) * U(.., panel),
// KK = min(KCOL1, NEQSUB) - NFIRST, nothing else changed.
TYPED_TEST(SlabPanelKernels, ColumnUpdateAgainstLoops) {
  using T = TypeParam;
  constexpr int64_t W = std::is_same_v<T, double> ? 4 : 2;  // the register block
  struct Case {
    int64_t neqblk, neqbd;
    bool blocked;
    int64_t kcol1, kcol2, neqsub;
  };
  const Case cases[] = {
      {W, W, false, 3 + 2 * W, 2 + 3 * W, kAllEquations},  // register kernels, short last sub-block
      {W, W, true, 3 + 2 * W, 2 + 3 * W, kAllEquations},   // the contiguous register kernel
      {W, 1, false, 3 + 2 * W, 3 + 2 * W, kAllEquations},  // library multiply
      {3, 3, true, 9, 11, kAllEquations},
      {3, 3, false, 3, 5, kAllEquations},                  // KCOL1 = NFIRST: nothing
      {3, 3, false, 9, 11, 3},                             // NEQSUB <= NFIRST: nothing
      {3, 3, false, 9, 11, 7},                             // NEQSUB before the panel
      {3, 3, true, 9, 11, 10},                             // NEQSUB inside the panel
  };
  const int64_t f = 3, nlastc = 3 + 4 * W + 1, nlastr = nlastc + 2 * W + 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "NEQBLK " << c.neqblk << " NEQBD " << c.neqbd << " blocked " << c.blocked
                                    << " panel " << c.kcol1 << ".." << c.kcol2 << " NEQSUB " << c.neqsub);
    SlabStore<T> s = random_slab<T>(f, nlastc, nlastr, c.neqblk, c.blocked, unsigned(c.kcol1 + c.neqblk));
    ipar(P::NEQBD) = c.neqbd;
    ipar(P::NEQSUB) = c.neqsub;
    SlabStore<T> want = s;
    const int64_t kk = std::min(c.kcol1, c.neqsub) - f;
    for (int64_t r = c.kcol1; r <= nlastr; ++r)
      for (int64_t j = c.kcol1; j <= c.kcol2; ++j)
        for (int64_t k = f; k < f + kk; ++k) want.l(r, j) -= s.l(r, k) * s.u(k, j);
    const int64_t one = 1;
    if constexpr (std::is_same_v<T, double>)
      zyk__rnsbcs_(&f, &c.kcol1, &c.kcol2, &nlastr, &one, s.mem.data(), s.mem.data(), s.lptr.data(), s.uptr.data());
    else
      zyk__cnsbcs_(&f, &c.kcol1, &c.kcol2, &nlastr, &one, s.mem.data(), s.mem.data(), s.lptr.data(), s.uptr.data());
    expect_near(s.mem, want.mem, kk + 1);
    if (kk <= 0) {
      EXPECT_EQ(s.mem, want.mem);
    }
  }
}

// The column ranges of the solve tasks: interleaved chunks of NEQBLK from
// NFIRST, or the columns right of the panel in contiguous shares.
struct Split {
  int64_t nstep;
  std::vector<int64_t> c1, c2;
};
Split split(bool interleaved, int64_t tasks, int64_t nfirst, int64_t k2, int64_t nlastc, int64_t neqblk) {
  Split s;
  if (interleaved) {
    s.nstep = tasks * neqblk;
    for (int64_t t = 0; t < tasks; ++t) {
      s.c1.push_back(nfirst + t * neqblk);
      s.c2.push_back(std::min(s.c1.back() + neqblk - 1, nlastc));
    }
    return s;
  }
  const int64_t n = nlastc - k2, q = n / tasks, r = n % tasks;
  s.nstep = n;
  int64_t next = k2 + 1;
  for (int64_t t = 1; t <= tasks; ++t) {
    const int64_t w = t <= tasks - r ? q : q + 1;
    s.c1.push_back(next);
    s.c2.push_back(next + w - 1);
    next += w;
  }
  return s;
}

// U(panel rows, j) for j right of the panel: copied from L, reduced by the
// earlier columns, solved with the unit lower triangle of the eliminated
// panel columns; panel rows from NEQSUB on take the plain update.
TYPED_TEST(SlabPanelKernels, TriangularSolveAgainstLoops) {
  using T = TypeParam;
  struct Case {
    bool blocked, interleaved;
    int64_t tasks, kcol1, kcol2, neqsub;
  };
  // NFIRST 1, 20 columns, NEQBLK 4.
  const Case cases[] = {
      {false, false, 3, 9, 12, kAllEquations}, {false, true, 3, 9, 12, kAllEquations},
      {true, true, 2, 9, 12, kAllEquations},   {false, false, 8, 13, 16, kAllEquations},  // 4 columns, 8 tasks
      {false, false, 1, 1, 4, kAllEquations},                                             // KCOL1 = NFIRST
      {true, true, 3, 9, 12, 11},              {false, false, 2, 9, 12, 11},              // NEQSUB in the panel
      {false, false, 2, 9, 12, 9},             {false, true, 5, 5, 8, 3},                 // NEQSUB before it
  };
  const int64_t f = 1, nlastc = 20, nlastr = 27;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "blocked " << c.blocked << " interleaved " << c.interleaved << " tasks "
                                    << c.tasks << " panel " << c.kcol1 << ".." << c.kcol2 << " NEQSUB " << c.neqsub);
    SlabStore<T> s = random_slab<T>(f, nlastc, nlastr, 4, c.blocked, unsigned(c.tasks * 13 + c.kcol1));
    // A well-conditioned unit triangle in the panel.
    for (int64_t r = c.kcol1; r <= c.kcol2; ++r)
      for (int64_t j = c.kcol1; j < r; ++j) s.l(r, j) *= 0.25;
    ipar(P::NEQSUB) = c.neqsub;
    SlabStore<T> want = s;
    const int64_t kk = std::min(c.kcol1, c.neqsub) - f, w = std::min(c.kcol2 + 1, c.neqsub) - c.kcol1;
    for (int64_t j = c.kcol2 + 1; j <= nlastc; ++j) {
      std::vector<T> y;
      for (int64_t r = c.kcol1; r <= c.kcol2; ++r) {
        T v = s.l(r, j);
        for (int64_t k = f; k < f + kk; ++k) v -= s.l(r, k) * s.u(k, j);
        y.push_back(v);
      }
      for (int64_t p = 0; p < int64_t(y.size()); ++p)
        for (int64_t q = 0; q < std::min(p, w); ++q) y[size_t(p)] -= s.l(c.kcol1 + p, c.kcol1 + q) * y[size_t(q)];
      for (int64_t p = 0; p < int64_t(y.size()); ++p) want.u(c.kcol1 + p, j) = y[size_t(p)];
    }
    const Split sp = split(c.interleaved, c.tasks, f, c.kcol2, nlastc, 4);
    for (int64_t t = 0; t < c.tasks; ++t) {
      if constexpr (std::is_same_v<T, double>)
        zyk__rnstrs_(&f, &nlastc, &c.kcol1, &c.kcol2, &sp.c1[size_t(t)], &sp.c2[size_t(t)], &sp.nstep,
                     s.mem.data(), s.mem.data(), s.lptr.data(), s.uptr.data());
      else
        zyk__cnstrs_(&f, &nlastc, &c.kcol1, &c.kcol2, &sp.c1[size_t(t)], &sp.c2[size_t(t)], &sp.nstep,
                     s.mem.data(), s.mem.data(), s.lptr.data(), s.uptr.data());
    }
    expect_near(s.mem, want.mem, kk + w + 1);
  }
}

// Rows 1..ROWS of slab columns NCOL1..NCOL2 (at most NEQBIO of them): rows
// before NCOL1 of earlier slabs by columns (the pointer of column c of the
// block starting at row b at index b + c - NCOL1), the slab's own rows by
// rows. Each pointer has its own region.
template <class T>
struct Swapped {
  int64_t step, neqbio, ncol1, ncol2, rows;
  std::vector<T> a;
  std::vector<int64_t> p;
  Swapped(int64_t s, int64_t nb, int64_t c1, int64_t c2, int64_t r)
      : step(s), neqbio(nb), ncol1(c1), ncol2(c2), rows(r), a(size_t(r * s * (c2 + 1)), T(0.0)), p(size_t(r)) {
    for (int64_t k = 0; k < rows; ++k) p[size_t(k)] = k * s * (c2 + 1);
  }
  T& at(int64_t r, int64_t c) {
    if (r >= ncol1) return a[size_t(p[size_t(r - 1)] + step * c)];
    const int64_t b = r - (r - 1) % neqbio;
    return a[size_t(p[size_t(b + c - ncol1 - 1)] + step * r)];
  }
};

// The interchanges of earlier slabs, in increasing order, against the same
// swaps made one after the other on a dense copy: small slabs of four
// columns, and slabs wider than the column groups the kernel works in, on
// one task and shared among several.
TYPED_TEST(SlabPanelKernels, RowInterchangesEqualSequentialSwaps) {
  using T = TypeParam;
  struct Case {
    const char* what;
    int64_t neqbio, ncol1, ncol2, rows, maxcpu;
    std::vector<int64_t> ipiv;  // interchanges 1..NCOL1-1; empty: random ones
  };
  const Case cases[] = {
      {"identity", 4, 9, 12, 20, 1, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"rows inside the slab and above it, two swaps on rows 5 and 11", 4, 9, 12, 20, 1, {3, 11, 5, 4, 11, 14, 7, 8}},
      {"NCOL2 < NCOL1 changes only IPERM", 4, 9, 8, 20, 1, {3, 11, 5, 4, 11, 14, 7, 8}},
      {"70 columns", 70, 141, 210, 260, 1, {}},
      {"70 columns over three tasks", 70, 141, 210, 260, 3, {}},
      {"40 columns, the last slab narrower, over eight tasks", 70, 141, 180, 200, 8, {}},
  };
  for (int64_t step : {int64_t(1), int64_t(3)})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << ", IJSTEP " << step);
      ipar(P::IJSTEP) = step;
      ipar(P::NEQBIO) = c.neqbio;
      ipar(P::MAXCPU) = c.maxcpu;
      Swapped<T> s(step, c.neqbio, c.ncol1, std::max(c.ncol2, c.ncol1), c.rows);
      const int64_t last = c.ncol1 - 1;
      std::mt19937_64 g(5);
      std::vector<int64_t> ipiv = c.ipiv;
      for (int64_t i = 1; ipiv.size() < size_t(last); ++i)
        ipiv.push_back(i + int64_t(g() % uint64_t(c.rows - i + 1)));
      Dense<T> ref(1, s.ncol2, c.rows);
      std::uniform_real_distribution<double> u(-1.0, 1.0);
      for (int64_t r = 1; r <= c.rows; ++r)
        for (int64_t j = c.ncol1; j <= s.ncol2; ++j) s.at(r, j) = ref(r, j) = scalar<T>(u(g), u(g));
      const std::vector<T> before = s.a;
      std::vector<int64_t> iperm(size_t(c.rows)), want(size_t(c.rows));
      std::iota(iperm.begin(), iperm.end(), 1);
      std::iota(want.begin(), want.end(), 1);
      for (int64_t i = 1; i <= last; ++i) {
        const int64_t m = ipiv[size_t(i - 1)];
        std::swap(want[size_t(i - 1)], want[size_t(m - 1)]);
        for (int64_t j = c.ncol1; j <= s.ncol2; ++j) std::swap(ref(i, j), ref(m, j));
      }
      const int64_t n1 = c.ncol1, n2 = c.ncol2, i1 = 1, i2 = last;
      if constexpr (std::is_same_v<T, double>)
        zyk__rnspia_(s.a.data(), s.p.data(), ipiv.data(), iperm.data(), &n1, &n2, &i1, &i2);
      else
        zyk__cnspia_(s.a.data(), s.p.data(), ipiv.data(), iperm.data(), &n1, &n2, &i1, &i2);
      EXPECT_EQ(iperm, want);
      if (c.ncol2 < c.ncol1) {
        EXPECT_EQ(s.a, before);
        continue;
      }
      for (int64_t r = 1; r <= c.rows; ++r)
        for (int64_t j = c.ncol1; j <= c.ncol2; ++j) ASSERT_EQ(s.at(r, j), ref(r, j)) << r << "," << j;
    }
}

}  // namespace
