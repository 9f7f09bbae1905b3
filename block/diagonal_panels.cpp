// Diagonal-block panel task xxBBFS: one task's panels of the CPU factor of a
// diagonal block, left-looking; one body over the five data types.
//
// Panel p (columns c0 .. c0+w-1) takes every earlier panel k as soon as it is
// published: block row k of the panel is solved against panel k's factored
// column (the rows above it already solved), and the panel's diagonal tile
// takes that block row's contribution at once, so the tile is nearly up to
// date when the last earlier panel arrives. Symmetric types:
//   X_k := T_k^-T·(A_k - R_k^T·X_<k)  (ch: ^H)      undivided rows, kept in A
//   W_k := D_k·X_k                                  scaled copy, W's own place
//   tile -= X_k^T·W_k  (ch: X_k^H·W_k)
// and after the last earlier panel the rows 1..c0-1 of A are scaled in place.
// rn, cn: A_k against B's column (pivots on its diagonal), then the copied
// other triangle B_k against A's unit column, and tile -= B_k^T·A_k.
// Then the tile is factored by xxBDIA and the panel is published.
//
// W is a whole work block of the block's layout: each panel uses the places
// of its own entries, so no two tasks share any part of it.
#include <algorithm>

#include "block/diagonal.hpp"
#include "block/diagonal_kinds.hpp"
#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "exec/threads/progress.hpp"
#include "exec/threads/threads.hpp"
#include "kernels/gemm_common.hpp"
#include "kernels/regtile.hpp"
#include "kernels/triangular.hpp"
#include "exec/text/report_frame.hpp"
#include "zykdat.hpp"
#include "zykdef.hpp"

namespace zyk::diag {
namespace {

// The small multiply C -= A·B of one register block.
void small_mm(int64_t kk, const double* a, int64_t iar, int64_t iac, const double* b, int64_t ibr, int64_t ibc,
              double* c, int64_t icr, int64_t icc) {
  const int64_t sub = ucode::SUB;
  zyk__dgemm4_(&kk, &sub, a, &iar, &iac, b, &ibr, &ibc, c, &icr, &icc);
}
void small_mm(int64_t kk, const cplx* a, int64_t iar, int64_t iac, const cplx* b, int64_t ibr, int64_t ibc,
              cplx* c, int64_t icr, int64_t icc) {
  const int64_t sub = ucode::SUB;
  zyk__zgemm2_(&kk, &sub, a, &iar, &iac, b, &ibr, &ibc, c, &icr, &icc);
}

template <class K>
class Panels {
  using T = typename K::T;
  using D = typename K::D;

 public:
  explicit Panels(const PanelCall<K>& c)
      : plan_(c.plan), ieq_(c.ieq), n_(c.n), ntask_(std::max<int64_t>(c.ntask, 1)), d_(c.d), a_(c.a), w_(c.w),
        node_(ntask_ > 1 ? zyk__mynode_() : 0), nb_(plan_.neqblk), nbio_(plan_.neqbio), s_(plan_.ijstep),
        invdia_(plan_.invdia), ad_{nbio_, s_}, rstep_(s_ == 1 ? 1 : s_), cstep_(s_ == 1 ? nbio_ : 1),
        small_(K::small != 0 && nb_ == K::small && nb_ != plan_.neqbd), tiled_(small_ && s_ == nb_),
        kind_(plan_.ipolld < 1 && ntask_ > 1 ? 1 : 0), known_(c.ieq - 1), scratch_(task_scratch(node_)) {}

  int64_t run() {
    if (s_ != 1 && s_ != nb_ && s_ != nbio_) return bad_step();
    for (int64_t p = node_ + 1; (p - 1) * nb_ + 1 <= n_; p += ntask_)
      if (panel(p) != 0) return 1;
    return 0;
  }

 private:
  T* at(T* x, int64_t r, int64_t c) const { return x + ad_.at(r, c); }
  // The leading dimension of a tile for xxBDIA.
  int64_t tile_ld() const { return s_ == nb_ ? nb_ : nbio_; }

  int64_t bad_step() {
    if (node_ == 0) {
      report::write_list_line("IJSTEP=", s_);
      report::write_list_line("NEQBLK=", nb_);
      report::write_list_line("NEQBIO=", nbio_);
    }
    set_error(err::NOCODE, {s_});
    return 1;
  }

  // A failed panel aborts the step, so that no task waits for it.
  int64_t fail() {
    if (ntask_ > 1) abort_progress(node_);
    return 1;
  }

  bool wait_for(int64_t target) {
    if (target <= known_) return true;
    if (!wait_progress(zykpoll_[poll::COLFIN], target, kind_, node_)) return false;
    known_ = target;
    return true;
  }

  int64_t panel(int64_t p) {
    const int64_t c0 = (p - 1) * nb_ + 1, w = std::min(nb_, n_ - c0 + 1);
    for (int64_t k = 1; k < p; ++k) {
      const int64_t r0 = (k - 1) * nb_ + 1;
      if constexpr (K::nonsym) {
        copy_other_triangle(r0, c0, w);
        if (!wait_for(ieq_ - 1 + k * nb_)) return 1;
        solve(a_, w_, r0, c0, w, invdia_ ? 2 : 0, small_ && invdia_);
        solve(w_, a_, r0, c0, w, 1, small_ && (s_ == 1 || tiled_));
        tile_update(at(w_, r0, c0), at(a_, r0, c0), c0, w);
      } else {
        if (!wait_for(ieq_ - 1 + k * nb_)) return 1;
        solve(a_, a_, r0, c0, w, 1, small_);
        scaled_copy(r0, c0, w);
        tile_update(at(a_, r0, c0), at(w_, r0, c0), c0, w);
      }
    }
    if constexpr (!K::nonsym) scale_rows(c0, w);
    // The tile by the dense factor: rn, cn put the other factor in B's tile.
    const int64_t ieq = ieq_ + c0 - 1, ld = tile_ld();
    T* b = K::nonsym ? at(w_, c0, c0) : nullptr;
    if (dense_factor<K>(ieq, w, d_ + c0 - 1, at(a_, c0, c0), b, ld, 0, plan_) != 0) return fail();
    const int64_t value = ieq_ - 1 + std::min(c0 - 1 + nb_, n_);
    publish_progress(zykpoll_[poll::COLFIN], value, kind_, node_);
    known_ = value;
    return 0;
  }

  // Block row R0 of the panel in X solved against the factored column of the
  // panel that starts at R0 in TRI (its tile and the rows above it); IDIAG 1
  // unit, 0 divide by the diagonal, 2 multiply by it. SMALL: the register
  // kernel (unit or multiply) when the panel is full.
  void solve(T* x, const T* tri, int64_t r0, int64_t c0, int64_t w, int64_t idiag, bool small) {
    const int64_t koff = r0 - 1;
    T* rhs = at(x, r0, c0);
    const T* t = tri + ad_.at(r0, r0);
    if (small && w == nb_) {
      const bool unit = idiag == 1;
      if (tiled_) small_panel<T>(koff, true, unit, t, 1, nb_, rhs, nb_, 1);
      else if (s_ == 1) small_panel<T>(koff, true, unit, t, nbio_, 1, rhs, 1, nbio_);
      else small_panel<T>(koff, true, unit, t, 1, nbio_, rhs, nbio_, 1);
      return;
    }
    const int64_t itrans = K::herm ? opcode::C : opcode::T;
    if (s_ == 1) panel_solve<T>(0, 1, itrans, idiag, nb_, w, koff, t, nbio_, rhs, nbio_, node_ + 1);
    else panel_solve<T>(1, 0, itrans, idiag, w, nb_, koff, t, s_, rhs, s_, node_ + 1);
  }

  // The tile of the panel at C0 minus LEFT^T·RIGHT (ch: LEFT^H·RIGHT) over
  // one block row of NEQBLK rows.
  void tile_update(const T* left, const T* right, int64_t c0, int64_t w) {
    T* tile = at(a_, c0, c0);
    const int64_t kk = nb_;
    if (small_ && w == nb_) {
      if (tiled_) small_mm(kk, right, 1, nb_, left, nb_, 1, tile, 1, nb_);
      else if (s_ == 1) small_mm(kk, left, nbio_, 1, right, 1, nbio_, tile, 1, nbio_);
      else small_mm(kk, right, 1, s_, left, s_, 1, tile, 1, s_);
      return;
    }
    const char tr = K::herm ? 'C' : 'T';
    if (s_ == 1) task_gemm(tr, 'N', w, w, kk, T(-1.0), left, nbio_, right, nbio_, T(1.0), tile, nbio_, scratch_);
    else task_gemm('N', tr, w, w, kk, T(-1.0), right, s_, left, s_, T(1.0), tile, s_, scratch_);
  }

  // W(r, c) := D(r)·A(r, c) for the block row at R0 of the panel. Inside
  // one panel's columns the entries of a row lie CSTEP apart.
  void scaled_copy(int64_t r0, int64_t c0, int64_t w) {
    if (s_ == 1) {  // column-major: the block row's entries run down each column
      const D* f = d_ + r0 - 1;
      for (int64_t j = 0; j < w; ++j) {
        const T* src = at(a_, r0, c0 + j);
        T* dst = at(w_, r0, c0 + j);
        for (int64_t i = 0; i < nb_; ++i) dst[i] = src[i] * f[i];
      }
      return;
    }
    for (int64_t r = r0; r < r0 + nb_; ++r) {
      const D f = d_[r - 1];
      const T* src = at(a_, r, c0);
      T* dst = at(w_, r, c0);
      for (int64_t j = 0; j < w; ++j) dst[j * cstep_] = src[j * cstep_] * f;
    }
  }

  // A(r, c) := D(r)·A(r, c), r < c0: the panel's rows turn into factor entries.
  void scale_rows(int64_t c0, int64_t w) {
    if (s_ == 1) {  // column-major: rows 1..c0-1 of a column lie together
      for (int64_t j = 0; j < w; ++j) {
        T* x = at(a_, 1, c0 + j);
        for (int64_t i = 0; i < c0 - 1; ++i) x[i] *= d_[i];
      }
      return;
    }
    for (int64_t r = 1; r < c0; ++r) {
      const D f = d_[r - 1];
      T* x = at(a_, r, c0);
      for (int64_t j = 0; j < w; ++j) x[j * cstep_] *= f;
    }
  }

  // B(r, c) := A(c, r) for the block row at R0 and the panel's columns: the
  // other triangle, which no task writes, transposed into the second block.
  void copy_other_triangle(int64_t r0, int64_t c0, int64_t w) {
    for (int64_t c = c0; c < c0 + w; ++c) {
      const T* src = at(a_, c, r0);  // A(c, r0 + j) at src + j·CSTEP
      T* dst = at(w_, r0, c);        // B(r0 + j, c) at dst + j·RSTEP
      for (int64_t j = 0; j < nb_; ++j) dst[j * rstep_] = src[j * cstep_];
    }
  }

  const Plan plan_;
  int64_t ieq_, n_, ntask_;
  D* d_;
  T* a_;
  T* w_;  // W (rs, ch, cs) or B (rn, cn)
  int64_t node_, nb_, nbio_, s_;
  bool invdia_;
  BlockAddr ad_;
  int64_t rstep_, cstep_;  // entry steps inside a panel: to the next row, the next column
  bool small_, tiled_;
  int64_t kind_, known_;
  Scratch scratch_;
};

// xx_L2U: W := A, then A scaled by D by rows (ISTEP 1) or by columns.
template <class T, class D>
void l2u(int64_t m, int64_t nc, int64_t istep, const D* d, T* a, int64_t lda, T* w, int64_t ldw) {
  if (m < 1 || nc < 1) return;
  for (int64_t j = 0; j < nc; ++j) {
    T* aj = a + j * lda;
    T* wj = w + j * ldw;
    for (int64_t i = 0; i < m; ++i) {
      wj[i] = aj[i];
      aj[i] *= istep == 1 ? d[i] : d[j];
    }
  }
}

}  // namespace

template <class K>
int64_t panel_task(const PanelCall<K>* call) {
  InternalCall entry(K::bbfs_id);
  return Panels<K>(*call).run();
}

#define ZYK_PANEL_TASK(k, K) template int64_t panel_task<K>(const PanelCall<K>*);
ZYK_FOR_EACH_KIND(ZYK_PANEL_TASK)
#undef ZYK_PANEL_TASK

}  // namespace zyk::diag

using namespace zyk::diag;

extern "C" {

#define ZYK_L2U(k, K)                                                                                     \
  void zyk__##k##_l2u_(const int64_t* m, const int64_t* nc, const int64_t* istep, const K::D* d, K::T* a, \
                       const int64_t* lda, K::T* w, const int64_t* ldw) {                                 \
    l2u(*m, *nc, *istep, d, a, *lda, w, *ldw);                                                            \
  }
ZYK_FOR_EACH_SYM_KIND(ZYK_L2U)
#undef ZYK_L2U

}  // extern "C"
