// Placeholders for report routines that are not built yet.
#include "reports/placeholders.hpp"

extern "C" {

// Placeholders: the usage summary and the parameter, file and problem-size
// listings are not built yet.
void zyk__prtsub_(const int64_t*, const int64_t*) {}
void zyk__prtzyk_(const int64_t*) {}
void zyk__prtmod_(const int64_t*) {}
void zyk__prtfil_(const int64_t*) {}
void zyk__prtsiz_(const int64_t*) {}

}  // extern "C"
