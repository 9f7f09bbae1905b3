// The profile assemble-and-factor rsdaf_ of a banded SPD matrix, the matrix
// delivered by a registered block routine, against LAPACK dpbtrf on the same
// matrix in the same run, at its full speed: the OpenMP build of OpenBLAS as
// it runs in a program of its own (nothing changes its wait policy), on its
// fastest thread count, found by timing it alone on 1, 2, 3, 4, 6, ... up to
// all cores with the library idle (the band factor's steps are small: it is
// not fastest on every core). The library:
// (a) in core: the profile file in library memory (INCORE 1), on all CPU
//     tasks and on TASKS2 of them (MAXCPU lowered for that call, the other
//     workers parked), for the scaling;
// (b) out of core: the file on local disk (ZYKDISK under $TMPDIR or /tmp),
//     IOSYNC 0, the largest free region cut so that the record pool holds
//     about an eighth of the factor, all tasks.
// GFLOP/s at n·k·(k + 3) (the band Cholesky count, k the half-bandwidth),
// the library's time including the assembly through the routine (the
// assembly's own share, the builder's wall time from the routine table, is
// printed beside it: dpbtrf is handed its band ready); ratios are speeds:
// library / dpbtrf, out of core / in core, all tasks / TASKS2 tasks. The
// pivots of the in-core factor are checked against the squares of dpbtrf's
// diagonal. ROUNDS rounds of the library's calls and dpbtrf (first in the
// even rounds, last in the odd ones), so that a change of the machine's load
// reaches all alike; each round's figures, the medians, dpbtrf's rate in
// the rounds beside its rate alone (a warning when they differ by more than
// 10 %), and the load average at the start and the end.
//
//   profile_factor_bench [N [K [INSIDE [NEQBLK [LENSDF [ROUNDS [TASKS2 [ISYNC [IPOLLD]]]]]]]]]
//     default 200000 400 1 0 0 3 4 0 0 (NEQBLK 0: the library's block size;
//     LENSDF 0: its segment length; TASKS2 0: no scaling call; ISYNC 1 the
//     workers spin between tasks, IPOLLD 1 the tasks poll for the blocks
//     they wait for instead of sleeping on them)
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_start.hpp"
#include "bench/peer_check.hpp"
#include "bench/peer_threads.hpp"
#include "exec/calls/timers.hpp"
#include "exec/memory/memory_calls.hpp"
#include "exec/memory/pool.hpp"
#include "factor/assemble_factor.hpp"
#include "files/file_calls.hpp"
#include "zykdat.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"
#include "zyknamc.hpp"
#include "zyklua.hpp"

extern "C" {
void dpbtrf_(const char* uplo, const int* n, const int* kd, double* ab, const int* ldab, int* info, size_t);
void openblas_set_num_threads(int);
}

namespace {

using namespace zyk;

int64_t g_k = 400;

using zyk_bench::since;

// A(r, c) of the band, r ≠ c: a hash in [-1, 1]; the diagonal 2k + 2, so
// that the matrix is diagonally dominant and positive definite.
double offdiag(int64_t r, int64_t c) {
  uint64_t h = uint64_t(std::min(r, c)) * 0x9E3779B97F4A7C15ull ^ uint64_t(std::max(r, c)) * 0xC2B2AE3D27D4EB4Full;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  return double(h % 2000001) / 1000000.0 - 1.0;
}
double diag() { return 2.0 * double(g_k) + 2.0; }

// [L] requests: line s holds a(o, s); the diagonal when the request reaches it.
void lower_routine(double* a, double* d, const int64_t* first, const int64_t* cp, const int64_t* j1,
                   const int64_t* j2, const int64_t* i1, const int64_t* i2, const int64_t* step) {
  for (int64_t s = *j1; s <= *j2; ++s) {
    for (int64_t o = std::max(first[s - 1], *i1); o <= std::min(s - 1, *i2); ++o)
      a[cp[s - 1] + *step * o] = offdiag(o, s);
    if (*i1 <= s && s <= *i2) d[s - 1] = diag();
  }
}
void unused_routine() {}

using List = std::array<int64_t, lua::WORDS>;

bool open_matrix(int64_t n, const char* name, List& a, int64_t inside, int64_t neqblk) {
  std::vector<int64_t> first(static_cast<size_t>(n));
  for (int64_t j = 1; j <= n; ++j) first[size_t(j - 1)] = std::max<int64_t>(1, j - g_k);
  ipar(P::NERROR) = 0;
  ipar(P::MFMAT) = fmt::PROFILE;
  ipar(P::INSIDE) = inside;
  ipar(P::NEQBLK) = neqblk;
  rsdi_(first.data(), &n, name, a.data(), std::strlen(name));
  return ipar(P::NERROR) == 0;
}

struct Run {
  double seconds = -1, iowait = 0, assembly = 0;
  std::vector<double> pivots;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// The builder's wall seconds so far, from the routine table (0 when LOGTIM
// does not time internal routines).
double assembly_so_far() { return zykdr8_[dr8::TIME_WALL + rid::rscdat]; }

// Seconds of one rsdaf_ of the file (its I/O wait and its assembly's
// share), -1 on an error.
double factor_seconds(List& a, double* iowait, double* assembly) {
  List none{};
  std::array<int64_t, 10> x{}, xo{};
  const int64_t zero = 0;
  const double coef[2] = {0.0, 0.0};
  ipar(P::NERROR) = 0;
  double c0 = 0, w0 = 0, io0 = 0, c1 = 0, w1 = 0, io1 = 0;
  zyktim_(&c0, &w0, &io0);
  const double a0 = assembly_so_far();
  const auto t0 = std::chrono::steady_clock::now();
  rsdaf_(none.data(), coef, &zero, none.data(), &zero, none.data(), a.data(), x.data(), xo.data(), &zero);
  const double s = since(t0);
  *assembly = assembly_so_far() - a0;
  zyktim_(&c1, &w1, &io1);
  *iowait = io1 - io0;
  if (ipar(P::NERROR) != 0) {
    std::printf("  rsdaf_ failed: NERROR %lld\n", (long long)ipar(P::NERROR));
    return -1;
  }
  return s;
}

// The in-core call on TASKS tasks (MAXCPU lowered for the call only).
Run in_core(int64_t n, int64_t inside, int64_t neqblk, int64_t tasks, bool first) {
  Run r;
  List lua{};
  ipar(P::INCORE) = 1;
  if (!open_matrix(n, "PFBM", lua, inside, neqblk)) {
    std::printf("  no room for the in-core file (NERROR %lld)\n", (long long)ipar(P::NERROR));
    return r;
  }
  ipar(P::INCORE) = 0;
  double io = 0;
  const int64_t all = ipar(P::MAXCPU);
  ipar(P::MAXCPU) = tasks;
  const double s = factor_seconds(lua, &io, &r.assembly);
  ipar(P::MAXCPU) = all;
  if (s > 0) {
    r.seconds = s;
    const double* d = reinterpret_cast<double*>(pool_word(files::memory_base(lua[lua::DUNIT])));
    r.pivots.assign(d, d + n);
    for (double& p : r.pivots) p = 1.0 / p;
  }
  if (first)
    std::printf("  in core: %lld segment(s), INSIDE %lld, NEQBLK %lld, factor %.0f MB\n",
                (long long)lua[lua::NUMSEG], (long long)lua[lua::INSIDE], (long long)lua[lua::NEQBLK],
                8e-6 * double(lua[lua::LENRLU]) * double(lua[lua::NUMRLU]));
  zykcm_(lua.data());
  ipar(P::INCORE) = 0;
  return r;
}

Run out_of_core(int64_t n, int64_t inside, int64_t neqblk, double* share, bool first) {
  Run r;
  List lua{};
  if (!open_matrix(n, "PFBD", lua, inside, neqblk)) {
    std::printf("  could not make the disk file (NERROR %lld)\n", (long long)ipar(P::NERROR));
    return r;
  }
  const int64_t lenrlu = lua[lua::LENRLU], fw = lenrlu * lua[lua::NUMRLU];
  const int64_t other = 8 * n + (int64_t(1) << 20);
  const int64_t buffers = std::max(fw / 8, 4 * (lenrlu + 6));
  int64_t c1 = 1, c2 = 0;
  const int64_t take = zyk__maxreg_() - buffers - other, limit = 0, namelen = 3;
  if (take > 0) zyk__getrmd_(&take, &c1, &c2, &limit, "CUT", &namelen);
  *share = double(std::min(zyk__maxreg_() - other, fw)) / double(fw);
  ipar(P::IOSYNC) = 0;
  double io = 0;
  const double s = factor_seconds(lua, &io, &r.assembly);
  if (c2 >= c1) zyk__retrmd_(&c1, &c2);
  if (s > 0) {
    r.seconds = s;
    r.iowait = io;
  }
  if (first)
    std::printf("  out of core: %lld segments of %.1f MB, pool %.2f of the factor, IOTYPE %lld (%s)\n",
                (long long)lua[lua::NUMSEG], 8e-6 * double(lenrlu), *share,
                (long long)ipar(P::IOTYPE), ipar(P::IOTYPE) == 2 ? "direct I/O" : "through the page cache");
  zykcm_(lua.data());
  return r;
}

// dpbtrf on THREADS threads on the lower band: seconds (the band filled
// outside them); its pivots d_j = l_jj² when PIVOTS is given.
double peer(int64_t n, std::vector<double>* pivots, int threads) {
  const int ni = int(n), kd = int(g_k), ldab = kd + 1;
  std::vector<double> ab(size_t(ldab) * size_t(n));
  for (int64_t j = 1; j <= n; ++j) {
    double* col = ab.data() + size_t(ldab) * size_t(j - 1);
    col[0] = diag();
    for (int64_t i = j + 1; i <= std::min(n, j + g_k); ++i) col[i - j] = offdiag(j, i);
  }
  openblas_set_num_threads(threads);
  int info = 0;
  const char lo = 'L';
  const auto t0 = std::chrono::steady_clock::now();
  dpbtrf_(&lo, &ni, &kd, ab.data(), &ldab, &info, 1);
  const double seconds = since(t0);
  openblas_set_num_threads(1);
  zyk_bench::let_peer_threads_park();
  if (info != 0) std::printf("  dpbtrf info %d\n", info);
  if (!pivots) return seconds;
  pivots->resize(size_t(n));
  for (int64_t j = 0; j < n; ++j) {
    const double c = ab[size_t(ldab) * size_t(j)];
    (*pivots)[size_t(j)] = c * c;
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  zyk_bench::Args args(argc, argv, "[N [K [INSIDE [NEQBLK [LENSDF [ROUNDS [TASKS2 [ISYNC [IPOLLD]]]]]]]]]");
  const int64_t n = args.number(200000);
  g_k = args.number(400, 0);
  const int64_t inside = args.number(1, std::numeric_limits<int64_t>::min());
  const int64_t neqblk = args.number(0, std::numeric_limits<int64_t>::min());
  const int64_t lensdf = args.number(0, 0);
  const int64_t rounds = args.number(3);
  const int64_t tasks2_asked = args.number(4, 0);
  int64_t isync = args.number(0, 0, 1), ipolld = args.number(0, 0, 1);
  args.done();
  const zyk_bench::LoadWatch load_watch;
  zyk_bench::blas_at_default_wait_policy(argv);
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/zyk_pfac_XXXXXX";
  if (!mkdtemp(dir.data())) {
    std::perror("mkdtemp");
    return 2;
  }
  setenv("ZYKDISK", dir.c_str(), 1);
  const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
  const int64_t tasks2 = std::min<int64_t>(tasks2_asked, cores);
  const double load0 = zyk_bench::load_average();

  int64_t table[15];
  for (int64_t& e : table) e = reinterpret_cast<int64_t>(&unused_routine);
  table[0] = reinterpret_cast<int64_t>(&lower_routine);
  int64_t libflg = 0;
  zyk__zykcso_(&libflg, table);
  const int64_t start = 0;
  zyk__zykini_(&start, &libflg);
  int64_t maxmd = int64_t(2.5 * double(n) * double(g_k + 1)) + (int64_t(1) << 24), maxcpu = cores;
  zykist_("MAXMD", &maxmd, 5);
  zykist_("MAXCPU", &maxcpu, 6);
  zykist_("ISYNC", &isync, 5);
  zykist_("IPOLLD", &ipolld, 6);
  ipar(P::IPRI) = ipar(P::IPRS) = ipar(P::IPRF) = ipar(P::IPRA) = 0;
  ipar(P::IERROR) = 1;
  ipar(P::MDATAU) = 2;
  ipar(P::LOWASM) = 1;
  ipar(P::IREST) = 0;
  ipar(P::LENSDF) = lensdf;
  const double flops = double(n) * double(g_k) * double(g_k + 3);
  const auto rate = [&](double s) { return flops / s * 1e-9; };
  std::printf("profile assemble-and-factor of a banded SPD matrix, n = %lld, half-bandwidth %lld, "
              "INSIDE %lld, NEQBLK %lld, LENSDF %lld, %d tasks (and %lld), ISYNC %lld, IPOLLD %lld; load average "
              "at the start %.2f\n",
              (long long)n, (long long)g_k, (long long)inside, (long long)neqblk, (long long)lensdf, cores,
              (long long)tasks2, (long long)ipar(P::ISYNC), (long long)ipar(P::IPOLLD), load0);
  // dpbtrf alone, the library idle (its workers parked on their semaphores).
  const zyk_bench::ThreadScan scan =
      zyk_bench::scan_peer_threads([&](int t) { return peer(n, nullptr, t); }, cores);
  zyk_bench::print_scan("dpbtrf", flops * 1e-9, "GFLOP/s", scan);
  const int best = scan.best;
  double share = 0;
  std::vector<double> tin, tin2, tout, tpeer, waits, ratio, scaling, asm_in, asm_out;
  for (int64_t round = 1; round <= rounds; ++round) {
    std::vector<double> want;
    double ps = 0;
    if (round % 2 == 0) ps = peer(n, &want, best);
    const Run in = in_core(n, inside, neqblk, cores, round == 1);
    const Run in2 = tasks2 > 0 ? in_core(n, inside, neqblk, tasks2, false) : Run{};
    const Run out = out_of_core(n, inside, neqblk, &share, round == 1);
    if (round == 1) zyk_bench::print_idle_cpu("the out-of-core call");
    if (round % 2 == 1) ps = peer(n, &want, best);
    if (!in.pivots.empty() && round == 1) {
      double worst = 0;
      for (int64_t j = 0; j < n; ++j)
        worst = std::max(worst, std::abs(in.pivots[size_t(j)] - want[size_t(j)]) / want[size_t(j)]);
      std::printf("  pivots against dpbtrf's: largest relative difference %.1e\n", worst);
    }
    if (in.seconds <= 0 || out.seconds <= 0 || (tasks2 > 0 && in2.seconds <= 0)) break;
    std::printf("  round %lld: in core %.3f s (%.2f GFLOP/s, assembly %.3f s)", (long long)round, in.seconds,
                rate(in.seconds), in.assembly);
    if (tasks2 > 0) std::printf(", on %lld tasks %.3f s (%.2f)", (long long)tasks2, in2.seconds, rate(in2.seconds));
    std::printf(", out of core %.3f s (%.2f), dpbtrf %.3f s (%.2f); out / in %.2f, I/O wait %.3f s\n",
                out.seconds, rate(out.seconds), ps, rate(ps), in.seconds / out.seconds, out.iowait);
    tin.push_back(in.seconds);
    tout.push_back(out.seconds);
    tpeer.push_back(ps);
    waits.push_back(out.iowait);
    ratio.push_back(in.seconds / out.seconds);
    asm_in.push_back(in.assembly);
    asm_out.push_back(out.assembly);
    if (tasks2 > 0) {
      tin2.push_back(in2.seconds);
      scaling.push_back(in2.seconds / in.seconds);
    }
  }
  if (!tin.empty()) {
    const double si = median(tin), so = median(tout), sp = median(tpeer), ai = median(asm_in);
    std::printf("  medians of %zu rounds:        %9s %9s   (speeds)\n", tin.size(), "seconds", "GFLOP/s");
    std::printf("  %-32s %9.3f %9.2f   library / dpbtrf %.2f; without the assembly (%.3f s) %.2f\n",
                "rsdaf_ in core", si, rate(si), sp / si, ai, si > ai ? sp / (si - ai) : 0.0);
    if (!tin2.empty()) {
      char label[48];
      std::snprintf(label, sizeof label, "rsdaf_ in core on %lld tasks", (long long)tasks2);
      std::printf("  %-32s %9.3f %9.2f   %d tasks / %lld tasks %.2f\n", label, median(tin2), rate(median(tin2)),
                  cores, (long long)tasks2, median(scaling));
    }
    std::printf("  %-32s %9.3f %9.2f   library / dpbtrf %.2f, out / in %.2f, I/O wait %.3f s, assembly %.3f s\n",
                "rsdaf_ out of core", so, rate(so), sp / so, median(ratio), median(waits), median(asm_out));
    char label[48];
    std::snprintf(label, sizeof label, "dpbtrf on %d threads", best);
    std::printf("  %-32s %9.3f %9.2f\n", label, sp, rate(sp));
    zyk_bench::print_peer(label, flops * 1e-9, "GFLOP/s", sp, scan.seconds);
  }
  std::printf("  load average at the end %.2f\n", zyk_bench::load_average());
  zykend_();
  rmdir(dir.c_str());
  return 0;
}
