// The solve's transfers under I/O that finishes only when waited for (a read
// poisons its words until its wait): the diagonal read starts before the
// first batch and is waited for at its first use, options that need no
// diagonal read none, and a factor held in memory is used in place.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/io/deferred_io.hpp"
#include "tests/solve/profile_factor_fixture.hpp"
#include "tests/solve/solve_fixture.hpp"
#include "zykdefc.h"

namespace zyk::solvetest {
namespace {

using iotest::io_events;
using iotest::IoEvent;

class DeferredSolve : public SolveRun {
 protected:
  void SetUp() override {
    SolveRun::SetUp();
    iotest::defer_transfers(true);
  }
  void TearDown() override {
    EXPECT_EQ(iotest::pending_transfers(), 0) << "every transfer started was waited for";
    SolveRun::TearDown();
  }

  // A factored file of type K (block, or slab for a nonsymmetric SLAB) with
  // LUB and LUX of NV vectors.
  template <class K>
  Factor<typename K::T> make(bool slab, bool in_memory, int64_t nv) {
    make_matrix<K>(37, slab ? fmt::SLAB : fmt::BLOCK, 8, 8, 1, in_memory ? 1 : 0, lua_);
    const Tables tab = read_tables(lua_);
    std::vector<int64_t> last, first(37, 1);
    for (int64_t s = 1; s <= lua_[lua::NUMSEG]; ++s) last.push_back(tab.lasteq(s));
    auto f = make_factor<K>(slab        ? Kind::Slab
                            : K::nonsym ? Kind::Lu
                                        : Kind::Ldlt,
                            37, last, first, false, 11);
    write_factor<K>(lua_, f);
    open_vectors(37, kDtype<typename K::T>, nv, "DEFB", 0, lub_);
    open_vectors(37, kDtype<typename K::T>, nv, "DEFX", 0, lux_);
    std::mt19937_64 g(5);
    for (int64_t v = 1; v <= nv; ++v) {
      std::vector<typename K::T> b(37);
      for (auto& e : b) e = draw<typename K::T>(g, 1.0);
      set_vector(lub_, v, b);
      b_.push_back(std::vector<cplx>(b.begin(), b.end()));
    }
    return f;
  }
  void close() {
    zykcv_(lub_);
    zykcv_(lux_);
    zykcm_(lua_);
  }
  // The events of unit LU of kind K and operation OP, as positions in the log.
  std::vector<size_t> where(IoEvent::Kind k, char op, int64_t lu) const {
    std::vector<size_t> at;
    const auto& ev = io_events();
    for (size_t i = first_; i < ev.size(); ++i)
      if (ev[i].kind == k && ev[i].op == op && ev[i].lu == lu) at.push_back(i);
    return at;
  }
  template <class K>
  int64_t solve(int64_t iopt, int64_t nv) {
    first_ = io_events().size();
    ipar(P::NERROR) = 0;
    K::solve(lua_, iopt == 1 ? lux_ : lub_, lux_, &nv, &iopt);
    return ipar(P::NERROR);
  }

  int64_t lua_[lua::WORDS] = {}, lub_[lux::WORDS] = {}, lux_[lux::WORDS] = {};
  std::vector<std::vector<cplx>> b_;
  size_t first_ = 0;
};

TEST_F(DeferredSolve, TheDiagonalReadRunsUntilItsFirstUse) {
  const auto f = make<RS>(false, false, 3);
  ipar(P::IPBACK) = 2;
  ASSERT_EQ(solve<RS>(0, 3), 0);
  const auto start = where(IoEvent::Start, 'R', lua_[lua::DUNIT]);
  const auto wait = where(IoEvent::Wait, 'R', lua_[lua::DUNIT]);
  const auto vectors = where(IoEvent::Sync, 'R', lub_[lux::UNIT]);
  const auto factor = where(IoEvent::Wait, 'R', lua_[lua::LUNIT]);
  ASSERT_EQ(start.size(), 1u);
  ASSERT_EQ(wait.size(), 1u);
  ASSERT_FALSE(vectors.empty());
  ASSERT_FALSE(factor.empty());
  EXPECT_LT(start[0], vectors[0]) << "started before the first batch";
  EXPECT_LT(factor[0], wait[0]) << "waited for after the forward pass began";
  EXPECT_LT(wait[0], where(IoEvent::Sync, 'W', lux_[lux::UNIT]).at(0))
      << "before the first scaling";
  for (int64_t v = 1; v <= 3; ++v) {
    std::vector<double> bv;
    for (const cplx& e : b_[size_t(v - 1)]) bv.push_back(e.real());
    EXPECT_LE(oracle::backward_error(f.a, vector_of<double>(lux_, v), bv), oracle::kBound);
  }
  ipar(P::IPBACK) = 0;
  close();
}

TEST_F(DeferredSolve, OptionsWithoutTheDiagonalReadNone) {
  make<RS>(false, false, 2);
  ASSERT_EQ(solve<RS>(2, 2), 0);
  EXPECT_EQ(where(IoEvent::Start, 'R', lua_[lua::DUNIT]).size(), 1u);
  ASSERT_EQ(solve<RS>(1, 2), 0);
  EXPECT_TRUE(where(IoEvent::Start, 'R', lua_[lua::DUNIT]).empty()) << "rsds_ IOPT 1";
  close();
  make<RN>(true, false, 2);
  ASSERT_EQ(solve<RN>(2, 2), 0);
  EXPECT_TRUE(where(IoEvent::Start, 'R', lua_[lua::DUNIT]).empty()) << "rnds_ IOPT 2";
  ASSERT_EQ(solve<RN>(1, 2), 0);
  EXPECT_EQ(where(IoEvent::Start, 'R', lua_[lua::DUNIT]).size(), 1u) << "rnds_ IOPT 1";
  close();
}

TEST_F(DeferredSolve, AFactorInMemoryIsReadInPlace) {
  const auto f = make<CH>(false, true, 2);
  ASSERT_EQ(solve<CH>(0, 2), 0);
  for (const int64_t lu : {lua_[lua::LUNIT], lua_[lua::DUNIT], lua_[lua::TUNIT]}) {
    EXPECT_TRUE(where(IoEvent::Start, 'R', lu).empty()) << "unit " << lu;
    EXPECT_TRUE(where(IoEvent::Wait, 'R', lu).empty()) << "unit " << lu;
  }
  for (int64_t v = 1; v <= 2; ++v)
    EXPECT_LE(oracle::backward_error(f.a, vector_of<cplx>(lux_, v), b_[size_t(v - 1)]), oracle::kBound);
  close();
}

// The transposed solve of a profile file divides by the pivots in its
// forward pass: the diagonal is waited for before the first record of [U]
// is used, for every option; the factor's records all come through waits.
TEST_F(DeferredSolve, TransposedProfileWaitsForTheDiagonalFirst) {
  const int64_t n = 97, nv = 2;
  make_profile_matrix<RN>(n, uneven_profile(n), {1, 1, 1, 512}, 0, lua_);
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  const ProfileTables pt = profile_tables(lua_);
  const auto f = make_factor<RN>(Kind::Lu, n, pt.lasteq, pt.first, false, 13);
  write_profile_factor<RN>(lua_, f);
  open_vectors(n, 1, nv, "DEFB", 0, lub_);
  open_vectors(n, 1, nv, "DEFX", 0, lux_);
  std::mt19937_64 g(5);
  std::vector<std::vector<double>> b;
  for (int64_t v = 1; v <= nv; ++v) {
    std::vector<double> x(static_cast<size_t>(n));
    for (auto& e : x) e = draw<double>(g, 1.0);
    set_vector(lub_, v, x);
    b.push_back(x);
  }
  ipar(P::LUTRAN) = 1;
  for (const int64_t iopt : {0, 2, 1}) {
    SCOPED_TRACE(iopt);
    ASSERT_EQ(solve<RN>(iopt, nv), 0);
    const auto dwait = where(IoEvent::Wait, 'R', lua_[lua::DUNIT]);
    ASSERT_EQ(dwait.size(), 1u) << "the diagonal, read for every option";
    // The forward pass reads [U], the back substitution [L].
    const int64_t first_unit = iopt == 1 ? lua_[lua::LUNIT] : lua_[lua::UUNIT];
    const auto records = where(IoEvent::Wait, 'R', first_unit);
    ASSERT_FALSE(records.empty());
    if (iopt != 1) {
      EXPECT_LT(dwait[0], records[0]) << "before the first forward reduction";
    }
  }
  ipar(P::LUTRAN) = 0;
  for (int64_t v = 1; v <= nv; ++v)
    EXPECT_LE(oracle::backward_error(f.a, vector_of<double>(lux_, v), b[size_t(v - 1)], true), oracle::kBound);
  close();
}

}  // namespace
}  // namespace zyk::solvetest
