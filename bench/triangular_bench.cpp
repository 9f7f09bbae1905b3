// The strip road of the parallel triangular solve against the BLAS solve run
// multi-threaded on all cores (that call only), and the 'U' triangle of
// product update against the BLAS symmetric rank-k update, in the same run.
// Three rounds alternate the BLAS and the library's calls (the BLAS first in
// every other round); the figures are medians, with the load average. The
// BLAS is also timed alone (the library idle) before the rounds; both of its
// rates are printed, with a warning when they differ by more than 10 %.
//
//   triangular_bench [P]   P the tasks (default: the processors)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "bench/bench_start.hpp"
#include "bench/peer_check.hpp"
#include "kernels/triangular.hpp"
#include "zykdef.hpp"

extern "C" {
void dtrsm_(const char*, const char*, const char*, const char*, const int*, const int*,
            const double*, const double*, const int*, double*, const int*, size_t, size_t, size_t,
            size_t);
void dsyrk_(const char*, const char*, const int*, const int*, const double*, const double*,
            const int*, const double*, double*, const int*, size_t, size_t);
void openblas_set_num_threads(int) __attribute__((weak));
}

namespace {

std::vector<double> random_array(size_t n, unsigned seed) {
  std::mt19937_64 g(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> v(n);
  for (auto& x : v) x = u(g);
  return v;
}

using zyk_bench::timed_seconds;
constexpr int kRounds = 3;

void blas_threads(int p) {
  if (openblas_set_num_threads) openblas_set_num_threads(p);
}

}  // namespace

int main(int argc, char** argv) {
  zyk_bench::Args args(argc, argv, "[P]");
  const int64_t p = args.number(std::max(1u, std::thread::hardware_concurrency()), 1, 256);
  args.done();
  const zyk_bench::LoadWatch load_watch;
  zyk_bench::blas_at_default_wait_policy(argv);
  zyk_bench::start_run(p);
  zyk::ipar(zyk::P::MAXCPU) = p;
  zyk::ipar(zyk::P::NPNODE) = p;
  zyk::ipar(zyk::P::MAXGPU) = 0;
  zyk::ipar(zyk::P::IJSTEP) = 1;
  zyk::ipar(zyk::P::NEQBIO) = 0;
  std::printf("Triangular kernels, %lld tasks, against the BLAS on %lld threads\n\n",
              (long long)p, (long long)p);

  // Solve L X = B, M = 2000 equations, N right-hand sides.
  const int m = 2000;
  auto a = random_array(size_t(m) * m, 1);
  for (auto& x : a) x /= m;
  for (int i = 0; i < m; ++i) a[size_t(i) * m + i] += 2.0;
  for (int n : {2000, 4000, 8000}) {
    const auto b0 = random_array(size_t(m) * n, 2);
    auto b = b0;
    const double flops = double(m) * m * n;
    const double one = 1.0;
    const auto peer = [&] {
      b = b0;
      return timed_seconds([&] {
        blas_threads(int(p));
        dtrsm_("L", "L", "N", "N", &m, &n, &one, a.data(), &m, b.data(), &m, 1, 1, 1, 1);
        blas_threads(1);
      });
    };
    const int64_t sides[] = {64, 128, 256};
    std::vector<std::function<double()>> lib;
    for (int64_t nb : sides)
      lib.push_back([&, nb] {
        zyk::ipar(zyk::P::NEQBLK) = nb;
        const int64_t iside = 0, iuplo = 0, ita = 0, idiag = 0, mm = m, nn = n;
        b = b0;
        return timed_seconds(
            [&] { zyk__rstrsm_(&iside, &iuplo, &ita, &idiag, &mm, &nn, &one, a.data(), &mm, b.data(), &mm); });
      });
    const double load = zyk_bench::load_average();
    const zyk_bench::Alternation t = zyk_bench::alternate(peer, lib, kRounds);
    const double tb = t.peer_median();
    std::printf("dtrsm M %d N %5d  BLAS %8.1f GFLOP/s  (medians of %d rounds, load average %.1f)\n", m, n,
                flops / tb * 1e-9, kRounds, load);
    zyk_bench::print_peer("dtrsm", flops * 1e-9, "GFLOP/s", tb, t.alone);
    for (size_t k = 0; k < lib.size(); ++k)
      std::printf("    strip road NEQBLK %3lld  %8.1f GFLOP/s  ratio %5.2f\n", (long long)sides[k],
                  flops / t.lib_median(k) * 1e-9, tb / t.lib_median(k));
    std::fflush(stdout);
  }

  // C(upper) -= A^T A, N 4000, K 500: the update of a diagonal block.
  for (int k : {256, 1000}) {
    const int n = 4000;
    const auto x = random_array(size_t(k) * n, 3);
    std::vector<double> c(size_t(n) * n, 0.0);
    const double flops = double(n) * n * k, minus = -1.0, one = 1.0;
    const auto peer = [&] {
      return timed_seconds([&] {
        blas_threads(int(p));
        dsyrk_("U", "T", &n, &k, &minus, x.data(), &k, &one, c.data(), &n, 1, 1);
        blas_threads(1);
      });
    };
    const int64_t ita = 1, itb = 0, nn = n, kk = k, ld = k, ldc = n;
    const auto update = [&] {
      zyk::ipar(zyk::P::NEQBLK) = 128;
      zyk::ipar(zyk::P::IJSTEP) = 3;
      const double s = timed_seconds([&] {
        zyk__rstrmm_(&ita, &itb, &nn, &kk, &minus, x.data(), &ld, x.data(), &ld, &one, c.data(), &ldc, "U");
      });
      zyk::ipar(zyk::P::IJSTEP) = 1;
      return s;
    };
    const double load = zyk_bench::load_average();
    const zyk_bench::Alternation t = zyk_bench::alternate(peer, {update}, kRounds);
    const double tb = t.peer_median();
    std::printf("dsyrk N %d K %4d  BLAS %8.1f GFLOP/s  (medians of %d rounds, load average %.1f)\n", n, k,
                flops / tb * 1e-9, kRounds, load);
    zyk_bench::print_peer("dsyrk", flops * 1e-9, "GFLOP/s", tb, t.alone);
    std::printf("    'U' update (tiles of %lld)  %8.1f GFLOP/s  ratio %5.2f\n",
                (long long)zykdat_[zyk::dat::NEQTIL], flops / t.lib_median(0) * 1e-9, tb / t.lib_median(0));
    zyk::ipar(zyk::P::IJSTEP) = 1;
  }
  zyk_bench::end_run();
  return 0;
}
