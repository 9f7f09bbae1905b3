// Recorded allocations, memory reports and the check of the shared blocks.
#pragma once

extern "C" {
// Verifies that every shared state block has its agreed address and size.
void zyk__comshr_();
}
