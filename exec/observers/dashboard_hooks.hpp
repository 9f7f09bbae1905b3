// The dashboard as the layers below it see it: a table of its entry points
// with do-nothing defaults, filled by the dashboard (install_dashboard_hooks,
// dashboard/hooks_install.cpp) at the start of the run and when it sets
// itself up. A layer that reports to the dashboard calls through the table
// (one load and an indirect call) and never includes the dashboard; without
// the dashboard in the program the calls do nothing, as the dashboard's own
// entries do before it starts.
//
// The names are those of the dashboard's entries without the zyk__ prefix
// and the trailing underscore (htmlmm is zyk__htmlmm_, dashboard/hooks.hpp
// and dashboard/dashboard.hpp say what each does). The Performance page's
// hooks are called only while IWATCH > 0 and tell nothing back.
#pragma once

#include <cstdint>
#include <cstdio>

namespace zyk {

struct DashboardHooks {
  // Marks PAGE changed and rewrites pages as URGENCY asks.
  void (*htmlupdate)(const int64_t* page, const int64_t* urgency);
  // Starts the dashboard (again after a restart of the resources).
  void (*htmlini)();
  // Time-stamped copies of the pages (IWATCH bits 4 and 8).
  void (*htmlarchive)();
  // The GPU pages: the CPU-GPU page's writer (it runs the bandwidth test)
  // and the page set re-decided from MAXGPU.
  void (*htmlcpugpu)();
  void (*htmlmodgpu)();
  // The file of the Memory page while its writer runs, nullptr otherwise.
  FILE* (*memory_page_file)();

  // The Performance page: timed user routines, kernel functions and thread
  // sections, and the block-state pictures.
  void (*htmlrstart)(const int64_t* id);
  void (*htmlrend)();
  void (*htmlrwork)(const double* flops);
  void (*htmlfstart)(const int64_t* f);
  void (*htmlfend)(const double* flops);
  void (*htmltstart)(const int64_t* t);
  void (*htmltend)(const int64_t* t, const double* flops);
  void (*htmltupdate)(const int64_t* t, const double* flops, const double* seconds);
  void (*htmlasm)(const int64_t* lua, const int64_t* profile);
  void (*htmlfac)(const int64_t* lua, const int64_t* profile, const int64_t* nrhs);
  void (*htmlsol)(const int64_t* lua, const int64_t* profile, const int64_t* nv, const int64_t* nvb,
                  const int64_t* nb, const int64_t* option);
  void (*htmlmvm)(const int64_t* lua, const int64_t* profile, const int64_t* nv, const int64_t* nvb);
  void (*htmlvvv)(const int64_t* m, const int64_t* n, const int64_t* k, const int64_t* mb, const int64_t* nb,
                  const int64_t* kb, const int64_t* trans, const int64_t* dtype);
  void (*htmlfill)(const int64_t* seg, const int64_t* block);
  void (*htmlmm)(const int64_t* i, const int64_t* j, const int64_t* k, const int64_t* done);
  void (*htmltr)(const int64_t* i, const int64_t* j, const int64_t* done);
  void (*htmldia)(const int64_t* i, const int64_t* done);
  void (*htmlpmm)(const int64_t* a, const int64_t* b, const int64_t* c, const int64_t* d);
  void (*htmlpdf)(const int64_t* a, const int64_t* b, const int64_t* c, const int64_t* d);
};

// The table every layer calls through; the do-nothing defaults until the
// dashboard fills it.
extern DashboardHooks dashboard_hooks;

// The dashboard record of a user call while ON: started after the routine
// id is pushed, ended before it is popped (declare it after the stack entry).
class RoutineRecord {
 public:
  RoutineRecord(int64_t id, bool on) : on_(on) {
    if (on_) dashboard_hooks.htmlrstart(&id);
  }
  ~RoutineRecord() {
    if (on_) dashboard_hooks.htmlrend();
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
    if (on_) dashboard_hooks.htmltstart(&thread);
  }
  void close(double ops) {
    const int64_t thread = 0;
    if (on_) dashboard_hooks.htmltend(&thread, &ops);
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
    dashboard_hooks.htmlfstart(&function);
  }
  void end(double ops, Picture p, int64_t a, int64_t b = 0, int64_t c = 0) const {
    if (!on_) return;
    dashboard_hooks.htmlfend(&ops);
    if (p != kFill) mark(p, a, b, c, 1);
  }
  bool on() const { return on_; }

 private:
  static void mark(Picture p, int64_t a, int64_t b, int64_t c, int64_t done) {
    switch (p) {
      case kMultiply: dashboard_hooks.htmlmm(&a, &b, &c, &done); break;
      case kSolve: dashboard_hooks.htmltr(&a, &b, &done); break;
      case kDiagonal: dashboard_hooks.htmldia(&a, &done); break;
      case kFill: dashboard_hooks.htmlfill(&a, &b); break;
    }
  }
  bool on_;
};

}  // namespace zyk
