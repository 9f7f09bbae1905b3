// The in-core profile file of a banded matrix, any of the five types: the
// time of xxdi_ (the file made in library memory, INCORE 1) against the
// time of the xxdaf_ that follows (the matrix delivered by a registered
// block routine, factored in place), wall and CPU seconds of the process,
// for the library's own block size and any others asked for. The matrix is
// diagonally dominant (off the diagonal hashes in [-1, 1], complex ones
// with imaginary parts; on it 2k + 2), so that the factor runs without
// small pivots. ROUNDS rounds of each block size; the medians, the ratio
// xxdi_ / xxdaf_ and the load average at the start and the end are
// printed (a loaded machine stretches both, not in the same measure).
//
//   profile_init_bench [TYPE [N [K [NEQBLKS [ROUNDS]]]]]
//     default rs 200000 1000 0 3; TYPE rs, rn, ch, cs or cn; K the
//     half-bandwidth; NEQBLKS a comma-separated list of block sizes, 0 the
//     library's own (the list "0,8,16" compares it with 8 and 16)
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <complex>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_args.hpp"
#include "bench/bench_start.hpp"
#include "bench/peer_check.hpp"
#include "factor/assemble_factor.hpp"
#include "files/file_calls.hpp"
#include "zykdat.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"
#include "zyklua.hpp"
#include "zyknamc.hpp"

namespace {

using namespace zyk;
using cplx = std::complex<double>;

int g_type = 1;  // 1 rs, 2 rn, 3 ch, 4 cs, 5 cn
int64_t g_k = 1000;

bool complex_type() { return g_type >= 3; }
bool nonsym() { return g_type == 2 || g_type == 5; }

double hash(uint64_t r, uint64_t c, uint64_t salt) {
  uint64_t h = r * 0x9E3779B97F4A7C15ull ^ c * 0xC2B2AE3D27D4EB4Full ^ salt;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  return double(h % 2000001) / 1000000.0 - 1.0;
}
// A(r, c), r ≠ c: symmetric for rs and cs, Hermitian for ch.
cplx offdiag(int64_t r, int64_t c) {
  const int64_t lo = std::min(r, c), hi = std::max(r, c);
  if (nonsym()) return {hash(uint64_t(r), uint64_t(c), 1), complex_type() ? hash(uint64_t(r), uint64_t(c), 2) : 0.0};
  const cplx v(hash(uint64_t(lo), uint64_t(hi), 1), complex_type() ? hash(uint64_t(lo), uint64_t(hi), 2) : 0.0);
  return g_type == 3 && r > c ? std::conj(v) : v;
}
cplx diag() { return {2.0 * double(g_k) + 2.0, g_type == 4 || g_type == 5 ? 1.0 : 0.0}; }

void put(double* a, int64_t pos, cplx v, bool cx) {
  if (cx) {
    reinterpret_cast<cplx*>(a)[pos] = v;
  } else {
    a[pos] = v.real();
  }
}
// [L] requests: line s holds a(o, s) (a(s, o) for the rows of rn, cn); the
// diagonal when the request reaches it.
void lower_routine(double* a, double* d, const int64_t* first, const int64_t* cp, const int64_t* j1,
                   const int64_t* j2, const int64_t* i1, const int64_t* i2, const int64_t* step) {
  for (int64_t s = *j1; s <= *j2; ++s) {
    for (int64_t o = std::max(first[s - 1], *i1); o <= std::min(s - 1, *i2); ++o)
      put(a, cp[s - 1] + *step * o, nonsym() ? offdiag(s, o) : offdiag(o, s), complex_type());
    if (*i1 <= s && s <= *i2) put(d, s - 1, diag(), g_type == 4 || g_type == 5);
  }
}
// [U] requests: line s = I1..I2 holds a(o, s), o in J1..J2.
void upper_routine(double* a, double*, const int64_t* first, const int64_t* cp, const int64_t* j1,
                   const int64_t* j2, const int64_t* i1, const int64_t* i2, const int64_t* step) {
  for (int64_t s = *i1; s <= *i2; ++s)
    for (int64_t o = std::max(first[s - 1], *j1); o <= std::min(s - 1, *j2); ++o)
      put(a, cp[s - 1] + *step * o, offdiag(o, s), complex_type());
}
void unused_routine() {}

using List = std::array<int64_t, lua::WORDS>;
using Init = void (*)(const int64_t*, const int64_t*, const char*, int64_t*, size_t);
using Daf = void (*)(const int64_t*, const double*, const int64_t*, const int64_t*, const int64_t*, int64_t*,
                     int64_t*, const int64_t*, int64_t*, const int64_t*);
constexpr Init kInit[] = {rsdi_, rndi_, chdi_, csdi_, cndi_};
constexpr Daf kDaf[] = {rsdaf_, rndaf_, chdaf_, csdaf_, cndaf_};
constexpr const char* kNames[] = {"rs", "rn", "ch", "cs", "cn"};

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

struct Times {
  double wall = -1, cpu = 0;
};
template <class F>
Times timed(F&& f) {
  const double c0 = cpu_seconds();
  const auto t0 = std::chrono::steady_clock::now();
  if (!f()) return {};
  return {zyk_bench::since(t0), cpu_seconds() - c0};
}

struct Round {
  Times init, factor;
  int64_t neqblk = 0;
  double stored = 0;
};

// One xxdi_ in core and the xxdaf_ of the file, then the file closed.
Round one_round(int64_t n, const std::vector<int64_t>& first, int64_t neqblk) {
  Round r;
  List lua{};
  ipar(P::MFMAT) = fmt::PROFILE;
  ipar(P::NEQBLK) = neqblk;
  ipar(P::INCORE) = 1;
  ipar(P::NERROR) = 0;
  r.init = timed([&] {
    kInit[g_type - 1](first.data(), &n, "PIBM", lua.data(), 4);
    return ipar(P::NERROR) == 0;
  });
  ipar(P::INCORE) = 0;
  ipar(P::NEQBLK) = 0;
  if (r.init.wall < 0) {
    std::printf("  xxdi_ failed: NERROR %lld\n", (long long)ipar(P::NERROR));
    return r;
  }
  r.neqblk = lua[lua::NEQBLK];
  r.stored = double(lua[lua::LENRLU]) * (nonsym() ? 2 : 1);
  List none{};
  std::array<int64_t, 10> x{}, xo{};
  const int64_t zero = 0;
  const double coef[2] = {0.0, 0.0};
  r.factor = timed([&] {
    kDaf[g_type - 1](none.data(), coef, &zero, none.data(), &zero, none.data(), lua.data(), x.data(), xo.data(),
                     &zero);
    return ipar(P::NERROR) == 0;
  });
  if (r.factor.wall < 0) std::printf("  xxdaf_ failed: NERROR %lld\n", (long long)ipar(P::NERROR));
  zykcm_(lua.data());
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  zyk_bench::blas_at_default_wait_policy(argv);
  zyk_bench::Args args(argc, argv, "[TYPE [N [K [NEQBLKS [ROUNDS]]]]]");
  const std::string type = args.word("rs", {"rs", "rn", "ch", "cs", "cn"});
  for (int t = 0; t < 5; ++t)
    if (type == kNames[t]) g_type = t + 1;
  const int64_t n = args.number(200000, 2);
  g_k = args.number(1000, 1, n - 1);
  const std::vector<int64_t> blocks = args.more() ? args.numbers_of(args.next(), 0) : std::vector<int64_t>{0};
  const int64_t rounds = args.number(3);
  args.done();
  const zyk_bench::LoadWatch load_watch;
  const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
  const double load0 = zyk_bench::load_average();

  int64_t table[15];
  for (int64_t& e : table) e = reinterpret_cast<int64_t>(&unused_routine);
  for (int id : {133, 135, 136}) table[id - 133] = reinterpret_cast<int64_t>(&lower_routine);
  for (int id : {134, 137}) table[id - 133] = reinterpret_cast<int64_t>(&upper_routine);
  int64_t libflg = 0;
  zyk__zykcso_(&libflg, table);
  const int64_t start = 0;
  zyk__zykini_(&start, &libflg);
  const double words = double(n) * double(g_k + 1) * (complex_type() ? 2 : 1) * (nonsym() ? 2 : 1);
  int64_t maxmd = int64_t(1.6 * words) + 16 * n + (int64_t(1) << 24), maxcpu = cores;
  zykist_("MAXMD", &maxmd, 5);
  zykist_("MAXCPU", &maxcpu, 6);
  ipar(P::IPRI) = ipar(P::IPRS) = ipar(P::IPRF) = ipar(P::IPRA) = 0;
  ipar(P::IERROR) = 1;
  ipar(P::MDATAU) = 2;
  ipar(P::LOWASM) = 1;
  ipar(P::IREST) = 0;
  std::vector<int64_t> first(static_cast<size_t>(n));
  for (int64_t j = 1; j <= n; ++j) first[size_t(j - 1)] = std::max<int64_t>(1, j - g_k);
  std::printf("in-core profile file of a %s band, n = %lld, half-bandwidth %lld, %d tasks, MAXMD %lld; "
              "load average at the start %.2f\n",
              kNames[g_type - 1], (long long)n, (long long)g_k, cores, (long long)maxmd, load0);
  std::printf("  %7s %10s %10s %10s %10s %10s %10s %8s\n", "NEQBLK", "stored/in", "xxdi_ s", "xxdi_ cpu",
              "xxdaf_ s", "xxdaf cpu", "di/daf", "cpu");
  for (const int64_t nb : blocks) {
    std::vector<double> iw, ic, fw, fc;
    Round last;
    for (int64_t k = 0; k < rounds; ++k) {
      last = one_round(n, first, nb);
      if (last.init.wall < 0 || last.factor.wall < 0) break;
      iw.push_back(last.init.wall);
      ic.push_back(last.init.cpu);
      fw.push_back(last.factor.wall);
      fc.push_back(last.factor.cpu);
    }
    if (iw.empty()) continue;
    const double a = zyk_bench::median(iw), b = zyk_bench::median(fw);
    const double ac = zyk_bench::median(ic), bc = zyk_bench::median(fc);
    std::printf("  %7lld %10.3f %10.3f %10.3f %10.3f %10.3f %10.3f %8.3f\n", (long long)last.neqblk,
                last.stored / words, a, ac, b, bc, a / b, ac / bc);
  }
  std::printf("  medians of %lld rounds; load average at the end %.2f\n", (long long)rounds,
              zyk_bench::load_average());
  zykend_();
  return 0;
}
