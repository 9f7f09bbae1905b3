// Vector-file arithmetic on disk: zykvan_ with IOPT 1 (X := X + Y and the
// norm of the update) on two vector files, against the same streaming of
// the same files with the streaming calls alone (X read and written back,
// Y read, through two one-record buffers each, no arithmetic), in the same
// run. The two take turns at going first after a round that is not
// counted; the medians are printed in MB/s (10^6 bytes moved: X read and
// written, Y read) with the ratio of zykvan_'s rate to the streaming's.
//
//   bench_zykvan [directory [MiB [rounds]]]
//
// Defaults: $TMPDIR or /tmp, files of 2048 MiB each in vectors of 4 MiB,
// 3 rounds. Neither syncs: the writes end in the page cache.
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_start.hpp"
#include "exec/memory/memory_calls.hpp"
#include "exec/memory/pool.hpp"
#include "io/queues/queue.hpp"
#include "io/records/stream.hpp"
#include "io/store/file_store.hpp"
#include "zykdefc.h"
#include "zyklux.hpp"
#include "zykstream.hpp"

namespace {

using zyk::ipar;
namespace P = zyk::P;

constexpr int64_t kVectorWords = int64_t(4) << 17;  // 4 MiB

double now_s() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

using List = std::array<int64_t, zyk::lux::WORDS>;

bool make_file(const char* name, int64_t nv, double value, int64_t buf, List& lux) {
  const int64_t n = kVectorWords, nt = 1;
  zykov_(&n, &nt, &nv, name, lux.data(), std::char_traits<char>::length(name));
  if (ipar(P::NERROR) != 0 || lux[zyk::lux::LENREC] != n) return false;
  auto* w = reinterpret_cast<double*>(zyk::pool_word(buf));
  for (int64_t i = 0; i < n; ++i) w[i] = value;
  const int64_t ioff = 0, wait = 1;
  for (int64_t r = 1; r <= nv; ++r) {
    int64_t h = 0;
    if (zyk__write3_(&lux[0], &r, &n, &ioff, &buf, &n, &h, &wait) != 0) return false;
  }
  return true;
}

double library(List& x, List& y) {
  const int64_t ialpha = 1, inorm = 2, iopt = 1;
  double a = 0;
  const double t0 = now_s();
  zykvan_(x.data(), &ialpha, y.data(), &inorm, &a, &iopt);
  const double t = now_s() - t0;
  return ipar(P::NERROR) == 0 && a > 0 ? t : -1;
}

// The same steps of the streaming calls alone.
double streaming(List& x, List& y) {
  const double t0 = now_s();
  const int64_t kind = 1, len = kVectorWords, one = 1, two = 2, stripe = ipar(P::MAXLMD);
  const int64_t nv = x[zyk::lux::NUMVEC], before = -1, none = 0;
  int64_t cx[zyk::stream::WORDS] = {}, cy[zyk::stream::WORDS] = {}, nrec = 0, mx = 0, my = 0;
  if (zyk__bufset_(&kind, &len, &one, &nrec, &two, &stripe, cx, &mx, "PEER X", 6) != 0 ||
      zyk__bufset_(&kind, &len, &one, &nrec, &two, &stripe, cy, &my, "PEER Y", 6) != 0)
    return -1;
  zyk__filset_(&x[0], &x[0], &before, &one, &one, &nv, &one, &one, cx);
  zyk__filset_(&none, &y[0], &before, &one, &one, &nv, &one, &one, cy);
  bool ok = true;
  for (int64_t s = 0; s < nv + 3 && ok; ++s)
    ok = zyk__asynio_(cx, &mx) == 0 && zyk__asynio_(cy, &my) == 0;
  zyk__bufclr_(cy);
  zyk__bufclr_(cx);
  const double t = now_s() - t0;
  return ok ? t : -1;
}

}  // namespace

int main(int argc, char** argv) {
  zyk_bench::Args args(argc, argv, "[directory [MiB [rounds]]]");
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = args.directory(tmp && *tmp ? tmp : "/tmp");
  const int64_t mib = args.number(2048, 1, zyk_bench::Args::kMax >> 20);
  const int rounds = int(args.number(3, 1, INT32_MAX));
  args.done();
  const int64_t nv = std::max<int64_t>(mib / 4, 1);
  std::string dir = base + "/zyk_zykvan_XXXXXX";
  if (!mkdtemp(dir.data())) {
    std::perror("mkdtemp");
    return 2;
  }
  setenv("ZYKDISK", dir.c_str(), 1);

  zyk_bench::start_run(1);
  ipar(P::MAXMD) = 8 * kVectorWords;
  ipar(P::MDHOW) = 1;
  ipar(P::MDWHEN) = 0;
  zyk__memini_();
  ipar(P::IERROR) = 1;
  ipar(P::IFKEEP) = 0;
  ipar(P::INCORE) = 0;
  ipar(P::IEXIST) = 0;
  ipar(P::IOSYNC) = 0;
  ipar(P::NUMIOQ) = ipar(P::NUMVOL) = ipar(P::NUMSTP) = 1;
  zyk__ioini_();

  int64_t b1 = 1, b2 = 0;
  const int64_t words = kVectorWords, namelen = 4;
  zyk__getrmd_(&words, &b1, &b2, &words, "FILL", &namelen);
  List x{}, y{};
  const bool made = b2 - b1 + 1 >= words && make_file("X", nv, 1.0, b1, x) &&
                    make_file("Y", nv, 0.5, b1, y);
  zyk__retrmd_(&b1, &b2);
  if (!made) {
    std::fprintf(stderr, "bench_zykvan: could not make the files (error %lld)\n",
                 (long long)ipar(P::NERROR));
    return 1;
  }
  std::vector<double> lib, peer;
  if (library(x, y) < 0 || streaming(x, y) < 0) {
    std::fprintf(stderr, "bench_zykvan: a pass failed (error %lld)\n", (long long)ipar(P::NERROR));
    return 1;
  }
  for (int r = 0; r < rounds; ++r) {
    if (r % 2 == 1) lib.push_back(library(x, y));
    peer.push_back(streaming(x, y));
    if (r % 2 == 0) lib.push_back(library(x, y));
    if (lib.back() < 0 || peer.back() < 0) {
      std::fprintf(stderr, "bench_zykvan: a pass failed (error %lld)\n",
                   (long long)ipar(P::NERROR));
      return 1;
    }
  }
  const double mb = 3.0 * double(nv) * double(kVectorWords) * 8.0 / 1e6;
  const double tp = zyk_bench::median(peer), tl = zyk_bench::median(lib);
  std::printf("\nzykvan_ IOPT 1 on two disk files of %lld MiB in vectors of 4 MiB, %s\n",
              (long long)(nv * 4), dir.c_str());
  std::printf("median of %d rounds after one round not counted; MB moved: X read and written, Y read\n",
              rounds);
  std::printf("  %-30s %10s %8s\n", "", "MB/s", "ratio");
  std::printf("  %-30s %10.0f %8s\n", "streaming calls alone", mb / tp, "1.00");
  std::printf("  %-30s %10.0f %8.2f\n", "zykvan_ (X := X + Y, norm)", mb / tl, tp / tl);
  std::fflush(stdout);

  zykcv_(x.data());
  zykcv_(y.data());
  zyk__ioend_();
  zyk__memend_();
  zyk_bench::end_run();
  rmdir(dir.c_str());
  return 0;
}
