// Worker threads.
#pragma once

extern "C" {
// Records the process id and the calling thread as CPU thread 0.
void zyk__parent_();
}
