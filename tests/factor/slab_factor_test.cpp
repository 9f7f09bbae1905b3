// The slab assemble-and-factor path end to end: a slab file filled by the
// registered slab routine from a matrix that needs row interchanges (its
// leading diagonal block is zero), factored by rndaf_/cndaf_ in memory and
// on disk through small pools, in the three in-block layouts, the last slab
// narrower than the others; the factor read back satisfies P·A = L·U with
// LAPACK's pivot order, the solve by rnds_/cnds_ is backward stable, the
// partial factor keeps its pivots above NEQSUB and leaves the Schur
// complement, the right-hand sides reduced while factoring give the same
// solution, a run stopped after slab 2 restarts at slab 3, and the checks
// of the entry fail as they should. zyk__read3_ and zyk__write3_ are
// wrapped (see CMakeLists) to see the pool's transfers, the reductions
// while factoring and the stream steps to see what each reduction moves.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "dashboard/dashboard.hpp"
#include "dashboard/perf_state.hpp"
#include "dashboard/state.hpp"
#include "exec/text/text.hpp"
#include "factor/assemble_factor.hpp"
#include "factor/slab_factor.hpp"
#include "solve/solve.hpp"
#include "files/sizing.hpp"
#include "tests/files/matrix_init_fixture.hpp"
#include "tests/factor/dashboard_on.hpp"
#include "tests/factor/factor_setup.hpp"
#include "tests/io/io_fixture.hpp"
#include "zykdat.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"
#include "zykfil.hpp"
#include "zyklua.hpp"
#include "zyklux.hpp"

extern "C" {
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void zgetrf_(const int* m, const int* n, std::complex<double>* a, const int* lda, int* ipiv,
             int* info);
}

// The record transfers of the pool, in order: unit, record, 'R' or 'W'.
struct Transfer {
  int64_t lu, irec;
  char op;
};
static std::vector<Transfer> g_transfers;
// The operation counts of every slab's rate line, and the running total.
static std::vector<std::pair<double, double>> g_rates;
// Every reduction while factoring: its flag words and the vector transfers
// and stream steps made inside it.
struct Reduction {
  bool first, last;
  int64_t transfers = 0, steps = 0;
};
static std::vector<Reduction> g_reductions;
static int64_t g_vector_units[2] = {};  // LUX, LUXOUT units watched inside a reduction
static bool g_in_reduction = false;

extern "C" {
int64_t __real_zyk__read3_(const int64_t* lu, const int64_t* irec, const int64_t* lenrec,
                           const int64_t* ioff, int64_t* mem, const int64_t* nwords,
                           const int64_t* move, int64_t* iohandle, const int64_t* iwait);
int64_t __wrap_zyk__read3_(const int64_t* lu, const int64_t* irec, const int64_t* lenrec,
                           const int64_t* ioff, int64_t* mem, const int64_t* nwords,
                           const int64_t* move, int64_t* iohandle, const int64_t* iwait) {
  g_transfers.push_back({*lu, *irec, 'R'});
  if (g_in_reduction && (*lu == g_vector_units[0] || *lu == g_vector_units[1])) ++g_reductions.back().transfers;
  return __real_zyk__read3_(lu, irec, lenrec, ioff, mem, nwords, move, iohandle, iwait);
}
int64_t __real_zyk__prt66_(const double* stepops, const double* totops);
int64_t __wrap_zyk__prt66_(const double* stepops, const double* totops) {
  g_rates.push_back({*stepops, *totops});
  return __real_zyk__prt66_(stepops, totops);
}
int64_t __real_zyk__write3_(const int64_t* lu, const int64_t* irec, const int64_t* lenrec,
                            const int64_t* ioff, const int64_t* mem, const int64_t* nwords,
                            int64_t* iohandle, const int64_t* iwait);
int64_t __wrap_zyk__write3_(const int64_t* lu, const int64_t* irec, const int64_t* lenrec,
                            const int64_t* ioff, const int64_t* mem, const int64_t* nwords,
                            int64_t* iohandle, const int64_t* iwait) {
  g_transfers.push_back({*lu, *irec, 'W'});
  if (g_in_reduction && (*lu == g_vector_units[0] || *lu == g_vector_units[1])) ++g_reductions.back().transfers;
  return __real_zyk__write3_(lu, irec, lenrec, ioff, mem, nwords, iohandle, iwait);
}
int64_t __real_zyk__asynio_(int64_t* ctrl, int64_t* mem);
int64_t __wrap_zyk__asynio_(int64_t* ctrl, int64_t* mem) {
  if (g_in_reduction) ++g_reductions.back().steps;
  return __real_zyk__asynio_(ctrl, mem);
}
#define ZYK_WATCHED_REDUCTION(name)                                                                     \
  int64_t __real_##name(const int64_t* block, const int64_t* ipiv, const int64_t* j1, const int64_t* i1, \
                        const int64_t* lux, const int64_t* luxout, const int64_t* nvb, const int64_t* nv, \
                        int64_t* stream, const int64_t* ifirstb, const int64_t* ilastb, double* flops);  \
  int64_t __wrap_##name(const int64_t* block, const int64_t* ipiv, const int64_t* j1, const int64_t* i1, \
                        const int64_t* lux, const int64_t* luxout, const int64_t* nvb, const int64_t* nv, \
                        int64_t* stream, const int64_t* ifirstb, const int64_t* ilastb, double* flops) {  \
    g_reductions.push_back({(*ifirstb & 1) != 0, (*ilastb & 1) != 0});                                   \
    g_in_reduction = true;                                                                               \
    const int64_t st = __real_##name(block, ipiv, j1, i1, lux, luxout, nvb, nv, stream, ifirstb, ilastb, \
                                     flops);                                                             \
    g_in_reduction = false;                                                                              \
    return st;                                                                                           \
  }
ZYK_WATCHED_REDUCTION(zyk__rnbfr2_)
ZYK_WATCHED_REDUCTION(zyk__cnbfr2_)
#undef ZYK_WATCHED_REDUCTION
}

namespace zyk::sfactest {
namespace {

using cplx = std::complex<double>;
using filetest::CN;
using filetest::RN;

using filetest::is_complex;
using filetest::type_name;

// The matrix: values in (−1, 1) (complex: both parts) from a hash of the
// position, the leading NB×NB diagonal block zero, so that the first slab
// must take its pivots from further down. Rows from BIG_FROM on are scaled
// by 100 in the columns before it: with NEQSUB = BIG_FROM the largest
// candidates of the eliminated columns lie in rows that must not be chosen.
// LOWER_BAND > 0: zero below that many subdiagonals, so that L keeps exact
// zeros whatever the pivots. DIAGONAL is added on the diagonal.
struct TestMatrix {
  int type = RN;
  int64_t zero_block = 0, big_from = 0, lower_band = 0;
  double diagonal = 0.0;
  static double h(int64_t r, int64_t c, int64_t salt) {
    uint64_t x = uint64_t(r) * 0x9E3779B97F4A7C15ull ^ uint64_t(c) * 0xC2B2AE3D27D4EB4Full ^
                 uint64_t(salt) * 0x165667B19E3779F9ull;
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 32;
    return double(x % 2000001) / 1000000.0 - 1.0;
  }
  cplx operator()(int64_t r, int64_t c) const {
    if (r <= zero_block && c <= zero_block) return 0.0;
    if (lower_band > 0 && r > c + lower_band) return 0.0;
    cplx v(h(r, c, 1), is_complex(type) ? h(r, c, 2) : 0.0);
    if (big_from > 0 && r >= big_from && c < big_from) v *= 100.0;
    if (r == c) v += diagonal;
    return v;
  }
};
TestMatrix g_matrix;
std::vector<int64_t> g_slab_rows;  // first row J1 of every slab request

void put(double* a, bool cx, int64_t pos, cplx v) {
  if (cx) {
    reinterpret_cast<cplx*>(a)[pos] = v;
  } else {
    a[pos] = v.real();
  }
}

// The registered slab routine (138, 139): its value a(r, c) of the slab's
// equations r = J1..J2 lands where the block routines put A(c, r), so it
// delivers A(c, r).
void slab_routine(double* a, const int64_t* cp, const int64_t* rowtab, const int64_t* tabidx,
                  const int64_t* j1, const int64_t* j2, const int64_t* n) {
  g_slab_rows.push_back(*j1);
  const int64_t rows = *j2 - *j1 + 1;
  for (int64_t c = 1; c <= *n; ++c)
    for (int64_t r = *j1; r <= *j2; ++r)
      put(a, is_complex(g_matrix.type), cp[c - 1] + rowtab[(tabidx[c - 1] - 1) * rows + (r - *j1)],
          g_matrix(c, r));
}
// The block routines of rn, cn: [L] rows s left of the diagonal and the
// diagonal, [U] columns s above it.
void lower_routine(double* a, double* d, const int64_t* first, const int64_t* cp,
                   const int64_t* j1, const int64_t* j2, const int64_t* i1, const int64_t* i2,
                   const int64_t* step) {
  const bool cx = is_complex(g_matrix.type);
  for (int64_t s = *j1; s <= *j2; ++s) {
    for (int64_t o = std::max(first[s - 1], *i1); o <= std::min(s - 1, *i2); ++o)
      put(a, cx, cp[s - 1] + *step * o, g_matrix(s, o));
    if (*i2 == *j2) put(d, cx, s - 1, g_matrix(s, s));
  }
}
void upper_routine(double* a, double*, const int64_t* first, const int64_t* cp, const int64_t* j1,
                   const int64_t* j2, const int64_t* i1, const int64_t* i2, const int64_t* step) {
  for (int64_t s = *i1; s <= *i2; ++s)
    for (int64_t o = std::max(first[s - 1], *j1); o <= std::min(s - 1, *j2); ++o)
      put(a, is_complex(g_matrix.type), cp[s - 1] + *step * o, g_matrix(o, s));
}

inline int64_t at(int64_t r, int64_t c, int64_t s, int64_t lda) {
  return ((c - 1) / s) * s * lda + (r - 1) * s + (c - 1) % s;
}

// A dense n×n matrix, 1-based, column-major.
struct Dense {
  int64_t n = 0;
  std::vector<cplx> v;
  explicit Dense(int64_t m = 0) : n(m), v(size_t(m * m), 0.0) {}
  cplx& operator()(int64_t i, int64_t j) { return v[size_t((i - 1) + (j - 1) * n)]; }
  cplx operator()(int64_t i, int64_t j) const { return v[size_t((i - 1) + (j - 1) * n)]; }
};

// The factor read back: L unit lower (in the row order of its own slab, as
// stored), U upper with the pivots on its diagonal, and below NEQSUB's
// corner the stored trailing block; IPIV from the segment table.
struct Factor {
  Dense l, u;
  std::vector<int64_t> ipiv;
};

class SlabFactor : public filetest::MatrixInit {
 protected:
  void SetUp() override {
    MatrixInit::SetUp();
    state_.save({P::MDATAU, P::MAXCPU, P::IPRF, P::IPRA, P::NEQSUB, P::LOWASM, P::IREST, P::LUOK,
                 P::INVDIA, P::MFMAT, P::NEQBLK, P::NEQBIO, P::IJSTEP, P::INCORE, P::ISYNC});
    for (int id : {133, 136}) zykdat_[dat::USER_ENTRY + id - 133] = reinterpret_cast<int64_t>(&lower_routine);
    for (int id : {134, 137}) zykdat_[dat::USER_ENTRY + id - 133] = reinterpret_cast<int64_t>(&upper_routine);
    for (int id : {138, 139}) zykdat_[dat::USER_ENTRY + id - 133] = reinterpret_cast<int64_t>(&slab_routine);
    zyktst_[tst::SOURCE] = 0;
  }
  void TearDown() override {
    state_.restore();
    MatrixInit::TearDown();
  }

  // A full file of order N, storage MFMAT (3 slab, 2 block), NEQBIO NB;
  // LAYOUT 0: IJSTEP 1, 1: IJSTEP = NEQBIO, 2: panels of NEQBLK.
  bool make_file(int type, int64_t n, int64_t nb, int layout, bool memory, int64_t* lua,
                 const char* name, int64_t neqblk = 2, int64_t mfmat = fmt::SLAB) {
    const int64_t step = layout == 0 ? 1 : layout == 1 ? nb : neqblk;
    // The blocking of NUMA placement takes NEQBIO as given and NEQBLK as
    // its share of MAXCPU tasks.
    const int64_t maxcpu = ipar(P::MAXCPU), numafl = ipar(P::NUMAFL), neqbd = ipar(P::NEQBD);
    use({{P::MFMAT, mfmat}, {P::NEQBLK, neqblk}, {P::NEQBIO, nb}, {P::IJSTEP, step},
         {P::INCORE, memory ? 2 : 0}, {P::NUMAFL, 1}, {P::MAXCPU, nb / neqblk}});
    const int64_t got = init(type, filetest::full_marker(), n, lua, name);
    use({{P::MAXCPU, maxcpu}, {P::NUMAFL, numafl}, {P::NEQBD, neqbd}});
    if (got != 0) {
      ADD_FAILURE() << errors_ << printed_;
      return false;
    }
    const bool ok = lua[lua::NEQBIO] == nb && lua[lua::NEQBLK] == neqblk && lua[lua::IJSTEP] == step && lua[lua::MFMAT] == mfmat &&
                    lua[lua::SPARSITY] == 1 && in_memory(lua[lua::LUNIT]) == memory;
    if (!ok) {
      ADD_FAILURE() << "NEQBIO " << lua[lua::NEQBIO] << " IJSTEP " << lua[lua::IJSTEP] << " MFMAT "
                    << lua[lua::MFMAT] << " in memory " << in_memory(lua[lua::LUNIT]);
      close(lua);
    }
    return ok;
  }

  // xxdaf_ of the type on LUF with the registered routines; NERROR after it.
  int64_t factor(int type, int64_t* luf, int64_t* luao = nullptr, const int64_t* lux = nullptr,
                 int64_t* luxout = nullptr, int64_t nrhs = 0, int64_t numai = 0,
                 const int64_t* luai = nullptr) {
    int64_t none[lua::WORDS] = {}, nonex[lux::WORDS] = {}, nonex2[lux::WORDS] = {};
    const double coef[2] = {1.0, 0.0};
    ipar(P::NERROR) = 0;
    (type == RN ? rndaf_ : cndaf_)(luai ? luai : none, coef, &numai, none, &zero_, luao ? luao : none,
                                   luf, lux ? lux : nonex, luxout ? luxout : nonex2, &nrhs);
    return ipar(P::NERROR);
  }

  std::vector<double> words(int64_t lu, int64_t first, int64_t n) {
    EXPECT_LE(n, kScratch);
    EXPECT_EQ(iotest::read_at(lu, double(first), offset(scratch_), n), 0);
    std::vector<double> v(static_cast<size_t>(n));
    std::memcpy(v.data(), scratch_, size_t(8 * n));
    return v;
  }
  cplx stored(int type, const int64_t* lua, int word, int64_t rec, int64_t r, int64_t c) {
    const int64_t len = lua[lua::LENRLU], s = lua[lua::IJSTEP], nb = lua[lua::NEQBIO];
    const int64_t w = is_complex(type) ? 2 : 1;
    const std::vector<double> v = words(lua[word], (rec - 1) * len + w * at(r, c, s, nb) + 1, w);
    return w == 2 ? cplx(v[0], v[1]) : cplx(v[0], 0.0);
  }

  Factor read_factor(int type, const int64_t* lua, int64_t neqsub = INT64_MAX) {
    const int64_t n = lua[lua::NUMEQ], nseg = lua[lua::NUMSEG], nb = lua[lua::NEQBIO];
    const std::vector<int64_t> t = table(lua, 1, 2 * n + 3 * nseg);
    auto blk = [&](int64_t e) { return (e - 1) / nb + 1; };
    auto loc = [&](int64_t e) { return (e - 1) % nb + 1; };
    auto rec = [&](int64_t tr, int64_t s) { return t[size_t(n + 2 * nseg + s - 1)] + tr; };
    Factor f{Dense(n), Dense(n), std::vector<int64_t>(t.begin() + n + 3 * nseg, t.end())};
    const int64_t dw = is_complex(type) ? 2 : 1;
    const std::vector<double> d = words(lua[lua::DUNIT], 1, dw * n);
    for (int64_t j = 1; j <= n; ++j) {
      const cplx dj = dw == 2 ? cplx(d[size_t(2 * j - 2)], d[size_t(2 * j - 1)]) : cplx(d[size_t(j - 1)], 0.0);
      // {D} holds reciprocal pivots, and the reduced diagonal itself past NEQSUB.
      f.u(j, j) = j < neqsub ? 1.0 / dj : dj;
      f.l(j, j) = 1.0;
      for (int64_t i = j + 1; i <= n; ++i) {
        const cplx low = stored(type, lua, lua::LUNIT, rec(blk(j), blk(i)), loc(j), loc(i));
        if (j < neqsub) {
          f.l(i, j) = low;
        } else {
          f.u(i, j) = low;  // the trailing block below its diagonal
        }
        f.u(j, i) = stored(type, lua, lua::UUNIT, rec(blk(j), blk(i)), loc(j), loc(i));
      }
    }
    return f;
  }

  // rnds_/cnds_ of three vectors with the factored LUA of the dense A: the
  // backward error of each within the bound (tests/oracle.hpp); the vector
  // files in memory when MEMORY.
  void expect_backward_stable_solve(int type, const int64_t* a, const Dense& dense, bool memory);
  // The factored LUA of the dense A of its order, slabs of NB: P·A = L·U
  // within the bound with LAPACK's pivots, and the solve backward stable.
  void expect_factor_and_solve(int type, const int64_t* a, int64_t nb, bool memory);

  factest::SavedFactorState state_;
  const int64_t zero_ = 0;
};

Dense dense_matrix(int64_t n) {
  Dense a(n);
  for (int64_t j = 1; j <= n; ++j)
    for (int64_t i = 1; i <= n; ++i) a(i, j) = g_matrix(i, j);
  return a;
}

oracle::Matrix<cplx> oracle_matrix(const Dense& a) {
  return oracle::matrix<cplx>(a.n, [&](int64_t i, int64_t j) { return a(i + 1, j + 1); });
}

// The factor error of P·A = L·U (tests/oracle.hpp), L brought into
// LAPACK's form: every interchange of a later slab also applied to the
// columns of the earlier slabs, whose L the driver leaves in the row order
// of its own slab. L and U are taken as read back, all of them: a partial
// factor's trailing block S lies in U on both sides of the diagonal, under
// the unit columns of L.
double plu_error(const Factor& f, const Dense& a, int64_t nb) {
  const int64_t n = a.n;
  Dense l = f.l, pa = a;
  for (int64_t i = 1; i <= n; ++i) {
    const int64_t p = f.ipiv[size_t(i - 1)], f0 = (i - 1) / nb * nb;
    if (p == i) continue;
    for (int64_t c = 1; c <= f0; ++c) std::swap(l(i, c), l(p, c));
    for (int64_t c = 1; c <= n; ++c) std::swap(pa(i, c), pa(p, c));
  }
  return oracle::factor_error(oracle_matrix(pa), oracle_matrix(l), oracle_matrix(f.u));
}

// LAPACK's pivot order for the same matrix.
std::vector<int64_t> getrf_pivots(int type, const Dense& a) {
  const int n = int(a.n);
  std::vector<int> piv(static_cast<size_t>(n));
  int info = 0;
  if (type == RN) {
    std::vector<double> w;
    for (const cplx& z : a.v) w.push_back(z.real());
    dgetrf_(&n, &n, w.data(), &n, piv.data(), &info);
  } else {
    std::vector<cplx> w = a.v;
    zgetrf_(&n, &n, w.data(), &n, piv.data(), &info);
  }
  return std::vector<int64_t>(piv.begin(), piv.end());
}

// Vector files of NV vectors of order N (INCORE when MEMORY): B holding
// b(i, v), X for the solution.
struct Vectors {
  std::array<int64_t, lux::WORDS> b{}, x{};
};
cplx rhs(int type, int64_t i, int64_t v) {
  return {std::sin(double(3 * i + v + 1)), is_complex(type) ? std::cos(double(5 * i + 2 * v)) : 0.0};
}

void SlabFactor::expect_backward_stable_solve(int type, const int64_t* a, const Dense& dense, bool memory) {
  const bool cx = is_complex(type);
  const int64_t n = dense.n, nt = cx ? 2 : 1, nv = 3;
  Vectors v;
  ipar(P::INCORE) = memory ? 1 : 0;
  ASSERT_EQ(call([&] { zykov_(&n, &nt, &nv, "SFB", v.b.data(), 3); }), 0);
  ASSERT_EQ(call([&] { zykov_(&n, &nt, &nv, "SFX", v.x.data(), 3); }), 0);
  ipar(P::INCORE) = 0;
  const int64_t len = v.b[lux::LENREC];
  auto* w = reinterpret_cast<double*>(scratch_);
  std::fill(w, w + len * nv, 0.0);
  for (int64_t k = 0; k < nv; ++k)
    for (int64_t i = 1; i <= n; ++i) put(w + k * len, cx, i - 1, rhs(type, i, k));
  ASSERT_EQ(iotest::write_at(v.b[0], 1, offset(w), len * nv), 0);
  const int64_t iopt = 0;
  ipar(P::NERROR) = 0;
  (type == RN ? rnds_ : cnds_)(a, v.b.data(), v.x.data(), &nv, &iopt);
  ASSERT_EQ(ipar(P::NERROR), 0);
  const std::vector<double> xw = words(v.x[0], 1, v.x[lux::LENREC] * nv);
  const oracle::Matrix<cplx> am = oracle_matrix(dense);
  for (int64_t k = 0; k < nv; ++k) {
    std::vector<cplx> x, bk;
    for (int64_t i = 0; i < n; ++i) {
      const size_t p = size_t(k * v.x[lux::LENREC] + nt * i);
      x.push_back(cplx(xw[p], cx ? xw[p + 1] : 0.0));
      bk.push_back(rhs(type, i + 1, k));
    }
    EXPECT_LE(oracle::backward_error(am, x, bk), oracle::kBound) << "vector " << k + 1;
  }
  zykcv_(v.b.data());
  zykcv_(v.x.data());
}

void SlabFactor::expect_factor_and_solve(int type, const int64_t* a, int64_t nb, bool memory) {
  const Dense dense = dense_matrix(a[lua::NUMEQ]);
  const Factor f = read_factor(type, a);
  EXPECT_LE(plu_error(f, dense, nb), oracle::kBound);
  EXPECT_EQ(f.ipiv, getrf_pivots(type, dense));
  expect_backward_stable_solve(type, a, dense, memory);
}

}  // namespace

// --- the whole factor and its solve ------------------------------------------

namespace {

struct Case {
  int type;
  int64_t n, nb;
  int layout;    // 0: IJSTEP 1, 1: IJSTEP NEQBIO, 2: panels of NEQBLK
  bool memory;
  int64_t slots;  // on disk: about this many record buffers; 0 all there is
  int64_t neqblk = 2;
};
std::string case_text(const Case& c) {
  const char* lay[] = {"col", "row", "tiled"};
  return std::string(type_name(c.type)) + "_n" + std::to_string(c.n) + "_nb" + std::to_string(c.nb) +
         "_" + lay[c.layout] + (c.memory ? "_memory" : "_disk") +
         (c.slots ? "_slots" + std::to_string(c.slots) : "") +
         (c.neqblk != 2 ? "_blk" + std::to_string(c.neqblk) : "");
}
void PrintTo(const Case& c, std::ostream* os) { *os << case_text(c); }
std::string case_name(const testing::TestParamInfo<Case>& i) { return case_text(i.param); }

std::vector<Case> cases() {
  std::vector<Case> v;
  for (int t : {int(RN), int(CN)}) {
    for (int layout = 0; layout < 3; ++layout) v.push_back({t, 23, 6, layout, true, 0});
    v.push_back({t, 23, 6, 0, false, 0});
    // Four slabs: the minimum of seven slots keeps one slab (IKEEP 1), eleven keep two.
    v.push_back({t, 23, 6, 0, false, 7});
    v.push_back({t, 23, 6, 1, false, 11});
  }
  // NEQBLK 4 (cn: 2): the [U] diagonals hold reciprocal pivots for the call.
  v.push_back({RN, 23, 8, 0, false, 0, 4});
  v.push_back({RN, 23, 8, 1, true, 0, 4});
  return v;
}

class WholeSlabFactor : public SlabFactor, public testing::WithParamInterface<Case> {
 protected:
  // Room for the call's other regions and about SLOTS record buffers.
  test::Region squeeze(const int64_t* a, int64_t slots) {
    if (slots == 0) return {};
    int64_t laux = 0, ltotal = 0;
    const int64_t idtype = a[lua::IDTYPE], n = a[lua::NUMEQ], nseg = a[lua::NUMSEG], nb = a[lua::NEQBIO];
    zyk__lenaux_(&idtype, &laux, &ltotal);
    const int64_t others = 3 * n + 3 * nseg + (nseg + 3) * nb + 2 * n + nseg + 1 + a[lua::LENDIA] +
                           ltotal * idtype + 2 * 1024;
    const int64_t keep = others + slots * (a[lua::LENRLU] + 6);
    const int64_t free_words = zyk__maxreg_();
    return free_words > keep ? test::get_region(free_words - keep, "squeeze") : test::Region{};
  }
};

TEST_P(WholeSlabFactor, FactorIsPALUAndTheSolveIsBackwardStable) {
  const Case& c = GetParam();
  g_matrix = TestMatrix{c.type, c.nb, 0};
  if (!c.memory) place(filetest::Place::DiskQueued);
  std::array<int64_t, lua::WORDS> a{};
  ASSERT_TRUE(make_file(c.type, c.n, c.nb, c.layout, c.memory, a.data(), "SFAC", c.neqblk));
  const int64_t nseg = a[lua::NUMSEG];
  ASSERT_EQ(nseg, (c.n + c.nb - 1) / c.nb);
  const int64_t invdia = ipar(P::INVDIA);
  test::Region room = squeeze(a.data(), c.slots);
  filetest::PrintUnit pr(P::LUPR, 17);
  ipar(P::IPRF) = 16384 | 2 | 0x2000 | 0x400;
  g_transfers.clear();
  g_rates.clear();
  const int64_t status = factor(c.type, a.data());
  ipar(P::IPRF) = 0;
  const std::string out = pr.text();
  if (room.md2 >= room.md1) zyk__retreg(room.md1, room.md2);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(ipar(P::INVDIA), invdia) << "INVDIA is set for the call only";
  EXPECT_EQ(a[lua::NEWSEG], nseg + 1);
  EXPECT_EQ(rpar(R::ATERMS), double(c.n) * double(c.n));
  // One rate line per slab with its count: the solves nk·nI·(nk + 1) and
  // updates 2·nj·nk·nI by the earlier slabs, the slab's own factor
  // (2/3)·nI³ + nI·(nI + 1)·(NEQ − last + 1); complex four times as many.
  ASSERT_EQ(int64_t(g_rates.size()), nseg);
  double total = 0;
  for (int64_t s = 1; s <= nseg; ++s) {
    auto size = [&](int64_t b) { return double(std::min(b * c.nb, c.n) - (b - 1) * c.nb); };
    const double ni = size(s), last = double(std::min(s * c.nb, c.n));
    double ops = 2.0 / 3.0 * ni * ni * ni + ni * (ni + 1.0) * (double(c.n) - last + 1.0);
    for (int64_t k = 1; k < s; ++k) {
      const double nk = size(k);
      ops += nk * ni * (nk + 1.0);
      for (int64_t j = k + 1; j <= nseg; ++j) ops += 2.0 * size(j) * nk * ni;
    }
    ops *= is_complex(c.type) ? 4.0 : 1.0;
    total += ops;
    EXPECT_NEAR(g_rates[size_t(s - 1)].first, ops, 1e-9 * ops) << "slab " << s;
    EXPECT_NEAR(g_rates[size_t(s - 1)].second, total, 1e-9 * total) << "slab " << s;
  }
  EXPECT_GT(ipar(P::NPIVOT), 0);
  EXPECT_NE(out.find("    Number of pivoted equations...="), std::string::npos) << out;
  if (!c.memory) {
    // The plan's slot table, and what it keeps between slabs.
    const size_t first = out.find("=======\n"), second = out.find(" DEBUG", first);
    ASSERT_NE(first, std::string::npos) << out;
    const std::string tbl = out.substr(first, second - first);
    const int64_t nslot = std::count(tbl.begin(), tbl.end(), '\n') - 2;
    const int64_t ikeep = (nslot - 3) / nseg;
    EXPECT_GE(nslot, nseg + 3);
    if (c.slots > 0) {
      EXPECT_LT(nslot, 2 * a[lua::NUMRLU]);
    }
    if (c.slots == 7) {
      EXPECT_EQ(ikeep, 1);
    }
    if (c.slots == 11) {
      EXPECT_GE(ikeep, 2);
    }
    // With IKEEP ≥ 2 the next slab finds the [L] blocks just written in
    // the pool: slab T reads from the file at most the [L] blocks of slabs
    // 1..T−2, not those of slab T−1.
    if (ikeep >= 2) {
      int64_t reads = 0, bound = 0;
      for (const Transfer& x : g_transfers) reads += x.lu == a[lua::LUNIT] && x.op == 'R';
      for (int64_t t = 1; t <= nseg; ++t)
        for (int64_t k = 1; k <= t - 2; ++k) bound += nseg - k + 1;
      EXPECT_LE(reads, bound);
    }
  }
  expect_factor_and_solve(c.type, a.data(), c.nb, c.memory);
  close(a.data());
}

INSTANTIATE_TEST_SUITE_P(Types, WholeSlabFactor, testing::ValuesIn(cases()), case_name);

// The orders that matter for blocked code, slabs of 6: one equation, two,
// a slab less one, a slab, a slab and one, a slab and a short slab of 5,
// several slabs and a remainder; rn and cn, by columns and by rows, on
// disk and in memory. A file of fewer than 6 equations is one slab of its
// order. The factor is P·A = L·U with LAPACK's pivots, and it solves; from
// two whole slabs on the first slab's block is zero, so its pivots come
// from later slabs.
class SlabSizes : public SlabFactor, public testing::WithParamInterface<Case> {};

TEST_P(SlabSizes, FactorIsPALUAndTheSolveIsBackwardStable) {
  const Case& c = GetParam();
  g_matrix = TestMatrix{c.type, c.n >= 2 * c.nb ? c.nb : 0, 0};
  std::array<int64_t, lua::WORDS> a{};
  ASSERT_TRUE(make_file(c.type, c.n, c.nb, c.layout, c.memory, a.data(), "SSIZE", c.neqblk));
  ASSERT_EQ(a[lua::NUMSEG], (c.n + c.nb - 1) / c.nb);
  ASSERT_EQ(factor(c.type, a.data()), 0);
  expect_factor_and_solve(c.type, a.data(), c.nb, c.memory);
  close(a.data());
}

std::vector<Case> size_cases() {
  std::vector<Case> v;
  for (const int64_t n : {1, 2, 5, 6, 7, 11, 23})
    for (const int t : {int(RN), int(CN)}) {
      const int64_t nb = std::min<int64_t>(n, 6);
      v.push_back({t, n, nb, int(n + t) % 2, t == CN, 0, nb % 2 == 0 ? 2 : 1});
    }
  return v;
}

INSTANTIATE_TEST_SUITE_P(Sizes, SlabSizes, testing::ValuesIn(size_cases()), case_name);

}  // namespace
}  // namespace zyk::sfactest

// --- partial factorization -----------------------------------------------------

namespace zyk::sfactest {
namespace {

// NEQSUB inside slab 2 (and on its first column), the rows from NEQSUB on
// holding the largest candidates of every eliminated column: no pivot comes
// from them, the eliminated part satisfies P·A11 = L11·U11, later slabs
// take only slab 2's eliminated columns, slabs past it add nothing, and the
// trailing block is the Schur complement A22 − A21·A11⁻¹·A12 — together
// [P 0; 0 I]·A = [L11 0; L21 I]·[U11 U12; 0 S].
class PartialSlabFactor : public SlabFactor, public testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(PartialSlabFactor, NoPivotFromTrailingRowsAndTheSchurComplementRemains) {
  const auto [type, memory] = GetParam();
  const int64_t n = 23, nb = 6;
  std::array<int64_t, lua::WORDS> a{};
  ASSERT_TRUE(make_file(type, n, nb, 0, memory, a.data(), "SPART"));
  for (int64_t neqsub : {nb + 4, nb + 1}) {
    SCOPED_TRACE("NEQSUB " + std::to_string(neqsub));
    g_matrix = TestMatrix{type, 2, neqsub};
    ipar(P::NEQSUB) = neqsub;
    ASSERT_EQ(factor(type, a.data()), 0);
    const Factor f = read_factor(type, a.data(), neqsub);
    for (int64_t i = 1; i < neqsub; ++i) EXPECT_LT(f.ipiv[size_t(i - 1)], neqsub) << "IPIV(" << i << ")";
    for (int64_t i = neqsub; i <= n; ++i) EXPECT_EQ(f.ipiv[size_t(i - 1)], i);
    // The dense Schur complement, without pivoting (it does not depend on it).
    const Dense dense = dense_matrix(n);
    Dense w = dense;
    for (int64_t k = 1; k < neqsub; ++k) {
      int64_t best = k;
      for (int64_t i = k; i < neqsub; ++i)
        if (std::abs(w(i, k)) > std::abs(w(best, k))) best = i;
      for (int64_t c = 1; c <= n; ++c) std::swap(w(k, c), w(best, c));
      for (int64_t i = k + 1; i <= n; ++i) {
        const cplx m = w(i, k) / w(k, k);
        for (int64_t c = k + 1; c <= n; ++c) w(i, c) -= m * w(k, c);
      }
    }
    for (int64_t j = neqsub; j <= n; ++j)
      for (int64_t i = neqsub; i <= n; ++i)
        EXPECT_LT(std::abs(f.u(i, j) - w(i, j)), 1e-10 * (1 + std::abs(w(i, j)))) << "S(" << i << ", " << j << ")";
    EXPECT_LE(plu_error(f, dense, nb), oracle::kBound);
  }
  ipar(P::NEQSUB) = 2147483647;
  close(a.data());
}

INSTANTIATE_TEST_SUITE_P(Types, PartialSlabFactor,
                         testing::Combine(testing::Values(int(RN), int(CN)), testing::Bool()));

// --- right-hand sides while factoring ------------------------------------------

struct RhsCase {
  int type;
  bool matrix_memory, vectors_memory, other_lenrec;
  int64_t nrhs;
  bool streamed;  // batches through two buffers; else one batch
};
std::string rhs_text(const RhsCase& c) {
  return std::string(type_name(c.type)) + (c.matrix_memory ? "_matrix_memory" : "_matrix_disk") +
         (c.vectors_memory ? "_vectors_memory" : "_vectors_disk") + (c.other_lenrec ? "_lenrec" : "") +
         "_nrhs" + std::to_string(c.nrhs);
}
void PrintTo(const RhsCase& c, std::ostream* os) { *os << rhs_text(c); }
std::string rhs_name(const testing::TestParamInfo<RhsCase>& i) { return rhs_text(i.param); }

// rndaf_ with NRHS vectors, then rnds_ with IOPT 1 (back substitution of
// the reduced vectors) gives the solution of rnds_ with IOPT 0: one batch
// in LUXOUT's memory or in one buffer, two streamed batches, and LUX of
// another record length than LUXOUT. One reduction per [L] block, the
// first flagged IFIRSTB and the last (diagonal block of the last slab)
// ILASTB, no other; one batch moves no vector inside the reductions.
class RhsWhileSlabFactoring : public SlabFactor, public testing::WithParamInterface<RhsCase> {};

TEST_P(RhsWhileSlabFactoring, BackSubstitutionOfTheReducedVectorsIsTheSolution) {
  const RhsCase& c = GetParam();
  g_matrix = TestMatrix{c.type, 6, 0};
  const int64_t n = 23, nt = is_complex(c.type) ? 2 : 1, nrhs = c.nrhs, one = 1, zero = 0;
  std::array<int64_t, lua::WORDS> a{};
  ASSERT_TRUE(make_file(c.type, n, 6, 0, c.matrix_memory, a.data(), "SRHS"));
  std::array<int64_t, lux::WORDS> lux{}, luxout{}, b{}, x{};
  ipar(P::NERROR) = 0;
  ipar(P::INCORE) = c.vectors_memory && !c.other_lenrec ? 1 : 0;
  zykov_(&n, &nt, &nrhs, "SRX", lux.data(), 3);
  zykov_(&n, &nt, &nrhs, "SRB", b.data(), 3);
  ipar(P::INCORE) = c.vectors_memory ? 1 : 0;
  zykov_(&n, &nt, &nrhs, "SRY", luxout.data(), 3);
  zykov_(&n, &nt, &nrhs, "SRZ", x.data(), 3);
  ipar(P::INCORE) = 0;
  ASSERT_EQ(ipar(P::NERROR), 0);
  if (c.other_lenrec) {
    ASSERT_NE(lux[lux::LENREC], luxout[lux::LENREC]);
  }
  for (auto* l : {lux.data(), b.data()}) {
    const int64_t len = l[lux::LENREC];
    auto* w = reinterpret_cast<double*>(scratch_);
    std::fill(w, w + len * nrhs, 0.0);
    for (int64_t k = 0; k < nrhs; ++k)
      for (int64_t i = 1; i <= n; ++i) put(w + k * len, nt == 2, i - 1, rhs(c.type, i, k));
    ASSERT_EQ(iotest::write_at(l[lux::UNIT], 1, offset(w), len * nrhs), 0);
  }
  g_reductions.clear();
  g_vector_units[0] = lux[lux::UNIT];
  g_vector_units[1] = luxout[lux::UNIT];
  ASSERT_EQ(factor(c.type, a.data(), nullptr, lux.data(), luxout.data(), nrhs), 0);
  EXPECT_EQ(luxout[lux::STATUS], vstatus::REDUCED);
  const int64_t nseg = a[lua::NUMSEG];
  ASSERT_EQ(int64_t(g_reductions.size()), nseg * (nseg + 1) / 2);
  int64_t transfers = 0, steps = 0;
  for (size_t k = 0; k < g_reductions.size(); ++k) {
    EXPECT_EQ(g_reductions[k].first, k == 0) << "reduction " << k + 1;
    EXPECT_EQ(g_reductions[k].last, k + 1 == g_reductions.size()) << "reduction " << k + 1;
    transfers += g_reductions[k].transfers;
    steps += g_reductions[k].steps;
  }
  if (c.streamed) {
    EXPECT_GT(steps, 0);
  } else {
    EXPECT_EQ(transfers + steps, 0) << "one batch: no vector input or output while reducing";
  }
  auto ds = c.type == RN ? rnds_ : cnds_;
  ds(a.data(), luxout.data(), luxout.data(), &nrhs, &one);
  ASSERT_EQ(ipar(P::NERROR), 0);
  ds(a.data(), b.data(), x.data(), &nrhs, &zero);
  ASSERT_EQ(ipar(P::NERROR), 0);
  const oracle::Matrix<cplx> dense = oracle_matrix(dense_matrix(n));
  for (int64_t k = 0; k < nrhs; ++k) {
    const std::vector<double> got = words(luxout[lux::UNIT], k * luxout[lux::LENREC] + 1, nt * n);
    const std::vector<double> want = words(x[lux::UNIT], k * x[lux::LENREC] + 1, nt * n);
    std::vector<cplx> xk, bk;
    for (int64_t i = 0; i < n; ++i) {
      xk.push_back(cplx(got[size_t(nt * i)], nt == 2 ? got[size_t(nt * i + 1)] : 0.0));
      bk.push_back(rhs(c.type, i + 1, k));
    }
    EXPECT_LE(oracle::backward_error(dense, xk, bk), oracle::kBound) << "vector " << k + 1;
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_NEAR(got[i], want[i], 1e-12 * (1 + std::fabs(want[i]))) << "vector " << k + 1 << " word " << i;
  }
  for (auto* l : {lux.data(), luxout.data(), b.data(), x.data()}) zykcv_(l);
  close(a.data());
}

std::vector<RhsCase> rhs_cases() {
  std::vector<RhsCase> v;
  for (int t : {int(RN), int(CN)}) {
    v.push_back({t, false, false, false, 2, false});  // one batch in one buffer
    v.push_back({t, true, true, false, 3, false});    // in LUXOUT's memory
    v.push_back({t, true, false, false, 5, true});    // streamed through two buffers
    v.push_back({t, true, true, true, 3, false});     // LUX on disk, another record length
  }
  return v;
}
INSTANTIATE_TEST_SUITE_P(Types, RhsWhileSlabFactoring, testing::ValuesIn(rhs_cases()), rhs_name);

}  // namespace
}  // namespace zyk::sfactest

// --- checks of the entry, assembly into a slab file ----------------------------

namespace zyk::sfactest {
namespace {

// One row per check: the error, what it printed, and nothing left held.
TEST_F(SlabFactor, EntryChecksOfSlabFiles) {
  g_matrix = TestMatrix{RN, 6, 0};
  std::array<int64_t, lua::WORDS> rn{}, cn{}, out{};
  ASSERT_TRUE(make_file(RN, 23, 6, 0, true, rn.data(), "SCHKR"));
  ASSERT_TRUE(make_file(CN, 23, 6, 0, true, cn.data(), "SCHKC"));
  ASSERT_TRUE(make_file(RN, 23, 6, 0, true, out.data(), "SCHKO"));
  using Daf = void (*)(const int64_t*, const double*, const int64_t*, const int64_t*, const int64_t*,
                       int64_t*, int64_t*, const int64_t*, int64_t*, const int64_t*);
  struct Row {
    const char* what;
    Daf daf;
    int64_t* luf;
    int64_t* luao;
    int64_t nerror;
    const char* printed;
  };
  std::array<int64_t, lua::WORDS> profile_like = rn;
  profile_like[lua::SPARSITY] = 0;
  int64_t none[lua::WORDS] = {};
  const Row rows[] = {
      {"sparsity 0", rndaf_, profile_like.data(), none, err::NOTFULL, ""},
      {"rsdaf_ on a slab file", rsdaf_, rn.data(), none, err::SYMDIF, ""},
      {"chdaf_ on a slab file", chdaf_, cn.data(), none, err::SYMDIF, ""},
      {"csdaf_ on a slab file", csdaf_, cn.data(), none, err::SYMDIF, ""},
      {"saving [A] while pivoting", rndaf_, rn.data(), out.data(), err::MMDIF,
       "ZYK:XXDAF - CANNOT SAVE [A] WHILE PIVOTING"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const int64_t regions = nreg(), depth = zykdat_[dat::NENTRY], mfmat = ipar(P::MFMAT);
    filetest::PrintUnit pr(P::LUPR, 17), err(P::LUERR, 18);
    int64_t nonex[lux::WORDS] = {}, nonex2[lux::WORDS] = {};
    const double coef[2] = {0.0, 0.0};
    ipar(P::NERROR) = 0;
    r.daf(none, coef, &zero_, none, &zero_, r.luao, r.luf, nonex, nonex2, &zero_);
    const std::string printed = err.text(), report = pr.text();
    EXPECT_EQ(ipar(P::NERROR), r.nerror);
    EXPECT_NE(printed.find(r.printed), std::string::npos) << printed;
    if (r.nerror == err::MMDIF) {
      EXPECT_NE(report.find(" INCONSISTENT INPUT AND OUTPUT MATRICES"), std::string::npos) << report;
      // Then the lists of the call: the saved matrix and the factor.
      EXPECT_NE(printed.find(" MATRIX FILE ATTRIBUTES - Output Assembled Matrix"), std::string::npos) << printed;
      EXPECT_NE(printed.find(" MATRIX FILE ATTRIBUTES - Factored Matrix"), std::string::npos) << printed;
      EXPECT_EQ(printed.find("Initialization Matrix"), std::string::npos) << "no input lists";
    }
    EXPECT_EQ(nreg(), regions);
    EXPECT_EQ(zykdat_[dat::NENTRY], depth);
    EXPECT_EQ(ipar(P::MFMAT), mfmat);
  }
  ipar(P::NERROR) = 0;
  for (auto* l : {rn.data(), cn.data(), out.data()}) close(l);
}

// rnda_ (cnda_) into a slab-format file assembles by the block path: the
// same records and diagonal as into a block-format file of the same matrix.
class AssembleIntoSlabFile : public SlabFactor, public testing::WithParamInterface<int> {};

TEST_P(AssembleIntoSlabFile, RecordsEqualTheBlockFile) {
  const int type = GetParam();
  g_matrix = TestMatrix{type, 6, 0};
  const int64_t n = 23;
  std::array<int64_t, lua::WORDS> slab{}, block{};
  ASSERT_TRUE(make_file(type, n, 6, 0, false, slab.data(), "SASL"));
  ASSERT_TRUE(make_file(type, n, 6, 0, false, block.data(), "SABL", 2, fmt::BLOCK));
  ASSERT_EQ(slab[lua::LENRLU], block[lua::LENRLU]);
  ASSERT_EQ(slab[lua::NUMRLU], block[lua::NUMRLU]);
  auto da = type == RN ? rnda_ : cnda_;
  int64_t none[lua::WORDS] = {};
  ipar(P::MDATAU) = 1;
  for (auto* l : {slab.data(), block.data()}) {
    ipar(P::NERROR) = 0;
    da(none, &zero_, l);
    ASSERT_EQ(ipar(P::NERROR), 0);
  }
  const int64_t words_all = slab[lua::NUMRLU] * slab[lua::LENRLU];
  for (int w : {lua::LUNIT, lua::UUNIT})
    EXPECT_EQ(words(slab[w], 1, words_all), words(block[w], 1, words_all)) << "unit word " << w;
  EXPECT_EQ(words(slab[lua::DUNIT], 1, slab[lua::LENDIA]), words(block[lua::DUNIT], 1, block[lua::LENDIA]));
  EXPECT_EQ(slab[lua::NEWSEG], 1);
  for (auto* l : {slab.data(), block.data()}) close(l);
}

INSTANTIATE_TEST_SUITE_P(Types, AssembleIntoSlabFile, testing::Values(int(RN), int(CN)));

// --- restart -----------------------------------------------------------------

// With IREST the {D} and IPIV of each slab reach the file with its records.
// A run stopped in a child process when slab 3 is built, then a call at
// LOWASM inside slab 3 with right-hand sides: the factor equals the
// one-call factor, the registered routine is asked for slabs 3 on only, the
// table read back holds IPIV behind the segment table, and the vectors,
// reduced by slabs 1 and 2 as they were read, back-substitute to the
// solution.
class Restart : public SlabFactor, public testing::WithParamInterface<int> {};

TEST_P(Restart, StoppedAfterSlabTwoRestartedInSlabThree) {
  const int type = GetParam();
  g_matrix = TestMatrix{type, 6, 0};
  const int64_t n = 40, nb = 6;
  std::array<int64_t, lua::WORDS> once{}, twice{};
  ASSERT_TRUE(make_file(type, n, nb, 0, false, once.data(), "SRS1"));
  ASSERT_TRUE(make_file(type, n, nb, 0, false, twice.data(), "SRS2"));
  ASSERT_EQ(factor(type, once.data()), 0);
  const Factor whole = read_factor(type, once.data());
  // Every record of the second file first holds the factor of another
  // matrix (and the parent's file store knows them written): what the
  // restart finds of slabs 1 and 2 can only come from the child.
  g_matrix = TestMatrix{type, 0, 0};
  ASSERT_EQ(factor(type, twice.data()), 0);
  g_matrix = TestMatrix{type, 6, 0};
  ipar(P::IREST) = 1;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // The child's routine ends the run as slab 3 is asked for.
    zykdat_[dat::USER_ENTRY + 5] = zykdat_[dat::USER_ENTRY + 6] = reinterpret_cast<int64_t>(
        +[](double* a, const int64_t* cp, const int64_t* rowtab, const int64_t* tabidx, const int64_t* j1,
            const int64_t* j2, const int64_t* nn) {
          if (*j1 == 2 * 6 + 1) _exit(7);
          slab_routine(a, cp, rowtab, tabidx, j1, j2, nn);
        });
    factor(type, twice.data());
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
  // The restart reduces right-hand sides too: slabs 1 and 2 are only read
  // for them, in the pool's read-ahead.
  const int64_t nt = is_complex(type) ? 2 : 1, nrhs = 2, one = 1, zero = 0;
  std::array<int64_t, lux::WORDS> lux{}, luxout{}, b{}, x{};
  ipar(P::NERROR) = 0;
  zykov_(&n, &nt, &nrhs, "SRSX", lux.data(), 4);
  zykov_(&n, &nt, &nrhs, "SRSY", luxout.data(), 4);
  zykov_(&n, &nt, &nrhs, "SRSB", b.data(), 4);
  zykov_(&n, &nt, &nrhs, "SRSZ", x.data(), 4);
  ASSERT_EQ(ipar(P::NERROR), 0);
  for (auto* l : {lux.data(), b.data()}) {
    const int64_t len = l[lux::LENREC];
    auto* w = reinterpret_cast<double*>(scratch_);
    std::fill(w, w + len * nrhs, 0.0);
    for (int64_t k = 0; k < nrhs; ++k)
      for (int64_t i = 1; i <= n; ++i) put(w + k * len, nt == 2, i - 1, rhs(type, i, k));
    ASSERT_EQ(iotest::write_at(l[lux::UNIT], 1, offset(w), len * nrhs), 0);
  }
  ipar(P::LOWASM) = 2 * nb + 3;
  g_slab_rows.clear();
  filetest::PrintUnit pr(P::LUPR, 17);
  ipar(P::IPRF) = 2;
  g_reductions.clear();
  ASSERT_EQ(factor(type, twice.data(), nullptr, lux.data(), luxout.data(), nrhs), 0);
  ipar(P::IPRF) = 0;
  const std::string out = pr.text();
  EXPECT_NE(out.find("FORWARD REDUCTION"), std::string::npos) << out;
  // Every [L] block reduces the vectors once, the slabs read for them too:
  // IFIRSTB on the first call, in slab 1, ILASTB on the last.
  const int64_t nseg = twice[lua::NUMSEG];
  ASSERT_EQ(int64_t(g_reductions.size()), nseg * (nseg + 1) / 2);
  for (size_t k = 0; k < g_reductions.size(); ++k) {
    EXPECT_EQ(g_reductions[k].first, k == 0) << "reduction " << k + 1;
    EXPECT_EQ(g_reductions[k].last, k + 1 == g_reductions.size()) << "reduction " << k + 1;
  }
  EXPECT_EQ(ipar(P::LOWASM), 2 * nb + 1);
  auto ds = type == RN ? rnds_ : cnds_;
  ds(twice.data(), luxout.data(), luxout.data(), &nrhs, &one);
  ds(once.data(), b.data(), x.data(), &nrhs, &zero);
  ASSERT_EQ(ipar(P::NERROR), 0);
  const std::vector<double> got = words(luxout[lux::UNIT], 1, luxout[lux::LENREC] * nrhs);
  const std::vector<double> want = words(x[lux::UNIT], 1, x[lux::LENREC] * nrhs);
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12 * (1 + std::fabs(want[i]))) << i;
  for (auto* l : {lux.data(), luxout.data(), b.data(), x.data()}) zykcv_(l);
  ASSERT_FALSE(g_slab_rows.empty());
  EXPECT_EQ(*std::min_element(g_slab_rows.begin(), g_slab_rows.end()), 2 * nb + 1);
  const Factor f = read_factor(type, twice.data());
  EXPECT_EQ(f.ipiv, whole.ipiv);
  for (size_t i = 0; i < f.l.v.size(); ++i) {
    EXPECT_LT(std::abs(f.l.v[i] - whole.l.v[i]), 1e-13) << i;
    EXPECT_LT(std::abs(f.u.v[i] - whole.u.v[i]), 1e-12) << i;
  }
  ipar(P::IREST) = 0;
  ipar(P::LOWASM) = 1;
  close(once.data());
  close(twice.data());
}

INSTANTIATE_TEST_SUITE_P(Types, Restart, testing::Values(int(RN), int(CN)));

// A first slab past the last without right-hand sides: nothing is factored,
// no record is touched, the result is 0.
TEST_F(SlabFactor, FirstSlabPastTheLastFactorsNothing) {
  std::array<int64_t, lua::WORDS> a{};
  g_matrix = TestMatrix{RN, 6, 0};
  ASSERT_TRUE(make_file(RN, 23, 6, 0, true, a.data(), "SPAST"));
  const int64_t nseg = a[lua::NUMSEG], iblk1 = nseg + 1, iblke = nseg, zero = 0;
  std::vector<int64_t> ipiv(23, 5), lists(8 * 23, 0);
  std::vector<double> d(23, 0.0);
  g_slab_rows.clear();
  ipar(P::LOWASM) = 24;
  EXPECT_EQ(zyk__rnsfac_(&iblk1, &iblke, a.data(), d.data(), lists.data(), lists.data(), lists.data(),
                         lists.data(), lists.data(), lists.data(), lists.data(), lists.data(), ipiv.data(),
                         lists.data(), &zero, nullptr, nullptr, &zero, nullptr, nullptr, &zero, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr, &zero, &zero, nullptr, nullptr, &zero,
                         nullptr, &zero),
            0);
  ipar(P::LOWASM) = 1;
  EXPECT_TRUE(g_slab_rows.empty());
  EXPECT_EQ(ipiv, std::vector<int64_t>(23, 5));
  close(a.data());
}

}  // namespace
}  // namespace zyk::sfactest

// --- prints, the dashboard, stored input, direct transfers ----------------------

namespace zyk::sfactest {
namespace {

int64_t occurrences(const std::string& text, const std::string& part) {
  int64_t c = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++c;
  return c;
}

// IPRF 0x200 prints every factored block: the [U] blocks of the earlier
// slabs and the [U] copy of the diagonal block under caption 4, the [L]
// blocks from the diagonal down under caption 3; 0x2000 counts the exact
// zeros of what is printed, the strict triangles of L and U read back (a
// banded lower part keeps zeros in L whatever the pivots). A last slab
// narrower than the others: no zero of the records' padding is counted.
TEST_F(SlabFactor, PrintsAndZeroCountsOfTheFactoredBlocks) {
  for (const int type : {int(RN), int(CN)}) {
    for (const bool memory : {true, false}) {
      SCOPED_TRACE(std::string(type_name(type)) + (memory ? " memory" : " disk"));
      const int64_t n = 23, nb = 6;
      g_matrix = TestMatrix{type, 0, 0, 2};
      std::array<int64_t, lua::WORDS> a{};
      ASSERT_TRUE(make_file(type, n, nb, 0, memory, a.data(), "SPRT"));
      const int64_t nseg = a[lua::NUMSEG];
      filetest::PrintUnit pr(P::LUPR, 17);
      ipar(P::IPRF) = 0x200 | 0x2000;
      testing::internal::CaptureStdout();
      const int64_t status = factor(type, a.data());
      const std::string out = testing::internal::GetCapturedStdout() + pr.text();
      ipar(P::IPRF) = 0;
      ASSERT_EQ(status, 0) << out;
      // Printed in windows of a few columns: each caption at least once a block.
      EXPECT_GE(occurrences(out, "UPPER TRIANGULAR MATRIX AFTER  FACTORING"), nseg * (nseg + 1) / 2) << out;
      EXPECT_GE(occurrences(out, "LOWER TRIANGULAR MATRIX AFTER  FACTORING"), nseg * (nseg + 1) / 2) << out;
      const Factor f = read_factor(type, a.data());
      double zeros = 0;
      for (int64_t j = 1; j <= n; ++j)
        for (int64_t i = 1; i < j; ++i) zeros += double(f.u(i, j) == 0.0) + double(f.l(j, i) == 0.0);
      EXPECT_GT(zeros, 0.0);
      EXPECT_EQ(rpar(R::FZEROS), zeros);
      close(a.data());
    }
  }
}

// The dashboard on (IWATCH with the component, picture and times bits):
// every kernel function of the slab driver reaches its row of the
// Performance tables with the operations of the rate lines (the updates by
// earlier slabs, their triangular solves, the slab factors), and the rows
// add up to the total.
using DashboardSlabFactor = test::DashboardOn<SlabFactor>;

TEST_F(DashboardSlabFactor, EveryKernelFunctionIsReported) {
  for (const int type : {int(RN), int(CN)}) {
    SCOPED_TRACE(type_name(type));
    const int64_t n = 23, nb = 6;
    g_matrix = TestMatrix{type, nb, 0};
    std::array<int64_t, lua::WORDS> a{};
    ASSERT_TRUE(make_file(type, n, nb, 0, false, a.data(), "SDASH"));
    const int64_t nseg = a[lua::NUMSEG];
    ipar(P::IPRF) = 0x400;
    g_rates.clear();
    ASSERT_EQ(factor(type, a.data()), 0);
    ipar(P::IPRF) = 0;
    ASSERT_EQ(int64_t(g_rates.size()), nseg);
    // The expected split of the rate lines' counts by function.
    const double scale = is_complex(type) ? 4.0 : 1.0;
    auto size = [&](int64_t b) { return double(std::min(b * nb, n) - (b - 1) * nb); };
    double mm = 0, tr = 0, df = 0;
    for (int64_t s = 1; s <= nseg; ++s) {
      const double ni = size(s), last = double(std::min(s * nb, n));
      df += scale * (2.0 / 3.0 * ni * ni * ni + ni * (ni + 1.0) * (double(n) - last + 1.0));
      for (int64_t k = 1; k < s; ++k) {
        tr += scale * size(k) * ni * (size(k) + 1.0);
        for (int64_t j = k + 1; j <= nseg; ++j) mm += scale * 2.0 * size(j) * size(k) * ni;
      }
    }
    // The tables start again with each user routine.
    const auto& f = zykrpt_.perf.flops;
    auto added = [&](int fn) { return f[fn][perf::ALL].load(); };
    EXPECT_NEAR(added(perf::MM), mm, 1e-9 * mm);
    EXPECT_NEAR(added(perf::TR), tr, 1e-9 * tr);
    EXPECT_NEAR(added(perf::DF), df, 1e-9 * df);
    EXPECT_NEAR(added(perf::TOTAL), mm + tr + df, 1e-9 * (mm + tr + df));
    EXPECT_NEAR(g_rates.back().second, mm + tr + df, 1e-9 * (mm + tr + df));
    std::ifstream in(dir_ + "/Performance.html");
    std::stringstream page;
    page << in.rdbuf();
    EXPECT_NE(page.str().find(type == RN ? ">RNDAF</a>" : ">CNDAF</a>"), std::string::npos);
    EXPECT_NE(page.str().find("class=complete>COMPLETED</td>"), std::string::npos);
    close(a.data());
  }
}

// A stored slab file as the input of the slab factor: the matrix put into
// slab file A by rnda_ (cnda_: stored records, added into each slab by the
// sparse block adds) or entered by rows or by columns (zykrow_, zykcol_:
// records in entry form, scattered into the slab); rndaf_ (cndaf_) factors
// coefficient·A from it into another slab file with no registered routine.
// The factor satisfies P·(c·A) = L·U with LAPACK's pivots and solves
// c·A·x = b.
enum class Input { Assembled, Rows, Columns };

// Every row (column) of the matrix entered into LUA by zykrow_ (zykcol_).
int64_t enter_lines(int type, int64_t* lua, int64_t n, bool columns) {
  const auto entry = columns ? zykcol_ : zykrow_;
  const bool cx = is_complex(type);
  ipar(P::NERROR) = 0;
  const int64_t start = 0, end = n + 1;
  entry(&start, nullptr, lua);
  std::vector<double> line(size_t((cx ? 2 : 1) * n));
  for (int64_t i = 1; i <= n && ipar(P::NERROR) == 0; ++i) {
    for (int64_t k = 1; k <= n; ++k) put(line.data(), cx, k - 1, columns ? g_matrix(k, i) : g_matrix(i, k));
    entry(&i, line.data(), lua);
  }
  if (ipar(P::NERROR) == 0) entry(&end, nullptr, lua);
  return ipar(P::NERROR);
}

class StoredSlabInput : public SlabFactor, public testing::WithParamInterface<std::tuple<int, bool, Input>> {};

TEST_P(StoredSlabInput, FactorOfTheInputFileSolvesItsSystem) {
  const auto [type, memory, input] = GetParam();
  const int64_t n = 23, nb = 6;
  g_matrix = TestMatrix{type, nb, 0};
  std::array<int64_t, lua::WORDS> in{}, out{};
  ASSERT_TRUE(make_file(type, n, nb, 0, memory, in.data(), "SINA"));
  ASSERT_TRUE(make_file(type, n, nb, 0, memory, out.data(), "SINF"));
  int64_t none[lua::WORDS] = {};
  if (input == Input::Assembled) {
    ipar(P::MDATAU) = 1;
    ipar(P::NERROR) = 0;
    (type == RN ? rnda_ : cnda_)(none, &zero_, in.data());
    ASSERT_EQ(ipar(P::NERROR), 0);
  } else {
    ASSERT_EQ(enter_lines(type, in.data(), n, input == Input::Columns), 0);
    // On disk the records stay in entry form for the factor to scatter.
    if (!memory) {
      EXPECT_NE(in[lua::ENTRY], 0);
    }
  }
  // No registered routine now: the factor sees only the stored input.
  ipar(P::MDATAU) = 0;
  const cplx coef = is_complex(type) ? cplx(1.5, -0.5) : cplx(2.0, 0.0);
  const double c[2] = {coef.real(), coef.imag()};
  int64_t nonex[lux::WORDS] = {}, nonex2[lux::WORDS] = {};
  const int64_t numai = 1;
  g_slab_rows.clear();
  (type == RN ? rndaf_ : cndaf_)(in.data(), c, &numai, none, &zero_, none, out.data(), nonex, nonex2, &zero_);
  ipar(P::MDATAU) = 2;
  ASSERT_EQ(ipar(P::NERROR), 0);
  EXPECT_TRUE(g_slab_rows.empty()) << "the registered routine is not asked";
  Dense dense = dense_matrix(n);
  for (cplx& z : dense.v) z *= coef;
  const Factor f = read_factor(type, out.data());
  EXPECT_LE(plu_error(f, dense, nb), oracle::kBound);
  EXPECT_EQ(f.ipiv, getrf_pivots(type, dense));
  expect_backward_stable_solve(type, out.data(), dense, memory);
  close(in.data());
  close(out.data());
}

// An input list that does not describe the slab factor's matrix (another
// order): error 18, its line on the print unit, then the dumps of the
// call's lists, the input and the factor, and nothing left held.
TEST_F(SlabFactor, MismatchedInputDumpsTheListsOfTheCall) {
  g_matrix = TestMatrix{RN, 6, 0};
  std::array<int64_t, lua::WORDS> in{}, out{};
  ASSERT_TRUE(make_file(RN, 29, 6, 0, true, in.data(), "SMIA"));
  ASSERT_TRUE(make_file(RN, 23, 6, 0, true, out.data(), "SMIF"));
  const int64_t regions = nreg(), depth = zykdat_[dat::NENTRY];
  filetest::PrintUnit pr(P::LUPR, 17), err(P::LUERR, 18);
  int64_t none[lua::WORDS] = {}, nonex[lux::WORDS] = {}, nonex2[lux::WORDS] = {};
  const double coef[2] = {1.0, 0.0};
  const int64_t numai = 1;
  ipar(P::NERROR) = 0;
  rndaf_(in.data(), coef, &numai, none, &zero_, none, out.data(), nonex, nonex2, &zero_);
  EXPECT_EQ(ipar(P::NERROR), err::MMDIF);
  const std::string report = pr.text(), dumps = err.text();
  EXPECT_NE(report.find(" INCONSISTENT INPUT AND OUTPUT MATRICES"), std::string::npos) << report;
  EXPECT_NE(dumps.find(" MATRIX FILE ATTRIBUTES - Initialization Matrix"), std::string::npos) << dumps;
  EXPECT_NE(dumps.find(" MATRIX FILE ATTRIBUTES - Factored Matrix"), std::string::npos) << dumps;
  EXPECT_EQ(dumps.find("Output Assembled Matrix"), std::string::npos) << dumps;
  EXPECT_EQ(nreg(), regions);
  EXPECT_EQ(zykdat_[dat::NENTRY], depth);
  ipar(P::NERROR) = 0;
  close(in.data());
  close(out.data());
}

INSTANTIATE_TEST_SUITE_P(Types, StoredSlabInput,
                         testing::Combine(testing::Values(int(RN), int(CN)), testing::Bool(),
                                          testing::Values(Input::Assembled, Input::Rows, Input::Columns)));

// Direct transfers (IOTYPE 2) set after the files were opened buffered:
// the call reopens the record files of the factor ([L], [U]) and the two
// vector files for them, leaves {D} and the segment table buffered (their
// transfers lie off the direct-I/O blocks), and gives the factor and the
// reduced vectors of the same call made buffered; slab and block files.
// The pool's regions lie on pages (MALIGN a multiple of the page, as IOTYPE
// 2 set through the parameters makes it): direct transfers need aligned
// memory, and records on pages (LSECTR).
class DirectTransfers : public SlabFactor, public testing::WithParamInterface<std::tuple<int, int64_t>> {
 protected:
  DirectTransfers() { malign_ = zyk__getpagesize_() / 8; }
};

TEST_P(DirectTransfers, ReopenedFilesFactorAsBuffered) {
  const auto [type, mfmat] = GetParam();
  const int64_t n = 23, nb = 6, nt = is_complex(type) ? 2 : 1, nrhs = 2;
  // Block storage is factored without interchanges: a dominant diagonal.
  g_matrix = mfmat == fmt::SLAB ? TestMatrix{type, nb, 0} : TestMatrix{type, 0, 0, 0, 30.0};
  const int64_t iotype = ipar(P::IOTYPE);
  struct Run {
    std::array<int64_t, lua::WORDS> a{};
    std::array<int64_t, lux::WORDS> lux{}, luxout{};
  } runs[2];
  for (int r = 0; r < 2; ++r) {
    Run& run = runs[r];
    const std::string tag = std::to_string(r);
    ASSERT_TRUE(make_file(type, n, nb, 0, false, run.a.data(), ("SDIO" + tag).c_str(), 2, mfmat));
    ipar(P::NERROR) = 0;
    zykov_(&n, &nt, &nrhs, ("SDX" + tag).c_str(), run.lux.data(), 4);
    zykov_(&n, &nt, &nrhs, ("SDY" + tag).c_str(), run.luxout.data(), 4);
    ASSERT_EQ(ipar(P::NERROR), 0);
    const int64_t len = run.lux[lux::LENREC];
    auto* w = reinterpret_cast<double*>(scratch_);
    std::fill(w, w + len * nrhs, 0.0);
    for (int64_t k = 0; k < nrhs; ++k)
      for (int64_t i = 1; i <= n; ++i) put(w + k * len, nt == 2, i - 1, rhs(type, i, k));
    ASSERT_EQ(iotest::write_at(run.lux[lux::UNIT], 1, offset(w), len * nrhs), 0);
    for (const int64_t lu : {run.a[lua::LUNIT], run.a[lua::UUNIT], run.lux[lux::UNIT]})
      ASSERT_EQ(fil_at(fil::IOTYPE, int(lu)), 0);
    ipar(P::IOTYPE) = r == 1 ? 2 : 0;
    const int64_t status = factor(type, run.a.data(), nullptr, run.lux.data(), run.luxout.data(), nrhs);
    ipar(P::IOTYPE) = iotype;
    ASSERT_EQ(status, 0);
  }
  const Run& direct = runs[1];
  for (const int64_t lu : {direct.a[lua::LUNIT], direct.a[lua::UUNIT], direct.lux[lux::UNIT], direct.luxout[lux::UNIT]})
    EXPECT_EQ(fil_at(fil::IOTYPE, int(lu)), 2) << "unit " << lu << " reopened";
  for (const int64_t lu : {direct.a[lua::DUNIT], direct.a[lua::TUNIT]})
    EXPECT_EQ(fil_at(fil::IOTYPE, int(lu)), 0) << "unit " << lu << " stays buffered";
  const Run& buffered = runs[0];
  const int64_t all = buffered.a[lua::NUMRLU] * buffered.a[lua::LENRLU];
  for (int w : {lua::LUNIT, lua::UUNIT})
    EXPECT_EQ(words(direct.a[w], 1, all), words(buffered.a[w], 1, all)) << "unit word " << w;
  EXPECT_EQ(words(direct.a[lua::DUNIT], 1, buffered.a[lua::LENDIA]), words(buffered.a[lua::DUNIT], 1, buffered.a[lua::LENDIA]));
  const int64_t lenout = buffered.luxout[lux::LENREC];
  EXPECT_EQ(words(direct.luxout[lux::UNIT], 1, lenout * nrhs), words(buffered.luxout[lux::UNIT], 1, lenout * nrhs));
  for (Run& run : runs) {
    zykcv_(run.lux.data());
    zykcv_(run.luxout.data());
    close(run.a.data());
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, DirectTransfers,
                         testing::Combine(testing::Values(int(RN), int(CN)), testing::Values(fmt::SLAB, fmt::BLOCK)));

}  // namespace
}  // namespace zyk::sfactest
