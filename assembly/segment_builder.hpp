// The segment builders: put the values of one piece of a matrix (a run of
// profile segments, one block, one slab) into the memory pool just before it
// is factored. The piece is coefficient x each stored input in list order,
// then (slab storage) the diagonal, then the element contributions, then the
// registered block routines or a built-in test matrix; after it the builder
// prints it as asked, counts its zeros into AZEROS and widens
// DIAMIN/DIAMAX over the diagonal it assembled.
//
// One builder per type, the same 33 arguments by reference:
//  1 LUT     unit of the target part
//  2 LUAI    attribute lists of the inputs, 25 words apart
//  3 COEF    coefficients (reals; pairs for cs and cn)
//  4 NUMAT   number of inputs
//  5 LISTS   entry lists of the inputs, LDLIST words each
//  6 IPERM   slab row permutation (0 otherwise)
//  7 ROWTAB  8 TABIDX  9 LIDX: slab tables
// 10 NSEG1  11 NSEG2   first and last segment (block column) of the piece
// 12 ISEGA  first segment assembled
// 13 IRECU  14 IRECL   block / slab record numbers on the inputs
// 15 LENRLU record length in words
// 16 SEGOFF pool word offsets of the records of the piece
// 17 NSUB 18 LUS 19 IBUF 20 RBUF: element files and their buffers
// 21 KBUF   pool word offset of a buffer of one record
// 22 IRBEG 23 IREND 24 RADDR 25 IADDR: the piece's element records
// 26 IUSER  bit 1: values from the block routines or a test matrix
// 27 FIRST  28 CP  29 SEGLST: the layout; entry (i, j) at T + CP(j) + IJSTEP*i
// 30 IROW1  31 IROW2  rows held for the piece
// 32 LDLIST words per entry list, the number of equations
// 33 D      the diagonal
// Result 0 when the piece is complete; 1 when a read, a wait, a print, an
// element or a block request failed with IERROR set (the statistics are then
// untouched), or an input does not match the target (error 18: an entry
// still open, an entry list naming a line twice, a record shorter than its
// walk, a slab file's entered records in a block build).
// Every return pops the builder's routine-stack entry.
#pragma once

#include <cstdint>

extern "C" {
#define ZYK_SEGMENT_BUILDER(name)                                                             \
  int64_t name(const int64_t* lut, const int64_t* luai, const double* coef,                  \
               const int64_t* numat, const int64_t* lists, const int64_t* iperm,             \
               int64_t* rowtab, int64_t* tabidx, int64_t* lidx, const int64_t* nseg1,        \
               const int64_t* nseg2, const int64_t* isega, const int64_t* irecu,             \
               const int64_t* irecl, const int64_t* lenrlu, const int64_t* segoff,           \
               const int64_t* nsub, const int64_t* lus, const int64_t* ibuf,                 \
               const int64_t* rbuf, const int64_t* kbuf, const int64_t* irbeg,               \
               const int64_t* irend, const double* raddr, const double* iaddr,               \
               const int64_t* iuser, const int64_t* first, int64_t* cp, const int64_t* seglst, \
               const int64_t* irow1, const int64_t* irow2, const int64_t* ldlist, double* d);
ZYK_SEGMENT_BUILDER(zyk__rscdat_)
ZYK_SEGMENT_BUILDER(zyk__rncdat_)
ZYK_SEGMENT_BUILDER(zyk__chcdat_)
ZYK_SEGMENT_BUILDER(zyk__cscdat_)
ZYK_SEGMENT_BUILDER(zyk__cncdat_)
#undef ZYK_SEGMENT_BUILDER
}
