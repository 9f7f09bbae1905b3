// The checks of the matrix-file product, one row per check failing with the
// earlier ones passing, and what an error return leaves behind (nothing
// held, the parameters back); a read failing in the second pass; the
// reports of IPRMV (operation count, banners, problem and progress lines);
// slab-format files.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "exec/calls/stack.hpp"
#include "exec/memory/pool.hpp"
#include "tests/mvm/matrix_product_fixture.hpp"
#include "zykdefc.h"

namespace {
// Reads and reports, watched through the linker.
int64_t g_fail_unit = 0;   // a read of vectors from record 2 on of this unit fails
int g_reads_failed = 0;
int g_banners = 0, g_problem = 0, g_progress = 0, g_steps = 0;
double g_ops = -1, g_step_total = 0;
// Every read (unit, record) while logging; the slot count of the last plan
// of a product planner traced.
bool g_logging = false;
std::vector<std::pair<int64_t, int64_t>> g_reads;
int64_t g_planned_slots = -1;
// The dashboard hooks of the product, recorded in order of call.
struct Hook {
  char what;  // 'S' routine start, 'E' end, 'W' work, 'P' picture, 'M' cell, 'f'/'F' function
  int64_t a = 0, b = 0, c = 0, d = 0;
  double ops = 0;
  std::vector<int64_t> list = {};  // the picture's first block rows (segments)
};
std::vector<Hook> g_hooks;
}  // namespace

extern "C" {
int64_t __real_zyk__read3_(const int64_t* lu, const int64_t* irec, const int64_t* lenrec,
                           const int64_t* ioff, int64_t* mem, const int64_t* nwords,
                           const int64_t* move, int64_t* iohandle, const int64_t* iwait);
int64_t __wrap_zyk__read3_(const int64_t* lu, const int64_t* irec, const int64_t* lenrec,
                           const int64_t* ioff, int64_t* mem, const int64_t* nwords,
                           const int64_t* move, int64_t* iohandle, const int64_t* iwait) {
  if (g_logging) g_reads.push_back({*lu, *irec});
  if (g_fail_unit != 0 && *lu == g_fail_unit && *irec > 1) {
    ++g_reads_failed;
    zyk::ipar(zyk::P::NERROR) = zyk::err::ALIGN;
    return 1;
  }
  return __real_zyk__read3_(lu, irec, lenrec, ioff, mem, nwords, move, iohandle, iwait);
}
int64_t __real_zyk__prt09_();
int64_t __wrap_zyk__prt09_() { return ++g_banners, 0; }
int64_t __real_zyk__prt10_();
int64_t __wrap_zyk__prt10_() { return ++g_banners, 0; }
int64_t __wrap_zyk__prt72_(const int64_t*, const int64_t*, const int64_t*, const int64_t*) {
  return ++g_problem, 0;
}
int64_t __wrap_zyk__prt24_(const int64_t*, const int64_t*) { return ++g_progress, 0; }
int64_t __wrap_zyk__prt66_(const double* step, const double* total) {
  ++g_steps;
  g_step_total = *total;
  (void)step;
  return 0;
}
int64_t __wrap_zyk__prt37_(const double* ops, const int64_t*) { return g_ops = *ops, 0; }
int64_t __wrap_zyk__prt62_(const int64_t*, const int64_t* mode, const int64_t*, const int64_t*,
                           const int64_t*, const char*, const int64_t* nbuf, const int64_t*,
                           const int64_t*, const int64_t*, const int64_t*, const int64_t*,
                           int64_t) {
  if (*mode == -1) g_planned_slots = *nbuf;
  return 0;
}
void __wrap_zyk__htmlrstart_(const int64_t* id) { g_hooks.push_back({'S', *id}); }
void __wrap_zyk__htmlrend_() { g_hooks.push_back({'E'}); }
void __wrap_zyk__htmlrwork_(const double* flops) { g_hooks.push_back({'W', 0, 0, 0, 0, *flops}); }
void __wrap_zyk__htmlmvm_(const int64_t* lua, const int64_t* profile, const int64_t* nv,
                          const int64_t* nvb) {
  const int64_t numseg = lua[zyk::lua::NUMSEG];
  g_hooks.push_back({'P', numseg, 0, *nv, *nvb, 0, std::vector<int64_t>(profile, profile + numseg)});
}
void __wrap_zyk__htmlmm_(const int64_t* i, const int64_t* j, const int64_t* k, const int64_t* done) {
  g_hooks.push_back({'M', *i, *j, *k, *done});
}
void __wrap_zyk__htmlfstart_(const int64_t* f) { g_hooks.push_back({'f', *f}); }
void __wrap_zyk__htmlfend_(const double* flops) { g_hooks.push_back({'F', 0, 0, 0, 0, *flops}); }
}

namespace zyk::mvmtest {
namespace {

// Calls F.template operator()<M>() with the real member M, rn or rs.
template <class F>
void with_real(bool nonsym, F&& f) {
  if (nonsym)
    f.template operator()<MRN>();
  else
    f.template operator()<MRS>();
}

// An rs block file of 37 equations with a band, LUX, LUY, LUZ of 3 vectors.
class ProductChecks : public SolveRun {
 protected:
  void SetUp() override {
    SolveRun::SetUp();
    ipar(P::IPRMV) = 0;
    make_matrix<RS>(37, fmt::BLOCK, 8, 4, 1, 0, lua_, 12);
    const Tables tab = read_tables(lua_);
    for (int64_t j = 1; j <= 37; ++j) first_.push_back(tab.firstrow(j));
    a_ = make_dense<MRS>(first_, 3);
    write_block_matrix<MRS>(lua_, a_);
    open_vectors(37, 1, 3, "CHKX", 0, lux_);
    open_vectors(37, 1, 3, "CHKY", 0, luy_);
    open_vectors(37, 1, 3, "CHKZ", 0, luz_);
    x_ = random_vectors<double>(37, 3, 5);
    put_vectors(lux_, x_);
  }
  void TearDown() override {
    zykcv_(lux_);
    zykcv_(luy_);
    zykcv_(luz_);
    zykcm_(lua_);
    SolveRun::TearDown();
  }
  int64_t product(MvmFn f, int64_t* lua, const int64_t* x, const int64_t* y, int64_t nv,
                  const int64_t* z) {
    ipar(P::NERROR) = 0;
    f(lua, x, y, &nv, z);
    return ipar(P::NERROR);
  }
  // The least pool left free in which the product of NV vectors runs: one
  // vector a pass (the pool grows by less than a vector per try).
  int64_t least_pool(int64_t nv) { return least_pool_of(zyk__rsdmvm_, lua_, lux_, luy_, nv); }
  int64_t least_pool_of(MvmFn f, int64_t* lua, const int64_t* x, const int64_t* y, int64_t nv) {
    for (int64_t leave = 256;; leave += 16) {
      const Squeeze s(leave);
      if (product(f, lua, x, y, nv, luz_) == 0) return leave;
      EXPECT_EQ(ipar(P::NERROR), err::MEMORY);
    }
  }
  // A file of member K and order N holding a dense matrix drawn with SEED:
  // profile storage on LOWEQ in records of LENSDF words, or blocks of 8
  // equations on a band of 12.
  template <class K>
  static Dense<typename K::T> written_file(int64_t* lua, bool profile, int64_t n,
                                           const std::vector<int64_t>& loweq, int64_t lensdf,
                                           uint64_t seed) {
    if (profile)
      make_profile_matrix<K>(n, loweq, ProfileLayout{1, 1, 1, lensdf}, 0, lua);
    else
      make_matrix<K>(n, fmt::BLOCK, 8, 4, 1, 0, lua, 12);
    if (testing::Test::HasFatalFailure()) return Dense<typename K::T>(0);
    const Tables tab = read_tables(lua);
    std::vector<int64_t> first;
    for (int64_t j = 1; j <= n; ++j) first.push_back(tab.firstrow(j));
    const Dense<typename K::T> a = make_dense<K>(first, seed);
    if (profile)
      write_profile_matrix<K>(lua, a);
    else
      write_block_matrix<K>(lua, a);
    return a;
  }
  int64_t lua_[lua::WORDS] = {}, lux_[lux::WORDS] = {}, luy_[lux::WORDS] = {},
          luz_[lux::WORDS] = {};
  std::vector<int64_t> first_;
  Dense<double> a_;
  std::vector<std::vector<double>> x_;
};

struct Row {
  const char* what;
  MvmFn entry;
  int64_t nv, iaccum;
  std::function<void(int64_t* a, int64_t* x, int64_t* y, int64_t* z)> change;
  int64_t nerror;
  std::vector<int64_t> details;  // D1.. of the error (-1: the unit of Y)
};

TEST_F(ProductChecks, EachCheckInTurnAndNothingHeldAfterTheReturn) {
  const auto none = [](int64_t*, int64_t*, int64_t*, int64_t*) {};
  int64_t mem_z[lux::WORDS] = {};
  open_vectors(37, 1, 3, "CHKM", 1, mem_z);
  const Row rows[] = {
      {"a complex entry on a real file", csdmvm_, 3, 0, none, 25, {}},
      {"a data type other than the entry's", rsdmvm_, 3, 0,
       [](int64_t* a, int64_t*, int64_t*, int64_t*) { a[lua::IDTYPE] = dtype::COMPLEX; }, 25, {}},
      {"a symmetry other than the entry's", rndmvm_, 3, 0, none, 24, {}},
      {"LUX of other equations", rsdmvm_, 3, 0,
       [](int64_t*, int64_t* x, int64_t*, int64_t*) { x[lux::NUMEQ] = 36; }, 17, {}},
      {"LUX of another type", rsdmvm_, 3, 0,
       [](int64_t*, int64_t* x, int64_t*, int64_t*) { x[lux::DTYPE] = 2; }, 17, {}},
      {"LUY of other equations", rsdmvm_, 3, 0,
       [](int64_t*, int64_t*, int64_t* y, int64_t*) { y[lux::NUMEQ] = 36; }, 19, {}},
      {"LUY of another type", rsdmvm_, 3, 0,
       [](int64_t*, int64_t*, int64_t* y, int64_t*) { y[lux::DTYPE] = 2; }, 19, {}},
      {"LUZ of other equations", rsdmvm_, 3, 1,
       [](int64_t*, int64_t*, int64_t*, int64_t* z) { z[lux::NUMEQ] = 36; }, 19, {}},
      {"LUZ of another type", rsdmvm_, 3, 1,
       [](int64_t*, int64_t*, int64_t*, int64_t* z) { z[lux::DTYPE] = 2; }, 26, {}},
      {"LUZ of more vectors than LUY", rsdmvm_, 3, -1,
       [](int64_t*, int64_t*, int64_t*, int64_t* z) { z[lux::NUMVEC] = 4; }, 19, {}},
      {"LUZ of another record length", rsdmvm_, 3, 1,
       [](int64_t*, int64_t*, int64_t*, int64_t* z) { z[lux::LENREC] += 2; }, 19, {}},
      {"LUZ in memory, LUY on disk", rsdmvm_, 3, 1,
       [&](int64_t*, int64_t*, int64_t*, int64_t* z) { std::copy(mem_z, mem_z + lux::WORDS, z); },
       19, {}},
      {"Z is not read without IACCUM", rsdmvm_, 3, 0,
       [](int64_t*, int64_t*, int64_t*, int64_t* z) { z[lux::DTYPE] = 2; }, 0, {}},
      {"NV above the vectors of LUY", rsdmvm_, 4, 0,
       [](int64_t*, int64_t* x, int64_t*, int64_t*) { x[lux::NUMVEC] = 4; }, 40, {-1, 3, 4}},
      {"NV 0", rsdmvm_, 0, 0, none, 21, {}},
      {"NV 0 with a wrong type: the type first", rsdmvm_, 0, 0,
       [](int64_t*, int64_t* x, int64_t*, int64_t*) { x[lux::DTYPE] = 2; }, 17, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    int64_t a[lua::WORDS], x[lux::WORDS], y[lux::WORDS], z[lux::WORDS];
    std::copy(lua_, lua_ + lua::WORDS, a);
    std::copy(lux_, lux_ + lux::WORDS, x);
    std::copy(luy_, luy_ + lux::WORDS, y);
    std::copy(luz_, luz_ + lux::WORDS, z);
    r.change(a, x, y, z);
    // Values of the borrowed parameters that no file has.
    ipar(P::MFMAT) = 1;
    ipar(P::NEQBIO) = 5;
    ipar(P::NEQBLK) = 3;
    ipar(P::IJSTEP) = 7;
    ipar(P::INSIDE) = -2;
    ipar(P::IACCUM) = r.iaccum;
    const int64_t depth = zykdat_[dat::NENTRY], regions = nreg();
    for (int k = 1; k <= 3; ++k) zykdat_[dat::DETAIL + k] = -9;
    EXPECT_EQ(product(r.entry, a, x, y, r.nv, z), r.nerror);
    for (size_t k = 0; k < r.details.size(); ++k) {
      const int64_t want = r.details[k] == -1 ? y[lux::UNIT] : r.details[k];
      EXPECT_EQ(zykdat_[dat::DETAIL + 1 + int(k)], want) << "detail " << k + 1;
    }
    EXPECT_EQ(zykdat_[dat::NENTRY], depth) << "the entry popped";
    EXPECT_EQ(nreg(), regions) << "no region kept";
    EXPECT_EQ(ipar(P::MFMAT), 1);
    EXPECT_EQ(ipar(P::NEQBIO), 5);
    EXPECT_EQ(ipar(P::NEQBLK), 3);
    EXPECT_EQ(ipar(P::IJSTEP), 7);
    EXPECT_EQ(ipar(P::INSIDE), -2);
  }
  ipar(P::IACCUM) = 0;
  ipar(P::MFMAT) = ipar(P::NEQBIO) = 0;
  zykcv_(mem_z);
  // A restricted start refuses before anything is read.
  const int64_t started = startup_state();
  set_startup_state(6);
  EXPECT_EQ(product(rsdmvm_, lua_, lux_, luy_, 3, luz_), err::ZYKINI);
  set_startup_state(started);
}

// An entry of rows (zykrow_) or columns (zykcol_) still open on the file:
// the product refuses it as the print does (18, the unit and the state)
// before it reads or writes anything, holds nothing afterwards and leaves
// the entry open; once the entry is closed the product is A's.
TEST_F(ProductChecks, AnOpenEntryIsRefusedBeforeAnythingIsRead) {
  struct Case {
    const char* what;
    bool nonsym, profile, columns;
  };
  const Case cases[] = {{"rs block, rows", false, false, false},
                        {"rn profile, columns", true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    with_real(c.nonsym, [&]<class M>() {
      const int64_t n = 37, nv = 3;
      int64_t lua[lua::WORDS] = {};
      const Dense<double> a = written_file<M>(lua, c.profile, n, uneven_profile(n), 64, 21);
      ASSERT_FALSE(testing::Test::HasFatalFailure());
      const Tables tab = read_tables(lua);
      std::vector<int64_t> first;
      for (int64_t j = 1; j <= n; ++j) first.push_back(tab.firstrow(j));
      put_vectors(luy_, x_);
      const auto refused = [&] {
        const int64_t state = lua[lua::ENTRY];
        ASSERT_GT(state, entry::OPEN_ABOVE);
        const int64_t regions = nreg(), depth = zykdat_[dat::NENTRY];
        g_reads.clear();
        g_logging = true;
        EXPECT_EQ(product(M::mvm, lua, lux_, luy_, nv, luz_), err::MMDIF);
        g_logging = false;
        EXPECT_EQ(zykdat_[dat::DETAIL + 1], lua[lua::LUNIT]);
        EXPECT_EQ(zykdat_[dat::DETAIL + 2], state);
        EXPECT_TRUE(g_reads.empty()) << "no record read";
        EXPECT_EQ(get_vectors<double>(luy_, nv), x_) << "Y untouched";
        EXPECT_EQ(lua[lua::ENTRY], state) << "the entry stays open";
        EXPECT_EQ(nreg(), regions) << "no region kept";
        EXPECT_EQ(zykdat_[dat::NENTRY], depth) << "the entry popped";
      };
      ASSERT_EQ(enter_by_calls(lua, a, first, c.columns, shuffled_order(n, 5), refused), 0);
      EXPECT_EQ(product(M::mvm, lua, lux_, luy_, nv, luz_), 0);
      EXPECT_LE(product_error(a, x_, get_vectors<double>(luy_, nv),
                               reference<double>(a, x_, nullptr, 0)),
                oracle::kBound);
      zykcm_(lua);
    });
  }
}

// A read failing in pass 2 (IERROR set): the regions, the planner, the
// stack entry and the five parameters as a normal return leaves them; the
// next product runs as if nothing had happened.
TEST_F(ProductChecks, AFailedReadInTheSecondPassGivesEverythingBack) {
  const int64_t nv = 3, regions = nreg(), depth = zykdat_[dat::NENTRY];
  const int64_t least = least_pool(nv);
  ipar(P::MFMAT) = 1;
  ipar(P::NEQBIO) = 5;
  {
    const Squeeze s(least);
    g_fail_unit = lux_[lux::UNIT];
    EXPECT_EQ(product(rsdmvm_, lua_, lux_, luy_, nv, luz_), err::ALIGN);
    g_fail_unit = 0;
  }
  EXPECT_EQ(g_reads_failed, 1) << "the read of vector 2";
  EXPECT_EQ(nreg(), regions);
  EXPECT_EQ(zykdat_[dat::NENTRY], depth);
  EXPECT_EQ(ipar(P::MFMAT), 1);
  EXPECT_EQ(ipar(P::NEQBIO), 5);
  ipar(P::MFMAT) = ipar(P::NEQBIO) = 0;
  EXPECT_EQ(product(zyk__rsdmvm_, lua_, lux_, luy_, nv, luz_), 0);
  EXPECT_LE(product_error(a_, x_, get_vectors<double>(luy_, nv), reference<double>(a_, x_, nullptr, 0)),
            oracle::kBound);
  EXPECT_EQ(zykdat_[dat::NENTRY], depth) << "the twin pushes nothing";
}

// IPRMV 0x400: the passes' counts add up to NV·2·(N + 2S) and go to the
// operation-count report; IPRMV 3: two banners, the problem line and a
// progress line per pass.
TEST_F(ProductChecks, ReportsOfTheOperationCountAndTheProgress) {
  double s = 0;
  for (int64_t j = 1; j <= 37; ++j) s += double(j - first_[size_t(j - 1)]);
  const int64_t nv = 3;
  ipar(P::IPRMV) = 0x400;
  g_steps = 0;
  EXPECT_EQ(product(rsdmvm_, lua_, lux_, luy_, nv, luz_), 0);
  EXPECT_EQ(g_ops, 3 * 2 * (37 + 2 * s));
  EXPECT_EQ(g_step_total, g_ops);
  EXPECT_EQ(g_steps, 1);
  ipar(P::IPRMV) = 0;
  const int64_t least = least_pool(nv);
  ipar(P::IPRMV) = 3;
  g_banners = g_problem = g_progress = 0;
  {
    const Squeeze sq(least);
    EXPECT_EQ(product(rsdmvm_, lua_, lux_, luy_, nv, luz_), 0);
  }
  ipar(P::IPRMV) = 0;
  EXPECT_EQ(g_banners, 2);
  EXPECT_EQ(g_problem, 1);
  EXPECT_EQ(g_progress, 3) << "one pass per vector";
  EXPECT_LE(product_error(a_, x_, get_vectors<double>(luy_, nv), reference<double>(a_, x_, nullptr, 0)),
            oracle::kBound);
}

// A slab-format rn file holding block records multiplies as its block
// twin; with pending entries it is refused (56) before any region is taken.
TEST_F(ProductChecks, SlabFormatFiles) {
  for (const bool memory : {false, true}) {
    SCOPED_TRACE(memory ? "in memory" : "on disk");
    int64_t slab[lua::WORDS] = {};
    make_matrix<RN>(37, fmt::SLAB, 8, 8, 1, memory ? 1 : 0, slab);
    ASSERT_EQ(slab[lua::MFMAT], fmt::SLAB);
    const Tables tab = read_tables(slab);
    std::vector<int64_t> first;
    for (int64_t j = 1; j <= 37; ++j) first.push_back(tab.firstrow(j));
    const Dense<double> a = make_dense<MRN>(first, 9);
    write_block_matrix<MRN>(slab, a);
    EXPECT_EQ(product(rndmvm_, slab, lux_, luy_, 3, luz_), 0);
    EXPECT_LE(product_error(a, x_, get_vectors<double>(luy_, 3), reference<double>(a, x_, nullptr, 0)),
              oracle::kBound);
    const int64_t regions = nreg();
    slab[lua::ENTRY] = entry::ROWS;
    EXPECT_EQ(product(rndmvm_, slab, lux_, luy_, 3, luz_), err::NOCODE);
    EXPECT_EQ(nreg(), regions);
    slab[lua::ENTRY] = entry::PLAIN;
    zykcm_(slab);
  }
}

// Passes of one vector, in a pool that holds a vector buffer of one vector
// and half a vector more: the planner gets what the buffer leaves. A narrow
// profile file of long vectors has a slot for every record in it: the
// first pass reads each record once, before the second pass begins, and
// later passes read nothing. A file with more records than slots is read
// again in later passes. The product is right in every case.
TEST_F(ProductChecks, ASlotPerRecordReadsTheMatrixInTheFirstPassOnly) {
  struct Row {
    const char* what;
    bool nonsym, profile;
    int64_t n, band, lensdf;
    bool all_fit;
  };
  const Row rows[] = {
      {"rs profile, two-wide band", false, true, 2000, 2, 512, true},
      {"rn profile, two-wide band", true, true, 2000, 2, 512, true},
      {"rn block, banded", true, false, 37, 12, 0, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const int64_t nv = 3;
    int64_t lua[lua::WORDS] = {}, lx[lux::WORDS] = {}, ly[lux::WORDS] = {};
    with_real(r.nonsym, [&]<class K>() {
      std::vector<int64_t> loweq(static_cast<size_t>(r.n));
      for (int64_t j = 1; j <= r.n; ++j) loweq[size_t(j - 1)] = std::max<int64_t>(1, j - r.band + 1);
      const Dense<double> a = written_file<K>(lua, r.profile, r.n, loweq, r.lensdf, 21);
      ASSERT_FALSE(testing::Test::HasFatalFailure());
      open_vectors(r.n, 1, nv, "SLTX", 0, lx);
      open_vectors(r.n, 1, nv, "SLTY", 0, ly);
      const auto x = random_vectors<double>(r.n, nv, 4);
      put_vectors(lx, x);
      const int64_t least = least_pool_of(K::mvm, lua, lx, ly, nv);
      // Less than the two vectors a pass that would halve the passes.
      const int64_t w = lx[lux::LENREC] + ly[lux::LENREC];
      ipar(P::IPRMV) = 0x4000;
      g_planned_slots = -1;
      g_reads.clear();
      {
        const Squeeze sq(least + w + w / 2);
        g_logging = true;
        EXPECT_EQ(product(K::mvm, lua, lx, ly, nv, ly), 0);
        g_logging = false;
      }
      ipar(P::IPRMV) = 0;
      EXPECT_LE(product_error(a, x, get_vectors<double>(ly, nv), reference<double>(a, x, nullptr, 0)),
                oracle::kBound);
    });
    ASSERT_FALSE(HasFatalFailure());
    const int64_t nfile = r.nonsym ? 2 : 1, records = nfile * lua[lua::NUMRLU];
    // More records than the two slots that any plan has.
    EXPECT_GT(records, 2);
    EXPECT_EQ(g_planned_slots >= records, r.all_fit)
        << g_planned_slots << " slots for " << records << " records";
    const std::set<int64_t> matrix_units{lua[lua::LUNIT], lua[lua::UUNIT]};
    int64_t passes = 0;
    std::vector<std::pair<int64_t, int64_t>> first_pass;
    int64_t later = 0;
    for (const auto& [lu, rec] : g_reads) {
      if (lu == lx[lux::UNIT]) ++passes;
      if (matrix_units.count(lu) == 0) continue;
      if (passes <= 1)
        first_pass.push_back({lu, rec});
      else
        ++later;
    }
    EXPECT_EQ(passes, nv) << "one vector a pass";
    if (r.all_fit) {
      EXPECT_EQ(int64_t(first_pass.size()), records) << "each record read once";
      EXPECT_EQ(int64_t(std::set(first_pass.begin(), first_pass.end()).size()), records);
      EXPECT_EQ(later, 0) << "nothing read after the first pass";
    } else {
      EXPECT_GT(later, 0) << "records read again";
    }
    zykcv_(lx);
    zykcv_(ly);
    zykcm_(lua);
  }
}

// IWATCH on: the user call is one dashboard routine (started with its id,
// ended last); it hands over the expected total NV·2·(N + 2S) and sets up
// the multiply picture with the first block row (profile: first segment)
// of every block column, NV and the vectors a pass; around every block
// product the block kernels mark its cell started and done, (block column,
// pass, block row) and the [U] kernels (block row, pass, block column),
// timed as kernel function 2 with 2·n·w·h operations (n vectors in the
// pass). Profile kernels mark no cells. In passes of one vector, rs and rn
// blocks, an rs profile of several segments.
TEST_F(ProductChecks, DashboardHooksOfTheProduct) {
  struct Row {
    const char* what;
    bool nonsym, profile;
    int64_t id, n;
  };
  const auto saved = ipar(P::IWATCH);
  for (const Row& r : {Row{"rs block", false, false, 43, 37}, Row{"rn block", true, false, 44, 37},
                       Row{"rs profile", false, true, 43, 300}}) {
    SCOPED_TRACE(r.what);
    const int64_t n = r.n, nv = 2;
    int64_t lua[lua::WORDS] = {}, lx[lux::WORDS] = {}, ly[lux::WORDS] = {};
    std::vector<Hook> want;
    with_real(r.nonsym, [&]<class K>() {
      std::vector<int64_t> loweq(static_cast<size_t>(n));
      for (int64_t j = 1; j <= n; ++j) loweq[size_t(j - 1)] = std::max<int64_t>(1, j - 11);
      const Dense<double> a = written_file<K>(lua, r.profile, n, loweq, 512, 6);
      ASSERT_FALSE(testing::Test::HasFatalFailure());
      open_vectors(n, 1, nv, "DSHX", 0, lx);
      open_vectors(n, 1, nv, "DSHY", 0, ly);
      const auto x = random_vectors<double>(n, nv, 4);
      put_vectors(lx, x);
      const Tables tab = read_tables(lua);
      std::vector<int64_t> first, firstblk;
      for (int64_t j = 1; j <= n; ++j) first.push_back(tab.firstrow(j));
      const int64_t least = least_pool_of(K::mvm, lua, lx, ly, nv);
      double s = 0;
      for (int64_t j = 1; j <= n; ++j) s += double(j - first[size_t(j - 1)]);
      const int64_t numseg = lua[lua::NUMSEG];
      if (r.profile) {
        EXPECT_GE(numseg, 3) << "segments";
      }
      for (int64_t b = 1; b <= numseg; ++b) firstblk.push_back(tab.firstblk(b));
      EXPECT_GT(firstblk.back(), 1);
      want.push_back({'S', r.id});
      want.push_back({'W', 0, 0, 0, 0, double(nv) * 2 * (double(n) + 2 * s)});
      want.push_back({'P', numseg, 0, nv, 1, 0, firstblk});
      const auto cell = [&](int64_t c1, int64_t p, int64_t c3, int64_t w, int64_t h) {
        want.push_back({'M', c1, p, c3, 0});
        want.push_back({'f', 2});
        want.push_back({'F', 0, 0, 0, 0, 2.0 * double(w * h)});
        want.push_back({'M', c1, p, c3, 1});
      };
      const auto width = [&](int64_t b) { return tab.lasteq(b) - (b == 1 ? 0 : tab.lasteq(b - 1)); };
      for (int64_t p = 1; p <= nv && !r.profile; ++p) {
        for (int64_t i = 1; r.nonsym && i <= numseg; ++i)
          for (int64_t big_i = tab.firstblk(i); big_i < i; ++big_i)
            cell(big_i, p, i, width(i), width(big_i));
        for (int64_t i = 1; i <= numseg; ++i)
          for (int64_t big_i = tab.firstblk(i); big_i <= i; ++big_i) {
            cell(i, p, big_i, width(i), width(big_i));
            if (!r.nonsym && big_i < i) cell(i, p, big_i, width(i), width(big_i));
          }
      }
      want.push_back({'E'});
      ipar(P::IWATCH) = 1;
      g_hooks.clear();
      {
        const Squeeze sq(least);
        EXPECT_EQ(product(K::mvm, lua, lx, ly, nv, ly), 0);
      }
      ipar(P::IWATCH) = saved;
      EXPECT_LE(product_error(a, x, get_vectors<double>(ly, nv), reference<double>(a, x, nullptr, 0)),
                oracle::kBound);
    });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(g_hooks.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) {
      const Hook &g = g_hooks[k], &w = want[k];
      EXPECT_TRUE(g.what == w.what && g.a == w.a && g.b == w.b && g.c == w.c && g.d == w.d &&
                  g.ops == w.ops && g.list == w.list)
          << "hook " << k << ": " << g.what << " " << g.a << " " << g.b << " " << g.c << " " << g.d
          << " " << g.ops << ", want " << w.what << " " << w.a << " " << w.b << " " << w.c << " "
          << w.d << " " << w.ops;
    }
    zykcv_(lx);
    zykcv_(ly);
    zykcm_(lua);
  }
}

}  // namespace
}  // namespace zyk::mvmtest
