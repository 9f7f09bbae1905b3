// Placement of a new matrix file: in library memory when it fits and the
// caller asked for it, otherwise on disk, where a profile is cut into
// segments that fit the memory budget; and the reports of the creation.
#include <algorithm>
#include <cmath>
#include <memory>

#include "exec/errors/error.hpp"
#include "exec/memory/parallel_clear.hpp"
#include "files/matrix_init_state.hpp"
#include "files/sizing.hpp"
#include "io/store/file_store.hpp"
#include "files/matrix_reports.hpp"
#include "exec/text/prtmsg.hpp"
#include "zyklua.hpp"
#include "zykpool.hpp"

namespace zyk::files {
namespace {

using sizing::BorrowedParam;

// IPRI bit values of the creation reports.
constexpr int64_t kBanners = 1, kTables = 2, kAnalysis = 1024;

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

int64_t creation_reports(const InitCall& c, int64_t h, const SegmentLists& s,
                         const int64_t* first) {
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

// The file held in memory cleared by all CPU tasks, each its slice: the
// pages of a large file come fresh from the system, and their first touch
// (the kernel's fault and clear of every page) on one thread was most of
// the initialisation, 16 to 38 % of the in-core factor that follows for
// files of 2 to 4 GB (n 100000, half-bandwidth 1000, on a loaded machine:
// 0.56 s on one thread, 0.10 s on 15, against a factor of 2.4 s). Task k
// takes the k-th slice, so that the tasks of a NUMA node write about the
// part of the file striped to it first.
void clear_unit(int64_t lu, int64_t words) {
  const int64_t base = memory_base(lu), one = 1;
  zyk__pclr_(&base, &one, &words, reinterpret_cast<double*>(pool_word(0)));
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

// The fewest words of a segment the library chooses itself. Each segment
// costs the factor two rounds of its tasks (the update by the earlier
// segments, then its own factor) and its record requests, some tens of
// microseconds on 15 cores whatever its length (about 18 at half-bandwidth
// 100), so narrow profiles need segments longer than their bandwidth
// squared: at half-bandwidths 8 to 200 (n 200000) segments of 4096 words
// left the out-of-core factor at 0.5-0.8 of the in-core one, segments of
// 65536 words at 0.87-0.92.
constexpr int64_t kMinSegmentWords = 65536;

// F: the memory a factorization of NSEG segments with NRHS right-hand sides
// leaves free for its record buffers.
int64_t buffer_words(const InitCall& c, int64_t nseg, int64_t nrhs) {
  return sizing::free_words() - zyk__matest_(&c.n, &nseg, &nrhs, &c.m.idtype, &c.m.isym);
}

// The segment limit in words: LENSDF, or when it is 0 a quarter of F (at
// most A^2/4 values, at least kMinSegmentWords); never below the tallest
// block as stored, in stripe units.
int64_t segment_limit(const InitCall& c, double avg, int64_t hstored, int64_t nb, int64_t f) {
  const int64_t stripe = std::max<int64_t>(ipar(P::NUMSTP) * ipar(P::NUMIOQ) * ipar(P::LSECTR), 1);
  int64_t lensdf = ipar(P::LENSDF);
  if (lensdf == 0) {
    const double share = c.m.idtype == dtype::COMPLEX ? 0.5 : 0.25;
    const int64_t l0 = std::max<int64_t>(kMinSegmentWords, int64_t(std::trunc(avg * avg * share)));
    const int64_t u = f / 4 - stripe;
    lensdf = std::max(stripe, std::min(l0, u));
  }
  return round_up(std::max(lensdf, hstored * nb * c.m.idtype), stripe);
}

// The factorization of a file of NUMSEG records of LENRLU words needs room
// beside its other regions for the fewest buffers its record pool takes: a
// file it cannot factor is refused here, before any file is written, rather
// than by the factor (error values 1, the words left for the buffers, the
// words they need, IDTYPE). HELD: the words this call holds until it
// returns, which the factor finds free.
int check_buffer_room(const InitCall& c, int64_t lenrlu, int64_t numseg, int64_t held) {
  const int64_t f = buffer_words(c, numseg, 0) + held;
  const int64_t files = c.nonsym() ? 2 : 1;
  const int64_t slots = std::min(sizing::kProfilePoolMinimum, files * numseg);
  const int64_t need = slots * (lenrlu + iopool::kSlotWords);
  if (f >= need) return 0;
  return raise_error(err::MEMORY, {1, f, need, c.m.idtype});
}

// Writes NWORDS words from pool offset MEM to unit LU at file word ADDR.
int64_t write_words(int64_t lu, double addr, int64_t mem, int64_t nwords) {
  int64_t handle = 0;
  const int64_t wait = 1;
  return zyk__write_(&lu, &addr, &mem, &nwords, &handle, &wait);
}

}  // namespace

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
      if (c.saved.incore() == 1) return raise_error(err::MEMORY, {1, avail, need, 0});
      return 2;
    }
  }
  // A sizing trial (NOOPEN) reads no value and closes the file again: its
  // pages are left untouched, so that a trial of a large order costs no
  // time and takes no memory from the machine.
  if (ipar(P::NOOPEN) == 0) {
    clear_unit(lua[lua::LUNIT], r * records);
    if (c.nonsym()) clear_unit(lua[lua::UUNIT], r * records);
  }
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
    if (region->words() < 3 * n) return raise_error(err::MEMORY, {1, region->words(), 3 * n, c.m.idtype});
    seglst = reinterpret_cast<int64_t*>(pool_word(region->first()));
    segwds = seglst + 2 * n;
    const int64_t lw = segment_limit(c, L.avg, L.hstored, L.b.nb, buffer_words(c, n, 1));
    const int64_t limit = lw / c.m.idtype;
    int64_t numseg = 0;
    if (zyk__locpro_(first, t + L.lay.cp - 1, &n, &L.b.nb, &limit, &c.m.idtype, seglst, segwds,
                     &numseg) != 0)
      return 1;
    const int64_t sector = ipar(P::LSECTR);
    int64_t lenrlu = lw;
    if (numseg == 1) lenrlu = std::max(round_up(segwds[0], sector), sector);
    lua[lua::LENRLU] = std::max<int64_t>(lenrlu, 1);
    const int64_t held = region->words() + int64_t(fr8_at(fr8::ALLOCATED, int(L.scratch)));
    if (check_buffer_room(c, lua[lua::LENRLU], numseg, held) != 0) return 1;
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
    if (ulen != lua[lua::LENRLU]) return raise_error(err::OPEN, {ulen, records_of(lua[lua::UUNIT])});
  }
  if (ipar(P::NOOPEN) == 0) {
    const int64_t tlu = lua[lua::TUNIT], mem = memory_base(L.scratch);
    if (L.b.profile()) {
      if (write_words(tlu, 1, mem, pointer_words) != 0) return 1;
      if (write_words(tlu, double(pointer_words + 1), region->first(), 2 * lua[lua::NUMSEG]) != 0)
        return 1;
    } else if (write_words(tlu, 1, mem, lua[lua::LENTAB]) != 0) {
      return 1;
    }
    if (zyk__wrtend_(&tlu, c.m.name, 4) != 0) return 1;
  }
  const SegmentLists lists =
      L.b.profile()
          ? SegmentLists{seglst, segfst, segwds}
          : SegmentLists{t + L.lay.seglst - 1, t + L.lay.segfst - 1, t + L.lay.segrec - 1};
  return creation_reports(c, L.h, lists, first) != 0 ? 1 : 0;
}

}  // namespace zyk::files
