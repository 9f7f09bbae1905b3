// Run-time loading and user-routine registration: zyk__zykcso_ (its body
// zyk::loader_start) registers the calling program's user routines, checks
// the GPU software, loads libnuma and the GPU management library by file
// name and the CUDA run time and cuBLAS by soname (exec/host/cudart.hpp),
// and fills the entry tables NUMA (exec/numa.hpp), NVML, CUDART and CUBLAS
// through which the rest of the library reaches them.
//
// Libraries are searched in the directory a variable names (ZYKNUMA,
// ZYKNVML; an absolute path only), then in the system's directories, then
// by the loader's own search. The working directory is never searched: a
// file planted there must not decide what code runs in the caller's process.
#pragma once

#include <cstdint>
#include <cstdio>

extern "C" {
// Opens the library FILE, trying the directory DIR first (when not empty);
// FOUND (256 characters) receives the path of the library opened, or "".
void zyk__checkSharedObject(const char* file, const char* dir, char* found);
void zyk__loadSharedObject(const char* path, char* found);

// Address of the symbol NAME in the library opened last; null when missing
// (reported) and in the listing mode.
void* zyk__getEntry(const char* name);

// ANAME = the base name of the running program.
void zyk__getProgramName();

// MODE 0: the "Files Used" listing on standard output; otherwise the HTML
// table on FILE, closed with "</table>" when MODE is 1.
void zyk__getFilesUsed(int64_t mode, FILE* file);

// The decision when the GPU software is unusable: stop with error 62 when
// ZYKGPUEND is positive, else go on without GPUs.
void zyk__gpuError();
}

namespace zyk {

// The body of zyk__zykcso_ (run/startup.hpp), run once the run layer has
// filled the tables of the layers above the execution services: LIBFLG in:
// bit 16 asks for the listing mode (no registration, no entry lookup, LIBFLG
// unchanged). LIBFLG out: 1, + 2 GPU software usable, + 4 NUMA library
// loaded. TABLE: the 15 user routine addresses in the order of the routine
// ids 133-147. Ends the run with error 62 when the GPU software is unusable
// and ZYKGPUEND asks to stop.
void loader_start(int64_t* libflg, const int64_t* table);

// An entry of a run-time table; its user casts it to the function's type.
using EntryFn = void (*)();

namespace nvml {
enum : int {
#define ZYK_NVML(name) name,
#include "exec/host/nvml_entries.def"
#undef ZYK_NVML
  kCount
};
}  // namespace nvml
static_assert(nvml::kCount == 108);
extern EntryFn NVML[nvml::kCount];
extern const char* const kNvmlNames[nvml::kCount];

namespace cublas {
enum : int {
#define ZYK_CUBLAS(slot, symbol) slot,
#include "exec/host/cublas_entries.def"
#undef ZYK_CUBLAS
  kCount
};
}  // namespace cublas
static_assert(cublas::kCount == 19);
extern EntryFn CUBLAS[cublas::kCount];

// CUDA device count (GPU layer), driver version, run-time version and
// cuBLAS version found by the software check.
extern int32_t cudaGlobal[4];

// The base name of PATH (after the last "/" or "\") as ANAME, at most 33
// characters; prints the line that says so.
void set_program_name(const char* path);

}  // namespace zyk
