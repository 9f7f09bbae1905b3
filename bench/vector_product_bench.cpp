// Product of vector files C = op(A)B, zyk__rncvvv_ / zyk__cncvvv_.
//
// (a) In core: A, B and C held in library memory, M = N = K = n1 real ('N',
//     'T') and n2 complex ('N', 'C'); GFLOP/s against OpenBLAS dgemm/zgemm
//     (all cores, for that call only) on the same arrays in the same run.
// (b) Out of core: the three files on local disk, the pool cut to about an
//     eighth of the operands, cold; M = N = K = n3 real 'N' against the same
//     call with the three files in library memory ((a) at that size) and
//     against dgemm on those arrays, in the same run. IOSYNC 0 (A read
//     ahead) and 1.
// (c) Out of core, I/O-bound shapes, cold, pool about an eighth of the
//     operands: 'T' on two files of G GiB of 128 vectors (C 128 by 128), and
//     'N' with K = 16 writing a C of G GiB. The storage bytes the call moved
//     (A's passes, B, C: the bytes of its read and write calls) per second,
//     the call and a sync timed, against dd reading A and B ('T') or writing
//     C's file ('N', with fdatasync) in the same run; IOSYNC 0 and 1.
//
// Cold means the page cache dropped before each call and each dd (root:
// sync, then 3 to /proc/sys/vm/drop_caches); when that cannot be done, or
// with "direct", the disk files are opened for direct I/O (IOTYPE 2) and dd
// runs with iflag=direct or oflag=direct. Each part alternates the library
// and its peer over three rounds and compares the medians; (b) also gives
// the median of its rounds' ratios, each to the peer of its round. Each
// peer (dgemm, zgemm, dd) is also timed alone, the library idle, before the
// rounds of its part; both of its rates are printed, with a warning when
// they differ by more than 10 %.
//
//   bench_vector_product [n1 [n2 [n3 [directory [G [direct|page [shapes]]]]]]]
//
// "page" keeps the page cache where it cannot be dropped (the calls then
// show as warm). Defaults: 6000, 4000, 16000, $TMPDIR or /tmp, 2, direct I/O
// only when the cache cannot be dropped, TN (the letters
// of the (c) shapes to run). A size of 0 skips its part.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <chrono>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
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
#include "products/vector_product.hpp"
#include "zykdefc.h"
#include "zykfil.hpp"
#include "zyklux.hpp"

extern "C" void openblas_set_num_threads(int) __attribute__((weak));

namespace {

using zyk::ipar;
namespace P = zyk::P;
using List = std::array<int64_t, zyk::lux::WORDS>;
using cplx = std::complex<double>;

double now_s() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool open_file(const char* name, int64_t n, int64_t nv, bool complex, List& lux) {
  const int64_t nt = complex ? 2 : 1;
  zykov_(&n, &nt, &nv, name, lux.data(), std::char_traits<char>::length(name));
  return ipar(P::NERROR) == 0;
}

double* memory_of(const List& l) {
  return reinterpret_cast<double*>(zyk::pool_word(zyk::fil_at(zyk::fil::BASE, int(l[0]))));
}

// Fills every record of a disk file with a value through one record buffer.
bool fill_disk(List& lux, double value) {
  const int64_t len = lux[zyk::lux::LENREC], nv = lux[zyk::lux::NUMVEC], namelen = 4;
  int64_t b1 = 1, b2 = 0;
  zyk__getrmd_(&len, &b1, &b2, &len, "FILL", &namelen);
  if (b2 - b1 + 1 < len) return false;
  auto* w = reinterpret_cast<double*>(zyk::pool_word(b1));
  for (int64_t i = 0; i < len; ++i) w[i] = value * double(1 + i % 7);
  const int64_t ioff = 0, wait = 1;
  bool ok = true;
  for (int64_t r = 1; r <= nv && ok; ++r) {
    int64_t h = 0;
    ok = zyk__write3_(&lux[0], &r, &len, &ioff, &b1, &len, &h, &wait) == 0;
  }
  zyk__retrmd_(&b1, &b2);
  return ok;
}

double product_seconds(bool complex, char op, List& a, List& b, List& c) {
  const double t0 = now_s();
  if (complex)
    zyk__cncvvv_(&op, a.data(), b.data(), c.data(), c.data(), 1);
  else
    zyk__rncvvv_(&op, a.data(), b.data(), c.data(), c.data(), 1);
  const double t = now_s() - t0;
  return ipar(P::NERROR) == 0 ? t : -1;
}

// The cores the process had before the library bound its threads: the
// calling thread is bound to one core with its workers, and OpenMP threads
// started from it would share that core.
cpu_set_t g_all_cores;

template <class T>
double peer_seconds(char op, int64_t n, const T* a, const T* b, T* c, int p) {
  cpu_set_t own;
  const bool moved = sched_getaffinity(0, sizeof own, &own) == 0 &&
                     sched_setaffinity(0, sizeof g_all_cores, &g_all_cores) == 0;
  if (openblas_set_num_threads) openblas_set_num_threads(p);
  const double t0 = now_s();
  zyk::blas::gemm<T>(op, 'N', n, n, n, T(1.0), a, n, b, n, T(0.0), c, n);
  const double t = now_s() - t0;
  if (openblas_set_num_threads) openblas_set_num_threads(1);
  if (moved) sched_setaffinity(0, sizeof own, &own);
  return t;
}

// Cold by direct I/O (IOTYPE 2, dd with the direct flags) when the page
// cache cannot be dropped or "direct" is asked for.
bool g_direct = false;
bool cache_dropped = false;  // the last drop_cache() dropped it

bool drop_cache() {
  if (g_direct) return true;
  sync();
  std::ofstream f("/proc/sys/vm/drop_caches");
  // The write fails only when it reaches the file: flushed before the test.
  if (f) f << "3\n" << std::flush;
  cache_dropped = f && bool(f);
  return cache_dropped;
}

void out_of_core(int64_t n3, int64_t words_b, int p, int rounds);

// File bytes this process read and wrote so far: the bytes of its read and
// write calls, whether the page cache or the disk served them.
long long file_bytes_moved() {
  std::ifstream f("/proc/self/io");
  std::string key;
  long long v = 0, sum = 0;
  while (f >> key >> v)
    if (key == "rchar:" || key == "wchar:") sum += v;
  return sum;
}

// The I/O-bound shapes: the product's storage bytes per second against dd
// on the same files.
void io_bound(double gib, const std::string& dir, const std::string& which, int rounds) {
  const int64_t per_gib = (int64_t(1) << 30) / 8;
  const int64_t big = int64_t(gib * double(per_gib));
  struct Shape {
    char op;
    int64_t aeq, anv, beq, bnv, ceq, cnv;
  };
  const int64_t side = int64_t(std::sqrt(double(big)));
  const Shape shapes[] = {{'T', big / 128, 128, big / 128, 128, 128, 128},
                          {'N', side, 16, 16, side, side, side}};
  std::printf("\n(c) on disk, I/O-bound shapes of %.2f GiB files\n", gib);
  for (const Shape& sh : shapes) {
    if (which.find(sh.op) == std::string::npos) continue;
    ipar(P::INCORE) = 0;
    List a{}, b{}, c{};
    if (!open_file("AI", sh.aeq, sh.anv, false, a) || !open_file("BI", sh.beq, sh.bnv, false, b) ||
        !open_file("CI", sh.ceq, sh.cnv, false, c) || !fill_disk(a, 1e-3) || !fill_disk(b, 2e-3) ||
        !fill_disk(c, 0.0)) {
      std::fprintf(stderr, "bench_vector_product: could not make the I/O files (error %lld)\n",
                   (long long)ipar(P::NERROR));
      return;
    }
    sync();  // the files' making is not timed in the first round
    const std::vector<std::string> paths = zyk_bench::open_paths(dir, {"AIV", "BIV", "CIV"});
    const auto file_bytes = [](const std::string& path) {
      struct stat st {};
      return stat(path.c_str(), &st) == 0 ? double(st.st_size) : 0.0;
    };
    // dd on the same files: A and B read ('T'), C's file written ('N').
    const auto dd_rate = [&]() -> double {
      if (paths.size() != 3) return 0.0;
      double bytes = 0, seconds = 0;
      if (sh.op == 'T') {
        for (size_t f = 0; f < 2; ++f) {
          drop_cache();
          std::vector<std::string> args{"dd", "if=" + paths[f], "of=/dev/null", "bs=4M", "status=none"};
          if (g_direct) args.push_back("iflag=direct");
          seconds += zyk_bench::run_dd(args);
          bytes += file_bytes(paths[f]);
        }
      } else {
        drop_cache();
        const long long blocks = (long long)(file_bytes(paths[2]) / double(4 << 20));
        std::vector<std::string> args{"dd", "if=/dev/zero", "of=" + paths[2], "bs=4M",
                                      "count=" + std::to_string(blocks), "conv=notrunc,fdatasync",
                                      "status=none"};
        if (g_direct) args.push_back("oflag=direct");
        seconds = zyk_bench::run_dd(args);
        bytes = double(blocks) * double(4 << 20);
      }
      return seconds > 0 ? bytes / seconds / 1e6 : 0.0;
    };
    int64_t c1 = 1, c2 = 0;
    {
      const int64_t operands = sh.aeq * sh.anv + sh.beq * sh.bnv + sh.ceq * sh.cnv;
      const int64_t take = zyk__maxreg_() - operands / 8, limit = 0, namelen = 3;
      if (take > 0) zyk__getrmd_(&take, &c1, &c2, &limit, "CUT", &namelen);
    }
    std::printf("  '%c' A %lldx%lld B %lldx%lld C %lldx%lld, pool %.0f MB; dd %s; %s\n", sh.op,
                (long long)sh.aeq, (long long)sh.anv, (long long)sh.beq, (long long)sh.bnv, (long long)sh.ceq,
                (long long)sh.cnv, 8.0 * double(zyk__maxreg_()) / 1e6, sh.op == 'T' ? "reading A, B" : "writing C",
                g_direct ? "direct I/O" : cache_dropped ? "page cache dropped" : "page cache kept");
    const double dd_alone = dd_rate();
    // Rounds alternate dd and the two calls; the medians are compared.
    std::vector<double> dd_rates, rates[2];
    for (int round = 0; round < rounds; ++round) {
      dd_rates.push_back(dd_rate());
      std::printf("    round %d: dd %.0f MB/s", round + 1, dd_rates.back());
      for (int64_t iosync : {0, 1}) {
        ipar(P::IOSYNC) = iosync;
        const bool cold = drop_cache();
        const long long b0 = file_bytes_moved();
        const double t0 = now_s();
        const double t = product_seconds(false, sh.op, a, b, c);
        sync();
        const double all = now_s() - t0;
        const double moved = double(file_bytes_moved() - b0);
        if (t < 0) {
          std::fprintf(stderr, "bench_vector_product: the I/O-bound call failed (error %lld)\n",
                       (long long)ipar(P::NERROR));
          return;
        }
        rates[iosync].push_back(moved / all / 1e6);
        // B is read and C written once: with OP 'T' the rest is A's passes.
        const double abytes = 8.0 * double(sh.aeq * sh.anv), bc = 8.0 * double(sh.beq * sh.bnv + sh.ceq * sh.cnv);
        char passes[48] = "";
        if (sh.op == 'T') std::snprintf(passes, sizeof passes, ", A read ~%.1f times", (moved - bc) / abytes);
        std::printf("; IOSYNC %lld%s %.2f s (call %.2f), %.0f MB%s, %.0f MB/s", (long long)iosync,
                    cold ? "" : " (warm)", all, t, moved / 1e6, passes, rates[iosync].back());
      }
      std::printf("\n");
    }
    const double dd = zyk_bench::median(dd_rates);
    if (dd > 0 && dd_alone > 0) zyk_bench::print_peer("dd", 1.0, "MB/s", 1.0 / dd, 1.0 / dd_alone);
    for (int64_t iosync : {0, 1}) {
      const double r = zyk_bench::median(rates[iosync]);
      std::printf("    median IOSYNC %lld: %.0f MB/s, dd %.0f MB/s, ratio %.2f\n", (long long)iosync, r, dd,
                  dd > 0 ? r / dd : 0.0);
    }
    if (c2 >= c1) zyk__retrmd_(&c1, &c2);
    for (List* l : {&a, &b, &c}) zykcv_(l->data());
  }
}

}  // namespace

int main(int argc, char** argv) {
  zyk_bench::Args args(argc, argv, "[n1 [n2 [n3 [directory [G [direct|page [shapes]]]]]]]   shapes of T and N");
  const int64_t n1 = args.number(6000, 0);
  const int64_t n2 = args.number(4000, 0);
  const int64_t n3 = args.number(16000, 0);
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = args.directory(tmp && *tmp ? tmp : "/tmp");
  const double gib = args.real(2.0, 0, 1 << 20);
  const std::string io_mode = args.word("", {"direct", "page"});
  const std::string shapes = args.text("TN");
  if (shapes.empty() || shapes.find_first_not_of("TN") != std::string::npos) args.refuse(shapes);
  args.done();
  const zyk_bench::LoadWatch load_watch;
  zyk_bench::blas_at_default_wait_policy(argv);
  const int rounds = 3;
  std::string dir = base + "/zyk_vvv_XXXXXX";
  if (!mkdtemp(dir.data())) {
    std::perror("mkdtemp");
    return 2;
  }
  setenv("ZYKDISK", dir.c_str(), 1);
  const int p = int(std::max(1u, std::thread::hardware_concurrency()));
  const int64_t words_a = std::max(3 * n1 * n1, 6 * n2 * n2);
  // (b): an eighth of the operands for the disk calls, and the operands
  // whole for the same call in library memory.
  const int64_t words_b = 3 * n3 * n3 / 8, words_in_memory = words_b + 3 * n3 * n3;

  sched_getaffinity(0, sizeof g_all_cores, &g_all_cores);
  zyk_bench::start_run(p);
  const int64_t words_c = int64_t(gib * double(int64_t(1) << 30) / 8.0 / 4.0);  // (c)'s eighth
  ipar(P::MAXMD) = std::max({words_a, words_in_memory, words_c}) + 8 * (int64_t(1) << 20);
  ipar(P::MDHOW) = 1;
  ipar(P::MDWHEN) = 0;
  zyk__memini_();
  ipar(P::IERROR) = 1;
  ipar(P::IFKEEP) = 0;
  ipar(P::IEXIST) = 0;
  ipar(P::NUMIOQ) = ipar(P::NUMVOL) = ipar(P::NUMSTP) = 1;
  ipar(P::IACCUM) = 0;
  ipar(P::IPRVV) = 0;
  zyk__ioini_();

  // (a) In core.
  std::printf("\n(a) in library memory, %d CPU tasks\n", p);
  std::printf("  %-34s %10s %10s %8s\n", "shape", "GFLOP/s", "peer", "ratio");
  struct Case {
    bool complex;
    char op;
    int64_t n;
  };
  double real_rate_n1 = 0;
  for (const Case& k : {Case{false, 'N', n1}, Case{false, 'T', n1}, Case{true, 'N', n2},
                        Case{true, 'C', n2}}) {
    if (k.n <= 0) continue;
    ipar(P::INCORE) = 1;
    List a{}, b{}, c{};
    if (!open_file("AM", k.n, k.n, k.complex, a) || !open_file("BM", k.n, k.n, k.complex, b) ||
        !open_file("CM", k.n, k.n, k.complex, c)) {
      std::fprintf(stderr, "bench_vector_product: no room for the files (error %lld)\n",
                   (long long)ipar(P::NERROR));
      return 1;
    }
    const int64_t w = k.n * k.n * (k.complex ? 2 : 1);
    for (List* l : {&a, &b}) {
      double* m = memory_of(*l);
      for (int64_t i = 0; i < w; ++i) m[i] = 1.0 / double(1 + i % 13);
    }
    product_seconds(k.complex, k.op, a, b, c);  // warm-up
    const auto peer = [&] {
      if (k.complex)
        return peer_seconds<cplx>(k.op, k.n, reinterpret_cast<cplx*>(memory_of(a)),
                                  reinterpret_cast<cplx*>(memory_of(b)), reinterpret_cast<cplx*>(memory_of(c)),
                                  p);
      return peer_seconds<double>(k.op, k.n, memory_of(a), memory_of(b), memory_of(c), p);
    };
    const double alone = zyk_bench::peer_alone(peer, 2);
    // Rounds alternate the library and the peer, which goes first in every
    // other round; the medians are compared.
    std::vector<double> tls, tps;
    for (int round = 0; round < rounds; ++round) {
      if (round % 2 == 1) tps.push_back(peer());
      tls.push_back(product_seconds(k.complex, k.op, a, b, c));
      if (tls.back() < 0) break;
      if (round % 2 == 0) tps.push_back(peer());
    }
    const double tl = *std::min_element(tls.begin(), tls.end()) < 0 ? -1 : zyk_bench::median(tls);
    const double tp = tps.empty() ? 0 : zyk_bench::median(tps);
    const double flops = (k.complex ? 8.0 : 2.0) * double(k.n) * double(k.n) * double(k.n);
    if (tl < 0) {
      std::fprintf(stderr, "bench_vector_product: the call failed (error %lld)\n",
                   (long long)ipar(P::NERROR));
      return 1;
    }
    char shape[64];
    std::snprintf(shape, sizeof shape, "%s '%c' %lld^3", k.complex ? "complex" : "real", k.op,
                  (long long)k.n);
    std::printf("  %-34s %10.1f %10.1f %8.2f\n", shape, flops / tl / 1e9, flops / tp / 1e9,
                tp / tl);
    zyk_bench::print_peer(k.complex ? "zgemm" : "dgemm", flops * 1e-9, "GFLOP/s", tp, alone);
    if (!k.complex && k.op == 'N') real_rate_n1 = flops / tl / 1e9;
    for (List* l : {&a, &b, &c}) zykcv_(l->data());
  }
  (void)real_rate_n1;

  // (b) Out of core.
  // "page" keeps the page cache even where it cannot be dropped (the calls
  // then show as warm).
  g_direct = io_mode == "direct" || (io_mode != "page" && !drop_cache());
  if (g_direct) ipar(P::IOTYPE) = 2;
  if (n3 > 0) out_of_core(n3, words_b, p, rounds);
  // (c) Out of core, I/O-bound.
  if (gib > 0) io_bound(gib, dir, shapes, rounds);
  // The I/O threads stop before the semaphores they wait on go.
  zyk__ioend_();
  zyk_bench::end_run();
  rmdir(dir.c_str());
  return 0;
}

namespace {

void out_of_core(int64_t n3, int64_t words_b, int p, int rounds) {
  // The same product in library memory, (a)'s case at this size, and the
  // peer on those arrays.
  ipar(P::INCORE) = 1;
  List am{}, bm{}, cm{};
  if (!open_file("AM", n3, n3, false, am) || !open_file("BM", n3, n3, false, bm) ||
      !open_file("CM", n3, n3, false, cm)) {
    std::fprintf(stderr, "bench_vector_product: no room for the files in memory (error %lld)\n",
                 (long long)ipar(P::NERROR));
    return;
  }
  std::fill_n(memory_of(am), n3 * n3, 1e-3);
  std::fill_n(memory_of(bm), n3 * n3, 2e-3);
  ipar(P::INCORE) = 0;
  List a{}, b{}, c{};
  if (!open_file("AD", n3, n3, false, a) || !open_file("BD", n3, n3, false, b) ||
      !open_file("CD", n3, n3, false, c) || !fill_disk(a, 1e-3) || !fill_disk(b, 2e-3)) {
    std::fprintf(stderr, "bench_vector_product: could not make the disk files (error %lld)\n",
                 (long long)ipar(P::NERROR));
    return;
  }
  int64_t c1 = 1, c2 = 0;
  {
    const int64_t take = zyk__maxreg_() - words_b, limit = 0, namelen = 3;
    if (take > 0) zyk__getrmd_(&take, &c1, &c2, &limit, "CUT", &namelen);
  }
  const double flops = 2.0 * double(n3) * double(n3) * double(n3);
  std::printf("\n(b) on disk, M = N = K = %lld real 'N', pool %.0f MB (operands %.0f MB)\n",
              (long long)n3, 8.0 * double(zyk__maxreg_()) / 1e6, 24.0 * double(n3 * n3) / 1e6);
  // Rounds: the call in library memory and the peer, then the two calls on
  // disk, each against the in-memory call and the peer of its round (the
  // rates of the machine drift over minutes).
  std::vector<double> core_rates, peer_rates, rates[2], ratios[2], peer_ratios[2];
  const double peer_alone = zyk_bench::peer_alone(
      [&] { return peer_seconds<double>('N', n3, memory_of(am), memory_of(bm), memory_of(cm), p); }, 1);
  for (int round = 0; round < rounds; ++round) {
    const double tc = product_seconds(false, 'N', am, bm, cm);
    if (tc < 0) {
      std::fprintf(stderr, "bench_vector_product: the call in memory failed (error %lld)\n",
                   (long long)ipar(P::NERROR));
      break;
    }
    const double core_rate = flops / tc / 1e9;
    if (round == 0) {
      // Every entry of C is n·(1e-3·2e-3): a sample of them checked.
      const double* cw = memory_of(cm);
      const double want = double(n3) * 2e-6;
      double worst = 0;
      for (int64_t s = 0; s < 997; ++s) worst = std::max(worst, std::abs(cw[s * (n3 * n3 / 997)] - want));
      std::printf("  in library memory: largest error of 997 entries of C %.1e\n", worst);
    }
    const double peer_rate =
        flops / peer_seconds<double>('N', n3, memory_of(am), memory_of(bm), memory_of(cm), p) / 1e9;
    core_rates.push_back(core_rate);
    peer_rates.push_back(peer_rate);
    std::printf("  round %d: in library memory %.1f GFLOP/s, dgemm (peer) %.1f GFLOP/s\n", round + 1,
                core_rate, peer_rate);
    for (int64_t iosync : {0, 1}) {
      ipar(P::IOSYNC) = iosync;
      const bool cold = drop_cache();
      const long long b0 = file_bytes_moved();
      const double t = product_seconds(false, 'N', a, b, c);
      if (t < 0) {
        std::fprintf(stderr, "bench_vector_product: the disk call failed (error %lld)\n",
                     (long long)ipar(P::NERROR));
        round = rounds;
        break;
      }
      const double rate = flops / t / 1e9;
      rates[iosync].push_back(rate);
      ratios[iosync].push_back(rate / core_rate);
      peer_ratios[iosync].push_back(rate / peer_rate);
      // B is read and C written once: the rest is A's passes.
      const double operand = 8.0 * double(n3 * n3);
      const double passes = (double(file_bytes_moved() - b0) - 2.0 * operand) / operand;
      std::printf("  IOSYNC %lld%-19s %8.1f GFLOP/s  to memory %.2f, to dgemm %.2f  (%.1f s, A read ~%.1f times)\n",
                  (long long)iosync, cold ? " (cold)" : " (cache not dropped)", rate, rate / core_rate,
                  rate / peer_rate, t, passes);
    }
  }
  if (!rates[1].empty()) {
    const double core = zyk_bench::median(core_rates), peer = zyk_bench::median(peer_rates);
    std::printf("  medians: in library memory %.1f GFLOP/s, dgemm %.1f GFLOP/s\n", core, peer);
    zyk_bench::print_peer("dgemm", flops * 1e-9, "GFLOP/s", flops * 1e-9 / peer, peer_alone);
    for (int64_t iosync : {0, 1}) {
      const double r = zyk_bench::median(rates[iosync]);
      std::printf("  median IOSYNC %lld: %.1f GFLOP/s; to memory: ratio of medians %.2f, median of "
                  "the rounds' ratios %.2f; to dgemm: %.2f, %.2f\n",
                  (long long)iosync, r, r / core, zyk_bench::median(ratios[iosync]), r / peer,
                  zyk_bench::median(peer_ratios[iosync]));
    }
  }
  if (c2 >= c1) zyk__retrmd_(&c1, &c2);
  for (List* l : {&a, &b, &c, &am, &bm, &cm}) zykcv_(l->data());
}

}  // namespace
