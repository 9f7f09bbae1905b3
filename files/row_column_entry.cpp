// Row and column entry: the entry points, the start and the end of an
// entry, and the open-entry table that bounds the writes in flight.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "files/row_column_state.hpp"
#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "exec/memory/entry_region.hpp"
#include "exec/memory/memory_calls.hpp"
#include "exec/threads/threads.hpp"
#include "files/file_calls.hpp"
#include "files/list_checks.hpp"
#include "io/store/file_store.hpp"
#include "exec/text/units.hpp"
#include "zykdat.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"

namespace zyk::files {

EntryTable& entry_table() {
  static EntryTable table;
  return table;
}

int64_t rowcol_open_entries() { return entry_table().nfiles; }
int64_t rowcol_nios() { return entry_table().nios; }
int64_t rowcol_maxios() { return entry_table().maxios; }
void rowcol_set_write_limit(int64_t limit) { entry_table().write_limit = limit; }

namespace {

constexpr int64_t kFreshMaxios = 4000;

int64_t short_region(const EntryRegion& r, int64_t needed) {
  return raise_error(err::MEMORY, {r.first(), r.last(), needed, 1});
}

int64_t read_words(int64_t lu, int64_t word, int64_t mem, int64_t n) {
  if (n <= 0) return 0;
  const double daddr = double(word);
  const int64_t move = 1, wait = 1;
  int64_t handle = 0;
  return zyk__read_(&lu, &daddr, &mem, &n, &move, &handle, &wait);
}

int64_t write_words(int64_t lu, int64_t word, int64_t mem, int64_t n) {
  if (n <= 0) return 0;
  const double daddr = double(word);
  const int64_t wait = 1;
  int64_t handle = 0;
  return zyk__write_(&lu, &daddr, &mem, &n, &handle, &wait);
}

// Writes in flight that the striping code CODE allows: 4000 over queues
// times stripes, less 10.
int64_t write_limit(int64_t code) {
  const int64_t qs = (code / 100 + 1) * ((code % 100) / 10 + 1);
  return kFreshMaxios / qs - 10;
}

// The start call: opens an entry on LUA for routine ID; 0 or 1.
int64_t start_entry(int64_t i, int64_t* lua, int64_t id) {
  EntryTable& tab = entry_table();
  const int64_t node = zyk__mynode_();
  if (node != 0) return raise_error(err::ZYKROW, {6, node});
  if (tab.nfiles >= kMaxEntries) {
    const int64_t lu = ipar(P::LUERR);
    unit_printf(lu, "\n FATAL ERROR IN ZYKROW, ZYKCOL.\n MAXIMUM NUMBER (%5lld) OF CONCURRENT FILES EXCEEDED.\n",
                static_cast<long long>(kMaxEntries));
    return raise_error(err::ZYKROW);
  }
  if (files::check_matrix_list(lua, {3}) != 0) return 1;
  const int64_t neq = lua[lua::NUMEQ], numseg = lua[lua::NUMSEG], mfmat = lua[lua::MFMAT];
  const int64_t isym = lua[lua::ISYM];
  const bool nonsym = isym == sym::NONSYMMETRIC, profile = mfmat == fmt::PROFILE;
  const bool columns = id == rid::ZYKCOL;
  // The segment table tells where the file lies; a table of positive
  // memory kind is read as a disk file.
  const bool memory = files::held_in_memory(lua[lua::TUNIT]);

  // "Segment_Table": state block, entered-row flags, and on disk the
  // arrival list, FIRST and the segment arrays.
  const int64_t table_words =
      memory ? neq + 48 : 3 * neq + 48 + (profile ? 2 : 3) * numseg;
  EntryRegion table(true);
  table.get(table_words, 0, "Segment_Table");
  if (table.words() < table_words) return short_region(table, table_words);
  const int64_t pos = table.first();
  int64_t* w = ipool(pos);
  std::fill_n(w, rcs::DISK_FIELDS, int64_t(0));
  EntryState st{w, !memory};
  w[rcs::REG1] = table.first();
  w[rcs::REG2] = table.last();
  w[rcs::LENRLU] = lua[lua::LENRLU];
  w[rcs::NUMSEG] = numseg;
  w[rcs::NEQ] = neq;
  w[rcs::LENDIA] = lua[lua::LENDIA];
  w[rcs::SYM] = isym;
  w[rcs::IDTYPE] = lua[lua::IDTYPE];
  w[rcs::MFMAT] = mfmat;
  w[rcs::NEQBIO] = lua[lua::NEQBIO];
  w[rcs::IJSTEP] = std::max<int64_t>(lua[lua::IJSTEP], 1);
  w[rcs::ID] = id;
  w[rcs::NEGSTART] = i < 0 ? 1 : 0;
  w[rcs::FLAGS] = pos + rcs::DISK_FIELDS;
  std::fill_n(ipool(w[rcs::FLAGS]), neq, int64_t(0));

  // The own part takes the line itself, the crossing part the mirrored
  // entries: [L] and [U] for rows, swapped for columns of rn and cn.
  const bool swap = nonsym && columns;
  const int64_t own_lu = swap ? lua[lua::UUNIT] : lua[lua::LUNIT];
  const int64_t cross_lu = nonsym ? (swap ? lua[lua::LUNIT] : lua[lua::UUNIT]) : 0;
  const SegTable lay = segtab_layout(neq, numseg, mfmat, isym, memory);
  if (memory) {
    const int64_t t = files::memory_base(lua[lua::TUNIT]);
    w[rcs::FIRST] = t + lay.first - 1;
    w[rcs::SEGLST] = t + lay.seglst - 1;
    w[rcs::SEGFST] = t + lay.segfst - 1;
    w[rcs::SEGREC] = profile ? 0 : t + lay.segrec - 1;
    if (profile) {
      // Profile pointers: CP for [L], UCP for [U].
      const int64_t cp = t + lay.cp - 1, ucp = nonsym ? t + lay.ucp - 1 : 0;
      w[rcs::OWN] = swap ? ucp : cp;
      w[rcs::CROSS] = nonsym ? (swap ? cp : ucp) : 0;
    } else {
      w[rcs::OWN] = files::memory_base(own_lu);
      w[rcs::CROSS] = nonsym ? files::memory_base(cross_lu) : 0;
    }
    w[rcs::DIAG] = files::memory_base(lua[lua::DUNIT]);
  } else {
    w[rcs::OWN] = own_lu;
    w[rcs::CROSS] = cross_lu;
    w[rcs::ARRIVAL] = w[rcs::FLAGS] + neq;
    w[rcs::FIRST] = w[rcs::ARRIVAL] + neq;
    w[rcs::SEGLST] = w[rcs::FIRST] + neq;
    w[rcs::SEGFST] = w[rcs::SEGLST] + numseg;
    w[rcs::SEGREC] = profile ? 0 : w[rcs::SEGFST] + numseg;
    const int64_t tu = lua[lua::TUNIT];
    if (profile) {
      if (read_words(tu, lay.first, w[rcs::FIRST], neq) != 0) return 1;
      if (read_words(tu, lay.seglst, w[rcs::SEGLST], 2 * numseg) != 0) return 1;
    } else if (read_words(tu, 1, w[rcs::FIRST], neq + 3 * numseg) != 0) {
      return 1;
    }
  }

  // LOWASM: the entry starts at the first segment that reaches it.
  int64_t s = 1;
  const int64_t lowasm_in = ipar(P::LOWASM);
  if (lowasm_in >= 2) {
    while (s <= numseg && st.seglst(s) < lowasm_in) ++s;
    if (s > numseg) return raise_error(err::LOWASM, {lowasm_in, neq});
  }
  w[rcs::FIRSTSEG] = s;
  const int64_t lowasm = st.lowasm();
  w[rcs::RECBEFORE] = profile ? s - 1 : st.segrec(s) + st.segfst(s) - 1;

  EntryRegion pointers(true), buffers(false);
  if (!memory) {
    const int64_t r = lua[lua::NUMRLU] - w[rcs::RECBEFORE];
    const int64_t parts = nonsym ? 2 : 1;
    const int64_t ptr_words = 4 * parts * r;
    pointers.get(ptr_words, ipar(P::MAXLMD), "ZYKROW_Pointers");
    if (pointers.words() < ptr_words) return short_region(pointers, ptr_words);
    const bool async = i == 0 && ipar(P::IOSYNC) == 0;
    const int64_t p = r * parts * (async ? 2 : 1);
    const int64_t lenrlu = w[rcs::LENRLU], lendia = w[rcs::LENDIA], sector = ipar(P::LSECTR);
    // NUMNOD 0 counts as one node.
    const int64_t maxlmd = lenrlu * 8 / files::numa_nodes();
    const int64_t u0 = (zyk__maxreg_() - lendia) / std::max<int64_t>(p, 1);
    buffers.get(u0 > lenrlu ? lenrlu * p + lendia : 0, maxlmd, "ZYKROW_Buffers");
    int64_t u = std::min((buffers.words() - lendia) / std::max<int64_t>(p, 1), lenrlu);
    // Whole sectors, except a record shorter than a sector, buffered whole.
    if (u < lenrlu) u = u / std::max<int64_t>(sector, 1) * std::max<int64_t>(sector, 1);
    if (u < std::min(sector, lenrlu) || u < 1)
      return short_region(buffers, lendia + p * std::min(sector, lenrlu));
    w[rcs::SYNC] = async ? 0 : 1;
    w[rcs::NREC] = r;
    w[rcs::PTR1] = pointers.first();
    w[rcs::PTR2] = pointers.last();
    w[rcs::OWN_OFFSET] = pointers.first();
    w[rcs::OWN_HALF] = w[rcs::OWN_OFFSET] + r;
    w[rcs::OWN_FILL] = w[rcs::OWN_HALF] + r;
    w[rcs::OWN_HANDLE] = w[rcs::OWN_FILL] + r;
    if (nonsym) {
      w[rcs::CROSS_OFFSET] = w[rcs::OWN_HANDLE] + r;
      w[rcs::CROSS_HALF] = w[rcs::CROSS_OFFSET] + r;
      w[rcs::CROSS_FILL] = w[rcs::CROSS_HALF] + r;
      w[rcs::CROSS_HANDLE] = w[rcs::CROSS_FILL] + r;
    }
    for (int64_t k = 0; k < r; ++k)
      for (int part = 0; part < parts; ++part) {
        const int base = part == 0 ? rcs::OWN_OFFSET : rcs::CROSS_OFFSET;
        ipool(w[base])[k] = 0;          // word offset in the record
        ipool(w[base + 1])[k] = 0;      // buffer half
        ipool(w[base + 2])[k] = 1;      // fill position
        ipool(w[base + 3])[k] = 0;      // pending write
      }
    w[rcs::BUFLEN] = u;
    w[rcs::STRIDE] = async ? 2 * u : u;
    w[rcs::BUF1] = buffers.first();
    w[rcs::BUF2] = buffers.last();
    w[rcs::DIAG] = buffers.first();
    w[rcs::OWN_BUF] = buffers.first() + lendia;
    w[rcs::CROSS_BUF] = nonsym ? w[rcs::OWN_BUF] + r * w[rcs::STRIDE] : 0;
    w[rcs::SPARSITY] = lua[lua::SPARSITY];
    std::fill_n(rpool(w[rcs::DIAG]), lendia, 0.0);
    // The diagonal below LOWASM keeps what {D} holds: the final write of
    // the whole diagonal takes it along.
    if (lowasm >= 2 &&
        read_words(lua[lua::DUNIT], 1, w[rcs::DIAG], std::min(st.dwords() * (lowasm - 1), lendia)) != 0)
      return 1;
    // Arrival-list words of the symmetric types before LOWASM carry no row.
    std::fill_n(ipool(w[rcs::ARRIVAL]), neq, int64_t(0));
    if (!nonsym) std::fill_n(ipool(w[rcs::ARRIVAL]), lowasm - 1, int64_t(-1));
  }
  w[rcs::COUNT] = nonsym ? 0 : lowasm - 1;

  // Committed: the entry takes the next slot.
  {
    std::lock_guard<std::mutex> guard(tab.lock);
    const int64_t slot = tab.nfiles;
    const int64_t code = nonsym ? lua[lua::IQSV] % 1000 : lua[lua::IQSV];
    zykdat_[dat::IQSV_LAST] = code;
    const int64_t limit = tab.write_limit > 0 ? tab.write_limit : write_limit(code);
    tab.maxios = slot == 0 ? limit : std::min(tab.maxios, limit);
    w[rcs::SLOT] = slot + 1;
    tab.l_ipar[slot] = pos;
    tab.l_tid[3 * slot] = memory ? 0 : w[rcs::OWN_HANDLE];
    tab.l_tid[3 * slot + 1] = memory || !nonsym ? 0 : w[rcs::CROSS_HANDLE];
    tab.l_tid[3 * slot + 2] = memory ? 0 : w[rcs::NREC];
    auto e = std::make_shared<OpenEntry>();
    e->key = entry::ROWCOL_BIAS + ++tab.starts;
    e->position = pos;
    e->tunit = lua[lua::TUNIT];
    e->disk = !memory;
    lua[lua::ENTRY] = e->key;
    tab.entries[slot] = std::move(e);
    tab.nfiles = slot + 1;
  }
  table.keep();
  pointers.keep();
  buffers.keep();
  if (lowasm_in >= 2) ipar(P::LOWASM) = lowasm;
  lua[lua::NEWSEG] = s;
  return 0;
}

// Writes out the rest of every record of one part: the pending half is
// waited for, the current one cleared after its fill position and written,
// then cleared halves until the record is LENRLU words long.
int64_t flush_part(const EntryState& st, int64_t lu, int first_field, int64_t buf0) {
  EntryTable& tab = entry_table();
  int64_t* offset = ipool(st[first_field]);
  int64_t* half = ipool(st[first_field + 1]);
  int64_t* fill = ipool(st[first_field + 2]);
  int64_t* handle = ipool(st[first_field + 3]);
  const int64_t lenrlu = st[rcs::LENRLU], u = st[rcs::BUFLEN];
  for (int64_t k = 0; k < st[rcs::NREC]; ++k) {
    if (handle[k] != 0) {
      if (zyk__wait_(&handle[k]) != 0) return 1;
      handle[k] = 0;
      --tab.nios;
    }
    const int64_t rec = st[rcs::RECBEFORE] + k + 1;
    const int64_t mem = buf0 + k * st[rcs::STRIDE] + half[k] * u;
    while (offset[k] < lenrlu) {
      const int64_t len = std::min(u, lenrlu - offset[k]);
      if (fill[k] <= len) std::fill(rpool(mem) + fill[k] - 1, rpool(mem) + len, 0.0);
      const int64_t wait = 1;
      int64_t h = 0;
      if (zyk__write3_(&lu, &rec, &lenrlu, &offset[k], &mem, &len, &h, &wait) != 0) return 1;
      offset[k] += len;
      fill[k] = 1;
    }
  }
  return 0;
}

// Removes the entry at POS from the table; the later ones move down.
void remove_entry(int64_t pos) {
  EntryTable& tab = entry_table();
  std::lock_guard<std::mutex> guard(tab.lock);
  int64_t k = 0;
  while (k < tab.nfiles && tab.l_ipar[k] != pos) ++k;
  for (; k + 1 < tab.nfiles; ++k) {
    tab.l_ipar[k] = tab.l_ipar[k + 1];
    std::copy_n(tab.l_tid + 3 * (k + 1), 3, tab.l_tid + 3 * k);
    tab.entries[k] = std::move(tab.entries[k + 1]);
    ipool(tab.l_ipar[k])[rcs::SLOT] = k + 1;
  }
  if (k < tab.nfiles) {
    tab.entries[k].reset();
    --tab.nfiles;
  }
  if (tab.nfiles == 0) {
    tab.maxios = kFreshMaxios;
    tab.nios = 0;
  }
}

int64_t end_entry(const EntryState& st, int64_t* lua) {
  const int64_t count = st[rcs::COUNT], neq = st[rcs::NEQ];
  if (count != neq) return raise_error(err::ZYKROW, {4, count});
  if (st.disk) {
    if (flush_part(st, st[rcs::OWN], rcs::OWN_OFFSET, st[rcs::OWN_BUF]) != 0) return 1;
    if (write_words(lua[lua::DUNIT], 1, st[rcs::DIAG], st[rcs::LENDIA]) != 0) return 1;
    if (st.nonsym() && flush_part(st, st[rcs::CROSS], rcs::CROSS_OFFSET, st[rcs::CROSS_BUF]) != 0)
      return 1;
    const SegTable lay = segtab_layout(neq, st[rcs::NUMSEG], st[rcs::MFMAT], st[rcs::SYM], false);
    if (write_words(lua[lua::TUNIT], lay.arrival, st[rcs::ARRIVAL], neq) != 0) return 1;
  }
  const int64_t pos = st[rcs::REG1];
  const bool columns_nonsym = st.columns() && st.nonsym();
  const bool disk = st.disk;
  if (disk) {
    const int64_t b1 = st[rcs::BUF1], b2 = st[rcs::BUF2], p1 = st[rcs::PTR1], p2 = st[rcs::PTR2];
    zyk__retrmd_(&b1, &b2);
    zyk__retimd_(&p1, &p2);
  }
  remove_entry(pos);
  const int64_t r1 = st[rcs::REG1], r2 = st[rcs::REG2];
  zyk__retimd_(&r1, &r2);
  lua[lua::ENTRY] = !disk ? entry::PLAIN : columns_nonsym ? entry::COLUMNS : entry::ROWS;
  return 0;
}

}  // namespace

// The open entry that LUA word 18 names, or null: the word must be the key
// of an entry of the table that belongs to this file.
std::shared_ptr<OpenEntry> find_entry(const int64_t* lua) {
  const int64_t word = lua[lua::ENTRY];
  if (word <= entry::OPEN_ABOVE) return nullptr;
  EntryTable& tab = entry_table();
  std::lock_guard<std::mutex> guard(tab.lock);
  for (int64_t k = 0; k < tab.nfiles; ++k)
    if (tab.entries[k]->key == word && tab.entries[k]->tunit == lua[lua::TUNIT]) return tab.entries[k];
  return nullptr;
}

int64_t rowcol_state_position(const int64_t* lua) {
  const std::shared_ptr<OpenEntry> e = find_entry(lua);
  return e ? e->position : 0;
}

namespace {

void row_column(int64_t i, const double* a, int64_t* lua, int64_t id) {
  if (i <= 0) {
    start_entry(i, lua, id);
    return;
  }
  const int64_t node = zyk__mynode_();
  std::shared_ptr<OpenEntry> e = find_entry(lua);
  // The entry's own order tells a line from the end: the list's NUMEQ is
  // not read again after the start.
  const bool end = i > (e ? ipool(e->position)[rcs::NEQ] : lua[lua::NUMEQ]);
  if (node != 0) {
    if (end) {
      raise_error(err::ZYKROW, {8, node});
      return;
    }
    if (!e || ipool(e->position)[rcs::NEGSTART] != 1) {
      raise_error(err::ZYKROW, {7, node});
      return;
    }
  }
  if (!e) {
    raise_error(err::ZYKROW, {9, node, lua[lua::ENTRY]});
    return;
  }
  // The data calls of one entry run one at a time.
  std::lock_guard<std::mutex> serial(e->serial);
  const EntryState st{ipool(e->position), e->disk};
  if (st[rcs::ID] != id) {
    raise_error(err::ZYKROW, {1, id, st[rcs::ID]});
    return;
  }
  if (end)
    end_entry(st, lua);
  else
    enter_line(st, i, a, node);
}

void entry_point(const int64_t* i, const double* a, int64_t* lua, int64_t id) {
  const RecordCall call(id);
  files::echo({*i, zyk__locrmd_(a), zyk__locimd_(lua)});
  if (startup_state() == 6) {
    raise_error(err::ZYKINI);
    return;
  }
  if (lua == nullptr) {
    files::missing_list({3});
    return;
  }
  row_column(*i, a, lua, id);
}

}  // namespace

int64_t wait_all_writes() {
  EntryTable& tab = entry_table();
  return zyk__rcchk_(tab.l_tid, &tab.nfiles, &tab.nios);
}

}  // namespace zyk::files

using namespace zyk;
using namespace zyk::files;

extern "C" {

void zykrow_(const int64_t* irow, const double* a, int64_t* lua) { entry_point(irow, a, lua, rid::ZYKROW); }
void zykcol_(const int64_t* icol, const double* a, int64_t* lua) { entry_point(icol, a, lua, rid::ZYKCOL); }
void zyk__zykrow_(const int64_t* irow, const double* a, int64_t* lua) {
  entry_point(irow, a, lua, rid::ZYKROW);
}
void zyk__zykcol_(const int64_t* icol, const double* a, int64_t* lua) {
  entry_point(icol, a, lua, rid::ZYKCOL);
}

void zyk__rowcol_(const int64_t* i, const double* a, int64_t* lua, const int64_t* id) {
  row_column(*i, a, lua, *id);
}

int64_t zyk__rcchk_(const int64_t* table, const int64_t* nfiles, int64_t* nios) {
  for (int64_t e = 0; e < *nfiles; ++e) {
    const int64_t r = table[3 * e + 2];
    for (int part = 0; part < 2; ++part) {
      const int64_t base = table[3 * e + part];
      if (base == 0) continue;
      int64_t* handle = ipool(base);
      for (int64_t k = 0; k < r; ++k) {
        if (handle[k] == 0) continue;
        if (zyk__wait_(&handle[k]) != 0) return 1;
        handle[k] = 0;
        --*nios;
      }
    }
  }
  return 0;
}

}  // extern "C"
