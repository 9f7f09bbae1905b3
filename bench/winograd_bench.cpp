// The reduced-operation multiplies against the BLAS in the same run:
//  1. zyk__rsgemmw_ against dgemm on one thread, n = 2048 and 4096, for each
//     MINDIM from 64 to 512;
//  2. zyk__csgemm_ with IALGOR 4 (three real products) against IALGOR 0 on
//     all cores, n = 4096.
// Each round times the peer and every variant once, the peer first in every
// other round and last in the others, so that both meet the same load; the
// figures are medians of the rounds. The one-thread dgemm is also timed
// alone (the library idle) before the rounds; both of its rates are
// printed, with a warning when they differ by more than 10 %.
// GFLOP/s count the operations of the plain product (2n³, complex 8n³).
//
//   winograd_bench [P [quick | one N [MINDIM] | three N]]   P the tasks of
//       part 2 (default: the processors); "quick" halves the orders; "one N"
//       and "three N" run one part at order N, "one N MINDIM" that MINDIM
//       alone
#include <algorithm>
#include <chrono>
#include <ctime>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_start.hpp"
#include "bench/peer_check.hpp"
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

constexpr int kRounds = 5;

double seconds(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The calling thread's processor seconds: on a loaded machine the time the
// thread waited for a processor does not count against either side.
double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Wall and thread seconds of one call.
struct Times {
  double wall, cpu;
};
Times both_seconds(const std::function<void()>& f) {
  const double c0 = thread_seconds();
  const double w = seconds(f);
  return {w, thread_seconds() - c0};
}

void print_load() {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3) std::printf("    load average %.1f %.1f %.1f\n", load[0], load[1], load[2]);
}

extern "C" void dgemm_(const char*, const char*, const int*, const int*, const int*,
                       const double*, const double*, const int*, const double*, const int*,
                       const double*, double*, const int*, size_t, size_t);

void single_thread(int64_t n, std::vector<int64_t> mindims = {64, 128, 256, 512}) {
  if (openblas_set_num_threads) openblas_set_num_threads(1);
  const auto a = random_array<double>(size_t(n * n), 1), b = random_array<double>(size_t(n * n), 2);
  std::vector<double> c(size_t(n * n));
  const double flops = 2.0 * double(n) * double(n) * double(n);
  const int ni = int(n);
  const double one = 1.0, zero = 0.0;
  const char nn = 'N';
  const int64_t lwork = zyk::winograd_work(n, n, n, false);
  std::vector<double> work(static_cast<size_t>(lwork));
  std::vector<double> peer, peer_cpu;
  std::vector<std::vector<double>> lib(mindims.size()), lib_cpu(mindims.size());
  const auto dgemm = [&] {
    return both_seconds([&] {
      dgemm_(&nn, &nn, &ni, &ni, &ni, &one, a.data(), &ni, b.data(), &ni, &zero, c.data(), &ni, 1, 1);
    });
  };
  const double alone = zyk_bench::peer_alone([&] { return dgemm().wall; }, 2);
  for (int r = 0; r < kRounds; ++r) {
    // Which goes first alternates, so that neither always follows the other.
    const auto peer_call = [&] {
      const Times tp = dgemm();
      peer.push_back(tp.wall);
      peer_cpu.push_back(tp.cpu);
    };
    if (r % 2 == 0) peer_call();
    for (size_t i = 0; i < mindims.size(); ++i) {
      zyk::ipar(zyk::P::MINDIM) = mindims[i];
      const Times tl = both_seconds([&] {
        zyk__rsgemmw_(&nn, &nn, &n, &n, &n, &one, a.data(), &n, b.data(), &n, &zero, c.data(), &n,
                      work.data(), &lwork);
      });
      lib[i].push_back(tl.wall);
      lib_cpu[i].push_back(tl.cpu);
    }
    if (r % 2 == 1) peer_call();
  }
  const double tb = zyk_bench::median(peer), cb = zyk_bench::median(peer_cpu);
  std::printf("n = %lld, one thread, median of %d (wall; thread seconds): dgemm %7.1f; %7.1f"
              " GFLOP/s\n",
              (long long)n, kRounds, flops / tb * 1e-9, flops / cb * 1e-9);
  zyk_bench::print_peer("dgemm (one thread)", flops * 1e-9, "GFLOP/s", tb, alone);
  for (size_t i = 0; i < mindims.size(); ++i) {
    const double t = zyk_bench::median(lib[i]), ct = zyk_bench::median(lib_cpu[i]);
    std::printf("    MINDIM %4lld  zyk__rsgemmw_ %7.1f; %7.1f GFLOP/s  ratio %5.2f; %5.2f\n",
                (long long)mindims[i], flops / t * 1e-9, flops / ct * 1e-9, tb / t, cb / ct);
  }
  print_load();
  std::fflush(stdout);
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
  std::vector<double> t[2];
  for (int r = 0; r < kRounds; ++r)
    for (const int64_t ialgor : {0, 4}) {
      zyk::ipar(zyk::P::IALGOR) = ialgor;
      t[ialgor / 4].push_back(seconds([&] {
        zyk__csgemm_(&code, &code, &n, &n, &n, &one, a.data(), &n, b.data(), &n, &zero, c.data(),
                     &n, &f);
      }));
    }
  zyk::ipar(zyk::P::IALGOR) = 0;
  const double t0 = zyk_bench::median(t[0]), t4 = zyk_bench::median(t[1]);
  std::printf("n = %lld, %lld tasks, median of %d: zyk__csgemm_ IALGOR 0 %7.1f GFLOP/s, IALGOR 4"
              " %7.1f GFLOP/s,  ratio %5.2f\n",
              (long long)n, (long long)p, kRounds, flops / t0 * 1e-9, flops / t4 * 1e-9, t0 / t4);
  print_load();
}

}  // namespace

int main(int argc, char** argv) {
  zyk_bench::Args args(argc, argv, "[P [quick | one N [MINDIM] | three N]]");
  const int64_t p = args.number(std::max(1u, std::thread::hardware_concurrency()), 1, 256);
  const std::string part = args.word("", {"quick", "one", "three"});
  const int64_t order = part == "one" || part == "three" ? args.required_number() : 0;
  const int64_t mindim = part == "one" ? args.number(0) : 0;
  args.done();
  const zyk_bench::LoadWatch load_watch;
  zyk_bench::blas_at_default_wait_policy(argv);
  const bool quick = part == "quick";
  zyk_bench::start_run(p);
  zyk::ipar(zyk::P::MAXCPU) = p;
  zyk::ipar(zyk::P::NPNODE) = p;
  zyk::ipar(zyk::P::MAXGPU) = 0;
  zyk::ipar(zyk::P::LOGTIM) = 0;
  if (part == "one" && mindim > 0) {
    single_thread(order, {mindim});
  } else if (part == "one") {
    single_thread(order);
  } else if (part == "three") {
    three_products(p, order);
  } else {
    for (const int64_t n : {2048, 4096}) single_thread(quick ? n / 2 : n);
    three_products(p, quick ? 2048 : 4096);
  }
  zyk_bench::end_run();
  return 0;
}
