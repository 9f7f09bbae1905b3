// What other parts of the library need of the growth of files: the pool
// region behind the buffers of page slot C (the close), and the room a disk
// file is allowed before it is written (the reopen of a matrix file, the
// restart record of a factor).
#pragma once

#include <cstdint>

namespace zyk::io {

// The last word offset of the region that became the buffers of page slot C.
int64_t page_region_end(int64_t c);

// Raises the words allocated of the disk unit LU to WORDS when it has fewer:
// a disk file grows by being written, so nothing is written here and the
// high word written stays. Units in memory, paged units and raw-device files
// (whose region is fixed) are left as they are.
void reserve_words(int64_t lu, double words);

}  // namespace zyk::io
