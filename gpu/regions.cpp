// Device memory with its region records: every allocation of a GPU slot is
// recorded with its label (16 per slot), so that a device address in a trace
// or an error report can be placed in a named region, and the memory report
// can list the device memory in use.
#include <cuda_runtime_api.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "exec/observers/dashboard_hooks.hpp"
#include "exec/calls/stack.hpp"
#include "exec/host/cudart.hpp"
#include "exec/memory/memory_report.hpp"
#include "gpu/calls.hpp"
#include "gpu/host_memory.hpp"
#include "zykdef.hpp"
#include "zykgpu.hpp"

using namespace zyk;

// Wraps the CUDA allocate and free calls and keeps one row of region records per GPU slot, with a
// count of the records in use. An allocation fills the first unused record; a free clears its
// record, closes the gap and recounts. The address lookup scans the row, while the memory view
// copies as many leading records as the count says, so it relies on the used records staying at
// the front.
zyk::gpu::DeviceRegion ZYKGPUMAL[zyk::gpu::kMaxGpus][zyk::gpu::kRegions];

namespace {

using ll = long long;
using ull = unsigned long long;

constexpr int64_t kMallocId = 665, kFreeId = 666;

void mark_memory_page() {
  if (ipar(P::IWATCH) & 1) {
    const int64_t page = 7, urgency = 1;
    dashboard_hooks.htmlupdate(&page, &urgency);
  }
}

bool slot_ok(int64_t g) { return g >= 0 && g < gpu::kMaxGpus; }

}  // namespace

extern "C" {

// Returns the CUDA status, having already reported a failure through zyk__checkCuda. Success does
// not promise a record: with a full row or a slot out of range the caller still owns valid memory,
// and freeing it later returns -1.
int zyk__cudaMalloc(void** ptr, size_t bytes, int64_t g, const char* label) {
  const InternalCall call(kMallocId);
  const cudaError_t st = CUDART.cudaMalloc(ptr, bytes);
  if (st != cudaSuccess) {
    zyk__checkCuda(reinterpret_cast<void (*)()>(CUDART.cudaMalloc), g, 0, "", int(st), ptr, &bytes);
    return int(st);
  }
  if (slot_ok(g)) {
    gpu::DeviceRegion* free_record = nullptr;
    for (gpu::DeviceRegion& r : ZYKGPUMAL[g])
      if (!r.in_use) {
        free_record = &r;
        break;
      }
    if (free_record) {
      free_record->address = reinterpret_cast<uintptr_t>(*ptr);
      free_record->size = bytes;
      free_record->in_use = 1;
      // Zeroing first and copying at most kLabelLen - 1 characters keeps the label terminated; a
      // null label stays empty.
      std::memset(free_record->label, 0, sizeof free_record->label);
      if (label) std::strncpy(free_record->label, label, gpu::kLabelLen - 1);
      ++gpu::gpumal(int(g));
    } else {
      std::printf("zyk__cudaMalloc: Maximum number of recorded regions %d exceeded.\n Region not recorded\n",
                  gpu::kRegions);
    }
  }
  mark_memory_page();
  return int(st);
}

// Returns a CUDA error unreported, for the caller to handle, and -1 when the memory was released
// but had no record. The triangular solve therefore reports only positive results.
int zyk__cudaFree(void* address, int64_t g) {
  const InternalCall call(kFreeId);
  const cudaError_t st = CUDART.cudaFree(address);
  if (st != cudaSuccess) return int(st);
  const uintptr_t a = reinterpret_cast<uintptr_t>(address);
  gpu::DeviceRegion* records = slot_ok(g) ? ZYKGPUMAL[g] : nullptr;
  gpu::DeviceRegion* found = nullptr;
  if (records)
    for (int i = 0; i < gpu::kRegions; ++i)
      if (records[i].in_use && records[i].address == a) {
        found = &records[i];
        break;
      }
  if (!found) {
    std::printf("zyk__cudaFree:GPU%lld: Region %p not found\n Region not recorded\n", ll(g), address);
    const int64_t mode = 0;
    zyk__gpureg_(&mode);
    return -1;
  }
  // Must precede the partition, which sorts on this flag. With A, B, C recorded, freeing B leaves
  // A, C and a count of 2; C's index drops from 2 to 1, so an index from zyk__cudaCheckAddress
  // holds only until the next free.
  found->in_use = 0;
  // The records in use move to the front, in their order.
  std::stable_partition(records, records + gpu::kRegions, [](const gpu::DeviceRegion& r) { return r.in_use != 0; });
  gpu::gpumal(int(g)) = std::count_if(records, records + gpu::kRegions, [](const gpu::DeviceRegion& r) { return r.in_use != 0; });
  mark_memory_page();
  return 0;
}

// Returns the 0-based record index, though the printed region number is 1-based, or -1.
int64_t zyk__cudaCheckAddress(uint64_t address, uint64_t bytes, int64_t g) {
  if (slot_ok(g)) {
    for (int i = 0; i < gpu::kRegions; ++i) {
      const gpu::DeviceRegion& r = ZYKGPUMAL[g][i];
      // A region of no bytes holds no address (its last byte would wrap).
      if (!r.in_use || r.size == 0 || address < r.address || address - r.address > r.size - 1) continue;
      const double size = double(r.size);
      std::printf("GPU%lld address range is from %6.2f%% to %6.2f%% in region %d which contains %s\n", ll(g),
                  double(address - r.address) * 100.0 / size, double(address + bytes - r.address) * 100.0 / size,
                  i + 1, r.label);
      return i;
    }
  }
  std::printf("\nzyk__cudaCheckAddress:GPU%lld: Address %llu not found\n   bytes...%llu\n", ll(g), ull(address),
              ull(bytes));
  return -1;
}

}  // extern "C"

namespace zyk {

bool gpu_memory_view(int g, GpuMemoryView* view) {
  if (!slot_ok(g) || !view) return false;
  cudaDeviceProp p{};
  // Queried before anything is written, so a false return leaves the view unchanged.
  if (CUDART.cudaGetDeviceProperties(&p, int(gpu::gpudev(g))) != cudaSuccess) return false;
  view->total = int64_t(p.totalGlobalMem);
  view->pool_bytes = gpu::gpumem(g);
  // The clamp keeps the copy loop inside the row whatever the counter holds.
  view->nregions = int(std::clamp<int64_t>(gpu::gpumal(g), 0, gpu::kRegions));
  for (int i = 0; i < view->nregions; ++i) {
    const gpu::DeviceRegion& r = ZYKGPUMAL[g][i];
    GpuDeviceRegion& v = view->regions[i];
    v.address = r.address;
    v.bytes = r.size;
    v.in_use = r.in_use;
    std::memcpy(v.label, r.label, gpu::kLabelLen);
    v.label[gpu::kLabelLen] = '\0';
  }
  return true;
}

}  // namespace zyk
