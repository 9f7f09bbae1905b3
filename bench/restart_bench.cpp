// The time a restart saves. A real symmetric block factorization of order N
// out of core (the file on disk, the pool an eighth of the factor), with
// restart records (IREST 1) and kept files, the matrix from a registered
// block routine, each run a process of its own started by this program:
//   (a) one uninterrupted run;
//   (b) a run killed (SIGKILL) once the block columns it reported hold
//       about half of the factor's work (the nearest block column), and
//   (c) its restart from the kept files at the first block column not yet
//       safe (IEXIST 1, LOWASM).
// A run after a kill without restart records starts again: it costs (a)
// once more. The restart costs (c): the time saved is (a) − (c), and the
// whole job with the kill costs (b) + (c) against (a) without it. The
// factor of (c) is compared word for word with that of (a).
//
// Each figure is the median of the rounds, in which (a), the pair (b) and
// (c), and OpenBLAS dgemm of order 4000 on all cores (the peer: the
// machine's rate in the same run) alternate their order; wall seconds of each
// process from its start to its end (the library's start-up and the file's
// creation included), GFLOP/s at N³/3 over the factoring call's own seconds,
// the load average of each round. The page cache is not dropped: the
// restart reads the safe block columns back through it.
//
//   restart_bench [n:8000] [nb:500] [rounds:3] [dir:PATH]
//   (the directory defaults to $TMPDIR or /tmp)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_start.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"
#include "zyklua.hpp"

extern "C" {
void dgemm_(const char*, const char*, const int*, const int*, const int*, const double*,
            const double*, const int*, const double*, const int*, const double*, double*,
            const int*, size_t, size_t);
}

namespace {

namespace fs = std::filesystem;
using zyk_bench::median;
using zyk_bench::since;

int64_t g_n = 8000;

// A(i, j) = 1 / (1 + |i - j|) off the diagonal, N on it: symmetric and
// positive definite.
double entry(int64_t i, int64_t j) { return i == j ? double(g_n) : 1.0 / double(1 + std::llabs(i - j)); }

}  // namespace

extern "C" {

// Columns s = J1..J2 above the diagonal, rows I1..I2; the diagonal when the
// request reaches it.
void rsublk_(double* a, double* d, const int64_t* first, const int64_t* cp, const int64_t* j1,
             const int64_t* j2, const int64_t* i1, const int64_t* i2, const int64_t* step) {
  for (int64_t s = *j1; s <= *j2; ++s) {
    for (int64_t o = std::max(*i1, first[s - 1]); o <= std::min(*i2, s - 1); ++o)
      a[cp[s - 1] + o * *step] = entry(o, s);
    if (*i2 == *j2) d[s - 1] = entry(s, s);
  }
}

void zykini_() {
  int64_t table[15] = {reinterpret_cast<int64_t>(&rsublk_)};
  static int64_t libflg = 0;
  const int64_t iopt = 0;
  zyk__zykcso_(&libflg, table);
  zyk__zykini_(&iopt, &libflg);
}

}  // extern "C"

namespace {

void set(const char* name, int64_t v) { zykist_(name, &v, std::strlen(name)); }

// One library run (a child process): the file NAME in DIR, made (LOWASM 0)
// or reopened with the list saved in DIR/NAME.lists and factored from
// LOWASM; the factoring call's seconds as the last line.
int child(const std::string& dir, const std::string& name, int64_t nb, int64_t lowasm) {
  setenv("ZYKDISK", dir.c_str(), 1);
  zykini_();
  const int64_t n = g_n, factor_words = n * (n + nb) / 2;
  set("MAXMD", factor_words / 8 + 8 * nb * nb + 16 * n);
  set("MDATAU", 2);
  set("MFMAT", 2);
  set("NEQBIO", nb);
  set("IREST", 1);
  set("IFKEEP", 1);
  int64_t lua[zyk::lua::WORDS] = {};
  const std::string lists = dir + "/" + name + ".lists";
  if (lowasm > 0) {
    std::ifstream f(lists, std::ios::binary);
    f.read(reinterpret_cast<char*>(lua), sizeof lua);
    set("IEXIST", 1);
  }
  const int64_t full = -1;
  rsdi_(&full, &n, name.c_str(), lua, name.size());
  set("IEXIST", 0);
  if (lowasm == 0) std::ofstream(lists, std::ios::binary).write(reinterpret_cast<const char*>(lua), sizeof lua);
  set("LOWASM", std::max<int64_t>(lowasm, 1));
  int64_t none[10] = {};
  const int64_t zero = 0;
  const auto t0 = std::chrono::steady_clock::now();
  rsdf_(lua, lua, none, none, &zero);
  std::printf("\nFACTOR_SECONDS %.6f\n", since(t0));
  zykcm_(lua);
  zykend_();
  return 0;
}

double load_average() {
  double l = 0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &l) != 1) l = 0;
    std::fclose(f);
  }
  return l;
}

struct Launch {
  pid_t pid = -1;
  int out = -1;
  std::chrono::steady_clock::time_point t0;
};

Launch launch(const std::string& self, const std::string& dir, const std::string& name, int64_t nb,
              int64_t lowasm) {
  std::vector<std::string> a = {self, "--run", dir, name, std::to_string(g_n), std::to_string(nb),
                                std::to_string(lowasm)};
  std::vector<char*> argv;
  for (std::string& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  int p[2];
  if (pipe(p) != 0) std::exit(1);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, p[1], 1);
  posix_spawn_file_actions_addclose(&fa, p[0]);
  Launch l;
  l.t0 = std::chrono::steady_clock::now();
  if (posix_spawn(&l.pid, self.c_str(), &fa, nullptr, argv.data(), environ) != 0) std::exit(1);
  posix_spawn_file_actions_destroy(&fa);
  close(p[1]);
  l.out = p[0];
  return l;
}

// Reads the run's output; with KILL_AT > 0 kills it at its KILL_AT-th
// progress line. Its wall seconds, and the factoring call's (0 when killed).
struct Ended {
  double wall = 0, factor = 0;
  bool ok = false;
};
Ended follow(Launch& l, int64_t kill_at) {
  Ended e;
  FILE* f = fdopen(l.out, "r");
  char line[512];
  int64_t lines = 0;
  bool killed = false;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strstr(line, " MATRIX FACTORING") != nullptr && kill_at > 0 && ++lines == kill_at) {
      kill(l.pid, SIGKILL);
      e.wall = since(l.t0);
      killed = true;
      break;
    }
    if (std::sscanf(line, "FACTOR_SECONDS %lf", &e.factor) == 1) continue;
  }
  std::fclose(f);
  int ws = 0;
  waitpid(l.pid, &ws, 0);
  if (!killed) e.wall = since(l.t0);
  e.ok = killed ? WIFSIGNALED(ws) : WIFEXITED(ws) && WEXITSTATUS(ws) == 0;
  return e;
}

// The share of the factor's work done by block columns 1..K of COLUMNS:
// column k of nb columns costs nb³ (k (k - 1) + 1/3) (updates, solves, the
// diagonal).
double work_share(int64_t k, int64_t columns) {
  auto w = [](int64_t j) { return double(j) * double(j - 1) + 1.0 / 3.0; };
  double done = 0, total = 0;
  for (int64_t j = 1; j <= columns; ++j) {
    total += w(j);
    if (j <= k) done += w(j);
  }
  return done / total;
}

// The block column after which the share of the work done is nearest half.
int64_t half_work_column(int64_t columns) {
  int64_t best = 1;
  for (int64_t k = 1; k < columns; ++k)
    if (std::abs(work_share(k, columns) - 0.5) < std::abs(work_share(best, columns) - 0.5)) best = k;
  return best;
}

double dgemm_rate() {
  const int n = 4000;
  std::vector<double> a(size_t(n) * n, 1.0), b(size_t(n) * n, 0.5), c(size_t(n) * n, 0.0);
  const double one = 1.0, zero = 0.0;
  const auto t0 = std::chrono::steady_clock::now();
  dgemm_("N", "N", &n, &n, &n, &one, a.data(), &n, b.data(), &n, &zero, c.data(), &n, 1, 1);
  return 2.0 * n * double(n) * n / since(t0) / 1e9;
}

bool same_files(const fs::path& a, const fs::path& b, size_t diagonal_bytes) {
  for (const char* part : {"L", "D"}) {
    std::ifstream fa(a.string() + part, std::ios::binary), fb(b.string() + part, std::ios::binary);
    std::string x((std::istreambuf_iterator<char>(fa)), {}), y((std::istreambuf_iterator<char>(fb)), {});
    if (*part == 'D') {
      x.resize(std::min(x.size(), diagonal_bytes));
      y.resize(std::min(y.size(), diagonal_bytes));
    }
    if (x != y || x.empty()) return false;
  }
  return true;
}

void remove_files(const fs::path& base) {
  for (const char* part : {"L", "D", "T", ".lists"}) fs::remove(base.string() + part);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--run") == 0) {
    if (argc != 7) return 2;
    g_n = std::atoll(argv[4]);
    return child(argv[2], argv[3], std::atoll(argv[5]), std::atoll(argv[6]));
  }
  int64_t nb = 500, rounds = 3;
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  zyk_bench::Args args(argc, argv, "[n:N] [nb:NB] [rounds:R] [dir:PATH]");
  while (args.more()) {
    const std::string_view a = args.next();
    const size_t c = a.find(':');
    const std::string_view key = a.substr(0, c), value = c == std::string_view::npos ? "" : a.substr(c + 1);
    if (c == std::string_view::npos) args.refuse(a);
    if (key == "n") g_n = args.number_of(value);
    else if (key == "nb") nb = args.number_of(value);
    else if (key == "rounds") rounds = args.number_of(value);
    else if (key == "dir") dir = args.directory_of(value);
    else args.refuse(a);
  }
  dir += "/zyk_restart_bench_" + std::to_string(getpid());
  fs::create_directories(dir);
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const int64_t columns = (g_n + nb - 1) / nb, kill_at = half_work_column(columns);
  const double flops = double(g_n) * double(g_n) * double(g_n) / 3.0;
  std::printf("restart_bench: rs block factor, N %lld, NEQBIO %lld (%lld block columns), out of core in %s\n",
              static_cast<long long>(g_n), static_cast<long long>(nb), static_cast<long long>(columns),
              dir.c_str());
  std::printf("killed after block column %lld (%.0f %% of the work); restart at equation %lld\n\n",
              static_cast<long long>(kill_at), 100.0 * work_share(kill_at, columns),
              static_cast<long long>(kill_at * nb + 1));
  std::printf("round  load   whole(s) whole GF/s   killed(s)  restart(s) restart fac(s)  dgemm GF/s  same\n");
  std::vector<double> whole, whole_fac, killed, restart, restart_fac, peer, loads;
  bool all_same = true;
  for (int64_t r = 0; r < rounds; ++r) {
    const double load = load_average();
    double pr = 0;
    if (r % 2 == 1) pr = dgemm_rate();
    Ended ea, eb, ec;
    auto uninterrupted = [&] {
      Launch a = launch(self, dir, "W", nb, 0);
      ea = follow(a, 0);
    };
    if (r % 2 == 0) uninterrupted();
    Launch b = launch(self, dir, "K", nb, 0);
    eb = follow(b, kill_at);
    Launch c = launch(self, dir, "K", nb, kill_at * nb + 1);
    ec = follow(c, 0);
    if (r % 2 == 1) uninterrupted();
    if (r % 2 == 0) pr = dgemm_rate();
    const bool same = ea.ok && eb.ok && ec.ok &&
                      same_files(fs::path(dir) / "W", fs::path(dir) / "K", size_t(8 * g_n));
    all_same = all_same && same;
    std::printf("%5lld %5.1f %10.2f %10.1f %11.2f %11.2f %14.2f %11.1f  %s\n", static_cast<long long>(r + 1),
                load, ea.wall, flops / ea.factor / 1e9, eb.wall, ec.wall, ec.factor, pr, same ? "yes" : "NO");
    std::fflush(stdout);
    whole.push_back(ea.wall);
    whole_fac.push_back(ea.factor);
    killed.push_back(eb.wall);
    restart.push_back(ec.wall);
    restart_fac.push_back(ec.factor);
    peer.push_back(pr);
    loads.push_back(load);
    remove_files(fs::path(dir) / "W");
    remove_files(fs::path(dir) / "K");
  }
  fs::remove_all(dir);
  const double w = median(whole), k = median(killed), c = median(restart), p = median(peer);
  const double wf = median(whole_fac);
  std::printf("\nmedians over %lld rounds (load %.1f .. %.1f):\n", static_cast<long long>(rounds),
              *std::min_element(loads.begin(), loads.end()), *std::max_element(loads.begin(), loads.end()));
  std::printf("  uninterrupted run            %8.2f s  (factoring %.2f s, %.1f GFLOP/s = %.2f of dgemm)\n", w,
              wf, flops / wf / 1e9, flops / wf / 1e9 / p);
  std::printf("  killed run, to the kill      %8.2f s\n", k);
  std::printf("  restart from the kept files  %8.2f s  (factoring %.2f s)\n", c, median(restart_fac));
  std::printf("  time saved by the restart    %8.2f s  (%.0f %% of a run started again)\n", w - c,
              100.0 * (w - c) / w);
  std::printf("  killed + restart / one run   %8.2f  (killed + started again: %.2f)\n", (k + c) / w,
              (k + w) / w);
  std::printf("  dgemm (peer) alone           %8.1f GFLOP/s\n", p);
  std::printf("  restarted factor the same as the uninterrupted one: %s\n", all_same ? "yes" : "NO");
  return all_same ? 0 : 1;
}
