// The BLAS-blocked segment factor of an SPD band stored as dense panels
// against LAPACK dpbtrf on the same matrix in the same run (OpenBLAS on as
// many threads as the factor has tasks), for several block widths, on
// contiguous and interleaved panels; then one segment update and a forward
// reduction of 64 right-hand sides. The factor rates both use the count of
// the band itself (the panels' rounding zeros are not counted).
//
// The library and its peer alternate in ROUNDS rounds (each round: every
// block width and layout, for 1 task and for all, each run paired with a
// dpbtrf, before it in the even rounds and after it in the odd ones); the
// medians are printed with the median of the ratios of each run to its
// dpbtrf; on one task (and one thread) the ratio of the rates by the
// thread's CPU time too, which the other load on a shared machine changes
// much less. One task is compared with dpbtrf on one thread, all tasks with
// dpbtrf at its full speed: the OpenMP build of OpenBLAS as it runs in a
// program of its own (nothing changes its wait policy), on its fastest
// thread count, found by timing it alone on 1, 2, 3, 4, 6, ... threads with
// the library idle; its rate in the rounds is printed beside its rate
// alone (a warning when they differ by more than 10 %). While dpbtrf runs
// the library's workers are out of spin mode, asleep on their semaphores.
//
//   profile_blas_bench [N [KD [TASKS [LCACHE [ROUNDS]]]]]   defaults 20000, 400, all cores, 8192, 3
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <thread>
#include <vector>

#include "bench/bench_start.hpp"
#include "bench/peer_check.hpp"
#include "bench/peer_threads.hpp"
#include "exec/threads/dispatch.hpp"
#include "profile/segment_factor.hpp"
#include "profile/segment_route.hpp"
#include "profile/segment_update.hpp"
#include "zykdat.hpp"
#include "zykdef.hpp"

extern "C" {
void dpbtrf_(const char* uplo, const int* n, const int* kd, double* ab, const int* ldab, int* info, size_t);
void openblas_set_num_threads(int) __attribute__((weak));
}

using namespace zyk;

namespace {

// A(i, j) of the band, i < j: a fixed pseudo-random value in (-1, 1).
double entry(int64_t i, int64_t j) {
  uint64_t x = uint64_t(i) * 0x9E3779B97F4A7C15ull ^ uint64_t(j) * 0xC2B2AE3D27D4EB4Full;
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 29;
  return double(x >> 11) * 0x1.0p-52 - 1.0;
}

// The band in panels of NB columns: column j holds rows top..c0+NB of its
// block, zeros above j - KD; IJSTEP 1 (columns contiguous) or NB (rows of
// the block NB entries apart).
struct Panels {
  int64_t n, kd, nb, ijstep;
  std::vector<int64_t> first, cp, reach;
  std::vector<double> base, d;
};

Panels make_panels(int64_t n, int64_t kd, int64_t nb, int64_t ijstep) {
  Panels p{n, kd, nb, ijstep, std::vector<int64_t>(size_t(n)), std::vector<int64_t>(size_t(n)), {}, {}, {}};
  int64_t size = 0;
  for (int64_t c0 = 0; c0 < n; c0 += nb) {
    const int64_t f0 = std::max<int64_t>(1, c0 + 1 - kd), top = (f0 - 1) / nb * nb + 1, rows = c0 + nb - top + 1;
    for (int64_t i = 0; i < std::min(nb, n - c0); ++i) {
      p.first[size_t(c0 + i)] = top;
      p.cp[size_t(c0 + i)] = ijstep == 1 ? size + i * rows - top : size - ijstep * top + i;
    }
    size += rows * nb;
  }
  p.base.assign(size_t(size), 0.0);
  for (int64_t j = 1; j <= n; ++j)
    for (int64_t i = std::max<int64_t>(1, j - kd); i < j; ++i) p.base[size_t(p.cp[size_t(j - 1)] + i * ijstep)] = entry(i, j);
  p.d.assign(size_t(n), 1.0 + 2.0 * double(kd));
  // REACH(j): the last column whose first row is at most j.
  p.reach.resize(size_t(n));
  for (int64_t j = 1, k = 1; j <= n; ++j) {
    while (k < n && p.first[size_t(k)] <= j) ++k;
    p.reach[size_t(j - 1)] = std::max(k, j);
  }
  return p;
}

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Wall seconds of F; CPU, when given, the calling thread's CPU seconds in
// it (on one task or thread all the work: a rate that other load on the
// machine does not take away).
double seconds(const std::function<void()>& f, double* cpu = nullptr) {
  const double t0 = zyk_bench::now_us(), c0 = thread_cpu_seconds();
  f();
  if (cpu != nullptr) *cpu = thread_cpu_seconds() - c0;
  return (zyk_bench::now_us() - t0) * 1e-6;
}

// GFLOP/s by the wall clock and by the calling thread's CPU time.
struct Rate {
  double wall, cpu;
};

Rate lapack_rate(int64_t n, int64_t kdw, int threads, double ops) {
  const int nn = int(n), kd = int(kdw), ld = kd + 1;
  std::vector<double> ab(size_t(ld) * size_t(n), 0.0);
  for (int64_t j = 1; j <= n; ++j) {
    ab[size_t((j - 1) * ld)] = 1.0 + 2.0 * double(kdw);
    // Lower band storage: A(i, j), i > j, at row i - j of column j; A(i, j) = A(j, i).
    for (int64_t i = j + 1; i <= std::min(n, j + kdw); ++i) ab[size_t((j - 1) * ld + (i - j))] = entry(j, i);
  }
  zyk__stop_();  // the library's workers asleep, not spinning
  if (openblas_set_num_threads) openblas_set_num_threads(threads);
  int info = 0;
  double cpu = 0.0;
  const double s = seconds([&] { dpbtrf_("L", &nn, &kd, ab.data(), &ld, &info, 1); }, &cpu);
  if (openblas_set_num_threads) openblas_set_num_threads(1);
  if (info != 0) std::printf("dpbtrf info %d\n", info);
  return {ops / s * 1e-9, ops / cpu * 1e-9};
}

// One factor of the band in panels of NB columns on TASKS tasks: GFLOP/s
// (negative when it failed).
Rate factor_rate(int64_t n, int64_t kd, int64_t nb, int64_t ijstep, int64_t tasks, double ops) {
  Panels p = make_panels(n, kd, nb, ijstep);
  ipar(P::NEQBLK) = nb;
  ipar(P::IJSTEP) = ijstep;
  ipar(P::MAXCPU) = tasks;
  const int64_t one = 1;
  int64_t rc = 0;
  double cpu = 0.0;
  const double s = seconds(
      [&] {
        rc = zyk__rspf_(p.base.data(), p.d.data(), p.first.data(), p.cp.data(), p.reach.data(), &one, &n, &n, &one);
      },
      &cpu);
  if (rc != 0) return {-1.0, -1.0};
  return {ops / s * 1e-9, ops / cpu * 1e-9};
}

}  // namespace

int main(int argc, char** argv) {
  zyk_bench::Args args(argc, argv, "[N [KD [TASKS [LCACHE [ROUNDS]]]]]");
  const int64_t n = args.number(20000), kd = args.number(400, 0);
  const int64_t all = args.number(std::max(1u, std::thread::hardware_concurrency()), 1, 256);
  const int64_t lcache = args.number(8192, 0);
  const int rounds = int(args.number(3, 1, INT32_MAX));
  args.done();
  const zyk_bench::LoadWatch load_watch;
  zyk_bench::blas_at_default_wait_policy(argv);
  std::vector<int64_t> band_first(size_t(n), 1);
  for (int64_t j = 1; j <= n; ++j) band_first[size_t(j - 1)] = std::max<int64_t>(1, j - kd);
  const double ops = segment::factor_ops(2.0, false, band_first.data(), 1, n, n, 1, 1, 2147483647);
  zyk_bench::start_run(all);
  const int64_t slice = 4 * 256 * 256;
  std::vector<double> scratch(size_t(all * slice));
  zykmem_[mem::RBASE] = static_cast<int64_t>(reinterpret_cast<intptr_t>(scratch.data()));
  zykdat_[dat::ISCRAT] = 0;
  zykdat_[dat::LENAUX] = slice;
  ipar(P::INSIDE) = -1;
  ipar(P::IERROR) = 1;
  ipar(P::LENVRG) = 0;
  ipar(P::LOGTIM) = 0;
  ipar(P::IWATCH) = 0;
  ipar(P::LCACHE) = lcache;
  ipar(P::NEQSUB) = 2147483647;
  ipar(P::MZERO) = 0;
  ipar(P::IPOLLD) = 0;
  ipar(P::NERROR) = 0;
  ipar(P::INVDIA) = 0;
  ipar(P::IVSTEP) = 1;
  rpar(R::PIVMIN) = 1e300;
  rpar(R::PIVMAX) = 0.0;
  zykdr8_[dr8::PIVOT_CAUTION] = std::ldexp(1.0, 26);
  zykdr8_[dr8::PIVOT_ZERO] = std::ldexp(1.0, 39);
  std::printf("SPD band n %lld, half-bandwidth %lld, %.3g operations, LCACHE %lld, %d rounds\n", (long long)n,
              (long long)kd, ops, (long long)ipar(P::LCACHE), rounds);
  std::printf("load average at the start %.2f\n", zyk_bench::load_average());
  // dpbtrf alone, the library idle.
  const zyk_bench::ThreadScan scan =
      zyk_bench::scan_peer_threads([&](int t) { return ops * 1e-9 / lapack_rate(n, kd, t, ops).wall; }, int(all));
  zyk_bench::print_scan("dpbtrf", ops * 1e-9, "GFLOP/s", scan);
  struct Case {
    int64_t tasks, nb, ijstep;
    std::vector<double> rate, ratio, cpu_ratio;
  };
  std::vector<Case> cases;
  const std::vector<int64_t> counts = all > 1 ? std::vector<int64_t>{1, all} : std::vector<int64_t>{1};
  for (int64_t tasks : counts)
    for (int64_t nb : {32, 64, 128, 256})
      for (int64_t ijstep : {int64_t(1), nb}) cases.push_back({tasks, nb, ijstep, {}, {}, {}});
  std::vector<double> peer[2], peer_cpu;
  for (int r = 0; r < rounds; ++r)
    for (Case& c : cases) {
      // The peer with each library run, before it in the even rounds.
      const int threads = c.tasks == 1 ? 1 : scan.best;
      Rate ref{}, rate{};
      if (r % 2 == 0) ref = lapack_rate(n, kd, threads, ops);
      rate = factor_rate(n, kd, c.nb, c.ijstep, c.tasks, ops);
      if (r % 2 == 1) ref = lapack_rate(n, kd, threads, ops);
      peer[c.tasks == 1 ? 0 : 1].push_back(ref.wall);
      if (c.tasks == 1) peer_cpu.push_back(ref.cpu);
      c.rate.push_back(rate.wall);
      c.ratio.push_back(rate.wall / ref.wall);
      c.cpu_ratio.push_back(rate.cpu / ref.cpu);
    }
  for (int side = 0; side < 2 && !peer[side].empty(); ++side) {
    const int64_t tasks = side == 0 ? 1 : all;
    const int threads = side == 0 ? 1 : scan.best;
    std::printf("tasks %3lld  dpbtrf on %d threads %7.2f GFLOP/s (median of %zu runs)", (long long)tasks, threads,
                zyk_bench::median(peer[side]), peer[side].size());
    if (side == 0) std::printf("  by CPU time %.2f GFLOP/s", zyk_bench::median(peer_cpu));
    std::printf("\n");
    double alone = scan.seconds;
    for (const auto& [t, sec] : scan.runs)
      if (t == threads) alone = sec;
    zyk_bench::print_peer("dpbtrf", ops * 1e-9, "GFLOP/s", ops * 1e-9 / zyk_bench::median(peer[side]), alone);
    for (const Case& c : cases)
      if (c.tasks == tasks) {
        std::printf("tasks %3lld  NEQBLK %3lld  %-11s  factor %7.2f GFLOP/s  ratio %.2f (rounds", (long long)tasks,
                    (long long)c.nb, c.ijstep == 1 ? "contiguous" : "interleaved", zyk_bench::median(c.rate),
                    zyk_bench::median(c.ratio));
        for (double x : c.ratio) std::printf(" %.2f", x);
        std::printf(")");
        if (tasks == 1) std::printf("  by CPU time %.2f", zyk_bench::median(c.cpu_ratio));
        std::printf("%s\n", *std::min_element(c.rate.begin(), c.rate.end()) < 0 ? "  (failed)" : "");
      }
  }
  const int64_t one = 1;
  // A segment update (columns half+1..n by the factored 1..half) and a
  // forward reduction of 64 contiguous vectors by the whole factor, all cores.
  for (int64_t ijstep : {int64_t(1), int64_t(64)}) {
    const int64_t nb = 64, half = n / 2 / nb * nb, j1 = half + 1;
    ipar(P::NEQBLK) = nb;
    ipar(P::IJSTEP) = ijstep;
    ipar(P::MAXCPU) = all;
    Panels p = make_panels(n, kd, nb, ijstep);
    zyk__rspf_(p.base.data(), p.d.data(), p.first.data(), p.cp.data(), p.reach.data(), &one, &half, &half, &one);
    // The update's multiply-adds on the band itself: entry (i, j), i <= half,
    // loses the inner product over the rows both columns hold.
    double uops = 0.0;
    for (int64_t j = j1; j <= n; ++j)
      for (int64_t i = band_first[size_t(j - 1)]; i <= half; ++i)
        uops += 2.0 * double(std::max<int64_t>(0, std::min(i, half + 1) - std::max(band_first[size_t(i - 1)], band_first[size_t(j - 1)])));
    const double su = seconds([&] {
      zyk__rspc_(p.base.data(), p.first.data(), p.cp.data(), &j1, &n, &ijstep, p.first.data(), p.cp.data(), &one,
                 &half);
    });
    // The rest of the factor, then the vectors N+1..N+64 after the matrix.
    zyk__rspf_(p.base.data(), p.d.data(), p.first.data(), p.cp.data(), p.reach.data(), &j1, &n, &n, &one);
    const int64_t nv = 64, pos = int64_t(p.base.size()), v1 = n + 1, v2 = n + nv;
    p.base.resize(size_t(pos + nv * n), 1.0);
    std::vector<int64_t> vfirst(size_t(n + nv), 1), vcp(size_t(n + nv), 0);
    for (int64_t v = 0; v < nv; ++v) vcp[size_t(n + v)] = pos + v * n - 1;
    const double fops = segment::update_ops(2.0, vfirst.data(), p.first.data(), v1, v2, n);
    const double sf = seconds([&] {
      zyk__rspc_(p.base.data(), vfirst.data(), vcp.data(), &v1, &v2, &one, p.first.data(), p.cp.data(), &one, &n);
    });
    std::printf("tasks %3lld  NEQBLK 64  %-11s  update %7.2f GFLOP/s  forward reduction of %lld vectors %7.2f GFLOP/s\n",
                (long long)all, ijstep == 1 ? "contiguous" : "interleaved", uops / su * 1e-9, (long long)nv,
                fops / sf * 1e-9);
  }
  std::printf("load average at the end %.2f\n", zyk_bench::load_average());
  zyk_bench::end_run();
  return 0;
}
