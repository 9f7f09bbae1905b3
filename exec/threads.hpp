// Worker threads.
#pragma once

extern "C" {
// Records the process id and the calling thread as CPU thread 0.
void zyk__parent_();
}

#include <cstdint>

extern "C" {
// The calling thread's node: 0 the parent, 1..255 CPU workers, -(j+1) I/O
// thread j, 256+g GPU thread g.
int64_t zyk__mynode_();
}
