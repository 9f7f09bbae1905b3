// The parallel clear: the caller (task 1, node 0) posts tasks 2..MAXCPU,
// does its own share and waits. It is called by the parent only, and its
// shared state (module variables) belongs to one call at a time.
#include "exec/memory/parallel_clear.hpp"

#include <algorithm>

#include "exec/calls/stack.hpp"
#include "exec/threads/dispatch.hpp"
#include "exec/threads/threads.hpp"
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

// The number of tasks: MAXCPU, but no more than the workers started and the
// caller (MAXCPU is 0 before the library is started; a matrix file can be
// made in memory before the workers are).
int64_t task_count() {
  return std::max<int64_t>(std::min(zyk::ipar(zyk::P::MAXCPU), zyk::running_workers() + 1), 1);
}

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

}  // extern "C"
