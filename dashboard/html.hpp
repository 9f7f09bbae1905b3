// The dashboard's page updates.
#pragma once

#include <cstdint>

extern "C" {
// Marks PAGE (0..18) changed and rewrites it now when URGENCY > 0.
void zyk__htmlupdate_(const int64_t* page, const int64_t* urgency);
}
