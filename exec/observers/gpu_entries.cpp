#include "exec/observers/gpu_entries.hpp"

#include <cstdio>

#include "exec/text/units.hpp"

namespace zyk {
namespace {

// The answers of a program without GPUs.
void nothing() {}
void* no_handle(const int64_t*) { return nullptr; }
void no_report(void (*)(), int64_t, int64_t, const char*, int, void*, ...) {}
int64_t no_index(int64_t) { return -1; }
// Fails openly: the pointer is nulled and *failed set to 1, so a caller that tests either one sees
// that it got no memory.
void no_pinned_memory(void** ptr, int64_t bytes, int64_t, int64_t, int64_t* failed) {
  unit_printf(6,
              "zyk__cudaHostAlloc: Pinned host memory of %lld bytes is not available:"
              " the library has no GPU software.\n",
              static_cast<long long>(bytes));
  unit_flush(6);
  *ptr = nullptr;
  *failed = 1;
}
void no_registration(void*, int64_t, int64_t) {}
void no_memory(void*, int64_t) {}
// Returns false without writing the view, so its fields mean nothing after this answer.
bool no_view(int, GpuMemoryView*) { return false; }
void no_post(const int64_t*, const int64_t*, zyk_gpu_task_t, ...) {}
void stop_nothing() { std::fflush(stdout); }  // zyk__gpuend_ without threads flushes

}  // namespace

// Constant-initialised, so constructors in other files already find these entries in place.
constinit GpuEntries gpu_entries{
    .checkGPUSW = nothing,
    .getgpu1 = nothing,
    .cublascreate = no_handle,
    .checkCublas = no_report,
    .gpuini = nothing,
    .gpuend = stop_nothing,
    .nvmlend = nothing,
    .nvml_index = no_index,
    .cudaHostAlloc = no_pinned_memory,
    .cudaHostRegister = no_registration,
    .cudaHostUnregister = no_memory,
    .cudaFreeHost = no_memory,
    .gpu_memory_view = no_view,
    .gpupar = no_post,
    .gpurun = nothing,
    .gpusyn = nothing,
    .collect_batch = nothing,
    // No task is ever posted without the GPU layer: no routines.
    .rscumm = nullptr,
    .cscumm = nullptr,
    .rscums = nullptr,
    .cscums = nullptr,
    .rscutrs = nullptr,
    .cscutrs = nullptr,
    .rscubf = nullptr,
    .chcubf = nullptr,
    .cscubf = nullptr,
    .rncubf = nullptr,
    .cncubf = nullptr,
};

}  // namespace zyk
