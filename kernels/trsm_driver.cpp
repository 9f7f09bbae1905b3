// The parallel triangular solve driver, its user hooks.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <type_traits>

#include "exec/observers/dashboard_hooks.hpp"
#include "exec/borrowed_param.hpp"
#include "exec/calls/stack.hpp"
#include "exec/calls/timers.hpp"
#include "exec/host/user_routines.hpp"
#include "exec/text/text.hpp"
#include "exec/threads/dispatch.hpp"
#include "exec/threads/progress.hpp"
#include "exec/threads/threads.hpp"
#include "exec/observers/gpu_entries.hpp"
#include "kernels/blas.hpp"
#include "kernels/cpu_share.hpp"
#include "kernels/driver_steps.hpp"
#include "kernels/triangular.hpp"
#include "exec/calls/opcount.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk {
namespace {

constexpr int64_t kGpuflNoSolve = 2;  // GPUFL value: GPUs kept out of the solve
constexpr int64_t kMmglueSolve = 4;   // MMGLUE value: the registered user solve
constexpr int64_t kSolveKind = 2;     // share kind of the triangular solve

template <class T>
struct Kind;
template <>
struct Kind<double> {
  static constexpr int id = rid::rstrsm, hook = rid::rsutr1;
  static constexpr double flops = 1.0;
  static constexpr int64_t chunk_div = 1, word_bytes = 8;
  static constexpr auto task = zyk__rstrss_;
  static zyk_gpu_task_t gpu_task() { return gpu_entries.rscutrs; }
};
template <>
struct Kind<cplx> {
  static constexpr int id = rid::cstrsm, hook = rid::csutr1;
  static constexpr double flops = 4.0;
  static constexpr int64_t chunk_div = 2, word_bytes = 16;
  static constexpr auto task = zyk__cstrss_;
  static zyk_gpu_task_t gpu_task() { return gpu_entries.cscutrs; }
};

// One call's posted strip tasks: the strip width and the task arguments, in
// the driver's frame; task t takes its right-hand sides from its node.
template <class T>
struct SolveCall {
  int64_t width, per_task, first, iside, iuplo, code, idiag, m, n;
  const T* a;
  int64_t lda;
  T* b;
  int64_t ldb;
};
template <class T>
void posted_strip_solve(const SolveCall<T>* w) {
  const int64_t node = zyk__mynode_();
  strip_solve<T>(w->width, node, node, w->per_task, w->first, w->iside, w->iuplo, w->code,
                 w->idiag, w->m, w->n, w->a, w->lda, w->b, w->ldb);
}

char letter(void (*decode)(const int64_t*, char*, const int64_t*), int64_t code) {
  const int64_t no_nul = 0;
  char ch = ' ';
  decode(&code, &ch, &no_nul);
  return ch;
}

void user_solve(const char* s, const char* u, const char* t, const char* d, const int64_t* m,
                const int64_t* n, const double* alpha, const double* a, const int64_t* lda,
                double* b, const int64_t* ldb) {
  zyk__rsutr1_(s, u, t, d, m, n, alpha, a, lda, b, ldb);
}
void user_solve(const char* s, const char* u, const char* t, const char* d, const int64_t* m,
                const int64_t* n, const cplx* alpha, const cplx* a, const int64_t* lda, cplx* b,
                const int64_t* ldb) {
  zyk__csutr1_(s, u, t, d, m, n, alpha, a, lda, b, ldb);
}

// The plain operation code the tasks take: a real operand has no
// conjugation (2 is 1, 10 is 9, 3 and 19 are 0); a complex 3 or 19 is 0
// once the driver conjugated the triangle.
int64_t task_code(int64_t ita, bool complex) {
  if (ita == opcode::CN || ita == opcode::CN_SCRATCH) return opcode::N;
  if (!complex && (ita & 7) == opcode::C) return ita - 1;
  return ita;
}

// One call of the parallel triangular solve: its arguments, what is fixed
// for the call and the steps of the algorithm, each a method that hands the
// next what it needs.
template <class T>
class Solve {
 public:
  using K = Kind<T>;
  Solve(int64_t iside, int64_t iuplo, int64_t ita, int64_t idiag, int64_t m, int64_t n, T alpha,
        const T* a, int64_t lda, T* b, int64_t ldb);
  void run();

 private:
  // The BLAS letters of the call's codes.
  struct Letters {
    char side, uplo, trans, diag;
  };
  // The GPU decision: the GPU threads taking part, the CPU percentage and
  // fraction F, the GPU solve's largest order H, and the clock of a
  // measured split.
  struct Decision {
    int64_t g = 0, pct = 100;
    double f = 1.0, h = 0.0;
    bool measured = false;
    double t0 = 0.0;
  };
  // The right-hand sides 1..C the CPU takes (the GPUs the other count - C),
  // every one in strips (STRIP_ALL), the GPU alone (DIRECT).
  struct Split {
    int64_t c;
    bool strip_all, direct;
  };
  // The CPU tasks posted and the strip width they solve by.
  struct Strips {
    int64_t tasks = 0, width = 0;
  };
  // What the call holds until it returns: the words its posted tasks read
  // by address until it waits for them, the conjugated triangle and the GPU
  // parameters it lends.
  struct Held {
    driver::Published published{dat::ITRRUN, driver::SquareTiles::never};
    std::optional<driver::ConjugatedColumns> conjugated;
    // The GPU solve reads its chunk width in ITRCHK and ICHUNK: both hold
    // the call's width while its GPU tasks run, and are given back after
    // them. Only a call with no tasks running reaches the GPUs, so no other
    // solve runs meanwhile.
    std::optional<BorrowedParam> itrchk, ichunk;
    SolveCall<T> posted{};
  };

  Letters checks() const;
  Decision decide() const;
  bool direct_road(const Decision& d) const;
  void one_call(const Letters& l) const;
  void scale_b() const;
  Split split(const Decision& d, bool direct) const;
  int64_t gpu_tasks(const Decision& d, const Split& s, Held& held) const;
  Strips cpu_tasks(const Split& s, Held& held) const;
  void finish(const Decision& d, const Split& s, const Strips& st, int64_t gpu) const;
  void report() const;

  // The arguments.
  const int64_t iside_, iuplo_, ita_, idiag_, m_, n_;
  const T alpha_;
  const T* const a_;
  const int64_t lda_;
  T* const b_;
  const int64_t ldb_;
  // The facts of the call.
  const int64_t itrchk_;  // the chunk width of the GPU solve
  const bool tasks_running_;
  const int64_t p_;  // the CPU tasks
  const int64_t ijstep_, neqbio_, neqblk_;
  const bool ij_ok_, panels_;
  const int64_t count_, order_;  // right-hand sides, order of the triangle
  const int64_t code_;           // the plain operation code of the tasks
};

template <class T>
Solve<T>::Solve(int64_t iside, int64_t iuplo, int64_t ita, int64_t idiag, int64_t m, int64_t n,
                T alpha, const T* a, int64_t lda, T* b, int64_t ldb)
    : iside_(iside), iuplo_(iuplo), ita_(ita), idiag_(idiag), m_(m), n_(n), alpha_(alpha), a_(a),
      lda_(lda), b_(b), ldb_(ldb),
      // ITRCHK, or NCORES (complex: NCORES div 2) when it is 0. It travels
      // with the call; only the GPU tasks are lent it in the parameter
      // words they read.
      itrchk_(ipar(P::ITRCHK) != 0 ? ipar(P::ITRCHK) : ipar(P::NCORES) / K::chunk_div),
      tasks_running_(load_relaxed(zykdat_[dat::CPTASKS]) > 0),
      p_(tasks_running_ ? 1 : std::max<int64_t>(ipar(P::MAXCPU), 1)),
      ijstep_(ipar(P::IJSTEP)), neqbio_(ipar(P::NEQBIO)), neqblk_(ipar(P::NEQBLK)),
      ij_ok_(ijstep_ == 1 || ijstep_ == neqbio_), panels_((ita & opcode::N_BLKUPD) != 0),
      count_(iside == 1 ? m : n), order_(iside == 1 ? n : m),
      code_(task_code(ita, std::is_same_v<T, cplx>)) {}

template <class T>
void Solve<T>::run() {
  Held held;
  const Letters letters = checks();
  const Decision d = decide();
  held.published.decision = d.pct;
  if constexpr (std::is_same_v<T, cplx>) {
    if (driver::conjugated_operand<T>(ita_))
      held.conjugated.emplace(const_cast<cplx*>(a_), lda_, order_, order_, ita_ == opcode::CN,
                              iuplo_ == 1 ? driver::Stored::upper : driver::Stored::lower);
  }
  const bool direct = direct_road(d);
  if (direct && d.g == 0) {
    one_call(letters);
    report();
    return;
  }
  scale_b();
  const Split s = split(d, direct);
  const int64_t gpu = gpu_tasks(d, s, held);
  const Strips st = s.c >= 1 ? cpu_tasks(s, held) : Strips{};
  held.published.tile_side = st.width;
  finish(d, s, st, gpu);
  report();
}

// The letters (the decoders end the run on an illegal code).
template <class T>
typename Solve<T>::Letters Solve<T>::checks() const {
  Letters l{};
  l.side = letter(zyk__cside_, iside_);
  l.uplo = letter(zyk__cuplo_, iuplo_);
  op_letter(ita_);  // an operation code outside the table ends the run
  l.diag = idiag_ == 2 ? ' ' : letter(zyk__cdiag_, idiag_);
  l.trans = op_letter(code_);
  return l;
}

// The GPU decision and the CPU fraction F. The GPU solve takes ordinary
// operands with the codes cuBLAS knows (0-2, a complex 3 or 19 once the
// triangle is conjugated) and a stored diagonal; the block-update layout,
// the real 3 and 19 and a diagonal of reciprocals stay on the CPU.
template <class T>
typename Solve<T>::Decision Solve<T>::decide() const {
  Decision d;
  // Only running GPU threads take GPU tasks: a slot without one would run
  // the task on the caller, which the GPU solve refuses.
  d.g = std::clamp<int64_t>(std::min(ipar(P::MAXGPU), zykdat_[dat::GPRUN]), 0, 16);
  const bool real_conj =
      std::is_same_v<T, double> && (ita_ == opcode::CN || ita_ == opcode::CN_SCRATCH);
  if ((ipar(P::GPUFL) & kGpuflNoSolve) != 0 || tasks_running_ || d.g == 0 ||
      ipar(P::ITRPCT) == 100 || !ij_ok_ || panels_ || real_conj || idiag_ == 2) {
    d.pct = 100;
    d.g = 0;
  } else if (ipar(P::ITRPCT) == 0) {
    d.pct = 0;
    d.f = 0.0;
  } else {
    const driver::Share share =
        driver::request_share(kSolveKind, ipar(P::ITRPCT), double(m_) * double(n_));
    d.pct = share.pct;
    d.f = share.cpu;
    if (d.pct > 99) {
      d.pct = 100;
      d.g = 0;
    }
  }
  d.measured = d.g > 0 && d.pct >= 1;
  if (d.g > 0) {
    const double chk = double(itrchk_);
    d.h = std::trunc(std::sqrt(chk * chk + double(ipar(P::MEMGPU)) / double(K::word_bytes)) - chk);
    if (d.measured) d.t0 = driver::start_clock();
  }
  return d;
}

// The direct road: the whole solve in one call, with the caller's ALPHA.
template <class T>
bool Solve<T>::direct_road(const Decision& d) const {
  return idiag_ != 2 && ij_ok_ && !panels_ &&
         ((d.g == 1 && d.pct == 0 && d.h >= double(neqbio_)) || (p_ == 1 && d.g == 0));
}

template <class T>
void Solve<T>::one_call(const Letters& l) const {
  if ((ipar(P::MMGLUE) & kMmglueSolve) != 0) {
    user_solve(&l.side, &l.uplo, &l.trans, &l.diag, &m_, &n_, &alpha_, a_, &lda_, b_, &ldb_);
  } else {
    blas::trsm(l.side, l.uplo, l.trans, l.diag, m_, n_, alpha_, a_, lda_, b_, ldb_);
  }
}

// Every other road solves without a scale: B := ALPHA*B first (on the
// right side with a block-update code B lies in row panels of NEQBLK).
template <class T>
void Solve<T>::scale_b() const {
  if (alpha_ == T(1) || m_ < 1 || n_ < 1) return;
  // The loop reads copies of the members: ALPHA has B's type, and the
  // compiler would otherwise load it again after every store to B.
  const T alpha = alpha_;
  T* const b = b_;
  const int64_t m = m_, n = n_, ldb = ldb_, nb = neqblk_;
  const bool b_panels = panels_ && iside_ == 1 && nb >= 1;
  for (int64_t j = 0; j < n; ++j)
    for (int64_t i = 0; i < m; ++i) {
      T& x = b_panels ? b[(i / nb) * nb * ldb + j * nb + i % nb] : b[i + j * ldb];
      x = alpha == T(0) ? T(0) : alpha * x;
    }
}

// The CPU takes right-hand sides 1..C, the GPUs the other count - C.
template <class T>
typename Solve<T>::Split Solve<T>::split(const Decision& d, bool direct) const {
  Split s{count_, idiag_ == 2 || neqblk_ == ijstep_ || d.g == 0, direct};
  if (direct) {
    s.c = 0;  // the GPU alone
    s.strip_all = false;
  } else if (!s.strip_all) {
    s.c = std::min(count_, static_cast<int64_t>(std::trunc(d.f * double(count_))));
    if (s.c > 0 && s.c <= p_) s.c = count_;
  }
  return s;
}

// GPU tasks over the other right-hand sides, WG each; the number posted.
template <class T>
int64_t Solve<T>::gpu_tasks(const Decision& d, const Split& s, Held& held) const {
  const int64_t rest = count_ - s.c;
  if (s.strip_all || d.g < 1 || rest < 1) return 0;
  const int64_t wg = s.direct ? count_ : (rest + d.g - 1) / d.g;
  const int64_t tasks = s.direct ? 1 : (rest + wg - 1) / wg;
  held.itrchk.emplace(P::ITRCHK, itrchk_);
  held.ichunk.emplace(P::ICHUNK, itrchk_);
  zykargs_[args::TRS_LDA] = lda_;
  zykargs_[args::TRS_LDB] = ldb_;
  zykargs_[args::TRS_GPU_W] = wg;
  zykargs_[args::TRS_GPU_M] = iside_ == 1 ? rest : m_;
  zykargs_[args::TRS_GPU_N] = iside_ == 1 ? n_ : rest;
  T* bg = iside_ == 1 ? b_ + s.c : b_ + s.c * ldb_;
  const int64_t eleven = 11;
  for (int64_t gi = 1; gi <= tasks; ++gi)
    gpu_entries.gpupar(&gi, &eleven, K::gpu_task(), &zykargs_[args::TRS_GPU_W], &iside_, &iuplo_,
                       &code_, &idiag_, &zykargs_[args::TRS_GPU_M], &zykargs_[args::TRS_GPU_N],
                       a_, &zykargs_[args::TRS_LDA], bg, &zykargs_[args::TRS_LDB]);
  gpu_entries.gpurun();
  return tasks;
}

// The strip road over the CPU's C right-hand sides: strips of NEQBLK when
// the blocks are stored NEQBLK wide (IJSTEP = NEQBLK, or a block-update
// code), else one strip per task. The caller is task 1, on its own scratch
// slice.
template <class T>
typename Solve<T>::Strips Solve<T>::cpu_tasks(const Split& s, Held& held) const {
  const int64_t c = s.c;
  const int64_t w = neqblk_ >= 1 && (neqblk_ == ijstep_ || panels_) ? neqblk_ : (c + p_ - 1) / p_;
  const driver::PieceDeal deal = driver::deal_pieces((c + w - 1) / w, p_);
  const Strips st{deal.tasks, w};
  held.posted = {w,     deal.q * w, deal.first, iside_, iuplo_, code_, idiag_, iside_ == 1 ? c : m_,
                 iside_ == 1 ? n_ : c, a_, lda_, b_, ldb_};
  driver::dashboard_start();
  driver::post_tasks(st.tasks, &posted_strip_solve<T>, &held.posted);
  const SolveCall<T>& w1 = held.posted;
  strip_solve<T>(w, 0, zyk__mynode_(), w1.per_task, w1.first, iside_, iuplo_, code_, idiag_, w1.m,
                 w1.n, a_, lda_, b_, ldb_);
  return st;
}

// The wait for the tasks, the dashboard's count and the times of the split.
template <class T>
void Solve<T>::finish(const Decision& d, const Split& s, const Strips& st, int64_t gpu) const {
  if (s.c >= 1) {
    if (st.tasks >= 2) zyk__sync_();
    driver::dashboard_end(K::flops * double(order_) * double(order_ + 1) * double(s.c));
  }
  driver::close_split(kSolveKind, d.measured, gpu >= 1, s.c >= 1, d.t0, d.pct);
}

template <class T>
void Solve<T>::report() const {
  driver::report_ops(K::flops * double(count_) * double(order_) * double(order_ + 1), K::id);
}

}  // namespace

template <class T>
void parallel_trsm(int64_t iside, int64_t iuplo, int64_t ita, int64_t idiag, int64_t m,
                   int64_t n, T alpha, const T* a, int64_t lda, T* b, int64_t ldb) {
  InternalCall call(Kind<T>::id);
  Solve<T>(iside, iuplo, ita, idiag, m, n, alpha, a, lda, b, ldb).run();
}

namespace {

template <class T>
void solve_hook(int id, const char* s, const char* u, const char* t, const char* d,
                const int64_t* m, const int64_t* n, const T* alpha, const T* a, const int64_t* lda,
                T* b, const int64_t* ldb) {
  UserCall call(id);
  if (zyktst_[tst::SOURCE] != 0) {
    blas::trsm(*s, *u, *t, *d, *m, *n, *alpha, a, *lda, b, *ldb);
  } else {
    const int64_t rid = id;
    zyk__zykusr_(&rid, s, u, t, d, m, n, alpha, a, lda, b, ldb);
  }
  if (ipar(P::LOGTIM) >= 3) {
    const bool left = *s == 'L' || *s == 'l';
    const double order = double(left ? *m : *n), rhs = double(left ? *n : *m);
    const double ops = Kind<T>::flops * rhs * order * (order + 1.0);
    const int64_t rid = id;
    zyk__prt37_(&ops, &rid);
  }
}

}  // namespace
}  // namespace zyk

using zyk::cplx;

extern "C" {

void zyk__rstrsm_(const int64_t* iside, const int64_t* iuplo, const int64_t* itransa,
                  const int64_t* idiag, const int64_t* m, const int64_t* n, const double* alpha,
                  const double* a, const int64_t* lda, double* b, const int64_t* ldb) {
  zyk::parallel_trsm<double>(*iside, *iuplo, *itransa, *idiag, *m, *n, *alpha, a, *lda, b, *ldb);
}

void zyk__cstrsm_(const int64_t* iside, const int64_t* iuplo, const int64_t* itransa,
                  const int64_t* idiag, const int64_t* m, const int64_t* n, const cplx* alpha,
                  const cplx* a, const int64_t* lda, cplx* b, const int64_t* ldb) {
  zyk::parallel_trsm<cplx>(*iside, *iuplo, *itransa, *idiag, *m, *n, *alpha, a, *lda, b, *ldb);
}

void zyk__rsutr1_(const char* side, const char* uplo, const char* transa, const char* diag,
                  const int64_t* m, const int64_t* n, const double* alpha, const double* a,
                  const int64_t* lda, double* b, const int64_t* ldb, size_t, size_t, size_t,
                  size_t) {
  zyk::solve_hook<double>(zyk::rid::rsutr1, side, uplo, transa, diag, m, n, alpha, a, lda, b, ldb);
}

void zyk__csutr1_(const char* side, const char* uplo, const char* transa, const char* diag,
                  const int64_t* m, const int64_t* n, const cplx* alpha, const cplx* a,
                  const int64_t* lda, cplx* b, const int64_t* ldb, size_t, size_t, size_t, size_t) {
  zyk::solve_hook<cplx>(zyk::rid::csutr1, side, uplo, transa, diag, m, n, alpha, a, lda, b, ldb);
}

}  // extern "C"
