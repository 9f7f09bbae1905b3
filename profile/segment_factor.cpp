// Segment factor drivers: one body over the five data types.
#include "profile/segment_factor.hpp"

#include <algorithm>
#include <optional>
#include <type_traits>

#include "exec/memory/pool.hpp"
#include "exec/observers/dashboard_hooks.hpp"
#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "exec/threads/progress.hpp"
#include "profile/blas_blocked.hpp"
#include "profile/blocked.hpp"
#include "files/file_calls.hpp"
#include "kernels/ctp_kernels.hpp"
#include "profile/column_factor.hpp"
#include "profile/packed_chunks.hpp"
#include "profile/segment_route.hpp"
#include "zykdat.hpp"
#include "zykdef.hpp"
#include "zykkinds.hpp"
#include "zyknamc.hpp"
#include "zykpool.hpp"

namespace zyk {
namespace {

// The members: the routine id and the kernels of the column, blocked and
// BLAS forms.
struct RS : segment::Member<kind::rs, rid::rspf, &zyk__rscfs_, &zyk__rsbf_, &zyk__rsbfb_> {};
struct CH : segment::Member<kind::ch, rid::chpf, &zyk__chcfs_, &zyk__chbf_, &zyk__chbfb_> {};
struct CS : segment::Member<kind::cs, rid::cspf, &zyk__cscfs_, &zyk__csbf_, &zyk__csbfb_> {};
struct RN : segment::Member<kind::rn, rid::rnpf, &zyk__rncfs_, &zyk__rnbf_, &zyk__rnbfb_> {};
struct CN : segment::Member<kind::cn, rid::cnpf, &zyk__cncfs_, &zyk__cnbf_, &zyk__cnbfb_> {};

constexpr int64_t kFactorFunction = 7;  // the Performance page's kernel function

// The words of the ring of packed source chunks for columns whose tallest
// reaches ROWS rows above its diagonal, in at most BLOCKS blocks (the
// segment's own count of blocks plus one, as no segment has more chunks of
// its own): the count of chunks a block needs plus two slots. 0 when the
// factor packs no chunks (not the tiled kernels, or columns shorter than a
// block).
int64_t ring_words(int64_t rows, int64_t blocks) {
  const int64_t nb = ipar(P::NEQBLK);
  if (!ctp::tiled_width(nb) || ipar(P::IJSTEP) != 1 || rows < nb) return 0;
  const int64_t slots = std::min(rows / nb + 2, blocks);
  return slots < 2 ? 0 : blocked::PackedChunks::words_for(slots, nb, rows);
}

int64_t tallest(const int64_t* first, int64_t j1, int64_t j2) {
  int64_t rows = 0;
  for (int64_t j = j1; j <= j2; ++j) rows = std::max(rows, j - first[j - 1]);
  return rows;
}

// The region a factorization holds for its passes' rings (PackedReserve).
struct Reserved {
  double* words = nullptr;
  int64_t len = 0;
};
Reserved& reserved() {
  static Reserved r;
  return r;
}

// The slots of the packed source chunks of a real symmetric factor on the
// library's tiled kernels (profile/packed_chunks.hpp): a ring that covers
// every chunk a block needs, in the region the factorization holds for it
// when that is large enough, else in a pool region of its own of what the
// pool can spare; given back, and the slots detached, when the call ends.
// Without it each target packs its chunks.
class PackedArea {
 public:
  PackedArea(const int64_t* first, int64_t j1, int64_t j2) {
    const int64_t nb = ipar(P::NEQBLK), rows = tallest(first, j1, j2);
    const int64_t want = ring_words(rows, (j2 - j1 + 1) / nb + 1);
    if (want == 0) return;
    const Reserved& r = reserved();
    if (r.len >= want) {
      blocked::packed_chunks().attach(r.words, r.len, j1, nb, rows);
      return;
    }
    // What the pool can spare of it, asked for as such: a ring cut short
    // still serves the chunks nearest each block.
    const int64_t spare = std::min(want, zyk__maxreg_());
    if (spare < 1) return;
    region_.emplace(false, spare, "Packed_Chunks");
    if (region_->words() > 0)
      blocked::packed_chunks().attach(reinterpret_cast<double*>(pool_word(region_->first())), region_->words(), j1,
                                      nb, rows);
  }
  ~PackedArea() { blocked::packed_chunks().detach(); }
  PackedArea(const PackedArea&) = delete;
  PackedArea& operator=(const PackedArea&) = delete;

 private:
  std::optional<files::PoolRegion> region_;
};

}  // namespace

segment::PackedReserve::PackedReserve(const int64_t* first, int64_t numeq, int64_t lenrlu) {
  if (segment::route() != segment::Choice::kLibrary) return;
  const int64_t nb = ipar(P::NEQBLK);
  const int64_t want = ring_words(tallest(first, 1, numeq), nb > 0 ? numeq / nb + 1 : 0);
  const int64_t free = zyk__maxreg_();
  if (want == 0 || want > free / 16 || free - want < 4 * (lenrlu + iopool::kSlotWords)) return;
  region_.emplace(false, want, "Packed_Chunks");
  if (region_->words() < want) {
    region_.reset();
    return;
  }
  reserved() = {reinterpret_cast<double*>(pool_word(region_->first())), region_->words()};
}

segment::PackedReserve::~PackedReserve() {
  if (region_) reserved() = {};
}

namespace {

// The routine-stack entry of a call, popped on every return.
class Entry {
 public:
  explicit Entry(int64_t id) : id_(id) { zyk__push3_(&id_); }
  ~Entry() { zyk__pop3_(&id_); }
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;
  // The failure, judged on the parent thread once every task has ended:
  // with IERROR set, 1 (the entry popped, as a caller that goes on after a
  // returned error must find the stack); otherwise the fatal-error exit,
  // with the entry still on the stack for its report. Returning 1 there
  // left the entry above the callers', whose own pops then stopped the run
  // on the routine stack instead.
  int64_t fail() {
    if (ipar(P::IERROR) == 0) zyk__eexit_();
    return 1;
  }

 private:
  int64_t id_;
};

template <class K>
struct Call {
  typename K::T* base;
  typename K::D* d;
  const int64_t *first, *cl, *cu, *reach, *j1, *j2, *j3, *jseg, *jseg0;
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

// The parent's share: task TASK of NSTEP with the caller's own arguments,
// through the column kernel or the BLOCKED one with the driver's PLAN.
template <class K>
int64_t run(const Call<K>& c, Blocked<K> blocked, const blocked::Plan* plan, const int64_t* task,
            const int64_t* nstep) {
  if constexpr (K::nonsym) {
    if (blocked)
      return blocked(task, c.base, c.d, c.first, c.cl, c.cu, c.reach, c.j1, c.j2, c.j3, c.jseg, c.jseg0, plan);
    return K::kernel(task, c.base, c.d, c.first, c.cl, c.cu, c.j1, c.j2, c.j3, nstep, c.jseg, c.jseg0);
  } else {
    if (blocked) return blocked(task, c.base, c.d, c.first, c.cu, c.reach, c.j1, c.j2, c.j3, c.jseg, plan);
    return K::kernel(task, c.base, c.d, c.first, c.cu, c.j1, c.j2, c.j3, nstep, c.jseg);
  }
}

// Task T, its scalar arguments in zykargs_ (a blocked kernel's plan in the
// driver's frame).
template <class K>
void post(const Call<K>& c, Blocked<K> blocked, const blocked::Plan* plan, int64_t t) {
  int64_t* w = zykargs_;
  const int64_t* task = &w[args::SEG_TASKS + t - 1];
  if (blocked) {
    const auto kernel = reinterpret_cast<zyk_task_t>(blocked);
    if constexpr (K::nonsym)
      segment::post(t, kernel, task, c.base, c.d, c.first, c.cl, c.cu, c.reach, &w[args::SEG_J1], &w[args::SEG_J2],
                    &w[args::PF_J3], &w[args::PF_JSEG], &w[args::PF_JSEG0], plan);
    else
      segment::post(t, kernel, task, c.base, c.d, c.first, c.cu, c.reach, &w[args::SEG_J1], &w[args::SEG_J2],
                    &w[args::PF_J3], &w[args::PF_JSEG], plan);
    return;
  }
  const auto kernel = reinterpret_cast<zyk_task_t>(K::kernel);
  if constexpr (K::nonsym)
    segment::post(t, kernel, task, c.base, c.d, c.first, c.cl, c.cu, &w[args::SEG_J1], &w[args::SEG_J2],
                  &w[args::PF_J3], &w[args::SEG_NSTEP], &w[args::PF_JSEG], &w[args::PF_JSEG0]);
  else
    segment::post(t, kernel, task, c.base, c.d, c.first, c.cu, &w[args::SEG_J1], &w[args::SEG_J2],
                  &w[args::PF_J3], &w[args::SEG_NSTEP], &w[args::PF_JSEG]);
}

template <class K>
int64_t segment_factor(const Call<K>& c) {
  Entry entry(K::id);
  const segment::Choice choice = segment::choose("XXPF");
  const Blocked<K> blocked = blocked_kernel<K>(choice);
  // The blocked kernels' settings, read once for every task.
  const blocked::Plan plan = blocked::table_plan();
  switch (choice) {
    case segment::Choice::kColumn:
    case segment::Choice::kBlas:
      break;
    case segment::Choice::kLibrary:
      if (blocked::check_work_area(!K::complex, plan.neqblk) != 0) return entry.fail();
      break;
    case segment::Choice::kLenvrgStop:
      return entry.fail();  // as a failed pivot: the caller decides on the exit
  }
  segment::set_storage_step(choice);
  std::optional<PackedArea> packed;
  if (std::is_same_v<K, RS> && choice == segment::Choice::kLibrary) packed.emplace(c.first, *c.j1, *c.j2);
  const int64_t maxcpu = plan.maxcpu, j1 = *c.j1, j3 = *c.j3;
  const bool watch = ipar(P::IWATCH) >= 1;
  if (watch) {
    const int64_t f = kFactorFunction, thread = 0;
    dashboard_hooks.htmlfstart(&f);
    dashboard_hooks.htmltstart(&thread);
  }
  // Waiting tasks sleep on the shared condition, or spin when alone or asked to.
  const int64_t kind = maxcpu >= 2 && plan.ipolld <= 0 ? 1 : 0;
  if (kind == 1) zyk__valini_();
  publish_progress(zykpoll_[poll::COLFIN], j1 - 1, kind, 0);
  int64_t posted = 0;
  if (maxcpu >= 2) {
    int64_t* w = zykargs_;
    w[args::SEG_J1] = j1;
    w[args::SEG_J2] = *c.j2;
    w[args::PF_J3] = j3;
    w[args::SEG_NSTEP] = maxcpu;
    w[args::PF_JSEG] = *c.jseg;
    w[args::PF_JSEG0] = K::nonsym ? *c.jseg0 : 1;
    // Task t while its first column (blocked: its first block) lies in the range.
    const int64_t step = blocked ? plan.neqblk : 1;
    for (int64_t t = 2; t <= maxcpu && j1 + (t - 1) * step <= j3; ++t, ++posted) {
      w[args::SEG_TASKS + t - 1] = t;
      post(c, blocked, &plan, t);
    }
    if (posted > 0) zyk__run_();
  }
  zykargs_[args::SEG_TASKS] = 1;
  const int64_t failed = run(c, blocked, &plan, &zykargs_[args::SEG_TASKS], &maxcpu);
  // A failed task has aborted the step: every task has returned by the join.
  if (posted > 0) sync_step();
  else if (failed != 0) clear_progress_abort();
  if (watch) {
    const double ops = segment::factor_ops(K::madd, K::nonsym, c.first, j1, *c.j2, j3, *c.jseg,
                                           K::nonsym ? *c.jseg0 : *c.jseg, plan.neqsub);
    const int64_t thread = 0;
    dashboard_hooks.htmltend(&thread, &ops);
    dashboard_hooks.htmlfend(&ops);
  }
  return ipar(P::NERROR) != 0 ? entry.fail() : 0;
}

}  // namespace
}  // namespace zyk

using namespace zyk;

extern "C" {

// The symmetric types read one set of column pointers; rn, cn those of the
// L rows and of the U columns.
#define ZYK_SYM_PF(k, K)                                                                               \
  int64_t zyk__##k##pf_(K::T* base, K::D* d, const int64_t* first, const int64_t* cp,                  \
                        const int64_t* reach, const int64_t* j1, const int64_t* j2, const int64_t* j3, \
                        const int64_t* jseg) {                                                         \
    return segment_factor(Call<K>{base, d, first, cp, cp, reach, j1, j2, j3, jseg, jseg});             \
  }
#define ZYK_NONSYM_PF(k, K)                                                                             \
  int64_t zyk__##k##pf_(K::T* base, K::D* d, const int64_t* first, const int64_t* cpl,                  \
                        const int64_t* cpu, const int64_t* reach, const int64_t* j1, const int64_t* j2, \
                        const int64_t* j3, const int64_t* jseg, const int64_t* jseg0) {                 \
    return segment_factor(Call<K>{base, d, first, cpl, cpu, reach, j1, j2, j3, jseg, jseg0});           \
  }
ZYK_FOR_EACH_SYM_KIND(ZYK_SYM_PF)
ZYK_FOR_EACH_NONSYM_KIND(ZYK_NONSYM_PF)
#undef ZYK_SYM_PF
#undef ZYK_NONSYM_PF

}  // extern "C"
