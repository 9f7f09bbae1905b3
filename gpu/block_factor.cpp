// The GPU block factor xxCUBF: one task's share of the factor of a panel's
// diagonal square inside a dense diagonal block, left-looking by tile
// columns of NEQDIA columns. Task g (GPU thread g + 1) takes the tile
// columns g, g + NTASK, ...; for each it uploads the column, solves its rows
// of every earlier tile against that tile's factored column on the GPU
// (earlier columns of other tasks are awaited on ZYKPOLL.colfin and uploaded
// once), turns the solved rows into factor rows (symmetric types: a copy and
// a scaling by the reciprocal pivots), updates the diagonal tile, reads the
// column back, factors the diagonal tile on its CPU with the dense diagonal
// kernel and then publishes the column.
//
// The square is handled in its logical orientation: entry (r, c) of the
// block. With IJSTEP = NEQBIO the block is stored transposed, so every
// device call is issued on the transposed operands (the multiplies swap
// their operands, the solves work from the right on the lower triangle, the
// row scalings run with stride 1).
//
// A failing tile (the pivot test, a NaN, a failed call with IERROR set)
// aborts the step through the progress word so that no task waits for a
// column that is never published; the poster judges NERROR after the batch.
#include <algorithm>
#include <complex>
#include <cstdint>
#include <cstdio>

#include "exec/calls/stack.hpp"
#include "exec/calls/timers.hpp"
#include "exec/errors/error.hpp"
#include "exec/threads/threads.hpp"
#include "gpu/placeholders.hpp"
#include "gpu/tasks.hpp"
#include "zykdef.hpp"
#include "zykkinds.hpp"
#include "zyknamc.hpp"

#if ZYK_HAVE_CUDA
#include <cuda_runtime_api.h>

#include "block/diagonal.hpp"
#include "exec/observers/dashboard_hooks.hpp"
#include "exec/host/cudart.hpp"
#include "exec/host/loader.hpp"
#include "exec/threads/progress.hpp"
#include "gpu/calls.hpp"
#include "exec/calls/opcount.hpp"
#include "zykdat.hpp"
#include "zykgpu.hpp"
#endif

namespace {

using ll = long long;

}  // namespace

#if ZYK_HAVE_CUDA

namespace zyk {
namespace {

using cplx = std::complex<double>;
using Entry = void (*)();

constexpr int64_t kEventsBit = 0x10;        // GPUPR: numbered timing events
constexpr int64_t kSeparateRegions = 0x10;  // GPUFL: no device pool
constexpr int64_t kCheckAll = 0x40;         // LOGTIM: every multiply through its checker
constexpr int kOpT = 1, kOpC = 2;           // cuBLAS operation codes

// Event codes: a start code, its end code is one more.
constexpr int64_t kStart = 1, kMM = 3, kTR = 5, kOwnIn = 43, kLIn = 39, kUIn = 41, kOut = 51;

// What the five members take from their scalar: the cuBLAS slots, the
// checkers and the operation counts.
template <class K>
struct Kind : K {
  static constexpr int gemm = K::complex ? cublas::cublasZgemm_v2 : cublas::cublasDgemm_v2;
  static constexpr int trsm = K::complex ? cublas::cublasZtrsm_v2 : cublas::cublasDtrsm_v2;
  static constexpr int copy = K::complex ? cublas::cublasZcopy_v2 : cublas::cublasDcopy_v2;
  static constexpr int scal = K::complex ? cublas::cublasZscal_v2 : cublas::cublasDscal_v2;
  static constexpr auto check_gemm = K::complex ? zyk__checkCublasZgemm : zyk__checkCublasDgemm;
  static constexpr auto check_trsm = K::complex ? zyk__checkCublasZtrsm : zyk__checkCublasDtrsm;
  static constexpr auto check_copy = K::complex ? zyk__checkCublasZcopy : zyk__checkCublasDcopy;
  static constexpr auto check_scal = K::complex ? zyk__checkCublasZscal : zyk__checkCublasDscal;
  static constexpr double tr_ops = K::complex ? 4.0 : 1.0;
  // The operation code of the solves and the multiplies.
  static constexpr int op = K::herm ? kOpC : kOpT;
};
// The routine ids, the CPU operations of a tile's factor, the names and the
// dense diagonal kernel that factors the tiles (block/diagonal.hpp; rn, cn
// also take the U tile).
struct RS : Kind<kind::rs> {
  static constexpr int64_t id = rid::rscubf;
  static constexpr double cpu_ops = 1.0 / 3.0;
  static constexpr const char* name = "rscubf";
  static constexpr auto bdia = &zyk__rsbdia_;
};
struct RN : Kind<kind::rn> {
  static constexpr int64_t id = rid::rncubf;
  static constexpr double cpu_ops = 2.0 / 3.0;
  static constexpr const char* name = "rncubf";
  static constexpr auto bdia = &zyk__rnbdia_;
};
struct CH : Kind<kind::ch> {
  static constexpr int64_t id = rid::chcubf;
  static constexpr double cpu_ops = 4.0 / 3.0;
  static constexpr const char* name = "chcubf";
  static constexpr auto bdia = &zyk__chbdia_;
};
struct CS : Kind<kind::cs> {
  static constexpr int64_t id = rid::cscubf;
  static constexpr double cpu_ops = 4.0 / 3.0;
  static constexpr const char* name = "cscubf";
  static constexpr auto bdia = &zyk__csbdia_;
};
struct CN : Kind<kind::cn> {
  static constexpr int64_t id = rid::cncubf;
  static constexpr double cpu_ops = 8.0 / 3.0;
  static constexpr const char* name = "cncubf";
  static constexpr auto bdia = &zyk__cnbdia_;
};

using Gemm = int (*)(void*, int, int, int, int, int, const void*, const void*, int, const void*, int,
                     const void*, void*, int);
using Trsm = int (*)(void*, int, int, int, int, int, int, const void*, const void*, int, void*, int);
using Copy = int (*)(void*, int, const void*, int, void*, int);
using Scal = int (*)(void*, int, const void*, void*, int);
using MatrixAsync = int (*)(int, int, int, const void*, int, void*, int, cudaStream_t);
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

 private:
  static constexpr int64_t kMeasured = 0;
  int64_t id_;
  double t_;
};

// The device regions "L" and "U" of one call: in the pool, or separate
// allocations (GPUFL 0x10) freed at the end.
struct Regions {
  void* l = nullptr;
  void* u = nullptr;
  bool separate = false;
  int64_t g = 0;
  ~Regions() {
    if (!separate) return;
    std::fflush(stdout);
    for (void* r : {l, u})
      if (r != nullptr) {
        const int st = zyk__cudaFree(r, g);
        if (st > 0) zyk__checkCuda(entry_of(CUDART.cudaFree), g, 0, "", st, r);
      }
  }
};

// A logical matrix: entry (r, c), 0-based, at p[r + c·ld] when stored by
// columns, p[c + r·ld] when stored transposed.
template <class T>
struct View {
  T* p;
  int64_t ld;
};

template <class K>
class BlockFactor {
  using T = typename K::T;
  using D = typename K::D;

 public:
  BlockFactor(int64_t g, int64_t ieq1, int64_t n, int64_t ntask, D* d, T* a, T* au)
      : g_(g), ieq1_(ieq1), n_(n), ntask_(std::max<int64_t>(ntask, 1)), d_(d), a_(a), au_(au),
        v_(std::max<int64_t>(ipar(P::NEQDIA), 1)), tiles_(n > 0 ? (n + v_ - 1) / v_ : 0),
        nbio_(ipar(P::NEQBIO)), trans_(ipar(P::IJSTEP) == nbio_ && nbio_ != 1),
        kind_(ipar(P::IPOLLD) < 1 && ntask_ > 1 ? 1 : 0), node_(zyk__mynode_()),
        handle_(gpu::as<void*>(gpu::gphandle(int(g)))), stream_(gpu::as<cudaStream_t>(gpu::stream(int(g), 0))),
        events_((ipar(P::GPUPR) & kEventsBit) != 0), check_all_((ipar(P::LOGTIM) & kCheckAll) != 0),
        watch_(ipar(P::IWATCH) > 0) {}

  ~BlockFactor() {
    if (stream_set_) entry<SetStream>(cublas::cublasSetStream_v2)(handle_, nullptr);
  }
  BlockFactor(const BlockFactor&) = delete;
  BlockFactor& operator=(const BlockFactor&) = delete;

  void run() {
    // The call's wall time: the dashboard's split and the events' shares.
    const double t0 = watch_ || events_ ? zyk__gettimeofday_() : 0.0;
    if (!set_stream()) return fail();
    event(kStart);
    if (g_ < tiles_) {
      Regions r;
      if (!take_regions(r)) return fail();
      dl_ = static_cast<T*>(r.l);
      du_ = static_cast<T*>(r.u);
      for (int64_t j = g_; j < tiles_; j += ntask_) {
        const Step s = column(j);
        if (s == Step::failed) return fail();
        if (s == Step::left) break;
      }
      if (!synchronize()) return fail();
    }
    report(t0);
  }

 private:
  enum class Step { done, failed, left };

  // ---------------------------------------------------------- addressing

  // The entry (r, c), 0-based, of the square on the host.
  T* host(T* x, int64_t r, int64_t c) const { return trans_ ? x + c + r * nbio_ : x + r + c * nbio_; }
  // Tile column t on the device: rows 0..(t+1)v-1 (fewer for the last) of
  // its columns, after the tiles of the columns before it.
  int64_t rows_of(int64_t t) const { return std::min((t + 1) * v_, n_); }
  int64_t width_of(int64_t t) const { return std::min(v_, n_ - t * v_); }
  T* packed(T* region, int64_t t) const { return region + t * (t + 1) / 2 * v_ * v_; }
  // Entry (r, local column cc) of tile column t in REGION.
  View<T> dev(T* base, int64_t t, int64_t r, int64_t cc = 0) const {
    const int64_t rows = rows_of(t), w = width_of(t);
    return trans_ ? View<T>{base + cc + r * w, w} : View<T>{base + r + cc * rows, rows};
  }

  // ------------------------------------------------------ checked calls

  void event(int64_t type) const {
    if (events_) zyk__cudaEventRecord(g_, 0, type, 0);
  }

  bool set_stream() {
    const int st = entry<SetStream>(cublas::cublasSetStream_v2)(handle_, stream_);
    stream_set_ = true;
    if (st == 0) return true;
    zyk__checkCublas(CUBLAS[cublas::cublasSetStream_v2], g_, 0, "", st, &handle_, static_cast<void*>(stream_));
    return false;
  }

  bool synchronize() {
    const int st = int(CUDART.cudaStreamSynchronize(stream_));
    if (st == 0) return true;
    zyk__checkCuda(entry_of(CUDART.cudaStreamSynchronize), g_, 0, "", st, static_cast<void*>(stream_));
    return false;
  }

  // Rows R0..R0+ROWS-1 of the square's columns C0..C0+W-1 between host X
  // and the device view DV; TO_DEVICE says which way.
  bool transfer(bool to_device, const char* label, T* x, int64_t r0, int64_t c0, int64_t rows, int64_t w,
                View<T> dv, int64_t type) {
    const int64_t pr = trans_ ? w : rows, pc = trans_ ? rows : w;  // as stored
    T* h = host(x, r0, c0);
    const int slot = to_device ? cublas::cublasSetMatrixAsync : cublas::cublasGetMatrixAsync;
    event(type);
    const int st = to_device ? entry<MatrixAsync>(slot)(int(pr), int(pc), int(sizeof(T)), h, int(nbio_), dv.p,
                                                        int(dv.ld), stream_)
                             : entry<MatrixAsync>(slot)(int(pr), int(pc), int(sizeof(T)), dv.p, int(dv.ld), h,
                                                        int(nbio_), stream_);
    event(type + 1);
    bytes_ += double(pr * pc) * double(sizeof(T));
    if (st == 0) return true;
    if (to_device)
      zyk__checkCublas(CUBLAS[slot], g_, 0, label, st, &handle_, pr, pc, int64_t(sizeof(T)),
                       static_cast<const void*>(h), nbio_, static_cast<const void*>(dv.p), dv.ld,
                       static_cast<void*>(stream_));
    else
      zyk__checkCublas(CUBLAS[slot], g_, 0, label, st, &handle_, pr, pc, int64_t(sizeof(T)),
                       static_cast<const void*>(dv.p), dv.ld, static_cast<const void*>(h), nbio_,
                       static_cast<void*>(stream_));
    return false;
  }

  // C (m x n) -= op(X)^T·Y, X logical k x m, Y logical k x n; OP the
  // member's (T, or C for ch).
  bool multiply(int op, int64_t m, int64_t n, int64_t k, View<T> x, View<T> y, View<T> c) {
    if (m < 1 || n < 1 || k < 1) return true;
    const T one(1.0), minus_one(-1.0);
    // Stored transposed: C^T -= Y^T·op(X).
    const int ta = trans_ ? 0 : op, tb = trans_ ? op : 0;
    const int64_t mm = trans_ ? n : m, nn = trans_ ? m : n;
    const View<T> a = trans_ ? y : x, b = trans_ ? x : y;
    event(kMM);
    const int st = entry<Gemm>(K::gemm)(handle_, ta, tb, int(mm), int(nn), int(k), &minus_one, a.p, int(a.ld), b.p,
                                        int(b.ld), &one, c.p, int(c.ld));
    if (st != 0 || check_all_) {
      K::check_gemm(g_, 0, 1, 0, st, handle_, ta, tb, mm, nn, k, reinterpret_cast<const double*>(&minus_one), a.p,
                    a.ld, b.p, b.ld, reinterpret_cast<const double*>(&one), c.p, c.ld);
      if (st != 0) return false;
    }
    event(kMM + 1);
    mm_ += double(m) * double(n) * double(k);
    return true;
  }

  // Y (v x w) := op(Tri)^-1·Y, Tri the upper triangle of a v x v tile
  // (unit diagonal when UNIT).
  bool solve(int op, bool unit, int64_t v, int64_t w, View<T> tri, View<T> y) {
    const T one(1.0);
    // Stored transposed: Y^T := Y^T·op(Tri^T)^-1, Tri^T lower.
    const int side = trans_ ? 1 : 0, uplo = trans_ ? 0 : 1, diag = unit ? 1 : 0;
    const int64_t m = trans_ ? w : v, n = trans_ ? v : w;
    event(kTR);
    const int st = entry<Trsm>(K::trsm)(handle_, side, uplo, op, diag, int(m), int(n), &one, tri.p, int(tri.ld),
                                        y.p, int(y.ld));
    if (st != 0) {
      K::check_trsm(g_, 0, 1, 0, st, handle_, side, uplo, op, diag, m, n, reinterpret_cast<const double*>(&one),
                    tri.p, tri.ld, y.p, y.ld);
      return false;
    }
    event(kTR + 1);
    tr_ += double(w) * double(v) * double(v + 1);
    return true;
  }

  bool device_copy(int64_t count, const T* x, T* y) {
    const int st = entry<Copy>(K::copy)(handle_, int(count), x, 1, y, 1);
    if (st == 0) return true;
    K::check_copy(g_, 0, 1, 0, st, handle_, count, x, 1, y, 1);
    return false;
  }

  // Row R (0-based, of W entries) of the view times F.
  bool scale_row(int64_t w, View<T> col, int64_t r, D f) {
    const T alpha(f);
    T* x = trans_ ? col.p + r * col.ld : col.p + r;
    const int64_t inc = trans_ ? 1 : col.ld;
    const int st = entry<Scal>(K::scal)(handle_, int(w), &alpha, x, int(inc));
    if (st == 0) return true;
    K::check_scal(g_, 0, 1, 0, st, handle_, w, reinterpret_cast<const double*>(&alpha), x, inc);
    return false;
  }

  // ------------------------------------------------------------ regions

  int64_t l_entries() const { return tiles_ * (tiles_ + 1) / 2 * v_ * v_; }
  int64_t u_entries() const { return K::nonsym ? l_entries() : tiles_ * v_ * v_; }

  bool take_regions(Regions& r) {
    r.g = g_;
    r.separate = (ipar(P::GPUFL) & kSeparateRegions) != 0;
    const int64_t lb = l_entries() * int64_t(sizeof(T)), ub = u_entries() * int64_t(sizeof(T));
    if (!r.separate) {
      // The poster sizes the panel for the pool; a panel that does not fit
      // is refused rather than written past the pool's end.
      const int64_t pool = gpu::gpumem(int(g_));
      if (lb + ub > pool) {
        std::printf(" zyk__%s:%3lld: Device memory of %lld bytes needed, %lld bytes in the pool\n", K::name,
                    ll(g_), ll(lb + ub), ll(pool));
        std::fflush(stdout);
        raise_error(err::GPU);
        return false;
      }
      r.l = reinterpret_cast<void*>(gpu::gpuptr(int(g_)));
      r.u = static_cast<char*>(r.l) + lb;
      return true;
    }
    if (zyk__cudaMalloc(&r.l, size_t(lb), g_, "L") != 0) return false;
    return zyk__cudaMalloc(&r.u, size_t(ub), g_, "U") == 0;
  }

  // ------------------------------------------------------------- a column

  // Makes tile column T of the other tasks present on the device.
  Step fetch(int64_t t) {
    if (t < present_) return Step::done;
    const int64_t target = ieq1_ - 1 + rows_of(t);
    if (!wait_progress(zykpoll_[poll::COLFIN], target, kind_, node_)) return Step::left;
    if (ipar(P::NERROR) != 0 && ipar(P::IERROR) == 0) {
      std::printf(" GPU%lld:S%d:Returning prematurely because ZYKCOM.nerror=%lld\n", ll(g_), 0,
                  ll(ipar(P::NERROR)));
      std::fflush(stdout);
      return Step::left;
    }
    if (!transfer(true, "Lj", a_, 0, t * v_, rows_of(t), width_of(t), dev(packed(dl_, t), t, 0), kLIn))
      return Step::failed;
    if constexpr (K::nonsym)
      if (!transfer(true, "Uj", au_, 0, t * v_, rows_of(t), width_of(t), dev(packed(du_, t), t, 0), kUIn))
        return Step::failed;
    present_ = t + 1;
    return Step::done;
  }

  // The U entries of the tile column from C0 (W columns): AU(r, c) := AL(c, r), r < c.
  void move_other_triangle(int64_t c0, int64_t w) {
    for (int64_t c = c0; c < c0 + w; ++c)
      for (int64_t r = 0; r < c; ++r) *host(au_, r, c) = *host(a_, c, r);
  }

  Step column(int64_t j) {
    const int64_t k = j * v_, w = width_of(j), c1 = k + w;
    T* lj = packed(dl_, j);
    T* uj = K::nonsym ? packed(du_, j) : du_;
    if (j > 0) {
      if (!transfer(true, "ALi", a_, 0, k, c1, w, dev(lj, j, 0), kOwnIn)) return Step::failed;
      if constexpr (K::nonsym) {
        move_other_triangle(k, w);
        if (!transfer(true, "AUi", au_, 0, k, c1, w, dev(uj, j, 0), kOwnIn)) return Step::failed;
      }
      for (int64_t t = 0; t < j; ++t) {
        const Step s = fetch(t);
        if (s != Step::done) return s;
        T* lt = packed(dl_, t);
        const int64_t tv = t * v_;
        if constexpr (K::nonsym) {
          T* ut = packed(du_, t);
          // The L column against AU's column t (pivots on its diagonal), the
          // U column against AL's unit column t.
          if (!multiply(kOpT, v_, w, tv, dev(ut, t, 0), dev(lj, j, 0), dev(lj, j, tv))) return Step::failed;
          if (!solve(kOpT, false, v_, w, dev(ut, t, tv), dev(lj, j, tv))) return Step::failed;
          if (!multiply(kOpT, v_, w, tv, dev(lt, t, 0), dev(uj, j, 0), dev(uj, j, tv))) return Step::failed;
          if (!solve(kOpT, true, v_, w, dev(lt, t, tv), dev(uj, j, tv))) return Step::failed;
        } else {
          if (!multiply(K::op, v_, w, tv, dev(lt, t, 0), dev(lj, j, 0), dev(lj, j, tv))) return Step::failed;
          if (!solve(K::op, true, v_, w, dev(lt, t, tv), dev(lj, j, tv))) return Step::failed;
        }
      }
      if constexpr (!K::nonsym) {
        // The solved rows hold D·U: keep them in "U", scale "L" into U.
        if (!device_copy(c1 * w, lj, uj)) return Step::failed;
        const View<T> col = dev(lj, j, 0);
        for (int64_t i = 0; i < k; ++i)
          if (!scale_row(w, col, i, d_[i])) return Step::failed;
      }
      // The diagonal tile takes the rows above it.
      const int op = K::nonsym ? kOpT : K::op;
      if (!multiply(op, w, w, k, dev(uj, j, 0), dev(lj, j, 0), dev(lj, j, k))) return Step::failed;
      if (!transfer(false, "L", a_, 0, k, c1, w, dev(lj, j, 0), kOut)) return Step::failed;
      if constexpr (K::nonsym)
        if (!transfer(false, "U", au_, 0, k, c1, w, dev(uj, j, 0), kOut)) return Step::failed;
      // The tile is factored from host memory: the read-back must be there.
      if (!synchronize()) return Step::failed;
    }
    if (!factor_tile(k, w)) return Step::failed;
    publish_progress(zykpoll_[poll::COLFIN], ieq1_ - 1 + c1, kind_, node_);
    if (j + 1 < tiles_) {
      if (!transfer(true, "D", a_, k, k, w, w, dev(lj, j, k), kOwnIn)) return Step::failed;
      if constexpr (K::nonsym)
        if (!transfer(true, "D", au_, k, k, w, w, dev(uj, j, k), kOwnIn)) return Step::failed;
    }
    // The task's own columns are on its device; the next one it needs from
    // the others starts after this one.
    present_ = j + 1;
    return Step::done;
  }

  bool factor_tile(int64_t k, int64_t w) {
    const double t0 = watch_ ? zyk__gettimeofday_() : 0.0;
    const int64_t ieq = ieq1_ + k;
    T* tile = host(a_, k, k);
    D* d = d_ + k;
    int64_t r;
    if constexpr (K::nonsym) r = K::bdia(&ieq, &w, d, tile, host(au_, k, k), &nbio_);
    else r = K::bdia(&ieq, &w, d, tile, &nbio_);
    cpu_ += K::cpu_ops * double(w) * double(w) * double(w);
    if (watch_) cpu_time_ += zyk__gettimeofday_() - t0;
    return r == 0;
  }

  // ------------------------------------------------------------ the end

  // The failure of this task: the others leave their waits, the device is
  // left without pending transfers; with IERROR 0 the run ends here.
  void fail() {
    abort_progress(node_);
    CUDART.cudaStreamSynchronize(stream_);
    if (ipar(P::IERROR) == 0 && ipar(P::NERROR) != 0) zyk__eexit_();
  }

  void report(double t0) {
    const double mm = K::madd * mm_, tr = K::tr_ops * tr_, gpu_ops = mm + tr, zero = 0.0;
    const double total = gpu_ops + cpu_;
    const int64_t ids[] = {rid::gpuMM, rid::gpuTR, rid::gpuTrS, rid::gpuTrA, K::id};
    const double values[] = {mm, tr, bytes_, zero, total};
    for (int i = 0; i < 5; ++i) zyk__prt37_(&values[i], &ids[i]);
    if (watch_) {
      const int64_t gpu = g_ + 1, cpu = 0;
      const double gpu_time = zyk__gettimeofday_() - t0 - cpu_time_;
      dashboard_hooks.htmltupdate(&gpu, &gpu_ops, &gpu_time);
      dashboard_hooks.htmltupdate(&cpu, &cpu_, &cpu_time_);
    }
    if (events_) zyk__cudaEventElapsedTimeAll(g_, 0, K::id, zyk__gettimeofday_() - t0);
  }

  int64_t g_, ieq1_, n_, ntask_;
  D* d_;
  T* a_;
  T* au_;
  int64_t v_, tiles_, nbio_;
  bool trans_;
  int64_t kind_, node_;
  void* handle_;
  cudaStream_t stream_;
  bool events_, check_all_, watch_, stream_set_ = false;
  T* dl_ = nullptr;
  T* du_ = nullptr;
  int64_t present_ = 0;  // tile columns 0..present_-1 are on the device
  double mm_ = 0.0, tr_ = 0.0, bytes_ = 0.0, cpu_ = 0.0, cpu_time_ = 0.0;
};

template <class K>
void block_factor(const int64_t* ieq1, const int64_t* n, const int64_t* ntask, double* d, double* a, double* au) {
  using T = typename K::T;
  using D = typename K::D;
  const TimedCall call(K::id);
  const int64_t node = zyk__mynode_();
  if (zyk::gpu::refused_off_gpu(node)) return;
  BlockFactor<K>(node - zyk::gpu::kFirstGpuNode, *ieq1, *n, *ntask, reinterpret_cast<D*>(d), reinterpret_cast<T*>(a),
                 reinterpret_cast<T*>(au))
      .run();
}

}  // namespace
}  // namespace zyk

extern "C" {

// The symmetric types factor one block A; rn, cn the blocks AL and AU.
#define ZYK_SYM_CUBF(k, K)                                                                                    \
  void zyk__##k##cubf_(const int64_t* ieq1, const int64_t* neq, const int64_t* ntask, double* d, double* a) { \
    zyk::block_factor<zyk::K>(ieq1, neq, ntask, d, a, nullptr);                                               \
  }
#define ZYK_NONSYM_CUBF(k, K)                                                                                \
  void zyk__##k##cubf_(const int64_t* ieq1, const int64_t* neq, const int64_t* ntask, double* d, double* al, \
                       double* au) {                                                                         \
    zyk::block_factor<zyk::K>(ieq1, neq, ntask, d, al, au);                                                  \
  }
ZYK_FOR_EACH_SYM_KIND(ZYK_SYM_CUBF)
ZYK_FOR_EACH_NONSYM_KIND(ZYK_NONSYM_CUBF)
#undef ZYK_SYM_CUBF
#undef ZYK_NONSYM_CUBF

}  // extern "C"

#else

// Without the GPU software no GPU thread exists: every call is refused.
extern "C" {
#define ZYK_SYM_CUBF(k, K)                                                                          \
  void zyk__##k##cubf_(const int64_t*, const int64_t*, const int64_t*, double*, double*) {          \
    zyk::gpu::refused_off_gpu(zyk__mynode_());                                                      \
  }
#define ZYK_NONSYM_CUBF(k, K)                                                                       \
  void zyk__##k##cubf_(const int64_t*, const int64_t*, const int64_t*, double*, double*, double*) { \
    zyk::gpu::refused_off_gpu(zyk__mynode_());                                                      \
  }
ZYK_FOR_EACH_SYM_KIND(ZYK_SYM_CUBF)
ZYK_FOR_EACH_NONSYM_KIND(ZYK_NONSYM_CUBF)
#undef ZYK_SYM_CUBF
#undef ZYK_NONSYM_CUBF
}  // extern "C"

#endif
