// Dashboard routines called by other subsystems; the placeholders in
// dashboard/placeholders.cpp stand in for them until the dashboard is built.
#pragma once

#include <cstdint>

extern "C" {
// Marks PAGE (0..18) changed; URGENCY 1 rewrites it now, 2 every changed page.
void zyk__htmlupdate_(const int64_t* page, const int64_t* urgency);
void zyk__htmlmodgpu_();  // enables or disables the GPU pages after MAXGPU changed
void zyk__css_();         // rewrites the style sheet with MINDB, MAXDB, MTSIZE
}
