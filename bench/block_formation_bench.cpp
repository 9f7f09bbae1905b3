// Block formation of a Gram matrix C = AᵀA, zyk__rsbvvm_, into a real
// symmetric block file of order N from a vector file of N vectors of K
// equations; GFLOP/s on the formation's own count N(N+1)K against OpenBLAS
// dsyrk (same count) and dgemm (2N²K) of the same data in the same run (all
// cores for the peer call only).
//
// (a) In core: A and C held in library memory.
// (b) Out of core: A and C on local disk, the pool cut so that the vectors
//     pass in several chunks (NPASS > 1).
//
//   bench_block_formation [n [k [directory]]]
//
// Defaults: 4000, 4000, $TMPDIR or /tmp. Each part runs three rounds that
// alternate the formation and the peers (the peers first in every other
// round); the figures are medians, with the load average. The peers are also
// timed alone (the library idle) before the rounds; both of their rates are
// printed, with a warning when they differ by more than 10 %.
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench_start.hpp"
#include "peer_check.hpp"
#include "exec/memory/memory_calls.hpp"
#include "exec/memory/pool.hpp"
#include "io/queues/queue.hpp"
#include "io/store/file_store.hpp"
#include "kernels/blas.hpp"
#include "products/block_formation.hpp"
#include "zykdefc.h"
#include "zykfil.hpp"
#include "zyklua.hpp"
#include "zyklux.hpp"

extern "C" void openblas_set_num_threads(int) __attribute__((weak));
extern "C" void dsyrk_(const char*, const char*, const int*, const int*, const double*,
                       const double*, const int*, const double*, double*, const int*, size_t,
                       size_t);

namespace {

using zyk::ipar;
namespace P = zyk::P;

double now_s() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct Gram {
  std::array<int64_t, zyk::lux::WORDS> a{};
  std::array<int64_t, zyk::lua::WORDS> c{};
  std::vector<int64_t> table, pending, work;
  std::vector<double> diag;
  int64_t n = 0, nseg = 0;
};

// The files of one case: A (K x N, entry (e, v) = 1/(1 + (e + 3v) mod 13))
// and the block file C of order N. False when they could not be made.
bool make(Gram& g, int64_t n, int64_t k, bool memory) {
  ipar(P::INCORE) = memory ? 1 : 0;
  const int64_t nt = 1;
  int64_t kk = k, nv = n;
  zykov_(&kk, &nt, &nv, "GA", g.a.data(), 2);
  if (ipar(P::NERROR) != 0) return false;
  const int64_t len = g.a[zyk::lux::LENREC], namelen = 4, ioff = 0, wait = 1;
  int64_t b1 = 1, b2 = 0;
  zyk__getrmd_(&len, &b1, &b2, &len, "FILL", &namelen);
  if (b2 - b1 + 1 < len) return false;
  auto* w = reinterpret_cast<double*>(zyk::pool_word(b1));
  for (int64_t v = 1; v <= n; ++v) {
    for (int64_t e = 0; e < len; ++e) w[e] = 1.0 / double(1 + (e + 3 * v) % 13);
    int64_t h = 0;
    if (zyk__write3_(&g.a[0], &v, &len, &ioff, &b1, &len, &h, &wait) != 0) return false;
  }
  zyk__retrmd_(&b1, &b2);
  ipar(P::MFMAT) = 2;
  ipar(P::NEQBLK) = 0;
  ipar(P::NEQBIO) = 0;
  ipar(P::IJSTEP) = 1;
  ipar(P::INCORE) = memory ? 2 : 0;
  const int64_t full = -1;
  rsdi_(&full, &n, "GRAM", g.c.data(), 4);
  if (ipar(P::NERROR) != 0) return false;
  g.n = n;
  g.nseg = g.c[zyk::lua::NUMSEG];
  const int64_t words = 2 * n + 3 * g.nseg;
  g.table.assign(size_t(words), 0);
  const double first = 1.0;
  const int64_t move = 1;
  int64_t h = 0;
  if (zyk__read2_(&g.c[zyk::lua::TUNIT], &first, g.table.data(), &words, &move, &h, &wait) != 0)
    return false;
  g.pending.assign(size_t(n), 0);
  g.work.assign(size_t(g.c[zyk::lua::NEQBIO]), 0);
  g.diag.assign(size_t(n), 0.0);
  return true;
}

double form_seconds(Gram& g) {
  const int64_t* t = g.table.data();
  const int64_t nseg = g.nseg;
  ipar(P::NERROR) = 0;
  const double t0 = now_s();
  const int64_t st = zyk__rsbvvm_(g.a.data(), g.a.data(), g.c.data(), g.c.data(), "T", &nseg,
                                  &g.n, &g.c[zyk::lua::NEQBIO], g.diag.data(), t, t + g.n,
                                  t + g.n + nseg, t + g.n + 2 * nseg, g.pending.data(),
                                  g.work.data(), 1);
  const double s = now_s() - t0;
  return st == 0 ? s : -1;
}

void close(Gram& g) {
  zykcv_(g.a.data());
  zykcm_(g.c.data());
}

// dsyrk and dgemm of the same N vectors of K equations on heap arrays: their
// seconds.
struct PeerSeconds {
  double syrk, gemm;
};
PeerSeconds peers(int64_t n, int64_t k, int p) {
  double syrk_s = 0, gemm_s = 0;
  std::vector<double> a(size_t(n * k)), c(size_t(n * n));
  for (int64_t v = 1; v <= n; ++v)
    for (int64_t e = 0; e < k; ++e) a[size_t((v - 1) * k + e)] = 1.0 / double(1 + (e + 3 * v) % 13);
  if (openblas_set_num_threads) openblas_set_num_threads(p);
  const int ni = int(n), ki = int(k);
  const double one = 1.0, zero = 0.0;
  double t0 = now_s();
  dsyrk_("L", "T", &ni, &ki, &one, a.data(), &ki, &zero, c.data(), &ni, 1, 1);
  syrk_s = now_s() - t0;
  t0 = now_s();
  zyk::blas::gemm<double>('T', 'N', n, n, k, 1.0, a.data(), k, a.data(), k, 0.0, c.data(), n);
  gemm_s = now_s() - t0;
  if (openblas_set_num_threads) openblas_set_num_threads(1);
  return {syrk_s, gemm_s};
}

}  // namespace

int main(int argc, char** argv) {
  zyk_bench::Args args(argc, argv, "[n [k [directory]]]");
  const int64_t n = args.number(4000);
  const int64_t k = args.number(4000);
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = args.directory(tmp && *tmp ? tmp : "/tmp");
  args.done();
  const zyk_bench::LoadWatch load_watch;
  zyk_bench::blas_at_default_wait_policy(argv);
  std::string dir = base + "/zyk_bvvm_XXXXXX";
  if (!mkdtemp(dir.data())) {
    std::perror("mkdtemp");
    return 2;
  }
  setenv("ZYKDISK", dir.c_str(), 1);
  const int p = int(std::max(1u, std::thread::hardware_concurrency()));
  zyk_bench::start_run(p);
  ipar(P::MAXMD) = 3 * n * (n + k) + 8 * (int64_t(1) << 20);
  ipar(P::MDHOW) = 1;
  ipar(P::MDWHEN) = 0;
  zyk__memini_();
  ipar(P::IERROR) = 1;
  ipar(P::IFKEEP) = 0;
  ipar(P::IEXIST) = 0;
  ipar(P::NUMIOQ) = ipar(P::NUMVOL) = ipar(P::NUMSTP) = 1;
  ipar(P::IACCUM) = ipar(P::MMROW) = ipar(P::MMCOL) = 0;
  ipar(P::IPRVV) = 0;
  zyk__ioini_();

  const double ops = double(n) * double(n + 1) * double(k), gemm_ops = 2.0 * double(n) * n * k;
  std::vector<PeerSeconds> alone;
  for (int r = 0; r < 2; ++r) alone.push_back(peers(n, k, p));
  const auto median_of = [](const std::vector<PeerSeconds>& v, double PeerSeconds::*m) {
    std::vector<double> s;
    for (const PeerSeconds& x : v) s.push_back(x.*m);
    return zyk_bench::median(s);
  };
  std::printf("\nGram matrix N = %lld, K = %lld, %d CPU tasks\n", (long long)n, (long long)k, p);
  constexpr int kRounds = 3;
  for (bool memory : {true, false}) {
    Gram g;
    if (!make(g, n, k, memory)) {
      std::fprintf(stderr, "bench_block_formation: could not make the files (error %lld)\n",
                   (long long)ipar(P::NERROR));
      return 1;
    }
    int64_t c1 = 1, c2 = 0;
    if (!memory) {
      // Room for about a quarter of the vectors at a time.
      const int64_t keep = n * k / 4 + 3 * g.c[zyk::lua::LENRLU] + 1000000;
      const int64_t take = zyk__maxreg_() - keep, limit = 0, namelen = 3;
      if (take > 0) zyk__getrmd_(&take, &c1, &c2, &limit, "CUT", &namelen);
    }
    if (memory) form_seconds(g);  // warm-up
    const double load = zyk_bench::load_average();
    std::vector<double> ts;
    std::vector<PeerSeconds> rounds;
    for (int r = 0; r < kRounds; ++r) {
      // Which goes first alternates, so that neither always follows the other.
      if (r % 2 == 0) rounds.push_back(peers(n, k, p));
      ts.push_back(form_seconds(g));
      if (r % 2 == 1) rounds.push_back(peers(n, k, p));
      if (ts.back() < 0) break;
    }
    if (c2 >= c1) zyk__retrmd_(&c1, &c2);
    if (ts.back() < 0) {
      std::fprintf(stderr, "bench_block_formation: the call failed (error %lld)\n",
                   (long long)ipar(P::NERROR));
      return 1;
    }
    const double t = zyk_bench::median(ts), syrk_s = median_of(rounds, &PeerSeconds::syrk),
                 gemm_s = median_of(rounds, &PeerSeconds::gemm);
    const double rate = ops / t / 1e9, syrk_rate = ops / syrk_s / 1e9, gemm_rate = gemm_ops / gemm_s / 1e9;
    std::printf("  %s, medians of %d rounds, load average %.1f\n",
                memory ? "in library memory" : "on disk (chunked)", kRounds, load);
    std::printf("  %-36s %10.1f GFLOP/s\n", "dsyrk (peer)", syrk_rate);
    std::printf("  %-36s %10.1f GFLOP/s\n", "dgemm (peer)", gemm_rate);
    std::printf("  %-36s %10.1f GFLOP/s  vs dsyrk %.2f  vs dgemm %.2f\n",
                memory ? "formation, in library memory" : "formation, on disk (chunked)", rate,
                rate / syrk_rate, rate / gemm_rate);
    zyk_bench::print_peer("dsyrk", ops * 1e-9, "GFLOP/s", syrk_s, median_of(alone, &PeerSeconds::syrk));
    zyk_bench::print_peer("dgemm", gemm_ops * 1e-9, "GFLOP/s", gemm_s, median_of(alone, &PeerSeconds::gemm));
    close(g);
  }
  zyk_bench::end_run();
  rmdir(dir.c_str());
  return 0;
}
