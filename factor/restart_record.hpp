// The restart record of a factor file on disk (zyklua.hpp) and the restart
// point of the drivers: what a factorization leaves on the file before it
// writes and at its end, and under IREST on the device after each block
// column, so that a run killed part-way can be resumed from the first block
// column that is not safe.
#pragma once

#include <cstdint>

namespace zyk::factor {

// *SAFE := the last safe block column that the restart record of the
// matrix file LUA holds, or -1 when the file has none (held in memory, or
// never factored). Returns 0, or 1 when the read failed.
int64_t read_safe_column(const int64_t* lua, int64_t* safe);

// Whether the matrix file LUA keeps a restart record: its segment table is
// on disk.
bool keeps_record(const int64_t* lua);

// Records block column SAFE as the last safe one of LUA's file on disk (a
// file held in memory keeps no record): the segment-table unit is allowed
// the record's words behind its table, which are written and waited for.
// Returns 0 or 1.
int64_t record_safe_column(const int64_t* lua, int64_t safe);

// N words of A to word DADDR of unit LU, waited for: a flush that failed
// under IREST is then the error of the wait (9). Returns 0 or 1.
int64_t write_waited(int64_t lu, double daddr, const void* a, int64_t n);

// The restart point of block column (segment) COLUMN of the factor LUA, once
// the pool has every record of the file up to it on the file ("SF"): the
// diagonal D(F .. F+N-1), DWORDS words a value, to the {D} unit at its place,
// then COLUMN as the last safe block column. Returns 0 or 1.
int64_t write_restart_point(const int64_t* lua, const double* d, int64_t f, int64_t n,
                            int64_t dwords, int64_t column);

}  // namespace zyk::factor
