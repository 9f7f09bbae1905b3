// Interfaces of report routines that are not built yet, with placeholder
// bodies in placeholders.cpp.
#pragma once

#include <cstdint>

extern "C" {
// The routine usage summary on print unit UNIT (MODE 1 at the end of the run).
void zyk__prtsub_(const int64_t* unit, const int64_t* mode);
void zyk__prtzyk_(const int64_t* unit);  // every parameter
void zyk__prtmod_(const int64_t* unit);  // parameters changed
void zyk__prtfil_(const int64_t* unit);  // library files
void zyk__prtsiz_(const int64_t* unit);  // problem sizes
}
