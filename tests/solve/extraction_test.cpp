// The extraction of the trailing block into a dense array, end to end: files
// of the five types in profile, block and slab storage filled by the
// registered routines and only assembled give the test's matrix exactly
// (ch: A itself, not its conjugate), the same in memory and on disk, each
// record read once; after a partial factorization with NEQSUB and a forward
// reduction with IOPT 2 the array is the Schur complement, the reduced
// vector's trailing part the reduced right-hand side, and solving with them
// gives the trailing part of the dense solution; the checks of the entry in
// their order, each leaving the library as it was. zyk__read3_ is wrapped
// (see CMakeLists) to count the record reads.
#include "tests/typed_store.hpp"
#include "solve/extraction.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "exec/memory/memory_calls.hpp"
#include "factor/assemble_factor.hpp"
#include "pools/record_pool.hpp"
#include "tests/exec/memory/pool_fixture.hpp"
#include "tests/files/matrix_init_fixture.hpp"
#include "tests/io/io_fixture.hpp"
#include "tests/oracle.hpp"
#include "zykdat.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"
#include "zykfil.hpp"
#include "zyklua.hpp"
#include "zyklux.hpp"

extern "C" {
void zgesv_(const int* n, const int* nrhs, std::complex<double>* a, const int* lda, int* ipiv,
            std::complex<double>* b, const int* ldb, int* info);
}

// The record reads of the test's units while counting is on.
static std::vector<std::pair<int64_t, int64_t>> g_reads;
static bool g_counting = false;

extern "C" {
int64_t __real_zyk__read3_(const int64_t* lu, const int64_t* irec, const int64_t* lenrec,
                           const int64_t* ioff, int64_t* mem, const int64_t* nwords,
                           const int64_t* move, int64_t* iohandle, const int64_t* iwait);
int64_t __wrap_zyk__read3_(const int64_t* lu, const int64_t* irec, const int64_t* lenrec,
                           const int64_t* ioff, int64_t* mem, const int64_t* nwords,
                           const int64_t* move, int64_t* iohandle, const int64_t* iwait) {
  if (g_counting) g_reads.push_back({*lu, *irec});
  return __real_zyk__read3_(lu, irec, lenrec, ioff, mem, nwords, move, iohandle, iwait);
}
}

// The fewest and the most slots the extraction planners held while the
// kernels made their requests.
static int64_t g_fewest_slots = INT64_MAX, g_most_slots = 0;
static void note_slots() {
  g_fewest_slots = std::min(g_fewest_slots, zyk::iopool::control().nslot);
  g_most_slots = std::max(g_most_slots, zyk::iopool::control().nslot);
}

extern "C" {
int64_t __real_zyk__iopex2_(const char* op, const int64_t* lu, const int64_t* irec, int64_t* addr,
                            int64_t oplen);
int64_t __wrap_zyk__iopex2_(const char* op, const int64_t* lu, const int64_t* irec, int64_t* addr,
                            int64_t oplen) {
  note_slots();
  return __real_zyk__iopex2_(op, lu, irec, addr, oplen);
}
int64_t __real_zyk__iobex2_(const char* op, const int64_t* lu, const int64_t* irec, int64_t* addr,
                            const int64_t* firstblk, const int64_t* recoff, int64_t oplen);
int64_t __wrap_zyk__iobex2_(const char* op, const int64_t* lu, const int64_t* irec, int64_t* addr,
                            const int64_t* firstblk, const int64_t* recoff, int64_t oplen) {
  note_slots();
  return __real_zyk__iobex2_(op, lu, irec, addr, firstblk, recoff, oplen);
}
}

namespace zyk::extracttest {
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


enum class Storage { Profile, Block, Slab };
const char* kStorageName[] = {"profile", "block", "slab"};

// The matrix of a test: a profile of its own (first row of each column),
// off the diagonal values with non-trivial imaginary parts (ch: G above the
// diagonal, its conjugate below), on it 20 + j (cs, cn: + 0.5i). Column
// diagonally dominant, so that no pivot is taken off the diagonal.
struct TestMatrix {
  int type = RS;
  std::vector<int64_t> first;
  static cplx g(int64_t r, int64_t c) {
    return {double((r * 7 + c * 3) % 11) / 11.0 - 0.45, double((r * 5 + c * 2) % 7) / 7.0 - 0.4};
  }
  bool stored(int64_t r, int64_t c) const {
    return std::min(r, c) >= first[size_t(std::max(r, c) - 1)];
  }
  cplx operator()(int64_t r, int64_t c) const {
    cplx v;
    if (r == c) {
      v = cplx(20.0 + double(r), complex_diag(type) ? 0.5 : 0.0);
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

using zyk_test::put;

// [L] requests: line s holds a(o, s) (symmetric types, ch the upper value)
// or a(s, o) (the rows of rn, cn); the diagonal when the request reaches it.
void lower_routine(double* a, double* d, const int64_t* first, const int64_t* cp, const int64_t* j1,
                   const int64_t* j2, const int64_t* i1, const int64_t* i2, const int64_t* step) {
  const int t = g_matrix.type;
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
// The slab routine: value (r, c) of the slab's equations r = J1..J2 lands
// where the block routines put A(c, r).
void slab_routine(double* a, const int64_t* cp, const int64_t* rowtab, const int64_t* tabidx,
                  const int64_t* j1, const int64_t* j2, const int64_t* n) {
  const int64_t rows = *j2 - *j1 + 1;
  for (int64_t c = 1; c <= *n; ++c)
    for (int64_t r = *j1; r <= *j2; ++r)
      put(a, is_complex(g_matrix.type), cp[c - 1] + rowtab[(tabidx[c - 1] - 1) * rows + (r - *j1)],
          g_matrix(c, r));
}

using ExtractFn = void (*)(const int64_t*, double*, const int64_t*, const int64_t*);
constexpr ExtractFn kExtract[] = {rsdex_, rndex_, chdex_, csdex_, cndex_};

// An array A(LDA, N) of the type, every word a sentinel before the call.
struct Array {
  int type;
  int64_t lda, n;
  std::vector<double> w;
  static constexpr double kSentinel = -777.25;
  Array(int t, int64_t ld, int64_t cols)
      : type(t), lda(ld), n(cols), w(size_t(ld * cols * (is_complex(t) ? 2 : 1)), kSentinel) {}
  cplx operator()(int64_t i, int64_t k) const {
    const size_t p = size_t((i - 1) + (k - 1) * lda);
    return is_complex(type) ? cplx(w[2 * p], w[2 * p + 1]) : cplx(w[p], 0.0);
  }
  bool untouched(int64_t i, int64_t k) const {
    const cplx v = (*this)(i, k);
    return v.real() == kSentinel && (!is_complex(type) || v.imag() == kSentinel);
  }
};

// A dense complex n×n matrix, 1-based, column-major.
struct Dense {
  int64_t n = 0;
  std::vector<cplx> v;
  explicit Dense(int64_t m = 0) : n(m), v(size_t(m * m), 0.0) {}
  cplx& operator()(int64_t i, int64_t j) { return v[size_t((i - 1) + (j - 1) * n)]; }
  cplx operator()(int64_t i, int64_t j) const { return v[size_t((i - 1) + (j - 1) * n)]; }
};

// X = A⁻¹·B by LAPACK (A n×n, B n×m, both column-major).
std::vector<cplx> lapack_solve(std::vector<cplx> a, int64_t n, std::vector<cplx> b, int64_t m) {
  const int nn = int(n), nm = int(m);
  std::vector<int> piv(static_cast<size_t>(n));
  int info = 0;
  zgesv_(&nn, &nm, a.data(), &nn, piv.data(), b.data(), &nn, &info);
  EXPECT_EQ(info, 0);
  return b;
}

struct Case {
  int type;
  Storage storage;
  int layout = 0;       // block and slab: 0 IJSTEP 1, 1 IJSTEP NEQBIO, 2 panels
  bool banded = false;  // profile and block: an uneven profile, else full
};
std::string case_text(const Case& c) {
  const char* lay[] = {"col", "row", "tiled"};
  return std::string(type_name(c.type)) + "_" + kStorageName[int(c.storage)] +
         (c.storage == Storage::Profile ? "" : std::string("_") + lay[c.layout]) +
         (c.banded ? "_banded" : "");
}

class Extraction : public filetest::MatrixInit {
 protected:
  void SetUp() override {
    MatrixInit::SetUp();
    for (int k = 0; k < 15; ++k) saved_entries_[k] = zykdat_[dat::USER_ENTRY + k];
    for (int id : {133, 135, 136})
      zykdat_[dat::USER_ENTRY + id - 133] = reinterpret_cast<int64_t>(&lower_routine);
    for (int id : {134, 137})
      zykdat_[dat::USER_ENTRY + id - 133] = reinterpret_cast<int64_t>(&upper_routine);
    for (int id : {138, 139})
      zykdat_[dat::USER_ENTRY + id - 133] = reinterpret_cast<int64_t>(&slab_routine);
    zyktst_[tst::SOURCE] = 0;
    for (int k : {P::MDATAU, P::MAXCPU, P::IPRF,   P::IPRA,   P::IPRS,   P::NEQSUB, P::LOWASM,
                  P::IREST,  P::LUOK,   P::INVDIA, P::IACCUM, P::MFMAT,  P::NEQBLK, P::NEQBIO,
                  P::IJSTEP, P::INCORE, P::ISYNC,  P::LENSDF, P::INSIDE, P::NUMAFL, P::NEQBD})
      saved_.push_back({k, ipar(k)});
    ipar(P::MDATAU) = 2;
    ipar(P::MAXCPU) = 1;
    ipar(P::IPRF) = ipar(P::IPRA) = ipar(P::IPRS) = 0;
    ipar(P::LOWASM) = 1;
    ipar(P::IREST) = 0;
  }
  void TearDown() override {
    g_counting = false;
    for (int k = 0; k < 15; ++k) zykdat_[dat::USER_ENTRY + k] = saved_entries_[k];
    for (auto& [k, v] : saved_) ipar(k) = v;
    MatrixInit::TearDown();
  }

  // The file of case C for g_matrix, in library memory or on disk.
  bool make_file(const Case& c, bool memory, int64_t* lua, const std::string& name) {
    const int64_t n = int64_t(g_matrix.first.size());
    const int64_t incore = memory ? 2 : 0;
    int64_t got = 0;
    switch (c.storage) {
      case Storage::Profile:
        use({{P::MFMAT, 1}, {P::NEQBLK, 1}, {P::INCORE, incore}, {P::LENSDF, 512}});
        got = init(c.type, g_matrix.first, n, lua, name);
        break;
      case Storage::Block:
        use({{P::MFMAT, 2},
             {P::NEQBLK, 2},
             {P::NEQBIO, 8},
             {P::IJSTEP, c.layout == 1 ? 8 : 1},
             {P::INCORE, incore}});
        got = init(c.type, g_matrix.first, n, lua, name);
        break;
      case Storage::Slab: {
        // NUMA placement takes NEQBIO as given, NEQBLK its share of MAXCPU.
        const int64_t nb = 6, neqblk = 2, step = c.layout == 0 ? 1 : c.layout == 1 ? nb : neqblk;
        const int64_t maxcpu = ipar(P::MAXCPU);
        use({{P::MFMAT, 3},
             {P::NEQBLK, neqblk},
             {P::NEQBIO, nb},
             {P::IJSTEP, step},
             {P::INCORE, incore},
             {P::NUMAFL, 1},
             {P::MAXCPU, nb / neqblk}});
        got = init(c.type, g_matrix.first, n, lua, name);
        use({{P::MAXCPU, maxcpu}, {P::NUMAFL, 0}});
        break;
      }
    }
    ipar(P::INCORE) = 0;
    ipar(P::LENSDF) = 0;
    if (got != 0) {
      ADD_FAILURE() << "initialiser: error " << got << errors_ << printed_;
      return false;
    }
    const int64_t want_fmt = c.storage == Storage::Profile ? 1
                             : c.storage == Storage::Block ? 2
                                                           : 3;
    const int64_t nb = lua[lua::NEQBIO], s = lua[lua::IJSTEP];
    bool ok = lua[lua::MFMAT] == want_fmt && in_memory(lua[lua::LUNIT]) == memory;
    if (c.storage != Storage::Profile)
      ok = ok && nb < n && (c.layout == 0 ? s == 1 : c.layout == 1 ? s == nb : s != 1 && s != nb);
    if (!ok) {
      ADD_FAILURE() << "format " << lua[lua::MFMAT] << " NEQBIO " << nb << " IJSTEP " << s
                    << " in memory " << in_memory(lua[lua::LUNIT]);
      close(lua);
    }
    return ok;
  }

  // The type's xxdaf_ on the registered routines: assembled into LUAO, or
  // factored into LUF (with NEQSUB) and the vectors of LUX reduced.
  int64_t daf(int type, int64_t* luao, int64_t* luf) {
    using Daf =
        void (*)(const int64_t*, const double*, const int64_t*, const int64_t*, const int64_t*,
                 int64_t*, int64_t*, const int64_t*, int64_t*, const int64_t*);
    static constexpr Daf kDaf[] = {rsdaf_, rndaf_, chdaf_, csdaf_, cndaf_};
    int64_t none[lua::WORDS] = {}, none2[lua::WORDS] = {}, nonex[lux::WORDS] = {},
            nonex2[lux::WORDS] = {};
    const int64_t zero = 0;
    const double coef[2] = {1.0, 0.0};
    ipar(P::NERROR) = 0;
    kDaf[type - 1](none, coef, &zero, none, &zero, luao ? luao : none, luf ? luf : none2, nonex,
                   nonex2, &zero);
    return ipar(P::NERROR);
  }

  // xxdex_ of the type into A; NERROR after it.
  int64_t extract(int type, const int64_t* lua, Array& a) {
    ipar(P::NERROR) = 0;
    kExtract[type - 1](lua, a.w.data(), &a.lda, &a.n);
    return ipar(P::NERROR);
  }

  // The records of [L] and [U] from block column (segment) ISEGX on.
  int64_t records_from(const int64_t* lua, int64_t isegx) {
    const int64_t n = lua[lua::NUMEQ], nseg = lua[lua::NUMSEG];
    if (lua[lua::MFMAT] == fmt::PROFILE) return nseg - isegx + 1;
    const std::vector<int64_t> t = table(lua, 1, n + 2 * nseg);
    int64_t count = 0;
    for (int64_t s = isegx; s <= nseg; ++s)
      count += s - std::max(t[size_t(n + nseg + s - 1)], isegx) + 1;
    return count;
  }
  int64_t first_segment(const int64_t* lua, int64_t ieq1) {
    const int64_t n = lua[lua::NUMEQ], nseg = lua[lua::NUMSEG];
    const int64_t at = lua[lua::MFMAT] == fmt::PROFILE ? (is_nonsym(g_matrix.type) ? 3 : 2) * n : n;
    const std::vector<int64_t> t = table(lua, 1, at + nseg);
    int64_t s = 1;
    while (t[size_t(at + s - 1)] < ieq1) ++s;
    return s;
  }

  int64_t saved_entries_[15] = {};
  std::vector<std::pair<int, int64_t>> saved_;
};

std::vector<int64_t> uneven_profile(int64_t n) {
  std::vector<int64_t> low(static_cast<size_t>(n));
  for (int64_t j = 1; j <= n; ++j) {
    int64_t f = std::max<int64_t>(1, j - 3 - (j * 7) % 11);
    if (j % 9 == 0) f = 1;  // full height
    if (j % 5 == 3) f = j;  // the diagonal only
    low[size_t(j - 1)] = f;
  }
  return low;
}

// The order of a test's matrix: a profile file of several segments, block
// and slab files of several block columns.
int64_t order(Storage s) { return s == Storage::Profile ? 120 : s == Storage::Block ? 40 : 23; }

void use_matrix(const Case& c, int64_t n) {
  g_matrix.type = c.type;
  g_matrix.first = c.banded ? uneven_profile(n) : std::vector<int64_t>(size_t(n), 1);
}

// ---------------------------------------------------------------- assembled

class Assembled : public Extraction, public testing::WithParamInterface<Case> {};

// N = NEQ, a trailing N, N = 1: the array equals the trailing block of the
// matrix exactly, rows N + 1..LDA keep the sentinel, the memory and disk
// files give bit-identical arrays, also with the planner at its minimum of
// one slot, and on disk each record from ISEGX on is read once through at
// most two slots.
TEST_P(Assembled, ArrayIsTheTrailingBlockOfTheMatrix) {
  const Case& c = GetParam();
  const int64_t neq = order(c.storage);
  use_matrix(c, neq);
  std::array<int64_t, lua::WORDS> mem{}, disk{};
  ASSERT_TRUE(make_file(c, true, mem.data(), "EXMEM"));
  ASSERT_TRUE(make_file(c, false, disk.data(), "EXDSK"));
  ASSERT_EQ(daf(c.type, mem.data(), nullptr), 0);
  ASSERT_EQ(daf(c.type, disk.data(), nullptr), 0);
  if (c.storage == Storage::Profile) {
    EXPECT_GE(disk[lua::NUMSEG], 3);
  }
  for (const auto& [n, lda] :
       std::vector<std::pair<int64_t, int64_t>>{{neq, neq + 2}, {neq - 7, neq - 5}, {1, 3}}) {
    SCOPED_TRACE("N " + std::to_string(n) + " LDA " + std::to_string(lda));
    const int64_t ieq1 = neq - n + 1;
    Array am(c.type, lda, n), ad(c.type, lda, n);
    const int64_t regions = nreg();
    ASSERT_EQ(extract(c.type, mem.data(), am), 0);
    EXPECT_EQ(nreg(), regions);
    g_reads.clear();
    g_counting = true;
    g_fewest_slots = INT64_MAX;
    g_most_slots = 0;
    ASSERT_EQ(extract(c.type, disk.data(), ad), 0);
    g_counting = false;
    EXPECT_EQ(nreg(), regions);
    EXPECT_GE(g_fewest_slots, 1);
    EXPECT_LE(g_most_slots, 2);
    for (int64_t k = 1; k <= n; ++k) {
      for (int64_t i = 1; i <= n; ++i) {
        ASSERT_EQ(am(i, k), g_matrix(ieq1 + i - 1, ieq1 + k - 1)) << "A(" << i << ", " << k << ")";
      }
      for (int64_t i = n + 1; i <= lda; ++i) EXPECT_TRUE(am.untouched(i, k)) << i << ", " << k;
    }
    EXPECT_EQ(std::memcmp(am.w.data(), ad.w.data(), 8 * am.w.size()), 0) << "memory and disk";
    {
      // The planner at its minimum: room for the table and one buffer.
      const int64_t neqbio = disk[lua::NEQBIO], numseg = disk[lua::NUMSEG];
      const int64_t table_words = c.storage == Storage::Profile
                                      ? (is_nonsym(c.type) ? 3 : 2) * neq + numseg
                                      : neq + 3 * numseg + neqbio;
      const int64_t room = table_words + 3 * (disk[lua::LENRLU] + 5) / 2;
      // Of even length, as the library's own regions are, so that a complex
      // region after it starts on a complex element.
      const int64_t take = (zyk__maxreg_() - room) / 2 * 2;
      const test::Region filler = test::get_region(take, "filler");
      Array a1(c.type, lda, n);
      g_fewest_slots = INT64_MAX;
      g_most_slots = 0;
      const int64_t st = extract(c.type, disk.data(), a1);
      zyk__retreg(filler.md1, filler.md2);
      ASSERT_EQ(st, 0);
      EXPECT_EQ(g_most_slots, 1);
      EXPECT_EQ(std::memcmp(am.w.data(), a1.w.data(), 8 * am.w.size()), 0) << "one slot";
    }
    // Every record from ISEGX on once, [L] and for rn, cn [U].
    const int64_t isegx = first_segment(disk.data(), ieq1);
    const int64_t records = records_from(disk.data(), isegx);
    for (const int word : {lua::LUNIT, lua::UUNIT}) {
      if (word == lua::UUNIT && !is_nonsym(c.type)) continue;
      std::vector<int64_t> recs;
      for (const auto& [lu, rec] : g_reads)
        if (lu == disk[word]) recs.push_back(rec);
      EXPECT_EQ(int64_t(recs.size()), records) << "unit word " << word;
      std::sort(recs.begin(), recs.end());
      EXPECT_EQ(std::adjacent_find(recs.begin(), recs.end()), recs.end()) << "a record read twice";
    }
  }
  close(mem.data());
  close(disk.data());
}

std::vector<Case> assembled_cases() {
  std::vector<Case> v;
  for (int t = RS; t <= CN; ++t) {
    v.push_back({t, Storage::Profile, 0, true});
    v.push_back({t, Storage::Block, 0, false});
    v.push_back({t, Storage::Block, 1, true});
  }
  for (int t : {int(RN), int(CN)})
    for (int layout = 0; layout < 3; ++layout) v.push_back({t, Storage::Slab, layout, false});
  return v;
}
std::string case_name(const testing::TestParamInfo<Case>& i) { return case_text(i.param); }
INSTANTIATE_TEST_SUITE_P(Types, Assembled, testing::ValuesIn(assembled_cases()), case_name);

// ---------------------------------------------------------------- round trip

using SolveFn = void (*)(const int64_t*, const int64_t*, int64_t*, const int64_t*, const int64_t*);
constexpr SolveFn kSolve[] = {rsds_, rnds_, chds_, csds_, cnds_};

struct TripCase {
  Case file;
  bool memory;
  bool boundary;  // NEQSUB on a segment (block) boundary, else inside one
};
std::string trip_text(const TripCase& c) {
  return case_text(c.file) + (c.memory ? "_memory" : "_disk") +
         (c.boundary ? "_boundary" : "_inside");
}

class RoundTrip : public Extraction, public testing::WithParamInterface<TripCase> {
 protected:
  // Vector V of LUX (entries 1..N).
  std::vector<cplx> vector_of(const int64_t* lux, int64_t v) {
    const int64_t n = lux[lux::NUMEQ], w = lux[lux::DTYPE];
    std::fill(scratch_, scratch_ + w * n, 0);
    EXPECT_EQ(iotest::read_at(lux[lux::UNIT], double((v - 1) * lux[lux::LENREC] + 1),
                              offset(scratch_), w * n),
              0);
    const auto* d = reinterpret_cast<const double*>(scratch_);
    std::vector<cplx> x;
    for (int64_t i = 0; i < n; ++i)
      x.push_back(w == 2 ? cplx(d[2 * i], d[2 * i + 1]) : cplx(d[i], 0.0));
    return x;
  }
  void set_vector(const int64_t* lux, const std::vector<cplx>& x) {
    const int64_t n = lux[lux::NUMEQ], w = lux[lux::DTYPE], len = lux[lux::LENREC];
    auto* d = reinterpret_cast<double*>(scratch_);
    std::fill(d, d + len, 0.0);
    for (int64_t i = 0; i < n; ++i) {
      d[w * i] = x[size_t(i)].real();
      if (w == 2) d[w * i + 1] = x[size_t(i)].imag();
    }
    ASSERT_EQ(iotest::write_at(lux[lux::UNIT], 1, offset(scratch_), len), 0);
  }
};

// xxdaf_ with NEQSUB, xxds_ IOPT 2, xxdex_ with N = NEQ − NEQSUB + 1: the
// array is S = A22 − A21·A11⁻¹·A12, the reduced vector's trailing part
// b2 − A21·A11⁻¹·b1, and S·x2 = that gives the trailing part of A⁻¹·b. A
// slab file in panels is cut only on a slab boundary (refused inside).
TEST_P(RoundTrip, ArrayIsTheSchurComplement) {
  const TripCase& c = GetParam();
  const int type = c.file.type;
  const int64_t neq = order(c.file.storage);
  use_matrix(c.file, neq);
  std::array<int64_t, lua::WORDS> a{};
  ASSERT_TRUE(make_file(c.file, c.memory, a.data(), "EXTRIP"));
  // The segment (block) boundaries of the file.
  const int64_t nseg = a[lua::NUMSEG];
  std::vector<int64_t> last;
  {
    const int64_t at = a[lua::MFMAT] == fmt::PROFILE ? (is_nonsym(type) ? 3 : 2) * neq : neq;
    const std::vector<int64_t> t = table(a.data(), 1, at + nseg);
    last.assign(t.begin() + at, t.end());
  }
  int64_t neqsub = 0;
  if (c.boundary) {
    EXPECT_GE(nseg, 2) << "no boundary inside the matrix";
    neqsub = last[size_t(nseg >= 3 ? 1 : 0)] + 1;
  } else {
    // Two columns into a segment of at least three, else the middle equation.
    for (int64_t s = 2; s <= nseg && neqsub == 0; ++s)
      if (last[size_t(s - 1)] - last[size_t(s - 2)] >= 3) neqsub = last[size_t(s - 2)] + 3;
    if (neqsub == 0) neqsub = neq / 2 + 1;
  }
  SCOPED_TRACE("NEQSUB " + std::to_string(neqsub));
  ipar(P::NEQSUB) = neqsub;
  if (c.file.storage == Storage::Slab && c.file.layout == 2 && !c.boundary) {
    // A slab in panels cut inside would keep a wrong trailing block: the
    // factorization refuses it.
    testing::internal::CaptureStdout();
    EXPECT_EQ(daf(type, nullptr, a.data()), err::NOCODE);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Set IJSTEP to 1 or NEQBIO"),
              std::string::npos);
    close(a.data());
    return;
  }
  ASSERT_EQ(daf(type, nullptr, a.data()), 0);

  const int64_t nt = is_complex(type) ? 2 : 1, nv = 1, iopt = 2, n = neq - neqsub + 1,
                m = neqsub - 1;
  std::array<int64_t, lux::WORDS> lub{}, lx{};
  ipar(P::INCORE) = c.memory ? 1 : 0;
  ASSERT_EQ(call([&] { zykov_(&neq, &nt, &nv, "EXB", lub.data(), 3); }), 0);
  ASSERT_EQ(call([&] { zykov_(&neq, &nt, &nv, "EXX", lx.data(), 3); }), 0);
  ipar(P::INCORE) = 0;
  std::vector<cplx> b;
  for (int64_t i = 1; i <= neq; ++i)
    b.push_back(
        cplx(std::sin(double(3 * i + 1)), is_complex(type) ? std::cos(double(5 * i)) : 0.0));
  set_vector(lub.data(), b);
  ipar(P::NERROR) = 0;
  kSolve[type - 1](a.data(), lub.data(), lx.data(), &nv, &iopt);
  ASSERT_EQ(ipar(P::NERROR), 0);
  EXPECT_EQ(lx[lux::STATUS], vstatus::REDUCED);
  const std::vector<cplx> y = vector_of(lx.data(), 1);

  Array s(type, n, n);
  ASSERT_EQ(extract(type, a.data(), s), 0);

  // The reference: X = A11⁻¹·[A12 b1] by LAPACK.
  Dense full(neq);
  double norm = 0;
  for (int64_t j = 1; j <= neq; ++j)
    for (int64_t i = 1; i <= neq; ++i) {
      full(i, j) = g_matrix(i, j);
      norm = std::max(norm, std::abs(full(i, j)));
    }
  std::vector<cplx> a11, rhs;
  for (int64_t j = 1; j <= m; ++j)
    for (int64_t i = 1; i <= m; ++i) a11.push_back(full(i, j));
  for (int64_t j = 1; j <= n + 1; ++j)
    for (int64_t i = 1; i <= m; ++i) rhs.push_back(j <= n ? full(i, m + j) : b[size_t(i - 1)]);
  const std::vector<cplx> x = lapack_solve(a11, m, rhs, n + 1);
  auto X = [&](int64_t i, int64_t j) { return x[size_t((i - 1) + (j - 1) * m)]; };
  std::vector<cplx> schur, y2;
  for (int64_t k = 1; k <= n + 1; ++k)
    for (int64_t i = 1; i <= n; ++i) {
      cplx v = k <= n ? full(m + i, m + k) : b[size_t(m + i - 1)];
      for (int64_t l = 1; l <= m; ++l) v -= full(m + i, l) * X(l, k);
      (k <= n ? schur : y2).push_back(v);
    }
  // Each entry after NEQ steps of elimination at the size of A's entries.
  for (int64_t k = 1; k <= n; ++k)
    for (int64_t i = 1; i <= n; ++i)
      EXPECT_LE(oracle::difference_error(s(i, k), schur[size_t((i - 1) + (k - 1) * n)], neq, norm), oracle::kBound)
          << "S(" << i << ", " << k << ")";
  for (int64_t i = 1; i <= n; ++i)
    EXPECT_LE(oracle::difference_error(y[size_t(m + i - 1)], y2[size_t(i - 1)], neq, norm), oracle::kBound)
        << "reduced b, row " << m + i;

  // S·x2 = y2 solved from the extracted S and the reduced vector against the
  // trailing part of the dense solution.
  std::vector<cplx> got_s, got_y;
  for (int64_t k = 1; k <= n; ++k)
    for (int64_t i = 1; i <= n; ++i) got_s.push_back(s(i, k));
  for (int64_t i = 1; i <= n; ++i) got_y.push_back(y[size_t(m + i - 1)]);
  const std::vector<cplx> x2 = lapack_solve(got_s, n, got_y, 1);
  const std::vector<cplx> xall = lapack_solve(full.v, neq, b, 1);
  const double xsize = std::max(1.0, oracle::max_abs(xall));
  for (int64_t i = 1; i <= n; ++i)
    EXPECT_LE(oracle::difference_error(x2[size_t(i - 1)], xall[size_t(m + i - 1)], neq, xsize), oracle::kBound)
        << "x(" << m + i << ")";
  zykcv_(lub.data());
  zykcv_(lx.data());
  close(a.data());
}

std::vector<TripCase> trip_cases() {
  std::vector<TripCase> v;
  for (int t = RS; t <= CN; ++t)
    for (bool memory : {false, true})
      for (bool boundary : {true, false}) {
        // A profile file in memory is one segment.
        if (!(memory && boundary)) v.push_back({{t, Storage::Profile, 0, true}, memory, boundary});
        v.push_back({{t, Storage::Block, memory ? 1 : 0, !memory}, memory, boundary});
      }
  for (int t : {int(RN), int(CN)})
    for (bool memory : {false, true})
      for (bool boundary : {true, false})
        for (int layout : {memory ? 1 : 0, 2})
          v.push_back({{t, Storage::Slab, layout, false}, memory, boundary});
  return v;
}
std::string trip_name(const testing::TestParamInfo<TripCase>& i) { return trip_text(i.param); }
INSTANTIATE_TEST_SUITE_P(Types, RoundTrip, testing::ValuesIn(trip_cases()), trip_name);

// ---------------------------------------------------------------- checks

// The checks in their order, each row passing the earlier ones: the error
// and its details, the heading printed before the check (IPRF 1), nothing
// written into the array, and the library as before the call (regions,
// routine stack, the borrowed parameters).
class EntryChecks : public Extraction {};

TEST_F(EntryChecks, EachCheckFailsInItsOrderAndLeavesNothingHeld) {
  const int64_t neq = 12;
  std::array<std::array<int64_t, lua::WORDS>, 6> files{};
  for (int t = RS; t <= CN; ++t) {
    use_matrix({t, Storage::Profile, 0, false}, neq);
    ASSERT_TRUE(
        make_file({t, Storage::Profile}, true, files[size_t(t)].data(), "CHK" + std::to_string(t)));
  }
  int64_t* rs = files[RS].data();
  struct Row {
    const char* what;
    int member;
    int64_t* lua;
    int64_t n, lda;
    std::function<void()> before, after;
    int64_t nerror;
    std::vector<int64_t> details;  // from D2 on when the first is the array index
  };
  std::vector<Row> rows = {
      {"restricted start",
       RS,
       rs,
       3,
       3,
       [] { set_startup_state(6); },
       [] { set_startup_state(5); },
       43,
       {}},
      {"LDA below N", RS, rs, 3, 2, [] {}, [] {}, 12, {2, 2, 3}},
      {"N below 1", RS, rs, 0, 3, [] {}, [] {}, 12, {2, 3, 0}},
      {"N above NEQ", RS, rs, neq + 1, neq + 1, [] {}, [] {}, 12, {2, neq + 1, neq + 1}},
      {"data type", CH, rs, 3, 3, [] {}, [] {}, 25, {}},
      {"symmetry", RN, rs, 3, 3, [] {}, [] {}, 24, {}},
  };
  // A file written by rows (1), columns (2) or windows (3), each member.
  for (int t = RS; t <= CN; ++t) {
    int64_t* f = files[size_t(t)].data();
    const int64_t e = (t - 1) % 3 + 1;
    rows.push_back({"entered file",
                    t,
                    f,
                    3,
                    3,
                    [f, e] { f[lua::ENTRY] = e; },
                    [f] { f[lua::ENTRY] = entry::PLAIN; },
                    55,
                    {1, e, t}});
  }
  ipar(P::IPRF) = 1;
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.what) + " " + type_name(r.member));
    r.before();
    Array arr(r.member, std::max<int64_t>(r.lda, 1), std::max<int64_t>(r.n, 1));
    const int64_t regions = nreg(), depth = zykdat_[dat::NENTRY];
    const int64_t mfmat = ipar(P::MFMAT), ijstep = ipar(P::IJSTEP), neqbio = ipar(P::NEQBIO);
    filetest::PrintUnit pr(P::LUPR, 17);
    for (int k = 1; k <= 4; ++k) zykdat_[dat::DETAIL + k] = -9;
    ipar(P::NERROR) = 0;
    int64_t n = r.n, lda = r.lda;
    kExtract[r.member - 1](r.lua, arr.w.data(), &lda, &n);
    const std::string out = pr.text();
    EXPECT_EQ(ipar(P::NERROR), r.nerror);
    if (r.nerror == err::ARRAY) {
      EXPECT_EQ(zykdat_[dat::DETAIL + 1], zyk__locrmd_(arr.w.data()));
      for (size_t k = 0; k < r.details.size(); ++k)
        EXPECT_EQ(zykdat_[dat::DETAIL + 2 + int(k)], r.details[k]) << "detail " << k + 2;
    } else {
      for (size_t k = 0; k < r.details.size(); ++k)
        EXPECT_EQ(zykdat_[dat::DETAIL + 1 + int(k)], r.details[k]) << "detail " << k + 1;
    }
    EXPECT_NE(out.find("E X T R A C T     S U B M A T R I X"), std::string::npos) << out;
    for (size_t w = 0; w < arr.w.size(); ++w) ASSERT_EQ(arr.w[w], Array::kSentinel) << "word " << w;
    EXPECT_EQ(nreg(), regions);
    EXPECT_EQ(zykdat_[dat::NENTRY], depth);
    EXPECT_EQ(ipar(P::MFMAT), mfmat);
    EXPECT_EQ(ipar(P::IJSTEP), ijstep);
    EXPECT_EQ(ipar(P::NEQBIO), neqbio);
    r.after();
  }
  // A call that passes prints the progress line over IEQ1..NEQ.
  {
    use_matrix({RS, Storage::Profile}, neq);
    ASSERT_EQ(daf(RS, rs, nullptr), 0);
    filetest::PrintUnit pr(P::LUPR, 17);
    Array arr(RS, 4, 4);
    ASSERT_EQ(extract(RS, rs, arr), 0);
    EXPECT_NE(pr.text().find(" EXTRACT SUBMATRIX       9      12"), std::string::npos) << pr.text();
  }
  ipar(P::IPRF) = 0;
  ipar(P::NERROR) = 0;
  for (int t = RS; t <= CN; ++t) close(files[size_t(t)].data());
}

// IPRF 0x40, 0x100 and 0x200: the diagonal list, every record read (rn:
// [L] by rows, the diagonal blocks under their own caption, [U]) and the
// array are printed, and the array is the one of a silent call.
TEST_F(EntryChecks, PrintsShowTheDiagonalTheRecordsAndTheArray) {
  for (const Storage st : {Storage::Profile, Storage::Block}) {
    SCOPED_TRACE(kStorageName[int(st)]);
    const Case c{RN, st, 0, true};
    // The trailing equations reach into the block row before the last.
    const int64_t neq = order(st), n = 20;
    use_matrix(c, neq);
    std::array<int64_t, lua::WORDS> f{};
    ASSERT_TRUE(make_file(c, false, f.data(), "EXPRT"));
    ASSERT_EQ(daf(RN, f.data(), nullptr), 0);
    Array quiet(RN, n, n), loud(RN, n, n);
    ASSERT_EQ(extract(RN, f.data(), quiet), 0);
    filetest::PrintUnit pr(P::LUPR, 17);
    ipar(P::IPRF) = 0x40 | 0x100 | 0x200;
    const int64_t st_loud = extract(RN, f.data(), loud);
    ipar(P::IPRF) = 0;
    const std::string out = pr.text();
    ASSERT_EQ(st_loud, 0);
    EXPECT_EQ(quiet.w, loud.w);
    std::vector<std::string> texts = {"MATRIX DIAGONAL.", "LOWER TRIANGULAR MATRIX",
                                      "UPPER TRIANGULAR MATRIX"};
    if (st == Storage::Block) texts.push_back("DIAGONAL MATRIX BLOCK");
    for (const std::string& t : texts)
      EXPECT_NE(out.find(t), std::string::npos) << t << "\n" << out;
    close(f.data());
  }
}

void refuse_without_ierror(const int64_t* lua) {
  ipar(P::IERROR) = 0;
  ipar(P::IPRERR) = 3;
  Array arr(CH, 2, 2);
  const int64_t n = 2, lda = 2;
  chdex_(lua, arr.w.data(), &lda, &n);
}

// Without IERROR the refusal of an entered file ends the run with the
// report that names the routine that wrote it and the member to call.
TEST_F(EntryChecks, EnteredFileReportNamesTheWriterAndTheMember) {
  use_matrix({CH, Storage::Profile}, 8);
  std::array<int64_t, lua::WORDS> f{};
  ASSERT_TRUE(make_file({CH, Storage::Profile}, true, f.data(), "CHKREP"));
  const char* writer[] = {"", "ZYKROW", "ZYKCOL", "ZYKPUT"};
  for (int64_t e = 1; e <= 3; ++e) {
    f[lua::ENTRY] = e;
    const std::string pattern = std::string("written by subroutine ") + writer[e] + ".*CHDEX";
    EXPECT_EXIT(refuse_without_ierror(f.data()), testing::ExitedWithCode(255), pattern);
  }
  f[lua::ENTRY] = entry::PLAIN;
  close(f.data());
}

}  // namespace
}  // namespace zyk::extracttest
