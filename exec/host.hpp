// Host survey and system information.
#pragma once

#include <cstdint>

extern "C" {
// System configuration: MODE non-zero sets the host-dependent defaults
// silently, MODE 0 prints the description of the system.
void zyk__getcon_(const int64_t* mode);
}
