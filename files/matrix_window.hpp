// Window entry into matrix files: the state block of an open entry, the
// worker zyk__putlua_ that zykput_ calls for a matrix file, and the block
// writer zyk__wrtblk_.
#pragma once

#include <cstdint>

extern "C" {
// The matrix-file worker of zykput_: IROW1 <= 0 starts a window entry on
// LUA (JCOL1 >= IROW1 upper mode, else lower mode for the symmetric types),
// 1 <= IROW1 <= NEQ writes rows IROW1..IROWL, columns JCOL1..JCOLL of A
// (leading dimension LDA values), IROW1 > NEQ ends the entry. 0, or 1
// after an error.
int64_t zyk__putlua_(const double* a, const int64_t* lda, const int64_t* irow1,
                     const int64_t* irowl, const int64_t* jcol1, const int64_t* jcoll,
                     int64_t* lua);

// Writes source columns J1..J2 (SRC, leading dimension LDS words), rows
// I1..I2 of each, into the stored NB x NB block that is record IREC of
// LENREC words of LU, at word offset IOFF of the record; I and J are
// equation numbers, their place in the block is (I-1) mod NB and
// (J-1) mod NB. INMEM non-zero: LU is the real-pool word of the file's
// first record and the block is in its IJSTEP layout, KIND 1 storing
// SRC(i, j) at (j, i), KIND 2 at (i, j). On disk the block record is
// column-major with NB values a column, SRC(i, j) at (i, j): one write
// for whole back-to-back columns, else one per column. 0, or the file
// store's failure.
int64_t zyk__wrtblk_(const int64_t* idtype, const double* src, const int64_t* lds,
                     const int64_t* i1, const int64_t* i2, const int64_t* j1, const int64_t* j2,
                     const int64_t* lu, const int64_t* irec, const int64_t* lenrec,
                     const int64_t* ioff, const int64_t* nb, const int64_t* inmem,
                     const int64_t* kind, const int64_t* ijstep);
}

namespace zyk::files {

// The state block of an open window entry: the first WORDS words of its
// integer region "ZYKPUT_Data".
namespace pws {
enum : int {
  REG1, REG2,          // region first and last word
  LENRLU, NUMSEG,
  FIRSTSEG,            // first segment of the entry
  NEQ, LENDIA, SYM, IDTYPE, MFMAT, NEQBIO, IJSTEP,
  LOWER,               // unit (disk) or memory base of the lower part, -1 none
  LOWER_PTR,           // profile in memory: pointer array of the lower part
  UPPER,               // unit or memory base of the upper part, -1 none
  UPPER_PTR,
  FIRST,               // bases of FIRST, SEGLST, SEGFST
  SEGLST, SEGFST,
  SEGREC,              // block and slab: SEGREC; profile on disk: segment of each column
  COLPTR,              // profile on disk: record-relative pointer p(c) of each column
  DIAG,                // {D} base (memory) or "Diagonals" first word (disk)
  SPARSITY,
  DREG1, DREG2,        // "Diagonals" first and last word
  REOPENED,            // 1 when the start reopened [L] (and [U]) from IOTYPE 2
  START_L, START_U,    // units of [L] and [U] at the start
  IOTYPE,              // the caller's IOTYPE
  UPPER_MODE, LOWER_MODE,
  WORDS
};
static_assert(WORDS == 31);
inline constexpr int COLSEG = SEGREC;
}  // namespace pws

// The integer-pool position of the state block of the open window entry
// that LUA word 18 names, 0 when it names none.
int64_t window_state_position(const int64_t* lua);
// Window entries open now.
int64_t open_windows();

// The start of a window entry on a striped disk file with IOLAST 0: every
// record must exist before windows are written into it, so the file is
// zero-filled from word FROM + 1 (or from its high word written, when that
// is further) to the end of its allocation. Nothing for another unit.
// 0, or the file store's failure.
int64_t fill_striped(int64_t lu, int64_t from);

// A disk unit opened with IOTYPE 2 takes the unaligned transfers of window
// calls after its operating-system files are reopened under IOTYPE 0, and
// goes back at the end: LU's files reopened under IOTYPE (0 or 2) with
// IFKEEP 1, contents kept, the parameters restored. FROM the IOTYPE the
// unit must be in force for the reopen to happen. True when it happened.
// Reopens from several threads run one at a time.
bool reopen_unit(int64_t lu, int64_t from, int64_t iotype);

}  // namespace zyk::files
