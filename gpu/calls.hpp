// The checked CUDA and cuBLAS call layer: every run-time and cuBLAS call of
// the GPU layer is followed by one of these checkers, which print the call
// when a trace is asked for or the status is an error, and end the run with
// error 62 on failure (with IERROR set they return instead). Around them:
// the device-memory region records, pinned host memory and timing events.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
// ENTRY the run-time function called; the call's arguments follow STATUS as
// each entry lists them (see gpu/calls.cpp).
void zyk__checkCuda(void (*entry)(), int64_t gpu, int64_t stream, const char* label, int status, ...);

// ENTRY a CUBLAS table slot; HANDLE the address of the handle.
void zyk__checkCublas(void (*entry)(), int64_t gpu, int64_t stream, const char* label, int status,
                      void* handle, ...);

void zyk__checkCublasDcopy(int64_t gpu, int64_t stream, int64_t check, int64_t trace, int status,
                           void* handle, int64_t n, const void* x, int64_t incx, const void* y,
                           int64_t incy);
void zyk__checkCublasZcopy(int64_t gpu, int64_t stream, int64_t check, int64_t trace, int status,
                           void* handle, int64_t n, const void* x, int64_t incx, const void* y,
                           int64_t incy);
void zyk__checkCublasDscal(int64_t gpu, int64_t stream, int64_t check, int64_t trace, int status,
                           void* handle, int64_t n, const double* alpha, const void* x, int64_t incx);
void zyk__checkCublasZscal(int64_t gpu, int64_t stream, int64_t check, int64_t trace, int status,
                           void* handle, int64_t n, const double* alpha, const void* x, int64_t incx);
void zyk__checkCublasDgemm(int64_t gpu, int64_t stream, int64_t check, int64_t trace, int status,
                           void* handle, int64_t transa, int64_t transb, int64_t m, int64_t n,
                           int64_t k, const double* alpha, const void* a, int64_t lda, const void* b,
                           int64_t ldb, const double* beta, const void* c, int64_t ldc);
void zyk__checkCublasZgemm(int64_t gpu, int64_t stream, int64_t check, int64_t trace, int status,
                           void* handle, int64_t transa, int64_t transb, int64_t m, int64_t n,
                           int64_t k, const double* alpha, const void* a, int64_t lda, const void* b,
                           int64_t ldb, const double* beta, const void* c, int64_t ldc);
void zyk__checkCublasDtrsm(int64_t gpu, int64_t stream, int64_t check, int64_t trace, int status,
                           void* handle, int64_t side, int64_t uplo, int64_t transa, int64_t diag,
                           int64_t m, int64_t n, const double* alpha, const void* a, int64_t lda,
                           const void* b, int64_t ldb);
void zyk__checkCublasZtrsm(int64_t gpu, int64_t stream, int64_t check, int64_t trace, int status,
                           void* handle, int64_t side, int64_t uplo, int64_t transa, int64_t diag,
                           int64_t m, int64_t n, const double* alpha, const void* a, int64_t lda,
                           const void* b, int64_t ldb);

// Prints " CUBLAS status %d is <name>".
void zyk__cuerr(int status);
// Nothing for 0; otherwise the failure report (status, routine stack) and error 62.
void zyk__cublasError(int status);

// Device memory with its region record (LABEL, at most 15 characters kept).
int zyk__cudaMalloc(void** ptr, size_t bytes, int64_t gpu, const char* label);
// The CUDA status, 0, or -1 when ADDRESS was not recorded (it was released).
int zyk__cudaFree(void* address, int64_t gpu);
// The index of the region holding ADDRESS (printed), or -1.
int64_t zyk__cudaCheckAddress(uint64_t address, uint64_t bytes, int64_t gpu);

int zyk__cudaDeviceReset();

// Timing events of GPU slot GPU on its stream STREAM (0, 1).
void zyk__cudaEventRecord(int64_t gpu, int64_t stream, int64_t type, int64_t trace);
void zyk__cudaStreamWaitEvent(int64_t gpu, int64_t stream, int64_t type, int64_t trace);
void zyk__cudaEventElapsedTimeAll(int64_t gpu, int64_t trace, int64_t routine, double seconds);
}
