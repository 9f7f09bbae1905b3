// Start values of the self-test state blocks zyktst_ and tstchr_.
#pragma once

extern "C" {
// Gives zyktst_ and tstchr_ their start values (called by the initialiser).
void zyk__tstini_();
}
