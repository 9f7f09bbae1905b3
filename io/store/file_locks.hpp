// One writer per kept file: the advisory locks that keep a second process
// off a kept file while another process writes it.
//
// A unit of a data file on disk (types 1 to 8, not a raw-device region)
// that its open made as a kept file (IFKEEP set), or that its open found,
// whatever IFKEEP says, holds an open-file-description lock (fcntl
// F_OFD_SETLK) over the whole file, through a descriptor of its own so that
// the reopens of the unit's data descriptors leave it alone: a write lock
// when its open made the file, a read lock when it found it, raised to a
// write lock before the unit's first write. So any number of processes may
// read a kept file that nobody writes, and a process writing one has it
// alone. Units of the same file in one process share one lock. The lock
// goes when the last such unit is closed (or the process ends); a child
// made by fork() drops its copies of the lock descriptors as it starts, so
// that no lock outlives its unit in a child, and exec() closes them as
// every descriptor of the file store. Files made as scratch files, whose
// names are removed at their open, take none; neither does a file system
// that has no locks.
//
// A raise that another process's read lock refuses lets go of every read
// lock of this process: two processes that found the same files and both
// mean to write them would otherwise refuse each other until both ended.
// A unit whose lock was let go takes it again before its next transfer.
//
// A name is removed (a scratch open or close of a file found, a close with
// IFKEEP 0) only while this process holds the file alone, which it learns
// by taking the write lock: a name that another process holds open stays.
#pragma once

#include <atomic>
#include <cstdint>

#include "zykdef.hpp"

namespace zyk::io {

// Takes the lock of unit U, whose file is open on descriptor FD: a write
// lock when MADE (the open created the file), else a read lock. False when
// another process holds a lock that conflicts (nothing is then held).
bool lock_unit(int u, int64_t fd, bool made);

// Whether unit U holds less than a write lock, to be taken before it is
// written; and whether it holds no lock at all since its lock was let go,
// to be taken again before it is read.
extern std::atomic<bool> g_read_locked[kMaxUnits + 1];
extern std::atomic<bool> g_lock_released[kMaxUnits + 1];
inline bool write_lock_pending(int u) { return g_read_locked[u].load(std::memory_order_acquire); }
inline bool read_lock_pending(int u) { return g_lock_released[u].load(std::memory_order_acquire); }

// Raises the lock of unit U to a write lock; false when another process
// holds a lock of the file (every read lock of this process is then let
// go). Any thread.
bool lock_for_writing(int u);
// Takes the read lock of unit U again after it was let go; false when
// another process now writes the file. Any thread.
bool lock_for_reading(int u);

// Whether the names of unit U's file may be removed: true when this process
// holds the file alone (it keeps the write lock taken to learn it), or when
// the unit holds no lock (a scratch file made without one, or a file system
// without locks); false while another process holds a lock of the file.
bool may_remove_names(int u);
// The IFKEEP under which unit U is closed or reopened: IFKEEP as it stands,
// but 1 while another process holds the file, so that its names stay.
int64_t ifkeep_for(int u);

// Lets go of unit U's share of its lock.
void unlock_unit(int u);

}  // namespace zyk::io
