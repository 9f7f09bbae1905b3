// The buffer table of a record buffer pool: one row per buffer with its
// address, unit, record, hold count and write-pending flag.
#pragma once

#include <cstdint>

extern "C" {
// Prints the table of NBUF buffers under the name of routine ID on the print
// unit. MODE 1 or 2 (negative: the IHOLD column prints 0 and IHOLD is not
// read); with |MODE| 2 the buffer holding (ADDR, FILE, REC) is marked with
// the first three characters of MARK (MARKLEN characters). Returns 0, or 1
// when a record could not be written (error 28).
int64_t zyk__prt62_(const int64_t* id, const int64_t* mode, const int64_t* addr,
                    const int64_t* file, const int64_t* rec, const char* mark, const int64_t* nbuf,
                    const int64_t* address, const int64_t* files, const int64_t* record,
                    const int64_t* iuse, const int64_t* ihold, int64_t marklen);
}
