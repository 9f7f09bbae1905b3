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

// What a call leaves for the next call and the reports, written once when it
// returns: the percentage of its decision (ZYKDAT.ITRRUN) and the strip width
// of its CPU tasks (ZYKDAT.NEQTIL, when the strip road ran). Another task may
// be returning from a solve of its own at the same moment: the words are
// stored atomically.
class Published {
 public:
  Published() = default;
  ~Published() {
    shared_word(zykdat_[dat::ITRRUN]).store(decision, std::memory_order_relaxed);
    if (strip_width > 0)
      shared_word(zykdat_[dat::NEQTIL]).store(strip_width, std::memory_order_relaxed);
  }
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;
  int64_t decision = 100, strip_width = 0;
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

// The entries of the triangle of order N conjugated in place (the stored
// triangle only: nothing past it is touched), and back at the end unless
// the caller lent A as scratch.
class ConjugatedTriangle {
 public:
  ConjugatedTriangle(cplx* a, int64_t lda, int64_t n, bool upper, bool restore)
      : a_(a), lda_(lda), n_(n), upper_(upper), restore_(restore) {
    flip();
  }
  ~ConjugatedTriangle() {
    if (restore_) flip();
  }
  ConjugatedTriangle(const ConjugatedTriangle&) = delete;
  ConjugatedTriangle& operator=(const ConjugatedTriangle&) = delete;

 private:
  void flip() {
    const int64_t one = 1;
    for (int64_t j = 0; j < n_; ++j) {
      const int64_t i0 = upper_ ? 0 : j, len = upper_ ? j + 1 : n_ - j;
      cplx* col = a_ + i0 + j * lda_;
      cvconj_(col, &one, col, &one, &len);
    }
  }
  cplx* a_;
  int64_t lda_, n_;
  bool upper_, restore_;
};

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

template <class F>
zyk_task_t task_routine(F* f) {
  return reinterpret_cast<zyk_task_t>(f);
}

// The plain operation code the tasks take: a real operand has no
// conjugation (2 is 1, 10 is 9, 3 and 19 are 0); a complex 3 or 19 is 0
// once the driver conjugated the triangle.
int64_t task_code(int64_t ita, bool complex) {
  if (ita == opcode::CN || ita == opcode::CN_SCRATCH) return opcode::N;
  if (!complex && (ita & 7) == opcode::C) return ita - 1;
  return ita;
}

}  // namespace

template <class T>
void parallel_trsm(int64_t iside, int64_t iuplo, int64_t ita, int64_t idiag, int64_t m,
                   int64_t n, T alpha, const T* a, int64_t lda, T* b, int64_t ldb) {
  using K = Kind<T>;
  InternalCall call(K::id);
  // The chunk width of the GPU solve: ITRCHK, or NCORES (complex: NCORES
  // div 2) when it is 0. It travels with the call; only the GPU tasks are
  // lent it in the parameter words they read.
  const int64_t itrchk = ipar(P::ITRCHK) != 0 ? ipar(P::ITRCHK) : ipar(P::NCORES) / K::chunk_div;
  Published published;
  const bool tasks_running = load_relaxed(zykdat_[dat::CPTASKS]) > 0;
  const int64_t p = tasks_running ? 1 : std::max<int64_t>(ipar(P::MAXCPU), 1);
  // Only running GPU threads take GPU tasks: a slot without one would run
  // the task on the caller, which the GPU solve refuses.
  int64_t g = std::clamp<int64_t>(std::min(ipar(P::MAXGPU), zykdat_[dat::GPRUN]), 0, 16);
  int64_t itrrun = 100;  // the CPU percentage of the call
  const int64_t ijstep = ipar(P::IJSTEP), neqbio = ipar(P::NEQBIO), neqblk = ipar(P::NEQBLK);
  const bool ij_ok = ijstep == 1 || ijstep == neqbio;
  const int64_t count = iside == 1 ? m : n, order = iside == 1 ? n : m;

  // The letters (the decoders end the run on an illegal code).
  const char ls = letter(zyk__cside_, iside), lu = letter(zyk__cuplo_, iuplo);
  op_letter(ita);  // an operation code outside the table ends the run
  const char ld = idiag == 2 ? ' ' : letter(zyk__cdiag_, idiag);
  const bool panels = (ita & opcode::N_BLKUPD) != 0;

  // The GPU decision and the CPU fraction F.
  double f = 1.0, t0 = 0.0, h = 0.0;
  // The GPU solve takes ordinary operands with the codes cuBLAS knows
  // (0-2, a complex 3 or 19 once the triangle is conjugated) and a stored
  // diagonal; the block-update layout, the real 3 and 19 and a diagonal of
  // reciprocals stay on the CPU.
  const bool real_conj = std::is_same_v<T, double> && (ita == opcode::CN || ita == opcode::CN_SCRATCH);
  if ((ipar(P::GPUFL) & kGpuflNoSolve) != 0 || tasks_running || g == 0 || ipar(P::ITRPCT) == 100 ||
      !ij_ok || panels || real_conj || idiag == 2) {
    itrrun = 100;
    g = 0;
  } else if (ipar(P::ITRPCT) == 0) {
    itrrun = 0;
    f = 0.0;
  } else {
    itrrun = ipar(P::ITRPCT);
    const double size = double(m) * double(n);
    const int64_t kind = kSolveKind;
    zyk__cpur1_(&kind, &itrrun, &size);
    f = zykdr8_[dr8::CPURAT + kSolveKind - 1];
    if (itrrun > 99) {
      itrrun = 100;
      g = 0;
    }
  }
  const bool measured = g > 0 && itrrun >= 1;
  if (g > 0) {
    const double chk = double(itrchk);
    h = std::trunc(std::sqrt(chk * chk + double(ipar(P::MEMGPU)) / double(K::word_bytes)) - chk);
    if (measured) {
      zyk__waltim_(&t0);
      zykdr8_[dr8::GPUEND] = 0.0;
    }
  }
  published.decision = itrrun;

  std::optional<ConjugatedTriangle> conjugated;
  if constexpr (std::is_same_v<T, cplx>) {
    if (ita == opcode::CN || ita == opcode::CN_SCRATCH)
      conjugated.emplace(const_cast<cplx*>(a), lda, order, iuplo == 1, ita == opcode::CN);
  }
  const int64_t code = task_code(ita, std::is_same_v<T, cplx>);
  const char lt = op_letter(code);
  const auto report = [&] {
    if (ipar(P::LOGTIM) >= 3 || ipar(P::IWATCH) > 0) {
      const double ops = K::flops * double(count) * double(order) * double(order + 1);
      const int64_t id = K::id;
      zyk__prt37_(&ops, &id);
    }
  };

  // The direct road: the whole solve in one call, with the caller's ALPHA.
  const bool direct = idiag != 2 && ij_ok && !panels &&
                      ((g == 1 && itrrun == 0 && h >= double(neqbio)) || (p == 1 && g == 0));
  if (direct && g == 0) {
    if ((ipar(P::MMGLUE) & kMmglueSolve) != 0) {
      user_solve(&ls, &lu, &lt, &ld, &m, &n, &alpha, a, &lda, b, &ldb);
    } else {
      blas::trsm(ls, lu, lt, ld, m, n, alpha, a, lda, b, ldb);
    }
    report();
    return;
  }

  // Every other road solves without a scale: B := ALPHA*B first (on the
  // right side with a block-update code B lies in row panels of NEQBLK).
  if (alpha != T(1) && m >= 1 && n >= 1) {
    const bool b_panels = panels && iside == 1 && neqblk >= 1;
    for (int64_t j = 0; j < n; ++j)
      for (int64_t i = 0; i < m; ++i) {
        T& x = b_panels ? b[(i / neqblk) * neqblk * ldb + j * neqblk + i % neqblk] : b[i + j * ldb];
        x = alpha == T(0) ? T(0) : alpha * x;
      }
  }

  // The CPU takes right-hand sides 1..C, the GPUs the other count - C.
  int64_t c = count;
  bool strip_all = idiag == 2 || neqblk == ijstep || g == 0;
  if (direct) {
    c = 0;  // the GPU alone
    strip_all = false;
  } else if (!strip_all) {
    c = std::min(count, static_cast<int64_t>(std::trunc(f * double(count))));
    if (c > 0 && c <= p) c = count;
  }
  int64_t gpu_tasks = 0;
  const int64_t rest = count - c;
  // The GPU solve reads its chunk width in ITRCHK and ICHUNK: both hold the
  // call's width while its GPU tasks run, and are given back after them.
  // Only a call with no tasks running reaches the GPUs, so no other solve
  // runs meanwhile.
  std::optional<BorrowedParam> lent_itrchk, lent_ichunk;
  if (!strip_all && g >= 1 && rest >= 1) {
    const int64_t wg = direct ? count : (rest + g - 1) / g;
    gpu_tasks = direct ? 1 : (rest + wg - 1) / wg;
    lent_itrchk.emplace(P::ITRCHK, itrchk);
    lent_ichunk.emplace(P::ICHUNK, itrchk);
    zykargs_[args::TRS_LDA] = lda;
    zykargs_[args::TRS_LDB] = ldb;
    zykargs_[args::TRS_GPU_W] = wg;
    zykargs_[args::TRS_GPU_M] = iside == 1 ? rest : m;
    zykargs_[args::TRS_GPU_N] = iside == 1 ? n : rest;
    T* bg = iside == 1 ? b + c : b + c * ldb;
    const int64_t eleven = 11;
    for (int64_t gi = 1; gi <= gpu_tasks; ++gi)
      gpu_entries.gpupar(&gi, &eleven, K::gpu_task(), &zykargs_[args::TRS_GPU_W], &iside, &iuplo, &code,
                         &idiag, &zykargs_[args::TRS_GPU_M], &zykargs_[args::TRS_GPU_N], a,
                         &zykargs_[args::TRS_LDA], bg, &zykargs_[args::TRS_LDB]);
    gpu_entries.gpurun();
  }

  // The strip road over the CPU's C right-hand sides.
  bool cpu_ran = false;
  if (c >= 1) {
    // Strips of NEQBLK when the blocks are stored NEQBLK wide (IJSTEP =
    // NEQBLK, or a block-update code), else one strip per task.
    const int64_t w = neqblk >= 1 && (neqblk == ijstep || panels) ? neqblk : (c + p - 1) / p;
    const int64_t strips = (c + w - 1) / w, q = strips / p, r = strips % p;
    const int64_t tasks = q >= 1 ? p : r;
    // The tasks read the call's record in this frame until zyk__sync_.
    const SolveCall<T> posted{w,     q * w, q >= 1 ? p - r + 1 : 1, iside, iuplo, code, idiag,
                              iside == 1 ? c : m, iside == 1 ? n : c, a, lda, b, ldb};
    published.strip_width = w;
    if (ipar(P::IWATCH) > 0) {
      const int64_t zero = 0;
      dashboard_hooks.htmltstart(&zero);
    }
    const int64_t one = 1;
    for (int64_t t = 2; t <= tasks; ++t)
      zyk__par_(&t, &one, task_routine(&posted_strip_solve<T>), &posted);
    if (tasks >= 2) zyk__run_();
    // The caller is task 1, on its own scratch slice.
    strip_solve<T>(w, 0, zyk__mynode_(), posted.per_task, posted.first, iside, iuplo, code, idiag,
                   posted.m, posted.n, a, lda, b, ldb);
    if (tasks >= 2) zyk__sync_();
    cpu_ran = true;
    if (ipar(P::IWATCH) > 0) {
      const int64_t zero = 0;
      const double ops = K::flops * double(order) * double(order + 1) * double(c);
      dashboard_hooks.htmltend(&zero, &ops);
    }
  }
  double t1 = 0.0;
  zyk__waltim_(&t1);
  if (gpu_tasks >= 1) gpu_entries.gpusyn();
  // Only a call whose GPU tasks ran has a GPU time to compare.
  if (measured && gpu_tasks >= 1) {
    const double tc = cpu_ran ? t1 - t0 : 0.0, tg = zykdr8_[dr8::GPUEND] - t0;
    const int64_t kind = kSolveKind;
    int64_t pct = itrrun;
    zyk__cpur2_(&kind, &pct, &tc, &tg);
  }
  report();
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
