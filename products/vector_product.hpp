// Product of two vector files into a third: C = op(A)B, or D +/- op(A)B as
// IACCUM is positive or negative, over the window of C placed by MMROW,
// MMCOL and MMKA. Nothing needs to fit in memory: an iterative plan shares
// the free memory among A, B and C, keeps whole each operand whose window
// fits and cuts the others into tiles; A's tiles are read ahead while the
// previous one is multiplied. OP is 'N', 'T' or 'C' (OPLEN characters; the
// real member treats 'C' as 'T'). The internal twins of the general file
// multiply: they push no routine and echo nothing. On an error NERROR is
// set and the run ends unless IERROR is set; every return gives back the
// buffers and ends the read-ahead. The multiplies receive the call's
// settings (IJSTEP 1, IALGOR 0, each tile's block side) by argument: no
// parameter word changes, but for a zero ICHUNK with GPUs, which becomes
// NCORES (complex: NCORES div 2) and keeps that value.
#pragma once

#include <cstdint>

extern "C" {
void zyk__rncvvv_(const char* op, const int64_t* a, const int64_t* b, const int64_t* c,
                  const int64_t* d, int64_t oplen);
void zyk__cncvvv_(const char* op, const int64_t* a, const int64_t* b, const int64_t* c,
                  const int64_t* d, int64_t oplen);
}
