// The region table of the memory pool: handing out regions by best fit with
// splitting, taking them back with merging, and the "as required" layout in
// which every region has a mapping of its own.
#include "exec/memory/pool.hpp"

#include <algorithm>
#include <cstring>

#include "exec/errors/error.hpp"
#include "exec/memory/mapping.hpp"
#include "exec/memory/memory_calls.hpp"
#include "exec/memory/memory_report.hpp"
#include "exec/memory/pool_util.hpp"
#include "exec/threads/threads.hpp"
#include "exec/text/units.hpp"

namespace zyk {

RegionRecord ZYKREG[kMaxRegions];

namespace {

using ll = long long;

bool trace_regions() { return (ipar(P::IPRDBG) & 0x200) != 0; }

void print_record(const char* what, int64_t i) {
  const RegionRecord& r = ZYKREG[i];
  const ll k = i;
  unit_printf(kOut, "\n%s %lld\n", what, k);
  unit_printf(kOut,
              "   ZYKREG[%lld].addr.....=%p\n   ZYKREG[%lld].lenalo...=%lld\n"
              "   ZYKREG[%lld].lenreg...=%lld, %lld(bytes)\n   ZYKREG[%lld].md1reg...=%llu\n"
              "   ZYKREG[%lld].md2reg...=%llu\n   ZYKREG[%lld].nodreg...=%lld\n"
              "   ZYKREG[%lld].padreg...=%lld\n   ZYKREG[%lld].stride...=%lld\n"
              "   ZYKREG[%lld].pinned...=%d\n   ZYKREG[%lld].lenalo...=%lld\n"
              "   ZYKREG[%lld].namreg...=%s\n\n",
              k, r.addr, k, ll(r.lenalo), k, ll(r.lenreg), ll(8 * r.lenreg), k,
              (unsigned long long)r.md1reg, k, (unsigned long long)r.md2reg, k, ll(r.nodreg), k,
              ll(r.padreg), k, ll(r.stride), k, r.pinned, k, ll(r.lenalo), k, r.namreg);
}

// The largest free record (lowest index on ties), -1 when none is free.
int64_t largest_free() {
  int64_t best = -1;
  for (int64_t i = 0; i < nreg(); ++i)
    if (ZYKREG[i].lenreg > 0 && (best < 0 || ZYKREG[i].lenreg > ZYKREG[best].lenreg)) best = i;
  return best;
}

// Words one request may still obtain before padding and alignment: what is
// left of MAXMD "as required", else the largest free record.
int64_t available_words() {
  if (as_required()) return ipar(P::MAXMD) - ipar(P::MDUSED);
  const int64_t k = largest_free();
  return k < 0 ? 0 : ZYKREG[k].lenreg;
}

// The words to ask for: LENREQ plus MDPADD, or for LENREQ = 0 the largest
// that fits, rounded up to MALIGN; 0 when nothing can be asked.
int64_t request_words(int64_t lenreq) {
  const int64_t al = malign(), pad = ipar(P::MDPADD);
  int64_t q = 0;
  if (lenreq > 0) {
    q = lenreq + pad;
  } else if (lenreq == 0) {
    q = round_down(available_words() - pad - 2 * al, al);
    if (q <= 0) return 0;
    q += pad;
  }
  return q > 0 ? round_up(q, al) : 0;
}

[[noreturn]] void table_full(RegionLock& lock) {
  unit_printf(kOut, "\nzyk__getreg:%3lld:Maximum number of memory regions exceeded.\n",
              ll(zyk__mynode_()));
  unit_flush(kOut);
  const int64_t next = nreg() + 1;
  lock.release();
  refresh_memory_page();
  fatal_error(err::GETMEM, {next, kMaxRegions});
}

void less_than_requested(int64_t asked, int64_t got) {
  unit_printf(kOut,
              "zyk__getreg:%3lld:Allocated memory less than requested.\n"
              "                Memory requested...(words)=%lld\n"
              "                Memory allocated...(words)=%lld\n",
              ll(zyk__mynode_()), ll(asked), ll(got));
}

// Pool layouts: carves Q words out of the best-fitting free record. Returns
// the allocated record, -1 when nothing is free.
int64_t carve_region(int64_t q, RegionLock& lock) {
  int64_t best = -1;
  for (int64_t i = 0; i < nreg(); ++i) {
    const int64_t len = ZYKREG[i].lenreg;
    if (len >= q && (best < 0 || len < ZYKREG[best].lenreg)) best = i;
  }
  if (best < 0) {
    best = largest_free();
    if (best < 0) return -1;
    less_than_requested(q, ZYKREG[best].lenreg);
    q = ZYKREG[best].lenreg;
  }
  if (trace_regions())
    unit_printf(kOut, "zyk__getreg:%3lld: Region %lld selected:md1=%20lld, md2=%20lld, lenreg=%lld\n",
                ll(zyk__mynode_()), ll(best), ll(ZYKREG[best].md1reg), ll(ZYKREG[best].md2reg),
                ll(ZYKREG[best].lenreg));
  RegionRecord& r = ZYKREG[best];
  const int64_t rest = r.lenreg - q;
  int64_t ireg = best;
  if (rest > 0) {
    if (nreg() >= kMaxRegions) table_full(lock);
    RegionRecord& n = ZYKREG[nreg()];
    n = RegionRecord{};
    if (zykdat_[dat::MDHIGH] == 1) {
      // The allocated part at the high end; the free low part stays put.
      n.md1reg = r.md2reg - q + 1;
      n.md2reg = r.md2reg;
      n.lenreg = -q;
      r.md2reg = n.md1reg - 1;
      r.lenreg = rest;
      ireg = nreg();
    } else {
      n.md1reg = r.md1reg + q;
      n.md2reg = r.md2reg;
      n.lenreg = rest;
      r.md2reg = r.md1reg + q - 1;
      r.lenreg = -q;
    }
    ++nreg();
  } else {
    r.lenreg = -q;
  }
  ZYKREG[ireg].padreg = 0;
  ZYKREG[ireg].nodreg = zyk__mynode_();
  if (ipar(P::MDWHEN) == 2) remap_from_page_file(ireg, ZYKREG[ireg].md1reg, q);
  return ireg;
}

// "As required": maps Q words (one MALIGN more for the alignment of the
// start) as a record of their own. Returns the record, -1 when nothing is left.
int64_t map_own_region(int64_t q, int64_t maxlmd, RegionLock& lock) {
  int64_t ireg = -1;
  for (int64_t i = 1; i < nreg() && ireg < 0; ++i)
    if (ZYKREG[i].lenreg >= 0) ireg = i;
  if (ireg < 0) {
    if (nreg() >= kMaxRegions) table_full(lock);
    ireg = nreg();
  }
  const int64_t al = malign();
  const int64_t left = ipar(P::MAXMD) - ipar(P::MDUSED);
  if (left <= 0) return -1;
  int64_t len = q + al;
  if (len > left) len = round_up(left + ipar(P::MDPADD), al);
  ZYKREG[ireg] = RegionRecord{};
  zyk__mapvas(nullptr, 8 * len, 0, maxlmd, ireg);
  RegionRecord& r = ZYKREG[ireg];
  // The region never takes more than is left of MAXMD: the rounding of the
  // mapping goes to its padding.
  const int64_t got = std::min(-r.lenreg, left);
  if (got <= 0) {  // the alignment took everything: give nothing
    zyk__unmap(ireg);
    r = RegionRecord{};
    return -1;
  }
  if (ireg == nreg()) ++nreg();
  const int64_t words = std::min(got, q);
  if (words < q) less_than_requested(q, words);
  r.padreg = r.lenalo / 8 - words;
  r.lenreg = -words;
  return ireg;
}

// Moves the records in use down to indexes 0, 1, ... in their order. Record
// 0 is never empty while the pool exists, so it keeps the pool's mapping.
void compact() {
  int64_t j = 0;
  for (int64_t i = 0; i < nreg(); ++i) {
    if (ZYKREG[i].lenreg == 0) continue;
    if (i != j) ZYKREG[j] = ZYKREG[i];
    ++j;
  }
  for (int64_t i = j; i < nreg(); ++i) ZYKREG[i] = RegionRecord{};
  nreg() = j;
}

// Pool layouts: the freed record IREG joins its free neighbours. Returns true
// when a merge happened.
bool merge_free(int64_t ireg) {
  bool merged = false;
  int64_t s = ireg;
  const int64_t md1 = ZYKREG[ireg].md1reg;
  for (int64_t k = 0; k < nreg(); ++k) {
    RegionRecord& b = ZYKREG[k];
    if (k != ireg && b.lenreg > 0 && b.md1reg + b.lenreg + b.padreg == md1) {
      b.lenreg += ZYKREG[ireg].lenreg;
      b.md2reg = ZYKREG[ireg].md2reg;
      ZYKREG[ireg] = RegionRecord{};
      s = k;
      merged = true;
      break;
    }
  }
  for (int64_t f = 0; f < nreg(); ++f) {
    RegionRecord& a = ZYKREG[f];
    if (f != s && a.lenreg > 0 && a.md1reg == ZYKREG[s].md2reg + 1) {
      ZYKREG[s].lenreg += a.lenreg + a.padreg;
      ZYKREG[s].md2reg = a.md2reg;
      a = RegionRecord{};
      merged = true;
      break;
    }
  }
  return merged;
}

[[noreturn]] void return_failed(int64_t md1, int64_t md2) {
  refresh_memory_page();
  fatal_error(err::RELMEM, {md1, md2, 0, nreg()});
}

}  // namespace

int64_t region_words(int64_t words) { return words > 0 ? request_words(words) : 0; }

int64_t obtainable_words(int64_t available) {
  const int64_t al = malign();
  const int64_t q = round_down(available - 2 * al - ipar(P::MDPADD), al);
  return q > 0 ? q : 0;
}

bool pool_contains(const void* p, size_t bytes) {
  // The pool exists while its start is set; the region count is another
  // thread's to change and is read only under the lock.
  const uint64_t base = uint64_t(zykdat_[dat::MDADDR]);
  if (base == 0) return false;
  const uint64_t a = reinterpret_cast<uintptr_t>(p), e = a + bytes;
  if (!as_required()) return a >= base && e <= base + 8 * uint64_t(zykdat_[dat::MDSIZE]);
  RegionLock lock;
  for (int64_t i = 0; i < nreg(); ++i) {
    const RegionRecord& r = ZYKREG[i];
    if (r.lenreg >= 0) continue;
    const uint64_t lo = base + 8 * uint64_t(r.md1reg), hi = lo + 8 * uint64_t(-r.lenreg);
    if (a >= lo && e <= hi) return true;
  }
  return false;
}

}  // namespace zyk

using namespace zyk;

extern "C" {

void zyk__getreg(int64_t lenreq, int64_t* md1, int64_t* md2, int64_t maxlmd, const char* name,
                 int64_t lename) {
  if (trace_regions()) {
    unit_printf(kOut,
                "\n\nNew memory region being requested.\nzyk__getreg:%3lld:(lenreq(words)=%lld\n"
                " md1_ptr=%llu,\n md2_ptr=%llu,\n maxlmd(bytes)=%lld\n name=%.*s\nlename=%lld)\n",
                ll(zyk__mynode_()), ll(lenreq), (unsigned long long)(uintptr_t)md1,
                (unsigned long long)(uintptr_t)md2, ll(maxlmd), int(std::max<int64_t>(lename, 0)),
                name ? name : "", ll(lename));
    unit_flush(kOut);
  }
  *md1 = 1;
  *md2 = 0;
  RegionLock lock;
  if (nreg() == 0) return;
  const int64_t q = request_words(lenreq);
  if (q <= 0) return;
  const int64_t ireg = as_required() ? map_own_region(q, maxlmd, lock) : carve_region(q, lock);
  if (ireg < 0) return;
  RegionRecord& r = ZYKREG[ireg];
  r.md2reg = r.md1reg - r.lenreg - 1;
  *md1 = r.md1reg;
  *md2 = r.md2reg;
  set_region_name(r, name, lename);
  if (zykdat_[dat::MDLIB] == 0) ipar(P::MDUSED) -= r.lenreg;
  if (trace_regions()) print_record("zyk__getreg allocated memory region", ireg);
  refresh_memory_page();
}

void zyk__retreg(int64_t md1, int64_t md2) {
  const ll me = zyk__mynode_();
  // The table, its count included, is read only under the lock: another
  // thread may be carving a region meanwhile.
  RegionLock lock;
  if (nreg() == 0) {
    unit_printf(kOut, "\nzyk__retreg:%3lld:No memory regions allocated.\n", me);
    lock.release();
    return_failed(md1, md2);
  }
  // "As required" record 0 is the reference page that fixes the bases; it is
  // never a caller's region.
  int64_t ireg = -1;
  for (int64_t i = as_required() ? 1 : 0; i < nreg() && ireg < 0; ++i)
    if (ZYKREG[i].lenreg < 0 && ZYKREG[i].md1reg == md1) ireg = i;
  if (ireg < 0) {
    unit_printf(kOut,
                "\nzyk__retreg:%3lld:Region not found\n"
                "                Starting memory address...=%lld\n"
                "                Ending   memory address...=%lld\n"
                "                ZYKCOM.malign.............=%lld\n",
                me, ll(md1), ll(md2), ll(ipar(P::MALIGN)));
    lock.release();
    return_failed(md1, md2);
  }
  RegionRecord& r = ZYKREG[ireg];
  if (r.md2reg != md2) {
    // The caller may give the end it asked for, before the typed requests
    // rounded the length up to even and the table rounded it to MALIGN.
    const int64_t rounded = md1 + round_up(round_up(md2 - md1 + 1, 2), malign()) - 1;
    if (r.md2reg != rounded) {
      const ll k = ireg;
      unit_printf(kOut,
                  " zyk__retreg: Ending addresses do not match.\n"
                  "    Memory region number................=%lld\n"
                  "    Starting address ZYKREG[%3lld].md1reg.=%lld\n"
                  "    Ending address   ZYKREG[%3lld].md2reg.=%lld\n"
                  "    Length................................=%lld\n"
                  "    Ending address on call lrmd2........=%lld\n"
                  "    Difference ZYKREG[%3lld].md2reg-lrmd2.=%lld\n"
                  "    lrmd2 Rounded up to...................=%lld\n"
                  "    Difference ZYKREG[%3lld].md2reg-lrmd2.=%lld\n",
                  k, k, ll(r.md1reg), k, ll(r.md2reg), ll(-r.lenreg), ll(md2), k, ll(r.md2reg - md2),
                  ll(rounded), k, ll(r.md2reg - rounded));
      lock.release();
      return_failed(md1, md2);
    }
  }
  const int64_t words = -r.lenreg;
  if (zykdat_[dat::MDLIB] == 0) {
    ipar(P::MDUSED) -= words;
    if (trace_regions())
      unit_printf(kOut, "zyk__retreg:%3lld: Region %lld requested by USER decreased MDUSED by %lld to %lld\n",
                  me, ll(ireg), ll(words), ll(ipar(P::MDUSED)));
  } else if (trace_regions()) {
    unit_printf(kOut, "zyk__retreg:%3lld: Region %lld requested by ZYK did not decrease MDUSED=%lld\n", me,
                ll(ireg), ll(ipar(P::MDUSED)));
  }
  if (as_required()) {
    if (trace_regions()) {
      print_record("zyk__retreg deallocated memory region", ireg);
      unit_printf(kOut, "zyk__retreg calling zyk__unmap(%lld)\n", ll(ireg));
    }
    zyk__unmap(ireg);
    r = RegionRecord{};
    compact();
  } else {
    r.lenreg = words;
    r.padreg = 0;
    r.stride = 0;
    std::memset(r.namreg, 0, sizeof r.namreg);
    if (merge_free(ireg)) compact();
  }
  if (trace_regions()) unit_printf(kOut, "zyk__retreg:%3lld:After deallocation:\n", me);
  refresh_memory_page();
  lock.release();
  if (trace_regions()) {
    const int64_t text = 0;
    zyk__memreg_(&text);
  }
}

int64_t zyk__maxreg_() {
  RegionLock lock;
  return obtainable_words(available_words());
}

void zyk__getmmd_(const int64_t* n) {
  if (*n < 1 || ipar(P::MDWHEN) == 1) return;
  const int64_t mdinit = ipar(P::MDINIT), high = zykdat_[dat::MDHIGH], lib = zykdat_[dat::MDLIB];
  ipar(P::MDINIT) = 0;
  zykdat_[dat::MDHIGH] = 1;
  zykdat_[dat::MDLIB] = 1;
  static constexpr char kName[] = "Removed by MAXMD";
  const int64_t stripe = ipar(P::IPGSIZ), len = sizeof kName - 1;
  int64_t md1 = 1, md2 = 0;
  zyk__getrmd_(n, &md1, &md2, &stripe, kName, &len);
  // Nothing given leaves no region to give back later.
  zykdat_[dat::MMDFIRST] = md2 >= md1 ? md1 : 0;
  zykdat_[dat::MMDLAST] = md2 >= md1 ? md2 : 0;
  ipar(P::MDINIT) = mdinit;
  zykdat_[dat::MDHIGH] = high;
  zykdat_[dat::MDLIB] = lib;
}

void zyk__retmmd_() {
  if (zykdat_[dat::MMDFIRST] <= 0 || ipar(P::MDWHEN) == 1) return;
  const int64_t mdinit = ipar(P::MDINIT), lib = zykdat_[dat::MDLIB];
  zykdat_[dat::MDLIB] = 1;
  ipar(P::MDINIT) = 0;
  const int64_t md1 = zykdat_[dat::MMDFIRST], md2 = zykdat_[dat::MMDLAST];
  zyk__retrmd_(&md1, &md2);
  zykdat_[dat::MMDFIRST] = 0;
  zykdat_[dat::MMDLAST] = 0;
  ipar(P::MDINIT) = mdinit;
  zykdat_[dat::MDLIB] = lib;
}

void zyk__zykptr_(int64_t* addr) { *addr = zykmem_[mem::IBASE]; }

}  // extern "C"
