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

extern "C" {
// P (OP < 0) or V (OP > 0) on the semaphore-table record whose address the
// word RECORD holds; NODE is the caller's node.
void zyk__semopf_(const int64_t* record, const int64_t* op, const int64_t* node);
}
