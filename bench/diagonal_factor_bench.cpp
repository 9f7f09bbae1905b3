// One diagonal block of order n (NEQBIO = n) factored by xxBBF on all CPU
// tasks, IJSTEP 1 and NEQBIO, the best NEQBLK of {64, 128, 192, 256},
// against LAPACK of OpenBLAS on all cores (for those calls only) in the same
// run: rs and ch on an SPD / HPD matrix against the Cholesky factor
// (dpotrf, zpotrf) and the symmetric indefinite factor (dsytrf, zhetrf) of
// it; cs against zsytrf of its matrix and zpotrf of an HPD matrix of the
// same order. GFLOP/s at n³/3 (complex 4n³/3) for every factor. The calls
// go in three rounds, the peers first in every other round; each figure is
// the median of its rounds. The peers are also timed alone (the library
// idle) before the rounds, and both of their rates are printed, with a
// warning when they differ by more than 10 %.
//
//   diagonal_factor_bench [N... ] [-p P] [-b B,B,...]   orders (default
//       2000 4000), P the tasks (default: the processors), B the NEQBLK
//       values weighed (default 64,128,192,256)
#include <chrono>
#include <complex>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "bench/bench_start.hpp"
#include "bench/peer_check.hpp"
#include "block/diagonal.hpp"
#include "zykdat.hpp"
#include "zykdef.hpp"

using cplx = std::complex<double>;

extern "C" {
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, size_t);
void zpotrf_(const char* uplo, const int* n, cplx* a, const int* lda, int* info, size_t);
void dsytrf_(const char* uplo, const int* n, double* a, const int* lda, int* ipiv, double* work,
             const int* lwork, int* info, size_t);
void zhetrf_(const char* uplo, const int* n, cplx* a, const int* lda, int* ipiv, cplx* work, const int* lwork,
             int* info, size_t);
void zsytrf_(const char* uplo, const int* n, cplx* a, const int* lda, int* ipiv, cplx* work, const int* lwork,
             int* info, size_t);
void openblas_set_num_threads(int);
}

namespace {

using zyk_bench::since;

std::vector<int64_t> g_nb = {64, 128, 192, 256};  // the NEQBLK values weighed

enum class Kind { rs, ch, cs };

// The dense matrix, column-major: symmetric (cs: complex symmetric,
// non-trivial imaginary parts), Hermitian for ch; positive definite for rs
// and ch (diagonal n + 1 over entries in [-1, 1]).
std::vector<cplx> matrix(int64_t n, Kind k) {
  std::mt19937_64 g(42);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<cplx> a(size_t(n * n));
  for (int64_t c = 0; c < n; ++c)
    for (int64_t r = 0; r <= c; ++r) {
      cplx v(u(g), k == Kind::rs ? 0.0 : u(g));
      if (r == c) v = cplx(double(n) + 1.0, k == Kind::cs ? v.imag() : 0.0);
      a[size_t(r + c * n)] = v;
      a[size_t(c + r * n)] = k == Kind::ch ? std::conj(v) : v;
    }
  return a;
}

// LAPACK on all cores: CALL(a) on a copy.
template <class T, class F>
double lapack_seconds(const std::vector<T>& a0, int cores, F call) {
  std::vector<T> a = a0;
  openblas_set_num_threads(cores);
  const auto t0 = std::chrono::steady_clock::now();
  const int info = call(a.data());
  const double s = since(t0);
  openblas_set_num_threads(1);
  if (info != 0) std::printf("  LAPACK info %d\n", info);
  return s;
}

template <class T>
std::vector<T> as(const std::vector<cplx>& a) {
  if constexpr (std::is_same_v<T, cplx>) return a;
  else {
    std::vector<double> r(a.size());
    for (size_t k = 0; k < a.size(); ++k) r[k] = a[k].real();
    return r;
  }
}

// The block factor of the matrix in block storage with step S (1 or n).
template <class T, class D>
double bbf_seconds(const std::vector<cplx>& m, int64_t n, int64_t s, int64_t nb, Kind k) {
  using namespace zyk;
  ipar(P::IJSTEP) = s;
  ipar(P::NEQBIO) = n;
  ipar(P::NEQBLK) = nb;
  std::vector<T> a(size_t(n * n)), w(size_t(n * n));
  std::vector<D> d(static_cast<size_t>(n));
  for (int64_t c = 1; c <= n; ++c) {
    for (int64_t r = 1; r < c; ++r) {
      // The stored value (r, c), r < c, is the lower triangle's M(c, r).
      const cplx v = m[size_t((c - 1) + (r - 1) * n)];
      const size_t at = size_t(s == 1 ? (r - 1) + (c - 1) * n : (r - 1) * n + (c - 1));
      if constexpr (std::is_same_v<T, double>) a[at] = v.real();
      else a[at] = v;
    }
    const cplx dv = m[size_t((c - 1) * (n + 1))];
    if constexpr (std::is_same_v<D, double>) d[size_t(c - 1)] = dv.real();
    else d[size_t(c - 1)] = dv;
  }
  const int64_t one = 1;
  const auto t0 = std::chrono::steady_clock::now();
  int64_t rc;
  if constexpr (std::is_same_v<T, double>) rc = zyk__rsbbf_(&one, &n, d.data(), a.data(), w.data());
  else if constexpr (std::is_same_v<D, double>) rc = zyk__chbbf_(&one, &n, d.data(), a.data(), w.data());
  else rc = zyk__csbbf_(&one, &n, d.data(), a.data(), w.data());
  const double t = since(t0);
  (void)k;
  if (rc != 0) std::printf("  block factor returned %ld, NERROR %ld\n", long(rc), long(ipar(P::NERROR)));
  return t;
}

template <class T, class D>
void run(int64_t n, int cores, Kind k) {
  const bool real = std::is_same_v<T, double>;
  const double flops = (real ? 1.0 : 4.0) * double(n) * double(n) * double(n) / 3.0;
  const auto rate = [&](double s) { return flops / s * 1e-9; };
  const std::vector<cplx> m = matrix(n, k);
  const std::vector<T> a0 = as<T>(m);
  const int ni = int(n);
  std::vector<int> ipiv(static_cast<size_t>(n));
  const char lo = 'L';
  auto indefinite = [&](T* a) {
    int info = 0, lwork = -1;
    T q = T(0);
    if constexpr (std::is_same_v<T, double>) dsytrf_(&lo, &ni, a, &ni, ipiv.data(), &q, &lwork, &info, 1);
    else if (k == Kind::ch) zhetrf_(&lo, &ni, a, &ni, ipiv.data(), &q, &lwork, &info, 1);
    else zsytrf_(&lo, &ni, a, &ni, ipiv.data(), &q, &lwork, &info, 1);
    lwork = int(std::real(q));
    std::vector<T> work(size_t(std::max(lwork, 1)));
    if constexpr (std::is_same_v<T, double>) dsytrf_(&lo, &ni, a, &ni, ipiv.data(), work.data(), &lwork, &info, 1);
    else if (k == Kind::ch) zhetrf_(&lo, &ni, a, &ni, ipiv.data(), work.data(), &lwork, &info, 1);
    else zsytrf_(&lo, &ni, a, &ni, ipiv.data(), work.data(), &lwork, &info, 1);
    return info;
  };
  auto cholesky = [&](T* a) {
    int info = 0;
    if constexpr (std::is_same_v<T, double>) dpotrf_(&lo, &ni, a, &ni, &info, 1);
    else zpotrf_(&lo, &ni, a, &ni, &info, 1);
    return info;
  };
  // cs: the Cholesky factor of an HPD matrix of the same order.
  const std::vector<T> spd = k == Kind::cs ? as<T>(matrix(n, Kind::ch)) : a0;
  const auto peer_c = [&] { return lapack_seconds(spd, cores, cholesky); };
  const auto peer_i = [&] { return lapack_seconds(a0, cores, indefinite); };
  const double alone_c = zyk_bench::peer_alone(peer_c, 2), alone_i = zyk_bench::peer_alone(peer_i, 2);
  const size_t nbs = g_nb.size();
  const int64_t steps[] = {1, n};
  std::vector<double> tcs, tis;
  std::vector<std::vector<double>> lib[2] = {std::vector<std::vector<double>>(nbs),
                                             std::vector<std::vector<double>>(nbs)};
  constexpr int kRounds = 3;
  for (int r = 0; r < kRounds; ++r) {
    // Which goes first alternates, so that neither always follows the other.
    const auto peers = [&] {
      tcs.push_back(peer_c());
      tis.push_back(peer_i());
    };
    if (r % 2 == 1) peers();
    for (int si = 0; si < 2; ++si)
      for (size_t b = 0; b < nbs; ++b) lib[si][b].push_back(bbf_seconds<T, D>(m, n, steps[si], g_nb[b], k));
    if (r % 2 == 0) peers();
  }
  const double tc = zyk_bench::median(tcs), ti = zyk_bench::median(tis);
  const char* names[] = {"rs", "ch", "cs"};
  const char* chol = real ? "dpotrf" : "zpotrf";
  const char* ind = real ? "dsytrf" : k == Kind::ch ? "zhetrf" : "zsytrf";
  std::printf("%s n %ld on %d cores, medians of %d rounds, load average %.1f: %s %.3f s %.1f GFLOP/s; %s %.3f s "
              "%.1f GFLOP/s\n",
              names[int(k)], long(n), cores, kRounds, zyk_bench::load_average(), chol, tc, rate(tc), ind, ti,
              rate(ti));
  zyk_bench::print_peer(chol, flops * 1e-9, "GFLOP/s", tc, alone_c);
  zyk_bench::print_peer(ind, flops * 1e-9, "GFLOP/s", ti, alone_i);
  for (int si = 0; si < 2; ++si) {
    double best = 1e300;
    int64_t best_nb = 0;
    for (size_t b = 0; b < nbs; ++b) {
      const double t = zyk_bench::median(lib[si][b]);
      std::printf("  IJSTEP %-6ld NEQBLK %3ld: %.3f s %.1f GFLOP/s\n", long(steps[si]), long(g_nb[b]), t, rate(t));
      if (t < best) best = t, best_nb = g_nb[b];
    }
    std::printf("  IJSTEP %-6ld best NEQBLK %3ld: %.1f GFLOP/s, %.2fx %s, %.2fx %s\n", long(steps[si]),
                long(best_nb), rate(best), tc / best, chol, ti / best, ind);
  }
}

}  // namespace

int main(int argc, char** argv) {
  zyk_bench::Args args(argc, argv, "[N ...] [-p P] [-b B,B,...]");
  std::vector<int64_t> orders;
  int cores = int(std::thread::hardware_concurrency());
  while (args.more()) {
    if (args.take("-p"))
      cores = int(args.required_number(1, 256));
    else if (args.take("-b"))
      g_nb = args.numbers_of(args.next());
    else
      orders.push_back(args.required_number());
  }
  zyk_bench::blas_at_default_wait_policy(argv);
  const zyk_bench::LoadWatch load_watch;
  if (orders.empty()) orders = {2000, 4000};
  zyk_bench::start_run(cores);
  using namespace zyk;
  ipar(P::MFMAT) = 2;
  ipar(P::IPRF) = 0;
  ipar(P::IPOLLD) = 0;
  ipar(P::NEQSUB) = 2147483647;
  ipar(P::MAXGPU) = 0;
  ipar(P::NEQBD) = 0;
  ipar(P::IERROR) = 1;
  rpar(R::PIVMIN) = 1e300;
  rpar(R::PIVMAX) = 0.0;
  zykdr8_[dr8::PIVOT_CAUTION] = std::ldexp(1.0, 26);
  zykdr8_[dr8::PIVOT_ZERO] = std::ldexp(1.0, 39);
  openblas_set_num_threads(1);
  for (const int64_t n : orders) {
    run<double, double>(n, cores, Kind::rs);
    run<cplx, double>(n, cores, Kind::ch);
    run<cplx, cplx>(n, cores, Kind::cs);
  }
  zyk_bench::end_run();
  return 0;
}
