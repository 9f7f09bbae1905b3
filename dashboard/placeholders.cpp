// Placeholders of the Performance page's timing hooks.
#include "dashboard/placeholders.hpp"

extern "C" {

// Placeholders: no Performance page to time kernel functions and threads for.
void zyk__htmlfstart_(const int64_t*) {}
void zyk__htmlfend_(const double*) {}
void zyk__htmltstart_(const int64_t*) {}
void zyk__htmltend_(const int64_t*, const double*) {}

// Placeholders: no routine records or progress pictures yet.
void zyk__htmlrstart_(const int64_t*) {}
void zyk__htmlrend_() {}
void zyk__htmlrwork_(const double*) {}
void zyk__htmlsol_(const int64_t*, const int64_t*, const int64_t*, const int64_t*,
                   const int64_t*, const int64_t*) {}
void zyk__htmlmm_(const int64_t*, const int64_t*, const int64_t*, const int64_t*) {}
void zyk__htmltr_(const int64_t*, const int64_t*, const int64_t*) {}

}  // extern "C"
