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
// adjusts them for its own work: MMGLUE 0 for a call with IALGOR set, ICHUNK
// NCORES (NCORES div 2 for complex data) when 0. They travel with the call
// to its steps; its tasks receive the tile side and the IALGOR bits of their
// deal (TaskPlan: the Winograd-Strassen bit cleared when the tiles are not
// merged for it), so that no parameter word changes: two calls at once (two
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

// One call of the parallel multiply: its arguments, what is fixed for the
// call and the steps of the algorithm, each a method that hands the next
// what it needs as a value. What the call holds (the conjugated A, the GPU
// parameters it lends, the records its tasks read) lives in run()'s frame
// and is given back when run() returns, whichever step returned.
template <class T>
class Multiply {
 public:
  using K = Kind<T>;
  Multiply(int64_t ita, int64_t itb, int64_t m, int64_t n, int64_t k, T alpha, const T* a,
           int64_t lda, const T* b, int64_t ldb, T beta, T* c, int64_t ldc, char trc,
           const MultiplySettings& given);
  void run();

 private:
  // The decision: the CPU tasks and GPU threads, the CPU percentage of the
  // call and the CPU fraction F of a measured split, the largest order NMAX
  // the GPU multiply holds, and the clock of a timed split.
  struct Decision {
    int64_t p = 1, g = 0, immrun = 100;
    double f = 0.0, nmax = 0.0;
    bool timed = false;
    double t0 = 0.0;
  };
  // The split: the GPU threads and CPU tasks that take part, the GPU
  // rectangle with the leftover block and its pieces, and the CPU rectangle
  // of MC x NC, RANGE = (first row, last row, first column, last column).
  struct Split {
    int64_t g, p;
    GpuSplit sp;
    GpuPieces pieces;
    int64_t mc, nc;
    int64_t range[4];
  };
  // The deal of the CPU rectangle: the plan the tasks read, Q pieces for
  // tasks 1..FIRST-1 and Q + 1 from task FIRST on, P tasks.
  struct Deal {
    TaskPlan plan;
    int64_t q, first, p;
  };
  // What the call holds until it returns: the words its posted tasks read by
  // address until it waits for them (zyk__sync_, zyk__gpusyn_), A conjugated
  // for the tasks and the GPU parameters it lends.
  struct Held {
    // What the call leaves for the next call and the reports: the
    // percentage of its decision (ZYKDAT.IMMRUN), the tile side it handed
    // its tasks (ZYKDAT.NEQTIL, when it split C) and square tiles again.
    driver::Published published{dat::IMMRUN, driver::SquareTiles::always};
    std::optional<driver::ConjugatedColumns> conjugated;
    // The GPU routines read their chunk width in ICHUNK and the piece width
    // in NEQGPU: both hold the call's values while its GPU tasks run, and
    // are given back after them. Only a call with no tasks running reaches
    // the GPUs, so no other multiply runs meanwhile.
    std::optional<BorrowedParam> ichunk, neqgpu;
    // The CPU tasks' record, the GPU tasks' share pair and rectangle.
    TaskCall<T> posted{};
    int64_t gpu_q = 1, gpu_first = 1, gpu_range[6] = {};
  };

  static MultiplyPlan call_plan(MultiplySettings s);
  bool shares_a() const;
  bool refuse_scalars() const;
  Decision decide() const;
  bool single_call_wanted(const Decision& d) const;
  void single_call(const Decision& d) const;
  Split split(const Decision& d, Held& held) const;
  void gpu_tasks(const Split& s, Held& held) const;
  int64_t cpu_tasks(const Split& s, Held& held) const;
  Deal deal_tiles(const TileSide& ts, const Split& s) const;
  void leftover(const Split& s) const;
  void finish(const Decision& d, const Split& s, int64_t p) const;
  void report() const;

  // The arguments.
  const int64_t ita_, itb_, m_, n_, k_;
  const T alpha_, beta_;
  const T* const a_;
  const T* const b_;
  T* const c_;
  const int64_t lda_, ldb_, ldc_;
  const char trc_;
  // The plan of the call.
  const MultiplyPlan plan_;
  // The facts of the call.
  const char la0_, lb_;    // the BLAS letters of the codes
  const int64_t code_;     // the update code of (ALPHA, BETA)
  const bool exact_;       // (ALPHA, BETA) are those of the update code
  const bool block_operand_;
  const int64_t node_;     // the caller's node and scratch slice
  const Scratch own_;
  const bool conj_a_;      // A conjugated in place for the split
  const bool force_single_;
  const bool strip_form_;  // the column-strip task, not the tile task
  const bool ij_ok_;
  const int64_t ichunk_;   // ICHUNK of the plan, at least 1
  const bool winograd_;    // Winograd-Strassen products wanted
  const int64_t ita_task_;  // the code of A for the tasks
  const char la_;           // and its letter
};

template <class T>
Multiply<T>::Multiply(int64_t ita, int64_t itb, int64_t m, int64_t n, int64_t k, T alpha,
                      const T* a, int64_t lda, const T* b, int64_t ldb, T beta, T* c, int64_t ldc,
                      char trc, const MultiplySettings& given)
    : ita_(ita), itb_(itb), m_(m), n_(n), k_(k), alpha_(alpha), beta_(beta), a_(a), b_(b), c_(c),
      lda_(lda), ldb_(ldb), ldc_(ldc), trc_(trc), plan_(call_plan(given)),
      la0_(op_letter(ita)), lb_(op_letter(itb)), code_(update_code(alpha, beta)),
      exact_(code_scale<T>(code_).alpha == alpha && code_scale<T>(code_).beta == beta),
      block_operand_((ita & opcode::N_BLKUPD) != 0 || (itb & opcode::N_BLKUPD) != 0 ||
                     trc == 'f' || trc == 'l'),
      node_(zyk__mynode_()), own_(task_scratch(node_)),
      conj_a_(driver::conjugated_operand<T>(ita)), force_single_(!exact_ || shares_a()),
      strip_form_((plan_.ialgor & kIalgorWinograd) != 0 || block_operand_ || trc == 'u'),
      ij_ok_(plan_.ijstep == 1 || plan_.ijstep == ipar(P::NEQBIO)),
      ichunk_(std::max<int64_t>(plan_.ichunk, 1)),
      winograd_(m > ipar(P::MINDIM) && n > ipar(P::MINDIM) && k > ipar(P::MINDIM) &&
                (plan_.ialgor & kIalgorWinograd) != 0),
      ita_task_(conj_a_ ? opcode::N : ita), la_(conj_a_ ? 'N' : la0_) {}

// The settings of the call as it adjusts them for its own work: ICHUNK
// NCORES (NCORES div 2 for complex data) when 0, MMGLUE 0 for a call with
// IALGOR set.
template <class T>
MultiplyPlan Multiply<T>::call_plan(MultiplySettings s) {
  if (s.ichunk == 0) s.ichunk = ipar(P::NCORES) / K::ichunk_div;
  if (s.ialgor != 0) s.mmglue = 0;
  return s;
}

// The split conjugates A in place: not when the product also reads A's
// memory as B or writes it as C.
template <class T>
bool Multiply<T>::shares_a() const {
  return conj_a_ && (overlap(a_, m_, k_, lda_, b_, itb_ == opcode::N ? k_ : n_,
                             itb_ == opcode::N ? n_ : k_, ldb_) ||
                     overlap(a_, m_, k_, lda_, static_cast<const T*>(c_), m_, n_, ldc_));
}

template <class T>
void Multiply<T>::run() {
  Held held;
  if (refuse_scalars()) return;
  const Decision d = decide();
  held.published.decision = d.immrun;
  if constexpr (std::is_same_v<T, cplx>) {
    if ((plan_.ialgor & kIalgor3M) != 0) {
      zyk__cs3m_(&ita_, &la0_, &itb_, &lb_, &m_, &n_, &k_, &alpha_, a_, &lda_, b_, &ldb_, &beta_,
                 c_, &ldc_, &trc_);
      report();
      return;
    }
  }
  if (single_call_wanted(d)) {
    single_call(d);
    report();
    return;
  }
  const Split s = split(d, held);
  gpu_tasks(s, held);
  const int64_t p = s.p >= 1 ? cpu_tasks(s, held) : s.p;
  leftover(s);
  finish(d, s, p);
  held.conjugated.reset();
  report();
}

// Scalars the update code cannot carry reach no task: one call forms the
// product, which cannot read the block-update layout. True when refused.
template <class T>
bool Multiply<T>::refuse_scalars() const {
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
typename Multiply<T>::Decision Multiply<T>::decide() const {
  Decision d;
  const bool tasks_running = load_relaxed(zykdat_[dat::CPTASKS]) > 0;
  d.p = tasks_running ? 1 : std::max<int64_t>(ipar(P::MAXCPU), 1);
  d.g = std::min<int64_t>(ipar(P::MAXGPU), 16);
  const int64_t immpct = ipar(P::IMMPCT);
  // Scalars the update code cannot carry go to the GPUs only as one whole
  // product on GPU 1 (IMMPCT 0), which takes them as they are; the GPU
  // multiply has no conjugate-without-transpose of A.
  bool eligible = !(force_single_ && conj_a_) && (!force_single_ || immpct == 0) &&
                  (ipar(P::GPUFL) & kGpuflOff) == 0 && !strip_form_ && !tasks_running &&
                  d.g > 0 && immpct != 100 && ij_ok_;
  if (eligible) {
    if (immpct != 0) {
      const driver::Share share =
          driver::request_share(kMultiplyKind, immpct, double(m_) * double(n_) * double(k_));
      d.immrun = share.pct;
      d.f = share.cpu;
      eligible = d.immrun < 100;
    } else {
      d.immrun = 0;
    }
  }
  if (!eligible) {
    d.immrun = 100;
    d.g = 0;
  } else {
    const double mem_words = double(ipar(P::MEMGPU)) / double(sizeof(T));
    d.nmax = std::trunc(std::sqrt(mem_words + 4.0 * double(ichunk_) * double(ichunk_)) -
                        2.0 * double(ichunk_));
    if (d.immrun > 0) {
      d.timed = true;
      d.t0 = driver::start_clock();
    }
  }
  return d;
}

// One call, which reads every operand in the ordinary layout: a call with a
// block-update operand or result goes to the tasks (one task when P = 1).
// The GPU multiply has no conjugate-without-transpose: a complex A with
// code 3 or 19 takes the split, which conjugates A in place for the call.
template <class T>
bool Multiply<T>::single_call_wanted(const Decision& d) const {
  return force_single_ ||
         (ij_ok_ && !block_operand_ &&
          ((d.p == 1 && d.g == 0) ||
           (d.g == 1 && d.immrun == 0 && !conj_a_ && double(ipar(P::NEQBIO)) <= d.nmax)));
}

template <class T>
void Multiply<T>::single_call(const Decision& d) const {
  if (winograd_) {
    winograd_gemm(la0_, lb_, m_, n_, k_, alpha_, a_, lda_, b_, ldb_, beta_, c_, ldc_, own_);
  } else if (d.g != 0) {
    const BorrowedParam lent(P::ICHUNK, plan_.ichunk);
    const int64_t gpu = 1, nargs = 13;
    gpu_entries.gpupar(&gpu, &nargs, K::gpu_one(), &ita_, &itb_, &m_, &n_, &k_, words(&alpha_),
                       words(a_), &lda_, words(b_), &ldb_, words(&beta_), words(c_), &ldc_);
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
typename Multiply<T>::Split Multiply<T>::split(const Decision& d, Held& held) const {
  if constexpr (std::is_same_v<T, cplx>) {
    if (conj_a_) held.conjugated.emplace(const_cast<T*>(a_), lda_, m_, k_, true);
  }
  constexpr GpuSplit none{0, 0, 1, 1, 0, 0, 1, 1};
  Split s{d.g, d.p, none, {0, 0}, 0, 0, {}};
  if (d.immrun == 100 || (ipar(P::GPUFL) & kGpuflOff) != 0 || !ij_ok_ || d.g == 0) {
    s.g = 0;
  } else if (d.immrun == 0) {
    s.sp = {m_, n_, m_ + 1, n_ + 1, 0, 0, 1, 1};
    s.p = 0;
  } else {
    s.sp = measured_split(m_, n_, itb_, trc_, d.f, ipar(P::MNKRND), d.g);
  }
  if (s.g > 0 && (s.sp.mg <= 0 || s.sp.ng <= 0)) {
    s.g = 0;
    s.sp = none;
  }
  if (s.g > 0) {
    s.pieces = gpu_pieces(s.sp.mg, s.sp.ng, s.g, ichunk_, ipar(P::MNKRND));
    if (s.pieces.cols < 1) {
      s.g = 0;
      s.sp = none;
    } else {
      held.ichunk.emplace(P::ICHUNK, plan_.ichunk);
      held.neqgpu.emplace(P::NEQGPU, s.pieces.cols);
    }
  }
  s.mc = std::max<int64_t>(m_ - s.sp.ic1 + 1, 0);
  s.nc = std::max<int64_t>(n_ - s.sp.jc1 + 1, 0);
  if (s.mc < 1 || s.nc < 1) s.p = 0;
  s.range[0] = s.sp.ic1;
  s.range[1] = m_;
  s.range[2] = s.sp.jc1;
  s.range[3] = n_;
  return s;
}

// GPU tasks: task g takes the g-th piece.
template <class T>
void Multiply<T>::gpu_tasks(const Split& s, Held& held) const {
  const int64_t range[6] = {1, s.sp.mg, 1, s.sp.ng, s.pieces.rows, s.pieces.cols};
  std::copy(range, range + 6, held.gpu_range);
  held.gpu_first = s.g + 1;
  const int64_t sixteen = 16;
  for (int64_t gi = 1; gi <= s.g; ++gi) {
    gpu_entries.gpupar(&gi, &sixteen, K::gpu_share(), &held.gpu_q, &held.gpu_first,
                       held.gpu_range, &ita_task_, &itb_, &trc_, &m_, &n_, &k_, &code_, words(a_),
                       &lda_, words(b_), &ldb_, words(c_), &ldc_);
    gpu_entries.gpurun();
  }
}

// CPU tasks over tiles (or strips) of the CPU rectangle; the caller is
// task 1 whichever thread it is, on its own scratch slice. The tasks
// posted.
template <class T>
int64_t Multiply<T>::cpu_tasks(const Split& s, Held& held) const {
  // A block-update operand or result is laid out in panels of NEQBLK rows,
  // which the strip task reads by the tile side: that side stays, neither
  // coarsened nor merged.
  const TileSide ts =
      coarsen_tiles(s.mc, s.nc, s.p, plan_.neqblk, plan_.ijstep, plan_.ialgor,
                    block_operand_ ? 0 : plan_.mmglue, ipar(P::NEQBHI), ipar(P::NPNODE));
  const Deal deal = deal_tiles(ts, s);
  held.published.tile_side = deal.plan.side;
  if (ipar(P::LOGTIM) >= 3) count_multiply(s.mc, s.nc, k_, ts.side);
  driver::dashboard_start();
  held.posted = {deal.plan, deal.q, deal.first, s.range, ita_task_, itb_, trc_, m_, n_,
                 k_,        code_,  a_,         lda_,    b_,        ldb_, c_,   ldc_};
  driver::multiply_tasks(strip_form_, deal.p, held.posted, node_);
  return deal.p;
}

// The tasks' shares of the tiles of side TS.side: an even grid, merged
// squares for Winograd-Strassen, or the square tiles that meet TRC.
template <class T>
typename Multiply<T>::Deal Multiply<T>::deal_tiles(const TileSide& ts, const Split& s) const {
  // Square tiles that leave some tasks a tile more than the others give
  // way to as many tiles of a rectangular grid as every task can take
  // (the whole of C only; the three-product complex multiply sizes its
  // scratch by the square tile).
  const bool scratch_sized = std::is_same_v<T, cplx> && (plan_.ialgor & kIalgorThreeProducts) != 0;
  const TileGrid even = ts.rest != 0 && !strip_form_ && trc_ == 'F' && !scratch_sized
                            ? even_tiles(s.mc, s.nc, s.p, ts.per_task)
                            : TileGrid{};
  Deal deal{{ts.side, 0, plan_.ialgor}, ts.per_task, 1, s.p};
  if (even.rows > 0) {
    deal.plan.side = even.rows;
    deal.plan.cols = even.cols;
    deal.plan.ialgor &= ~kIalgorWinograd;
    deal.first = s.p + 1;
  } else if (ts.rest == 0 && winograd_) {
    // Power-of-two squares of tiles, one Winograd-Strassen product each
    // (single tiles over block-update panels, whose side is fixed).
    const int64_t t = block_operand_ ? 1 : merge_factor(deal.q, ts.rows, ts.cols);
    deal.plan.side = ts.side * t;
    deal.q /= t * t;
    deal.first = s.p + 1;
  } else {
    deal.plan.ialgor &= ~kIalgorWinograd;
    // Only the pieces meeting the triangle TRC asks for are dealt: the
    // tasks number those alone, so a deal of all tiles would leave the last
    // tasks without work.
    int64_t pieces = 0;
    if (strip_form_) {
      pieces = strip_pieces(trc_, itb_, m_, n_, ts.side);
    } else {
      for_each_tile({1, -1}, s.range, ts.side, ts.side, trc_,
                    [&](int64_t, int64_t, int64_t, int64_t) { ++pieces; });
    }
    const driver::PieceDeal pd = driver::deal_pieces(pieces, s.p);
    deal.q = pd.q;
    deal.first = pd.first;
    deal.p = std::max<int64_t>(pd.tasks, 1);
  }
  return deal;
}

// The leftover block with the caller's scalars.
template <class T>
void Multiply<T>::leftover(const Split& s) const {
  const GpuSplit& sp = s.sp;
  if (sp.lr < 1 || sp.lc < 1) return;
  const T* a1 = a_ + (ita_task_ == opcode::N ? sp.li - 1 : (sp.li - 1) * lda_);
  const T* b1 = b_ + (itb_ == opcode::N ? (sp.lj - 1) * ldb_ : sp.lj - 1);
  one_product(la_, lb_, sp.lr, sp.lc, k_, alpha_, a1, lda_, b1, ldb_, beta_,
              c_ + (sp.li - 1) + (sp.lj - 1) * ldc_, ldc_, own_);
}

// The wait for the P tasks, the dashboard's count and the times of the
// split.
template <class T>
void Multiply<T>::finish(const Decision& d, const Split& s, int64_t p) const {
  if (p >= 2) zyk__sync_();
  if (p >= 1)
    driver::dashboard_end(K::flops * double(k_) *
                          (double(s.mc) * double(s.nc) + double(s.sp.lr) * double(s.sp.lc)));
  driver::close_split(kMultiplyKind, d.timed, s.g >= 1, p >= 1, d.t0, d.immrun);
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
