// The slab factor on a random n×n matrix in one slab over all CPU tasks
// against LAPACK getrf of OpenBLAS on all cores (for that call only), in the
// same run: GFLOP/s (2n³/3 real, 8n³/3 complex), the ratio to getrf, and
// whether the pivot order is getrf's. Sweeps NEQBLK and NEQBD (a square
// slab is cut into panels of NEQBLK whatever NEQBD holds). Three rounds
// alternate getrf and the sweep (getrf first in every other round); the
// figures are medians. getrf is also timed alone (the library idle) before
// the rounds; both of its rates are printed, with a warning when they
// differ by more than 10 %.
//
//   slab_lu_bench [N [P]]     N the order (default 4000), P the tasks
//                             (default: the processors)
#include <algorithm>
#include <chrono>
#include <complex>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <random>
#include <thread>
#include <type_traits>
#include <vector>

#include "bench/bench_start.hpp"
#include "bench/peer_check.hpp"
#include "block/slab.hpp"
#include "zykdat.hpp"
#include "zykdef.hpp"

using cplx = std::complex<double>;

extern "C" {
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void zgetrf_(const int* m, const int* n, cplx* a, const int* lda, int* ipiv, int* info);
void openblas_set_num_threads(int);
}

namespace {

using zyk_bench::since;

template <class T>
std::vector<T> random_matrix(int64_t n) {
  std::mt19937_64 g(42);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<T> a(size_t(n * n));
  for (auto& x : a) {
    if constexpr (std::is_same_v<T, double>) x = u(g);
    else x = {u(g), u(g)};
  }
  return a;
}

// The slab layout with IJSTEP 1: L rows and U columns NEQBIO = n apart.
template <class T>
double slab_seconds(const std::vector<T>& a, int64_t n, std::vector<int64_t>& ipiv) {
  using namespace zyk;
  ipar(P::IJSTEP) = 1;
  ipar(P::NEQBIO) = n;
  std::vector<T> mem(size_t(2 * n * n));
  std::vector<int64_t> lptr(static_cast<size_t>(n)), uptr(static_cast<size_t>(n));
  for (int64_t r = 1; r <= n; ++r) lptr[size_t(r - 1)] = (r - 1) * n - 1;
  for (int64_t c = 1; c <= n; ++c) uptr[size_t(c - 1)] = n * n + (c - 1) * n - 1;
  for (int64_t c = 0; c < n; ++c)
    for (int64_t r = 0; r < n; ++r) mem[size_t(r * n + c)] = a[size_t(c * n + r)];
  std::vector<T> d(static_cast<size_t>(n));
  ipiv.assign(size_t(n), 0);
  const int64_t one = 1;
  const auto t0 = std::chrono::steady_clock::now();
  int64_t rc;
  if constexpr (std::is_same_v<T, double>)
    rc = zyk__rnsbf_(&one, &n, &n, d.data(), mem.data(), mem.data(), nullptr, lptr.data(), uptr.data(),
                     ipiv.data());
  else
    rc = zyk__cnsbf_(&one, &n, &n, d.data(), mem.data(), mem.data(), nullptr, lptr.data(), uptr.data(),
                     ipiv.data());
  const double s = since(t0);
  if (rc != 0) std::printf("  slab factor returned %ld, NERROR %ld\n", long(rc), long(ipar(P::NERROR)));
  return s;
}

template <class T>
double getrf_seconds(std::vector<T> a, int n, std::vector<int>& ipiv, int cores) {
  ipiv.assign(size_t(n), 0);
  int info = 0;
  openblas_set_num_threads(cores);
  const auto t0 = std::chrono::steady_clock::now();
  if constexpr (std::is_same_v<T, double>) dgetrf_(&n, &n, a.data(), &n, ipiv.data(), &info);
  else zgetrf_(&n, &n, a.data(), &n, ipiv.data(), &info);
  const double s = since(t0);
  openblas_set_num_threads(1);
  return s;
}

template <class T>
void sweep(int64_t n, int cores) {
  const bool real = std::is_same_v<T, double>;
  const double flops = (real ? 2.0 : 8.0) * double(n) * double(n) * double(n) / 3.0;
  const std::vector<T> a = random_matrix<T>(n);
  std::vector<int> ref;
  const char* peer = real ? "dgetrf" : "zgetrf";
  const auto getrf = [&] { return getrf_seconds(a, int(n), ref, cores); };
  const double alone = zyk_bench::peer_alone(getrf, 2);
  struct Case {
    int64_t neqblk, neqbd;
    std::vector<double> seconds;
    bool same = true;
  };
  std::vector<Case> cases;
  for (int64_t neqblk : {64, 128, 256})
    for (int64_t neqbd : {int64_t(0), int64_t(32)}) cases.push_back({neqblk, neqbd, {}});
  const double load = zyk_bench::load_average();
  std::vector<double> tgs;
  constexpr int kRounds = 3;
  for (int r = 0; r < kRounds; ++r) {
    // Which goes first alternates, so that neither always follows the other.
    if (r % 2 == 0) tgs.push_back(getrf());
    for (Case& c : cases) {
      zyk::ipar(zyk::P::NEQBLK) = c.neqblk;
      zyk::ipar(zyk::P::NEQBD) = c.neqbd;
      std::vector<int64_t> ipiv;
      c.seconds.push_back(slab_seconds(a, n, ipiv));
      for (int64_t i = 0; i < n; ++i) c.same = c.same && ipiv[size_t(i)] == ref[size_t(i)];
    }
    if (r % 2 == 1) tgs.push_back(getrf());
  }
  const double tg = zyk_bench::median(tgs);
  const double gref = flops / tg * 1e-9;
  std::printf("%s n %ld, medians of %d rounds, load average %.1f: %s on %d cores %.3f s, %.2f GFLOP/s\n",
              real ? "rn" : "cn", long(n), kRounds, load, peer, cores, tg, gref);
  zyk_bench::print_peer(peer, flops * 1e-9, "GFLOP/s", tg, alone);
  for (const Case& c : cases) {
    const double ts = zyk_bench::median(c.seconds), g = flops / ts * 1e-9;
    std::printf("  NEQBLK %4ld NEQBD %3ld: %.3f s, %.2f GFLOP/s, ratio %.2f, IPIV %s\n", long(c.neqblk),
                long(c.neqbd), ts, g, g / gref, c.same ? "equal" : "DIFFERENT");
  }
}

}  // namespace

int main(int argc, char** argv) {
  zyk_bench::Args args(argc, argv, "[N [P]]");
  const int64_t n = args.number(4000);
  const int cores = int(args.number(std::max(1u, std::thread::hardware_concurrency()), 1, 256));
  args.done();
  const zyk_bench::LoadWatch load_watch;
  zyk_bench::blas_at_default_wait_policy(argv);
  zyk_bench::start_run(cores);
  using namespace zyk;
  ipar(P::MFMAT) = 3;
  ipar(P::IPRF) = 0;
  ipar(P::IPOLLD) = 0;
  ipar(P::NEQSUB) = 2147483647;
  ipar(P::MAXGPU) = 0;
  rpar(R::PIVMIN) = 1e300;
  rpar(R::PIVMAX) = 0.0;
  zykdr8_[dr8::PIVOT_CAUTION] = std::ldexp(1.0, 26);
  zykdr8_[dr8::PIVOT_ZERO] = std::ldexp(1.0, 39);
  sweep<double>(n, cores);
  sweep<cplx>(n, cores);
  zyk_bench::end_run();
  return 0;
}
