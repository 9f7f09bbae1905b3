// Small helpers shared by the memory-pool sources.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "exec/observers/dashboard_hooks.hpp"
#include "exec/memory/pool.hpp"
#include "exec/threads/sem.hpp"
#include "exec/threads/threads.hpp"
#include "zykdef.hpp"

namespace zyk {

// The pool's messages and tables go to standard output.
inline constexpr int64_t kOut = 6;

// MALIGN, the unit of region lengths in words (at least 1).
inline int64_t malign() { return ipar(P::MALIGN) > 0 ? ipar(P::MALIGN) : 1; }
// Bytes to which start addresses and file offsets are aligned.
inline int64_t align_bytes() { return 8 * malign(); }

inline bool as_required() { return ipar(P::MDWHEN) == 1; }

// The smallest multiple of M (> 0) not below V, and the largest not above,
// for values of either sign.
inline int64_t round_down(int64_t v, int64_t m) {
  int64_t r = v % m;
  if (r < 0) r += m;
  return v - r;
}
inline int64_t round_up(int64_t v, int64_t m) { return -round_down(-v, m); }
inline uintptr_t round_up_address(uintptr_t a, int64_t m) {
  const uintptr_t u = uintptr_t(m), r = a % u;
  return r ? a + (u - r) : a;
}

// Names region R by the first LEN (at most 16) characters of NAME.
inline void set_region_name(RegionRecord& r, const char* name, int64_t len) {
  std::memset(r.namreg, 0, sizeof r.namreg);
  if (name && len > 0) std::memcpy(r.namreg, name, size_t(std::min<int64_t>(len, kRegionNameLen)));
}
inline void set_region_name(RegionRecord& r, const char* name) {
  set_region_name(r, name, int64_t(std::strlen(name)));
}

// Page 7 of the dashboard shows the memory table: refresh it when watched.
inline void refresh_memory_page() {
  if (ipar(P::IWATCH) & 1) {
    const int64_t page = 7, urgency = 1;
    dashboard_hooks.htmlupdate(&page, &urgency);
  }
}

// Holds the region-table lock when several CPU threads may use the pool
// (MAXCPU >= 2) and start-up has finished (INIZYK = 5). A thread that already
// holds it does not wait for itself: a fatal error met under the lock ends the
// run through the orderly end, which returns the pool's regions.
class RegionLock {
 public:
  RegionLock() : held_(ipar(P::MAXCPU) >= 2 && startup_state() == 5 && depth() == 0) {
    if (held_) zyk__semop(&sem_memory(), -1, zyk__mynode_());
    ++depth();
  }
  ~RegionLock() { release(); }
  // Gives the lock back early, before a fatal error ends the run.
  void release() {
    if (released_) return;
    released_ = true;
    --depth();
    if (held_) zyk__semop(&sem_memory(), 1, zyk__mynode_());
  }
  RegionLock(const RegionLock&) = delete;
  RegionLock& operator=(const RegionLock&) = delete;

 private:
  static int& depth() {
    thread_local int d = 0;
    return d;
  }
  bool held_;
  bool released_ = false;
};

}  // namespace zyk
