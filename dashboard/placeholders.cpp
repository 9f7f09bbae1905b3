// Placeholders for dashboard routines that are not built yet. Each does the
// least the callers need and succeeds; the code that builds the dashboard
// replaces it.
#include <cstdint>

extern "C" {

// Placeholder: the dashboard is not built yet; no page is marked or written.
void zyk__htmlupdate_(const int64_t*, const int64_t*) {}

}  // extern "C"
