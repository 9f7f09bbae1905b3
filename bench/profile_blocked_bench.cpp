// The library-blocked segment factor of an SPD band against LAPACK dpbtrf
// on the same matrix in the same run, for several block widths, in
// alternating rounds (medians of three, dpbtrf first in the even rounds and
// last in the odd ones); then one segment update and the portable body of
// the tile products. Both rates use the factor's count. One task against
// dpbtrf on one thread; all tasks against dpbtrf at its full speed: the
// OpenMP build of OpenBLAS as it runs in a program of its own, on its
// fastest thread count, found by timing it alone on 1, 2, 3, 4, 6, ...
// threads with the library idle; its rate in the rounds beside its rate
// alone (a warning when they differ by more than 10 %), and the load
// average at the start and the end.
//
//   profile_blocked_bench [N [KD [TASKS [NEQBLK]]]]   defaults 20000, 400, all cores,
//                                                    the widths 4 .. 128 (one NEQBLK:
//                                                    that factor alone, for profiles)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "bench/bench_start.hpp"
#include "bench/peer_check.hpp"
#include "bench/peer_threads.hpp"
#include "kernels/cpu_features.hpp"
#include "kernels/ctp_kernels.hpp"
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

struct Band {
  int64_t n, kd;
  std::vector<int64_t> first, cp, reach;
  std::vector<double> base, d;
};

// A(i, j) = u(i, j) off the diagonal, row sums of |A| + 1 on it.
Band make_band(int64_t n, int64_t kd) {
  Band b{n, kd, {}, {}, {}, {}, {}};
  int64_t size = 0;
  for (int64_t j = 1; j <= n; ++j) {
    const int64_t f = std::max<int64_t>(1, j - kd);
    b.first.push_back(f);
    b.cp.push_back(size - f);
    size += j - f;
    b.reach.push_back(std::min(n, j + kd));
  }
  b.base.resize(size_t(size));
  std::mt19937_64 g(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (auto& x : b.base) x = u(g);
  b.d.assign(size_t(n), 1.0 + 2.0 * double(kd));
  return b;
}

// Wall seconds and the calling thread's CPU seconds of F: on a loaded
// machine the one-task rates are read from the CPU seconds as well.
struct Times {
  double wall, cpu;
};

double thread_cpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

Times timed(const std::function<void()>& f) {
  const double t0 = zyk_bench::now_us(), c0 = thread_cpu();
  f();
  return {(zyk_bench::now_us() - t0) * 1e-6, thread_cpu() - c0};
}

double seconds(const std::function<void()>& f) { return timed(f).wall; }

Times lapack_times(const Band& b, int threads) {
  const int n = int(b.n), kd = int(b.kd), ld = kd + 1;
  std::vector<double> ab(size_t(ld) * size_t(n), 0.0);
  for (int64_t j = 1; j <= b.n; ++j) {
    ab[size_t((j - 1) * ld)] = b.d[size_t(j - 1)];
    // Lower band storage: A(i, j), i > j, at row i - j of column j; A(i, j) = A(j, i).
    for (int64_t i = j + 1; i <= std::min(b.n, j + b.kd); ++i)
      ab[size_t((j - 1) * ld + (i - j))] = b.base[size_t(b.cp[size_t(i - 1)] + j)];
  }
  if (openblas_set_num_threads) openblas_set_num_threads(threads);
  int info = 0;
  const Times t = timed([&] { dpbtrf_("L", &n, &kd, ab.data(), &ld, &info, 1); });
  if (openblas_set_num_threads) openblas_set_num_threads(1);
  if (info != 0) std::printf("dpbtrf info %d\n", info);
  return t;
}

// Medians of the rounds' wall and CPU seconds.
Times medians(const std::vector<Times>& v) {
  std::vector<double> w, c;
  for (const Times& t : v) {
    w.push_back(t.wall);
    c.push_back(t.cpu);
  }
  return {zyk_bench::median(w), zyk_bench::median(c)};
}

}  // namespace

int main(int argc, char** argv) {
  zyk_bench::Args args(argc, argv, "[N [KD [TASKS [NEQBLK]]]]   NEQBLK 1 to 128");
  const int64_t n = args.number(20000), kd = args.number(400, 0);
  const int64_t all = args.number(std::max(1u, std::thread::hardware_concurrency()), 1, 256);
  // One NEQBLK given: that width alone, and no segment update.
  const bool one_width = args.more();
  std::vector<int64_t> widths{4, 8, 16, 32, 64, 128};
  if (one_width) widths = {args.required_number(1, 128)};
  args.done();
  const zyk_bench::LoadWatch load_watch;
  zyk_bench::blas_at_default_wait_policy(argv);
  zyk_bench::start_run(all);
  std::vector<double> scratch(size_t(all * ctp::work_words(128)));
  zykmem_[mem::RBASE] = static_cast<int64_t>(reinterpret_cast<intptr_t>(scratch.data()));
  zykdat_[dat::ISCRAT] = 0;
  zykdat_[dat::LENAUX] = ctp::work_words(128);
  ipar(P::IJSTEP) = 1;
  ipar(P::INSIDE) = 1;
  ipar(P::IERROR) = 1;
  ipar(P::LENVRG) = 0;
  ipar(P::LOGTIM) = 0;
  ipar(P::IWATCH) = 0;
  ipar(P::LCACHE) = 8192;
  ipar(P::NEQSUB) = 2147483647;
  ipar(P::MZERO) = 0;
  ipar(P::IPOLLD) = 0;
  ipar(P::NERROR) = 0;
  rpar(R::PIVMIN) = 1e300;
  rpar(R::PIVMAX) = 0.0;
  zykdr8_[dr8::PIVOT_CAUTION] = std::ldexp(1.0, 26);
  zykdr8_[dr8::PIVOT_ZERO] = std::ldexp(1.0, 39);
  const Band band = make_band(n, kd);
  const double ops = segment::factor_ops(2.0, false, band.first.data(), 1, n, n, 1, 1, ipar(P::NEQSUB));
  std::printf("SPD band n %lld, half-bandwidth %lld, %.3g operations, vector code %s; load average at the start "
              "%.2f\n",
              (long long)n, (long long)kd, ops, vector_code_name(vector_code()), zyk_bench::load_average());
  // dpbtrf alone (the library's workers idle on their semaphores).
  const zyk_bench::ThreadScan scan =
      zyk_bench::scan_peer_threads([&](int t) { return lapack_times(band, t).wall; }, int(all));
  zyk_bench::print_scan("dpbtrf", ops * 1e-9, "GFLOP/s", scan);
  // Rounds alternate the peer and the library (the library's workers idle
  // on their semaphores while LAPACK runs); medians of the rounds.
  constexpr int kRounds = 3;
  for (int64_t tasks : {int64_t(1), all}) {
    const int threads = tasks == 1 ? 1 : scan.best;
    std::vector<Times> peer;
    std::vector<std::vector<Times>> lib(widths.size());
    std::vector<int64_t> failed(widths.size(), 0);
    ipar(P::MAXCPU) = tasks;
    for (int round = 0; round < kRounds; ++round) {
      if (round % 2 == 0) peer.push_back(lapack_times(band, threads));
      for (size_t w = 0; w < widths.size(); ++w) {
        ipar(P::NEQBLK) = widths[w];
        Band b = band;
        const int64_t one = 1;
        lib[w].push_back(timed([&] {
          failed[w] |= zyk__rspf_(b.base.data(), b.d.data(), b.first.data(), b.cp.data(), b.reach.data(), &one,
                                  &n, &n, &one);
        }));
      }
      if (round % 2 == 1) peer.push_back(lapack_times(band, threads));
    }
    const Times ref = medians(peer);
    std::printf("tasks %3lld  dpbtrf on %d threads %7.2f GFLOP/s", (long long)tasks, threads, ops / ref.wall * 1e-9);
    if (tasks == 1) std::printf("  (CPU time %7.2f)", ops / ref.cpu * 1e-9);
    std::printf("\n");
    double alone = scan.seconds;
    for (const auto& [t, sec] : scan.runs)
      if (t == threads) alone = sec;
    zyk_bench::print_peer("dpbtrf", ops * 1e-9, "GFLOP/s", ref.wall, alone);
    for (size_t w = 0; w < widths.size(); ++w) {
      const Times t = medians(lib[w]);
      std::printf("tasks %3lld  NEQBLK %3lld  factor %7.2f GFLOP/s  ratio %.2f", (long long)tasks,
                  (long long)widths[w], ops / t.wall * 1e-9, ref.wall / t.wall);
      if (tasks == 1) std::printf("  (CPU time %7.2f, ratio %.2f)", ops / t.cpu * 1e-9, ref.cpu / t.cpu);
      std::printf("%s\n", failed[w] ? "  (failed)" : "");
    }
  }
  // A segment update: columns n/2+1..n by the factored columns 1..n/2.
  if (!one_width)
    for (VectorCode code : {vector_code(), VectorCode::Portable}) {
      force_vector_code(code);
      ipar(P::NEQBLK) = 64;
      ipar(P::MAXCPU) = all;
      Band b = band;
      const int64_t one = 1, half = n / 2 / 64 * 64, j1 = half + 1;
      zyk__rspf_(b.base.data(), b.d.data(), b.first.data(), b.cp.data(), b.reach.data(), &one, &half, &half, &one);
      // The products made: rows stop at the source's last column. (Given the
      // same FIRST table twice, the count is the library's published
      // estimate, which counts every row up to the column.)
      const std::vector<int64_t> firstk = b.first;
      const double uops = segment::update_ops(2.0, b.first.data(), firstk.data(), j1, n, half);
      const double s = seconds([&] {
        zyk__rspc_(b.base.data(), b.first.data(), b.cp.data(), &j1, &n, &one, b.first.data(), b.cp.data(), &one, &half);
      });
      std::printf("update NEQBLK 64 tasks %lld (%s): %.2f GFLOP/s\n", (long long)all,
                  vector_code_name(code), uops / s * 1e-9);
    }
  reset_vector_code();
  std::printf("load average at the end %.2f\n", zyk_bench::load_average());
  zyk_bench::end_run();
  return 0;
}
