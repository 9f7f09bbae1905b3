// File-store routines of parts not built yet (the I/O queues and threads,
// striping, raw devices, user record I/O), with placeholder bodies in
// io/placeholders.cpp, and the file-store routines other subsystems call.
#pragma once

#include <cstdint>
#include <string>

#include "io/fsinfo.hpp"
#include "io/os_file.hpp"

extern "C" {
void zyk__prtioq_();  // the I/O queue report
// Starts and stops the I/O threads.
void zyk__ioini_();
void zyk__ioend_();
// Waits for task RETTID - 1 of queue IQUE; TIME, ITP and CMD_OP receive its
// seconds, file type and operation; RETTID becomes 0. Returns its status.
int64_t zyk__wait3(int64_t* rettid, int64_t ique, double* time, int64_t* itp, int64_t* cmd_op);
}

namespace zyk::io {

// Operations given to I/O queue IQUE. Each returns the task's status:
// a descriptor or -1 for an open, 0 or -1 for the others.
int64_t queued_open(int64_t ique, const char* path, int flags, double size);
int64_t queued_close(int64_t ique, int64_t fd);
int64_t queued_transfer(int64_t ique, const OsTransfer& t);
// BYTES := the size found (0 when it failed).
int64_t queued_size(int64_t ique, int64_t fd, double* bytes);

// The operating-system side of a striped unit (IQSV non-zero) and of a
// raw-device unit (IOTYPE 1): open and close, with the results of
// zyk__open2_ and the effects of zyk__close2_.
int64_t open_striped(int u, const std::string& name, int64_t* lenrec, int64_t numrec,
                     int64_t* iqsv);
int64_t open_raw(int u, const std::string& name, double bytes);
void close_raw(int u, const std::string& name);

}  // namespace zyk::io
