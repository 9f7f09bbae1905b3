// Placeholders for the HTML dashboard, which is not built yet: each does
// nothing and succeeds.
#include "dashboard/placeholders.hpp"

extern "C" {
void zyk__htmlupdate_(const int64_t*, const int64_t*) {}
void zyk__htmlmodgpu_() {}
void zyk__css_() {}
}
