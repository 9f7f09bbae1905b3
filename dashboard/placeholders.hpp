// Interfaces of the dashboard that are not built yet, with placeholder bodies
// in placeholders.cpp.
#pragma once

#include <cstdint>
#include <cstdio>

extern "C" {
// Starts the dashboard the first time; later calls re-initialise it.
void zyk__htmlini_();
// Writes the final state of every page and closes the dashboard.
void zyk__htmlend_();
// Marks dashboard PAGE (0..18) changed and rewrites pages as URGENCY asks.
void zyk__htmlupdate_(const int64_t* page, const int64_t* urgency);
// Writes time-stamped copies of the dashboard pages.
void zyk__htmlarchive_();
// Enables or disables the GPU pages after MAXGPU changed.
void zyk__htmlmodgpu_();
// Rewrites the style sheet with MINDB, MAXDB, MTSIZE.
void zyk__css_();
// The start and the end of a timed section of the thread-activity page:
// KIND names the section, OPS the operations done in it.
void zyk__htmltstart_(const int64_t* kind);
void zyk__htmltend_(const int64_t* kind, const double* ops);
}

namespace zyk {
// The dashboard's total of seconds spent waiting for interactive input
// (word 3067 of its state record).
double& dashboard_input_wait();
// The file of the dashboard page being written (the memory page appends the
// HTML memory table to it), nullptr when none.
FILE* html_page_file();
}  // namespace zyk
