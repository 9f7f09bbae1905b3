// The emulated device: cuBLAS results against OpenBLAS for every code, the
// fault lines of bad operands, failure injection, and stream ordering in the
// deferred schedule.
#include <cublas_api.h>
#include <cuda_runtime_api.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <array>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "kernels/blas.hpp"

namespace {

using cplx = std::complex<double>;

// Two emulated devices of 16 MB, set before the first call reads them.
const int kSetup = [] {
  // The last argument of 0 tells setenv to keep a value that is already set, so a run that exports
  // ZYKEMU_DEVICES=3 or its own failure list still gets its own settings.
  setenv("ZYKEMU_DEVICES", "2", 0);
  setenv("ZYKEMU_DEVICE", "mem=16M", 0);
  // InjectedFailuresHitTheirCalls depends on this exact string: calls 2 and 3 of
  // cudaPointerGetAttributes return 3, cudaErrorInitializationError, and cublasGetPointerMode_v2
  // returns 14, CUBLAS_STATUS_INTERNAL_ERROR. Change both together.
  setenv("ZYKEMU_FAIL", "cudaPointerGetAttributes#2-3=3;cublasGetPointerMode_v2=14", 0);
  return 0;
}();

// Needs an exact match; an unset variable counts as not deferred.
bool deferred() {
  const char* v = std::getenv("ZYKEMU_SCHEDULE");
  return v && std::strcmp(v, "deferred") == 0;
}

// Gives each test a cuBLAS handle on device 0 and a list of device allocations to release at the
// end. The helpers below are public because the gemm_every_code and trsm_every_code templates
// stand outside the class and reach them through a pointer.
class Emulated : public testing::Test {
 protected:
  void SetUp() override {
    // This style runs the test binary again for each death test instead of only forking, which
    // matters once the process has other threads. The child repeats the test body up to the dying
    // statement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Looks the marker symbol up among the libraries already loaded, so a run against other CUDA
    // libraries stops here, before its first CUDA call.
    ASSERT_NE(dlsym(RTLD_DEFAULT, "zykemu_present"), nullptr)
        << "the emulated device is not loaded: its directory must come first in LD_LIBRARY_PATH";
    // Must come before the handle is created: a handle belongs to the device current at that
    // moment, and using it on another one is a fault.
    ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
    ASSERT_EQ(cublasCreate_v2(&h_), CUBLAS_STATUS_SUCCESS);
  }
  void TearDown() override {
    for (void* p : allocs_) cudaFree(p);
    // TearDown also runs after SetUp has failed, when the handle may still be null.
    if (h_) cublasDestroy_v2(h_);
  }

 public:
  // Copies the vector as a matrix of one column, with the length as both row count and leading
  // dimension. The checks are EXPECT because ASSERT can't be used in a function that returns a
  // value.
  template <class T>
  T* upload(const std::vector<T>& host) {
    void* d = nullptr;
    EXPECT_EQ(cudaMalloc(&d, host.size() * sizeof(T)), cudaSuccess);
    // From here the fixture owns the pointer and TearDown frees it. A test must not free it too,
    // since a second release is an error.
    allocs_.push_back(d);
    EXPECT_EQ(cublasSetMatrix(int(host.size()), 1, sizeof(T), host.data(), int(host.size()), d, int(host.size())),
              CUBLAS_STATUS_SUCCESS);
    return static_cast<T*>(d);
  }
  // Reads n elements back as one column. Pass the full stored length, padding included, to check
  // also that a call left the padding alone.
  template <class T>
  std::vector<T> download(const T* d, size_t n) {
    std::vector<T> out(n);
    EXPECT_EQ(cublasGetMatrix(int(n), 1, sizeof(T), d, int(n), out.data(), int(n)), CUBLAS_STATUS_SUCCESS);
    return out;
  }

  cublasHandle_t h_ = nullptr;
  std::vector<void*> allocs_;
};

// The fixed seed repeats the same values on each run, drawn from [-1, 1). Other tests lean on that
// range, for example to choose a marker that can't be a real element.
template <class T>
std::vector<T> random_values(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<T> v(n);
  for (T& x : v) {
    if constexpr (std::is_same_v<T, cplx>)
      x = cplx(u(gen), u(gen));
    else
      x = u(gen);
  }
  return v;
}

// The bound is absolute near zero and relative for large values: for a wanted 3.0 it is 4e-12. A
// NaN fails the comparison, so a result computed from unwritten device memory can't pass. A failed
// ASSERT leaves only this helper; the caller carries on.
template <class T>
void expect_near(const std::vector<T>& got, const std::vector<T>& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i)
    ASSERT_LE(std::abs(got[i] - want[i]), 1e-12 * (1.0 + std::abs(want[i]))) << what << " at " << i;
}

// Overloads on the element type let one template drive both precisions. The codes are plain ints
// so that tests can also pass invalid ones.
cublasStatus_t gemm(cublasHandle_t h, int ta, int tb, int m, int n, int k, const double* al, const double* a, int lda,
                    const double* b, int ldb, const double* be, double* c, int ldc) {
  return cublasDgemm_v2(h, cublasOperation_t(ta), cublasOperation_t(tb), m, n, k, al, a, lda, b, ldb, be, c, ldc);
}
// Both complex types store the real part and then the imaginary part as two doubles, so the
// pointers are cast and nothing is converted.
cublasStatus_t gemm(cublasHandle_t h, int ta, int tb, int m, int n, int k, const cplx* al, const cplx* a, int lda,
                    const cplx* b, int ldb, const cplx* be, cplx* c, int ldc) {
  return cublasZgemm_v2(h, cublasOperation_t(ta), cublasOperation_t(tb), m, n, k,
                        reinterpret_cast<const cuDoubleComplex*>(al), reinterpret_cast<const cuDoubleComplex*>(a),
                        lda, reinterpret_cast<const cuDoubleComplex*>(b), ldb,
                        reinterpret_cast<const cuDoubleComplex*>(be), reinterpret_cast<cuDoubleComplex*>(c), ldc);
}
// The solution overwrites b, so callers must keep or upload the right-hand side before they solve
// on the host.
cublasStatus_t trsm(cublasHandle_t h, int s, int u, int t, int d, int m, int n, const double* al, const double* a,
                    int lda, double* b, int ldb) {
  return cublasDtrsm_v2(h, cublasSideMode_t(s), cublasFillMode_t(u), cublasOperation_t(t), cublasDiagType_t(d), m, n,
                        al, a, lda, b, ldb);
}
cublasStatus_t trsm(cublasHandle_t h, int s, int u, int t, int d, int m, int n, const cplx* al, const cplx* a,
                    int lda, cplx* b, int ldb) {
  return cublasZtrsm_v2(h, cublasSideMode_t(s), cublasFillMode_t(u), cublasOperation_t(t), cublasDiagType_t(d), m, n,
                        reinterpret_cast<const cuDoubleComplex*>(al), reinterpret_cast<const cuDoubleComplex*>(a), lda,
                        reinterpret_cast<cuDoubleComplex*>(b), ldb);
}

// Indexed by the cublasOperation_t value: 0 is N, 1 is T, 2 is C. The order must stay in step with
// that enum.
constexpr char kOp[] = {'N', 'T', 'C'};

// Runs all nine pairs of operation codes on the device and through zyk::blas::gemm, then compares.
// The three sizes differ, so swapped dimensions show up, and ld = 9 exceeds each of them, leaving
// padding rows in every column.
template <class T>
void gemm_every_code(cublasHandle_t h, Emulated* t) {
  const int m = 7, n = 5, k = 6, ld = 9;
  const T alpha = T(1.5), beta = T(-0.5);
  for (int ta = 0; ta < 3; ++ta)
    for (int tb = 0; tb < 3; ++tb) {
      auto a = random_values<T>(size_t(ld) * 9, 1), b = random_values<T>(size_t(ld) * 9, 2),
           c = random_values<T>(size_t(ld) * n, 3);
      T* da = t->upload(a);
      T* db = t->upload(b);
      // Upload C before the host call below, which overwrites c with the reference result. The
      // later comparison covers all 45 elements, so rows 7 and 8 of each column must come back
      // unchanged.
      T* dc = t->upload(c);
      ASSERT_EQ(gemm(h, ta, tb, m, n, k, &alpha, da, ld, db, ld, &beta, dc, ld), CUBLAS_STATUS_SUCCESS);
      zyk::blas::gemm<T>(kOp[ta], kOp[tb], m, n, k, alpha, a.data(), ld, b.data(), ld, beta, c.data(), ld);
      expect_near(t->download(dc, c.size()), c, std::string("gemm ") + kOp[ta] + kOp[tb]);
    }
  T* d = t->upload(std::vector<T>(81));
  // Only the first operation code is out of place here; the sizes and leading dimensions are
  // valid.
  EXPECT_EQ(gemm(h, 3, 0, 2, 2, 2, &alpha, d, 9, d, 9, &beta, d, 9), CUBLAS_STATUS_INVALID_VALUE);
  EXPECT_EQ(gemm(h, 0, 0, 9, 2, 2, &alpha, d, 8, d, 9, &beta, d, 9), CUBLAS_STATUS_INVALID_VALUE) << "lda < m";
}

// Covers the 24 combinations of side, triangle, operation and diagonal. The triangular matrix has
// order 6 on either side: B is 6 by 4 when A stands on the left and 4 by 6 when it stands on the
// right, which is why the size arguments swap.
template <class T>
void trsm_every_code(cublasHandle_t h, Emulated* t) {
  const int m = 6, n = 4, ld = 8;
  const T alpha = T(2.0);
  for (int side = 0; side < 2; ++side)
    for (int uplo = 0; uplo < 2; ++uplo)
      for (int ta = 0; ta < 3; ++ta)
        for (int diag = 0; diag < 2; ++diag) {
          auto a = random_values<T>(size_t(ld) * ld, 4), b = random_values<T>(size_t(ld) * ld, 5);
          // Moves the real part of the diagonal from [-1, 1) to [3, 5), so no solve divides by a
          // value near zero and magnifies rounding past the tolerance.
          for (int i = 0; i < ld; ++i) a[size_t(i) * ld + i] += T(4.0);  // well conditioned
          T* da = t->upload(a);
          // Must precede the host solve, which replaces b with the reference solution.
          T* db = t->upload(b);
          ASSERT_EQ(trsm(h, side, uplo, ta, diag, side == 0 ? m : 4, side == 0 ? n : m, &alpha, da, ld, db, ld),
                    CUBLAS_STATUS_SUCCESS);
          zyk::blas::trsm<T>(side ? 'R' : 'L', uplo ? 'U' : 'L', kOp[ta], diag ? 'U' : 'N', side == 0 ? m : 4,
                             side == 0 ? n : m, alpha, a.data(), ld, b.data(), ld);
          expect_near(t->download(db, b.size()), b, "trsm");
        }
  // The 64 zeros make an 8 by 8 operand, large enough for the 2 by 2 solves, so the codes are the
  // only reason to refuse them.
  T* d = t->upload(std::vector<T>(64));
  // Each row spoils one argument, in the order side, triangle, operation, diagonal, and leaves the
  // others at a valid 0.
  for (const auto& codes : {std::array<int, 4>{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 3, 0}, {0, 0, 0, 2}})
    EXPECT_EQ(trsm(h, codes[0], codes[1], codes[2], codes[3], 2, 2, &alpha, d, 8, d, 8), CUBLAS_STATUS_INVALID_VALUE);
}

TEST_F(Emulated, GemmEqualsTheBlasForEveryCode) {
  gemm_every_code<double>(h_, this);
  gemm_every_code<cplx>(h_, this);
}

TEST_F(Emulated, TrsmEqualsTheBlasForEveryCode) {
  trsm_every_code<double>(h_, this);
  trsm_every_code<cplx>(h_, this);
}

TEST_F(Emulated, CopyAndScaleWithStrides) {
  auto x = random_values<double>(12, 6);
  double* dx = upload(x);
  double* dy = upload(std::vector<double>(12, 0.0));
  // Takes x[0], x[3], x[6] and x[9] into y[0], y[2], y[4] and y[6].
  ASSERT_EQ(cublasDcopy_v2(h_, 4, dx, 3, dy, 2), CUBLAS_STATUS_SUCCESS);
  const double two = 2.0;
  ASSERT_EQ(cublasDscal_v2(h_, 4, &two, dy, 2), CUBLAS_STATUS_SUCCESS);
  const auto y = download(dy, 12);
  // Doubling is exact in binary floating point, so this compares for equality. The check of y[1]
  // below shows that the gaps between strides stay untouched.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(y[size_t(2 * i)], 2.0 * x[size_t(3 * i)]);
  EXPECT_EQ(y[1], 0.0);
  auto z = random_values<cplx>(6, 7);
  cplx* dz = upload(z);
  // Multiplying by i turns a+bi into -b+ai without rounding, so the comparison at the end can be
  // exact as well.
  const cplx s(0.0, 1.0);
  ASSERT_EQ(cublasZscal_v2(h_, 6, reinterpret_cast<const cuDoubleComplex*>(&s), reinterpret_cast<cuDoubleComplex*>(dz), 1),
            CUBLAS_STATUS_SUCCESS);
  cplx* dw = upload(std::vector<cplx>(6));
  ASSERT_EQ(cublasZcopy_v2(h_, 6, reinterpret_cast<cuDoubleComplex*>(dz), 1, reinterpret_cast<cuDoubleComplex*>(dw), 1),
            CUBLAS_STATUS_SUCCESS);
  const auto w = download(dw, 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(w[size_t(i)], s * z[size_t(i)]);
}

TEST_F(Emulated, MatrixCopiesAreStridedAndCheckTheirLeadingDimensions) {
  std::vector<double> host(4 * 3);
  for (size_t i = 0; i < host.size(); ++i) host[i] = double(i);
  void* d = nullptr;
  ASSERT_EQ(cudaMalloc(&d, 3 * 3 * sizeof(double)), cudaSuccess);
  allocs_.push_back(d);
  // Takes the top 3 rows of a 4-row host matrix and packs them on the device. The columns start at
  // 0, 4 and 8, so the values 3, 7 and 11 are skipped.
  ASSERT_EQ(cublasSetMatrix(3, 3, 8, host.data(), 4, d, 3), CUBLAS_STATUS_SUCCESS);
  std::vector<double> back(9, -1.0);
  ASSERT_EQ(cublasGetMatrix(3, 3, 8, d, 3, back.data(), 3), CUBLAS_STATUS_SUCCESS);
  EXPECT_EQ(back, (std::vector<double>{0, 1, 2, 4, 5, 6, 8, 9, 10}));
  EXPECT_EQ(cublasSetMatrix(4, 1, 8, host.data(), 3, d, 4), CUBLAS_STATUS_INVALID_VALUE) << "lda < rows";
  // This time the device side has the short leading dimension: 2 for 3 rows.
  EXPECT_EQ(cublasGetMatrix(3, 1, 8, d, 2, back.data(), 3), CUBLAS_STATUS_INVALID_VALUE) << "lda < rows";
}

TEST_F(Emulated, FreshMemoryIsNaNAndMemGetInfoCountsLiveBytes) {
  size_t free0 = 0, total = 0;
  ASSERT_EQ(cudaMemGetInfo(&free0, &total), cudaSuccess);
  EXPECT_EQ(total, size_t(16) << 20);
  void* d = nullptr;
  ASSERT_EQ(cudaMalloc(&d, 1000), cudaSuccess);
  // Addresses are aligned to 256 bytes, yet the free count below drops by exactly the 1000
  // requested, with no rounding up.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(d) % 256, 0u);
  size_t free1 = 0;
  cudaMemGetInfo(&free1, &total);
  EXPECT_EQ(free0 - free1, 1000u);
  double v = 0;
  ASSERT_EQ(cudaMemcpy(&v, d, sizeof v, cudaMemcpyDeviceToHost), cudaSuccess);
  // The NaN fill makes a read of unwritten device memory visible; the deferred stream test relies
  // on it to detect a copy that has not run.
  EXPECT_TRUE(std::isnan(v));
  void* e = nullptr;
  ASSERT_EQ(cudaFree(d), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&e, 1000), cudaSuccess);
  // Since a new block never takes an old address, a stale pointer can't silently refer to someone
  // else's memory, and the second release below is still recognised.
  EXPECT_NE(e, d) << "device addresses are never reused";
  cudaFree(e);
  EXPECT_EQ(cudaFree(d), cudaErrorInvalidValue) << "a second release";
  // One megabyte more than the whole device holds, so it fails whatever else is live.
  EXPECT_EQ(cudaMalloc(&e, size_t(17) << 20), cudaErrorMemoryAllocation);
}

TEST_F(Emulated, DevicesAttributesAndFlags) {
  int count = 0, value = 0;
  ASSERT_EQ(cudaGetDeviceCount(&count), cudaSuccess);
  EXPECT_EQ(count, 2);
  cudaDeviceProp p{};
  ASSERT_EQ(cudaGetDeviceProperties(&p, 1), cudaSuccess);
  EXPECT_STREQ(p.name, "Emulated GPU");
  EXPECT_EQ(p.major * 10 + p.minor, 90);
  EXPECT_EQ(p.multiProcessorCount, 132);
  EXPECT_EQ(p.pciBusID, 2);
  const std::pair<cudaDeviceAttr, int> attrs[] = {
      {cudaDevAttrClockRate, 1980000}, {cudaDevAttrKernelExecTimeout, 0}, {cudaDevAttrComputeMode, 0}};
  for (const auto& [attr, want] : attrs) {
    ASSERT_EQ(cudaDeviceGetAttribute(&value, attr, 0), cudaSuccess);
    EXPECT_EQ(value, want) << int(attr);
  }
  // With two devices the valid numbers are 0 and 1.
  EXPECT_EQ(cudaSetDevice(2), cudaErrorInvalidDevice);
  ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  ASSERT_EQ(cudaSetDeviceFlags(8), cudaSuccess);
  unsigned flags = 0;
  ASSERT_EQ(cudaGetDeviceFlags(&flags), cudaSuccess);
  EXPECT_EQ(flags, 8u);
  // This thread has just selected device 1, so a new thread that reports 0 shows the choice isn't
  // shared.
  std::thread([] {
    int d = -1;
    cudaGetDevice(&d);
    EXPECT_EQ(d, 0) << "the current device is per thread";
  }).join();
  cudaSetDevice(0);
}

TEST_F(Emulated, InjectedFailuresHitTheirCalls) {
  // The expected results depend on call order: the first succeeds, the next two fail and the
  // fourth succeeds again. Another call of this function placed before them would shift the
  // sequence.
  cudaPointerAttributes at{};
  int x = 0;
  EXPECT_EQ(cudaPointerGetAttributes(&at, &x), cudaSuccess);
  EXPECT_EQ(at.type, cudaMemoryTypeUnregistered);
  EXPECT_EQ(cudaPointerGetAttributes(&at, &x), cudaErrorInitializationError);
  EXPECT_EQ(cudaPointerGetAttributes(&at, &x), cudaErrorInitializationError);
  EXPECT_EQ(cudaPointerGetAttributes(&at, &x), cudaSuccess);
  cublasPointerMode_t mode;
  EXPECT_EQ(cublasGetPointerMode_v2(h_, &mode), CUBLAS_STATUS_INTERNAL_ERROR);
}

// Each fault kind: one line naming the call, the operand and the nearest
// allocation, then abort.
TEST_F(Emulated, FaultsAbortWithTheirLine) {
  // The block holds 16 doubles, 128 bytes. C as a 4 by 4 matrix also needs 128 but starts one
  // double in, so it ends 8 bytes past the block. Addresses are matched by pattern, as they aren't
  // fixed.
  double* a = upload(std::vector<double>(16));
  const double one = 1.0;
  EXPECT_DEATH(gemm(h_, 0, 0, 4, 4, 4, &one, a, 4, a, 4, &one, a + 1, 4),
               "zykemu: fault: cublasDgemm_v2: C \\[0x[0-9a-f]+, \\+128\\) is not in one live allocation of device 0; "
               "nearest: live 0x[0-9a-f]+\\+128 of device 0");
  void* freed = nullptr;
  // 64 bytes are exactly the 8 doubles that the scale asks for, so the release is the only thing
  // wrong with the operand.
  cudaMalloc(&freed, 64);
  cudaFree(freed);
  EXPECT_DEATH(cublasDscal_v2(h_, 8, &one, static_cast<double*>(freed), 1), "x .* nearest: freed");
  std::vector<double> host(16);
  EXPECT_DEATH(cublasSetMatrix(4, 4, 8, a, 4, a, 4), "cublasSetMatrix: host operand A .* lies in device space");
  EXPECT_DEATH(cudaMemcpy(host.data(), host.data(), 8, cudaMemcpyDeviceToHost), "cudaMemcpy: src .* not in one live");
  // h_ was created on device 0; switching the current device is enough to make its use a fault.
  cudaSetDevice(1);
  EXPECT_DEATH(cublasDscal_v2(h_, 1, &one, a, 1), "handle of device 0 used on device 1");
  cudaStream_t s1 = nullptr;
  ASSERT_EQ(cudaStreamCreate(&s1), cudaSuccess);
  cudaSetDevice(0);
  EXPECT_DEATH(cudaMemcpyAsync(a, host.data(), 8, cudaMemcpyHostToDevice, s1), "belongs to device 1");
  // The stream is destroyed only now because the check above needs it live. The variable keeps the
  // old value, which the next check passes as a dead stream.
  cudaSetDevice(1);
  cudaStreamDestroy(s1);
  cudaSetDevice(0);
  EXPECT_DEATH(cudaStreamSynchronize(s1), "cudaStreamSynchronize: stream 0x[0-9a-f]+ is not a live stream");
  cublasHandle_t gone = nullptr;
  ASSERT_EQ(cublasCreate_v2(&gone), CUBLAS_STATUS_SUCCESS);
  ASSERT_EQ(cublasDestroy_v2(gone), CUBLAS_STATUS_SUCCESS);
  EXPECT_DEATH(cublasDscal_v2(gone, 1, &one, a, 1), "cublasDscal_v2: handle [0-9]+ is not a live handle");
}

// Work on the default stream orders after every stream of the device, so
// its worker may still be waiting on a stream the host has just destroyed;
// the destroyed stream must stay valid for that wait (a use after free under
// the sanitizers otherwise).
TEST_F(Emulated, DestroyingAStreamTheDefaultStreamWaitsOn) {
  cudaEvent_t on_default = nullptr;
  ASSERT_EQ(cudaEventCreate(&on_default), cudaSuccess);
  // Whether the default stream's worker is still waiting at the destroy depends on timing, so the
  // sequence is repeated many times.
  for (int i = 0; i < 300; ++i) {
    cudaStream_t s = nullptr;
    cudaEvent_t e = nullptr;
    ASSERT_EQ(cudaStreamCreate(&s), cudaSuccess);
    ASSERT_EQ(cudaEventCreate(&e), cudaSuccess);
    // Queues several operations on s, so that it may still be busy when the default stream starts
    // to wait for it.
    for (int k = 0; k < 8; ++k) ASSERT_EQ(cudaEventRecord(e, s), cudaSuccess);
    ASSERT_EQ(cudaEventRecord(on_default, nullptr), cudaSuccess);
    // No synchronisation comes before this on purpose; waiting for s first would remove the
    // overlap under test.
    ASSERT_EQ(cudaStreamDestroy(s), cudaSuccess);
    ASSERT_EQ(cudaEventDestroy(e), cudaSuccess);
  }
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  EXPECT_EQ(cudaEventSynchronize(on_default), cudaSuccess);
  EXPECT_EQ(cudaEventDestroy(on_default), cudaSuccess);
}

// Each step of a two-stream pipeline: B copied in on stream 1, C = A*B on
// stream 2 after it, read back.
struct Pipeline {
  // Owns two streams and the event that links them. The event starts out unrecorded, so it has to
  // be recorded on the input stream before the work stream waits on it; waiting on an unrecorded
  // event does nothing.
  cudaStream_t in = nullptr, work = nullptr;
  cudaEvent_t copied = nullptr;
  Pipeline() {
    cudaStreamCreate(&in);
    cudaStreamCreate(&work);
    cudaEventCreateWithFlags(&copied, cudaEventDisableTiming);
  }
  ~Pipeline() {
    cudaEventDestroy(copied);
    cudaStreamDestroy(in);
    cudaStreamDestroy(work);
  }
};

TEST_F(Emulated, DeferredStreamsRunOnlyWhenTheHostWaits) {
  if (!deferred()) GTEST_SKIP() << "run with ZYKEMU_SCHEDULE=deferred";
  const int n = 4;
  auto a = random_values<double>(16, 8), b = random_values<double>(16, 9);
  auto want = std::vector<double>(16, 0.0);
  zyk::blas::gemm<double>('N', 'N', n, n, n, 1.0, a.data(), n, b.data(), n, 0.0, want.data(), n);
  const double zero = 0.0;
  // Both runs queue the same copies and differ only in the event wait. The pipeline is built
  // inside the loop, so no ordering carries over from one run to the next.
  for (const bool wait : {false, true}) {
    SCOPED_TRACE(wait ? "with the event wait" : "without the event wait");
    Pipeline p;
    double* da = upload(a);
    void* db = nullptr;
    void* dc = nullptr;
    // Room for 16 doubles, left unwritten: B's block stays NaN until the queued copy runs.
    cudaMalloc(&db, 128);
    cudaMalloc(&dc, 128);
    allocs_.push_back(db);
    allocs_.push_back(dc);
    ASSERT_EQ(cublasSetMatrixAsync(n, n, 8, b.data(), n, db, n, p.in), CUBLAS_STATUS_SUCCESS);
    // Recorded after the copy on the same stream, so the event completes only once B has arrived.
    ASSERT_EQ(cudaEventRecord(p.copied, p.in), cudaSuccess);
    if (wait) {
      ASSERT_EQ(cudaStreamWaitEvent(p.work, p.copied, 0), cudaSuccess);
    }
    // 7.0 lies outside the range of the random values, so finding it later proves that the queued
    // read has not yet written here.
    std::vector<double> c(16, 7.0);
    ASSERT_EQ(cudaMemcpyAsync(dc, &zero, 0, cudaMemcpyHostToDevice, p.work), cudaSuccess);
    ASSERT_EQ(cublasGetMatrixAsync(n, n, 8, da, n, c.data(), n, p.work), CUBLAS_STATUS_SUCCESS);
    EXPECT_EQ(c[0], 7.0) << "nothing ran before the host waited";
    // Also needed for lifetime: the queued read writes into c, which must not go out of scope
    // before the read has run.
    ASSERT_EQ(cudaStreamSynchronize(p.work), cudaSuccess);
    EXPECT_EQ(c[0], a[0]);
    std::vector<double> got(16);
    // The work stream reads B: NaN unless it waited for the copy.
    ASSERT_EQ(cudaMemcpyAsync(dc, db, 128, cudaMemcpyDeviceToDevice, p.work), cudaSuccess);
    ASSERT_EQ(cudaMemcpyAsync(got.data(), dc, 128, cudaMemcpyDeviceToHost, p.work), cudaSuccess);
    ASSERT_EQ(cudaStreamSynchronize(p.work), cudaSuccess);
    // Copies keep every bit, so with the wait B must match exactly. Without it the first element
    // must still be the NaN of fresh memory.
    if (wait)
      EXPECT_EQ(got, b);
    else
      EXPECT_TRUE(std::isnan(got[0])) << "the copy on the other stream had not run " << got[0] << " " << b[0];
  }
}

}  // namespace

namespace {

// An unset variable matches no value, so the tests below skip themselves in an ordinary run.
bool env_is(const char* name, const char* value) {
  const char* v = std::getenv(name);
  return v && std::strcmp(v, value) == 0;
}

// Run by ctest with ZYKEMU_DEVICES=3, a second device of its own, device 2
// lost from its third call, a 1 KB allocation limit and faults as statuses.
TEST(EmulatorVariables, DevicesLimitsLossAndFaultStatus) {
  if (!env_is("ZYKEMU_FAULT", "status")) GTEST_SKIP() << "run with the variables of gpu_emulator_variables";
  int count = 0;
  ASSERT_EQ(cudaGetDeviceCount(&count), cudaSuccess);
  EXPECT_EQ(count, 3);
  cudaDeviceProp p{};
  ASSERT_EQ(cudaGetDeviceProperties(&p, 1), cudaSuccess);
  EXPECT_STREQ(p.name, "Second");
  // Major version times ten plus minor, so 8.0 gives 80.
  EXPECT_EQ(p.major * 10 + p.minor, 80);
  EXPECT_EQ(p.multiProcessorCount, 108);
  EXPECT_EQ(p.totalGlobalMem, size_t(16) << 20) << "ZYKEMU_DEVICE applies to every device";
  void* d = nullptr;
  EXPECT_EQ(cudaMalloc(&d, 2048), cudaErrorMemoryAllocation) << "above ZYKEMU_MALLOC_MAX";
  // Exactly at the limit, which is still allowed; the 2048 bytes above were over it.
  ASSERT_EQ(cudaMalloc(&d, 1024), cudaSuccess);
  // A fault fails the call with its status instead of aborting.
  double host = 0;
  // Starting 8 bytes in, 1024 bytes end 8 past the block. The host variable holds only 8 bytes, so
  // the call has to be refused before it copies anything.
  EXPECT_EQ(cudaMemcpy(&host, static_cast<char*>(d) + 8, 1024, cudaMemcpyDeviceToHost), cudaErrorIllegalAddress);
  cublasHandle_t h = nullptr;
  ASSERT_EQ(cublasCreate_v2(&h), CUBLAS_STATUS_SUCCESS);
  const double one = 1.0;
  // 200 doubles are 1600 bytes, more than the 1024 allocated.
  EXPECT_EQ(cublasDscal_v2(h, 200, &one, static_cast<double*>(d), 1), CUBLAS_STATUS_EXECUTION_FAILED);
  cublasDestroy_v2(h);
  cudaFree(d);
  // Device 2 answers twice, then fails every call.
  ASSERT_EQ(cudaSetDevice(2), cudaSuccess);
  // Selecting the device was its first call and this is its second, so the loss begins with the
  // next line.
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorDevicesUnavailable);
  EXPECT_EQ(cudaMalloc(&d, 8), cudaErrorDevicesUnavailable);
  cudaSetDevice(0);
}

// Run by ctest with ZYKEMU_DRIVER=0.
TEST(EmulatorVariables, NoDriver) {
  if (!env_is("ZYKEMU_DRIVER", "0")) GTEST_SKIP() << "run with ZYKEMU_DRIVER=0";
  // Starting from -1 tells a version of 0 that was written from a variable left untouched.
  int v = -1, count = -1;
  ASSERT_EQ(cudaDriverGetVersion(&v), cudaSuccess);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(cudaGetDeviceCount(&count), cudaErrorInsufficientDriver);
  cublasHandle_t h = nullptr;
  EXPECT_EQ(cublasCreate_v2(&h), CUBLAS_STATUS_NOT_INITIALIZED);
}

// Run by ctest with ZYKEMU_LEAKS=fail: the end of the process fails while
// anything is left, and only then.
TEST(EmulatorVariables, LeaksFailTheExit) {
  if (!env_is("ZYKEMU_LEAKS", "fail")) GTEST_SKIP() << "run with ZYKEMU_LEAKS=fail";
  const auto exit_status = [](bool leave) {
    // The child inherits unflushed stdio buffers and std::exit would print them a second time.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      void* d = nullptr;
      cudaStream_t s = nullptr;
      cudaMalloc(&d, 64);
      cudaStreamCreate(&s);
      // The same two resources are created either way, so the exit status differs only through
      // what is left behind.
      if (!leave) {
        cudaStreamDestroy(s);
        cudaFree(d);
      }
      // A normal exit runs the handlers registered for process end, which _exit would skip.
      std::exit(0);
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    // A child killed by a signal yields -1, which matches neither expected status.
    return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
  };
  EXPECT_EQ(exit_status(false), 0);
  // A leak turns the child's own status of 0 into 3.
  EXPECT_EQ(exit_status(true), 3);
}

}  // namespace
