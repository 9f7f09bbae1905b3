// The parallel clear and copy: the caller (task 1, node 0) posts tasks
// 2..MAXCPU, does its own share and waits. Both are called by the parent
// only, and their shared state (module variables, zykargs_ words) belongs to
// one call at a time.
#include <algorithm>

#include "exec/threads/dispatch.hpp"
#include "exec/calls/stack.hpp"
#include "exec/threads/threads.hpp"
#include "kernels/vector.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace {

// The arguments of the parallel clear as its task reads them. They are
// written before the tasks are posted and not changed until the wait.
double* data_ptr = nullptr;         // the array
const int64_t* lbase_ptr = nullptr; // word offsets of the regions
int64_t numreg = 0;                 // number of regions
int64_t lenreg = 0;                 // words per region
int64_t lencpu = 0;                 // words per task

// The number of tasks; MAXCPU is 0 before the library is started.
int64_t task_count() { return std::max<int64_t>(zyk::ipar(zyk::P::MAXCPU), 1); }

}  // namespace

namespace zyk {

int64_t pclr_setup(const int64_t* lbase, int64_t nreg, int64_t len, double* array,
                   int64_t ntasks) {
  data_ptr = array;
  lbase_ptr = lbase;
  numreg = nreg;
  lenreg = len;
  lencpu = len <= ntasks ? len : (len + ntasks - 1) / ntasks;
  return lencpu;
}

void pclr_slice(int64_t k) {
  const int64_t lo = (k - 1) * lencpu, hi = std::min(k * lencpu, lenreg);
  if (lo >= hi) return;
  for (int64_t r = 0; r < numreg; ++r)
    std::fill(data_ptr + lbase_ptr[r] + lo, data_ptr + lbase_ptr[r] + hi, 0.0);
}

Piece pvmov_piece(int64_t t, int64_t n, int64_t p) {
  const int64_t m = n / p;
  if (t >= 2) return {(t - 2) * m + 1, m};
  return {(p - 1) * m + 1, n - (p - 1) * m};
}

}  // namespace zyk

extern "C" {

void zyk__pclrs() { zyk::pclr_slice(zyk__mynode_() + 1); }

// Regions no longer than the number of tasks are cleared by the caller
// alone; longer ones are cut into slices of ceil(LENREG / P) words.
void zyk__pclr_(const int64_t* lbase, const int64_t* nreg, const int64_t* len, double* array) {
  zyk::InternalCall call(zyk::rid::pclr);
  const int64_t p = task_count();
  if (*nreg <= 0 || *len <= 0) return;
  zyk::pclr_setup(lbase, *nreg, *len, array, p);
  const bool split = *len > p && p >= 2;
  if (split) {
    const int64_t none = 0;
    for (int64_t t = 2; t <= p; ++t) zyk__par_(&t, &none, zyk__pclrs);
    zyk__run_();
  }
  zyk::pclr_slice(1);
  if (split) zyk__sync_();
}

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
