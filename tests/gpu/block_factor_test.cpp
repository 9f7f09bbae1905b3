// The GPU block factor xxCUBF and the GPU route of the diagonal block
// factor xxBBF on 1-3 emulated GPUs of 4 MiB: the factor against the dense
// diagonal kernel and against the CPU route, five types, both layouts; the
// transfer and operation counts; the panel sizing and its words; the routes
// that stay on the CPU; and the failures. Each case runs the library in a
// child process; the program runs under the emulator's deferred schedule,
// where a tile factored before its read-back is synchronised comes out wrong.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <complex>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "dashboard/perf_state.hpp"
#include "dashboard/state.hpp"
#include "exec/threads/dispatch.hpp"
#include "exec/threads/progress.hpp"
#include "gpu/tasks.hpp"
#include "exec/calls/opcount.hpp"
#include "tests/block/diagonal_case.hpp"
#include "tests/gpu/gpu_run.hpp"
#include "zykdat.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

using namespace zyk;
using namespace zyk_test;
using gpu_run::has;
using gpu_run::Vars;

namespace {

using ll = long long;

constexpr int64_t kAllEquations = 2147483647;
constexpr int64_t kIeq = 11;

Vars gpus(int n, const std::vector<std::pair<std::string, std::string>>& more = {}) {
  Vars v = {{"ZYKEMU_DEVICES", std::to_string(n)}, {"ZYKEMU_DEVICE", "mem=4M"}};
  v.insert(v.end(), more.begin(), more.end());
  return v;
}

// The parameters of every case: tiles and GPU chunks of 64, no NEQSUB, the
// pivot thresholds of an indefinite block.
void set_params(int64_t nbio, int64_t step) {
  ipar(P::NEQBIO) = nbio;
  ipar(P::IJSTEP) = step;
  ipar(P::NEQDIA) = 64;
  ipar(P::ICHUNK) = 64;
  ipar(P::ITRCHK) = 64;
  ipar(P::NEQBLK) = 64;
  ipar(P::NGBLKS) = 0;
  ipar(P::GPUFL) = 0;
  ipar(P::INVDIA) = 0;
  ipar(P::NEQSUB) = kAllEquations;
  ipar(P::NEQBD) = 0;
  ipar(P::IPOLLD) = 0;
  ipar(P::MZERO) = 0;
  ipar(P::IPRF) = 0;
  ipar(P::IPRDBG) = 0;
  ipar(P::LOGTIM) = 2;  // calls counted
  ipar(P::IERROR) = 0;
  ipar(P::NERROR) = 0;
  rpar(R::PIVLOW) = 0.0;
  rpar(R::PIVMIN) = 1e300;
  rpar(R::PIVMAX) = 0.0;
  zykdr8_[dr8::PIVOT_CAUTION] = std::ldexp(1.0, 26);
  zykdr8_[dr8::PIVOT_ZERO] = std::ldexp(1.0, 39);
}

int64_t worker_calls(int64_t id) { return zykdat_[dat::CALLS_WORKER + id]; }

template <class K>
int64_t cubf_id() {
  if constexpr (std::is_same_v<K, RSt>) return rid::rscubf;
  else if constexpr (std::is_same_v<K, RNt>) return rid::rncubf;
  else if constexpr (std::is_same_v<K, CHt>) return rid::chcubf;
  else if constexpr (std::is_same_v<K, CSt>) return rid::cscubf;
  else return rid::cncubf;
}
template <class K>
zyk_gpu_task_t cubf_task() {
  if constexpr (std::is_same_v<K, RSt>) return reinterpret_cast<zyk_gpu_task_t>(&zyk__rscubf_);
  else if constexpr (std::is_same_v<K, RNt>) return reinterpret_cast<zyk_gpu_task_t>(&zyk__rncubf_);
  else if constexpr (std::is_same_v<K, CHt>) return reinterpret_cast<zyk_gpu_task_t>(&zyk__chcubf_);
  else if constexpr (std::is_same_v<K, CSt>) return reinterpret_cast<zyk_gpu_task_t>(&zyk__cscubf_);
  else return reinterpret_cast<zyk_gpu_task_t>(&zyk__cncubf_);
}

// The largest difference in the factor (the triangle r < c with the
// diagonal slots, rn/cn also B's, and D) relative to the largest value.
template <class K>
double factor_diff(DiagBlock<K>& got, DiagBlock<K>& want) {
  double e = 0.0, s = 1e-300;
  auto take = [&](auto x, auto y) {
    e = std::max(e, mag(x - y));
    s = std::max(s, mag(y));
  };
  for (int64_t c = 1; c <= got.n; ++c)
    for (int64_t r = 1; r <= c; ++r) {
      take(got.A(r, c), want.A(r, c));
      if constexpr (K::nonsym) take(got.B(r, c), want.B(r, c));
    }
  for (size_t i = 0; i < got.d.size(); ++i) take(got.d[i], want.d[i]);
  return e / s;
}

// xxCUBF posted on GPU threads 1..NTASK for the whole square, after the
// progress word is set to the square's first equation - 1; awaited by
// zyk__gpusyn_ (JUDGE: an error ends the run) or without the error exit.
template <class K>
void post_cubf(int64_t ieq, int64_t ntask, DiagBlock<K>& blk, bool judge = true) {
  static int64_t args[3];
  args[0] = ieq;
  args[1] = blk.n;
  args[2] = ntask;
  zyk__valini_();
  publish_progress(zykpoll_[poll::COLFIN], ieq - 1, 0, 0);
  const int64_t six = 6;
  auto* d = reinterpret_cast<double*>(blk.d.data());
  auto* a = reinterpret_cast<double*>(blk.a.data());
  auto* b = reinterpret_cast<double*>(blk.b.data());
  for (int64_t g = 1; g <= ntask; ++g) zyk__gpupar_(&g, &six, cubf_task<K>(), &args[0], &args[1], &args[2], d, a, b);
  zyk__gpurun_();
  if (judge) zyk__gpusyn_();
  else gpu::collect_batch();
}

template <class K>
class GpuBlockFactor : public testing::Test {};
TYPED_TEST_SUITE(GpuBlockFactor, AllKinds, KindNames);

// ------------------------------------------------------------ xxCUBF alone

// One tile, two, and five with a narrower last one; both layouts; 1-3 tasks:
// the factor and D of the dense kernel on the whole square.
TYPED_TEST(GpuBlockFactor, PostedDirectlyEqualsTheDenseFactor) {
  using K = TypeParam;
  const auto r = gpu_run::run(gpus(3), [] {
    double worst = 0.0;
    unsigned seed = 5;
    for (int64_t n : {40, 128, 300})
      for (bool rows : {false, true})
        for (int64_t ntask = 1; ntask <= 3; ++ntask) {
          const int64_t nbio = rows ? n : n + 7;
          set_params(nbio, rows ? nbio : 1);
          ipar(P::IERROR) = 1;
          DiagBlock<K> in = random_block<K>(n, nbio, rows ? nbio : 1, seed++), got = in, want = in;
          ASSERT_EQ(bdia(kIeq, n, want, nbio), 0);
          post_cubf(kIeq, ntask, got);
          const double e = factor_diff(got, want);
          if (!(e <= 1e-12)) std::printf("BAD n %lld %s ntask %lld: %g\n", ll(n), rows ? "rows" : "columns", ll(ntask), e);
          worst = std::max(worst, e);
        }
    std::printf("#worst %s nerror %lld\n", worst <= 1e-12 ? "ok" : "BAD", ll(ipar(P::NERROR)));
  });
  ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "#worst ok nerror 0\n")) << r.out;
}

// rs, n = 2v: one task moves 5·v² entries (no wait, no upload of another
// task's column), two tasks 6·v²; a third task without a tile column counts
// nothing; a square narrower than v is factored on the CPU alone.
TEST(GpuBlockFactorCounts, BytesAndOperations) {
  const auto r = gpu_run::run(gpus(3), [] {
    for (int64_t ntask = 1; ntask <= 3; ++ntask) {
      set_params(128, 1);
      DiagBlock<RSt> blk = random_block<RSt>(128, 128, 1, 9);
      const double before = report::operations_total(rid::gpuTrS);
      post_cubf(kIeq, ntask, blk);
      std::printf("#ntask %lld bytes %.0f\n", ll(ntask), report::operations_total(rid::gpuTrS) - before);
    }
    set_params(40, 1);
    DiagBlock<RSt> narrow = random_block<RSt>(40, 40, 1, 4);
    const double mm = report::operations_total(rid::gpuMM), tr = report::operations_total(rid::gpuTR);
    post_cubf(kIeq, 2, narrow);
    std::printf("#narrow mm %.0f tr %.0f\n", report::operations_total(rid::gpuMM) - mm,
                report::operations_total(rid::gpuTR) - tr);
  });
  ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
  const int64_t v2 = 64 * 64 * 8;
  EXPECT_TRUE(has(r.out, "#ntask 1 bytes " + std::to_string(5 * v2) + "\n")) << r.out;
  EXPECT_TRUE(has(r.out, "#ntask 2 bytes " + std::to_string(6 * v2) + "\n")) << r.out;
  EXPECT_TRUE(has(r.out, "#ntask 3 bytes " + std::to_string(6 * v2) + "\n")) << r.out;
  EXPECT_TRUE(has(r.out, "#narrow mm 0 tr 0\n")) << r.out;
}

// With the numbered events (GPUPR 0x10) and their report (0x20) the
// call's line shows its wall time and the multiplies' share of it.
TEST(GpuBlockFactorCounts, EventsReportTheCallsTime) {
  const auto r = gpu_run::run(gpus(1), [] {
    set_params(300, 1);
    ipar(P::GPUPR) |= 0x30;
    DiagBlock<RSt> blk = random_block<RSt>(300, 300, 1, 9);
    post_cubf(kIeq, 1, blk);
    ipar(P::GPUPR) &= ~int64_t(0x30);
  });
  ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex(" GPU0:  :rscubf:([0-9.]+), MM=([ 0-9.]+)%"))) << r.out;
  EXPECT_GT(std::strtod(m[1].str().c_str(), nullptr), 0.0) << m[0];
  EXPECT_GT(std::strtod(m[2].str().c_str(), nullptr), 0.0) << m[0];
}

// ------------------------------------------------------- the GPU route

// The GPU route against the CPU route of the same block: N 1000 in several
// panels, both layouts, on 1-3 GPUs; the route is seen in the xxCUBF calls.
TYPED_TEST(GpuBlockFactor, GpuRouteEqualsCpuRoute) {
  using K = TypeParam;
  for (int ngpu = 1; ngpu <= 3; ++ngpu) {
    SCOPED_TRACE(testing::Message() << ngpu << " GPUs");
    const auto r = gpu_run::run(gpus(ngpu), [ngpu] {
      for (bool rows : {false, true}) {
        const int64_t n = 1000;
        set_params(n, rows ? n : 1);
        DiagBlock<K> in = random_block<K>(n, n, rows ? n : 1, 21 + unsigned(rows)), gpu = in, cpu = in;
        ipar(P::MAXGPU) = 0;
        const int64_t r_cpu = bbf(kIeq, cpu);
        ipar(P::MAXGPU) = ngpu;
        const int64_t calls = worker_calls(cubf_id<K>());
        const int64_t r_gpu = bbf(kIeq, gpu);
        const double e = factor_diff(gpu, cpu);
        std::printf("#%s results %lld %lld diff %s gpu tasks %s maxgpu %lld\n", rows ? "rows" : "columns",
                    ll(r_cpu), ll(r_gpu), e <= 1e-12 ? "ok" : std::to_string(e).c_str(),
                    worker_calls(cubf_id<K>()) > calls ? "yes" : "no", ll(ipar(P::MAXGPU)));
      }
    });
    ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
    for (const char* layout : {"columns", "rows"})
      EXPECT_TRUE(has(r.out, std::string("#") + layout + " results 0 0 diff ok gpu tasks yes maxgpu " +
                                 std::to_string(ngpu) + "\n"))
          << r.out;
  }
}

// The panel sizing, rs, N 1000, chunks of 64 on devices of 4 MiB: t0 659,
// two pieces. 2 GPUs: panels of 512 (the second's multiply rows 244, 244);
// 3 GPUs: panels of 576, the second of 424 columns in shares of 142; NGBLKS
// 3: panels of 256; cs: t0 449, panels of 384. ICHUNK 0 takes NCORES.
TEST(GpuBlockFactorSizing, PanelsAndWords) {
  auto sized = [](int ngpu, const std::function<void()>& tune, const std::function<void()>& factor) {
    return gpu_run::run(gpus(ngpu), [&] {
      set_params(1000, 1);
      tune();
      const int64_t f0 = worker_calls(rid::rscubf) + worker_calls(rid::cscubf);
      const int64_t s0 = worker_calls(rid::rscuts) + worker_calls(rid::cscuts);
      const int64_t m0 = worker_calls(rid::rscumm) + worker_calls(rid::cscumm);
      factor();
      const int64_t* w = zykargs_;
      std::printf("#first %lld rows %lld %lld %lld factors %lld solves %lld multiplies %lld ichunk %lld\n",
                  ll(w[args::BBF_FIRST]), ll(w[args::BBF_GPU_ROWS]), ll(w[args::BBF_GPU_ROWS + 1]),
                  ll(w[args::BBF_GPU_ROWS + 2]), ll(worker_calls(rid::rscubf) + worker_calls(rid::cscubf) - f0),
                  ll(worker_calls(rid::rscuts) + worker_calls(rid::cscuts) - s0),
                  ll(worker_calls(rid::rscumm) + worker_calls(rid::cscumm) - m0), ll(ipar(P::ICHUNK)));
    });
  };
  auto rs = [] {
    DiagBlock<RSt> blk = random_block<RSt>(1000, 1000, 1, 3);
    zykargs_[args::BBF_GPU_ROWS + 2] = -1;
    std::printf("#result %lld\n", ll(bbf(kIeq, blk)));
  };
  auto cs = [] {
    DiagBlock<CSt> blk = random_block<CSt>(1000, 1000, 1, 3);
    zykargs_[args::BBF_GPU_ROWS + 2] = -1;
    std::printf("#result %lld\n", ll(bbf(kIeq, blk)));
  };
  const auto nothing = [] {};
  struct Case {
    int ngpu;
    std::function<void()> tune, factor;
    std::string want;
  };
  const Case cases[] = {
      {2, nothing, rs, "#first 1025 rows 244 244 -1 factors 4 solves 2 multiplies 2 ichunk 64"},
      {3, nothing, rs, "#first 1153 rows 142 142 140 factors 6 solves 3 multiplies 3 ichunk 64"},
      {2, [] { ipar(P::NGBLKS) = 3; }, rs, "#first 1025 rows 116 116 -1 factors 8 solves 6 multiplies 6 ichunk 64"},
      {2, nothing, cs, "#first 1153 rows 116 116 -1 factors 6 solves 4 multiplies 4 ichunk 64"},
      {2, [] { ipar(P::ICHUNK) = 0; ipar(P::NCORES) = 64; }, rs,
       "#first 1025 rows 244 244 -1 factors 4 solves 2 multiplies 2 ichunk 0"},
  };
  for (const Case& c : cases) {
    const auto r = sized(c.ngpu, c.tune, c.factor);
    ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "#result 0\n")) << r.out;
    EXPECT_TRUE(has(r.out, c.want + "\n")) << c.want << "\n" << r.out;
  }
}

// The routes that stay on the CPU with GPUs running: GPUFL bit value 4,
// INVDIA, the panel layout; and the block of one panel (NEQBIO <= t0),
// which the GPU factor takes alone. Every borrowed parameter comes back.
TEST(GpuBlockFactorSizing, CpuRoutesAndOnePanel) {
  const auto r = gpu_run::run(gpus(2), [] {
    gpu_run::watchdog(100);
    struct Case {
      const char* name;
      int64_t gpufl, invdia, step, n;
    };
    for (const Case& c : {Case{"gpufl", 4, 0, 1, 300}, Case{"invdia", 0, 1, 1, 300}, Case{"panels", 0, 0, 64, 300},
                          Case{"one panel", 0, 0, 1, 600}}) {
      set_params(c.n, c.step);
      ipar(P::GPUFL) = c.gpufl;
      ipar(P::INVDIA) = c.invdia;
      ipar(P::MAXGPU) = 2;
      ipar(P::NEQGPU) = 77;
      DiagBlock<RNt> blk = random_block<RNt>(c.n, c.n, c.step, 8), want = blk;
      const int64_t f0 = worker_calls(rid::rncubf), s0 = worker_calls(rid::rscuts), m0 = worker_calls(rid::rscumm);
      const int64_t res = bbf(kIeq, blk);
      ipar(P::GPUFL) = 0;
      ipar(P::MAXGPU) = 0;
      ipar(P::INVDIA) = c.invdia;
      bbf(kIeq, want);
      std::printf("#%s result %lld factors %lld solves %lld multiplies %lld same %d params %lld %lld %lld %lld\n",
                  c.name, ll(res), ll(worker_calls(rid::rncubf) - f0), ll(worker_calls(rid::rscuts) - s0),
                  ll(worker_calls(rid::rscumm) - m0), int(factor_diff(blk, want) <= 1e-12), ll(ipar(P::IERROR)),
                  ll(ipar(P::ICHUNK)), ll(ipar(P::NEQGPU)), ll(ipar(P::NEQBLK)));
    }
    ipar(P::MAXGPU) = 2;  // the end of the run stops the GPU threads it names
  });
  ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
  for (const char* name : {"gpufl", "invdia", "panels"})
    EXPECT_TRUE(has(r.out, std::string("#") + name +
                               " result 0 factors 0 solves 0 multiplies 0 same 1 params 0 64 77 64\n"))
        << r.out;
  EXPECT_TRUE(has(r.out, "#one panel result 0 factors 2 solves 0 multiplies 0 same 1 params 0 64 77 64\n")) << r.out;
}

// ------------------------------------------------------------- dashboard

// With IWATCH odd the diagonal square of a panel starts the dashboard
// sections of the CPU side and of each GPU of the panel; the block factors
// add their operations whatever IWATCH. One panel on two GPUs, so that no
// GPU solve or multiply starts sections of its own.
TEST(GpuBlockFactorDashboard, PanelSectionsStartWithIwatchOdd) {
  for (int64_t iwatch : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "IWATCH " << iwatch);
    const auto r = gpu_run::run(gpus(2), [iwatch] {
      gpu_run::watchdog(100);
      set_params(600, 1);
      PerfRecord& p = zykrpt_.perf;
      for (int c = perf::CPU; c <= perf::GPU1 + 1; ++c) {
        p.seconds[perf::STARTS][c] = -1.0;
        p.flops[perf::LAST][c] = 0.0;
      }
      DiagBlock<RSt> blk = random_block<RSt>(600, 600, 1, 4);
      ipar(P::MAXGPU) = 2;
      ipar(P::IWATCH) = iwatch;
      const int64_t res = bbf(kIeq, blk);
      ipar(P::IWATCH) = 0;
      std::printf("#result %lld started %d %d %d ops %d %d\n", ll(res), int(p.seconds[perf::STARTS][perf::CPU] > 0),
                  int(p.seconds[perf::STARTS][perf::GPU1] > 0), int(p.seconds[perf::STARTS][perf::GPU1 + 1] > 0),
                  int(p.flops[perf::LAST][perf::GPU1] > 0), int(p.flops[perf::LAST][perf::GPU1 + 1] > 0));
    });
    ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
    EXPECT_TRUE(has(r.out, iwatch == 1 ? "#result 0 started 1 1 1 ops 1 1\n" : "#result 0 started 0 0 0 ops 1 1\n"))
        << r.out;
  }
}

// ----------------------------------------------------------------- errors

// Called from the parent or a CPU task: the line and error 62.
TEST(GpuBlockFactorErrors, RefusedOffTheGpuThreads) {
  const auto r = gpu_run::run(gpus(1), [] {
    set_params(64, 1);
    ipar(P::IERROR) = 1;
    DiagBlock<RSt> blk = random_block<RSt>(64, 64, 1, 2);
    const int64_t ieq = kIeq, n = 64, one = 1;
    zyk__rscubf_(&ieq, &n, &one, blk.d.data(), blk.a.data());
    std::printf("#nerror %lld\n", ll(ipar(P::NERROR)));
    std::fflush(stdout);
    ipar(P::NERROR) = 0;
    // A CPU task: node 1.
    const int64_t task = 2, five = 5;
    zyk__par_(&task, &five, reinterpret_cast<zyk_task_t>(&zyk__rscubf_), &ieq, &n, &one, blk.d.data(),
              blk.a.data());
    zyk__run_();
    zyk__sync_();
    std::printf("#task nerror %lld\n", ll(ipar(P::NERROR)));
    ipar(P::NERROR) = 0;
  });
  ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "FPU0: myNode=0\n#nerror 62\n")) << r.out;
  EXPECT_TRUE(has(r.out, "FPU1: myNode=1\n")) << r.out;
  EXPECT_TRUE(has(r.out, "#task nerror 62\n")) << r.out;
}

// Regions that do not fit in the pool (one tile of 1000: 16,000,000 bytes)
// are refused with a line and error 62 instead of written past its end.
TEST(GpuBlockFactorErrors, RegionsLargerThanThePool) {
  const auto r = gpu_run::run(gpus(1), [] {
    gpu_run::watchdog(100);
    set_params(1000, 1);
    ipar(P::NEQDIA) = 1000;
    ipar(P::IERROR) = 1;
    DiagBlock<RSt> blk = random_block<RSt>(1000, 1000, 1, 2), in = blk;
    post_cubf(kIeq, 1, blk, false);
    std::printf("#nerror %lld same %d\n", ll(ipar(P::NERROR)), int(blk.a == in.a && blk.d == in.d));
    ipar(P::NERROR) = 0;
    clear_progress_abort();
  });
  ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
  EXPECT_TRUE(has(r.out, " zyk__rscubf:  0: Device memory of 16000000 bytes needed, 4152360 bytes in the pool\n"))
      << r.out;
  EXPECT_TRUE(has(r.out, "#nerror 62 same 1\n")) << r.out;
}

// A NaN on the diagonal of tile 2 (equation 150 of the block) under the GPU
// route on 2 and 3 GPUs: with the caller's IERROR 1 the result 1, nothing
// printed by the driver, the failing equation's record kept and the
// parameters back; with IERROR 0 the driver's line and the end of the run.
TEST(GpuBlockFactorErrors, RefusedPivotInTileTwo) {
  for (int ngpu : {2, 3})
    for (int64_t ierror : {1, 0}) {
      SCOPED_TRACE(testing::Message() << ngpu << " GPUs, IERROR " << ierror);
      const auto r = gpu_run::run(gpus(ngpu), [ierror] {
        gpu_run::watchdog(100);
        set_params(1000, 1);
        ipar(P::NEQBIO) = 1000;
        DiagBlock<RSt> blk = random_block<RSt>(1000, 1000, 1, 6);
        blk.d[149] = std::numeric_limits<double>::quiet_NaN();
        ipar(P::IERROR) = ierror;
        const int64_t res = bbf(kIeq, blk);
        std::printf("#result %lld nerror %lld equation %lld ierror %lld maxgpu %lld\n", ll(res),
                    ll(ipar(P::NERROR)), ll(zykdat_[pivrec::EQUATION]), ll(ipar(P::IERROR)), ll(ipar(P::MAXGPU)));
        ipar(P::NERROR) = 0;
      });
      if (ierror == 1) {
        ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
        EXPECT_FALSE(has(r.out, "XXBBF")) << r.out;
        EXPECT_TRUE(has(r.out, "#result 1 nerror 33 equation " + std::to_string(kIeq + 149) + " ierror 1 maxgpu " +
                                   std::to_string(ngpu) + "\n"))
            << r.out;
      } else {
        EXPECT_NE(r.status, test::kReturned) << r.out;
        EXPECT_NE(r.status, gpu_run::kHung) << r.out;
        EXPECT_TRUE(has(r.out, " XXBBF: Parent calling EEXIT\n")) << r.out;
        EXPECT_FALSE(has(r.out, "#result")) << r.out;
      }
    }
}

// xxCUBF posted directly with IERROR 0 and a NaN in tile 0 on three GPUs:
// the run ends with the pivot error; the other tasks do not wait for ever.
TEST(GpuBlockFactorErrors, DirectPostEndsTheRun) {
  const auto r = gpu_run::run(gpus(3), [] {
    gpu_run::watchdog(100);
    set_params(300, 1);
    DiagBlock<CSt> blk = random_block<CSt>(300, 300, 1, 6);
    blk.d[5] = std::numeric_limits<double>::quiet_NaN();
    post_cubf(kIeq, 3, blk);
    std::printf("#returned\n");
  });
  EXPECT_NE(r.status, test::kReturned) << r.out;
  EXPECT_NE(r.status, gpu_run::kHung) << r.out;
  EXPECT_FALSE(has(r.out, "#returned")) << r.out;
  // The pivot test's own report of the NaN, found by the GPU thread of tile 0.
  EXPECT_TRUE(has(r.out, "D NaN value=")) << r.out;
  EXPECT_TRUE(has(r.out, "Found by GPU thread  0, Equation=        16\n EEXIT:")) << r.out;
}

// A failing scaling call inside xxCUBF: the checker's report, error 62,
// and under the driver with the caller's IERROR 1 the result 1.
TEST(GpuBlockFactorErrors, FailedScalingCall) {
  const auto r = gpu_run::run(gpus(2, {{"ZYKEMU_FAIL", "cublasDscal_v2#3=13"}}), [] {
    gpu_run::watchdog(100);
    set_params(1000, 1);
    ipar(P::IERROR) = 1;
    DiagBlock<RSt> blk = random_block<RSt>(1000, 1000, 1, 6);
    const int64_t res = bbf(kIeq, blk);
    std::printf("#result %lld nerror %lld\n", ll(res), ll(ipar(P::NERROR)));
    ipar(P::NERROR) = 0;
  });
  ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "cublasDscal")) << r.out;
  EXPECT_TRUE(has(r.out, "#result 1 nerror 62\n")) << r.out;
}

// ---------------------------------------------------------- end to end

// GridRanger's batch of one problem of TYPE and order N on NGPU emulated
// GPUs: its output (and standard error) and exit status.
std::pair<std::string, int> grid_ranger(int ngpu, int type, int n, const std::string& mem) {
  namespace fs = std::filesystem;
  char tmpl[] = "/tmp/zykgpubfXXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  std::ofstream(dir / "answers.txt") << "y\n" << type << "\nn\n" << n << "\n2\nRETURN\nn\n";
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0 || !freopen("answers.txt", "r", stdin) || !freopen("out.txt", "w", stdout) ||
        !freopen("err.txt", "w", stderr))
      _exit(126);
    gpu_run::set_vars(gpus(ngpu, {{"ZYKEMU_DEVICE", "mem=" + mem}, {"ZYKHTML", (dir / "html").string()}}));
    execl(GRIDRANGER, GRIDRANGER, static_cast<char*>(nullptr));
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  std::stringstream out;
  out << std::ifstream(dir / "out.txt").rdbuf() << std::ifstream(dir / "err.txt").rdbuf();
  fs::remove_all(dir);
  return {out.str(), WIFEXITED(st) ? WEXITSTATUS(st) : -1};
}

// The batch of the five types on 1-3 GPUs of 16 MiB and of 4 MiB, where
// the diagonal blocks of three GPUs (576 equations, chunks of 192) take two
// GPU panels. Two GPUs of 4 MiB are left out for the complex types: the GPU
// solve of the off-diagonal blocks needs 4,718,592 bytes with its default
// strips (ITRCHK) and ends the run with 62. The error stays as small as
// without GPUs and the GPU multiply runs on the worker side; from two GPUs
// on the diagonal blocks go through the GPU block factor, while one GPU's
// blocks of one chunk (NEQBLK = NEQBIO) take the dense factor.
TEST(GpuBlockFactorEndToEnd, GridRangerBatchOnGpus) {
  const char* names[] = {"rscubf", "rncubf", "chcubf", "cscubf", "cncubf"};
  struct Run {
    int ngpu, type;
    const char* mem;
  };
  std::vector<Run> runs;
  for (const char* mem : {"16M", "4M"})
    for (int ngpu = 1; ngpu <= 3; ++ngpu)
      for (int type = 1; type <= 5; ++type)
        if (!(type >= 3 && ngpu == 2 && std::string(mem) == "4M")) runs.push_back({ngpu, type, mem});
  for (const Run& run : runs) {
    const int ngpu = run.ngpu, type = run.type;
    SCOPED_TRACE(testing::Message() << ngpu << " GPUs of " << run.mem << ", type " << type);
    const auto [out, status] = grid_ranger(ngpu, type, 1200, run.mem);
    EXPECT_EQ(status, 0) << out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex(" GridRanger: MAXIMUM ERROR =([-+0-9.eE]+)\n"))) << out;
    EXPECT_LT(std::strtod(m[1].str().c_str(), nullptr), 1e-10) << out;
    // The routine statistics: calls by the parent, then by the workers.
    const auto ran = [&](const std::string& name) {
      return std::regex_search(out, std::regex("\n  " + name + " +0 +[1-9]"));
    };
    EXPECT_TRUE(ran(type <= 2 ? "rscumm" : "cscumm")) << out;
    EXPECT_EQ(ran(names[type - 1]), ngpu >= 2) << out;
  }
}

}  // namespace
