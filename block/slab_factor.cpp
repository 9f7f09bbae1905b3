// Slab factor: the panels of one slab, each brought up to date, factored
// with partial pivoting and its U rows formed right of it; one body over real
// and complex data.
#include <algorithm>
#include <vector>

#include "block/slab.hpp"
#include "block/slab_layout.hpp"
#include "kernels/gemm_driver.hpp"
#include "exec/observers/dashboard_hooks.hpp"
#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "exec/threads/dispatch.hpp"
#include "exec/threads/progress.hpp"
#include "exec/calls/opcount.hpp"
#include "zykdat.hpp"
#include "zykdef.hpp"
#include "zykkinds.hpp"
#include "zyknamc.hpp"

namespace zyk::slab {
namespace {

// Ties one data kind to its kernels, so that the templates below are written once and pick the
// real or complex routine at compile time through K. ZYK_SBF names this struct and CN by the
// kind's second macro argument, so they must keep these names.
struct RN : kind::rn {
  static constexpr int64_t id = rid::rnsbf;
  static constexpr double scale = 1.0;  // complex counts are four times the real ones
  static constexpr auto* panel = &zyk__rnsbfs_;
  static constexpr auto* update = &zyk__rnsbcs_;
  static constexpr auto* solve = &zyk__rnstrs_;
  static constexpr auto* gemm = &zyk__rsgemm_;
};
struct CN : kind::cn {
  static constexpr int64_t id = rid::cnsbf;
  static constexpr double scale = 4.0;
  static constexpr auto* panel = &zyk__cnsbfs_;
  static constexpr auto* update = &zyk__cnsbcs_;
  static constexpr auto* solve = &zyk__cnstrs_;
  static constexpr auto* gemm = &zyk__csgemm_;
};

// Puts IERROR and NEQBD back on every return.
class Borrowed {
 public:
  // Reads both values at construction, so it must be built before slab_factor overwrites them.
  Borrowed() : ierror_(ipar(P::IERROR)), neqbd_(ipar(P::NEQBD)) {}
  ~Borrowed() {
    ipar(P::IERROR) = ierror_;
    ipar(P::NEQBD) = neqbd_;
  }
  Borrowed(const Borrowed&) = delete;
  Borrowed& operator=(const Borrowed&) = delete;
  // The caller's own setting, which decides between returning and ending the run while ipar holds
  // 1.
  int64_t ierror() const { return ierror_; }

 private:
  int64_t ierror_, neqbd_;
};

// Hands the kernel addresses, not values: what they point at must stay alive and unchanged until
// the task has used it. The callers therefore pass elements of zykargs_ rather than locals.
template <class... A>
void post(int64_t t, zyk_task_t kernel, A*... args) {
  const int64_t n = sizeof...(A);
  zyk__par_(&t, &n, kernel, static_cast<const void*>(args)...);
}

template <class K>
struct Call {
  using T = typename K::T;
  int64_t nfirst, nlastc, nlastr;
  T *d, *al, *au;
  const int64_t *lptr, *uptr;
  int64_t* ipiv;
};

// The earlier columns NFIRST.. (kk of them) applied to panel C..K2.
template <class K>
void earlier_columns(const Call<K>& c, int64_t col, int64_t w, int64_t kk, int64_t ntask) {
  using T = typename K::T;
  // slab_factor has filled these slots for the current panel before the call.
  int64_t* a = zykargs_;
  if (ipar(P::MAXGPU) < 1) {
    // Tasks 2..NTASK are posted and started, and the caller then works one share itself before it
    // waits for them. A single task needs neither start nor wait.
    for (int64_t t = 2; t <= ntask; ++t)
      post(t, reinterpret_cast<zyk_task_t>(K::update), &a[args::SLAB_NFIRST], &a[args::SLAB_KCOL1],
           &a[args::SLAB_KCOL2], &a[args::SLAB_NLASTR], &a[args::SLAB_NTASK], c.al, c.au, c.lptr, c.uptr);
    if (ntask >= 2) zyk__run_();
    K::update(&a[args::SLAB_NFIRST], &a[args::SLAB_KCOL1], &a[args::SLAB_KCOL2], &a[args::SLAB_NLASTR],
              &a[args::SLAB_NTASK], c.al, c.au, c.lptr, c.uptr);
    if (ntask >= 2) zyk__sync_();
    return;
  }
  // The general multiply, one call per block of NEQBIO rows, the first
  // from row C.
  const Slab<T> s{c.al, c.au, c.lptr, c.uptr};
  const T alpha(-1.0), beta(1.0);
  const char trc = 'F';
  for (int64_t b = c.nfirst; b <= c.nlastr; b += s.neqbio) {
    // Rows above the panel's diagonal row are cut off. With NFIRST = 1, NEQBIO = 64, NLASTR = 200
    // and col = 70, the block at 1 gives m = -5 and is skipped; the blocks at 65, 129 and 193 give
    // 59, 64 and 8 rows, together rows 70..200.
    const int64_t r0 = std::max(b, col), m = std::min(b + s.neqbio - 1, c.nlastr) - r0 + 1;
    if (m <= 0) continue;
    // Here neighbouring rows of L and neighbouring columns of U lie one entry apart, so L is taken
    // as it is and U transposed, both with leading dimension IJSTEP.
    if (s.step != 1) {
      const int64_t ta = 0, tb = 1, ld = s.step;
      K::gemm(&ta, &tb, &m, &w, &kk, &alpha, s.l(r0, c.nfirst), &ld, s.u(c.nfirst, col), &ld, &beta,
              s.l(r0, col), &ld, &trc, 1);
    } else {
      // With IJSTEP = 1 the columns of L are adjacent and its rows NEQBIO apart, so the transposed
      // product is formed: U comes first and the result has w by m entries.
      const int64_t ta = 1, tb = 0, ld = s.neqbio;
      K::gemm(&ta, &tb, &w, &m, &kk, &alpha, s.u(c.nfirst, col), &ld, s.l(r0, c.nfirst), &ld, &beta,
              s.l(r0, col), &ld, &trc, 1);
    }
  }
}

// Panel C..K2 factored by NTASK tasks, or by the caller alone. A panel
// whose rows all lie before NEQSUB is factored by the caller through the
// BLAS in PANEL: the tasks would meet once per column.
template <class K>
void factor_panel(const Call<K>& c, int64_t ntask, std::vector<typename K::T>& panel) {
  int64_t* a = zykargs_;
  const int64_t one = 1;
  const bool alone = ipar(P::IPOLLD) == -1 || ntask < 2;
  const int64_t col = a[args::SLAB_KCOL1], k2 = a[args::SLAB_KCOL2];
  // The second test asks for at least as many panel rows as columns, which factor_panel_alone
  // requires along with the first.
  if (c.nlastr < ipar(P::NEQSUB) && c.nlastr - col >= k2 - col) {
    // NTASK still goes in, because the choice among equal pivots depends on which task would own
    // each row. A stopped factor is noticed by slab_factor through NERROR.
    factor_panel_alone(c.nfirst, c.nlastc, col, k2, c.nlastr, alone ? one : ntask, c.d, c.al, c.au, c.lptr,
                       c.uptr, c.ipiv, panel);
    publish_progress(zykpoll_[poll::COLFIN], k2, 0, 0);
    return;
  }
  zyk__valini_();
  if (!alone) {
    for (int64_t t = 2; t <= ntask; ++t)
      post(t, reinterpret_cast<zyk_task_t>(K::panel), &a[args::SLAB_NFIRST], &a[args::SLAB_NLASTC],
           &a[args::SLAB_KCOL1], &a[args::SLAB_KCOL2], &a[args::SLAB_NLASTR], &a[args::SLAB_NTASK], c.d, c.al,
           c.au, c.lptr, c.uptr, c.ipiv);
    zyk__run_();
  }
  // The caller must join in, since the tasks wait for one another at each column. Alone it passes
  // NTASK = 1, which makes it the owner of every row block with no pivot word to wait for.
  K::panel(&a[args::SLAB_NFIRST], &a[args::SLAB_NLASTC], &a[args::SLAB_KCOL1], &a[args::SLAB_KCOL2],
           &a[args::SLAB_NLASTR], alone ? &one : &a[args::SLAB_NTASK], c.d, c.al, c.au, c.lptr, c.uptr, c.ipiv);
  // A task whose pivot failed aborted the step: every task has returned.
  if (!alone) sync_step();
}

// The U rows of panel C..K2 for the columns right of it, over every CPU task.
template <class K>
void columns_right(const Call<K>& c, int64_t k2, int64_t nb) {
  int64_t* a = zykargs_;
  const int64_t maxcpu = std::max<int64_t>(ipar(P::MAXCPU), 1), neqblk = ipar(P::NEQBLK);
  if (ipar(P::IJSTEP) == neqblk || (nb == neqblk && maxcpu >= 2)) {
    // Interleaved chunks of NEQBLK columns from NFIRST; the solve skips the
    // columns up to K2.
    a[args::SLAB_NSTEP] = maxcpu * neqblk;
    // With NFIRST = 1, NEQBLK = 8 and two CPUs, task 1 gets columns 1..8, 17..24 and so on, task 2
    // gets 9..16, 25..32. A task whose first chunk starts past NLASTC ends up with MYCOL2 <
    // MYCOL1, an empty share.
    for (int64_t t = 1; t <= maxcpu; ++t) {
      a[args::SLAB_MYCOL1 + t] = c.nfirst + (t - 1) * neqblk;
      a[args::SLAB_MYCOL2 + t] = std::min(a[args::SLAB_MYCOL1 + t] + neqblk - 1, c.nlastc);
    }
  } else {
    // One contiguous range per task, the remainder going to the last tasks. For K2 = 8, NLASTC =
    // 18 and four CPUs, q = 2 and r = 2 give 9..10, 11..12, 13..15 and 16..18. A step of n puts
    // any second chunk past NLASTC, and a width of 0 leaves the range empty.
    const int64_t n = c.nlastc - k2, q = n / maxcpu, r = n % maxcpu;
    a[args::SLAB_NSTEP] = n;
    int64_t next = k2 + 1;
    for (int64_t t = 1; t <= maxcpu; ++t) {
      const int64_t width = t <= maxcpu - r ? q : q + 1;
      a[args::SLAB_MYCOL1 + t] = next;
      a[args::SLAB_MYCOL2 + t] = next + width - 1;
      next += width;
    }
  }
  for (int64_t t = 2; t <= maxcpu; ++t)
    post(t, reinterpret_cast<zyk_task_t>(K::solve), &a[args::SLAB_NFIRST], &a[args::SLAB_NLASTC],
         &a[args::SLAB_KCOL1], &a[args::SLAB_KCOL2], &a[args::SLAB_MYCOL1 + t], &a[args::SLAB_MYCOL2 + t],
         &a[args::SLAB_NSTEP], c.al, c.au, c.lptr, c.uptr);
  if (maxcpu >= 2) zyk__run_();
  K::solve(&a[args::SLAB_NFIRST], &a[args::SLAB_NLASTC], &a[args::SLAB_KCOL1], &a[args::SLAB_KCOL2],
           &a[args::SLAB_MYCOL1 + 1], &a[args::SLAB_MYCOL2 + 1], &a[args::SLAB_NSTEP], c.al, c.au, c.lptr,
           c.uptr);
  if (maxcpu >= 2) zyk__sync_();
}

// Works left to right: a panel first takes the updates of the columns before it, is then factored,
// and last gets its U rows to the right, which later panels need for their own update. The kernels
// read the panel's bounds from zykargs_, so the slots change only between these steps.
template <class K>
int64_t slab_factor(const Call<K>& c) {
  InternalCall call(K::id);
  Borrowed borrowed;
  const int64_t nfirst = c.nfirst, nlastc = c.nlastc, nlastr = c.nlastr;
  const int64_t neqblk = ipar(P::NEQBLK), neqbd = ipar(P::NEQBD), neqsub = ipar(P::NEQSUB);
  const int64_t maxcpu = std::max<int64_t>(ipar(P::MAXCPU), 1);
  const bool watch = ipar(P::IWATCH) >= 1, timed = ipar(P::LOGTIM) >= 3;
  // The narrower NEQBD counts only if it lies in 1..NEQBLK-1, the slab has rows below its last
  // column and IJSTEP differs from NEQBLK; otherwise panels are NEQBLK wide.
  const int64_t nb =
      neqbd >= 1 && neqbd < neqblk && nlastc < nlastr && ipar(P::IJSTEP) != neqblk ? neqbd : neqblk;
  ipar(P::NEQBD) = nb;
  // At most one task per row block: 100 rows with NEQBLK = 32 give (99 + 32) / 32 = 4 tasks, even
  // with eight CPUs.
  const int64_t ntask = std::min(maxcpu, (nlastr - nfirst + neqblk) / neqblk);
  // Held at 1 while the panels run; the NERROR test after each factor then acts on the caller's
  // own setting.
  ipar(P::IERROR) = 1;
  ipar(P::NERROR) = 0;
  // No candidate of an earlier, failed slab survives into this one.
  for (int64_t t = 0; t < maxcpu; ++t) shared_word(zykpoll_[poll::PIVOT + t]).store(0, std::memory_order_relaxed);
  // No column of this slab is finished yet. A higher value left from another slab could let a task
  // pass its wait too early.
  publish_progress(zykpoll_[poll::COLFIN], nfirst - 1, 0, 0);
  int64_t* a = zykargs_;
  // Declared outside the loop so that its storage is reused from panel to panel.
  std::vector<typename K::T> panel;
  // Rounded up, and 0 for an empty slab: columns 1..70 with nb = 32 make three panels, the last
  // being 65..70.
  const int64_t panels = nlastc >= nfirst ? (nlastc - nfirst + nb) / nb : 0;
  for (int64_t pn = 0; pn < panels; ++pn) {
    const int64_t col = nfirst + nb * pn, k2 = std::min(col + nb - 1, nlastc), w = k2 - col + 1;
    a[args::SLAB_NFIRST] = nfirst;
    a[args::SLAB_NLASTC] = nlastc;
    a[args::SLAB_KCOL1] = col;
    a[args::SLAB_KCOL2] = k2;
    a[args::SLAB_NLASTR] = nlastr;
    a[args::SLAB_NTASK] = ntask;
    // Columns from NEQSUB on hold no multipliers and are left out: NFIRST = 1, NEQSUB = 50 and col
    // = 65 give kk = 49. The first panel has none to apply.
    const int64_t kk = std::min(col, neqsub) - nfirst;
    if (kk > 0) {
      TimedSection section(watch && ipar(P::MAXGPU) < 1);
      earlier_columns(c, col, w, kk, ntask);
      section.close(K::scale * 2.0 * double(col - nfirst) * double(nlastr + 1 - col) * double(w));
    }
    {
      TimedSection section(watch);
      factor_panel(c, ntask, panel);
      const double wp = double(w);
      section.close(timed ? K::scale * wp * (wp * wp * 2.0 / 3.0 - 2.0 / 3.0 + double(nlastr - k2) * (wp + 1.0))
                          : 0.0);
    }
    // Tested before the U rows are formed, since they are solved with the triangle this panel has
    // just produced.
    if (ipar(P::NERROR) >= 1) {
      if (borrowed.ierror() != 0) return 1;
      zyk__eexit_();
    }
    if (k2 != nlastc) {
      TimedSection section(watch);
      columns_right(c, k2, nb);
      // wd is the number of panel columns before NEQSUB, kd that of the earlier ones: col = 33, K2
      // = 64 and NEQSUB = 50 give wd = 17.
      const double n2 = double(nlastc - k2), wd = double(std::min(k2 + 1, neqsub) - col),
                   kd = double(std::min(col, neqsub) - nfirst), wp = double(w);
      section.close(timed ? K::scale * (2.0 * kd * wp * n2 + wd * n2 * (2.0 * (wp - wd) + wd)) : 0.0);
    }
  }
  // Put back here already, so that zyk__prt37_ runs under the caller's setting; the destructor
  // acts only on return.
  ipar(P::IERROR) = borrowed.ierror();
  if (timed || watch) {
    const double n = double(nlastc - nfirst + 1);
    const double ops = K::scale * n * (n * n * 2.0 / 3.0 - 2.0 / 3.0 + double(nlastr - nlastc) * (n + 1.0));
    const int64_t id = K::id;
    zyk__prt37_(&ops, &id);
  }
  return 0;
}

}  // namespace
}  // namespace zyk::slab

using namespace zyk::slab;

extern "C" {

#define ZYK_SBF(k, K)                                                                                  \
  int64_t zyk__##k##sbf_(const int64_t* nfirst, const int64_t* nlastc, const int64_t* nlastr, K::T* d, \
                         K::T* al, K::T* au, const void*, const int64_t* lptr, const int64_t* uptr,    \
                         int64_t* ipiv) {                                                              \
    return slab_factor(Call<K>{*nfirst, *nlastc, *nlastr, d, al, au, lptr, uptr, ipiv});               \
  }
ZYK_FOR_EACH_NONSYM_KIND(ZYK_SBF)
#undef ZYK_SBF

}  // extern "C"
