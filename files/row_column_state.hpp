// What the start, data and end calls of the row and column entry share: the
// open-entry table and a view of an entry's state block in the pool.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "files/row_column_entry.hpp"
#include "exec/memory/pool.hpp"
#include "zyklua.hpp"
#include "zyknamc.hpp"

namespace zyk::files {

inline int64_t* ipool(int64_t index) { return reinterpret_cast<int64_t*>(pool_word(index)); }
inline double* rpool(int64_t index) { return reinterpret_cast<double*>(pool_word(index)); }

// An entry's state block at integer-pool word POSITION.
struct EntryState {
  int64_t* w;
  int64_t& operator[](int field) const { return w[field]; }
  bool disk = false;
  bool nonsym() const { return w[rcs::SYM] == sym::NONSYMMETRIC; }
  bool columns() const { return w[rcs::ID] == rid::ZYKCOL; }
  int64_t wpv() const { return w[rcs::IDTYPE]; }
  // {D} words per equation: two for cs and cn, one otherwise.
  int64_t dwords() const { return w[rcs::IDTYPE] == dtype::COMPLEX && w[rcs::SYM] != sym::HERMITIAN ? 2 : 1; }
  // Table arrays, 1-based as the file holds them.
  int64_t first(int64_t i) const { return ipool(w[rcs::FIRST])[i - 1]; }
  int64_t seglst(int64_t s) const { return s < 1 ? 0 : ipool(w[rcs::SEGLST])[s - 1]; }
  int64_t segfst(int64_t s) const { return ipool(w[rcs::SEGFST])[s - 1]; }
  int64_t segrec(int64_t s) const { return ipool(w[rcs::SEGREC])[s - 1]; }
  // The first equation the entry fills (the lowered LOWASM).
  int64_t lowasm() const { return seglst(w[rcs::FIRSTSEG] - 1) + 1; }
};

// One open entry: its state block position, the segment-table unit of its
// file, and the lock that serialises its data calls.
struct OpenEntry {
  int64_t key = 0;  // LUA word 18 while the entry is open
  int64_t position = 0;
  int64_t tunit = 0;
  bool disk = false;
  std::mutex serial;
};

// The library-wide open-entry table. L_IPAR and L_TID as the entry keeps
// them (L_TID three words per entry: handle-array bases of the own and the
// crossing part, record count); NIOS and MAXIOS count the asynchronous
// writes in flight over all entries.
struct EntryTable {
  std::mutex lock;  // the table's own words, against lookups from workers
  int64_t nfiles = 0;
  int64_t l_ipar[kMaxEntries] = {};
  int64_t l_tid[3 * kMaxEntries] = {};
  std::shared_ptr<OpenEntry> entries[kMaxEntries];
  int64_t nios = 0;
  int64_t maxios = 4000;
  int64_t write_limit = 0;  // test hook
  int64_t starts = 0;       // entries started so far, the keys of word 18
};
EntryTable& entry_table();

// The data call of row (column) I of the open entry STATE; 0 or 1.
int64_t enter_line(EntryState st, int64_t i, const double* a, int64_t node);

// Waits for every pending write of the open entries, parent only; 0 or 1.
int64_t wait_all_writes();

}  // namespace zyk::files
