// The per-GPU words of zykdat_ and zykdr8_ (g = GPU slot 0..15, s = stream
// 0..1, k = timing event 0..39), the device-memory region records ZYKGPUMAL
// and the timing-event tables of the GPU threads.
#pragma once

#include <cstdint>

#include "zykdat.hpp"

namespace zyk::gpu {

inline constexpr int kMaxGpus = 16;
inline constexpr int kStreams = 2;
inline constexpr int kEvents = 40;
inline constexpr int kRegions = 16;
inline constexpr int kLabelLen = 16;  // 15 characters and a NUL

// zykdat_ words.
namespace word {
inline constexpr int GPTID = dat::GPUPID;       // 7445 + g: kernel thread id, negated at stop
inline constexpr int GPUDEV = 7477;             // + g: CUDA device of slot g
inline constexpr int GPHANDLE = 7493;           // + g: cuBLAS handle
inline constexpr int GPUPTR = 7509;             // + g: device address of the pool "ZYK Data"
inline constexpr int GPUMEM = 7525;             // + g: pool bytes (before the thread: device total)
inline constexpr int STREAM = 7541;             // + 2g + s: the two streams
inline constexpr int GPUWRK = 7573;             // + g: cuBLAS workspace
inline constexpr int GPUEVT = 7589;             // + 80g + 2k + s: timing events
inline constexpr int EVSTART = 8869;            // + g: start-of-routine event
inline constexpr int EVSYNC = 8885;             // + g: stream-ordering event
inline constexpr int GPUCPU = dat::GPU_CPU_RANGE;  // 8901 + 2g + i: first/last CPU (1-based)
inline constexpr int GPRUN = dat::GPRUN;        // 9598: GPU threads running
inline constexpr int GPPOST = dat::GPU_TASKS;   // 9599: tasks posted in the batch
inline constexpr int GPDONE = dat::GPU_WORK;    // 9600: tasks completed in the batch
inline constexpr int CUBLASVER = dat::CUBLAS_VERSION;  // 9602
inline constexpr int GPUMAL = dat::GPU_DEVMEM_COUNT;   // 9634 + g: recorded device regions
}  // namespace word
static_assert(word::GPUDEV == dat::GPU_DEVICE + 1 && word::EVSTART == word::GPUEVT + 80 * kMaxGpus);
static_assert(word::GPUCPU == word::EVSYNC + kMaxGpus);

// zykdr8_ words: operation counts of the cuBLAS multiplies by alignment.
namespace rword {
inline constexpr int OPSALN = dr8::GPU_TABLES;              // + g
inline constexpr int OPSUNA = dr8::GPU_TABLES + kMaxGpus;   // + g
}  // namespace rword

inline int64_t& gptid(int g) { return zykdat_[word::GPTID + g]; }
inline int64_t& gpudev(int g) { return zykdat_[word::GPUDEV + g]; }
inline int64_t& gphandle(int g) { return zykdat_[word::GPHANDLE + g]; }
inline int64_t& gpuptr(int g) { return zykdat_[word::GPUPTR + g]; }
inline int64_t& gpumem(int g) { return zykdat_[word::GPUMEM + g]; }
inline int64_t& stream(int g, int s) { return zykdat_[word::STREAM + 2 * g + s]; }
inline int64_t& gpuwrk(int g) { return zykdat_[word::GPUWRK + g]; }
inline int64_t& gpuevt(int g, int k, int s) { return zykdat_[word::GPUEVT + 80 * g + 2 * k + s]; }
inline int64_t& evstart(int g) { return zykdat_[word::EVSTART + g]; }
inline int64_t& evsync(int g) { return zykdat_[word::EVSYNC + g]; }
inline int64_t& gpucpu(int g, int i) { return zykdat_[word::GPUCPU + 2 * g + i]; }
inline int64_t& gpumal(int g) { return zykdat_[word::GPUMAL + g]; }
inline double& opsaln(int g) { return zykdr8_[rword::OPSALN + g]; }
inline double& opsuna(int g) { return zykdr8_[rword::OPSUNA + g]; }

// A pointer-sized word as the handle it holds.
template <class T>
T as(int64_t w) {
  return reinterpret_cast<T>(static_cast<intptr_t>(w));
}
template <class T>
int64_t word_of(T p) {
  return static_cast<int64_t>(reinterpret_cast<intptr_t>(p));
}

// One device-memory region record.
struct DeviceRegion {
  uint64_t address;
  uint64_t size;
  int32_t in_use;
  char label[kLabelLen];
};

}  // namespace zyk::gpu

// The region records of every GPU slot, kRegions each.
extern zyk::gpu::DeviceRegion ZYKGPUMAL[zyk::gpu::kMaxGpus][zyk::gpu::kRegions];
// The type code of each recorded timing event and the count per stream.
extern int32_t cudaEventType[zyk::gpu::kMaxGpus][zyk::gpu::kEvents][zyk::gpu::kStreams];
extern int32_t nEvents[zyk::gpu::kMaxGpus][zyk::gpu::kStreams];
