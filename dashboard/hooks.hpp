// The hooks that feed the Performance page and its block-state picture.
// Callers make them only when IWATCH > 0 and test no result. All arguments
// by reference (64-bit integers, reals); the thread hooks may be called on
// any thread, the others on the parent. The layers below the dashboard reach
// them through the table of exec/observers/dashboard_hooks.hpp (with the
// step brackets RoutineRecord, TimedSection and StepMarks).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "exec/observers/dashboard_hooks.hpp"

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

// Fills the table through which the layers below call the dashboard
// (exec/observers/dashboard_hooks.hpp) with the entries above. Run at the
// start of the run and when the dashboard sets itself up; again is harmless.
void install_dashboard_hooks();
}  // namespace zyk
