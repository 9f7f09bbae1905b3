// The GPU triangular solve: op(A)*X = B (ISIDE 0) or X*op(A) = B (ISIDE 1)
// for one share of the right-hand sides, on the GPU of the calling GPU
// thread. The share stays on the device in passes of h right-hand sides;
// the triangle is swept in panels of l indices whose strips of A (the
// panel's diagonal triangle and its coupling to every index solved before
// it) are double-buffered on the GPU's two streams. Each panel subtracts
// the coupling times the solved part of B and then solves its diagonal
// triangle; the stream-ordering event "CSYNC", recorded after each solve
// and waited for before the next multiply on the other stream, keeps a
// panel from being updated before the panels it depends on are solved.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "exec/calls/stack.hpp"
#include "exec/calls/timers.hpp"
#include "exec/errors/error.hpp"
#include "exec/threads/threads.hpp"
#include "gpu/placeholders.hpp"
#include "gpu/tasks.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

#if ZYK_HAVE_CUDA
#include <cuda_runtime_api.h>

#include <complex>

#include "exec/observers/dashboard_hooks.hpp"
#include "exec/host/cudart.hpp"
#include "exec/host/loader.hpp"
#include "exec/host/numa.hpp"
#include "gpu/calls.hpp"
#include "exec/calls/opcount.hpp"
#include "zykgpu.hpp"
#endif

namespace {

using ll = long long;

}  // namespace

#if ZYK_HAVE_CUDA

namespace zyk {
namespace {

using Entry = void (*)();

constexpr int64_t kEventsBit = 0x10;     // GPUPR: numbered timing events
constexpr int64_t kNoDoubleBuffer = 8;   // GPUFL: one strip buffer, one stream
constexpr int64_t kSeparateRegions = 0x10;  // GPUFL: no device pool
constexpr int64_t kCheckAll = 0x40;      // LOGTIM: every multiply through its checker
constexpr int64_t kPlacementBit = 0x20;  // NUMAPR: placement trace line
constexpr int64_t kCsync = 21, kSync = 32;

// Event codes: a start code, its end code is one more; kSync added marks a
// transfer that no computation overlaps.
constexpr int64_t kStart = 1, kMM = 3, kTR = 5, kStripIn = 7, kBIn = 9, kBOut = 17;

// The element type's cuBLAS members, checkers, routine and scale of the counts.
template <class T>
struct Form;
template <>
struct Form<double> {
  static constexpr int gemm = cublas::cublasDgemm_v2, trsm = cublas::cublasDtrsm_v2;
  static constexpr auto check_gemm = zyk__checkCublasDgemm;
  static constexpr auto check_trsm = zyk__checkCublasDtrsm;
  static constexpr int64_t id = rid::rscuts;
  static constexpr double ops = 1.0;
  static constexpr const char* name = "rscutrs";
};
template <>
struct Form<std::complex<double>> {
  static constexpr int gemm = cublas::cublasZgemm_v2, trsm = cublas::cublasZtrsm_v2;
  static constexpr auto check_gemm = zyk__checkCublasZgemm;
  static constexpr auto check_trsm = zyk__checkCublasZtrsm;
  static constexpr int64_t id = rid::cscuts;
  static constexpr double ops = 4.0;
  static constexpr const char* name = "cscutrs";
};

using Gemm = int (*)(void*, int, int, int, int, int, const void*, const void*, int, const void*, int,
                     const void*, void*, int);
using Trsm = int (*)(void*, int, int, int, int, int, int, const void*, const void*, int, void*, int);
using SetMatrix = int (*)(int, int, int, const void*, int, void*, int);
using SetMatrixAsync = int (*)(int, int, int, const void*, int, void*, int, cudaStream_t);
using SetStream = int (*)(void*, cudaStream_t);

template <class F>
F entry(int slot) {
  return reinterpret_cast<F>(CUBLAS[slot]);
}
template <class F>
Entry entry_of(F* f) {
  return reinterpret_cast<Entry>(f);
}

// The timed push and pop of the routine id around the call.
class TimedCall {
 public:
  explicit TimedCall(int64_t id) : id_(id), t_(zyk__gettimeofday_()) { zyk__pusht_(&id_, &t_, &kMeasured); }
  ~TimedCall() { zyk__popt_(&id_, &t_, &kMeasured); }
  TimedCall(const TimedCall&) = delete;
  TimedCall& operator=(const TimedCall&) = delete;
  double start() const { return start_; }

 private:
  static constexpr int64_t kMeasured = 0;
  int64_t id_;
  double t_, start_ = zyk__gettimeofday_();
};

// The dashboard's timed section of GPU g + 1, open while IWATCH > 0.
class GpuSection {
 public:
  GpuSection(int64_t g) : thread_(g + 1), on_(ipar(P::IWATCH) > 0) {
    if (on_) dashboard_hooks.htmltstart(&thread_);
  }
  void close(double ops) {
    if (on_) dashboard_hooks.htmltend(&thread_, &ops);
    on_ = false;
  }
  ~GpuSection() { close(0.0); }
  GpuSection(const GpuSection&) = delete;
  GpuSection& operator=(const GpuSection&) = delete;

 private:
  int64_t thread_;
  bool on_;
};

// What one call solves: the order n, the share of right-hand sides, the
// panel width, the sweep and the pass size.
struct Plan {
  bool left = true, upper = false, trans = false, forward = true, rows_strip = true;
  int64_t n = 0, count = 0, first = 0, share = 0, l = 1, panels = 0;
  int64_t capacity = 0, h = 0;  // elements of device memory, right-hand sides a pass
  bool double_buffer = false;
};

Plan make_plan(int64_t npart, int64_t g, int64_t iside, int64_t iuplo, int64_t ita, int64_t m, int64_t n) {
  Plan p;
  p.left = iside == 0;
  p.upper = iuplo == 1;
  p.trans = ita != 0;
  p.n = p.left ? m : n;
  p.count = p.left ? n : m;
  p.first = g * npart;
  p.share = std::max<int64_t>(std::min(p.first + npart, p.count) - p.first, 0);
  // A zero ITRCHK (0 with NCORES 0) counts as 1: at least one index a panel.
  const int64_t chk = std::max<int64_t>(ipar(P::ITRCHK), 1);
  p.l = std::min(chk, std::max<int64_t>(1, p.n / 2));
  p.panels = p.n > 0 ? (p.n + p.l - 1) / p.l : 0;
  // The sweep of the eight cases: forward when the solved part of op(A)
  // lies before the panel.
  p.forward = p.left ? (p.trans == p.upper) : (p.trans != p.upper);
  // The panel's indices run over A's rows when they index op(A)'s rows
  // with A untransposed (left) or its columns with A transposed (right).
  p.rows_strip = p.left != p.trans;
  p.double_buffer = (ipar(P::GPUFL) & kNoDoubleBuffer) == 0 && p.l < p.n;
  return p;
}

// The right-hand sides of one pass: what the pool holds after both strips.
void size_passes(Plan& p, int64_t capacity) {
  p.capacity = capacity;
  const int64_t room = capacity - 2 * p.n * p.l;
  p.h = room < 0 ? 0 : std::min(p.share, room / p.n);
}

// The device regions of one call: "B", "A1" and "A2", carved from the pool
// or separate allocations (GPUFL 0x10), which are freed at the end.
struct Regions {
  char* b = nullptr;
  char* strip[2] = {nullptr, nullptr};
  bool separate = false;
  int64_t g = 0;
  ~Regions() {
    if (!separate) return;
    std::fflush(stdout);
    for (char* r : {b, strip[0], strip[1]})
      if (r != nullptr) {
        const int st = zyk__cudaFree(r, g);
        if (st > 0) zyk__checkCuda(entry_of(CUDART.cudaFree), g, 0, "", st, static_cast<void*>(r));
      }
  }
};

// The allocation report of regions that do not fit (or leave no right-hand
// side a pass).
void allocation_report(const char* name, int64_t g, const Plan& p, int64_t pool_bytes,
                       int64_t base, const Regions& r, int64_t b_bytes, int64_t strip_bytes,
                       int64_t left_bytes) {
  const int64_t end = reinterpret_cast<int64_t>(r.b) + b_bytes + (p.double_buffer ? 2 : 1) * strip_bytes;
  std::printf(" zyk__%s:%3lld:Device Memory Allocation:\n", name, ll(g));
  std::printf("    [B ] used  %10zu bytes; &=%p\n", size_t(b_bytes), static_cast<void*>(r.b));
  std::printf("    {A1} used  %10zu bytes; &=%pn", size_t(strip_bytes), static_cast<void*>(r.strip[0]));
  std::printf("    {A2} used  %10zu bytes; &=%pn", size_t(strip_bytes), static_cast<void*>(r.strip[1]));
  std::printf("    Remaining=%10lld bytes;\n", ll(left_bytes));
  std::fflush(stdout);
  const int64_t rows = p.left ? p.n : p.share, cols = p.left ? p.share : p.n;
  std::printf("xxcutrs: Device memory allocation failed\n         m................=%lld\n"
              "         n................=%lld\n         maxMN............=%lld\n"
              "         ichunkA..........=%lld\n         mynode...........=%lld\n"
              "         next_ptr.........=%lld\n         bytes_left.......=%lld\n",
              ll(rows), ll(cols), ll(p.h), ll(p.l), ll(g), ll(end), ll(left_bytes));
  if (g < ipar(P::MAXGPU))
    std::printf("         bytes required...=%llu\n         bytes available..=%lld\n"
                "         ZYKDAT.gpuptr[%lld].=%lld\n         ZYKDAT.gpumem[%lld].=%lld\n",
                static_cast<unsigned long long>(pool_bytes - left_bytes), ll(pool_bytes), ll(g), ll(base), ll(g),
                ll(gpu::gpumem(int(g))));
  std::fflush(stdout);
}

// One call on GPU G: its handle and streams, the checks of its calls.
class Device {
 public:
  explicit Device(int64_t g) : g_(g), handle_(gpu::as<void*>(gpu::gphandle(int(g)))) {
    for (int s = 0; s < 2; ++s) stream_[s] = gpu::as<cudaStream_t>(gpu::stream(int(g), s));
  }
  // The handle goes back to the default stream: it must not name a stream
  // of this call when the thread destroys its streams before the handle.
  ~Device() {
    if (stream_set_) entry<SetStream>(cublas::cublasSetStream_v2)(handle_, nullptr);
  }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
  cudaStream_t stream(int s) const { return stream_[s]; }
  void* handle() { return handle_; }
  void** handle_address() { return &handle_; }
  int64_t g() const { return g_; }
  void event(int s, int64_t type) const {
    if (ipar(P::GPUPR) & kEventsBit) zyk__cudaEventRecord(g_, s, type, 0);
  }
  // A failing matrix copy through the checker; false (with IERROR set) on failure.
  bool copy(int slot, int s, const char* label, int st, int64_t rows, int64_t cols, int64_t elem, const void* a,
            int64_t lda, const void* b, int64_t ldb) {
    if (st == 0) return true;
    if (slot == cublas::cublasSetMatrixAsync || slot == cublas::cublasGetMatrixAsync)
      zyk__checkCublas(CUBLAS[slot], g_, s, label, st, &handle_, rows, cols, elem, a, lda, b, ldb,
                       static_cast<void*>(stream_[s]));
    else
      zyk__checkCublas(CUBLAS[slot], g_, s, label, st, &handle_, rows, cols, elem, a, lda, b, ldb);
    return false;
  }
  bool set_stream(int s) {
    const int st = entry<SetStream>(cublas::cublasSetStream_v2)(handle_, stream_[s]);
    stream_set_ = true;
    if (st == 0) return true;
    zyk__checkCublas(CUBLAS[cublas::cublasSetStream_v2], g_, s, "", st, &handle_, static_cast<void*>(stream_[s]));
    return false;
  }
  bool synchronize(int s) {
    const int st = int(CUDART.cudaStreamSynchronize(stream_[s]));
    if (st == 0) return true;
    zyk__checkCuda(entry_of(CUDART.cudaStreamSynchronize), g_, s, "", st, static_cast<void*>(stream_[s]));
    return false;
  }

 private:
  int64_t g_;
  void* handle_;
  cudaStream_t stream_[2];
  bool stream_set_ = false;
};

// The operation and byte counts of the call.
struct Counts {
  double mm = 0.0, tr = 0.0, sync_bytes = 0.0, async_bytes = 0.0;
};

template <class T>
void report(const Counts& c, GpuSection& section) {
  using F = Form<T>;
  const double mm = F::ops * c.mm, tr = F::ops * c.tr, sum = mm + tr;
  const int64_t ids[] = {rid::gpuMM, rid::gpuTR, rid::gpuTrS, rid::gpuTrA, F::id};
  const double values[] = {mm, tr, c.sync_bytes, c.async_bytes, sum};
  for (int i = 0; i < 5; ++i) zyk__prt37_(&values[i], &ids[i]);
  section.close(sum);
}

// The solve of the share on the device: passes of B, panels of A.
template <class T>
bool solve_share(Device& dev, const Plan& p, const Regions& r, int64_t iside, int64_t iuplo, int64_t ita,
                 int64_t idiag, const T* a, int64_t lda, T* b, int64_t ldb, Counts& counts) {
  using F = Form<T>;
  constexpr int64_t s = sizeof(T);
  const int64_t n = p.n, ldd = p.left ? n : p.h;  // leading dimension of "B" on the device
  T* db = reinterpret_cast<T*>(r.b);
  const T one(1.0), minus_one(-1.0);
  const bool check_all = (ipar(P::LOGTIM) & kCheckAll) != 0;
  bool first_strip = true;
  for (int64_t i0 = 0; i0 < p.share; i0 += p.h) {
    const int64_t h1 = std::min(p.h, p.share - i0), at = p.first + i0;
    T* hb = p.left ? b + at * ldb : b + at;
    const int64_t rows = p.left ? n : h1, cols = p.left ? h1 : n;
    dev.event(0, kBIn + kSync);
    int st = entry<SetMatrix>(cublas::cublasSetMatrix)(int(rows), int(cols), int(s), hb, int(ldb), db, int(ldd));
    if (!dev.copy(cublas::cublasSetMatrix, 0, "B", st, rows, cols, s, hb, ldb, db, ldd)) return false;
    dev.event(0, kBIn + 1 + kSync);
    counts.sync_bytes += double(rows * cols * s);
    int f = 0;
    for (int64_t q = 0; q < p.panels; ++q) {
      // The panel's indices s0..e0-1 (0-based); a backward sweep starts
      // with the last, possibly narrower, panel.
      const int64_t s0 = (p.forward ? q : p.panels - 1 - q) * p.l, e0 = std::min(s0 + p.l, n), lw = e0 - s0;
      // The strip: the indices 0..e0-1 (forward) or s0..n-1 (backward) on
      // its other side, the solved ones and the panel's own.
      const int64_t o0 = p.forward ? 0 : s0, span = p.forward ? e0 : n - s0;
      const int64_t k = p.forward ? s0 : n - e0, solved0 = p.forward ? 0 : e0;
      const int64_t srows = p.rows_strip ? lw : span, scols = p.rows_strip ? span : lw;
      const T* ha = p.rows_strip ? a + s0 + o0 * lda : a + o0 + s0 * lda;
      T* strip = reinterpret_cast<T*>(r.strip[f]);
      // Along the strip's span the triangle lies after the coupling
      // (forward) or before it (backward).
      const int64_t tri_at = p.forward ? s0 : 0, cpl_at = p.forward ? 0 : lw;
      const T* tri = p.rows_strip ? strip + tri_at * lw : strip + tri_at;
      const T* cpl = p.rows_strip ? strip + cpl_at * lw : strip + cpl_at;
      const int64_t sync = first_strip ? kSync : 0;
      dev.event(f, kStripIn + sync);
      st = entry<SetMatrixAsync>(cublas::cublasSetMatrixAsync)(int(srows), int(scols), int(s), ha, int(lda), strip,
                                                               int(srows), dev.stream(f));
      if (!dev.copy(cublas::cublasSetMatrixAsync, f, "A", st, srows, scols, s, ha, lda, strip, srows)) return false;
      dev.event(f, kStripIn + 1 + sync);
      (first_strip ? counts.sync_bytes : counts.async_bytes) += double(srows * scols * s);
      first_strip = false;
      if (!dev.set_stream(f)) return false;
      if (k > 0) {
        zyk__cudaStreamWaitEvent(dev.g(), f, kCsync, 0);
        dev.event(f, kMM);
        // Left: B(panel, :) -= op(coupling) * B(solved, :); right:
        // B(:, panel) -= B(:, solved) * op(coupling).
        const int64_t m1 = p.left ? lw : h1, n1 = p.left ? h1 : lw;
        const int64_t ta = p.left ? ita : 0, tb = p.left ? 0 : ita;
        const T* x = p.left ? cpl : db + solved0 * ldd;
        const int64_t ldx = p.left ? srows : ldd;
        const T* y = p.left ? db + solved0 : cpl;
        const int64_t ldy = p.left ? ldd : srows;
        T* c = p.left ? db + s0 : db + s0 * ldd;
        st = entry<Gemm>(F::gemm)(dev.handle(), int(ta), int(tb), int(m1), int(n1), int(k), &minus_one, x, int(ldx),
                                  y, int(ldy), &one, c, int(ldd));
        if (st != 0 || check_all) {
          F::check_gemm(dev.g(), f, 1, 0, st, dev.handle(), ta, tb, m1, n1, k,
                        reinterpret_cast<const double*>(&minus_one), x, ldx, y, ldy,
                        reinterpret_cast<const double*>(&one), c, ldd);
          if (st != 0) return false;
        }
        dev.event(f, kMM + 1);
        counts.mm += 2.0 * double(m1) * double(n1) * double(k);
      }
      dev.event(f, kTR);
      T* bp = p.left ? db + s0 : db + s0 * ldd;
      const int64_t mt = p.left ? lw : h1, nt = p.left ? h1 : lw;
      st = entry<Trsm>(F::trsm)(dev.handle(), int(iside), int(iuplo), int(ita), int(idiag), int(mt), int(nt), &one,
                                tri, int(srows), bp, int(ldd));
      if (st != 0) {
        F::check_trsm(dev.g(), f, 1, 0, st, dev.handle(), iside, iuplo, ita, idiag, mt, nt,
                      reinterpret_cast<const double*>(&one), tri, srows, bp, ldd);
        return false;
      }
      zyk__cudaEventRecord(dev.g(), f, kCsync, 0);
      dev.event(f, kTR + 1);
      counts.tr += double(h1) * double(lw) * double(lw + 1);
      if (p.double_buffer) f = 1 - f;
    }
    if (!dev.synchronize(f) || (p.double_buffer && !dev.synchronize(1 - f))) return false;
    dev.event(f, kBOut + kSync);
    st = entry<SetMatrix>(cublas::cublasGetMatrix)(int(rows), int(cols), int(s), db, int(ldd), hb, int(ldb));
    if (!dev.copy(cublas::cublasGetMatrix, f, "B", st, rows, cols, s, db, ldd, hb, ldb)) return false;
    dev.event(f, kBOut + 1 + kSync);
    counts.sync_bytes += double(rows * cols * s);
  }
  return true;
}

// The regions of the plan; false after the allocation report (error 62)
// or a failed allocation when errors return to the caller.
template <class T>
bool take_regions(Device& dev, Plan& p, Regions& r) {
  using F = Form<T>;
  constexpr int64_t s = sizeof(T);
  const int g = int(dev.g());
  r.g = g;
  r.separate = (ipar(P::GPUFL) & kSeparateRegions) != 0;
  int64_t pool_bytes = gpu::gpumem(g);
  if (r.separate) {
    // Without a pool the regions are sized from the memory free now.
    size_t free_bytes = 0, total = 0;
    const int st = int(CUDART.cudaMemGetInfo(&free_bytes, &total));
    if (st != 0) {
      zyk__checkCuda(entry_of(CUDART.cudaMemGetInfo), g, 0, "", st, &free_bytes, &total);
      return false;
    }
    pool_bytes = int64_t(double(free_bytes) * 0.01 * double(ipar(P::GPUPCT)));
  }
  size_passes(p, pool_bytes / s);
  const int64_t b_bytes = p.h * p.n * s, strip_bytes = p.n * p.l * s;
  const int64_t left_bytes = pool_bytes - b_bytes - (p.double_buffer ? 2 : 1) * strip_bytes;
  const int64_t base = r.separate ? 0 : gpu::gpuptr(g);
  if (!r.separate) {
    r.b = reinterpret_cast<char*>(base);
    r.strip[0] = r.b + b_bytes;
    if (p.double_buffer) r.strip[1] = r.strip[0] + strip_bytes;
  }
  // The pass loop needs at least one right-hand side a pass.
  if (left_bytes < 0 || p.h < 1) {
    allocation_report(F::name, g, p, pool_bytes, base, r, b_bytes, strip_bytes, left_bytes);
    r.b = r.strip[0] = r.strip[1] = nullptr;
    raise_error(err::GPU);
    return false;
  }
  if (!r.separate) return true;
  const char* labels[] = {"B", "A1", "A2"};
  char** slots[] = {&r.b, &r.strip[0], &r.strip[1]};
  const int64_t sizes[] = {b_bytes, strip_bytes, strip_bytes};
  for (int i = 0; i < (p.double_buffer ? 3 : 2); ++i) {
    void* ptr = nullptr;
    if (zyk__cudaMalloc(&ptr, size_t(sizes[i]), g, labels[i]) != 0) return false;
    *slots[i] = static_cast<char*>(ptr);
  }
  return true;
}

template <class T>
void gpu_triangular_solve(int64_t npart, int64_t iside, int64_t iuplo, int64_t ita, int64_t idiag, int64_t m,
                          int64_t n, const T* a, int64_t lda, T* b, int64_t ldb) {
  using F = Form<T>;
  const TimedCall call(F::id);
  const int64_t node = zyk__mynode_();
  if (zyk::gpu::refused_off_gpu(node)) return;
  const int64_t g = node - zyk::gpu::kFirstGpuNode;
  GpuSection section(g);
  Device dev(g);
  dev.event(0, kStart);
  Plan p = make_plan(npart, g, iside, iuplo, ita, m, n);
  Counts counts;
  // An empty share takes no region and solves nothing.
  if (p.share >= 1 && p.n >= 1) {
    Regions r;
    bool ok = take_regions<T>(dev, p, r);
    if (ok) ok = solve_share<T>(dev, p, r, iside, iuplo, ita, idiag, a, lda, b, ldb, counts);
    // A failure that returns (IERROR) leaves no transfer behind.
    if (!ok) {
      CUDART.cudaStreamSynchronize(dev.stream(0));
      CUDART.cudaStreamSynchronize(dev.stream(1));
      return;
    }
  }
  report<T>(counts, section);
  if (ipar(P::GPUPR) & kEventsBit)
    zyk__cudaEventElapsedTimeAll(g, 0, F::id, zyk__gettimeofday_() - call.start());
  if ((ipar(P::NUMAPR) & kPlacementBit) && p.share >= 1) {
    const char* names[] = {"B", "A"};
    void* addresses[] = {p.left ? static_cast<void*>(b + p.first * ldb) : static_cast<void*>(b + p.first),
                         const_cast<T*>(a)};
    const int32_t shapes[] = {int32_t(ldb), int32_t(p.left ? p.n : p.share), int32_t(p.left ? p.share : p.n),
                              int32_t(lda), int32_t(p.n), int32_t(p.n)};
    zyk__numa_prtabc("Triangle Solve ", g, sizeof(T), 2, names, addresses, shapes);
  }
}

}  // namespace
}  // namespace zyk

extern "C" {

void zyk__rscutrs_(const int64_t* npart, const int64_t* iside, const int64_t* iuplo, const int64_t* ita,
                   const int64_t* idiag, const int64_t* m, const int64_t* n, const double* a, const int64_t* lda,
                   double* b, const int64_t* ldb) {
  zyk::gpu_triangular_solve<double>(*npart, *iside, *iuplo, *ita, *idiag, *m, *n, a, *lda, b, *ldb);
}

void zyk__cscutrs_(const int64_t* npart, const int64_t* iside, const int64_t* iuplo, const int64_t* ita,
                   const int64_t* idiag, const int64_t* m, const int64_t* n, const double* a, const int64_t* lda,
                   double* b, const int64_t* ldb) {
  using C = std::complex<double>;
  zyk::gpu_triangular_solve<C>(*npart, *iside, *iuplo, *ita, *idiag, *m, *n, reinterpret_cast<const C*>(a), *lda,
                               reinterpret_cast<C*>(b), *ldb);
}

}  // extern "C"

#else

// Without the GPU software no GPU thread exists: every call is refused.
extern "C" {
void zyk__rscutrs_(const int64_t*, const int64_t*, const int64_t*, const int64_t*, const int64_t*, const int64_t*,
                   const int64_t*, const double*, const int64_t*, double*, const int64_t*) {
  zyk::gpu::refused_off_gpu(zyk__mynode_());
}
void zyk__cscutrs_(const int64_t*, const int64_t*, const int64_t*, const int64_t*, const int64_t*, const int64_t*,
                   const int64_t*, const double*, const int64_t*, double*, const int64_t*) {
  zyk::gpu::refused_off_gpu(zyk__mynode_());
}
}  // extern "C"

#endif
