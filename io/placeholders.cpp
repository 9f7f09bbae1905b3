// Placeholders for the parts of the file store that are not built yet:
// striping and raw devices. Each does the least its
// callers need and succeeds.
#include "io/placeholders.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "exec/text.hpp"
#include "exec/threads.hpp"
#include "io/unit_files.hpp"
#include "zykdef.hpp"

namespace zyk::io {

// Placeholder for raw devices: a raw-device unit is an ordinary file in the
// data directory, its region starting at byte 0.
int64_t open_raw(int u, const std::string& name, double bytes) {
  fr8_at(fr8::RAWSTART, u) = 0;
  const std::string path = directory_path(name, -1, -1, -1);
  const int64_t fd = zyk__open3(fil_at(fil::MODE, u), 0, path.c_str(), bytes);
  opened_path(u) = fd > 0 ? path : std::string();
  return fd;
}

void close_raw(int u, const std::string& path) {
  if (fil_at(fil::BASE, u) > 0)
    zyk__close3(fil_at(fil::MODE, u), 0, path.c_str(), fil_at(fil::BASE, u));
}

// Placeholder for raw devices: with raw-device units as ordinary files
// there are no devices to mount.
void mount_raw_devices() {}
void unmount_raw_devices() {}

}  // namespace zyk::io

