// The self-test interpreter's entries: whole tests through the library's
// user calls, their parameters from the test dialogue.
#pragma once

extern "C" {
void zyksub_();
void zyksub2_();
}
