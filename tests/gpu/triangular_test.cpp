// The GPU triangular solve on 1-3 emulated GPUs against the host BLAS: the
// eight sweep cases with every operation and diagonal code, shares, passes,
// the counts, the failures, and the GPU roads of the parallel triangular
// solve. Each case runs the library in a child process; the program also
// runs under the emulator's deferred schedule, where a multiply that does
// not wait for the solve it depends on reads a panel not yet solved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

#include "exec/threads/dispatch.hpp"
#include "gpu/tasks.hpp"
#include "kernels/blas.hpp"
#include "kernels/triangular.hpp"
#include "exec/calls/opcount.hpp"
#include "tests/gpu/gpu_run.hpp"
#include "tests/oracle.hpp"
#include "zykdef.hpp"
#include "zykgpu.hpp"
#include "zyknamc.hpp"

using namespace zyk;
using gpu_run::between;
using gpu_run::has;
using gpu_run::Vars;
using cplx = std::complex<double>;
using V = void*;

namespace {

using ll = long long;

// N emulated GPUs of MEM each.
Vars gpus(int n, const std::string& mem = "16M") {
  return {{"ZYKEMU_DEVICES", std::to_string(n)}, {"ZYKEMU_DEVICE", "mem=" + mem}};
}

template <class T>
T value(uint64_t& s) {
  s = s * 6364136223846793005ULL + 1442695040888963407ULL;
  const double x = double(s >> 11) / double(1ULL << 53) - 0.5;
  if constexpr (std::is_same_v<T, double>) {
    return x;
  } else {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return {x, double(s >> 11) / double(1ULL << 53) - 0.5};
  }
}

// A well-conditioned triangle of order N (both halves filled: the solves
// must read only their own), leading dimension LD.
template <class T>
std::vector<T> triangle(int64_t n, int64_t ld, uint64_t seed) {
  std::vector<T> a(size_t(ld * n));
  for (auto& x : a) x = value<T>(seed) / double(n);
  for (int64_t i = 0; i < n; ++i) a[size_t(i + i * ld)] += T(2.0);
  return a;
}

template <class T>
std::vector<T> rhs(int64_t ld, int64_t cols, uint64_t seed) {
  std::vector<T> b(size_t(ld * cols));
  for (auto& x : b) x = value<T>(seed);
  return b;
}

// The solution GOT against the BLAS solution WANT on a well-conditioned
// triangle of order N: at most oracle::kBound when right (tests/oracle.hpp).
template <class T>
double solve_error(const std::vector<T>& got, const std::vector<T>& want, int64_t n) {
  return oracle::difference_error(got, want, n, oracle::max_abs(want));
}

template <class T>
void post_solve(int64_t slot, const int64_t* args, const T* a, T* b) {
  const int64_t eleven = 11;
  auto task = std::is_same_v<T, double> ? reinterpret_cast<zyk_gpu_task_t>(&zyk__rscutrs_)
                                        : reinterpret_cast<zyk_gpu_task_t>(&zyk__cscutrs_);
  zyk__gpupar_(&slot, &eleven, task, &args[0], &args[1], &args[2], &args[3], &args[4], &args[5], &args[6], a,
               &args[7], b, &args[8]);
}

// One solve of the share layout (NPART, ISIDE, IUPLO, ITRANSA, IDIAG, M, N,
// LDA, LDB) posted to SLOTS; B is compared with the BLAS solve.
struct Case {
  int64_t iside, iuplo, ita, idiag, m, n;
};

template <class T>
double gpu_case(const Case& c, int gpus_used, const std::vector<int64_t>& slots = {}) {
  const bool left = c.iside == 0;
  const int64_t order = left ? c.m : c.n, count = left ? c.n : c.m, lda = order + 3, ldb = c.m + 2;
  const auto a = triangle<T>(order, lda, uint64_t(7 + c.ita + 3 * c.idiag + 11 * c.iuplo));
  auto b = rhs<T>(ldb, c.n, 99);
  auto want = b;
  const char trans = c.ita == 0 ? 'N' : c.ita == 1 ? 'T' : 'C';
  blas::trsm(left ? 'L' : 'R', c.iuplo == 1 ? 'U' : 'L', trans, c.idiag == 1 ? 'U' : 'N', c.m, c.n, T(1),
             a.data(), lda, want.data(), ldb);
  static int64_t args[9];
  const int64_t npart = (count + gpus_used - 1) / gpus_used;
  const int64_t v[9] = {npart, c.iside, c.iuplo, c.ita, c.idiag, c.m, c.n, lda, ldb};
  std::copy(v, v + 9, args);
  if (slots.empty()) {
    for (int64_t g = 1; g <= gpus_used; ++g) post_solve<T>(g, args, a.data(), b.data());
  } else {
    for (int64_t g : slots) post_solve<T>(g, args, a.data(), b.data());
  }
  zyk__gpurun_();
  zyk__gpusyn_();
  return solve_error(b, want, order);
}

// The eight sweep cases x ITRANSA x IDIAG, real and complex, with a
// triangle of 37 in panels of 8 (a narrower last panel, which a backward
// sweep meets first) and 11 right-hand sides over the GPUs.
void sweep_table(int gpus_used) {
  ipar(P::ITRCHK) = 8;
  double worst = 0.0;
  int cases = 0;
  for (int64_t iside : {0, 1})
    for (int64_t iuplo : {0, 1})
      for (int64_t ita : {0, 1, 2})
        for (int64_t idiag : {0, 1}) {
          const Case c{iside, iuplo, ita, idiag, iside == 0 ? 37 : 11, iside == 0 ? 11 : 37};
          const double er = gpu_case<double>(c, gpus_used), ec = gpu_case<cplx>(c, gpus_used);
          if (er > oracle::kBound || ec > oracle::kBound)
            std::printf("BAD side %lld uplo %lld trans %lld diag %lld: %g %g\n", ll(iside), ll(iuplo), ll(ita),
                        ll(idiag), er, ec);
          worst = std::max({worst, er, ec});
          ++cases;
        }
  std::printf("#cases %d worst %s\n", cases, worst <= oracle::kBound ? "ok" : "BAD");
}

std::string deferred_note() {
  const char* s = std::getenv("ZYKEMU_SCHEDULE");
  return s ? s : "at once";
}

// ------------------------------------------------------------ the kernel

TEST(GpuSolve, EverySweepCaseOnOneToThreeGpus) {
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(testing::Message() << n << " GPUs, schedule " << deferred_note());
    const auto r = gpu_run::run(gpus(n), [n] { sweep_table(n); });
    ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "#cases 24 worst ok\n")) << between(r.out, "BAD", "#cases") << r.out.substr(r.out.size() > 4000 ? r.out.size() - 4000 : 0);
  }
}

// Shares: a task posted alone changes only its own right-hand sides; a task
// whose share is empty writes nothing and counts nothing; n = 1 is one
// panel without a multiply.
TEST(GpuSolve, SharesAloneEmptyAndOrderOne) {
  const auto r = gpu_run::run(gpus(3), [] {
    ipar(P::ITRCHK) = 8;
    const int64_t m = 20, n = 10, lda = m, ldb = m;
    const auto a = triangle<double>(m, lda, 3);
    const auto b0 = rhs<double>(ldb, n, 4);
    static int64_t args[9] = {4, 0, 1, 1, 0, m, n, lda, ldb};
    // Slot 2 alone: columns 5-8.
    auto b = b0;
    const int64_t two = 2, three = 3;
    post_solve<double>(2, args, a.data(), b.data());
    zyk__gpusyn2(&two, &two);
    auto want = b0;
    blas::trsm('L', 'U', 'T', 'N', m, 4, 1.0, a.data(), lda, want.data() + 4 * ldb, ldb);
    bool others_same = true;
    for (int64_t j = 0; j < n; ++j)
      for (int64_t i = 0; i < m; ++i)
        if ((j < 4 || j >= 8) && b[size_t(i + j * ldb)] != b0[size_t(i + j * ldb)]) others_same = false;
    std::printf("#alone error %s others %d\n", solve_error(b, want, m) <= oracle::kBound ? "ok" : "BAD", int(others_same));
    // Slot 3 with shares of 5: columns 11-15 do not exist.
    const double before = report::operations_total(rid::rscuts) + report::operations_total(rid::gpuTrS);
    args[0] = 5;
    b = b0;
    post_solve<double>(3, args, a.data(), b.data());
    zyk__gpusyn2(&three, &three);
    const double after = report::operations_total(rid::rscuts) + report::operations_total(rid::gpuTrS);
    std::printf("#empty same %d counted %g\n", int(b == b0), after - before);
    // n = 1.
    const double mm0 = report::operations_total(rid::gpuMM), tr0 = report::operations_total(rid::gpuTR);
    double a1 = 4.0;
    std::vector<double> b1 = {2.0, 6.0, -8.0};
    static int64_t one[9] = {3, 0, 0, 0, 0, 1, 3, 1, 1};
    post_solve<double>(1, one, &a1, b1.data());
    zyk__gpusyn_();
    std::printf("#order one %g %g %g mm %g tr %g\n", b1[0], b1[1], b1[2], report::operations_total(rid::gpuMM) - mm0,
                report::operations_total(rid::gpuTR) - tr0);
  });
  ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "#alone error ok others 1\n")) << r.out;
  EXPECT_TRUE(has(r.out, "#empty same 1 counted 0\n")) << r.out;
  EXPECT_TRUE(has(r.out, "#order one 0.5 1.5 -2 mm 0 tr 6\n")) << r.out;
}

// Several passes: 1 MiB device (pool 1,038,090 bytes), n 200 in panels of
// 100 and 1000 right-hand sides: h = 448, three passes, each copying both
// strips again (30,000 elements a pass, the first strip counted apart).
TEST(GpuSolve, SeveralPassesOnASmallDevice) {
  const auto r = gpu_run::run(gpus(1, "1M"), [] {
    const double s0 = report::operations_total(rid::gpuTrS), a0 = report::operations_total(rid::gpuTrA);
    const double e = gpu_case<double>({0, 0, 0, 0, 200, 1000}, 1);
    std::printf("#passes error %s sync %.0f async %.0f\n", e <= oracle::kBound ? "ok" : "BAD",
                report::operations_total(rid::gpuTrS) - s0, report::operations_total(rid::gpuTrA) - a0);
  });
  ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
  // Sync: B in and out (2 x 200 x 1000 x 8) and the first strip (100 x 100 x 8).
  EXPECT_TRUE(has(r.out, "#passes error ok sync 3280000 async 640000\n")) << r.out;
}

// The counts of n 500 (panels 192, 192, 116 either way) and one pass of 40
// right-hand sides; with the timing events no interval is out of sequence.
TEST(GpuSolve, OperationCountsOfBothSweeps) {
  const auto r = gpu_run::run(gpus(1), [] {
    ipar(P::GPUPR) |= 0x10;
    for (int64_t iuplo : {0, 1}) {
      const double mm0 = report::operations_total(rid::gpuMM), tr0 = report::operations_total(rid::gpuTR);
      const double er = gpu_case<double>({0, iuplo, 0, 0, 500, 40}, 1);
      const double mm1 = report::operations_total(rid::gpuMM), tr1 = report::operations_total(rid::gpuTR);
      const double ec = gpu_case<cplx>({0, iuplo, 0, 0, 500, 40}, 1);
      std::printf("#uplo %lld real %.0f %.0f complex %.0f %.0f %s\n", ll(iuplo), mm1 - mm0, tr1 - tr0,
                  report::operations_total(rid::gpuMM) - mm1, report::operations_total(rid::gpuTR) - tr1,
                  er <= oracle::kBound && ec <= oracle::kBound ? "ok" : "BAD");
    }
  });
  ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
  for (const char* uplo : {"0", "1"})
    EXPECT_TRUE(has(r.out, std::string("#uplo ") + uplo + " real 6512640 3507360 complex 26050560 14029440 ok\n"))
        << r.out;
  EXPECT_FALSE(has(r.out, "out of sequence")) << r.out;
}

// One strip buffer on one stream (GPUFL 8), and regions of their own sized
// from the free memory instead of the pool (GPUFL 0x10): the same results,
// and every region given back.
TEST(GpuSolve, SingleBufferAndSeparateRegions) {
  const auto r = gpu_run::run(gpus(2), [] {
    ipar(P::ITRCHK) = 8;
    for (int64_t fl : {8, 0x10, 0x18}) {
      ipar(P::GPUFL) = fl;
      const int64_t regions = gpu::gpumal(0) + gpu::gpumal(1);
      double worst = 0.0;
      for (int64_t iside : {0, 1})
        for (int64_t iuplo : {0, 1})
          for (int64_t ita : {0, 1}) {
            const Case c{iside, iuplo, ita, 0, iside == 0 ? 37 : 9, iside == 0 ? 9 : 37};
            worst = std::max({worst, gpu_case<double>(c, 2), gpu_case<cplx>(c, 2)});
          }
      std::printf("#GPUFL %lld %s regions %lld\n", ll(fl), worst <= oracle::kBound ? "ok" : "BAD",
                  ll(gpu::gpumal(0) + gpu::gpumal(1) - regions));
    }
    // ITRCHK 0 counts as 1: panels of one index, 9 x 37 x 1 x 2 solve operations.
    ipar(P::GPUFL) = 0;
    ipar(P::ITRCHK) = 0;
    const double tr0 = report::operations_total(rid::gpuTR);
    const double e = gpu_case<double>({0, 1, 0, 0, 37, 9}, 2);
    std::printf("#ITRCHK 0 %s gpuTR %.0f\n", e <= oracle::kBound ? "ok" : "BAD", report::operations_total(rid::gpuTR) - tr0);
  });
  ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
  for (const char* fl : {"8", "16", "24"})
    EXPECT_TRUE(has(r.out, std::string("#GPUFL ") + fl + " ok regions 0\n")) << r.out;
  EXPECT_TRUE(has(r.out, "#ITRCHK 0 ok gpuTR 666\n")) << r.out;
}

// ------------------------------------------------------------ failures

bool ended_with_62(const test::ChildResult& r) {
  return r.status != test::kReturned && has(r.out + r.err, "ZYK_ERR_GPU");
}

// n 500 does not fit a 1 MiB device: the allocation report.
TEST(GpuSolveFailure, RegionsThatDoNotFit) {
  const auto r = gpu_run::run(gpus(1, "1M"), [] { gpu_case<double>({0, 0, 0, 0, 500, 40}, 1); });
  EXPECT_TRUE(ended_with_62(r)) << r.out << r.err;
  const std::string rep = between(r.out, " zyk__rscutrs:  0:Device Memory Allocation:\n", "Remaining=");
  EXPECT_TRUE(has(rep, "    [B ] used           0 bytes; &=0x")) << rep;
  EXPECT_TRUE(has(rep, "\n    {A1} used      768000 bytes; &=0x")) << rep;
  EXPECT_TRUE(has(rep, "n    {A2} used      768000 bytes; &=0x")) << rep;
  EXPECT_TRUE(has(r.out, "n    Remaining=   -497910 bytes;\nxxcutrs: Device memory allocation failed\n"
                         "         m................=500\n         n................=40\n"
                         "         maxMN............=0\n         ichunkA..........=192\n"
                         "         mynode...........=0\n"))
      << r.out;
  EXPECT_TRUE(has(r.out, "         bytes_left.......=-497910\n         bytes required...=1536000\n"
                         "         bytes available..=1038090\n         ZYKDAT.gpuptr[0].="))
      << r.out;
}

// Both strips fit but no right-hand side: n 400 in panels of 162 on 1 MiB
// leaves 1290 bytes, less than one column of 3200.
TEST(GpuSolveFailure, RoomForTheStripsButNotOneRightHandSide) {
  const auto r = gpu_run::run(gpus(1, "1M"), [] {
    ipar(P::ITRCHK) = 162;
    gpu_case<double>({0, 0, 0, 0, 400, 10}, 1);
  });
  EXPECT_TRUE(ended_with_62(r)) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "    Remaining=      1290 bytes;\nxxcutrs: Device memory allocation failed\n")) << r.out;
  EXPECT_TRUE(has(r.out, "         maxMN............=0\n         ichunkA..........=162\n")) << r.out;
}

void call_here(V, V, V, V, V, V, V, V, V, V, V, V, V, V, V, V);

TEST(GpuSolveFailure, CalledOffTheGpuThreads) {
  auto r = gpu_run::run(gpus(1), [] {
    double a = 1.0, b = 1.0;
    const int64_t one = 1, zero = 0;
    zyk__rscutrs_(&one, &zero, &zero, &zero, &zero, &one, &one, &a, &one, &b, &one);
  });
  EXPECT_TRUE(ended_with_62(r)) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "FPU0: myNode=0\n")) << r.out;
  r = gpu_run::run(gpus(1), [] {
    ipar(P::MAXCPU) = 2;
    const int64_t two = 2, none = 0;
    zyk__par_(&two, &none, reinterpret_cast<zyk_task_t>(&call_here));
    zyk__run_();
    zyk__sync_();
  });
  EXPECT_TRUE(ended_with_62(r)) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "FPU1: myNode=1\n")) << r.out;
}

void call_here(V, V, V, V, V, V, V, V, V, V, V, V, V, V, V, V) {
  double a = 1.0, b = 1.0;
  const int64_t one = 1, zero = 0;
  zyk__cscutrs_(&one, &zero, &zero, &zero, &zero, &one, &one, &a, &one, &b, &one);
}

TEST(GpuSolveFailure, AFailingSolveStatus) {
  Vars v = gpus(1);
  v.push_back({"ZYKEMU_FAIL", "cublasDtrsm_v2=13"});
  const auto r = gpu_run::run(v, [] { gpu_case<double>({0, 1, 0, 0, 20, 3}, 1); });
  EXPECT_TRUE(ended_with_62(r)) << r.out << r.err;
  EXPECT_TRUE(has(r.out, " GPU0:S0:13 = cublasDtrsm(handle=")) << r.out;
  EXPECT_TRUE(has(r.out, " CUBLAS status 13 is CUBLAS_STATUS_EXECUTION_FAILED\n\nList of ZYK subroutines called:\n"))
      << r.out;
}

// ------------------------------------------------- the parallel solve's roads

// zyk__rstrsm_/zyk__cstrsm_ on the GPUs against the BLAS (ALPHA given, the
// conjugated operand for code 3); what it left in ITRRUN and the GPU chunk
// width, the "gpuTR" count it added and whether A and the borrowed
// parameters are as before.
template <class T>
void driver_case(const char* tag, int64_t iside, int64_t ita, int64_t idiag, int64_t m, int64_t n, double alpha,
                 int64_t iuplo = 0) {
  const bool left = iside == 0;
  const int64_t order = left ? m : n, lda = order + 1, ldb = m + 1;
  const auto a0 = triangle<T>(order, lda, 21);
  auto ar = a0;
  char trans = ita == 0 ? 'N' : ita == 1 ? 'T' : 'C';
  if (ita == 3) {
    if constexpr (!std::is_same_v<T, double>)
      for (auto& x : ar) x = std::conj(x);
    trans = 'N';
  }
  if constexpr (std::is_same_v<T, double>) {
    if (trans == 'C') trans = 'T';
  }
  // A diagonal of reciprocals (IDIAG 2) is solved by its inverses.
  if (idiag == 2)
    for (int64_t i = 0; i < order; ++i) ar[size_t(i + i * lda)] = T(1) / ar[size_t(i + i * lda)];
  auto b = rhs<T>(ldb, n, 5), want = b;
  blas::trsm(left ? 'L' : 'R', iuplo == 1 ? 'U' : 'L', trans, idiag == 1 ? 'U' : 'N', m, n, T(alpha), ar.data(), lda, want.data(), ldb);
  auto a = a0;
  const T al(alpha);
  zykargs_[args::TRS_GPU_W] = -1;
  const int64_t chk = ipar(P::ITRCHK), chunk = ipar(P::ICHUNK);
  const double tr0 = report::operations_total(rid::gpuTR);
  if constexpr (std::is_same_v<T, double>) {
    zyk__rstrsm_(&iside, &iuplo, &ita, &idiag, &m, &n, &al, a.data(), &lda, b.data(), &ldb);
  } else {
    zyk__cstrsm_(&iside, &iuplo, &ita, &idiag, &m, &n, &al, a.data(), &lda, b.data(), &ldb);
  }
  const bool same = a == a0 && ipar(P::ITRCHK) == chk && ipar(P::ICHUNK) == chunk;
  std::printf("#%s error %s run %lld W %lld gpuTR %.0f kept %d\n", tag, solve_error(b, want, order) <= oracle::kBound ? "ok" : "BAD",
              ll(zykdat_[dat::ITRRUN]), ll(zykargs_[args::TRS_GPU_W]), report::operations_total(rid::gpuTR) - tr0,
              int(same));
}

// Everything on the GPUs (ITRPCT 0): one GPU takes all K; G GPUs ceil(K/G).
TEST(GpuSolveDriver, AllOnTheGpus) {
  for (int g = 1; g <= 3; ++g) {
    SCOPED_TRACE(testing::Message() << g << " GPUs, schedule " << deferred_note());
    const auto r = gpu_run::run(gpus(g), [] {
      ipar(P::ITRPCT) = 0;
      ipar(P::IJSTEP) = 1;
      ipar(P::NEQBIO) = 64;
      for (int64_t ita : {0, 1, 2}) {
        driver_case<double>("left", 0, ita, 0, 70, 31, 1.0);
        driver_case<cplx>("left", 0, ita, 1, 70, 31, 1.0);
        if (ita != 0) driver_case<double>("right", 1, ita, 0, 31, 70, 1.0);
      }
      driver_case<cplx>("conj", 0, 3, 0, 70, 31, 1.0);
    });
    ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
    const std::string w = std::to_string((31 + g - 1) / g);
    size_t lines = 0;
    for (size_t at = r.out.find(" error ok run 0 W " + w + " "); at != std::string::npos;
         at = r.out.find(" error ok run 0 W " + w + " ", at + 1))
      ++lines;
    EXPECT_EQ(lines, 9u) << r.out;
    // 70 equations in panels of 35: 31 x 2 x 35 x 36 solve operations.
    for (const char* line : {"#left error ok run 0 W ", "#right error ok run 0 W ", "#conj error ok run 0 W "})
      EXPECT_TRUE(has(r.out, std::string(line) + w + " gpuTR ")) << line << r.out;
    EXPECT_FALSE(has(r.out, "BAD")) << r.out;
    EXPECT_FALSE(has(r.out, "kept 0")) << r.out;
  }
}

// The split of 100 right-hand sides with ITRPCT 60 over 8 tasks and two
// GPUs: the CPU takes 60, each GPU 20 (40 counted under "gpuTR": 30
// equations in panels of 15, 40 x 2 x 15 x 16); ALPHA 2 scales B first.
TEST(GpuSolveDriver, SplitBetweenTheTasksAndTwoGpus) {
  const auto r = gpu_run::run(gpus(2), [] {
    ipar(P::MAXCPU) = 8;
    ipar(P::IJSTEP) = 1;
    ipar(P::ITRPCT) = 60;
    ipar(P::NEQBLK) = 16;
    driver_case<double>("left", 0, 1, 0, 30, 100, 2.0);
    zykdr8_[dr8::CPURAT + 1] = -1.0;
    driver_case<double>("right", 1, 1, 0, 100, 30, 2.0);
    const double before = zykdr8_[dr8::CPURAT + 1];
    driver_case<double>("again", 0, 1, 0, 30, 100, 1.0);
    const double moved = zykdr8_[dr8::CPURAT + 1] - before;
    std::printf("#ratio moved %s\n", moved <= 0.05 + 1e-12 && moved >= -0.1 - 1e-12 ? "ok" : "BAD");
  });
  ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "#left error ok run 60 W 20 gpuTR 19200 kept 1\n")) << r.out;
  EXPECT_TRUE(has(r.out, "#right error ok run 60 W 20 gpuTR 19200 kept 1\n")) << r.out;
  EXPECT_TRUE(has(r.out, "#ratio moved ok\n")) << r.out;
}

// The calls that keep the GPUs out: no GPU task, ITRRUN 100.
TEST(GpuSolveDriver, NoGpuTask) {
  const auto r = gpu_run::run(gpus(1), [] {
    ipar(P::ITRPCT) = 0;
    ipar(P::NEQBIO) = 64;
    ipar(P::GPUFL) = 2;
    driver_case<double>("GPUFL 2", 0, 0, 0, 40, 9, 1.0);
    ipar(P::GPUFL) = 0;
    ipar(P::IJSTEP) = 5;
    driver_case<double>("IJSTEP 5", 0, 0, 0, 40, 9, 1.0, 1);
    ipar(P::IJSTEP) = 1;
    driver_case<double>("IDIAG 2", 0, 0, 2, 40, 9, 1.0);
    driver_case<double>("real 3", 0, 3, 0, 40, 9, 1.0);
    ipar(P::ITRPCT) = 100;
    driver_case<cplx>("ITRPCT 100", 0, 0, 0, 40, 9, 1.0);
  });
  ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
  for (const char* tag : {"GPUFL 2", "IJSTEP 5", "IDIAG 2", "real 3", "ITRPCT 100"})
    EXPECT_TRUE(has(r.out, std::string("#") + tag + " error ok run 100 W -1 gpuTR 0 kept 1\n")) << tag << r.out;
}

// One GPU with a 4,152,360-byte pool: h = 553 (complex 352); the whole
// solve goes to the GPU while NEQBIO <= h, to the split road's one GPU
// task above it; a CPU share of at most MAXCPU right-hand sides takes all.
TEST(GpuSolveDriver, TheBoundOfTheDirectRoad) {
  const auto r = gpu_run::run(gpus(1, "4M"), [] {
    ipar(P::ITRPCT) = 0;
    ipar(P::IJSTEP) = 1;
    std::printf("#MEMGPU %lld\n", ll(ipar(P::MEMGPU)));
    for (int64_t nbio : {553, 554}) {
      ipar(P::NEQBIO) = nbio;
      driver_case<double>(nbio == 553 ? "553" : "554", 0, 0, 0, 60, 12, 1.0);
    }
    ipar(P::MAXCPU) = 4;
    ipar(P::ITRPCT) = 30;  // 0.3 x 12 = 3 right-hand sides for 4 tasks
    driver_case<double>("small share", 0, 0, 0, 60, 12, 1.0);
  });
  ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "#MEMGPU 4152360\n")) << r.out;
  EXPECT_TRUE(has(r.out, "#553 error ok run 0 W 12 ")) << r.out;
  EXPECT_TRUE(has(r.out, "#554 error ok run 0 W 12 ")) << r.out;
  EXPECT_TRUE(has(r.out, "#small share error ok run 30 W -1 gpuTR 0 kept 1\n")) << r.out;
}

}  // namespace
