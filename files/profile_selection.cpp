// The selection of equations of an element file (zykwf_): the selected
// equations are numbered in reverse order of their last appearance (the
// records walked from the last to the first, each from its last equation),
// the equation lists rewritten with the new numbers and the profile vector
// of the selected problem built.
//
// A part in memory is rewritten in place; a part on disk is read whole into
// the pool when the pool can hold it, else record by record through one
// record buffer. Variable-format records are found by a first forward pass
// over their counts.
#include <algorithm>
#include <optional>

#include "files/element_records.hpp"
#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "exec/memory/pool.hpp"
#include "files/file_calls.hpp"
#include "files/list_checks.hpp"
#include "files/profile_utilities.hpp"
#include "io/records/records.hpp"
#include "io/store/file_store.hpp"
#include "io/store/file_util.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"
#include "zykfil.hpp"
#include "zyklux.hpp"
#include "zyknamc.hpp"

namespace zyk::files {
namespace {

// The integer words of a part held in the pool: the part itself or a copy
// of the whole file. LIMIT is the number of words that may be read.
class PoolWords {
 public:
  PoolWords(int64_t base, int64_t limit, int64_t room) : base_(base), limit_(limit), room_(room) {}
  int64_t count(int64_t addr, int64_t* n) {
    if (addr > limit_) return assembly::record_too_long(addr, limit_);
    *n = word(addr);
    return 0;
  }
  int64_t* load(int64_t addr) {
    const int64_t n = word(addr);
    if (n < 0 || n + 2 > room_) {
      assembly::record_too_long(n + 2, room_);
      return nullptr;
    }
    if (addr + n + 1 > limit_) {
      assembly::record_too_long(addr + n + 1, limit_);
      return nullptr;
    }
    return &word(addr);
  }
  int64_t store(int64_t, const int64_t*) { return 0; }

 private:
  int64_t& word(int64_t addr) { return *reinterpret_cast<int64_t*>(pool_word(base_ + addr - 1)); }
  int64_t base_, limit_, room_;
};

// The records of a part on disk, one at a time through a buffer of ROOM
// words at pool offset BUF, and the unit's sequential buffers when it has
// them.
class UnitWords {
 public:
  UnitWords(int64_t lu, int64_t buf, int64_t room) : lu_(lu), buf_(buf), room_(room) {}
  int64_t count(int64_t addr, int64_t* n) {
    if (read(addr, 1, 0) != 0) return 1;
    *n = at(0);
    return 0;
  }
  int64_t* load(int64_t addr) {
    if (read(addr, 1, 0) != 0) return nullptr;
    const int64_t n = at(0);
    if (n < 0 || n + 2 > room_) {
      assembly::record_too_long(n + 2, room_);
      return nullptr;
    }
    if (read(addr + 1, n + 1, 1) != 0) return nullptr;
    return &at(0);
  }
  int64_t store(int64_t addr, const int64_t* rec) { return write_record(lu_, addr, rec); }

 private:
  int64_t read(int64_t addr, int64_t n, int64_t offset) {
    const double daddr = double(addr);
    return zyk__zykred_(&lu_, &daddr, &at(offset), &n);
  }
  int64_t& at(int64_t i) { return *reinterpret_cast<int64_t*>(pool_word(buf_ + i)); }
  int64_t lu_, buf_, room_;
};

// The state of the selection.
struct Selection {
  int64_t* iflag;
  int64_t neq, numeq;
  int64_t next;  // the next number to give
  int64_t* loweq;
};

// Record K (0-based) of the file: its equations from the last to the
// first receive the numbers of their equations; 0 or 1.
int64_t select_record(Selection& s, int64_t* rec, int64_t k) {
  const int64_t n = rec[0];
  for (int64_t i = n - 1; i >= 0; --i) {
    int64_t& e = rec[2 + i];
    // Entries of no equation stay as they are.
    if (e <= 0) continue;
    if (e > s.neq) return raise_error(err::SUBEQN, {1, k + 1, e, s.neq});
    int64_t& f = s.iflag[e - 1];
    if (f > s.neq || f < -s.neq) f = s.next--;
    e = f;
  }
  settle_record(rec, s.numeq, s.loweq);
  return 0;
}

// The walk over the NUMREC records of list L through the words W; the
// start addresses of variable-format records go to the table at pool
// offset TABLE (one real per record). 0 or 1.
template <class Words>
int64_t select_records(Selection& s, const int64_t* l, Words& w, int64_t room, int64_t table) {
  const int64_t numrec = l[lus::NUMREC];
  const bool fixed = l[lus::FORMAT] == recfmt::FIXED;
  auto* starts = reinterpret_cast<double*>(pool_word(table));
  if (!fixed) {
    int64_t addr = 1;
    for (int64_t k = 0; k < numrec; ++k) {
      starts[k] = double(addr);
      int64_t n = 0;
      if (w.count(addr, &n) != 0) return 1;
      if (n < 0 || n + 2 > room) return assembly::record_too_long(n + 2, room);
      addr += n + 2;
    }
  }
  for (int64_t k = numrec - 1; k >= 0; --k) {
    const int64_t addr = fixed ? k * l[lus::LENI] + 1 : int64_t(starts[k]);
    int64_t* rec = w.load(addr);
    if (rec == nullptr || select_record(s, rec, k) != 0 || w.store(addr, rec) != 0) return 1;
  }
  return 0;
}

// Words the page buffers of unit LU hold are stale after the file was
// written around them: they are marked to be read again at the next
// positioning.
void drop_page_buffers(int64_t lu) {
  const int64_t c = fil_at(fil::MEMKIND, int(lu));
  if (c <= 0) return;
  const io::PageBuffers p(c);
  for (int b = 1; b <= 2; ++b) p.state(b) = -1;
}

// The part on disk read whole into the pool, rewritten there and written
// back; *DONE false (and 0) when the pool cannot hold it.
int64_t select_whole_file(Selection& s, const int64_t* l, int64_t room, int64_t table,
                          bool* done) {
  int64_t lu = l[lus::IUNIT];
  const auto words = int64_t(fr8_at(fr8::HIGHWORD, int(lu)));
  *done = false;
  if (words < 1 || zyk__maxreg_() < words) return 0;
  const PoolRegion whole(true, words, "ZYKWF_LUNSI");
  if (whole.words() < words) return 0;
  *done = true;
  const double one = 1.0;
  const int64_t move = 1, iwait = 1;
  int64_t handle = 0, mem = whole.first();
  if (zyk__read_(&lu, &one, &mem, &words, &move, &handle, &iwait) != 0) return 1;
  PoolWords w(whole.first(), words, room);
  if (select_records(s, l, w, room, table) != 0) return 1;
  mem = whole.first();
  if (zyk__write_(&lu, &one, &mem, &words, &handle, &iwait) != 0) return 1;
  drop_page_buffers(lu);
  return 0;
}

int64_t select_on_disk(Selection& s, const int64_t* l, int64_t room, int64_t table) {
  int64_t lu = l[lus::IUNIT];
  if (zyk__fflush_(&lu) != 0) return 1;
  bool done = false;
  if (select_whole_file(s, l, room, table, &done) != 0) return 1;
  if (!done) {
    if (room < 1) return raise_error(err::SUBZERO, {1, room});
    const PoolRegion buffer(true, room, "LUNSI_BUFFER");
    if (buffer.words() < room) return raise_error(err::MEMORY, {buffer.first(), buffer.last(), room});
    UnitWords w(lu, buffer.first(), room);
    if (select_records(s, l, w, room, table) != 0 || zyk__fflush_(&lu) != 0) return 1;
  }
  // The next sequential transfer starts at the beginning of the file.
  const double one = 1.0;
  const int64_t mode = 1;
  return zyk__zykeek_(&lu, &one, &mode);
}

void select_equations(const int64_t* l, int64_t* iflag, int64_t neq, int64_t* loweq,
                      int64_t* numeq) {
  *numeq = 0;
  if (neq < 1) {
    raise_error(err::NOWORK, {neq});
    return;
  }
  int64_t count = 0;
  for (int64_t i = 0; i < neq; ++i) {
    if (iflag[i] == 0) continue;
    ++count;
    iflag[i] = iflag[i] > 0 ? neq + 1 : -(neq + 1);
  }
  *numeq = count;
  if (count == 0) {
    raise_error(err::NOWORK, {neq});
    return;
  }
  for (int64_t k = 1; k <= count; ++k) loweq[k - 1] = k;
  if (check_submatrix_list(l, {1}) != 0) return;
  const int64_t numrec = l[lus::NUMREC];
  if (numrec <= 0) return;

  Selection s{iflag, neq, count, count, loweq};
  const int64_t room = assembly::longest_integer_record(l);
  std::optional<PoolRegion> starts;
  if (l[lus::FORMAT] != recfmt::FIXED) {
    starts.emplace(false, numrec, "ZYKWF_ADDRESSES");
    if (starts->words() < numrec) {
      raise_error(err::MEMORY, {starts->first(), starts->last(), numrec});
      return;
    }
  }
  const int64_t table = starts ? starts->first() : 0;
  const int64_t lu = l[lus::IUNIT];
  if (held_in_memory(lu)) {
    PoolWords w(memory_base(lu), int64_t(fr8_at(fr8::ALLOCATED, int(lu))), room);
    select_records(s, l, w, room, table);
  } else {
    select_on_disk(s, l, room, table);
  }
}

}  // namespace
}  // namespace zyk::files

using namespace zyk;
using namespace zyk::files;

extern "C" void zykwf_(const int64_t* lus, int64_t* iflag, const int64_t* neq, int64_t* loweq,
                       int64_t* numeq) {
  const UserCall call(rid::ZYKWF);
  echo({index_of(lus), index_of(iflag), *neq, index_of(loweq), *numeq});
  if (lus == nullptr) {
    missing_list({1});
    return;
  }
  select_equations(lus, iflag, *neq, loweq, numeq);
}
