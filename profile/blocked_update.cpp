// Library-blocked segment update: one body over the five data types.
#include <algorithm>

#include "exec/errors/error.hpp"
#include "kernels/gemm_common.hpp"
#include "profile/blocked.hpp"
#include "profile/blocked_pair.hpp"
#include "zykdef.hpp"
#include "zykkinds.hpp"

namespace zyk::blocked {
namespace {

template <class K>
struct Update {
  typename K::T* base;
  const typename K::D* d;
  Side tgt, src;
  int64_t j1, j2, stride, k1, k2;
};

// Tasks take blocks of nb target columns in turn, p blocks apart. With nb=4, p=2 and columns
// 1..18, task 1 takes 1..4, 9..12 and the short tail 17..18, and task 2 takes 5..8 and 13..16, so
// no two tasks write the same column.
template <class K>
void update(const Update<K>& u, int64_t task, const Plan& plan) {
  const int64_t nb = plan.neqblk, p = std::max<int64_t>(plan.maxcpu, 1), neqsub = plan.neqsub;
  const int64_t jstart = u.j1 + (task - 1) * nb;
  // With more tasks than blocks, the later tasks have nothing to do.
  if (jstart > u.j2) return;
  double* w = task_scratch(task - 1).words;
  ctp::Tally tally;  // the kernels' work over the task, reported when it ends
  // The task's full blocks and the first start past them.
  int64_t jpart = jstart;
  while (jpart + nb - 1 <= u.j2) jpart += p * nb;
  if (u.stride != 1) {
    // The blocked kernels take stride 1: every column of the task whole to
    // the column kernel.
    for (int64_t jb = jstart; jb < jpart; jb += p * nb)
      column<K>(u.base, u.d, u.tgt, u.stride, neqsub, u.src, jb, jb + nb - 1, u.k1, u.k2);
    if (jpart <= u.j2) column<K>(u.base, u.d, u.tgt, u.stride, neqsub, u.src, jpart, u.j2, u.k1, u.k2);
    return;
  }
  // Splitting the sources into passes needs more than one block width of columns from jstart on;
  // otherwise a single pass covers k1..k2.
  const bool passes = nb <= 4 && u.j2 - jstart >= nb;
  int64_t fmin = jstart;
  if (passes)
    for (int64_t j = jstart; j <= u.j2; ++j) fmin = std::min(fmin, u.tgt.first[j - 1]);
  // Every target block takes sources kstart..kend before the next pass begins, so kend must not
  // fall below kstart or the loop would not advance.
  for (int64_t kstart = u.k1; kstart <= u.k2;) {
    const int64_t kend = passes ? pass_end(kstart, u.k2, fmin, nb, plan.lcache) : u.k2;
    for (int64_t jb = jstart; jb < jpart; jb += p * nb) {
      const Firsts f = firsts(u.tgt.first, jb, jb + nb - 1);
      // No source of this pass reaches the block when its topmost row lies past kend or at neqsub
      // or beyond.
      if (f.min >= neqsub || f.min > kend) continue;
      // Skips sources above the block's topmost row, rounding down to the grid 1, 1+nb, ...: with
      // nb=4, kstart=1 and f.min=10, kb starts at 9.
      int64_t kb = kstart < f.min ? std::max(kstart, f.min - (f.min - 1) % nb) : kstart;
      for (; kb <= kend; kb += nb) {
        // Fewer than nb sources are left, too few for a square pair, so the column kernel finishes
        // them.
        if (kb + nb - 1 > kend) {
          column<K>(u.base, u.d, u.tgt, 1, neqsub, u.src, jb, jb + nb - 1, kb, kend);
          break;
        }
        apply_pair<K>(u.base, u.d, u.tgt, 1, u.src, jb, kb, nb, f.min, f.max, neqsub, w, tally);
      }
    }
    if (jpart <= u.j2) column<K>(u.base, u.d, u.tgt, 1, neqsub, u.src, jpart, u.j2, kstart, kend);
    kstart = kend + 1;
  }
}

template <class K>
void run(const int64_t* task, typename K::T* base, const typename K::D* d, const int64_t* first,
         const int64_t* cp, const int64_t* j1, const int64_t* j2, const int64_t* stride, const int64_t* firstk,
         const int64_t* cpk, const int64_t* k1, const int64_t* k2, const Plan& plan) {
  update(Update<K>{base, d, {first, cp}, {firstk, cpk}, *j1, *j2, *stride, *k1, *k2}, *task, plan);
}

}  // namespace

// The values are positional and must follow the field order of Plan.
Plan table_plan() {
  return {ipar(P::NEQBLK), ipar(P::MAXCPU), ipar(P::NEQSUB), ipar(P::IPOLLD),
          ipar(P::IJSTEP), ipar(P::LCACHE), ipar(P::INVDIA) != 0};
}

// Returns 0 at once for complex types and untiled widths; otherwise the length of the first
// scratch area decides.
int check_work_area(bool real, int64_t neqblk) {
  const int64_t nb = neqblk;
  if (!real || !ctp::tiled_width(nb)) return 0;
  const int64_t need = ctp::work_words(nb), have = task_scratch(0).len;
  if (have >= need) return 0;
  return raise_error(err::MEMORY, {need, have});
}

}  // namespace zyk::blocked

using namespace zyk::blocked;

extern "C" {

// K##k is the kernel set of the kind (RSk, CHk, …), p its two letters.
#define ZYK_SYM_BC(p, K) ZYK_BLOCKED_UPDATE_SYM(zyk__##p##bc_, K##k)
#define ZYK_NONSYM_BC(p, K) ZYK_BLOCKED_UPDATE_NONSYM(zyk__##p##bc_, K##k)
ZYK_FOR_EACH_SYM_KIND(ZYK_SYM_BC)
ZYK_FOR_EACH_NONSYM_KIND(ZYK_NONSYM_BC)
#undef ZYK_SYM_BC
#undef ZYK_NONSYM_BC

}  // extern "C"
