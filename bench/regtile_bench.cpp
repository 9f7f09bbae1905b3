// The register-blocked kernels against the one-thread BLAS product of the
// same whole product, in the same run: alone (a 256 x 256 C made of W x W
// blocks, inner length KK, in every stride form the column-strip task hands
// them) and inside the strip task (side 4 real, 2 complex, A codes 8 and 9,
// order N), for every body of the run-time choice of vector code.
//
// Each figure is the median of five rounds that run the BLAS and every body in
// turn, the BLAS first in every other round and last in the others (the
// library's BLAS calls keep OpenBLAS on one thread). The BLAS is also timed
// alone before the rounds; the strip task prints both of its rates, and
// every case warns when they differ by more than 10 %.
//
//   regtile_bench [N] [strip]   N the order of the strip-task product (default
//                               1536); "strip": the strip task only
#include <algorithm>
#include <chrono>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_args.hpp"
#include "bench/peer_check.hpp"
#include "kernels/blas.hpp"
#include "kernels/cpu_features.hpp"
#include "kernels/gemm_tasks.hpp"
#include "kernels/regtile.hpp"
#include "zykdef.hpp"

using zyk::cplx;
using zyk::VectorCode;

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

// Median times of the contenders over five rounds, one run of each per
// round in turn, so that a change of the machine's load meets all of them;
// the first contender is the BLAS, also timed alone (ALONE).
std::vector<double> median_seconds(const std::vector<std::function<void()>>& runs, double* alone) {
  constexpr int kRounds = 5;
  std::vector<std::function<double()>> lib;
  for (size_t i = 1; i < runs.size(); ++i) lib.push_back([&, i] { return zyk_bench::timed_seconds(runs[i]); });
  const zyk_bench::Alternation t =
      zyk_bench::alternate([&] { return zyk_bench::timed_seconds(runs[0]); }, lib, kRounds);
  *alone = t.alone;
  std::vector<double> med{t.peer_median()};
  for (size_t i = 0; i < lib.size(); ++i) med.push_back(t.lib_median(i));
  return med;
}

constexpr VectorCode kBodies[] = {VectorCode::Portable, VectorCode::Avx2, VectorCode::Avx512};
// The strip task takes too long on the portable body to run it five times.
constexpr VectorCode kVectorBodies[] = {VectorCode::Avx2, VectorCode::Avx512};

// Stride forms of the strip task (W = side): A (row, inner), B (inner,
// column) with the leading dimension L of the ordinary layouts.
struct Form {
  const char* name;
  bool a_rows, b_rows;  // A(i, k) with unit row stride; B(k, j) with unit column stride
  bool packed;          // A and B in W-wide panels
};
constexpr Form kForms[] = {
    {"A 0 / B 0 (ordinary)", true, false, false},
    {"A 1 / B 1 (transposed)", false, true, false},
    {"A 8 / B 9 (panels)", true, true, true},
    {"A 9 / B 0", false, false, true},
};

template <class T, int W>
void alone(const char* type) {
  constexpr int64_t n = 256, blocks = n / W;
  const double unit = std::is_same_v<T, double> ? 2.0 : 8.0;
  std::printf("\n%s register kernel %dx%d alone: C %lldx%lld, GFLOP/s (ratio to one-thread BLAS)\n",
              type, W, W, (long long)n, (long long)n);
  std::printf("  %-24s %6s %9s %16s %16s %16s\n", "form", "KK", "BLAS", "portable", "avx2",
              "avx512");
  for (const Form& f : kForms)
    for (const int64_t kk : {4, 16, 64, 256, 1024}) {
      // One operand buffer per block row (A) and block column (B): each
      // block's A is W x KK, B KK x W, laid out as the form says.
      const auto a = random_array<T>(size_t(n * kk), 1), b = random_array<T>(size_t(kk * n), 2);
      std::vector<T> c(size_t(n * n));
      const double flops = unit * double(n) * n * kk;
      std::vector<std::function<void()>> runs = {[&] {
        zyk::blas::gemm('N', 'N', n, n, kk, T(1), a.data(), n, b.data(), kk, T(0), c.data(), n);
      }};
      for (const VectorCode body : kBodies)
        runs.push_back([&, body] {
          zyk::force_vector_code(body);
          for (int64_t jb = 0; jb < blocks; ++jb)
            for (int64_t ib = 0; ib < blocks; ++ib) {
              const T* ab = a.data() + ib * W * kk;  // block row ib: W*KK entries
              const T* bb = b.data() + jb * W * kk;
              T* cb = c.data() + ib * W + jb * W * n;
              const int64_t iar = f.a_rows ? 1 : kk, iac = f.a_rows ? W : 1;
              const int64_t ibr = f.b_rows ? W : 1, ibc = f.b_rows ? 1 : kk;
              zyk::small_gemm<T, W>(kk, zyk::ucode::SET, ab, iar, iac, bb, ibr, ibc, cb, 1, n);
            }
        });
      double alone_s = 0;
      const std::vector<double> t = median_seconds(runs, &alone_s);
      const double blas = flops / t[0] * 1e-9;
      std::printf("  %-24s %6lld %9.2f", f.name, (long long)kk, blas);
      for (size_t i = 1; i < t.size(); ++i) {
        const double rate = flops / t[i] * 1e-9;
        std::printf(" %8.2f (%5.2f)", rate, rate / blas);
      }
      std::printf("\n");
      zyk_bench::print_peer_warning("one-thread BLAS", t[0], alone_s);
    }
  zyk::reset_vector_code();
}

// The strip task on one thread over the whole N x N x N product with tiles of
// the register side: A code 8 (panels of rows) or 9 (panels of inner
// indices), B code 9, C 'f', for the vector bodies.
template <class T>
void strip(int64_t n, const char* type, int64_t side) {
  const double flops = (std::is_same_v<T, double> ? 2.0 : 8.0) * double(n) * n * n;
  const auto a = random_array<T>(size_t(n * n), 3), b = random_array<T>(size_t(n * n), 4);
  std::vector<T> c(size_t(n * n));
  zykdat_[zyk::dat::NEQTIL] = side;
  const int64_t tiles = (n / side) * (n / side);
  std::vector<std::function<void()>> runs = {[&] {
    zyk::blas::gemm('N', 'N', n, n, n, T(1), a.data(), n, b.data(), n, T(0), c.data(), n);
  }};
  for (const int64_t ita : {8, 9})
    for (const VectorCode body : kVectorBodies)
      runs.push_back([&, ita, body] {
        zyk::force_vector_code(body);
        zyk::strip_task<T>(0, tiles, 2, ita, 9, 'f', n, n, n, zyk::ucode::SET, a.data(), n,
                           b.data(), n, c.data(), n);
      });
  double alone_s = 0;
  const std::vector<double> t = median_seconds(runs, &alone_s);
  const double blas = flops / t[0] * 1e-9;
  std::printf("\n%s strip task, side %lld, order %lld; one-thread BLAS %.2f GFLOP/s\n", type,
              (long long)side, (long long)n, blas);
  zyk_bench::print_peer("one-thread BLAS", flops * 1e-9, "GFLOP/s", t[0], alone_s);
  size_t i = 1;
  for (const int64_t ita : {8, 9})
    for (const VectorCode body : kVectorBodies) {
      const double rate = flops / t[i++] * 1e-9;
      std::printf("  A code %lld, %-8s %8.2f GFLOP/s  ratio %5.2f\n", (long long)ita,
                  zyk::vector_code_name(body), rate, rate / blas);
    }
  zyk::reset_vector_code();
}

}  // namespace

int main(int argc, char** argv) {
  zyk_bench::Args args(argc, argv, "[N [strip]]");
  const int64_t n = args.number(1536);
  const bool strip_only = args.word("", {"strip"}) == "strip";
  args.done();
  const zyk_bench::LoadWatch load_watch;
  zyk_bench::blas_at_default_wait_policy(argv);
  const int64_t mode = 0;
  zyk__inicom_(&mode);
  zyk::ipar(zyk::P::INIZYK) = 5;
  std::printf("Register-blocked kernels (this processor runs up to %s)\n",
              zyk::vector_code_name(zyk::vector_code_available()));
  if (!strip_only) {
    alone<double, 4>("real");
    alone<cplx, 2>("complex");
  }
  strip<double>(n, "real", 4);
  strip<cplx>(n, "complex", 2);
  return 0;
}
