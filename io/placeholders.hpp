// File-store routines of parts not built yet (striping, raw devices), with
// placeholder bodies in io/placeholders.cpp, and the file-store routines other
// subsystems call (the I/O queues through io/queue.hpp).
#pragma once

#include <cstdint>
#include <string>

#include "io/fsinfo.hpp"
#include "io/os_file.hpp"
#include "io/queue.hpp"

namespace zyk::io {

// The operating-system side of a raw-device unit (IOTYPE 1): open and
// close, with the results of zyk__open2_ and the effects of zyk__close2_.
int64_t open_raw(int u, const std::string& name, double bytes);
void close_raw(int u, const std::string& name);

// The raw devices of IOTYPE 1: mounted by the start of the I/O layer when
// they are not mounted yet, unmounted by its end.
void mount_raw_devices();
void unmount_raw_devices();

}  // namespace zyk::io
