// Placeholders for printed reports that are not built yet. Each does the
// least the callers need and succeeds; the code that builds the report
// replaces it.
#include <cstdint>

#include "reports/opcount.hpp"

extern "C" {

// Placeholder: the routine usage summary is not built yet; nothing is printed.
void zyk__prtsub_(const int64_t*, const int64_t*) {}

// Placeholder: the per-routine operation totals are not kept yet.
int64_t zyk__prt37_(const double*, const int64_t*) { return 0; }

}  // extern "C"
