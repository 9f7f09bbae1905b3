// Library-blocked segment factor: one body over the five data types. The
// skeleton (passes, cut, dealing, waits, partial block) is the blocked
// factor's; only the reduction of a block by a chunk and the factor of a
// block are the type's.
#include <algorithm>

#include "exec/errors/error.hpp"
#include "exec/threads/progress.hpp"
#include "kernels/gemm_common.hpp"
#include "profile/blocked.hpp"
#include "profile/blocked_pair.hpp"
#include "profile/column_factor.hpp"
#include "reports/units.hpp"
#include "zykdat.hpp"
#include "zykdef.hpp"

namespace zyk::blocked {
namespace {

// The error of a chunk of earlier columns off the block grid.
constexpr int kOffGrid = 2;

template <class K>
struct Factor {
  using T = typename K::T;
  using D = typename K::D;
  static constexpr bool lu = std::is_same_v<K, RNk> || std::is_same_v<K, CNk>;
  T* base;
  D* d;
  const int64_t *first, *cl, *cu, *reach;  // cl = cu for rs, ch, cs
  int64_t j1, j2, j3, jseg, jseg0;
};

// The symmetric partner of the L-row kernels: rn's U columns take the rs
// kernels, cn's the cs ones.
template <class K>
using UPart = std::conditional_t<std::is_same_v<K, RNk>, RSk, std::conditional_t<std::is_same_v<K, CNk>, CSk, K>>;

template <class K>
int64_t serial_factor(const Factor<K>& f, int64_t jb, int64_t je, int64_t limit) {
  if constexpr (std::is_same_v<K, RSk>) return zyk__rscf_(f.base, f.d, f.first, f.cu, &jb, &je, &jb, &limit);
  else if constexpr (std::is_same_v<K, CHk>) return zyk__chcf_(f.base, f.d, f.first, f.cu, &jb, &je, &jb, &limit);
  else if constexpr (std::is_same_v<K, CSk>) return zyk__cscf_(f.base, f.d, f.first, f.cu, &jb, &je, &jb, &limit);
  else if constexpr (std::is_same_v<K, RNk>)
    return zyk__rncf_(f.base, f.d, f.first, f.cl, f.cu, &jb, &je, &jb, &jb, &limit);
  else return zyk__cncf_(f.base, f.d, f.first, f.cl, f.cu, &jb, &je, &jb, &jb, &limit);
}

template <class K>
int64_t partial_factor(const Factor<K>& f, int64_t task, int64_t jb, int64_t f2, int64_t f3, int64_t kfrom,
                       int64_t kfrom0) {
  const int64_t first_col = jb - task + 1, one = 1, ju = std::min(f3, f.j2);
  if constexpr (std::is_same_v<K, RSk>)
    return zyk__rscfs_(&task, f.base, f.d, f.first, f.cu, &first_col, &f2, &f3, &one, &kfrom);
  else if constexpr (std::is_same_v<K, CHk>)
    return zyk__chcfs_(&task, f.base, f.d, f.first, f.cu, &first_col, &f2, &f3, &one, &kfrom);
  else if constexpr (std::is_same_v<K, CSk>)
    return zyk__cscfs_(&task, f.base, f.d, f.first, f.cu, &first_col, &f2, &f3, &one, &kfrom);
  else if constexpr (std::is_same_v<K, RNk>)
    return zyk__rncfs2_(&task, f.base, f.d, f.first, f.cl, f.cu, &first_col, &f2, &f3, &ju, &one, &kfrom,
                        &kfrom0);
  else
    return zyk__cncfs2_(&task, f.base, f.d, f.first, f.cl, f.cu, &first_col, &f2, &f3, &ju, &one, &kfrom,
                        &kfrom0);
}

// One task of the blocked factor.
template <class K>
class Task {
 public:
  Task(const Factor<K>& f, int64_t task)
      : f_(f),
        task_(task),
        node_(task - 1),
        nb_(ipar(P::NEQBLK)),
        p_(std::max<int64_t>(ipar(P::MAXCPU), 1)),
        neqsub_(ipar(P::NEQSUB)),
        kind_(p_ >= 2 && ipar(P::IPOLLD) <= 0 ? 1 : 0),
        w_(task_scratch(node_).words) {}

  int64_t run() {
    int64_t kfrom = f_.jseg, kfrom0 = f_.lu ? f_.jseg0 : f_.jseg;
    const int64_t js = f_.j1 + (task_ - 1) * nb_, stride = p_ * nb_;
    int64_t next = js;
    for (;;) {
      int64_t jb = next <= js ? js : js + (next - js + stride - 1) / stride * stride;
      int64_t f2 = f_.j2, f3 = f_.j3, nent = 0;
      bool armed = nb_ <= 4;
      if (armed) set_cut(0);
      for (; jb + nb_ - 1 <= f3; jb += stride) {
        const int64_t je = jb + nb_ - 1;
        const Firsts fs = firsts(f_.first, jb, je);
        for (int64_t j = jb; j <= je; ++j)
          nent += std::max<int64_t>(0, std::min({j, f_.j2, neqsub_}) - f_.first[j - 1]);
        if (fs.min >= neqsub_) {
          // Nothing to reduce or factor: published in its turn.
          if (jb <= f2) {
            if (!wait(jb - 1)) return 1;
            publish(std::min(je, f_.j2));
          }
          continue;
        }
        if (armed && (zyk__valget_(&zykpoll_[poll::CUTFLAG]) == 1 || nent > ipar(P::LCACHE))) {
          set_cut(1);
          f2 = std::min(je, f_.j2);
          f3 = f_.reach[je - 1];
          armed = false;
        }
        const int64_t klast = std::min({jb - 1, f2, f_.j2});
        if constexpr (Factor<K>::lu) {
          if (jb <= f_.j2 && !reduce<UPart<K>>(jb, fs, kfrom0, klast, {f_.first, f_.cu}, {f_.first, f_.cl}))
            return 1;
          if (!reduce<K>(jb, fs, kfrom, klast, {f_.first, f_.cl}, {f_.first, f_.cu})) return 1;
        } else {
          if (!reduce<K>(jb, fs, kfrom, klast, {f_.first, f_.cu}, {f_.first, f_.cu})) return 1;
        }
        if (jb <= f2) {
          if (!wait(jb - 1)) return 1;
          if (serial_factor(f_, jb, je, neqsub_) != 0) return fail();
          if (jb <= f_.j2) publish(std::min(je, f_.j2));
        }
      }
      if (f3 >= jb) {
        // The task's next block starts in the pass but does not fit.
        if (!wait(std::min(jb - 1, f2))) return 1;
        if (partial_factor(f_, task_, jb, f2, f3, kfrom, kfrom0) != 0) return fail();
      }
      kfrom = kfrom0 = f2 + 1;
      next = f2 + 1;
      if (nb_ >= 5 || f2 >= f_.j2) return 0;
    }
  }

 private:
  // Block JB reduced by the earlier columns from KFROM to KLAST, chunk by
  // chunk as they are published. False when the step was aborted or a chunk
  // runs past the columns available (the step is aborted then).
  template <class U>
  bool reduce(int64_t jb, Firsts fs, int64_t kfrom, int64_t klast, Side tgt, Side src) {
    int64_t kb = fs.min > kfrom ? fs.min - (fs.min - 1) % nb_ : kfrom;
    while (kb <= klast) {
      const int64_t lim = std::min(zyk__valget_(&zykpoll_[poll::COLFIN]), klast);
      for (; kb <= lim; kb += nb_) {
        if (kb + nb_ - 1 > lim) return off_grid(jb, fs.min);
        apply_pair<U>(f_.base, f_.d, tgt, ipar(P::IJSTEP), src, jb, kb, nb_, fs.min, fs.max, neqsub_, w_);
      }
      if (kb > klast) break;
      if (!wait(std::min(kb + nb_ - 1, klast))) return false;
    }
    return true;
  }

  bool off_grid(int64_t jb, int64_t row) {
    unit_write(kUnitStdout, "ERROR IN XXBF\n");
    set_error(kOffGrid, {jb, row});
    fail();
    return false;
  }

  // A failed task aborts the step, so no other task waits for its columns.
  int64_t fail() {
    if (p_ >= 2) abort_progress(node_);
    return 1;
  }

  bool wait(int64_t column) { return wait_progress(zykpoll_[poll::COLFIN], column, kind_, node_); }

  void publish(int64_t column) { zyk__valset_(&column, &zykpoll_[poll::COLFIN], &kind_, &node_); }

  void set_cut(int64_t value) {
    const int64_t spin = 0;
    zyk__valset_(&value, &zykpoll_[poll::CUTFLAG], &spin, &node_);
  }

  const Factor<K>& f_;
  int64_t task_, node_, nb_, p_, neqsub_, kind_;
  double* w_;
};

template <class K>
int64_t factor(const Factor<K>& f, int64_t task) {
  return Task<K>(f, task).run();
}

}  // namespace
}  // namespace zyk::blocked

using namespace zyk::blocked;

extern "C" {

int64_t zyk__rsbf_(const int64_t* task, double* base, double* d, const int64_t* first, const int64_t* cp,
                   const int64_t* reach, const int64_t* j1, const int64_t* j2, const int64_t* j3,
                   const int64_t* jseg) {
  return factor(Factor<RSk>{base, d, first, cp, cp, reach, *j1, *j2, *j3, *jseg, *jseg}, *task);
}
int64_t zyk__chbf_(const int64_t* task, cplx* base, double* d, const int64_t* first, const int64_t* cp,
                   const int64_t* reach, const int64_t* j1, const int64_t* j2, const int64_t* j3,
                   const int64_t* jseg) {
  return factor(Factor<CHk>{base, d, first, cp, cp, reach, *j1, *j2, *j3, *jseg, *jseg}, *task);
}
int64_t zyk__csbf_(const int64_t* task, cplx* base, cplx* d, const int64_t* first, const int64_t* cp,
                   const int64_t* reach, const int64_t* j1, const int64_t* j2, const int64_t* j3,
                   const int64_t* jseg) {
  return factor(Factor<CSk>{base, d, first, cp, cp, reach, *j1, *j2, *j3, *jseg, *jseg}, *task);
}
int64_t zyk__rnbf_(const int64_t* task, double* base, double* d, const int64_t* first, const int64_t* cpl,
                   const int64_t* cpu, const int64_t* reach, const int64_t* j1, const int64_t* j2,
                   const int64_t* j3, const int64_t* jseg, const int64_t* jseg0) {
  return factor(Factor<RNk>{base, d, first, cpl, cpu, reach, *j1, *j2, *j3, *jseg, *jseg0}, *task);
}
int64_t zyk__cnbf_(const int64_t* task, cplx* base, cplx* d, const int64_t* first, const int64_t* cpl,
                   const int64_t* cpu, const int64_t* reach, const int64_t* j1, const int64_t* j2,
                   const int64_t* j3, const int64_t* jseg, const int64_t* jseg0) {
  return factor(Factor<CNk>{base, d, first, cpl, cpu, reach, *j1, *j2, *j3, *jseg, *jseg0}, *task);
}

}  // extern "C"
