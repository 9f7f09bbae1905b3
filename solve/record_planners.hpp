// The record planners of the solves and extractions: read-only instances of
// the record buffer pool (pools/record_pool.hpp). Entry 1 plans the pool
// and starts the read-ahead, entry 2 serves one request by the first letter
// of OP (R: the record's buffer, after its read; F: done with the buffer at
// ADDR, which the read-ahead may now reuse; anything else only moves the
// read-ahead), entry 3 returns the regions. ADDR is an 8-byte real index
// from the pool's real base. Each returns 0, or 1 with NERROR set.
//
// LUA is the factored file's attribute list, NBATCH the batches of vectors
// of the solve, IOPT its option (0 both phases, 1 back substitution only, 2
// forward reduction only), NBLKF the block columns (slabs) holding
// eliminated equations, ISEGX the first segment or block column extracted,
// FIRSTBLK and RECOFF the block tables of the file (record RECOFF(c) + i is
// block row i of block column c).
#pragma once

#include <cstdint>

extern "C" {
// Profile solve: segments 1..NUMSEG forward, then NUMSEG..1 backward, per batch.
int64_t zyk__iops1_(const int64_t* lua, const int64_t* nbatch, const int64_t* iopt);
int64_t zyk__iops2_(const char* op, const int64_t* lu, const int64_t* irec, int64_t* addr,
                    int64_t oplen);
int64_t zyk__iops3_();

// Block solve: block columns from the one holding LOWRHS forward, block rows
// from NBLKF backward.
int64_t zyk__iobs1_(const int64_t* lua, const int64_t* firstblk, const int64_t* recoff,
                    const int64_t* nblkf, const int64_t* nbatch, const int64_t* iopt);
int64_t zyk__iobs2_(const char* op, const int64_t* lu, const int64_t* irec, int64_t* addr,
                    const int64_t* firstblk, const int64_t* recoff, int64_t oplen);
int64_t zyk__iobs3_();

// Slab solve: slab rows of [L] forward, block rows of [U] backward.
int64_t zyk__ioss1_(const int64_t* lua, const int64_t* firstblk, const int64_t* recoff,
                    const int64_t* nblkf, const int64_t* nbatch, const int64_t* iopt);
int64_t zyk__ioss2_(const char* op, const int64_t* lu, const int64_t* irec, int64_t* addr,
                    const int64_t* firstblk, const int64_t* recoff, int64_t oplen);
int64_t zyk__ioss3_();

// Profile extraction: segments ISEGX..NUMSEG of [L], then of [U].
int64_t zyk__iopex1_(const int64_t* lua, const int64_t* isegx);
int64_t zyk__iopex2_(const char* op, const int64_t* lu, const int64_t* irec, int64_t* addr,
                     int64_t oplen);
int64_t zyk__iopex3_();

// Block extraction: the blocks of the trailing block columns from ISEGX, of
// [L], then of [U].
int64_t zyk__iobex1_(const int64_t* lua, const int64_t* firstblk, const int64_t* recoff,
                     const int64_t* isegx);
int64_t zyk__iobex2_(const char* op, const int64_t* lu, const int64_t* irec, int64_t* addr,
                     const int64_t* firstblk, const int64_t* recoff, int64_t oplen);
int64_t zyk__iobex3_();
}

namespace zyk::iopool {
// zyk__iops1_ with the forward reads from segment FIRST on: the segments
// before it end above LOWRHS, and the forward reduction never asks for them
// (segment NUMSEG + 1: no forward reads).
int64_t plan_profile_solve(const int64_t* lua, int64_t nbatch, int64_t iopt, int64_t first);
}  // namespace zyk::iopool
