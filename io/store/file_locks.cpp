// The locks of kept files: one entry per locked file of this process, with
// the descriptor that holds the lock, the lock it holds and the units that
// share it.
#include "io/store/file_locks.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "io/store/file_util.hpp"
#include "io/store/os_file.hpp"
#include "io/store/unit_files.hpp"

namespace zyk::io {

std::atomic<bool> g_read_locked[kMaxUnits + 1];
std::atomic<bool> g_lock_released[kMaxUnits + 1];

namespace {

struct FileLock {
  int fd = -1;  // the lock's own descriptor; -1: a free entry
  dev_t dev = 0;
  ino_t ino = 0;
  short held = F_UNLCK;  // F_RDLCK, F_WRLCK, or F_UNLCK once let go
  int users = 0;
};

// At most one entry per unit.
FileLock g_locks[kMaxUnits];
// Entry + 1 of each unit, 0 for none.
int g_lock_of[kMaxUnits + 1];

// Sets a lock of TYPE over the whole file of FD: 0 when it is held, else
// the error (EAGAIN or EACCES: another process holds a conflicting lock).
int set_lock(int fd, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  int r;
  do r = fcntl(fd, F_OFD_SETLK, &fl);
  while (r != 0 && errno == EINTR);
  return r == 0 ? 0 : errno;
}

bool held_elsewhere(int e) { return e == EAGAIN || e == EACCES; }

// Sets the lock TYPE of entry L; false when another process holds a lock
// that conflicts (L keeps what it held). A file system that has no locks,
// or lost them, counts as locked: there is nothing more to try.
bool take(FileLock& l, short type) {
  if (held_elsewhere(set_lock(l.fd, type))) return false;
  l.held = type;
  return true;
}

void set_flags(int u, short held) {
  g_read_locked[u].store(held != F_WRLCK, std::memory_order_release);
  g_lock_released[u].store(held == F_UNLCK, std::memory_order_release);
}

// Lets go of every read lock of this process; the units of those files
// take their lock again before their next transfer. Under the I/O lock.
void release_read_locks() {
  bool any = false;
  for (FileLock& l : g_locks) {
    if (l.fd < 0 || l.held != F_RDLCK) continue;
    set_lock(l.fd, F_UNLCK);
    l.held = F_UNLCK;
    any = true;
  }
  if (!any) return;
  for (int u = 1; u <= kMaxUnits; ++u) {
    const int i = g_lock_of[u] - 1;
    if (i >= 0 && g_locks[i].held == F_UNLCK) set_flags(u, F_UNLCK);
  }
}

// A child made by fork() shares the parent's lock descriptions: it closes
// its copies of their descriptors (the parent's locks stay, as the parent
// still holds them), and its units hold no lock.
void drop_in_child() {
  for (FileLock& l : g_locks) {
    if (l.fd >= 0) close(l.fd);
    l = FileLock{};
  }
  for (int u = 0; u <= kMaxUnits; ++u) {
    g_lock_of[u] = 0;
    g_read_locked[u].store(false, std::memory_order_relaxed);
    g_lock_released[u].store(false, std::memory_order_relaxed);
  }
}

void install_fork_handler() {
  static const bool installed = pthread_atfork(nullptr, nullptr, drop_in_child) == 0;
  (void)installed;
}

}  // namespace

bool lock_unit(int u, int64_t fd, bool made) {
  unlock_unit(u);  // a unit whose tables were reset without a close
  struct stat st {};
  if (fstat(int(fd), &st) != 0) return true;
  install_fork_handler();
  const short want = made ? F_WRLCK : F_RDLCK;
  IoLock lock;
  int free_entry = -1;
  for (int i = 0; i < kMaxUnits; ++i) {
    FileLock& l = g_locks[i];
    if (l.fd < 0) {
      if (free_entry < 0) free_entry = i;
      continue;
    }
    if (l.dev != st.st_dev || l.ino != st.st_ino) continue;
    // Another unit of this process has the file: they share its lock,
    // raised for a unit that made the file, taken again if it was let go.
    const bool more = l.held == F_UNLCK || (made && l.held == F_RDLCK);
    if (more && !take(l, want)) return false;
    ++l.users;
    g_lock_of[u] = i + 1;
    set_flags(u, l.held);
    return true;
  }
  if (free_entry < 0) return true;
  // The lock's own description of the file, reached through FD.
  const int lfd = open_file_retrying(fd_path(fd).c_str(), O_RDWR | O_CLOEXEC);
  if (lfd < 0) return true;
  const int e = set_lock(lfd, want);
  if (e != 0) {
    close(lfd);
    // A file system without locks keeps the file unlocked.
    return !held_elsewhere(e);
  }
  g_locks[free_entry] = FileLock{lfd, st.st_dev, st.st_ino, want, 1};
  g_lock_of[u] = free_entry + 1;
  set_flags(u, want);
  return true;
}

bool lock_for_writing(int u) {
  IoLock lock;
  const int i = g_lock_of[u] - 1;
  if (i >= 0 && g_locks[i].held != F_WRLCK && !take(g_locks[i], F_WRLCK)) {
    release_read_locks();
    return false;
  }
  set_flags(u, F_WRLCK);
  return true;
}

bool lock_for_reading(int u) {
  IoLock lock;
  const int i = g_lock_of[u] - 1;
  if (i >= 0 && g_locks[i].held == F_UNLCK && !take(g_locks[i], F_RDLCK)) return false;
  g_lock_released[u].store(false, std::memory_order_release);
  return true;
}

bool may_remove_names(int u) {
  IoLock lock;
  const int i = g_lock_of[u] - 1;
  return i < 0 || g_locks[i].held == F_WRLCK || take(g_locks[i], F_WRLCK);
}

int64_t ifkeep_for(int u) {
  const int64_t keep = ipar(P::IFKEEP);
  return keep != 0 || may_remove_names(u) ? keep : 1;
}

void unlock_unit(int u) {
  IoLock lock;
  const int i = g_lock_of[u] - 1;
  g_lock_of[u] = 0;
  g_read_locked[u].store(false, std::memory_order_release);
  g_lock_released[u].store(false, std::memory_order_release);
  if (i < 0) return;
  FileLock& l = g_locks[i];
  if (--l.users > 0) return;
  close(l.fd);
  l = FileLock{};
}

}  // namespace zyk::io
