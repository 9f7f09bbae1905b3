// The out-of-core block solve (rsds_, rnds_) from factor files on local disk
// larger than the pool (pool at most 1/8 of the factor), cold: the page
// cache dropped before each timed solve and each dd read. NV = 1 and 32.
// The factor is written by the benchmark straight into the factored block
// layout (a factorization of this size would dominate the run). Prints the
// seconds of each solve, the bytes it read from storage (/proc/self/io), its
// rate, and the rate of dd reading the same factor files in the same run.
//
// dd is also timed alone (the library idle) before the rounds; both of its
// rates are printed, with a warning when they differ by more than 10 %.
//
// Arguments: the factor size in MiB (1100), the directory of the files
// (/tmp), MAXCPU (the processors), "direct" for direct I/O. Run as root to drop the page
// cache; otherwise, or with "direct", the files are opened with direct I/O
// (IOTYPE 2) and dd reads with iflag=direct. Dropping the cache makes the
// start of each solve cold; a factor read twice (forward reduction, back
// substitution) may find the second pass in the page cache. Direct I/O
// makes every pass go to the device.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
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
#include "io/store/file_store.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"
#include "zyklua.hpp"
#include "zyklux.hpp"

namespace {

using namespace zyk;
using ll = long long;

void unused_routine() {}

// Cold rounds of each measurement, alternated dd and solves: the device's
// rate drifts with the other work on the machine.
constexpr int kRounds = 5;

// Empties the page cache; false when this process may not.
bool drop_caches() {
  sync();
  std::ofstream f("/proc/sys/vm/drop_caches");
  if (!f) return false;
  f << "3\n";
  f.flush();
  return bool(f);
}

// Bytes this process has caused to be fetched from storage.
long long storage_read_bytes() {
  std::ifstream f("/proc/self/io");
  std::string key;
  long long v = 0;
  while (f >> key >> v)
    if (key == "read_bytes:") return v;
  return -1;
}

using zyk_bench::Region;
using zyk_bench::put_words;

// Position of F(i, j) of a block in a record of the file's layout.
int64_t record_index(int64_t i, int64_t j, const int64_t* lua) {
  const int64_t ld = lua[lua::NEQBIO], ij = lua[lua::IJSTEP], p = lua[lua::NEQBLK];
  if (ij == 1) return i + j * ld;
  if (ij == ld) return j + i * ld;
  return (j / p) * p * ld + i * p + j % p;
}

// A reproducible value in [-1, 1) of entry (i, j) and part.
double hashed(int64_t i, int64_t j, int64_t part) {
  uint64_t x = uint64_t(i) * 0x9E3779B97F4A7C15ull ^ uint64_t(j) * 0xC2B2AE3D27D4EB4Full ^
               uint64_t(part + 1) * 0x165667B19E3779F9ull;
  x ^= x >> 29;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 32;
  return double(x >> 11) * (2.0 / 9007199254740992.0) - 1.0;
}

// The pivot of equation J (1-based) and the size of the off-diagonal
// entries of the factor of order N.
double pivot(int64_t j) { return (j % 2 ? -1.0 : 1.0) * (1.5 + 0.5 * hashed(j, j, 9)); }
double off_diagonal(int64_t n) { return 0.5 / std::sqrt(double(n)); }

// ‖A·x − b‖ / ‖b‖ for the matrix of the factor written below (1-based
// equations): A = L·D·Lᵀ with D = |pivot| (rs), A = L·U (rn), where
// L(r, c) = off·hashed(c, r, 0) and U(c, r) = off·hashed(c, r, 1) for c < r.
double residual(int64_t n, bool nonsym, const double* x, const double* b) {
  const double off = off_diagonal(n);
  std::vector<double> y(static_cast<size_t>(n + 1)), z(static_cast<size_t>(n + 1));
  // y = D·Lᵀ·x or U·x.
  for (int64_t r = 1; r <= n; ++r) {
    double s = nonsym ? pivot(r) * x[r - 1] : x[r - 1];
    for (int64_t c = r + 1; c <= n; ++c) s += off * hashed(r, c, nonsym ? 1 : 0) * x[c - 1];
    y[size_t(r)] = nonsym ? s : std::abs(pivot(r)) * s;
  }
  // z = L·y, by columns of L.
  for (int64_t c = 1; c <= n; ++c) {
    z[size_t(c)] += y[size_t(c)];
    for (int64_t r = c + 1; r <= n; ++r) z[size_t(r)] += off * hashed(c, r, 0) * y[size_t(c)];
  }
  double num = 0, den = 0;
  for (int64_t i = 1; i <= n; ++i) {
    num += (z[size_t(i)] - b[i - 1]) * (z[size_t(i)] - b[i - 1]);
    den += b[i - 1] * b[i - 1];
  }
  return std::sqrt(num / den);
}

// A well-conditioned factor written record by record into the factored
// layout of LUA: L unit lower and U upper with off-diagonal entries of size
// 0.5/√n, pivots of size 1..2 (the [U] diagonal holds their reciprocals when
// RECIPROCAL_U), the diagonal record the reciprocal pivots.
void write_factor(int64_t* lua, bool nonsym) {
  const int64_t n = lua[lua::NUMEQ], lenrlu = lua[lua::LENRLU], numseg = lua[lua::NUMSEG];
  const bool reciprocal_u = nonsym && lua[lua::NEQBLK] == 4;
  const SegTable lay = segtab_layout(n, numseg, lua[lua::MFMAT], lua[lua::ISYM], false);
  std::vector<int64_t> tab(static_cast<size_t>(lua[lua::LENTAB]));
  {
    Region r(lua[lua::LENTAB]);
    const double daddr = 1;
    int64_t mem = r.offset(), h = 0;
    const int64_t nw = lua[lua::LENTAB], move = 1, iwait = 1, tu = lua[lua::TUNIT];
    if (zyk__read_(&tu, &daddr, &mem, &nw, &move, &h, &iwait) != 0) std::exit(1);
    std::copy_n(reinterpret_cast<const int64_t*>(r.data()), nw, tab.data());
  }
  const auto last = [&](int64_t s) { return tab[size_t(lay.seglst - 1 + s - 1)]; };
  const auto first = [&](int64_t s) { return s == 1 ? 1 : last(s - 1) + 1; };
  const double off = off_diagonal(n);
  Region rec(lenrlu);
  for (int part = 0; part < (nonsym ? 2 : 1); ++part) {
    const int64_t lu = lua[part ? lua::UUNIT : lua::LUNIT];
    for (int64_t s = 1; s <= numseg; ++s)
      for (int64_t t = tab[size_t(lay.segfst - 1 + s - 1)]; t <= s; ++t) {
        double* w = rec.data();
        std::fill(w, w + lenrlu, 0.0);
        for (int64_t j = first(s); j <= last(s); ++j)
          for (int64_t i = first(t); i <= std::min(j, last(t)); ++i) {
            double v = i < j ? off * hashed(i, j, part) : 0.0;
            if (i == j && part) v = reciprocal_u ? 1.0 / pivot(i) : pivot(i);
            w[record_index(i - first(t), j - first(s), lua)] = v;
          }
        put_words(lu, (tab[size_t(lay.segrec - 1 + s - 1)] + t - 1) * lenrlu + 1, rec, lenrlu);
      }
  }
  Region dia(lua[lua::LENDIA]);
  for (int64_t j = 1; j <= n; ++j)
    dia.data()[j - 1] = nonsym ? 1.0 / pivot(j) : 1.0 / std::abs(pivot(j));
  put_words(lua[lua::DUNIT], 1, dia, lua[lua::LENDIA]);
  lua[lua::NEWSEG] = numseg + 1;
}

// The operating-system files of the factor ([L], and [U] when NONSYM),
// reached through this process's descriptors: the store unlinks its scratch
// files once they are open.
std::vector<std::string> factor_paths(const std::string& dir, bool nonsym) {
  std::vector<std::string> names{dir + "/BENCHML"};
  if (nonsym) names.push_back(dir + "/BENCHMU");
  std::vector<std::string> p;
  for (const std::string& name : names) {
    std::string found;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
      if (!ec && (target == name || target == name + " (deleted)"))
        found = "/proc/" + std::to_string(getpid()) + "/fd/" + e.path().filename().string();
    }
    if (found.empty()) {
      std::printf("factor file %s not open\n", name.c_str());
      std::exit(1);
    }
    p.push_back(found);
  }
  return p;
}

void run(bool nonsym, int64_t n, const std::string& dir, bool direct) {
  ipar(P::MFMAT) = fmt::BLOCK;
  ipar(P::INCORE) = 0;
  ipar(P::NERROR) = 0;
  int64_t lua[lua::WORDS] = {};
  const int64_t full = -1;
  (nonsym ? rndi_ : rsdi_)(&full, &n, "BENCHM", lua, 6);
  if (ipar(P::NERROR) != 0) {
    std::printf("initialiser failed: NERROR %lld\n", ll(ipar(P::NERROR)));
    std::exit(1);
  }
  const double t0 = zyk_bench::now_us();
  write_factor(lua, nonsym);
  const std::vector<std::string> paths = factor_paths(dir, nonsym);
  long long factor_bytes = 0;
  for (const std::string& f : paths) {
    struct stat st {};
    if (stat(f.c_str(), &st) == 0) factor_bytes += ll(st.st_size);
  }
  std::printf("%s n = %lld, NEQBIO %lld, NEQBLK %lld, IJSTEP %lld: factor %.1f MiB written in"
              " %.1f s, pool %.1f MiB (1/%.1f of the factor)\n",
              nonsym ? "rn" : "rs", ll(n), ll(lua[lua::NEQBIO]), ll(lua[lua::NEQBLK]),
              ll(lua[lua::IJSTEP]), double(factor_bytes) / 1048576.0,
              (zyk_bench::now_us() - t0) / 1e6, double(ipar(P::MAXMD)) * 8 / 1048576.0,
              double(factor_bytes) / (double(ipar(P::MAXMD)) * 8));

  // dd of the same files, cold.
  const auto time_dd = [&] {
    double s = 0;
    for (const std::string& f : paths) {
      if (!direct) drop_caches();
      std::vector<std::string> args{"dd", "if=" + f, "of=/dev/null", "bs=4M", "status=none"};
      if (direct) args.push_back("iflag=direct");
      const double t = zyk_bench::run_dd(args);
      if (t < 0) {
        std::printf("dd failed on %s\n", f.c_str());
        std::exit(1);
      }
      s += t;
    }
    return s;
  };

  for (const int64_t nv : {int64_t(1), int64_t(32)}) {
    int64_t lub[lux::WORDS] = {}, lx[lux::WORDS] = {};
    const int64_t nt = 1;
    zykov_(&n, &nt, &nv, "BENCHB", lub, 6);
    zykov_(&n, &nt, &nv, "BENCHX", lx, 6);
    {
      Region b(n);
      for (int64_t v = 1; v <= nv; ++v) {
        for (int64_t i = 0; i < n; ++i) b.data()[i] = hashed(i, v, 5);
        put_words(lub[lux::UNIT], (v - 1) * lub[lux::LENREC] + 1, b, n);
      }
    }
    // One cold solve with IOPT (0 whole, 2 forward reduction, 1 back
    // substitution of LUX): its seconds and the MB it read from storage.
    const auto solve = [&](int64_t iopt) {
      if (!direct) drop_caches();
      const long long r0 = storage_read_bytes();
      const double s0 = zyk_bench::now_us();
      ipar(P::NERROR) = 0;
      (nonsym ? rnds_ : rsds_)(lua, iopt == 1 ? lx : lub, lx, &nv, &iopt);
      const double sec = (zyk_bench::now_us() - s0) / 1e6;
      if (ipar(P::NERROR) != 0) {
        std::printf("solve failed: NERROR %lld\n", ll(ipar(P::NERROR)));
        std::exit(1);
      }
      return std::pair<double, double>{sec, double(storage_read_bytes() - r0) / 1e6};
    };
    const double load0 = zyk_bench::load_average();
    const double dd_alone = time_dd();
    // Each round: dd, the whole solve, then the two passes apart (forward
    // reduction IOPT 2, back substitution IOPT 1 of its result), each cold;
    // dd goes first in every other round, last in the others.
    std::vector<double> solve_s, read_mb, dd, fwd_s, fwd_mb, back_s, back_mb;
    for (int r = 0; r < kRounds; ++r) {
      if (r % 2 == 0) dd.push_back(time_dd());
      const auto [sec, mb] = solve(0);
      solve_s.push_back(sec);
      read_mb.push_back(mb);
      const auto [fs, fm] = solve(2);
      fwd_s.push_back(fs);
      fwd_mb.push_back(fm);
      const auto [bs, bm] = solve(1);
      back_s.push_back(bs);
      back_mb.push_back(bm);
      if (r % 2 == 1) dd.push_back(time_dd());
    }
    // The residual of the last vector against the matrix of the factor.
    double res = 0;
    {
      Region x(n);
      const double daddr = double((nv - 1) * lx[lux::LENREC] + 1);
      int64_t mem = x.offset(), h = 0;
      const int64_t move = 1, iwait = 1, xu = lx[lux::UNIT];
      zyk__read_(&xu, &daddr, &mem, &n, &move, &h, &iwait);
      std::vector<double> b(static_cast<size_t>(n));
      for (int64_t i = 0; i < n; ++i) b[size_t(i)] = hashed(i, nv, 5);
      res = residual(n, nonsym, x.data(), b.data());
    }
    // Medians of the cold rounds.
    const double sec = zyk_bench::median(solve_s), dds = zyk_bench::median(dd);
    const double mb = zyk_bench::median(read_mb), fmb = double(factor_bytes) / 1e6;
    const double dd_rate = fmb / dds;
    std::printf("  %s NV=%2lld: %.3f s, read %.0f MB (%.2f x factor), %.0f MB/s read, "
                "factor %.0f MB/s; dd %.3f s %.0f MB/s; ratio read/dd %.2f, factor/dd %.2f;"
                " residual %.1e\n",
                nonsym ? "rnds_" : "rsds_", ll(nv), sec, mb, mb / fmb, mb / sec, fmb / sec, dds,
                dd_rate, mb / sec / dd_rate, fmb / sec / dd_rate, res);
    zyk_bench::print_peer("dd", fmb, "MB/s", dds, dd_alone);
    std::printf("    medians of %d rounds, load average %.1f at the start, %.1f at the end\n", kRounds, load0,
                zyk_bench::load_average());
    std::printf("    rounds (solve s / dd s):");
    for (size_t r = 0; r < dd.size(); ++r) std::printf(" %.3f/%.3f", solve_s[r], dd[r]);
    std::printf("\n");
    // Where the time goes: the two passes apart, each against dd.
    const double fs = zyk_bench::median(fwd_s), fm = zyk_bench::median(fwd_mb);
    const double bs = zyk_bench::median(back_s), bm = zyk_bench::median(back_mb);
    std::printf("    forward reduction %.3f s %.0f MB (%.0f MB/s, %.2f x dd), back substitution"
                " %.3f s %.0f MB (%.0f MB/s, %.2f x dd)\n",
                fs, fm, fm / fs, fm / fs / dd_rate, bs, bm, bm / bs, bm / bs / dd_rate);
    zykcv_(lub);
    zykcv_(lx);
  }
  zykcm_(lua);
}

}  // namespace

int main(int argc, char** argv) {
  zyk_bench::Args args(argc, argv, "[MIB [DIR [P [direct]]]]");
  const double mib = args.real(1100, 1);
  const std::string dir =
      std::filesystem::absolute(args.directory("/tmp")).string() + "/zyk_solve_disk_" + std::to_string(getpid());
  const int64_t threads = args.number(std::max(1u, std::thread::hardware_concurrency()), 1, 256);
  const bool asked_direct = args.word("", {"direct"}) == "direct";
  args.done();
  const zyk_bench::LoadWatch load_watch;
  zyk_bench::blas_at_default_wait_policy(argv);
  std::filesystem::create_directories(dir);
  setenv("ZYKDISK", dir.c_str(), 1);
  const bool direct = asked_direct || !drop_caches();
  int64_t table[15];
  for (int64_t& e : table) e = reinterpret_cast<int64_t>(&unused_routine);
  int64_t libflg = 0;
  zyk__zykcso_(&libflg, table);
  const int64_t start = 0;
  zyk__zykini_(&start, &libflg);
  // Orders giving a factor of about MIB: rs stores the lower triangle of
  // blocks, rn both triangles.
  const double words = mib * 1048576.0 / 8;
  const int64_t n_rs = int64_t(std::sqrt(2 * words)), n_rn = int64_t(std::sqrt(words));
  int64_t maxmd = int64_t(words / 8), maxcpu = threads;
  zykist_("MAXMD", &maxmd, 5);
  zykist_("MAXCPU", &maxcpu, 6);
  if (direct) ipar(P::IOTYPE) = 2;
  ipar(P::IPRI) = ipar(P::IPRS) = 0;
  std::printf("out-of-core block solve from %s, %lld tasks, cold reads by %s\n", dir.c_str(),
              ll(threads), direct ? "direct I/O" : "dropping the page cache");
  run(false, n_rs, dir, direct);
  run(true, n_rn, dir, direct);
  zykend_();
  std::filesystem::remove_all(dir);
  return 0;
}
