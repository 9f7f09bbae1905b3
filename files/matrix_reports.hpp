// The reports of the matrix-file initialisers: the segment table of a new
// file, the statistics of the input profile against the blocked one, the
// profile dump to the file "ZYKLEQ", and the note and box that describe a
// new or reopened matrix file. Each returns 0, or 1 after a failed write
// when IERROR is set (NERROR 28), as every numbered report does.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
// The segments of a new matrix file: last equation, COUPLED segment, block
// offset (block storage) or data length (profile storage) of each of the
// NUMSEG segments, and the total record length LENRLU.
int64_t zyk__prt14_(const int64_t* lua, const int64_t* seglst, const int64_t* coupled,
                    const int64_t* offset, const int64_t* datalen, const int64_t* numseg,
                    const int64_t* lenrlu);
// Storage in megabytes and operations to factor the input and the blocked
// profile.
int64_t zyk__prt57_(const double* in_mb, const double* in_ops, const double* blk_mb,
                    const double* blk_ops);
// Writes PROFILE(1..N) to the new file "ZYKLEQ" of the current directory.
int64_t zyk__prt58_(const int64_t* profile, const int64_t* n);
// The note on who opens the file, and the box of the matrix, its blocking
// and its files. MAXBW is the largest column height, EXISTING non-zero for a
// reopened file.
int64_t zyk__prt61_(const char* name, const int64_t* lua, const int64_t* maxbw,
                    const int64_t* existing, size_t name_len);
}
