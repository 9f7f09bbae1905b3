// The triangle-of-product update driver: one triangle of
// C := C +- op(A)*op(B) (or +-op(A)*op(B)), the GPUs forming a leading
// sub-triangle of order l and the CPU tasks tiles of the rest.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <type_traits>

#include "exec/observers/dashboard_hooks.hpp"
#include "exec/borrowed_param.hpp"
#include "exec/calls/stack.hpp"
#include "exec/calls/timers.hpp"
#include "exec/errors/error.hpp"
#include "exec/threads/dispatch.hpp"
#include "exec/threads/progress.hpp"
#include "exec/threads/threads.hpp"
#include "exec/observers/gpu_entries.hpp"
#include "kernels/cpu_share.hpp"
#include "kernels/driver_steps.hpp"
#include "kernels/gemm_tasks.hpp"
#include "exec/calls/mmstat.hpp"
#include "kernels/triangular.hpp"
#include "exec/calls/opcount.hpp"
#include "exec/text/units.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk {
namespace {

constexpr int64_t kGpuflOff = 1;       // GPUFL value: GPUs kept out
constexpr int64_t kProductKind = 3;    // share kind of the triangle-of-product update

template <class T>
struct Kind;
template <>
struct Kind<double> {
  static constexpr int id = rid::rstrmm;
  static constexpr double flops = 1.0;
  static constexpr auto tile = zyk__rsgems_;
  static constexpr auto strip = zyk__rsgemc_;
  static zyk_gpu_task_t gpu_share() { return gpu_entries.rscums; }
};
template <>
struct Kind<cplx> {
  static constexpr int id = rid::cstrmm;
  static constexpr double flops = 4.0;
  static constexpr auto tile = zyk__csgems_;
  static constexpr auto strip = zyk__csgemc_;
  static zyk_gpu_task_t gpu_share() { return gpu_entries.cscums; }
};

// The S x S tiles of RECT that the tasks form: those meeting the triangle
// for 'U' and 'L', every tile otherwise.
int64_t count_tiles(const int64_t* rect, int64_t s, char trc) {
  int64_t tiles = 0;
  for_each_tile({1, -1}, rect, s, s, trc, [&](int64_t, int64_t, int64_t, int64_t) { ++tiles; });
  return tiles;
}

// The update code of (ALPHA, BETA); -2 for a pair it cannot carry.
template <class T>
int64_t product_code(T alpha, T beta) {
  if (beta == T(0)) {
    if (alpha == T(1)) return ucode::SET;
    return alpha == T(-1) ? ucode::NEGSET : -2;
  }
  if (beta != T(1)) return -2;
  if (alpha == T(1)) return ucode::ADD;
  return alpha == T(-1) ? ucode::SUB : -2;
}

// One call of the triangle-of-product update: its arguments, what is fixed
// for the call and the steps of the algorithm, each a method that hands the
// next what it needs.
template <class T>
class TriangleProduct {
 public:
  using K = Kind<T>;
  TriangleProduct(int64_t ita, int64_t itb, int64_t n, int64_t k, T alpha, const T* a, int64_t lda,
                  const T* b, int64_t ldb, T beta, T* c, int64_t ldc, char trc)
      : ita_(ita), itb_(itb), n_(n), k_(k), a_(a), b_(b), c_(c), lda_(lda), ldb_(ldb), ldc_(ldc),
        trc_(trc), code_(product_code(alpha, beta)),
        flops_(K::flops * double(n) * double(n) * double(k)),
        tiled_(trc == 'u' || trc == 'l' || (ita & opcode::N_BLKUPD) != 0 ||
               (itb & opcode::N_BLKUPD) != 0),
        ita_task_(driver::conjugated_operand<T>(ita) ? opcode::N : ita),
        tasks_running_(load_relaxed(zykdat_[dat::CPTASKS]) > 0),
        p_(tasks_running_ ? 1 : std::max<int64_t>(ipar(P::MAXCPU), 1)) {}
  void run();

 private:
  // The GPU decision: the GPU threads taking part, the CPU percentage, the
  // side L of the GPUs' sub-triangle and the clock of the call.
  struct Decision {
    int64_t g = 0, pct = 100, l = 0;
    bool measured = false;
    double t0 = 0.0;
  };
  // The GPU tasks posted and the side of the sub-triangle they form.
  struct GpuPart {
    int64_t tasks = 0, l = 0;
  };
  // The CPU part of C (first row, last row, first column, last column) and
  // its size.
  struct Rect {
    int64_t r[4];
    int64_t rows, cols;
  };
  // The tile side of the CPU tasks and the count of its tiles.
  struct Tiles {
    int64_t side, count;
  };
  // The CPU tasks: whether they ran, how many were posted, their tile side.
  struct CpuPart {
    bool ran = false;
    int64_t tasks = 0, side = 0;
  };
  // What the call holds until it returns: the record its posted tasks read
  // by address until it waits for them, A conjugated for the tasks and the
  // GPU parameter it lends.
  struct Held {
    driver::Published published{dat::ITMRUN, driver::SquareTiles::with_side};
    std::optional<driver::ConjugatedColumns> conjugated;
    // The GPU tasks read their piece width in NEQGPU: it holds the call's
    // width while they run and is given back after them. Only a call with no
    // tasks running reaches the GPUs, so no other update runs meanwhile.
    std::optional<BorrowedParam> neqgpu;
    TaskCall<T> posted{};
  };

  void checks() const;
  Decision decide() const;
  GpuPart gpu_tasks(const Decision& d, Held& held) const;
  Rect split(int64_t l) const;
  Tiles tile_side(const Rect& rect, int64_t p) const;
  CpuPart cpu_tasks(const Rect& rect, Held& held) const;
  void finish(const Decision& d, const GpuPart& gpu, const CpuPart& cpu, Held& held) const;
  void report() const { driver::report_ops(flops_, K::id); }

  // The arguments.
  const int64_t ita_, itb_, n_, k_;
  const T* const a_;
  const T* const b_;
  T* const c_;
  const int64_t lda_, ldb_, ldc_;
  const char trc_;
  // The facts of the call.
  const int64_t code_;   // the update code of (ALPHA, BETA)
  const double flops_;   // the work of the whole triangle
  const bool tiled_;     // block-update operands or result: the strip task
  const int64_t ita_task_;  // the code of A for the tasks
  const bool tasks_running_;
  const int64_t p_;  // the CPU tasks asked for
};

template <class T>
void TriangleProduct<T>::run() {
  Held held;
  checks();
  const Decision d = decide();
  held.published.decision = d.pct;
  if constexpr (std::is_same_v<T, cplx>) {
    if (driver::conjugated_operand<T>(ita_))
      held.conjugated.emplace(const_cast<cplx*>(a_), lda_, n_, k_, ita_ == opcode::CN);
  }
  const GpuPart gpu = gpu_tasks(d, held);
  const Rect rect = split(gpu.l);
  const CpuPart cpu = cpu_tasks(rect, held);
  held.published.tile_side = cpu.side;
  finish(d, gpu, cpu, held);
  held.conjugated.reset();
  report();
}

template <class T>
void TriangleProduct<T>::checks() const {
  op_letter(ita_);
  op_letter(itb_);
  if (code_ == -2) {
    unit_printf(6, " ZYK__XXTRMM: Bad value of ALPHA or BETA in call.\n");
    const int64_t lu = ipar(P::LUPR);
    zyk__prtstk_(&lu);
    fatal_error(err::BLAS);
  }
}

// The GPU side l. 'F' keeps the GPUs out: their sub-triangle would leave
// rows l+1..N of columns 1..l to neither side.
template <class T>
typename TriangleProduct<T>::Decision TriangleProduct<T>::decide() const {
  Decision d;
  d.g = tasks_running_ || tiled_ || trc_ == 'F' ? 0 : std::clamp<int64_t>(ipar(P::MAXGPU), 0, 16);
  d.pct = ipar(P::ITMPCT);
  zyk__waltim_(&d.t0);
  if ((ipar(P::GPUFL) & kGpuflOff) != 0 || d.g == 0 || ipar(P::ITMPCT) == 100) {
    d.pct = 100;
    d.g = 0;
  } else if (ipar(P::ITMPCT) == 0) {
    d.pct = 0;
    d.l = n_;
  } else {
    d.measured = true;
    const driver::Share share = driver::request_share(kProductKind, d.pct, flops_);
    d.pct = share.pct;
    const int64_t unit = d.g * std::max<int64_t>(ipar(P::MNKRND), 1);
    d.l = static_cast<int64_t>(std::trunc(std::sqrt(std::max(1.0 - share.cpu, 0.0)) * double(n_)));
    d.l = std::min(driver::ceil_div(d.l, unit) * unit, n_);
  }
  return d;
}

// GPU tasks over the tiles of the leading l x l triangle.
template <class T>
typename TriangleProduct<T>::GpuPart TriangleProduct<T>::gpu_tasks(const Decision& d,
                                                                   Held& held) const {
  if (d.g < 1 || d.l < 1) return {0, d.l};
  const int64_t unit = std::max<int64_t>(ipar(P::MNKRND), 1);
  const int64_t m = driver::ceil_div(ipar(P::ITMCHK) * ipar(P::NCHUNK), unit) * unit;
  held.neqgpu.emplace(P::NEQGPU, m);
  const int64_t nb = m >= 1 ? driver::ceil_div(d.l, m) : 0;
  if (nb * (nb + 1) < 2 || m < 1) return {0, 0};  // no GPU part: the CPU takes the whole of C
  const int64_t tiles = nb * (nb + 1) / 2, q = tiles / d.g;
  const int64_t first = tiles >= d.g ? d.g - (tiles - q * d.g) + 1 : 1;
  const int64_t tasks = tiles >= d.g ? d.g : tiles;
  zykargs_[args::TRM_GPU_Q] = q;
  zykargs_[args::TRM_GPU_FIRST] = first;
  int64_t* range = &zykargs_[args::TRM_GPU_RANGE];
  const int64_t r[6] = {1, d.l, 1, d.l, m, m};
  std::copy(r, r + 6, range);
  // The GPU tasks write the time they end; only a call that posts them
  // clears it (a call without GPU tasks, perhaps one of two tasks at once,
  // writes no shared word).
  zykdr8_[dr8::GPUEND] = 0.0;
  const int64_t sixteen = 16;
  for (int64_t gi = 1; gi <= tasks; ++gi)
    gpu_entries.gpupar(&gi, &sixteen, K::gpu_share(), &zykargs_[args::TRM_GPU_Q],
                       &zykargs_[args::TRM_GPU_FIRST], range, &ita_task_, &itb_, &trc_, &n_, &n_,
                       &k_, &code_, driver::words(a_), &lda_, driver::words(b_), &ldb_,
                       driver::words(c_), &ldc_);
  gpu_entries.gpurun();
  return {tasks, d.l};
}

// The CPU part: rows l+1..N for 'L', columns l+1..N otherwise.
template <class T>
typename TriangleProduct<T>::Rect TriangleProduct<T>::split(int64_t l) const {
  Rect rect{{trc_ == 'L' ? l + 1 : 1, n_, trc_ == 'L' ? 1 : l + 1, n_}, 0, 0};
  rect.rows = rect.r[1] - rect.r[0] + 1;
  rect.cols = rect.r[3] - rect.r[2] + 1;
  return rect;
}

// The tile side: NEQBLK (below 1: the smallest side that gives at most P
// tiles), coarsened by whole factors while the busiest task does not get
// more to do.
template <class T>
typename TriangleProduct<T>::Tiles TriangleProduct<T>::tile_side(const Rect& rect,
                                                                 int64_t p) const {
  const char tc = tiled_ ? 'F' : trc_;
  int64_t s = ipar(P::NEQBLK);
  if (s < 1)
    s = driver::smallest_side(n_, p, [&](int64_t side) { return count_tiles(rect.r, side, tc); });
  // The busiest task's tiles of side S, in entries: the time of the call.
  const auto busiest = [&](int64_t side, int64_t count) {
    return (count / p + (count % p != 0 ? 1 : 0)) * side * side;
  };
  for (;;) {
    const int64_t tiles = count_tiles(rect.r, s, tc), x = tiles / p;
    const Tiles now{s, tiles};
    if (s == ipar(P::IJSTEP) || ipar(P::MMGLUE) == 0) return now;
    const int64_t f = std::min({ipar(P::NEQBHI) / s, static_cast<int64_t>(std::sqrt(double(x))),
                                std::min(ipar(P::NPNODE), p)});
    if (f < 2) return now;
    // Larger tiles only while the busiest task does not get more to do: the
    // tiles of one task down a column are one product anyway.
    if (!tiled_ && busiest(s * f, count_tiles(rect.r, s * f, trc_)) > busiest(s, tiles))
      return now;
    s *= f;
  }
}

// CPU tasks over the tiles of the CPU part; the caller is task 1.
template <class T>
typename TriangleProduct<T>::CpuPart TriangleProduct<T>::cpu_tasks(const Rect& rect,
                                                                   Held& held) const {
  if (rect.rows < 1 || rect.cols < 1 || n_ < 1) return {};
  const Tiles t = tile_side(rect, p_);
  const TaskPlan plan{t.side, 0, ipar(P::IALGOR)};
  const driver::PieceDeal deal = driver::deal_pieces(t.count, p_);
  if (ipar(P::LOGTIM) >= 3) count_multiply(rect.rows, rect.cols, k_, t.side);
  driver::dashboard_start();
  held.posted = {plan, deal.q, deal.first, rect.r, ita_task_, itb_, trc_, n_, n_,
                 k_,   code_,  a_,         lda_,   b_,        ldb_, c_,   ldc_};
  driver::multiply_tasks(tiled_, deal.tasks, held.posted, zyk__mynode_());
  return {true, deal.tasks, t.side};
}

// The wait for the tasks, the dashboard's count and the times of the split.
template <class T>
void TriangleProduct<T>::finish(const Decision& d, const GpuPart& gpu, const CpuPart& cpu,
                                Held& held) const {
  if (cpu.tasks >= 2) zyk__sync_();
  driver::dashboard_end(flops_ - K::flops * double(gpu.l) * double(gpu.l) * double(k_));
  held.published.decision = driver::close_split(kProductKind, d.measured, gpu.tasks >= 1, cpu.ran,
                                                d.t0, held.published.decision);
}

}  // namespace

template <class T>
void triangle_product(int64_t ita, int64_t itb, int64_t n, int64_t k, T alpha, const T* a,
                      int64_t lda, const T* b, int64_t ldb, T beta, T* c, int64_t ldc, char trc) {
  InternalCall call(Kind<T>::id);
  TriangleProduct<T>(ita, itb, n, k, alpha, a, lda, b, ldb, beta, c, ldc, trc).run();
}

}  // namespace zyk

using zyk::cplx;

extern "C" {

void zyk__rstrmm_(const int64_t* itransa, const int64_t* itransb, const int64_t* n,
                  const int64_t* k, const double* alpha, const double* a, const int64_t* lda,
                  const double* b, const int64_t* ldb, const double* beta, double* c,
                  const int64_t* ldc, const char* trc, size_t) {
  zyk::triangle_product<double>(*itransa, *itransb, *n, *k, *alpha, a, *lda, b, *ldb, *beta, c,
                                *ldc, *trc);
}

void zyk__cstrmm_(const int64_t* itransa, const int64_t* itransb, const int64_t* n,
                  const int64_t* k, const cplx* alpha, const cplx* a, const int64_t* lda,
                  const cplx* b, const int64_t* ldb, const cplx* beta, cplx* c,
                  const int64_t* ldc, const char* trc, size_t) {
  zyk::triangle_product<cplx>(*itransa, *itransb, *n, *k, *alpha, a, *lda, b, *ldb, *beta, c,
                              *ldc, *trc);
}

}  // extern "C"
