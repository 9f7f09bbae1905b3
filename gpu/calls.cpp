// The checkers of the CUDA run-time and cuBLAS calls. A checker names the
// call by the entry that was called, prints it with its arguments when a
// trace is asked for or the status is an error, and ends the run with error
// 62 on failure (with IERROR set it returns and the caller goes on).
#include "gpu/calls.hpp"

#include <cuda_runtime_api.h>

#include <cstdarg>
#include <cstdio>
#include <initializer_list>

#include "exec/observers/dashboard_hooks.hpp"
#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "exec/host/cudart.hpp"
#include "exec/host/loader.hpp"
#include "exec/memory/memory_report.hpp"
#include "exec/text/text.hpp"
#include "files/window_prints.hpp"
#include "zykdef.hpp"
#include "zykgpu.hpp"

using namespace zyk;

namespace {

using Entry = void (*)();
using ll = long long;
using ull = unsigned long long;
// A complex element: its size is all the checkers need.
struct cplx {
  // The two doubles make sizeof(cplx) 16, against 8 for double. The templates below tell complex
  // from real by that size alone, and print_alignment also steps addresses with it, so adding a
  // field would break both.
  double re, im;
};

// Turns run-time functions of differing signatures into one pointer type so that they can be
// compared with ==. The result serves for comparing and printing; calling through it would need a
// cast back to the true type.
template <class F>
Entry entry_of(F* f) {
  return reinterpret_cast<Entry>(f);
}

// stdout may be buffered, so the checkers flush before a step that can end the run; otherwise the
// last call lines could be lost.
void flush() { std::fflush(stdout); }

// Error 62: the run ends unless errors return to the caller.
void gpu_failure() { raise_error(err::GPU); }

// The memory tables printed after the pinning calls.
void memory_tables() {
  // The routine takes its mode by address, so the constant needs a variable of its own.
  const int64_t mode = 0;
  zyk__memreg_(&mode);
  // The second table is printed only when MDHOW is exactly 1; the call before it is made
  // regardless.
  if (ipar(P::MDHOW) == 1) zyk__prtmal_();
}

void mark_memory_page() {
  // Only bit 0 of IWATCH counts here: a value of 2 leaves the page alone, while 1 or 3 updates it.
  if (ipar(P::IWATCH) & 1) {
    const int64_t page = 7, urgency = 1;
    dashboard_hooks.htmlupdate(&page, &urgency);
  }
}

// A CUDA version v as v/1000 . (v mod 100)/10.
void version_line(const char* what, int v) { std::printf("    %s=%d.%d\n", what, v / 1000, v % 100 / 10); }

// The device count has its own report and never ends the run.
void device_count_report(int status, const int* count) {
  // Printed for success and failure alike. A null count shows as 0 instead of being read.
  std::printf(" HOST:  :%d=cudaGetDeviceCount(&%p>%d)\n", status, static_cast<const void*>(count),
              count ? *count : 0);
  if (status != cudaSuccess) {
    std::printf("    cudaGetDeviceCount FAILED.\n");
    std::printf("    CUDA Driver and Runtime versions may be mismatched.\n");
    // An encoded version of 12020 prints as 12.2: 12020/1000 is 12, and 12020 mod 100 is 20, which
    // divided by 10 gives 2.
    version_line("CUDA Driver Version.....", cudaGlobal[1]);
    version_line("CUDA Runtime Version....", cudaGlobal[2]);
    std::printf("    ERROR CODE %d is %s\n", status, CUDART.cudaGetErrorString(cudaError_t(status)));
  } else if (count && *count == 0 && (ipar(P::GPUPR) & 1)) {
    // Reached only when the call succeeded, so it tells a machine without devices from a failing
    // driver. It needs a count of 0 and bit 0 of GPUPR.
    std::printf(" HOST:No GPU devices found.\n");
  }
  flush();
}

// The numbers are those of the CUDA run-time's memory type enumeration, which the
// cudaPointerGetAttributes branch passes in as an int. A value outside 0 to 3 gives "Unknown" and
// never a null pointer, so the result can go straight to %s.
const char* memory_type(int t) {
  switch (t) {
    case 0: return "Unregistered";
    case 1: return "Host";
    case 2: return "Device";
    case 3: return "Managed";
    default: return "Unknown";
  }
}

// The call line(s) of ENTRY with its arguments from AP; false for an entry
// that is not known.
bool cuda_call_line(Entry e, ll g, int s, const char* label, int st, va_list ap) {
  // The table holds addresses known only at run time, so the entry is found by a chain of
  // comparisons and not by a switch. The matching branch alone decides how many arguments are
  // taken from ap and with which types. These must agree exactly with what the caller passed,
  // since a wrong type or one argument too many is undefined behaviour.
  if (e == entry_of(CUDART.cudaGetDeviceProperties)) {
    // Where a call has several arguments they are read into variables first. The order in which
    // function arguments are evaluated is not fixed in C++, so several va_arg uses inside one
    // printf could take them in the wrong order.
    void* prop = va_arg(ap, void*);
    const int* dev = va_arg(ap, const int*);
    std::printf(" GPU%lld:  :%d=cudaGetDeviceProperties(&%p, %d)\n", g, st, prop, *dev);
  } else if (e == entry_of(CUDART.cudaSetDevice)) {
    // The device number arrives by address here, while cudaDeviceGetAttribute below gets its
    // attribute and device by value. A caller must follow the form of the particular entry.
    std::printf(" GPU%lld:  :%d=cudaSetDevice(Device=%d)\n", g, st, *va_arg(ap, const int*));
  } else if (e == entry_of(CUDART.cudaSetDeviceFlags)) {
    std::printf(" GPU%lld:  :%d=cudaSetDeviceFlags(Flags=%d)\n", g, st, *va_arg(ap, const int*));
  } else if (e == entry_of(CUDART.cudaGetDevice)) {
    const int* dev = va_arg(ap, const int*);
    std::printf(" GPU%lld:  :%d=cudaGetDevice(Device&%p->%d)\n", g, st, static_cast<const void*>(dev), *dev);
  } else if (e == entry_of(CUDART.cudaDeviceGetAttribute)) {
    const int* value = va_arg(ap, const int*);
    // Declarators in one declaration are evaluated from left to right, so the attribute is taken
    // before the device.
    const int attr = va_arg(ap, int), dev = va_arg(ap, int);
    std::printf(" GPU%lld:  :%d=cudaDeviceGetAttribute(&%p->%d, attr=%d, device=%d)\n", g, st,
                static_cast<const void*>(value), *value, attr, dev);
  } else if (e == entry_of(CUDART.cudaDeviceSynchronize)) {
    std::printf(" GPU%lld:  :%d=cudaDeviceSynchronize()\n", g, st);
  } else if (e == entry_of(CUDART.cudaDeviceReset)) {
    std::printf(" GPU%lld:  :%d=cudaDeviceReset()\n", g, st);
  } else if (e == entry_of(CUDART.cudaMemGetInfo)) {
    // Both results are read through their pointers whatever the status is, so the pointers must be
    // valid even after a failed call.
    const size_t* fr = va_arg(ap, const size_t*);
    const size_t* to = va_arg(ap, const size_t*);
    std::printf(" GPU%lld:  :%d=cudaMemGetInfo(Free=&%p->%zu, Total=&%p->%zu)\n", g, st,
                static_cast<const void*>(fr), *fr, static_cast<const void*>(to), *to);
  } else if (e == entry_of(CUDART.cudaMalloc)) {
    // The caller passes the address of its pointer variable, so the line can show both where the
    // pointer is stored and the device address it holds. The byte count comes by address too.
    void* const* ptr = va_arg(ap, void* const*);
    const size_t* bytes = va_arg(ap, const size_t*);
    std::printf(" GPU%lld:  :[%s]:%d=cudaMalloc(ptr&%p->%llu, bytes=%zu)\n", g, label, st,
                static_cast<const void*>(ptr), ull(reinterpret_cast<uintptr_t>(*ptr)), *bytes);
  } else if (e == entry_of(CUDART.cudaFree)) {
    std::printf(" GPU%lld:  :[%s]:%d=cudaFree(ptr=%llu)\n", g, label, st,
                ull(reinterpret_cast<uintptr_t>(va_arg(ap, void*))));
  } else if (e == entry_of(CUDART.cudaHostAlloc)) {
    void* const* ptr = va_arg(ap, void* const*);
    const size_t* bytes = va_arg(ap, const size_t*);
    const unsigned* flags = va_arg(ap, const unsigned*);
    std::printf("cudaError= %d = cudaHostAlloc(ptr=%p(%p), bytes=%zu, flags=%u)\n", st,
                static_cast<const void*>(ptr), *ptr, *bytes, *flags);
    // This entry spells out its own status, for success as well; zyk__checkCuda still adds its
    // common error line afterwards.
    std::printf("cudaError = %d = %s = %s\n", st, CUDART.cudaGetErrorName(cudaError_t(st)),
                CUDART.cudaGetErrorString(cudaError_t(st)));
  } else if (e == entry_of(CUDART.cudaFreeHost)) {
    std::printf(" GPU%lld:  :%d=cudaFreeHost(ptr=%p)\n", g, st, va_arg(ap, void*));
    // Unpinning changes the set of registered memory, so the tables are shown again after the call
    // line.
    memory_tables();
  } else if (e == entry_of(CUDART.cudaHostRegister)) {
    void* ptr = va_arg(ap, void*);
    const size_t* bytes = va_arg(ap, const size_t*);
    const unsigned* flags = va_arg(ap, const unsigned*);
    std::printf("\n cudaError = %d = cudaHostRegister(ptr=%p, size=%zu, flags=%u)\n", st, ptr, *bytes, *flags);
    // There is no newline at the end because each text that can follow in this branch begins with
    // one.
    std::printf(" cudaError = %d = %s = %s", st, CUDART.cudaGetErrorName(cudaError_t(st)),
                CUDART.cudaGetErrorString(cudaError_t(st)));
    // The hint depends on the status alone, while the page update and the memory tables below it
    // happen on success and failure alike.
    if (st != cudaSuccess)
      std::printf("\n Error registering %zu bytes of host memory.\n"
                  " The most likely cause is another job is running that uses GPUs\n",
                  *bytes);
    mark_memory_page();
    std::printf("\n Current memory allocation:");
    memory_tables();
  } else if (e == entry_of(CUDART.cudaHostUnregister)) {
    std::printf(" GPU%lld:  :%d=cudaHostUnregister(ptr=%llu)\n", g, st,
                ull(reinterpret_cast<uintptr_t>(va_arg(ap, void*))));
    memory_tables();
  } else if (e == entry_of(CUDART.cudaMemcpyAsync)) {
    void* dst = va_arg(ap, void*);
    const void* src = va_arg(ap, const void*);
    // Here the byte count is passed by value, unlike the counts of cudaMalloc and cudaHostAlloc,
    // which come by address.
    const size_t count = va_arg(ap, size_t);
    const unsigned kind = va_arg(ap, unsigned);
    void* stream = va_arg(ap, void*);
    std::printf(" GPU%lld:  :%d=cudaMemcpyAsync(dst=%p, src=%p, count=%zu,kind=%u, stream=%p)\n", g, st, dst, src,
                count, kind, stream);
  } else if (e == entry_of(CUDART.cudaPointerGetAttributes)) {
    const cudaPointerAttributes* a = va_arg(ap, const cudaPointerAttributes*);
    const void* ptr = va_arg(ap, const void*);
    std::printf(" GPU%lld:  :%d=cudaPointerGetAttributes(&attributes=%p, ptr=%p)\n", g, st,
                static_cast<const void*>(a), ptr);
    // The attributes are printed from the caller's structure without a look at the status, so it
    // must be readable. The type goes through memory_type to appear as a word.
    std::printf("           cudaMemoryType........=%s\n           device................=%u\n"
                "           devicePointer.........=%p\n           hostPointer...........=%p\n",
                memory_type(int(a->type)), unsigned(a->device), a->devicePointer, a->hostPointer);
  } else if (e == entry_of(CUDART.cudaStreamCreate)) {
    // Creation passes the address of the handle, so that the new value can be shown; the destroy
    // and synchronize branches get the handle itself. The event entries follow the same pattern.
    void* const* p = va_arg(ap, void* const*);
    std::printf(" GPU%lld:S%d:%d=cudaStreamCreate(stream&%p->%p)\n", g, s, st, static_cast<const void*>(p), *p);
  } else if (e == entry_of(CUDART.cudaStreamDestroy)) {
    std::printf(" GPU%lld:S%d:%d=cudaStreamDestroy(stream=%p)\n", g, s, st, va_arg(ap, void*));
  } else if (e == entry_of(CUDART.cudaStreamSynchronize)) {
    std::printf(" GPU%lld:S%d:%d=cudaStreamSynchronize(stream=%p)\n", g, s, st, va_arg(ap, void*));
  } else if (e == entry_of(CUDART.cudaEventCreate)) {
    void* const* p = va_arg(ap, void* const*);
    std::printf(" GPU%lld:S%d:%d=cudaEventCreate(event&%p->%p)\n", g, s, st, static_cast<const void*>(p), *p);
  } else if (e == entry_of(CUDART.cudaEventCreateWithFlags)) {
    void* const* p = va_arg(ap, void* const*);
    const unsigned* f = va_arg(ap, const unsigned*);
    std::printf(" GPU%lld:S%d:%d=cudaEventCreateWithFlags(event&%p->%p, flags&%p->%u)\n", g, s, st,
                static_cast<const void*>(p), *p, static_cast<const void*>(f), *f);
  } else if (e == entry_of(CUDART.cudaEventDestroy)) {
    std::printf(" GPU%lld:S%d:%d=cudaEventDestroy(event=%p)\n", g, s, st, va_arg(ap, void*));
  } else if (e == entry_of(CUDART.cudaEventRecord)) {
    void* ev = va_arg(ap, void*);
    void* stream = va_arg(ap, void*);
    std::printf(" GPU%lld:S%d:%d=cudaEventRecord(event=%p, stream=%p)\n", g, s, st, ev, stream);
  } else if (e == entry_of(CUDART.cudaEventElapsedTime)) {
    // The elapsed time is read through its pointer and is in milliseconds, as the CUDA run-time
    // delivers it; the two events are passed by value.
    const float* ms = va_arg(ap, const float*);
    void* a = va_arg(ap, void*);
    void* b = va_arg(ap, void*);
    std::printf(" GPU%lld:S%d:%d=cudaEventElapsedTime(ms=%f, start=%p, end=%p)\n", g, s, st, double(*ms), a, b);
  } else {
    // None of the arguments is read, since their types are unknown. The caller goes on to print
    // the status line and treats a bad status as a failure just the same.
    std::printf("zyk__checkCuda: Bad entry point name\n");
    return false;
  }
  return true;
}

// The CUBLAS slot ENTRY holds, or -1.
int cublas_slot(Entry e) {
  // A linear search in which the first match wins. Empty slots are skipped, so a null entry gives
  // -1 and not the number of a slot that holds no function. The switch in zyk__checkCublas sends
  // -1 to its default branch.
  for (int i = 0; i < cublas::kCount; ++i)
    if (CUBLAS[i] != nullptr && CUBLAS[i] == e) return i;
  return -1;
}

// Device address P as its byte offset from the GPU's pool.
ll pool_offset(ll g, const void* p) {
  // The subtraction is signed, so an address below the pool start shows as a negative offset
  // instead of a huge number. With the pool at 0x1000, address 0x1800 gives 2048.
  return ll(reinterpret_cast<intptr_t>(p)) - ll(gpu::gpuptr(int(g)));
}

// The host and device look-ups of a traced matrix copy.
void copy_lookups(ll g, const void* host, size_t host_bytes, const void* device, size_t dev_bytes,
                  const char* host_bad, const char* dev_bad) {
  // A negative result means that no region was found. The message is used as a printf format, so
  // host_bad must take a long long and then an unsigned long long; dev_bad below takes a long long
  // and then a pointer. A change to either text must keep these conversions.
  if (zyk__checkAddress(reinterpret_cast<uintptr_t>(host), int64_t(host_bytes)) < 0)
    std::printf(host_bad, g, ull(reinterpret_cast<uintptr_t>(host)));
  if (zyk__cudaCheckAddress(reinterpret_cast<uintptr_t>(device), dev_bytes, g) < 0)
    std::printf(dev_bad, g, device);
}

void data_window(const void* host, int64_t ld, int64_t rows, int64_t cols, int64_t elem) {
  // The data is printed only with bit 0x100 of GPUPR, so a plain trace does not touch the contents
  // of the matrix.
  if (!(ipar(P::GPUPR) & 0x100)) return;
  // The print routine gets the matrix as doubles with a number of words per element: 8 bytes give
  // 1 and a 16-byte complex element gives 2.
  const int64_t words = elem / 8;
  zyk__zykprfc_(static_cast<const double*>(host), &ld, &rows, &cols, &words);
}

// A matrix copy's call line and look-ups (slots 7 to 10).
void matrix_copy_report(int slot, ll g, int s, const char* label, int st, va_list ap) {
  // Dimensions and element size are read as 64-bit integers, in the order of the call. A caller
  // passing a plain int literal here would break the reading of everything after it.
  const int64_t rows = va_arg(ap, int64_t), cols = va_arg(ap, int64_t), elem = va_arg(ap, int64_t);
  const void* a = va_arg(ap, const void*);
  const int64_t lda = va_arg(ap, int64_t);
  const void* b = va_arg(ap, const void*);
  const int64_t ldb = va_arg(ap, int64_t);
  // Only the asynchronous slots 9 and 10 carry a stream. Reading one for slot 7 or 8 would go past
  // the end of the arguments.
  void* stream = slot >= 9 ? va_arg(ap, void*) : nullptr;
  const bool plain = ipar(P::GPUFL) & 0x10;
  // In the argument list a is the source and b the target. Slots 7 and 9 copy from host to device
  // and the others copy back, so host and device, with their leading dimensions, are sorted out
  // once here for all later lines.
  const bool to_device = slot == 7 || slot == 9;
  const void* host = to_device ? a : b;
  const void* device = to_device ? b : a;
  const int64_t hld = to_device ? lda : ldb, dld = to_device ? ldb : lda;
  // Bytes from the first to the last element, gaps between columns included. The last column
  // counts only its rows, not the full leading dimension: 3 rows, 2 columns, ld 5 and 8-byte
  // elements give ((2-1)*5+3)*8 = 64. An empty matrix gives 0, which keeps cols-1 from going
  // negative.
  auto extent = [&](int64_t ld) { return rows > 0 && cols > 0 ? size_t(((cols - 1) * ld + rows) * elem) : size_t(0); };
  const size_t hbytes = extent(hld), dbytes = extent(dld);
  // The order follows slots 7 to 10, because the name is picked by slot - 7.
  static const char* const kNames[] = {"cublasSetMatrix", "cublasGetMatrix", "cublasSetMatrixAsync",
                                       "cublasGetMatrixAsync"};
  const char* name = kNames[slot - 7];
  // The bytes transferred leave out the gaps between columns, while the two ranges include them.
  // For 3 rows, 2 columns and 8-byte elements that is 48 bytes moved, against a range of 64 when
  // ld is 5.
  if (slot == 8) {
    std::printf("CUBLAS.GetMatrix: bytes=%llu\n", ull(rows * cols * elem));
    std::printf("\nCUBLAS.GetMatrix\n   Bytes transferred.....%llu\n   Host address range....%llu\n"
                "   GPU  address range....%llu\n",
                ull(rows * cols * elem), ull(hbytes), ull(dbytes));
  }
  // For slot 10 the stream kept for this GPU and stream number takes the place of the argument.
  // Both the call line and the wait below use it.
  if (slot == 10) stream = gpu::as<void*>(gpu::stream(int(g), s));
  // The number in parentheses after the host address is its byte distance from the base kept in
  // zykdat_. GPUFL bit 0x10 changes only the label of the element size.
  std::printf(" GPU%lld:S%d:%d=%s(rows=%lld, cols=%lld, %s=%lld,\n         &host=%p(%lld), ld=%lld, &gpu=%p, ld=%lld",
              g, s, st, name, ll(rows), ll(cols), plain ? "elemSize" : "bytes", ll(elem), host,
              ll(reinterpret_cast<intptr_t>(host) - zykdat_[dat::MDADDR]), ll(hld), device, ll(dld));
  if (slot >= 9) std::printf(", stream=%p", stream);
  std::printf(")\n         [%s] rows 1:%lld, columns 1:%lld\n", label, ll(rows), ll(cols));
  switch (slot) {
    case 7:
      copy_lookups(g, host, hbytes, device, dbytes, "GPU%lld:cublasSetMatrix: Host address %llu is bad\n",
                   "GPU%lld: cublasSetMatrix: GPU  address %p is bad\n");
      break;
    case 8:
      copy_lookups(g, host, hbytes, device, dbytes, "GPU%lld:cublasGetMatrix: Host address %llu is bad\n",
                   "GPU%lld: cublasGetMatrix: GPU  address %p is bad\n");
      break;
    default:
      copy_lookups(g, host, hbytes, device, dbytes,
                   "GPU%lld:cublasSetMatrixAsync: Host address %llu is bad\n",
                   "GPU%lld: cublasSetMatrixAsync: GPU  address %p is bad\n");
      break;
  }
  // The ending addresses are start plus extent, so they point one byte past the last element. For
  // an empty matrix start and end are equal.
  if (slot == 9)
    std::printf("\n  GPU%lld:S%d:[%s]: Bytes transferred=%lld\n   Host starting address...%llu\n"
                "   Host ending   address...%llu\n   GPU  starting address...%llu\n"
                "   GPU  ending   address...%llu\n",
                g, s, label, ll(rows * cols * elem), ull(reinterpret_cast<uintptr_t>(host)),
                ull(reinterpret_cast<uintptr_t>(host) + hbytes), ull(reinterpret_cast<uintptr_t>(device)),
                ull(reinterpret_cast<uintptr_t>(device) + dbytes));
  // An asynchronous copy to the host may still be running. The window print below reads the host
  // matrix, so the stream must be waited for first or old data could be shown. Without bit 0x100
  // nothing reads the data, and the wait is spared so that tracing does not change the timing.
  if (slot == 10 && (ipar(P::GPUPR) & 0x100)) {
    const int status = CUDART.cudaStreamSynchronize(static_cast<cudaStream_t>(stream));
    // The wait is a run-time call like any other and goes through the checker too, so its failure
    // is reported before the data is printed.
    zyk__checkCuda(entry_of(CUDART.cudaStreamSynchronize), g, s, "", status, stream);
  }
  data_window(host, hld, rows, cols, elem);
}

// The failure report of the cuBLAS checkers: status, routine stack, error 62.
void cublas_failure(int status) {
  // The status name and the routine stack come before error 62, since nothing after that error is
  // printed when it ends the run. The flush puts the heading out before the stack routine writes
  // to its own unit.
  zyk__cuerr(status);
  std::printf("\nList of ZYK subroutines called:\n");
  flush();
  const int64_t unit = ipar(P::LUPR);
  zyk__prtstk_(&unit);
  gpu_failure();
}

// A device operand of a trace line: its address, and without GPUFL bit 0x10
// its byte offset from the GPU's pool.
struct Operand {
  // An address and a signed 64-bit offset in parentheses need about 40 characters, so 64 leave
  // room, and snprintf would cut a longer text. The text lives inside the object, which must
  // therefore outlast the printf that uses it.
  char text[64] = {};
  Operand(ll g, const void* p, bool plain) {
    if (plain)
      std::snprintf(text, sizeof text, "%p", p);
    else
      std::snprintf(text, sizeof text, "%p(%ld)", p, long(pool_offset(g, p)));
  }
};

// Codes as text for the trace lines.
struct CodeText {
  // The printer fills the text and reports its length. It is given no buffer size, so it must
  // itself stay within 40 characters.
  char text[40] = {};
  CodeText(void (*printer)(const int64_t*, char*, int64_t*), int64_t code) {
    int64_t len = 0;
    printer(&code, text, &len);
    // The reported length is held to 0 to 32 before the terminator is written, so the index stays
    // inside the array: 9 ends the text at 9, 50 at 32 and -1 at 0.
    text[len < 0 ? 0 : len > 32 ? 32 : len] = '\0';
  }
};

// The alignment of the multiply operands and its count (LOGTIM bit 0x40).
template <class T>
bool count_alignment(int g, int64_t transb, int64_t m, int64_t n, int64_t k, const void* a, int64_t lda,
                     const void* b, int64_t ldb, const void* c, int64_t ldc) {
  // The element size also picks the factor of the operation count. With m, n and k all 100, a real
  // multiply adds 2,000,000 and a complex one 8,000,000.
  constexpr bool real = sizeof(T) == 8;
  auto al = [](const void* p, int64_t extra) { return (uintptr_t(p) + uintptr_t(extra)) % 16 == 0; };
  // n has to be a multiple of 8 only when B is transposed. With m=64, k=32 and n=5 the sizes pass
  // for transb 0 and fail for any other value. The three start addresses must lie on 16-byte
  // boundaries.
  bool aligned = m % 8 == 0 && k % 8 == 0 && (transb == 0 || n % 8 == 0) && al(a, 0) && al(b, 0) && al(c, 0);
  // A real element has 8 bytes, so an odd leading dimension puts the second column 8 bytes off a
  // 16-byte boundary even when the first is aligned. Complex elements have 16 bytes, so their
  // columns keep the alignment of the start.
  if (real) aligned = aligned && al(a, 8 * lda) && al(b, 8 * ldb) && al(c, 8 * ldc);
  // Counted in double precision: a single-precision count loses digits past 2^24.
  const double ops = (real ? 2.0 : 8.0) * double(m) * double(n) * double(k);
  (aligned ? gpu::opsaln(g) : gpu::opsuna(g)) += ops;
  // By now the count has gone to one of two counters of this GPU, the aligned or the unaligned
  // one. Calling this twice for one multiply would count it twice.
  return aligned;
}

// Shows the sizes and addresses that count_alignment judges, one by one, so that the operand
// behind an unaligned result can be found, and then prints the routine stack to show who made the
// call.
template <class T>
void print_alignment(int64_t m, int64_t n, int64_t k, const void* a, int64_t lda, const void* b, int64_t ldb,
                     const void* c, int64_t ldc) {
  const int64_t dims = 8, addrs = 16;
  // The values run parallel to the names below, and the first three must stay the sizes: the loop
  // uses the divisor 8 for them and 16 for the addresses. The last three entries are the starts of
  // the second columns.
  const uint64_t v[] = {uint64_t(m), uint64_t(n), uint64_t(k), uintptr_t(a), uintptr_t(b), uintptr_t(c),
                        uintptr_t(a) + uint64_t(lda) * sizeof(T), uintptr_t(b) + uint64_t(ldb) * sizeof(T),
                        uintptr_t(c) + uint64_t(ldc) * sizeof(T)};
  static const char* const kNames[] = {"m", "n", "k", "&A", "&B", "&C", "&A+lda", "&B+ldb", "&C+ldc"};
  for (int i = 0; i < 9; ++i) zyk__printalign_(&v[i], i < 3 ? &dims : &addrs, kNames[i]);
  flush();
  // This stack goes to the unit in LUDBUG, while the failure report uses the one in LUPR.
  const int64_t unit = ipar(P::LUDBUG);
  zyk__prtstk_(&unit);
  std::printf("\n");
}

// The region line of each operand, or its "not found" lines.
void region_lookups(ll g, std::initializer_list<const void*> operands) {
  // A length of 1 is passed, so only the start address of each operand is looked up, not its whole
  // extent.
  for (const void* p : operands)
    if (zyk__cudaCheckAddress(uintptr_t(p), 1, g) < 0)
      std::printf(" cublasSetMatrixAsync: GPU  address %p is bad\n", p);
}

// Counts first, then decides whether to print, and handles a failure last. The counting has to
// come before the early return, because the operation counters must grow for calls that are not
// traced as well.
template <class T>
void check_gemm(int64_t g, int64_t s, int64_t check, int64_t trace, int st, void* handle, int64_t ta, int64_t tb,
                int64_t m, int64_t n, int64_t k, const double* alpha, const void* a, int64_t lda, const void* b,
                int64_t ldb, const double* beta, const void* c, int64_t ldc) {
  constexpr bool real = sizeof(T) == 8;
  bool aligned = true;
  // With this bit off, aligned stays true, so neither the notice nor the alignment tables can
  // appear.
  if (ipar(P::LOGTIM) & 0x40) {
    aligned = count_alignment<T>(int(g), tb, m, n, k, a, lda, b, ldb, c, ldc);
    if (!aligned) std::printf("\n GPU%lld:S%d:Unaligned Data Found\n", ll(g), int(s));
  }
  // With check 0 a bad status is not a failure here; without a trace it then passes in silence.
  const bool failed = check && st != 0;
  // Any one of three reasons brings out the call line: a trace, a failure or unaligned data.
  if (!(trace || failed || !aligned)) return;
  const bool plain = ipar(P::GPUFL) & 0x10;
  // The texts are held by named objects because the printf below uses pointers into them.
  const CodeText sa(zyk__ptrans_, ta), sb(zyk__ptrans_, tb);
  const Operand oa(g, a, plain), ob(g, b, plain), oc(g, c, plain);
  // Only the complex branch reads the second double of alpha and beta, so a real call may pass the
  // address of a single double.
  if (real)
    std::printf("\n GPU%lld:S%d:%u = cublasDgemm(handle=%p,\n         transa=%s, transb=%s, m=%d, n=%d, k=%d, "
                "alpha=%f,\n         &A=%s, lda=%d,\n         &B=%s, ldb=%d, beta=%f,\n"
                "         &C=%s, ldc=%d)\n",
                ll(g), int(s), unsigned(st), handle, sa.text, sb.text, int(m), int(n), int(k), alpha[0], oa.text,
                int(lda), ob.text, int(ldb), beta[0], oc.text, int(ldc));
  else
    std::printf("\n GPU%lld:S%d:%u = cublasZgemm(handle=%p,\n         itransa=%s, itransb=%s, m=%d, n=%d, k=%d,\n"
                "         alpha=(%f,%f),\n         &A=%s, lda=%d,\n         &B=%s, ldb=%d, "
                "beta=(%f,%f),\n         &C=%s, ldc=%d)\n",
                ll(g), int(s), unsigned(st), handle, sa.text, sb.text, int(m), int(n), int(k), alpha[0], alpha[1],
                oa.text, int(lda), ob.text, int(ldb), beta[0], beta[1], oc.text, int(ldc));
  if (!real) region_lookups(g, {a, b, c});
  if (!aligned) print_alignment<T>(m, n, k, a, lda, b, ldb, c, ldc);
  flush();
  // Comes after all printing and the flush, since it may not return.
  if (failed) cublas_failure(st);
}

// Works as check_gemm does, but without any alignment count: the call line appears for a trace or
// a failure, and the failure report comes last.
template <class T>
void check_trsm(int64_t g, int64_t s, int64_t check, int64_t trace, int st, void* handle, int64_t side,
                int64_t uplo, int64_t ta, int64_t diag, int64_t m, int64_t n, const double* alpha, const void* a,
                int64_t lda, const void* b, int64_t ldb) {
  constexpr bool real = sizeof(T) == 8;
  const bool failed = check && st != 0;
  if (trace || failed) {
    const bool plain = ipar(P::GPUFL) & 0x10;
    // The four codes are turned into text by their own printers. The trailing underscore of st_
    // keeps it apart from the status st, which the same printf uses.
    const CodeText ss(zyk__pside_, side), su(zyk__puplo_, uplo), st_(zyk__ptrans_, ta), sd(zyk__pdiag_, diag);
    const Operand oa(g, a, plain), ob(g, b, plain);
    if (real)
      std::printf(" GPU%lld:S%d:%u = cublasDtrsm(handle=%p,\n         side=%s, uplo=%s, transa=%s, diag=%s,\n"
                  "         m=%d, n=%d, alpha=%f,\n         &A=%s, lda=%d,\n         &B=%s, ldb=%d)\n",
                  ll(g), int(s), unsigned(st), handle, ss.text, su.text, st_.text, sd.text, int(m), int(n),
                  alpha[0], oa.text, int(lda), ob.text, int(ldb));
    else
      std::printf(" GPU%lld:S%d:%u = cublasZtrsm(handle=%p,\n         side=%s, uplo=%s, transa=%s, diag=%s,\n"
                  "         m=%d, n=%d, alpha=(%f,%f),\n         &A=%s, lda=%d,\n"
                  "         &B=%s, ldb=%d)\n",
                  ll(g), int(s), unsigned(st), handle, ss.text, su.text, st_.text, sd.text, int(m), int(n),
                  alpha[0], alpha[1], oa.text, int(lda), ob.text, int(ldb));
  }
  if (!real) region_lookups(g, {a, b});
  flush();
  if (failed) cublas_failure(st);
}

// Returns without output unless a trace is wanted or a checked status is bad. One call line serves
// both element types, with just the name differing.
template <class T>
void check_copy(int64_t g, int64_t s, int64_t check, int64_t trace, int st, void* handle, int64_t n, const void* x,
                int64_t incx, const void* y, int64_t incy) {
  constexpr bool real = sizeof(T) == 8;
  const bool failed = check && st != 0;
  if (!(trace || failed)) return;
  // The byte offset of X from the GPU's pool is shown for real copies under a trace, but not when
  // a failure alone brings out the line.
  if (real && trace) std::printf("cuda: Direct    =%ld\n", long(pool_offset(g, x)));
  std::printf(" GPU%lld:S%d:%u = %s(handle=%p,\n         n=%d, &X=%p, incx=%d, &Y=%p, incy=%d)\n", ll(g), int(s),
              unsigned(st), real ? "cublasDcopy" : "cublasZcopy", handle, int(n), x, int(incx), y, int(incy));
  flush();
  if (failed) cublas_failure(st);
}

template <class T>
void check_scal(int64_t g, int64_t s, int64_t check, int64_t trace, int st, void* handle, int64_t n,
                const double* alpha, const void* x, int64_t incx) {
  constexpr bool real = sizeof(T) == 8;
  const bool failed = check && st != 0;
  if (!(trace || failed)) return;
  // This form reads alpha[0] on the host, so alpha must then be a host address. The other form,
  // used for complex data or with GPUFL bit 0x10, prints the address without reading it.
  if (real && !(ipar(P::GPUFL) & 0x10))
    std::printf(" GPU%lld:S%d:%u = cublasDscal(handle=%p,\n         n=%d, &ALPHA=%p[*=%f], &X=%p, incx=%d)\n",
                ll(g), int(s), unsigned(st), handle, int(n), static_cast<const void*>(alpha), alpha[0], x, int(incx));
  else
    std::printf(" GPU%lld:S%d:%u = %s(handle=%p,\n         n=%d, &ALPHA=%p, &X=%p, incx=%d)\n", ll(g), int(s),
                unsigned(st), real ? "cublasDscal" : "cublasZscal", handle, int(n), static_cast<const void*>(alpha),
                x, int(incx));
  flush();
  if (failed) cublas_failure(st);
}

}  // namespace

extern "C" {

// Prints the call, then its status with name and text, and raises error 62 for any status but
// success. There is no trace switch among the arguments: a call to this function always prints, so
// the caller decides when it is wanted.
void zyk__checkCuda(Entry entry, int64_t gpu, int64_t stream, const char* label, int status, ...) {
  va_list ap;
  va_start(ap, status);
  // Handled before the rest because its failure must not raise an error. The early return needs
  // its own va_end.
  if (entry == entry_of(CUDART.cudaGetDeviceCount)) {
    device_count_report(status, va_arg(ap, const int*));
    va_end(ap);
    return;
  }
  const ll g = gpu;
  const int s = int(stream);
  cuda_call_line(entry, g, s, label ? label : "", status, ap);
  // Once another function has read from ap its value is indeterminate, so nothing but va_end may
  // be done with it here.
  va_end(ap);
  flush();
  std::printf(" GPU%lld:S%d:Error=%d=%s=%s\n", g, s, status, CUDART.cudaGetErrorName(cudaError_t(status)),
              CUDART.cudaGetErrorString(cudaError_t(status)));
  flush();
  // Left to the end, after the flush, because the error may end the run.
  if (status != cudaSuccess) gpu_failure();
}

// Finds the table slot of the entry and reads the remaining arguments as that slot requires. Like
// zyk__checkCuda it prints whenever it is called, and a nonzero status leads to the full cuBLAS
// failure report.
void zyk__checkCublas(Entry entry, int64_t gpu, int64_t stream, const char* label, int status, void* handle, ...) {
  const ll g = gpu;
  const int s = int(stream);
  if (label == nullptr) label = "";
  void* const* h = static_cast<void* const*>(handle);
  // The handle argument is the address of the handle variable. A null address gives a null handle
  // value in the output instead of a crash.
  void* hv = h ? *h : nullptr;
  std::printf("zyk__checkCublas: fp=%p\n", reinterpret_cast<void*>(entry));
  va_list ap;
  va_start(ap, handle);
  // Slot numbers are compile-time constants, which permits a switch where the run-time checker has
  // to compare addresses.
  switch (cublas_slot(entry)) {
    case cublas::cublasCreate_v2:
      std::printf("zyk__checkCublas: CUBLAS.Create=%p\n", reinterpret_cast<void*>(CUBLAS[cublas::cublasCreate_v2]));
      std::printf("zyk__checkCublas: myNode=%llu\n", ull(gpu));
      // Creation shows the address of the handle variable along with the new handle; the other
      // calls print only the handle value.
      std::printf(" GPU%lld:  :%u=cublasCreate(handle&(%p)->%p)\n", g, unsigned(status), handle, hv);
      break;
    case cublas::cublasDestroy_v2:
      std::printf(" GPU%lld:  :%u=cublasDestroy(handle=%p)\n", g, unsigned(status), hv);
      break;
    case cublas::cublasGetVersion_v2: {
      const int* v = va_arg(ap, const int*);
      std::printf(" GPU%lld:  :%u=cublasGetVersion(handle=%p, version&(%p)->%lld)\n", g, unsigned(status), hv,
                  static_cast<const void*>(v), ll(*v));
      break;
    }
    case cublas::cublasSetStream_v2:
      std::printf(" GPU%lld:S%d:%u=cublasSetStream(handle=%p, stream=%p)\n", g, s, unsigned(status), hv,
                  va_arg(ap, void*));
      break;
    case cublas::cublasSetWorkspace: {
      void* w = va_arg(ap, void*);
      // Read after the workspace pointer, and by value as size_t, so the caller must pass that
      // exact type.
      const size_t bytes = va_arg(ap, size_t);
      std::printf(" GPU%lld:S%d:%u=cublasSetWorkspace(handle=%p, &workspace=%p, workspaceSizeInBytes=%zu)\n", g, s,
                  unsigned(status), hv, w, bytes);
      break;
    }
    case cublas::cublasSetPointerMode_v2:
      std::printf(" GPU%lld:S%d:%u=cublasSetPointerMode(handle=%p, mode=%u)\n", g, s, unsigned(status), hv,
                  va_arg(ap, unsigned));
      break;
    case cublas::cublasSetMathMode:
      std::printf(" GPU%lld:S%d:%u=cublasSetMathMode(handle=%p, mathMode=%u)\n", g, s, unsigned(status), hv,
                  va_arg(ap, unsigned));
      break;
    // matrix_copy_report works with the bare numbers 7 to 10, so these four constants must keep
    // those values in the order Set, Get, SetAsync, GetAsync.
    case cublas::cublasSetMatrix:
    case cublas::cublasGetMatrix:
    case cublas::cublasSetMatrixAsync:
    case cublas::cublasGetMatrixAsync:
      matrix_copy_report(cublas_slot(entry), g, s, label, status, ap);
      break;
    default:
      std::printf("zyk__checkCublas: Bad entry point name\n");
      break;
  }
  // Every case leaves the switch by break, so this one va_end serves all of them.
  va_end(ap);
  flush();
  if (status != 0) cublas_failure(status);
}

// The typed checkers are thin C-linkage wrappers, as templates cannot have C linkage. Each picks
// the element type and passes its arguments on unchanged.
void zyk__checkCublasDcopy(int64_t g, int64_t s, int64_t check, int64_t trace, int st, void* h, int64_t n,
                           const void* x, int64_t incx, const void* y, int64_t incy) {
  check_copy<double>(g, s, check, trace, st, h, n, x, incx, y, incy);
}
// cplx stands in for the element only through its 16 bytes; x and y stay untyped addresses.
void zyk__checkCublasZcopy(int64_t g, int64_t s, int64_t check, int64_t trace, int st, void* h, int64_t n,
                           const void* x, int64_t incx, const void* y, int64_t incy) {
  check_copy<cplx>(g, s, check, trace, st, h, n, x, incx, y, incy);
}
void zyk__checkCublasDscal(int64_t g, int64_t s, int64_t check, int64_t trace, int st, void* h, int64_t n,
                           const double* alpha, const void* x, int64_t incx) {
  check_scal<double>(g, s, check, trace, st, h, n, alpha, x, incx);
}
void zyk__checkCublasZscal(int64_t g, int64_t s, int64_t check, int64_t trace, int st, void* h, int64_t n,
                           const double* alpha, const void* x, int64_t incx) {
  check_scal<cplx>(g, s, check, trace, st, h, n, alpha, x, incx);
}
void zyk__checkCublasDgemm(int64_t g, int64_t s, int64_t check, int64_t trace, int st, void* h, int64_t ta,
                           int64_t tb, int64_t m, int64_t n, int64_t k, const double* alpha, const void* a,
                           int64_t lda, const void* b, int64_t ldb, const double* beta, const void* c,
                           int64_t ldc) {
  check_gemm<double>(g, s, check, trace, st, h, ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}
// alpha and beta must each point to two doubles, real part first, since the complex call line
// reads both.
void zyk__checkCublasZgemm(int64_t g, int64_t s, int64_t check, int64_t trace, int st, void* h, int64_t ta,
                           int64_t tb, int64_t m, int64_t n, int64_t k, const double* alpha, const void* a,
                           int64_t lda, const void* b, int64_t ldb, const double* beta, const void* c,
                           int64_t ldc) {
  check_gemm<cplx>(g, s, check, trace, st, h, ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}
void zyk__checkCublasDtrsm(int64_t g, int64_t s, int64_t check, int64_t trace, int st, void* h, int64_t side,
                           int64_t uplo, int64_t ta, int64_t diag, int64_t m, int64_t n, const double* alpha,
                           const void* a, int64_t lda, const void* b, int64_t ldb) {
  check_trsm<double>(g, s, check, trace, st, h, side, uplo, ta, diag, m, n, alpha, a, lda, b, ldb);
}
void zyk__checkCublasZtrsm(int64_t g, int64_t s, int64_t check, int64_t trace, int st, void* h, int64_t side,
                           int64_t uplo, int64_t ta, int64_t diag, int64_t m, int64_t n, const double* alpha,
                           const void* a, int64_t lda, const void* b, int64_t ldb) {
  check_trsm<cplx>(g, s, check, trace, st, h, side, uplo, ta, diag, m, n, alpha, a, lda, b, ldb);
}

// The status values have gaps, so they are matched one by one: 2, for example, prints as unknown.
// A status of 0 is printed too, so callers that want silence on success must test first, as
// zyk__cublasError does.
void zyk__cuerr(int status) {
  const char* name;
  switch (status) {
    case 0: name = "CUBLAS_STATUS_SUCCESS"; break;
    case 1: name = "CUBLAS_STATUS_NOT_INITIALIZED"; break;
    case 3: name = "CUBLAS_STATUS_ALLOC_FAILED"; break;
    case 7: name = "CUBLAS_STATUS_INVALID_VALUE"; break;
    case 8: name = "CUBLAS_STATUS_ARCH_MISMATCH"; break;
    case 11: name = "CUBLAS_STATUS_MAPPING_ERROR"; break;
    case 13: name = "CUBLAS_STATUS_EXECUTION_FAILED"; break;
    case 14: name = "CUBLAS_STATUS_INTERNAL_ERROR"; break;
    case 15: name = "CUBLAS_STATUS_NOT_SUPPORTED"; break;
    case 16: name = "CUBLAS_STATUS_LICENSE_ERROR"; break;
    default: name = "unknown"; break;
  }
  std::printf(" CUBLAS status %d is %s\n", status, name);
}

// For callers that have just a status and no call to describe: the failure report appears without
// a call line before it.
void zyk__cublasError(int status) {
  if (status != 0) cublas_failure(status);
}

}  // extern "C"
