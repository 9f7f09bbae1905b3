// Stand-ins for the page writers whose pages are not built yet: each follows
// the page protocol and shows one line.
#include "dashboard/dashboard.hpp"
#include "dashboard/frame.hpp"
#include "zykdef.hpp"

namespace zyk {
namespace {

template <int Page>
void stand_in() {
  PageScope scope(Page);
  if (scope.ok()) std::fputs("<p>not built yet</p>\n", scope.out());
}

}  // namespace
}  // namespace zyk

using zyk::stand_in;

extern "C" {
void zyk__htmlgpu1_() { stand_in<3>(); }
void zyk__htmlgpu2_() { stand_in<4>(); }
void zyk__htmlGpu3() { stand_in<5>(); }
void zyk__htmlGpurt() { stand_in<6>(); }
}  // extern "C"
