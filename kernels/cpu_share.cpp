// The CPU share of the split operations, refined from the measured times.
#include "kernels/cpu_share.hpp"

#include <algorithm>
#include <cmath>

#include "exec/calls/stack.hpp"
#include "exec/text/units.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk {
namespace {

constexpr int64_t kPrintBit = 8;  // GPUPR value that prints the share messages
constexpr char kKindNames[] = "XXGEMMXXTRSMXXTRMM";

// Kinds outside 1..3 are taken as the multiply: their words do not exist.
int64_t kind_index(int64_t ifunct) { return (ifunct >= 1 && ifunct <= 3) ? ifunct - 1 : 0; }

double& share(int64_t kind) { return zykdr8_[dr8::CPURAT + kind]; }

int64_t percent(double ratio) { return static_cast<int64_t>(std::trunc(ratio * 100.0)); }

bool printing() { return (ipar(P::GPUPR) & kPrintBit) != 0; }

void heading(int64_t lu, const char* what, int64_t kind) {
  unit_printf(lu, "\n ZYK__CPURAT: %s values for %.6s\n", what, kKindNames + 6 * kind);
}

}  // namespace
}  // namespace zyk

using namespace zyk;

extern "C" {

void zyk__cpur1_(const int64_t* ifunct, int64_t* ipct, const double* size) {
  InternalCall call(rid::cpur1);
  const int64_t kind = kind_index(*ifunct), lu = ipar(P::LUDBUG);
  double& f = share(kind);
  if (f < 0.0) {
    if (*ipct == -1) {
      const int64_t cpu = ipar(P::CPUFLP) * ipar(P::MAXCPU);
      const int64_t gpu = ipar(P::GPUFLP) * ipar(P::MAXGPU);
      // Without a GPU figure all the work stays on the CPU.
      f = gpu != 0 ? rpar(R::CSAFE) * 0.01 * double(cpu) / double(gpu) : 1.0;
      if (printing()) {
        heading(lu, "Initializing ", kind);
        unit_printf(lu, "   CPU performace........(Gflops)%7.1f\n", double(cpu));
        unit_printf(lu, "   GPU performance.......(Gflops)%7.1f\n", double(gpu));
        unit_printf(lu, "   Ratio CPU/GPU..............(%%)%7.3f\n",
                    gpu != 0 ? 100.0 * double(cpu) / double(gpu) : 0.0);
        unit_printf(lu, "   New  CPU Ratio.............(%%)%7.3f\n", 100.0 * f);
      }
    } else {
      f = *ipct == 0 ? 0.0 : *ipct == 100 ? 1.0 : double(*ipct) * 0.01;
      if (printing()) {
        heading(lu, "Initializing ", kind);
        unit_printf(lu, "   Initial starting ratio of CPU/GPU work specified...)%7.1f\n",
                    100.0 * f);
      }
    }
  }
  zykdr8_[dr8::CPUSIZ + kind] = *size;
  *ipct = percent(f);
}

void zyk__cpur2_(const int64_t* ifunct, int64_t* ipct, const double* cputim, const double* gputim) {
  InternalCall call(rid::cpur2);
  const int64_t kind = kind_index(*ifunct), lu = ipar(P::LUDBUG);
  double& f = share(kind);
  const double tc = *cputim, tg = *gputim, g = f;
  const double e = tg > 0.0 ? tc * 100.0 / tg : 0.0;
  if (printing()) {
    heading(lu, "Updating", kind);
    unit_printf(lu, "   CPU time used.........(sec.)%7.3f\n", tc);
    unit_printf(lu, "   GPU time used.........(sec.)%7.3f\n", tg);
    unit_printf(lu, "   Last CPU Ratio...........(%%)%7.3f\n", 100.0 * g);
    unit_printf(lu, "   Ratio CPU/GPU time.......(%%)%7.3f\n", e);
  }
  // A time that is not a number (or infinite) tells nothing about the balance.
  if (std::isfinite(tc) && std::isfinite(tg)) {
    const double l = tc > 0.0 ? tg / tc : 1.0;
    // The share that makes the CPU part take CSAFE percent of the GPU part's
    // time, less the present one; growth is damped more than shrinking.
    double delta = 0.01 * g * l * rpar(R::CSAFE) - g;
    delta = delta > 0.0 ? 0.5 * std::min(delta, 0.1) : std::max(delta, -0.1);
    if (std::isfinite(delta)) f = std::max(g + delta, 0.0);
  }
  *ipct = percent(f);
  if (printing()) unit_printf(lu, "   New  CPU Ratio...........(%%)%7.3f\n", 100.0 * f);
}

void cvconj_(const cplx* a, const int64_t* ia, cplx* c, const int64_t* ic, const int64_t* n) {
  InternalCall call(rid::cvconj);
  const int64_t count = *n, sa = *ia, sc = *ic;
  if (count <= 0) return;
  // Four entries per pass; each entry reads its own source before writing, so
  // A = C with equal strides conjugates in place.
  int64_t k = 0;
  for (; k + 4 <= count; k += 4)
    for (int64_t u = 0; u < 4; ++u) c[(k + u) * sc] = std::conj(a[(k + u) * sa]);
  for (; k < count; ++k) c[k * sc] = std::conj(a[k * sa]);
}

}  // extern "C"
