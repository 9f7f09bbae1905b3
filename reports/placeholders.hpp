// Printed reports called by other subsystems; the placeholders in
// reports/placeholders.cpp stand in for them until the reports are built.
#pragma once

#include <cstdint>

extern "C" {
void zyk__prtzyk_(const int64_t* unit);                       // every parameter
void zyk__prtmod_(const int64_t* unit);                       // parameters changed
void zyk__prtfil_(const int64_t* unit);                       // library files
void zyk__prtsub_(const int64_t* unit, const int64_t* mode);  // routine usage
void zyk__prtsiz_(const int64_t* unit);                       // problem sizes
}
