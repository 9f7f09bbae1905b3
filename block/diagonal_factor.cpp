// Diagonal block factor driver xxBBF: the dense factor alone, or the panel
// tasks on up to MAXCPU CPU tasks; one body over the five data types.
//
// The GPU route (GPU panel solves and products, CPU copy tasks, the GPU
// block factor) is not built: a block for which it would be chosen takes the
// CPU route, with MAXGPU 0 while the tasks run, as GPUFL bit value 4 asks.
#include <algorithm>

#include "block/diagonal.hpp"
#include "block/diagonal_kinds.hpp"
#include "dashboard/placeholders.hpp"
#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "exec/threads/dispatch.hpp"
#include "exec/threads/progress.hpp"
#include "reports/opcount.hpp"
#include "reports/report_frame.hpp"
#include "reports/units.hpp"
#include "zykdat.hpp"
#include "zykdef.hpp"

namespace zyk::diag {
namespace {

constexpr int kBadStep = 56;
constexpr int64_t kNoGpuRoute = 4;  // GPUFL bit value that keeps blocks off the GPU route

// The parameters the call borrows, put back on every return.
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

// Stand-in of the GPU route: it would be taken with GPUs configured, GPUFL
// bit value 4 clear, INVDIA 0 and IJSTEP 1 or NEQBIO. Until the GPU panels
// exist the CPU route serves every block.
bool gpu_route_available() { return false; }

template <class K>
int64_t run_panels(const int64_t* ieq, const int64_t* n, const int64_t* ntask, typename K::D* d, typename K::T* a,
                   typename K::T* w) {
  if constexpr (std::is_same_v<K, RS>) return zyk__rsbbfs_(ieq, n, ntask, d, a, w);
  else if constexpr (std::is_same_v<K, RN>) return zyk__rnbbfs_(ieq, n, ntask, d, a, w);
  else if constexpr (std::is_same_v<K, CH>) return zyk__chbbfs_(ieq, n, ntask, d, a, w);
  else if constexpr (std::is_same_v<K, CS>) return zyk__csbbfs_(ieq, n, ntask, d, a, w);
  else return zyk__cnbbfs_(ieq, n, ntask, d, a, w);
}

template <class K>
zyk_task_t panel_task() {
  if constexpr (std::is_same_v<K, RS>) return reinterpret_cast<zyk_task_t>(&zyk__rsbbfs_);
  else if constexpr (std::is_same_v<K, RN>) return reinterpret_cast<zyk_task_t>(&zyk__rnbbfs_);
  else if constexpr (std::is_same_v<K, CH>) return reinterpret_cast<zyk_task_t>(&zyk__chbbfs_);
  else if constexpr (std::is_same_v<K, CS>) return reinterpret_cast<zyk_task_t>(&zyk__csbbfs_);
  else return reinterpret_cast<zyk_task_t>(&zyk__cnbbfs_);
}

// The CPU route: T panel tasks, the caller node 0. True when an error was
// recorded.
template <class K>
bool cpu_route(int64_t ieq, int64_t n, int64_t ntask, typename K::D* d, typename K::T* a, typename K::T* w,
               double q) {
  int64_t* words = zykargs_;
  words[args::BBF_IEQ] = ieq;
  words[args::BBF_N] = n;
  ipar(P::NERROR) = 0;
  const int64_t start = ieq - 1;
  if (ntask < 2 || ipar(P::IPOLLD) > 0) {
    publish_progress(zykpoll_[poll::COLFIN], start, 0, 0);
  } else {
    zyk__valini_();
    publish_progress(zykpoll_[poll::COLFIN], start, 1, 0);
  }
  ipar(P::MAXGPU) = 0;
  TimedSection section(ipar(P::IWATCH) > 0);
  const int64_t nargs = 6;
  for (int64_t t = 2; t <= ntask; ++t)
    zyk__par_(&t, &nargs, panel_task<K>(), &words[args::BBF_IEQ], &words[args::BBF_N], &ntask, d, a, w);
  if (ntask >= 2) zyk__run_();
  const int64_t own = run_panels<K>(&words[args::BBF_IEQ], &words[args::BBF_N], &ntask, d, a, w);
  // A failed panel aborted the step: every task has left its work.
  const int aborted = ntask >= 2 ? sync_step() : 0;
  section.close(q);
  return own != 0 || aborted != 0 || ipar(P::NERROR) != 0;
}

template <class K>
int64_t bbf(int64_t ieq, int64_t n, typename K::D* d, typename K::T* a, typename K::T* w) {
  InternalCall call(K::bbf_id);
  const double nn = double(n);
  const double q = ipar(P::LOGTIM) > 2 || ipar(P::IWATCH) > 0 ? nn * nn * nn * K::ops : 0.0;
  Borrowed borrowed;
  ipar(P::IERROR) = 1;
  if (ipar(P::ICHUNK) == 0) ipar(P::ICHUNK) = ipar(P::NCORES);
  const int64_t step = ipar(P::IJSTEP), nbio = ipar(P::NEQBIO);
  const bool gpu = ipar(P::MAXGPU) > 0 && (ipar(P::GPUFL) & kNoGpuRoute) == 0 && ipar(P::INVDIA) == 0 &&
                   (step == 1 || step == nbio) && gpu_route_available();
  (void)gpu;
  if (ipar(P::NEQBD) > 0 && step == 1 && ipar(P::NEQBLK) != 4)
    ipar(P::NEQBLK) = std::min(ipar(P::NEQBLK), ipar(P::NEQBD));
  const int64_t nb = std::max<int64_t>(ipar(P::NEQBLK), 1);
  const int64_t ntask = std::min((n + nb - 1) / nb, std::max<int64_t>(ipar(P::MAXCPU), 1));
  bool failed;
  if (ipar(P::NEQBLK) == nbio || ipar(P::NEQSUB) - ieq < nbio) {
    // The dense factor judged by what it reports, not by an NERROR that an
    // earlier call may have left. A block in the panel layout is addressed
    // as it is stored.
    const int64_t panel_step = step == 1 || step == nbio ? 0 : step;
    failed = dense_factor<K>(ieq, n, d, a, w, nbio, panel_step) != 0;
  } else if (step != 1 && step != nb && step != nbio) {
    report::write_list_line("IJSTEP=", step);
    report::write_list_line("NEQBLK=", nb);
    report::write_list_line("NEQBIO=", nbio);
    set_error(kBadStep, {step});
    failed = true;
  } else {
    failed = cpu_route<K>(ieq, n, ntask, d, a, w, q);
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
}  // namespace zyk::diag

using namespace zyk::diag;

extern "C" {

int64_t zyk__rsbbf_(const int64_t* ieq, const int64_t* n, double* d, double* a, double* w) {
  return bbf<RS>(*ieq, *n, d, a, w);
}
int64_t zyk__rnbbf_(const int64_t* ieq, const int64_t* n, double* d, double* a, double* b) {
  return bbf<RN>(*ieq, *n, d, a, b);
}
int64_t zyk__chbbf_(const int64_t* ieq, const int64_t* n, double* d, cplx* a, cplx* w) {
  return bbf<CH>(*ieq, *n, d, a, w);
}
int64_t zyk__csbbf_(const int64_t* ieq, const int64_t* n, cplx* d, cplx* a, cplx* w) {
  return bbf<CS>(*ieq, *n, d, a, w);
}
int64_t zyk__cnbbf_(const int64_t* ieq, const int64_t* n, cplx* d, cplx* a, cplx* b) {
  return bbf<CN>(*ieq, *n, d, a, b);
}

}  // extern "C"
