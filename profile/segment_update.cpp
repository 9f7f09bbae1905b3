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
#include "zyknamc.hpp"

namespace zyk {
namespace {

using cplx = std::complex<double>;

// T the entries, D the reciprocal pivots (rn, cn only); madd: the
// operations of one multiply-add.
struct RS {
  using T = double;
  using D = double;
  static constexpr bool scaled = false;
  static constexpr int64_t id = rid::rspc;
  static constexpr double madd = 2.0;
  static constexpr auto* kernel = &zyk__rscc_;
  static constexpr auto* blocked = &zyk__rsbc_;
  static constexpr auto* blas = &zyk__rsbcb_;
  static constexpr bool real = true;
};
struct CH {
  using T = cplx;
  using D = double;
  static constexpr bool scaled = false;
  static constexpr int64_t id = rid::chpc;
  static constexpr double madd = 8.0;
  static constexpr auto* kernel = &zyk__chcc_;
  static constexpr auto* blocked = &zyk__chbc_;
  static constexpr auto* blas = &zyk__chbcb_;
  static constexpr bool real = false;
};
struct CS {
  using T = cplx;
  using D = cplx;
  static constexpr bool scaled = false;
  static constexpr int64_t id = rid::cspc;
  static constexpr double madd = 8.0;
  static constexpr auto* kernel = &zyk__cscc_;
  static constexpr auto* blocked = &zyk__csbc_;
  static constexpr auto* blas = &zyk__csbcb_;
  static constexpr bool real = false;
};
struct RN {
  using T = double;
  using D = double;
  static constexpr bool scaled = true;
  static constexpr int64_t id = rid::rnpc;
  static constexpr double madd = 2.0;
  static constexpr auto* kernel = &zyk__rncc_;
  static constexpr auto* blocked = &zyk__rnbc_;
  static constexpr auto* blas = &zyk__rnbcb_;
  static constexpr bool real = true;
};
struct CN {
  using T = cplx;
  using D = cplx;
  static constexpr bool scaled = true;
  static constexpr int64_t id = rid::cnpc;
  static constexpr double madd = 8.0;
  static constexpr auto* kernel = &zyk__cncc_;
  static constexpr auto* blocked = &zyk__cnbc_;
  static constexpr auto* blas = &zyk__cnbcb_;
  static constexpr bool real = false;
};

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
// BLOCKED update as task TASK, with the caller's own arguments.
template <class K>
void run(const Call<K>& c, Blocked<K> blocked, const int64_t* task, const int64_t* nstep) {
  const int64_t* limit = &ipar(P::NEQSUB);
  if constexpr (K::scaled) {
    if (blocked) blocked(task, c.base, c.d, c.first, c.cp, c.j1, c.j2, c.stride, c.firstk, c.cpk, c.k1, c.k2);
    else K::kernel(task, c.base, c.d, c.first, c.cp, c.j1, c.j2, c.stride, nstep, limit, c.firstk, c.cpk, c.k1,
                   c.k2);
  } else {
    if (blocked) blocked(task, c.base, c.first, c.cp, c.j1, c.j2, c.stride, c.firstk, c.cpk, c.k1, c.k2);
    else K::kernel(task, c.base, c.first, c.cp, c.j1, c.j2, c.stride, nstep, limit, c.firstk, c.cpk, c.k1, c.k2);
  }
}

// Task T, its scalar arguments in zykargs_.
template <class K>
void post(const Call<K>& c, Blocked<K> blocked, int64_t t) {
  int64_t* w = zykargs_;
  const int64_t* limit = &ipar(P::NEQSUB);
  const int64_t* task = &w[args::SEG_TASKS + t - 1];
  if (blocked) {
    const auto kernel = reinterpret_cast<zyk_task_t>(blocked);
    if constexpr (K::scaled)
      segment::post(t, kernel, task, c.base, c.d, c.first, c.cp, &w[args::SEG_J1], &w[args::SEG_J2],
                    &w[args::PC_STRIDE], c.firstk, c.cpk, &w[args::PC_K1], &w[args::PC_K2]);
    else
      segment::post(t, kernel, task, c.base, c.first, c.cp, &w[args::SEG_J1], &w[args::SEG_J2],
                    &w[args::PC_STRIDE], c.firstk, c.cpk, &w[args::PC_K1], &w[args::PC_K2]);
    return;
  }
  const auto kernel = reinterpret_cast<zyk_task_t>(K::kernel);
  if constexpr (K::scaled)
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
  if (choice == segment::Choice::kLibrary && blocked::check_work_area(K::real) != 0) return;
  segment::set_storage_step(choice);
  const int64_t maxcpu = ipar(P::MAXCPU), j1 = *c.j1, j2 = *c.j2;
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
    const int64_t step = blocked ? ipar(P::NEQBLK) : 1;
    for (int64_t t = 2; t <= maxcpu && j1 + (t - 1) * step <= j2; ++t, ++posted) {
      w[args::SEG_TASKS + t - 1] = t;
      post(c, blocked, t);
    }
    if (posted > 0) zyk__run_();
  }
  zykargs_[args::SEG_TASKS] = 1;
  run(c, blocked, &zykargs_[args::SEG_TASKS], &maxcpu);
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

void zyk__rspc_(double* base, const int64_t* first, const int64_t* cp, const int64_t* j1, const int64_t* j2,
                const int64_t* stride, const int64_t* firstk, const int64_t* cpk, const int64_t* k1,
                const int64_t* k2) {
  segment_update(Call<RS>{base, nullptr, first, cp, j1, j2, stride, firstk, cpk, k1, k2});
}

void zyk__chpc_(cplx* base, const int64_t* first, const int64_t* cp, const int64_t* j1, const int64_t* j2,
                const int64_t* stride, const int64_t* firstk, const int64_t* cpk, const int64_t* k1,
                const int64_t* k2) {
  segment_update(Call<CH>{base, nullptr, first, cp, j1, j2, stride, firstk, cpk, k1, k2});
}

void zyk__cspc_(cplx* base, const int64_t* first, const int64_t* cp, const int64_t* j1, const int64_t* j2,
                const int64_t* stride, const int64_t* firstk, const int64_t* cpk, const int64_t* k1,
                const int64_t* k2) {
  segment_update(Call<CS>{base, nullptr, first, cp, j1, j2, stride, firstk, cpk, k1, k2});
}

void zyk__rnpc_(double* base, const double* d, const int64_t* first, const int64_t* cp, const int64_t* j1,
                const int64_t* j2, const int64_t* stride, const int64_t* firstk, const int64_t* cpk,
                const int64_t* k1, const int64_t* k2) {
  segment_update(Call<RN>{base, d, first, cp, j1, j2, stride, firstk, cpk, k1, k2});
}

void zyk__cnpc_(cplx* base, const cplx* d, const int64_t* first, const int64_t* cp, const int64_t* j1,
                const int64_t* j2, const int64_t* stride, const int64_t* firstk, const int64_t* cpk,
                const int64_t* k1, const int64_t* k2) {
  segment_update(Call<CN>{base, d, first, cp, j1, j2, stride, firstk, cpk, k1, k2});
}

}  // extern "C"
