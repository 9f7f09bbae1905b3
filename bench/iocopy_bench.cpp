// The copy of a disk unit by zyk__iocopy_ (two buffers, the read of the
// next record running while the current one is written) against a plain
// loop over the same file that reads a record and then writes it, both
// through the file store with its I/O thread, in the same run. Each round
// copies the whole file once each way into a new file, removed after the
// round; the two take turns at going first, after a first round that is
// not counted. The medians of the rounds are
// printed in MB/s (10^6 bytes), with the ratio of the copy's rate to the
// loop's. Neither syncs: the writes end in the page cache as the kernel
// takes them.
//
//   bench_iocopy [directory [MiB [rounds [threads]]]]
//
// Defaults: $TMPDIR or /tmp, a file of 2048 MiB in records of 4 MiB, 4
// rounds, 1 I/O thread (more threads stripe the files over as many
// directories). The files live in a temporary directory made below DIRECTORY.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_start.hpp"
#include "exec/memory/memory_calls.hpp"
#include "exec/memory/pool.hpp"
#include "exec/text/concat.hpp"
#include "files/file_objects.hpp"
#include "io/queues/queue.hpp"
#include "io/store/file_store.hpp"

namespace {

using zyk::ipar;
namespace P = zyk::P;

constexpr int64_t kRecordWords = int64_t(4) << 17;  // 4 MiB
constexpr int64_t kVector = 5;

double now_s() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

int64_t open_file(const std::string& name, int64_t numrec) {
  int64_t type = kVector, lenrec = kRecordWords, lu = 0;
  if (zyk__open_(name.c_str(), &type, &lenrec, &numrec, &lu, int64_t(name.size())) != 0) return 0;
  return lenrec == kRecordWords ? lu : 0;
}

// Writes every record of LU from the pool buffer BUF.
bool write_source(int64_t lu, int64_t numrec, int64_t buf) {
  auto* w = reinterpret_cast<double*>(zyk::pool_word(buf));
  const int64_t len = kRecordWords, ioff = 0, wait = 1;
  for (int64_t r = 1; r <= numrec; ++r) {
    for (int64_t i = 0; i < len; i += 512) w[i] = double(r) + double(i) * 1e-9;
    int64_t h = 0;
    if (zyk__write3_(&lu, &r, &len, &ioff, &buf, &len, &h, &wait) != 0) return false;
  }
  return true;
}

// The plain loop: open the output, then read record t and write it, one
// after the other. Its seconds, -1 on failure.
double plain_copy(int64_t src, int64_t numrec, int64_t buf) {
  const double t0 = now_s();
  int64_t dst = open_file("PLAIN", numrec);
  if (dst == 0) return -1;
  const int64_t len = kRecordWords, ioff = 0, wait = 1, move = 1;
  bool ok = true;
  for (int64_t r = 1; r <= numrec && ok; ++r) {
    int64_t h = 0, mem = buf;
    ok = zyk__read3_(&src, &r, &len, &ioff, &mem, &len, &move, &h, &wait) == 0 &&
         zyk__write3_(&dst, &r, &len, &ioff, &buf, &len, &h, &wait) == 0;
  }
  const double t = now_s() - t0;
  zyk__close_(&dst);
  return ok ? t : -1;
}

double library_copy(int64_t src) {
  const double t0 = now_s();
  int64_t dst = 0;
  const int64_t st = zyk__iocopy_(&src, "IOCOPY", &dst, 6);
  const double t = now_s() - t0;
  if (dst != 0) zyk__close_(&dst);
  return st == 0 ? t : -1;
}

}  // namespace

int main(int argc, char** argv) {
  zyk_bench::Args args(argc, argv, "[directory [MiB [rounds [threads]]]]   threads 1 to 10");
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = args.directory(tmp && *tmp ? tmp : "/tmp");
  const int64_t mib = args.number(2048, 1, zyk_bench::Args::kMax >> 20);
  const int rounds = int(args.number(4, 1, INT32_MAX));
  // With more than one I/O thread the files are striped, one directory per
  // stripe.
  const int threads = int(args.number(1, 1, 10));
  args.done();
  const int64_t numrec = std::max<int64_t>(mib / 4, 1);
  std::string dir = base + "/zyk_iocopy_XXXXXX";
  if (!mkdtemp(dir.data())) {
    std::perror("mkdtemp");
    return 2;
  }
  setenv("ZYKDISK", dir.c_str(), 1);
  std::vector<std::string> stripe_dirs;
  for (int k = 0; k < threads && threads > 1; ++k) {
    const std::string code = zyk::concat("0", std::to_string(k), "0");
    stripe_dirs.push_back(dir + "/" + code);
    mkdir(stripe_dirs.back().c_str(), 0700);
    setenv(("ZYKDISK" + code).c_str(), stripe_dirs.back().c_str(), 1);
  }

  zyk_bench::start_run(1);
  ipar(P::MAXMD) = 4 * kRecordWords;
  ipar(P::MDHOW) = 1;
  ipar(P::MDWHEN) = 0;
  zyk__memini_();
  ipar(P::IERROR) = 1;
  ipar(P::IFKEEP) = 0;
  ipar(P::INCORE) = 0;
  ipar(P::IOSYNC) = 0;
  ipar(P::NUMIOQ) = ipar(P::NUMVOL) = 1;
  ipar(P::NUMSTP) = threads;
  zyk__ioini_();

  int64_t b1 = 1, b2 = 0;
  const int64_t words = kRecordWords, namelen = 5;
  zyk__getrmd_(&words, &b1, &b2, &words, "PLAIN", &namelen);
  int64_t src = open_file("SOURCE", numrec);
  if (b2 - b1 + 1 < words || src == 0 || !write_source(src, numrec, b1)) {
    std::fprintf(stderr, "bench_iocopy: could not make the source file (error %lld)\n",
                 (long long)ipar(P::NERROR));
    return 1;
  }

  std::vector<double> plain, library;
  // The two copies take turns at going first; the first round, which meets
  // the writing of the source still under way, is not counted.
  if (plain_copy(src, numrec, b1) < 0 || library_copy(src) < 0) {
    std::fprintf(stderr, "bench_iocopy: a copy failed (error %lld)\n", (long long)ipar(P::NERROR));
    return 1;
  }
  for (int r = 0; r < rounds; ++r) {
    if (r % 2 == 1) library.push_back(library_copy(src));
    plain.push_back(plain_copy(src, numrec, b1));
    if (r % 2 == 0) library.push_back(library_copy(src));
    if (plain.back() < 0 || library.back() < 0) {
      std::fprintf(stderr, "bench_iocopy: a copy failed (error %lld)\n",
                   (long long)ipar(P::NERROR));
      return 1;
    }
  }
  const double mb = double(numrec) * double(kRecordWords) * 8.0 / 1e6;
  const double tp = zyk_bench::median(plain), tl = zyk_bench::median(library);
  std::printf("\nCopy of a disk file of %lld MiB in %lld records of 4 MiB, %s\n",
              (long long)(numrec * 4), (long long)numrec, dir.c_str());
  std::printf("%d I/O thread(s), median of %d rounds after one round not counted\n", threads,
              rounds);
  std::printf("  %-28s %10s %8s\n", "", "MB/s", "ratio");
  std::printf("  %-28s %10.0f %8s\n", "read, then write (loop)", mb / tp, "1.00");
  std::printf("  %-28s %10.0f %8.2f\n", "zyk__iocopy_ (two buffers)", mb / tl, tp / tl);
  std::fflush(stdout);

  zyk__close_(&src);
  zyk__retrmd_(&b1, &b2);
  zyk__ioend_();
  zyk__memend_();
  zyk_bench::end_run();
  for (const std::string& d : stripe_dirs) rmdir(d.c_str());
  rmdir(dir.c_str());
  return 0;
}
