// The parallel multiply on all cores against the BLAS general multiply run
// multi-threaded on all cores (that call only), in the same run: GFLOP/s of
// zyk__rsgemm_/zyk__csgemm_ with MAXCPU = cores for each tile side NEQBLK,
// the ratio to the BLAS rate, and the time of TRC 'U' relative to 'F'.
//
//   gemm_driver_bench [P [quick]]   P the tasks (default: the processors);
//                                   "quick" leaves out the largest orders
#include <algorithm>
#include <chrono>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_start.hpp"
#include "kernels/gemm_driver.hpp"
#include "zykdef.hpp"

using zyk::cplx;

extern "C" {
void dgemm_(const char*, const char*, const int*, const int*, const int*, const double*,
            const double*, const int*, const double*, const int*, const double*, double*,
            const int*, size_t, size_t);
void zgemm_(const char*, const char*, const int*, const int*, const int*, const cplx*, const cplx*,
            const int*, const cplx*, const int*, const cplx*, cplx*, const int*, size_t, size_t);
void openblas_set_num_threads(int) __attribute__((weak));
}

namespace {

template <class T>
std::vector<T> random_array(size_t n, unsigned seed) {
  std::mt19937_64 g(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<T> v(n);
  for (auto& x : v) {
    if constexpr (std::is_same_v<T, double>) {
      x = u(g);
    } else {
      const double re = u(g);
      x = {re, u(g)};
    }
  }
  return v;
}

// Best of REPEATS runs, in seconds.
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

// The BLAS on P threads for this call only; the library's threads keep their
// one-thread BLAS.
template <class T>
void blas_all_cores(int p, char ta, int m, int n, int k, const T* a, int lda, const T* b, int ldb,
                    T* c, int ldc) {
  const T one(1), zero(0);
  const char tb = 'N';
  if (openblas_set_num_threads) openblas_set_num_threads(p);
  if constexpr (std::is_same_v<T, double>) {
    dgemm_(&ta, &tb, &m, &n, &k, &one, a, &lda, b, &ldb, &zero, c, &ldc, 1, 1);
  } else {
    zgemm_(&ta, &tb, &m, &n, &k, &one, a, &lda, b, &ldb, &zero, c, &ldc, 1, 1);
  }
  if (openblas_set_num_threads) openblas_set_num_threads(1);
}

template <class T>
void library(int64_t ita, int64_t m, int64_t n, int64_t k, const T* a, int64_t lda, const T* b,
             int64_t ldb, T* c, int64_t ldc, char trc) {
  const T one(1), zero(0);
  const int64_t itb = 0;
  if constexpr (std::is_same_v<T, double>) {
    zyk__rsgemm_(&ita, &itb, &m, &n, &k, &one, a, &lda, b, &ldb, &zero, c, &ldc, &trc);
  } else {
    zyk__csgemm_(&ita, &itb, &m, &n, &k, &one, a, &lda, b, &ldb, &zero, c, &ldc, &trc);
  }
}

struct Shape {
  int64_t m, n, k;
};

template <class T>
void shape_cases(int64_t p, Shape s, const char* type) {
  const double flops = (std::is_same_v<T, double> ? 2.0 : 8.0) * double(s.m) * s.n * s.k;
  const int repeats = flops > 2e12 ? 2 : 3;
  for (const int64_t ita : {0, 1}) {
    const int64_t lda = ita == 0 ? s.m : s.k;
    const auto a = random_array<T>(size_t(s.m * s.k), 1), b = random_array<T>(size_t(s.k * s.n), 2);
    std::vector<T> c(size_t(s.m * s.n));
    const double tb = seconds(
        [&] {
          blas_all_cores<T>(int(p), ita ? 'T' : 'N', int(s.m), int(s.n), int(s.k), a.data(),
                            int(lda), b.data(), int(s.k), c.data(), int(s.m));
        },
        repeats);
    const double blas_rate = flops / tb * 1e-9;
    std::printf("%s %lldx%lldx%lld %c/N  BLAS on %lld threads %8.1f GFLOP/s\n", type,
                (long long)s.m, (long long)s.n, (long long)s.k, ita ? 'T' : 'N', (long long)p,
                blas_rate);
    double best = 0.0, best_f = 1e300;
    int64_t best_side = 0;
    for (const int64_t side : {64, 128, 256, 384, 512}) {
      zyk::ipar(zyk::P::NEQBLK) = side;
      const double t = seconds(
          [&] { library<T>(ita, s.m, s.n, s.k, a.data(), lda, b.data(), s.k, c.data(), s.m, 'F'); },
          repeats);
      const double rate = flops / t * 1e-9;
      std::printf("    NEQBLK %4lld  %8.1f GFLOP/s  ratio %5.2f  (tiles of %lld)\n",
                  (long long)side, rate, rate / blas_rate, (long long)zykdat_[zyk::dat::NEQTIL]);
      if (rate > best) {
        best = rate;
        best_side = side;
        best_f = t;
      }
    }
    zyk::ipar(zyk::P::NEQBLK) = best_side;
    const double tu = seconds(
        [&] { library<T>(ita, s.m, s.n, s.k, a.data(), lda, b.data(), s.k, c.data(), s.m, 'U'); },
        repeats);
    std::printf("    best NEQBLK %lld: ratio %5.2f;  TRC U time / TRC F time %5.2f\n",
                (long long)best_side, best / blas_rate, tu / best_f);
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t p = argc > 1 ? std::atoll(argv[1]) : std::thread::hardware_concurrency();
  const bool quick = argc > 2 && std::strcmp(argv[2], "quick") == 0;
  // The tables, the semaphore table and P - 1 unbound CPU workers.
  const int64_t mode = 0;
  zyk__inicom_(&mode);
  zyk::ipar(zyk::P::INIZYK) = 5;
  zyk::ipar(zyk::P::NUMAFX) = 0;
  zyk__semini_();
  zyk::ipar(zyk::P::MAXCPU) = p;
  zyk__cpuini_();
  zyk::ipar(zyk::P::MAXCPU) = p;
  zyk::ipar(zyk::P::NPNODE) = p;
  zyk::ipar(zyk::P::MAXGPU) = 0;
  std::printf("Parallel multiply, %lld tasks, against the BLAS on %lld threads\n\n", (long long)p,
              (long long)p);
  std::vector<Shape> real = {
      {2000, 2000, 2000}, {4000, 4000, 4000}, {8000, 2000, 2000}, {2000, 2000, 8000}};
  if (!quick) real.push_back({8000, 8000, 8000});
  for (const Shape& s : real) shape_cases<double>(p, s, "dgemm");
  for (const Shape& s : {Shape{2000, 2000, 2000}, Shape{4000, 4000, 4000}})
    shape_cases<cplx>(p, s, "zgemm");
  zyk_bench::end_run();
  return 0;
}
