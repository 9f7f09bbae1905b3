// The record pools of the vector-file products.
//
// The block formation's pool (IOBVVM) is an instance of the record buffer
// pool (pools/record_pool.hpp) with six slot arrays: it reads the blocks of
// the result window ahead in the formation's order, pass by pass, writes the
// formed blocks behind the arithmetic and releases each written block one
// write later. Each entry returns 0, or 1 with NERROR set.
//
// The read-ahead of A's tiles (IOCVVV) keeps two tiles of vectors of A in
// the product's own buffer, reading the next while the current one is
// multiplied, once over A per column tile of the product.
#pragma once

#include <cstdint>

extern "C" {
// Plans the formation's pool on the result list LUC: LUSRC is the list the
// first pass starts from (C's own, or the added matrix D's when IACCUM is not
// 0), FIRSTB and RECOFF the block tables (block (b, k) of the lower part is
// record RECOFF(b) + k, block (k, b) of the upper part record RECOFF(b) + k of
// the upper unit), NPASS the passes, BI1..BI2 and BJ1..BJ2 the block rows and
// columns of the window. With C's lower unit in library memory the pool takes
// no slots and every record is addressed in place.
int64_t zyk__iobvvm1_(const int64_t* lusrc, const int64_t* luc, const int64_t* firstb,
                      const int64_t* recoff, const int64_t* npass, const int64_t* bi1,
                      const int64_t* bi2, const int64_t* bj1, const int64_t* bj2);
// One operation by the code OP (OPLEN characters, the first counts, for "W"
// the second too): "A" the buffer of (LU, IREC) without waiting, "R" the same
// once its read has finished, "F" the buffer IADDR now holds (LU, IREC) and
// one hold on it is given back, "W"/"WF" start writing the buffer IADDR as
// record IREC of LU ("WF": the earlier written buffers are released), "E" end
// all writes. Any other code is error 49.
int64_t zyk__iobvvm2_(const char* op, const int64_t* lu, const int64_t* irec, int64_t* iaddr,
                      const int64_t* firstb, const int64_t* recoff, int64_t oplen);
// Waits for what is still in flight and returns the regions.
int64_t zyk__iobvvm3_();

// Plans the read-ahead of the V vectors of A (vector file list A) in tiles of
// X vectors into the two slots at real index BUF (2 X LENREC words), once for
// every column tile of NT of the product's N columns, and starts the first
// reads.
int64_t zyk__iocvvv1_(const int64_t* a, const int64_t* buf, const int64_t* v, const int64_t* x,
                      const int64_t* n, const int64_t* nt);
// "R": ADDR the slot holding the tile from vector IVEC, once read; "F": that
// slot is free again and receives the next tile. Any other code only goes on
// reading ahead.
int64_t zyk__iocvvv2_(const char* code, const int64_t* ivec, int64_t* addr, int64_t codelen);
// Ends the read-ahead: waits for both slots' reads and frees the control
// block. The product calls it on every return, before giving its buffer back.
int64_t zyk__iocvvv3_();
}
