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
bool no_view(int, GpuMemoryView*) { return false; }
void no_post(const int64_t*, const int64_t*, zyk_gpu_task_t, ...) {}
void stop_nothing() { std::fflush(stdout); }  // zyk__gpuend_ without threads flushes

}  // namespace

constinit GpuEntries gpu_entries{
    nothing,  nothing,         no_handle,       no_report, nothing,   stop_nothing, nothing, no_index,
    no_pinned_memory, no_registration, no_memory, no_memory, no_view, no_post, nothing, nothing, nothing,
    nullptr,  nullptr,         nullptr,         nullptr,     nullptr,   nullptr,
    nullptr,  nullptr,         nullptr,         nullptr,     nullptr,
};

}  // namespace zyk
