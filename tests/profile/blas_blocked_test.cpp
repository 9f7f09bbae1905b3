// The segment drivers on the BLAS-blocked route (dense panels, INSIDE < 0)
// against the column route on the same storage: factor and update over
// types, block widths, contiguous and interleaved panels, LCACHE, task
// counts and limit rows; right-hand sides contiguous and interleaved; the
// short-block solve alone; which sizes reach the BLAS; the records of blocks
// off the grid; a failed pivot under 4 tasks.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "exec/threads/progress.hpp"
#include "kernels/blas.hpp"
#include "profile/blas_blocked.hpp"
#include "tests/profile/blocked_case.hpp"
#include "zykdat.hpp"

namespace zyk::test {
namespace {

// FIRST of N columns in blocks of NB, each block starting at one grid row
// at most about WIDTH rows above it (the first block at row 1).
std::vector<int64_t> grid_first(int64_t n, int64_t nb, int64_t width, uint64_t seed) {
  std::mt19937_64 g(seed);
  std::vector<int64_t> first;
  for (int64_t c0 = 0; c0 < n; c0 += nb) {
    const int64_t back = std::uniform_int_distribution<int64_t>(0, std::max<int64_t>(width / nb, 1))(g);
    const int64_t top = std::max<int64_t>(0, c0 / nb - back) * nb + 1;
    for (int64_t j = c0; j < std::min(n, c0 + nb); ++j) first.push_back(top);
  }
  return first;
}

// P relaid as dense panels: column j of the block c0+1..c0+NB holds rows
// FIRST..c0+NB (the U columns' diagonal slot among them), with IJSTEP 1 in
// a region of its own, otherwise the block's columns adjacent and its rows
// NB apart in one region per block; rn, cn keep the L rows alike. Rows that
// are no entry of the column keep the sentinel, so a read of them shows.
template <class K>
typename K::Seg panels(const typename K::Seg& p, int64_t nb, int64_t ijstep) {
  auto q = p;
  q.step = ijstep;
  int64_t size = 0;
  auto lay = [&](std::vector<int64_t>& cp) {
    for (int64_t c0 = 0; c0 < p.n; c0 += nb) {
      const int64_t f = p.first[size_t(c0)], rows = c0 + nb - f + 1;
      for (int64_t i = 0; i < std::min(nb, p.n - c0); ++i)
        cp[size_t(c0 + i)] = ijstep == 1 ? size + i * rows - f : size - ijstep * f + i;
      size += rows * nb;
    }
  };
  lay(q.cu);
  if (K::nonsym) lay(q.cl);
  q.base.assign(size_t(size), typename K::T(kSentinel));
  for (int64_t j = 1; j <= p.n; ++j)
    for (int64_t r = p.top(j); r < j; ++r) {
      q.col(j, r) = p.col(j, r);
      if (K::nonsym) q.row(j, r) = p.row(j, r);
    }
  return q;
}

template <class K>
typename K::Seg panel_profile(int64_t n, int64_t nb, int64_t ijstep, uint64_t seed) {
  return panels<K>(make_profile<K>(n, 0, seed, 1, false, grid_first(n, nb, std::max<int64_t>(40, 3 * nb), seed)), nb, ijstep);
}

// Limit rows: none, inside a row block (the short-block solve), on a block
// start (the blocks past it only multiplied).
std::vector<int64_t> limits(int64_t nb, int64_t n) {
  return {kAllEquations, std::min(n, 2 * nb + 1 + std::max<int64_t>(1, nb / 2)), std::min(n, 2 * nb + 1)};
}

struct BlasCalls {
  int64_t gemm, trsm;
};
BlasCalls real_calls() {
  const blas::CallCounts c = blas::call_counts();
  return {c.dgemm, c.dtrsm};
}

// The three-product form of the complex multiply on or off.
void three_products(bool on) { ipar(P::IALGOR) = on ? 2 : 0; }
// The column route on the same storage (INSIDE < 0 keeps the U slots).
void column_route() { ipar(P::NEQBLK) = 1; }

// The run as the blocked kernels need it, on the dense-panel route.
class BlasRun : public BlockedRun {
 protected:
  void SetUp() override {
    BlockedRun::SetUp();
    ialgor_ = ipar(P::IALGOR);
    ipar(P::INSIDE) = -1;
  }
  void TearDown() override {
    ipar(P::IALGOR) = ialgor_;
    BlockedRun::TearDown();
  }
  int64_t ialgor_ = 0;
};

template <class K>
class BlasBlocked : public BlasRun {};
TYPED_TEST_SUITE(BlasBlocked, AllTypes, TypeNames);

constexpr int64_t kWidths[] = {2, 3, 4, 8, 32};
constexpr int64_t kCaches[] = {64, 8192, 1000000000};

TYPED_TEST(BlasBlocked, FactorEqualsTheColumnRoute) {
  using K = TypeParam;
  const bool real = std::is_same_v<typename K::T, double>;
  for (int64_t nb : kWidths) {
    const int64_t n = nb == 32 ? 7 * nb + 13 : 10 * nb + 1;  // a partial last block
    for (int64_t ijstep : {int64_t(1), nb}) {
      const auto init = panel_profile<K>(n, nb, ijstep, uint64_t(nb * 13 + ijstep));
      const auto reach = make_reach(init.first, false);
      for (int64_t neqsub : limits(nb, n))
        for (int64_t maxcpu : {1, 2, 4})
          for (int64_t lcache : kCaches) {
            SCOPED_TRACE(testing::Message() << "NEQBLK " << nb << " IJSTEP " << ijstep << " NEQSUB " << neqsub
                                            << " MAXCPU " << maxcpu << " LCACHE " << lcache);
            ipar(P::IJSTEP) = ijstep;
            ipar(P::NEQSUB) = neqsub;
            ipar(P::MAXCPU) = maxcpu;
            ipar(P::LCACHE) = lcache;
            three_products(maxcpu == 4);
            column_route();
            auto want = init;
            ASSERT_EQ(factor<K>(want, reach, 1, n, n, 1, 1), 0);
            ipar(P::NEQBLK) = nb;
            ipar(P::NEQBIO) = 0;
            auto got = init;
            const BlasCalls before = real_calls();
            ASSERT_EQ(factor<K>(got, reach, 1, n, n, 1, 1), 0);
            ASSERT_EQ(ipar(P::NERROR), 0);
            EXPECT_LE(relative_difference(got, want), 1e-12);
            EXPECT_EQ(ipar(P::NEQBIO), ijstep == 1 ? 0 : ijstep);
            const BlasCalls after = real_calls();
            if (real && nb <= 4 && ijstep == 1) {
              EXPECT_EQ(after.gemm, before.gemm);
              EXPECT_EQ(after.trsm, before.trsm);
            } else if (real && nb <= 4 && neqsub == kAllEquations) {
              EXPECT_GT(after.gemm, before.gemm);
              EXPECT_GT(after.trsm, before.trsm);
            }
          }
    }
  }
}

// A factor in two calls, the second from JSEG = J2 + 1: the blocks after J2
// hold rows finished by the first call above their first chunk, and their
// products, built chunk by chunk over several passes (LCACHE 64) and tasks,
// must take those rows too.
TYPED_TEST(BlasBlocked, SecondSegmentTakesTheRowsOfTheFirst) {
  using K = TypeParam;
  for (int64_t nb : {3, 8, 32})
    for (int64_t j2 : {3 * nb, 5 * nb})
      for (int64_t ijstep : {int64_t(1), nb})
        for (int64_t maxcpu : {1, 4})
          for (int64_t lcache : {int64_t(64), int64_t(1000000000)}) {
            SCOPED_TRACE(testing::Message() << "NEQBLK " << nb << " J2 " << j2 << " IJSTEP " << ijstep << " MAXCPU "
                                            << maxcpu << " LCACHE " << lcache);
            const int64_t n = 7 * nb + 2;
            const auto init = panel_profile<K>(n, nb, ijstep, uint64_t(5 * nb + j2));
            const auto reach = make_reach(init.first, K::nonsym);
            ipar(P::IJSTEP) = ijstep;
            ipar(P::MAXCPU) = maxcpu;
            ipar(P::LCACHE) = lcache;
            auto run = [&](auto& p) {
              ASSERT_EQ(factor<K>(p, reach, 1, j2, n, 1, 1), 0);
              ASSERT_EQ(factor<K>(p, reach, j2 + 1, n, n, j2 + 1, j2 + 1), 0);
              ASSERT_EQ(ipar(P::NERROR), 0);
            };
            column_route();
            auto want = init;
            run(want);
            ipar(P::NEQBLK) = nb;
            auto got = init;
            run(got);
            EXPECT_LE(relative_difference(got, want), 1e-12);
          }
}

// rn, cn: the L rows of J2+1..J3 reduced first, a second call factoring them
// from JSEG = J2 + 1; the U slots holding d or (INVDIA) 1/d.
TYPED_TEST(BlasBlocked, LuRowsPastJ2AndReciprocalSlots) {
  using K = TypeParam;
  if constexpr (K::nonsym) {
    for (int64_t nb : {3, 8, 32})
      for (int64_t ijstep : {int64_t(1), nb})
        for (int64_t invdia : {0, 1})
          for (int64_t maxcpu : {1, 4}) {
            SCOPED_TRACE(testing::Message() << "NEQBLK " << nb << " IJSTEP " << ijstep << " INVDIA " << invdia
                                            << " MAXCPU " << maxcpu);
            const int64_t n = 6 * nb + 2, j2 = 3 * nb;
            const auto init = panel_profile<K>(n, nb, ijstep, uint64_t(nb + invdia));
            const auto reach = make_reach(init.first, true);
            ipar(P::IJSTEP) = ijstep;
            ipar(P::INVDIA) = invdia;
            ipar(P::MAXCPU) = maxcpu;
            ipar(P::LCACHE) = 8192;
            column_route();
            auto want = init;
            ASSERT_EQ(factor<K>(want, reach, 1, j2, n, 1, 1), 0);
            ASSERT_EQ(factor<K>(want, reach, j2 + 1, n, n, j2 + 1, 1), 0);
            ipar(P::NEQBLK) = nb;
            auto got = init;
            ASSERT_EQ(factor<K>(got, reach, 1, j2, n, 1, 1), 0);
            // Past J2 only the L rows have moved.
            for (int64_t j = j2 + 1; j <= n; ++j)
              for (int64_t r = got.top(j); r < j; ++r) ASSERT_EQ(got.col(j, r), init.col(j, r)) << j << " " << r;
            ASSERT_EQ(factor<K>(got, reach, j2 + 1, n, n, j2 + 1, 1), 0);
            EXPECT_LE(relative_difference(got, want), 1e-12);
          }
  }
}

TYPED_TEST(BlasBlocked, UpdateEqualsTheColumnRoute) {
  using K = TypeParam;
  const bool real = std::is_same_v<typename K::T, double>;
  for (int64_t nb : kWidths) {
    const int64_t k2 = nb * ((47 + nb) / nb), n = k2 + 5 * nb + 1;  // a partial last target block
    for (int64_t ijstep : {int64_t(1), nb})
      for (int64_t invdia : K::nonsym ? std::vector<int64_t>{0, 1} : std::vector<int64_t>{0}) {
        auto init = panel_profile<K>(n, nb, ijstep, uint64_t(nb * 17 + ijstep + invdia));
        ipar(P::IJSTEP) = ijstep;
        ipar(P::INVDIA) = invdia;
        ipar(P::MAXCPU) = 1;
        ipar(P::NEQSUB) = kAllEquations;
        column_route();
        ASSERT_EQ(factor<K>(init, make_reach(init.first, true), 1, k2, k2, 1, 1), 0);
        for (int64_t neqsub : limits(nb, n))
          for (int64_t maxcpu : {1, 2, 4})
            for (int64_t lcache : kCaches) {
              SCOPED_TRACE(testing::Message() << "NEQBLK " << nb << " IJSTEP " << ijstep << " INVDIA " << invdia
                                              << " NEQSUB " << neqsub << " MAXCPU " << maxcpu << " LCACHE "
                                              << lcache);
              ipar(P::NEQSUB) = neqsub;
              ipar(P::MAXCPU) = maxcpu;
              ipar(P::LCACHE) = lcache;
              three_products(maxcpu == 4);
              column_route();
              auto want = init;
              update<K>(want, k2 + 1, n, 1, k2, ijstep);
              ipar(P::NEQBLK) = nb;
              auto got = init;
              const BlasCalls before = real_calls();
              update<K>(got, k2 + 1, n, 1, k2, ijstep);
              ASSERT_EQ(ipar(P::NERROR), 0);
              EXPECT_LE(relative_difference(got, want), 1e-12);
              const BlasCalls after = real_calls();
              if (real && nb <= 4 && ijstep == 1) {
                EXPECT_EQ(after.gemm, before.gemm);
                EXPECT_EQ(after.trsm, before.trsm);
              } else if (real && nb <= 4 && neqsub == kAllEquations) {
                EXPECT_GT(after.gemm, before.gemm);
              }
            }
      }
  }
}

// Right-hand sides N+1..N+NV as targets: contiguous columns (STRIDE 1) or
// interleaved ones (adjacent columns, rows NV apart), first rows off the
// grid and zeros above them, reduced from row K1 (also off the grid).
TYPED_TEST(BlasBlocked, RightHandSidesEqualTheColumnRoute) {
  using K = TypeParam;
  using T = typename K::T;
  for (int64_t nb : kWidths) {
    const int64_t n = 6 * nb, nv = 2 * nb + 1;
    for (int64_t ijstep : {int64_t(1), nb})
      for (bool interleaved : {false, true}) {
        auto p = panel_profile<K>(n, nb, ijstep, uint64_t(nb * 5 + ijstep));
        ipar(P::IJSTEP) = ijstep;
        ipar(P::MAXCPU) = 1;
        ipar(P::NEQSUB) = kAllEquations;
        column_route();
        ASSERT_EQ(factor<K>(p, make_reach(p.first, true), 1, n, n, 1, 1), 0);
        // The vectors' first rows and positions, indexed by column number.
        std::vector<int64_t> vfirst(size_t(n + nv), 1), vcp(size_t(n + nv), 0);
        const int64_t pos = int64_t(p.base.size()), ldv = n + 3, stride = interleaved ? nv : 1;
        p.base.resize(size_t(pos + nv * ldv), T(0.0));
        std::mt19937_64 g{uint64_t(nb)};
        for (int64_t v = 0; v < nv; ++v) {
          const int64_t j = n + 1 + v;
          vfirst[size_t(j - 1)] = std::uniform_int_distribution<int64_t>(1, n)(g);
          vcp[size_t(j - 1)] = interleaved ? pos + v - nv : pos + v * ldv - 1;
          for (int64_t r = vfirst[size_t(j - 1)]; r <= n; ++r) draw(g, p.base[size_t(vcp[size_t(j - 1)] + r * stride)]);
        }
        // Real and complex reductions (ch through cs), and for rn, cn the
        // transposed solve's reduction by the U columns with the pivots.
        auto reduce = [&](typename K::Seg& s, int64_t k1) {
          const int64_t* factored = K::nonsym ? s.cl.data() : s.cu.data();
          pc_call<T, typename K::D>(Drive<K>::plain, s.base.data(), s.d.data(), vfirst.data(), vcp.data(), n + 1,
                                    n + nv, stride, s.first.data(), factored, k1, n);
          if constexpr (K::nonsym)
            pc_call<T, typename K::D>(Drive<K>::scaled, s.base.data(), s.d.data(), vfirst.data(), vcp.data(), n + 1,
                                      n + nv, stride, s.first.data(), s.cu.data(), k1, n);
        };
        for (int64_t k1 : {1, 2})
          for (int64_t maxcpu : {1, 4})
            for (int64_t lcache : {int64_t(64), int64_t(1000000000)}) {
              SCOPED_TRACE(testing::Message() << "NEQBLK " << nb << " IJSTEP " << ijstep << " interleaved "
                                              << interleaved << " K1 " << k1 << " MAXCPU " << maxcpu << " LCACHE "
                                              << lcache);
              ipar(P::MAXCPU) = maxcpu;
              ipar(P::LCACHE) = lcache;
              three_products(maxcpu == 4);
              column_route();
              auto want = p;
              reduce(want, k1);
              ipar(P::NEQBLK) = nb;
              auto got = p;
              reduce(got, k1);
              ASSERT_EQ(ipar(P::NERROR), 0);
              EXPECT_LE(relative_difference(got, want), 1e-12);
            }
      }
  }
}

// xxNFAC on column-major blocks against the equations it must satisfy: the
// first NR rows solved (rn, cn: the pivots 1/D on the diagonal), the others
// reduced by the solved ones.
TYPED_TEST(BlasBlocked, ShortBlockSolveAlone) {
  using K = TypeParam;
  using T = typename K::T;
  using D = typename K::D;
  for (int64_t nb : {2, 3, 5})
    for (int64_t nr : {int64_t(0), int64_t(1), nb - 1, nb}) {
      SCOPED_TRACE(testing::Message() << "NB " << nb << " NR " << nr);
      const int64_t ldt = nb + 2, ldb = nb + 3;
      std::mt19937_64 g(uint64_t(nb * 10 + nr));
      std::vector<T> t(size_t(ldt * nb)), b(size_t(ldb * nb));
      std::vector<D> d(size_t(nb), D(0.0));
      for (auto& x : t) draw(g, x);
      for (auto& x : b) draw(g, x);
      for (auto& x : d) {
        draw(g, x);
        x += D(2.0);
      }
      auto out = b;
      if constexpr (std::is_same_v<K, RS>) zyk__rsnfac_(&ldt, &ldb, &nb, &nr, t.data(), out.data());
      else if constexpr (std::is_same_v<K, CH>) zyk__chnfac_(&ldt, &ldb, &nb, &nr, t.data(), out.data());
      else if constexpr (std::is_same_v<K, CS>) zyk__csnfac_(&ldt, &ldb, &nb, &nr, t.data(), out.data());
      else if constexpr (std::is_same_v<K, RN>) zyk__rnnfac_(&ldt, &ldb, &nb, &nr, t.data(), out.data(), d.data());
      else zyk__cnnfac_(&ldt, &ldb, &nb, &nr, t.data(), out.data(), d.data());
      // L(r, k) = T(k, r) (ch: conjugated), the factor entry of row r at column k.
      auto l = [&](int64_t r, int64_t k) { return conj_if(t[size_t(k + r * ldt)], K::herm); };
      // The equations as a matrix M: M·out = b, column by column.
      const auto m = oracle::matrix<T>(nb, [&](int64_t r, int64_t k) {
        if (r == k) return K::nonsym && r < nr ? T(1.0) / T(d[size_t(r)]) : T(1.0);
        return k < std::min(r, nr) ? l(r, k) : T(0.0);
      });
      for (int64_t c = 0; c < nb; ++c) {
        const auto column = [&](const std::vector<T>& v) {
          return std::vector<T>(v.begin() + c * ldb, v.begin() + c * ldb + nb);
        };
        EXPECT_LE(oracle::backward_error(m, column(out), column(b)), oracle::kBound) << "column " << c;
      }
      if (nr == 0) {
        EXPECT_TRUE(out == b);
      }
    }
}

// The short-block solve on interleaved storage: a limit row inside a row
// block of interleaved panels, checked by rebuilding A from the factor.
TYPED_TEST(BlasBlocked, StraddledBlockOnInterleavedStorageRebuildsA) {
  using K = TypeParam;
  const int64_t nb = 8, n = 48, neqsub = 2 * nb + 4;
  auto p = panel_profile<K>(n, nb, nb, 3);
  ipar(P::IJSTEP) = nb;
  ipar(P::NEQSUB) = neqsub;
  ipar(P::MAXCPU) = 2;
  ipar(P::NEQBLK) = nb;
  ASSERT_EQ(factor<K>(p, make_reach(p.first, true), 1, n, n, 1, 1), 0);
  EXPECT_LE(rebuild_error<K>(p, neqsub), oracle::kBound);
}

TEST_F(BlasRun, OffGridBlocksWriteTheFourRecordsAndError2) {
  // Columns 1-2 factored, then a blocked call from column 3: the earlier
  // block 1-4 of block 3-6 runs past column 2, the last one available.
  const int64_t n = 20, nb = 4;
  auto p = panel_profile<RS>(n, nb, 1, 4);
  const auto reach = make_reach(p.first, true);
  ipar(P::LUERR) = 6;
  for (int64_t maxcpu : {1, 2}) {
    auto q = p;
    ipar(P::MAXCPU) = maxcpu;
    ipar(P::NERROR) = 0;
    column_route();
    ASSERT_EQ(factor<RS>(q, reach, 1, 2, 2, 1, 1), 0);
    ipar(P::NEQBLK) = nb;
    testing::internal::CaptureStdout();
    EXPECT_EQ(factor<RS>(q, reach, 3, n, n, 1, 1), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string records =
        "FATAL ERROR IN ZYK ROUTINE XXBFB\nBlocks are not aligned\nJEQB2=    4\nJEQN2=    2\n";
    // Two tasks may both meet the chunk: each writes the four records
    // whole, never line by line into the other's.
    if (maxcpu == 1) EXPECT_TRUE(out == records) << out;
    else EXPECT_TRUE(out == records || out == records + records) << out;
    EXPECT_EQ(ipar(P::NERROR), err::PROFILE);
    EXPECT_EQ(zykdat_[dat::DETAIL + 2], 1) << "the block's top row";
    EXPECT_FALSE(progress_aborted());
  }
}

TYPED_TEST(BlasBlocked, FailedPivotUnderFourTasksEndsTheStep) {
  using K = TypeParam;
  const int64_t n = 96, bad = 37;
  for (int64_t nb : {4, 8})
    for (int64_t ijstep : {int64_t(1), nb}) {
      SCOPED_TRACE(testing::Message() << "NEQBLK " << nb << " IJSTEP " << ijstep);
      auto p = panel_profile<K>(n, nb, ijstep, 9);
      // Equation BAD with no coupling to earlier ones and a zero diagonal.
      for (int64_t r = p.top(bad); r < bad; ++r) {
        p.col(bad, r) = 0.0;
        if (K::nonsym) p.row(bad, r) = 0.0;
      }
      p.diag(bad) = 0.0;
      ipar(P::IJSTEP) = ijstep;
      ipar(P::NEQBLK) = nb;
      ipar(P::MAXCPU) = 4;
      ipar(P::NERROR) = 0;
      testing::internal::CaptureStdout();
      EXPECT_EQ(factor<K>(p, make_reach(p.first, false), 1, n, n, 1, 1), 1);
      testing::internal::GetCapturedStdout();
      EXPECT_EQ(ipar(P::NERROR), err::PIVOT);
      EXPECT_FALSE(progress_aborted());
    }
}

}  // namespace
}  // namespace zyk::test
