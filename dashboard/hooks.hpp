// The hooks that feed the Performance page and its block-state picture.
// Callers make them only when IWATCH > 0 and test no result. All arguments
// by reference (64-bit integers, reals); the thread hooks may be called on
// any thread, the others on the parent.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

extern "C" {
// A timed user routine with routine id ID (1..147) starts / ends.
void zyk__htmlrstart_(const int64_t* id);
void zyk__htmlrend_();
// The total operation count of the running user routine.
void zyk__htmlrwork_(const double* flops);
// Kernel function F (1 assembly, 2 multiply, 3 triangular solve, 4 diagonal
// factor, 5 triangle multiply, 6 profile multiply, 7 profile factor) starts;
// the current function ends after FLOPS operations on all devices.
void zyk__htmlfstart_(const int64_t* f);
void zyk__htmlfend_(const double* flops);
// Thread T (0 the CPU side, 1..16 a GPU) starts / ends a timed section; the
// update adds FLOPS and SECONDS measured elsewhere.
void zyk__htmltstart_(const int64_t* t);
void zyk__htmltend_(const int64_t* t, const double* flops);
void zyk__htmltupdate_(const int64_t* t, const double* flops, const double* seconds);
// Zero the three tables / restart the current function's row.
void zyk__tableReset();
void zyk__tableResetLast();
// Shows TEXT (HTML) on the Performance page during one write.
void zyk__htmlInput(const char* text);

// Block-state pictures: set-up when an operation starts. LUA is the matrix
// attribute list, PROFILE the first block row of each block column (a first
// entry <= 0: every block present).
void zyk__htmlasm_(const int64_t* lua, const int64_t* profile);
void zyk__htmlfac_(const int64_t* lua, const int64_t* profile, const int64_t* nrhs);
void zyk__htmlsol_(const int64_t* lua, const int64_t* profile, const int64_t* nv, const int64_t* nvb,
                   const int64_t* nb, const int64_t* option);
void zyk__htmlmvm_(const int64_t* lua, const int64_t* profile, const int64_t* nv, const int64_t* nvb);
void zyk__htmlvvv_(const int64_t* m, const int64_t* n, const int64_t* k, const int64_t* mb,
                   const int64_t* nb, const int64_t* kb, const int64_t* trans, const int64_t* dtype);
// Step hooks: block column BLOCK of segment SEG assembled; multiply-update
// of (I,J) by (I,K) and (K,J), triangular solve with diagonal block I on
// block J, factor of diagonal block I (I <= 0: slab -I to the last row),
// each beginning (DONE 0) or ending; the profile kernels' progress.
void zyk__htmlfill_(const int64_t* seg, const int64_t* block);
void zyk__htmlmm_(const int64_t* i, const int64_t* j, const int64_t* k, const int64_t* done);
void zyk__htmltr_(const int64_t* i, const int64_t* j, const int64_t* done);
void zyk__htmldia_(const int64_t* i, const int64_t* done);
void zyk__htmlpmm_(const int64_t* a, const int64_t* b, const int64_t* c, const int64_t* d);
void zyk__htmlpdf_(const int64_t* a, const int64_t* b, const int64_t* c, const int64_t* d);
// Writes the picture table into the Performance page being written.
void zyk__htmlmatrix_();
// Fills columns FIRST..LAST (1-based) of the picture from PROFILE: rows up to
// FACTORED factored, the others STATEABOVE below the diagonal and STATEMIRROR
// above it (nonsymmetric matrices; the mirror half is hidden otherwise).
void zyk__initializeMatrix(const int64_t* profile, int64_t first, int64_t last, int64_t factored,
                           int64_t stateAbove, int64_t stateMirror);
// Sets rows R1..R2, columns C1..C2 (1-based) to STATE, part start C1.
void zyk__initializeVector(int64_t r1, int64_t r2, int64_t c1, int64_t c2, int64_t state);
// Prints the picture's states and part starts on standard output.
void zyk__printMatrix();
}

namespace zyk {
// Writes VALUE (operations per second) as a row of digit cells with unit
// headers; the last row is left open.
void bigNumber(FILE* file, double value);
// The routine-name table entry of the routine on top of the parent's stack.
std::string calledFrom();

// The dashboard record of a user call while ON: started after the routine
// id is pushed, ended before it is popped (declare it after the stack entry).
class RoutineRecord {
 public:
  RoutineRecord(int64_t id, bool on) : on_(on) {
    if (on_) zyk__htmlrstart_(&id);
  }
  ~RoutineRecord() {
    if (on_) zyk__htmlrend_();
  }
  RoutineRecord(const RoutineRecord&) = delete;
  RoutineRecord& operator=(const RoutineRecord&) = delete;

 private:
  bool on_;
};

// A timed section of the parent's thread 0 on the Performance page while ON:
// started at construction, closed with its operation count by close() or,
// with none, at the end of the scope.
class TimedSection {
 public:
  explicit TimedSection(bool on) : on_(on) {
    const int64_t thread = 0;
    if (on_) zyk__htmltstart_(&thread);
  }
  void close(double ops) {
    const int64_t thread = 0;
    if (on_) zyk__htmltend_(&thread, &ops);
    on_ = false;
  }
  ~TimedSection() { close(0.0); }
  TimedSection(const TimedSection&) = delete;
  TimedSection& operator=(const TimedSection&) = delete;

 private:
  bool on_;
};
// The Performance page's bracket of one step of a factorization driver
// while ON (IWATCH > 0): the block-state picture call with DONE 0 and the
// timer of the step's kernel function started; then the timer stopped with
// the step's operations and the picture call with DONE 1. Functions: 1
// build (assembly), 2 multiply, 3 triangular solve, 4 diagonal factor, 5
// triangle multiply. Pictures: a multiply-update (A, B) by C, a triangular
// solve with diagonal block A on block B, the factor of diagonal block A
// (A <= 0: slab −A), the fill of block column A of segment B (no DONE
// call: the picture marks it filled at the start).
class StepMarks {
 public:
  enum Picture { kMultiply, kSolve, kDiagonal, kFill };
  explicit StepMarks(bool on = false) : on_(on) {}
  void begin(int64_t function, Picture p, int64_t a, int64_t b = 0, int64_t c = 0) const {
    if (!on_) return;
    mark(p, a, b, c, 0);
    zyk__htmlfstart_(&function);
  }
  void end(double ops, Picture p, int64_t a, int64_t b = 0, int64_t c = 0) const {
    if (!on_) return;
    zyk__htmlfend_(&ops);
    if (p != kFill) mark(p, a, b, c, 1);
  }
  bool on() const { return on_; }

 private:
  static void mark(Picture p, int64_t a, int64_t b, int64_t c, int64_t done) {
    switch (p) {
      case kMultiply: zyk__htmlmm_(&a, &b, &c, &done); break;
      case kSolve: zyk__htmltr_(&a, &b, &done); break;
      case kDiagonal: zyk__htmldia_(&a, &done); break;
      case kFill: zyk__htmlfill_(&a, &b); break;
    }
  }
  bool on_;
};
}  // namespace zyk
