// The GPU multiply: C = BETA*C + ALPHA*op(A)*op(B) for host matrices on the
// GPU of the calling GPU thread (xxCUMM), and the GPU-thread share of a
// multiply that several GPUs split into tiles (xxCUMMS).
//
// xxCUMM keeps the smaller side of C on the device and streams the larger
// one through the GPU's pool in chunks of ICHUNK rows or columns. The inner
// dimension is cut into K-slices that fit the pool; inside a slice the
// chunks alternate between two buffer pairs on two streams, so that the
// copies of one chunk overlap the product of the other. A buffer is reused
// only on its own stream, after the read-back of its previous result queued
// on that stream; both streams are synchronised at the end of each slice,
// before the next kept-operand copy overwrites "F".
#include <algorithm>
#include <complex>
#include <cstdint>
#include <cstdio>

#include "exec/observers/dashboard_hooks.hpp"
#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "exec/host/cudart.hpp"
#include "exec/host/loader.hpp"
#include "exec/host/numa.hpp"
#include "exec/threads/threads.hpp"
#include "gpu/calls.hpp"
#include "gpu/placeholders.hpp"
#include "kernels/blas.hpp"
#include "kernels/gemm_common.hpp"
#include "kernels/gemm_tasks.hpp"
#include "exec/calls/opcount.hpp"
#include "zykdef.hpp"
#include "zykgpu.hpp"

#if ZYK_HAVE_CUDA
#include <cuda_runtime_api.h>

using namespace zyk;

namespace {

using ll = long long;
using Entry = void (*)();

constexpr int64_t kGpuNodeBase = 256;      // GPU thread g runs as node 256 + g
constexpr int64_t kRidGpuMM = 633;         // counters of the operation-count report
constexpr int64_t kRidGpuTrS = 635;
constexpr int64_t kRidGpuTrA = 636;
constexpr int64_t kOwnAllocations = 0x10;  // GPUFL: no pool, regions allocated per call
constexpr int64_t kSingleBuffer = 0x08;    // GPUFL: no double buffering
constexpr int64_t kTimedEvents = 0x10;     // GPUPR: timing events
constexpr int64_t kTraceCalls = 0x40;      // GPUPR: every call traced
constexpr int64_t kCheckGemm = 0x40;       // LOGTIM: every multiply checked
constexpr int64_t kPlacementBit = 0x20;    // NUMAPR: placement trace line
constexpr int kSyncEvent = 32;             // added to an event type: a synchronous transfer

// Event types (gpu/events.cpp names them).
namespace ev {
constexpr int Start = 1, MM1 = 3, MM2 = 4, CIn1 = 11, CIn2 = 12, FIn1 = 13, FIn2 = 14, SIn1 = 15,
              SIn2 = 16, COut1 = 19, COut2 = 20;
}

// What the real and complex forms differ in.
template <class T>
struct Form;
template <>
struct Form<double> {
  static constexpr int64_t mm_id = 641, share_id = 639;
  static constexpr double flops = 2.0;
  static constexpr int gemm_slot = cublas::cublasDgemm_v2;
  static constexpr auto check_gemm = zyk__checkCublasDgemm;
};
template <>
struct Form<cplx> {
  static constexpr int64_t mm_id = 642, share_id = 640;
  static constexpr double flops = 8.0;
  static constexpr int gemm_slot = cublas::cublasZgemm_v2;
  static constexpr auto check_gemm = zyk__checkCublasZgemm;
};

// cuBLAS through its entry table; device pointers and scalars as void*.
using SetMatrix = int (*)(int, int, int, const void*, int, void*, int);
using MatrixAsync = int (*)(int, int, int, const void*, int, void*, int, cudaStream_t);
using SetStream = int (*)(void*, cudaStream_t);
using Gemm = int (*)(void*, int, int, int, int, int, const void*, const void*, int, const void*, int,
                     const void*, void*, int);

template <class F>
F entry(int slot) {
  return reinterpret_cast<F>(CUBLAS[slot]);
}

bool traced() { return (ipar(P::GPUPR) & kTraceCalls) != 0; }

// A host pointer as the void* the copies take.
template <class T>
const void* host(const T* p) {
  return static_cast<const void*>(p);
}

// The device regions of one call, "F", "C1", "C2", "S1", "S2" (the second
// pair only with double buffering): carved back to back from the pool after
// a pad that takes the base to the next multiple of 16 (16 bytes when it is
// one already), or, without a pool, one allocation each, freed in the same
// order when the call ends.
class CallRegions {
 public:
  static constexpr int kCount = 5;
  enum : int { F, C1, C2, S1, S2 };

  CallRegions(int64_t g, const int64_t (&elements)[kCount], int64_t elem, bool own)
      : g_(g), own_(own) {
    static const char* const kLabels[kCount] = {"F", "C1", "C2", "S1", "S2"};
    if (own_) {
      for (int r = 0; r < kCount; ++r) {
        if (elements[r] <= 0) continue;
        void* p = nullptr;
        if (zyk__cudaMalloc(&p, size_t(elements[r] * elem), g, kLabels[r]) != 0) {
          failed_ = true;
          return;
        }
        at_[r] = static_cast<char*>(p);
      }
      return;
    }
    char* next = gpu::as<char*>(gpu::gpuptr(int(g))) + pad(gpu::gpuptr(int(g)));
    for (int r = 0; r < kCount; ++r) {
      if (elements[r] <= 0) continue;
      at_[r] = next;
      next += elements[r] * elem;
    }
  }
  ~CallRegions() {
    if (!own_) return;
    for (char* p : at_)
      if (p != nullptr) {
        const int st = zyk__cudaFree(p, g_);
        if (st > 0) zyk__checkCuda(reinterpret_cast<Entry>(CUDART.cudaFree), g_, 0, "", st, p);
      }
  }
  CallRegions(const CallRegions&) = delete;
  CallRegions& operator=(const CallRegions&) = delete;

  // Bytes before the first region of a pool at BASE.
  static int64_t pad(int64_t base) { return 16 - base % 16; }
  bool failed() const { return failed_; }
  void* at(int r) const { return at_[r]; }

 private:
  int64_t g_;
  bool own_, failed_ = false;
  char* at_[kCount] = {};
};

// One buffer's result waiting to be read back into C.
struct Pending {
  bool on = false;
  int64_t count = 0, first = 0;
};

// The stream words of GPU g.
cudaStream_t stream_of(int64_t g, int s) { return gpu::as<cudaStream_t>(gpu::stream(int(g), s)); }

// The bytes a call moved, by how the counters take them.
struct Transfers {
  double sync = 0.0, async = 0.0;
};

// The multiply of one call on GPU g (0-based), on its GPU thread.
template <class T>
class DeviceMultiply {
 public:
  DeviceMultiply(int64_t g, int ita, int itb, int64_t m, int64_t n, int64_t k, T alpha, const T* a,
                 int64_t lda, const T* b, int64_t ldb, T beta, T* c, int64_t ldc)
      : g_(g), ita_(ita), itb_(itb), m_(m), n_(n), k_(k), alpha_(alpha), beta_(beta), a_(a), b_(b),
        c_(c), lda_(lda), ldb_(ldb), ldc_(ldc), handle_(gpu::as<void*>(gpu::gphandle(int(g)))),
        events_((ipar(P::GPUPR) & kTimedEvents) != 0) {}

  void run() {
    rows_ = m_ > n_;
    l_ = rows_ ? m_ : n_;
    kept_ = rows_ ? n_ : m_;
    const int64_t ichunk = std::max<int64_t>(ipar(P::ICHUNK), 1);
    chunk_ = std::min(ichunk, l_);
    double_ = (ipar(P::GPUFL) & kSingleBuffer) == 0 && ichunk <= l_;
    const int64_t reserve = l_ < ichunk ? l_ : 2 * ichunk;
    const bool own = (ipar(P::GPUFL) & kOwnAllocations) != 0;
    const int64_t capacity = elements_available(own);
    const int64_t room = (capacity - reserve * kept_) / (reserve + kept_);
    maxk_ = std::min(k_, room);
    if (maxk_ < 1) {
      slice_too_small();
      return;
    }
    const int64_t f = maxk_ * kept_, cc = chunk_ * kept_, s = chunk_ * maxk_;
    const int64_t sizes[CallRegions::kCount] = {f, cc, double_ ? cc : 0, s, double_ ? s : 0};
    const CallRegions regions(g_, sizes, int64_t(sizeof(T)), own);
    if (regions.failed()) return;
    dc_[0] = regions.at(CallRegions::C1);
    dc_[1] = double_ ? regions.at(CallRegions::C2) : dc_[0];
    ds_[0] = regions.at(CallRegions::S1);
    ds_[1] = double_ ? regions.at(CallRegions::S2) : ds_[0];
    df_ = regions.at(CallRegions::F);
    for (int64_t k0 = 1; k0 <= k_ && ipar(P::NERROR) == 0; k0 += maxk_) slice(k0);
  }

  // The handle goes back to the default stream: the thread's streams may be
  // destroyed before its handle.
  ~DeviceMultiply() {
    if (!stream_set_) return;
    const int st = entry<SetStream>(cublas::cublasSetStream_v2)(handle_, nullptr);
    if (st != 0 || traced())
      zyk__checkCublas(CUBLAS[cublas::cublasSetStream_v2], g_, 0, "", st, handle_,
                       static_cast<void*>(nullptr));
  }
  DeviceMultiply(const DeviceMultiply&) = delete;
  DeviceMultiply& operator=(const DeviceMultiply&) = delete;

  const Transfers& transfers() const { return bytes_; }

 private:
  // Elements of the pool, or of the free device memory's GPUPCT share when
  // the call allocates its own regions.
  int64_t elements_available(bool own) const {
    if (!own) {
      const int64_t base = gpu::gpuptr(int(g_)), bytes = gpu::gpumem(int(g_));
      return base == 0 ? 0 : (bytes - CallRegions::pad(base)) / int64_t(sizeof(T));
    }
    size_t free_bytes = 0, total = 0;
    const int st = int(CUDART.cudaMemGetInfo(&free_bytes, &total));
    if (st != 0 || traced())
      zyk__checkCuda(reinterpret_cast<Entry>(CUDART.cudaMemGetInfo), g_, 0, "", st, &free_bytes, &total);
    const double share = double(free_bytes) * 0.01 * double(ipar(P::GPUPCT));
    return int64_t(share) / int64_t(sizeof(T));
  }

  // The pool cannot hold a K-slice of one index: the line of the kept
  // operand's copy, then error 62.
  void slice_too_small() const {
    if (!rows_ && ita_ != 0)
      std::printf("nrowsF=maxK=%d\n", int(maxk_));
    else if (rows_ && itb_ == 0)
      std::printf("nrowsF=maxK=%d, Location 2\n", int(maxk_));
    else
      std::printf("nrowsF=numk=%d\n", int(maxk_));
    std::fflush(stdout);
    raise_error(err::GPU);
  }

  void event(int s, int type) const {
    if (events_) zyk__cudaEventRecord(g_, s, type, 0);
  }

  // A host-device copy of ROWS x COLS elements; S < 0 the synchronous one.
  bool copy(int slot, int s, const char* label, int64_t rows, int64_t cols, const void* from,
            int64_t ldf, void* to, int64_t ldt) {
    const int elem = int(sizeof(T));
    int st = 0;
    if (s < 0) {
      st = entry<SetMatrix>(slot)(int(rows), int(cols), elem, from, int(ldf), to, int(ldt));
    } else {
      st = entry<MatrixAsync>(slot)(int(rows), int(cols), elem, from, int(ldf), to, int(ldt),
                                    stream_of(g_, s));
    }
    if (st != 0 || traced()) {
      if (s < 0)
        zyk__checkCublas(CUBLAS[slot], g_, 0, label, st, handle_, rows, cols, int64_t(elem), from,
                         ldf, to, ldt);
      else
        zyk__checkCublas(CUBLAS[slot], g_, s, label, st, handle_, rows, cols, int64_t(elem), from,
                         ldf, to, ldt, static_cast<void*>(stream_of(g_, s)));
    }
    return st == 0;
  }

  // Host element (i, j), 1-based, of a column-major array.
  static const T* at(const T* p, int64_t ld, int64_t i, int64_t j) { return p + (i - 1) + (j - 1) * ld; }
  T* c_at(int64_t i, int64_t j) const { return c_ + (i - 1) + (j - 1) * ldc_; }

  // The chunk's block of C: numi x N from row I0, or M x numi from column I0.
  int64_t c_rows(int64_t numi) const { return rows_ ? numi : m_; }
  int64_t c_cols(int64_t numi) const { return rows_ ? n_ : numi; }
  int64_t c_ld() const { return rows_ ? chunk_ : m_; }
  T* c_host(int64_t i0) const { return rows_ ? c_at(i0, 1) : c_at(1, i0); }

  // Reads buffer U's pending result back into C on stream U.
  void read_back(int u, bool last) {
    Pending& p = pending_[u];
    if (!p.on) return;
    const int64_t r = c_rows(p.count), cols = c_cols(p.count);
    event(u, (last ? ev::COut1 + kSyncEvent : ev::COut1));
    copy(cublas::cublasGetMatrixAsync, u, "C", r, cols, dc_[u], c_ld(), c_host(p.first), ldc_);
    event(u, (last ? ev::COut2 + kSyncEvent : ev::COut2));
    (last ? bytes_.sync : bytes_.async) += double(r * cols) * double(sizeof(T));
    p.on = false;
  }

  void slice(int64_t k0) {
    const int64_t k1 = std::min(k0 + maxk_ - 1, k_), numk = k1 - k0 + 1;
    const bool first_slice = k0 == 1;
    // The kept operand's slice as stored: op(B) when rows are streamed, op(A)
    // otherwise; its K index runs along the stored rows when it is stored
    // transposed (A) or plain (B).
    const bool kept_is_b = rows_;
    const int op = kept_is_b ? itb_ : ita_;
    const bool k_along_rows = kept_is_b ? op == 0 : op != 0;
    const T* kept_base = kept_is_b ? b_ : a_;
    const int64_t kept_ld = kept_is_b ? ldb_ : lda_;
    const int64_t fr = k_along_rows ? numk : kept_, fc = k_along_rows ? kept_ : numk;
    const T* fh = k_along_rows ? at(kept_base, kept_ld, k0, 1) : at(kept_base, kept_ld, 1, k0);
    event(0, ev::FIn1 + kSyncEvent);
    if (!copy(cublas::cublasSetMatrix, -1, "F", fr, fc, fh, kept_ld, df_, fr)) return;
    event(0, ev::FIn2 + kSyncEvent);
    bytes_.sync += double(fr * fc) * double(sizeof(T));

    pending_[0] = pending_[1] = Pending{};
    int u = 0;
    const T beta = first_slice ? beta_ : T(1);
    const bool load_c = !first_slice || beta_ != T(0);
    // The streamed operand: op(A) by rows, or op(B) by columns.
    const int sop = rows_ ? ita_ : itb_;
    const T* sbase = rows_ ? a_ : b_;
    const int64_t sld = rows_ ? lda_ : ldb_;
    for (int64_t i0 = 1; i0 <= l_ && ipar(P::NERROR) == 0; i0 += chunk_) {
      const int64_t numi = std::min(i0 + chunk_ - 1, l_) - i0 + 1;
      read_back(u, false);
      // Stored with the streamed index along its rows: A plain, or B transposed.
      const bool i_along_rows = rows_ ? sop == 0 : sop != 0;
      const int64_t sr = i_along_rows ? numi : numk, sc = i_along_rows ? numk : numi;
      const T* sh = i_along_rows ? at(sbase, sld, i0, k0) : at(sbase, sld, k0, i0);
      const bool first_s = first_s_;
      event(u, first_s ? ev::SIn1 + kSyncEvent : ev::SIn1);
      if (!copy(cublas::cublasSetMatrixAsync, u, "S", sr, sc, sh, sld, ds_[u], sr)) return;
      event(u, first_s ? ev::SIn2 + kSyncEvent : ev::SIn2);
      (first_s ? bytes_.sync : bytes_.async) += double(sr * sc) * double(sizeof(T));
      first_s_ = false;
      if (load_c) {
        const int64_t cr = c_rows(numi), ccols = c_cols(numi);
        const bool first_c = first_c_;
        event(u, first_c ? ev::CIn1 + kSyncEvent : ev::CIn1);
        if (!copy(cublas::cublasSetMatrixAsync, u, "C", cr, ccols, c_host(i0), ldc_, dc_[u], c_ld()))
          return;
        event(u, first_c ? ev::CIn2 + kSyncEvent : ev::CIn2);
        (first_c ? bytes_.sync : bytes_.async) += double(cr * ccols) * double(sizeof(T));
        first_c_ = false;
      }
      event(u, ev::MM1);
      if (!multiply(u, numi, numk, sr, fr, beta)) return;
      event(u, ev::MM2);
      pending_[u] = Pending{true, numi, i0};
      if (double_) u = 1 - u;
    }
    read_back(u, true);
    read_back(1 - u, true);
    for (int s = 0; s < gpu::kStreams; ++s) {
      const int st = int(CUDART.cudaStreamSynchronize(stream_of(g_, s)));
      if (st != 0 || traced())
        zyk__checkCuda(reinterpret_cast<Entry>(CUDART.cudaStreamSynchronize), g_, s, "", st,
                       static_cast<void*>(stream_of(g_, s)));
    }
  }

  // The chunk's product on stream U: device pieces "Su" (LDS rows) and "F"
  // (LDF rows) in the order of op(A), op(B).
  bool multiply(int u, int64_t numi, int64_t numk, int64_t lds, int64_t ldf, T beta) {
    int st = entry<SetStream>(cublas::cublasSetStream_v2)(handle_, stream_of(g_, u));
    stream_set_ = true;
    if (st != 0 || traced())
      zyk__checkCublas(CUBLAS[cublas::cublasSetStream_v2], g_, u, "", st, handle_,
                       static_cast<void*>(stream_of(g_, u)));
    if (st != 0) return false;
    const int64_t mm = rows_ ? numi : m_, nn = rows_ ? n_ : numi;
    const void* da = rows_ ? ds_[u] : df_;
    const void* db = rows_ ? df_ : ds_[u];
    const int64_t lda = rows_ ? lds : ldf, ldb = rows_ ? ldf : lds;
    st = entry<Gemm>(Form<T>::gemm_slot)(handle_, ita_, itb_, int(mm), int(nn), int(numk), &alpha_,
                                         da, int(lda), db, int(ldb), &beta, dc_[u], int(c_ld()));
    if (st != 0 || (ipar(P::LOGTIM) & kCheckGemm) != 0)
      Form<T>::check_gemm(g_, u, 1, traced() ? 1 : 0, st, handle_, ita_, itb_, mm, nn, numk,
                          reinterpret_cast<const double*>(&alpha_), da, lda, db, ldb,
                          reinterpret_cast<const double*>(&beta), dc_[u], c_ld());
    return st == 0;
  }

  int64_t g_;
  int ita_, itb_;
  int64_t m_, n_, k_;
  T alpha_, beta_;
  const T *a_, *b_;
  T* c_;
  int64_t lda_, ldb_, ldc_;
  void* handle_;
  bool events_;
  bool rows_ = false, double_ = false, first_s_ = true, first_c_ = true, stream_set_ = false;
  int64_t l_ = 0, kept_ = 0, chunk_ = 0, maxk_ = 0;
  void *df_ = nullptr, *dc_[2] = {}, *ds_[2] = {};
  Pending pending_[2];
  Transfers bytes_;
};

// C := BETA*C for a product with no inner dimension, as the BLAS does it
// (BETA 0 clears C whatever it held).
template <class T>
void scale_only(int64_t m, int64_t n, T beta, T* c, int64_t ldc) {
  if (beta == T(1)) return;
  for (int64_t j = 0; j < n; ++j)
    for (int64_t i = 0; i < m; ++i) {
      T& x = c[i + j * ldc];
      x = beta == T(0) ? T(0) : beta * x;
    }
}

// The product on GPU g, timed and counted.
template <class T>
void multiply_on(int64_t g, int ita, int itb, int64_t m, int64_t n, int64_t k, T alpha, const T* a,
                 int64_t lda, const T* b, int64_t ldb, T beta, T* c, int64_t ldc) {
  using Fm = Form<T>;
  const int64_t id = Fm::mm_id, measured = 0, section = g + 1;
  double time = 0.0;
  zyk__pusht_(&id, &time, &measured);
  const bool watch = ipar(P::IWATCH) > 0;
  if (watch) dashboard_hooks.htmltstart(&section);
  if (ipar(P::GPUPR) & kTimedEvents) zyk__cudaEventRecord(g, 0, ev::Start, 0);
  Transfers bytes;
  if (m >= 1 && n >= 1) {
    if (k < 1) {
      scale_only(m, n, beta, c, ldc);
    } else {
      DeviceMultiply<T> mm(g, ita, itb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
      mm.run();
      bytes = mm.transfers();
    }
  }
  const double ops = m >= 1 && n >= 1 && k >= 1 ? Fm::flops * double(m) * double(n) * double(k) : 0.0;
  zyk__prt37_(&ops, &kRidGpuMM);
  zyk__prt37_(&ops, &id);
  zyk__prt37_(&bytes.sync, &kRidGpuTrS);
  zyk__prt37_(&bytes.async, &kRidGpuTrA);
  zyk__popt_(&id, &time, &measured);
  if (watch) dashboard_hooks.htmltend(&section, &ops);
  if (ipar(P::GPUPR) & kTimedEvents) zyk__cudaEventElapsedTimeAll(g, 0, id, time);
  if ((ipar(P::NUMAPR) & kPlacementBit) && m >= 1 && n >= 1) {
    // The host arrays as stored: a non-zero code holds the operand transposed.
    const int64_t ar = ita == 0 ? m : k, ac = ita == 0 ? k : m;
    const int64_t br = itb == 0 ? k : n, bc = itb == 0 ? n : k;
    const char* names[] = {"C", "A", "B"};
    void* addresses[] = {static_cast<void*>(c), const_cast<T*>(a), const_cast<T*>(b)};
    const int32_t shapes[] = {int32_t(ldc), int32_t(m),  int32_t(n),  int32_t(lda), int32_t(ar),
                              int32_t(ac),  int32_t(ldb), int32_t(br), int32_t(bc)};
    zyk__numa_prtabc("Matrix Multiply", g, sizeof(T), 3, names, addresses, shapes);
  }
}

template <class T>
void gpu_multiply(const int64_t* itransa, const int64_t* itransb, const int64_t* m,
                  const int64_t* n, const int64_t* k, const T* alpha, const T* a,
                  const int64_t* lda, const T* b, const int64_t* ldb, const T* beta, T* c,
                  const int64_t* ldc, zyk_gpu_task_t self);

// The GPU thread's tiles of a shared multiply.
template <class T>
void gpu_share(int64_t nper, int64_t nlow, const int64_t* tile, int64_t ita, int64_t itb,
               char trc, const int64_t* k, int64_t code, const T* a, const int64_t* lda,
               const T* b, const int64_t* ldb, T* c, const int64_t* ldc, zyk_gpu_task_t one) {
  const InternalCall call(Form<T>::share_id);
  const char* const names[2] = {"ITRANSA", "ITRANSB"};
  const int64_t ops[2] = {ita, itb};
  for (int i = 0; i < 2; ++i)
    if (ops[i] < 0 || ops[i] > 2) {
      std::printf("ZYK__XXCUMMS: %s =%lld\n", names[i], ll(ops[i]));
      std::printf("Bad value of %s in XXCUMMS\n", names[i]);
      std::fflush(stdout);
      raise_error(err::BLAS);
      return;
    }
  if (trc != 'F' && trc != 'L' && trc != 'U') {
    std::printf("zyk__xxcumms: Illegal value of TRC=%c\n", trc);
    std::fflush(stdout);
    const int64_t unit = ipar(P::LUPR);
    zyk__prtstk_(&unit);
    raise_error(err::BLAS);
    return;
  }
  const int64_t hr = tile[4], hc = tile[5];
  if (hr < 1 || hc < 1) {
    std::printf("zyk__xxcumms: Tile of %lld x %lld\n", ll(hr), ll(hc));
    std::fflush(stdout);
    raise_error(err::BLAS);
    return;
  }
  const Scale<T> sc = code_scale<T>(code);
  const int64_t node = zyk__mynode_();
  const int64_t g = node >= kGpuNodeBase ? node - kGpuNodeBase : std::max<int64_t>(current_gpu() - 1, 0);
  const int64_t ta = ita, tb = itb;
  for_each_tile(task_pieces(g, nper, nlow), tile, hr, hc, trc,
                [&](int64_t r0, int64_t r1, int64_t c0, int64_t c1) {
                  if (ipar(P::NERROR) != 0) return;
                  const int64_t mm = r1 - r0 + 1, nn = c1 - c0 + 1;
                  const T* ar = a + (ita != 0 ? (r0 - 1) * *lda : r0 - 1);
                  const T* bc = b + (itb != 0 ? c0 - 1 : (c0 - 1) * *ldb);
                  gpu_multiply<T>(&ta, &tb, &mm, &nn, k, &sc.alpha, ar, lda, bc, ldb, &sc.beta,
                                  c + (r0 - 1) + (c0 - 1) * *ldc, ldc, one);
                });
}

template <class T>
void gpu_multiply(const int64_t* itransa, const int64_t* itransb, const int64_t* m,
                  const int64_t* n, const int64_t* k, const T* alpha, const T* a,
                  const int64_t* lda, const T* b, const int64_t* ldb, const T* beta, T* c,
                  const int64_t* ldc, zyk_gpu_task_t self) {
  // The operation codes are read as 32-bit integers.
  const int ita = *reinterpret_cast<const int32_t*>(itransa);
  const int itb = *reinterpret_cast<const int32_t*>(itransb);
  const int64_t node = zyk__mynode_();
  if (node >= kGpuNodeBase) {
    multiply_on<T>(node - kGpuNodeBase, ita, itb, *m, *n, *k, *alpha, a, *lda, b, *ldb, *beta, c,
                   *ldc);
    return;
  }
  if (current_gpu() != 0) {
    // A GPU task run at once on its poster, its slot having no GPU thread:
    // there is no device to use, and the host BLAS forms the product.
    const char op[] = {'N', 'T', 'C'};
    if (ita >= 0 && ita <= 2 && itb >= 0 && itb <= 2)
      blas::gemm<T>(op[ita], op[itb], *m, *n, *k, *alpha, a, *lda, b, *ldb, *beta, c, *ldc);
    return;
  }
  if (node != 0) {
    std::printf("GPU%lld: myNode=%lld\n", ll(node), ll(node));
    std::fflush(stdout);
    raise_error(err::GPU);
    return;
  }
  // The parent: GPU 0's handle, streams and pool belong to its thread, so
  // the product runs there as a task, awaited.
  std::printf("xxcumm: myNode=0: called directly from host\n");
  std::fflush(stdout);
  const int64_t running = zykdat_[gpu::word::GPRUN], posted = zykdat_[gpu::word::GPPOST];
  if (running < 1 || posted != 0) {
    std::printf("xxcumm: no GPU thread free to run it (%lld running, %lld tasks outstanding)\n",
                ll(running), ll(posted));
    std::fflush(stdout);
    raise_error(err::GPU);
    return;
  }
  const int64_t one = 1, nargs = 13;
  zyk__gpupar_(&one, &nargs, self, itransa, itransb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
  zyk__gpurun_();
  zyk__gpusyn_();
}

template <class F>
zyk_gpu_task_t task_of(F* f) {
  return reinterpret_cast<zyk_gpu_task_t>(f);
}

const cplx* cx(const double* p) { return reinterpret_cast<const cplx*>(p); }
cplx* cx(double* p) { return reinterpret_cast<cplx*>(p); }

}  // namespace

extern "C" {

void zyk__rscumm_(const int64_t* ita, const int64_t* itb, const int64_t* m, const int64_t* n,
                  const int64_t* k, const double* alpha, const double* a, const int64_t* lda,
                  const double* b, const int64_t* ldb, const double* beta, double* c,
                  const int64_t* ldc) {
  gpu_multiply<double>(ita, itb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc,
                       task_of(&zyk__rscumm_));
}

void zyk__cscumm_(const int64_t* ita, const int64_t* itb, const int64_t* m, const int64_t* n,
                  const int64_t* k, const double* alpha, const double* a, const int64_t* lda,
                  const double* b, const int64_t* ldb, const double* beta, double* c,
                  const int64_t* ldc) {
  gpu_multiply<cplx>(ita, itb, m, n, k, cx(alpha), cx(a), lda, cx(b), ldb, cx(beta), cx(c), ldc,
                     task_of(&zyk__cscumm_));
}

void zyk__rscums_(const int64_t* nper, const int64_t* nlow, const int64_t* tile,
                  const int64_t* ita, const int64_t* itb, const char* trc, const int64_t*,
                  const int64_t*, const int64_t* k, const int64_t* code, const double* a,
                  const int64_t* lda, const double* b, const int64_t* ldb, double* c,
                  const int64_t* ldc) {
  gpu_share<double>(*nper, *nlow, tile, *ita, *itb, *trc, k, *code, a, lda, b, ldb, c, ldc,
                    task_of(&zyk__rscumm_));
}

void zyk__cscums_(const int64_t* nper, const int64_t* nlow, const int64_t* tile,
                  const int64_t* ita, const int64_t* itb, const char* trc, const int64_t*,
                  const int64_t*, const int64_t* k, const int64_t* code, const double* a,
                  const int64_t* lda, const double* b, const int64_t* ldb, double* c,
                  const int64_t* ldc) {
  gpu_share<cplx>(*nper, *nlow, tile, *ita, *itb, *trc, k, *code, cx(a), lda, cx(b), ldb, cx(c),
                  ldc, task_of(&zyk__cscumm_));
}

}  // extern "C"

#else  // without the GPU software no GPU is ever selected, so nothing posts these

namespace {
void no_gpu_software(const char* who) {
  std::printf("%s: the library has no GPU software\n", who);
  std::fflush(stdout);
  zyk::raise_error(err::GPU);
}
}  // namespace

extern "C" {
void zyk__rscumm_(const int64_t*, const int64_t*, const int64_t*, const int64_t*, const int64_t*,
                  const double*, const double*, const int64_t*, const double*, const int64_t*,
                  const double*, double*, const int64_t*) {
  no_gpu_software("zyk__rscumm");
}
void zyk__cscumm_(const int64_t*, const int64_t*, const int64_t*, const int64_t*, const int64_t*,
                  const double*, const double*, const int64_t*, const double*, const int64_t*,
                  const double*, double*, const int64_t*) {
  no_gpu_software("zyk__cscumm");
}
void zyk__rscums_(const int64_t*, const int64_t*, const int64_t*, const int64_t*, const int64_t*,
                  const char*, const int64_t*, const int64_t*, const int64_t*, const int64_t*,
                  const double*, const int64_t*, const double*, const int64_t*, double*,
                  const int64_t*) {
  no_gpu_software("zyk__rscums");
}
void zyk__cscums_(const int64_t*, const int64_t*, const int64_t*, const int64_t*, const int64_t*,
                  const char*, const int64_t*, const int64_t*, const int64_t*, const int64_t*,
                  const double*, const int64_t*, const double*, const int64_t*, double*,
                  const int64_t*) {
  no_gpu_software("zyk__cscums");
}
}  // extern "C"
#endif
