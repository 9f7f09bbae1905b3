// Placeholders for printed reports that are not built yet. Each does the
// least the callers need and succeeds; the code that builds the report
// replaces it.
#include <cstdint>

extern "C" {

// Placeholder: the routine usage summary is not built yet; nothing is printed.
void zyk__prtsub_(const int64_t*, const int64_t*) {}

}  // extern "C"
