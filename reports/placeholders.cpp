// Placeholders for report operations that are not built yet. Each does the
// least its callers need and succeeds; the code that builds the report
// replaces it.
#include "reports/opcount.hpp"

extern "C" {

// Placeholder: the per-routine operation totals are not kept yet.
int64_t zyk__prt37_(const double*, const int64_t*) { return 0; }

}  // extern "C"
