// Entry by rows to disk: a real symmetric banded matrix (N 50 000, half
// bandwidth 2 000 by default) given to zykrow_ row by row into a profile
// file on disk, with IOSYNC 0 (asynchronous double buffers) and IOSYNC 1,
// against a plain sequential write of as many bytes to the same directory
// in the same run, each timed up to the end of a sync (medians of three
// rounds, the sequential write first in every other round). Prints MB/s of
// each and the ratio entry / sequential, and the sequential write's rate
// alone (the library idle, before the rounds) next to its rate in the
// rounds, with a warning when they differ by more than 10 %.
//
// Arguments: N (50000), half bandwidth (2000), the directory (/tmp),
// the pool in MiB (512).
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_start.hpp"
#include "bench/peer_check.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"
#include "zyklua.hpp"

namespace {

using ll = long long;

void unused_routine() {}

void set(const char* name, int64_t v) { zykist_(name, &v, std::strlen(name)); }

// Seconds to write BYTES to a new file of DIR in 4 MiB pieces, up to the
// end of a sync (as the entry is timed).
double sequential_write(const std::string& dir, long long bytes) {
  const std::string path = dir + "/sequential.bin";
  std::vector<char> buf(size_t(4) << 20, 1);
  const double t0 = zyk_bench::now_us();
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return -1;
  for (long long done = 0; done < bytes;) {
    const size_t n = size_t(std::min<long long>(bytes - done, ll(buf.size())));
    if (write(fd, buf.data(), n) != ssize_t(n)) return -1;
    done += ll(n);
  }
  close(fd);
  sync();
  const double s = (zyk_bench::now_us() - t0) / 1e6;
  unlink(path.c_str());
  return s;
}

// One entry of the banded matrix; its seconds and the bytes of [L] and {D}.
double enter(int64_t n, int64_t band, int64_t iosync, long long* bytes) {
  set("IOSYNC", iosync);
  set("MFMAT", 1);
  set("INCORE", 0);
  set("NERROR", 0);
  std::vector<int64_t> loweq(static_cast<size_t>(n));
  for (int64_t j = 1; j <= n; ++j) loweq[size_t(j - 1)] = std::max<int64_t>(1, j - band);
  int64_t lua[zyk::lua::WORDS] = {};
  rsdi_(loweq.data(), &n, "ROWBENCH", lua, 8);
  if (zyk::ipar(zyk::P::NERROR) != 0) {
    std::printf("initialiser failed: NERROR %lld\n", ll(zyk::ipar(zyk::P::NERROR)));
    std::exit(1);
  }
  *bytes = 8LL * (lua[zyk::lua::LENRLU] * lua[zyk::lua::NUMRLU] + lua[zyk::lua::LENDIA]);
  // Rows of a Toeplitz band: one array serves every row (the diagonal
  // value is taken at position i), so the time is the entry's own.
  std::vector<double> a(static_cast<size_t>(n));
  for (int64_t k = 0; k < n; ++k) a[size_t(k)] = 1.0 / double(k % 97 + 2);
  const double t0 = zyk_bench::now_us();
  const int64_t start = 0, end = n + 1;
  zykrow_(&start, a.data(), lua);
  for (int64_t i = 1; i <= n; ++i) zykrow_(&i, a.data(), lua);
  zykrow_(&end, a.data(), lua);
  sync();
  const double s = (zyk_bench::now_us() - t0) / 1e6;
  if (zyk::ipar(zyk::P::NERROR) != 0) {
    std::printf("entry failed: NERROR %lld\n", ll(zyk::ipar(zyk::P::NERROR)));
    std::exit(1);
  }
  zykcm_(lua);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  zyk_bench::Args args(argc, argv, "[N [half-bandwidth [directory [pool MiB]]]]");
  const int64_t n = args.number(50000);
  const int64_t band = args.number(2000, 0);
  const std::string dir =
      std::filesystem::absolute(args.directory("/tmp")).string() + "/zyk_row_entry_" + std::to_string(getpid());
  const int64_t pool_mib = args.number(512, 1, zyk_bench::Args::kMax / 131072);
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
  set("MAXMD", pool_mib * 131072);
  set("IPRI", 0);
  set("IFKEEP", 0);
  std::printf("entry by rows of a banded matrix, N %lld, half bandwidth %lld, to %s\n", ll(n), ll(band),
              dir.c_str());
  // Medians of three rounds, each the two entries and a sequential write,
  // every time up to the end of a sync.
  constexpr int kRounds = 3;
  long long bytes = 0;
  sync();
  enter(n, band, 1, &bytes);  // the size of the file; not timed
  const double load = zyk_bench::load_average();
  const zyk_bench::Alternation a = zyk_bench::alternate(
      [&] { return sequential_write(dir, bytes); },
      {[&] {
         sync();
         return enter(n, band, 0, &bytes);
       },
       [&] { return enter(n, band, 1, &bytes); }},
      kRounds, 1);
  const std::vector<double>& t0s = a.lib[0];
  const std::vector<double>& t1s = a.lib[1];
  const double mb = double(bytes) / 1e6, seq = a.peer_median();
  std::printf("  sequential write: %.0f MB in %.2f s, %.0f MB/s (medians of %d rounds, load average %.1f)\n", mb,
              seq, mb / seq, kRounds, load);
  zyk_bench::print_peer("sequential write", mb, "MB/s", seq, a.alone);
  for (const int64_t iosync : {int64_t(0), int64_t(1)}) {
    const double s = zyk_bench::median(iosync == 0 ? t0s : t1s);
    std::printf("  IOSYNC %lld: entry %.0f MB in %.2f s, %.0f MB/s; ratio to the sequential write %.2f\n",
                ll(iosync), mb, s, mb / s, seq / s);
  }
  zykend_();
  std::filesystem::remove_all(dir);
  return 0;
}
