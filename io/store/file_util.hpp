// Small helpers shared by the sources of the file store: the unit checks,
// the file-table lock, detail words and the stored names.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "exec/borrowed_param.hpp"
#include "exec/threads/sem.hpp"
#include "exec/threads/threads.hpp"
#include "zykdef.hpp"

namespace zyk::io {

// Length of a name row of zykfch_ and of the file-name field.
inline constexpr int kNameLen = 128;
// Longest name part of a disk file (the type letter makes 119).
inline constexpr int64_t kMaxNamePart = 118;

inline bool unit_in_range(int64_t lu) { return lu >= 1 && lu <= kMaxUnits; }
// An open unit: in range and its type word set.
inline bool unit_open(int64_t lu) { return unit_in_range(lu) && fil_at(fil::TYPE, int(lu)) != 0; }

inline int64_t type_of(int u) { return fil_at(fil::TYPE, u); }
inline int64_t abs_type(int u) {
  const int64_t t = type_of(u);
  return t < 0 ? -t : t;
}
// Integer data: the segment table and submatrix integer data (negated types).
inline bool integer_type(int u) { return type_of(u) < 0; }
// Types 1 to 8 are counted in the I/O statistics.
inline bool counted_type(int64_t t) { return t >= 1 && t <= 8; }

inline int64_t& err_detail(int i) { return zykdat_[dat::DETAIL + i]; }
inline double& err_rdetail(int i) { return zykdr8_[dr8::DETAIL + i]; }

// Row U of zykfch_ (128 characters).
inline char* name_row(int u) { return zykfch_ + size_t(kNameLen) * size_t(u - 1); }

// Stores TEXT into row U, blank-padded.
inline void store_name(int u, std::string_view text) {
  char* row = name_row(u);
  std::memset(row, ' ', kNameLen);
  std::memcpy(row, text.data(), std::min<size_t>(text.size(), kNameLen));
}

// The stored name of row U up to its first blank or zero character.
inline std::string stored_name(int u) {
  const char* row = name_row(u);
  int n = 0;
  while (n < kNameLen && row[n] != ' ' && row[n] != '\0') ++n;
  return std::string(row, size_t(n));
}

// Copies TEXT into the 128-character file-name field of the error reports,
// blank-padded.
void set_file_name_field(std::string_view text);

// Holds sem_io_lock, the lock of the file tables, when WANTED and the
// semaphore table has been made.
class IoLock {
 public:
  explicit IoLock(bool wanted = true) : held_(wanted && zykdat_[dat::INISEM] > 0) {
    if (held_) zyk__semop(&sem_io_lock(), -1, zyk__mynode_());
  }
  ~IoLock() { release(); }
  void release() {
    if (held_) zyk__semop(&sem_io_lock(), 1, zyk__mynode_());
    held_ = false;
  }
  IoLock(const IoLock&) = delete;
  IoLock& operator=(const IoLock&) = delete;

 private:
  bool held_;
};

// The unit claim and release of the open and close take the lock only while
// CPU worker threads exist.
inline bool workers_exist() { return zykdat_[dat::CHCPUS] > 0; }

// Requests a dashboard update of PAGE when the dashboard is on (IWATCH > 0).
void dashboard(int64_t page, int64_t urgency);

}  // namespace zyk::io
