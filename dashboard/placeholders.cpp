// Placeholders for the HTML dashboard, which is not built yet.
#include "dashboard/html.hpp"

extern "C" {

// Placeholder: no pages are kept yet.
void zyk__htmlupdate_(const int64_t*, const int64_t*) {}

}  // extern "C"
