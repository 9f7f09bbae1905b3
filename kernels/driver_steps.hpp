// What the three level-3 drivers share: the multiply (gemm_driver.cpp), the
// triangular solve (trsm_driver.cpp) and the triangle-of-product update
// (trmm_driver.cpp). Each is a class for one call whose run() takes the same
// named steps: the checks, the decision (the CPU share of a split with the
// GPUs), the one-call road, the split, the GPU tasks, the CPU tasks, the wait
// and the report. A step hands the next what it needs as a value; the class
// members are what is fixed for the whole call. This file holds the pieces of
// those steps that are the same in all three.
#pragma once

#include <cstdint>
#include <type_traits>

#include "exec/threads/dispatch.hpp"
#include "kernels/gemm_common.hpp"
#include "kernels/gemm_tasks.hpp"

namespace zyk::driver {

inline int64_t ceil_div(int64_t a, int64_t b) { return (a + b - 1) / b; }

// The smallest side s in 1..max(HI, 1) with COUNT(s) <= P (the count falls
// as the side grows).
template <class F>
int64_t smallest_side(int64_t hi, int64_t p, F&& count) {
  int64_t lo = 1;
  hi = hi > 1 ? hi : 1;
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (count(mid) <= p) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

// Whether the driver conjugates A in place for its tasks, which take only
// plain codes: a complex A with code 3 or 19.
template <class T>
constexpr bool conjugated_operand(int64_t ita) {
  return std::is_same_v<T, cplx> && (ita == opcode::CN || ita == opcode::CN_SCRATCH);
}

// PIECES dealt to P tasks in one fixed numbering (gemm_tasks.hpp): tasks
// 1..FIRST-1 take Q pieces and tasks FIRST..TASKS take Q + 1; with fewer
// pieces than tasks, tasks 1..PIECES take one each.
struct PieceDeal {
  int64_t q, first, tasks;
};
constexpr PieceDeal deal_pieces(int64_t pieces, int64_t p) {
  const int64_t q = pieces / p;
  return q >= 1 ? PieceDeal{q, p - pieces % p + 1, p} : PieceDeal{0, 1, pieces};
}

// The GPU routines take the words of either scalar.
inline const double* words(const double* x) { return x; }
inline const double* words(const cplx* x) { return reinterpret_cast<const double*>(x); }
inline double* words(double* x) { return x; }
inline double* words(cplx* x) { return reinterpret_cast<double*>(x); }

template <class F>
zyk_task_t task_routine(F* f) {
  return reinterpret_cast<zyk_task_t>(f);
}

// Which calls leave square tiles (ZYKDAT.NEQTIL_COLS 0) for the next call:
// none, those whose CPU tasks ran, or every call.
enum class SquareTiles { never, with_side, always };

// What a call leaves for the next call and the reports, written once when it
// returns: the CPU percentage of its decision (the ZYKDAT word DECISION_WORD)
// and the tile side or strip width of its CPU tasks (ZYKDAT.NEQTIL, when they
// ran). Other threads may be returning from a call of their own at the same
// moment: the words are stored atomically.
class Published {
 public:
  Published(int decision_word, SquareTiles square) : word_(decision_word), square_(square) {}
  ~Published();
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;
  int64_t decision = 100, tile_side = 0;

 private:
  int word_;
  SquareTiles square_;
};

// The first COLS columns of a complex A conjugated in place for the tasks,
// which take only plain codes, and back at the end unless the caller lent A
// as scratch (RESTORE false): ROWS entries of each column, or of a triangle
// of order COLS the stored part only (nothing past it is touched).
enum class Stored { all, upper, lower };
class ConjugatedColumns {
 public:
  ConjugatedColumns(cplx* a, int64_t lda, int64_t rows, int64_t cols, bool restore,
                    Stored stored = Stored::all)
      : a_(a), lda_(lda), rows_(rows), cols_(cols), restore_(restore), stored_(stored) {
    flip();
  }
  ~ConjugatedColumns() {
    if (restore_) flip();
  }
  ConjugatedColumns(const ConjugatedColumns&) = delete;
  ConjugatedColumns& operator=(const ConjugatedColumns&) = delete;

 private:
  void flip();
  cplx* a_;
  int64_t lda_, rows_, cols_;
  bool restore_;
  Stored stored_;
};

// The share of KIND (cpu_share.hpp) requested for a call of SIZE with the
// percentage PCT: the percentage of the call and the CPU fraction of the
// work.
struct Share {
  int64_t pct;
  double cpu;
};
Share request_share(int64_t kind, int64_t pct, double size);

// The start of a measured split: the wall time both sides are timed from,
// and the GPU end time cleared for the GPU tasks to stamp.
double start_clock();

// The end of a split once the CPU share is done: the wall time, the wait for
// the GPU tasks (GPU_RAN) and, for a MEASURED split whose GPU tasks ran, the
// times of both sides from T0 (the CPU's 0 unless CPU_RAN) handed to the
// share of KIND. Returns the share's new percentage (PCT when none).
int64_t close_split(int64_t kind, bool measured, bool gpu_ran, bool cpu_ran, double t0,
                    int64_t pct);

// The Performance page's timer of the CPU share on thread 0 while IWATCH > 0:
// started, and stopped with the operations done.
void dashboard_start();
void dashboard_end(double ops);

// The operation count OPS of the call of routine ID, while LOGTIM is 3 or
// more or the dashboard is on.
void report_ops(double ops, int64_t id);

// Tasks 2..P posted with the one argument RECORD, which they read by address
// until the caller waits for them (zyk__sync_), and started; the caller is
// task 1.
template <class R>
void post_tasks(int64_t p, void (*routine)(const R*), const R* record) {
  const int64_t one = 1;
  for (int64_t t = 2; t <= p; ++t) zyk__par_(&t, &one, task_routine(routine), record);
  if (p >= 2) zyk__run_();
}

// The CPU tasks of a multiply over tiles (or column strips, STRIPS) dealt as
// POSTED says: tasks 2..P posted and started, task 1 run by the caller on
// the scratch slice of NODE. The caller waits for the others (zyk__sync_)
// while POSTED still stands.
template <class T>
void multiply_tasks(bool strips, int64_t p, const TaskCall<T>& posted, int64_t node) {
  post_tasks(p, strips ? &posted_strip_task<T> : &posted_tile_task<T>, &posted);
  const TaskCall<T>& w = posted;
  if (strips) {
    strip_task<T>(w.plan, 0, w.q, w.first, w.itransa, w.itransb, w.trc, w.m, w.n, w.k, w.code, w.a,
                  w.lda, w.b, w.ldb, w.c, w.ldc, node);
  } else {
    tile_task<T>(w.plan, 0, w.q, w.first, w.range, w.itransa, w.itransb, w.trc, w.m, w.n, w.k,
                 w.code, w.a, w.lda, w.b, w.ldb, w.c, w.ldc, node);
  }
}

}  // namespace zyk::driver
