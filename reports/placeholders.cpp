// Placeholders for printed reports that are not built yet: each does nothing
// and succeeds.
#include "reports/placeholders.hpp"

extern "C" {
void zyk__prtzyk_(const int64_t*) {}
void zyk__prtmod_(const int64_t*) {}
void zyk__prtfil_(const int64_t*) {}
void zyk__prtsub_(const int64_t*, const int64_t*) {}
void zyk__prtsiz_(const int64_t*) {}
}
