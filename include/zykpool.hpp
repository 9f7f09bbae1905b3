// The control block of the record buffer pools: one block of 32 words of the
// run-time state zykdat_ (words 9650-9681) serves every pool and record
// planner, since only one of them exists at a time. The factor pools and the
// read-only planners use the same words; where their meanings differ both
// are given.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zykdat.hpp"

namespace zyk::iopool {

struct Control {
  int64_t owner;   // routine id of the pool or planner that holds the block, 0 none
  int64_t kstate;  // read-ahead state (the instance's numbering; its last = finished)
  int64_t knext;   // first record of the read-ahead window; planners: column cursor
  int64_t kend;    // last record of the window
  int64_t kcur;    // record cursor of the claim loops; planners: record (row) cursor
  int64_t klow;    // lowest record that the records of the window need
  int64_t kdep;    // record cursor of the dependency reads
  int64_t iscr;    // copies of the plan's flag words
  int64_t iinp;
  int64_t isavea;
  int64_t ifact;
  int64_t input_mode;  // 1 when planned on an input matrix list
  int64_t lul;         // [L] unit; planners: the unit read forward (or first)
  int64_t luu;         // [U] unit (LUL with one unit); planners: the unit read backward
  int64_t nfile;       // units handled, 1 or 2
  int64_t lenrlu;      // record length in 8-byte real words
  int64_t numseg;      // records (segments) or block columns of the file
  int64_t idtype;      // 1 real, 2 complex
  int64_t iseg1;       // first segment to factor; planners: first column or segment read
  int64_t nslot;       // slots of the table
  int64_t nspp;        // segments per pass, the window length
  int64_t lastw1;      // highest record known to be on the file, [L] unit
  int64_t lastw2;      //   and [U] unit
  int64_t narrays;     // slot arrays: 6 with IHOLD (factor pools), 5 (planners)
  int64_t imd1, imd2;  // the pointer region (integer offsets), MD2 < MD1 when none
  int64_t rmd1, rmd2;  // the buffer region as granted (complex offsets for complex data)
  int64_t batch;       // planners: batch of vectors being read ahead (1-based);
                       //   profile factor pool: see behind()
  int64_t nbatch;      //   batches the solve runs
  int64_t iopt;        //   solve option: 0 both directions, 1 backward only, 2 forward only
  int64_t nblkf;       //   block columns (slabs) holding eliminated equations
};

inline constexpr int kControlWords = 32;
// Words a record buffer of a pool takes beside its LENRLU record words:
// one in each of its six slot arrays.
inline constexpr int64_t kSlotWords = 6;
static_assert(sizeof(Control) == 8 * kControlWords);
static_assert(offsetof(Control, narrays) == 8 * 23);
static_assert(offsetof(Control, nblkf) == 8 * 31);
static_assert(dat::IOPOOL_STATE + kControlWords - 1 == 9681);

inline Control& control() { return *reinterpret_cast<Control*>(&zykdat_[dat::IOPOOL_STATE]); }

// What the profile factor pool holds beside the update window, so that the
// driver may leave a pass's writes in flight while it goes on with the next
// pass: 1 (one unit) two passes, 2 (two units) the [L] part of a pass beside
// the [U] part of the next; 0 neither.
inline int64_t& behind() { return control().batch; }

// The read-ahead of the A tiles of the product of vector files holds the
// same block in a layout of its own: the owner word, then its state, and
// two slots in the caller's buffer.
struct TileControl {
  int64_t owner;      // as Control::owner
  int64_t state;      // 1 reading ahead, 2 every pass issued
  int64_t unit;       // unit of A
  int64_t lenrec;     // words per vector of A
  int64_t column;     // first column of the current pass over A
  int64_t nt;         // columns per column tile
  int64_t n;          // columns of the product's window
  int64_t next;       // next vector of A to read
  int64_t x;          // vectors per tile
  int64_t v;          // vectors of A in the window
  int64_t fill;       // slot to fill next, 1 or 2
  int64_t mem[2];     // real index of each slot
  int64_t handle[2];  // handle of the read into each slot, 0 none
  int64_t first[2];   // first vector each slot holds, 0 free
};
static_assert(sizeof(TileControl) <= sizeof(Control));
static_assert(offsetof(TileControl, owner) == offsetof(Control, owner));
static_assert(offsetof(TileControl, state) == offsetof(Control, kstate));
static_assert(offsetof(TileControl, mem) == 8 * 11 && offsetof(TileControl, first) == 8 * 15);

inline TileControl& tile_control() {
  return *reinterpret_cast<TileControl*>(&zykdat_[dat::IOPOOL_STATE]);
}

// The slot arrays in the order the pointer region holds them.
enum Array : int { A_FILE = 0, A_RECORD = 1, A_HANDLE = 2, A_IUSE = 3, A_ADDRESS = 4, A_IHOLD = 5 };

}  // namespace zyk::iopool
