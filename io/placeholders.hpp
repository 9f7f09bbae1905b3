// File-store routines of parts not built yet (user record I/O), with
// placeholder bodies in io/placeholders.cpp, and the
// file-store routines other subsystems call (the I/O queues through
// io/queue.hpp).
#pragma once

#include <cstdint>
#include <string>

#include "io/fsinfo.hpp"
#include "io/os_file.hpp"
#include "io/queue.hpp"

extern "C" {
// Writes the page buffers of the paged unit LU back to its file.
void zyk__fflush_(const int64_t* lu);
}

