// What the run-time loader needs of the GPU layer: marking the GPU software
// linked, counting the devices, and a cuBLAS handle with its status report.
#pragma once

#include <cstdint>

extern "C" {
// Prints " Linked with GPU software" and marks the GPU software usable and
// the GPU libraries present (zykdat_ words 9609 and 9611).
void zyk__checkGPUSW();

// Counts the CUDA devices into cudaGlobal[0] and sets NGPUHW and MAXGPU.
void zyk__getgpu1();

// A cuBLAS handle for GPU G made through slot 0 of the CUBLAS table, or null.
void* zyk__cublascreate_(const int64_t* g);

// Reports a failing cuBLAS call named by the CUBLAS slot ENTRY holds.
void zyk__checkCublas(void (*entry)(), int64_t gpu, int64_t stream, const char* label, int status,
                      void* handle, ...);
}
