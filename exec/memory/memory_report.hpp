// Recorded allocations, memory reports and the check of the shared blocks.
#pragma once

#include <cstdint>
#include <cstdio>

extern "C" {
// Verifies that every shared state block has its agreed address and size.
void zyk__comshr_();
// Verifies one block: the library's own address C_ADDRESS and size C_SIZE in
// bytes (0 and 0: not compared) against its FIRST and LAST byte addresses.
// Any disagreement ends the run with error 35.
void zyk__comshr2(int64_t c_address, int64_t c_size, int64_t first, int64_t last, int64_t unused,
                  const char* name);
// First and last byte address of each of the 14 shared blocks, in the order
// ZYKCOM, ZYKR8, ZYKCHR, ZYKDAT, ZYKDR8, ZYKDCH, ZYKFIL, ZYKFR8, ZYKFCH,
// ZYKMEM, ZYKPOLL, ZYKARGS, ZYKTST, TSTCHR.
void zyk__comadr_(int64_t first_last[28]);
// End of the run: nothing to undo.
void zyk__comdet_();

// A block of SIZE bytes from the system allocator, recorded under NAME (at
// most 500 records); nullptr when the system refused.
void* zyk__malloc_(int64_t size, const char* name);
// Gives a block back and removes its most recent record.
void zyk__free_(void* address);
// Prints the table of recorded blocks.
void zyk__prtmal_();

// The memory table: MODE 1 appends the HTML rows to the dashboard page being
// written, any other MODE prints the text table on standard output.
void zyk__memreg_(const int64_t* mode);
// The GPU part of the table, after zyk__memreg_; in HTML it closes the table.
void zyk__gpureg_(const int64_t* mode);
// Index of the first region whose words hold ADDRESS, or -1; prints where the
// LENGTH bytes from ADDRESS lie inside it.
int64_t zyk__checkAddress(uint64_t address, int64_t length);
}

namespace zyk {
// The memory table written to OUT, as HTML rows or as text.
void write_memory_table(FILE* out, bool html);
// The GPU part written to OUT.
void write_gpu_memory_table(FILE* out, bool html);
}  // namespace zyk
