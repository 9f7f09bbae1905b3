// Filling one block piece with built-in test matrix 2 (N 20000, NEQBIO
// 2000: the off-diagonal block of block row 1 and block column 10) on one
// task and on every CPU worker, in the same run. Prints the fill rate in
// MB/s of values written and the speedup of the parallel fill, for each
// NEQBLK given (default 16 and 64): the block's lines are dealt to the tasks
// in runs of NEQBLK lines, so NEQBLK decides how evenly they share. Then the
// same for a plain pass over the block's memory, the bound the memory puts
// on any fill's speedup.
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "assembly/user_blocks.hpp"
#include "bench/bench_start.hpp"
#include "zykdef.hpp"

int main(int argc, char** argv) {
  zyk_bench::Args args(argc, argv, "[NEQBLK ...]");
  std::vector<int64_t> neqblks;
  while (args.more()) neqblks.push_back(args.required_number());
  if (neqblks.empty()) neqblks = {16, 64};
  using namespace zyk;
  const int64_t n = 20000, nb = 2000, cores = std::max(1u, std::thread::hardware_concurrency());
  zyk_bench::start_run(cores);
  std::vector<int64_t> tfirst(static_cast<size_t>(n), 1), cp(static_cast<size_t>(n), 0);
  std::vector<double> a(static_cast<size_t>(nb * nb)), d(static_cast<size_t>(n));
  zykmem_[mem::IBASE] = reinterpret_cast<int64_t>(tfirst.data());
  zyktst_[tst::TFIRST_OFF] = 0;
  zyktst_[tst::SOURCE] = 2;
  zyktst_[tst::NEQ] = zyktst_[tst::ORDER] = n;
  zyktst_[tst::DIAG_DONE] = 1;  // the diagonal is not part of the measure
  const int64_t j1 = n - nb + 1, j2 = n, i1 = 1, i2 = nb, step = 1;
  // Column s of the block lies at (s - J1) * NB, rows 1..NB.
  for (int64_t s = j1; s <= j2; ++s) cp[size_t(s - 1)] = (s - j1) * nb - 1;
  auto fill = [&](int64_t tasks) {
    ipar(P::MAXCPU) = tasks;
    std::vector<double> t;
    for (int rep = 0; rep < 5; ++rep) {
      const double t0 = zyk_bench::now_us();
      zyk__rsublk_(a.data(), d.data(), tfirst.data(), cp.data(), &j1, &j2, &i1, &i2, &step);
      t.push_back(zyk_bench::now_us() - t0);
    }
    return zyk_bench::median(t);
  };
  const double mb = double(nb) * double(nb) * 8.0 / 1e6;
  std::printf("test matrix 2, one block of %lld x %lld values\n", (long long)nb, (long long)nb);
  for (int64_t neqblk : neqblks) {
    ipar(P::NEQBLK) = neqblk;
    // The largest share against an even split: the bound on the speedup.
    const std::vector<int64_t> b = assembly::test_matrix_shares(j1, j2, neqblk, cores);
    int64_t widest = 0;
    for (size_t k = 1; k < b.size(); ++k) widest = std::max(widest, b[k] - b[k - 1]);
    const double one = fill(1), all = fill(cores);
    std::printf(" NEQBLK %lld (widest share %lld lines of %lld, speedup bound %.2f x cores)\n",
                (long long)neqblk, (long long)widest, (long long)nb,
                double(nb) / double(widest) / double(cores));
    std::printf("  1 task   : %9.1f ms  %9.1f MB/s\n", one / 1e3, mb / (one / 1e6));
    std::printf("  %2lld tasks : %9.1f ms  %9.1f MB/s\n", (long long)cores, all / 1e3,
                mb / (all / 1e6));
    std::printf("  speedup %.2f on %lld cores (%.2f x cores)\n", one / all, (long long)cores,
                one / all / double(cores));
  }
  // The memory's own limit in the same run: the plainest pass that reads
  // and writes the block as the fill does (a += 1), on 1 thread and on as
  // many threads as cores, each its share of the columns.
  auto plain = [&](int64_t threads) {
    std::vector<double> t;
    for (int rep = 0; rep < 5; ++rep) {
      const double t0 = zyk_bench::now_us();
      std::vector<std::thread> pool;
      for (int64_t k = 0; k < threads; ++k)
        pool.emplace_back([&, k] {
          const size_t lo = a.size() * size_t(k) / size_t(threads);
          const size_t hi = a.size() * size_t(k + 1) / size_t(threads);
          for (size_t i = lo; i < hi; ++i) a[i] += 1.0;
        });
      for (std::thread& th : pool) th.join();
      t.push_back(zyk_bench::now_us() - t0);
    }
    return zyk_bench::median(t);
  };
  const double one = plain(1), all = plain(cores);
  std::printf(" plain pass a += 1 over the block (the memory's limit)\n");
  std::printf("  1 thread : %9.1f ms  %9.1f MB/s\n", one / 1e3, mb / (one / 1e6));
  std::printf("  %2lld threads: %8.1f ms  %9.1f MB/s\n", (long long)cores, all / 1e3,
              mb / (all / 1e6));
  std::printf("  speedup %.2f on %lld cores (%.2f x cores)\n", one / all, (long long)cores,
              one / all / double(cores));
  ipar(P::MAXCPU) = cores;
  zyk_bench::end_run();
  return 0;
}
