// Cost of the Performance page on a block factorization: a block Cholesky
// factor of order N in memory reporting every block step through the
// drivers' hooks, with IWATCH 99 (page, component and time tables, picture)
// against IWATCH 0 (no hook called), alternating in the same run (medians
// and the fastest of each); the
// OpenBLAS dgemm rate of the same run for scale.
//
//   bench_perf_page [N [B]]    N the order (default 8000), B the block (default 1000)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_start.hpp"
#include "dashboard/dashboard.hpp"
#include "dashboard/state.hpp"
#include "tests/dashboard/hooked_cholesky.hpp"
#include "zykdef.hpp"

namespace {

double seconds_of(int n, int block, int64_t iwatch, const std::vector<double>& a) {
  zyk::ipar(zyk::P::IWATCH) = iwatch;
  std::vector<double> l = a;
  zyk_test::HookedCholesky chol(n, block);
  const auto t0 = std::chrono::steady_clock::now();
  if (!chol.factor(l.data())) std::printf("  factor failed\n");
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double dgemm_rate(int n) {
  std::vector<double> a(size_t(n) * n, 0.5), b(size_t(n) * n, 0.25), c(size_t(n) * n, 0.0);
  const double one = 1, zero = 0;
  const auto t0 = std::chrono::steady_clock::now();
  dgemm_("N", "N", &n, &n, &n, &one, a.data(), &n, b.data(), &n, &zero, c.data(), &n, 1, 1);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return 2.0 * n * double(n) * n / s / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const int n = argc > 1 ? std::atoi(argv[1]) : 8000;
  const int block = argc > 2 ? std::atoi(argv[2]) : 1000;
  const fs::path dir = fs::temp_directory_path() / ("zykperf_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  setenv("ZYKHTML", dir.c_str(), 1);
  zyk_bench::start_run(1);
  zyk::ipar(zyk::P::IWATCH) = 99;
  zyk__htmlini_();

  const zyk_test::SpdSystem sys(n);
  const double flops = double(n) * n * n / 3.0;
  const double gemm = dgemm_rate(4000);
  std::vector<double> off, on;
  seconds_of(n, block, 0, sys.a);  // warm-up
  double dash = 0;
  constexpr int kRounds = 7;
  for (int r = 0; r < kRounds; ++r) {
    // Which goes first alternates, so that neither always follows the other.
    auto watched = [&] {
      const double d0 = zyk::zykrpt_.dashSeconds;
      on.push_back(seconds_of(n, block, 99, sys.a));
      dash += zyk::zykrpt_.dashSeconds - d0;
    };
    if (r % 2 == 0) {
      off.push_back(seconds_of(n, block, 0, sys.a));
      watched();
    } else {
      watched();
      off.push_back(seconds_of(n, block, 0, sys.a));
    }
    std::printf("  round %d: %.3f s with IWATCH 0, %.3f s with 99\n", r + 1, off.back(), on.back());
  }
  const double t_off = zyk_bench::median(off), t_on = zyk_bench::median(on);
  const double min_off = *std::min_element(off.begin(), off.end()), min_on = *std::min_element(on.begin(), on.end());
  std::printf("block Cholesky n=%d, block %d (%d segments), median of %d\n", n, block, (n + block - 1) / block,
              kRounds);
  std::printf("%-34s %10s %10s\n", "", "GFLOP/s", "ratio");
  std::printf("%-34s %10.1f %10.3f\n", "IWATCH 99 (page, tables, picture)", flops / t_on / 1e9, t_off / t_on);
  std::printf("%-34s %10.1f %10.3f\n", "peer: IWATCH 0", flops / t_off / 1e9, 1.0);
  std::printf("%-34s %10.1f %10.3f\n", "dgemm n=4000, same run", gemm, flops / t_on / 1e9 / gemm);
  std::printf("%-34s %10.1f %10.3f\n", "fastest of each: IWATCH 99 / 0", flops / min_on / 1e9, min_off / min_on);
  std::printf("seconds inside the dashboard per factor with IWATCH 99: %.4f\n", dash / kRounds);

  zyk::ipar(zyk::P::IWATCH) = 99;
  zyk__htmlend_();
  zyk_bench::end_run();
  fs::remove_all(dir);
  return 0;
}
