// Row and column entry: a matrix file made by an initialiser receives its
// values one row (zykrow_) or one column (zykcol_) at a time, inside a
// bracket of a start call (I <= 0), one data call per line (1 <= I <= NEQ)
// and an end call (I > NEQ). A file held in memory is filled in place; a
// file on disk through per-record buffers, each record keeping the runs of
// the entered lines in arrival order, zero-filled to LENRLU, and the arrival
// list after the segment table.
#pragma once

#include <cstdint>

#include "zykdefc.h"

extern "C" {
// The internal twins of zykrow_ and zykcol_ (ids 106 and 107, zykdefc.h).
void zyk__zykrow_(const int64_t* irow, const double* a, int64_t* lua);
void zyk__zykcol_(const int64_t* icol, const double* a, int64_t* lua);

// The shared body; ID 106 rows, 107 columns. Failures set NERROR.
void zyk__rowcol_(const int64_t* i, const double* a, int64_t* lua, const int64_t* id);

// Waits for every pending write of every open entry of the open-entry
// table TABLE (three words per entry: integer-pool index of the own part's
// handle array, of the crossing part's (0 none), record count), clears the
// handles and lowers NIOS by their number. 0, or 1 when a wait failed.
int64_t zyk__rcchk_(const int64_t* table, const int64_t* nfiles, int64_t* nios);

// Stores X(1..N) into the dense NB x NB block B: KIND 1 down block column
// (I-1) mod NB from row (J-1) mod NB, KIND 2 along block row (I-1) mod NB
// from column (J-1) mod NB; TRANS other than 1 runs along the other index.
void zyk__rsbrow_(const double* x, const int64_t* n, const int64_t* trans, const int64_t* i,
                  const int64_t* j, const int64_t* kind, const int64_t* nb, const int64_t* ijstep,
                  double* b);
void zyk__csbrow_(const double* x, const int64_t* n, const int64_t* trans, const int64_t* i,
                  const int64_t* j, const int64_t* kind, const int64_t* nb, const int64_t* ijstep,
                  double* b);
}

namespace zyk::files {

// Position (in values, 0-based) of element (R, C), 0-based, of a dense
// NB x NB block laid out by IJSTEP.
int64_t block_position(int64_t r, int64_t c, int64_t nb, int64_t ijstep);

// The fields of an entry's state block, kept at the start of its
// "Segment_Table" region; a file in memory uses the first MEMORY_FIELDS,
// a file on disk all DISK_FIELDS.
namespace rcs {
enum : int {
  REG1, REG2,      // region first and last word
  COUNT,           // rows entered so far
  LENRLU, NUMSEG,
  FIRSTSEG,        // first segment the entry fills
  NEQ, LENDIA, SYM, IDTYPE, MFMAT, NEQBIO, IJSTEP,
  OWN, CROSS,      // unit (disk) or memory base (memory) of the own and the crossing part
  FLAGS,           // base of the entered-row flags
  DIAG,            // base of the diagonal: buffer (disk) or {D} (memory)
  FIRST, SEGFST, SEGREC,
  ID,              // routine id of the start call
  NEGSTART,        // 1 when the start call's I was negative
  ARRIVAL, SEGLST,
  SLOT,
  MEMORY_FIELDS,
  SYNC = MEMORY_FIELDS,  // 1 synchronous single-buffered writes
  NREC,                  // records of the entry
  PTR1,                  // "ZYKROW_Pointers" first word
  OWN_OFFSET, OWN_HALF, OWN_FILL, OWN_HANDLE,
  CROSS_OFFSET, CROSS_HALF, CROSS_FILL, CROSS_HANDLE,
  PTR2,
  BUFLEN,                // U, words of one buffer half
  STRIDE,                // words between the buffers of two records
  BUF1,                  // "ZYKROW_Buffers" first word
  OWN_BUF, CROSS_BUF,
  BUF2,
  RECBEFORE,             // record number before the entry's first record
  SPARSITY,
  DISK_FIELDS
};
static_assert(MEMORY_FIELDS == 25 && DISK_FIELDS == 45);
}  // namespace rcs

// The open-entry table as the tests watch it.
inline constexpr int64_t kMaxEntries = 1024;
int64_t rowcol_open_entries();
int64_t rowcol_nios();
int64_t rowcol_maxios();
// The integer-pool position of the state block of the open entry that
// LUA word 18 names, 0 when it names none.
int64_t rowcol_state_position(const int64_t* lua);
// Test hook: a limit on the writes in flight that replaces the one a start
// computes (0 restores the computed one).
void rowcol_set_write_limit(int64_t limit);

}  // namespace zyk::files
