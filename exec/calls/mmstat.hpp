// Call statistics of the multiplies and the count of operations saved by the
// reduced-operation multiplies.
#pragma once

#include <cstdint>

extern "C" {
// IOP 0 resets the statistics of the parallel multiplies; IOP 1 counts one
// call with the sizes M, N, K of its CPU part and the current NEQBLK; any
// other IOP prints the table on LUPR and resets, when LOGTIM >= 3 and at
// least one call was counted (else nothing at all happens). Counting is safe
// from several threads at once.
void zyk__mmstat_(const int64_t* iop, const int64_t* m, const int64_t* n, const int64_t* k);
// The same for the calls of the complex multiply with scratch, without NEQBLK.
void zyk__mmstats_(const int64_t* iop, const int64_t* m, const int64_t* n, const int64_t* k);
}

namespace zyk {
// SAVOPS := SAVOPS + OPS under the event lock of the semaphore table.
void add_saved_ops(double ops);
// zyk__mmstat_ with IOP 1 and the tile side SIDE of the call in place of
// NEQBLK (the drivers pass the side they chose).
void count_multiply(int64_t m, int64_t n, int64_t k, int64_t side);
}  // namespace zyk
