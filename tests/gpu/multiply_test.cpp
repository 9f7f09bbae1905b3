// The GPU multiply on the emulated devices: one product against the host
// BLAS over the operation codes, shapes, chunks, K-slices and BETA values;
// the tiles of the shared form; the counters; the errors; and the GPU paths
// of the parallel multiply driver on 1-3 devices. Every numerical case runs
// with the emulator's deferred schedule (set for the whole program), where a
// missing synchronisation gives a wrong result rather than a lucky right one.
// Each program of cases runs in a child process.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "exec/errors/error.hpp"
#include "exec/host/loader.hpp"
#include "exec/threads/dispatch.hpp"
#include "exec/threads/threads.hpp"
#include "gpu/placeholders.hpp"
#include "gpu/tasks.hpp"
#include "kernels/blas.hpp"
#include "kernels/gemm_driver.hpp"
#include "kernels/triangular.hpp"
#include "exec/calls/opcount.hpp"
#include "tests/gpu/gpu_run.hpp"
#include "tests/oracle.hpp"
#include "zykdef.hpp"
#include "zykgpu.hpp"
#include "zyknamc.hpp"

#include <cuda_runtime_api.h>

using namespace zyk;
using gpu_run::has;
using gpu_run::Vars;

namespace {

using ll = long long;

Vars devices(int n, const std::string& mem) {
  return {{"ZYKEMU_DEVICES", std::to_string(n)}, {"ZYKEMU_DEVICE", "mem=" + mem}};
}

template <class T>
T value(int64_t i, double shift) {
  if constexpr (std::is_same_v<T, double>) {
    return std::sin(0.37 * double(i) + shift);
  } else {
    return T(std::sin(0.37 * double(i) + shift), std::cos(0.11 * double(i) - shift));
  }
}

template <class T>
std::vector<T> filled(int64_t count, double shift) {
  std::vector<T> v(size_t(std::max<int64_t>(count, 1)));
  for (size_t i = 0; i < v.size(); ++i) v[i] = value<T>(int64_t(i), shift);
  return v;
}

template <class T>
struct Case {
  int ita, itb;
  int64_t m, n, k;
  T alpha, beta;
  bool nan_c = false;
};

// One xxCUMM posted to GPU thread 1 against the host BLAS, at the rounding
// of K products and C's own term (tests/oracle.hpp; NaN anywhere in C
// gives infinity).
template <class T>
double device_vs_blas(const Case<T>& c) {
  const int64_t ar = c.ita == 0 ? c.m : c.k, ac = c.ita == 0 ? c.k : c.m;
  const int64_t br = c.itb == 0 ? c.k : c.n, bc = c.itb == 0 ? c.n : c.k;
  const int64_t lda = ar + 3, ldb = br + 1, ldc = c.m + 2;
  std::vector<T> a = filled<T>(lda * ac, 0.1), b = filled<T>(ldb * bc, 0.7);
  std::vector<T> cc = filled<T>(ldc * c.n, 1.3);
  if (c.nan_c) std::fill(cc.begin(), cc.end(), T(std::numeric_limits<double>::quiet_NaN()));
  std::vector<T> ref = cc;
  if (c.nan_c)
    for (int64_t j = 0; j < c.n; ++j) std::fill_n(ref.begin() + j * ldc, c.m, T(0));
  const char op[] = {'N', 'T', 'C'};
  blas::gemm<T>(op[c.ita], op[c.itb], c.m, c.n, c.k, c.alpha, a.data(), lda, b.data(), ldb, c.beta,
                ref.data(), ldc);
  const int64_t ita = c.ita, itb = c.itb, one = 1, nargs = 13;
  const auto routine = std::is_same_v<T, double> ? reinterpret_cast<zyk_gpu_task_t>(&zyk__rscumm_)
                                                 : reinterpret_cast<zyk_gpu_task_t>(&zyk__cscumm_);
  zyk__gpupar_(&one, &nargs, routine, &ita, &itb, &c.m, &c.n, &c.k, &c.alpha, a.data(), &lda,
               b.data(), &ldb, &c.beta, cc.data(), &ldc);
  zyk__gpurun_();
  zyk__gpusyn_();
  // Entries below 1 in size (complex: √2).
  const double size = 2 * std::max({1.0, std::abs(c.alpha), std::abs(c.beta)});
  double err = 0.0;
  for (int64_t j = 0; j < c.n; ++j)
    for (int64_t i = 0; i < ldc; ++i) {
      const T x = cc[size_t(i + j * ldc)], y = ref[size_t(i + j * ldc)];
      if (std::isnan(std::abs(x)) != (i < c.m ? false : std::isnan(std::abs(y)))) return INFINITY;
      if (i < c.m) err = std::max(err, oracle::difference_error(x, y, c.k + 1, size));
    }
  return err;
}

template <class T>
std::string describe(const Case<T>& c) {
  std::ostringstream s;
  s << (std::is_same_v<T, double> ? "real" : "complex") << " ita " << c.ita << " itb " << c.itb
    << " m " << c.m << " n " << c.n << " k " << c.k << " beta " << c.beta
    << (c.nan_c ? " NaN C" : "");
  return s.str();
}

// Runs CASES in the child, one "bad:" line for each that differs.
template <class T>
void run_cases(const std::vector<Case<T>>& cases) {
  for (const Case<T>& c : cases) {
    const double e = device_vs_blas(c);
    std::printf("%s: %s err %g\n", e <= oracle::kBound ? "good" : "bad", describe(c).c_str(), e);
  }
  std::fflush(stdout);
}

template <class T>
std::vector<Case<T>> code_table(T beta) {
  std::vector<Case<T>> cases;
  const T alpha = std::is_same_v<T, double> ? T(1.5) : value<T>(3, 0.2);
  // M > N streams rows (two chunks, a short last one), M = N and M < N
  // stream columns; 60 is below ICHUNK (one chunk, one stream).
  const int64_t shapes[3][3] = {{300, 40, 100}, {60, 60, 50}, {40, 300, 100}};
  for (int ita = 0; ita <= 2; ++ita)
    for (int itb = 0; itb <= 2; ++itb)
      for (const auto& s : shapes) cases.push_back({ita, itb, s[0], s[1], s[2], alpha, beta});
  return cases;
}

void expect_all_good(const test::ChildResult& r, int count) {
  ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
  EXPECT_FALSE(has(r.out, "bad:")) << r.out;
  size_t n = 0;
  for (size_t at = r.out.find("good:"); at != std::string::npos; at = r.out.find("good:", at + 1)) ++n;
  EXPECT_EQ(n, size_t(count)) << r.out;
}

void ichunk192() { ipar(P::ICHUNK) = 192; }

// ------------------------------------------------------------------ xxCUMM

TEST(GpuMultiply, EqualsTheBlasOverCodesShapesAndBeta) {
  const auto r = gpu_run::threads(devices(1, "4M"), ichunk192, [] {
    run_cases(code_table<double>(0.5));
    run_cases(code_table<cplx>(cplx(0.5, -0.25)));
    // BETA 0 with NaN in C, 1, and a streamed side far above ICHUNK with a
    // short last chunk; an empty product and one without inner dimension.
    run_cases<double>({{0, 0, 1000, 30, 40, 1.0, 0.0, true},
                       {1, 0, 1000, 30, 40, -1.0, 1.0},
                       {0, 1, 30, 1000, 40, 2.0, 0.5},
                       {0, 0, 20, 10, 0, 1.0, 0.5},
                       {0, 0, 20, 10, 0, 1.0, 0.0, true}});
    run_cases<cplx>({{2, 0, 500, 20, 30, cplx(1, 0), cplx(0, 0), true},
                     {0, 2, 20, 500, 30, cplx(-1, 0), cplx(1, 0)}});
    std::printf("regions %lld\n", ll(gpu::gpumal(0)));
  });
  expect_all_good(r, 27 * 2 + 7);
  EXPECT_TRUE(has(r.out, "regions 1\n")) << r.out;  // the pool alone
}

TEST(GpuMultiply, SeveralKSlicesAddUpOnASmallDevice) {
  // 1 MiB: pool 1,038,090 bytes; M 500, N 40 keep 269 K-indices a slice.
  const auto r = gpu_run::threads(devices(1, "1M"), ichunk192, [] {
    std::printf("pool %lld\n", ll(gpu::gpumem(0)));
    const double trs0 = report::operations_total(635);
    run_cases<double>({{0, 0, 500, 40, 3000, 1.0, 0.5}});
    std::printf("gpuTrS %.0f\n", report::operations_total(635) - trs0);
    run_cases<double>({{1, 1, 500, 40, 3000, -1.0, 0.0, true},
                       {0, 0, 40, 500, 3000, 1.0, 0.0, true},
                       {0, 1, 40, 500, 3000, 2.0, 1.0}});
    run_cases<cplx>({{0, 2, 250, 20, 1500, cplx(1, 0), cplx(0.5, -0.25)},
                     {2, 0, 20, 250, 1500, cplx(1, 1), cplx(0, 0), true}});
    std::printf("regions %lld\n", ll(gpu::gpumal(0)));
  });
  expect_all_good(r, 6);
  EXPECT_TRUE(has(r.out, "pool 1038090\n")) << r.out;
  // 12 slices: every F copy (3000 x 40), the two last read-backs of each
  // slice (rows 193-500: the first chunk's went back under the third), the
  // first S chunk (192 x 269) and the first C chunk (192 x 40), 8 bytes each.
  EXPECT_TRUE(has(r.out, "gpuTrS 2617344\n")) << r.out;
  EXPECT_TRUE(has(r.out, "regions 1\n")) << r.out;
}

TEST(GpuMultiply, SingleBufferAndOwnAllocationsLeaveNoRegion) {
  const auto single = gpu_run::threads(devices(1, "1M"), ichunk192, [] {
    ipar(P::GPUFL) = 0x08;
    run_cases<double>({{0, 0, 500, 40, 3000, 1.0, 0.5}, {0, 1, 40, 500, 600, 1.0, 0.0, true}});
    std::printf("regions %lld\n", ll(gpu::gpumal(0)));
  });
  expect_all_good(single, 2);
  EXPECT_TRUE(has(single.out, "regions 1\n")) << single.out;

  // Without a pool the regions are sized from the free memory at the call:
  // the test holds half the device.
  const auto own = gpu_run::threads(devices(1, "4M"), [] {
    ichunk192();
    ipar(P::GPUFL) = 0x10;
  }, [] {
    cudaSetDevice(0);
    void* held = nullptr;
    std::printf("held %d\n", int(cudaMalloc(&held, size_t(2) << 20)));
    run_cases<double>({{0, 0, 500, 40, 3000, 1.0, 0.5}, {1, 0, 40, 500, 600, 1.0, 0.0, true}});
    run_cases<cplx>({{0, 0, 300, 20, 400, cplx(1, 0), cplx(0.5, -0.25)}});
    std::printf("regions %lld\n", ll(gpu::gpumal(0)));
    cudaFree(held);
  });
  expect_all_good(own, 3);
  EXPECT_TRUE(has(own.out, "held 0\n")) << own.out;
  EXPECT_TRUE(has(own.out, "regions 0\n")) << own.out;
}

TEST(GpuMultiply, CountsAndTimedEvents) {
  const auto r = gpu_run::threads(devices(1, "4M"), ichunk192, [] {
    ipar(P::GPUPR) = 0x10;
    const double mm = report::operations_total(633), trs = report::operations_total(635),
                 tra = report::operations_total(636);
    run_cases<double>({{0, 0, 300, 40, 100, 1.0, 1.0}});
    std::printf("gpuMM %.0f gpuTrS %.0f gpuTrA %.0f\n", report::operations_total(633) - mm,
                report::operations_total(635) - trs, report::operations_total(636) - tra);
    std::printf("timed %d\n", int(zykdr8_[dr8::TIME_WALL + 633] > 0.0));
  });
  expect_all_good(r, 1);
  EXPECT_TRUE(has(r.out, "gpuMM 2400000 gpuTrS 343040 gpuTrA 120960\n")) << r.out;
  EXPECT_TRUE(has(r.out, "timed 1\n")) << r.out;
  EXPECT_FALSE(has(r.out, "out of sequence")) << r.out;
}

// ------------------------------------------------------------------ xxCUMMS

// C of ROWS x COLS set to -7; the share posted to SLOT alone; the element
// values printed as "w" (written) or "." (left) by rows.
std::string share_map(int64_t slot, const int64_t (&tile)[6], char trc, int64_t nper,
                      int64_t nlow, int64_t code, int64_t rows, int64_t cols,
                      std::vector<double>* out = nullptr) {
  const int64_t k = 3, lda = rows, ldb = k, ldc = rows, zero = 0;
  std::vector<double> a = filled<double>(lda * k, 0.2), b = filled<double>(ldb * cols, 0.9);
  std::vector<double> c(size_t(ldc * cols), -7.0);
  const int64_t nargs = 16;
  zyk__gpupar_(&slot, &nargs, reinterpret_cast<zyk_gpu_task_t>(&zyk__rscums_), &nper, &nlow, tile,
               &zero, &zero, &trc, &rows, &cols, &k, &code, a.data(), &lda, b.data(), &ldb,
               c.data(), &ldc);
  zyk__gpurun_();
  zyk__gpusyn2(&slot, &slot);
  std::string map;
  for (int64_t i = 0; i < rows; ++i) {
    for (int64_t j = 0; j < cols; ++j) map += c[size_t(i + j * ldc)] == -7.0 ? '.' : 'w';
    map += '\n';
  }
  if (out) *out = c;
  return map;
}

TEST(GpuShare, EachGpuWritesOnlyItsTiles) {
  const auto r = gpu_run::threads(devices(3, "4M"), ichunk192, [] {
    gpu_run::watchdog(60);
    // 7 tiles of 2 rows in one column block; NPER 2, NLOW 3.
    const int64_t seven[6] = {1, 14, 1, 3, 2, 3};
    for (int64_t s = 1; s <= 3; ++s)
      std::printf("slot %lld\n%s", ll(s), share_map(s, seven, 'F', 2, 3, 0, 14, 3).c_str());
    // 'U' and 'L' on a 6 x 6 part of 2 x 2 tiles (6 tiles each), one GPU
    // taking all of them.
    const int64_t square[6] = {1, 6, 1, 6, 3, 3};
    std::printf("U\n%s", share_map(1, square, 'U', 3, 1, 0, 6, 6).c_str());
    std::printf("L\n%s", share_map(1, square, 'L', 3, 1, 0, 6, 6).c_str());
    // Two tiles on three GPUs (NPER 0, NLOW 1): the third writes nothing.
    const int64_t two[6] = {1, 4, 1, 1, 2, 1};
    std::printf("past\n%s", share_map(3, two, 'F', 0, 1, 0, 4, 1).c_str());
  });
  ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "slot 1\nwww\nwww\nwww\nwww\n...\n...\n...\n...\n...\n...\n...\n...\n...\n...\n"))
      << r.out;
  EXPECT_TRUE(has(r.out, "slot 2\n...\n...\n...\n...\nwww\nwww\nwww\nwww\n...\n...\n...\n...\n...\n...\n"))
      << r.out;
  EXPECT_TRUE(has(r.out, "slot 3\n...\n...\n...\n...\n...\n...\n...\n...\nwww\nwww\nwww\nwww\nwww\nwww\n"))
      << r.out;
  // Tiles crossing the diagonal are formed whole; those wholly outside are left.
  EXPECT_TRUE(has(r.out, "U\nwwwwww\nwwwwww\nwwwwww\n...www\n...www\n...www\n")) << r.out;
  EXPECT_TRUE(has(r.out, "L\nwww...\nwww...\nwww...\nwwwwww\nwwwwww\nwwwwww\n")) << r.out;
  EXPECT_TRUE(has(r.out, "past\n.\n.\n.\n.\n")) << r.out;
}

TEST(GpuShare, UpdateCodesAsTheCpuTasks) {
  const auto r = gpu_run::threads(devices(1, "4M"), ichunk192, [] {
    const int64_t whole[6] = {1, 5, 1, 4, 2, 3};
    std::vector<double> set;
    share_map(1, whole, 'F', 6, 1, 0, 5, 4, &set);
    for (int64_t code : {1, -1, 2, 7}) {
      std::vector<double> c;
      share_map(1, whole, 'F', 6, 1, code, 5, 4, &c);
      double err = 0.0;
      for (size_t i = 0; i < c.size(); ++i) {
        const double p = set[i];  // op(A)*op(B)
        const double want = code == 1 ? -7.0 + p : code == 2 ? -p : -7.0 - p;
        err = std::max(err, std::abs(c[i] - want));
      }
      std::printf("code %lld err %s\n", ll(code), err < 1e-13 ? "small" : "large");
    }
  });
  ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
  for (const char* code : {"1", "-1", "2", "7"})
    EXPECT_TRUE(has(r.out, std::string("code ") + code + " err small\n")) << r.out;
}

// ------------------------------------------------------------------ errors

// An error on a GPU thread ends the run when the parent waits for the task.
void post_bad_share(int64_t ita, char trc) {
  static int64_t tile[6] = {1, 4, 1, 4, 2, 2};
  static double a[16], b[16], c[16];
  static int64_t nper = 4, nlow = 1, one = 1, four = 4, zero = 0, code = 0, nargs = 16, sita;
  static char strc;
  sita = ita;
  strc = trc;
  zyk__gpupar_(&one, &nargs, reinterpret_cast<zyk_gpu_task_t>(&zyk__rscums_), &nper, &nlow, tile,
               &sita, &zero, &strc, &four, &four, &four, &code, a, &four, b, &four, c, &four);
  zyk__gpurun_();
  zyk__gpusyn_();
  std::printf("returned\n");
}

TEST(GpuMultiplyErrors, BadCodesAndTrcEndTheRunWith63) {
  struct Row {
    int64_t ita;
    char trc;
    std::vector<std::string> lines;
  };
  const std::vector<Row> rows = {
      {0, 'u', {"zyk__xxcumms: Illegal value of TRC=u\n", " ZYK subroutine stack"}},
      {5, 'F', {"ZYK__XXCUMMS: ITRANSA =5\n", "Bad value of ITRANSA in XXCUMMS\n"}},
      {-1, 'F', {"ZYK__XXCUMMS: ITRANSA =-1\n", "Bad value of ITRANSA in XXCUMMS\n"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.lines[0]);
    const auto r = gpu_run::threads(devices(1, "4M"), ichunk192, [&] {
      gpu_run::watchdog(60);
      post_bad_share(row.ita, row.trc);
    });
    EXPECT_EQ(r.status, kFailureStatus) << r.out << r.err;
    for (const std::string& l : row.lines) EXPECT_TRUE(has(r.out, l)) << r.out;
    EXPECT_TRUE(has(r.out, " EEXIT: MYNODE=")) << r.out;
    EXPECT_FALSE(has(r.out, "returned\n")) << r.out;
  }
}

TEST(GpuMultiplyErrors, APoolWithoutRoomForOneKIndexEndsTheRun) {
  // 1 MiB: 2000 kept columns and two chunks of 192 leave no room.
  const auto r = gpu_run::threads(devices(1, "1M"), ichunk192, [] {
    gpu_run::watchdog(60);
    run_cases<double>({{0, 0, 2000, 2000, 2, 1.0, 0.0}});
  });
  EXPECT_EQ(r.status, kFailureStatus) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "nrowsF=numk=")) << r.out;
  EXPECT_FALSE(has(r.out, "good:")) << r.out;
}

TEST(GpuMultiplyErrors, OnACpuWorkerThreadIs62) {
  const auto r = gpu_run::threads(devices(1, "4M"), ichunk192, [] {
    ipar(P::IERROR) = 1;
    std::thread([] {
      set_thread_node(1, 1);
      static double a[4], b[4], c[4];
      const int64_t zero = 0, two = 2;
      const double one = 1.0;
      zyk__rscumm_(&zero, &zero, &two, &two, &two, &one, a, &two, b, &two, &one, c, &two);
    }).join();
    std::printf("\nNERROR=%lld\n", ll(ipar(P::NERROR)));
  });
  ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "GPU1: myNode=1\n")) << r.out;
  EXPECT_TRUE(has(r.out, "\nNERROR=62\n")) << r.out;
}

TEST(GpuMultiplyErrors, AFailingGemmStatusEndsTheRun) {
  Vars v = devices(1, "4M");
  v.push_back({"ZYKEMU_FAIL", "cublasDgemm_v2=13"});
  const auto r = gpu_run::threads(v, ichunk192, [] { run_cases<double>({{0, 0, 30, 20, 10, 1.0, 0.0}}); });
  EXPECT_EQ(r.status, kFailureStatus) << r.out;
  EXPECT_TRUE(has(r.out, "cublasDgemm(handle=")) << r.out;
  EXPECT_TRUE(has(r.out, " CUBLAS status 13 is CUBLAS_STATUS_EXECUTION_FAILED\n")) << r.out;
  EXPECT_TRUE(has(r.out, "EEXIT: MYNODE=                  256")) << r.out;
  EXPECT_FALSE(has(r.out, "good:")) << r.out;
}

TEST(GpuMultiply, FromTheParentRunsOnGpuThreadOne) {
  const auto r = gpu_run::threads(devices(1, "4M"), ichunk192, [] {
    std::vector<double> a = filled<double>(12, 0.1), b = filled<double>(12, 0.3), c(9, 0.0), ref(9, 0.0);
    const int64_t zero = 0, three = 3, four = 4;
    const double one = 1.0, nul = 0.0;
    zyk__rscumm_(&zero, &zero, &three, &three, &four, &one, a.data(), &three, b.data(), &four, &nul,
                 c.data(), &three);
    blas::gemm<double>('N', 'N', 3, 3, 4, 1.0, a.data(), 3, b.data(), 4, 0.0, ref.data(), 3);
    double err = 0.0;
    for (int i = 0; i < 9; ++i) err = std::max(err, std::abs(c[size_t(i)] - ref[size_t(i)]));
    std::printf("parent err %s\n", err < 1e-14 ? "small" : "large");
  });
  ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "xxcumm: myNode=0: called directly from host\n")) << r.out;
  EXPECT_TRUE(has(r.out, "parent err small\n")) << r.out;
}

}  // namespace

// ------------------------------------------------ the parallel multiply driver

namespace driver {

// One product through the driver against the host BLAS; A checked unchanged.
template <class T>
bool matches(int64_t ita, int64_t m, int64_t n, int64_t k, T alpha, T beta) {
  const int64_t ar = ita == 0 || ita == 3 ? m : k, ac = ita == 0 || ita == 3 ? k : m;
  std::vector<T> a = filled<T>(ar * ac, 0.4), b = filled<T>(k * n, 0.8), c = filled<T>(m * n, 1.1);
  const std::vector<T> a0 = a;
  std::vector<T> ref = c, ac_ = a;
  char la = "NTC"[std::min<int64_t>(ita, 2)];
  if (ita == 3) {  // conjugate without transpose
    if constexpr (!std::is_same_v<T, double>)
      for (T& x : ac_) x = std::conj(x);
    la = 'N';
  }
  blas::gemm<T>(la, 'N', m, n, k, alpha, ac_.data(), ar, b.data(), k, beta, ref.data(), m);
  const int64_t itb = 0;
  const char trc = 'F';
  if constexpr (std::is_same_v<T, double>)
    zyk__rsgemm_(&ita, &itb, &m, &n, &k, &alpha, a.data(), &ar, b.data(), &k, &beta, c.data(), &m, &trc, 1);
  else
    zyk__csgemm_(&ita, &itb, &m, &n, &k, &alpha, a.data(), &ar, b.data(), &k, &beta, c.data(), &m, &trc, 1);
  // K products of entries below 1 (complex: √2) in size and C's own term.
  const double size = 2 * std::max({1.0, std::abs(alpha), std::abs(beta)});
  return oracle::difference_error(c, ref, k + 1, size) <= oracle::kBound && a == a0;
}

void line(const char* what, bool ok) { std::printf("%s: %s\n", ok ? "good" : "bad", what); }

}  // namespace driver

TEST(GpuMultiplyDriver, AllOnTheGpusOnOneToThreeDevices) {
  for (int g = 1; g <= 3; ++g) {
    SCOPED_TRACE(g);
    const auto r = gpu_run::threads(devices(g, "4M"), [] {
      ichunk192();
      ipar(P::MAXCPU) = 1;
    }, [] {
      gpu_run::watchdog(120);
      ipar(P::IMMPCT) = 0;
      const double mm0 = report::operations_total(633);
      driver::line("real 2.5 -0.5", driver::matches<double>(0, 300, 200, 50, 2.5, -0.5));
      std::printf("IMMRUN %lld\n", ll(zykdat_[dat::IMMRUN]));
      std::printf("gpuMM %.0f\n", report::operations_total(633) - mm0);
      driver::line("real -1 0", driver::matches<double>(1, 200, 300, 40, -1.0, 0.0));
      driver::line("complex", driver::matches<cplx>(2, 150, 90, 30, cplx(2.5, 1), cplx(-0.5, 0)));
      driver::line("complex -1 0", driver::matches<cplx>(0, 90, 150, 30, cplx(-1, 0), cplx(0, 0)));
      driver::line("complex ITRANSA 3", driver::matches<cplx>(3, 120, 100, 20, cplx(1, 0), cplx(1, 0)));
    });
    expect_all_good(r, 5);
    EXPECT_TRUE(has(r.out, "IMMRUN 0\n")) << r.out;
    EXPECT_TRUE(has(r.out, "gpuMM 6000000\n")) << r.out;
  }
}

TEST(GpuMultiplyDriver, MeasuredShareSplitsBetweenCpuAndTwoGpus) {
  const auto r = gpu_run::threads(devices(2, "4M"), [] {
    ichunk192();
    ipar(P::MAXCPU) = 1;
  }, [] {
    gpu_run::watchdog(120);
    ipar(P::IMMPCT) = 25;
    ipar(P::MNKRND) = 16;
    const double mm0 = report::operations_total(633);
    driver::line("columns split", driver::matches<double>(0, 600, 1000, 20, 1.0, 1.0));
    std::printf("gpuMM %.0f IMMRUN %lld\n", report::operations_total(633) - mm0,
                ll(zykdat_[dat::IMMRUN]));
    driver::line("complex split", driver::matches<cplx>(3, 1000, 600, 10, cplx(-1, 0), cplx(0, 0)));
  });
  expect_all_good(r, 2);
  // GPU rows 1-576 of columns 1-750, two pieces.
  EXPECT_TRUE(has(r.out, "gpuMM " + std::to_string(2 * 576 * 750 * 20) + " IMMRUN 25\n")) << r.out;
}

TEST(GpuMultiplyDriver, TriangleOfProductSharesTilesBetweenTwoGpus) {
  const auto r = gpu_run::threads(devices(2, "4M"), [] {
    ichunk192();
    ipar(P::MAXCPU) = 1;
  }, [] {
    gpu_run::watchdog(120);
    for (int64_t pct : {75, 0}) {
      ipar(P::ITMPCT) = pct;
      const int64_t n = 1000, k = 10, ita = 0, itb = 1;
      std::vector<double> a = filled<double>(n * k, 0.3), b = filled<double>(n * k, 0.6);
      std::vector<double> c = filled<double>(n * n, 0.9), ref = c;
      blas::gemm<double>('N', 'T', n, n, k, 1.0, a.data(), n, b.data(), n, 1.0, ref.data(), n);
      const double alpha = 1.0, beta = 1.0, mm0 = report::operations_total(633);
      const char trc = 'L';
      zyk__rstrmm_(&ita, &itb, &n, &k, &alpha, a.data(), &n, b.data(), &n, &beta, c.data(), &n, &trc, 1);
      double lower = 0.0, upper = 0.0;
      const std::vector<double> c0 = filled<double>(n * n, 0.9);
      for (int64_t j = 0; j < n; ++j)
        for (int64_t i = 0; i < n; ++i) {
          const size_t at = size_t(i + j * n);
          if (i >= j) lower = std::max(lower, oracle::difference_error(c[at], ref[at], k + 1, 1.0));
          // Above the diagonal tiles that cross it are formed whole: an
          // element there is either left or formed.
          else upper = std::max(upper, std::min(std::abs(c[at] - c0[at]), std::abs(c[at] - ref[at])));
        }
      std::printf("%s: ITMPCT %lld lower %g upper %g\n", lower <= oracle::kBound && upper == 0.0 ? "good" : "bad",
                  ll(pct), lower, upper);
      std::printf("ITMPCT %lld gpuMM %.0f\n", ll(pct), report::operations_total(633) - mm0);
    }
  });
  expect_all_good(r, 2);
  // l = 500: tiles of 384 (task 1 one, task 2 two); the CPU rows 501-1000.
  // ITMPCT 0: the whole triangle on the GPUs, six tiles of 384 (the last 232).
  EXPECT_TRUE(has(r.out, "ITMPCT 75 gpuMM " + std::to_string(2 * 10 * (384 * 384 + 116 * 384 + 116 * 116)) + "\n"))
      << r.out;
  EXPECT_TRUE(has(r.out, "ITMPCT 0 gpuMM 13487360\n")) << r.out;
}

// ------------------------------------ where the driver's products ran

namespace driver {

// The read-backs of C by GPU (1-based, from the GPU thread's node): the
// cuBLAS table's entry is swapped for a recorder in the child, so each GPU's
// share of C is the box of the host places it copied results to.
struct ReadBack {
  int64_t gpu;
  const void* host;
  int rows, cols;
};
std::mutex read_backs_lock;
std::vector<ReadBack> read_backs;
using GetMatrixAsync = int (*)(int, int, int, const void*, int, void*, int, cudaStream_t);
GetMatrixAsync real_get = nullptr;

int recording_get(int rows, int cols, int elem, const void* from, int ldf, void* to, int ldt,
                  cudaStream_t s) {
  {
    std::lock_guard<std::mutex> hold(read_backs_lock);
    read_backs.push_back({zyk__mynode_() - 255, to, rows, cols});
  }
  return real_get(rows, cols, elem, from, ldf, to, ldt, s);
}

void record_read_backs() {
  if (real_get == nullptr) real_get = reinterpret_cast<GetMatrixAsync>(CUBLAS[cublas::cublasGetMatrixAsync]);
  CUBLAS[cublas::cublasGetMatrixAsync] = reinterpret_cast<EntryFn>(&recording_get);
}

// "GPU g rows r0-r1 columns c0-c1" per GPU for the read-backs into C (LDC,
// element size ELEM) since the last call, in GPU order.
std::string shares(const void* c, int64_t ldc, size_t elem) {
  std::vector<ReadBack> seen;
  {
    std::lock_guard<std::mutex> hold(read_backs_lock);
    seen.swap(read_backs);
  }
  std::map<int64_t, std::array<int64_t, 4>> box;
  for (const ReadBack& x : seen) {
    const int64_t off = (static_cast<const char*>(x.host) - static_cast<const char*>(c)) / int64_t(elem);
    const int64_t r0 = off % ldc + 1, c0 = off / ldc + 1, r1 = r0 + x.rows - 1, c1 = c0 + x.cols - 1;
    auto [at, fresh] = box.try_emplace(x.gpu, std::array<int64_t, 4>{r0, r1, c0, c1});
    if (!fresh) {
      auto& b = at->second;
      b = {std::min(b[0], r0), std::max(b[1], r1), std::min(b[2], c0), std::max(b[3], c1)};
    }
  }
  std::string out;
  for (const auto& [g, b] : box)
    out += "GPU " + std::to_string(g) + " rows " + std::to_string(b[0]) + "-" + std::to_string(b[1]) +
           " columns " + std::to_string(b[2]) + "-" + std::to_string(b[3]) + "\n";
  return out;
}

// Call counts of the routine stack (LOGTIM 2 counts internal calls): the
// shared GPU multiply and the one-GPU multiply on the GPU threads, the CPU
// task posts of the parent.
struct Counts {
  int64_t shares, ones, posts;
};
Counts counts() {
  const auto w = [](int id) { return zykdat_[dat::CALLS_WORKER + id]; };
  return {w(rid::rscums) + w(rid::cscums), w(rid::rscumm) + w(rid::cscumm),
          zykdat_[dat::CALLS_PARENT + rid::par]};
}
Counts since(const Counts& before) {
  const Counts now = counts();
  return {now.shares - before.shares, now.ones - before.ones, now.posts - before.posts};
}
std::string text(const Counts& n) {
  return "shares " + std::to_string(n.shares) + " ones " + std::to_string(n.ones) + " posts " +
         std::to_string(n.posts);
}

// The GPU threads with two CPU workers beside them, the calls counted.
void with_workers() {
  ichunk192();
  ipar(P::MAXCPU) = 2;
  ipar(P::NUMAFX) = 0;
  ipar(P::LOGTIM) = 2;
  ipar(P::MNKRND) = 16;
  ipar(P::IJSTEP) = 1;
  zyk__cpuini_();
}

// A CPU task that multiplies through the driver.
struct Inside {
  bool ok = false;
};
void multiply_inside(Inside* w) { w->ok = matches<double>(0, 300, 200, 20, 1.0, 1.0); }

}  // namespace driver

TEST(GpuMultiplyDriver, NoGpuTaskWhereTheGpusAreKeptOut) {
  struct Row {
    const char* name;
    int64_t gpufl, ialgor, immpct, ijstep;
    bool inside;
  };
  // IMMPCT 0 would put the whole product on the two GPUs (the first row).
  const std::vector<Row> rows = {
      {"all on the GPUs", 0, 0, 0, 1, false}, {"GPUFL 1", 1, 0, 0, 1, false},
      {"column strips", 0, 1, 0, 1, false},   {"from a task", 0, 0, 0, 1, true},
      {"IMMPCT 100", 0, 0, 100, 1, false},    {"IJSTEP 3", 0, 0, 0, 3, false},
  };
  const auto r = gpu_run::threads(devices(2, "4M"), driver::with_workers, [&] {
    gpu_run::watchdog(120);
    ipar(P::NEQBIO) = 64;
    for (const Row& row : rows) {
      ipar(P::GPUFL) = row.gpufl;
      ipar(P::IALGOR) = row.ialgor;
      ipar(P::IMMPCT) = row.immpct;
      ipar(P::IJSTEP) = row.ijstep;
      ipar(P::NEQBLK) = 64;
      const driver::Counts before = driver::counts();
      const double mm0 = report::operations_total(633);
      bool ok = false;
      if (row.inside) {
        driver::Inside w;
        const int64_t task = 2, one = 1;
        zyk__par_(&task, &one, reinterpret_cast<zyk_task_t>(&driver::multiply_inside), &w);
        zyk__run_();
        zyk__sync_();
        ok = w.ok;
      } else {
        ok = driver::matches<double>(0, 300, 200, 20, 1.0, 1.0);
      }
      driver::line(row.name, ok);
      std::printf("%s: IMMRUN %lld %s gpuMM %.0f\n", row.name, ll(zykdat_[dat::IMMRUN]),
                  driver::text(driver::since(before)).c_str(), report::operations_total(633) - mm0);
    }
    ipar(P::GPUFL) = ipar(P::IALGOR) = 0;
    zyk__cpuend_();
  });
  expect_all_good(r, int(rows.size()));
  // Two GPU pieces, no CPU task; otherwise the two CPU tasks alone (the
  // caller posts one, the task from the test is its post).
  EXPECT_TRUE(has(r.out, "all on the GPUs: IMMRUN 0 shares 2 ones 2 posts 0 gpuMM 2400000\n")) << r.out;
  for (const char* name : {"GPUFL 1", "column strips", "from a task", "IMMPCT 100", "IJSTEP 3"})
    EXPECT_TRUE(has(r.out, std::string(name) + ": IMMRUN 100 shares 0 ones 0 posts 1 gpuMM 0\n")) << r.out;
}

TEST(GpuMultiplyDriver, OneGpuTakesTheWholeProductUpToTheLargestTile) {
  // A 4,152,360-byte pool and ICHUNK 192: nmax = 432 real, 253 complex.
  struct Row {
    bool complex;
    int64_t neqbio;
    double alpha, beta;
  };
  const std::vector<Row> rows = {{false, 432, 1, 1}, {false, 433, 1, 1}, {false, 432, 2.5, -0.5},
                                 {true, 253, 1, 0},  {true, 254, 1, 0}};
  const auto r = gpu_run::threads(devices(1, "4M"), driver::with_workers, [&] {
    gpu_run::watchdog(120);
    std::printf("MEMGPU %lld\n", ll(ipar(P::MEMGPU)));
    ipar(P::IMMPCT) = 0;
    for (const Row& row : rows) {
      ipar(P::NEQBIO) = row.neqbio;
      const driver::Counts before = driver::counts();
      const bool ok = row.complex
                          ? driver::matches<cplx>(0, 150, 120, 30, cplx(row.alpha, 0), cplx(row.beta, 0))
                          : driver::matches<double>(0, 300, 200, 30, row.alpha, row.beta);
      std::ostringstream what;
      what << (row.complex ? "complex" : "real") << " NEQBIO " << row.neqbio << " alpha " << row.alpha;
      driver::line(what.str().c_str(), ok);
      std::printf("%s: %s IMMRUN %lld\n", what.str().c_str(), driver::text(driver::since(before)).c_str(),
                  ll(zykdat_[dat::IMMRUN]));
    }
    zyk__cpuend_();
  });
  expect_all_good(r, int(rows.size()));
  EXPECT_TRUE(has(r.out, "MEMGPU 4152360\n")) << r.out;
  for (const char* line : {"real NEQBIO 432 alpha 1: shares 0 ones 1 posts 0 IMMRUN 0\n",
                           "real NEQBIO 433 alpha 1: shares 1 ones 1 posts 0 IMMRUN 0\n",
                           "real NEQBIO 432 alpha 2.5: shares 0 ones 1 posts 0 IMMRUN 0\n",
                           "complex NEQBIO 253 alpha 1: shares 0 ones 1 posts 0 IMMRUN 0\n",
                           "complex NEQBIO 254 alpha 1: shares 1 ones 1 posts 0 IMMRUN 0\n"})
    EXPECT_TRUE(has(r.out, line)) << r.out;
}

TEST(GpuMultiplyDriver, PiecesOfTheGpuGridOnTwoAndThreeDevices) {
  struct Row {
    int g;
    int64_t m, n;
    std::string pieces;
  };
  // MNKRND 16, ICHUNK 192: IGPUB x JGPUB (1 x G) when MG >= NG, G x 1 when
  // MG < NG, and 1 x G whenever ICHUNK * G exceeds NG.
  const std::vector<Row> rows = {
      {2, 400, 500, "GPU 1 rows 1-208 columns 1-500\nGPU 2 rows 209-400 columns 1-500\n"},
      {2, 500, 300, "GPU 1 rows 1-500 columns 1-160\nGPU 2 rows 1-500 columns 161-300\n"},
      {3, 600, 700,
       "GPU 1 rows 1-208 columns 1-700\nGPU 2 rows 209-416 columns 1-700\nGPU 3 rows 417-600 columns 1-700\n"},
      {3, 700, 600,
       "GPU 1 rows 1-700 columns 1-208\nGPU 2 rows 1-700 columns 209-416\nGPU 3 rows 1-700 columns 417-600\n"},
      {3, 300, 500,
       "GPU 1 rows 1-300 columns 1-176\nGPU 2 rows 1-300 columns 177-352\nGPU 3 rows 1-300 columns 353-500\n"},
  };
  for (int g = 2; g <= 3; ++g) {
    SCOPED_TRACE(g);
    const auto r = gpu_run::threads(devices(g, "4M"), driver::with_workers, [&] {
      gpu_run::watchdog(120);
      driver::record_read_backs();
      ipar(P::IMMPCT) = 0;
      for (const Row& row : rows) {
        if (row.g != g) continue;
        const driver::Counts before = driver::counts();
        const int64_t k = 8;
        std::vector<double> a = filled<double>(row.m * k, 0.4), b = filled<double>(k * row.n, 0.8);
        std::vector<double> c = filled<double>(row.m * row.n, 1.1), ref = c;
        blas::gemm<double>('N', 'N', row.m, row.n, k, 1.0, a.data(), row.m, b.data(), k, 1.0,
                           ref.data(), row.m);
        const int64_t zero = 0;
        const double one = 1.0;
        const char trc = 'F';
        zyk__rsgemm_(&zero, &zero, &row.m, &row.n, &k, &one, a.data(), &row.m, b.data(), &k, &one,
                     c.data(), &row.m, &trc, 1);
        const double err = oracle::difference_error(c, ref, k + 1, 1.0);
        std::printf("%s: M %lld N %lld IMMRUN %lld %s\n%s", err <= oracle::kBound ? "good" : "bad", ll(row.m),
                    ll(row.n), ll(zykdat_[dat::IMMRUN]), driver::text(driver::since(before)).c_str(),
                    driver::shares(c.data(), row.m, sizeof(double)).c_str());
      }
      zyk__cpuend_();
    });
    int count = 0;
    for (const Row& row : rows) {
      if (row.g != g) continue;
      ++count;
      const std::string head = "M " + std::to_string(row.m) + " N " + std::to_string(row.n) +
                               " IMMRUN 0 shares " + std::to_string(g) + " ones " + std::to_string(g) +
                               " posts 0\n";
      EXPECT_TRUE(has(r.out, head + row.pieces)) << r.out;
    }
    expect_all_good(r, count);
  }
}

TEST(GpuMultiplyDriver, FirstMeasuredSplitsAndTheShareMovedAfterThem) {
  const auto r = gpu_run::threads(devices(2, "4M"), driver::with_workers, [] {
    gpu_run::watchdog(120);
    driver::record_read_backs();
    ipar(P::IMMPCT) = 25;
    ipar(P::GPUPR) = 8;  // the share's messages, printed here
    ipar(P::LUDBUG) = ipar(P::LUPR);
    struct Split {
      int64_t m, n;
    };
    for (const Split s : {Split{1000, 600}, Split{600, 1000}}) {
      zykdr8_[dr8::CPURAT] = -1.0;  // a first call of the run
      const int64_t k = 20, zero = 0;
      std::vector<double> a = filled<double>(s.m * k, 0.4), b = filled<double>(k * s.n, 0.8);
      std::vector<double> c = filled<double>(s.m * s.n, 1.1), ref = c;
      blas::gemm<double>('N', 'N', s.m, s.n, k, 1.0, a.data(), s.m, b.data(), k, 1.0, ref.data(), s.m);
      const double one = 1.0, mm0 = report::operations_total(633);
      const char trc = 'F';
      const driver::Counts before = driver::counts();
      std::printf("\nsplit M %lld N %lld\n", ll(s.m), ll(s.n));
      zyk__rsgemm_(&zero, &zero, &s.m, &s.n, &k, &one, a.data(), &s.m, b.data(), &k, &one, c.data(),
                   &s.m, &trc, 1);
      const double err = oracle::difference_error(c, ref, k + 1, 1.0);
      std::printf("%s: M %lld N %lld IMMRUN %lld %s gpuMM %.0f\n%s", err <= oracle::kBound ? "good" : "bad",
                  ll(s.m), ll(s.n), ll(zykdat_[dat::IMMRUN]), driver::text(driver::since(before)).c_str(),
                  report::operations_total(633) - mm0, driver::shares(c.data(), s.m, sizeof(double)).c_str());
      std::printf("CPURAT %.17g CSAFE %.17g\n", zykdr8_[dr8::CPURAT], rpar(R::CSAFE));
      // The next call takes the moved share.
      std::vector<double> c2 = filled<double>(s.m * s.n, 1.1);
      zyk__rsgemm_(&zero, &zero, &s.m, &s.n, &k, &one, a.data(), &s.m, b.data(), &k, &one, c2.data(),
                   &s.m, &trc, 1);
      driver::shares(c2.data(), s.m, sizeof(double));
      std::printf("next IMMRUN %lld\n", ll(zykdat_[dat::IMMRUN]));
    }
    zyk__cpuend_();
  });
  expect_all_good(r, 2);
  // Row split (ITRANSB 0 keeps every column on the GPUs): GPU columns 1-304
  // and 305-600 of rows 1-736, the CPU rows 737-1000, no leftover block.
  EXPECT_TRUE(has(r.out, "M 1000 N 600 IMMRUN 25 shares 2 ones 2 posts 1 gpuMM " +
                             std::to_string(2 * 736 * 600 * 20) +
                             "\nGPU 1 rows 1-736 columns 1-304\nGPU 2 rows 1-736 columns 305-600\n"))
      << r.out;
  // Column split: GPU rows 1-288 and 289-576 of columns 1-750.
  EXPECT_TRUE(has(r.out, "M 600 N 1000 IMMRUN 25 shares 2 ones 2 posts 1 gpuMM " +
                             std::to_string(2 * 576 * 750 * 20) +
                             "\nGPU 1 rows 1-288 columns 1-750\nGPU 2 rows 289-576 columns 1-750\n"))
      << r.out;
  // After each timed call the share moved from 0.25 by the measured times:
  // towards CSAFE percent of the GPU time, up by at most 0.05, down by at
  // most 0.1; the next call uses it.
  for (const char* split : {"split M 1000 N 600\n", "split M 600 N 1000\n"}) {
    SCOPED_TRACE(split);
    const std::string part = gpu_run::between(r.out, split, "\nsplit");
    const auto number = [&](const std::string& key) {
      const size_t at = part.find(key);
      return at == std::string::npos ? NAN : std::strtod(part.c_str() + at + key.size(), nullptr);
    };
    const double e = number("Ratio CPU/GPU time.......(%)"), f = number("CPURAT "),
                 csafe = number("CSAFE "), next = number("next IMMRUN ");
    ASSERT_FALSE(std::isnan(f) || std::isnan(e)) << part;
    EXPECT_EQ(number("Last CPU Ratio...........(%)"), 25.0) << part;
    // e is 100 tc / tg: the share that gives the CPU part CSAFE percent of
    // the GPU part's time is 0.25 (100 / e) CSAFE / 100 (far above the cap
    // when e prints as 0).
    const double delta = 0.25 * (e > 0.0 ? 100.0 / e : 1e9) * csafe * 0.01 - 0.25;
    EXPECT_NEAR(f, 0.25 + (delta > 0.0 ? 0.5 * std::min(delta, 0.1) : std::max(delta, -0.1)), 1e-3) << part;
    EXPECT_TRUE(f >= 0.15 && f <= 0.30) << part;
    EXPECT_EQ(next, std::trunc(f * 100.0)) << part;
  }
}

TEST(GpuMultiply, PlacementTraceLine) {
  const auto r = gpu_run::threads(devices(2, "4M"), ichunk192, [] {
    ipar(P::NUMAPR) = 0x20;
    run_cases<double>({{0, 1, 30, 20, 10, 1.0, 0.0}});
    // A share on the second GPU: one line per multiply, under its GPU.
    const int64_t two[6] = {1, 4, 1, 1, 2, 1};
    share_map(2, two, 'F', 1, 3, 0, 4, 1);
    ipar(P::NUMAPR) = 0;
    run_cases<double>({{0, 0, 30, 20, 10, 1.0, 0.0}});
  });
  expect_all_good(r, 2);
  size_t lines = 0;
  for (size_t at = r.out.find("Matrix Multiply:"); at != std::string::npos;
       at = r.out.find("Matrix Multiply:", at + 1))
    ++lines;
  EXPECT_EQ(lines, 2u) << r.out;
  EXPECT_TRUE(has(r.out, "Matrix Multiply:  0:CPU=")) << r.out;
  EXPECT_TRUE(has(r.out, "Matrix Multiply:  1:CPU=")) << r.out;
  const std::string line = gpu_run::between(r.out, "Matrix Multiply:  0:", "\n");
  EXPECT_TRUE(has(line, ":C[") && has(line, "], A[") && has(line, "], B[")) << line;
}
