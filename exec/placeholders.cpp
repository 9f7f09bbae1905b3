// Placeholders for execution services that are not built yet. Each does
// nothing and succeeds; the code that builds the service replaces it.
#include "exec/host.hpp"
#include "exec/memory_report.hpp"
#include "exec/text.hpp"
#include "exec/threads.hpp"

extern "C" {

// Placeholder: the host survey is not built yet; the table defaults stand.
void zyk__getcon_(const int64_t*) {}

// Placeholder: the shared-block check is not built yet.
void zyk__comshr_() {}

// Placeholder: the thread tables are not built yet.
void zyk__parent_() {}

// Placeholder: the resource-limit calls are not built yet.
void zyk__setrlimit_rss_inf_() {}
void zyk__setrlimit_memlock_inf_() {}

}  // extern "C"
