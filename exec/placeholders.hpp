// Execution services that the parameter machinery calls and that no header
// of their own declares yet. Their placeholders are in exec/placeholders.cpp;
// the code that builds each service moves its declaration to the service's
// own header.
#pragma once

#include <cstdint>

extern "C" {
// Resource controller: FLAGS 0x10 start, 0x20 stop, 0x40 restart what changed.
void zyk__update_(const int64_t* flags);
// Sets the update word to the resources a return to the start-up values restarts.
void zyk__reset_();

// Memory pool: take N words out of use as the region "Removed by MAXMD",
// give them back; the integer base address of the pool.
void zyk__getmmd_(const int64_t* n);
void zyk__retmmd_();
void zyk__zykptr_(int64_t* addr);
// Memory region report: MODE 1 HTML rows, any other the text table.
void zyk__memreg_(const int64_t* mode);
// Report of the recorded system allocations.
void zyk__prtmal_();

// Threads: start or stop COUNT threads of KIND (1 CPU, 2 I/O, 3 GPU).
void zyk__fork_(const int64_t* count, const int64_t* kind);
void zyk__kill_(const int64_t* count, const int64_t* kind);

// NUMA: removes core K from the cores threads may be bound to; the result is
// the number of cores removed. The placement summary table.
int64_t zyk__nocore_(const int64_t* k);
void zyk__numa_prtmp_();

// Timers: OP 1 starts, OP 2 ends a wait for interactive input.
void zyk__intime_(const int64_t* op);

// Routine stack report on a print unit; semaphore history and status reports.
void zyk__prtstk_(const int64_t* unit);
void zyk__prtsem_();
void zyk__prtsem2_();

// Run-time loading: LIBFLG 16 lists the shared objects in use.
void zyk__zykcso_(int64_t* libflg, const int64_t* table);
// Process resource usage report.
void zyk__rusage_();

// Text services. The line reader fills BUFFER (LEN characters) with blanks
// and reads one line of at most LEN - 2 characters from standard input: LEN
// becomes the number read (without the line end), STATUS 0; end of input
// STATUS 2; a read error STATUS 1.
void zyk__cread_(char* buffer, int64_t* len, int64_t* status);
// Adds TEXT (NAME=value, LEN characters) to the process environment.
void zyk__putenv_(const char* text, int64_t len);
// Raises VALUE to the next multiple of M (> 0); INCREMENT = what was added.
// LABEL is not used.
void zyk__roundup_(int64_t* value, int64_t* increment, const int64_t* m, const char* label);
// The BLAS library environment report.
void zyk__mklenv_();
}
