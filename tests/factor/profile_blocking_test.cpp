// Profile storage on the library's own choices, end to end, as a calling
// program meets it: the library started as a program starts it, the pool
// set by a card at start-up, NEQBLK, NEQBIO, INSIDE and IJSTEP left to the
// library, profiles of the shape a finite-element mesh in reverse
// Cuthill-McKee order gives (half-bandwidths 50 to 2000), all five types,
// pools from a twentieth of the stored profile to four times it. Each file
// is made in memory where the pool holds it, on disk otherwise, or xxdi_
// answers error 15 before it writes any file; each made file factors and
// solves to a small backward error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/typed_store.hpp"
#include "tests/factor/calling_run.hpp"
#include "tests/factor/factor_setup.hpp"
#include "tests/files/matrix_init_fixture.hpp"
#include "zykdat.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"
#include "zykfil.hpp"
#include "zyklua.hpp"
#include "zyklux.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zyk;
using cplx = std::complex<double>;
using filetest::CH;
using filetest::CN;
using filetest::CS;
using filetest::RN;
using filetest::RS;
using filetest::complex_diag;
using filetest::is_complex;
using filetest::is_nonsym;
using filetest::type_name;

// The first rows of a profile as the reverse Cuthill-McKee order of a mesh
// gives them. The equations come in levels, the nodes at one distance from
// the start node; node p of a level couples to its neighbours in the level
// before, the lowest of them about as far into that level as p is into
// its own (a row or two earlier at random), so that its column reaches
// back about one level width. The widths grow from the start node two and
// a half times a level (the front of a three-dimensional mesh), wander by
// a tenth between 0.7 and 1 times HBW as the mesh's cross-section does,
// and shrink at the end.
std::vector<int64_t> mesh_profile(int64_t n, int64_t hbw, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> wander(-0.1, 0.1);
  std::uniform_int_distribution<int64_t> jitter(0, 2);
  const double top = double(hbw - 3), low = 0.7 * top;
  std::vector<int64_t> up, down;
  for (double w = 1; w < low; w = 2.5 * w + 1) up.push_back(int64_t(w));
  for (double w = 0.5 * low; w > 2; w *= 0.4) down.push_back(int64_t(w));
  std::vector<int64_t> widths = up;
  int64_t used = 0;
  for (int64_t w : up) used += w;
  for (int64_t w : down) used += w;
  for (double w = 0.85 * top; used < n;) {
    w = std::clamp(w * (1.0 + wander(gen)), low, top);
    widths.push_back(std::min<int64_t>(int64_t(w), n - used));
    used += widths.back();
  }
  widths.insert(widths.end(), down.begin(), down.end());
  std::vector<int64_t> first;
  int64_t start = 1, before = 0, wb = 0;  // the level before: its first equation, its width
  for (int64_t w : widths) {
    for (int64_t p = 0; p < w && int64_t(first.size()) < n; ++p) {
      if (wb == 0) {
        first.push_back(start + p);
        continue;
      }
      const int64_t q = std::max<int64_t>(0, p * wb / w - jitter(gen));
      first.push_back(before + std::min(q, wb - 1));
    }
    before = start;
    wb = w;
    start += w;
  }
  first.resize(size_t(n), first.empty() ? 1 : first.back());
  return first;
}

// The matrix of a case: in the profile small values with non-trivial
// imaginary parts (ch: G above the diagonal and its conjugate below), zero
// outside it, and on the diagonal one more than the row's count of values
// off it (cs, cn: with an imaginary part), so that the matrix is
// diagonally dominant and its factor without pivoting stable.
struct MeshMatrix {
  int type = RS;
  std::vector<int64_t> first;
  std::vector<double> degree;  // values off the diagonal in row j
  static cplx g(int64_t r, int64_t c) {
    return {double((r * 7 + c * 3) % 11) / 11.0 - 0.45, double((r * 5 + c * 2) % 7) / 7.0 - 0.4};
  }
  void set(int t, std::vector<int64_t> f) {
    type = t;
    first = std::move(f);
    const int64_t n = int64_t(first.size());
    std::vector<int64_t> rows(size_t(n + 1), 0);  // row r gains one for each column j > r reaching it
    for (int64_t j = 1; j <= n; ++j) {
      ++rows[size_t(first[size_t(j - 1)] - 1)];
      --rows[size_t(j - 1)];
    }
    degree.assign(size_t(n), 0.0);
    int64_t run = 0;
    for (int64_t j = 1; j <= n; ++j) {
      run += rows[size_t(j - 1)];
      degree[size_t(j - 1)] = double(run + (j - first[size_t(j - 1)]));
    }
  }
  // A(r, c) for (r, c) in the profile.
  cplx operator()(int64_t r, int64_t c) const {
    cplx v;
    if (r == c) {
      v = cplx(degree[size_t(r - 1)] + 1.0, complex_diag(type) ? 0.5 : 0.0);
    } else if (is_nonsym(type)) {
      v = g(r, c);
    } else if (type == CH) {
      v = r < c ? g(r, c) : std::conj(g(c, r));
    } else {
      v = g(std::min(r, c), std::max(r, c));
    }
    return is_complex(type) ? v : cplx(v.real(), 0.0);
  }
  // The input profile in words: the column heights, two words a complex
  // value, both triangles of the nonsymmetric types (as stored).
  double input_words() const {
    double s = 0;
    for (size_t j = 0; j < first.size(); ++j) s += double(int64_t(j) + 2 - first[j]);
    return s * (is_complex(type) ? 2 : 1) * (is_nonsym(type) ? 2 : 1);
  }
  int64_t half_bandwidth() const {
    int64_t h = 0;
    for (size_t j = 0; j < first.size(); ++j) h = std::max(h, int64_t(j) + 1 - first[j]);
    return h;
  }
};
MeshMatrix g_matrix;

using zyk_test::put;
// [L] requests: line s holds a(o, s) (rs, ch: the upper value; cs) or
// a(s, o) (the rows of rn, cn) from the input profile on, zero in the rows
// the block rounding added; the diagonal when the request reaches it.
void lower_routine(double* a, double* d, const int64_t* first, const int64_t* cp, const int64_t* j1,
                   const int64_t* j2, const int64_t* i1, const int64_t* i2, const int64_t* step) {
  const int t = g_matrix.type;
  for (int64_t s = *j1; s <= *j2; ++s) {
    const int64_t from = std::max(first[s - 1], *i1), f = g_matrix.first[size_t(s - 1)];
    for (int64_t o = from; o <= std::min(s - 1, *i2); ++o)
      put(a, is_complex(t), cp[s - 1] + *step * o,
          o < f ? cplx(0.0) : is_nonsym(t) ? g_matrix(s, o) : g_matrix(o, s));
    if (*i2 >= s && *i1 <= s) put(d, complex_diag(t), s - 1, g_matrix(s, s));
  }
}
// [U] requests: line s = I1..I2 holds a(o, s), o in J1..J2.
void upper_routine(double* a, double*, const int64_t* first, const int64_t* cp, const int64_t* j1,
                   const int64_t* j2, const int64_t* i1, const int64_t* i2, const int64_t* step) {
  for (int64_t s = *i1; s <= *i2; ++s) {
    const int64_t f = g_matrix.first[size_t(s - 1)];
    for (int64_t o = std::max(first[s - 1], *j1); o <= std::min(s - 1, *j2); ++o)
      put(a, is_complex(g_matrix.type), cp[s - 1] + *step * o, o < f ? cplx(0.0) : g_matrix(o, s));
  }
}
void unused_routine() {}

// The backward error ‖b − A·x‖₁ / (‖A‖₁·‖x‖₁) of X, over the profile.
double backward_error(const std::vector<cplx>& x, const std::vector<cplx>& b) {
  const int64_t n = int64_t(x.size());
  std::vector<cplx> r(b);
  std::vector<double> colsum(size_t(n), 0.0);
  for (int64_t j = 1; j <= n; ++j) {
    const cplx xj = x[size_t(j - 1)];
    r[size_t(j - 1)] -= g_matrix(j, j) * xj;
    colsum[size_t(j - 1)] += std::abs(g_matrix(j, j));
    for (int64_t o = g_matrix.first[size_t(j - 1)]; o < j; ++o) {
      const cplx up = g_matrix(o, j), low = g_matrix(j, o);
      r[size_t(o - 1)] -= up * xj;
      r[size_t(j - 1)] -= low * x[size_t(o - 1)];
      colsum[size_t(j - 1)] += std::abs(up);
      colsum[size_t(o - 1)] += std::abs(low);
    }
  }
  double rn = 0, xn = 0;
  for (int64_t i = 0; i < n; ++i) {
    rn += std::abs(r[size_t(i)]);
    xn += std::abs(x[size_t(i)]);
  }
  return rn / (*std::max_element(colsum.begin(), colsum.end()) * xn);
}

// A shape: the order and the half-bandwidth the profile is made for.
struct Shape {
  int64_t n, hbw;
};

// The library started for a run as a calling program starts it, in a
// directory of its own, the pool set by a card before anything took memory.
class StartedRun : public testing::Test {
 protected:
  void SetUp() override {
    int64_t table[15];
    for (int64_t& entry : table) entry = reinterpret_cast<int64_t>(&unused_routine);
    for (int id : {133, 135, 136}) table[id - 133] = reinterpret_cast<int64_t>(&lower_routine);
    for (int id : {134, 137}) table[id - 133] = reinterpret_cast<int64_t>(&upper_routine);
    run_.start("zykprof_", table);
  }
  void TearDown() override { run_.end(); }

  // MAXMD = POOL (and four tasks) by cards read right after the start.
  void set_pool(int64_t pool) {
    testing::internal::CaptureStdout();
    run_.read_cards("MAXMD=" + std::to_string(pool) + "\nMAXCPU=4\n");
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(ipar(P::NERROR), 0);
    ipar(P::MDATAU) = 2;
    ipar(P::MFMAT) = fmt::PROFILE;
    ipar(P::IPRI) = ipar(P::IPRF) = ipar(P::IPRS) = 0;
  }
  // MAXMD = POOL once the run has started.
  static void change_pool(int64_t pool) {
    testing::internal::CaptureStdout();
    zykist_("MAXMD", &pool, 5);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(ipar(P::NERROR), 0);
  }

  // The file NAME (four characters) of g_matrix made by its type's xxdi_
  // with INCORE as given; NERROR after it.
  static int64_t make_file(int64_t incore, int64_t* lua, const char* name = "PROF") {
    const int64_t n = int64_t(g_matrix.first.size());
    ipar(P::INCORE) = incore;
    ipar(P::NERROR) = 0;
    testing::internal::CaptureStdout();
    filetest::member(g_matrix.type)(g_matrix.first.data(), &n, name, lua, 4);
    testing::internal::GetCapturedStdout();
    ipar(P::INCORE) = 0;
    return ipar(P::NERROR);
  }

  // What zykmkb_ answers for g_matrix with INCORE as given: NERROR, the
  // kilobytes and, after error 15, the words available and needed.
  struct Sizes {
    int64_t nerror, kbdisk, kbmem, available, need;
  };
  static Sizes size_file(int64_t incore) {
    const int64_t n = int64_t(g_matrix.first.size());
    const int64_t t = is_complex(g_matrix.type) ? 2 : 1;
    const int64_t isym = is_nonsym(g_matrix.type) ? sym::NONSYMMETRIC
                         : g_matrix.type == CH    ? sym::HERMITIAN
                                                  : sym::SYMMETRIC;
    Sizes z{};
    ipar(P::INCORE) = incore;
    ipar(P::NERROR) = 0;
    testing::internal::CaptureStdout();
    zykmkb_(g_matrix.first.data(), &n, &t, &isym, &z.kbdisk, &z.kbmem);
    testing::internal::GetCapturedStdout();
    z.nerror = ipar(P::NERROR);
    z.available = zykdat_[dat::DETAIL + 2];
    z.need = zykdat_[dat::DETAIL + 3];
    ipar(P::NERROR) = 0;
    EXPECT_EQ(ipar(P::INCORE), 0);
    return z;
  }

  bool files_of(const std::string& name) const {
    for (const auto& e : fs::directory_iterator(run_.dir()))
      if (e.path().filename().string().rfind(name, 0) == 0) return true;
    return false;
  }

  // The file LUA factored by xxdaf_ and solved by xxds_ for a right-hand
  // side with non-trivial imaginary parts: the backward error of the
  // solution is below 1e-12.
  static void expect_solves(int64_t* lua) {
    const int type = g_matrix.type;
    const int64_t n = int64_t(g_matrix.first.size());
    int64_t lux[lux::WORDS] = {};
    const std::vector<cplx> b = factest::written_rhs(type, n, "PROX", lux);
    ASSERT_EQ(ipar(P::NERROR), 0);
    testing::internal::CaptureStdout();
    const int64_t nerror = factest::daf_on_routines(type, lua, nullptr, nullptr, nullptr, 0);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(nerror, 0) << "NEQBLK " << lua[lua::NEQBLK] << ", LENRLU " << lua[lua::LENRLU];
    const int64_t one = 1, zero = 0;
    factest::kSolve[type - 1](lua, lux, lux, &one, &zero);
    ASSERT_EQ(ipar(P::NERROR), 0);
    EXPECT_LT(backward_error(factest::read_vector(type, n, lux), b), 1e-12);
    zykcv_(lux);
  }

  factest::CallingRun run_;
};

bool in_memory(int64_t lu) { return fil_at(fil::MEMKIND, int(lu)) < 0; }

// The kilobytes zykmkb_ gives for such a file: its triangles and the rest,
// each truncated.
int64_t file_kb(const int64_t* lua) {
  const double tri = double(lua[lua::LENRLU]) * double(lua[lua::NUMRLU]) *
                     (lua[lua::ISYM] == sym::NONSYMMETRIC ? 2 : 1);
  return int64_t(tri / 128) + (lua[lua::LENDIA] + lua[lua::LENTAB]) / 128;
}

// ------------------------------------------------------------ the table

// The shapes: half-bandwidths of 50 to 2000 on a few thousand equations
// (fewer under the sanitizers, where the widest shape would take minutes).
#if defined(__SANITIZE_ADDRESS__)
constexpr int64_t kWidest = 3500;
#else
constexpr int64_t kWidest = 6000;
#endif
const Shape kShapes[] = {{3000, 50}, {4000, 300}, {4000, 1000}, {kWidest, 2000}};
// Pools as multiples of the input profile: from a twentieth of the stored
// profile (at most 1.12 times the input on these shapes) to four times it;
// 1.5 the pool that must hold every file in memory.
const double kPools[] = {0.05, 0.3, 1.0, 1.5, 4.5};
constexpr double kInCorePool = 1.5;
constexpr double kMostStored = 1.3;  // stored profile over input profile

struct Case {
  int type;
  Shape shape;
  double pool;
};
std::string case_text(const Case& c) {
  char pool[32];
  std::snprintf(pool, sizeof pool, "%g", c.pool);
  std::string p(pool);
  std::replace(p.begin(), p.end(), '.', '_');
  return std::string(type_name(c.type)) + "_n" + std::to_string(c.shape.n) + "_hbw" +
         std::to_string(c.shape.hbw) + "_pool" + p;
}
void PrintTo(const Case& c, std::ostream* os) { *os << case_text(c); }
std::string case_name(const testing::TestParamInfo<Case>& i) { return case_text(i.param); }

std::vector<Case> cases() {
  std::vector<Case> v;
  for (const Shape& s : kShapes)
    for (int t = RS; t <= CN; ++t)
      for (double p : kPools) v.push_back({t, s, p});
  return v;
}

class ProfileBlocking : public StartedRun, public testing::WithParamInterface<Case> {};

// Where zykmkb_ says the file goes with INCORE 2, xxdi_ puts it: in memory
// when the pool holds it (always from 1.5 times the input profile on),
// else on disk, or error 15 before any file is written. The stored profile
// is at most 1.3 times the input; the file factors and solves.
TEST_P(ProfileBlocking, FactorsInThePoolItIsGiven) {
  const Case& c = GetParam();
  g_matrix.set(c.type, mesh_profile(c.shape.n, c.shape.hbw, unsigned(c.shape.hbw)));
  const double input = g_matrix.input_words();
  set_pool(int64_t(c.pool * input));
  const Sizes sized = size_file(2);
  int64_t lua[lua::WORDS] = {};
  const int64_t nerror = make_file(2, lua);
  EXPECT_EQ(nerror, sized.nerror);
  if (nerror != 0) {
    EXPECT_EQ(nerror, err::MEMORY);
    for (int w = 0; w < 4; ++w) EXPECT_EQ(lua[w], 0) << "unit word " << w;
    EXPECT_FALSE(files_of("PROF"));
    EXPECT_LT(c.pool, kInCorePool);
    return;
  }
  const bool memory = in_memory(lua[lua::LUNIT]);
  EXPECT_EQ(memory, sized.kbdisk == 0);
  EXPECT_EQ(sized.kbdisk + sized.kbmem, file_kb(lua));
  if (c.pool >= kInCorePool) {
    EXPECT_TRUE(memory);
  }
  // In memory the one record is the stored profile; on disk the records
  // hold it with the tail each record leaves.
  const double triangles =
      double(lua[lua::LENRLU]) * double(lua[lua::NUMRLU]) * (is_nonsym(c.type) ? 2 : 1);
  if (memory) {
    EXPECT_LE(triangles / input, kMostStored) << "NEQBLK " << lua[lua::NEQBLK];
  }
  RecordProperty("NEQBLK", int(lua[lua::NEQBLK]));
  RecordProperty("records_over_input", std::to_string(triangles / input));
  expect_solves(lua);
  zykcm_(lua);
}

INSTANTIATE_TEST_SUITE_P(Pools, ProfileBlocking, testing::ValuesIn(cases()), case_name);

// ----------------------------------------------------- sizing the pool

struct SizeCase {
  int type;
  Shape shape;
  bool memory;  // in core (INCORE 1), else on disk
};
std::string size_text(const testing::TestParamInfo<SizeCase>& i) {
  return std::string(type_name(i.param.type)) + "_hbw" + std::to_string(i.param.shape.hbw) +
         (i.param.memory ? "_in_core" : "_out_of_core");
}

std::vector<SizeCase> size_cases() {
  std::vector<SizeCase> v;
  for (const Shape& s : {Shape{3000, 50}, Shape{4000, 1000}})
    for (int t = RS; t <= CN; ++t)
      for (bool m : {true, false}) v.push_back({t, s, m});
  return v;
}

class SizedPool : public StartedRun, public testing::WithParamInterface<SizeCase> {};

constexpr int64_t kPageWords = 512;

// The pool zykmkb_ tells before the file is made: from a pool too small,
// error 15 with the words available and needed; the pool grown by the
// difference (rounded to whole pages) is sized without error, and there
// xxdi_ makes the file zykmkb_ sized, in memory (INCORE 1) or on disk, and
// it factors and solves; in a pool two pages smaller xxdi_ refuses it with
// error 15. The answer on disk bounds the file in memory from above.
TEST_P(SizedPool, HoldsTheFileXxdiMakes) {
  const SizeCase& c = GetParam();
  g_matrix.set(c.type, mesh_profile(c.shape.n, c.shape.hbw, unsigned(c.shape.hbw)));
  const double input = g_matrix.input_words();
  // A pool too small for the file in memory, or for any file at all.
  int64_t pool = c.memory ? kPageWords * int64_t(0.5 * input / kPageWords) : 16 * kPageWords;
  set_pool(pool);
  const int64_t incore = c.memory ? 1 : 0;
  Sizes z = size_file(incore);
  ASSERT_EQ(z.nerror, err::MEMORY) << "the first pool is meant to be too small";
  for (int round = 0; round < 6 && z.nerror != 0; ++round) {
    ASSERT_EQ(z.nerror, err::MEMORY);
    ASSERT_GT(z.need, z.available);
    pool += kPageWords * ((z.need - z.available + kPageWords - 1) / kPageWords);
    change_pool(pool);
    z = size_file(incore);
  }
  ASSERT_EQ(z.nerror, 0);
  EXPECT_EQ(z.kbdisk == 0, c.memory);
  // The file on disk is never smaller than the same file in memory.
  if (c.memory) {
    const Sizes disk = size_file(0);
    EXPECT_GE(disk.kbdisk + disk.kbmem, z.kbmem);
  }

  int64_t lua[lua::WORDS] = {};
  ASSERT_EQ(make_file(incore, lua), 0);
  EXPECT_EQ(in_memory(lua[lua::LUNIT]), c.memory);
  EXPECT_EQ(z.kbdisk + z.kbmem, file_kb(lua));
  expect_solves(lua);
  zykcm_(lua);

  change_pool(pool - 2 * kPageWords);
  int64_t smaller[lua::WORDS] = {};
  EXPECT_EQ(make_file(incore, smaller, "PRSM"), err::MEMORY);
  EXPECT_FALSE(files_of("PRSM"));
}

INSTANTIATE_TEST_SUITE_P(Types, SizedPool, testing::ValuesIn(size_cases()), size_text);

}  // namespace
