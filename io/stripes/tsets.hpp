// Transaction sets: an asynchronous striped transfer leaves the tasks of its
// last record running on the queues, one per queue and stripe, and is
// tracked as set s (0..1999), whose handle is 4001 + s. Only the parent
// takes, fills and waits for sets.
#pragma once

#include <cstdint>

#include "zykdef.hpp"

namespace zyk::io {

// The task handle (of queue Q) of the piece of queue Q, stripe K in set S;
// 0 none or already waited.
inline int64_t& set_task(int64_t s, int64_t q, int64_t k) {
  return zykfil_[fil::TSET_TASK + 100 * s + 10 * q + k];
}
// The striped-file slot the set belongs to, -1 while the set is free.
inline int64_t& set_slot(int64_t s) { return zykfil_[fil::TSET_SLOT + s]; }

// Takes the first free set for slot M and raises MAXSID; -1 (reported)
// when all 2000 are busy.
int64_t take_set(int64_t m);
// Waits for every task of set S, charges the longest wait to the file type
// and frees the set; 0, or the negative status of the first failed task
// (the set then keeps its other tasks).
int64_t wait_set(int64_t s);
// Waits for the tasks of set S without charging them and frees it: the
// abandon of a transfer that failed part way.
void drain_set(int64_t s);

// Adds the seconds waited for a transfer of file type ITP (OP 4 read,
// 5 write) to the file type's wait time.
void charge_wait(int64_t itp, int64_t op, double seconds);

}  // namespace zyk::io
