// The checked CUDA and cuBLAS call layer on the emulated device: the checker
// lines and the end of the run with error 62, the device-memory region
// records, the pinned-memory reports, the alignment counts of the multiply
// checker and the evaluation of the timing events.
#include "gpu/calls.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <tuple>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "exec/host/cudart.hpp"
#include "exec/host/loader.hpp"
#include "gpu/host_memory.hpp"
#include "tests/exec/child.hpp"
#include "tests/saved_state.hpp"
#include "tests/started_tables.hpp"
#include "zykdef.hpp"
#include "zykgpu.hpp"

// After the library headers: cuBLAS defines CUBLAS_VERSION as a macro.
#include <cublas_api.h>
#include <cuda_runtime_api.h>

using namespace zyk;
using zyk::test::run_in_child;

namespace {

using Entry = void (*)();

// One emulated device of 16 MB for every case.
const int kSetup = [] {
  // The last argument 0 keeps a ZYKEMU_DEVICE that is already in the environment. As the
  // initializer of a namespace-scope constant this runs before the tests, so the size is set
  // before a fixture loads the run time. FreeingTheMiddleOfThreeKeepsTheOthersInOrder counts on
  // it: it expects a total of 16 << 20 bytes.
  setenv("ZYKEMU_DEVICE", "mem=16M", 0);
  return 0;
}();

// Brings functions of different signatures to the one pointer type the checkers take. The result
// serves to identify the entry; calling through it without casting back to the real type would be
// undefined.
template <class F>
Entry entry_of(F* f) {
  return reinterpret_cast<Entry>(f);
}

// Returns what F writes to stdout. The flush before the capture keeps text still buffered from
// earlier out of the result, and the flush after F brings its own text in. GoogleTest allows one
// stdout capture at a time, so F must not call printed itself.
std::string printed(const std::function<void()>& f) {
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  f();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// Base fixture for all cases here. A failed ASSERT in SetUp makes GoogleTest skip the test body,
// so no case runs against a missing emulator or a library that did not load.
class CallLayer : public testing::Test {
 protected:
  void SetUp() override {
    // This check comes before the loads and cudaSetDevice, so that without the emulator nothing
    // here reaches a real CUDA run time. RTLD_DEFAULT searches the libraries already loaded with
    // the program, which is why the library path matters.
    ASSERT_NE(dlsym(RTLD_DEFAULT, "zykemu_present"), nullptr)
        << "the emulated device is not loaded: its directory must come first in LD_LIBRARY_PATH";
    zyk_test::make_started_tables();
    // The entry tables as the registration fills them: the run time and
    // cuBLAS by soname, which finds the emulated ones loaded.
    ASSERT_TRUE(load_cuda_runtime());
    ASSERT_TRUE(load_cublas());
    // Selects the device for this thread; the tests also call cudaMalloc, cudaStreamCreate and
    // others directly, and those act on the current device.
    ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
  }

  // A member, so it is constructed before SetUp changes the tables and destroyed after TearDown.
  zyk_test::SavedBlocks saved_;
};

// ------------------------------------------------------------- checkers

TEST_F(CallLayer, StatusZeroPrintsTheCallAndGoesOn) {
  const int dev = 0;
  // The checker takes the entry, GPU number, stream, label and status, then the arguments of the
  // call it reports. It is handed the status, so GPU 3 can appear in the line although one device
  // is emulated. The stream is left blank in the call line of an entry that has none, but the
  // status line shows S0.
  const std::string out = printed([&] { zyk__checkCuda(entry_of(&cudaSetDevice), 3, 0, "", 0, &dev); });
  EXPECT_EQ(out, " GPU3:  :0=cudaSetDevice(Device=0)\n GPU3:S0:Error=0=cudaSuccess=no error\n");
  EXPECT_EQ(ipar(P::NERROR), 0);
}

TEST_F(CallLayer, CallLinesByEntry) {
  int value = 1980000;
  float ms = 1.5f;
  // A made-up handle that only has to show up in the printed line, so the expected text can be
  // fixed.
  void* stream = reinterpret_cast<void*>(0x1230);
  const struct {
    std::function<void()> call;
    std::string line;
  } cases[] = {
      {[] { zyk__checkCuda(entry_of(&cudaDeviceSynchronize), 1, 0, "", 0); }, " GPU1:  :0=cudaDeviceSynchronize()\n"},
      {[&] { zyk__checkCuda(entry_of(&cudaStreamSynchronize), 1, 1, "", 0, stream); },
       " GPU1:S1:0=cudaStreamSynchronize(stream=0x1230)\n"},
      {[&] { zyk__checkCuda(entry_of(&cudaDeviceGetAttribute), 0, 0, "", 0, &value, 13, 0); },
       " GPU0:  :0=cudaDeviceGetAttribute(&"},
      {[&] { zyk__checkCuda(entry_of(&cudaEventElapsedTime), 0, 1, "", 0, &ms, stream, stream); },
       " GPU0:S1:0=cudaEventElapsedTime(ms=1.500000, start=0x1230, end=0x1230)\n"},
      {[] { zyk__checkCuda(entry_of(&zyk__cuerr), 0, 0, "", 0); }, "zyk__checkCuda: Bad entry point name\n"},
  };
  // rfind with position 0 tests for a prefix. The lines are compared only as far as they are
  // predictable: the one for cudaDeviceGetAttribute goes on with the address of value, and its
  // tail is checked separately below.
  for (const auto& c : cases) {
    const std::string out = printed(c.call);
    EXPECT_EQ(out.rfind(c.line, 0), 0u) << out;
    EXPECT_TRUE(contains(out, ":Error=0=cudaSuccess=no error\n")) << out;
  }
  const std::string attr = printed([&] { zyk__checkCuda(entry_of(&cudaDeviceGetAttribute), 0, 0, "", 0, &value, 13, 0); });
  EXPECT_TRUE(contains(attr, "->1980000, attr=13, device=0)\n")) << attr;
  void* h = nullptr;
  const std::string bad = printed([&] { zyk__checkCublas(entry_of(&zyk__cuerr), 0, 0, "", 0, &h); });
  EXPECT_TRUE(contains(bad, "zyk__checkCublas: Bad entry point name\n")) << bad;
}

TEST_F(CallLayer, CublasCallLinesBySlot) {
  cublasHandle_t h = nullptr;
  ASSERT_EQ(cublasCreate_v2(&h), CUBLAS_STATUS_SUCCESS);
  // The address of the handle is passed, not the handle, because the line prints both: where it is
  // stored and, after the arrow, its value.
  std::string out = printed([&] { zyk__checkCublas(CUBLAS[cublas::cublasCreate_v2], 2, 0, "", 0, &h); });
  char line[160];
  std::snprintf(line, sizeof line, " GPU2:  :0=cublasCreate(handle&(%p)->%p)\n", static_cast<void*>(&h),
                static_cast<void*>(h));
  EXPECT_TRUE(contains(out, "zyk__checkCublas: myNode=2\n")) << out;
  EXPECT_TRUE(contains(out, line)) << out;
  // A matrix copy to a device address that no region holds.
  std::vector<double> host(16);
  void* dev = nullptr;
  // Allocated with cudaMalloc directly, not zyk__cudaMalloc, so no region is recorded and the
  // checker must call the address bad. The copy is 4 by 4 elements of 8 bytes, hence the 128 bytes
  // transferred in the second expected line.
  ASSERT_EQ(cudaMalloc(&dev, 128), cudaSuccess);
  out = printed([&] {
    zyk__checkCublas(CUBLAS[cublas::cublasSetMatrixAsync], 0, 1, "B", 0, &h, int64_t(4), int64_t(4), int64_t(8),
                     static_cast<const void*>(host.data()), int64_t(4), static_cast<const void*>(dev), int64_t(4),
                     static_cast<void*>(nullptr));
  });
  std::snprintf(line, sizeof line, "GPU0: cublasSetMatrixAsync: GPU  address %p is bad\n", dev);
  EXPECT_TRUE(contains(out, line)) << out;
  EXPECT_TRUE(contains(out, "\n  GPU0:S1:[B]: Bytes transferred=128\n")) << out;
  cudaFree(dev);
  cublasDestroy_v2(h);
}

TEST_F(CallLayer, FailedDeviceCountIsReportedAndTheRunGoesOn) {
  // Versions are coded as 1000 * major + 10 * minor: 13020 prints as 13.2 and 13000 as 13.0.
  cudaGlobal[1] = 13020;
  cudaGlobal[2] = 13000;
  int count = 0;
  // Status 35 is not zero, yet this entry gets its own message in place of the usual Error= line
  // and leaves NERROR at 0, unlike the failures that end the run.
  const std::string out = printed([&] { zyk__checkCuda(entry_of(&cudaGetDeviceCount), 0, 0, "", 35, &count); });
  EXPECT_TRUE(contains(out, "=cudaGetDeviceCount(&")) << out;
  EXPECT_TRUE(contains(out, "    cudaGetDeviceCount FAILED.\n    CUDA Driver and Runtime versions may be mismatched.\n"
                            "    CUDA Driver Version.....=13.2\n    CUDA Runtime Version....=13.0\n"
                            "    ERROR CODE 35 is CUDA driver version is insufficient for CUDA runtime version\n"))
      << out;
  EXPECT_FALSE(contains(out, "Error=")) << out;
  EXPECT_EQ(ipar(P::NERROR), 0);
}

TEST_F(CallLayer, CublasStatusNames) {
  const std::pair<int, const char*> names[] = {
      {0, "CUBLAS_STATUS_SUCCESS"},        {1, "CUBLAS_STATUS_NOT_INITIALIZED"}, {3, "CUBLAS_STATUS_ALLOC_FAILED"},
      {7, "CUBLAS_STATUS_INVALID_VALUE"},  {8, "CUBLAS_STATUS_ARCH_MISMATCH"},   {11, "CUBLAS_STATUS_MAPPING_ERROR"},
      {13, "CUBLAS_STATUS_EXECUTION_FAILED"}, {14, "CUBLAS_STATUS_INTERNAL_ERROR"}, {15, "CUBLAS_STATUS_NOT_SUPPORTED"},
      {16, "CUBLAS_STATUS_LICENSE_ERROR"}, {2, "unknown"},                      {-1, "unknown"}};
  for (const auto& [status, name] : names)
    EXPECT_EQ(printed([s = status] { zyk__cuerr(s); }), " CUBLAS status " + std::to_string(status) + " is " + name + "\n");
  // zyk__cublasError is silent on success, whereas zyk__cuerr above prints a line for status 0
  // too.
  EXPECT_EQ(printed([] { zyk__cublasError(0); }), "");
}

TEST_F(CallLayer, FailingCallsEndTheRunWithError62) {
  // Each failure runs in a child because the call ends the process; 255 is the exit status the
  // parent sees. The request of 1 << 30 = 1073741824 bytes cannot fit the 16 MB device.
  const auto malloc_fail = run_in_child([] {
    void* p = nullptr;
    zyk__cudaMalloc(&p, size_t(1) << 30, 0, "ZYK Data");
  });
  EXPECT_TRUE(malloc_fail.exited);
  EXPECT_EQ(malloc_fail.status, 255);
  EXPECT_TRUE(contains(malloc_fail.out, " GPU0:  :[]:2=cudaMalloc(ptr&")) << malloc_fail.out;
  EXPECT_TRUE(contains(malloc_fail.out, "bytes=1073741824)\n GPU0:S0:Error=2=cudaErrorMemoryAllocation=out of memory\n"))
      << malloc_fail.out;

  const auto cublas_fail = run_in_child([] {
    const double one = 1.0;
    // The fifth argument is the status, 13, so the failure is simulated: the null handle and
    // operands are only reported, and no multiply has to fail.
    zyk__checkCublasDgemm(0, 1, 1, 0, 13, nullptr, 0, 0, 8, 8, 8, &one, nullptr, 8, nullptr, 8, &one, nullptr, 8);
  });
  EXPECT_EQ(cublas_fail.status, 255);
  EXPECT_TRUE(contains(cublas_fail.out, "cublasDgemm(handle=")) << cublas_fail.out;
  EXPECT_TRUE(contains(cublas_fail.out, " CUBLAS status 13 is CUBLAS_STATUS_EXECUTION_FAILED\n\nList of ZYK subroutines called:\n"))
      << cublas_fail.out;

  const auto unregister_fail = run_in_child([] {
    // A local variable that was never registered, which makes the unregister call fail with 713.
    int x = 0;
    zyk__cudaHostUnregister(&x, 0);
  });
  EXPECT_EQ(unregister_fail.status, 255);
  EXPECT_TRUE(contains(unregister_fail.out, "Error=713=cudaErrorHostMemoryNotRegistered")) << unregister_fail.out;
}

TEST_F(CallLayer, WithIerrorAFailedAllocationReturnsItsStatusAndRecordsNothing) {
  // With IERROR set the same oversized request comes back to the caller, so this case can run in
  // the test process itself. The caller then has to look at the returned status or NERROR.
  ipar(P::IERROR) = 1;
  void* p = nullptr;
  int status = 0;
  const std::string out = printed([&] { status = zyk__cudaMalloc(&p, size_t(1) << 30, 0, "ZYK Data"); });
  EXPECT_EQ(status, cudaErrorMemoryAllocation);
  EXPECT_EQ(ipar(P::NERROR), err::GPU);
  EXPECT_EQ(gpu::gpumal(0), 0);
  EXPECT_EQ(ZYKGPUMAL[0][0].in_use, 0);
  EXPECT_TRUE(contains(out, "Error=2=cudaErrorMemoryAllocation")) << out;
}

// ------------------------------------------------------------- regions

class Regions : public CallLayer {
 protected:
  // Frees the blocks with cudaFree, bypassing the region records, and then clears the records as a
  // whole so the next case starts with none. A pointer already given to zyk__cudaFree must not be
  // in live_, or it would be freed twice.
  void TearDown() override {
    for (void* p : live_) cudaFree(p);
    std::memset(ZYKGPUMAL, 0, sizeof ZYKGPUMAL);
  }
  // Does not add the block to live_; the test lists there what it leaves allocated. EXPECT is used
  // because ASSERT needs a function returning void, so a failed allocation is reported and the
  // null pointer returned.
  void* alloc(size_t bytes, const char* label) {
    void* p = nullptr;
    EXPECT_EQ(zyk__cudaMalloc(&p, bytes, 0, label), 0);
    return p;
  }
  std::vector<void*> live_;
};

// The seventeenth allocation still succeeds and returns memory; only its record is missing. Since
// the collected output equals the one message, the first sixteen print nothing. Freeing the
// unrecorded block then gives -1, and the sixteen recorded ones bring the count back to 0.
TEST_F(Regions, SeventeenAllocationsRecordSixteen) {
  std::vector<void*> p(17);
  std::string out;
  for (int i = 0; i < 17; ++i) out += printed([&] { p[size_t(i)] = alloc(256, "Test"); });
  EXPECT_EQ(gpu::gpumal(0), 16);
  EXPECT_EQ(out, "zyk__cudaMalloc: Maximum number of recorded regions 16 exceeded.\n Region not recorded\n");
  int status = 0;
  const std::string freed = printed([&] { status = zyk__cudaFree(p[16], 0); });
  EXPECT_EQ(status, -1);
  char line[96];
  std::snprintf(line, sizeof line, "zyk__cudaFree:GPU0: Region %p not found\n Region not recorded\n", p[16]);
  EXPECT_EQ(freed.rfind(line, 0), 0u) << freed;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(zyk__cudaFree(p[size_t(i)], 0), 0);
  EXPECT_EQ(gpu::gpumal(0), 0);
}

// Records stay packed in order of allocation. Freeing C1 in slot 1 moves C2 from slot 2 to slot 1
// with its address and label, and slot 2 is marked unused, so the first gpumal(0) slots are the
// live ones.
TEST_F(Regions, FreeingTheMiddleOfThreeKeepsTheOthersInOrder) {
  void* f = alloc(64, "F");
  void* c1 = alloc(64, "C1");
  void* c2 = alloc(64, "C2");
  live_ = {f, c2};
  ASSERT_EQ(zyk__cudaFree(c1, 0), 0);
  EXPECT_EQ(gpu::gpumal(0), 2);
  EXPECT_STREQ(ZYKGPUMAL[0][0].label, "F");
  EXPECT_STREQ(ZYKGPUMAL[0][1].label, "C2");
  EXPECT_EQ(ZYKGPUMAL[0][1].address, reinterpret_cast<uintptr_t>(c2));
  EXPECT_EQ(ZYKGPUMAL[0][2].in_use, 0);
  GpuMemoryView v{};
  gpu::gpudev(0) = 0;
  gpu::gpumem(0) = 128;
  // The view must agree with the packed records: two regions, with C2 second.
  ASSERT_TRUE(gpu_memory_view(0, &v));
  EXPECT_EQ(v.total, int64_t(16) << 20);
  EXPECT_EQ(v.nregions, 2);
  EXPECT_STREQ(v.regions[1].label, "C2");
}

TEST_F(Regions, AddressLookUp) {
  void* pool = alloc(1024, "ZYK Data");
  void* other = alloc(64, "a label longer than fifteen");
  live_ = {pool, other};
  // The label keeps 15 characters, so the text is cut after the blank that follows "longer".
  EXPECT_STREQ(ZYKGPUMAL[0][1].label, "a label longer ");
  const uint64_t a = reinterpret_cast<uintptr_t>(pool);
  int64_t index = -2;
  // Bytes 512 to 768 of a region of 1024 give 50% to 75%. The returned index counts from 0, while
  // the message counts regions from 1.
  std::string out = printed([&] { index = zyk__cudaCheckAddress(a + 512, 256, 0); });
  EXPECT_EQ(index, 0);
  EXPECT_EQ(out, "GPU0 address range is from  50.00% to  75.00% in region 1 which contains ZYK Data\n");
  // The first byte past the end belongs to no region: the upper bound is exclusive.
  out = printed([&] { index = zyk__cudaCheckAddress(a + 1024, 1, 0); });
  EXPECT_EQ(index, -1);
  EXPECT_EQ(out, "\nzyk__cudaCheckAddress:GPU0: Address " + std::to_string(a + 1024) + " not found\n   bytes...1\n");
  // A region of no bytes holds no address, not even its own.
  void* empty = alloc(0, "D");
  EXPECT_EQ(gpu::gpumal(0), 3);
  printed([&] { index = zyk__cudaCheckAddress(reinterpret_cast<uintptr_t>(empty), 1, 0); });
  EXPECT_EQ(index, -1);
}

// ------------------------------------------------------------- pinning

TEST_F(CallLayer, PinningReportsItsSize) {
  std::vector<char> buf(1048576 + 4096);
  void* p = buf.data();
  std::string out = printed([&] { zyk__cudaHostRegister(p, 1048576, 1); });
  EXPECT_TRUE(contains(out, "\ncudaHostRegister:0: Start of pinning 1048576 bytes(1.0 MBytes) of host memory\n")) << out;
  EXPECT_TRUE(contains(out, "\n cudaError = 0 = cudaHostRegister(ptr=")) << out;
  EXPECT_TRUE(contains(out, "                :  0: End of pinning host memory: Time(sec)=")) << out;
  // Unregistered before buf goes out of scope, so the vector does not release memory that is still
  // pinned.
  out = printed([&] { zyk__cudaHostUnregister(p, 0); });
  EXPECT_EQ(out.rfind(" End   of unpinning host memory: Time(sec)=", 0), 0u) << out;

  void* host = nullptr;
  // Starts at -1 so that the 0 expected below shows the call wrote it.
  int64_t failed = -1;
  // 1023 bytes is 0.999 of 1024 and prints as 1.0 KBytes after rounding, so the unit is already
  // KBytes just below 1024.
  out = printed([&] { zyk__cudaHostAlloc(&host, 1023, 1, 0, &failed); });
  EXPECT_EQ(failed, 0);
  EXPECT_TRUE(contains(out, "Start of pinning 1023 bytes(1.0 KBytes) of host memory\n")) << out;
  EXPECT_TRUE(contains(out, "cudaError= 0 = cudaHostAlloc(ptr=")) << out;
  EXPECT_TRUE(contains(out, " End of allocating host memory: Time(sec)=")) << out;
  EXPECT_EQ(printed([&] { zyk__cudaFreeHost(host, 0); }), "");
  // Mode 1: nothing printed but the size, and the failure only in FAILED.
  out = printed([&] { zyk__cudaHostAlloc(&host, int64_t(1) << 62, 0, 1, &failed); });
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(out, "");
}

// ------------------------------------------------- alignment statistics

TEST_F(CallLayer, MultiplyOperandsCountedByAlignment) {
  ipar(P::LOGTIM) |= 0x40;
  // Aligned to 64 bytes, with B and C at offsets of 4096 and 8192 bytes, so the three start
  // addresses are aligned in every case and only LDA, N and TRANSB decide the outcome.
  alignas(64) static double buf[4096];
  const double one[2] = {1.0, 0.0};
  const void* a = buf;
  const void* b = buf + 512;
  const void* c = buf + 1024;
  // With LDA 9 a real column is 72 bytes long, 8 over a multiple of 16, while a complex one is 144
  // = 9 * 16 bytes. The last two cases differ only in TRANSB, so the change of result comes from N
  // = 12 alone.
  const struct {
    bool real;
    int64_t lda, transb, n;
    bool aligned;
  } cases[] = {
      {true, 9, 0, 8, false},   // odd LDA: A + 8 LDA off 16 bytes
      {false, 9, 0, 8, true},   // complex elements keep 16 bytes whatever LDA
      {true, 8, 0, 12, true},   // N only counts with TRANSB
      {true, 8, 1, 12, false},
  };
  for (const auto& t : cases) {
    // Both counters start from zero in each case, so the values compared below belong to one call.
    gpu::opsaln(0) = gpu::opsuna(0) = 0.0;
    const std::string out = printed([&] {
      (t.real ? zyk__checkCublasDgemm : zyk__checkCublasZgemm)(0, 0, 1, 0, 0, nullptr, 0, t.transb, 8, t.n, 8, one,
                                                                a, t.lda, b, 8, one, c, 8);
    });
    // Operations are 2 m n k for real and 8 m n k for complex operands: 2 * 8 * 8 * 8 = 1024 in
    // the first case, 4096 in the second, 1536 with N = 12. These are exact in double, so
    // EXPECT_EQ is enough.
    const double ops = (t.real ? 2.0 : 8.0) * 8 * double(t.n) * 8;
    // The whole call goes to one of the two counters; the other must stay at 0.
    EXPECT_EQ(t.aligned ? gpu::opsaln(0) : gpu::opsuna(0), ops) << t.real << t.lda << t.transb;
    EXPECT_EQ(t.aligned ? gpu::opsuna(0) : gpu::opsaln(0), 0.0);
    EXPECT_EQ(contains(out, "\n GPU0:S0:Unaligned Data Found\n"), !t.aligned) << out;
    if (!t.aligned) {
      EXPECT_TRUE(contains(out, "(*)")) << "an alignment below its minimum is marked\n" << out;
    }
  }
}

TEST_F(CallLayer, TraceLinesPlaceDeviceAddressesInThePool) {
  alignas(64) static double pool[64];
  // An ordinary host array stands for the pool of GPU 0. The trace prints an address followed by
  // its distance in bytes from this base: A is two doubles in, hence (16).
  gpu::gpuptr(0) = gpu::word_of(pool);
  const double one[2] = {1.0, 0.0};
  const void* a = pool + 2;
  char want[96];
  std::snprintf(want, sizeof want, "         &A=%p(16), lda=8,\n", a);
  std::string out = printed([&] {
    zyk__checkCublasDtrsm(0, 1, 1, 1, 0, nullptr, 1, 0, 1, 1, 8, 8, one, a, 8, pool, 8);
  });
  EXPECT_TRUE(contains(out, " GPU0:S1:0 = cublasDtrsm(handle=")) << out;
  EXPECT_TRUE(contains(out, want)) << out;
  // With this bit of GPUFL set the address is printed without the distance from the pool. The
  // other bits are kept.
  ipar(P::GPUFL) |= 0x10;
  std::snprintf(want, sizeof want, "         &A=%p, lda=8,\n", a);
  out = printed([&] {
    zyk__checkCublasDgemm(0, 0, 1, 1, 0, nullptr, 0, 1, 8, 8, 8, one, a, 8, pool, 8, one, pool, 8);
  });
  EXPECT_TRUE(contains(out, want)) << out;
  // Without TRACE, a success of aligned operands prints nothing.
  EXPECT_EQ(printed([&] { zyk__checkCublasDcopy(0, 0, 1, 0, 0, nullptr, 4, a, 1, a, 1); }), "");
}

// ------------------------------------------------------------- events

class Events : public CallLayer {
 protected:
  // The base SetUp goes first because streams and events are created on the device it selects. The
  // counts and types are cleared, then each of the two streams gets a full set of kEvents events,
  // so that recording finds a valid handle in each slot.
  void SetUp() override {
    CallLayer::SetUp();
    std::memset(nEvents, 0, sizeof nEvents);
    std::memset(cudaEventType, 0, sizeof cudaEventType);
    for (int s = 0; s < 2; ++s) {
      cudaStream_t st = nullptr;
      ASSERT_EQ(cudaStreamCreate(&st), cudaSuccess);
      gpu::stream(0, s) = gpu::word_of(st);
      for (int k = 0; k < gpu::kEvents; ++k) gpu::gpuevt(0, k, s) = gpu::word_of(event(cudaEventDefault));
    }
    gpu::evstart(0) = gpu::word_of(event(cudaEventDefault));
    // Created without timing, since it only orders the streams; CUDA cannot measure an elapsed
    // time with such an event.
    gpu::evsync(0) = gpu::word_of(event(cudaEventDisableTiming));
  }
  // Releases what SetUp created; gpu::as turns the stored word back into the stream handle.
  void TearDown() override {
    for (cudaEvent_t e : events_) cudaEventDestroy(e);
    for (int s = 0; s < 2; ++s) cudaStreamDestroy(gpu::as<cudaStream_t>(gpu::stream(0, s)));
  }
  // Creates an event and keeps it in events_, so TearDown destroys it whichever table its handle
  // was stored in.
  cudaEvent_t event(unsigned flags) {
    cudaEvent_t e = nullptr;
    EXPECT_EQ(cudaEventCreateWithFlags(&e, flags), cudaSuccess);
    events_.push_back(e);
    return e;
  }
  static void record(int s, int type) { zyk__cudaEventRecord(0, s, type, 0); }
  // Puts measurable time between the two events of an interval, as the test requires times above
  // zero.
  static void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }
  std::vector<cudaEvent_t> events_;
};

TEST_F(Events, TheFortyFirstEventEndsTheEvaluationAtEventThirtyNine) {
  record(0, 1);
  // The types alternate 3, 4 from i = 0, so event 39 would be a 4. The forty-first record does not
  // raise the count past 40; the last slot holds type 2, the end, instead. Event 38, a 3 left
  // without its 4, must not be reported as out of sequence.
  for (int i = 0; i < 41; ++i) record(0, i % 2 ? 4 : 3);
  EXPECT_EQ(nEvents[0][0], 40);
  EXPECT_EQ(ipar(P::MAXEVT), 40);
  EXPECT_EQ(cudaEventType[0][39][0], 2);
  const std::string out = printed([] { zyk__cudaEventElapsedTimeAll(0, 1, 641, 1.0); });
  EXPECT_TRUE(contains(out, "cudaEventElapsedTime(ms=")) << out;
  EXPECT_TRUE(contains(out, " GPU0:S0:End:0=cudaEventElapsedTime(")) << out;
  EXPECT_FALSE(contains(out, "out of sequence")) << out;
  // A new start clears the counts.
  record(0, 1);
  EXPECT_EQ(nEvents[0][0], 0);
}

TEST_F(Events, IntervalsGoToTheGpuRoutines) {
  ipar(P::GPUPR) |= 0x20;
  // The times accumulate in shared tables, so the test compares differences from these values and
  // not the totals.
  const double before[4] = {zykdr8_[dr8::TIME_WALL + 633], zykdr8_[dr8::TIME_WALL + 634],
                            zykdr8_[dr8::TIME_WALL + 635], zykdr8_[dr8::TIME_WALL + 636]};
  const int64_t mm_calls = zykdat_[dat::CALLS_PARENT + 633];
  record(0, 1);
  record(0, 4);  // MM2 without MM1: out of sequence, counted, no time
  // Four pairs on two streams feed the four routines 633 to 636. The start was recorded on stream
  // 0 only, yet the intervals of stream 1 count too. In the third pair the closing type has 32
  // added and must still end the interval.
  for (const auto& [s, first, second] : {std::tuple{0, 3, 4}, {0, 5, 6}, {1, 7, 8 + 32}, {1, 19, 20}}) {
    record(s, first);
    pause();
    record(s, second);
  }
  // The last argument is in seconds and shows up in milliseconds: 0.5 becomes 500.000. Exactly two
  // lines are expected, the complaint about the stray event and the summary.
  const std::string out = printed([] { zyk__cudaEventElapsedTimeAll(0, 0, 641, 0.5); });
  EXPECT_TRUE(contains(out, "zyk__cudaGetElapsedTimeAll:0:S0:MM times out of sequence for event 0\n")) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
  EXPECT_TRUE(contains(out, " GPU0:  :rscumm:500.000, MM=")) << out;
  for (int i = 0; i < 4; ++i)
    EXPECT_GT(zykdr8_[dr8::TIME_WALL + 633 + i] - before[i], 0.0) << "routine " << 633 + i;
  // One call from the stray closing event and one from the complete pair 3, 4.
  EXPECT_EQ(zykdat_[dat::CALLS_PARENT + 633] - mm_calls, 2) << "the interval out of sequence counts";
}

TEST_F(Events, StreamOrderingEventAndItsWait) {
  ipar(P::GPUPR) |= 0x40;
  // Stream 1 records the event and stream 0 waits for it, so work queued later on stream 0 starts
  // after what stream 1 had queued before the record. Recording comes first: a wait on an event
  // not yet recorded would hold nothing back.
  std::string out = printed([] {
    zyk__cudaEventRecord(0, 1, 21, 0);
    zyk__cudaStreamWaitEvent(0, 0, 21, 0);
  });
  EXPECT_TRUE(contains(out, " GPU0:S1:CSYNC:0=cudaEventRecord(event=")) << out;
  EXPECT_TRUE(contains(out, " GPU0:S0:CSYNC:0=cudaStreamWaitEvent(stream=")) << out;
  EXPECT_EQ(nEvents[0][1], 0) << "the ordering event is not a timing event";
}

}  // namespace
