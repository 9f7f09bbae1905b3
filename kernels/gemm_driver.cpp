// The parallel multiply driver and the user multiply hooks.
#include "kernels/gemm_driver.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <type_traits>

#include "dashboard/hooks.hpp"
#include "exec/calls/stack.hpp"
#include "exec/calls/timers.hpp"
#include "exec/errors/error.hpp"
#include "exec/host/user_routines.hpp"
#include "exec/threads/dispatch.hpp"
#include "exec/threads/progress.hpp"
#include "exec/threads/threads.hpp"
#include "gpu/placeholders.hpp"
#include "kernels/blas.hpp"
#include "kernels/cpu_share.hpp"
#include "kernels/cs3m.hpp"
#include "kernels/gemm_tasks.hpp"
#include "kernels/mmstat.hpp"
#include "kernels/zgemm3.hpp"
#include "reports/opcount.hpp"
#include "exec/text/units.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk {

// ------------------------------------------------------------------ planning

namespace {

int64_t ceil_div(int64_t a, int64_t b) { return (a + b - 1) / b; }

// GPU piece grid IGPUB(G) x JGPUB(G), G = 1..16.
constexpr int64_t kIgpub[16] = {1, 1, 1, 1, 1, 1, 1, 1, 3, 5, 11, 4, 13, 7, 5, 4};
constexpr int64_t kJgpub[16] = {1, 2, 3, 4, 5, 6, 7, 8, 3, 2, 1, 3, 1, 2, 3, 4};

int64_t round_up(int64_t v, int64_t unit) { return ceil_div(v, unit) * unit; }

}  // namespace

TileSide coarsen_tiles(int64_t mc, int64_t nc, int64_t p, int64_t neqblk, int64_t ijstep,
                       int64_t ialgor, int64_t mmglue, int64_t neqbhi, int64_t npnode) {
  p = std::max<int64_t>(p, 1);
  const auto count = [&](int64_t s) { return ceil_div(mc, s) * ceil_div(nc, s); };
  int64_t s = neqblk;
  if (s < 1) {
    // The smallest side that gives at most P tiles (the count falls as the
    // side grows).
    int64_t lo = 1, hi = std::max<int64_t>({mc, nc, 1});
    while (lo < hi) {
      const int64_t mid = lo + (hi - lo) / 2;
      if (count(mid) <= p) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    s = lo;
  }
  for (;;) {
    const int64_t t = count(s), x = t / p;
    const TileSide now{s, ceil_div(mc, s), ceil_div(nc, s), x, t % p};
    if (s == ijstep || ialgor != 0 || mmglue == 0) return now;
    const int64_t f = std::min({static_cast<int64_t>(std::sqrt(double(x))),
                                std::max<int64_t>(neqbhi, 0) / s, std::min(npnode, p)});
    if (f < 2) return now;
    s *= f;
  }
}

TileGrid even_tiles(int64_t mc, int64_t nc, int64_t p, int64_t x) {
  TileGrid best;
  const int64_t t = p * x;
  if (p < 2 || x < 1 || mc < 1 || nc < 1) return best;
  double score = 0.0;
  for (int64_t gr = 1; gr <= std::min(t, mc); ++gr) {
    if (t % gr != 0 || t / gr > nc) continue;
    const int64_t gc = t / gr, hr = ceil_div(mc, gr), hc = ceil_div(nc, gc);
    // The last tile row or column must not come out empty.
    if (ceil_div(mc, hr) != gr || ceil_div(nc, hc) != gc) continue;
    const double s = std::abs(std::log(double(hr) / double(hc)));
    if (best.rows == 0 || s < score) {
      best = {hr, hc};
      score = s;
    }
  }
  return best;
}

int64_t merge_factor(int64_t x, int64_t rows, int64_t cols) {
  int64_t t = 1;
  while (x % (4 * t * t) == 0 && rows % (2 * t) == 0 && cols % (2 * t) == 0 && x > 0) t *= 2;
  return t;
}

GpuSplit measured_split(int64_t m, int64_t n, int64_t itransb, char trc, double f, int64_t mnkrnd,
                        int64_t g) {
  const int64_t r = std::max<int64_t>(mnkrnd, 1) * std::max<int64_t>(g, 1);
  GpuSplit s{};
  if (m > n && trc != 'L') {
    // Row split: the CPU takes the last rows, the caller the columns right of
    // the GPU rectangle.
    s.ng = itransb == opcode::N ? n : n - n % r;
    s.mg = m - static_cast<int64_t>(std::trunc(f * double(m)));
    s.mg = std::min(s.mg - s.mg % r, m);
    s = {s.mg, s.ng, s.mg + 1, 1, s.mg, n - s.ng, 1, s.ng + 1};
  } else {
    // Column split: the CPU takes the last columns, the caller the rows below
    // the GPU rectangle.
    s.ng = n - static_cast<int64_t>(std::trunc(f * double(n)));
    if (itransb != opcode::N) s.ng = std::min(s.ng - s.ng % r, n);
    s.mg = m - m % r;
    s = {s.mg, s.ng, 1, s.ng + 1, m - s.mg, s.ng, s.mg + 1, 1};
  }
  return s;
}

GpuPieces gpu_pieces(int64_t mg, int64_t ng, int64_t g, int64_t ichunk, int64_t mnkrnd) {
  g = std::clamp<int64_t>(g, 1, 16);
  const int64_t unit = std::max<int64_t>(mnkrnd, 1);
  int64_t pr = 1, pc = g;
  if (std::max<int64_t>(ichunk, 1) * g <= ng) {
    pr = mg >= ng ? kIgpub[g - 1] : kJgpub[g - 1];
    pc = mg >= ng ? kJgpub[g - 1] : kIgpub[g - 1];
  }
  return {std::min(round_up(ceil_div(mg, pr), unit), mg),
          std::min(round_up(ceil_div(ng, pc), unit), ng)};
}

// ------------------------------------------------------------------ the call

namespace {

constexpr int64_t kIalgorWinograd = 1, kIalgor3M = 4;  // IALGOR values read here
constexpr int64_t kMmglueHook = 2;                     // MMGLUE value: the user multiply
constexpr int64_t kGpuflOff = 1;                       // GPUFL value: GPUs kept out
constexpr int64_t kMultiplyKind = 1;                   // share kind of the multiply

// What the real and complex drivers differ in.
template <class T>
struct Kind;
template <>
struct Kind<double> {
  static constexpr int id = rid::rsgemm, hook = rid::rsumm1;
  static constexpr double flops = 2.0;  // per multiply-add
  static constexpr int64_t ichunk_div = 1;
  static constexpr auto tile = zyk__rsgems_;
  static constexpr auto strip = zyk__rsgemc_;
  static constexpr auto gpu_one = zyk__rscumm_;
  static constexpr auto gpu_share = zyk__rscums_;
};
template <>
struct Kind<cplx> {
  static constexpr int id = rid::csgemm, hook = rid::csumm1;
  static constexpr double flops = 8.0;
  static constexpr int64_t ichunk_div = 2;
  static constexpr auto tile = zyk__csgems_;
  static constexpr auto strip = zyk__csgemc_;
  static constexpr auto gpu_one = zyk__cscumm_;
  static constexpr auto gpu_share = zyk__cscums_;
};

// The settings of a call (MultiplySettings, read once at its entry) as it
// adjusts them for its own work: MMGLUE 0 for a call with IALGOR set, the
// Winograd-Strassen bit of IALGOR cleared when the tiles are not merged for
// it, NEQBLK the tile side, ICHUNK NCORES (NCORES div 2 for complex data)
// when 0. They travel with the call to its steps and to its tasks
// (TaskPlan), so that no parameter word changes: two calls at once (two
// tasks that multiply) cannot leave one another's values behind.
using MultiplyPlan = MultiplySettings;

// What a call leaves for the next call and the reports, written once when it
// returns: the percentage of its decision (ZYKDAT.IMMRUN), the tile side it
// handed its tasks (ZYKDAT.NEQTIL, when it split C) and square tiles again
// (NEQTIL_COLS 0). Other threads may be returning from a multiply of their
// own at the same moment: the words are stored atomically.
class Published {
 public:
  Published() = default;
  ~Published() {
    shared_word(zykdat_[dat::IMMRUN]).store(decision, std::memory_order_relaxed);
    if (tile_side > 0) shared_word(zykdat_[dat::NEQTIL]).store(tile_side, std::memory_order_relaxed);
    shared_word(zykdat_[dat::NEQTIL_COLS]).store(0, std::memory_order_relaxed);
  }
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;
  int64_t decision = 100, tile_side = 0;
};

// The GPU routines read their chunk width in ICHUNK and the piece width in
// NEQGPU: both hold the call's values while its GPU tasks run, and are given
// back after them. Only a call with no tasks running reaches the GPUs, so no
// other multiply runs meanwhile.
class GpuParameters {
 public:
  GpuParameters(int64_t ichunk, int64_t neqgpu)
      : ichunk_(ipar(P::ICHUNK)), neqgpu_(ipar(P::NEQGPU)) {
    ipar(P::ICHUNK) = ichunk;
    if (neqgpu > 0) ipar(P::NEQGPU) = neqgpu;
  }
  ~GpuParameters() {
    ipar(P::ICHUNK) = ichunk_;
    ipar(P::NEQGPU) = neqgpu_;
  }
  GpuParameters(const GpuParameters&) = delete;
  GpuParameters& operator=(const GpuParameters&) = delete;

 private:
  int64_t ichunk_, neqgpu_;
};

// A's M x K entries conjugated in place (a complex A with code 3 or 19 for
// the tasks, which take only plain codes), and back when the call ends.
class ConjugatedA {
 public:
  ConjugatedA(cplx* a, int64_t lda, int64_t m, int64_t k) : a_(a), lda_(lda), m_(m), k_(k) {
    flip();
  }
  ~ConjugatedA() { flip(); }
  ConjugatedA(const ConjugatedA&) = delete;
  ConjugatedA& operator=(const ConjugatedA&) = delete;

 private:
  void flip() {
    const int64_t one = 1;
    for (int64_t j = 0; j < k_; ++j) cvconj_(a_ + j * lda_, &one, a_ + j * lda_, &one, &m_);
  }
  cplx* a_;
  int64_t lda_, m_, k_;
};

// The bytes of a column-major ROWS x COLS block with leading dimension LD.
template <class T>
bool overlap(const T* x, int64_t xr, int64_t xc, int64_t ldx, const T* y, int64_t yr, int64_t yc,
             int64_t ldy) {
  if (xr < 1 || xc < 1 || yr < 1 || yc < 1) return false;
  const T* x2 = x + (xc - 1) * ldx + xr;
  const T* y2 = y + (yc - 1) * ldy + yr;
  return std::less<const T*>()(x, y2) && std::less<const T*>()(y, x2);
}

bool conjugating_a(double, int64_t) { return false; }
bool conjugating_a(cplx, int64_t ita) { return ita == opcode::CN || ita == opcode::CN_SCRATCH; }

// The last single-call choice and the leftover block: the BLAS, or for
// complex data the complex multiply with the caller's scratch slice. That
// multiply names conjugation without transpose 'K' (it reads the operand
// without touching it); the BLAS letter 'R' would mean 'C' on its
// three-product path.
int one_product(char ta, char tb, int64_t m, int64_t n, int64_t k, double alpha, const double* a,
                int64_t lda, const double* b, int64_t ldb, double beta, double* c, int64_t ldc,
                Scratch) {
  return blas::gemm(ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}
int one_product(char ta, char tb, int64_t m, int64_t n, int64_t k, cplx alpha, const cplx* a,
                int64_t lda, const cplx* b, int64_t ldb, cplx beta, cplx* c, int64_t ldc,
                Scratch s) {
  const auto letter = [](char x) { return x == 'R' ? 'K' : x; };
  return zgemm3(letter(ta), letter(tb), m, n, k, alpha, a, lda, b, ldb, beta, c, ldc, s.words,
                s.len);
}

void user_multiply(const char* ta, const char* tb, const int64_t* m, const int64_t* n,
                   const int64_t* k, const double* alpha, const double* a, const int64_t* lda,
                   const double* b, const int64_t* ldb, const double* beta, double* c,
                   const int64_t* ldc) {
  zyk__rsumm1_(ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}
void user_multiply(const char* ta, const char* tb, const int64_t* m, const int64_t* n,
                   const int64_t* k, const cplx* alpha, const cplx* a, const int64_t* lda,
                   const cplx* b, const int64_t* ldb, const cplx* beta, cplx* c,
                   const int64_t* ldc) {
  zyk__csumm1_(ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

// The GPU routines take the words of either scalar.
const double* words(const double* x) { return x; }
const double* words(const cplx* x) { return reinterpret_cast<const double*>(x); }
double* words(double* x) { return x; }
double* words(cplx* x) { return reinterpret_cast<double*>(x); }

template <class F>
zyk_task_t task_routine(F* f) {
  return reinterpret_cast<zyk_task_t>(f);
}

}  // namespace

MultiplySettings multiply_settings() {
  return {ipar(P::MMGLUE), ipar(P::IALGOR), ipar(P::NEQBLK), ipar(P::ICHUNK), ipar(P::IJSTEP)};
}

template <class T>
void parallel_gemm(int64_t ita, int64_t itb, int64_t m, int64_t n, int64_t k, T alpha, const T* a,
                   int64_t lda, const T* b, int64_t ldb, T beta, T* c, int64_t ldc, char trc,
                   const MultiplySettings& given) {
  using K = Kind<T>;
  InternalCall call(K::id);
  const char la0 = op_letter(ita), lb = op_letter(itb);
  MultiplyPlan plan = given;
  Published published;
  const int64_t code = update_code(alpha, beta);
  const Scale<T> sc = code_scale<T>(code);
  const bool exact = sc.alpha == alpha && sc.beta == beta;
  const bool block_operand =
      (ita & opcode::N_BLKUPD) != 0 || (itb & opcode::N_BLKUPD) != 0 || trc == 'f' || trc == 'l';
  const int64_t node = zyk__mynode_();
  const Scratch own = task_scratch(node);
  int64_t immrun = 100;  // the CPU percentage of the call
  const auto report = [&] {
    if (ipar(P::LOGTIM) >= 3 || ipar(P::IWATCH) > 0) {
      const double ops = K::flops * double(m) * double(n) * double(k);
      const int64_t id = K::id;
      zyk__prt37_(&ops, &id);
    }
  };

  // Scalars the update code cannot carry reach no task: one call forms the
  // product, which cannot read the block-update layout.
  if (!exact && block_operand) {
    unit_printf(ipar(P::LUERR),
                " %s: ALPHA and BETA must be (1,0), (1,1), (-1,1) or (-1,0)"
                " with a block-update operand\n",
                routine_name(K::id));
    raise_error(err::BLAS, {K::id});
    return;
  }
  const bool conj_a = conjugating_a(alpha, ita);
  // The split conjugates A in place: not when the product also reads A's
  // memory as B or writes it as C.
  const bool a_shared = conj_a && (overlap(a, m, k, lda, b, itb == opcode::N ? k : n,
                                           itb == opcode::N ? n : k, ldb) ||
                                   overlap(a, m, k, lda, static_cast<const T*>(c), m, n, ldc));
  const bool force_single = !exact || a_shared;

  // Steps of the decision: tasks, GPUs, the CPU share of the split.
  const bool tasks_running = load_relaxed(zykdat_[dat::CPTASKS]) > 0;
  int64_t p = tasks_running ? 1 : std::max<int64_t>(ipar(P::MAXCPU), 1);
  int64_t g = std::min<int64_t>(ipar(P::MAXGPU), 16);
  if (plan.ichunk == 0) plan.ichunk = ipar(P::NCORES) / K::ichunk_div;
  const int64_t ichunk = std::max<int64_t>(plan.ichunk, 1);
  const bool strip_form = (plan.ialgor & kIalgorWinograd) != 0 || block_operand || trc == 'u';
  const bool ij_ok = plan.ijstep == 1 || plan.ijstep == ipar(P::NEQBIO);
  const int64_t immpct = ipar(P::IMMPCT);
  // Scalars the update code cannot carry go to the GPUs only as one whole
  // product on GPU 1 (IMMPCT 0), which takes them as they are; the GPU
  // multiply has no conjugate-without-transpose of A.
  bool eligible = !(force_single && conj_a) && (!force_single || immpct == 0) &&
                  (ipar(P::GPUFL) & kGpuflOff) == 0 && !strip_form && !tasks_running && g > 0 &&
                  immpct != 100 && ij_ok;
  double f = 0.0, nmax = 0.0, t0 = 0.0;
  bool timed = false;
  if (eligible) {
    if (immpct != 0) {
      immrun = immpct;
      const double size = double(m) * double(n) * double(k);
      const int64_t kind = kMultiplyKind;
      zyk__cpur1_(&kind, &immrun, &size);
      f = zykdr8_[dr8::CPURAT];
      eligible = immrun < 100;
    } else {
      immrun = 0;
    }
  }
  if (!eligible) {
    immrun = 100;
    g = 0;
  } else {
    const double mem_words = double(ipar(P::MEMGPU)) / double(sizeof(T));
    nmax = std::trunc(std::sqrt(mem_words + 4.0 * double(ichunk) * double(ichunk)) -
                      2.0 * double(ichunk));
    if (immrun > 0) {
      timed = true;
      zyk__waltim_(&t0);
      zykdr8_[dr8::GPUEND] = 0.0;
    }
  }
  published.decision = immrun;
  if (plan.ialgor != 0) plan.mmglue = 0;

  if constexpr (std::is_same_v<T, cplx>) {
    if ((plan.ialgor & kIalgor3M) != 0) {
      zyk__cs3m_(&ita, &la0, &itb, &lb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, &trc);
      report();
      return;
    }
  }
  bool w = m > ipar(P::MINDIM) && n > ipar(P::MINDIM) && k > ipar(P::MINDIM) &&
           (plan.ialgor & kIalgorWinograd) != 0;

  // One call, which reads every operand in the ordinary layout: a call with a
  // block-update operand or result goes to the tasks (one task when P = 1).
  // The GPU multiply has no conjugate-without-transpose: a complex A with
  // code 3 or 19 takes the split, which conjugates A in place for the call.
  if (force_single ||
      (ij_ok && !block_operand &&
       ((p == 1 && g == 0) ||
        (g == 1 && immrun == 0 && !conj_a && double(ipar(P::NEQBIO)) <= nmax)))) {
    if (w) {
      winograd_gemm(la0, lb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc, own);
    } else if (g != 0) {
      const GpuParameters lent(plan.ichunk, 0);
      const int64_t gpu = 1, nargs = 13;
      zyk__gpupar_(&gpu, &nargs, task_routine(K::gpu_one), &ita, &itb, &m, &n, &k, words(&alpha),
                   words(a), &lda, words(b), &ldb, words(&beta), words(c), &ldc);
      zyk__gpurun_();
      zyk__gpusyn_();
    } else if ((plan.mmglue & kMmglueHook) != 0) {
      user_multiply(&la0, &lb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc);
    } else {
      one_product(la0, lb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc, own);
    }
    report();
    return;
  }

  // The split. A conjugated A goes to the tasks as a plain one.
  std::optional<ConjugatedA> conjugated;
  int64_t ita_task = ita;
  char la = la0;
  if (conj_a) {
    if constexpr (std::is_same_v<T, cplx>) conjugated.emplace(const_cast<T*>(a), lda, m, k);
    ita_task = opcode::N;
    la = 'N';
  }
  GpuSplit sp{0, 0, 1, 1, 0, 0, 1, 1};
  if (immrun == 100 || (ipar(P::GPUFL) & kGpuflOff) != 0 || !ij_ok || g == 0) {
    immrun = 100;
    g = 0;
  } else if (immrun == 0) {
    sp = {m, n, m + 1, n + 1, 0, 0, 1, 1};
    p = 0;
  } else {
    sp = measured_split(m, n, itb, trc, f, ipar(P::MNKRND), g);
  }
  if (g > 0 && (sp.mg <= 0 || sp.ng <= 0)) {
    g = 0;
    sp = {0, 0, 1, 1, 0, 0, 1, 1};
  }
  GpuPieces pieces{0, 0};
  std::optional<GpuParameters> lent;
  if (g > 0) {
    pieces = gpu_pieces(sp.mg, sp.ng, g, ichunk, ipar(P::MNKRND));
    if (pieces.cols < 1) {
      immrun = 100;
      g = 0;
      sp = {0, 0, 1, 1, 0, 0, 1, 1};
    } else {
      lent.emplace(plan.ichunk, pieces.cols);
    }
  }
  const int64_t mc = std::max<int64_t>(m - sp.ic1 + 1, 0),
                nc = std::max<int64_t>(n - sp.jc1 + 1, 0);
  if (mc < 1 || nc < 1) p = 0;

  // GPU tasks: task g takes the g-th piece.
  const int64_t gpu_range[6] = {1, sp.mg, 1, sp.ng, pieces.rows, pieces.cols};
  const int64_t gpu_q = 1, gpu_first = g + 1, sixteen = 16;
  for (int64_t gi = 1; gi <= g; ++gi) {
    zyk__gpupar_(&gi, &sixteen, task_routine(K::gpu_share), &gpu_q, &gpu_first, gpu_range,
                 &ita_task, &itb, &trc, &m, &n, &k, &code, words(a), &lda, words(b), &ldb, words(c),
                 &ldc);
    zyk__gpurun_();
  }

  // CPU tasks over tiles (or strips) of the CPU rectangle.
  int64_t q = 0, first = 1;
  const int64_t range[4] = {sp.ic1, m, sp.jc1, n};
  TaskPlan tasks{0, 0, plan.ialgor};
  if (p >= 1) {
    // A block-update operand or result is laid out in panels of NEQBLK rows,
    // which the strip task reads by the tile side: that side stays, neither
    // coarsened nor merged.
    const TileSide ts =
        coarsen_tiles(mc, nc, p, plan.neqblk, plan.ijstep, plan.ialgor,
                      block_operand ? 0 : plan.mmglue, ipar(P::NEQBHI), ipar(P::NPNODE));
    plan.neqblk = ts.side;
    if (ts.rest != 0) w = false;
    q = ts.per_task;
    // Square tiles that leave some tasks a tile more than the others give
    // way to as many tiles of a rectangular grid as every task can take
    // (the whole of C only; the three-product complex multiply sizes its
    // scratch by the square tile).
    const bool scratch_sized = std::is_same_v<T, cplx> && (plan.ialgor & kIalgorThreeProducts) != 0;
    const TileGrid even = ts.rest != 0 && !strip_form && trc == 'F' && !scratch_sized
                              ? even_tiles(mc, nc, p, ts.per_task)
                              : TileGrid{};
    if (even.rows > 0) {
      tasks.side = even.rows;
      tasks.cols = even.cols;
      first = p + 1;
      plan.ialgor &= ~kIalgorWinograd;
    } else if (ts.rest == 0 && w) {
      // Power-of-two squares of tiles, one Winograd-Strassen product each
      // (single tiles over block-update panels, whose side is fixed).
      const int64_t t = block_operand ? 1 : merge_factor(q, ts.rows, ts.cols);
      tasks.side = ts.side * t;
      q /= t * t;
      first = p + 1;
    } else {
      tasks.side = ts.side;
      plan.ialgor &= ~kIalgorWinograd;
      // Only the pieces meeting the triangle TRC asks for are dealt: the
      // tasks number those alone, so a deal of all tiles would leave the last
      // tasks without work.
      int64_t pieces = 0;
      if (strip_form) {
        pieces = strip_pieces(trc, itb, m, n, ts.side);
      } else {
        for_each_tile({1, -1}, range, ts.side, ts.side, trc,
                      [&](int64_t, int64_t, int64_t, int64_t) { ++pieces; });
      }
      q = pieces / p;
      if (q == 0) {
        p = std::max<int64_t>(pieces, 1);
        first = 1;
      } else {
        first = p - pieces % p + 1;
      }
    }
    tasks.ialgor = plan.ialgor;
    published.tile_side = tasks.side;
    if (ipar(P::LOGTIM) >= 3) count_multiply(mc, nc, k, plan.neqblk);
    if (ipar(P::IWATCH) > 0) {
      const int64_t zero = 0;
      zyk__htmltstart_(&zero);
    }
    // The tasks read the call's record in this frame until zyk__sync_.
    const TaskCall<T> posted{tasks, q,    first, range, ita_task, itb, trc, m, n,
                             k,     code, a,     lda,   b,        ldb, c,   ldc};
    const int64_t one = 1;
    for (int64_t t = 2; t <= p; ++t) {
      zyk__par_(&t, &one,
                strip_form ? task_routine(&posted_strip_task<T>) : task_routine(&posted_tile_task<T>),
                &posted);
    }
    if (p >= 2) zyk__run_();
    // The caller is task 1 whichever thread it is, on its own scratch slice.
    if (strip_form) {
      strip_task<T>(tasks, 0, q, first, ita_task, itb, trc, m, n, k, code, a, lda, b, ldb, c, ldc,
                    node);
    } else {
      tile_task<T>(tasks, 0, q, first, range, ita_task, itb, trc, m, n, k, code, a, lda, b, ldb, c,
                   ldc, node);
    }
  }

  // The leftover block with the caller's scalars.
  if (sp.lr >= 1 && sp.lc >= 1) {
    const T* a1 = a + (ita_task == opcode::N ? sp.li - 1 : (sp.li - 1) * lda);
    const T* b1 = b + (itb == opcode::N ? (sp.lj - 1) * ldb : sp.lj - 1);
    one_product(la, lb, sp.lr, sp.lc, k, alpha, a1, lda, b1, ldb, beta,
                c + (sp.li - 1) + (sp.lj - 1) * ldc, ldc, own);
  }

  if (p >= 2) zyk__sync_();
  if (ipar(P::IWATCH) > 0 && p >= 1) {
    const int64_t zero = 0;
    const double ops =
        K::flops * double(k) * (double(mc) * double(nc) + double(sp.lr) * double(sp.lc));
    zyk__htmltend_(&zero, &ops);
  }
  double t1 = 0.0;
  zyk__waltim_(&t1);
  if (g >= 1) zyk__gpusyn_();
  // Only a call whose GPU tasks ran has a GPU time to compare.
  if (timed && g >= 1) {
    const double tc = p >= 1 ? t1 - t0 : 0.0, tg = zykdr8_[dr8::GPUEND] - t0;
    const int64_t kind = kMultiplyKind;
    zyk__cpur2_(&kind, &immrun, &tc, &tg);
  }
  conjugated.reset();
  report();
}

template void parallel_gemm<double>(int64_t, int64_t, int64_t, int64_t, int64_t, double,
                                    const double*, int64_t, const double*, int64_t, double, double*,
                                    int64_t, char, const MultiplySettings&);
template void parallel_gemm<cplx>(int64_t, int64_t, int64_t, int64_t, int64_t, cplx, const cplx*,
                                  int64_t, const cplx*, int64_t, cplx, cplx*, int64_t, char,
                                  const MultiplySettings&);

// ------------------------------------------------------------------ the hooks

namespace {

template <class T>
void hook(int id, const char* ta, const char* tb, const int64_t* m, const int64_t* n,
          const int64_t* k, const T* alpha, const T* a, const int64_t* lda, const T* b,
          const int64_t* ldb, const T* beta, T* c, const int64_t* ldc) {
  UserCall call(id);
  if (zyktst_[tst::SOURCE] != 0) {
    blas::gemm(*ta, *tb, *m, *n, *k, *alpha, a, *lda, b, *ldb, *beta, c, *ldc);
  } else {
    const int64_t rid = id;
    zyk__zykusr_(&rid, ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
  }
  if (ipar(P::LOGTIM) >= 3) {
    const double ops = Kind<T>::flops * double(*m) * double(*n) * double(*k);
    const int64_t rid = id;
    zyk__prt37_(&ops, &rid);
  }
}

}  // namespace
}  // namespace zyk

using zyk::cplx;

extern "C" {

void zyk__rsgemm_(const int64_t* itransa, const int64_t* itransb, const int64_t* m,
                  const int64_t* n, const int64_t* k, const double* alpha, const double* a,
                  const int64_t* lda, const double* b, const int64_t* ldb, const double* beta,
                  double* c, const int64_t* ldc, const char* trc, size_t) {
  zyk::parallel_gemm<double>(*itransa, *itransb, *m, *n, *k, *alpha, a, *lda, b, *ldb, *beta, c,
                             *ldc, *trc);
}

void zyk__csgemm_(const int64_t* itransa, const int64_t* itransb, const int64_t* m,
                  const int64_t* n, const int64_t* k, const cplx* alpha, const cplx* a,
                  const int64_t* lda, const cplx* b, const int64_t* ldb, const cplx* beta, cplx* c,
                  const int64_t* ldc, const char* trc, size_t) {
  zyk::parallel_gemm<cplx>(*itransa, *itransb, *m, *n, *k, *alpha, a, *lda, b, *ldb, *beta, c, *ldc,
                           *trc);
}

void zyk__rsumm1_(const char* transa, const char* transb, const int64_t* m, const int64_t* n,
                  const int64_t* k, const double* alpha, const double* a, const int64_t* lda,
                  const double* b, const int64_t* ldb, const double* beta, double* c,
                  const int64_t* ldc, size_t, size_t) {
  zyk::hook<double>(zyk::rid::rsumm1, transa, transb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

void zyk__csumm1_(const char* transa, const char* transb, const int64_t* m, const int64_t* n,
                  const int64_t* k, const cplx* alpha, const cplx* a, const int64_t* lda,
                  const cplx* b, const int64_t* ldb, const cplx* beta, cplx* c, const int64_t* ldc,
                  size_t, size_t) {
  zyk::hook<cplx>(zyk::rid::csumm1, transa, transb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

}  // extern "C"
