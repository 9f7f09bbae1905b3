// The multiply tasks and the complex multiply with scratch against the BLAS
// general multiply of the same shape: GFLOP/s and the ratio to the BLAS rate
// of the same run, on one thread and with the work dealt to P tasks posted to
// the library's worker threads. The library calls the BLAS on one thread
// inside each of its own tasks, so the reference for P tasks is P times the
// BLAS rate on one thread. The one-thread rates of the first part (the
// library's workers not started) are the BLAS alone; the second part prints
// them next to its own, with a warning when they differ by more than 10 %.
//
//   gemm_kernels_bench [N [P]]     N the order (default 1536), P the tasks
//                                  (default min(8, processors))
#include <algorithm>
#include <chrono>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "bench/bench_args.hpp"
#include "bench/peer_check.hpp"
#include "exec/threads/dispatch.hpp"
#include "exec/threads/sem.hpp"
#include "exec/threads/threads.hpp"
#include "kernels/blas.hpp"
#include "kernels/gemm_tasks.hpp"
#include "kernels/zgemm3.hpp"
#include "zykdef.hpp"

using zyk::cplx;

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

// Best of three runs, in seconds.
double seconds(const std::function<void()>& f) {
  double best = 1e300;
  for (int r = 0; r < 3; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

void line(const char* what, double flops, double t, double blas_rate) {
  const double rate = flops / t * 1e-9;
  std::printf("  %-52s %9.2f GFLOP/s   ratio %5.2f\n", what, rate, rate / blas_rate);
}

// The deal of the drivers over P tasks.
struct Deal {
  int64_t tasks, q, first;
};
Deal deal(int64_t pieces, int64_t p) {
  const int64_t x = pieces / p, r = pieces % p;
  return x == 0 ? Deal{pieces, 0, 1} : Deal{p, x, p - r + 1};
}

// Posts tasks 2..P of ROUTINE with its 16 (or 15) argument addresses, runs
// task 1 in the caller and waits: the drivers' protocol.
template <class... A>
void run_tasks(int64_t tasks, void (*routine)(A...), std::type_identity_t<A>... args) {
  const int64_t nargs = sizeof...(A);
  for (int64_t t = 2; t <= tasks; ++t)
    zyk__par_(&t, &nargs, reinterpret_cast<zyk_task_t>(routine), args...);
  if (tasks >= 2) zyk__run_();
  routine(args...);
  if (tasks >= 2) zyk__sync_();
}

// The BLAS rate on one thread, or P times it for P tasks. The one-thread
// seconds of the first part (the workers not started) are kept by name as
// the BLAS alone.
template <class T>
double blas_reference(const char* name, int64_t n, int64_t p, double flops, const std::vector<T>& a,
                      const std::vector<T>& b, std::vector<T>& c, bool all_cores) {
  static double alone[2] = {0, 0};
  const double s = seconds([&] {
    zyk::blas::gemm('N', 'N', n, n, n, T(1.0), a.data(), n, b.data(), n, T(0.0), c.data(), n);
  });
  const double one = flops / s * 1e-9;
  const std::string what = std::string(name) + (p == 1 ? ", BLAS on 1 thread" : ", P x BLAS on 1 thread");
  std::printf("  %-52s %9.2f GFLOP/s\n", what.c_str(), p * one);
  double& a1 = alone[std::is_same_v<T, double> ? 0 : 1];
  if (!all_cores) a1 = s;
  else if (a1 > 0) zyk_bench::print_peer(name, flops * 1e-9, "GFLOP/s on 1 thread", s, a1);
  return p * one;
}

void real_cases(int64_t n, int64_t p, bool all_cores) {
  const double flops = 2.0 * n * n * n;
  const auto a = random_array<double>(size_t(n * n), 1), b = random_array<double>(size_t(n * n), 2);
  std::vector<double> c(size_t(n * n), 0.0);
  const double blas_rate = blas_reference("dgemm", n, all_cores ? p : 1, flops, a, b, c, all_cores);
  const int64_t tasks_wanted = all_cores ? p : 1, code = zyk::ucode::SET, ita = 0, itb = 0;
  const char trc_f = 'F';
  for (int64_t h : {256, 512}) {
    zykdat_[zyk::dat::NEQTIL] = h;
    const int64_t tiles = ((n + h - 1) / h) * ((n + h - 1) / h), range[4] = {1, n, 1, n};
    const Deal d = deal(tiles, tasks_wanted);
    char what[80];
    std::snprintf(what, sizeof what, "tile task rsgems, tile %lld, %lld task(s)", (long long)h,
                  (long long)d.tasks);
    line(what, flops, seconds([&] {
           run_tasks(d.tasks, zyk__rsgems_, &d.q, &d.first, &range[0], &ita, &itb, &trc_f, &n, &n,
                     &n, &code, a.data(), &n, b.data(), &n, c.data(), &n);
         }), blas_rate);
    std::snprintf(what, sizeof what, "strip task rsgemc, side %lld, merged, %lld task(s)",
                  (long long)h, (long long)d.tasks);
    line(what, flops, seconds([&] {
           run_tasks(d.tasks, zyk__rsgemc_, &d.q, &d.first, &ita, &itb, &trc_f, &n, &n, &n, &code,
                     a.data(), &n, b.data(), &n, c.data(), &n);
         }), blas_rate);
  }
  // Side 4 in the block-update layout: every tile by the contiguous 4×4
  // register kernel (A code 8, B code 9, C 'f'), against dgemm of the same
  // shape in the ordinary layout.
  zykdat_[zyk::dat::NEQTIL] = 4;
  const int64_t ita8 = 8, itb9 = 9, side = 4;
  const char trc_blk = 'f';
  const Deal d = deal((n / side) * (n / side), tasks_wanted);
  char what[80];
  std::snprintf(what, sizeof what, "strip task rsgemc, 4x4 register tiles, %lld task(s)",
                (long long)d.tasks);
  line(what, flops, seconds([&] {
         run_tasks(d.tasks, zyk__rsgemc_, &d.q, &d.first, &ita8, &itb9, &trc_blk, &n, &n, &n,
                   &code, a.data(), &n, b.data(), &n, c.data(), &n);
       }), blas_rate);
}

void complex_cases(int64_t n, int64_t p, bool all_cores) {
  const double flops = 8.0 * n * n * n;
  const auto a = random_array<cplx>(size_t(n * n), 3), b = random_array<cplx>(size_t(n * n), 4);
  std::vector<cplx> c(size_t(n * n), 0.0);
  const double blas_rate = blas_reference("zgemm", n, all_cores ? p : 1, flops, a, b, c, all_cores);
  const int64_t tasks_wanted = all_cores ? p : 1, code = zyk::ucode::ADD, ita = 0, itb = 0;
  const char trc_f = 'F';
  const int64_t h = 384, lenaux = h * n + 2 * h * h + n * n / 4 + 1;
  std::vector<double> area(size_t(lenaux * tasks_wanted));
  zykmem_[zyk::mem::RBASE] = reinterpret_cast<int64_t>(area.data());
  zykdat_[zyk::dat::ISCRAT] = 0;
  zykdat_[zyk::dat::LENAUX] = lenaux;
  if (!all_cores) {
    // The whole product: op(A) copy, the two results and a quarter of op(B).
    std::vector<double> whole(size_t(3 * n * n + n * n / 4 + 1));
    zyk::ipar(zyk::P::IALGOR) = 2;
    line("zgemm3, three real products, C += A*B", flops, seconds([&] {
           zyk::zgemm3('N', 'N', n, n, n, 1.0, a.data(), n, b.data(), n, 1.0, c.data(), n,
                       whole.data(), int64_t(whole.size()));
         }), blas_rate);
    line("zgemm3, three real products, C := A*B", flops, seconds([&] {
           zyk::zgemm3('N', 'N', n, n, n, 1.0, a.data(), n, b.data(), n, 0.0, c.data(), n,
                       whole.data(), int64_t(whole.size()));
         }), blas_rate);
  }
  zykdat_[zyk::dat::NEQTIL] = h;
  const int64_t tiles = ((n + h - 1) / h) * ((n + h - 1) / h), range[4] = {1, n, 1, n};
  const Deal d = deal(tiles, tasks_wanted);
  for (int64_t ialgor : {0, 2}) {
    zyk::ipar(zyk::P::IALGOR) = ialgor;
    char what[80];
    std::snprintf(what, sizeof what, "tile task csgems, tile %lld, %s, %lld task(s)", (long long)h,
                  ialgor ? "3 products" : "zgemm", (long long)d.tasks);
    line(what, flops, seconds([&] {
           run_tasks(d.tasks, zyk__csgems_, &d.q, &d.first, &range[0], &ita, &itb, &trc_f, &n, &n,
                     &n, &code, a.data(), &n, b.data(), &n, c.data(), &n);
         }), blas_rate);
  }
  zyk::ipar(zyk::P::IALGOR) = 0;
  zykdat_[zyk::dat::NEQTIL] = 2;
  const int64_t ita8 = 8, itb9 = 9;
  const char trc_blk = 'f';
  const Deal d2 = deal((n / 2) * (n / 2), tasks_wanted);
  char what[80];
  std::snprintf(what, sizeof what, "strip task csgemc, 2x2 register tiles, %lld task(s)",
                (long long)d2.tasks);
  line(what, flops, seconds([&] {
         run_tasks(d2.tasks, zyk__csgemc_, &d2.q, &d2.first, &ita8, &itb9, &trc_blk, &n, &n, &n,
                   &code, a.data(), &n, b.data(), &n, c.data(), &n);
       }), blas_rate);
}

}  // namespace

// The tables, the semaphore table and P - 1 CPU worker threads, unbound.
void start_workers(int64_t p) {
  const int64_t mode = 0;
  zyk__inicom_(&mode);
  zyk::set_startup_state(5);
  zyk::ipar(zyk::P::NUMAFX) = 0;
  zyk__semini_();
  zyk::ipar(zyk::P::MAXCPU) = p;
  zyk__cpuini_();
}

int main(int argc, char** argv) {
  zyk_bench::Args args(argc, argv, "[N [P]]");
  const int64_t n = args.number(1536);
  const int64_t p = args.number(std::clamp<int64_t>(std::thread::hardware_concurrency(), 1, 8), 1, 256);
  args.done();
  const zyk_bench::LoadWatch load_watch;
  zyk_bench::blas_at_default_wait_policy(argv);
  std::printf("Multiply kernels, order %lld\n\nOne thread:\n", (long long)n);
  real_cases(n, p, false);
  complex_cases(n, p, false);
  start_workers(p);
  std::printf("\n%lld tasks posted with zyk__par_ to the library's workers:\n", (long long)p);
  real_cases(n, p, true);
  complex_cases(n, p, true);
  return 0;
}
