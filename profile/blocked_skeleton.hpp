// The skeleton of the blocked segment factors (the library-blocked xxBF and
// the BLAS-blocked xxBFB): set-up, passes and their cut, the dealing of the
// blocks to the tasks, the cycles of waiting on ZYKPOLL.colfin while earlier
// chunks are applied, the factor and publication of each block, the partial
// block and the next pass. A route supplies what differs:
//
//   multi_pass(nb)            whether the cut is armed (and passes repeat)
//   owner_waits               whether a single pass waits on the condition
//                             of the task that publishes the column (kind 2)
//   rows(first, jb, je)       the block's first rows (lowest, highest)
//   counts_skipped            whether a block left alone adds to NENT
//   entries(first, jb, je, j2, neqsub, rows)  its share of NENT
//   first_chunk(rows, kfrom, nb)  the first earlier chunk the block needs
//   apply<U>(f, tgt, src, jb, kb, rows)  chunk KB.. applied to block JB
//                             (U the kernel set; 0, or 1 on a failure the
//                             route has recorded)
//   chunk_done(f, jb, kb)     called after chunk KB of the block's own kernel
//                             set is applied to block JB (0, or 1 on a
//                             failure the route has recorded)
//   off_grid(jb, kb, lim, rows)  the report of a chunk past the columns
//                             available (error 2 follows)
//   factor_block(f, jb, je, limit)  block JB..JE factored once every earlier
//                             column is applied (0, or 1 on a failed pivot)
//   published(f, jb, je)      called after the block's columns are published
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <type_traits>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "exec/errors/error.hpp"
#include "exec/threads/progress.hpp"
#include "profile/blocked_pair.hpp"
#include "profile/column_factor.hpp"
#include "zykdat.hpp"
#include "zykdef.hpp"

namespace zyk::blocked {

template <class K>
struct Factor {
  using kernel_set = K;
  using T = typename K::T;
  using D = typename K::D;
  T* base;
  D* d;
  const int64_t *first, *cl, *cu, *reach;  // cl = cu for rs, ch, cs
  int64_t j1, j2, j3, jseg, jseg0;
};

// The symmetric partner of the L-row kernels: rn's U columns take the rs
// kernels, cn's the cs ones.
template <class K>
using UPart = typename K::upart;

// Block JB..JE factored on the calling task, its earlier rows all applied;
// the inner products of its own rows start at row FROM (1: at the top).
// WABOVE (rs, ch, cs): the rows above FROM already divided by their pivots,
// and their share of each column's pivot step.
template <class K>
int64_t serial_factor(const Factor<K>& f, int64_t jb, int64_t je, int64_t limit, int64_t from = 1,
                      const typename K::D* wabove = nullptr) {
  if constexpr (K::nonsym) return serial_factor_from(f.base, f.d, f.first, f.cl, f.cu, jb, je, limit, from);
  else return serial_factor_from(f.base, f.d, f.first, f.cu, jb, je, limit, from, wabove);
}

template <class K>
int64_t partial_factor(const Factor<K>& f, int64_t task, int64_t jb, int64_t f2, int64_t f3, int64_t kfrom,
                       int64_t kfrom0) {
  const int64_t first_col = jb - task + 1, one = 1, ju = std::min(f3, f.j2);
  if constexpr (K::nonsym)
    return K::cfs(&task, f.base, f.d, f.first, f.cl, f.cu, &first_col, &f2, &f3, &ju, &one, &kfrom, &kfrom0);
  else
    return K::cfs(&task, f.base, f.d, f.first, f.cu, &first_col, &f2, &f3, &one, &kfrom);
}

// One task of a blocked factor on route R, with the driver's PLAN.
template <class K, class R>
class Task {
 public:
  Task(const Factor<K>& f, int64_t task, const Plan& plan)
      : f_(f),
        task_(task),
        node_(task - 1),
        nb_(plan.neqblk),
        p_(std::max<int64_t>(plan.maxcpu, 1)),
        neqsub_(plan.neqsub),
        kind_(p_ >= 2 && plan.ipolld <= 0 ? 1 : 0),
        lcache_(plan.lcache),
        by_owner_(kind_ == 1 && R::owner_waits && !R::multi_pass(nb_)),
        route_(node_, plan) {}

  int64_t run() {
    int64_t kfrom = f_.jseg, kfrom0 = K::nonsym ? f_.jseg0 : f_.jseg;
    const int64_t js = f_.j1 + (task_ - 1) * nb_, stride = p_ * nb_;
    const bool passes = R::multi_pass(nb_);
    int64_t next = js;
    for (;;) {
      int64_t jb = next <= js ? js : js + (next - js + stride - 1) / stride * stride;
      int64_t f2 = f_.j2, f3 = f_.j3, nent = 0;
      bool armed = passes;
      if (armed) set_cut(0);
      for (; jb + nb_ - 1 <= f3; jb += stride) {
        const int64_t je = jb + nb_ - 1;
        const Firsts fs = route_.rows(f_.first, jb, je);
        if (R::counts_skipped) nent += route_.entries(f_.first, jb, je, f_.j2, neqsub_, fs);
        if (fs.min >= neqsub_) {
          // Nothing to reduce or factor: published in its turn.
          if (jb <= f2) {
            if (!wait(jb - 1, true)) return 1;
            publish(std::min(je, f_.j2));
          }
          continue;
        }
        if (!R::counts_skipped) nent += route_.entries(f_.first, jb, je, f_.j2, neqsub_, fs);
        if (armed && (zyk__valget_(&zykpoll_[poll::CUTFLAG]) == 1 || nent > lcache_)) {
          set_cut(1);
          f2 = std::min(je, f_.j2);
          f3 = f_.reach[je - 1];
          armed = false;
        }
        const int64_t klast = std::min({jb - 1, f2, f_.j2});
        if constexpr (K::nonsym) {
          if (jb <= f_.j2 && !reduce<UPart<K>>(jb, fs, kfrom0, klast, {f_.first, f_.cu}, {f_.first, f_.cl}))
            return 1;
          if (!reduce<K>(jb, fs, kfrom, klast, {f_.first, f_.cl}, {f_.first, f_.cu})) return 1;
        } else {
          if (!reduce<K>(jb, fs, kfrom, klast, {f_.first, f_.cu}, {f_.first, f_.cu})) return 1;
        }
        if (jb <= f2) {
          if (!wait(jb - 1, true)) return 1;
          if (route_.factor_block(f_, jb, je, neqsub_) != 0) return fail();
          if (jb <= f_.j2) {
            publish(std::min(je, f_.j2));
            route_.published(f_, jb, je);
          }
        }
      }
      if (f3 >= jb) {
        // The task's next block starts in the pass but does not fit.
        if (!wait(std::min(jb - 1, f2), true)) return 1;
        if (partial_factor(f_, task_, jb, f2, f3, kfrom, kfrom0) != 0) return fail();
      }
      kfrom = kfrom0 = f2 + 1;
      next = f2 + 1;
      if (!passes || f2 >= f_.j2) return 0;
    }
  }

 private:
  // Block JB reduced by the earlier columns from KFROM to KLAST, chunk by
  // chunk as they are published. False when the step was aborted, a chunk
  // failed, or a chunk runs past the columns available (the step is aborted
  // then).
  template <class U>
  bool reduce(int64_t jb, Firsts fs, int64_t kfrom, int64_t klast, Side tgt, Side src) {
    int64_t kb = route_.first_chunk(fs, kfrom, nb_);
    while (kb <= klast) {
      const int64_t lim = std::min(zyk__valget_(&zykpoll_[poll::COLFIN]), klast);
      for (; kb <= lim; kb += nb_) {
        if (kb + nb_ - 1 > lim) {
          route_.off_grid(jb, kb, lim, fs);
          set_error(err::PROFILE, {jb, fs.min});
          fail();
          return false;
        }
        if (route_.template apply<U>(f_, tgt, src, jb, kb, fs) != 0) {
          fail();
          return false;
        }
        if constexpr (std::is_same_v<U, K>) {
          if (route_.chunk_done(f_, jb, kb) != 0) {
            fail();
            return false;
          }
        }
      }
      if (kb > klast) break;
      // Blocks between the chunk and this one: the task is next in line at
      // 0. Waiting by owner, a task far from its turn waits for a few
      // chunks at once (it has several steps to apply them before it is
      // next), so that each publication wakes few tasks.
      const int64_t ahead = (jb - kb) / nb_ - 1;
      const int64_t chunks = by_owner_ && ahead >= 4 ? std::min<int64_t>(ahead - 2, 4) : 1;
      if (!wait(std::min(kb + chunks * nb_ - 1, klast), ahead <= 1)) return false;
    }
    return true;
  }

  // A failed task aborts the step, so no other task waits for its columns.
  int64_t fail() {
    if (p_ >= 2) abort_progress(node_);
    return 1;
  }

  // Waits until COLUMN is published. NEXT: the task's block is the next or
  // the one after the next to be factored once it is. Such a task polls the
  // word a short while before it sleeps on the shared condition: the column
  // is most often about to be published, and a sleep and a wake-up (behind
  // every other task the publication wakes) would delay the block, or its
  // last chunk but one, and so every block after it.
  bool wait(int64_t column, bool next = false) {
    if (next && kind_ == 1 && poll(column)) return true;
    if (by_owner_) return wait_progress(zykpoll_[poll::COLFIN], column, 2, node_, owner(column));
    return wait_progress(zykpoll_[poll::COLFIN], column, kind_, node_);
  }

  // The node that publishes COLUMN: the owner of the block that holds it.
  int64_t owner(int64_t column) const { return (column - f_.j1) / nb_ % p_; }

  bool poll(int64_t column) const {
    const auto until = std::chrono::steady_clock::now() + kPoll;
    for (;;) {
      for (int i = 0; i < 64; ++i) {
        if (zyk__valget_(&zykpoll_[poll::COLFIN]) >= column) return true;
        pause();
      }
      if (progress_aborted() || std::chrono::steady_clock::now() > until) return false;
    }
  }

  static void pause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
  }

  static constexpr std::chrono::microseconds kPoll{200};

  // Waiting by owner, a publication wakes the tasks that wait on this
  // task's condition only (the tasks' waits and publications all go by
  // owner: the column kernel of a partial block waits for nothing but its
  // own columns, the task having waited for the rest first).
  void publish(int64_t column) {
    const int64_t kind = by_owner_ ? 2 : kind_;
    zyk__valset_(&column, &zykpoll_[poll::COLFIN], &kind, &node_);
  }

  void set_cut(int64_t value) {
    const int64_t spin = 0;
    zyk__valset_(&value, &zykpoll_[poll::CUTFLAG], &spin, &node_);
  }

  const Factor<K>& f_;
  int64_t task_, node_, nb_, p_, neqsub_, kind_, lcache_;
  bool by_owner_;  // waits on the publishing task's condition (kind 2), publications on its own
  R route_;
};

}  // namespace zyk::blocked
