// The blocking the library chooses, end to end, as a calling program meets
// it: the library started as a program starts it, the memory pool set by a
// card at start-up or by zykist_ after the pool was made, NEQBIO left 0, a
// dense matrix in block storage (all five types) or slab storage (rn, cn)
// created by xxdi_ and factored by xxdaf_ in that pool, then solved by
// xxds_ to a small backward error. Where no blocking fits, xxdi_ answers error 15
// before it writes any file; without IERROR the run ends in order.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/factor/block_factor_fixture.hpp"
#include "tests/factor/calling_run.hpp"
#include "tests/factor/factor_setup.hpp"
#include "zykdat.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"
#include "zyklua.hpp"
#include "zyklux.hpp"

namespace zyk::bfactest {
TestMatrix g_matrix;
}  // namespace zyk::bfactest

namespace {

namespace fs = std::filesystem;
using namespace zyk;
using bfactest::cplx;
using bfactest::g_matrix;
using bfactest::is_complex;
using filetest::CH;
using filetest::CN;
using filetest::CS;
using filetest::RN;
using filetest::RS;

constexpr int64_t kBlock = 2, kSlab = 3;

// The registered slab routine (ids 138, 139): the slab's equations
// r = J1..J2 take A(c, r) at CP(c) + ROWTAB(TABIDX(c), r).
void slab_routine(double* a, const int64_t* cp, const int64_t* rowtab, const int64_t* tabidx,
                  const int64_t* j1, const int64_t* j2, const int64_t* n) {
  const int64_t rows = *j2 - *j1 + 1;
  for (int64_t c = 1; c <= *n; ++c)
    for (int64_t r = *j1; r <= *j2; ++r)
      bfactest::put_entry(a, is_complex(g_matrix.type),
                          cp[c - 1] + rowtab[(tabidx[c - 1] - 1) * rows + (r - *j1)], g_matrix(c, r));
}
void unused_routine() {}

// The words of the factor files of a dense matrix of order N: one
// triangle, or two for the nonsymmetric types; two words a complex value.
constexpr int64_t factor_words(int type, int64_t n) {
  const int64_t t = type == RS || type == RN ? 1 : 2;
  return t * (type == RN || type == CN ? n * n : n * (n + 1) / 2);
}

enum class Set { AtStartUp, Later };

struct PoolCase {
  const char* what;
  int type;
  int64_t mfmat, n;
  int64_t pool;     // MAXMD in words
  Set set;
  int64_t maxcpu;
  bool fits;        // a blocking exists that factors in the pool
};
void PrintTo(const PoolCase& c, std::ostream* os) { *os << c.what; }

// POOL: 1/K of the factor.
constexpr int64_t part(int type, int64_t n, int64_t k) { return factor_words(type, n) / k; }

// clang-format off
const PoolCase kCases[] = {
    // The cases of a NUMA blocking that the factorization could not run in
    // the pool (15 tasks; one NUMA node): a block of all 1000 (700)
    // equations, blocks of 510, slabs that fill the free memory.
    {"rs 1000, 393216 words", RS, kBlock, 1000, 393216, Set::Later, 15, true},
    {"rs 1000, 200000 words at start-up", RS, kBlock, 1000, 200000, Set::AtStartUp, 15, true},
    {"rs 1000, 1000000 words", RS, kBlock, 1000, 1000000, Set::Later, 15, true},
    {"rs 1500, 1450000 words", RS, kBlock, 1500, 1450000, Set::Later, 15, true},
    {"rs 1500, 1500000 words at start-up", RS, kBlock, 1500, 1500000, Set::AtStartUp, 15, true},
    {"rs 700, 800000 words", RS, kBlock, 700, 800000, Set::Later, 15, true},
    {"rs 700, 300000 words at start-up", RS, kBlock, 700, 300000, Set::AtStartUp, 15, true},
    {"rs 700, 1500000 words", RS, kBlock, 700, 1500000, Set::Later, 15, true},
    {"rn slab 1500, 393216 words", RN, kSlab, 1500, 393216, Set::Later, 15, true},
    {"rn slab 2500, 2000000 words", RN, kSlab, 2500, 2000000, Set::Later, 15, true},
    {"cn slab 2500, 3000000 words at start-up", CN, kSlab, 2500, 3000000, Set::AtStartUp, 15, true},
    {"cn slab 2500, 4000000 words", CN, kSlab, 2500, 4000000, Set::Later, 15, true},
    // Orders 300 to 4000, pools of 1/2 to 1/20 of the factor, each at
    // least a third away from the smallest pool that fits.
    {"rs 300, 1/2: nothing fits", RS, kBlock, 300, part(RS, 300, 2), Set::Later, 4, false},
    {"rs 2500, 1/20", RS, kBlock, 2500, part(RS, 2500, 20), Set::AtStartUp, 4, true},
    {"rs 4000, 1/2", RS, kBlock, 4000, part(RS, 4000, 2), Set::Later, 15, true},
    {"rn 500, 1/20: nothing fits", RN, kBlock, 500, part(RN, 500, 20), Set::AtStartUp, 4, false},
    {"rn 700, 1/6", RN, kBlock, 700, part(RN, 700, 6), Set::Later, 4, true},
    {"rn 2500, 1/8", RN, kBlock, 2500, part(RN, 2500, 8), Set::AtStartUp, 15, true},
    {"ch 300, 1/2: nothing fits", CH, kBlock, 300, part(CH, 300, 2), Set::AtStartUp, 4, false},
    {"ch 500, 1/2", CH, kBlock, 500, part(CH, 500, 2), Set::Later, 4, true},
    {"ch 1500, 1/16", CH, kBlock, 1500, part(CH, 1500, 16), Set::AtStartUp, 15, true},
    {"cs 700, 1/4", CS, kBlock, 700, part(CS, 700, 4), Set::AtStartUp, 4, true},
    {"cs 1000, 1/8", CS, kBlock, 1000, part(CS, 1000, 8), Set::Later, 15, true},
    {"cn 1000, 1/2", CN, kBlock, 1000, part(CN, 1000, 2), Set::Later, 15, true},
    {"cn 1500, 1/20", CN, kBlock, 1500, part(CN, 1500, 20), Set::AtStartUp, 4, true},
    {"rn slab 300, 1/4: nothing fits", RN, kSlab, 300, part(RN, 300, 4), Set::AtStartUp, 4, false},
    {"rn slab 500, 1/2", RN, kSlab, 500, part(RN, 500, 2), Set::Later, 4, true},
    {"rn slab 1000, 1/20: nothing fits", RN, kSlab, 1000, part(RN, 1000, 20), Set::Later, 15, false},
    {"rn slab 4000, 1/4", RN, kSlab, 4000, part(RN, 4000, 4), Set::AtStartUp, 15, true},
    {"cn slab 700, 1/4", CN, kSlab, 700, part(CN, 700, 4), Set::Later, 4, true},
    {"cn slab 1500, 1/12", CN, kSlab, 1500, part(CN, 1500, 12), Set::AtStartUp, 15, true},
};
// clang-format on

// The library started for a run as a calling program starts it, in a
// directory of its own, with the test matrix's routines registered.
class DefaultBlocking : public testing::TestWithParam<PoolCase> {
 protected:
  void SetUp() override {
    int64_t table[15];
    for (int64_t& entry : table) entry = reinterpret_cast<int64_t>(&unused_routine);
    for (int id : {133, 135, 136}) table[id - 133] = reinterpret_cast<int64_t>(&bfactest::lower_routine);
    for (int id : {134, 137}) table[id - 133] = reinterpret_cast<int64_t>(&bfactest::upper_routine);
    for (int id : {138, 139}) table[id - 133] = reinterpret_cast<int64_t>(&slab_routine);
    run_.start("zykpool_", table);
  }
  void TearDown() override { run_.end(); }

  // MAXMD = POOL by a parameter card read right after the start, before
  // anything took memory; or by zykist_ once a factorization has used the
  // pool the run started with.
  void set_pool(int64_t pool, Set when) {
    testing::internal::CaptureStdout();
    if (when == Set::AtStartUp) {
      run_.read_cards("MAXMD=" + std::to_string(pool) + "\n");
    } else {
      use_the_pool();
      zykist_("MAXMD", &pool, 5);
    }
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(ipar(P::NERROR), 0);
  }
  void use_the_pool() {
    int64_t lua[lua::WORDS] = {};
    const int64_t full = -1, n = 100;
    common_settings(RS, kBlock, 4);
    rsdi_(&full, &n, "FIRST", lua, 5);
    ASSERT_EQ(ipar(P::NERROR), 0);
    ASSERT_EQ(factest::daf_on_routines(RS, lua, nullptr, nullptr, nullptr, 0), 0);
    zykcm_(lua);
  }
  static void common_settings(int type, int64_t mfmat, int64_t maxcpu) {
    g_matrix = bfactest::TestMatrix{};
    g_matrix.type = type;
    ipar(P::MDATAU) = 2;
    ipar(P::MFMAT) = mfmat;
    ipar(P::NEQBIO) = ipar(P::NEQBLK) = 0;
    ipar(P::INCORE) = 0;
    zykist_("MAXCPU", &maxcpu, 6);
    ipar(P::IPRI) = ipar(P::IPRF) = ipar(P::IPRS) = 0;
  }

  // The files the store made of the matrix NAME.
  std::vector<std::string> files_of(const std::string& name) const {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(run_.dir()))
      if (e.path().filename().string().rfind(name, 0) == 0) found.push_back(e.path().filename());
    return found;
  }

  factest::CallingRun run_;
};

// The backward error (tests/oracle.hpp) of X for the test matrix of order N.
double backward_error(int64_t n, const std::vector<cplx>& x, const std::vector<cplx>& b) {
  const auto a = oracle::matrix<cplx>(n, [](int64_t i, int64_t j) { return g_matrix(i + 1, j + 1); });
  return oracle::backward_error(a, x, b);
}

TEST_P(DefaultBlocking, FactorsInThePoolItIsGiven) {
  const PoolCase& c = GetParam();
  set_pool(c.pool, c.set);
  common_settings(c.type, c.mfmat, c.maxcpu);
  int64_t lua[lua::WORDS] = {};
  const int64_t full = -1, n = c.n;
  ipar(P::NERROR) = 0;
  testing::internal::CaptureStdout();
  filetest::member(c.type)(&full, &n, "POOLF", lua, 5);
  testing::internal::GetCapturedStdout();
  if (!c.fits) {
    EXPECT_EQ(ipar(P::NERROR), err::MEMORY);
    for (int w = 0; w < 4; ++w) EXPECT_EQ(lua[w], 0) << "unit word " << w;
    EXPECT_TRUE(files_of("POOLF").empty());
    return;
  }
  ASSERT_EQ(ipar(P::NERROR), 0);

  // One right-hand side with non-trivial imaginary parts, on disk.
  int64_t lux[lux::WORDS] = {};
  const std::vector<cplx> b = factest::written_rhs(c.type, n, "POOX", lux);
  ASSERT_EQ(ipar(P::NERROR), 0);

  testing::internal::CaptureStdout();
  const int64_t nerror = factest::daf_on_routines(c.type, lua, nullptr, nullptr, nullptr, 0);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(nerror, 0) << "NEQBIO " << lua[lua::NEQBIO] << ", LENRLU " << lua[lua::LENRLU];
  const int64_t one = 1, zero = 0;
  factest::kSolve[c.type - 1](lua, lux, lux, &one, &zero);
  ASSERT_EQ(ipar(P::NERROR), 0);
  EXPECT_LE(backward_error(n, factest::read_vector(c.type, n, lux), b), oracle::kBound);
  zykcv_(lux);
  zykcm_(lua);
}

INSTANTIATE_TEST_SUITE_P(Pools, DefaultBlocking, testing::ValuesIn(kCases));

// A run started in DIR that asks for a dense rs matrix of order 1000 in a
// pool of 20000 words, without IERROR.
void create_in_a_small_pool(const fs::path& dir) {
  setenv("ZYKDISK", dir.c_str(), 1);
  int64_t table[15];
  for (int64_t& entry : table) entry = reinterpret_cast<int64_t>(&unused_routine);
  int64_t libflg = 0, pool = 20000, lua[lua::WORDS] = {};
  const int64_t iopt = 0, full = -1, n = 1000;
  zyk__zykcso_(&libflg, table);
  zyk__zykini_(&iopt, &libflg);
  zykist_("MAXMD", &pool, 5);
  ipar(P::MFMAT) = kBlock;
  rsdi_(&full, &n, "DEADF", lua, 5);
}

// Without IERROR a matrix for which no blocking fits ends the run in order,
// with the memory error, before any file of it is written.
TEST(DefaultBlockingDeath, NothingFitsEndsTheRunInOrder) {
  const fs::path dir = fs::temp_directory_path() / ("zykpool_death_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  EXPECT_EXIT(create_in_a_small_pool(dir),
              [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; },
              "ZYK_ERR_MEMORY");
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_NE(e.path().filename().string().rfind("DEADF", 0), 0u) << e.path();
  fs::remove_all(dir);
}

}  // namespace
