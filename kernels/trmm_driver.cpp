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

// What a call leaves for the next call and the reports, written once when it
// returns: the CPU percentage of the call (ZYKDAT.ITMRUN, refined by a
// measured split) and the tile side of its CPU tasks (ZYKDAT.NEQTIL, square
// tiles: NEQTIL_COLS 0) when they ran. The tile side itself travels with the
// call to its tasks (TaskPlan); no parameter word changes for it. Another
// task may be returning from an update of its own at the same moment: the
// words are stored atomically.
class Published {
 public:
  Published() = default;
  ~Published() {
    shared_word(zykdat_[dat::ITMRUN]).store(percentage, std::memory_order_relaxed);
    if (tile_side > 0) {
      shared_word(zykdat_[dat::NEQTIL]).store(tile_side, std::memory_order_relaxed);
      shared_word(zykdat_[dat::NEQTIL_COLS]).store(0, std::memory_order_relaxed);
    }
  }
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;
  int64_t percentage = 100, tile_side = 0;
};

// A's N x K entries (op(A) = conj(A)) conjugated in place for the tasks, and
// back at the end unless the caller lent A as scratch (code 19).
class ConjugatedA {
 public:
  ConjugatedA(cplx* a, int64_t lda, int64_t n, int64_t k, bool restore)
      : a_(a), lda_(lda), n_(n), k_(k), restore_(restore) {
    flip();
  }
  ~ConjugatedA() {
    if (restore_) flip();
  }
  ConjugatedA(const ConjugatedA&) = delete;
  ConjugatedA& operator=(const ConjugatedA&) = delete;

 private:
  void flip() {
    const int64_t one = 1;
    for (int64_t j = 0; j < k_; ++j) cvconj_(a_ + j * lda_, &one, a_ + j * lda_, &one, &n_);
  }
  cplx* a_;
  int64_t lda_, n_, k_;
  bool restore_;
};

int64_t ceil_div(int64_t a, int64_t b) { return (a + b - 1) / b; }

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

template <class F>
zyk_task_t task_routine(F* f) {
  return reinterpret_cast<zyk_task_t>(f);
}

const double* words(const double* x) { return x; }
const double* words(const cplx* x) { return reinterpret_cast<const double*>(x); }
double* words(double* x) { return x; }
double* words(cplx* x) { return reinterpret_cast<double*>(x); }

}  // namespace

template <class T>
void triangle_product(int64_t ita, int64_t itb, int64_t n, int64_t k, T alpha, const T* a,
                      int64_t lda, const T* b, int64_t ldb, T beta, T* c, int64_t ldc, char trc) {
  using K = Kind<T>;
  InternalCall call(K::id);
  op_letter(ita);
  op_letter(itb);
  Published published;
  const int64_t code = product_code(alpha, beta);
  if (code == -2) {
    unit_printf(6, " ZYK__XXTRMM: Bad value of ALPHA or BETA in call.\n");
    const int64_t lu = ipar(P::LUPR);
    zyk__prtstk_(&lu);
    fatal_error(err::BLAS);
  }
  const double flops = K::flops * double(n) * double(n) * double(k);
  const bool tiled = trc == 'u' || trc == 'l' || (ita & opcode::N_BLKUPD) != 0 ||
                     (itb & opcode::N_BLKUPD) != 0;
  const bool tasks_running = load_relaxed(zykdat_[dat::CPTASKS]) > 0;
  int64_t p = tasks_running ? 1 : std::max<int64_t>(ipar(P::MAXCPU), 1);
  // 'F' keeps the GPUs out: their sub-triangle would leave rows l+1..N of
  // columns 1..l to neither side.
  int64_t g = tasks_running || tiled || trc == 'F' ? 0 : std::clamp<int64_t>(ipar(P::MAXGPU), 0, 16);
  int64_t& itmrun = published.percentage;
  itmrun = ipar(P::ITMPCT);
  double t0 = 0.0;
  zyk__waltim_(&t0);

  // The GPU side l.
  int64_t l = 0;
  bool measured = false;
  if ((ipar(P::GPUFL) & kGpuflOff) != 0 || g == 0 || ipar(P::ITMPCT) == 100) {
    itmrun = 100;
    g = 0;
  } else if (ipar(P::ITMPCT) == 0) {
    itmrun = 0;
    l = n;
  } else {
    measured = true;
    const int64_t kind = kProductKind;
    zyk__cpur1_(&kind, &itmrun, &flops);
    const double cpurat = zykdr8_[dr8::CPURAT + kProductKind - 1];
    const int64_t unit = g * std::max<int64_t>(ipar(P::MNKRND), 1);
    l = static_cast<int64_t>(std::trunc(std::sqrt(std::max(1.0 - cpurat, 0.0)) * double(n)));
    l = std::min(ceil_div(l, unit) * unit, n);
  }

  std::optional<ConjugatedA> conjugated;
  int64_t ita_task = ita;
  if constexpr (std::is_same_v<T, cplx>) {
    if (ita == opcode::CN || ita == opcode::CN_SCRATCH) {
      conjugated.emplace(const_cast<cplx*>(a), lda, n, k, ita == opcode::CN);
      ita_task = opcode::N;
    }
  }

  // GPU tasks over the tiles of the leading l x l triangle.
  int64_t gpu_tasks = 0;
  // The GPU tasks read their piece width in NEQGPU: it holds the call's
  // width while they run and is given back after them. Only a call with no
  // tasks running reaches the GPUs, so no other update runs meanwhile.
  std::optional<BorrowedParam> lent;
  if (g >= 1 && l >= 1) {
    const int64_t unit = std::max<int64_t>(ipar(P::MNKRND), 1);
    const int64_t m = ceil_div(ipar(P::ITMCHK) * ipar(P::NCHUNK), unit) * unit;
    lent.emplace(P::NEQGPU, m);
    const int64_t nb = m >= 1 ? ceil_div(l, m) : 0;
    if (nb * (nb + 1) < 2 || m < 1) {
      l = 0;  // no GPU part: the CPU takes the whole of C
    } else {
      const int64_t tiles = nb * (nb + 1) / 2, q = tiles / g;
      const int64_t first = tiles >= g ? g - (tiles - q * g) + 1 : 1;
      gpu_tasks = tiles >= g ? g : tiles;
      zykargs_[args::TRM_GPU_Q] = q;
      zykargs_[args::TRM_GPU_FIRST] = first;
      int64_t* range = &zykargs_[args::TRM_GPU_RANGE];
      const int64_t r[6] = {1, l, 1, l, m, m};
      std::copy(r, r + 6, range);
      // The GPU tasks write the time they end; only a call that posts them
      // clears it (a call without GPU tasks, perhaps one of two tasks at
      // once, writes no shared word).
      zykdr8_[dr8::GPUEND] = 0.0;
      const int64_t sixteen = 16;
      for (int64_t gi = 1; gi <= gpu_tasks; ++gi)
        gpu_entries.gpupar(&gi, &sixteen, K::gpu_share(), &zykargs_[args::TRM_GPU_Q],
                           &zykargs_[args::TRM_GPU_FIRST], range, &ita_task, &itb, &trc, &n, &n, &k, &code,
                           words(a), &lda, words(b), &ldb, words(c), &ldc);
      gpu_entries.gpurun();
    }
  }

  // The CPU part: rows l+1..N for 'L', columns l+1..N otherwise.
  const int64_t rect[4] = {trc == 'L' ? l + 1 : 1, n, trc == 'L' ? 1 : l + 1, n};
  const int64_t rows = rect[1] - rect[0] + 1, cols = rect[3] - rect[2] + 1;
  bool cpu_ran = false;
  if (rows >= 1 && cols >= 1 && n >= 1) {
    // NEQBLK below 1: the smallest side that gives at most P tiles.
    int64_t s = ipar(P::NEQBLK);
    if (s < 1) {
      int64_t lo = 1, hi = std::max<int64_t>(n, 1);
      while (lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (count_tiles(rect, mid, tiled ? 'F' : trc) <= p) {
          hi = mid;
        } else {
          lo = mid + 1;
        }
      }
      s = lo;
    }
    int64_t tiles = 0, x = 0, rmd = 0;
    // The busiest task's tiles of side S, in entries: the time of the call.
    const auto busiest = [&](int64_t side, int64_t count) {
      return (count / p + (count % p != 0 ? 1 : 0)) * side * side;
    };
    for (;;) {
      tiles = count_tiles(rect, s, tiled ? 'F' : trc);
      x = tiles / p;
      rmd = tiles % p;
      if (s == ipar(P::IJSTEP) || ipar(P::MMGLUE) == 0) break;
      const int64_t f = std::min({ipar(P::NEQBHI) / s, static_cast<int64_t>(std::sqrt(double(x))),
                                  std::min(ipar(P::NPNODE), p)});
      if (f < 2) break;
      // Larger tiles only while the busiest task does not get more to do:
      // the tiles of one task down a column are one product anyway.
      if (!tiled && busiest(s * f, count_tiles(rect, s * f, trc)) > busiest(s, tiles)) break;
      s *= f;
    }
    published.tile_side = s;
    const TaskPlan plan{s, 0, ipar(P::IALGOR)};
    const int64_t first = x >= 1 ? p - rmd + 1 : 1;
    if (x == 0) p = tiles;
    if (ipar(P::LOGTIM) >= 3) count_multiply(rows, cols, k, s);
    if (ipar(P::IWATCH) > 0) {
      const int64_t zero = 0;
      dashboard_hooks.htmltstart(&zero);
    }
    // The tasks read the call's record in this frame until zyk__sync_.
    const TaskCall<T> posted{plan, x,    first, rect, ita_task, itb, trc, n, n,
                             k,    code, a,     lda,  b,        ldb, c,   ldc};
    const int64_t one = 1;
    for (int64_t t = 2; t <= p; ++t) {
      zyk__par_(&t, &one,
                tiled ? task_routine(&posted_strip_task<T>) : task_routine(&posted_tile_task<T>),
                &posted);
    }
    if (p >= 2) zyk__run_();
    const int64_t node = zyk__mynode_();
    if (tiled) {
      strip_task<T>(plan, 0, x, first, ita_task, itb, trc, n, n, k, code, a, lda, b, ldb, c, ldc,
                    node);
    } else {
      tile_task<T>(plan, 0, x, first, rect, ita_task, itb, trc, n, n, k, code, a, lda, b, ldb, c,
                   ldc, node);
    }
    if (p >= 2) zyk__sync_();
    cpu_ran = true;
  }
  if (ipar(P::IWATCH) > 0) {
    const int64_t zero = 0;
    const double ops = flops - K::flops * double(l) * double(l) * double(k);
    dashboard_hooks.htmltend(&zero, &ops);
  }
  double t1 = 0.0;
  zyk__waltim_(&t1);
  if (gpu_tasks >= 1) gpu_entries.gpusyn();
  // Only a call whose GPU tasks ran has a GPU time to compare.
  if (measured && gpu_tasks >= 1) {
    const double tc = cpu_ran ? t1 - t0 : 0.0, tg = zykdr8_[dr8::GPUEND] - t0;
    const int64_t kind = kProductKind;
    zyk__cpur2_(&kind, &itmrun, &tc, &tg);
  }
  conjugated.reset();
  if (ipar(P::LOGTIM) >= 3 || ipar(P::IWATCH) > 0) {
    const int64_t id = K::id;
    zyk__prt37_(&flops, &id);
  }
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
