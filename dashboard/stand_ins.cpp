// Stand-ins for the page writers whose pages are not built yet: each follows
// the page protocol and shows one line.
#include "dashboard/dashboard.hpp"
#include "dashboard/frame.hpp"
#include "gpu/bandwidth.hpp"
#include "zykdef.hpp"

namespace zyk {
namespace {

template <int Page>
void stand_in() {
  PageScope scope(Page);
  if (scope.ok()) std::fputs("<p>not built yet</p>\n", scope.out());
}

// The CPU-GPU page's part until the page is built: a test the GPU start-up
// asked for (state 1) runs now, once. The GPU start-up calls this writer
// whether or not the dashboard is on: the page itself is written only when
// the dashboard is set up, on its own thread and not inside another page.
void cpu_gpu_stand_in() {
  Zykrpt& r = zykrpt_;
  if (r.cpuGpuState == 1 && ipar(P::CGTEST) != 0) {
    zyk__CpuGpu();
    r.cpuGpuState = 2;
  }
  if (r.dashState >= 1 && r.writingPage < 0 && r.pageWriter[page::CPU_GPU] != nullptr &&
      pthread_equal(pthread_self(), r.owner))
    stand_in<page::CPU_GPU>();
}

}  // namespace
}  // namespace zyk

using zyk::cpu_gpu_stand_in;
using zyk::stand_in;

extern "C" {
void zyk__htmlcpu_() { stand_in<1>(); }
void zyk__htmlcpugpu_() { cpu_gpu_stand_in(); }
void zyk__htmlmemory_() { stand_in<7>(); }
void zyk__htmldisks_() { stand_in<8>(); }
void zyk__htmlfiles_() { stand_in<9>(); }
void zyk__htmlsoftware_() { stand_in<10>(); }
}  // extern "C"
