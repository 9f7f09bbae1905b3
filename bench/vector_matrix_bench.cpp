// Vector file times a small dense array, rndvmm_ with K = N = 16.
//
// In memory: {X} and {Y} of n entries held in library memory; the call's
// GFLOP/s (2 n K N) against OpenBLAS dgemm of the same shape (n x 16 times
// 16 x 16, all cores) on the same arrays in the same run.
// On disk: both files on disk with the pool cut to a quarter of {X}, so the
// rows stream in passes; MB/s (X read, Y written) against dd reading and
// writing the same number of bytes in the same directory in the same run.
//
//   bench_vector_matrix [n [rounds [directory]]]
//
// Defaults: n = 2000000, 3 rounds (medians), $TMPDIR or /tmp. Neither
// side syncs: the writes end in the page cache. The rounds alternate the
// library and the peer (the peer first in every other round); each peer is
// also timed alone (the library idle) before them, and both of its rates
// are printed, with a warning when they differ by more than 10 %.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench_start.hpp"
#include "peer_check.hpp"
#include "exec/memory/memory_calls.hpp"
#include "exec/memory/pool.hpp"
#include "io/queues/queue.hpp"
#include "io/store/file_store.hpp"
#include "kernels/blas.hpp"
#include "products/vector_matrix.hpp"
#include "zykdefc.h"
#include "zyklux.hpp"

extern "C" void openblas_set_num_threads(int) __attribute__((weak));
extern char** environ;

namespace {

using zyk::ipar;
namespace P = zyk::P;
using List = std::array<int64_t, zyk::lux::WORDS>;
constexpr int64_t kK = 16, kN = 16;

double now_s() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool open_file(const char* name, int64_t n, int64_t nv, List& lux) {
  const int64_t nt = 1;
  zykov_(&n, &nt, &nv, name, lux.data(), std::char_traits<char>::length(name));
  return ipar(P::NERROR) == 0;
}

// Fills every vector of a file with VALUE through a pool buffer of one
// record.
bool fill(List& lux, double value) {
  const int64_t len = lux[zyk::lux::LENREC], nv = lux[zyk::lux::NUMVEC], namelen = 4;
  int64_t b1 = 1, b2 = 0;
  zyk__getrmd_(&len, &b1, &b2, &len, "FILL", &namelen);
  if (b2 - b1 + 1 < len) return false;
  auto* w = reinterpret_cast<double*>(zyk::pool_word(b1));
  for (int64_t i = 0; i < len; ++i) w[i] = value;
  const int64_t ioff = 0, wait = 1;
  bool ok = true;
  for (int64_t r = 1; r <= nv && ok; ++r) {
    int64_t h = 0;
    ok = zyk__write3_(&lux[0], &r, &len, &ioff, &b1, &len, &h, &wait) == 0;
  }
  zyk__retrmd_(&b1, &b2);
  return ok;
}

double call_seconds(List& x, const double* f, List& y) {
  const int64_t k = kK, n = kN;
  const double t0 = now_s();
  rndvmm_(x.data(), f, y.data(), &k, &n, y.data());
  const double t = now_s() - t0;
  return ipar(P::NERROR) == 0 ? t : -1;
}

}  // namespace

int main(int argc, char** argv) {
  zyk_bench::Args args(argc, argv, "[n [rounds [directory]]]");
  const int64_t n = args.number(2000000);
  const int rounds = int(args.number(3, 1, INT32_MAX));
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = args.directory(tmp && *tmp ? tmp : "/tmp");
  args.done();
  const zyk_bench::LoadWatch load_watch;
  zyk_bench::blas_at_default_wait_policy(argv);
  std::string dir = base + "/zyk_vmm_XXXXXX";
  if (!mkdtemp(dir.data())) {
    std::perror("mkdtemp");
    return 2;
  }
  setenv("ZYKDISK", dir.c_str(), 1);
  const int p = int(std::max(1u, std::thread::hardware_concurrency()));
  const int64_t xwords = n * kK;

  zyk_bench::start_run(p);
  ipar(P::MAXMD) = 2 * xwords + 4 * (int64_t(1) << 20);
  ipar(P::MDHOW) = 1;
  ipar(P::MDWHEN) = 0;
  zyk__memini_();
  ipar(P::IERROR) = 1;
  ipar(P::IFKEEP) = 0;
  ipar(P::IEXIST) = 0;
  ipar(P::IOSYNC) = 1;
  ipar(P::NUMIOQ) = ipar(P::NUMVOL) = ipar(P::NUMSTP) = 1;
  ipar(P::IACCUM) = 0;
  ipar(P::IPRMV) = 0;
  zyk__ioini_();

  std::vector<double> f(size_t(kK * kN));
  for (size_t i = 0; i < f.size(); ++i) f[i] = 1.0 / double(i + 1);
  int64_t fb1 = 1, fb2 = 0;
  {
    const int64_t words = kK * kN, namelen = 1;
    zyk__getrmd_(&words, &fb1, &fb2, &words, "F", &namelen);
  }
  auto* fp = reinterpret_cast<double*>(zyk::pool_word(fb1));
  std::copy(f.begin(), f.end(), fp);

  // In memory.
  ipar(P::INCORE) = 1;
  List x{}, y{};
  if (!open_file("XM", n, kK, x) || !open_file("YM", n, kN, y) || !fill(x, 1.0)) {
    std::fprintf(stderr, "bench_vector_matrix: could not make the files (error %lld)\n",
                 (long long)ipar(P::NERROR));
    return 1;
  }
  auto* xm = reinterpret_cast<double*>(zyk::pool_word(zyk::fil_at(zyk::fil::BASE, int(x[0]))));
  auto* ym = reinterpret_cast<double*>(zyk::pool_word(zyk::fil_at(zyk::fil::BASE, int(y[0]))));
  const int64_t ldx = x[zyk::lux::LENREC], ldy = y[zyk::lux::LENREC];
  std::vector<double> lib, peer;
  call_seconds(x, fp, y);
  const auto dgemm = [&] {
    if (openblas_set_num_threads) openblas_set_num_threads(p);
    const double t0 = now_s();
    zyk::blas::gemm('N', 'N', n, kN, kK, 1.0, xm, ldx, fp, kK, 0.0, ym, ldy);
    const double s = now_s() - t0;
    if (openblas_set_num_threads) openblas_set_num_threads(1);
    return s;
  };
  const double dgemm_alone = zyk_bench::peer_alone(dgemm, 3);
  for (int r = 0; r < rounds; ++r) {
    // Which goes first alternates, so that neither always follows the other.
    if (r % 2 == 1) peer.push_back(dgemm());
    lib.push_back(call_seconds(x, fp, y));
    if (r % 2 == 0) peer.push_back(dgemm());
    if (lib.back() < 0) {
      std::fprintf(stderr, "bench_vector_matrix: the call failed (error %lld)\n",
                   (long long)ipar(P::NERROR));
      return 1;
    }
  }
  const double gf = 2.0 * double(n) * kK * kN / 1e9;
  const double tl = zyk_bench::median(lib), tp = zyk_bench::median(peer);
  std::printf("\nrndvmm_ n = %lld, K = N = 16, %d CPU tasks; median of %d rounds\n", (long long)n, p,
              rounds);
  std::printf("  %-36s %10s %8s\n", "in library memory", "GFLOP/s", "ratio");
  std::printf("  %-36s %10.2f %8s\n", "dgemm n x 16 x 16 (all cores)", gf / tp, "1.00");
  std::printf("  %-36s %10.2f %8.2f\n", "rndvmm_", gf / tl, tp / tl);
  zyk_bench::print_peer("dgemm", gf, "GFLOP/s", tp, dgemm_alone);
  zykcv_(x.data());
  zykcv_(y.data());

  // On disk, the pool cut to a quarter of {X}.
  ipar(P::INCORE) = 0;
  List xd{}, yd{};
  if (!open_file("XD", n, kK, xd) || !open_file("YD", n, kN, yd) || !fill(xd, 1.0)) {
    std::fprintf(stderr, "bench_vector_matrix: could not make the disk files (error %lld)\n",
                 (long long)ipar(P::NERROR));
    return 1;
  }
  int64_t c1 = 1, c2 = 0;
  {
    const int64_t take = zyk__maxreg_() - xwords / 4, limit = 0, namelen = 3;
    if (take > 0) zyk__getrmd_(&take, &c1, &c2, &limit, "CUT", &namelen);
  }
  std::vector<double> dlib, ddt;
  const double bytes = 8.0 * double(xd[zyk::lux::LENREC]) * double(kK + kN);
  const std::string count = "count=" + std::to_string(int64_t(bytes / 2 / (4 << 20)) + 1);
  const std::string scratch = dir + "/dd_peer";
  const auto dd = [&] {
    const double w = zyk_bench::run_dd({"dd", "bs=4M", count, "status=none", "if=/dev/zero", "of=" + scratch});
    const double rd = zyk_bench::run_dd({"dd", "bs=4M", count, "status=none", "if=" + scratch, "of=/dev/null"});
    return w < 0 || rd < 0 ? -1 : w + rd;
  };
  const double dd_alone = zyk_bench::peer_alone(dd, 1);
  for (int r = 0; r < rounds; ++r) {
    // Which goes first alternates, so that neither always follows the other.
    if (r % 2 == 1) ddt.push_back(dd());
    dlib.push_back(call_seconds(xd, fp, yd));
    if (r % 2 == 0) ddt.push_back(dd());
    if (dlib.back() < 0) {
      std::fprintf(stderr, "bench_vector_matrix: the disk call failed (error %lld)\n",
                   (long long)ipar(P::NERROR));
      return 1;
    }
  }
  unlink(scratch.c_str());
  if (c2 >= c1) zyk__retrmd_(&c1, &c2);
  const double td = zyk_bench::median(dlib), tdd = zyk_bench::median(ddt);
  std::printf("  %-36s %10s %8s\n", "on disk, pool a quarter of {X}", "MB/s", "ratio");
  if (tdd > 0) std::printf("  %-36s %10.0f %8s\n", "dd writing and reading as many bytes", bytes / 1e6 / tdd, "1.00");
  std::printf("  %-36s %10.0f %8.2f\n", "rndvmm_ (X read, Y written)", bytes / 1e6 / td,
              tdd > 0 ? tdd / td : 0.0);
  if (tdd > 0 && dd_alone > 0) zyk_bench::print_peer("dd", bytes / 1e6, "MB/s", tdd, dd_alone);
  std::fflush(stdout);
  zykcv_(xd.data());
  zykcv_(yd.data());
  zyk__retrmd_(&fb1, &fb2);
  zyk__ioend_();
  zyk__memend_();
  zyk_bench::end_run();
  rmdir(dir.c_str());
  return 0;
}
