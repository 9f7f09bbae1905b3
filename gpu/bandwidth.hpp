// The host-to-GPU bandwidth test: how fast memory of the pool reaches each
// GPU, alone, all at once, and from every single CPU to every GPU. The rates
// (MB/s, 1 MB = 2^20 bytes) go to the dashboard record (cpuGpuRate,
// gpuRateAll, gpuRateSingle, gpuRateParallel) and to standard output.
#pragma once

#include <sched.h>

#include <cstdint>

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
