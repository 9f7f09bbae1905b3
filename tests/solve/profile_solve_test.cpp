// The profile solve through the user entries, on factors the test wrote in
// the file's factored layout: every type over uneven profiles of several
// segments, files on disk and in memory, out of core with batches and
// planner buffers fewer than the vectors and the records, transposed
// solves, the phase options, the three back-substitution forms, LOWRHS,
// partial factors and vector files of other record lengths.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>

#include "exec/memory/memory_calls.hpp"
#include "exec/memory/pool.hpp"
#include "exec/text/concat.hpp"
#include "files/sizing.hpp"
#include "solve/profile.hpp"
#include "tests/solve/profile_factor_fixture.hpp"
#include "zykdefc.h"
#include "zyknamc.hpp"

namespace zyk::solvetest {
namespace {

enum class Type { rs, rn, ch, cs, cn };

struct Case {
  const char* name;
  Type type;
  int64_t n;
  ProfileLayout layout;
  bool matrix_in_memory = false, vectors_in_memory = false;
  int64_t nv = 3;
  int64_t leave = 0;  // the caller holds all memory but room for about this many vectors
  int64_t lutran = 0, ipback = 0;
  bool indefinite = false;
};

std::ostream& operator<<(std::ostream& o, const Case& c) { return o << c.name; }

// A segment record of about this many words gives several segments.
constexpr int64_t kSmallRecords = 512;

// One factored profile file of a case with its right-hand sides.
template <class K>
class Problem {
 public:
  using T = typename K::T;
  explicit Problem(const Case& c) : c_(c) { make(); }
  ~Problem() {
    zykcv_(lub_);
    zykcv_(lux_);
    zykcm_(lua_);
  }
  int64_t* lua() { return lua_; }
  int64_t* lub() { return lub_; }
  int64_t* lux() { return lux_; }
  const Factor<T>& factor() const { return f_; }
  const std::vector<T>& rhs(int64_t v) const { return b_[size_t(v - 1)]; }

  int64_t solve(int64_t iopt, int64_t nv = -1) {
    if (nv < 0) nv = c_.nv;
    ipar(P::NERROR) = 0;
    K::solve(lua_, iopt == 1 ? lux_ : lub_, lux_, &nv, &iopt);
    return ipar(P::NERROR);
  }
  std::vector<std::vector<T>> solutions() const {
    std::vector<std::vector<T>> x;
    for (int64_t v = 1; v <= c_.nv; ++v) x.push_back(vector_of<T>(lux_, v));
    return x;
  }
  double worst(bool transposed = false) const {
    double r = 0;
    for (int64_t v = 1; v <= c_.nv; ++v)
      r = std::max(r, oracle::backward_error(f_.a, vector_of<T>(lux_, v), rhs(v), transposed));
    return r;
  }
  // Z = D⁻¹·L⁻¹·b (symmetric types) or L⁻¹·b, as a forward pass leaves
  // it, written to LUX in the reduced state.
  void write_reduced() {
    const int64_t n = c_.n;
    for (int64_t v = 1; v <= c_.nv; ++v) {
      std::vector<T> z = rhs(v);
      for (int64_t i = 0; i < n; ++i)
        for (int64_t r = 0; r < i; ++r) z[size_t(i)] -= f_.l(i, r) * z[size_t(r)];
      if (!K::nonsym)
        for (int64_t i = 0; i < n; ++i) z[size_t(i)] /= f_.d[size_t(i)];
      set_vector(lux_, v, z);
    }
    lux_[lux::STATUS] = vstatus::REDUCED;
  }

 private:
  void make();
  Case c_;
  int64_t lua_[lua::WORDS] = {}, lub_[lux::WORDS] = {}, lux_[lux::WORDS] = {};
  Factor<T> f_;
  std::vector<std::vector<T>> b_;
};

template <class K>
void Problem<K>::make() {
  make_profile_matrix<K>(c_.n, uneven_profile(c_.n), c_.layout, c_.matrix_in_memory ? 1 : 0,
                         lua_);
  if (testing::Test::HasFatalFailure()) return;
  const ProfileTables pt = profile_tables(lua_);
  f_ = make_factor<K>(K::nonsym ? Kind::Lu : Kind::Ldlt, c_.n, pt.lasteq, pt.first,
                      c_.indefinite, 31 + uint64_t(c_.n));
  write_profile_factor<K>(lua_, f_);
  const int64_t nt = kDtype<T>;
  open_vectors(c_.n, nt, c_.nv, "PSOLVB", 0, lub_);
  open_vectors(c_.n, nt, c_.nv, "PSOLVX", c_.vectors_in_memory ? 1 : 0, lux_);
  std::mt19937_64 g(77);
  for (int64_t v = 1; v <= c_.nv; ++v) {
    std::vector<T> x(size_t(c_.n));
    for (T& e : x) e = draw<T>(g, 1.0);
    set_vector(lub_, v, x);
    b_.push_back(x);
  }
}

template <class F>
void with_type(Type t, F&& f) {
  switch (t) {
    case Type::rs:
      return f(RS{});
    case Type::rn:
      return f(RN{});
    case Type::ch:
      return f(CH{});
    case Type::cs:
      return f(CS{});
    case Type::cn:
      return f(CN{});
  }
}

// Holds all the pool but WORDS words while it lives.
class Squeeze {
 public:
  explicit Squeeze(int64_t words) {
    held_ = zyk__maxreg_() - words;
    if (held_ > 0) zykrmg_(base(), &ioff_, &held_);
  }
  ~Squeeze() {
    if (held_ > 0) zykrmr_(base(), &ioff_, &held_);
  }

 private:
  static double* base() { return reinterpret_cast<double*>(zykmem_[mem::RBASE]); }
  int64_t held_ = 0, ioff_ = 0;
};

// What the progress lines (IPRS 2) and the planner's trace (IPRS 16384)
// of a solve show: the batches of a phase and the slots of the plan.
struct Observed {
  int64_t slots = 0, batches = 0;
};
template <class F>
Observed observe(const char* phase, F&& solve) {
  const int64_t iprs = ipar(P::IPRS);
  ipar(P::IPRS) = 2 | 16384;
  testing::internal::CaptureStdout();
  solve();
  std::fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  ipar(P::IPRS) = iprs;
  Observed o;
  bool in_plan = false, plan_seen = false;
  size_t pos = 0;
  for (size_t at; (at = out.find('\n', pos)) != std::string::npos; pos = at + 1) {
    const std::string line = out.substr(pos, at - pos);
    if (line.find(phase) == 1) ++o.batches;
    if (!plan_seen && line.find("DEBUG FROM SUBROUTINE iops") != std::string::npos) {
      in_plan = plan_seen = true;
      continue;
    }
    if (!in_plan || line.find("BUFFER") != std::string::npos || line.find("===") != std::string::npos)
      continue;
    if (line.size() > 7 && std::isdigit(static_cast<unsigned char>(line[6])))
      ++o.slots;
    else
      in_plan = false;
  }
  return o;
}

class ProfileSolve : public SolveRun, public testing::WithParamInterface<Case> {};

TEST_P(ProfileSolve, ResidualAtRoundingLevel) {
  const Case& c = GetParam();
  with_type(c.type, [&](auto k) {
    using K = decltype(k);
    Problem<K> p(c);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    if (!c.matrix_in_memory) {
      ASSERT_GE(p.lua()[lua::NUMSEG], 2) << "several segments";
    }
    ipar(P::LUTRAN) = c.lutran;
    ipar(P::IPBACK) = c.ipback;
    int64_t err = 0;
    Observed seen;
    {
      // Room for a few vectors, a few records and the solve's small regions.
      const int64_t idtype = kDtype<typename K::T>;
      int64_t laux = 0, ltotal = 0;
      zyk__lenaux_(&idtype, &laux, &ltotal);
      const int64_t room = c.leave * p.lux()[lux::LENREC] + 3 * p.lua()[lua::LENRLU] +
                           p.lua()[lua::LENTAB] + p.lua()[lua::LENDIA] + ltotal + 4096;
      std::optional<Squeeze> squeeze;
      if (c.leave > 0) squeeze.emplace(room);
      seen = observe("BACK-SUBSTITUTION", [&] { err = p.solve(0); });
    }
    ipar(P::LUTRAN) = 0;
    ipar(P::IPBACK) = 0;
    ASSERT_EQ(err, 0);
    if (c.leave > 0) {
      EXPECT_LT(seen.slots, p.lua()[lua::NUMRLU]) << "the planner holds fewer records";
      EXPECT_GT(seen.slots, 0);
      EXPECT_GT(seen.batches, 1) << "a batch holds fewer vectors than NV";
      EXPECT_NE(c.nv % (c.nv / seen.batches + 1), 0) << "NV not a multiple of the batch";
    }
    EXPECT_EQ(p.lux()[lux::STATUS], vstatus::SOLUTION);
    EXPECT_LE(p.worst(c.lutran != 0), oracle::kBound);
    for (int64_t v = 1; v <= c.nv; ++v)
      EXPECT_EQ(vector_of<typename K::T>(p.lub(), v), p.rhs(v)) << "LUB as given";
  });
}

constexpr ProfileLayout kColumns{1, 1, 1, kSmallRecords};
constexpr ProfileLayout kColumnsBlocked4{1, 4, 1, kSmallRecords};
constexpr ProfileLayout kDiagonalSlot{-1, 1, 1, kSmallRecords};

// clang-format off
const Case kCases[] = {
    {"rs_disk",                     Type::rs, 150, kColumns},
    {"rn_disk",                     Type::rn, 150, kColumns},
    {"ch_disk",                     Type::ch, 150, kColumns},
    {"cs_disk",                     Type::cs, 150, kColumns},
    {"cn_disk",                     Type::cn, 150, kColumns},
    {"rs_indefinite_slot",          Type::rs, 150, kDiagonalSlot, false, false, 4, 0, 0, 0, true},
    {"rs_library_blocked",          Type::rs, 150, kColumnsBlocked4, false, false, 5},
    {"rs_memory",                   Type::rs, 150, kColumns, true,  false},
    {"rn_memory",                   Type::rn, 150, kColumns, true,  false},
    {"ch_memory",                   Type::ch, 150, kColumns, true,  false},
    {"cs_memory",                   Type::cs, 150, kColumns, true,  false},
    {"cn_memory",                   Type::cn, 150, kColumns, true,  false},
    {"rs_vectors_in_memory",        Type::rs, 150, kColumns, false, true, 5},
    {"cn_both_in_memory",           Type::cn, 150, kColumns, true,  true, 5},
    // Out of core: batches of fewer than NV vectors, NV not a multiple.
    {"rs_out_of_core",              Type::rs, 150, kColumns, false, false, 101, 4},
    {"rn_out_of_core",              Type::rn, 150, kColumns, false, false, 101, 4},
    {"ch_out_of_core",              Type::ch, 150, kColumns, false, false, 101, 4},
    {"cs_out_of_core",              Type::cs, 150, kColumns, false, false, 101, 4},
    {"cn_out_of_core",              Type::cn, 150, kColumns, false, false, 101, 4},
    {"ch_out_of_core_in_place",     Type::ch, 150, kColumns, false, false, 101, 4, 0, 1},
    // The transposed solve Aᵀ·x = b.
    {"rn_transposed",               Type::rn, 150, kColumns, false, false, 3, 0, 1},
    {"cn_transposed",               Type::cn, 150, kColumns, false, false, 3, 0, 1},
    {"rn_transposed_memory",        Type::rn, 150, kColumns, true,  false, 3, 0, 1},
    {"cn_transposed_memory",        Type::cn, 150, kColumns, true,  false, 3, 0, 1},
    {"cn_transposed_out_of_core",   Type::cn, 150, kColumns, false, false, 101, 4, 1},
    // The orders of blocked code about blocks of 4: two equations, a block
    // less one, a block, a block and one, several blocks and a remainder (in
    // memory: one segment holds so few equations; one equation below).
    {"rs_blocked_n2",               Type::rs,   2, kColumnsBlocked4, true,  false, 2},
    {"rs_blocked_n3",               Type::rs,   3, kColumnsBlocked4, true,  false, 2},
    {"rs_blocked_n4",               Type::rs,   4, kColumnsBlocked4, true,  false, 2},
    {"rs_blocked_n5",               Type::rs,   5, kColumnsBlocked4, true,  false, 2},
    {"rs_blocked_n13",              Type::rs,  13, kColumnsBlocked4, true,  false, 2},
    {"cn_blocked_n2",               Type::cn,   2, kColumnsBlocked4, true,  false, 2},
    {"cn_blocked_n3",               Type::cn,   3, kColumnsBlocked4, true,  false, 2},
    {"cn_blocked_n4",               Type::cn,   4, kColumnsBlocked4, true,  false, 2},
    {"cn_blocked_n5",               Type::cn,   5, kColumnsBlocked4, true,  false, 2},
    {"cn_blocked_n13",              Type::cn,  13, kColumnsBlocked4, true,  false, 2},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, ProfileSolve, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return i.param.name; });

// A profile file of one equation has no word off the diagonal; held in
// memory (INCORE 1) it once failed to start with error 15, insufficient
// memory, though millions of words were free.
const Case kOneEquation[] = {
    {"rs_blocked_n1_memory", Type::rs, 1, kColumnsBlocked4, true, false, 2},
    {"cn_blocked_n1_memory", Type::cn, 1, kColumnsBlocked4, true, false, 2},
    {"rs_n1_memory", Type::rs, 1, kColumns, true, false, 2},
};
INSTANTIATE_TEST_SUITE_P(OneEquation, ProfileSolve, testing::ValuesIn(kOneEquation),
                         [](const testing::TestParamInfo<Case>& i) { return i.param.name; });

template <class T>
double largest_difference(const std::vector<std::vector<T>>& a,
                          const std::vector<std::vector<T>>& b) {
  double d = 0;
  for (size_t v = 0; v < a.size(); ++v)
    for (size_t i = 0; i < a[v].size(); ++i) d = std::max(d, std::abs(a[v][i] - b[v][i]));
  return d;
}

class ProfileOptions : public SolveRun {};

// IOPT 2 then 1 gives IOPT 0's solution, with the states of LUX; IOPT 3
// works as 0. On disk and in memory, plain and transposed.
TEST_F(ProfileOptions, PhasesComposeToTheFullSolve) {
  for (const Case& c : {Case{"rs", Type::rs, 47, kColumns}, Case{"ch", Type::ch, 47, kColumns},
                        Case{"cn", Type::cn, 47, kColumns, true, false, 3, 0, 1},
                        Case{"rn", Type::rn, 47, kColumns, false, false, 3, 0, 1}}) {
    SCOPED_TRACE(c.name);
    with_type(c.type, [&](auto k) {
      using K = decltype(k);
      Problem<K> p(c);
      ASSERT_FALSE(testing::Test::HasFatalFailure());
      ipar(P::LUTRAN) = c.lutran;
      ASSERT_EQ(p.solve(0), 0);
      EXPECT_EQ(p.lux()[lux::STATUS], vstatus::SOLUTION);
      const auto full = p.solutions();
      EXPECT_LE(p.worst(c.lutran != 0), oracle::kBound);
      p.lux()[lux::STATUS] = vstatus::RHS;
      ASSERT_EQ(p.solve(2), 0);
      EXPECT_EQ(p.lux()[lux::STATUS], vstatus::REDUCED);
      ASSERT_EQ(p.solve(1), 0);
      EXPECT_EQ(p.lux()[lux::STATUS], vstatus::SOLUTION);
      EXPECT_LE(largest_difference(p.solutions(), full), 1e-13);
      p.lux()[lux::STATUS] = vstatus::RHS;
      ASSERT_EQ(p.solve(3), 0);
      EXPECT_EQ(p.lux()[lux::STATUS], vstatus::SOLUTION);
      EXPECT_EQ(p.solutions(), full) << "IOPT 3 is IOPT 0";
      ipar(P::LUTRAN) = 0;
    });
  }
}

// The same factor and right-hand sides on disk, with the file in memory and
// with LUX in memory: the same solutions within rounding.
TEST_F(ProfileOptions, MemoryPlacementsGiveTheDiskResults) {
  const auto run = [](auto k, bool matrix, bool vectors, int64_t lutran) {
    using K = decltype(k);
    Problem<K> p({"placement", Type::rs, 150, kColumns, matrix, vectors, 4});
    EXPECT_FALSE(testing::Test::HasFatalFailure());
    ipar(P::LUTRAN) = lutran;
    EXPECT_EQ(p.solve(0), 0);
    ipar(P::LUTRAN) = 0;
    return p.solutions();
  };
  const auto check = [&](auto k, int64_t lutran) {
    const auto disk = run(k, false, false, lutran);
    EXPECT_LE(largest_difference(run(k, true, false, lutran), disk), 1e-13) << "file in memory";
    EXPECT_LE(largest_difference(run(k, false, true, lutran), disk), 1e-13) << "LUX in memory";
  };
  check(RS{}, 0);
  check(CH{}, 0);
  check(CN{}, 1);
}

// The prints of IPRS (vectors, diagonal, the segments as the passes read
// them), the statistics and the dashboard records leave the solution as it
// is; rn prints [U] for its back substitution, [L] for its forward pass.
TEST_F(ProfileOptions, PrintsStatisticsAndDashboardRun) {
  const auto run = [](auto k, std::initializer_list<const char*> marks) {
    using K = decltype(k);
    Problem<K> p({"prints", Type::rs, 40, {1, 1, 1, 256}, false, false, 1});
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    ipar(P::IPRS) = 4 | 8 | 0x10 | 0x20 | 0x80 | 0x200 | 0x400;
    ipar(P::IWATCH) = 1;
    testing::internal::CaptureStdout();
    const int64_t err = p.solve(0);
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    ipar(P::IPRS) = 0;
    ipar(P::IWATCH) = 0;
    ASSERT_EQ(err, 0);
    size_t at = 0;
    for (const char* m : marks) {
      at = out.find(m, at);
      ASSERT_NE(at, std::string::npos) << m << "\n" << out;
    }
    EXPECT_LE(p.worst(), oracle::kBound);
  };
  run(RS{}, {"BEFORE FORWARD REDUCTION.", "LOWER TRIANGULAR MATRIX AFTER  FACTORING",
             "AFTER FORWARD REDUCTION.", "DIAGONAL FACTOR RECIPROCALS.", "AFTER DIAGONAL SCALING.",
             "LOWER TRIANGULAR MATRIX AFTER  FACTORING", "AFTER BACK-SUBSTITUTION."});
  run(RN{}, {"BEFORE FORWARD REDUCTION.", "LOWER TRIANGULAR MATRIX AFTER  FACTORING",
             "AFTER FORWARD REDUCTION.", "DIAGONAL FACTOR RECIPROCALS.",
             "UPPER TRIANGULAR MATRIX AFTER  FACTORING", "AFTER BACK-SUBSTITUTION."});
}

// The forms of the back substitution on reduced vectors the test wrote:
// the column form (INSIDE >= 0), the in-place form (IPBACK 1), and the
// blocked form (INSIDE < 0, NEQBLK 4, IJSTEP 1 and 4, the last block of one
// column). NV below MAXCPU runs NV tasks, the parent's among them.
class BackForms : public SolveRun {};

template <class K>
std::vector<std::vector<typename K::T>> back_only(const Case& c, int64_t ipback,
                                                  double* worst) {
  Problem<K> p(c);
  EXPECT_FALSE(testing::Test::HasFatalFailure());
  p.write_reduced();
  ipar(P::IPBACK) = ipback;
  EXPECT_EQ(p.solve(1), 0);
  ipar(P::IPBACK) = 0;
  *worst = p.worst();
  return p.solutions();
}

// The column and in-place forms agree, and every form solves, at the
// orders that matter for the blocked form's blocks of 4: one
// equation, two, a block less one, a block, a block and one, a block and a
// short block of 3, several blocks and a remainder of one, 37 whole blocks
// and 37 with a last block of one column.
class BackFormOrders : public BackForms, public testing::WithParamInterface<int64_t> {};

TEST_P(BackFormOrders, ColumnInPlaceAndBlockedAgree) {
  const int64_t n = GetParam();
  const ProfileLayout blocked_columns{-1, 4, 1, kSmallRecords};
  const ProfileLayout blocked_rows{-1, 4, 4, kSmallRecords};
  const auto check = [&](auto k) {
    using K = decltype(k);
    double w = 0;
    const Case col{"column", Type::rs, n, kColumns, false, false, 3};
    const auto x_col = back_only<K>(col, 0, &w);
    EXPECT_LE(w, oracle::kBound) << "column form";
    const auto x_ip = back_only<K>(col, 1, &w);
    EXPECT_LE(w, oracle::kBound) << "in-place form";
    EXPECT_LE(largest_difference(x_ip, x_col), 1e-12);
    for (const ProfileLayout& l : {blocked_columns, blocked_rows}) {
      SCOPED_TRACE(l.ijstep);
      const Case blk{"blocked", Type::rs, n, l, false, false, 3};
      back_only<K>(blk, 0, &w);
      EXPECT_LE(w, oracle::kBound) << "blocked form";
      // IPBACK with a stride other than 1 keeps the blocked form.
      back_only<K>(blk, 1, &w);
      EXPECT_LE(w, oracle::kBound) << "blocked form under IPBACK";
    }
  };
  check(RS{});
  check(RN{});
  check(CH{});
  check(CS{});
  check(CN{});
}

INSTANTIATE_TEST_SUITE_P(Orders, BackFormOrders, testing::Values(1, 2, 3, 4, 5, 7, 13, 148, 149),
                         [](const testing::TestParamInfo<int64_t>& i) {
                           return concat("n", std::to_string(i.param));
                         });

int64_t calls_of(int64_t id, bool worker) {
  return zykdat_[(worker ? dat::CALLS_WORKER : dat::CALLS_PARENT) + int(id)];
}

TEST_F(BackForms, FewVectorsRunOneTaskEach) {
  ASSERT_EQ(ipar(P::MAXCPU), 4);
  for (const int64_t nv : {1, 2}) {
    Problem<RS> p({"rs", Type::rs, 150, kColumns, false, false, nv});
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    p.write_reduced();
    const int64_t parent = calls_of(rid::rscu, false), worker = calls_of(rid::rscu, true);
    ASSERT_EQ(p.solve(1), 0);
    const int64_t numseg = p.lua()[lua::NUMSEG];
    EXPECT_EQ(calls_of(rid::rscu, false) - parent, numseg) << "the parent's share per segment";
    EXPECT_EQ(calls_of(rid::rscu, true) - worker, (nv - 1) * numseg) << "NV tasks in all";
    EXPECT_LE(p.worst(), oracle::kBound);
  }
}

// The ch column and blocked forms conjugate the segment around their
// products: the file in memory is the same bit for bit afterwards.
TEST_F(BackForms, HermitianSegmentsAreLeftAsRead) {
  for (const ProfileLayout& l : {kColumns, ProfileLayout{-1, 4, 1, 0}, ProfileLayout{-1, 4, 4, 0}}) {
    SCOPED_TRACE(l.inside * 10 + l.ijstep);
    Problem<CH> p({"ch", Type::ch, 45, l, true, false, 3});
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    const int64_t lu = p.lua()[lua::LUNIT], words = p.lua()[lua::LENRLU];
    std::vector<double> before(static_cast<size_t>(words)), after(static_cast<size_t>(words));
    get_words(lu, 1, before.data(), words);
    p.write_reduced();
    ASSERT_EQ(p.solve(1), 0);
    get_words(lu, 1, after.data(), words);
    EXPECT_EQ(std::memcmp(before.data(), after.data(), size_t(8 * words)), 0);
    EXPECT_LE(p.worst(), oracle::kBound);
  }
}

// ---------------------------------------------------------------- LOWRHS

class ProfileLowrhs : public SolveRun {};

// Right-hand sides zero above LOWRHS: the segments that end before it are
// never asked for (their records hold NaN), also with a planner of two
// buffers; LOWRHS past the last equation leaves the vectors as they are.
TEST_F(ProfileLowrhs, SegmentsBeforeItAreNotRead) {
  Problem<RN> p({"rn", Type::rn, 150, kColumns, false, false, 3});
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  const ProfileTables pt = profile_tables(p.lua());
  ASSERT_GE(pt.lasteq.size(), 3u);
  const int64_t lowrhs = pt.lasteq[1] + 2;  // inside the third segment
  std::vector<std::vector<double>> b;
  for (int64_t v = 1; v <= 3; ++v) {
    std::vector<double> x = p.rhs(v);
    std::fill(x.begin(), x.begin() + (lowrhs - 1), 0.0);
    set_vector(p.lub(), v, x);
    b.push_back(x);
  }
  // The reference: the forward pass of the intact file.
  ASSERT_EQ(p.solve(2), 0);
  const auto reduced = p.solutions();
  // Segments 1 and 2 of [L] poisoned.
  const int64_t lenrlu = p.lua()[lua::LENRLU];
  const std::vector<double> nan(size_t(lenrlu), std::numeric_limits<double>::quiet_NaN());
  for (int64_t s = 1; s <= 2; ++s) put_words(p.lua()[lua::LUNIT], (s - 1) * lenrlu + 1, nan.data(), lenrlu);
  ipar(P::LOWRHS) = lowrhs;
  p.lux()[lux::STATUS] = vstatus::RHS;
  int64_t err = 0;
  {
    // Two planner buffers: a record held by the read-ahead and never
    // asked for would stop the reads.
    Squeeze squeeze(3 * p.lux()[lux::LENREC] + 3 * lenrlu + 12000);
    const Observed seen = observe("FORWARD REDUCTION", [&] { err = p.solve(2); });
    EXPECT_GE(seen.slots, 1);
    EXPECT_LE(seen.slots, 2) << "no more buffers than the segments passed over";
  }
  EXPECT_EQ(err, 0);
  EXPECT_EQ(p.solutions(), reduced);

  // Past the last equation: nothing is read, the vectors come back.
  for (int64_t s = 3; s <= p.lua()[lua::NUMSEG]; ++s)
    put_words(p.lua()[lua::LUNIT], (s - 1) * lenrlu + 1, nan.data(), lenrlu);
  ipar(P::LOWRHS) = 151;
  p.lux()[lux::STATUS] = vstatus::RHS;
  EXPECT_EQ(p.solve(2), 0);
  for (int64_t v = 1; v <= 3; ++v) EXPECT_EQ(vector_of<double>(p.lux(), v), b[size_t(v - 1)]);
  ipar(P::LOWRHS) = 1;
}

// ----------------------------------------------------- partial factors

class ProfilePartial : public SolveRun {};

// NEQSUB <= NEQ: the forward pass feeds the rows from NEQSUB by the
// eliminated rows only and scales rows 1..NEQSUB−1; the back substitution
// leaves entries NEQSUB..NEQ as they are and uses them above.
TEST_F(ProfilePartial, TrailingEquationsStayAsTheyAre) {
  const int64_t n = 150, neqsub = 100;
  const auto check = [&](auto k) {
    using K = decltype(k);
    using T = typename K::T;
    Problem<K> p({"partial", Type::rs, n, kColumns, false, false, 2});
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    const auto& f = p.factor();
    ipar(P::NEQSUB) = neqsub;
    ASSERT_EQ(p.solve(2), 0);
    // The forward pass solves L̃·D̃·y = b: L̃ unit lower with the factor's
    // first M = NEQSUB − 1 columns, D̃ their pivots (symmetric types), the
    // identity past them.
    const int64_t m = neqsub - 1;
    const auto forward = oracle::matrix<T>(n, [&](int64_t i, int64_t j) {
      const T l = i == j ? T(1) : i > j && j < m ? f.l(i, j) : T(0);
      return K::nonsym || j >= m ? l : l * f.d[size_t(j)];
    });
    for (int64_t v = 1; v <= 2; ++v)
      EXPECT_LE(oracle::backward_error(forward, vector_of<T>(p.lux(), v), p.rhs(v)), oracle::kBound)
          << "forward, vector " << v;
    // The back pass solves Ũ·x = z, Ũ the upper factor (Lᵀ, Lᴴ for the
    // symmetric types) in its first M rows, the identity below them.
    const auto back = oracle::matrix<T>(n, [&](int64_t i, int64_t j) {
      if (i >= m || i > j) return i == j ? T(1) : T(0);
      if (K::nonsym) return f.u(i, j);
      return i == j ? T(1) : K::herm ? conj_of(f.l(j, i)) : f.l(j, i);
    });
    const auto z = p.solutions();
    ASSERT_EQ(p.solve(1), 0);
    for (int64_t v = 1; v <= 2; ++v) {
      const std::vector<T> got = vector_of<T>(p.lux(), v);
      for (int64_t i = neqsub - 1; i < n; ++i)
        EXPECT_EQ(got[size_t(i)], z[size_t(v - 1)][size_t(i)]) << "entry " << i + 1 << " unchanged";
      EXPECT_LE(oracle::backward_error(back, got, z[size_t(v - 1)]), oracle::kBound) << "back, vector " << v;
    }
    ipar(P::NEQSUB) = 2147483647;
  };
  check(RS{});
  check(CH{});
  check(CN{});
}

// ------------------------------------------------ record lengths, IPBACK

class ProfileVectors : public SolveRun {};

// LUB over the caller's array, of another record length than LUX on disk;
// IPBACK 2 gives batches of two.
TEST_F(ProfileVectors, RecordLengthsAndIpbackBatches) {
  const int64_t n = 150, nv = 5;
  Problem<CS> p({"cs", Type::cs, n, kColumns, false, false, nv});
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  int64_t lb[lux::WORDS] = {};
  const int64_t nt = 2, lda = n + 7;
  std::vector<cplx> array(size_t(lda * nv), cplx(5, 5));
  for (int64_t v = 1; v <= nv; ++v)
    std::copy(p.rhs(v).begin(), p.rhs(v).end(), array.begin() + (v - 1) * lda);
  ipar(P::NERROR) = 0;
  zykov2_(&n, &nt, &nv, reinterpret_cast<const double*>(array.data()), &lda, lb);
  ASSERT_EQ(ipar(P::NERROR), 0);
  ASSERT_NE(lb[lux::LENREC], p.lux()[lux::LENREC]);
  ipar(P::IPBACK) = 2;
  const int64_t iopt = 0;
  const Observed seen = observe("BACK-SUBSTITUTION", [&] { csds_(p.lua(), lb, p.lux(), &nv, &iopt); });
  ipar(P::IPBACK) = 0;
  ASSERT_EQ(ipar(P::NERROR), 0);
  EXPECT_EQ(seen.batches, 3) << "batches of at most 2";
  EXPECT_LE(p.worst(), oracle::kBound);
  zykcv_(lb);
}

}  // namespace
}  // namespace zyk::solvetest
