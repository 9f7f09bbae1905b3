// The record planners of the matrix-vector products: read-only instances of
// the record buffer pool (pools/record_pool.hpp) that stream a matrix file
// on disk once per pass of vectors, in the order the profile and block
// multiply kernels ask for its records: per pass all of [U] (nonsymmetric
// types) before all of [L]. With a slot per record the later passes read
// nothing.
//
// Entry 1 plans the pool and starts the read-ahead; entry 2 serves one
// request by the first letter of CODE ("R": the buffer of (LU, IREC), after
// its read; "F": done with the buffer at IADDR, which then holds (LU, IREC)
// and may be reused; anything else only moves the read-ahead); entry 3
// waits for what is still in flight and returns the regions. IADDR is an
// 8-byte real index from the pool's real base. Each returns 0, or 1 with
// NERROR set.
#pragma once

#include <cstdint>

extern "C" {
// Profile storage: segments 1..NUMSEG of [U], then of [L], NPASS times.
int64_t zyk__iopmvm1_(const int64_t* lua, const int64_t* npass);
int64_t zyk__iopmvm2_(const char* code, const int64_t* lu, const int64_t* irec, int64_t* iaddr,
                      int64_t codelen);
int64_t zyk__iopmvm3_();

// Block storage: block row I of block column i is record I + RECOFF(i);
// FIRSTROW(i) is the first stored block row of column i. [U] is read above
// the diagonal (and, on the first pass when KIND is not 0, its diagonal
// blocks too), [L] from FIRSTROW(i) to i. With [L] in library memory the
// plan takes no slots and the records are addressed in place.
int64_t zyk__iobmvm1_(const int64_t* lua, const int64_t* firstrow, const int64_t* recoff,
                      const int64_t* npass, const int64_t* kind);
int64_t zyk__iobmvm2_(const char* code, const int64_t* lu, const int64_t* irec, int64_t* iaddr,
                      const int64_t* firstrow, const int64_t* recoff, int64_t codelen);
int64_t zyk__iobmvm3_();
}
