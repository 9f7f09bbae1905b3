// Creation of a matrix file from a profile: the profile check and sums, the
// storage format and blocking, the segment table built in an in-memory
// scratch table, the placement of the files in memory or on disk (with the
// cut of a profile into segments that fit the memory budget), and the
// reports. One body serves the five data types; rsdi_ .. cndi_ only name
// their member of the family.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "exec/memory/pool.hpp"
#include "files/matrix_init_state.hpp"
#include "files/sizing.hpp"
#include "files/storage.hpp"
#include "io/store/file_store.hpp"
#include "io/store/file_util.hpp"
#include "reports/matrix_reports.hpp"
#include "reports/prtmsg.hpp"
#include "reports/units.hpp"
#include "run/end.hpp"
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
constexpr int64_t kBanners = 1, kTables = 2, kProfileList = 64, kAnalysis = 1024, kDump = 8192;
constexpr int64_t kShowPlacement = 4;  // NUMAPR
constexpr int64_t kPagedProfile = 1;   // NUMAFL

int64_t* table_words(int64_t lu) { return reinterpret_cast<int64_t*>(pool_word(memory_base(lu))); }

// The figures of the profile as given: largest and summed column heights.
struct Heights {
  int64_t h = 0;
  double sum = 0;
  bool full = true;
};

int check_profile(const InitCall& c, Heights& p) {
  if (c.n < 1) return raise_error(2, {0, c.n});
  if (c.full()) {
    p.h = c.n;
    p.sum = double(c.n) * double(c.n + 2) / 2;
    return 0;
  }
  for (int64_t j = 1; j <= c.n; ++j) {
    const int64_t f = c.loweq[j - 1];
    if (f < 1 || f > j) return raise_error(2, {j, f});
    p.h = std::max(p.h, j - f + 1);
    p.sum += double(j - f + 1);
    p.full = p.full && f == 1;
  }
  return 0;
}

// Operations to factor a profile of first rows F: 2 (complex 8) times the
// sum over columns j and rows k = F(j)+1..j of (k + 1 - max(F(j), F(k))),
// the length of the dot product that row k of column j takes.
template <class First>
double factor_ops(int64_t n, int64_t idtype, First f) {
  double ops = 0;
  for (int64_t j = 1; j <= n; ++j) {
    const int64_t fj = f(j);
    for (int64_t k = fj + 1; k <= j; ++k) ops += double(k + 1 - std::max(fj, f(k)));
  }
  return (idtype == dtype::COMPLEX ? 8 : 2) * ops;
}

template <class First>
double storage_mb(int64_t n, int64_t idtype, First f) {
  double s = 0;
  for (int64_t j = 1; j <= n; ++j) s += double(j - f(j) + 1);
  return s * (idtype == dtype::COMPLEX ? 16e-6 : 8e-6);
}

// The profile statistics under IPRI bit 1024: the input profile (all 1 for
// the full marker) against the blocked FIRST.
int64_t profile_statistics(const InitCall& c, const int64_t* first) {
  const int64_t n = c.n, idtype = c.m.idtype;
  zyk__anlpro_(c.loweq, &n, &idtype, &c.m.isym);
  auto input = [&](int64_t j) { return c.full() ? int64_t(1) : c.loweq[j - 1]; };
  auto blocked = [&](int64_t j) { return first[j - 1]; };
  const double in_mb = storage_mb(n, idtype, input), in_ops = factor_ops(n, idtype, input);
  const double blk_mb = storage_mb(n, idtype, blocked), blk_ops = factor_ops(n, idtype, blocked);
  return zyk__prt57_(&in_mb, &in_ops, &blk_mb, &blk_ops);
}

// The segment arrays that the segment-table report prints.
struct SegmentLists {
  const int64_t *seglst, *segfst, *extra;  // extra: SEGREC (block) or words (profile)
};

int64_t creation_reports(const InitCall& c, int64_t h, const SegmentLists& s, const int64_t* first) {
  const int64_t ipri = ipar(P::IPRI);
  if ((ipri & (kBanners | kTables)) && print_box(c, h, 0) != 0) return 1;
  if (ipri & kTables) {
    if (zyk__prt14_(c.lua, s.seglst, s.segfst, s.extra, s.extra, &c.lua[lua::NUMSEG],
                    &c.lua[lua::LENRLU]) != 0)
      return 1;
  }
  if ((ipri & kAnalysis) && profile_statistics(c, first) != 0) return 1;
  if ((ipri & kBanners) && zyk__prt02_() != 0) return 1;
  return 0;
}

// The blocking of the file: NEQBLK, NEQBIO and IJSTEP as the call uses
// them, the block record length and the number of block columns.
struct Blocking {
  int64_t mfmat, inside, nb, nbio, ijstep, lenrlu, nblk;
  bool profile() const { return mfmat == fmt::PROFILE; }
};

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
    unit_printf(lu, " ZYK Parameter MFMAT=3 set for a SLAB matrix which only\n"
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
  if (b.nb < 0) return raise_error(15, {0, 0, 0, c.m.idtype});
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

void clear_unit(int64_t lu, int64_t words) {
  const int64_t one = 1;
  vclr_(reinterpret_cast<double*>(pool_word(memory_base(lu))), &one, &words);
}

// Everything the placement needs besides the call.
struct Layout {
  Blocking b;
  int64_t scratch = 0;  // unit of the scratch segment table
  int64_t lp = 0;       // profile words
  int64_t h = 0, hstored = 0;
  double avg = 0;  // average bandwidth A
  SegTable lay{};
};

// The matrix held in memory: 0 done, 1 error, 2 no room after all (INCORE
// 2 or more: the call goes on to disk).
int hold_in_memory(InitCall& c, Layout& L, int64_t r, int64_t records, NewUnits& scratch,
                   int64_t avail, int64_t need) {
  int64_t* lua = c.lua;
  const int64_t n = c.n;
  NewUnits mem;
  const int64_t lpage = ipar(P::LPAGE);
  {
    const BorrowedParam maxlmd(P::MAXLMD, lpage);
    int64_t lendia = lua[lua::LENDIA];
    zykdat_[dat::IQSV_LAST] = 0;
    bool ok = mem.open(c.name, ftype::DIAG, &lendia, 1, &lua[lua::DUNIT], 5, 0) == 0;
    ipar(P::MAXLMD) = round_up(8 * r / numa_nodes(), lpage);
    int64_t len = r;
    ok = ok && mem.open(c.name, ftype::LOWER, &len, records, &lua[lua::LUNIT], 5, 0) == 0;
    len = r;
    if (c.nonsym())
      ok = ok && mem.open(c.name, ftype::UPPER, &len, records, &lua[lua::UUNIT], 5, 0) == 0;
    if (!ok) {
      if (c.saved.incore() == 1) return raise_error(15, {1, avail, need, 0});
      return 2;
    }
  }
  clear_unit(lua[lua::LUNIT], r * records);
  if (c.nonsym()) clear_unit(lua[lua::UUNIT], r * records);
  lua[lua::IQSV] = 0;
  int64_t* t = table_words(L.scratch);
  if (L.b.profile()) {
    lua[lua::LENRLU] = std::max<int64_t>(L.lp, 1);
    // Column pointers become indices of the real (complex) pool.
    const int64_t pv = c.m.idtype, lbase = memory_base(lua[lua::LUNIT]) / pv;
    const int64_t shift = lbase - 1;
    zyk__segrel_(&n, &shift, t + L.lay.cp - 1);
    if (c.nonsym()) {
      const int64_t ubase = memory_base(lua[lua::UUNIT]) / pv;
      for (int64_t j = 0; j < n; ++j) t[L.lay.ucp - 1 + j] = t[L.lay.cp - 1 + j] - lbase + ubase;
    }
    lua[lua::NUMSEG] = lua[lua::NUMRLU] = 1;
    t[L.lay.seglst - 1] = n;
    t[L.lay.segfst - 1] = 1;
  }
  // The scratch table stays as the file's segment table.
  lua[lua::TUNIT] = L.scratch;
  scratch.commit();
  c.units.adopt(&lua[lua::TUNIT]);
  for (int w : {lua::DUNIT, lua::LUNIT, lua::UUNIT})
    if (lua[w] != 0) c.units.adopt(&lua[w]);
  mem.commit();

  const int64_t datalen[1] = {lua[lua::LENRLU]};
  const SegmentLists s{t + L.lay.seglst - 1, t + L.lay.segfst - 1,
                       L.b.profile() ? datalen : t + L.lay.segrec - 1};
  return creation_reports(c, L.h, s, t + L.lay.first - 1) != 0 ? 1 : 0;
}

// SEGFST(s): one more than the number of segments before s that end before
// the lowest row g that segment s reaches, that is the first segment its
// profile reaches.
void coupled_segments(const int64_t* first, const int64_t* seglst, int64_t numseg,
                      int64_t* segfst) {
  int64_t d = 1;
  for (int64_t s = 0; s < numseg; ++s) {
    const int64_t e = seglst[s];
    const int64_t g = std::min(d, *std::min_element(first + d - 1, first + e));
    segfst[s] = 1 + (std::lower_bound(seglst, seglst + s, g) - seglst);
    d = e + 1;
  }
}

// The segment limit in words: LENSDF, or when it is 0 a quarter of the
// memory a factorization leaves free (at most A^2/4 values, at least 4096
// words); never below the tallest block as stored, in stripe units.
int64_t segment_limit(const InitCall& c, double avg, int64_t hstored, int64_t nb) {
  const int64_t stripe = std::max<int64_t>(ipar(P::NUMSTP) * ipar(P::NUMIOQ) * ipar(P::LSECTR), 1);
  int64_t lensdf = ipar(P::LENSDF);
  if (lensdf == 0) {
    const double share = c.m.idtype == dtype::COMPLEX ? 0.5 : 0.25;
    const int64_t l0 = std::max<int64_t>(4096, int64_t(std::trunc(avg * avg * share)));
    const int64_t one = 1;
    const int64_t f = zyk__maxreg_() - zyk__matest_(&c.n, &c.n, &one, &c.m.idtype, &c.m.isym);
    const int64_t u = f / 4 - stripe;
    lensdf = std::max(stripe, std::min(l0, u));
  }
  return round_up(std::max(lensdf, hstored * nb * c.m.idtype), stripe);
}

// Writes NWORDS words from pool offset MEM to unit LU at file word ADDR.
int64_t write_words(int64_t lu, double addr, int64_t mem, int64_t nwords) {
  int64_t handle = 0;
  const int64_t wait = 1;
  return zyk__write_(&lu, &addr, &mem, &nwords, &handle, &wait);
}

// The matrix on disk: the profile cut into segments, the files opened and
// the segment table written.
int place_on_disk(InitCall& c, Layout& L) {
  int64_t* lua = c.lua;
  const int64_t n = c.n;
  ipar(P::INCORE) = 0;
  int64_t* t = table_words(L.scratch);
  int64_t* first = t + L.lay.first - 1;
  const int64_t pointer_words = (c.nonsym() ? 3 : 2) * n;
  std::unique_ptr<PoolRegion> region;
  int64_t *seglst = nullptr, *segfst = nullptr, *segwds = nullptr;
  if (L.b.profile()) {
    region = std::make_unique<PoolRegion>(true, 3 * n, "Segment_Table");
    if (region->words() < 3 * n)
      return raise_error(15, {1, region->words(), 3 * n, c.m.idtype});
    seglst = reinterpret_cast<int64_t*>(pool_word(region->first()));
    segwds = seglst + 2 * n;
    const int64_t lw = segment_limit(c, L.avg, L.hstored, L.b.nb);
    const int64_t limit = lw / c.m.idtype;
    int64_t numseg = 0;
    if (zyk__locpro_(first, t + L.lay.cp - 1, &n, &L.b.nb, &limit, &c.m.idtype, seglst, segwds,
                     &numseg) != 0)
      return 1;
    const int64_t sector = ipar(P::LSECTR);
    int64_t lenrlu = lw;
    if (numseg == 1) lenrlu = std::max(round_up(segwds[0], sector), sector);
    lua[lua::LENRLU] = std::max<int64_t>(lenrlu, 1);
    lua[lua::NUMSEG] = lua[lua::NUMRLU] = numseg;
    lua[lua::LENTAB] = (c.nonsym() ? 4 : 3) * n + 2 * numseg;
    // SEGFST follows SEGLST, so that both go to the file in one write.
    segfst = seglst + numseg;
    coupled_segments(first, seglst, numseg, segfst);
    // On disk [U] has the structure of [L].
    if (c.nonsym()) std::copy(t + L.lay.cp - 1, t + L.lay.cp - 1 + n, t + L.lay.ucp - 1);
  }

  int64_t lentab = lua[lua::LENTAB], lendia = lua[lua::LENDIA], lenrlu = lua[lua::LENRLU];
  const int64_t records = lua[lua::NUMRLU];
  zykdat_[dat::IQSV_LAST] = 0;
  if (c.units.open(c.name, ftype::SEGTAB, &lentab, 1, &lua[lua::TUNIT], 0, 0) != 0) return 1;
  zykdat_[dat::IQSV_LAST] = 0;
  if (c.units.open(c.name, ftype::DIAG, &lendia, 1, &lua[lua::DUNIT], 0, 0) != 0) return 1;
  lua[lua::LENDIA] = lendia;
  zykdat_[dat::IQSV_LAST] = 0;
  if (c.units.open(c.name, ftype::LOWER, &lenrlu, records, &lua[lua::LUNIT], 0, 0) != 0) return 1;
  lua[lua::IQSV] = zykdat_[dat::IQSV_LAST];
  lua[lua::LENRLU] = lenrlu;
  if (c.nonsym()) {
    int64_t ulen = lua[lua::LENRLU];
    zykdat_[dat::IQSV_LAST] = 0;
    if (c.units.open(c.name, ftype::UPPER, &ulen, records, &lua[lua::UUNIT], 0, 0) != 0) return 1;
    lua[lua::IQSV] += 1000 * zykdat_[dat::IQSV_LAST];
    if (ulen != lua[lua::LENRLU]) return raise_error(6, {ulen, records_of(lua[lua::UUNIT])});
  }
  if (ipar(P::NOOPEN) == 0) {
    const int64_t tlu = lua[lua::TUNIT], mem = memory_base(L.scratch);
    if (L.b.profile()) {
      if (write_words(tlu, 1, mem, pointer_words) != 0) return 1;
      if (write_words(tlu, double(pointer_words + 1), region->first(),
                      2 * lua[lua::NUMSEG]) != 0)
        return 1;
    } else if (write_words(tlu, 1, mem, lua[lua::LENTAB]) != 0) {
      return 1;
    }
    if (zyk__wrtend_(&tlu, c.m.name, 4) != 0) return 1;
  }
  const SegmentLists lists = L.b.profile()
                                 ? SegmentLists{seglst, segfst, segwds}
                                 : SegmentLists{t + L.lay.seglst - 1, t + L.lay.segfst - 1,
                                                t + L.lay.segrec - 1};
  return creation_reports(c, L.h, lists, first) != 0 ? 1 : 0;
}

// The steps of a new matrix file after the reopen check.
int create_matrix_file(InitCall& c) {
  int64_t* lua = c.lua;
  const int64_t n = c.n;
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
    zykend_();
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
    L.lp = profile_pointers(first, n, L.b.nb, L.b.inside, L.b.ijstep, t + L.lay.cp - 1) *
           c.m.idtype;
    if (ipar(P::NUMAFL) & kPagedProfile) L.lp = round_up(L.lp, ipar(P::LPAGE) / 8);
    lua[lua::NUMRLU] = 1;
  } else {
    block_tables(c, L.b, t, L.lay);
  }

  const int64_t r = L.b.profile() ? L.lp : lua[lua::LENRLU];
  const int64_t records = L.b.profile() ? 1 : lua[lua::NUMRLU];
  if (c.saved.incore() >= 1) {
    const int64_t need = (c.nonsym() ? 2 : 1) * r * records + lua[lua::LENDIA] +
                         (ipar(P::NUMAFL) != 0 ? r : 0);
    const int64_t avail = zyk__maxreg_() - 2 * n;
    if (avail >= need) {
      const int st = hold_in_memory(c, L, r, records, scratch, avail, need);
      if (st != 2) return st;
    } else if (c.saved.incore() == 1) {
      return raise_error(15, {1, avail, need, c.m.idtype});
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
  if (ipar(P::NUMAPR) & kShowPlacement) zykcst_("SHOW", "PLACEMENT", 4, 9);
}

}  // namespace zyk::files

using namespace zyk;
using namespace zyk::files;

namespace {
// clang-format off
constexpr InitMember kRS{rid::RSDI, dtype::REAL,    sym::SYMMETRIC,    "RSDI"};
constexpr InitMember kRN{rid::RNDI, dtype::REAL,    sym::NONSYMMETRIC, "RNDI"};
constexpr InitMember kCH{rid::CHDI, dtype::COMPLEX, sym::HERMITIAN,    "CHDI"};
constexpr InitMember kCS{rid::CSDI, dtype::COMPLEX, sym::SYMMETRIC,    "CSDI"};
constexpr InitMember kCN{rid::CNDI, dtype::COMPLEX, sym::NONSYMMETRIC, "CNDI"};
// clang-format on
}  // namespace

extern "C" {

void rsdi_(const int64_t* loweq, const int64_t* neq, const char* name, int64_t* lua,
           size_t namelen) {
  init_matrix_file(kRS, loweq, *neq, name, namelen, lua);
}
void rndi_(const int64_t* loweq, const int64_t* neq, const char* name, int64_t* lua,
           size_t namelen) {
  init_matrix_file(kRN, loweq, *neq, name, namelen, lua);
}
void chdi_(const int64_t* loweq, const int64_t* neq, const char* name, int64_t* lua,
           size_t namelen) {
  init_matrix_file(kCH, loweq, *neq, name, namelen, lua);
}
void csdi_(const int64_t* loweq, const int64_t* neq, const char* name, int64_t* lua,
           size_t namelen) {
  init_matrix_file(kCS, loweq, *neq, name, namelen, lua);
}
void cndi_(const int64_t* loweq, const int64_t* neq, const char* name, int64_t* lua,
           size_t namelen) {
  init_matrix_file(kCN, loweq, *neq, name, namelen, lua);
}

void zykipp_(int64_t* i) { ++*i; }
int64_t zykimm_(int64_t* i) { return --*i; }

}  // extern "C"
