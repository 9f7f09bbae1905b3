// The parallel multiply driver and the user multiply hooks.
#include "kernels/gemm_driver.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <type_traits>

#include "exec/observers/dashboard_hooks.hpp"
#include "exec/borrowed_param.hpp"
#include "exec/calls/stack.hpp"
#include "exec/calls/timers.hpp"
#include "exec/errors/error.hpp"
#include "exec/host/user_routines.hpp"
#include "exec/threads/dispatch.hpp"
#include "exec/threads/progress.hpp"
#include "exec/threads/threads.hpp"
#include "exec/observers/gpu_entries.hpp"
#include "kernels/blas.hpp"
#include "kernels/cpu_share.hpp"
#include "kernels/cs3m.hpp"
#include "kernels/driver_steps.hpp"
#include "kernels/gemm_tasks.hpp"
#include "exec/calls/mmstat.hpp"
#include "kernels/zgemm3.hpp"
#include "exec/calls/opcount.hpp"
#include "exec/text/units.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk {

// ------------------------------------------------------------------ planning

namespace {

using driver::ceil_div;

// GPU piece grid IGPUB(G) x JGPUB(G), G = 1..16.
constexpr int64_t kIgpub[16] = {1, 1, 1, 1, 1, 1, 1, 1, 3, 5, 11, 4, 13, 7, 5, 4};
constexpr int64_t kJgpub[16] = {1, 2, 3, 4, 5, 6, 7, 8, 3, 2, 1, 3, 1, 2, 3, 4};

int64_t round_up(int64_t v, int64_t unit) { return ceil_div(v, unit) * unit; }

}  // namespace

TileSide coarsen_tiles(int64_t mc, int64_t nc, int64_t p, int64_t neqblk, int64_t ijstep,
                       int64_t ialgor, int64_t mmglue, int64_t neqbhi, int64_t npnode) {
  p = std::max<int64_t>(p, 1);
  const auto count = [&](int64_t s) { return ceil_div(mc, s) * ceil_div(nc, s); };
  // Below 1: the smallest side that gives at most P tiles.
  int64_t s = neqblk >= 1 ? neqblk : driver::smallest_side(std::max(mc, nc), p, count);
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
  static zyk_gpu_task_t gpu_one() { return gpu_entries.rscumm; }
  static zyk_gpu_task_t gpu_share() { return gpu_entries.rscums; }
};
template <>
struct Kind<cplx> {
  static constexpr int id = rid::csgemm, hook = rid::csumm1;
  static constexpr double flops = 8.0;
  static constexpr int64_t ichunk_div = 2;
  static constexpr auto tile = zyk__csgems_;
  static constexpr auto strip = zyk__csgemc_;
  static zyk_gpu_task_t gpu_one() { return gpu_entries.cscumm; }
  static zyk_gpu_task_t gpu_share() { return gpu_entries.cscums; }
};

// The settings of a call (MultiplySettings, read once at its entry) as it
// adjusts them for its own work: MMGLUE 0 for a call with IALGOR set, the
// Winograd-Strassen bit of IALGOR cleared when the tiles are not merged for
// it, NEQBLK the tile side, ICHUNK NCORES (NCORES div 2 for complex data)
// when 0. They travel with the call to its steps and to its tasks
// (TaskPlan), so that no parameter word changes: two calls at once (two
// tasks that multiply) cannot leave one another's values behind.
using MultiplyPlan = MultiplySettings;

// The bytes of a column-major ROWS x COLS block with leading dimension LD.
template <class T>
bool overlap(const T* x, int64_t xr, int64_t xc, int64_t ldx, const T* y, int64_t yr, int64_t yc,
             int64_t ldy) {
  if (xr < 1 || xc < 1 || yr < 1 || yc < 1) return false;
  const T* x2 = x + (xc - 1) * ldx + xr;
  const T* y2 = y + (yc - 1) * ldy + yr;
  return std::less<const T*>()(x, y2) && std::less<const T*>()(y, x2);
}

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

using driver::words;


// One call of the parallel multiply: its arguments, its plan and the steps
// of the algorithm, each a method. The call's state lives in the members;
// what it holds (the conjugated A, the GPU parameters it lends) is given
// back when the object ends, whichever step returned.
template <class T>
class Multiply {
 public:
  using K = Kind<T>;
  Multiply(int64_t ita, int64_t itb, int64_t m, int64_t n, int64_t k, T alpha, const T* a,
           int64_t lda, const T* b, int64_t ldb, T beta, T* c, int64_t ldc, char trc,
           const MultiplySettings& given)
      : ita_(ita), itb_(itb), m_(m), n_(n), k_(k), alpha_(alpha), beta_(beta), a_(a), b_(b),
        c_(c), lda_(lda), ldb_(ldb), ldc_(ldc), trc_(trc), plan_(given) {}
  void run();

 private:
  bool refuse_scalars();
  void decide();
  bool single_call_wanted() const;
  void single_call();
  void split();
  void gpu_tasks();
  void cpu_tasks();
  void deal_tiles(const TileSide& ts);
  void leftover();
  void finish();
  void report() const;

  // The arguments.
  const int64_t ita_, itb_, m_, n_, k_;
  const T alpha_, beta_;
  const T* const a_;
  const T* const b_;
  T* const c_;
  const int64_t lda_, ldb_, ldc_;
  const char trc_;
  // The plan and what the call leaves behind.
  MultiplyPlan plan_;
  // What the call leaves for the next call and the reports: the percentage
  // of its decision (ZYKDAT.IMMRUN), the tile side it handed its tasks
  // (ZYKDAT.NEQTIL, when it split C) and square tiles again.
  driver::Published published_{dat::IMMRUN, driver::SquareTiles::always};
  // The facts of the call, set by run() and decide().
  char la0_ = ' ', lb_ = ' ';
  int64_t code_ = 0, node_ = 0;
  Scratch own_{};
  bool exact_ = false, block_operand_ = false, conj_a_ = false, force_single_ = false;
  bool tasks_running_ = false, strip_form_ = false, ij_ok_ = false, eligible_ = false;
  bool timed_ = false, w_ = false;
  int64_t p_ = 1, g_ = 0, ichunk_ = 1, immrun_ = 100;  // immrun_: the CPU percentage of the call
  double f_ = 0.0, nmax_ = 0.0, t0_ = 0.0;
  // The split: what the tasks receive, the GPU and CPU rectangles.
  std::optional<driver::ConjugatedColumns> conjugated_;
  // The GPU routines read their chunk width in ICHUNK and the piece width in
  // NEQGPU: both hold the call's values while its GPU tasks run, and are
  // given back after them. Only a call with no tasks running reaches the
  // GPUs, so no other multiply runs meanwhile.
  std::optional<BorrowedParam> lent_ichunk_, lent_neqgpu_;
  int64_t ita_task_ = 0;
  char la_ = ' ';
  GpuSplit sp_{0, 0, 1, 1, 0, 0, 1, 1};
  GpuPieces pieces_{0, 0};
  int64_t mc_ = 0, nc_ = 0, q_ = 0, first_ = 1;
  int64_t range_[4] = {};
  TaskPlan tasks_{};
  // The words the posted tasks read by address until the call waits for
  // them (zyk__sync_, zyk__gpusyn_): the CPU tasks' record, the GPU tasks'
  // share pair and rectangle.
  TaskCall<T> posted_{};
  int64_t gpu_q_ = 1, gpu_first_ = 1, gpu_range_[6] = {};
};

template <class T>
void Multiply<T>::run() {
  la0_ = op_letter(ita_);
  lb_ = op_letter(itb_);
  code_ = update_code(alpha_, beta_);
  const Scale<T> sc = code_scale<T>(code_);
  exact_ = sc.alpha == alpha_ && sc.beta == beta_;
  block_operand_ = (ita_ & opcode::N_BLKUPD) != 0 || (itb_ & opcode::N_BLKUPD) != 0 ||
                   trc_ == 'f' || trc_ == 'l';
  node_ = zyk__mynode_();
  own_ = task_scratch(node_);
  if (refuse_scalars()) return;
  conj_a_ = driver::conjugated_operand<T>(ita_);
  // The split conjugates A in place: not when the product also reads A's
  // memory as B or writes it as C.
  const bool a_shared =
      conj_a_ && (overlap(a_, m_, k_, lda_, b_, itb_ == opcode::N ? k_ : n_,
                          itb_ == opcode::N ? n_ : k_, ldb_) ||
                  overlap(a_, m_, k_, lda_, static_cast<const T*>(c_), m_, n_, ldc_));
  force_single_ = !exact_ || a_shared;
  decide();
  if constexpr (std::is_same_v<T, cplx>) {
    if ((plan_.ialgor & kIalgor3M) != 0) {
      zyk__cs3m_(&ita_, &la0_, &itb_, &lb_, &m_, &n_, &k_, &alpha_, a_, &lda_, b_, &ldb_, &beta_,
                 c_, &ldc_, &trc_);
      report();
      return;
    }
  }
  w_ = m_ > ipar(P::MINDIM) && n_ > ipar(P::MINDIM) && k_ > ipar(P::MINDIM) &&
       (plan_.ialgor & kIalgorWinograd) != 0;
  if (single_call_wanted()) {
    single_call();
    report();
    return;
  }
  split();
  gpu_tasks();
  if (p_ >= 1) cpu_tasks();
  leftover();
  finish();
  conjugated_.reset();
  report();
}

// Scalars the update code cannot carry reach no task: one call forms the
// product, which cannot read the block-update layout. True when refused.
template <class T>
bool Multiply<T>::refuse_scalars() {
  if (exact_ || !block_operand_) return false;
  unit_printf(ipar(P::LUERR),
              " %s: ALPHA and BETA must be (1,0), (1,1), (-1,1) or (-1,0)"
              " with a block-update operand\n",
              routine_name(K::id));
  raise_error(err::BLAS, {K::id});
  return true;
}

// Steps of the decision: tasks, GPUs, the CPU share of the split.
template <class T>
void Multiply<T>::decide() {
  tasks_running_ = load_relaxed(zykdat_[dat::CPTASKS]) > 0;
  p_ = tasks_running_ ? 1 : std::max<int64_t>(ipar(P::MAXCPU), 1);
  g_ = std::min<int64_t>(ipar(P::MAXGPU), 16);
  if (plan_.ichunk == 0) plan_.ichunk = ipar(P::NCORES) / K::ichunk_div;
  ichunk_ = std::max<int64_t>(plan_.ichunk, 1);
  strip_form_ = (plan_.ialgor & kIalgorWinograd) != 0 || block_operand_ || trc_ == 'u';
  ij_ok_ = plan_.ijstep == 1 || plan_.ijstep == ipar(P::NEQBIO);
  const int64_t immpct = ipar(P::IMMPCT);
  // Scalars the update code cannot carry go to the GPUs only as one whole
  // product on GPU 1 (IMMPCT 0), which takes them as they are; the GPU
  // multiply has no conjugate-without-transpose of A.
  eligible_ = !(force_single_ && conj_a_) && (!force_single_ || immpct == 0) &&
              (ipar(P::GPUFL) & kGpuflOff) == 0 && !strip_form_ && !tasks_running_ && g_ > 0 &&
              immpct != 100 && ij_ok_;
  if (eligible_) {
    if (immpct != 0) {
      const driver::Share share =
          driver::request_share(kMultiplyKind, immpct, double(m_) * double(n_) * double(k_));
      immrun_ = share.pct;
      f_ = share.cpu;
      eligible_ = immrun_ < 100;
    } else {
      immrun_ = 0;
    }
  }
  if (!eligible_) {
    immrun_ = 100;
    g_ = 0;
  } else {
    const double mem_words = double(ipar(P::MEMGPU)) / double(sizeof(T));
    nmax_ = std::trunc(std::sqrt(mem_words + 4.0 * double(ichunk_) * double(ichunk_)) -
                       2.0 * double(ichunk_));
    if (immrun_ > 0) {
      timed_ = true;
      t0_ = driver::start_clock();
    }
  }
  published_.decision = immrun_;
  if (plan_.ialgor != 0) plan_.mmglue = 0;
}

// One call, which reads every operand in the ordinary layout: a call with a
// block-update operand or result goes to the tasks (one task when P = 1).
// The GPU multiply has no conjugate-without-transpose: a complex A with
// code 3 or 19 takes the split, which conjugates A in place for the call.
template <class T>
bool Multiply<T>::single_call_wanted() const {
  return force_single_ ||
         (ij_ok_ && !block_operand_ &&
          ((p_ == 1 && g_ == 0) ||
           (g_ == 1 && immrun_ == 0 && !conj_a_ && double(ipar(P::NEQBIO)) <= nmax_)));
}

template <class T>
void Multiply<T>::single_call() {
  if (w_) {
    winograd_gemm(la0_, lb_, m_, n_, k_, alpha_, a_, lda_, b_, ldb_, beta_, c_, ldc_, own_);
  } else if (g_ != 0) {
    const BorrowedParam lent(P::ICHUNK, plan_.ichunk);
    const int64_t gpu = 1, nargs = 13;
    gpu_entries.gpupar(&gpu, &nargs, K::gpu_one(), &ita_, &itb_, &m_, &n_, &k_,
                 words(&alpha_), words(a_), &lda_, words(b_), &ldb_, words(&beta_), words(c_),
                 &ldc_);
    gpu_entries.gpurun();
    gpu_entries.gpusyn();
  } else if ((plan_.mmglue & kMmglueHook) != 0) {
    user_multiply(&la0_, &lb_, &m_, &n_, &k_, &alpha_, a_, &lda_, b_, &ldb_, &beta_, c_, &ldc_);
  } else {
    one_product(la0_, lb_, m_, n_, k_, alpha_, a_, lda_, b_, ldb_, beta_, c_, ldc_, own_);
  }
}

// The split: A conjugated for the tasks, the GPU rectangle, its pieces and
// the CPU rectangle.
template <class T>
void Multiply<T>::split() {
  ita_task_ = ita_;
  la_ = la0_;
  if (conj_a_) {
    if constexpr (std::is_same_v<T, cplx>)
      conjugated_.emplace(const_cast<T*>(a_), lda_, m_, k_, true);
    ita_task_ = opcode::N;
    la_ = 'N';
  }
  if (immrun_ == 100 || (ipar(P::GPUFL) & kGpuflOff) != 0 || !ij_ok_ || g_ == 0) {
    immrun_ = 100;
    g_ = 0;
  } else if (immrun_ == 0) {
    sp_ = {m_, n_, m_ + 1, n_ + 1, 0, 0, 1, 1};
    p_ = 0;
  } else {
    sp_ = measured_split(m_, n_, itb_, trc_, f_, ipar(P::MNKRND), g_);
  }
  if (g_ > 0 && (sp_.mg <= 0 || sp_.ng <= 0)) {
    g_ = 0;
    sp_ = {0, 0, 1, 1, 0, 0, 1, 1};
  }
  if (g_ > 0) {
    pieces_ = gpu_pieces(sp_.mg, sp_.ng, g_, ichunk_, ipar(P::MNKRND));
    if (pieces_.cols < 1) {
      immrun_ = 100;
      g_ = 0;
      sp_ = {0, 0, 1, 1, 0, 0, 1, 1};
    } else {
      lent_ichunk_.emplace(P::ICHUNK, plan_.ichunk);
      if (pieces_.cols > 0) lent_neqgpu_.emplace(P::NEQGPU, pieces_.cols);
    }
  }
  mc_ = std::max<int64_t>(m_ - sp_.ic1 + 1, 0);
  nc_ = std::max<int64_t>(n_ - sp_.jc1 + 1, 0);
  if (mc_ < 1 || nc_ < 1) p_ = 0;
  range_[0] = sp_.ic1;
  range_[1] = m_;
  range_[2] = sp_.jc1;
  range_[3] = n_;
}

// GPU tasks: task g takes the g-th piece.
template <class T>
void Multiply<T>::gpu_tasks() {
  const int64_t range[6] = {1, sp_.mg, 1, sp_.ng, pieces_.rows, pieces_.cols};
  std::copy(range, range + 6, gpu_range_);
  gpu_first_ = g_ + 1;
  const int64_t sixteen = 16;
  for (int64_t gi = 1; gi <= g_; ++gi) {
    gpu_entries.gpupar(&gi, &sixteen, K::gpu_share(), &gpu_q_, &gpu_first_, gpu_range_,
                 &ita_task_, &itb_, &trc_, &m_, &n_, &k_, &code_, words(a_), &lda_, words(b_),
                 &ldb_, words(c_), &ldc_);
    gpu_entries.gpurun();
  }
}

// CPU tasks over tiles (or strips) of the CPU rectangle; the caller is
// task 1 whichever thread it is, on its own scratch slice.
template <class T>
void Multiply<T>::cpu_tasks() {
  // A block-update operand or result is laid out in panels of NEQBLK rows,
  // which the strip task reads by the tile side: that side stays, neither
  // coarsened nor merged.
  const TileSide ts =
      coarsen_tiles(mc_, nc_, p_, plan_.neqblk, plan_.ijstep, plan_.ialgor,
                    block_operand_ ? 0 : plan_.mmglue, ipar(P::NEQBHI), ipar(P::NPNODE));
  plan_.neqblk = ts.side;
  if (ts.rest != 0) w_ = false;
  q_ = ts.per_task;
  deal_tiles(ts);
  tasks_.ialgor = plan_.ialgor;
  published_.tile_side = tasks_.side;
  if (ipar(P::LOGTIM) >= 3) count_multiply(mc_, nc_, k_, plan_.neqblk);
  driver::dashboard_start();
  posted_ = {tasks_, q_,    first_, range_, ita_task_, itb_, trc_, m_, n_,
             k_,     code_, a_,     lda_,   b_,        ldb_, c_,   ldc_};
  driver::multiply_tasks(strip_form_, p_, posted_, node_);
}

// The tasks' shares of the tiles of side TS.side: an even grid, merged
// squares for Winograd-Strassen, or the square tiles that meet TRC.
template <class T>
void Multiply<T>::deal_tiles(const TileSide& ts) {
  // Square tiles that leave some tasks a tile more than the others give
  // way to as many tiles of a rectangular grid as every task can take
  // (the whole of C only; the three-product complex multiply sizes its
  // scratch by the square tile).
  const bool scratch_sized = std::is_same_v<T, cplx> && (plan_.ialgor & kIalgorThreeProducts) != 0;
  const TileGrid even = ts.rest != 0 && !strip_form_ && trc_ == 'F' && !scratch_sized
                            ? even_tiles(mc_, nc_, p_, ts.per_task)
                            : TileGrid{};
  if (even.rows > 0) {
    tasks_.side = even.rows;
    tasks_.cols = even.cols;
    first_ = p_ + 1;
    plan_.ialgor &= ~kIalgorWinograd;
  } else if (ts.rest == 0 && w_) {
    // Power-of-two squares of tiles, one Winograd-Strassen product each
    // (single tiles over block-update panels, whose side is fixed).
    const int64_t t = block_operand_ ? 1 : merge_factor(q_, ts.rows, ts.cols);
    tasks_.side = ts.side * t;
    q_ /= t * t;
    first_ = p_ + 1;
  } else {
    tasks_.side = ts.side;
    plan_.ialgor &= ~kIalgorWinograd;
    // Only the pieces meeting the triangle TRC asks for are dealt: the
    // tasks number those alone, so a deal of all tiles would leave the last
    // tasks without work.
    int64_t pieces = 0;
    if (strip_form_) {
      pieces = strip_pieces(trc_, itb_, m_, n_, ts.side);
    } else {
      for_each_tile({1, -1}, range_, ts.side, ts.side, trc_,
                    [&](int64_t, int64_t, int64_t, int64_t) { ++pieces; });
    }
    const driver::PieceDeal deal = driver::deal_pieces(pieces, p_);
    q_ = deal.q;
    first_ = deal.first;
    p_ = std::max<int64_t>(deal.tasks, 1);
  }
}

// The leftover block with the caller's scalars.
template <class T>
void Multiply<T>::leftover() {
  if (sp_.lr < 1 || sp_.lc < 1) return;
  const T* a1 = a_ + (ita_task_ == opcode::N ? sp_.li - 1 : (sp_.li - 1) * lda_);
  const T* b1 = b_ + (itb_ == opcode::N ? (sp_.lj - 1) * ldb_ : sp_.lj - 1);
  one_product(la_, lb_, sp_.lr, sp_.lc, k_, alpha_, a1, lda_, b1, ldb_, beta_,
              c_ + (sp_.li - 1) + (sp_.lj - 1) * ldc_, ldc_, own_);
}

// The wait for the tasks, the dashboard's count and the times of the split.
template <class T>
void Multiply<T>::finish() {
  if (p_ >= 2) zyk__sync_();
  if (p_ >= 1)
    driver::dashboard_end(K::flops * double(k_) *
                          (double(mc_) * double(nc_) + double(sp_.lr) * double(sp_.lc)));
  immrun_ = driver::close_split(kMultiplyKind, timed_, g_ >= 1, p_ >= 1, t0_, immrun_);
}

template <class T>
void Multiply<T>::report() const {
  driver::report_ops(K::flops * double(m_) * double(n_) * double(k_), K::id);
}

}  // namespace

MultiplySettings multiply_settings() {
  return {ipar(P::MMGLUE), ipar(P::IALGOR), ipar(P::NEQBLK), ipar(P::ICHUNK), ipar(P::IJSTEP)};
}

template <class T>
void parallel_gemm(int64_t ita, int64_t itb, int64_t m, int64_t n, int64_t k, T alpha, const T* a,
                   int64_t lda, const T* b, int64_t ldb, T beta, T* c, int64_t ldc, char trc,
                   const MultiplySettings& given) {
  InternalCall call(Kind<T>::id);
  Multiply<T>(ita, itb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc, trc, given).run();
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
