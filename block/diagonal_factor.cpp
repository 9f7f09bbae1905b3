// Diagonal block factor driver xxBBF: the dense factor alone, the panel
// tasks on up to MAXCPU CPU tasks, or the GPU route; one body over the five
// data types.
//
// The GPU route works left-looking through the block in panels sized to the
// smallest GPU memory: each panel after the first has its rows above the
// diagonal solved on the GPUs by the factored leading part, copied and
// scaled (symmetric types) or transposed and solved again (nonsymmetric
// types), its diagonal square updated on the GPUs, and the square factored
// by the GPU block factor on every GPU of the panel. Each batch of GPU tasks
// is awaited before the next; a failing task aborts the batch and the block
// is judged as on the other routes.
#include <algorithm>
#include <cmath>

#include "block/diagonal.hpp"
#include "block/diagonal_kinds.hpp"
#include "exec/observers/dashboard_hooks.hpp"
#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "exec/threads/dispatch.hpp"
#include "exec/threads/progress.hpp"
#include "exec/text/text.hpp"
#include "exec/observers/gpu_entries.hpp"
#include "exec/calls/opcount.hpp"
#include "exec/text/report_frame.hpp"
#include "exec/text/units.hpp"
#include "zykdat.hpp"
#include "zykdef.hpp"

namespace zyk::diag {
namespace {

constexpr int64_t kNoGpuRoute = 4;  // GPUFL bit value that keeps blocks off the GPU route

// The parameter words the call sets while it runs, put back on every
// return: the error mode (IERROR set, so that what fails below returns to
// this driver), the GPUs in use (MAXGPU) and the GPU multiply's chunk
// (ICHUNK), which the GPU layer reads from the table, and the panel width
// (NEQBLK) and the GPUs' share of a panel (NEQGPU) as the call uses them.
// A routine the call calls back (the caller's pivot routine) finds them so;
// the dense factor and the panel tasks read none of them, they take the
// call's plan.
class Borrowed {
 public:
  Borrowed()
      : ierror_(ipar(P::IERROR)), maxgpu_(ipar(P::MAXGPU)), ichunk_(ipar(P::ICHUNK)), neqgpu_(ipar(P::NEQGPU)),
        neqblk_(ipar(P::NEQBLK)) {}
  ~Borrowed() {
    ipar(P::IERROR) = ierror_;
    ipar(P::MAXGPU) = maxgpu_;
    ipar(P::ICHUNK) = ichunk_;
    ipar(P::NEQGPU) = neqgpu_;
    ipar(P::NEQBLK) = neqblk_;
  }
  Borrowed(const Borrowed&) = delete;
  Borrowed& operator=(const Borrowed&) = delete;
  int64_t ierror() const { return ierror_; }

 private:
  int64_t ierror_, maxgpu_, ichunk_, neqgpu_, neqblk_;
};

// The CPU route: T panel tasks, the caller node 0. True when an error was
// recorded.
template <class K>
bool cpu_route(int64_t ieq, int64_t n, int64_t ntask, typename K::D* d, typename K::T* a, typename K::T* w,
               double q, const Plan& plan) {
  int64_t* words = zykargs_;
  words[args::BBF_IEQ] = ieq;
  words[args::BBF_N] = n;
  ipar(P::NERROR) = 0;
  const int64_t start = ieq - 1;
  if (ntask < 2 || plan.ipolld > 0) {
    publish_progress(zykpoll_[poll::COLFIN], start, 0, 0);
  } else {
    zyk__valini_();
    publish_progress(zykpoll_[poll::COLFIN], start, 1, 0);
  }
  ipar(P::MAXGPU) = 0;
  TimedSection section(ipar(P::IWATCH) > 0);
  // Every task reads the one call record in this frame.
  const PanelCall<K> call{plan, ieq, n, ntask, d, a, w};
  const int64_t nargs = 1;
  const auto task = reinterpret_cast<zyk_task_t>(&panel_task<K>);
  for (int64_t t = 2; t <= ntask; ++t) zyk__par_(&t, &nargs, task, &call);
  if (ntask >= 2) zyk__run_();
  const int64_t own = panel_task<K>(&call);
  // A failed panel aborted the step: every task has left its work.
  const int aborted = ntask >= 2 ? sync_step() : 0;
  section.close(q);
  return own != 0 || aborted != 0 || ipar(P::NERROR) != 0;
}

// The GPU route's panels: width PW on NG GPUs (MULTI: two or more), or
// USE false for the CPU route.
struct GpuPlan {
  bool use = false, multi = false;
  int64_t pw = 0, ng = 0, w0 = 1;
};

// Panel width from the smallest GPU memory: t0 the widest panel whose
// square and two strips of w0 columns fit, the block shared evenly among
// the pieces it needs (NGBLKS times more when asked), rounded up to a
// multiple of w0 times the GPUs and capped at t0. The route is refused when
// no panel fits, or when the widest panel's block factor regions or the last
// panel's solve would not fit in the device memory.
template <class K>
GpuPlan gpu_plan(int64_t n, int64_t ichunk, const Plan& plan) {
  GpuPlan p;
  const int64_t g = ipar(P::MAXGPU), nbio = plan.neqbio, ngblks = ipar(P::NGBLKS);
  const double mem = zykdr8_[dr8::GPU_DEVMEM], f = 1.0 / double(sizeof(typename K::T));
  p.w0 = std::max<int64_t>(ichunk, 1);
  const double w0 = double(p.w0);
  const int64_t t0 = int64_t(std::sqrt(mem * f + w0 * w0) - w0);
  if (t0 < 1 || n < 1) return p;
  const int64_t k = nbio <= t0 ? 1 : (nbio + t0 - 1) / t0;
  const int64_t pieces = ngblks >= 2 ? k * ngblks : k;
  int64_t pw = nbio / pieces, added = 0;
  const int64_t multiple = p.w0 * g;
  zyk__roundup_(&pw, &added, &multiple, "XXBBF");
  if (pw > t0) pw = t0;
  if (pieces == 1) pw = nbio;
  if (pw < 1) return p;
  // What the GPU kernels take from one device's memory.
  const int64_t v = std::max<int64_t>(ipar(P::NEQDIA), 1), widest = std::min(pw, n), tiles = (widest + v - 1) / v;
  const double square = double(K::nonsym ? tiles * (tiles + 1) : tiles * (tiles + 1) / 2 + tiles) * double(v * v);
  const int64_t solved = (n - 1) / pw * pw;  // rows above the last panel
  const int64_t l = std::min(std::max<int64_t>(ipar(P::ITRCHK), 1), std::max<int64_t>(1, solved / 2));
  const double strips = double(solved) * double(2 * l + 1);
  if (std::max(square, strips) > mem * f) return p;
  const int64_t m = std::min(pw / p.w0, g);
  p.use = true;
  p.pw = pw;
  p.multi = m >= 2;
  p.ng = m >= 2 ? m : 1;
  return p;
}

template <class K>
zyk_gpu_task_t gpu_solve_task() {
  return K::complex ? gpu_entries.cscutrs : gpu_entries.rscutrs;
}
template <class K>
zyk_gpu_task_t gpu_multiply_task() {
  return K::complex ? gpu_entries.cscumm : gpu_entries.rscumm;
}
template <class K>
zyk_gpu_task_t gpu_factor_task() {
  return gpu_entries.*K::gpu_factor;
}
template <class K>
zyk_task_t copy_task() {
  return reinterpret_cast<zyk_task_t>(K::copy);
}

// Waits for the posted GPU tasks without the error exit: true when none of
// them recorded an error. A failed task left the step aborted; the state is
// cleared for whatever follows.
bool gpu_batch_done() {
  gpu_entries.collect_batch();
  if (ipar(P::NERROR) == 0) return true;
  clear_progress_abort();
  return false;
}

// The GPU route over panels of the plan. True when an error was recorded.
template <class K>
bool gpu_route(int64_t ieq, int64_t n, typename K::D* d, typename K::T* a, typename K::T* w, const GpuPlan& plan,
               const Plan& settings) {
  using T = typename K::T;
  int64_t* words = zykargs_;
  words[args::BBF_IEQ] = ieq;
  words[args::BBF_N] = n;
  ipar(P::NERROR) = 0;
  const int64_t start = ieq - 1;
  if (!plan.multi || settings.ipolld > 0) {
    publish_progress(zykpoll_[poll::COLFIN], start, 0, 0);
  } else {
    zyk__valini_();
    publish_progress(zykpoll_[poll::COLFIN], start, 1, 0);
  }
  ipar(P::MAXGPU) = plan.ng;
  const int64_t step = settings.ijstep, ld = settings.neqbio;
  const bool by_columns = step == 1;
  const BlockAddr ad{ld, step};
  auto at = [&](T* x, int64_t r, int64_t c) { return reinterpret_cast<double*>(x + ad.at(r, c)); };
  // Operation codes, diagonal kinds and the scalars of the multiplies.
  const int64_t tc = K::herm ? 2 : 1, trans = 1, plain = 0, unit = 1, nonunit = 0;
  const double minus_one[2] = {-1.0, 0.0}, one[2] = {1.0, 0.0};
  const int64_t nsolve = 11, nmultiply = 13, nfactor = 6, ncopy = K::nonsym ? 8 : 9;
  double* aa = reinterpret_cast<double*>(a);
  double* ww = reinterpret_cast<double*>(w);
  for (words[args::BBF_FIRST] = 1; words[args::BBF_FIRST] <= n; words[args::BBF_FIRST] += plan.pw) {
    const int64_t v = words[args::BBF_FIRST];
    const int64_t last = std::min(v + plan.pw - 1, n);
    words[args::BBF_LAST] = last;
    int64_t width = last - v + 1, vm1 = v - 1;
    int64_t g = std::min((width + plan.w0 - 1) / plan.w0, plan.ng);
    // The rows (columns) of the panel each GPU takes, which its solve task
    // reads through its argument while the batch runs.
    int64_t share_words = (width + g - 1) / g;
    int64_t* share = &share_words;
    ipar(P::NEQGPU) = share_words;
    words[args::BBF_NCOPY] = std::min(width, std::max<int64_t>(settings.maxcpu, 1));
    const int64_t side = by_columns ? 0 : 1, uplo = by_columns ? 1 : 0;
    int64_t m = by_columns ? v - 1 : width, k = by_columns ? width : v - 1;
    if (v >= 2) {
      // The panel's rows above the diagonal solved by the leading factor.
      const int64_t ncpu = words[args::BBF_NCOPY];
      auto copies = [&] {
        for (int64_t t = 2; t <= ncpu; ++t) {
          if constexpr (K::nonsym)
            zyk__par_(&t, &ncopy, copy_task<K>(), &words[args::BBF_NCOPY], &step, &words[args::BBF_FIRST],
                      &words[args::BBF_LAST], a, &ld, w, &ld);
          else
            zyk__par_(&t, &ncopy, copy_task<K>(), &words[args::BBF_NCOPY], &step, &words[args::BBF_FIRST],
                      &words[args::BBF_LAST], a, &ld, w, &ld, d);
        }
        if (ncpu >= 2) zyk__run_();
        // The caller's share; the symmetric types' copy also scales by D.
        if constexpr (K::nonsym)
          K::copy(&words[args::BBF_NCOPY], &step, &words[args::BBF_FIRST], &words[args::BBF_LAST], a, &ld, w, &ld);
        else
          K::copy(&words[args::BBF_NCOPY], &step, &words[args::BBF_FIRST], &words[args::BBF_LAST], a, &ld, w, &ld, d);
        if (ncpu >= 2) zyk__sync_();
      };
      if constexpr (K::nonsym) {
        // A := U^-T·A on the GPUs while the CPU tasks copy the other
        // triangle's rows into B; then B := T^-T·B.
        for (int64_t i = 1; i <= g; ++i)
          gpu_entries.gpupar(&i, &nsolve, gpu_solve_task<K>(), share, &side, &uplo, &trans, &nonunit, &m, &k,
                             ww, &ld, at(a, 1, v), &ld);
        gpu_entries.gpurun();
        copies();
        if (!gpu_batch_done()) return true;
        for (int64_t i = 1; i <= g; ++i)
          gpu_entries.gpupar(&i, &nsolve, gpu_solve_task<K>(), share, &side, &uplo, &trans, &unit, &m, &k, aa,
                             &ld, at(w, 1, v), &ld);
        gpu_entries.gpurun();
        if (!gpu_batch_done()) return true;
      } else {
        for (int64_t i = 1; i <= g; ++i)
          gpu_entries.gpupar(&i, &nsolve, gpu_solve_task<K>(), share, &side, &uplo, &tc, &unit, &m, &k, aa,
                             &ld, at(a, 1, v), &ld);
        gpu_entries.gpurun();
        if (!gpu_batch_done()) return true;
        copies();
      }
      // The square minus the solved rows' product, by rows (columns when
      // stored transposed) among the GPUs.
      const int64_t ta = by_columns ? (K::nonsym ? trans : tc) : plain, tb = by_columns ? plain : (K::nonsym ? trans : tc);
      for (int64_t o = 0; o < g; ++o) {
        const int64_t r = o * *share;
        words[args::BBF_GPU_ROWS + o] = std::min(r + *share, width) - r;
      }
      for (int64_t o = 0; o < g; ++o) {
        const int64_t r = o * *share, i = o + 1;
        double *x, *y, *z;
        if (by_columns) {
          x = K::nonsym ? at(w, 1, v + r) : at(w, 1, r + 1);
          y = at(a, 1, v);
          z = at(a, v + r, v);
        } else {
          x = at(a, 1, v + r);
          y = K::nonsym ? at(w, 1, v) : ww;
          z = at(a, v, v + r);
        }
        gpu_entries.gpupar(&i, &nmultiply, gpu_multiply_task<K>(), &ta, &tb, &words[args::BBF_GPU_ROWS + o],
                           &width, &vm1, minus_one, x, &ld, y, &ld, one, z, &ld);
      }
      gpu_entries.gpurun();
      if (!gpu_batch_done()) return true;
    }
    // The diagonal square on the panel's GPUs. With IWATCH odd the sections
    // of the CPU side and of every GPU of the panel start here; each GPU
    // block factor adds its own operations and times to them.
    int64_t ieqv = ieq + v - 1;
    const bool stamp = (ipar(P::IWATCH) & 1) != 0;
    const int64_t cpu_side = 0;
    if (stamp) dashboard_hooks.htmltstart(&cpu_side);
    for (int64_t i = 1; i <= g; ++i) {
      if (stamp) dashboard_hooks.htmltstart(&i);
      gpu_entries.gpupar(&i, &nfactor, gpu_factor_task<K>(), &ieqv, &width, &g,
                         reinterpret_cast<double*>(d + v - 1), at(a, v, v), at(w, v, v));
    }
    gpu_entries.gpurun();
    if (!gpu_batch_done()) return true;
  }
  return false;
}

// PLAN: the parameters as the caller read them. WIDTH > 0 caps the panels
// in place of NEQBD (the block drivers' choice).
template <class K>
int64_t bbf(int64_t ieq, int64_t n, typename K::D* d, typename K::T* a, typename K::T* w, Plan plan,
            int64_t width = 0) {
  InternalCall call(K::bbf_id);
  const double nn = double(n);
  const double q = ipar(P::LOGTIM) > 2 || ipar(P::IWATCH) > 0 ? nn * nn * nn * K::ops : 0.0;
  Borrowed borrowed;
  ipar(P::IERROR) = 1;
  if (ipar(P::ICHUNK) == 0) ipar(P::ICHUNK) = ipar(P::NCORES);
  const int64_t step = plan.ijstep, nbio = plan.neqbio;
  GpuPlan gpu;
  if (ipar(P::MAXGPU) > 0 && (ipar(P::GPUFL) & kNoGpuRoute) == 0 && !plan.invdia && (step == 1 || step == nbio))
    gpu = gpu_plan<K>(n, ipar(P::ICHUNK), plan);
  // The panels of the CPU route at most CAP wide.
  const int64_t cap = width > 0 ? width : plan.neqbd;
  if (!gpu.use && cap > 0 && step == 1 && plan.neqblk != 4) {
    plan.neqblk = std::min(plan.neqblk, cap);
    ipar(P::NEQBLK) = plan.neqblk;
  }
  const int64_t nb = std::max<int64_t>(plan.neqblk, 1);
  const int64_t ntask = std::min((n + nb - 1) / nb, std::max<int64_t>(plan.maxcpu, 1));
  bool failed;
  if (plan.neqblk == nbio || plan.neqsub - ieq < nbio) {
    // The dense factor judged by what it reports, not by an NERROR that an
    // earlier call may have left. A block in the panel layout is addressed
    // as it is stored.
    const int64_t panel_step = step == 1 || step == nbio ? 0 : step;
    failed = dense_factor<K>(ieq, n, d, a, w, nbio, panel_step, plan) != 0;
  } else if (gpu.use) {
    failed = gpu_route<K>(ieq, n, d, a, w, gpu, plan);
  } else if (step != 1 && step != nb && step != nbio) {
    report::write_list_line("IJSTEP=", step);
    report::write_list_line("NEQBLK=", nb);
    report::write_list_line("NEQBIO=", nbio);
    set_error(err::NOCODE, {step});
    failed = true;
  } else {
    failed = cpu_route<K>(ieq, n, ntask, d, a, w, q, plan);
  }
  ipar(P::IERROR) = borrowed.ierror();
  if (failed) {
    if (borrowed.ierror() != 0) return 1;
    unit_write(kUnitStdout, " XXBBF: Parent calling EEXIT\n");
    zyk__eexit_();
  }
  if (ipar(P::LOGTIM) >= 3) {
    const int64_t id = K::bbf_id;
    zyk__prt37_(&q, &id);
  }
  return 0;
}

}  // namespace

int64_t driver_panel_width(int64_t n, int64_t maxcpu, int64_t neqblk, int64_t neqbio) {
  if (maxcpu < 2 || neqblk >= neqbio) return 0;
  const int64_t panels = kPanelsPerTask * maxcpu;
  const int64_t width = std::max(kLeastPanel, (n + panels - 1) / panels);
  return width < neqblk ? width : 0;
}

// The block drivers' diagonal factor: a NEQBD below NEQBLK is the caller's
// panel width and is kept; otherwise the panels get the driver's width.
template <class K>
int64_t block_driver_factor(int64_t ieq, int64_t n, typename K::D* d, typename K::T* a, typename K::T* w) {
  const Plan plan = table_plan();
  const bool narrowed = plan.neqbd > 0 && plan.neqbd < plan.neqblk;
  const int64_t width = narrowed ? 0 : driver_panel_width(n, plan.maxcpu, plan.neqblk, plan.neqbio);
  return bbf<K>(ieq, n, d, a, w, plan, width);
}
#define ZYK_DRIVER_FACTOR(k, K) \
  int64_t driver_factor(ZYK_DRIVER_FACTOR_ARGS(k)) { return block_driver_factor<K>(ieq, n, d, a, w); }
ZYK_FOR_EACH_KIND(ZYK_DRIVER_FACTOR)
#undef ZYK_DRIVER_FACTOR
#undef ZYK_DRIVER_FACTOR_ARGS

}  // namespace zyk::diag

using namespace zyk::diag;

extern "C" {

// B: the work block of the symmetric types, the U block of rn, cn.
#define ZYK_BBF(k, K)                                                                               \
  int64_t zyk__##k##bbf_(const int64_t* ieq, const int64_t* n, K::D* d, K::T* a, K::T* b) {         \
    return bbf<K>(*ieq, *n, d, a, b, table_plan());                                                 \
  }
ZYK_FOR_EACH_KIND(ZYK_BBF)
#undef ZYK_BBF

}  // extern "C"
