// The record buffer pool of the profile factorization (pools/record_pool.hpp
// is the component). Each entry returns 0, or 1 with NERROR set.
#pragma once

#include <cstdint>

extern "C" {
// Plans the pool for a profile factorization and starts its read-ahead.
// NSPP (out) segments per pass; ISEG1 first segment to factor; bit 0 of
// ISCR: one scratch record; of IINP: input matrices LUAI are given; of
// ISAVEA: the assembled matrix is written to LUAO; of IFACT: the matrix is
// factored into LUF; of IRHS: right-hand sides are reduced while factoring,
// so that the factored segments below ISEG1 are read first. LOWSEG(s): the
// lowest segment that segment s reaches.
int64_t zyk__iopaf1_(int64_t* nspp, const int64_t* iseg1, const int64_t* iscr, const int64_t* iinp,
                     const int64_t* luai, const int64_t* isavea, const int64_t* luao,
                     const int64_t* ifact, const int64_t* luf, const int64_t* lowseg,
                     const int64_t* irhs);
// One request by the code OP (OPLEN characters): "A" the buffer claimed for
// record IREC of unit LU (0, 0: the scratch buffer), "R" the same after its
// read, "F" the buffer ADDR now holds (LU, IREC) and its hold is released,
// "W.." start writing buffer ADDR as record IREC of LU ("WF": the earlier
// written buffers are released; "WN": the earlier writes are left in flight
// and the buffer stays held until its own "F", which waits for its write),
// "S.." wait for the pending writes ("SF": and release them), "E" end all
// writes; any other code only moves the read-ahead. When zyk::iopool::behind()
// is set after the plan the driver may write the L part of a pass with "WN":
// one unit, its buffers released with "F" at the end of the next pass; two
// units, its writes ended by the first "WF" of the next pass's U part.
int64_t zyk__iopaf2_(const char* op, const int64_t* lu, const int64_t* irec, int64_t* addr,
                     const int64_t* lowseg, int64_t oplen);
// Waits for what is still in flight and returns the regions.
int64_t zyk__iopaf3_();

// The pool of the block factorization: records are blocks, block (t, s)
// being record RECOFF(s) + t; FIRSTBLK(s) the first stored block row of
// block column s. IBLK1 first block column to factor, IBLKE last block row
// with eliminated equations; the flags as for the profile pool. Requests as
// for the profile pool; a write code whose third letter is "D" (one unit)
// marks an off-diagonal block that is written again later.
int64_t zyk__iobaf1_(const int64_t* iblk1, const int64_t* iblke, const int64_t* iscr,
                     const int64_t* iinp, const int64_t* luai, const int64_t* isavea,
                     const int64_t* luao, const int64_t* ifact, const int64_t* luf,
                     const int64_t* firstblk, const int64_t* recoff, const int64_t* irhs);
int64_t zyk__iobaf2_(const char* op, const int64_t* lu, const int64_t* irec, int64_t* addr,
                     const int64_t* firstblk, const int64_t* recoff, int64_t oplen);
int64_t zyk__iobaf3_();

// The pool of the slab factorization (rn, cn with partial pivoting): block
// row i of slab s is record i + RECOFF(s) of the [U] unit when i < s, record
// s + RECOFF(i) of the [L] unit when i >= s; both units of LUF are always
// handled. ISEG1 first slab to factor, IBLKE last slab with eliminated
// equations, bit 0 of ISCR one scratch record, of IRHS right-hand sides
// reduced while factoring (the slabs before ISEG1 are read first). IKEEP
// (out): the whole slabs of blocks the pool keeps besides three buffers, 0
// for a factor file in memory; from 2 on the driver keeps its written [L]
// blocks in the pool. Requests as for the profile pool.
int64_t zyk__iosaf1_(const int64_t* iseg1, const int64_t* iblke, const int64_t* iscr,
                     const int64_t* luf, const int64_t* recoff, const int64_t* irhs,
                     int64_t* ikeep);
int64_t zyk__iosaf2_(const char* op, const int64_t* lu, const int64_t* irec, int64_t* addr,
                     const int64_t* recoff, int64_t oplen);
int64_t zyk__iosaf3_();
}

namespace zyk::iopool {
// The block pool: waits for the write in flight from the buffer at ADDR
// (an off-diagonal block written with "WFD" before the diagonal phase
// changes it), leaving the other writes in flight. 0, or 1 with NERROR set.
int64_t block_write_done(int64_t addr);
}  // namespace zyk::iopool
