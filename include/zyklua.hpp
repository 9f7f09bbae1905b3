// The matrix file attribute list LUA and the layout of the segment table.
//
// LUA is 25 64-bit words owned by the calling program and passed back on
// every call; word k here is 0-based (a Fortran caller sees LUA(k+1)). The
// positions are part of the calling interface.
//
// Counting conventions of a matrix file: files are arrays of 8-byte words and
// file addresses are 1-based word numbers; a real value takes one word, a
// complex value two. Record lengths and segment sizes count words, column
// pointers count values (a complex pointer addresses the complex pool).
// Equations, rows and columns count from 1.
#pragma once

#include <cstdint>

namespace zyk {

namespace lua {
inline constexpr int WORDS = 25;
inline constexpr int LUNIT = 0;     // unit of [L]: stored triangle, or L of a nonsymmetric type
inline constexpr int DUNIT = 1;     // unit of the diagonal {D}
inline constexpr int UUNIT = 2;     // unit of [U] (nonsymmetric types), else 0
inline constexpr int TUNIT = 3;     // unit of the segment table T
inline constexpr int LENRLU = 4;    // record length of [L] and [U], words
inline constexpr int NUMSEG = 5;    // profile: segments; block, slab: block columns
inline constexpr int NEWSEG = 6;    // restart point: segments before it are factored
inline constexpr int NUMEQ = 7;     // number of equations N
inline constexpr int LENDIA = 8;    // record length of {D}
inline constexpr int NUMRLU = 9;    // records of [L] (and [U])
inline constexpr int IDTYPE = 10;   // words per value: 1 real, 2 complex
inline constexpr int ISYM = 11;     // symmetry code (sym:: below)
inline constexpr int MFMAT = 12;    // storage format (fmt:: below)
inline constexpr int UNUSED13 = 13; // stored as 0
inline constexpr int LENTAB = 14;   // words of the one segment-table record
inline constexpr int IAVGBW = 15;   // average bandwidth, trunc(sum of heights / N + 1)
inline constexpr int IQSV = 16;     // striping code of [L] (+ 1000 * that of [U])
inline constexpr int LOCATION = 17; // 0 files of the library, 1 the caller's own memory
inline constexpr int ENTRY = 18;    // data-entry state (entry:: below)
inline constexpr int SPARSITY = 19; // 0 profile, 1 full (every column starts at row 1)
inline constexpr int NEQBIO = 20;   // order of a dense block; 0 for profile storage
inline constexpr int NEQBLK = 21;   // compute block size
inline constexpr int IJSTEP = 22;   // stride between the entries of a column in consecutive rows
inline constexpr int INSIDE = 23;   // blocking pattern, never 0
inline constexpr int UNUSED24 = 24; // stored as 0
}  // namespace lua

// Values of LUA word IDTYPE.
namespace dtype {
inline constexpr int64_t REAL = 1, COMPLEX = 2;
}

// Values of LUA word ISYM.
namespace sym {
inline constexpr int64_t SYMMETRIC = 1, NONSYMMETRIC = 2, HERMITIAN = 3;
}

// Values of LUA word MFMAT.
namespace fmt {
inline constexpr int64_t PROFILE = 1, BLOCK = 2, SLAB = 3;
}

// Values of LUA word LOCATION.
namespace location {
inline constexpr int64_t LIBRARY = 0, USER_MEMORY = 1;
}

// Values of LUA word ENTRY. After an entry ended on disk: ROWS for rows (any
// type) or columns of a symmetric or Hermitian type, COLUMNS for columns of a
// nonsymmetric type, WINDOW_UPPER a symmetric window in upper mode,
// WINDOW_LOWER a symmetric window in lower mode or any nonsymmetric window.
// A value above OPEN_ABOVE means an entry is open: for a row or column
// entry ROWCOL_BIAS plus the entry's start number, the key under which the
// library's open-entry table keeps its state block (a pool position may be
// negative, so it is not stored here); for a window entry the first word of
// its region minus 1.
namespace entry {
inline constexpr int64_t PLAIN = 0, ROWS = 1, COLUMNS = 2, WINDOW_UPPER = 3, WINDOW_LOWER = 4;
inline constexpr int64_t OPEN_ABOVE = 4;
inline constexpr int64_t ROWCOL_BIAS = 9;
}  // namespace entry

// Word positions (1-based, in file order) of the arrays of the one record of
// the segment table, 0 for an array the record does not hold, and its length.
struct SegTable {
  int64_t first;    // FIRST(1..N): first stored row of each column
  int64_t cp;       // CP(1..N): profile column pointers of [L]
  int64_t ucp;      // UCP(1..N): profile column pointers of [U], nonsymmetric types
  int64_t seglst;   // SEGLST(1..NUMSEG): last column of each segment / block column
  int64_t segfst;   // SEGFST(1..NUMSEG): first segment / block row reached
  int64_t segrec;   // SEGREC(1..NUMSEG): record base of each block column
  int64_t perm;     // row permutation (1..N), block and slab storage
  int64_t arrival;  // arrival list of a row or column entry (1..N)
  int64_t lentab;   // LENTAB: words of the record
};

// The layout for N equations and NUMSEG segments (block columns) of storage
// format MFMAT and symmetry ISYM. A profile table held in memory has one
// segment and no arrival list; block and slab tables are the same in memory
// and on disk.
constexpr SegTable segtab_layout(int64_t n, int64_t numseg, int64_t mfmat, int64_t isym,
                                 bool in_memory) {
  SegTable t{};
  t.first = 1;
  if (mfmat == fmt::PROFILE) {
    t.cp = n + 1;
    const int64_t pointers = isym == sym::NONSYMMETRIC ? 2 : 1;
    if (pointers == 2) t.ucp = 2 * n + 1;
    t.seglst = (1 + pointers) * n + 1;
    t.segfst = t.seglst + numseg;
    t.lentab = t.segfst + numseg - 1;
    if (!in_memory) {
      t.arrival = t.lentab + 1;
      t.lentab += n;
    }
    return t;
  }
  t.seglst = n + 1;
  t.segfst = t.seglst + numseg;
  t.segrec = t.segfst + numseg;
  t.perm = t.segrec + numseg;
  t.arrival = t.perm + n;
  t.lentab = t.arrival + n - 1;
  return t;
}

// The restart record of a factor on disk: two words of its segment-table
// file right after the LENTAB words of the table (the table keeps its
// layout), written by every factorization (lowered before it writes the
// file, raised at its end and, under IREST, after each block column) and
// kept true by every later call that writes the file: a tag, then the last
// block column (profile: segment) whose records and diagonal are on the
// file (under IREST: have reached the device). A file never factored has
// neither word.
namespace restart_record {
inline constexpr int64_t WORDS = 2;
inline constexpr int64_t TAG = 0x545345522D4B595A;  // the bytes of "ZYK-REST"
}  // namespace restart_record

}  // namespace zyk
