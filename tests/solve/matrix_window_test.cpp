// Window entry into matrix files (zykput_ on a matrix file): random windows
// covering a matrix, written over earlier windows of other values, in every
// type, storage format, place and mode, then assembled and extracted equal
// the matrix where the file stores it; word 18 and word 6 after the entry;
// several files filled at once by rows and columns and summed by the
// assembly; the block writer against a naive placement.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "files/row_column_entry.hpp"
#include "files/file_calls.hpp"
#include "files/matrix_window.hpp"
#include "tests/solve/solve_fixture.hpp"
#include "zykdat.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"
#include "zykfil.hpp"
#include "zyklua.hpp"

// The record writes of the block writer while counting is on.
static std::vector<std::pair<int64_t, int64_t>> g_writes;  // (offset, words)
static bool g_counting = false;
extern "C" {
int64_t __real_zyk__write4_(const int64_t* lu, const int64_t* irec, const int64_t* lenrec,
                            const int64_t* ioff, const void* a, const int64_t* nwords,
                            int64_t* iohandle, const int64_t* iwait);
int64_t __wrap_zyk__write4_(const int64_t* lu, const int64_t* irec, const int64_t* lenrec,
                            const int64_t* ioff, const void* a, const int64_t* nwords,
                            int64_t* iohandle, const int64_t* iwait) {
  if (g_counting) g_writes.push_back({*ioff, *nwords});
  return __real_zyk__write4_(lu, irec, lenrec, ioff, a, nwords, iohandle, iwait);
}
}

namespace zyk::mwtest {
namespace {

using cplx = std::complex<double>;

enum Type : int { RS = 1, RN, CH, CS, CN };
const char* const kTypeNames[] = {"", "rs", "rn", "ch", "cs", "cn"};
bool nonsym(int t) { return t == RN || t == CN; }
bool complex_type(int t) { return t >= CH; }
int64_t wpv(int t) { return complex_type(t) ? 2 : 1; }

using Init = void (*)(const int64_t*, const int64_t*, const char*, int64_t*, size_t);
using Daf = void (*)(const int64_t*, const double*, const int64_t*, const int64_t*,
                     const int64_t*, int64_t*, int64_t*, const int64_t*, int64_t*,
                     const int64_t*);
using Dex = void (*)(const int64_t*, double*, const int64_t*, const int64_t*);
constexpr Init kInit[] = {nullptr, rsdi_, rndi_, chdi_, csdi_, cndi_};
constexpr Daf kDaf[] = {nullptr, rsdaf_, rndaf_, chdaf_, csdaf_, cndaf_};
constexpr Dex kDex[] = {nullptr, rsdex_, rndex_, chdex_, csdex_, cndex_};
using Ds = void (*)(const int64_t*, const int64_t*, int64_t*, const int64_t*, const int64_t*);
constexpr Ds kDs[] = {nullptr, rsds_, rnds_, chds_, csds_, cnds_};

// A dense matrix of the type: symmetric (rs, cs), Hermitian with a real
// diagonal (ch), general (rn, cn); values with an imaginary part for the
// complex types. Column-major, 1-based access.
struct Matrix {
  int type = RS;
  int64_t n = 0;
  std::vector<cplx> v;
  cplx& operator()(int64_t r, int64_t c) { return v[size_t((c - 1) * n + r - 1)]; }
  cplx operator()(int64_t r, int64_t c) const { return v[size_t((c - 1) * n + r - 1)]; }
};
Matrix random_matrix(int type, int64_t n, uint64_t seed) {
  std::mt19937_64 g(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  Matrix m{type, n, std::vector<cplx>(size_t(n * n))};
  auto draw = [&] { return complex_type(type) ? cplx(u(g), u(g)) : cplx(u(g), 0); };
  for (int64_t c = 1; c <= n; ++c)
    for (int64_t r = 1; r <= n; ++r) {
      if (nonsym(type) || r < c) m(r, c) = draw();
      if (r == c) m(r, c) = cplx(double(n) + u(g), type == CH || !complex_type(type) ? 0 : u(g));
    }
  if (!nonsym(type))
    for (int64_t c = 1; c <= n; ++c)
      for (int64_t r = c + 1; r <= n; ++r) m(r, c) = type == CH ? std::conj(m(c, r)) : m(c, r);
  return m;
}

enum class Mode { Upper, Lower };

struct Case {
  int type;
  int64_t mfmat;
  bool memory;
  Mode mode;
  bool striped = false;  // on disk, [L] and [U] striped over two stripes
  bool direct = false;   // on disk, opened with IOTYPE 2
};
std::string case_name(const testing::TestParamInfo<Case>& p) {
  static const char* const fmts[] = {"", "profile", "block", "slab"};
  return std::string(kTypeNames[p.param.type]) + "_" + fmts[p.param.mfmat] +
         (p.param.memory ? "_memory" : p.param.striped ? "_striped" : p.param.direct ? "_direct" : "_disk") + (p.param.mode == Mode::Upper ? "_upper" : "_lower");
}

class MatrixWindow : public solvetest::SolveRun {
 protected:
  void TearDown() override {
    EXPECT_EQ(files::open_windows(), 0) << "window entries left open";
    SolveRun::TearDown();
  }

  // A file of TYPE and order N: profile banded by BAND, or blocks of 5
  // equations (block: a block profile of that band too).
  static void make(int type, int64_t n, int64_t mfmat, bool memory, int64_t band, int64_t* lua,
                   const char* name, bool striped = false) {
    ipar(P::MFMAT) = mfmat;
    ipar(P::NEQBIO) = mfmat == fmt::PROFILE ? 0 : 5;
    ipar(P::NEQBLK) = 1;
    ipar(P::IJSTEP) = 1;
    ipar(P::INCORE) = memory ? 2 : 0;
    std::vector<int64_t> loweq(static_cast<size_t>(n));
    for (int64_t j = 1; j <= n; ++j) loweq[size_t(j - 1)] = std::max<int64_t>(1, j - band + 1);
    if (mfmat == fmt::SLAB) loweq = {-1};
    std::fill(lua, lua + lua::WORDS, 0);
    ipar(P::NERROR) = 0;
    kInit[type](loweq.data(), &n, name, lua, std::strlen(name));
    ipar(P::INCORE) = 0;
    ASSERT_EQ(ipar(P::NERROR), 0);
    ASSERT_EQ(zykfil_[fil::STRIPE_SLOT + lua[lua::LUNIT]] != 0, striped);
    ASSERT_EQ(lua[lua::MFMAT], mfmat);
    ASSERT_EQ(files::held_in_memory(lua[lua::LUNIT]), memory);
  }

  // Whether the file stores position (r, c): inside the profile, or in a
  // stored block of a block or slab file.
  static bool stored(const int64_t* lua, const solvetest::Tables& t, int64_t r, int64_t c) {
    const int64_t lo = std::min(r, c), hi = std::max(r, c);
    if (lua[lua::MFMAT] == fmt::PROFILE) return t.firstrow(hi) <= lo;
    const int64_t nb = lua[lua::NEQBIO];
    return t.firstblk((hi - 1) / nb + 1) <= (lo - 1) / nb + 1;
  }

  // The window of rows R1.., columns C1.. of SRC as zykput_ receives it,
  // LDA = NROW + 2, poison in the padding and past the matrix; the array
  // must be the same after the call.
  static void put(int64_t* lua, const Matrix& src, int64_t r1, int64_t c1, int64_t nrow,
                  int64_t ncol, const std::vector<bool>* keep = nullptr) {
    const int64_t lda = nrow + 2, t = wpv(src.type);
    std::vector<double> a(size_t(lda * ncol * t), 7.5e29);
    for (int64_t c = c1; c < c1 + ncol; ++c)
      for (int64_t r = r1; r < r1 + nrow; ++r) {
        if (r > src.n || c > src.n) continue;
        if (keep && !(*keep)[size_t((c - 1) * src.n + r - 1)]) continue;
        const cplx v = src(r, c);
        double* to = &a[size_t(((c - c1) * lda + r - r1) * t)];
        to[0] = v.real();
        if (t == 2) to[1] = v.imag();
      }
    const std::vector<double> given = a;
    zykput_(lua, &nrow, &ncol, &r1, &c1, a.data(), &lda);
    ASSERT_EQ(ipar(P::NERROR), 0) << "window " << r1 << ", " << c1 << " of " << nrow << " x " << ncol;
    ASSERT_EQ(a, given) << "the caller's array is not written";
  }

  static void start(int64_t* lua, Mode mode) {
    // Upper mode: JCOL1 >= IROW1; lower mode JCOL1 < IROW1.
    const int64_t one = 1, zero = 0, minus = -1, n = lua[lua::NUMEQ];
    std::vector<double> none(1);
    ipar(P::NERROR) = 0;
    if (mode == Mode::Upper)
      zykput_(lua, &one, &n, &zero, &zero, none.data(), &one);
    else
      zykput_(lua, &n, &one, &zero, &minus, none.data(), &n);
    ASSERT_EQ(ipar(P::NERROR), 0);
    ASSERT_GT(lua[lua::ENTRY], entry::OPEN_ABOVE);
  }
  static void end(int64_t* lua) {
    const int64_t zero = 0, n = lua[lua::NUMEQ], after = n + 1;
    std::vector<double> none(1);
    zykput_(lua, &zero, &zero, &after, &zero, none.data(), &n);
    ASSERT_EQ(ipar(P::NERROR), 0);
  }

  // LUA assembled into a new file (COEF per list of LUAI) and extracted.
  static std::vector<cplx> assembled(int type, const std::vector<int64_t>& luai,
                                     const std::vector<double>& coef) {
    const int64_t numai = int64_t(luai.size()) / lua::WORDS, zero = 0;
    int64_t luao[lua::WORDS] = {}, none[lua::WORDS] = {}, nonelux[10] = {}, nonelux2[10] = {};
    ipar(P::NERROR) = 0;
    zykom_(luai.data(), "MWOUT", luao, 5);
    EXPECT_EQ(ipar(P::NERROR), 0);
    kDaf[type](luai.data(), coef.data(), &numai, none, &zero, luao, none, nonelux, nonelux2, &zero);
    EXPECT_EQ(ipar(P::NERROR), 0) << "assembly";
    std::vector<cplx> m = extracted(type, luao);
    zykcm_(luao);
    return m;
  }
  // LUA factored into a new file and solved for one right-hand side: the
  // backward error against SRC (tests/oracle.hpp). (A slab file is assembled only as part
  // of its factorization.)
  static double solved_backward_error(const int64_t* lua, const Matrix& src) {
    const int64_t n = lua[lua::NUMEQ], t = wpv(src.type), zero = 0, one = 1;
    int64_t luf[lua::WORDS] = {}, none[lua::WORDS] = {}, nonelux[10] = {}, nonelux2[10] = {};
    ipar(P::NERROR) = 0;
    zykom_(lua, "MWLUF", luf, 5);
    EXPECT_EQ(ipar(P::NERROR), 0);
    const double coef[2] = {1.0, 0.0};
    kDaf[src.type](lua, coef, &one, none, &zero, none, luf, nonelux, nonelux2, &zero);
    EXPECT_EQ(ipar(P::NERROR), 0) << "factor";
    std::vector<double> b(size_t(n * t)), x(size_t(n * t), 0.0);
    for (size_t k = 0; k < b.size(); ++k) b[k] = std::sin(double(k) + 0.5);
    int64_t lub[10] = {}, lux[10] = {};
    zykov2_(&n, &t, &one, b.data(), &n, lub);
    zykov2_(&n, &t, &one, x.data(), &n, lux);
    kDs[src.type](luf, lub, lux, &one, &zero);
    EXPECT_EQ(ipar(P::NERROR), 0) << "solve";
    zykcv_(lub);
    zykcv_(lux);
    zykcm_(luf);
    auto val = [&](const std::vector<double>& v, int64_t i) {
      return t == 2 ? cplx(v[size_t(2 * i - 2)], v[size_t(2 * i - 1)]) : cplx(v[size_t(i - 1)]);
    };
    std::vector<cplx> xv, bv;
    for (int64_t i = 1; i <= n; ++i) {
      xv.push_back(val(x, i));
      bv.push_back(val(b, i));
    }
    return oracle::backward_error(oracle::matrix<cplx>(n, [&](int64_t i, int64_t j) { return src(i + 1, j + 1); }),
                                  xv, bv);
  }
  static std::vector<cplx> extracted(int type, const int64_t* lua) {
    const int64_t n = lua[lua::NUMEQ], t = wpv(type);
    std::vector<double> a(size_t(n * n * t), -3.0);
    ipar(P::NERROR) = 0;
    kDex[type](lua, a.data(), &n, &n);
    EXPECT_EQ(ipar(P::NERROR), 0) << "extraction";
    std::vector<cplx> m(size_t(n * n));
    for (size_t k = 0; k < m.size(); ++k) m[k] = t == 2 ? cplx(a[2 * k], a[2 * k + 1]) : cplx(a[k]);
    return m;
  }
  // The extracted matrix GOT is SRC where LUA stores a value, 0 elsewhere.
  static void expect_matrix(const int64_t* lua, const Matrix& src, const std::vector<cplx>& got,
                            double tol = 0) {
    const solvetest::Tables t = solvetest::read_tables(lua);
    for (int64_t c = 1; c <= src.n; ++c)
      for (int64_t r = 1; r <= src.n; ++r) {
        const cplx want = stored(lua, t, r, c) ? src(r, c) : cplx(0);
        ASSERT_LE(std::abs(got[size_t((c - 1) * src.n + r - 1)] - want), tol)
            << "(" << r << ", " << c << ")";
      }
  }
};

// ---------------------------------------------------------------------------

class RandomWindows : public MatrixWindow, public testing::WithParamInterface<Case> {};

// Windows of another matrix first, then random row, column and block
// windows of the matrix that together cover it, some running past its
// edges: the last write wins everywhere. Upper and lower mode each use
// their own triangle: on a profile file the other is poison.
TEST_P(RandomWindows, CoveringWindowsAssembleAndExtractAsTheMatrix) {
  const Case c = GetParam();
  const int64_t n = 23;
  ipar(P::LOWASM) = 1;
  if (c.striped) {
    // Two stripes of one queue and volume, in directories of their own,
    // for every file of the run (the assembled one too).
    for (const char* var : {"ZYKDISK000", "ZYKDISK010"}) {
      std::filesystem::create_directories(dir_ / var);
      setenv(var, (dir_ / var).c_str(), 1);
    }
    ipar(P::NUMSTP) = 2;
    ipar(P::LSECTR) = 8;
  }
  if (c.direct) ipar(P::IOTYPE) = 2;
  int64_t lua[lua::WORDS];
  make(c.type, n, c.mfmat, c.memory, 9, lua, "MWIN", c.striped);
  if (c.direct) {
    ASSERT_EQ(zykfil_[fil::word(fil::IOTYPE, int(lua[lua::LUNIT]))], 2) << "direct transfers";
  }
  const Matrix m = random_matrix(c.type, n, uint64_t(c.type * 100 + c.mfmat));
  const Matrix other = random_matrix(c.type, n, 77);
  // Symmetric profile files: the triangle the mode does not use is poison.
  std::vector<bool> keep(size_t(n * n), true);
  if (!nonsym(c.type) && c.mfmat == fmt::PROFILE)
    for (int64_t col = 1; col <= n; ++col)
      for (int64_t r = 1; r <= n; ++r)
        keep[size_t((col - 1) * n + r - 1)] = c.mode == Mode::Upper ? r <= col : r >= col;
  start(lua, c.mode);
  if (c.direct) {
    // The windows' pieces go through the same files reopened.
    EXPECT_EQ(zykfil_[fil::word(fil::IOTYPE, int(lua[lua::LUNIT]))], 0);
  }
  if (c.striped) {
    // Every record exists before the first window: zeros to the end.
    EXPECT_GE(fr8_at(fr8::HIGHWORD, int(lua[lua::LUNIT])), double(lua[lua::NUMRLU] * lua[lua::LENRLU]));
  }
  const int64_t first_key = lua[lua::ENTRY];
  std::mt19937_64 g(uint64_t(c.type * 7 + c.mfmat * 3 + int(c.memory)));
  auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(g); };
  for (int k = 0; k < 8; ++k) put(lua, other, pick(1, n), pick(1, n), pick(1, 12), pick(1, 12));
  // The cover: a tiling by random cuts, whole rows and whole columns in
  // between, in a shuffled order.
  struct W { int64_t r1, c1, nr, nc; };
  std::vector<W> cover;
  auto cuts = [&] {
    std::vector<int64_t> v{1};
    while (v.back() <= n) v.push_back(v.back() + pick(1, 9));
    return v;
  };
  const std::vector<int64_t> rc = cuts(), cc = cuts();
  for (size_t i = 0; i + 1 < rc.size(); ++i)
    for (size_t j = 0; j + 1 < cc.size(); ++j) cover.push_back({rc[i], cc[j], rc[i + 1] - rc[i], cc[j + 1] - cc[j]});
  for (int k = 0; k < 4; ++k) {
    cover.push_back({pick(1, n), 1, 1, n + 3});
    cover.push_back({1, pick(1, n), n, 1});
  }
  std::shuffle(cover.begin(), cover.end(), g);
  for (const W& w : cover) put(lua, m, w.r1, w.c1, w.nr, w.nc, &keep);
  ASSERT_EQ(lua[lua::ENTRY], first_key);
  end(lua);
  const int64_t want = c.memory ? entry::PLAIN
                       : !nonsym(c.type) && c.mode == Mode::Upper ? entry::WINDOW_UPPER
                                                                  : entry::WINDOW_LOWER;
  EXPECT_EQ(lua[lua::ENTRY], want);
  EXPECT_EQ(lua[lua::NEWSEG], 1);
  if (c.direct) {
    EXPECT_EQ(zykfil_[fil::word(fil::IOTYPE, int(lua[lua::LUNIT]))], 2) << "back to direct transfers";
  }
  // Symmetric types are stored once: compare through the extraction, which
  // gives both triangles.
  std::vector<int64_t> luai(lua, lua + lua::WORDS);
  if (c.mfmat == fmt::SLAB && !c.memory)
    EXPECT_LE(solved_backward_error(lua, m), oracle::kBound);
  else
    expect_matrix(lua, m, assembled(c.type, luai, {1.0, 0.0}));
  if (c.memory) expect_matrix(lua, m, extracted(c.type, lua));
  zykcm_(lua);
}

std::vector<Case> all_cases() {
  std::vector<Case> v;
  for (int t = RS; t <= CN; ++t)
    for (int64_t f : {fmt::PROFILE, fmt::BLOCK, fmt::SLAB}) {
      if (f == fmt::SLAB && !nonsym(t)) continue;
      for (bool memory : {true, false})
        for (Mode mode : {Mode::Upper, Mode::Lower}) v.push_back({t, f, memory, mode});
      v.push_back({t, f, false, Mode::Upper, true});
      v.push_back({t, f, false, Mode::Upper, false, true});
    }
  return v;
}
INSTANTIATE_TEST_SUITE_P(All, RandomWindows, testing::ValuesIn(all_cases()), case_name);

// ---------------------------------------------------------------------------

// Three files open for window entry at once, filled as the self-test fills
// its matrices: one by rows, one by columns, one by both, each start
// in one of its two forms; summed by the assembly with coefficients 1/3
// they give the matrix.
TEST_F(MatrixWindow, ThreeFilesByRowsAndColumnsSumToTheMatrix) {
  const int64_t n = 17;
  for (int type = RS; type <= CN; ++type) {
    for (int64_t mfmat : {fmt::PROFILE, fmt::BLOCK}) {
      SCOPED_TRACE(std::string(kTypeNames[type]) + " format " + std::to_string(mfmat));
      const Matrix m = random_matrix(type, n, uint64_t(type));
      const int64_t t = wpv(type);
      std::vector<int64_t> luai(3 * lua::WORDS);
      for (int k = 0; k < 3; ++k)
        make(type, n, mfmat, false, 6, &luai[size_t(k * lua::WORDS)], ("MW3F" + std::to_string(k)).c_str());
      // W: the whole matrix, column-major with leading dimension N, whose
      // column i is a column window; a row window is row i copied out, one
      // value a column (LDA 1).
      std::vector<double> w(size_t(n * n * t));
      for (int64_t c = 1; c <= n; ++c)
        for (int64_t r = 1; r <= n; ++r) {
          w[size_t(((c - 1) * n + r - 1) * t)] = m(r, c).real();
          if (t == 2) w[size_t(((c - 1) * n + r - 1) * t + 1)] = m(r, c).imag();
        }
      auto row_of = [&](int64_t i) {
        std::vector<double> v(size_t(n * t));
        for (int64_t c = 1; c <= n; ++c)
          for (int64_t k = 0; k < t; ++k) v[size_t((c - 1) * t + k)] = w[size_t(((c - 1) * n + i - 1) * t + k)];
        return v;
      };
      const int64_t one = 1, zero = 0, after = n + 1;
      int64_t* lu[3] = {&luai[0], &luai[lua::WORDS], &luai[2 * lua::WORDS]};
      ipar(P::NERROR) = 0;
      zykput_(lu[0], &one, &n, &zero, &zero, w.data(), &one);
      zykput_(lu[1], &n, &one, &zero, &zero, w.data(), &n);
      zykput_(lu[2], &one, &n, &zero, &zero, w.data(), &one);
      ASSERT_EQ(ipar(P::NERROR), 0);
      for (int64_t i = 1; i <= n; ++i) {
        const std::vector<double> row = row_of(i);
        const double* col = &w[size_t((i - 1) * n * t)];
        zykput_(lu[0], &one, &n, &i, &one, row.data(), &one);
        zykput_(lu[1], &n, &one, &one, &i, col, &n);
        // The third: row and column I, one before the other in turn.
        for (int k = 0; k < 2; ++k) {
          if ((i + k) % 2 == 0)
            zykput_(lu[2], &one, &n, &i, &one, row.data(), &one);
          else
            zykput_(lu[2], &n, &one, &one, &i, col, &n);
        }
        ASSERT_EQ(ipar(P::NERROR), 0) << "line " << i;
      }
      for (int k = 0; k < 3; ++k) zykput_(lu[k], &zero, &zero, &after, &zero, w.data(), &n);
      ASSERT_EQ(ipar(P::NERROR), 0);
      EXPECT_EQ(files::open_windows(), 0);
      std::vector<double> coef;
      for (int k = 0; k < 3; ++k) {
        coef.push_back(1.0 / 3.0);
        if (type == CS || type == CN) coef.push_back(0.0);
      }
      expect_matrix(lu[0], m, assembled(type, luai, coef), 1e-14);
      for (int64_t* l : lu) zykcm_(l);
    }
  }
}

// Word 18 names the entry only for its own file, only while it is open;
// a window or end call without it is error 53 and changes nothing. The
// start lowers LOWASM to the first equation of its segment, which word 6
// holds.
TEST_F(MatrixWindow, EntryStateAndFirstSegment) {
  const int64_t n = 23, one = 1, zero = 0, after = n + 1;
  int64_t lua[lua::WORDS], lub[lua::WORDS];
  make(RS, n, fmt::BLOCK, false, 30, lua, "MWSTA");
  make(RS, n, fmt::BLOCK, false, 30, lub, "MWSTB");
  std::vector<double> a(size_t(n * n), 1.0);
  // Not started: refused.
  ipar(P::NERROR) = 0;
  zykput_(lua, &one, &one, &one, &one, a.data(), &one);
  EXPECT_EQ(ipar(P::NERROR), err::ZYKPUT);
  ipar(P::NERROR) = 0;
  ipar(P::LOWASM) = 12;  // inside block column 3 of equations 11..15
  zykput_(lua, &one, &one, &zero, &zero, a.data(), &one);
  ASSERT_EQ(ipar(P::NERROR), 0);
  EXPECT_EQ(lua[lua::NEWSEG], 3);
  EXPECT_EQ(ipar(P::LOWASM), 11);
  ipar(P::LOWASM) = 1;
  EXPECT_NE(files::window_state_position(lua), 0);
  // Another file's list carrying this entry's word 18 is not its entry.
  const int64_t saved = lub[lua::ENTRY];
  lub[lua::ENTRY] = lua[lua::ENTRY];
  zykput_(lub, &one, &one, &one, &one, a.data(), &one);
  EXPECT_EQ(ipar(P::NERROR), err::ZYKPUT);
  lub[lua::ENTRY] = saved;
  // A second start on the open file is refused; the entry stays.
  ipar(P::NERROR) = 0;
  const int64_t key = lua[lua::ENTRY];
  zykput_(lua, &one, &one, &zero, &zero, a.data(), &one);
  EXPECT_EQ(ipar(P::NERROR), err::ZYKPUT);
  EXPECT_EQ(lua[lua::ENTRY], key);
  ipar(P::NERROR) = 0;
  zykput_(lua, &zero, &zero, &after, &zero, a.data(), &one);
  ASSERT_EQ(ipar(P::NERROR), 0);
  EXPECT_EQ(lua[lua::ENTRY], entry::WINDOW_UPPER);
  // Ended: word 18 no longer opens anything.
  zykput_(lua, &one, &one, &one, &one, a.data(), &one);
  EXPECT_EQ(ipar(P::NERROR), err::ZYKPUT);
  ipar(P::NERROR) = 0;
  zykcm_(lua);
  zykcm_(lub);
}

// The window checks of a matrix file: an empty window after the cut, JCOL1
// below 1 or LDA below NROW is 53 with its eight detail words; a window
// running past the last block is cut there.
TEST_F(MatrixWindow, RefusedWindowsReportTheirDetails) {
  const int64_t n = 23, zero = 0;
  int64_t lua[lua::WORDS];
  make(RN, n, fmt::BLOCK, true, 30, lua, "MWERR");
  std::vector<double> a(size_t(64 * 64), 2.0);
  ipar(P::NERROR) = 0;
  zykput_(lua, &zero, &zero, &zero, &zero, a.data(), &zero);
  ASSERT_EQ(ipar(P::NERROR), 0);
  struct Bad { int64_t nrow, ncol, irow1, jcol1, lda, lastr, lastc; };
  // NUMSEG * NEQBIO = 25: the last row and column a window reaches.
  for (const Bad& b : {Bad{0, 3, 2, 2, 1, 1, 4}, Bad{3, 3, 2, 0, 3, 4, 2}, Bad{4, 2, 1, 1, 3, 4, 2},
                       Bad{3, 3, 2, 26, 3, 4, 25}}) {
    ipar(P::NERROR) = 0;
    zykput_(lua, &b.nrow, &b.ncol, &b.irow1, &b.jcol1, a.data(), &b.lda);
    EXPECT_EQ(ipar(P::NERROR), err::ZYKPUT);
    const int64_t want[9] = {2, n, b.nrow, b.ncol, b.irow1, b.jcol1, b.lda, b.lastr, b.lastc};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(zykdat_[dat::DETAIL + 1 + k], want[k]) << "detail " << k;
  }
  // Cut at 25: rows and columns of the last block beyond NEQ are taken.
  ipar(P::NERROR) = 0;
  const int64_t nrow = 40, ncol = 40, r1 = 21, lda = 40;
  zykput_(lua, &nrow, &ncol, &r1, &r1, a.data(), &lda);
  EXPECT_EQ(ipar(P::NERROR), 0);
  const int64_t after = n + 1;
  zykput_(lua, &zero, &zero, &after, &zero, a.data(), &zero);
  EXPECT_EQ(ipar(P::NERROR), 0);
  zykcm_(lua);
}

// The block writer against a naive placement: in memory every layout and
// kind, on disk one write for whole back-to-back columns, else one a
// column, each at its place in the column-major block.
TEST_F(MatrixWindow, BlockWriterPlacesEachValue) {
  const int64_t nb = 6;
  for (int64_t t : {int64_t(1), int64_t(2)}) {
    for (int64_t ijstep : {int64_t(1), int64_t(2), nb}) {
      for (int64_t kind : {1, 2}) {
        for (const auto& [i1, i2, j1, j2] : std::vector<std::array<int64_t, 4>>{
                 {13, 18, 7, 12}, {14, 16, 8, 9}, {7, 7, 12, 12}}) {
          SCOPED_TRACE("t " + std::to_string(t) + " ijstep " + std::to_string(ijstep) + " kind " +
                       std::to_string(kind) + " rows " + std::to_string(i1));
          const int64_t lds = (i2 - i1 + 3) * t, lenrec = nb * nb * t + 4, irec = 2, ioff = 3;
          std::vector<double> src(size_t(lds * (j2 - j1 + 1)));
          for (size_t k = 0; k < src.size(); ++k) src[k] = double(k + 1);
          solvetest::Staging pool(3 * lenrec);
          std::fill_n(pool.data(), 3 * lenrec, 0.0);
          const int64_t lu = pool.offset(), inmem = 1;
          ASSERT_EQ(zyk__wrtblk_(&t, src.data(), &lds, &i1, &i2, &j1, &j2, &lu, &irec, &lenrec, &ioff,
                                 &nb, &inmem, &kind, &ijstep), 0);
          std::vector<double> want(size_t(3 * lenrec), 0.0);
          for (int64_t j = j1; j <= j2; ++j)
            for (int64_t i = i1; i <= i2; ++i) {
              const int64_t r = (i - 1) % nb, c = (j - 1) % nb;
              const int64_t pos = kind == 1 ? files::block_position(c, r, nb, ijstep)
                                            : files::block_position(r, c, nb, ijstep);
              for (int64_t k = 0; k < t; ++k)
                want[size_t((irec - 1) * lenrec + ioff + pos * t + k)] =
                    src[size_t((j - j1) * lds + (i - i1) * t + k)];
            }
          EXPECT_EQ(std::vector<double>(pool.data(), pool.data() + 3 * lenrec), want);
        }
      }
    }
    // On disk: the [L] unit of a block file, record 2.
    int64_t lua[lua::WORDS];
    make(t == 1 ? RS : CS, 23, fmt::BLOCK, false, 30, lua, "MWBLK");
    const int64_t lenrec = lua[lua::LENRLU], lu = lua[lua::LUNIT], irec = 2, inmem = 0, kind = 1,
                  ij = 1;
    for (const auto& [i1, i2, j1, j2, ldsv] : std::vector<std::array<int64_t, 5>>{
             {1, 5, 1, 5, 5}, {6, 10, 7, 9, 5}, {2, 4, 8, 10, 4}, {1, 5, 2, 3, 7}}) {
      SCOPED_TRACE("disk t " + std::to_string(t) + " rows " + std::to_string(i1) + " columns " +
                   std::to_string(j1));
      const int64_t nbf = lua[lua::NEQBIO], lds = ldsv * t, ioff = 0;
      ASSERT_EQ(nbf, 5);
      std::vector<double> zeros(size_t(lenrec), 0.0);
      solvetest::put_words(lu, (irec - 1) * lenrec + 1, zeros.data(), lenrec);
      std::vector<double> src(size_t(lds * (j2 - j1 + 1)));
      for (size_t k = 0; k < src.size(); ++k) src[k] = double(k + 1) / 4;
      g_writes.clear();
      g_counting = true;
      ASSERT_EQ(zyk__wrtblk_(&t, src.data(), &lds, &i1, &i2, &j1, &j2, &lu, &irec, &lenrec, &ioff,
                             &nbf, &inmem, &kind, &ij), 0);
      g_counting = false;
      const bool whole = lds == nbf * t && i2 - i1 + 1 == nbf;
      EXPECT_EQ(int64_t(g_writes.size()), whole ? 1 : j2 - j1 + 1);
      std::vector<double> want(size_t(lenrec), 0.0), got(static_cast<size_t>(lenrec));
      for (int64_t j = j1; j <= j2; ++j)
        for (int64_t i = i1; i <= i2; ++i)
          for (int64_t k = 0; k < t; ++k)
            want[size_t((((j - 1) % nbf) * nbf + (i - 1) % nbf) * t + k)] =
                src[size_t((j - j1) * lds + (i - i1) * t + k)];
      solvetest::get_words(lu, (irec - 1) * lenrec + 1, got.data(), lenrec);
      EXPECT_EQ(got, want);
    }
    zykcm_(lua);
  }
}

}  // namespace
}  // namespace zyk::mwtest
