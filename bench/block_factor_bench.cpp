// The block assemble-and-factor (rsdaf_, chdaf_, csdaf_, rndaf_) of a full
// matrix on all CPU tasks, the matrix delivered by registered block routines
// from a dense copy, against LAPACK of OpenBLAS on the same matrix in the
// same run (OpenBLAS on all cores for those calls only, at its full speed,
// the library's workers parked on their semaphores meanwhile):
//   rs: dpotrf and dsytrf    ch: zpotrf and zhetrf
//   cs: zsytrf               rn: dgetrf
// (a) in core: the file in library memory (INCORE 1), the library's own
//     blocking;
// (b) in core at the blocking of (c);
// (c) out of core: the file on local disk (ZYKDISK under $TMPDIR or /tmp),
//     IOSYNC 0, the pool cut so that the record buffers hold an eighth of
//     the factor. The pool keeps at least six blocks (five with the two
//     units of rn), so the file gets the fewest block columns whose eighth
//     still holds them: ten for rs, ch, cs, six for rn;
// (d) out of core at the library's blocking, the pool at the larger of an
//     eighth and the blocks the pool keeps;
// (e) out of core at the blocking the library chooses itself in a pool of
//     1/4, 1/8 and 1/16 of the factor (the words of the dense triangle, both
//     for rn): the pool is cut to that size before the file is made and
//     stays so while it is factored, as a user's MAXMD would; with NUMA
//     placement also at the blocking the record-length search chooses in
//     the same pool (NUMA placement set aside for the choice only), to
//     judge the NUMA blocking by its speed.
// The page cache is not dropped. The calls go in rounds, the library's
// calls and the peer's alternating which goes first; each figure is the
// median of the rounds, and the load average is printed beside each case.
// One more call each of (a), (b) and (c) reports to the dashboard, whose
// tables give the seconds and rate of each kernel function of the driver
// (fill, multiply, solve, triangle update, diagonal factor), the wait for
// transfers and the rest: where the time goes.
// GFLOP/s at n³/3 (complex ×4; rn 2n³/3) for every factor, the library's
// time including the assembly through the routines; the ratios are speeds:
// library / peer and out of core / in core (a). The pivots of the in-core
// factor are checked against the Cholesky (LU) factor of the peer.
//
// The block routines copy whole runs of the dense source, as a program that
// holds its matrix in columns would (rn keeps a transposed copy for its
// rows), so that the time of the assembly is the library's and not that of
// an entry-by-entry routine.
//
//   block_factor_bench [TYPE:N ...] [isync:V] [peer:0] [only:a|b|c] [rounds:R] [columns:B]
//                      [neqblk:V] [bio:V] [bd:V] [only:i] [iotype:2] [pools:K,K,...]
//                      [stripes:S]
//   default rs:4000; e.g. rs:8000 ch:4000
//
// peer:0 studies the library alone: R rounds (3 by default) of the
// library's calls without the peer, with only:a just the in-core call at
// the library's blocking, with only:b just the in-core call at
// the out-of-core blocking, with only:c just the out-of-core call (e.g.
// under a profiler); medians and the fastest call of each kind. columns:B
// gives the out-of-core file B block columns when that is more than the
// fewest above (the pool still an eighth of the factor, so more slots);
// neqblk:V the NEQBLK of the files at the out-of-core blocking; bio:V
// gives (b) and (c) NEQBIO V instead, bd:V gives (b) NEQBD V, and only:i
// runs (a) and (b) alone, so that another in-core blocking is weighed
// against the library's in the same rounds; iotype:2
// opens the out-of-core files for direct transfers (IOTYPE 2), so the reads
// wait for the disk instead of finding the page cache; pools:K,... the
// fractions 1/K of (e) (pools:0 none); stripes:S stripes the out-of-core
// files over S stripes (NUMSTP), each with an I/O thread of its own, so that
// the transfers of one record run side by side.
//
// isync:1 runs the library's calls in spin mode (the workers wait for their
// tasks on a word instead of a semaphore); the default is the library's, 0.
//
// The case watch:N measures the cost of the dashboard instead: rsdaf_ of
// order N in core with IWATCH 99 (Performance page, component and time
// tables, block picture, every driver step reported) against IWATCH 0,
// alternating for seven rounds in the same run; medians, the fastest of
// each, and the dashboard's own seconds per factor.
//
// Each peer is also timed alone before the rounds of its case (the library
// idle, after the warm-up call), and its rate there is printed next to its
// rate in the rounds, with a warning when they differ by more than 10 %.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "bench/bench_start.hpp"
#include "bench/peer_check.hpp"
#include "dashboard/dashboard.hpp"
#include "dashboard/state.hpp"
#include "exec/memory/memory_calls.hpp"
#include "exec/memory/pool.hpp"
#include "exec/threads/dispatch.hpp"
#include "factor/assemble_factor.hpp"
#include "files/file_calls.hpp"
#include "files/sizing.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"
#include "zyklua.hpp"

using cplx = std::complex<double>;

extern "C" {
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, size_t);
void zpotrf_(const char* uplo, const int* n, cplx* a, const int* lda, int* info, size_t);
void dsytrf_(const char* uplo, const int* n, double* a, const int* lda, int* ipiv, double* work,
             const int* lwork, int* info, size_t);
void zhetrf_(const char* uplo, const int* n, cplx* a, const int* lda, int* ipiv, cplx* work,
             const int* lwork, int* info, size_t);
void zsytrf_(const char* uplo, const int* n, cplx* a, const int* lda, int* ipiv, cplx* work,
             const int* lwork, int* info, size_t);
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgemm_(const char*, const char*, const int*, const int*, const int*, const double*, const double*,
            const int*, const double*, const int*, const double*, double*, const int*, size_t, size_t);
void zgemm_(const char*, const char*, const int*, const int*, const int*, const cplx*, const cplx*,
            const int*, const cplx*, const int*, const cplx*, cplx*, const int*, size_t, size_t);
void openblas_set_num_threads(int);
}

namespace {

using namespace zyk;

enum Type : int { RS = 1, RN = 2, CH = 3, CS = 4, kWatch = 9 };
const char* kName[] = {"", "rs", "rn", "ch", "cs"};

using zyk_bench::since;

// The dense matrix the block routines deliver, column-major; rn also keeps
// its transpose, whose columns are the rows the [L] requests ask for.
struct Source {
  int type = RS;
  int64_t n = 0;
  const double* re = nullptr;
  const cplx* cx = nullptr;
  std::vector<double> re_t;
  std::vector<cplx> cx_t;
  cplx at(int64_t r, int64_t c) const {  // A(r, c), 1-based
    const size_t k = size_t((r - 1) + (c - 1) * n);
    return cx ? cx[k] : cplx(re[k], 0.0);
  }
  // Rows FROM..TO of column C of A (ROWS: of Aᵀ, i.e. row C of A) into
  // line A from position POS on, STEP entries apart.
  void copy(bool rows, int64_t c, int64_t from, int64_t to, double* a, int64_t pos,
            int64_t step) const {
    if (to < from) return;
    const size_t k = size_t((from - 1) + (c - 1) * n);
    if (cx) {
      const cplx* src = (rows ? cx_t.data() : cx) + k;
      cplx* dst = reinterpret_cast<cplx*>(a) + pos;
      if (step == 1) std::copy(src, src + (to - from + 1), dst);
      else for (int64_t o = 0; o <= to - from; ++o) dst[o * step] = src[o];
    } else {
      const double* src = (rows ? re_t.data() : re) + k;
      double* dst = a + pos;
      if (step == 1) std::copy(src, src + (to - from + 1), dst);
      else for (int64_t o = 0; o <= to - from; ++o) dst[o * step] = src[o];
    }
  }
  void transpose_for_rows() {
    if (type != RN) return;
    const size_t nn = size_t(n);
    if (cx) {
      cx_t.resize(nn * nn);
      for (size_t c = 0; c < nn; ++c)
        for (size_t r = 0; r < nn; ++r) cx_t[c + r * nn] = cx[r + c * nn];
    } else {
      re_t.resize(nn * nn);
      for (size_t c = 0; c < nn; ++c)
        for (size_t r = 0; r < nn; ++r) re_t[c + r * nn] = re[r + c * nn];
    }
  }
};
Source g_source;
std::atomic<int64_t> g_routine_ns{0};

void put(double* a, bool complex, int64_t pos, cplx v) {
  if (complex) {
    reinterpret_cast<cplx*>(a)[pos] = v;
  } else {
    a[pos] = v.real();
  }
}

// [L] requests: line s holds a(o, s) (rs, ch: the upper value; cs) or
// a(s, o) (the rows of rn); the diagonal when the request reaches it.
void lower_routine(double* a, double* d, const int64_t* first, const int64_t* cp, const int64_t* j1,
                   const int64_t* j2, const int64_t* i1, const int64_t* i2, const int64_t* step) {
  const auto t0 = std::chrono::steady_clock::now();
  const Source& m = g_source;
  const bool rows = m.type == RN;
  for (int64_t s = *j1; s <= *j2; ++s) {
    const int64_t o1 = std::max(first[s - 1], *i1), o2 = std::min(s - 1, *i2);
    m.copy(rows, s, o1, o2, a, cp[s - 1] + *step * o1, *step);
    if (*i2 == *j2) put(d, m.type == CS, s - 1, m.at(s, s));
  }
  g_routine_ns += int64_t(since(t0) * 1e9);
}
// [U] requests: line s = I1..I2 holds a(o, s), o in J1..J2.
void upper_routine(double* a, double*, const int64_t* first, const int64_t* cp, const int64_t* j1,
                   const int64_t* j2, const int64_t* i1, const int64_t* i2, const int64_t* step) {
  const auto t0 = std::chrono::steady_clock::now();
  const Source& m = g_source;
  for (int64_t s = *i1; s <= *i2; ++s) {
    const int64_t o1 = std::max(first[s - 1], *j1), o2 = std::min(s - 1, *j2);
    m.copy(false, s, o1, o2, a, cp[s - 1] + *step * o1, *step);
  }
  g_routine_ns += int64_t(since(t0) * 1e9);
}
void unused_routine() {}

// SPD (rs), HPD (ch), complex symmetric (cs), nonsymmetric (rn): entries in
// [-1, 1] (complex: both parts), the diagonal n + 1, so that the unpivoted
// factor exists and partial pivoting makes no interchange.
template <class T>
std::vector<T> matrix(int type, int64_t n) {
  std::mt19937_64 g(42);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<T> a(size_t(n * n));
  auto value = [&] {
    if constexpr (std::is_same_v<T, cplx>) return cplx(u(g), u(g));
    else return u(g);
  };
  for (int64_t c = 0; c < n; ++c)
    for (int64_t r = 0; r <= c; ++r) {
      T v = r == c ? T(double(n) + 1.0) : value();
      a[size_t(r + c * n)] = v;
      if (r != c && type == RN) v = value();
      if constexpr (std::is_same_v<T, cplx>)
        if (type == CH) v = std::conj(v);
      a[size_t(c + r * n)] = v;
    }
  // A complex symmetric matrix with complex pivots.
  if constexpr (std::is_same_v<T, cplx>)
    if (type == CS)
      for (int64_t c = 0; c < n; ++c) a[size_t(c * (n + 1))] += cplx(0.0, 0.5);
  return a;
}

using Init = void (*)(const int64_t*, const int64_t*, const char*, int64_t*, size_t);
using Daf = void (*)(const int64_t*, const double*, const int64_t*, const int64_t*, const int64_t*,
                     int64_t*, int64_t*, const int64_t*, int64_t*, const int64_t*);
Init init_of(int t) { return t == RS ? rsdi_ : t == RN ? rndi_ : t == CH ? chdi_ : csdi_; }
Daf daf_of(int t) { return t == RS ? rsdaf_ : t == RN ? rndaf_ : t == CH ? chdaf_ : csdaf_; }

using List = std::array<int64_t, lua::WORDS>;

// Rounds of calls; each figure is the median of its rounds.
int g_rounds = 3;
// A study of the library alone: the peer skipped (peer:0), and only the
// in-core call at the library's blocking (only:a), at the out-of-core
// blocking (only:b) or the out-of-core call (only:c) run, e.g. under a
// profiler.
bool g_peer = true;
char g_only = 0;
// columns:B: the out-of-core file gets B block columns (at least the fewest
// whose eighth holds the pool's minimum) instead of that fewest number.
int64_t g_columns = 0;
// neqblk:V: the files made with a given NEQBIO (the out-of-core blocking)
// get NEQBLK V instead of the library's choice.
int64_t g_neqblk = 0;
// bio:V: (b) and (c) made with NEQBIO V (and the NEQBLK of neqblk:V) in
// place of the out-of-core blocking; bd:V: (b) made with NEQBD V (the cap on
// the diagonal factor's panel width). With only:i, (a) and (b) alternate:
// another blocking weighed against the library's in the same rounds.
int64_t g_bio = 0, g_bd = -1;
// iotype:2: the disk files opened for direct transfers (O_DIRECT), past the
// page cache.
int64_t g_iotype = 0;
// pools:K,...: the pools of (e), 1/K of the factor each.
std::vector<int64_t> g_pools = {4, 8, 16};

using zyk_bench::load_average;

bool open_matrix(int type, int64_t n, const char* name, List& a) {
  const int64_t full = -1;
  ipar(P::NERROR) = 0;
  ipar(P::MFMAT) = fmt::BLOCK;
  init_of(type)(&full, &n, name, a.data(), std::strlen(name));
  return ipar(P::NERROR) == 0;
}

// The factor's words on [L] and [U].
int64_t factor_words(const List& a, int type) {
  return a[lua::NUMRLU] * a[lua::LENRLU] * (type == RN ? 2 : 1);
}

// True while the factor calls report to the dashboard (IWATCH 99): the
// calls that show where the time goes.
bool g_watched = false;

// Seconds of one assemble-and-factor of the file, -1 on an error.
double factor_seconds(int type, List& a) {
  List none{};
  std::array<int64_t, 10> x{}, xo{};
  const int64_t zero = 0;
  const double coef[2] = {0.0, 0.0};
  ipar(P::NERROR) = 0;
  ipar(P::IWATCH) = g_watched ? 99 : 0;
  const auto t0 = std::chrono::steady_clock::now();
  daf_of(type)(none.data(), coef, &zero, none.data(), &zero, none.data(), a.data(), x.data(),
               xo.data(), &zero);
  const double s = since(t0);
  ipar(P::IWATCH) = 0;
  if (ipar(P::NERROR) != 0) {
    std::printf("  %sdaf_ failed: NERROR %lld\n", kName[type], (long long)ipar(P::NERROR));
    return -1;
  }
  return s;
}

// The pivots d_j of the in-core factor ({D} holds their reciprocals).
std::vector<cplx> pivots(int type, const List& a) {
  const int64_t n = a[lua::NUMEQ];
  const double* d = reinterpret_cast<double*>(pool_word(files::memory_base(a[lua::DUNIT])));
  std::vector<cplx> p(static_cast<size_t>(n));
  for (int64_t j = 0; j < n; ++j)
    p[size_t(j)] = 1.0 / (type == CS ? cplx(d[2 * j], d[2 * j + 1]) : cplx(d[j], 0.0));
  return p;
}

// The times of one kind of call over the rounds, and what the calls had.
struct Kind {
  std::vector<double> seconds, routine;
  int64_t neqbio = 0, neqblk = 0, blocks = 0, lenrlu = 0;
  double megabytes = 0, share = 0;
  bool failed = false;
  double median() const { return seconds.empty() ? -1 : zyk_bench::median(seconds); }
  double routine_median() const { return routine.empty() ? 0 : zyk_bench::median(routine); }
};

// Opens the file of a factor call, in library memory (INCORE) or on disk,
// with NEQBIO (0: the library's blocking), the library's NEQBLK and IJSTEP
// 1; false, after a line that says why, when it could not be made.
bool open_blocked(int type, int64_t n, int64_t neqbio, bool incore, List& lua) {
  ipar(P::INCORE) = incore ? 1 : 0;
  ipar(P::NEQBIO) = neqbio;
  ipar(P::NEQBLK) = neqbio > 0 ? g_neqblk : 0;
  ipar(P::IJSTEP) = 1;
  const int64_t iotype = ipar(P::IOTYPE);
  ipar(P::IOTYPE) = incore ? 0 : g_iotype;
  const bool made = open_matrix(type, n, incore ? "BFBM" : "BFBD", lua);
  ipar(P::IOTYPE) = iotype;
  if (made) return true;
  std::printf(incore ? "  no room for the in-core file (NERROR %lld)\n"
                     : "  could not make the disk file (NERROR %lld)\n",
              (long long)ipar(P::NERROR));
  return false;
}

// One assemble-and-factor call on a file in library memory with the
// blocking asked for (0: the library's choice); PIVOTS, when given, receives
// the pivots of the factor.
void in_core(int type, int64_t n, int64_t neqbio, Kind& r, std::vector<cplx>* pivots_out) {
  if (r.failed) return;
  List lua{};
  if (!open_blocked(type, n, neqbio, true, lua)) {
    r.failed = true;
  } else {
    g_routine_ns = 0;
    const double s = factor_seconds(type, lua);
    if (s < 0) {
      r.failed = true;
    } else {
      r.seconds.push_back(s);
      r.routine.push_back(double(g_routine_ns.load()) * 1e-9);
      if (pivots_out) *pivots_out = pivots(type, lua);
      r.neqbio = lua[lua::NEQBIO];
      r.neqblk = lua[lua::NEQBLK];
      r.blocks = lua[lua::NUMRLU];
      r.lenrlu = lua[lua::LENRLU];
      r.megabytes = 8e-6 * double(factor_words(lua, type));
    }
    zykcm_(lua.data());
  }
  ipar(P::INCORE) = 0;
  ipar(P::NEQBIO) = ipar(P::NEQBLK) = 0;
  ipar(P::IJSTEP) = 1;
}

// The slots the block pool keeps at least with IOSYNC 0: six, one fewer
// with the two units of the nonsymmetric types.
int64_t pool_minimum(int type) { return type == RN ? 5 : 6; }

// The fewest block columns whose file lets an eighth of the factor hold the
// slots the pool keeps (the records of [L], and of [U] for rn), and the
// block order that gives them.
int64_t eighth_blocking(int type, int64_t n) {
  const int64_t units = type == RN ? 2 : 1;
  int64_t b = 1;
  while (b < n && units * b * (b + 1) / 2 <= 8 * pool_minimum(type)) ++b;
  return (n + b - 1) / b;
}

// Factors the disk file LUA (IOSYNC 0) into R, and closes it.
void factor_on_disk(int type, List& lua, Kind& r) {
  ipar(P::IOSYNC) = 0;
  const double s = factor_seconds(type, lua);
  if (s < 0) {
    r.failed = true;
  } else {
    r.seconds.push_back(s);
    r.neqbio = lua[lua::NEQBIO];
    r.neqblk = lua[lua::NEQBLK];
    r.blocks = lua[lua::NUMRLU];
    r.lenrlu = lua[lua::LENRLU];
  }
  zykcm_(lua.data());
}

// One assemble-and-factor call of a file on disk with NEQBIO, the pool's
// largest region cut so that the record buffers hold SHARE of the factor (at
// least the slots the pool keeps) besides what the call takes for {D}, the
// segment table and the per-task work areas.
void out_of_core(int type, int64_t n, int64_t neqbio, double share, Kind& r) {
  if (r.failed) return;
  List lua{};
  if (!open_blocked(type, n, neqbio, false, lua)) {
    r.failed = true;
  } else {
    const int64_t fw = factor_words(lua, type), lenrlu = lua[lua::LENRLU];
    int64_t laux = 0, ltotal = 0;
    const int64_t idtype = lua[lua::IDTYPE];
    ipar(P::NEQBIO) = lua[lua::NEQBIO];
    ipar(P::NEQBLK) = lua[lua::NEQBLK];
    ipar(P::IJSTEP) = lua[lua::IJSTEP];
    zyk__lenaux_(&idtype, &laux, &ltotal);
    const int64_t other = lua[lua::LENDIA] + 4 * n + lua[lua::NEQBIO] +
                          ltotal * (idtype == dtype::COMPLEX ? 2 : 1) + (int64_t(1) << 16);
    const int64_t buffers = std::max(int64_t(double(fw) * share), pool_minimum(type) * (lenrlu + 6));
    int64_t c1 = 1, c2 = 0;
    const int64_t take = zyk__maxreg_() - buffers - other, limit = 0, namelen = 3;
    if (take > 0) zyk__getrmd_(&take, &c1, &c2, &limit, "CUT", &namelen);
    r.share = double(std::min(zyk__maxreg_() - other, fw)) / double(fw);
    factor_on_disk(type, lua, r);
    if (c2 >= c1) zyk__retrmd_(&c1, &c2);
  }
  ipar(P::NEQBIO) = ipar(P::NEQBLK) = 0;
  ipar(P::IJSTEP) = 1;
}

// The words of the factor of a dense matrix of order N: the triangle
// (rn: both), two words a complex value.
int64_t dense_factor_words(int type, int64_t n) {
  return (type == RS || type == RN ? 1 : 2) * (type == RN ? n * n : n * (n + 1) / 2);
}

constexpr int64_t kNumaPlacement = 1;  // NUMAFL

// (e): one assemble-and-factor call of a file on disk whose blocking the
// library chooses itself, the pool's largest region cut to 1/K of the
// factor before the file is made and kept so while it is factored; SEARCH:
// the blocking of the record-length search, NUMA placement set aside while
// the file is made.
void own_blocking(int type, int64_t n, int64_t k, bool search, Kind& r) {
  if (r.failed) return;
  const int64_t pool = dense_factor_words(type, n) / k;
  int64_t c1 = 1, c2 = 0;
  const int64_t take = zyk__maxreg_() - pool, limit = 0, namelen = 3;
  if (take > 0) zyk__getrmd_(&take, &c1, &c2, &limit, "CUT", &namelen);
  List lua{};
  const int64_t numafl = ipar(P::NUMAFL);
  if (search) ipar(P::NUMAFL) &= ~kNumaPlacement;
  const bool made = open_blocked(type, n, 0, false, lua);
  ipar(P::NUMAFL) = numafl;
  if (!made) {
    r.failed = true;
  } else {
    r.share = double(pool) / double(factor_words(lua, type));
    factor_on_disk(type, lua, r);
  }
  if (c2 >= c1) zyk__retrmd_(&c1, &c2);
  ipar(P::NEQBIO) = ipar(P::NEQBLK) = 0;
  ipar(P::IJSTEP) = 1;
}

// LAPACK on all cores on a copy of A: seconds; the factor left in F. The
// library's workers wait on their semaphores meanwhile (no call of the
// library is open, so none spins).
template <class T, class F>
double peer_seconds(const std::vector<T>& a, std::vector<T>& f, int cores, F call) {
  if (spinning()) std::printf("  the library's workers are spinning during the peer's call\n");
  f = a;
  openblas_set_num_threads(cores);
  const auto t0 = std::chrono::steady_clock::now();
  const int info = call(f.data());
  const double s = since(t0);
  openblas_set_num_threads(1);
  zyk_bench::let_peer_threads_park();
  if (info != 0) std::printf("  LAPACK info %d\n", info);
  return s;
}

struct Peer {
  const char* name;
  std::vector<double> seconds;
  double median() const { return zyk_bench::median(seconds); }
};

// One round of the peers of TYPE; the first round also fills WANT_PIVOTS
// from the peer's factor (cleared when none can be compared).
template <class T>
void peer_round(int type, int64_t n, const std::vector<T>& a, int cores, std::vector<Peer>& out,
                std::vector<cplx>* want_pivots) {
  const int ni = int(n);
  std::vector<int> ipiv(static_cast<size_t>(n));
  std::vector<T> f;
  const char lo = 'L';
  size_t slot = 0;
  auto once = [&](const char* name, auto call) {
    if (out.size() <= slot) out.push_back({name, {}});
    out[slot++].seconds.push_back(peer_seconds(a, f, cores, call));
  };
  const bool first = want_pivots != nullptr;
  // Bunch-Kaufman with its workspace query.
  auto indefinite = [&](T* m) {
    int info = 0, lwork = -1;
    T q = T(0);
    auto call = [&](T* w) {
      if constexpr (std::is_same_v<T, double>) dsytrf_(&lo, &ni, m, &ni, ipiv.data(), w, &lwork, &info, 1);
      else if (type == CH) zhetrf_(&lo, &ni, m, &ni, ipiv.data(), w, &lwork, &info, 1);
      else zsytrf_(&lo, &ni, m, &ni, ipiv.data(), w, &lwork, &info, 1);
    };
    call(&q);
    lwork = std::max(int(std::real(q)), 1);
    std::vector<T> work(static_cast<size_t>(lwork));
    call(work.data());
    return info;
  };
  if (type == RS || type == CH) {
    once(type == RS ? "dpotrf" : "zpotrf", [&](T* m) {
      int info = 0;
      if constexpr (std::is_same_v<T, double>) dpotrf_(&lo, &ni, m, &ni, &info, 1);
      else zpotrf_(&lo, &ni, m, &ni, &info, 1);
      return info;
    });
    // d_j = c_jj² of the Cholesky factor C.
    if (first)
      for (int64_t j = 0; j < n; ++j) {
        const double c = std::real(f[size_t(j * (n + 1))]);
        (*want_pivots)[size_t(j)] = c * c;
      }
    once(type == RS ? "dsytrf" : "zhetrf", indefinite);
  } else if (type == CS) {
    once("zsytrf", indefinite);
    if (first) want_pivots->clear();
  } else {
    if constexpr (std::is_same_v<T, double>) {
      once("dgetrf", [&](T* m) {
        int info = 0;
        dgetrf_(&ni, &ni, m, &ni, ipiv.data(), &info);
        return info;
      });
      if (first) {
        for (int64_t j = 0; j < n; ++j) (*want_pivots)[size_t(j)] = f[size_t(j * (n + 1))];
        for (int64_t j = 0; j < n; ++j)
          if (ipiv[size_t(j)] != j + 1) {
            std::printf("  dgetrf interchanged rows at %lld: pivot check skipped\n", (long long)j + 1);
            want_pivots->clear();
            break;
          }
      }
    }
  }
}

// The peers of TYPE alone, the library idle: the median of two rounds of
// them before the rounds of the case.
template <class T>
std::vector<Peer> peers_alone(int type, int64_t n, const std::vector<T>& a, int cores) {
  std::vector<Peer> alone;
  for (int r = 0; r < 2; ++r) peer_round(type, n, a, cores, alone, nullptr);
  return alone;
}

// Where the time of the last watched call went, from the dashboard's
// tables: each kernel function's seconds and rate, the wait for transfers,
// and the rest (the driver, the L·D copies, the pool and the prints). The
// symmetric driver counts a complex diagonal factor at n³/3 like a real
// one, where its other steps count the four real products of a complex
// one: DIAGONAL_SCALE (4 for ch, cs) puts the rate on the same footing.
// Returns the multiply's rate (GF/s), 0 when it did none.
double print_parts(const char* what, double seconds, double diagonal_scale) {
  const PerfRecord& p = zykrpt_.perf;
  struct Part {
    int fn;
    const char* name;
  };
  static constexpr Part kParts[] = {{perf::ASM, "fill"},
                                    {perf::MM, "multiply"},
                                    {perf::TR, "solve"},
                                    {perf::TM, "triangle update"},
                                    {perf::DF, "diagonal factor"}};
  std::printf("    %s, %.3f s:", what, seconds);
  double counted = 0;
  for (const Part& k : kParts) {
    const double s = p.seconds[k.fn][perf::ALL].load(),
                 f = p.flops[k.fn][perf::ALL].load() * (k.fn == perf::DF ? diagonal_scale : 1.0);
    counted += s;
    std::printf(" %s %.3f", k.name, s);
    if (f > 0 && s > 0) std::printf(" (%.0f GF/s)", f / s * 1e-9);
    std::printf(",");
  }
  const double io = std::max(0.0, p.ioAtEnd - p.ioAtStart);
  std::printf(" I/O wait %.3f, rest %.3f\n", io, std::max(0.0, seconds - counted - io));
  const double ms = p.seconds[perf::MM][perf::ALL].load();
  return ms > 0 ? p.flops[perf::MM][perf::ALL].load() / ms * 1e-9 : 0.0;
}

// The BLAS multiply of the off-diagonal update's shape, C −= op(A)·B of
// order NB (op: transposed, ch conjugated), on all cores: GFLOP/s, the
// median of three calls with the library idle.
template <class T>
double multiply_peer_rate(int type, int64_t nb, int cores) {
  const int ni = int(nb);
  const std::vector<T> a = matrix<T>(type == CH ? CH : RS, nb);
  std::vector<T> c(a.size());
  const char ta = type == CH ? 'C' : 'T', tb = 'N';
  const T minus(-1.0), one(1.0);
  const double s = zyk_bench::peer_alone([&] {
    openblas_set_num_threads(cores);
    const double t = zyk_bench::timed_seconds([&] {
      if constexpr (std::is_same_v<T, cplx>)
        zgemm_(&ta, &tb, &ni, &ni, &ni, &minus, a.data(), &ni, a.data(), &ni, &one, c.data(), &ni, 1, 1);
      else
        dgemm_(&ta, &tb, &ni, &ni, &ni, &minus, a.data(), &ni, a.data(), &ni, &one, c.data(), &ni, 1, 1);
    });
    openblas_set_num_threads(1);
    return t;
  });
  return (std::is_same_v<T, cplx> ? 8.0 : 2.0) * double(nb) * double(nb) * double(nb) / s * 1e-9;
}

template <class T>
void run(int type, int64_t n, int cores) {
  constexpr bool complex = std::is_same_v<T, cplx>;
  const double flops = (type == RN ? 2.0 : 1.0) * (complex ? 4.0 : 1.0) * double(n) * double(n) *
                       double(n) / 3.0;
  const auto rate = [&](double s) { return flops / s * 1e-9; };
  const std::vector<T> a = matrix<T>(type, n);
  g_source = Source{};
  g_source.type = type;
  g_source.n = n;
  if constexpr (complex) g_source.cx = a.data();
  else g_source.re = a.data();
  g_source.transpose_for_rows();

  const double load0 = load_average();
  std::printf("\n%s n = %lld, %d tasks, load average %.1f\n", kName[type], (long long)n, cores, load0);
  // A first in-core call settles the library's blocking (and warms the
  // memory); it is not counted.
  Kind warm;
  std::vector<cplx> got;
  in_core(type, n, 0, warm, &got);
  if (warm.failed) return;
  int64_t neqbio = std::min(n, eighth_blocking(type, n));
  if (g_columns > 0) neqbio = std::min(neqbio, (n + g_columns - 1) / g_columns);
  if (g_bio > 0) neqbio = std::min(n, g_bio);
  // (b), in core at the other blocking: NEQBIO as (c), or the library's
  // when only bd:V is given; NEQBD of bd:V for its call only.
  const int64_t other = g_bd >= 0 && g_bio == 0 ? warm.neqbio : neqbio;
  const bool same = other == warm.neqbio && g_bd < 0;
  const auto other_in_core = [&](Kind& k) {
    const int64_t neqbd = ipar(P::NEQBD);
    if (g_bd >= 0) ipar(P::NEQBD) = g_bd;
    in_core(type, n, other, k, nullptr);
    ipar(P::NEQBD) = neqbd;
  };

  Kind lib, small, oc, od;
  std::vector<Kind> own(g_pools.size()), searched(g_pools.size());
  const bool numa = (ipar(P::NUMAFL) & kNumaPlacement) != 0;
  std::vector<Peer> peers;
  std::vector<cplx> want(static_cast<size_t>(n));
  const auto library_round = [&] {
    if (g_only == 0 || g_only == 'a' || g_only == 'i') in_core(type, n, 0, lib, nullptr);  // (a)
    if (!same && g_only != 'c' && g_only != 'a') other_in_core(small);                      // (b)
    if (g_only != 'b' && g_only != 'a' && g_only != 'i') out_of_core(type, n, neqbio, 0.125, oc);  // (c)
    if (!same && g_only == 0) out_of_core(type, n, warm.neqbio, 0.125, od); // (d)
    for (size_t i = 0; g_only == 0 && i < g_pools.size(); ++i) {  // (e)
      own_blocking(type, n, g_pools[i], false, own[i]);
      if (numa) own_blocking(type, n, g_pools[i], true, searched[i]);
    }
  };
  // One more call of (a), (b) and (c) each (those the study runs), reported
  // to the dashboard.
  const auto where_the_time_goes = [&] {
    std::printf("  where the time goes (one call each with the dashboard's tables on):\n");
    g_watched = true;
    const auto watched = [&](const char* what, auto call) {
      Kind k;
      call(k);
      if (k.failed) return;
      const double mm = print_parts(what, k.seconds.back(), type == CH || type == CS ? 4.0 : 1.0);
      if (mm <= 0) return;
      const double peer = multiply_peer_rate<T>(type, k.neqbio, cores);
      std::printf("      the multiply at %.0f GF/s: %.2f of %s of its blocks' order %lld on all cores (%.0f GF/s)\n",
                  mm, mm / peer, complex ? "zgemm" : "dgemm", (long long)k.neqbio, peer);
    };
    if (g_only == 0 || g_only == 'a' || g_only == 'i')
      watched("in core, the library's blocking", [&](Kind& k) { in_core(type, n, 0, k, nullptr); });
    if (!same && g_only != 'c' && g_only != 'a')
      watched(g_bio > 0 || g_bd >= 0 ? "in core, the other blocking" : "in core, the out-of-core blocking",
              other_in_core);
    if (g_only != 'b' && g_only != 'a' && g_only != 'i') watched("out of core", [&](Kind& k) { out_of_core(type, n, neqbio, 0.125, k); });
    g_watched = false;
  };
  if (!g_peer) {
    for (int r = 0; r < g_rounds; ++r) library_round();
    where_the_time_goes();
    const auto line = [&](const char* what, const Kind& k) {
      if (!k.seconds.empty())
        std::printf("  %-44s %8.3f %8.1f   (NEQBIO %lld; fastest %.3f s)\n", what, k.median(),
                    rate(k.median()), (long long)k.neqbio,
                    *std::min_element(k.seconds.begin(), k.seconds.end()));
    };
    line("in core, the library's blocking", lib);
    line(g_bio > 0 || g_bd >= 0 ? "in core, the other blocking" : "in core, the out-of-core blocking", small);
    line("out of core", oc);
    line("out of core, the library's blocking", od);
    for (size_t i = 0; i < g_pools.size(); ++i) {
      line(("out of core, own blocking, pool 1/" + std::to_string(g_pools[i])).c_str(), own[i]);
      line(("out of core, search blocking, pool 1/" + std::to_string(g_pools[i])).c_str(), searched[i]);
    }
    std::printf("  medians of %d rounds; load average %.1f at the start, %.1f at the end\n", g_rounds,
                load0, load_average());
    return;
  }
  const std::vector<Peer> alone = peers_alone(type, n, a, cores);
  for (int r = 0; r < g_rounds; ++r) {
    // Which goes first alternates, so that neither always follows the other.
    if (r % 2 == 0) {
      library_round();
      peer_round(type, n, a, cores, peers, r == 0 ? &want : nullptr);
    } else {
      peer_round(type, n, a, cores, peers, nullptr);
      library_round();
    }
  }
  if (lib.failed) return;
  if (same) small = lib;
  if (same) od = oc;
  where_the_time_goes();

  if (!want.empty()) {
    double worst = 0;
    for (int64_t j = 0; j < n; ++j)
      worst = std::max(worst, std::abs(got[size_t(j)] - want[size_t(j)]) / std::abs(want[size_t(j)]));
    std::printf("  pivots against the peer's factor: largest relative difference %.1e\n", worst);
  }
  const std::string t = kName[type];
  const double in_s = lib.median();
  std::printf("  medians of %d rounds; load average %.1f at the start, %.1f at the end\n", g_rounds,
              load0, load_average());
  std::printf("  %-44s %8s %8s\n", "", "seconds", "GFLOP/s");
  const auto in_line = [&](const Kind& k) {
    std::printf("  %-44s %8.3f %8.1f   (block routines %.3f s; NEQBLK %lld, %lld blocks, %.0f MB)\n",
                (t + "daf_ in core, NEQBIO " + std::to_string(k.neqbio)).c_str(), k.median(),
                rate(k.median()), k.routine_median(), (long long)k.neqblk, (long long)k.blocks,
                k.megabytes);
  };
  in_line(lib);
  if (!same && !small.failed && !small.seconds.empty()) in_line(small);
  const auto out_line = [&](const Kind& o, const Kind& ref, bool own) {
    if (o.failed || o.seconds.empty()) return;
    std::printf("  %-44s %8.3f %8.1f   out/in %.2f",
                (t + "daf_ out of core, NEQBIO " + std::to_string(o.neqbio)).c_str(), o.median(),
                rate(o.median()), in_s / o.median());
    if (!own && !ref.failed) std::printf(" (same blocking %.2f)", ref.median() / o.median());
    std::printf(", %lld blocks of %.1f MB, pool %.2f of the factor\n", (long long)o.blocks,
                8e-6 * double(o.lenrlu), o.share);
  };
  out_line(oc, small, same);
  if (!same) out_line(od, lib, true);
  // (e): the blocking the library chose in each pool, against the in-core
  // call and the peer's Cholesky (LU) factor.
  const auto own_line = [&](const char* how, int64_t k, const Kind& o) {
    const std::string what = t + "daf_ " + how + " blocking, pool 1/" + std::to_string(k);
    if (!o.failed && o.seconds.empty()) return;  // not run (only:X)
    if (o.failed) {
      std::printf("  %-44s  no blocking factored in this pool\n", what.c_str());
      return;
    }
    std::printf("  %-44s %8.3f %8.1f   out/in %.2f", what.c_str(), o.median(), rate(o.median()),
                in_s / o.median());
    if (!peers.empty()) std::printf(", /%s %.2f", peers.front().name, peers.front().median() / o.median());
    std::printf(" (NEQBIO %lld, NEQBLK %lld, %lld blocks of %.1f MB)\n", (long long)o.neqbio,
                (long long)o.neqblk, (long long)o.blocks, 8e-6 * double(o.lenrlu));
  };
  for (size_t i = 0; i < g_pools.size(); ++i) {
    own_line("own", g_pools[i], own[i]);
    if (numa) own_line("search", g_pools[i], searched[i]);
  }
  for (const Peer& p : peers) {
    std::printf("  %-44s %8.3f %8.1f   in core / peer %.2f", p.name, p.median(), rate(p.median()),
                p.median() / in_s);
    if (!oc.failed && !oc.seconds.empty()) std::printf(", out of core / peer %.2f", p.median() / oc.median());
    std::printf("\n");
  }
  for (size_t k = 0; k < peers.size() && k < alone.size(); ++k)
    zyk_bench::print_peer(peers[k].name, flops * 1e-9, "GFLOP/s", peers[k].median(), alone[k].median());
}

// The dashboard's cost on the in-core factor of order N (real symmetric).
void watch_cost(int64_t n) {
  const std::vector<double> a = matrix<double>(RS, n);
  g_source = Source{};
  g_source.type = RS;
  g_source.n = n;
  g_source.re = a.data();
  auto once = [&](int64_t iwatch) {
    List lua{};
    ipar(P::INCORE) = 1;
    ipar(P::IWATCH) = 0;
    if (!open_matrix(RS, n, "BFWT", lua)) return -1.0;
    g_watched = iwatch != 0;
    const double s = factor_seconds(RS, lua);
    g_watched = false;
    zykcm_(lua.data());
    ipar(P::INCORE) = 0;
    return s;
  };
  once(0);  // warm-up
  std::vector<double> off, on;
  double dash = 0;
  constexpr int kWatchRounds = 7;
  for (int r = 0; r < kWatchRounds; ++r) {
    // Which goes first alternates, so that neither always follows the other.
    auto watched = [&] {
      const double d0 = zykrpt_.dashSeconds;
      on.push_back(once(99));
      dash += zykrpt_.dashSeconds - d0;
    };
    if (r % 2 == 0) {
      off.push_back(once(0));
      watched();
    } else {
      watched();
      off.push_back(once(0));
    }
    std::printf("  round %d: %.3f s with IWATCH 0, %.3f s with 99\n", r + 1, off.back(), on.back());
  }
  const double flops = double(n) * double(n) * double(n) / 3.0;
  const double t_off = zyk_bench::median(off), t_on = zyk_bench::median(on);
  const double min_off = *std::min_element(off.begin(), off.end()), min_on = *std::min_element(on.begin(), on.end());
  std::printf("rsdaf_ n=%lld in core, median of %d\n", (long long)n, kWatchRounds);
  std::printf("  %-34s %10s %10s\n", "", "GFLOP/s", "ratio");
  std::printf("  %-34s %10.1f %10.3f\n", "IWATCH 99 (page, tables, picture)", flops / t_on / 1e9, t_off / t_on);
  std::printf("  %-34s %10.1f %10.3f\n", "peer: IWATCH 0", flops / t_off / 1e9, 1.0);
  std::printf("  %-34s %10.1f %10.3f\n", "fastest of each: IWATCH 99 / 0", flops / min_on / 1e9, min_off / min_on);
  std::printf("  seconds inside the dashboard per factor with IWATCH 99: %.4f\n", dash / kWatchRounds);
}

// The dashboard of the run, in a directory of its own: set up once (IWATCH
// is 99 only for the calls that report to it) and closed at the end.
class Dashboard {
 public:
  Dashboard()
      : dir_(std::filesystem::temp_directory_path() / ("zyk_bfac_watch_" + std::to_string(getpid()))),
        saved_(ipar(P::IWATCH)) {
    std::filesystem::create_directories(dir_);
    setenv("ZYKHTML", dir_.c_str(), 1);
    ipar(P::IWATCH) = 99;
    zyk__htmlini_();
    ipar(P::IWATCH) = 0;
  }
  ~Dashboard() {
    ipar(P::IWATCH) = 99;
    zyk__htmlend_();
    ipar(P::IWATCH) = saved_;
    std::filesystem::remove_all(dir_);
  }
  Dashboard(const Dashboard&) = delete;
  Dashboard& operator=(const Dashboard&) = delete;

 private:
  std::filesystem::path dir_;
  int64_t saved_;
};

}  // namespace

int main(int argc, char** argv) {
  zyk_bench::Args args(argc, argv,
                       "[rs|ch|cs|rn|watch:N ...] [isync:V] [peer:0] [only:a|b|c|i] [rounds:R] [columns:B] "
                       "[neqblk:V] [bio:V] [bd:V] [iotype:2] [pools:K,...|pools:0] [stripes:S]");
  std::vector<std::pair<int, int64_t>> cases;
  int64_t isync = 0, stripes = 1;
  // The options that take their value as it stands.
  const std::pair<const char*, int64_t*> plain[] = {{"isync", &isync}, {"neqblk", &g_neqblk}, {"bio", &g_bio},
                                                    {"bd", &g_bd}, {"columns", &g_columns}, {"iotype", &g_iotype}};
  const int64_t any = std::numeric_limits<int64_t>::min();
  while (args.more()) {
    const std::string_view s = args.next();
    const size_t c = s.find(':');
    if (c == std::string_view::npos) args.refuse(s);
    const std::string_view key = s.substr(0, c), value = s.substr(c + 1);
    bool taken = false;
    for (const auto& [name, to] : plain)
      if (key == name) {
        *to = args.number_of(value, any);
        taken = true;
      }
    if (taken) continue;
    if (key == "peer") {
      g_peer = args.number_of(value, any) != 0;
    } else if (key == "rounds") {
      g_rounds = int(args.number_of(value, 1, INT32_MAX));
    } else if (key == "pools") {
      g_pools = value == "0" ? std::vector<int64_t>{} : args.numbers_of(value);
    } else if (key == "stripes") {
      stripes = args.number_of(value);
    } else if (key == "only") {
      if (value.size() != 1 || std::string_view("abci").find(value[0]) == std::string_view::npos) args.refuse(s);
      g_only = value[0];
    } else {
      int t = 0;
      for (int k = 1; k <= 4; ++k)
        if (key == kName[k]) t = k;
      if (key == "watch") t = kWatch;
      if (t == 0) args.refuse(s);
      cases.push_back({t, args.number_of(value)});
    }
  }
  zyk_bench::blas_at_default_wait_policy(argv);
  const zyk_bench::LoadWatch load_watch;
  if (cases.empty()) cases.push_back({RS, 4000});

  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/zyk_bfac_XXXXXX";
  if (!mkdtemp(dir.data())) {
    std::perror("mkdtemp");
    return 2;
  }
  setenv("ZYKDISK", dir.c_str(), 1);
  // The stripes of queue 0, volume 0: ZYKDISK0s0, all in the same directory.
  for (int64_t k = 0; k < stripes && k < 10; ++k)
    setenv(("ZYKDISK0" + std::to_string(k) + "0").c_str(), dir.c_str(), 1);
  const int cores = int(std::max(1u, std::thread::hardware_concurrency()));

  int64_t table[15];
  for (int64_t& e : table) e = reinterpret_cast<int64_t>(&unused_routine);
  // rsublk, chublk, csublk deliver [L]; rnublk the [U] of rn (its [L] and
  // diagonal come through rsublk).
  for (int k : {0, 2, 3}) table[k] = reinterpret_cast<int64_t>(&lower_routine);
  table[1] = reinterpret_cast<int64_t>(&upper_routine);
  int64_t libflg = 0;
  zyk__zykcso_(&libflg, table);
  const int64_t start = 0;
  zyk__zykini_(&start, &libflg);
  int64_t largest = 0;
  for (const auto& [t, n] : cases) largest = std::max(largest, (t == RS || t == kWatch ? 1 : 2) * n * n);
  int64_t maxmd = 2 * largest + (int64_t(1) << 25), maxcpu = cores;
  zykist_("MAXMD", &maxmd, 5);
  zykist_("MAXCPU", &maxcpu, 6);
  // Spin mode, when asked, holds only inside the library's calls: each
  // factor call leaves it at its end, so the peer's calls find the workers
  // on their semaphores either way.
  zykist_("ISYNC", &isync, 5);
  zykist_("NUMSTP", &stripes, 6);
  ipar(P::IPRI) = ipar(P::IPRS) = ipar(P::IPRF) = ipar(P::IPRA) = 0;
  ipar(P::IERROR) = 1;
  ipar(P::MDATAU) = 2;
  ipar(P::LOWASM) = 1;
  ipar(P::IREST) = 0;
  std::printf("block assemble-and-factor of a full matrix, %d tasks (ISYNC %lld), OpenBLAS on %d threads "
              "for its calls\n",
              cores, (long long)ipar(P::ISYNC), cores);
  {
    Dashboard dashboard;
    for (const auto& [t, n] : cases) {
      if (t == kWatch) watch_cost(n);
      else if (t == RS || t == RN) run<double>(t, n, cores);
      else run<cplx>(t, n, cores);
    }
  }
  zykend_();
  rmdir(dir.c_str());
  return 0;
}
