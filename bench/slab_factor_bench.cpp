// The slab assemble-and-factor with partial pivoting (rndaf_, cndaf_) of a
// full nonsymmetric matrix on all CPU tasks, the matrix delivered by the
// registered slab routine from a dense copy, against OpenBLAS dgetrf /
// zgetrf of the same matrix in the same run (OpenBLAS on all cores for its
// calls only):
// (a) in core: the file in library memory (INCORE 1), the library's blocking;
// (b) out of core: the file on local disk (ZYKDISK under $TMPDIR or /tmp),
//     IOSYNC 0, the largest region cut so that the record buffers hold
//     about an eighth of the factor (never fewer than the NUMSEG + 3 slots
//     of one slab), which keeps fewer than two slabs (IKEEP < 2);
// (c) out of core with room for two slabs besides three buffers (IKEEP 2).
// The matrix has entries in [-1, 1] (complex: both parts) and a zero
// leading diagonal block, so that the factor interchanges rows. The page
// cache is not dropped. (a) runs in five rounds alternating with the peer's
// call, which goes first in every other round; the figures of (a) and of
// the peer are the medians of those rounds,
// (a) at the out-of-core blocking the median of three calls, (b) and (c)
// the best of three. The load average is printed after each type. GFLOP/s
// at 2n³/3 (complex ×4); ratios are speeds: library / peer and out of core /
// in core. The in-core pivot list is compared with the peer's. The peer
// is also timed alone, the library idle, before and after the rounds; both of its
// rates are printed, with a warning when they differ by more than 10 %.
//
//   slab_factor_bench [rn:N|cn:N ...]      default rn:8000 cn:4000
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_start.hpp"
#include "bench/peer_check.hpp"
#include "exec/memory/memory_calls.hpp"
#include "exec/memory/pool.hpp"
#include "factor/assemble_factor.hpp"
#include "files/file_calls.hpp"
#include "files/sizing.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"
#include "zyklua.hpp"

using cplx = std::complex<double>;

extern "C" {
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void zgetrf_(const int* m, const int* n, cplx* a, const int* lda, int* ipiv, int* info);
void openblas_set_num_threads(int);
}

namespace {

using namespace zyk;

enum Type : int { RN = 2, CN = 5 };

using zyk_bench::since;

// The dense matrix, column-major, real or complex.
struct Source {
  int64_t n = 0;
  const double* re = nullptr;
  const cplx* cx = nullptr;
  cplx at(int64_t r, int64_t c) const {
    const size_t k = size_t((r - 1) + (c - 1) * n);
    return cx ? cx[k] : cplx(re[k], 0.0);
  }
};
Source g_source;

// The slab routine: its a(r, c) of the slab's equations r = J1..J2 is the
// place of A(c, r). It walks tiles of kTile × kTile, so that the dense
// copy is read down its columns and the slab written along its rows, the
// tile rows shared among kFillThreads threads of its own.
void slab_routine(double* a, const int64_t* cp, const int64_t* rowtab, const int64_t* tabidx,
                  const int64_t* j1, const int64_t* j2, const int64_t* n) {
  constexpr int64_t kTile = 64;
  constexpr int kFillThreads = 8;
  const int64_t rows = *j2 - *j1 + 1, nn = *n, first = *j1, last = *j2;
  const Source& m = g_source;
  auto fill = [&](int part) {
    for (int64_t c0 = 1 + kTile * part; c0 <= nn; c0 += kTile * kFillThreads)
      for (int64_t r0 = first; r0 <= last; r0 += kTile)
        for (int64_t c = c0; c <= std::min(c0 + kTile - 1, nn); ++c) {
          const int64_t* col = rowtab + (tabidx[c - 1] - 1) * rows;
          for (int64_t r = r0; r <= std::min(r0 + kTile - 1, last); ++r) {
            const int64_t pos = cp[c - 1] + col[r - first];
            if (m.cx) {
              reinterpret_cast<cplx*>(a)[pos] = m.cx[size_t((c - 1) + (r - 1) * m.n)];
            } else {
              a[pos] = m.re[size_t((c - 1) + (r - 1) * m.n)];
            }
          }
        }
  };
  std::vector<std::thread> threads;
  for (int part = 1; part < kFillThreads; ++part) threads.emplace_back(fill, part);
  fill(0);
  for (std::thread& t : threads) t.join();
}
void unused_routine() {}

template <class T>
std::vector<T> matrix(int64_t n, int64_t zero_block) {
  std::mt19937_64 g(42);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<T> a(size_t(n * n));
  for (int64_t c = 0; c < n; ++c)
    for (int64_t r = 0; r < n; ++r) {
      if constexpr (std::is_same_v<T, cplx>) {
        const double x = u(g);
        a[size_t(r + c * n)] = cplx(x, u(g));
      } else {
        a[size_t(r + c * n)] = u(g);
      }
      if (r < zero_block && c < zero_block) a[size_t(r + c * n)] = T(0.0);
    }
  return a;
}

using List = std::array<int64_t, lua::WORDS>;
constexpr int kRuns = 3, kRounds = 5;

bool open_matrix(int type, int64_t n, int64_t neqbio, const char* name, List& a) {
  const int64_t full = -1;
  ipar(P::NERROR) = 0;
  ipar(P::MFMAT) = fmt::SLAB;
  ipar(P::NEQBIO) = neqbio;
  ipar(P::NEQBLK) = 0;
  ipar(P::IJSTEP) = 1;
  (type == RN ? rndi_ : cndi_)(&full, &n, name, a.data(), std::strlen(name));
  return ipar(P::NERROR) == 0;
}

double factor_seconds(int type, List& a) {
  List none{};
  std::array<int64_t, 10> x{}, xo{};
  const int64_t zero = 0;
  const double coef[2] = {0.0, 0.0};
  ipar(P::NERROR) = 0;
  const auto t0 = std::chrono::steady_clock::now();
  (type == RN ? rndaf_ : cndaf_)(none.data(), coef, &zero, none.data(), &zero, none.data(), a.data(),
                                 x.data(), xo.data(), &zero);
  const double s = since(t0);
  if (ipar(P::NERROR) != 0) {
    std::printf("  factor failed: NERROR %lld\n", (long long)ipar(P::NERROR));
    return -1;
  }
  return s;
}

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

struct Result {
  double seconds = -1, share = 0;
  int64_t neqbio = 0, numseg = 0, slots = 0;
  std::vector<int64_t> ipiv;
  std::vector<double> times;
};

// (a): RUNS calls on a file in library memory at NEQBIO (0: the library's
// blocking), added to R; SECONDS their median.
void in_core(int type, int64_t n, int64_t neqbio, int runs, Result& r) {
  List lua{};
  ipar(P::INCORE) = 1;
  for (int k = 0; k < runs; ++k) {
    if (!open_matrix(type, n, neqbio, "SFBM", lua)) {
      std::printf("  no room for the in-core file (NERROR %lld)\n", (long long)ipar(P::NERROR));
      break;
    }
    const double s = factor_seconds(type, lua);
    if (s > 0) {
      r.times.push_back(s);
      const int64_t nseg = lua[lua::NUMSEG];
      const int64_t* t = reinterpret_cast<const int64_t*>(pool_word(files::memory_base(lua[lua::TUNIT])));
      if (r.ipiv.empty()) r.ipiv.assign(t + n + 3 * nseg, t + 2 * n + 3 * nseg);
    }
    r.neqbio = lua[lua::NEQBIO];
    r.numseg = lua[lua::NUMSEG];
    zykcm_(lua.data());
    if (s < 0) break;
  }
  r.seconds = median(r.times);
  ipar(P::INCORE) = 0;
}

// (b), (c): best of kRuns calls of a file on disk at NEQBIO, the largest
// region cut to about SLOTS record buffers (SHARE of the factor when SLOTS
// is 0) besides what the call takes otherwise.
Result out_of_core(int type, int64_t n, int64_t neqbio, double share, int64_t slots_wanted) {
  Result r;
  List lua{};
  ipar(P::INCORE) = 0;
  for (int k = 0; k < kRuns; ++k) {
    if (!open_matrix(type, n, neqbio, "SFBD", lua)) {
      std::printf("  could not make the disk file (NERROR %lld)\n", (long long)ipar(P::NERROR));
      break;
    }
    const int64_t nseg = lua[lua::NUMSEG], lenrlu = lua[lua::LENRLU], nrlu = lua[lua::NUMRLU];
    const int64_t fw = 2 * nrlu * lenrlu;
    int64_t laux = 0, ltotal = 0;
    const int64_t idtype = lua[lua::IDTYPE];
    ipar(P::NEQBIO) = lua[lua::NEQBIO];
    zyk__lenaux_(&idtype, &laux, &ltotal);
    const int64_t other = lua[lua::LENDIA] + 4 * n + 3 * nseg + (nseg + 3) * neqbio +
                          ltotal * idtype + (int64_t(1) << 16);
    int64_t slots = slots_wanted > 0 ? slots_wanted : int64_t(double(2 * nrlu) * share);
    slots = std::max(slots, nseg + 3);
    const int64_t buffers = slots * (lenrlu + 6);
    int64_t c1 = 1, c2 = 0;
    const int64_t take = zyk__maxreg_() - buffers - other, limit = 0, namelen = 3;
    if (take > 0) zyk__getrmd_(&take, &c1, &c2, &limit, "CUT", &namelen);
    r.share = double(std::min(zyk__maxreg_() - other, fw)) / double(fw);
    r.slots = slots;
    ipar(P::IOSYNC) = 0;
    const double s = factor_seconds(type, lua);
    if (c2 >= c1) zyk__retrmd_(&c1, &c2);
    if (s > 0 && (r.seconds < 0 || s < r.seconds)) r.seconds = s;
    r.neqbio = lua[lua::NEQBIO];
    r.numseg = nseg;
    zykcm_(lua.data());
    if (s < 0) break;
  }
  return r;
}

template <class T>
void run(int type, int64_t n, int cores) {
  constexpr bool complex = std::is_same_v<T, cplx>;
  const char* name = complex ? "cn" : "rn";
  const double flops = (complex ? 4.0 : 1.0) * 2.0 * double(n) * double(n) * double(n) / 3.0;
  const auto rate = [&](double s) { return flops / s * 1e-9; };
  // The zero leading block: of the order of the library's block size.
  const std::vector<T> a = matrix<T>(n, 64);
  g_source = Source{n, nullptr, nullptr};
  if constexpr (complex) g_source.cx = a.data();
  else g_source.re = a.data();

  std::printf("\n%s n = %lld, %d tasks\n", name, (long long)n, cores);
  // (a) and the peer on a copy, all cores, in alternating rounds.
  const int ni = int(n);
  std::vector<int> piv(static_cast<size_t>(n));
  std::vector<double> peer_times;
  const auto peer_call = [&] {
    std::vector<T> f = a;
    int info = 0;
    openblas_set_num_threads(cores);
    const auto t0 = std::chrono::steady_clock::now();
    if constexpr (complex) zgetrf_(&ni, &ni, f.data(), &ni, piv.data(), &info);
    else dgetrf_(&ni, &ni, f.data(), &ni, piv.data(), &info);
    const double s = since(t0);
    openblas_set_num_threads(1);
    zyk_bench::let_peer_threads_park();
    if (info != 0) std::printf("  getrf info %d\n", info);
    return s;
  };
  const double alone_before = zyk_bench::peer_alone(peer_call, 3);
  Result in;
  for (int k = 0; k < kRounds; ++k) {
    // Which goes first alternates, so that neither always follows the other.
    if (k % 2 == 1) peer_times.push_back(peer_call());
    in_core(type, n, 0, 1, in);
    if (k % 2 == 0) peer_times.push_back(peer_call());
  }
  const double peer = median(peer_times);
  const double alone =
      zyk_bench::peer_alone_after(complex ? "zgetrf" : "dgetrf", flops * 1e-9, "GFLOP/s", alone_before, peer_call);
  if (in.seconds < 0) return;
  std::printf("  in core: NEQBIO %lld, %lld slabs\n", (long long)in.neqbio, (long long)in.numseg);
  // Out of core with about twelve slabs, so that an eighth of the factor
  // holds one slab's blocks; in core at that blocking too.
  const int64_t nbo = std::max<int64_t>((n / 12 + 63) / 64 * 64, 64);
  Result in12;
  in_core(type, n, nbo, kRuns, in12);
  zyk_bench::print_idle_cpu("the in-core calls");
  const Result o1 = out_of_core(type, n, nbo, 0.125, 0);
  const Result o2 = out_of_core(type, n, nbo, 0.0, 2 * in12.numseg + 3 + 1);

  int64_t differ = 0;
  for (int64_t j = 0; j < n; ++j) differ += in.ipiv.size() == size_t(n) && in.ipiv[size_t(j)] != piv[size_t(j)];
  std::printf("  pivot rows differing from the peer's: %lld of %lld\n", (long long)differ, (long long)n);
  std::printf("  %-46s %8s %8s\n", "", "seconds", "GFLOP/s");
  for (const Result* i : {&in, &in12})
    std::printf("  %-46s %8.3f %8.1f   library / peer %.2f\n",
                (std::string(name) + "daf_ in core, NEQBIO " + std::to_string(i->neqbio)).c_str(), i->seconds,
                rate(i->seconds), peer / i->seconds);
  for (const Result* o : {&o1, &o2}) {
    if (o->seconds <= 0) continue;
    const int64_t ikeep = (o->slots - 3) / std::max<int64_t>(o->numseg, 1);
    std::printf("  %-46s %8.3f %8.1f   out/in %.2f (same blocking %.2f), library / peer %.2f\n",
                (std::string(name) + "daf_ out of core, " + std::to_string(o->slots) + " slots, IKEEP " +
                 std::to_string(ikeep))
                    .c_str(),
                o->seconds, rate(o->seconds), in.seconds / o->seconds, in12.seconds / o->seconds,
                peer / o->seconds);
  }
  std::printf("  %-46s %8.3f %8.1f\n", complex ? "zgetrf" : "dgetrf", peer, rate(peer));
  zyk_bench::print_peer(complex ? "zgetrf" : "dgetrf", flops * 1e-9, "GFLOP/s", peer, alone);
  std::printf("  rounds (library / peer seconds):");
  for (size_t k = 0; k < peer_times.size() && k < in.times.size(); ++k)
    std::printf(" %.3f/%.3f", in.times[k], peer_times[k]);
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) > 0) std::printf("\n  load average %.1f %.1f %.1f", load[0], load[1], load[2]);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  zyk_bench::Args args(argc, argv, "[rn|cn:N ...]");
  std::vector<std::pair<int, int64_t>> cases;
  while (args.more()) {
    const std::string_view s = args.next();
    const std::string_view t = s.substr(0, s.find(':'));
    if (t.size() == s.size() || (t != "rn" && t != "cn")) args.refuse(s);
    cases.push_back({t == "rn" ? RN : CN, args.number_of(s.substr(3))});
  }
  zyk_bench::blas_at_default_wait_policy(argv);
  const zyk_bench::LoadWatch load_watch;
  if (cases.empty()) cases = {{RN, 8000}, {CN, 4000}};

  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/zyk_sfac_XXXXXX";
  if (!mkdtemp(dir.data())) {
    std::perror("mkdtemp");
    return 2;
  }
  setenv("ZYKDISK", dir.c_str(), 1);
  const int cores = int(std::max(1u, std::thread::hardware_concurrency()));

  int64_t table[15];
  for (int64_t& e : table) e = reinterpret_cast<int64_t>(&unused_routine);
  table[5] = table[6] = reinterpret_cast<int64_t>(&slab_routine);
  int64_t libflg = 0;
  zyk__zykcso_(&libflg, table);
  const int64_t start = 0;
  zyk__zykini_(&start, &libflg);
  int64_t largest = 0;
  for (const auto& [t, n] : cases) largest = std::max(largest, (t == RN ? 2 : 4) * n * n);
  int64_t maxmd = largest + largest / 4 + (int64_t(1) << 25), maxcpu = cores;
  zykist_("MAXMD", &maxmd, 5);
  zykist_("MAXCPU", &maxcpu, 6);
  ipar(P::IPRI) = ipar(P::IPRS) = ipar(P::IPRF) = ipar(P::IPRA) = 0;
  ipar(P::IERROR) = 1;
  ipar(P::MDATAU) = 2;
  ipar(P::LOWASM) = 1;
  ipar(P::IREST) = 0;
  std::printf("slab assemble-and-factor with partial pivoting, %d tasks, OpenBLAS on %d threads for "
              "its calls\n",
              cores, cores);
  for (const auto& [t, n] : cases) {
    if (t == RN) run<double>(t, n, cores);
    else run<cplx>(t, n, cores);
  }
  zykend_();
  rmdir(dir.c_str());
  return 0;
}
