// The matrix-file product xxdmvm_ in core and out of core.
//
// In core: a full matrix in a block (and a profile) file held in library
// memory, X and Y in memory; seconds and GFLOP/s (NV·2·(N + 2S), ×4
// complex) of the product against OpenBLAS dgemv (NV 1) and dgemm (NV 32),
// zgemv/zgemm for the complex types, on the dense matrix in the same run:
// rs and rn of order NREAL, ch, cs and cn of order NCOMPLEX.
// Out of core: rs and rn block and profile files on disk of about MIB MiB,
// the pool at most 1/8 of the matrix, cold (page cache dropped, or direct
// I/O); NV 1, 16, 64: the matrix bytes read per second (passes × matrix
// bytes / seconds) and the bytes fetched from storage, against dd reading
// the same [L] (and [U]) files in the same run.
//
//   matrix_product_bench [core|disk [NREAL [NCOMPLEX [MIB [DIR [MAXCPU]]]]]]
//
// Defaults: core, 8000, 4000, 1100, /tmp, the processors (one mode a run:
// the pool is sized for it). Three rounds alternate the product and its
// peer (the peer first in every other round), which runs on MAXCPU threads;
// the figures are medians, with the load average. Each peer is also timed
// alone (the library idle) before the rounds; both of its rates are
// printed, with a warning when they differ by more than 10 %.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_start.hpp"
#include "bench/peer_check.hpp"
#include "exec/memory/memory_calls.hpp"
#include "exec/memory/pool.hpp"
#include "files/file_calls.hpp"
#include "io/store/file_store.hpp"
#include "kernels/blas.hpp"
#include "mvm/matrix_product.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"
#include "zyklua.hpp"
#include "zyklux.hpp"

namespace {

using namespace zyk;
using ll = long long;
using cplx = std::complex<double>;
using Mvm = void (*)(int64_t*, const int64_t*, const int64_t*, const int64_t*, const int64_t*);
using Init = void (*)(const int64_t*, const int64_t*, const char*, int64_t*, size_t);

void unused_routine() {}

struct Type {
  const char* name;
  Mvm mvm;
  Init init;
  bool complex, nonsym, herm;
};
constexpr Type kRS{"rs", rsdmvm_, rsdi_, false, false, false};
constexpr Type kRN{"rn", rndmvm_, rndi_, false, true, false};
constexpr Type kCH{"ch", chdmvm_, chdi_, true, false, true};
constexpr Type kCS{"cs", csdmvm_, csdi_, true, false, false};
constexpr Type kCN{"cn", cndmvm_, cndi_, true, true, false};

bool drop_caches() {
  sync();
  std::ofstream f("/proc/sys/vm/drop_caches");
  if (!f) return false;
  f << "3\n";
  f.flush();
  return bool(f);
}
long long storage_read_bytes() {
  std::ifstream f("/proc/self/io");
  std::string key;
  long long v = 0;
  while (f >> key >> v)
    if (key == "read_bytes:") return v;
  return -1;
}

double hashed(int64_t i, int64_t j, int64_t part) {
  uint64_t x = uint64_t(i) * 0x9E3779B97F4A7C15ull ^ uint64_t(j) * 0xC2B2AE3D27D4EB4Full ^
               uint64_t(part + 1) * 0x165667B19E3779F9ull;
  x ^= x >> 29;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 32;
  return double(x >> 11) * (2.0 / 9007199254740992.0) - 1.0;
}

// A(r, c) of the benchmark matrix (1-based).
cplx entry(const Type& t, int64_t r, int64_t c) {
  if (r == c) return {4.0 + hashed(r, r, 7), t.complex && !t.herm ? 0.5 : 0.0};
  const int64_t a = t.nonsym ? r : std::min(r, c), b = t.nonsym ? c : std::max(r, c);
  cplx v(hashed(a, b, 0), t.complex ? hashed(a, b, 1) : 0.0);
  if (t.herm && r > c) v = std::conj(v);
  return v;
}

using zyk_bench::Region;
using zyk_bench::put_words;
std::vector<int64_t> table(const int64_t* lua) {
  const int64_t nw = lua[lua::LENTAB];
  std::vector<int64_t> tab(static_cast<size_t>(nw));
  Region r(nw);
  const double daddr = 1;
  int64_t mem = r.offset(), h = 0;
  const int64_t move = 1, iwait = 1, tu = lua[lua::TUNIT];
  if (zyk__read_(&tu, &daddr, &mem, &nw, &move, &h, &iwait) != 0) std::exit(1);
  std::copy_n(reinterpret_cast<const int64_t*>(r.data()), nw, tab.data());
  return tab;
}
void store(const Type& t, double* w, int64_t pos, cplx v) {
  if (t.complex) {
    w[2 * pos] = v.real();
    w[2 * pos + 1] = v.imag();
  } else {
    w[pos] = v.real();
  }
}

// The matrix into the records of LUA (block or profile storage) and {D}.
void write_matrix(const Type& t, const int64_t* lua) {
  const int64_t n = lua[lua::NUMEQ], lenrlu = lua[lua::LENRLU], numseg = lua[lua::NUMSEG];
  const bool profile = lua[lua::MFMAT] == fmt::PROFILE;
  const SegTable lay = segtab_layout(n, numseg, lua[lua::MFMAT], lua[lua::ISYM], false);
  const std::vector<int64_t> tab = table(lua);
  const auto at = [&](int64_t pos, int64_t k) { return tab[size_t(pos - 1 + k - 1)]; };
  const auto last = [&](int64_t s) { return at(lay.seglst, s); };
  const auto first = [&](int64_t s) { return s == 1 ? 1 : last(s - 1) + 1; };
  const int64_t ld = lua[lua::NEQBIO], ij = lua[lua::IJSTEP], pv = t.complex ? 2 : 1;
  Region rec(lenrlu);
  for (int part = 0; part < (t.nonsym ? 2 : 1); ++part) {
    const bool upper = part == 1;
    const int64_t lu = lua[upper ? lua::UUNIT : lua::LUNIT];
    if (profile) {
      const int64_t cpat = upper ? lay.ucp : lay.cp;
      const int64_t shift = files::held_in_memory(lu) ? files::memory_base(lu) / pv - 1 : 0;
      for (int64_t s = 1; s <= numseg; ++s) {
        std::fill_n(rec.data(), lenrlu, 0.0);
        for (int64_t j = first(s); j <= last(s); ++j)
          for (int64_t r = at(lay.first, j); r < j; ++r)
            store(t, rec.data(), at(cpat, j) - shift + r * ij - 1,
                  upper ? entry(t, r, j) : entry(t, j, r));
        put_words(lu, (s - 1) * lenrlu + 1, rec, lenrlu);
      }
      continue;
    }
    for (int64_t s = 1; s <= numseg; ++s)
      for (int64_t b = at(lay.segfst, s); b <= s; ++b) {
        std::fill_n(rec.data(), lenrlu, 0.0);
        for (int64_t c = first(s); c <= last(s); ++c)
          for (int64_t r = first(b); r <= last(b); ++r) {
            if (upper && r >= c) continue;
            const int64_t i = r - first(b), j = c - first(s);
            const int64_t q = lua[lua::NEQBLK];
            const int64_t pos = ij == 1 ? i + j * ld : ij == ld ? j + i * ld : (j / q) * q * ld + i * q + j % q;
            store(t, rec.data(), pos, upper ? entry(t, r, c) : entry(t, c, r));
          }
        put_words(lu, (at(lay.segrec, s) + b - 1) * lenrlu + 1, rec, lenrlu);
      }
  }
  Region dia(lua[lua::LENDIA]);
  const bool cd = t.complex && !t.herm;
  for (int64_t j = 1; j <= n; ++j) store({"", nullptr, nullptr, cd, false, false}, dia.data(), j - 1,
                                        entry(t, j, j));
  put_words(lua[lua::DUNIT], 1, dia, lua[lua::LENDIA]);
}

bool make_file(const Type& t, int64_t n, int64_t mfmat, int64_t incore, int64_t* lua) {
  ipar(P::MFMAT) = mfmat;
  ipar(P::INCORE) = incore;
  ipar(P::NERROR) = 0;
  ipar(P::IJSTEP) = 1;
  ipar(P::INSIDE) = 1;
  ipar(P::NEQBLK) = mfmat == fmt::PROFILE ? 1 : 0;
  ipar(P::NEQBIO) = 0;
  const int64_t full = -1;
  t.init(&full, &n, "BENCHM", lua, 6);
  ipar(P::INCORE) = 0;
  if (ipar(P::NERROR) != 0) {
    std::printf("  %s: initialiser failed, NERROR %lld\n", t.name, ll(ipar(P::NERROR)));
    return false;
  }
  write_matrix(t, lua);
  return true;
}

// Vector file of NV vectors of N entries with values, in memory or not.
void open_vectors(const Type& t, int64_t n, int64_t nv, const char* name, int64_t incore,
                  int64_t* lux) {
  const int64_t nt = t.complex ? 2 : 1;
  ipar(P::INCORE) = incore;
  zykov_(&n, &nt, &nv, name, lux, 5);
  ipar(P::INCORE) = 0;
  const int64_t len = lux[lux::LENREC];
  Region b(len);
  for (int64_t v = 1; v <= nv; ++v) {
    for (int64_t i = 0; i < len; ++i) b.data()[i] = hashed(i, v, 5);
    put_words(lux[lux::UNIT], (v - 1) * len + 1, b, len);
  }
}

double timed_product(const Type& t, int64_t* lua, const int64_t* x, const int64_t* y, int64_t nv) {
  ipar(P::NERROR) = 0;
  const double s0 = zyk_bench::now_us();
  t.mvm(lua, x, y, &nv, y);
  const double s = (zyk_bench::now_us() - s0) / 1e6;
  if (ipar(P::NERROR) != 0) {
    std::printf("  product failed: NERROR %lld\n", ll(ipar(P::NERROR)));
    std::exit(1);
  }
  return s;
}

extern "C" void openblas_set_num_threads(int) __attribute__((weak));

// dgemv/dgemm (zgemv/zgemm) on the dense matrix, on THREADS threads: the
// seconds of one call.
template <class T>
class Dense {
 public:
  Dense(const Type& t, int64_t n, int64_t nv, int threads)
      : n_(n), nv_(nv), threads_(threads), a_(size_t(n * n)), x_(size_t(n * nv)), y_(size_t(n * nv)) {
    for (int64_t c = 1; c <= n; ++c)
      for (int64_t r = 1; r <= n; ++r) {
        const cplx e = entry(t, r, c);
        if constexpr (sizeof(T) == 8)
          a_[size_t((r - 1) + (c - 1) * n)] = e.real();
        else
          a_[size_t((r - 1) + (c - 1) * n)] = e;
      }
    for (size_t i = 0; i < x_.size(); ++i) x_[i] = T(hashed(int64_t(i), 1, 5));
  }
  double operator()() {
    if (openblas_set_num_threads) openblas_set_num_threads(threads_);
    const double s0 = zyk_bench::now_us();
    if (nv_ == 1)
      blas::gemv('N', n_, n_, T(1), a_.data(), n_, x_.data(), 1, T(0), y_.data(), 1);
    else
      blas::gemm('N', 'N', n_, nv_, n_, T(1), a_.data(), n_, x_.data(), n_, T(0), y_.data(), n_);
    const double s = (zyk_bench::now_us() - s0) / 1e6;
    if (openblas_set_num_threads) openblas_set_num_threads(1);
    return s;
  }

 private:
  int64_t n_, nv_;
  int threads_;
  std::vector<T> a_, x_, y_;
};

void in_core(const Type& t, int64_t n, int threads) {
  for (const int64_t mfmat : {fmt::BLOCK, fmt::PROFILE}) {
    int64_t lua[lua::WORDS] = {};
    if (!make_file(t, n, mfmat, 1, lua)) continue;
    const double flop_per_vector = (t.complex ? 8.0 : 2.0) * double(n) * double(n);
    for (const int64_t nv : {int64_t(1), int64_t(32)}) {
      int64_t lx[lux::WORDS] = {}, ly[lux::WORDS] = {};
      open_vectors(t, n, nv, "BENX", 1, lx);
      open_vectors(t, n, nv, "BENY", 1, ly);
      std::function<double()> peer;
      if (t.complex) peer = Dense<cplx>(t, n, nv, threads);
      else peer = Dense<double>(t, n, nv, threads);
      const double load = zyk_bench::load_average();
      const zyk_bench::Alternation a =
          zyk_bench::alternate(peer, {[&] { return timed_product(t, lua, lx, ly, nv); }}, 3);
      const double sec = a.lib_median(0), ref = a.peer_median();
      const double gf = flop_per_vector * double(nv) / sec / 1e9;
      const char* name = nv == 1 ? (t.complex ? "zgemv" : "dgemv") : (t.complex ? "zgemm" : "dgemm");
      std::printf("  %s %-7s n=%lld NV=%2lld: %.4f s %7.2f GFLOP/s; %s %.4f s %7.2f GFLOP/s;"
                  " time ratio blas/product %.2f (load average %.1f)\n",
                  t.name, mfmat == fmt::BLOCK ? "block" : "profile", ll(n), ll(nv), sec, gf, name, ref,
                  flop_per_vector * double(nv) / ref / 1e9, ref / sec, load);
      zyk_bench::print_peer(name, flop_per_vector * double(nv) * 1e-9, "GFLOP/s", ref, a.alone);
      zykcv_(lx);
      zykcv_(ly);
    }
    zykcm_(lua);
  }
}

void out_of_core(const Type& t, int64_t n, int64_t mfmat, const std::string& dir, bool direct) {
  int64_t lua[lua::WORDS] = {};
  const double t0 = zyk_bench::now_us();
  if (!make_file(t, n, mfmat, 0, lua)) return;
  std::vector<std::string> names{"BENCHML"};
  if (t.nonsym) names.push_back("BENCHMU");
  const std::vector<std::string> paths = zyk_bench::open_paths(dir, names);
  long long bytes = 0;
  for (const std::string& f : paths) {
    struct stat st {};
    if (stat(f.c_str(), &st) == 0) bytes += ll(st.st_size);
  }
  std::printf("  %s %s n=%lld: matrix %.1f MiB written in %.1f s, pool 1/%.1f of it\n", t.name,
              mfmat == fmt::BLOCK ? "block" : "profile", ll(n), double(bytes) / 1048576.0,
              (zyk_bench::now_us() - t0) / 1e6, double(bytes) / (8.0 * double(ipar(P::MAXMD))));
  const auto dd = [&] {
    double s = 0;
    for (const std::string& f : paths) {
      if (!direct) drop_caches();
      std::vector<std::string> args{"dd", "if=" + f, "of=/dev/null", "bs=4M", "status=none"};
      if (direct) args.push_back("iflag=direct");
      s += zyk_bench::run_dd(args);
    }
    return s;
  };
  for (const int64_t nv : {int64_t(1), int64_t(16), int64_t(64)}) {
    int64_t lx[lux::WORDS] = {}, ly[lux::WORDS] = {};
    open_vectors(t, n, nv, "BENX", 0, lx);
    open_vectors(t, n, nv, "BENY", 0, ly);
    std::vector<double> mb;
    const double load = zyk_bench::load_average();
    const zyk_bench::Alternation a = zyk_bench::alternate(dd, {[&] {
                                                            if (!direct) drop_caches();
                                                            const long long r0 = storage_read_bytes();
                                                            const double s = timed_product(t, lua, lx, ly, nv);
                                                            mb.push_back(double(storage_read_bytes() - r0) / 1e6);
                                                            return s;
                                                          }},
                                                          3, 1);
    const std::vector<double>& ps = a.lib[0];
    const double sec = zyk_bench::median(ps), dds = a.peer_median(), fmb = double(bytes) / 1e6;
    const double fetched = zyk_bench::median(mb), passes = std::max(1.0, std::round(fetched / fmb));
    std::printf("    NV=%2lld: %.3f s, fetched %.0f MB (~%.0f passes), matrix read %.0f MB/s;"
                " dd %.3f s %.0f MB/s; ratio %.2f\n",
                ll(nv), sec, fetched, passes, passes * fmb / sec, dds, fmb / dds,
                passes * fmb / sec / (fmb / dds));
    std::printf("    medians of 3 rounds, load average %.1f\n", load);
    zyk_bench::print_peer("dd", fmb, "MB/s", dds, a.alone);
    zykcv_(lx);
    zykcv_(ly);
  }
  zykcm_(lua);
}

}  // namespace

int main(int argc, char** argv) {
  zyk_bench::Args args(argc, argv, "[core|disk [NREAL [NCOMPLEX [MIB [DIR [MAXCPU]]]]]]");
  const std::string mode = args.word("core", {"core", "disk"});
  const int64_t nreal = args.number(8000);
  const int64_t ncomplex = args.number(4000);
  const double mib = args.real(1100, 1);
  const std::string dir =
      std::filesystem::absolute(args.directory("/tmp")).string() + "/zyk_mvm_" + std::to_string(getpid());
  const int64_t threads = args.number(std::max(1u, std::thread::hardware_concurrency()), 1, 256);
  args.done();
  const zyk_bench::LoadWatch load_watch;
  zyk_bench::blas_at_default_wait_policy(argv);
  std::filesystem::create_directories(dir);
  setenv("ZYKDISK", dir.c_str(), 1);
  int64_t table[15];
  for (int64_t& e : table) e = reinterpret_cast<int64_t>(&unused_routine);
  int64_t libflg = 0;
  zyk__zykcso_(&libflg, table);
  const int64_t start = 0;
  zyk__zykini_(&start, &libflg);
  // MAXMD before anything that starts the pool.
  const double words = mib * 1048576.0 / 8;
  // In core: the largest file (rn, cn: both triangles) and the vectors.
  const int64_t big = std::max(nreal * nreal, 2 * ncomplex * ncomplex);
  int64_t maxmd = mode == "core" ? 2 * big + 256 * std::max(nreal, ncomplex) + (int64_t(1) << 24)
                                 : int64_t(words / 8);
  zykist_("MAXMD", &maxmd, 5);
  int64_t maxcpu = threads;
  zykist_("MAXCPU", &maxcpu, 6);
  ipar(P::IPRI) = ipar(P::IPRMV) = 0;
  if (mode == "core") {
    std::printf("in core, %lld tasks\n", ll(threads));
    for (const Type* t : {&kRS, &kRN}) in_core(*t, nreal, int(threads));
    for (const Type* t : {&kCH, &kCS, &kCN}) in_core(*t, ncomplex, int(threads));
  }
  if (mode == "disk") {
    const bool direct = !drop_caches();
    if (direct) ipar(P::IOTYPE) = 2;
    std::printf("out of core in %s, cold by %s\n", dir.c_str(),
                direct ? "direct I/O" : "dropping the page cache");
    // Orders giving about MIB of matrix: rs one triangle, rn two.
    out_of_core(kRS, int64_t(std::sqrt(2 * words)), fmt::BLOCK, dir, direct);
    out_of_core(kRN, int64_t(std::sqrt(words)), fmt::BLOCK, dir, direct);
    out_of_core(kRS, int64_t(std::sqrt(2 * words)), fmt::PROFILE, dir, direct);
    out_of_core(kRN, int64_t(std::sqrt(words)), fmt::PROFILE, dir, direct);
  }
  zykend_();
  std::filesystem::remove_all(dir);
  return 0;
}
