// BLAS-blocked segment update (xxBCB) and the short-block solve (xxNFAC):
// one body over the five data types.
#include <algorithm>

#include "exec/calls/stack.hpp"
#include "kernels/gemm_common.hpp"
#include "profile/blas_blocked.hpp"
#include "profile/blas_pair.hpp"
#include "zykdef.hpp"
#include "zykkinds.hpp"
#include "zyknamc.hpp"

namespace zyk::blocked {
namespace {

template <class K>
struct Update {
  typename K::T* base;
  const typename K::D* d;
  Side tgt, src;
  int64_t j1, j2, stride, k1, k2;
};

template <class K>
class UpdateTask {
 public:
  UpdateTask(const Update<K>& u, int64_t task, const Plan& plan)
      : u_(u),
        task_(task),
        nb_(plan.neqblk),
        p_(std::max<int64_t>(plan.maxcpu, 1)),
        ijstep_(plan.ijstep),
        neqsub_(plan.neqsub),
        lcache_(plan.lcache),
        pivot_slots_(!plan.invdia),
        scratch_(task_scratch(task - 1)) {}

  void run() {
    const int64_t js = u_.j1 + (task_ - 1) * nb_;
    if (js > u_.j2) return;
    if (ijstep_ == 1 && u_.stride != 1) {
      // Contiguous factored columns with targets STRIDE apart: no panel
      // layout pairs them, the column kernel takes the task's columns whole.
      for (int64_t jb = js; jb <= u_.j2; jb += p_ * nb_)
        column<K>(u_.base, u_.d, u_.tgt, u_.stride, neqsub_, u_.src, jb, std::min(jb + nb_ - 1, u_.j2), u_.k1,
                  u_.k2);
      return;
    }
    // MINROW: the first row any of the task's columns can take.
    int64_t minrow = js;
    for (int64_t j = js; j <= u_.j2; ++j) minrow = std::min(minrow, u_.tgt.first[j - 1]);
    for (int64_t ks = u_.k1; ks <= u_.k2;) {
      const int64_t ke = u_.j2 - js < nb_ ? u_.k2 : pass_end(ks, u_.k2, minrow, nb_, lcache_);
      int64_t jb = js;
      for (; jb + nb_ - 1 <= u_.j2; jb += p_ * nb_) block(jb, ks, ke);
      // The task's partial block, if its turn came.
      if (jb <= u_.j2) column<K>(u_.base, u_.d, u_.tgt, u_.stride, neqsub_, u_.src, jb, u_.j2, ks, ke);
      ks = ke + 1;
    }
  }

 private:
  // Target block JB.. reduced by the factored rows KS..KE, row block by row
  // block. A row block off the grid or cut by KE goes to the column kernel.
  void block(int64_t jb, int64_t ks, int64_t ke) {
    const int64_t bf = firsts(u_.tgt.first, jb, jb + nb_ - 1).min;
    if (bf >= neqsub_ || bf > ke) return;
    for (int64_t ib = bf > ks ? std::max(ks, bf - (bf - 1) % nb_) : ks; ib <= ke;) {
      const int64_t end = std::min(ib + nb_ - 1 - (ib - 1) % nb_, ke);
      if (end - ib + 1 < nb_) column<K>(u_.base, u_.d, u_.tgt, u_.stride, neqsub_, u_.src, jb, jb + nb_ - 1, ib, end);
      else pair(jb, ib, bf);
      ib = end + 1;
    }
  }

  void pair(int64_t jb, int64_t ib, int64_t bf) {
    const int64_t top = std::max(u_.src.first[ib - 1], bf), nr = std::min(nb_, neqsub_ - ib);
    if (nr <= top - ib) return;  // no row of the pair takes part
    if constexpr (!K::complex) {
      if (ijstep_ == 1 && u_.stride == 1 && nb_ <= 4) {
        register_pair(jb, ib, std::min<int64_t>(top - ib + 1, 1), nr);
        return;
      }
    }
    const int64_t kdim = std::min(ib, neqsub_) - top;
    const Panel fp = ijstep_ == 1 ? Panel{u_.src.cp[ib - 1], 1, u_.src.cp[ib] - u_.src.cp[ib - 1]}
                                  : Panel{u_.src.cp[ib - 1], ijstep_, 1};
    const Panel tp = u_.stride == 1 ? Panel{u_.tgt.cp[jb - 1], 1, u_.tgt.cp[jb] - u_.tgt.cp[jb - 1]}
                                    : Panel{u_.tgt.cp[jb - 1], u_.stride, 1};
    blas_pair<K>(u_.base, u_.d, fp, tp, nb_, ib, top, kdim, nr, pivot_slots_, scratch_);
  }

  // The register-blocked kernel of width NB does the whole pair: products
  // over the rows from OFF (relative to IB, at most 1), then the triangle
  // over the first NR rows.
  void register_pair(int64_t jb, int64_t ib, int64_t off, int64_t nr) {
    if constexpr (!K::complex) {
      const double* e[4];
      double* c[4];
      for (int64_t a = 0; a < nb_; ++a) {
        e[a] = u_.base + u_.src.cp[ib + a - 1] + ib;
        c[a] = u_.base + u_.tgt.cp[jb + a - 1] + ib;
      }
      if constexpr (K::nonsym) {
        const double* dk = u_.d + ib - 1;
        if (nb_ == 2) zyk__rnctp2_(&off, &nr, dk, e[0], e[1], c[0], c[1]);
        else if (nb_ == 3) zyk__rnctp3_(&off, &nr, dk, e[0], e[1], e[2], c[0], c[1], c[2]);
        else zyk__rnctp4_(&off, &nr, dk, e[0], e[1], e[2], e[3], c[0], c[1], c[2], c[3]);
      } else {
        if (nb_ == 2) zyk__rsctp2_(&off, &nr, e[0], e[1], c[0], c[1]);
        else if (nb_ == 3) zyk__rsctp3_(&off, &nr, e[0], e[1], e[2], c[0], c[1], c[2]);
        else zyk__rsctp4_(&off, &nr, e[0], e[1], e[2], e[3], c[0], c[1], c[2], c[3]);
      }
    }
  }

  const Update<K>& u_;
  int64_t task_, nb_, p_, ijstep_, neqsub_, lcache_;
  bool pivot_slots_;
  Scratch scratch_;
};

template <class K>
void run(const int64_t* task, typename K::T* base, const typename K::D* d, const int64_t* first,
         const int64_t* cp, const int64_t* j1, const int64_t* j2, const int64_t* stride, const int64_t* firstk,
         const int64_t* cpk, const int64_t* k1, const int64_t* k2, const Plan& plan) {
  InternalCall call(K::bcb_id);
  const Update<K> u{base, d, {first, cp}, {firstk, cpk}, *j1, *j2, *stride, *k1, *k2};
  UpdateTask<K>(u, *task, plan).run();
}

template <class K>
void nfac(const int64_t* ldt, const int64_t* ldb, const int64_t* nb, const int64_t* nr, const typename K::T* t,
          typename K::T* b, const typename K::D* d) {
  short_solve<K>(*nb, *nr, t, 1, *ldt, b, 1, *ldb, d);
}

}  // namespace
}  // namespace zyk::blocked

using namespace zyk::blocked;

extern "C" {

// K##k is the kernel set of the kind (RSk, CHk, …), p its two letters.
#define ZYK_SYM_BCB(p, K) ZYK_BLOCKED_UPDATE_SYM(zyk__##p##bcb_, K##k)
#define ZYK_NONSYM_BCB(p, K) ZYK_BLOCKED_UPDATE_NONSYM(zyk__##p##bcb_, K##k)
ZYK_FOR_EACH_SYM_KIND(ZYK_SYM_BCB)
ZYK_FOR_EACH_NONSYM_KIND(ZYK_NONSYM_BCB)
#undef ZYK_SYM_BCB
#undef ZYK_NONSYM_BCB

// The short-block solve; rn, cn divide by the pivots D.
#define ZYK_SYM_NFAC(p, K)                                                                           \
  void zyk__##p##nfac_(const int64_t* ldt, const int64_t* ldb, const int64_t* nb, const int64_t* nr, \
                       const K##k::T* t, K##k::T* b) {                                               \
    nfac<K##k>(ldt, ldb, nb, nr, t, b, nullptr);                                                     \
  }
#define ZYK_NONSYM_NFAC(p, K)                                                                        \
  void zyk__##p##nfac_(const int64_t* ldt, const int64_t* ldb, const int64_t* nb, const int64_t* nr, \
                       const K##k::T* t, K##k::T* b, const K##k::D* d) {                             \
    nfac<K##k>(ldt, ldb, nb, nr, t, b, d);                                                           \
  }
ZYK_FOR_EACH_SYM_KIND(ZYK_SYM_NFAC)
ZYK_FOR_EACH_NONSYM_KIND(ZYK_NONSYM_NFAC)
#undef ZYK_SYM_NFAC
#undef ZYK_NONSYM_NFAC

}  // extern "C"
