// The reduced-operation multiplies against the BLAS in the same run:
//  1. zyk__rsgemmw_ against dgemm on one thread, n = 2048 and 4096, for each
//     MINDIM from 64 to 512;
//  2. zyk__csgemm_ with IALGOR 4 (three real products) against IALGOR 0 on
//     all cores, n = 4096.
// GFLOP/s count the operations of the plain product (2n³, complex 8n³).
//
//   winograd_bench [P [quick]]   P the tasks of part 2 (default: the
//                                processors); "quick" halves the orders
#include <algorithm>
#include <chrono>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "bench/bench_start.hpp"
#include "kernels/gemm_driver.hpp"
#include "kernels/winograd.hpp"
#include "zykdef.hpp"

using zyk::cplx;

extern "C" void openblas_set_num_threads(int) __attribute__((weak));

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

extern "C" void dgemm_(const char*, const char*, const int*, const int*, const int*,
                       const double*, const double*, const int*, const double*, const int*,
                       const double*, double*, const int*, size_t, size_t);

void single_thread(int64_t n) {
  if (openblas_set_num_threads) openblas_set_num_threads(1);
  const auto a = random_array<double>(size_t(n * n), 1), b = random_array<double>(size_t(n * n), 2);
  std::vector<double> c(size_t(n * n));
  const double flops = 2.0 * double(n) * double(n) * double(n);
  const int ni = int(n);
  const double one = 1.0, zero = 0.0;
  const char nn = 'N';
  const double tb = seconds(
      [&] { dgemm_(&nn, &nn, &ni, &ni, &ni, &one, a.data(), &ni, b.data(), &ni, &zero, c.data(), &ni, 1, 1); },
      2);
  const double blas = flops / tb * 1e-9;
  std::printf("n = %lld, one thread: dgemm %7.1f GFLOP/s\n", (long long)n, blas);
  const int64_t lwork = zyk::winograd_work(n, n, n, false);
  std::vector<double> work(static_cast<size_t>(lwork));
  for (const int64_t mindim : {64, 128, 256, 512}) {
    zyk::ipar(zyk::P::MINDIM) = mindim;
    const double t = seconds(
        [&] {
          zyk__rsgemmw_(&nn, &nn, &n, &n, &n, &one, a.data(), &n, b.data(), &n, &zero, c.data(),
                        &n, work.data(), &lwork);
        },
        2);
    const double rate = flops / t * 1e-9;
    std::printf("    MINDIM %4lld  zyk__rsgemmw_ %7.1f GFLOP/s  ratio %5.2f\n", (long long)mindim,
                rate, rate / blas);
    std::fflush(stdout);
  }
}

void three_products(int64_t p, int64_t n) {
  const auto a = random_array<cplx>(size_t(n * n), 1), b = random_array<cplx>(size_t(n * n), 2);
  std::vector<cplx> c(size_t(n * n));
  // The multiply scratch: the three-product split takes 4n² words, each task
  // a slice for its own products behind it.
  const int64_t slice = (4 * n * n) / p + (int64_t(1) << 20);
  std::vector<double> scratch(size_t(slice * p));
  zykmem_[zyk::mem::RBASE] = reinterpret_cast<int64_t>(scratch.data());
  zykdat_[zyk::dat::ISCRAT] = 0;
  zykdat_[zyk::dat::LENAUX] = slice;
  const double flops = 8.0 * double(n) * double(n) * double(n);
  const cplx one(1), zero(0);
  const int64_t code = 0;
  const char f = 'F';
  double t[2];
  for (const int64_t ialgor : {0, 4}) {
    zyk::ipar(zyk::P::IALGOR) = ialgor;
    t[ialgor / 4] = seconds(
        [&] {
          zyk__csgemm_(&code, &code, &n, &n, &n, &one, a.data(), &n, b.data(), &n, &zero, c.data(),
                       &n, &f);
        },
        2);
  }
  zyk::ipar(zyk::P::IALGOR) = 0;
  std::printf("n = %lld, %lld tasks: zyk__csgemm_ IALGOR 0 %7.1f GFLOP/s, IALGOR 4 %7.1f GFLOP/s,"
              "  ratio %5.2f\n",
              (long long)n, (long long)p, flops / t[0] * 1e-9, flops / t[1] * 1e-9, t[0] / t[1]);
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t p = argc > 1 ? std::atoll(argv[1]) : std::thread::hardware_concurrency();
  const bool quick = argc > 2 && std::strcmp(argv[2], "quick") == 0;
  zyk_bench::start_run(p);
  zyk::ipar(zyk::P::MAXCPU) = p;
  zyk::ipar(zyk::P::NPNODE) = p;
  zyk::ipar(zyk::P::MAXGPU) = 0;
  zyk::ipar(zyk::P::LOGTIM) = 0;
  for (const int64_t n : {2048, 4096}) single_thread(quick ? n / 2 : n);
  three_products(p, quick ? 2048 : 4096);
  zyk_bench::end_run();
  return 0;
}
