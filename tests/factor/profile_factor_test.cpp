// The profile assemble-and-factor path end to end: profile files of uneven
// random profiles filled by the registered block routines, factored by
// xxdaf_ in library memory and on disk, in one pass and (with little free
// memory) in several; the factor read back from the files a factor of the
// matrix (tests/oracle.hpp); right-hand sides reduced while factoring in
// each way the vectors can be held; restart from LOWASM; the
// nonsymmetric-storage file factored as symmetric under LUOK.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/typed_store.hpp"
#include "exec/memory/pool.hpp"
#include "factor/assemble_factor.hpp"
#include "pools/record_pool.hpp"
#include "tests/exec/exec_fixture.hpp"
#include "tests/exec/memory/pool_fixture.hpp"
#include "tests/factor/factor_setup.hpp"
#include "tests/files/matrix_init_fixture.hpp"
#include "tests/io/io_fixture.hpp"
#ifdef ZYK_DEFERRED_TRANSFERS
#include "io/queues/queue.hpp"
#include "tests/io/deferred_io.hpp"
#endif
#include "zykdat.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"
#include "zykfil.hpp"
#include "zyklua.hpp"
#include "zyklux.hpp"
#include "zyknamc.hpp"

namespace zyk::pfactest {
namespace {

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


// The matrix of a test: a profile (first row of each column) and values in
// it; off the diagonal small values with non-trivial imaginary parts (ch:
// G above the diagonal, its conjugate below), on it SIGN(j)·(20 + j).
struct TestMatrix {
  int type = RS;
  bool alternating = false;
  std::vector<int64_t> first;  // 1-based rows
  static cplx g(int64_t r, int64_t c) {
    return {double((r * 7 + c * 3) % 11) / 11.0 - 0.45, double((r * 5 + c * 2) % 7) / 7.0 - 0.4};
  }
  bool stored(int64_t r, int64_t c) const {
    const int64_t hi = std::max(r, c), lo = std::min(r, c);
    return lo >= first[size_t(hi - 1)];
  }
  cplx operator()(int64_t r, int64_t c) const {
    cplx v;
    if (r == c) {
      v = double(alternating && r % 2 == 0 ? -1 : 1) * cplx(20.0 + double(r), complex_diag(type) ? 0.5 : 0.0);
    } else if (!stored(r, c)) {
      v = 0.0;
    } else if (is_nonsym(type)) {
      v = g(r, c);
    } else if (type == CH) {
      v = r < c ? g(r, c) : std::conj(g(c, r));
    } else {
      v = g(std::min(r, c), std::max(r, c));
    }
    return is_complex(type) ? v : cplx(v.real(), 0.0);
  }
};
TestMatrix g_matrix;
// A child process that plays a stopped run ends when a request reaches
// this column (0: never), first telling its parent through the pipe the
// highest words it wrote to the units of the factor: the parent's file
// table then sees the files as a reopen would.
int64_t g_stop_column = 0;
int g_stop_pipe = -1;
int64_t g_stop_units[3] = {};
void stop_run() {
  double high[3] = {};
  for (int k = 0; k < 3; ++k)
    if (g_stop_units[k] > 0) high[k] = fr8_at(fr8::HIGHWORD, int(g_stop_units[k]));
  if (write(g_stop_pipe, high, sizeof high) != sizeof high) _exit(8);
  _exit(7);
}

// While set, the words of the largest region of this name held whenever
// the [L] routine is called, that is while the factorization builds a pass.
const char* g_watched_region = nullptr;
int64_t g_watched_words = 0;
void watch_regions() {
  if (g_watched_region == nullptr) return;
  for (int64_t i = 0; i < nreg(); ++i)
    if (ZYKREG[i].lenreg < 0 && std::string(ZYKREG[i].namreg) == g_watched_region)
      g_watched_words = std::max(g_watched_words, -ZYKREG[i].lenreg);
}

using zyk_test::put;

// [L] requests: line s holds a(o, s) (rs, ch: the upper value; cs) or
// a(s, o) (the rows of rn, cn); the diagonal when the request reaches it.
void lower_routine(double* a, double* d, const int64_t* first, const int64_t* cp, const int64_t* j1,
                   const int64_t* j2, const int64_t* i1, const int64_t* i2, const int64_t* step) {
  const int t = g_matrix.type;
  if (g_stop_column > 0 && *j2 >= g_stop_column) stop_run();
  watch_regions();
  for (int64_t s = *j1; s <= *j2; ++s) {
    for (int64_t o = std::max(first[s - 1], *i1); o <= std::min(s - 1, *i2); ++o)
      put(a, is_complex(t), cp[s - 1] + *step * o, is_nonsym(t) ? g_matrix(s, o) : g_matrix(o, s));
    if (*i2 >= s && *i1 <= s) put(d, complex_diag(t), s - 1, g_matrix(s, s));
  }
}
// [U] requests: line s = I1..I2 holds a(o, s), o in J1..J2.
void upper_routine(double* a, double*, const int64_t* first, const int64_t* cp, const int64_t* j1,
                   const int64_t* j2, const int64_t* i1, const int64_t* i2, const int64_t* step) {
  for (int64_t s = *i1; s <= *i2; ++s)
    for (int64_t o = std::max(first[s - 1], *j1); o <= std::min(s - 1, *j2); ++o)
      put(a, is_complex(g_matrix.type), cp[s - 1] + *step * o, g_matrix(o, s));
}

// A dense unpivoted factor A = L·U, L unit lower; d = diag(U). The
// symmetric types' L·D·Lᵀ (ch L·D·Lᴴ) has the same L and d.
using factest::Factor;
Factor naive_factor(int64_t n, const TestMatrix& a) { return factest::naive_factor(n, INT64_MAX, a); }

// An uneven random profile: bandwidths between 1 and WIDTH, a few columns
// reaching up to row 1 (with WHOLE the last one, so that every segment
// needs the first).
std::vector<int64_t> random_profile(int64_t n, int64_t width, unsigned seed, bool whole,
                                    bool reaching = true) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int64_t> w(0, width);
  std::vector<int64_t> v(static_cast<size_t>(n));
  for (int64_t j = 1; j <= n; ++j) v[size_t(j - 1)] = std::max<int64_t>(1, j - w(gen));
  if (!reaching) return v;
  for (int64_t j : {n / 3, n / 2 + 7})
    if (j >= 1 && j <= n) v[size_t(j - 1)] = 1;
  if (whole) v[size_t(n - 1)] = 1;
  return v;
}

class ProfileFactor : public filetest::MatrixInit {
 protected:
  void SetUp() override {
    MatrixInit::SetUp();
    state_.save({P::MDATAU, P::MAXCPU, P::IPRF, P::IPRA, P::NEQSUB, P::LOWASM, P::IREST, P::LUOK,
                 P::INVDIA, P::IACCUM, P::MFMAT, P::NEQBLK, P::NEQBIO, P::IJSTEP, P::INCORE,
                 P::NUMSCG, P::ISYNC, P::LENSDF, P::INSIDE, P::IOSYNC});
    for (int id : {133, 135, 136})
      zykdat_[dat::USER_ENTRY + id - 133] = reinterpret_cast<int64_t>(&lower_routine);
    for (int id : {134, 137})
      zykdat_[dat::USER_ENTRY + id - 133] = reinterpret_cast<int64_t>(&upper_routine);
    zyktst_[tst::SOURCE] = 0;
#ifdef ZYK_DEFERRED_TRANSFERS
    // Asynchronous transfers that finish only when waited for: a buffer
    // used before its read, or changed before its write, shows.
    ipar(P::IOSYNC) = 0;
    iotest::defer_transfers(true);
#endif
  }
  void TearDown() override {
#ifdef ZYK_DEFERRED_TRANSFERS
    EXPECT_EQ(iotest::pending_transfers(), 0);
    iotest::defer_transfers(false);
    zyk__ioend_();  // the I/O threads that the first asynchronous open started
#endif
    if (ballast_.md2 >= ballast_.md1) zyk__retreg(ballast_.md1, ballast_.md2);
    state_.restore();
    MatrixInit::TearDown();
  }

  // A profile file of the matrix, segments of about LENSDF words.
  bool make_file(int type, bool memory, int64_t* lua, const char* name = "PFAC", int64_t lensdf = 512) {
    use({{P::MFMAT, 1}, {P::NEQBLK, 1}, {P::INCORE, memory ? 2 : 0}, {P::LENSDF, lensdf}});
    const int64_t n = int64_t(g_matrix.first.size());
    if (init(type, g_matrix.first, n, lua, name) != 0) return false;
    ipar(P::INCORE) = 0;
    const bool ok = lua[lua::MFMAT] == 1 && in_memory(lua[lua::LUNIT]) == memory;
    EXPECT_TRUE(ok) << "format " << lua[lua::MFMAT] << " in memory " << in_memory(lua[lua::LUNIT]);
    if (!memory && lensdf == 512) {
      EXPECT_GE(lua[lua::NUMSEG], 3);
    }
    return ok;
  }
  // Leaves about ROOM words free for the record pool of the next call
  // (besides the call's own regions, EXTRA words).
  void squeeze(int64_t room, int64_t extra = 60000) {
    const int64_t keep = room + extra;
    const int64_t take = zyk__maxreg_() - keep;
    ASSERT_GT(take, 0);
    ballast_ = test::get_region(take, "ballast");
  }
  void unsqueeze() {
    if (ballast_.md2 >= ballast_.md1) zyk__retreg(ballast_.md1, ballast_.md2);
    ballast_ = {};
  }

  // The type's xxdaf_ on the registered routines.
  int64_t factor(int type, int64_t* luf, int64_t* luao = nullptr, const int64_t* lux = nullptr,
                 int64_t* luxout = nullptr, int64_t nrhs = 0) {
    filetest::PrintUnit pr(P::LUPR, 17);
    const int64_t nerror = factest::daf_on_routines(type, luf, luao, lux, luxout, nrhs);
    printed_ = pr.text();
    return nerror;
  }
  // The last equations of the segments of LUA.
  std::vector<int64_t> last_equations(const int64_t* lua) {
    const int64_t n = lua[lua::NUMEQ], nseg = lua[lua::NUMSEG];
    const int64_t at = (lua[lua::ISYM] == sym::NONSYMMETRIC ? 3 : 2) * n + 1;
    return table(lua, at, nseg);
  }
  int64_t passes() const {
    int64_t c = 0;
    for (size_t p = printed_.find("MATRIX FACTORING"); p != std::string::npos;
         p = printed_.find("MATRIX FACTORING", p + 1))
      ++c;
    return c;
  }

  std::vector<double> words(int64_t lu, int64_t first, int64_t n) {
    EXPECT_LE(n, kScratch);
    EXPECT_EQ(iotest::read_at(lu, double(first), offset(scratch_), n), 0);
    std::vector<double> v(static_cast<size_t>(n));
    std::memcpy(v.data(), scratch_, size_t(8 * n));
    return v;
  }
  // The factor as the files hold it: L, U and d (the reciprocals inverted),
  // of the equations before UPTO.
  Factor read_factor(int type, const int64_t* lua, int64_t upto = INT64_MAX) {
    const int64_t n = lua[lua::NUMEQ], nseg = lua[lua::NUMSEG], len = lua[lua::LENRLU];
    const bool two = lua[lua::ISYM] == sym::NONSYMMETRIC;
    const std::vector<int64_t> t = table(lua, 1, (two ? 3 : 2) * n + 2 * nseg);
    const int64_t* first = t.data();
    const int64_t* cpl = first + n;
    const int64_t* cpu = first + 2 * n;
    const int64_t* last = first + (two ? 3 : 2) * n;
    const int64_t w = is_complex(type) ? 2 : 1;
    auto entry = [&](int64_t lu, const int64_t* cp, int64_t r, int64_t j) {
      int64_t s = 1;
      while (last[s - 1] < j) ++s;
      const int64_t e = cp[j - 1] + r;  // element of the record, or of the pool
      const int64_t addr = in_memory(lu) ? w * e - fil_at(fil::BASE, int(lu)) + 1
                                         : (s - 1) * len + w * (e - 1) + 1;
      const std::vector<double> v = words(lu, addr, w);
      return w == 2 ? cplx(v[0], v[1]) : cplx(v[0], 0.0);
    };
    Factor f(n);
    const int64_t dw = complex_diag(type) ? 2 : 1;
    const int64_t nd = std::min(n, upto - 1);
    const std::vector<double> d = words(lua[lua::DUNIT], 1, dw * nd);
    for (int64_t j = 1; j <= nd; ++j) {
      const cplx r = dw == 2 ? cplx(d[size_t(2 * j - 2)], d[size_t(2 * j - 1)]) : cplx(d[size_t(j - 1)], 0.0);
      f.d[size_t(j - 1)] = 1.0 / r;
    }
    for (int64_t j = 1; j <= nd; ++j)
      for (int64_t r = first[j - 1]; r < j; ++r) {
        // The stored (r, j) of [L] is L(j, r); of [U], U(r, j).
        f.L(j, r) = entry(lua[lua::LUNIT], cpl, r, j);
        if (two && lua[lua::UUNIT] != 0) f.U(r, j) = entry(lua[lua::UUNIT], cpu, r, j);
      }
    return f;
  }
  // The factor read back is a factor of g_matrix: what lies outside the
  // profile is not read, so a factor that needs it fails.
  void expect_factor(int type, const int64_t* lua) {
    EXPECT_LE(factest::factor_error(read_factor(type, lua), g_matrix, is_nonsym(type), type == CH),
              oracle::kBound);
  }

  factest::SavedFactorState state_;
  test::Region ballast_{};
};

struct Case {
  int type;
  int64_t n, width;
  bool memory, squeezed, alternating;
};
std::string case_text(const Case& c) {
  return std::string(type_name(c.type)) + "_n" + std::to_string(c.n) + (c.memory ? "_memory" : "_disk") +
         (c.squeezed ? "_passes" : "_onepass") + (c.alternating ? "_alt" : "");
}
void PrintTo(const Case& c, std::ostream* os) { *os << case_text(c); }
std::string case_name(const testing::TestParamInfo<Case>& i) { return case_text(i.param); }

std::vector<Case> cases() {
  std::vector<Case> v;
  for (int t = RS; t <= CN; ++t) {
    v.push_back({t, 157, 24, true, false, false});
    v.push_back({t, 157, 24, false, false, false});
    v.push_back({t, 157, 24, false, true, false});
  }
  v.push_back({RS, 157, 24, false, true, true});
  v.push_back({CH, 61, 9, true, false, true});
  return v;
}

class WholeFactor : public ProfileFactor, public testing::WithParamInterface<Case> {};

TEST_P(WholeFactor, FactorReadBackIsAFactorOfTheMatrix) {
  const Case& c = GetParam();
  g_matrix = TestMatrix{c.type, c.alternating, random_profile(c.n, c.width, unsigned(c.n + c.type), !c.squeezed)};
  std::array<int64_t, lua::WORDS> a{};
  ASSERT_TRUE(make_file(c.type, c.memory, a.data()));
  if (c.squeezed) squeeze(4 * (a[lua::LENRLU] + 6) * (is_nonsym(c.type) ? 2 : 1));
  ipar(P::IPRF) = 2;
  ASSERT_EQ(factor(c.type, a.data()), 0) << printed_;
  unsqueeze();
  if (c.squeezed) {
    EXPECT_GE(passes(), 2) << printed_;
  } else {
    EXPECT_EQ(passes(), 1) << printed_;
  }
  EXPECT_EQ(a[lua::NEWSEG], a[lua::NUMSEG] + 1);
  if (!complex_diag(c.type)) {
    EXPECT_EQ(ipar(P::NUMSCG), c.alternating ? c.n - 1 : 0);
  }
  expect_factor(c.type, a.data());
  close(a.data());
}

INSTANTIATE_TEST_SUITE_P(Types, WholeFactor, testing::ValuesIn(cases()), case_name);

// The smallest orders, a profile of one column, of two and of three, in
// memory (one segment): each type.
std::vector<Case> small_cases() {
  std::vector<Case> v;
  for (const int64_t n : {1, 2, 3})
    for (int t = RS; t <= CN; ++t) v.push_back({t, n, 2, true, false, false});
  return v;
}

INSTANTIATE_TEST_SUITE_P(Orders, WholeFactor, testing::ValuesIn(small_cases()), case_name);

// Right-hand sides reduced while factoring: LUXOUT = D·L⁻¹·b (rs, ch, cs),
// L⁻¹·b (rn, cn), LUXOUT(7) = 1, however the vectors are held: one batch
// with the vectors on disk or in LUXOUT's memory, streamed through two
// buffers (factor file in memory), copied vector by vector on the first
// pass when the record lengths differ, and through several passes with
// little memory.
struct RhsCase {
  const char* what;
  int type;
  bool factor_memory, out_memory, longer_in, squeezed;
  int64_t nrhs, lensdf;
};
void PrintTo(const RhsCase& c, std::ostream* os) { *os << type_name(c.type) << " " << c.what; }

class ReducedVectors : public ProfileFactor, public testing::WithParamInterface<RhsCase> {};

TEST_P(ReducedVectors, EqualTheForwardReductionOfTheNaiveFactor) {
  const RhsCase& c = GetParam();
  const int64_t n = 157;
  g_matrix = TestMatrix{c.type, false, random_profile(n, 24, unsigned(7 + c.type), false)};
  std::array<int64_t, lua::WORDS> a{};
  ASSERT_TRUE(make_file(c.type, c.factor_memory, a.data(), "PRHS", c.lensdf));
  const bool cx = is_complex(c.type);
  const int64_t nt = cx ? 2 : 1, nv = c.nrhs, nin = c.longer_in ? n + 400 : n;
  std::array<int64_t, 10> lx{}, lo{};
  ASSERT_EQ(call([&] { zykov_(&nin, &nt, &nv, "PRHX", lx.data(), 4); }), 0);
  ipar(P::INCORE) = c.out_memory ? 1 : 0;
  ASSERT_EQ(call([&] { zykov_(&n, &nt, &nv, "PRHO", lo.data(), 4); }), 0);
  ipar(P::INCORE) = 0;
  lx[lux::NUMEQ] = n;  // records longer than the vectors
  const int64_t lin = lx[lux::LENREC], lout = lo[lux::LENREC];
  std::vector<std::vector<cplx>> b(static_cast<size_t>(nv));
  auto* w = reinterpret_cast<double*>(scratch_);
  ASSERT_LE(lin * nv, kScratch);
  std::fill(w, w + lin * nv, 0.0);
  for (int64_t v = 0; v < nv; ++v)
    for (int64_t i = 0; i < n; ++i) {
      const cplx e(std::sin(double(3 * i + v + 1)), cx ? std::cos(double(5 * i + 2 * v)) : 0.0);
      b[size_t(v)].push_back(e);
      w[v * lin + nt * i] = e.real();
      if (cx) w[v * lin + nt * i + 1] = e.imag();
    }
  ASSERT_EQ(iotest::write_at(lx[0], 1, offset(w), lin * nv), 0);
  if (c.squeezed) squeeze(5 * (a[lua::LENRLU] + 6), 4 * n + 4000);
  ipar(P::IPRF) = 2;
  ASSERT_EQ(factor(c.type, a.data(), nullptr, lx.data(), lo.data(), nv), 0) << printed_;
  unsqueeze();
  if (c.squeezed) {
    EXPECT_GE(passes(), 2) << printed_;
  }
  EXPECT_EQ(lo[lux::STATUS], 1);
  const auto reduction = factest::reduction_matrix(naive_factor(n, g_matrix), is_nonsym(c.type));
  const std::vector<double> out = words(lo[0], 1, lout * nv);
  for (int64_t v = 0; v < nv; ++v) {
    std::vector<cplx> y;
    for (int64_t i = 0; i < n; ++i) {
      const size_t at = size_t(v * lout + nt * i);
      y.push_back(cplx(out[at], cx ? out[at + 1] : 0.0));
    }
    EXPECT_LE(oracle::backward_error(reduction, y, b[size_t(v)]), oracle::kBound) << "vector " << v + 1;
  }
  zykcv_(lx.data());
  zykcv_(lo.data());
  close(a.data());
}

std::vector<RhsCase> rhs_cases() {
  std::vector<RhsCase> v;
  for (int t = RS; t <= CN; ++t) {
    v.push_back({"two on disk, one batch", t, false, false, false, false, 2, 512});
    v.push_back({"in LUXOUT's memory", t, false, true, false, false, 5, 512});
    v.push_back({"streamed, 5 by 3", t, true, false, false, false, 5, 512});
    v.push_back({"streamed, copied first", t, true, false, true, false, 5, 512});
  }
  v.push_back({"several passes, little memory", RS, false, false, false, true, 9, 512});
  v.push_back({"several passes, little memory", RN, false, false, true, true, 9, 512});
  v.push_back({"several passes, little memory", CH, false, false, false, true, 9, 512});
  v.push_back({"several passes, little memory", CN, false, false, true, true, 9, 512});
  return v;
}
INSTANTIATE_TEST_SUITE_P(Modes, ReducedVectors, testing::ValuesIn(rhs_cases()));

}  // namespace
}  // namespace zyk::pfactest

namespace zyk::pfactest {
namespace {

// b of vector v, entry i (0-based).
cplx rhs(int64_t v, int64_t i, bool cx) {
  return {std::sin(double(3 * i + v + 1)), cx ? std::cos(double(5 * i + 2 * v)) : 0.0};
}

class Restart : public ProfileFactor, public testing::WithParamInterface<int> {
 protected:
  // NV right-hand sides of the matrix in LX, an output file in LO.
  void vectors(int type, int64_t nv, std::array<int64_t, 10>& lx, std::array<int64_t, 10>& lo) {
    const int64_t n = int64_t(g_matrix.first.size()), nt = is_complex(type) ? 2 : 1;
    ASSERT_EQ(call([&] { zykov_(&n, &nt, &nv, "PRSX", lx.data(), 4); }), 0);
    ASSERT_EQ(call([&] { zykov_(&n, &nt, &nv, "PRSO", lo.data(), 4); }), 0);
    const int64_t len = lx[lux::LENREC];
    auto* w = reinterpret_cast<double*>(scratch_);
    std::fill(w, w + len * nv, 0.0);
    for (int64_t v = 0; v < nv; ++v)
      for (int64_t i = 0; i < n; ++i) {
        const cplx e = rhs(v, i, nt == 2);
        w[v * len + nt * i] = e.real();
        if (nt == 2) w[v * len + nt * i + 1] = e.imag();
      }
    ASSERT_EQ(iotest::write_at(lx[0], 1, offset(w), len * nv), 0);
  }
  void expect_reduced(int type, const std::array<int64_t, 10>& lo, int64_t nv) {
    const int64_t n = int64_t(g_matrix.first.size()), nt = is_complex(type) ? 2 : 1;
    const auto reduction = factest::reduction_matrix(naive_factor(n, g_matrix), is_nonsym(type));
    const std::vector<double> out = words(lo[0], 1, lo[lux::LENREC] * nv);
    for (int64_t v = 0; v < nv; ++v) {
      std::vector<cplx> y, b;
      for (int64_t i = 0; i < n; ++i) {
        const size_t at = size_t(v * lo[lux::LENREC] + nt * i);
        y.push_back(cplx(out[at], nt == 2 ? out[at + 1] : 0.0));
        b.push_back(rhs(v, i, nt == 2));
      }
      EXPECT_LE(oracle::backward_error(reduction, y, b), oracle::kBound) << "vector " << v + 1;
    }
  }
};

// A run with IREST set, stopped in a child process in its third pass,
// leaves the factor and {D} complete up to its second pass; the call at
// LOWASM inside segment 3 (rounded down to its first equation) then gives
// the factor of one call, and its right-hand sides, reduced by the earlier
// passes that only read ("FORWARD REDUCTION"), the reduction of one call.
TEST_P(Restart, StoppedRunResumesAtLowasm) {
#ifdef ZYK_DEFERRED_TRANSFERS
  GTEST_SKIP() << "a forked child has no I/O threads";
#endif
  const int type = GetParam();
  g_matrix = TestMatrix{type, false, filetest::banded(400, 12)};
  std::array<int64_t, lua::WORDS> a{};
  ASSERT_TRUE(make_file(type, false, a.data(), "PRST"));
  const std::vector<int64_t> last = last_equations(a.data());
  ASSERT_GE(last.size(), 6u);
  // Passes of two segments (the update window): the third starts at segment 5.
  const int64_t stop = last[3] + 1;
  ipar(P::IREST) = 1;
  ipar(P::IPRF) = 2;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    g_stop_column = stop;
    g_stop_pipe = fds[1];
    g_stop_units[0] = a[lua::LUNIT];
    g_stop_units[1] = a[lua::DUNIT];
    g_stop_units[2] = a[lua::UUNIT];
    factor(type, a.data());
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << "the child stopped in its third pass";
  double high[3] = {};
  ASSERT_EQ(::read(fds[0], high, sizeof high), ssize_t(sizeof high));
  ::close(fds[0]);
  ::close(fds[1]);
  for (int k : {lua::LUNIT, lua::DUNIT, lua::UUNIT}) {
    const int slot = k == lua::LUNIT ? 0 : k == lua::DUNIT ? 1 : 2;
    if (a[k] > 0) fr8_at(fr8::HIGHWORD, int(a[k])) = std::max(fr8_at(fr8::HIGHWORD, int(a[k])), high[slot]);
  }
  // The first STOP − 1 columns: a factor of A's leading block.
  ASSERT_LE(factest::factor_error(factest::leading(read_factor(type, a.data(), stop), stop - 1), g_matrix,
                                  is_nonsym(type), type == CH),
            oracle::kBound);
  std::array<int64_t, 10> lx{}, lo{};
  vectors(type, 3, lx, lo);
  ipar(P::LOWASM) = last[1] + 5;  // inside segment 3
  ASSERT_EQ(factor(type, a.data(), nullptr, lx.data(), lo.data(), 3), 0) << printed_;
  EXPECT_EQ(ipar(P::LOWASM), last[1] + 1) << "the first equation of segment 3";
  // The pass of segments 1 and 2 only reduces; factoring starts at segment 3.
  const size_t at = printed_.find(" FORWARD REDUCTION");
  ASSERT_NE(at, std::string::npos) << printed_;
  long f1 = 0, f2 = 0, m1 = 0;
  EXPECT_EQ(std::sscanf(printed_.c_str() + at, " FORWARD REDUCTION %ld %ld", &f1, &f2), 2);
  EXPECT_EQ(f1, 1);
  EXPECT_EQ(f2, last[1]);
  const size_t fac = printed_.find(" MATRIX FACTORING");
  ASSERT_NE(fac, std::string::npos);
  EXPECT_EQ(std::sscanf(printed_.c_str() + fac, " MATRIX FACTORING %ld", &m1), 1);
  EXPECT_EQ(m1, last[1] + 1);
  EXPECT_EQ(a[lua::NEWSEG], a[lua::NUMSEG] + 1);
  expect_factor(type, a.data());
  expect_reduced(type, lo, 3);
  zykcv_(lx.data());
  zykcv_(lo.data());
  close(a.data());
}

INSTANTIATE_TEST_SUITE_P(Types, Restart, testing::Values(RS, RN, CH, CN),
                         [](const testing::TestParamInfo<int>& i) { return std::string(type_name(i.param)); });

// The factor file in memory or on disk, LUAO beside it (a list of the call is held in
// memory exactly when the factor is): LUAO holds the assembled matrix, each
// record copied from its own place, and its diagonal; the factor is a
// factor of the matrix.
TEST_F(ProfileFactor, AssembledMatrixIsKeptBesideAFactorInMemory) {
  struct Row {
    int type;
    bool memory, factored;
  };
  for (const Row& c : {Row{RS, true, true}, Row{RN, true, true}, Row{CS, true, true}, Row{RS, false, true},
                       Row{CN, false, true}, Row{RS, false, false}, Row{RN, false, false}}) {
    const int type = c.type;
    const bool memory = c.memory;
    SCOPED_TRACE(std::string(type_name(type)) + (memory ? " in memory" : " on disk") +
                 (c.factored ? "" : ", assembly only"));
    g_matrix = TestMatrix{type, false, random_profile(157, 24, 3, false)};
    std::array<int64_t, lua::WORDS> f{}, o{};
    ASSERT_TRUE(make_file(type, memory, f.data(), "PFLF"));
    ASSERT_TRUE(make_file(type, memory, o.data(), "PFLO"));
    if (c.factored) {
      ASSERT_EQ(factor(type, f.data(), o.data()), 0);
      expect_factor(type, f.data());
    } else {
      std::array<int64_t, lua::WORDS> none{};
      ASSERT_EQ(factor(type, none.data(), o.data()), 0);
      EXPECT_EQ(o[lua::NEWSEG], 1);
    }
    const int64_t n = 157, nseg = o[lua::NUMSEG], len = o[lua::LENRLU];
    const bool two = is_nonsym(type);
    const std::vector<int64_t> t = table(o.data(), 1, (two ? 3 : 2) * n + 2 * nseg);
    const int64_t w = is_complex(type) ? 2 : 1;
    const int64_t* last = t.data() + (two ? 3 : 2) * n;
    auto value = [&](int64_t lu, int64_t cp, int64_t r, int64_t j) {
      int64_t s = 1;
      while (last[s - 1] < j) ++s;
      const int64_t addr = memory ? w * (cp + r) - fil_at(fil::BASE, int(lu)) + 1
                                  : (s - 1) * len + w * (cp + r - 1) + 1;
      const std::vector<double> v = words(lu, addr, w);
      return w == 2 ? cplx(v[0], v[1]) : cplx(v[0], 0.0);
    };
    if (!memory) {
      EXPECT_GE(nseg, 3);
    }
    for (int64_t j = 1; j <= n; ++j)
      for (int64_t r = g_matrix.first[size_t(j - 1)]; r < j; ++r) {
        ASSERT_EQ(value(o[lua::LUNIT], t[size_t(n + j - 1)], r, j), two ? g_matrix(j, r) : g_matrix(r, j));
        if (two) {
          ASSERT_EQ(value(o[lua::UUNIT], t[size_t(2 * n + j - 1)], r, j), g_matrix(r, j));
        }
      }
    const std::vector<double> d = words(o[lua::DUNIT], 1, w * n);
    for (int64_t j = 1; j <= n; ++j)
      ASSERT_EQ(w == 2 ? cplx(d[size_t(2 * j - 2)], d[size_t(2 * j - 1)]) : cplx(d[size_t(j - 1)], 0.0),
                g_matrix(j, j));
    close(o.data());
    close(f.data());
  }
}

// A nonsymmetric-storage file under rsdaf_/csdaf_: LUOK = 0 is error 24;
// with LUOK set and symmetric data the L part is factored, [U] closed and
// the list and the table on file describe the symmetric file.
TEST_F(ProfileFactor, NonsymmetricStorageIsFactoredAsSymmetricUnderLuok) {
  for (int type : {RS, CS}) {
    for (bool memory : {false, true}) {
      SCOPED_TRACE(std::string(type_name(type)) + (memory ? " in memory" : " on disk"));
      g_matrix = TestMatrix{type, false, random_profile(157, 24, 5, false)};
      std::array<int64_t, lua::WORDS> a{};
      ASSERT_TRUE(make_file(type == RS ? RN : CN, memory, a.data(), "PFOK"));
      ipar(P::LUOK) = 0;
      EXPECT_EQ(factor(type, a.data()), err::SYMDIF);
      ipar(P::LUOK) = 1;
      ASSERT_EQ(factor(type, a.data()), 0);
      ipar(P::LUOK) = 0;
      const int64_t n = 157, nseg = a[lua::NUMSEG];
      EXPECT_EQ(a[lua::UUNIT], 0);
      EXPECT_EQ(a[lua::ISYM], sym::SYMMETRIC);
      EXPECT_EQ(a[lua::LENTAB], 2 * (n + nseg));
      EXPECT_EQ(a[lua::NEWSEG], nseg + 1);
      const std::vector<int64_t> t = table(a.data(), 2 * n + 1, nseg);
      EXPECT_EQ(t.back(), n) << "LASTEQ follows COLPTR";
      expect_factor(type, a.data());
      close(a.data());
    }
    // LUAO of the same storage alike.
    std::array<int64_t, lua::WORDS> f{}, o{};
    ASSERT_TRUE(make_file(type == RS ? RN : CN, false, f.data(), "PFOF"));
    ASSERT_TRUE(make_file(type == RS ? RN : CN, false, o.data(), "PFOA"));
    ipar(P::LUOK) = 1;
    ASSERT_EQ(factor(type, f.data(), o.data()), 0);
    ipar(P::LUOK) = 0;
    const int64_t n = 157, nseg = o[lua::NUMSEG];
    for (const auto* l : {f.data(), o.data()}) {
      EXPECT_EQ(l[lua::UUNIT], 0);
      EXPECT_EQ(l[lua::ISYM], sym::SYMMETRIC);
      EXPECT_EQ(l[lua::LENTAB], 2 * (n + nseg));
      EXPECT_EQ(table(l, 2 * n + 1, nseg).back(), n) << "LASTEQ follows COLPTR";
    }
    expect_factor(type, f.data());
    close(f.data());
    close(o.data());
  }
}

// The same in block storage: the table keeps its length, [U] is closed and
// the list says symmetric.
TEST_F(ProfileFactor, NonsymmetricBlockStorageIsFactoredAsSymmetricUnderLuok) {
  const int64_t n = 40;
  g_matrix = TestMatrix{RS, false, std::vector<int64_t>(static_cast<size_t>(n), 1)};
  std::array<int64_t, lua::WORDS> a{};
  use({{P::MFMAT, 2}, {P::NEQBLK, 2}, {P::NEQBIO, 0}, {P::IJSTEP, 1}, {P::INCORE, 0}});
  ASSERT_EQ(init(RN, filetest::full_marker(), n, a.data(), "PFBK"), 0);
  ASSERT_EQ(a[lua::ISYM], sym::NONSYMMETRIC);
  const int64_t lentab = a[lua::LENTAB];
  ipar(P::LUOK) = 1;
  ASSERT_EQ(factor(RS, a.data()), 0);
  ipar(P::LUOK) = 0;
  EXPECT_EQ(a[lua::UUNIT], 0);
  EXPECT_EQ(a[lua::ISYM], sym::SYMMETRIC);
  EXPECT_EQ(a[lua::LENTAB], lentab);
  EXPECT_EQ(a[lua::NEWSEG], a[lua::NUMSEG] + 1);
  close(a.data());
}

// More right-hand sides than LUX or LUXOUT holds: error 40 (unit, count,
// NRHS) before anything is read.
TEST_F(ProfileFactor, MoreRightHandSidesThanTheFilesHoldIsError40) {
  g_matrix = TestMatrix{RS, false, random_profile(157, 24, 9, false)};
  std::array<int64_t, lua::WORDS> a{};
  ASSERT_TRUE(make_file(RS, false, a.data(), "PF40"));
  const int64_t n = 157, nt = 1, two = 2, four = 4;
  std::array<int64_t, 10> lx{}, lo{};
  ASSERT_EQ(call([&] { zykov_(&n, &nt, &four, "PF4X", lx.data(), 4); }), 0);
  ASSERT_EQ(call([&] { zykov_(&n, &nt, &two, "PF4O", lo.data(), 4); }), 0);
  EXPECT_EQ(factor(RS, a.data(), nullptr, lx.data(), lo.data(), 3), err::MAXVEC);
  EXPECT_EQ(zykdat_[dat::DETAIL + 1], lo[lux::UNIT]);
  EXPECT_EQ(zykdat_[dat::DETAIL + 2], 2);
  EXPECT_EQ(zykdat_[dat::DETAIL + 3], 3);
  EXPECT_EQ(lo[lux::STATUS], 0);
  zykcv_(lx.data());
  zykcv_(lo.data());
  close(a.data());
}

// A banded matrix on disk in a pool short of the file: each pass leaves its
// writes in flight ("WN" in the pool's trace) while the next pass goes on —
// symmetric passes in a pool that holds two passes and their update window,
// until the end of the next pass; nonsymmetric ones while the next pass's U
// part is built and updated. The factor read back is a factor of the
// matrix.
TEST_F(ProfileFactor, WritesLeftBehindTheNextPassReachTheFactor) {
  for (int type = RS; type <= CN; ++type) {
    SCOPED_TRACE(type_name(type));
    const int64_t n = 400;
    g_matrix = TestMatrix{type, false, random_profile(n, 24, unsigned(40 + type), false, false)};
    std::array<int64_t, lua::WORDS> a{};
    ASSERT_TRUE(make_file(type, false, a.data(), "PFWB"));
    const int64_t units = is_nonsym(type) ? 2 : 1;
    squeeze(a[lua::NUMSEG] / 2 * units * (a[lua::LENRLU] + 6), 6 * n + 1000);
    ipar(P::IPRF) = 2 | iopool::kTraceBit;
    ASSERT_EQ(factor(type, a.data()), 0);
    unsqueeze();
    // The plan's buffer table, one line per slot, comes first.
    const std::string rule = " =======\n";
    const size_t t0 = printed_.find(rule), t1 = printed_.find("DEBUG FROM", t0);
    ASSERT_NE(t1, std::string::npos) << printed_;
    const auto slots =
        std::count(printed_.begin() + long(t0 + rule.size()), printed_.begin() + long(t1), '\n') - 1;
    EXPECT_LT(slots, units * a[lua::NUMSEG]) << "the pool is short of the file";
    EXPECT_GE(passes(), 2);
    EXPECT_NE(printed_.find(" WN "), std::string::npos);
    expect_factor(type, a.data());
    close(a.data());
  }
}

// The real symmetric factor on the library's tiled blocks, on disk in a
// pool that holds a part of the file: the ring of packed source chunks that
// every pass's factor keeps is held beside the record pool for the whole
// factorization, whole (7 slots of 8 columns by the 47 rows above a
// block, each on a tag line and whole lines: 7 · 384 words, and a line's
// alignment), so no pass's factor finds only what the pool left over (it
// then got a part of the ring on every pass, with a memory message each
// time). No memory message; the factor is a factor of the matrix.
TEST_F(ProfileFactor, PassesOnDiskKeepTheirPackedChunksBesideThePool) {
  const int64_t n = 1200, width = 48;
  std::vector<int64_t> first(static_cast<size_t>(n));
  for (int64_t j = 1; j <= n; ++j) first[size_t(j - 1)] = std::max<int64_t>(1, j - width + 1);
  g_matrix = TestMatrix{RS, false, first};
  std::array<int64_t, lua::WORDS> a{};
  use({{P::MFMAT, 1}, {P::NEQBLK, 8}, {P::INSIDE, 1}, {P::INCORE, 0}, {P::LENSDF, 512}});
  ASSERT_EQ(init(RS, g_matrix.first, n, a.data(), "PFPC"), 0);
  ASSERT_FALSE(in_memory(a[lua::LUNIT]));
  ASSERT_EQ(a[lua::NEQBLK], 8);
  squeeze(a[lua::NUMSEG] / 2 * (a[lua::LENRLU] + 6));
  ipar(P::IPRF) = 2;
  g_watched_region = "Packed_Chunks";
  g_watched_words = 0;
  testing::internal::CaptureStdout();
  const int64_t nerror = factor(RS, a.data());
  const std::string out = testing::internal::GetCapturedStdout();
  g_watched_region = nullptr;
  unsqueeze();
  ASSERT_EQ(nerror, 0) << printed_ << out;
  EXPECT_GE(passes(), 2) << printed_;
  EXPECT_GE(g_watched_words, 7 * 384 + 7);
  EXPECT_EQ(out.find("less than requested"), std::string::npos) << out;
  EXPECT_EQ(printed_.find("less than requested"), std::string::npos) << printed_;
  expect_factor(RS, a.data());
  close(a.data());
}

// The real symmetric factor on the library's blocks and the complex ones
// (Hermitian and symmetric) on their columns, of a band under four tasks: a band of 24 rows
// keeps its chain on the parent alone (no worker runs a routine), a band of
// 120 on every task; the factor is a factor of the matrix either way and
// MAXCPU is as the caller set it after the call.
TEST_F(ProfileFactor, NarrowBandsFactorOnTheTasksTheirChainKeepsBusy) {
  const auto worker_calls = [] {
    int64_t sum = 0;
    for (int64_t id = 0; id <= rid::LAST_INTERNAL; ++id) sum += zykdat_[dat::CALLS_WORKER + id];
    return sum;
  };
  struct Row {
    int type;
    int64_t width, neqblk;
    bool workers;
  };
  // Call counts by thread, on three workers; both ended with the test.
  struct Workers {
    int64_t logtim = ipar(P::LOGTIM);
    Workers() {
      ipar(P::LOGTIM) = 3;
      zyk_test::start_workers(4);
    }
    ~Workers() {
      zyk_test::stop_workers();
      ipar(P::LOGTIM) = logtim;
    }
  } workers;
  for (const Row& c : {Row{RS, 24, 8, false}, Row{RS, 120, 8, true}, Row{CH, 24, 1, false}, Row{CH, 120, 1, true},
                        Row{CS, 24, 1, false}, Row{CS, 120, 1, true}}) {
    SCOPED_TRACE(std::string(type_name(c.type)) + ", band of " + std::to_string(c.width) + " rows");
    const int64_t n = 400;
    std::vector<int64_t> first(static_cast<size_t>(n));
    for (int64_t j = 1; j <= n; ++j) first[size_t(j - 1)] = std::max<int64_t>(1, j - c.width + 1);
    g_matrix = TestMatrix{c.type, false, first};
    std::array<int64_t, lua::WORDS> a{};
    use({{P::MFMAT, 1}, {P::NEQBLK, c.neqblk}, {P::INSIDE, 1}, {P::INCORE, 2}, {P::LENSDF, 0}});
    ASSERT_EQ(init(c.type, g_matrix.first, n, a.data(), "PFNB"), 0);
    ipar(P::INCORE) = 0;
    ASSERT_EQ(a[lua::NEQBLK], c.neqblk);
    ipar(P::MAXCPU) = 4;
    const int64_t before = worker_calls();
    ASSERT_EQ(factor(c.type, a.data()), 0) << printed_;
    EXPECT_EQ(worker_calls() > before, c.workers);
    EXPECT_EQ(ipar(P::MAXCPU), 4);
    expect_factor(c.type, a.data());
    close(a.data());
  }
}

// Terms of the profile and the sign changes of the pivots.
TEST_F(ProfileFactor, TermsAndSignChanges) {
  for (int type : {RS, RN}) {
    g_matrix = TestMatrix{type, true, random_profile(157, 24, 11, false)};
    std::array<int64_t, lua::WORDS> a{};
    ASSERT_TRUE(make_file(type, false, a.data(), "PFTS"));
    ipar(P::IPRF) = 0x2000;
    ASSERT_EQ(factor(type, a.data()), 0);
    double terms = 0;
    for (int64_t j = 1; j <= 157; ++j) terms += double(j - g_matrix.first[size_t(j - 1)] + 1);
    EXPECT_EQ(rpar(R::ATERMS), is_nonsym(type) ? 2 * terms - 157 : terms);
    EXPECT_EQ(ipar(P::NUMSCG), 156);
    close(a.data());
  }
}

}  // namespace
}  // namespace zyk::pfactest
