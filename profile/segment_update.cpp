// Segment update drivers: one body over the five data types.
#include "profile/segment_update.hpp"

#include "exec/observers/dashboard_hooks.hpp"
#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "profile/blas_blocked.hpp"
#include "profile/blocked.hpp"
#include "kernels/column_update.hpp"
#include "profile/segment_route.hpp"
#include "zykdat.hpp"
#include "zykdef.hpp"
#include "zykkinds.hpp"
#include "zyknamc.hpp"

namespace zyk {
namespace {

// The members: the routine id and the kernels of the column, blocked and
// BLAS forms.
struct RS : segment::Member<kind::rs, rid::rspc, &zyk__rscc_, &zyk__rsbc_, &zyk__rsbcb_> {};
struct CH : segment::Member<kind::ch, rid::chpc, &zyk__chcc_, &zyk__chbc_, &zyk__chbcb_> {};
struct CS : segment::Member<kind::cs, rid::cspc, &zyk__cscc_, &zyk__csbc_, &zyk__csbcb_> {};
struct RN : segment::Member<kind::rn, rid::rnpc, &zyk__rncc_, &zyk__rnbc_, &zyk__rnbcb_> {};
struct CN : segment::Member<kind::cn, rid::cnpc, &zyk__cncc_, &zyk__cnbc_, &zyk__cnbcb_> {};

constexpr int64_t kUpdateFunction = 6;  // the Performance page's kernel function

template <class K>
struct Call {
  typename K::T* base;
  const typename K::D* d;
  const int64_t *first, *cp, *j1, *j2, *stride, *firstk, *cpk, *k1, *k2;
};

// The blocked kernel of a route (both blocked routes take the same
// arguments), nullptr for the column kernel.
template <class K>
using Blocked = std::remove_const_t<decltype(K::blocked)>;
template <class K>
Blocked<K> blocked_kernel(segment::Choice choice) {
  if (choice == segment::Choice::kLibrary) return K::blocked;
  if (choice == segment::Choice::kBlas) return K::blas;
  return nullptr;
}

// The parent's share: the column kernel as task TASK of NSTEP, or the
// BLOCKED update as task TASK with the driver's PLAN, with the caller's own
// arguments.
template <class K>
void run(const Call<K>& c, Blocked<K> blocked, const blocked::Plan* plan, const int64_t* task,
         const int64_t* nstep) {
  const int64_t* limit = &ipar(P::NEQSUB);
  if constexpr (K::nonsym) {
    if (blocked) blocked(task, c.base, c.d, c.first, c.cp, c.j1, c.j2, c.stride, c.firstk, c.cpk, c.k1, c.k2, plan);
    else K::kernel(task, c.base, c.d, c.first, c.cp, c.j1, c.j2, c.stride, nstep, limit, c.firstk, c.cpk, c.k1,
                   c.k2);
  } else {
    if (blocked) blocked(task, c.base, c.first, c.cp, c.j1, c.j2, c.stride, c.firstk, c.cpk, c.k1, c.k2, plan);
    else K::kernel(task, c.base, c.first, c.cp, c.j1, c.j2, c.stride, nstep, limit, c.firstk, c.cpk, c.k1, c.k2);
  }
}

// Task T, its scalar arguments in zykargs_ (a blocked kernel's plan in the
// driver's frame).
template <class K>
void post(const Call<K>& c, Blocked<K> blocked, const blocked::Plan* plan, int64_t t) {
  int64_t* w = zykargs_;
  const int64_t* limit = &ipar(P::NEQSUB);
  const int64_t* task = &w[args::SEG_TASKS + t - 1];
  if (blocked) {
    const auto kernel = reinterpret_cast<zyk_task_t>(blocked);
    if constexpr (K::nonsym)
      segment::post(t, kernel, task, c.base, c.d, c.first, c.cp, &w[args::SEG_J1], &w[args::SEG_J2],
                    &w[args::PC_STRIDE], c.firstk, c.cpk, &w[args::PC_K1], &w[args::PC_K2], plan);
    else
      segment::post(t, kernel, task, c.base, c.first, c.cp, &w[args::SEG_J1], &w[args::SEG_J2],
                    &w[args::PC_STRIDE], c.firstk, c.cpk, &w[args::PC_K1], &w[args::PC_K2], plan);
    return;
  }
  const auto kernel = reinterpret_cast<zyk_task_t>(K::kernel);
  if constexpr (K::nonsym)
    segment::post(t, kernel, task, c.base, c.d, c.first, c.cp, &w[args::SEG_J1], &w[args::SEG_J2],
                  &w[args::PC_STRIDE], &w[args::SEG_NSTEP], limit, c.firstk, c.cpk, &w[args::PC_K1],
                  &w[args::PC_K2]);
  else
    segment::post(t, kernel, task, c.base, c.first, c.cp, &w[args::SEG_J1], &w[args::SEG_J2],
                  &w[args::PC_STRIDE], &w[args::SEG_NSTEP], limit, c.firstk, c.cpk, &w[args::PC_K1],
                  &w[args::PC_K2]);
}

template <class K>
void segment_update(const Call<K>& c) {
  InternalCall call(K::id);
  const segment::Choice choice = segment::choose("XXPC");
  if (choice == segment::Choice::kLenvrgStop) {
    if (ipar(P::IERROR) == 0) zyk__eexit_();
    return;
  }
  const Blocked<K> blocked = blocked_kernel<K>(choice);
  // The blocked kernels' settings, read once for every task.
  const blocked::Plan plan = blocked::table_plan();
  if (choice == segment::Choice::kLibrary && blocked::check_work_area(!K::complex, plan.neqblk) != 0) return;
  segment::set_storage_step(choice);
  const int64_t maxcpu = plan.maxcpu, j1 = *c.j1, j2 = *c.j2;
  const bool watch = ipar(P::IWATCH) > 0;
  if (watch) {
    const int64_t f = kUpdateFunction, thread = 0;
    dashboard_hooks.htmlfstart(&f);
    dashboard_hooks.htmltstart(&thread);
  }
  int64_t posted = 0;
  if (maxcpu >= 2) {
    int64_t* w = zykargs_;
    w[args::SEG_J1] = j1;
    w[args::SEG_J2] = j2;
    w[args::PC_STRIDE] = *c.stride;
    w[args::SEG_NSTEP] = maxcpu;
    w[args::PC_K1] = *c.k1;
    w[args::PC_K2] = *c.k2;
    // One task per target column (blocked: per block), up to MAXCPU tasks.
    const int64_t step = blocked ? plan.neqblk : 1;
    for (int64_t t = 2; t <= maxcpu && j1 + (t - 1) * step <= j2; ++t, ++posted) {
      w[args::SEG_TASKS + t - 1] = t;
      post(c, blocked, &plan, t);
    }
    if (posted > 0) zyk__run_();
  }
  zykargs_[args::SEG_TASKS] = 1;
  run(c, blocked, &plan, &zykargs_[args::SEG_TASKS], &maxcpu);
  if (posted > 0) sync_step();
  if (ipar(P::NERROR) != 0 && ipar(P::IERROR) == 0) zyk__eexit_();
  if (watch) {
    const double ops = segment::update_ops(K::madd, c.first, c.firstk, j1, j2, *c.k2);
    const int64_t thread = 0;
    dashboard_hooks.htmltend(&thread, &ops);
    dashboard_hooks.htmlfend(&ops);
  }
}

}  // namespace
}  // namespace zyk

using namespace zyk;

extern "C" {

// The symmetric types have no D; rn, cn multiply by the reciprocal pivots.
#define ZYK_SYM_PC(k, K)                                                                                  \
  void zyk__##k##pc_(K::T* base, const int64_t* first, const int64_t* cp, const int64_t* j1,              \
                     const int64_t* j2, const int64_t* stride, const int64_t* firstk, const int64_t* cpk, \
                     const int64_t* k1, const int64_t* k2) {                                              \
    segment_update(Call<K>{base, nullptr, first, cp, j1, j2, stride, firstk, cpk, k1, k2});               \
  }
#define ZYK_NONSYM_PC(k, K)                                                                              \
  void zyk__##k##pc_(K::T* base, const K::D* d, const int64_t* first, const int64_t* cp,                 \
                     const int64_t* j1, const int64_t* j2, const int64_t* stride, const int64_t* firstk, \
                     const int64_t* cpk, const int64_t* k1, const int64_t* k2) {                         \
    segment_update(Call<K>{base, d, first, cp, j1, j2, stride, firstk, cpk, k1, k2});                    \
  }
ZYK_FOR_EACH_SYM_KIND(ZYK_SYM_PC)
ZYK_FOR_EACH_NONSYM_KIND(ZYK_NONSYM_PC)
#undef ZYK_SYM_PC
#undef ZYK_NONSYM_PC

}  // extern "C"
