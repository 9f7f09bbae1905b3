// The parallel copy: the caller (task 1, node 0) posts tasks 2..MAXCPU,
// does its own share and waits. It is called by the parent only, and its
// shared state (zykargs_ words) belongs to one call at a time. The parallel
// clear beside it lives with the pool (exec/memory/parallel_clear.cpp).
#include <algorithm>

#include "exec/threads/dispatch.hpp"
#include "exec/calls/stack.hpp"
#include "exec/threads/threads.hpp"
#include "kernels/vector.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace {

// The number of tasks; MAXCPU is 0 before the library is started.
int64_t task_count() { return std::max<int64_t>(zyk::ipar(zyk::P::MAXCPU), 1); }

}  // namespace

namespace zyk {

Piece pvmov_piece(int64_t t, int64_t n, int64_t p) {
  const int64_t m = n / p;
  if (t >= 2) return {(t - 2) * m + 1, m};
  return {(p - 1) * m + 1, n - (p - 1) * m};
}

}  // namespace zyk

extern "C" {

// Tasks 2..P copy m = N div P elements each with vmov_, their strides and m
// in zykargs_; the caller copies the rest. Splits only when every task gets
// at least one element.
void zyk__pvmov_(const double* a, const int64_t* ia, double* c, const int64_t* ic,
                 const int64_t* n) {
  zyk::InternalCall call(zyk::rid::pvmov);
  const int64_t count = *n;
  if (count < 1) return;
  const int64_t p = task_count(), sa = *ia, sc = *ic;
  zykargs_[zyk::args::PVMOV_IA] = sa;
  zykargs_[zyk::args::PVMOV_IC] = sc;
  zykargs_[zyk::args::PVMOV_M] = count / p;
  if (count / p < 1 || p < 2) {
    vmov_(a, ia, c, ic, n);
    return;
  }
  const int64_t five = 5;
  auto task = reinterpret_cast<zyk_task_t>(&vmov_);
  for (int64_t t = 2; t <= p; ++t) {
    const int64_t o = zyk::pvmov_piece(t, count, p).first - 1;
    zyk__par_(&t, &five, task, static_cast<const void*>(a + o * sa),
              static_cast<void*>(&zykargs_[zyk::args::PVMOV_IA]), static_cast<void*>(c + o * sc),
              static_cast<void*>(&zykargs_[zyk::args::PVMOV_IC]),
              static_cast<void*>(&zykargs_[zyk::args::PVMOV_M]));
  }
  zyk__run_();
  const zyk::Piece own = zyk::pvmov_piece(1, count, p);
  vmov_(a + (own.first - 1) * sa, ia, c + (own.first - 1) * sc, ic, &own.count);
  zyk__sync_();
}

}  // extern "C"
