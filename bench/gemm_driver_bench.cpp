// The parallel multiply on all cores against the BLAS general multiply run
// multi-threaded on all cores (that call only), in the same run: GFLOP/s of
// zyk__rsgemm_/zyk__csgemm_ with MAXCPU = cores for each tile side NEQBLK,
// the ratio to the BLAS rate (medians of rounds that alternate the peer and
// the library, the peer first in every other round), and the time of TRC
// 'U' relative to 'F'. The peer is also timed alone (the library idle) before
// and after the rounds of each shape; both of its rates are printed, with a
// warning when they differ by more than 10 %.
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
#include "bench/peer_check.hpp"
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

// Seconds of one run of F.
double seconds(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

using zyk_bench::load_average;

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
  zyk_bench::let_peer_threads_park();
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

// The tile sides tried: the five listed, and from 64 to 512 in steps of 16
// the (at most three) sides whose coarsened tiles deal most evenly over the P
// tasks, since the tasks take fixed runs of tiles and the slowest task sets
// the time.
std::vector<int64_t> candidate_sides(int64_t m, int64_t n, int64_t p) {
  std::vector<int64_t> sides = {64, 128, 256, 384, 512};
  std::vector<int64_t> tiled;
  const auto tiling = [&](int64_t s) {
    return zyk::coarsen_tiles(m, n, p, s, zyk::ipar(zyk::P::IJSTEP), 0, zyk::ipar(zyk::P::MMGLUE),
                              zyk::ipar(zyk::P::NEQBHI), zyk::ipar(zyk::P::NPNODE));
  };
  for (const int64_t s : sides) tiled.push_back(tiling(s).side);
  struct Even {
    double share;
    int64_t side;
  };
  std::vector<Even> even;
  for (int64_t s = 64; s <= 512; s += 16) {
    const zyk::TileSide t = tiling(s);
    const int64_t tiles = t.rows * t.cols, rounds = (tiles + p - 1) / p;
    if (std::find(tiled.begin(), tiled.end(), t.side) != tiled.end() || t.side < 128) continue;
    even.push_back({double(tiles) / double(p * rounds), s});
    tiled.push_back(t.side);
  }
  std::stable_sort(even.begin(), even.end(),
                   [](const Even& a, const Even& b) { return a.share > b.share; });
  for (size_t i = 0; i < even.size() && i < 3; ++i) sides.push_back(even[i].side);
  return sides;
}

// Rounds of the peer and of the library at every tile side in turn, so each
// ratio compares calls made at about the same moment; medians over rounds.
template <class T>
void shape_cases(int64_t p, Shape s, const char* type) {
  const double flops = (std::is_same_v<T, double> ? 2.0 : 8.0) * double(s.m) * s.n * s.k;
  const int rounds = flops > 2e12 ? 3 : 5;
  const std::vector<int64_t> sides = candidate_sides(s.m, s.n, p);
  for (const int64_t ita : {0, 1}) {
    const int64_t lda = ita == 0 ? s.m : s.k;
    const auto a = random_array<T>(size_t(s.m * s.k), 1), b = random_array<T>(size_t(s.k * s.n), 2);
    std::vector<T> c(size_t(s.m * s.n));
    const double load0 = load_average();
    std::vector<double> peer;
    std::vector<std::vector<double>> lib(sides.size()), ratio(sides.size());
    std::vector<int64_t> tile(sides.size());
    const auto peer_call = [&] {
      return seconds([&] {
        blas_all_cores<T>(int(p), ita ? 'T' : 'N', int(s.m), int(s.n), int(s.k), a.data(),
                          int(lda), b.data(), int(s.k), c.data(), int(s.m));
      });
    };
    const double alone_before = zyk_bench::peer_alone(peer_call, 3);
    for (int r = 0; r < rounds; ++r) {
      // Which goes first alternates, so that neither always follows the other.
      double tb = r % 2 == 0 ? peer_call() : 0.0;
      std::vector<double> t(sides.size());
      for (size_t i = 0; i < sides.size(); ++i) {
        zyk::ipar(zyk::P::NEQBLK) = sides[i];
        t[i] = seconds([&] {
          library<T>(ita, s.m, s.n, s.k, a.data(), lda, b.data(), s.k, c.data(), s.m, 'F');
        });
        tile[i] = zykdat_[zyk::dat::NEQTIL];
        lib[i].push_back(t[i]);
      }
      if (r % 2 == 1) tb = peer_call();
      peer.push_back(tb);
      for (size_t i = 0; i < sides.size(); ++i) ratio[i].push_back(tb / t[i]);
    }
    const double alone = zyk_bench::peer_alone_after("BLAS", flops * 1e-9, "GFLOP/s", alone_before, peer_call);
    const double blas_rate = flops / zyk_bench::median(peer) * 1e-9;
    std::printf("%s %lldx%lldx%lld %c/N  BLAS on %lld threads %8.1f GFLOP/s  (median of %d, "
                "load %.1f)\n",
                type, (long long)s.m, (long long)s.n, (long long)s.k, ita ? 'T' : 'N',
                (long long)p, blas_rate, rounds, load0);
    zyk_bench::print_peer(type, flops * 1e-9, "GFLOP/s", zyk_bench::median(peer), alone);
    double best = 0.0, best_f = 1e300;
    int64_t best_side = 0;
    for (size_t i = 0; i < sides.size(); ++i) {
      const double t = zyk_bench::median(lib[i]), rt = zyk_bench::median(ratio[i]);
      std::printf("    NEQBLK %4lld  %8.1f GFLOP/s  ratio %5.2f  (rounds %4.2f..%4.2f, tiles of %lld)\n",
                  (long long)sides[i], flops / t * 1e-9, rt,
                  *std::min_element(ratio[i].begin(), ratio[i].end()),
                  *std::max_element(ratio[i].begin(), ratio[i].end()), (long long)tile[i]);
      if (rt > best) {
        best = rt;
        best_side = sides[i];
        best_f = t;
      }
    }
    zyk::ipar(zyk::P::NEQBLK) = best_side;
    std::vector<double> tu;
    for (int r = 0; r < rounds; ++r) {
      tu.push_back(seconds([&] {
        library<T>(ita, s.m, s.n, s.k, a.data(), lda, b.data(), s.k, c.data(), s.m, 'U');
      }));
    }
    std::printf("    best NEQBLK %lld: ratio %5.2f;  TRC U time / TRC F time %5.2f  (load %.1f)\n",
                (long long)best_side, best, zyk_bench::median(tu) / best_f, load_average());
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  zyk_bench::Args args(argc, argv, "[P [quick]]");
  const int64_t p = args.number(std::max(1u, std::thread::hardware_concurrency()), 1, 256);
  const bool quick = args.word("", {"quick"}) == "quick";
  args.done();
  const zyk_bench::LoadWatch load_watch;
  zyk_bench::blas_at_default_wait_policy(argv);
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
