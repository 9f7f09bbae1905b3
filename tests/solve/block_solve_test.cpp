// The block and slab solve through the user entries, on factors the test
// wrote in the file's factored layout: every type, the three in-block
// layouts, a short last block, files on disk and in memory, batches from
// one to many, transposed solves, the phase options and partial factors.
#include <gtest/gtest.h>

#include <functional>

#include "exec/memory/memory_calls.hpp"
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
  int64_t band = 0;   // a banded profile: block columns with FIRSTBLK > 1
  int64_t leave = 0;  // the caller holds all memory but room for this many vectors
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
  // The largest residual over the vectors of LUX.
  double worst(bool transposed = false) const {
    double r = 0;
    for (int64_t v = 1; v <= c_.nv; ++v)
      r = std::max(r, residual(f_.a, vector_of<T>(lux_, v), b_[size_t(v - 1)],
                               transposed));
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
  make_matrix<K>(c_.n, mfmat, c_.neqbio, c_.neqblk, ij, c_.matrix_in_memory ? 1 : 0, lua_,
                 c_.band);
  ASSERT_EQ(lua_[lua::MFMAT], mfmat);
  const Tables tab = read_tables(lua_);
  std::vector<int64_t> last, first;
  for (int64_t s = 1; s <= lua_[lua::NUMSEG]; ++s) last.push_back(tab.lasteq(s));
  for (int64_t j = 1; j <= c_.n; ++j) first.push_back(tab.firstrow(j));
  if (c_.band > 0) {
    ASSERT_GT(tab.firstblk(lua_[lua::NUMSEG]), 1) << "a block column without its first blocks";
  }
  f_ = make_factor<K>(c_.kind, c_.n, last, first, c_.indefinite, 17 + uint64_t(c_.n));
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
  EXPECT_LE(p.worst(c.lutran != 0), 1e-12);
  for (int64_t v = 1; v <= c.nv; ++v)
    EXPECT_EQ(vector_of<typename K::T>(p.lub(), v), p.rhs(v)) << "LUB as given";
  ipar(P::LUTRAN) = 0;
}

void dispatch(const Case& c) {
  switch (c.type) {
    case Type::rs: return run_case<RS>(c);
    case Type::rn: return run_case<RN>(c);
    case Type::ch: return run_case<CH>(c);
    case Type::cs: return run_case<CS>(c);
    case Type::cn: return run_case<CN>(c);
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

}  // namespace
}  // namespace zyk::solvetest
