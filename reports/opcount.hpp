// The operation-count report: every kernel hands the floating-point
// operations of a call to the report routine under its own routine id.
#pragma once

#include <cstdint>

extern "C" {
// Adds OPS (the operations of one call) to the totals of routine ID; returns
// 0, or 1 when a report line could not be written.
int64_t zyk__prt37_(const double* ops, const int64_t* id);
}
