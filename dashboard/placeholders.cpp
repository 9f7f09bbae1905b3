// Placeholders for the dashboard, which is not built yet.
#include "dashboard/placeholders.hpp"

extern "C" {

// Placeholders: no dashboard to start or to end.
void zyk__htmlini_() {}
void zyk__htmlend_() {}

// Placeholder: no pages to rewrite.
void zyk__htmlupdate_(const int64_t*, const int64_t*) {}

// Placeholder: no pages to archive.
void zyk__htmlarchive_() {}

// Placeholder: no GPU pages to enable or disable.
void zyk__htmlmodgpu_() {}

// Placeholder: no style sheet to rewrite.
void zyk__css_() {}

// Placeholders: no thread-activity page to time.
void zyk__htmltstart_(const int64_t*) {}
void zyk__htmltend_(const int64_t*, const double*) {}

}  // extern "C"

namespace zyk {

// Placeholder: the dashboard's state record does not exist yet.
double& dashboard_input_wait() {
  static double waited = 0.0;
  return waited;
}

// Placeholder: no page is being written.
FILE* html_page_file() { return nullptr; }

}  // namespace zyk
