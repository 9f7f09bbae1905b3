// The profile solve (rsds_) on a banded SPD matrix against LAPACK dpbtrs on
// the same factor, in the same run: n = 50000 and half-bandwidth 200 (or the
// first two arguments), NV = 1 and 64, the LAPACK Cholesky factor of dpbtrf
// written as L·D·Lᵀ into a profile file held in library memory (in core) and
// into one on disk with the pool squeezed to about an eighth of the factor
// (out of core). The library runs on MAXCPU tasks (third argument, all
// cores); dpbtrs at its full speed: the OpenMP build of OpenBLAS as it runs
// in a program of its own, on its fastest thread count for each NV, found by
// timing it alone on 1, 2, 3, 4, 6, ... threads with the library idle.
// ROUNDS (fourth argument, 5) rounds of rsds_ and dpbtrs, dpbtrs first in
// the even rounds and last in the odd ones; prints the medians in seconds and
// GFLOP/s (4·entries·NV for the two passes), the time ratio library / LAPACK,
// dpbtrs's rate in the rounds beside its rate alone (a warning when they
// differ by more than 10 %), and the load average at the start and the end.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_args.hpp"
#include "bench/peer_check.hpp"
#include "bench/peer_threads.hpp"
#include "exec/memory/memory_calls.hpp"
#include "exec/memory/pool.hpp"
#include "io/store/file_store.hpp"
#include "zykdef.hpp"
#include "zykfil.hpp"
#include "zykdefc.h"
#include "zyklua.hpp"
#include "zyklux.hpp"

extern "C" {
void dpbtrf_(const char* uplo, const int* n, const int* kd, double* ab, const int* ldab, int* info,
             size_t);
void dpbtrs_(const char* uplo, const int* n, const int* kd, const int* nrhs, const double* ab,
             const int* ldab, double* b, const int* ldb, int* info, size_t);
void openblas_set_num_threads(int);
}

namespace {

using namespace zyk;

void unused_routine() {}

double seconds(const std::chrono::steady_clock::time_point& t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

template <class F>
double timed(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return seconds(t0);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A pool region for transfers, returned at the end.
class Staging {
 public:
  explicit Staging(int64_t words) {
    const int64_t limit = ipar(P::MAXLMD), len = 7;
    zyk__getrmd_(&words, &md1_, &md2_, &limit, "STAGING", &len);
  }
  ~Staging() { zyk__retrmd_(&md1_, &md2_); }
  double* data() { return reinterpret_cast<double*>(pool_word(md1_)); }
  int64_t offset() const { return md1_; }

 private:
  int64_t md1_ = 1, md2_ = 0;
};

void put(int64_t lu, int64_t word, const double* src, int64_t n) {
  Staging st(n);
  std::copy(src, src + n, st.data());
  const double daddr = double(word);
  const int64_t mem = st.offset(), wait = 1;
  int64_t h = 0;
  zyk__write_(&lu, &daddr, &mem, &n, &h, &wait);
}
void get(int64_t lu, int64_t word, double* dst, int64_t n) {
  Staging st(n);
  const double daddr = double(word);
  int64_t mem = st.offset(), h = 0;
  const int64_t move = 1, wait = 1;
  zyk__read_(&lu, &daddr, &mem, &n, &move, &h, &wait);
  std::copy(st.data(), st.data() + n, dst);
}

// The band factor (dpbtrf 'L': AB(1 + i − j, j) = C(i, j)) written into the
// profile file as L(j, r) = C(j, r) / C(r, r) at (r, j), D(j) = C(j, j)².
void write_factor(int64_t* lua, const std::vector<double>& ab, int64_t kd) {
  const int64_t n = lua[lua::NUMEQ], numseg = lua[lua::NUMSEG], lenrlu = lua[lua::LENRLU];
  const int64_t ld = kd + 1, step = lua[lua::IJSTEP];
  const SegTable lay = segtab_layout(n, numseg, fmt::PROFILE, sym::SYMMETRIC, false);
  std::vector<int64_t> t(static_cast<size_t>(lua[lua::LENTAB]));
  {
    std::vector<double> w(t.size());
    get(lua[lua::TUNIT], 1, w.data(), int64_t(t.size()));
    std::copy_n(reinterpret_cast<const int64_t*>(w.data()), t.size(), t.begin());
  }
  const int64_t lu = lua[lua::LUNIT];
  const bool in_memory = fil_at(fil::MEMKIND, int(lu)) < 0;
  const int64_t shift = in_memory ? fil_at(fil::BASE, int(lu)) - 1 : 0;
  std::vector<double> rec(static_cast<size_t>(lenrlu));
  for (int64_t s = 1; s <= numseg; ++s) {
    std::fill(rec.begin(), rec.end(), 0.0);
    const int64_t k1 = s == 1 ? 1 : t[size_t(lay.seglst - 1 + s - 2)] + 1;
    const int64_t k2 = t[size_t(lay.seglst - 1 + s - 1)];
    for (int64_t j = k1; j <= k2; ++j) {
      const int64_t cp = t[size_t(lay.cp - 1 + j - 1)] - shift;
      for (int64_t r = t[size_t(j - 1)]; r < j; ++r)
        rec[size_t(cp + r * step - 1)] = ab[size_t(j - r + (r - 1) * ld)] / ab[size_t((r - 1) * ld)];
    }
    put(lu, (s - 1) * lenrlu + 1, rec.data(), lenrlu);
  }
  // The whole record of {D}, as the factorization writes it.
  std::vector<double> dinv(static_cast<size_t>(lua[lua::LENDIA]), 0.0);
  for (int64_t j = 0; j < n; ++j) dinv[size_t(j)] = 1.0 / (ab[size_t(j * ld)] * ab[size_t(j * ld)]);
  put(lua[lua::DUNIT], 1, dinv.data(), lua[lua::LENDIA]);
  lua[lua::NEWSEG] = numseg + 1;
}

struct Timing {
  double zyk, lapack, alone, residual;
  int threads;
};

// dpbtrs of the NV vectors B (a copy) on THREADS threads: its seconds.
double lapack_solve(const std::vector<double>& ab, const std::vector<double>& b, int64_t n, int64_t kd,
                    int64_t nv, int threads) {
  const int ni = int(n), kdi = int(kd), ldi = int(kd + 1), nrhs = int(nv);
  int info = 0;
  std::vector<double> w = b;
  openblas_set_num_threads(threads);
  const double s = timed([&] { dpbtrs_("L", &ni, &kdi, &nrhs, ab.data(), &ldi, w.data(), &ni, &info, 1); });
  openblas_set_num_threads(1);
  zyk_bench::let_peer_threads_park();
  return s;
}

Timing run(const std::vector<double>& a, const std::vector<double>& ab, int64_t n, int64_t kd,
           int64_t nv, bool in_core, int cores, int rounds, double flops) {
  std::mt19937_64 g(11 + uint64_t(nv));
  std::uniform_real_distribution<double> uni(-1, 1);
  const int64_t ld = kd + 1;
  ipar(P::MFMAT) = fmt::PROFILE;
  ipar(P::INSIDE) = 1;
  ipar(P::INCORE) = in_core ? 1 : 0;
  ipar(P::LENSDF) = in_core ? 0 : std::max<int64_t>(n * (kd + 1) / 64, 4 * (kd + 1) * (kd + 1));
  // The segments of the file on disk: about 64, so that an eighth holds 8.
  int64_t lua[lua::WORDS] = {}, lub[lux::WORDS] = {}, lx[lux::WORDS] = {};
  std::vector<int64_t> low(static_cast<size_t>(n));
  for (int64_t j = 1; j <= n; ++j) low[size_t(j - 1)] = std::max<int64_t>(1, j - kd);
  rsdi_(low.data(), &n, "PBENCH", lua, 6);
  ipar(P::LENSDF) = 0;
  write_factor(lua, ab, kd);
  const int64_t nt = 1;
  zykov_(&n, &nt, &nv, "PBENCB", lub, 6);
  zykov_(&n, &nt, &nv, "PBENCX", lx, 6);
  ipar(P::INCORE) = 0;
  std::vector<double> b(static_cast<size_t>(n * nv));
  for (auto& x : b) x = uni(g);
  for (int64_t v = 0; v < nv; ++v) put(lub[lux::UNIT], v * lub[lux::LENREC] + 1, &b[size_t(v * n)], n);
  const int64_t iopt = 0;
  Timing t{};
  // dpbtrs alone (no library call open), then the rounds.
  const zyk_bench::ThreadScan scan =
      zyk_bench::scan_peer_threads([&](int th) { return lapack_solve(ab, b, n, kd, nv, th); }, cores, 3);
  zyk_bench::print_scan(nv == 1 ? "dpbtrs NV=1" : "dpbtrs NV=64", flops * 1e-9, "GFLOP/s", scan);
  t.threads = scan.best;
  t.alone = scan.seconds;
  std::vector<double> lib, peer;
  {
    // Out of core: the pool held but about an eighth of the factor.
    double* pb = reinterpret_cast<double*>(zykmem_[mem::RBASE]);
    int64_t held = 0, ioff = 0;
    if (!in_core) {
      // Room for an eighth of the factor beside the vectors and the
      // solve's tables.
      held = zyk__maxreg_() - n * ld / 8 - nv * n - 4 * lua[lua::LENRLU] - 4 * n - (1 << 16);
      if (held > 0) zykrmg_(pb, &ioff, &held);
    }
    for (int r = 0; r < rounds; ++r) {
      if (r % 2 == 0) peer.push_back(lapack_solve(ab, b, n, kd, nv, scan.best));
      lib.push_back(timed([&] {
        lx[lux::STATUS] = 0;
        rsds_(lua, lub, lx, &nv, &iopt);
      }));
      if (r % 2 == 1) peer.push_back(lapack_solve(ab, b, n, kd, nv, scan.best));
    }
    if (held > 0) zykrmr_(pb, &ioff, &held);
  }
  t.zyk = median(lib);
  t.lapack = median(peer);
  std::vector<double> x(static_cast<size_t>(n));
  get(lx[lux::UNIT], 1, x.data(), n);
  double r = 0, bn = 0;
  for (int64_t i = 0; i < n; ++i) {
    double s = -b[size_t(i)];
    for (int64_t j = std::max<int64_t>(0, i - kd); j <= std::min(n - 1, i + kd); ++j)
      s += a[size_t(std::abs(i - j) + std::min(i, j) * ld)] * x[size_t(j)];
    r += s * s;
    bn += b[size_t(i)] * b[size_t(i)];
  }
  t.residual = std::sqrt(r / bn);
  zykcv_(lub);
  zykcv_(lx);
  zykcm_(lua);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  zyk_bench::Args args(argc, argv, "[N [KD [P [ROUNDS]]]]");
  const int64_t n = args.number(50000);
  const int64_t kd = args.number(200, 0);
  const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
  const int threads = int(args.number(cores, 1, 256));
  const int rounds = int(args.number(5, 1, INT32_MAX));
  args.done();
  const zyk_bench::LoadWatch load_watch;
  zyk_bench::blas_at_default_wait_policy(argv);
  // The out-of-core file on local disk, in a directory of the run's own.
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/zyk_psol_XXXXXX";
  if (!mkdtemp(dir.data())) {
    std::perror("mkdtemp");
    return 2;
  }
  setenv("ZYKDISK", dir.c_str(), 1);
  const double load0 = zyk_bench::load_average();
  int64_t table[15];
  for (int64_t& e : table) e = reinterpret_cast<int64_t>(&unused_routine);
  int64_t libflg = 0;
  zyk__zykcso_(&libflg, table);
  const int64_t start = 0;
  zyk__zykini_(&start, &libflg);
  const int64_t ld = kd + 1;
  int64_t maxmd = 3 * n * ld + 80 * n + (1 << 24), maxcpu = threads;
  zykist_("MAXMD", &maxmd, 5);
  zykist_("MAXCPU", &maxcpu, 6);
  ipar(P::IPRI) = ipar(P::IPRS) = 0;

  // A banded SPD matrix in LAPACK band storage, then its factor.
  std::mt19937_64 g(3);
  std::uniform_real_distribution<double> uni(-1, 1);
  std::vector<double> a(static_cast<size_t>(n * ld));
  for (int64_t j = 0; j < n; ++j) {
    a[size_t(j * ld)] = 2.0 * double(kd) + 1.0;
    for (int64_t i = 1; i < ld; ++i) a[size_t(i + j * ld)] = j + i < n ? uni(g) : 0.0;
  }
  std::vector<double> ab = a;
  openblas_set_num_threads(threads);
  const int ni = int(n), kdi = int(kd), ldi = int(ld);
  int info = 0;
  dpbtrf_("L", &ni, &kdi, ab.data(), &ldi, &info, 1);
  openblas_set_num_threads(1);
  if (info != 0) {
    std::printf("dpbtrf failed: %d\n", info);
    return 1;
  }
  const double entries = double(n) * double(kd) - double(kd) * double(kd + 1) / 2.0;
  std::printf("profile solve, n = %lld, half-bandwidth %lld, %d tasks, %d rounds; load average at the start %.2f\n",
              static_cast<long long>(n), static_cast<long long>(kd), threads, rounds, load0);
  for (const bool in_core : {true, false})
    for (const int64_t nv : {1, 64}) {
      const double flops = 4.0 * entries * double(nv);
      const Timing t = run(a, ab, n, kd, nv, in_core, cores, rounds, flops);
      std::printf(
          "%-11s NV=%2lld: rsds_ %.4f s (%.2f GFLOP/s), dpbtrs on %d threads %.4f s (%.2f GFLOP/s), "
          "time ratio %.2f, residual %.1e\n",
          in_core ? "in core" : "out of core", static_cast<long long>(nv), t.zyk, flops / t.zyk * 1e-9,
          t.threads, t.lapack, flops / t.lapack * 1e-9, t.zyk / t.lapack, t.residual);
      zyk_bench::print_peer("dpbtrs", flops * 1e-9, "GFLOP/s", t.lapack, t.alone);
    }
  std::printf("load average at the end %.2f\n", zyk_bench::load_average());
  zykend_();
  rmdir(dir.c_str());
  return 0;
}
