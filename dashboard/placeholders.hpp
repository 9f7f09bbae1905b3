// Interfaces of the dashboard that are not built yet, with placeholder bodies
// in placeholders.cpp.
#pragma once

#include <cstdint>
#include <cstdio>

extern "C" {
// Marks dashboard PAGE (0..18) changed and rewrites pages as URGENCY says;
// does nothing unless IWATCH has bit value 1.
void zyk__htmlupdate_(const int64_t* page, const int64_t* urgency);
}

namespace zyk {
// The file of the dashboard page being written (the memory page appends the
// HTML memory table to it), nullptr when none.
FILE* html_page_file();
}  // namespace zyk
