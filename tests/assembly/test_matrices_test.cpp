// The built-in test matrices through the segment builders: every matrix and
// type, profile and block pieces, against a dense generator placed through
// the layout; the named values, the diagonal rules, the work split and the
// failure of an unknown source word.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "exec/host/user_routines.hpp"
#include "tests/assembly/assembly_fixture.hpp"
#include "tests/exec/exec_fixture.hpp"

namespace zyk::asmtest {
namespace {

double v(int64_t x, int64_t y) { return zyk__ranaij_(&x, &y); }
double scale(int64_t m) { return std::pow(10.0, std::floor(std::log10(double(m))) + 1); }

// Test matrix M of order N on the profile TFIRST as a dense matrix.
Dense test_matrix(Ty ty, int64_t m, int64_t n, std::vector<int64_t> tfirst) {
  const double e = scale(n);
  const bool cx = is_complex(ty);
  auto pair = [cx](double re, double im) { return cx ? cplx(re, im) : cplx(re, 0.0); };
  auto same = [cx](double x) { return cx ? cplx(x, x) : cplx(x, 0.0); };
  if (is_nonsym(ty)) {
    return [=](int64_t r, int64_t c) -> cplx {
      if (m == 1) {
        const bool at = r < c ? r == tfirst[size_t(c - 1)] : c == tfirst[size_t(r - 1)];
        return at ? same(-1.0) : cplx(0.0);
      }
      if (m == 3) return cx ? cplx(double(r), double(c)) : cplx(double(c) + double(r) * e);
      return same(v(r, c));
    };
  }
  // Symmetric and Hermitian: the upper triangle, mirrored.
  auto upper = [=](int64_t r, int64_t c) -> cplx {
    if (m == 1) return r == tfirst[size_t(c - 1)] ? same(-1.0) : cplx(0.0);
    if (m == 3) return cx ? pair(double(c), double(r)) : cplx(double(r) + double(c) * e);
    return same(v(c, r));
  };
  return [=](int64_t r, int64_t c) -> cplx {
    if (r < c) return upper(r, c);
    return ty == Ty::CH ? std::conj(upper(c, r)) : upper(c, r);
  };
}

class TestMatrices : public Assembly {
 protected:
  void use_test_matrix(int64_t m, int64_t n, const std::vector<int64_t>& tfirst) {
    const int64_t off = region(n);
    std::copy(tfirst.begin(), tfirst.end(), reinterpret_cast<int64_t*>(T()) + off);
    zyktst_[tst::SOURCE] = m;
    zyktst_[tst::NEQ] = zyktst_[tst::ORDER] = n;
    zyktst_[tst::DIAG_DONE] = 0;
    zyktst_[tst::TFIRST_OFF] = off;
  }
  // Builds P (and, for rn and cn, its [U] twin Q) from test matrix M and
  // compares both with the dense generator.
  void check(Piece p, Piece q, int64_t lut, int64_t m, const char* what) {
    use_test_matrix(m, p.n, p.first);
    const Dense a = test_matrix(p.ty, m, p.n, p.first);
    ASSERT_EQ(build(p, false, lut, 1), 0);
    expect_piece(p, false, a, what);
    if (is_nonsym(p.ty)) {
      ASSERT_EQ(build(q, true, lut, 1), 0);
      expect_piece(q, true, a, what);
    }
  }
};

std::vector<int64_t> banded(int64_t n, int64_t w) {
  std::vector<int64_t> f;
  for (int64_t j = 1; j <= n; ++j) f.push_back(std::max<int64_t>(1, j - w));
  f[6] = 7;  // a column without stored values
  return f;
}

class EveryMatrix : public TestMatrices,
                    public testing::WithParamInterface<std::tuple<Ty, int64_t>> {};

TEST_P(EveryMatrix, ProfileAndBlockPiecesEqualTheGenerator) {
  const auto [ty, m] = GetParam();
  // Profile: segments 2..3 of 11 columns, from segment 2 on; the target in
  // memory and on disk (the builder relocates the pointers).
  for (bool memory : {true, false}) {
    const int64_t lut = memory ? kMemoryUnit : kDiskUnit;
    check(profile_piece(ty, banded(11, 4), {4, 8, 11}, 2, 3, memory),
          profile_piece(ty, banded(11, 4), {4, 8, 11}, 2, 3, memory), lut, m,
          memory ? "profile in memory" : "profile on disk");
  }
  // Block: the diagonal block 2 and the off-diagonal block (1, 3) of 12
  // equations in blocks of 4.
  ipar(P::NEQBIO) = 4;
  check(block_piece(ty, 12, 4, 2, 2), block_piece(ty, 12, 4, 2, 2), kMemoryUnit, m,
        "diagonal block");
  check(block_piece(ty, 12, 4, 1, 3), block_piece(ty, 12, 4, 1, 3), kMemoryUnit, m,
        "off-diagonal block");
}

INSTANTIATE_TEST_SUITE_P(
    TypesAndMatrices, EveryMatrix,
    testing::Combine(testing::Values(Ty::RS, Ty::RN, Ty::CH, Ty::CS, Ty::CN),
                     testing::Values(1, 2, 3, 4)),
    [](const auto& info) {
      return std::string(ty_name(std::get<0>(info.param))) + "_matrix" +
             std::to_string(std::get<1>(info.param));
    });

TEST_F(TestMatrices, Matrix3OfOrder1000HasTheNamedValues) {
  std::vector<int64_t> f(1000);
  for (int64_t j = 1; j <= 1000; ++j) f[size_t(j - 1)] = std::max<int64_t>(1, j - 6);
  for (Ty ty : {Ty::RS, Ty::RN, Ty::CS}) {
    Piece p = profile_piece(ty, f, {1000}, 1, 1, true);
    use_test_matrix(3, 1000, f);
    ASSERT_EQ(build(p, false, kMemoryUnit, 1), 0);
    if (ty == Ty::CS) {
      EXPECT_EQ(held(p, 7, 3), cplx(7, 3));
      EXPECT_EQ(p.d[12], 170007.0);
      EXPECT_EQ(p.d[13], 0.0);
      continue;
    }
    EXPECT_EQ(held(p, 7, 3).real(), 70003.0) << ty_name(ty);
    EXPECT_EQ(p.d[6], 170007.0);
    if (ty == Ty::RN) {
      Piece q = profile_piece(ty, f, {1000}, 1, 1, true);
      ASSERT_EQ(build(q, true, kMemoryUnit, 1), 0);
      EXPECT_EQ(held(q, 7, 3).real(), 30007.0) << "a(3, 7)";
    }
  }
}

TEST_F(TestMatrices, ArrowOfOrder5) {
  const std::vector<int64_t> arrow(5, 1);
  Piece p = profile_piece(Ty::RS, arrow, {5}, 1, 1, true);
  use_test_matrix(1, 5, arrow);
  ASSERT_EQ(build(p, false, kMemoryUnit, 1), 0);
  EXPECT_EQ(p.d, (std::vector<double>{5, 1, 1, 1, 1}));
  for (int64_t j = 2; j <= 5; ++j) {
    EXPECT_EQ(held(p, j, 1).real(), -1.0) << j;
    for (int64_t o = 2; o < j; ++o) EXPECT_EQ(held(p, j, o).real(), 0.0) << j << "," << o;
  }
}

TEST_F(TestMatrices, DiagonalIsMadeOnceAtTheFirstLowerRequest) {
  const std::vector<int64_t> f = banded(100, 3);
  use_test_matrix(2, 100, f);
  Piece p = profile_piece(Ty::RS, f, {10, 20, 100}, 1, 1, true);
  ASSERT_EQ(build(p, false, kMemoryUnit, 1), 0);
  EXPECT_EQ(zyktst_[tst::DIAG_DONE], 1);
  // Test matrix 2: D(j) = 1 + (j - k) + the lines below that reach j.
  std::vector<double> want(100, 0.0);
  for (int64_t j = 1; j <= 100; ++j) {
    const int64_t k = f[size_t(j - 1)];
    want[size_t(j - 1)] += 1.0;
    if (k < j) {
      for (int64_t i = k; i < j; ++i) want[size_t(i - 1)] += 1.0;
      want[size_t(j - 1)] += double(j - k);
    }
  }
  EXPECT_EQ(p.d, want);
  // The next piece's request leaves D alone.
  Piece q = profile_piece(Ty::RS, f, {10, 20, 100}, 2, 2, true);
  q.d.assign(100, -3.0);
  ASSERT_EQ(build(q, false, kMemoryUnit, 1), 0);
  EXPECT_EQ(q.d, std::vector<double>(100, -3.0));
}

TEST_F(TestMatrices, WorkSplitInWholeComputeBlocks) {
  using assembly::test_matrix_shares;
  struct Case {
    int64_t s, l, neqblk, maxcpu;
    std::vector<int64_t> bounds;
  };
  const Case cases[] = {
      {11, 105, 10, 4, {11, 31, 51, 81, 106}},  // 20, 20, 30, 30 cut to 25
      {1, 25, 10, 8, {1, 11, 21, 26}},          // q = 0: 10, 10, 5
      {5, 40, 4, 1, {5, 41}},                   // MAXCPU 1: one share
      {9, 8, 4, 4, {}},                         // nothing requested
  };
  for (const Case& c : cases)
    EXPECT_EQ(test_matrix_shares(c.s, c.l, c.neqblk, c.maxcpu), c.bounds) << c.s << ".." << c.l;
}

TEST_F(TestMatrices, UnknownSourceWordFailsAndTheBuilderReturnsOne) {
  Piece p = profile_piece(Ty::CS, banded(11, 4), {11}, 1, 1, true);
  use_test_matrix(5, 11, p.first);
  const int64_t depth = zykdat_[dat::NENTRY];
  ipar(P::IPRA) = 8192;
  EXPECT_EQ(build(p, false, kMemoryUnit, 1), 1);
  EXPECT_EQ(ipar(P::NERROR), err::USRSUB);
  EXPECT_EQ(zykdat_[dat::DETAIL + 1], 4) << "csublk";
  EXPECT_EQ(zykdat_[dat::NENTRY], depth);
  EXPECT_EQ(rpar(R::AZEROS), 0.0);
  // Nothing filled: the piece holds the clear, D its start.
  each_stored(p, [&](int64_t s, int64_t o) { EXPECT_EQ(held(p, s, o), cplx(0.0)); });
  EXPECT_EQ(p.d, std::vector<double>(22, 0.0));
}

// The slab form: every row division of the arrow gives the arrow; test
// matrix 2 has N on the diagonal and small values elsewhere.
TEST_F(TestMatrices, SlabFormsForEveryDivision) {
  const int64_t n = 7;
  zyktst_[tst::ORDER] = n;
  for (int64_t m : {1, 2}) {
    zyktst_[tst::SOURCE] = m;
    for (int64_t rows = 1; rows <= n; ++rows) {
      std::vector<double> a(size_t(n * n), 0.0);
      for (int64_t j1 = 1; j1 <= n; j1 += rows) {
        const int64_t j2 = std::min(n, j1 + rows - 1), h = j2 - j1 + 1;
        // A slab of rows J1..J2 stored by columns: CP(c) points at row J1
        // of column c of the dense matrix.
        std::vector<int64_t> cp(static_cast<size_t>(n)), rowtab(static_cast<size_t>(h));
        std::vector<int64_t> tabidx(static_cast<size_t>(n), 1);
        for (int64_t c = 1; c <= n; ++c) cp[size_t(c - 1)] = (c - 1) * n + (j1 - 1);
        for (int64_t i = 0; i < h; ++i) rowtab[size_t(i)] = i;
        zyk__rnuslb_(a.data(), cp.data(), rowtab.data(), tabidx.data(), &j1, &j2, &n);
      }
      for (int64_t r = 1; r <= n; ++r)
        for (int64_t c = 1; c <= n; ++c) {
          const double got = a[size_t((c - 1) * n + r - 1)];
          if (m == 1) {
            const double want = r == 1 && c == 1 ? double(n)
                                : r == c         ? 1.0
                                : r == 1 || c == 1 ? -1.0
                                                   : 0.0;
            EXPECT_EQ(got, want) << "rows " << rows << " a(" << r << "," << c << ")";
          } else if (r == c) {
            EXPECT_EQ(got, double(n));
          } else {
            EXPECT_TRUE(got > -0.5 && got < 0.5) << got;
          }
        }
    }
  }
}


// Four tasks share a request of 95 lines in blocks of 10 as 20, 20, 30 and
// 25 lines, and fill what one task fills.
TEST_F(TestMatrices, FourTasksFillTheirShares) {
  if (zykdat_[dat::INISEM] == 0) zyk__semini_();
  zyk_test::start_workers(4);
  ipar(P::NEQBLK) = 10;
  for (Ty ty : {Ty::RS, Ty::CN}) {
    const std::vector<int64_t> f = banded(105, 5);
    Piece p = profile_piece(ty, f, {10, 105}, 2, 2, true);
    Piece q = profile_piece(ty, f, {10, 105}, 2, 2, true);
    check(p, q, kMemoryUnit, 2, "four tasks");
    EXPECT_EQ(std::vector<int64_t>(zykargs_ + args::TMAT_BOUNDS, zykargs_ + args::TMAT_BOUNDS + 5),
              (std::vector<int64_t>{11, 31, 51, 81, 106}))
        << ty_name(ty);
  }
  zyk_test::stop_workers();
}

}  // namespace
}  // namespace zyk::asmtest
