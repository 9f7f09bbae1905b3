// What the out-of-core product of vector files can reach at best: its
// multiplies alone, with no transfer at all. The square product of order N
// in memory as one zyk__rsgemm_ call (the call the vector product makes when
// the three files are in library memory) against the same product cut as the
// out-of-core plan cuts it: column tiles of NT columns, each formed by
// K/KT calls of depth KT (one per A tile). Rounds alternate the two; the
// figures are medians, and the ratio is the median of the rounds' ratios.
//
//   tiled_product_bench [N [NT [KT [ROUNDS]]]]
//   defaults 16000 1067 1334 3: the plan of the vector-product bench's
//   out-of-core part (pool an eighth of the operands, 15 tasks)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "bench/bench_start.hpp"
#include "kernels/gemm_driver.hpp"
#include "zykdef.hpp"

namespace {

using zyk_bench::since;

// C += A·B over columns J..J+W-1 of C, depth rows K..K+Q-1 of B, with the
// tile side the vector product sets for a column tile: NEQBLK =
// max(ceil(W/P), ceil(N/P)), IJSTEP 1.
void multiply(int64_t n, int64_t j, int64_t w, int64_t k, int64_t q, int64_t p,
              const std::vector<double>& a, const std::vector<double>& b, std::vector<double>& c) {
  const int64_t zero = 0;
  const double one = 1.0;
  zyk::ipar(zyk::P::IJSTEP) = 1;
  zyk::ipar(zyk::P::NEQBLK) = std::max((w + p - 1) / p, (n + p - 1) / p);
  zyk__rsgemm_(&zero, &zero, &n, &w, &q, &one, a.data() + k * n, &n, b.data() + j * n + k, &n,
               &one, c.data() + j * n, &n, "F");
}

}  // namespace

int main(int argc, char** argv) {
  zyk_bench::Args args(argc, argv, "[N [NT [KT [ROUNDS]]]]");
  const int64_t n = args.number(16000);
  const int64_t nt = args.number(1067);
  const int64_t kt = args.number(1334);
  const int rounds = int(args.number(3, 1, INT32_MAX));
  args.done();
  const int64_t p = std::max(1u, std::thread::hardware_concurrency());
  zyk_bench::start_run(p);
  zyk::ipar(zyk::P::MAXCPU) = p;
  zyk::ipar(zyk::P::NPNODE) = p;
  zyk::ipar(zyk::P::MAXGPU) = 0;
  std::vector<double> a(size_t(n * n)), b(size_t(n * n)), c(size_t(n * n), 0.0);
  std::mt19937_64 g(1);
  std::uniform_real_distribution<double> u(-1, 1);
  for (double& x : a) x = u(g);
  for (double& x : b) x = u(g);
  const double flops = 2.0 * double(n) * double(n) * double(n);
  std::printf("order %lld, %lld tasks: one call against column tiles of %lld, depth %lld\n",
              (long long)n, (long long)p, (long long)nt, (long long)kt);
  std::vector<double> whole, tiled, ratio;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    multiply(n, 0, n, 0, n, p, a, b, c);
    whole.push_back(since(t0));
    t0 = std::chrono::steady_clock::now();
    for (int64_t j = 0; j < n; j += nt)
      for (int64_t k = 0; k < n; k += kt)
        multiply(n, j, std::min(nt, n - j), k, std::min(kt, n - k), p, a, b, c);
    tiled.push_back(since(t0));
    ratio.push_back(whole.back() / tiled.back());
    std::printf("  round %d: one call %7.1f GFLOP/s (%.2f s), tiled %7.1f GFLOP/s (%.2f s), ratio %.3f\n",
                r + 1, flops / whole.back() * 1e-9, whole.back(), flops / tiled.back() * 1e-9,
                tiled.back(), ratio.back());
    std::fflush(stdout);
  }
  std::printf("medians: one call %.1f GFLOP/s, tiled %.1f GFLOP/s, ratio %.3f\n",
              flops / zyk_bench::median(whole) * 1e-9, flops / zyk_bench::median(tiled) * 1e-9,
              zyk_bench::median(ratio));
  zyk_bench::end_run();
  return 0;
}
