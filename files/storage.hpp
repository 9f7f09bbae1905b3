// Where the values of a matrix file lie: the profile layout and its
// segmentation, the relocation of column pointers, and the locators of dense
// blocks and of slab pieces held in memory. Tables are 1-based in the
// arguments' sense (FIRST(j) is first[j - 1]); every argument of the C entry
// points is passed by reference.
#pragma once

#include <cstdint>

extern "C" {

// Cuts a profile into segments of whole columns (whole blocks of NB columns
// when NB > 1) that hold at most LIMIT values each. CP comes in counted over
// the whole profile and leaves relative to the segment holding each column.
// Out: NUMSEG, SEGLST(1..NUMSEG) last columns, SEGWDS(1..NUMSEG) words of each
// segment. Reads INSIDE and IJSTEP. Returns 0, or 1 after error 15 when one
// column (block) alone exceeds LIMIT and IERROR is set.
int64_t zyk__locpro_(const int64_t* first, int64_t* cp, const int64_t* n, const int64_t* nb,
                     const int64_t* limit, const int64_t* idtype, int64_t* seglst,
                     int64_t* segwds, int64_t* numseg);

// ARRAY(i) += OFFSET for i = 1..N.
void zyk__segrel_(const int64_t* n, const int64_t* offset, int64_t* array);

// Column offsets of a dense block of N columns and LD rows, first row
// FIRSTROW, stored from position BASE with stride STEP: value (r, c) lies at
// OFFS(c) + r * STEP.
void zyk__locblk_(const int64_t* n, const int64_t* ld, const int64_t* firstrow,
                  const int64_t* step, const int64_t* base, int64_t* offs);

// Places of the piece of rows I1..I2 of slabs 1..SLAST held in memory: value
// (i, j) lies at CP(j) + ROWTAB(i - I1 + 1, TABIDX(j)). Slabs before KFIRST
// are factored, the others are being built. Reads NEQBIO, NEQBLK, IJSTEP.
void zyk__locslb_(const int64_t* i1, const int64_t* i2, const int64_t* n, const int64_t* idtype,
                  const int64_t* slast, const int64_t* kfirst, const int64_t* segoff,
                  const int64_t* perm, int64_t* cp, int64_t* rowtab, int64_t* tabidx);
}

namespace zyk {

// Builds the profile column pointers CP(1..N) from FIRST(1..N) for the
// blocking NB, INSIDE and IJSTEP (1 or NB): value (r, j) lies at
// CP(j) + r * IJSTEP, positions counted in values from 1 over the whole
// profile. Returns the number of values the profile holds. With IJSTEP = NB
// the columns of one block must share their FIRST (the initialiser rounds
// them to the block).
int64_t profile_pointers(const int64_t* first, int64_t n, int64_t nb, int64_t inside,
                         int64_t ijstep, int64_t* cp);

}  // namespace zyk
