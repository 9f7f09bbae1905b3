// The block and slab solve through the user entries, on factors the test
// wrote in the file's factored layout: every type, the three in-block
// layouts, a short last block, files on disk and in memory, batches from
// one to many, transposed solves, the phase options and partial factors.
#include <gtest/gtest.h>

#include <functional>

#include "exec/memory/memory_calls.hpp"
#include "exec/memory/pool.hpp"
#include "solve/solve.hpp"
#include "tests/solve/solve_fixture.hpp"
#include "zykdefc.h"

namespace zyk::solvetest {
namespace {

enum class Type { rs, rn, ch, cs, cn };
enum class Step { Columns, Rows, Panels };  // IJSTEP 1, NEQBIO, NEQBLK

struct Case {
  const char* name;
  Type type;
  Kind kind;
  int64_t n, neqbio, neqblk;
  Step step;
  bool matrix_in_memory = false, vectors_in_memory = false;
  int64_t nv = 3, ipback = 0, iosync = 1, lutran = 0;
  bool indefinite = false;
  int64_t band = 0;            // a banded profile: block columns with FIRSTBLK > 1
  int64_t leave = 0;           // the caller holds all memory but room for this many vectors
  int64_t neqsub = INT64_MAX;  // a slab factor of the equations before it
};

std::ostream& operator<<(std::ostream& o, const Case& c) { return o << c.name; }

// Everything one solve of a case needs, files closed at the end.
template <class K>
class Problem {
 public:
  using T = typename K::T;
  explicit Problem(const Case& c) : c_(c) {
    const int64_t ij = c.step == Step::Columns ? 1 : c.step == Step::Rows ? c.neqbio : c.neqblk;
    make(ij);
  }
  ~Problem() {
    zykcv_(lub_);
    zykcv_(lux_);
    zykcm_(lua_);
  }

  int64_t* lua() { return lua_; }
  int64_t* lub() { return lub_; }
  int64_t* lux() { return lux_; }
  const Factor<T>& factor() const { return f_; }
  std::vector<T> rhs(int64_t v) const { return b_[size_t(v - 1)]; }

  int64_t solve(int64_t iopt, int64_t nv = -1) {
    if (nv < 0) nv = c_.nv;
    ipar(P::NERROR) = 0;
    K::solve(lua_, iopt == 1 ? lux_ : lub_, lux_, &nv, &iopt);
    return ipar(P::NERROR);
  }
  // Right-hand sides whose rows before ROW are zero.
  void zero_rows_before(int64_t row) {
    for (int64_t v = 1; v <= c_.nv; ++v) {
      std::vector<T>& b = b_[size_t(v - 1)];
      std::fill(b.begin(), b.begin() + (row - 1), T(0));
      set_vector(lub_, v, b);
    }
  }
  std::vector<std::vector<T>> solutions() const {
    std::vector<std::vector<T>> x;
    for (int64_t v = 1; v <= c_.nv; ++v) x.push_back(vector_of<T>(lux_, v));
    return x;
  }
  // The largest backward error over the vectors of LUX (tests/oracle.hpp).
  double worst(bool transposed = false) const {
    double r = 0;
    for (int64_t v = 1; v <= c_.nv; ++v)
      r = std::max(r, oracle::backward_error(f_.a, vector_of<T>(lux_, v), b_[size_t(v - 1)], transposed));
    return r;
  }

 private:
  void make(int64_t ij);
  Case c_;
  int64_t lua_[lua::WORDS] = {}, lub_[lux::WORDS] = {}, lux_[lux::WORDS] = {};
  Factor<T> f_;
  std::vector<std::vector<T>> b_;
};

class BlockSolve : public SolveRun, public testing::WithParamInterface<Case> {};

template <class K>
void Problem<K>::make(int64_t ij) {
  const int64_t mfmat = c_.kind == Kind::Slab ? fmt::SLAB : fmt::BLOCK;
  make_matrix<K>(c_.n, mfmat, c_.neqbio, c_.neqblk, ij, c_.matrix_in_memory ? 1 : 0, lua_, c_.band);
  ASSERT_EQ(lua_[lua::MFMAT], mfmat);
  const Tables tab = read_tables(lua_);
  std::vector<int64_t> last, first;
  for (int64_t s = 1; s <= lua_[lua::NUMSEG]; ++s) last.push_back(tab.lasteq(s));
  for (int64_t j = 1; j <= c_.n; ++j) first.push_back(tab.firstrow(j));
  if (c_.band > 0) {
    ASSERT_GT(tab.firstblk(lua_[lua::NUMSEG]), 1) << "a block column without its first blocks";
  }
  f_ = make_factor<K>(c_.kind, c_.n, last, first, c_.indefinite, 17 + uint64_t(c_.n), c_.neqsub);
  const bool reciprocal = K::nonsym && c_.neqblk == (sizeof(T) == 8 ? 4 : 2);
  write_factor<K>(lua_, f_, reciprocal);
  const int64_t nt = kDtype<T>;
  open_vectors(c_.n, nt, c_.nv, "SOLVEB", 0, lub_);
  open_vectors(c_.n, nt, c_.nv, "SOLVEX", c_.vectors_in_memory ? 1 : 0, lux_);
  std::mt19937_64 g(99);
  for (int64_t v = 1; v <= c_.nv; ++v) {
    std::vector<T> x(size_t(c_.n));
    for (T& e : x) e = draw<T>(g, 1.0);
    set_vector(lub_, v, x);
    b_.push_back(x);
  }
}

template <class K>
void run_case(const Case& c) {
  ipar(P::IPBACK) = c.ipback;
  ipar(P::IOSYNC) = c.iosync;
  Problem<K> p(c);
  if (testing::Test::HasFatalFailure()) return;
  ipar(P::LUTRAN) = c.lutran;
  // Memory for LEAVE vectors and the planner's fewest buffers: the batch is
  // bounded by memory, the planner left with two records.
  double* base = reinterpret_cast<double*>(zykmem_[mem::RBASE]);
  int64_t held = 0, ioff = 0;
  if (c.leave > 0) {
    held = zyk__maxreg_() - c.leave * p.lux()[lux::LENREC] - 4 * p.lua()[lua::LENRLU] - 4096;
    zykrmg_(base, &ioff, &held);
  }
  ASSERT_EQ(p.solve(0), 0);
  if (held > 0) zykrmr_(base, &ioff, &held);
  EXPECT_EQ(p.lux()[lux::STATUS], vstatus::SOLUTION);
  EXPECT_EQ(p.lub()[lux::STATUS], vstatus::RHS) << "LUB is never changed";
  EXPECT_LE(p.worst(c.lutran != 0), oracle::kBound);
  for (int64_t v = 1; v <= c.nv; ++v)
    EXPECT_EQ(vector_of<typename K::T>(p.lub(), v), p.rhs(v)) << "LUB as given";
  ipar(P::LUTRAN) = 0;
}

void dispatch(const Case& c) {
  switch (c.type) {
    case Type::rs:
      return run_case<RS>(c);
    case Type::rn:
      return run_case<RN>(c);
    case Type::ch:
      return run_case<CH>(c);
    case Type::cs:
      return run_case<CS>(c);
    case Type::cn:
      return run_case<CN>(c);
  }
}

TEST_P(BlockSolve, SolvesToTheDenseMatrixOfTheFactor) { dispatch(GetParam()); }

// clang-format off
//    name                          type      kind        n  bio blk step           mat    vec    nv ipb sync tran indef
const Case kCases[] = {
    {"rs_columns_short_last_block", Type::rs, Kind::Ldlt, 37, 8, 4, Step::Columns},
    {"rs_rows_indefinite",          Type::rs, Kind::Ldlt, 37, 8, 8, Step::Rows,    false, false, 3, 0, 1, 0, true},
    {"rs_panels_async",             Type::rs, Kind::Ldlt, 37, 8, 4, Step::Panels,  false, false, 3, 0, 0},
    {"rs_in_memory",                Type::rs, Kind::Ldlt, 37, 8, 4, Step::Columns, true,  true,  4},
    {"rs_batches_of_two",           Type::rs, Kind::Ldlt, 37, 8, 4, Step::Panels,  false, false, 5, 2},
    {"rs_vectors_in_memory_batches", Type::rs, Kind::Ldlt, 29, 8, 4, Step::Rows,   false, true,  5, 2},
    {"rn_columns",                  Type::rn, Kind::Lu,   37, 8, 8, Step::Columns},
    {"rn_reciprocal_pivots",        Type::rn, Kind::Lu,   37, 8, 4, Step::Columns, false, false, 3, 0, 0},
    {"rn_rows_transposed",          Type::rn, Kind::Lu,   37, 8, 8, Step::Rows,    false, false, 3, 0, 1, 1},
    {"rn_panels_in_memory",         Type::rn, Kind::Lu,   37, 8, 4, Step::Panels,  true,  false, 3, 2},
    {"rn_slab",                     Type::rn, Kind::Slab, 37, 8, 8, Step::Columns},
    {"rn_slab_transposed",          Type::rn, Kind::Slab, 37, 8, 8, Step::Columns, false, false, 3, 0, 1, 1},
    {"rn_slab_rows_in_memory",      Type::rn, Kind::Slab, 29, 8, 8, Step::Rows,    true,  true,  3, 0, 1, 1},
    {"ch_columns",                  Type::ch, Kind::Ldlt, 37, 8, 4, Step::Columns},
    {"ch_rows_in_memory",           Type::ch, Kind::Ldlt, 37, 8, 8, Step::Rows,    true,  false, 3},
    {"ch_panels_batches",           Type::ch, Kind::Ldlt, 37, 8, 4, Step::Panels,  false, false, 5, 2, 0},
    {"cs_columns",                  Type::cs, Kind::Ldlt, 37, 8, 4, Step::Columns, false, false, 3, 0, 0},
    {"cs_rows",                     Type::cs, Kind::Ldlt, 37, 8, 8, Step::Rows},
    {"cs_panels_in_memory",         Type::cs, Kind::Ldlt, 37, 8, 4, Step::Panels,  true,  true},
    {"cn_columns",                  Type::cn, Kind::Lu,   37, 8, 8, Step::Columns},
    {"cn_reciprocal_pivots",        Type::cn, Kind::Lu,   37, 8, 2, Step::Rows},
    {"cn_panels_transposed",        Type::cn, Kind::Lu,   37, 8, 4, Step::Panels,  false, false, 3, 2, 1, 1},
    {"cn_slab",                     Type::cn, Kind::Slab, 37, 8, 8, Step::Columns, false, false, 4, 3},
    {"cn_slab_transposed_memory",   Type::cn, Kind::Slab, 37, 8, 8, Step::Rows,    true,  false, 3, 0, 1, 1},
    // The Hermitian back substitution leaves every cached record as read.
    {"ch_columns_cached_batches",   Type::ch, Kind::Ldlt, 37, 8, 4, Step::Columns, false, false, 7, 2},
    {"rs_band",                     Type::rs, Kind::Ldlt, 45, 8, 4, Step::Columns, false, false, 3, 0, 1, 0, false, 12},
    {"cn_band_transposed",          Type::cn, Kind::Lu,   45, 8, 8, Step::Rows,    false, false, 3, 2, 1, 1, false, 12},
    {"ch_band_in_memory",           Type::ch, Kind::Ldlt, 45, 8, 4, Step::Panels,  true,  false, 3, 0, 1, 0, false, 12},
    // A pool where the vectors leave the planner its fewest buffers.
    {"rs_minimum_planner",          Type::rs, Kind::Ldlt, 37, 8, 4, Step::Columns, false, false, 1500, 0, 0, 0, false, 0, 600},
    {"rn_minimum_planner",          Type::rn, Kind::Lu,   37, 8, 4, Step::Rows,    false, false, 1500, 0, 1, 0, false, 0, 600},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, BlockSolve, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return i.param.name; });

// The orders that matter for blocked code, blocks of 8: one equation, two,
// a block less one, a block, a block and one, a block and a short block of
// 7, several blocks and a remainder; each type in one of its layouts (the
// slab factor for cn). The file of fewer than 8 equations is one block of
// its order, as the initialiser sets it.
std::vector<Case> size_cases() {
  struct Form {
    const char* type_name;
    Type type;
    Kind kind;
    int64_t neqblk;
    Step step;
  };
  static const Form kForms[] = {
      {"rs", Type::rs, Kind::Ldlt, 4, Step::Columns}, {"rn", Type::rn, Kind::Lu, 8, Step::Rows},
      {"ch", Type::ch, Kind::Ldlt, 4, Step::Panels},  {"cs", Type::cs, Kind::Ldlt, 8, Step::Rows},
      {"cn", Type::cn, Kind::Slab, 8, Step::Columns},
  };
  static constexpr int64_t kOrders[] = {1, 2, 7, 8, 9, 15, 29};
  static std::vector<std::string> names;  // the cases' names live as long as the program
  if (names.empty())
    for (const int64_t n : kOrders)
      for (const Form& f : kForms) names.push_back(std::string(f.type_name) + "_n" + std::to_string(n));
  std::vector<Case> v;
  size_t k = 0;
  for (const int64_t n : kOrders)
    for (const Form& f : kForms) {
      const int64_t bio = std::min<int64_t>(n, 8);
      v.push_back({names[k++].c_str(), f.type, f.kind, n, bio, std::min(f.neqblk, bio), f.step});
    }
  return v;
}

INSTANTIATE_TEST_SUITE_P(Sizes, BlockSolve, testing::ValuesIn(size_cases()),
                         [](const testing::TestParamInfo<Case>& i) { return i.param.name; });

// ------------------------------------------------------------ the options

template <class T>
double largest_difference(const std::vector<std::vector<T>>& a,
                          const std::vector<std::vector<T>>& b) {
  double d = 0;
  for (size_t v = 0; v < a.size(); ++v)
    for (size_t i = 0; i < a[v].size(); ++i) d = std::max(d, std::abs(a[v][i] - b[v][i]));
  return d;
}

class SolveOptions : public SolveRun {};

// A forward pass then a back pass gives the full solve; option 3 works as
// 0; LUX's state follows the options and LUB is never changed.
template <class K>
void options_compose(const Case& c) {
  Problem<K> p(c);
  if (testing::Test::HasFatalFailure()) return;
  ASSERT_EQ(p.solve(0), 0);
  const auto full = p.solutions();
  EXPECT_LE(p.worst(), oracle::kBound);
  ASSERT_EQ(p.solve(2), 0);
  EXPECT_EQ(p.lux()[lux::STATUS], vstatus::REDUCED);
  ASSERT_EQ(p.solve(1), 0);
  EXPECT_EQ(p.lux()[lux::STATUS], vstatus::SOLUTION);
  EXPECT_LE(largest_difference(p.solutions(), full), 1e-13);
  EXPECT_EQ(p.solve(1), err::UNRED) << "solved vectors are not reduced";
  ASSERT_EQ(p.solve(3), 0);
  EXPECT_EQ(p.lux()[lux::STATUS], vstatus::SOLUTION);
  EXPECT_LE(largest_difference(p.solutions(), full), 1e-13);
  EXPECT_EQ(p.lub()[lux::STATUS], vstatus::RHS);
}

TEST_F(SolveOptions, ForwardThenBackEqualsTheFullSolve) {
  const Case cases[] = {
      {"rs", Type::rs, Kind::Ldlt, 37, 8, 4, Step::Columns, false, false, 5, 2},
      {"ch", Type::ch, Kind::Ldlt, 37, 8, 4, Step::Columns, true, false, 3},
      {"rn_slab", Type::rn, Kind::Slab, 37, 8, 8, Step::Rows, false, false, 5, 2},
      {"cn", Type::cn, Kind::Lu, 37, 8, 8, Step::Columns, false, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    switch (c.type) {
      case Type::rs:
        options_compose<RS>(c);
        break;
      case Type::ch:
        options_compose<CH>(c);
        break;
      case Type::rn:
        options_compose<RN>(c);
        break;
      default:
        options_compose<CN>(c);
        break;
    }
  }
}

// Right-hand sides zero before LOWRHS, inside block 3: the forward pass
// starts at that block, as the planner's reads do.
TEST_F(SolveOptions, LowrhsInsideTheThirdBlock) {
  for (const Case& c : {Case{"rs", Type::rs, Kind::Ldlt, 37, 8, 4, Step::Columns},
                        Case{"cn", Type::cn, Kind::Lu, 37, 8, 8, Step::Rows, false, false, 3, 2}}) {
    SCOPED_TRACE(c.name);
    const auto run = [&](auto tag) {
      using K = decltype(tag);
      Problem<K> p(c);
      if (testing::Test::HasFatalFailure()) return;
      p.zero_rows_before(20);
      ipar(P::LOWRHS) = 20;
      ASSERT_EQ(p.solve(0), 0);
      ipar(P::LOWRHS) = 1;
      EXPECT_LE(p.worst(), oracle::kBound);
    };
    if (c.type == Type::rs)
      run(RS{});
    else
      run(CN{});
  }
}

// ------------------------------------------------------ partial factors

// Dense Gaussian elimination with partial pivoting: S·x = y in place.
template <class T>
void dense_solve(Dense<T> s, std::vector<T>& y) {
  const int64_t n = s.n;
  for (int64_t k = 0; k < n; ++k) {
    int64_t p = k;
    for (int64_t i = k + 1; i < n; ++i)
      if (std::abs(s(i, k)) > std::abs(s(p, k))) p = i;
    for (int64_t j = 0; j < n; ++j) std::swap(s(k, j), s(p, j));
    std::swap(y[size_t(k)], y[size_t(p)]);
    for (int64_t i = k + 1; i < n; ++i) {
      const T m = s(i, k) / s(k, k);
      for (int64_t j = k; j < n; ++j) s(i, j) -= m * s(k, j);
      y[size_t(i)] -= m * y[size_t(k)];
    }
  }
  for (int64_t k = n - 1; k >= 0; --k) {
    for (int64_t j = k + 1; j < n; ++j) y[size_t(k)] -= s(k, j) * y[size_t(j)];
    y[size_t(k)] /= s(k, k);
  }
}

// The trailing matrix after eliminating the first M equations: the factor's
// own trailing part, L22·D2·L22ᵀ (ᴴ for ch) or L22·U22.
template <class K>
Dense<typename K::T> trailing(const Factor<typename K::T>& f, int64_t m) {
  using T = typename K::T;
  const int64_t n = f.a.n, r = n - m;
  Dense<T> s(r);
  for (int64_t j = 0; j < r; ++j)
    for (int64_t i = 0; i < r; ++i) {
      T v = T(0);
      for (int64_t k = m; k < n; ++k) {
        if (f.kind == Kind::Ldlt)
          v += f.l(m + i, k) * f.d[size_t(k)] * (K::herm ? conj_of(f.l(m + j, k)) : f.l(m + j, k));
        else
          v += f.l(m + i, k) * f.u(k, m + j);
      }
      s(i, j) = v;
    }
  return s;
}

// NEQSUB inside a block and on a block boundary: the forward pass, the
// trailing system solved densely into rows NEQSUB.. of LUX, the back pass.
template <class K>
void partial_solve(Case c, int64_t neqsub) {
  using T = typename K::T;
  SCOPED_TRACE(c.name);
  c.neqsub = neqsub;
  Problem<K> p(c);
  if (testing::Test::HasFatalFailure()) return;
  ipar(P::NEQSUB) = neqsub;
  ASSERT_EQ(p.solve(2), 0);
  const int64_t m = neqsub - 1;
  const Dense<T> s = trailing<K>(p.factor(), m);
  std::vector<std::vector<T>> tails;
  for (int64_t v = 1; v <= c.nv; ++v) {
    std::vector<T> x = vector_of<T>(p.lux(), v);
    std::vector<T> y(x.begin() + m, x.end());
    dense_solve(s, y);
    std::copy(y.begin(), y.end(), x.begin() + m);
    set_vector(p.lux(), v, x);
    tails.push_back(y);
  }
  ASSERT_EQ(p.solve(1), 0);
  ipar(P::NEQSUB) = 2147483647;
  EXPECT_LE(p.worst(), oracle::kBound);
  for (int64_t v = 1; v <= c.nv; ++v) {
    const std::vector<T> x = vector_of<T>(p.lux(), v);
    EXPECT_EQ(std::vector<T>(x.begin() + m, x.end()), tails[size_t(v - 1)])
        << "rows NEQSUB.. as given";
  }
}

TEST_F(SolveOptions, PartialFactorInsideABlockAndOnItsEdge) {
  for (const int64_t neqsub : {20, 23, 17}) {
    SCOPED_TRACE("NEQSUB " + std::to_string(neqsub));
    partial_solve<RS>({"rs", Type::rs, Kind::Ldlt, 37, 8, 4, Step::Columns, false, false, 3, 2},
                      neqsub);
    partial_solve<CH>({"ch", Type::ch, Kind::Ldlt, 37, 8, 8, Step::Rows, true, false}, neqsub);
    partial_solve<RN>({"rn", Type::rn, Kind::Lu, 37, 8, 8, Step::Columns}, neqsub);
    partial_solve<CN>({"cn_slab", Type::cn, Kind::Slab, 37, 8, 8, Step::Rows, false, true}, neqsub);
    // Row panels cut by NEQSUB inside a panel.
    partial_solve<RS>({"rs_panels", Type::rs, Kind::Ldlt, 37, 8, 4, Step::Panels}, neqsub);
    partial_solve<CH>(
        {"ch_panels", Type::ch, Kind::Ldlt, 37, 8, 4, Step::Panels, false, false, 3, 2}, neqsub);
    partial_solve<CN>({"cn_panels", Type::cn, Kind::Lu, 37, 8, 4, Step::Panels}, neqsub);
  }
}

TEST_F(SolveOptions, NeqsubOneReturnsTheVectorsUnchanged) {
  Problem<RS> p({"rs", Type::rs, Kind::Ldlt, 37, 8, 4, Step::Columns});
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  ipar(P::NEQSUB) = 1;
  ASSERT_EQ(p.solve(0), 0);
  ipar(P::NEQSUB) = 2147483647;
  for (int64_t v = 1; v <= 3; ++v) EXPECT_EQ(vector_of<double>(p.lux(), v), p.rhs(v));
}

// The check of the round trip through the factorization, on a hand-made
// factor of each type.
TEST_F(SolveOptions, RoundTripCheckOnAFactoredFile) {
  const auto run = [](auto tag, Kind kind, int64_t mfmat) {
    using K = decltype(tag);
    int64_t lua[lua::WORDS];
    make_matrix<K>(41, mfmat, 8, 8, 1, 0, lua);
    const Tables tab = read_tables(lua);
    std::vector<int64_t> last, first(41, 1);
    for (int64_t s = 1; s <= lua[lua::NUMSEG]; ++s) last.push_back(tab.lasteq(s));
    const auto f = make_factor<K>(kind, 41, last, first, false, 3);
    write_factor<K>(lua, f);
    expect_solves<K>(lua, f.a, 4);
    zykcm_(lua);
  };
  run(RS{}, Kind::Ldlt, fmt::BLOCK);
  run(RN{}, Kind::Lu, fmt::BLOCK);
  run(CH{}, Kind::Ldlt, fmt::BLOCK);
  run(CS{}, Kind::Ldlt, fmt::BLOCK);
  run(CN{}, Kind::Slab, fmt::SLAB);
}

// Nothing eliminated (NBLKF 0): the passes request no block and leave the
// vectors as they are.
TEST_F(SolveOptions, KernelsWithNothingEliminatedLeaveTheVectors) {
  Problem<RN> p({"rn_slab", Type::rn, Kind::Slab, 37, 8, 8, Step::Columns});
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  const Tables tab = read_tables(p.lua());
  const SegTable& l = tab.lay;
  const int64_t* w = tab.words.data();
  std::vector<int64_t> blkptr(8);
  std::vector<double> x(37 * 2);
  for (size_t i = 0; i < x.size(); ++i) x[i] = double(i) + 0.5;
  const std::vector<double> before = x;
  const int64_t zero = 0, ldx = 37, nv = 2, batch = 1;
  ipar(P::NEQBIO) = 8;
  ipar(P::MFMAT) = fmt::SLAB;
  for (int64_t lutran : {0, 1}) {
    ipar(P::LUTRAN) = lutran;
    EXPECT_EQ(zyk__rsbfr_(p.lua(), w + l.first - 1, w + l.seglst - 1, w + l.segfst - 1,
                          w + l.segrec - 1, blkptr.data(), &zero, x.data(), &ldx, &nv, &batch),
              0);
    EXPECT_EQ(
        zyk__rnsfr_(p.lua(), w + l.first - 1, w + l.seglst - 1, w + l.segfst - 1, w + l.segrec - 1,
                    w + l.perm - 1, blkptr.data(), &zero, x.data(), &ldx, &nv, &batch),
        0);
    EXPECT_EQ(
        zyk__rsbbs_(p.lua(), w + l.first - 1, w + l.seglst - 1, w + l.segfst - 1, w + l.segrec - 1,
                    w + l.perm - 1, blkptr.data(), &zero, x.data(), &ldx, &nv, &batch),
        0);
  }
  ipar(P::LUTRAN) = 0;
  EXPECT_EQ(x, before);
}

// LUX over the caller's array, of another record length than LUB: no
// vector buffer, the results in the array, in batches where they lie.
TEST_F(SolveOptions, ResultsInTheCallersArray) {
  const auto run = [](auto tag, const Case& c) {
    using K = decltype(tag);
    using T = typename K::T;
    SCOPED_TRACE(c.name);
    Problem<K> p(c);
    if (testing::Test::HasFatalFailure()) return;
    const int64_t lda = c.n + 5, nt = kDtype<T>, iopt = 0;
    std::vector<T> array(size_t(lda * c.nv), T(-3));
    int64_t lx[lux::WORDS] = {};
    ipar(P::NERROR) = 0;
    zykov2_(&c.n, &nt, &c.nv, reinterpret_cast<const double*>(array.data()), &lda, lx);
    ASSERT_EQ(ipar(P::NERROR), 0);
    ASSERT_NE(lx[lux::LENREC], p.lub()[lux::LENREC]);
    const int64_t regions = nreg();
    K::solve(p.lua(), p.lub(), lx, &c.nv, &iopt);
    EXPECT_EQ(ipar(P::NERROR), 0);
    EXPECT_EQ(nreg(), regions);
    for (int64_t v = 1; v <= c.nv; ++v) {
      const std::vector<T> x(array.begin() + (v - 1) * lda, array.begin() + (v - 1) * lda + c.n);
      EXPECT_LE(oracle::backward_error(p.factor().a, x, p.rhs(v)), oracle::kBound) << "vector " << v;
    }
    zykcv_(lx);
  };
  run(RS{}, {"rs_batches", Type::rs, Kind::Ldlt, 37, 8, 4, Step::Columns, false, false, 5, 2});
  run(CN{}, {"cn_slab", Type::cn, Kind::Slab, 37, 8, 8, Step::Rows, true, false, 3});
}

// The same factor on disk and in memory gives the same solution.
TEST_F(SolveOptions, FactorOnDiskAndInMemoryAgree) {
  const auto run = [](auto tag, Case c) {
    using K = decltype(tag);
    SCOPED_TRACE(c.name);
    std::vector<std::vector<typename K::T>> x[2];
    for (const bool memory : {false, true}) {
      c.matrix_in_memory = memory;
      Problem<K> p(c);
      if (testing::Test::HasFatalFailure()) return;
      ASSERT_EQ(p.solve(0), 0);
      x[memory ? 1 : 0] = p.solutions();
    }
    double scale = 0;
    for (const auto& v : x[0])
      for (const auto& e : v) scale = std::max(scale, std::abs(e));
    EXPECT_LE(largest_difference(x[0], x[1]), 1e-13 * scale);
  };
  run(CH{}, {"ch", Type::ch, Kind::Ldlt, 37, 8, 4, Step::Columns, false, false, 5, 2});
  run(RN{}, {"rn_slab", Type::rn, Kind::Slab, 37, 8, 8, Step::Rows, false, false, 3, 0, 0});
}


// ISYNC 1: the workers spin from before the first batch to after the last;
// the run goes on (and ends) as before.
TEST_F(SolveOptions, SpinModeForTheBatchLoop) {
  Problem<CS> p({"cs", Type::cs, Kind::Ldlt, 37, 8, 4, Step::Panels, false, false, 5, 2});
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  ipar(P::ISYNC) = 1;
  ASSERT_GE(ipar(P::MAXCPU), 2);
  ASSERT_EQ(p.solve(0), 0);
  EXPECT_LE(p.worst(), oracle::kBound);
  ipar(P::ISYNC) = 0;
  ASSERT_EQ(p.solve(0), 0) << "and again without spinning";
  EXPECT_LE(p.worst(), oracle::kBound);
}

}  // namespace
}  // namespace zyk::solvetest
