// The in-core block solve (rsds_, rnds_) against LAPACK dpotrs / dgetrs on the
// LAPACK factor of the same matrix: n = 8000 (or the first argument), NV = 1
// and 32, the factor written into a block file held in memory, the library on
// MAXCPU tasks (default: the processors) and OpenBLAS on as many threads for
// its own call. Five rounds alternate the library and LAPACK (LAPACK first
// in every other round); prints the medians, the time ratio library /
// LAPACK and the load average. LAPACK is also timed alone (the library idle)
// before the rounds; both of its rates are printed, with a warning when
// they differ by more than 10 %.
//
//   block_solve_bench [N [P]]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "bench/bench_start.hpp"
#include "bench/peer_check.hpp"
#include "exec/memory/pool.hpp"
#include "files/file_calls.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"
#include "zyklua.hpp"
#include "zyklux.hpp"

extern "C" {
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, size_t);
void dpotrs_(const char* uplo, const int* n, const int* nrhs, const double* a, const int* lda,
             double* b, const int* ldb, int* info, size_t);
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda,
             const int* ipiv, double* b, const int* ldb, int* info, size_t);
void openblas_set_num_threads(int);
}

namespace {

using namespace zyk;

void unused_routine() {}

double* pool_at(int64_t off) { return reinterpret_cast<double*>(pool_word(off)); }

// Position of F(i, j) of a block in a record of the file's layout.
int64_t record_index(int64_t i, int64_t j, const int64_t* lua) {
  const int64_t ld = lua[lua::NEQBIO], ij = lua[lua::IJSTEP], p = lua[lua::NEQBLK];
  if (ij == 1) return i + j * ld;
  if (ij == ld) return j + i * ld;
  return (j / p) * p * ld + i * p + j % p;
}

// The factor into the in-memory file: [L] block (t, s) F(i, j) = L(j, i),
// [U] U(i, j); L is unit lower (column-major, n × n), U upper.
void write_blocks(int64_t* lua, const std::vector<double>& l, const std::vector<double>* u,
                  const std::vector<double>& dinv, bool reciprocal_u) {
  const int64_t n = lua[lua::NUMEQ], lenrlu = lua[lua::LENRLU];
  const int64_t numseg = lua[lua::NUMSEG];
  const int64_t* tab = reinterpret_cast<int64_t*>(pool_word(files::memory_base(lua[lua::TUNIT])));
  const SegTable lay = segtab_layout(n, numseg, lua[lua::MFMAT], lua[lua::ISYM], false);
  const auto last = [&](int64_t s) { return tab[lay.seglst - 1 + s - 1]; };
  const auto first = [&](int64_t s) { return s == 1 ? 1 : last(s - 1) + 1; };
  for (int part = 0; part < (u ? 2 : 1); ++part) {
    double* base = pool_at(files::memory_base(lua[part ? lua::UUNIT : lua::LUNIT]));
    for (int64_t s = 1; s <= numseg; ++s)
      for (int64_t t = tab[lay.segfst - 1 + s - 1]; t <= s; ++t) {
        double* rec = base + (tab[lay.segrec - 1 + s - 1] + t - 1) * lenrlu;
        for (int64_t j = first(s); j <= last(s); ++j)
          for (int64_t i = first(t); i <= last(t); ++i) {
            double v = 0;
            if (i < j)
              v = part ? (*u)[size_t(i - 1 + (j - 1) * n)] : l[size_t(j - 1 + (i - 1) * n)];
            if (i == j && part) {
              v = (*u)[size_t(i - 1 + (i - 1) * n)];
              if (reciprocal_u) v = 1.0 / v;
            }
            rec[record_index(i - first(t), j - first(s), lua)] = v;
          }
      }
  }
  std::copy(dinv.begin(), dinv.end(), pool_at(files::memory_base(lua[lua::DUNIT])));
  lua[lua::NEWSEG] = numseg + 1;
}

struct Timing {
  double zyk, lapack, alone;
};

Timing run(bool nonsym, int64_t n, int64_t nv, int threads) {
  std::mt19937_64 g(7);
  std::uniform_real_distribution<double> uni(-1, 1);
  const int ni = int(n);
  std::vector<double> a(size_t(n * n));
  for (int64_t j = 0; j < n; ++j)
    for (int64_t i = 0; i <= j; ++i) {
      const double v = uni(g);
      a[size_t(i + j * n)] = v;
      a[size_t(j + i * n)] = nonsym ? uni(g) : v;
    }
  // Diagonally dominant: no interchanges under partial pivoting.
  for (int64_t j = 0; j < n; ++j) a[size_t(j + j * n)] += double(n);
  std::vector<double> f = a, l(static_cast<size_t>(n * n), 0.0), u, dinv(static_cast<size_t>(n));
  std::vector<int> ipiv(static_cast<size_t>(n));
  int info = 0;
  if (nonsym) {
    dgetrf_(&ni, &ni, f.data(), &ni, ipiv.data(), &info);
    for (int64_t k = 0; k < n; ++k)
      if (ipiv[size_t(k)] != k + 1) std::printf("interchange at %lld\n", static_cast<long long>(k));
    u.assign(size_t(n * n), 0.0);
    for (int64_t j = 0; j < n; ++j) {
      l[size_t(j + j * n)] = 1;
      for (int64_t i = 0; i < n; ++i) (i > j ? l : u)[size_t(i + j * n)] = f[size_t(i + j * n)];
      dinv[size_t(j)] = 1.0 / f[size_t(j + j * n)];
    }
  } else {
    dpotrf_("L", &ni, f.data(), &ni, &info, 1);
    // A = C·Cᵀ = L·D·Lᵀ with L = C·diag(1/c_jj), D = diag(c_jj²).
    for (int64_t j = 0; j < n; ++j) {
      const double c = f[size_t(j + j * n)];
      dinv[size_t(j)] = 1.0 / (c * c);
      for (int64_t i = j; i < n; ++i) l[size_t(i + j * n)] = f[size_t(i + j * n)] / c;
    }
  }

  ipar(P::MFMAT) = fmt::BLOCK;
  ipar(P::INCORE) = 1;
  int64_t lua[lua::WORDS] = {}, lub[lux::WORDS] = {}, lx[lux::WORDS] = {};
  const int64_t full = -1, nt = 1;
  (nonsym ? rndi_ : rsdi_)(&full, &n, "BENCHM", lua, 6);
  write_blocks(lua, l, nonsym ? &u : nullptr, dinv, nonsym && lua[lua::NEQBLK] == 4);
  zykov_(&n, &nt, &nv, "BENCHB", lub, 6);
  zykov_(&n, &nt, &nv, "BENCHX", lx, 6);
  ipar(P::INCORE) = 0;
  std::vector<double> b(size_t(n * nv));
  for (auto& x : b) x = uni(g);
  double* bp = pool_at(files::memory_base(lub[lux::UNIT]));
  for (int64_t v = 0; v < nv; ++v)
    std::copy(b.begin() + v * n, b.begin() + (v + 1) * n, bp + v * lub[lux::LENREC]);
  const int64_t iopt = 0;
  const auto library = [&] {
    return zyk_bench::timed_seconds([&] { (nonsym ? rnds_ : rsds_)(lua, lub, lx, &nv, &iopt); });
  };
  library();
  // The check of the first solution against A.
  const double* x = pool_at(files::memory_base(lx[lux::UNIT]));
  double r = 0, bn = 0;
  for (int64_t i = 0; i < n; ++i) {
    double s = -b[size_t(i)];
    for (int64_t j = 0; j < n; ++j) s += a[size_t(i + j * n)] * x[j];
    r += s * s;
    bn += b[size_t(i)] * b[size_t(i)];
  }
  std::printf("  residual %.2e, NEQBIO %lld, NEQBLK %lld, IJSTEP %lld\n", std::sqrt(r / bn),
              static_cast<long long>(lua[lua::NEQBIO]), static_cast<long long>(lua[lua::NEQBLK]),
              static_cast<long long>(lua[lua::IJSTEP]));
  const int nrhs = int(nv);
  const auto lapack = [&] {
    std::vector<double> w = b;
    openblas_set_num_threads(threads);
    const double s = zyk_bench::timed_seconds([&] {
      if (nonsym)
        dgetrs_("N", &ni, &nrhs, f.data(), &ni, ipiv.data(), w.data(), &ni, &info, 1);
      else
        dpotrs_("L", &ni, &nrhs, f.data(), &ni, w.data(), &ni, &info, 1);
    });
    openblas_set_num_threads(1);
    zyk_bench::let_peer_threads_park();
    return s;
  };
  Timing t{};
  t.alone = zyk_bench::peer_alone(lapack, 3);
  std::vector<double> zs, ls;
  for (int r = 0; r < 5; ++r) {
    // Which goes first alternates, so that neither always follows the other.
    if (r % 2 == 1) ls.push_back(lapack());
    zs.push_back(library());
    if (r % 2 == 0) ls.push_back(lapack());
  }
  t.zyk = zyk_bench::median(zs);
  t.lapack = zyk_bench::median(ls);
  zykcv_(lub);
  zykcv_(lx);
  zykcm_(lua);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  zyk_bench::Args args(argc, argv, "[N [P]]");
  const int64_t n = args.number(8000);
  const int threads = int(args.number(std::max(1u, std::thread::hardware_concurrency()), 1, 256));
  args.done();
  const zyk_bench::LoadWatch load_watch;
  zyk_bench::blas_at_default_wait_policy(argv);
  int64_t table[15];
  for (int64_t& e : table) e = reinterpret_cast<int64_t>(&unused_routine);
  int64_t libflg = 0;
  zyk__zykcso_(&libflg, table);
  const int64_t start = 0;
  zyk__zykini_(&start, &libflg);
  int64_t maxmd = 3 * n * n + (1 << 24), maxcpu = threads;
  zykist_("MAXMD", &maxmd, 5);
  zykist_("MAXCPU", &maxcpu, 6);
  ipar(P::IPRI) = ipar(P::IPRS) = 0;
  std::printf("in-core block solve, n = %lld, %d tasks (LAPACK on %d threads)\n",
              static_cast<long long>(n), threads, threads);
  for (const bool nonsym : {false, true})
    for (const int64_t nv : {1, 32}) {
      const double load = zyk_bench::load_average();
      const Timing t = run(nonsym, n, nv, threads);
      const char* peer = nonsym ? "dgetrs" : "dpotrs";
      std::printf("%s NV=%2lld: library %.4f s, %s %.4f s, ratio %.2f (medians of 5 rounds, load average %.1f)\n",
                  nonsym ? "rnds_" : "rsds_", static_cast<long long>(nv), t.zyk, peer, t.lapack,
                  t.zyk / t.lapack, load);
      // Forward and back substitution: 2·n² operations per vector (rn), the
      // same with the diagonal scaling (rs).
      zyk_bench::print_peer(peer, 2e-9 * double(n) * double(n) * double(nv), "GFLOP/s", t.lapack, t.alone);
    }
  zykend_();
  return 0;
}
