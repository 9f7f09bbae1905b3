// Placeholder: the test interpreter is not built yet. Its entries say so on
// standard output and return, and the test program ends with a failure
// status.
#include "reports/units.hpp"
#include "selftest/interpreter.hpp"

extern "C" {
void zyksub_() { zyk::unit_write(zyk::kUnitStdout, " ZYKSUB: the test interpreter is not built yet.\n"); }
void zyksub2_() { zyksub_(); }
}
