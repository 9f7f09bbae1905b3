// Sequential bandwidth of the file store's transfers: synchronous (the
// calling thread) and queued (an I/O thread, 1, 4 or 16 transfers of 4 MiB
// in flight), writing and then reading a file of 1 GiB, with and without
// direct I/O, against dd moving the same bytes in the same run. Writes end
// with an fsync (dd: conv=fsync). The reads follow the writes, so without
// direct I/O they come from the page cache for dd as for the library.
// Three rounds alternate dd and the library's transfers (dd first in every
// other round); the figures are medians, with the load average. dd is also
// timed alone before the rounds; both of its rates are printed, with a
// warning when they differ by more than 10 %.
//
//   bench_io_bandwidth [directory [MiB]]
//
// The file lives in a temporary directory made below DIRECTORY (default
// $TMPDIR or /tmp), removed at the end.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "bench_start.hpp"
#include "peer_check.hpp"
#include "io/store/file_store.hpp"
#include "io/store/os_file.hpp"
#include "io/queues/queue.hpp"

extern char** environ;

namespace {

using zyk::ipar;
namespace P = zyk::P;

constexpr int64_t kChunk = int64_t(4) << 20;  // bytes of one transfer
constexpr int kMaxDepth = 16;

double now_s() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct Setup {
  std::string dir, path;
  int64_t bytes = 0;
  char* buf = nullptr;  // kMaxDepth transfer buffers
};

double dd_seconds(const Setup& s, bool write, bool direct) {
  const std::string count = "count=" + std::to_string(s.bytes / kChunk);
  std::vector<std::string> args = {"dd", "bs=4M", count, "status=none"};
  if (write) {
    unlink(s.path.c_str());
    args.insert(args.end(), {"if=/dev/zero", "of=" + s.path, "conv=fsync"});
    if (direct) args.push_back("oflag=direct");
  } else {
    args.insert(args.end(), {"if=" + s.path, "of=/dev/null"});
    if (direct) args.push_back("iflag=direct");
  }
  return zyk_bench::run_dd(args);
}

// The library's transfers of the whole file: WHO 0 synchronous, -1 queued
// with DEPTH transfers in flight.
double library_seconds(const Setup& s, bool write, bool direct, int64_t who, int depth) {
  ipar(P::IOTYPE) = direct ? 2 : 0;  // the open adds O_DIRECT
  ipar(P::IEXIST) = write ? 0 : 1;
  if (write) unlink(s.path.c_str());
  const double t0 = now_s();
  const int64_t fd = zyk__open3(who, 0, s.path.c_str(), write ? double(s.bytes) : 0.0);
  if (fd <= 0) return -1;
  std::deque<int64_t> inflight;
  bool ok = true;
  for (int64_t off = 0, i = 0; off < s.bytes && ok; off += kChunk, ++i) {
    char* mem = s.buf + (i % depth) * kChunk;  // DEPTH buffers, as dd uses one
    const int64_t h = zyk__rw3(who, 0, -1, fd, 5, int64_t(reinterpret_cast<uintptr_t>(mem)),
                               double(off), kChunk, write ? 1 : 0, who < 0 ? 0 : 1, direct ? 2 : 0);
    ok = h >= 0;
    if (h > 0) inflight.push_back(h);
    while (int(inflight.size()) >= depth) {
      ok = zyk__wait_(&inflight.front()) == 0 && ok;
      inflight.pop_front();
    }
  }
  for (int64_t& h : inflight) ok = zyk__wait_(&h) == 0 && ok;
  if (write) ok = fsync(int(fd)) == 0 && ok;
  const double t = now_s() - t0;
  zyk__close3(who, 0, s.path.c_str(), fd);
  ipar(P::IOTYPE) = 0;
  return ok ? t : -1;
}

bool direct_io_supported(const std::string& dir) {
  const std::string probe = dir + "/probe";
  const int fd = open(probe.c_str(), O_RDWR | O_CREAT | O_DIRECT, 0600);
  if (fd < 0) return false;
  const bool ok = pwrite(fd, zyk::io::zero_block(), 4096, 0) == 4096;
  close(fd);
  unlink(probe.c_str());
  return ok;
}

void report(const char* what, double mib, double seconds, double dd) {
  if (seconds <= 0) {
    std::printf("  %-22s %10s\n", what, "failed");
    return;
  }
  const double rate = mib / seconds;
  if (dd > 0)
    std::printf("  %-22s %10.0f %10.2f\n", what, rate, rate / (mib / dd));
  else
    std::printf("  %-22s %10.0f %10s\n", what, rate, "-");
}

}  // namespace

int main(int argc, char** argv) {
  zyk_bench::Args args(argc, argv, "[directory [MiB]]   MiB at least 4, one transfer");
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = args.directory(tmp && *tmp ? tmp : "/tmp");
  const int64_t mib = args.number(1024, kChunk >> 20, zyk_bench::Args::kMax >> 20);
  args.done();
  const zyk_bench::LoadWatch load_watch;
  zyk_bench::blas_at_default_wait_policy(argv);
  Setup s;
  s.bytes = (mib * (int64_t(1) << 20) / kChunk) * kChunk;
  std::string tmpl = base + "/zyk_iobench_XXXXXX";
  if (!mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    return 2;
  }
  s.dir = tmpl;
  s.path = s.dir + "/bench.dat";
  void* mem = nullptr;
  if (posix_memalign(&mem, 4096, size_t(kChunk) * kMaxDepth) != 0) return 2;
  s.buf = static_cast<char*>(mem);
  for (int64_t i = 0; i < kChunk * kMaxDepth; ++i) s.buf[i] = char(i * 131 + 7);

  zyk_bench::start_run(1);
  ipar(P::IFKEEP) = 1;
  ipar(P::IOSYNC) = 0;
  ipar(P::NUMIOQ) = 1;
  ipar(P::NUMSTP) = 1;
  zyk__ioini_();

  const double total = double(s.bytes) / double(1 << 20);
  std::printf("\nSequential bandwidth, %.0f MiB in transfers of 4 MiB, file in %s\n", total,
              s.dir.c_str());
  std::printf("  %-22s %10s %10s\n", "", "MiB/s", "ratio dd");
  for (bool direct : {false, true}) {
    if (direct && !direct_io_supported(s.dir)) {
      std::printf("\nDirect I/O: refused by the file system of %s; not measured.\n", s.dir.c_str());
      continue;
    }
    for (bool write : {true, false}) {
      std::printf("\n%s, %s\n", write ? "Write + fsync" : "Read",
                  direct ? "direct I/O" : "buffered");
      constexpr int kDepths[] = {1, 4, 16};
      std::vector<std::function<double()>> lib = {[&] { return library_seconds(s, write, direct, 0, 1); }};
      for (int depth : kDepths) lib.push_back([&, depth] { return library_seconds(s, write, direct, -1, depth); });
      const double load = zyk_bench::load_average();
      const zyk_bench::Alternation a =
          zyk_bench::alternate([&] { return dd_seconds(s, write, direct); }, lib, 3, 1);
      const double dd = a.peer_median();
      report("dd bs=4M", total, dd, dd);
      report("synchronous", total, a.lib_median(0), dd);
      for (size_t k = 1; k < lib.size(); ++k) {
        const std::string what = "queued, depth " + std::to_string(kDepths[k - 1]);
        report(what.c_str(), total, a.lib_median(k), dd);
      }
      std::printf("  medians of 3 rounds, load average %.1f\n", load);
      zyk_bench::print_peer("dd", total, "MiB/s", dd, a.alone);
    }
  }
  std::fflush(stdout);
  zyk__ioend_();
  zyk_bench::end_run();
  unlink(s.path.c_str());
  rmdir(s.dir.c_str());
  std::free(mem);
  return 0;
}
