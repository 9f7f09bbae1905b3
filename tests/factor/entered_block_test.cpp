// End to end through block storage: an input matrix file on disk whose
// records the test writes itself in the layout that the entry by rows
// leaves (each record the runs of the entered rows in arrival order,
// zero-filled; the arrival list after the segment table; the diagonal),
// assembled by the type's xxdaf_. The saved matrix equals coefficient x A
// exactly, and with coefficient 1 the factor is the naive factor of A.
// Hermitian files hold complex off-diagonal values: the stored lower value
// A(j, r) must assemble and factor as A.
#include <array>

#include "tests/factor/block_factor_fixture.hpp"
#include "io/store/file_store.hpp"
#include "tests/io/io_fixture.hpp"

namespace zyk::bfactest {
namespace {

class EnteredBlock : public BlockFactor, public testing::WithParamInterface<std::tuple<int, double>> {
 protected:
  // Writes the entered form of A = g_matrix into the disk file LUA:
  // rows arrive in ORDER; row i (block row n) gives its own part to the [L]
  // records (P, n), P = 1..n (block row P's rows, the last up to i - 1),
  // and its crossing part (the columns after i) to the [U] records (n, e).
  void enter_rows(int type, int64_t* lua, const std::vector<int64_t>& order) {
    const int64_t n = lua[lua::NUMEQ], nseg = lua[lua::NUMSEG], nb = lua[lua::NEQBIO];
    const int64_t len = lua[lua::LENRLU], wpv = is_complex(type) ? 2 : 1;
    const std::vector<int64_t> t = table(lua, 1, 2 * n + 3 * nseg);
    auto rec = [&](int64_t br, int64_t bc) { return t[size_t(n + 2 * nseg + bc - 1)] + br; };
    auto last = [&](int64_t b) { return std::min(b * nb, n); };
    const int64_t nrec = lua[lua::NUMRLU];
    std::vector<std::vector<double>> lower(size_t(nrec + 1)), upper(size_t(nrec + 1));
    auto put = [&](std::vector<double>& r, cplx v) {
      r.push_back(v.real());
      if (wpv == 2) r.push_back(v.imag());
    };
    for (int64_t i : order) {
      const int64_t bn = (i - 1) / nb + 1;
      for (int64_t p = 1; p <= bn; ++p) {
        auto& r = lower[size_t(rec(p, bn))];
        // The stored [L] value at (row, i): A(i, row), the lower value.
        for (int64_t row = (p - 1) * nb + 1; row <= std::min(last(p), i - 1); ++row)
          put(r, g_matrix(i, row));
      }
      if (!is_nonsym(type)) continue;
      for (int64_t e = bn; e <= nseg; ++e) {
        const int64_t c1 = e == bn ? i + 1 : (e - 1) * nb + 1;
        if (c1 > last(e)) continue;
        auto& r = upper[size_t(rec(bn, e))];
        for (int64_t c = c1; c <= last(e); ++c) put(r, g_matrix(i, c));
      }
    }
    auto write = [&](int64_t lu, std::vector<std::vector<double>>& recs) {
      for (int64_t k = 1; k <= nrec; ++k) {
        auto& r = recs[size_t(k)];
        ASSERT_LE(int64_t(r.size()), len);
        r.resize(size_t(len), 0.0);
        std::memcpy(scratch_, r.data(), size_t(8 * len));
        ASSERT_EQ(iotest::write_at(lu, double((k - 1) * len + 1), offset(scratch_), len), 0);
      }
    };
    write(lua[lua::LUNIT], lower);
    if (is_nonsym(type)) write(lua[lua::UUNIT], upper);
    // The arrival list after the segment table.
    std::copy(order.begin(), order.end(), scratch_);
    ASSERT_EQ(iotest::write_at(lua[lua::TUNIT], double(2 * n + 3 * nseg + 1), offset(scratch_), n), 0);
    // The diagonal: real for rs, rn and ch.
    const int64_t dw = complex_diag(type) ? 2 : 1;
    auto* d = reinterpret_cast<double*>(scratch_);
    for (int64_t j = 1; j <= n; ++j) {
      const cplx v = g_matrix(j, j);
      d[size_t(dw * (j - 1))] = v.real();
      if (dw == 2) d[size_t(2 * j - 1)] = v.imag();
    }
    ASSERT_EQ(iotest::write_at(lua[lua::DUNIT], 1.0, offset(scratch_), dw * n), 0);
    lua[lua::ENTRY] = entry::ROWS;
  }
};

TEST_P(EnteredBlock, SavedMatrixIsCoefficientTimesAAndTheFactorIsAs) {
  const auto [type, alpha] = GetParam();
  g_matrix = TestMatrix{type, false};
  const int64_t n = 23;
  std::array<int64_t, lua::WORDS> in{}, target{}, saved{};
  ASSERT_TRUE(make_file(type, n, 0, false, in.data(), "ENT1"));
  ASSERT_TRUE(make_file(type, n, 0, false, target.data(), "ENT2"));
  ASSERT_TRUE(make_file(type, n, 0, false, saved.data(), "ENT3"));
  std::vector<int64_t> order;
  for (int64_t k = 0; k < n; ++k) order.push_back((7 * k + 5) % n + 1);
  enter_rows(type, in.data(), order);
  using Daf = void (*)(const int64_t*, const double*, const int64_t*, const int64_t*, const int64_t*,
                       int64_t*, int64_t*, const int64_t*, int64_t*, const int64_t*);
  static constexpr Daf kDaf[] = {rsdaf_, rndaf_, chdaf_, csdaf_, cndaf_};
  int64_t none[lua::WORDS] = {}, nonex[10] = {}, nonex2[10] = {};
  const int64_t zero = 0, one = 1;
  const double coef[2] = {alpha, 0.0};
  ipar(P::MDATAU) = 0;
  ipar(P::NERROR) = 0;
  kDaf[type - 1](in.data(), coef, &one, none, &zero, saved.data(), target.data(), nonex, nonex2, &zero);
  ASSERT_EQ(ipar(P::NERROR), 0);
  expect_saved(type, saved.data(), alpha);
  if (alpha == 1.0) {
    Factor want = naive_factor(type, n, INT64_MAX, g_matrix, nullptr);
    Factor got = read_factor(type, target.data());
    expect_same_factor(type, got, want);
  }
  for (auto* l : {in.data(), target.data(), saved.data()}) close(l);
}

INSTANTIATE_TEST_SUITE_P(Types, EnteredBlock,
                         testing::Combine(testing::Range(int(filetest::RS), int(filetest::CN) + 1),
                                          testing::Values(1.0, 2.5)));

}  // namespace
}  // namespace zyk::bfactest
