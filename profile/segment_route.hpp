// What the profile segment drivers (xxPF, xxPC) share: the kernel route that
// INSIDE and NEQBLK select, the stop of a blocked route under LENVRG, the
// posting of one task, the storage step the BLAS-blocked kernels leave in
// NEQBIO, and the dashboard operation counts.
#pragma once

#include <cstdint>

#include "exec/threads/dispatch.hpp"

namespace zyk::segment {

// The kernels INSIDE and NEQBLK select: INSIDE < 0 and NEQBLK >= 2 the
// BLAS-blocked ones, INSIDE > 0 and NEQBLK >= 2 the library-blocked ones,
// otherwise the column kernels.
enum class Choice {
  kColumn,      // the column kernels
  kLibrary,     // the library-blocked kernels
  kBlas,        // the BLAS-blocked kernels on dense panels
  kLenvrgStop,  // a blocked route under LENVRG: the fatal line printed, error 56 set
};

// The choice as the parameters give it, with nothing printed or set:
// kLenvrgStop for LENVRG >= 1 and INSIDE != 0 (variable-length records
// cannot hold blocked storage).
Choice route();

// The choice; for kLenvrgStop it prints " ZYK: FATAL ERROR 1 IN <NAME>",
// 2 for INSIDE > 0, and sets error 56 first.
Choice choose(const char* name);

// The BLAS-blocked route on interleaved storage (IJSTEP != 1) leaves NEQBIO
// holding IJSTEP. The driver stores it once, before any task runs.
void set_storage_step(Choice choice);

// A driver's member: its kind, its routine id and the kernels of the column,
// library-blocked and BLAS-blocked routes.
template <class K, int64_t Id, auto* Kernel, auto* Blocked, auto* Blas>
struct Member : K {
  static constexpr int64_t id = Id;
  static constexpr auto* kernel = Kernel;
  static constexpr auto* blocked = Blocked;
  static constexpr auto* blas = Blas;
};

// Posts KERNEL as task T with the addresses ARGS.
template <class... A>
void post(int64_t t, zyk_task_t kernel, A*... args) {
  const int64_t n = sizeof...(A);
  zyk__par_(&t, &n, kernel, static_cast<const void*>(args)...);
}

// The tasks a segment factor of columns J1..J2 keeps busy, at most MAXCPU:
// of real columns on the blocked routes, of complex ones on the column route
// (as INSIDE and NEQBLK select them; the other routes keep MAXCPU). Each
// block (or column) waits for the one before it and every task for the
// columns it needs as they are published, so that a task adds work to the
// chain only while a block's reduction (its width times its columns' height
// squared) outlasts a link of it; beyond that it only adds wake-ups to every
// publication. The heights are the columns' rows from JSEG on, taken as their
// root mean square (the work of a column grows with its height squared).
// The library's kernels take a task per 16 rows above 20; the BLAS-blocked
// ones, which pay more for each link (their dense panels), one per 7 rows
// above 90; the complex column route one per 8 rows above 50; at least one.
int64_t useful_tasks(const int64_t* first, int64_t j1, int64_t j2, int64_t jseg, int64_t maxcpu, bool complex);

// The segment factor's count of columns J1..J3: MADD times the summed
// lengths of the inner products that reduce the off-diagonal entries in rows
// max(FIRST(j), JSEG)..min(j - 1, J2), rows from NEQSUB on excluded from the
// products; for LU twice, once from JSEG0 (U columns) and once from JSEG
// (L rows). The diagonal steps are not counted.
double factor_ops(double madd, bool lu, const int64_t* first, int64_t j1, int64_t j2, int64_t j3,
                  int64_t jseg, int64_t jseg0, int64_t neqsub);

// The segment update's estimate of target columns J1..J2: MADD times the sum
// over j with FIRST(j) < j and rows i = FIRST(j) + 1..j of
// max(0, i - max(FIRSTK(i), FIRST(j)) + 1). When the target arrays are not
// the factor's own (right-hand sides numbered after the last equation) rows
// stop at K2: FIRSTK has no entry past the last equation.
double update_ops(double madd, const int64_t* first, const int64_t* firstk, int64_t j1, int64_t j2,
                  int64_t k2);

}  // namespace zyk::segment
