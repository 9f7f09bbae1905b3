// Creation of a matrix file from a profile: the profile check and sums, the
// storage format and blocking, and the segment table built in an in-memory
// scratch table before the files are placed (matrix_init_place.cpp). One
// body serves the five data types; rsdi_ .. cndi_ only name their member of
// the family.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "exec/observers/run_show.hpp"
#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "exec/memory/pool.hpp"
#include "files/block_size.hpp"
#include "files/list_checks.hpp"
#include "files/matrix_init_state.hpp"
#include "files/sizing.hpp"
#include "files/storage.hpp"
#include "io/store/file_store.hpp"
#include "io/store/file_util.hpp"
#include "files/matrix_reports.hpp"
#include "files/window_prints.hpp"
#include "exec/text/prtmsg.hpp"
#include "exec/text/units.hpp"
#include "exec/observers/run_end.hpp"
#include "zykkinds.hpp"
#include "zyklua.hpp"
#include "zyknamc.hpp"

namespace zyk::files {

InitParams::InitParams()
    : neqblk_(ipar(P::NEQBLK)),
      inside_(ipar(P::INSIDE)),
      ijstep_(ipar(P::IJSTEP)),
      lensdf_(ipar(P::LENSDF)),
      neqbio_(ipar(P::NEQBIO)),
      incore_(ipar(P::INCORE)),
      iexist_(ipar(P::IEXIST)),
      maxlmd_(ipar(P::MAXLMD)),
      noopen_(ipar(P::NOOPEN)),
      iqsv_(zykdat_[dat::IQSV_LAST]) {}

InitParams::~InitParams() {
  ipar(P::NEQBLK) = neqblk_;
  ipar(P::INSIDE) = inside_;
  ipar(P::IJSTEP) = ijstep_;
  ipar(P::LENSDF) = lensdf_;
  ipar(P::NEQBIO) = neqbio_;
  ipar(P::INCORE) = incore_;
  ipar(P::IEXIST) = iexist_;
  ipar(P::MAXLMD) = maxlmd_;
  ipar(P::NOOPEN) = noopen_;
  zykdat_[dat::IQSV_LAST] = iqsv_;
}

namespace {

using sizing::BorrowedParam;

// IPRI bit values of the initialisation.
constexpr int64_t kBanners = 1, kTables = 2, kProfileList = 64, kDump = 8192;
constexpr int64_t kShowPlacement = 4;  // NUMAPR
constexpr int64_t kPagedProfile = 1;   // NUMAFL

// The figures of the profile as given: largest and summed column heights.
struct Heights {
  int64_t h = 0;
  double sum = 0;
  bool full = true;
};

int check_profile(const InitCall& c, Heights& p) {
  if (c.full()) {
    p.h = c.n;
    p.sum = double(c.n) * (double(c.n) + 2.0) / 2;
    return 0;
  }
  for (int64_t j = 1; j <= c.n; ++j) {
    const int64_t f = c.loweq[j - 1];
    if (f < 1 || f > j) return raise_error(err::PROFILE, {j, f});
    p.h = std::max(p.h, j - f + 1);
    p.sum += double(j - f + 1);
    p.full = p.full && f == 1;
  }
  return 0;
}

// Error 15 for NEED words wanted where AVAIL could be given, counted in the
// values of the data type IDTYPE (a complex value takes two words), as the
// error report prints them.
int memory_shortfall(int64_t avail, int64_t need, int64_t idtype) {
  const int64_t per = idtype == dtype::COMPLEX ? 2 : 1;
  return raise_error(err::MEMORY, {1, avail / per, sizing::ceil_div(need, per), idtype});
}

// Steps of the storage format, the pattern, the block size and the stride.
int choose_blocking(const InitCall& c, Blocking& b) {
  int64_t* lua = c.lua;
  const int64_t n = c.n;
  b.mfmat = ipar(P::MFMAT);
  if (b.mfmat == 0) {
    b.mfmat = lua[lua::SPARSITY] != 0 ? fmt::BLOCK : fmt::PROFILE;
  } else if (b.mfmat == fmt::SLAB && !c.nonsym()) {
    const int64_t lu = error_unit();
    unit_printf(lu, " Error opening %s matrix.\n",
                c.m.isym == sym::HERMITIAN ? "Hermitian" : "symmetric");
    unit_printf(lu,
                " ZYK Parameter MFMAT=3 set for a SLAB matrix which only\n"
                " applies to full nonsymmetric matrices.\n"
                " Block format MFMAT=2 used instead\n");
    unit_flush(lu);
    b.mfmat = fmt::BLOCK;
  }
  ipar(P::MFMAT) = lua[lua::MFMAT] = b.mfmat;

  b.inside = ipar(P::INSIDE);
  if (b.inside == 0 || ipar(P::MAXGPU) >= 1) b.inside = -1;
  ipar(P::INSIDE) = lua[lua::INSIDE] = b.inside;
  lua[lua::UNUSED24] = 0;

  const int64_t iavgbw = lua[lua::IAVGBW], nrhs = 0, iopt = 1;
  int64_t lround = 0;
  b.lenrlu = 0;
  zyk__zykblk_(&n, &iavgbw, &nrhs, &c.m.idtype, &c.m.isym, &iopt, &b.lenrlu, &lround);
  b.nb = ipar(P::NEQBLK);
  b.nbio = ipar(P::NEQBIO);
  if (b.nb < 0) {
    // No blocking fits: the least any blocking weighed needed, beside what
    // the pool could give.
    const blocking::Shortfall s = blocking::least_need();
    return memory_shortfall(s.avail, s.need, c.m.idtype);
  }
  lua[lua::NEQBLK] = b.nb;
  lua[lua::NEQBIO] = b.profile() ? 0 : b.nbio;
  b.nblk = 1;
  if (!b.profile()) {
    b.nblk = sizing::ceil_div(n, b.nbio);
    lua[lua::LENRLU] = b.lenrlu;
    lua[lua::NUMSEG] = b.nblk;
  }

  // The stride: 1, or whole blocks of NEQBLK (NEQBIO) columns row by row.
  const int64_t neqsub = ipar(P::NEQSUB);
  int64_t ij = ipar(P::IJSTEP);
  if (ij == 0 || ij == 1 || (ij == b.nb && n >= neqsub) || b.inside > 0) {
    ij = 1;
  } else if (b.profile()) {
    ij = b.nb;
  } else {
    const int64_t w = ij > b.nb ? b.nbio : b.nb;
    ij = b.nb >= b.nbio || n < neqsub ? w : 1;
    // Panels of NEQBLK columns fill a record of NEQBIO only when they divide
    // it: a narrower last panel, addressed as a whole one, runs past the
    // record (a NUMA blocking of a given NEQBIO shares it among the tasks
    // unevenly). Such a block is stored by columns.
    if (ij > 1 && ij < b.nbio && b.nbio % ij != 0) ij = 1;
  }
  b.ijstep = ipar(P::IJSTEP) = lua[lua::IJSTEP] = ij;
  return 0;
}

// FIRST from the profile, rounded to whole blocks where the storage keeps
// blocks: h grows to the tallest rounded block, and the result is the
// tallest block as stored (a short last block of profile storage reaches
// row c0 + NEQBLK).
int64_t round_first(const InitCall& c, const Blocking& b, int64_t* first, int64_t& h) {
  const int64_t n = c.n;
  for (int64_t j = 0; j < n; ++j) first[j] = c.full() ? 1 : c.loweq[j];
  int64_t m = 1;
  if (b.profile() && b.inside < 0) m = b.nb;
  if (b.mfmat == fmt::BLOCK) m = b.nbio;
  int64_t stored = h;
  if (m <= 1) return stored;
  for (int64_t c0 = 0; c0 < n; c0 += m) {
    const int64_t e = std::min(c0 + m, n);
    int64_t w = *std::min_element(first + c0, first + e);
    if (b.inside < 0) w = m * ((w - 1) / m) + 1;
    h = std::max(h, e - w + 1);
    stored = std::max(stored, (b.profile() ? c0 + m : e) - w + 1);
    std::fill(first + c0, first + e, w);
  }
  return std::max(stored, h);
}

// The block tables: last equations, first block rows, record bases, and the
// identity as row permutation and arrival list.
void block_tables(const InitCall& c, const Blocking& b, int64_t* t, const SegTable& lay) {
  const int64_t n = c.n;
  int64_t p = 1;
  for (int64_t k = 1; k <= b.nblk; ++k) {
    const int64_t last = std::min(k * b.nbio, n);
    const int64_t fst = (t[lay.first - 1 + last - 1] - 1) / b.nbio + 1;
    t[lay.seglst - 1 + k - 1] = last;
    t[lay.segfst - 1 + k - 1] = fst;
    t[lay.segrec - 1 + k - 1] = p - fst;
    p += k - fst + 1;
  }
  c.lua[lua::NUMRLU] = p - 1;
  for (int64_t j = 1; j <= n; ++j) t[lay.perm - 1 + j - 1] = t[lay.arrival - 1 + j - 1] = j;
}

// The words a file held in memory takes from the pool: the regions of its
// records ([L] and [U]) and of {D}, each rounded up to the pool's unit, so
// that a pool grown by the need less the words available holds them; and
// under NUMA placement the reserve of one record more. A profile keeps the
// reserve only when the placement spreads it over more than one memory
// node: on one node it serves nothing and only sent profiles that fit to
// disk, or failed them under INCORE 1 (an rs profile stored in 397 M words
// asked for 794.6 M). Block and slab files keep it (their factor in memory
// takes a copy of a block beside the file).
int64_t in_memory_words(const InitCall& c, const Blocking& b, int64_t r, int64_t records) {
  const bool reserve = ipar(P::NUMAFL) != 0 && (!b.profile() || numa_nodes() > 1);
  return (c.nonsym() ? 2 : 1) * region_words(r * records) + region_words(c.lua[lua::LENDIA]) +
         (reserve ? r : 0);
}

// What a file held in memory leaves the pool for the work of its factor
// and solve: 2N words, and for a profile the memory estimate of its
// factorization in memory when that is more. With 2N alone a complex
// profile that just fitted factored, but its solve found no room for its
// vector. (Block storage keeps 2N: its reserve of one record more serves
// its factor's copy of a block.)
int64_t work_beside_memory_file(const InitCall& c, const Blocking& b) {
  if (!b.profile()) return 2 * c.n;
  const BorrowedParam incore(P::INCORE, 1);
  const int64_t one = 1, none = 0;
  return std::max(2 * c.n, zyk__matest_(&c.n, &one, &none, &c.m.idtype, &c.m.isym));
}

// The steps of a new matrix file after the reopen check.
int create_matrix_file(InitCall& c) {
  int64_t* lua = c.lua;
  const int64_t n = c.n;
  // An order below 1, or beyond what the tables of any file can hold.
  if (n < 1 || n > kMaxEquations) return raise_error(err::PROFILE, {0, n});
  std::fill(lua, lua + lua::WORDS, 0);
  lua[lua::LENRLU] = ipar(P::LENSDF);
  lua[lua::NUMEQ] = n;
  lua[lua::LENDIA] = c.m.isym == sym::HERMITIAN ? n : c.m.idtype * n;
  lua[lua::IDTYPE] = c.m.idtype;
  lua[lua::ISYM] = c.m.isym;
  lua[lua::MFMAT] = ipar(P::MFMAT);
  lua[lua::NEQBIO] = ipar(P::NEQBIO);
  lua[lua::NEQBLK] = ipar(P::NEQBLK);
  lua[lua::IJSTEP] = ipar(P::IJSTEP);

  if (ipar(P::IPRI) & kDump) {
    // The full marker stands for a profile of ones; no word past it is read.
    std::vector<int64_t> ones;
    const int64_t* profile = c.loweq;
    if (n >= 1 && c.full()) {
      ones.assign(size_t(n), 1);
      profile = ones.data();
    }
    if (zyk__prt58_(profile, &n) != 0) return 1;
    const int64_t id = c.m.id;
    zyk__pop_(&id);
    run_end.zykend();
    end_process(0);
  }

  Heights p;
  if (check_profile(c, p) != 0) return 1;
  rpar(R::ATERMS) = c.nonsym() ? 2 * p.sum - double(n) : p.sum;
  Layout L;
  L.avg = p.sum / double(n) + 1;
  lua[lua::IAVGBW] = int64_t(std::trunc(L.avg));
  lua[lua::SPARSITY] = p.full ? 1 : 0;
  if (choose_blocking(c, L.b) != 0) return 1;

  // The segment table is built in an in-memory scratch table.
  NewUnits scratch;
  int64_t lentab = L.b.profile() ? (c.nonsym() ? 3 : 2) * n + 2 : 3 * n + 3 * L.b.nblk;
  {
    const BorrowedParam maxlmd(P::MAXLMD, ipar(P::LPAGE)), noopen(P::NOOPEN, 0);
    zykdat_[dat::IQSV_LAST] = 0;
    if (scratch.open(c.name, ftype::SEGTAB, &lentab, 1, &L.scratch, 1, 0) != 0) return 1;
  }
  lua[lua::LENTAB] = lentab;
  L.lay = segtab_layout(n, L.b.nblk, L.b.mfmat, c.m.isym, true);
  int64_t* t = table_words(L.scratch);
  int64_t* first = t + L.lay.first - 1;
  L.h = p.h;
  L.hstored = round_first(c, L.b, first, L.h);
  zykdat_[dat::MAX_HBW] = std::max(zykdat_[dat::MAX_HBW], L.h);
  if (ipar(P::IPRI) & kProfileList) {
    const int64_t mode = 2;
    if (zyk__prtpro_(c.full() ? first : c.loweq, first, &n, &mode) != 0) return 1;
  }
  if (L.b.profile()) {
    L.lp =
        profile_pointers(first, n, L.b.nb, L.b.inside, L.b.ijstep, t + L.lay.cp - 1) * c.m.idtype;
    if (ipar(P::NUMAFL) & kPagedProfile) L.lp = round_up(L.lp, ipar(P::LPAGE) / 8);
    lua[lua::NUMRLU] = 1;
  } else {
    block_tables(c, L.b, t, L.lay);
  }

  // A profile of one equation has no word off the diagonal; its record is
  // still one word long, as on disk, so that the units in memory open.
  const int64_t r = L.b.profile() ? std::max<int64_t>(L.lp, 1) : lua[lua::LENRLU];
  const int64_t records = L.b.profile() ? 1 : lua[lua::NUMRLU];
  if (c.saved.incore() >= 1) {
    const int64_t need = in_memory_words(c, L.b, r, records);
    const int64_t avail = zyk__maxreg_() - work_beside_memory_file(c, L.b);
    if (avail >= need) {
      const int st = hold_in_memory(c, L, r, records, scratch, avail, need);
      if (st != 2) return st;
    } else if (c.saved.incore() == 1) {
      return raise_error(err::MEMORY, {1, avail, need, c.m.idtype});
    }
  }
  const int st = place_on_disk(c, L);
  // The scratch table goes whatever NOOPEN says.
  const BorrowedParam noopen(P::NOOPEN, 0);
  if (st == 0) zyk__close_(&L.scratch);
  return st;
}

}  // namespace

void init_matrix_file(const InitMember& m, const int64_t* loweq, int64_t n, const char* name,
                      size_t namelen, int64_t* lua) {
  const UserCall call(m.id);
  const std::string_view nm = name_view(name, int64_t(namelen));
  echo({index_of(loweq), n, int64_t(namelen), index_of(lua)});
  io::set_file_name_field(nm);
  const InitParams saved;
  zykdat_[dat::MAX_NEQ] = std::max(zykdat_[dat::MAX_NEQ], n);
  const int64_t ipri = ipar(P::IPRI);
  if ((ipri & kBanners) && zyk__prt01_() != 0) return;
  if (ipri & kProfileList) {
    const int64_t mode = 1;
    if (zyk__prtpro_(loweq, loweq, &n, &mode) != 0) return;
  }
  if ((ipri & kTables) && zyk__prt13_() != 0) return;

  NewUnits units;
  InitCall c{m, loweq, n, nm, lua, saved, units};
  if (saved.iexist() != 0) {
    const int st = reopen_matrix_file(c);
    if (st == 0) units.commit();
    if (st != 2) return;
  }
  if (create_matrix_file(c) != 0) return;
  units.commit();
  if (ipar(P::NUMAPR) & kShowPlacement) run_show.show("PLACEMENT", 9);
}

}  // namespace zyk::files

using namespace zyk;
using namespace zyk::files;

extern "C" {

// The initialiser of each kind: its routine id, words per value, symmetry
// and its own name in capitals.
#define ZYK_DI(k, K)                                                                                \
  void k##di_(const int64_t* loweq, const int64_t* neq, const char* name, int64_t* lua,             \
              size_t namelen) {                                                                     \
    static constexpr InitMember m{rid::K##DI, kind::k::idtype, kind::k::isym, #K "DI"};             \
    init_matrix_file(m, loweq, *neq, name, namelen, lua);                                           \
  }
ZYK_FOR_EACH_KIND(ZYK_DI)
#undef ZYK_DI

void zykipp_(int64_t* i) { ++*i; }
int64_t zykimm_(int64_t* i) { return --*i; }

}  // extern "C"
