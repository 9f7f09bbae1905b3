// Interfaces of start-up and end-of-run routines that are not built yet, with
// placeholder bodies in placeholders.cpp.
#pragma once

extern "C" {
// The end of the run for the fatal-error exit (no routine-stack bookkeeping).
void zyk__zykend_();
}
