// Placeholders for the HTML dashboard, which is not built yet. Each does the
// least its callers need and succeeds.
#include "dashboard/placeholders.hpp"

extern "C" {
// Placeholder: no pages to rewrite yet.
void zyk__htmlupdate_(const int64_t*, const int64_t*) {}
}

namespace zyk {
// Placeholder: no page is being written.
FILE* html_page_file() { return nullptr; }
}  // namespace zyk
