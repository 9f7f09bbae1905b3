// The host-to-GPU bandwidth test: how fast memory of the pool reaches each
// GPU, alone, all at once, and from every single CPU to every GPU. The rates
// (MB/s, 1 MB = 2^20 bytes) go to the record of the GPU measurements
// (cpuGpuRate, gpuRateAll, gpuRateSingle, gpuRateParallel), which the
// dashboard's pages show, and to standard output.
#pragma once

#include <sched.h>

#include <atomic>
#include <cstdint>

namespace zyk::gpu {

// What the GPU layer measured for the dashboard's pages.
struct Measurements {
  int32_t cpuGpuState;  // the bandwidth test: 0 not due, 1 due (threads started), 2 shown
  float cpuGpuRate[256][16];  // MB/s from each CPU to each GPU
  float gpuRateAll[16], gpuRateSingle[16], gpuRateParallel[16];
  std::atomic<int32_t> gpuCooled;  // a GPU thread waited for its device to cool
};
extern Measurements measured;

// Clears the record (the dashboard's reset of its state clears it with its own).
void reset_measurements();

}  // namespace zyk::gpu

extern "C" {
// Runs the test as CGTEST asks (bit 1 single and parallel, bit 2 each CPU to
// each GPU), on the parent while the GPU threads run.
void zyk__CpuGpu();

// The posted measurement of GPU slot *IGPU (1-based): CGLOOP copies of the
// transfer from the host buffer to the GPU's pool, timed with the GPU's
// events; *RATE := MB/s, 0 when the elapsed time is not positive.
void zyk__gpuspeed(const int64_t* igpu, float* rate);

// Prints "CPUGPU: mask(COUNT-1<0)=" and one "1" or "0" for each of CPUs
// COUNT-1 down to 0 (CPUs past the mask print "0").
void zyk__prtmask(int count, const cpu_set_t* mask);
}
