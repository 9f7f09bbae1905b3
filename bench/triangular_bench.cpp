// The strip road of the parallel triangular solve against the BLAS solve run
// multi-threaded on all cores (that call only), and the 'U' triangle of
// product update against the BLAS symmetric rank-k update, in the same run.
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

double seconds(const std::function<void()>& f, int repeats) {
  double best = 1e300;
  for (int r = 0; r < repeats; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

void blas_threads(int p) {
  if (openblas_set_num_threads) openblas_set_num_threads(p);
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t p = argc > 1 ? std::atoll(argv[1]) : std::thread::hardware_concurrency();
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
    const double tb = seconds(
        [&] {
          b = b0;
          blas_threads(int(p));
          dtrsm_("L", "L", "N", "N", &m, &n, &one, a.data(), &m, b.data(), &m, 1, 1, 1, 1);
          blas_threads(1);
        },
        3);
    std::printf("dtrsm M %d N %5d  BLAS %8.1f GFLOP/s\n", m, n, flops / tb * 1e-9);
    for (int64_t nb : {64, 128, 256}) {
      zyk::ipar(zyk::P::NEQBLK) = nb;
      const int64_t iside = 0, iuplo = 0, ita = 0, idiag = 0, mm = m, nn = n;
      const double t = seconds(
          [&] {
            b = b0;
            zyk__rstrsm_(&iside, &iuplo, &ita, &idiag, &mm, &nn, &one, a.data(), &mm, b.data(),
                         &mm);
          },
          3);
      std::printf("    strip road NEQBLK %3lld  %8.1f GFLOP/s  ratio %5.2f\n", (long long)nb,
                  flops / t * 1e-9, tb / t);
    }
    std::fflush(stdout);
  }

  // C(upper) -= A^T A, N 4000, K 500: the update of a diagonal block.
  for (int k : {256, 1000}) {
    const int n = 4000;
    const auto x = random_array(size_t(k) * n, 3);
    std::vector<double> c(size_t(n) * n, 0.0);
    const double flops = double(n) * n * k, minus = -1.0, one = 1.0;
    const double tb = seconds(
        [&] {
          blas_threads(int(p));
          dsyrk_("U", "T", &n, &k, &minus, x.data(), &k, &one, c.data(), &n, 1, 1);
          blas_threads(1);
        },
        3);
    std::printf("dsyrk N %d K %4d  BLAS %8.1f GFLOP/s\n", n, k, flops / tb * 1e-9);
    zyk::ipar(zyk::P::NEQBLK) = 128;
    zyk::ipar(zyk::P::IJSTEP) = 3;
    const int64_t ita = 1, itb = 0, nn = n, kk = k, ld = k, ldc = n;
    const double t = seconds(
        [&] {
          zyk__rstrmm_(&ita, &itb, &nn, &kk, &minus, x.data(), &ld, x.data(), &ld, &one, c.data(),
                       &ldc, "U");
        },
        3);
    std::printf("    'U' update (tiles of %lld)  %8.1f GFLOP/s  ratio %5.2f\n",
                (long long)zykdat_[zyk::dat::NEQTIL], flops / t * 1e-9, tb / t);
    zyk::ipar(zyk::P::IJSTEP) = 1;
  }
  zyk_bench::end_run();
  return 0;
}
