// Placeholders for the parts of the file store that are not built yet: the
// I/O queues and threads, striping, raw devices, user record I/O and the
// queue report. Each does the least its callers need and succeeds.
#include "io/placeholders.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "exec/text.hpp"
#include "exec/threads.hpp"
#include "io/unit_files.hpp"
#include "zykdef.hpp"

namespace zyk::io {

// Placeholder for the I/O queues: an operation given to a queue is carried
// out at once by the calling thread, so no task is ever left pending and
// every handle is 0. An open that fails while IEXIST is 0 says so as an I/O
// thread would.
int64_t queued_open(int64_t, const char* path, int flags, double size) {
  int err = 0;
  const int64_t fd = open_now(path, flags, size, zyk__mynode_(), &err);
  if (err != 0 && ipar(P::IEXIST) == 0) {
    std::printf("zyk__io:%7lld:fd = open(path, flags, mode)\n", 0LL);
    std::printf("zyk__io:%7lld:%lld = open(%s, %lld, %d)\n", 0LL, -1LL, path, (long long)flags,
                kFileMode);
    std::printf("zyk__io:%7lld:System error condition %d, %s\n", 0LL, err, zyk__strerror(err));
    std::fflush(stdout);
  }
  return fd;
}

int64_t queued_close(int64_t, int64_t fd) { return close(int(fd)) == 0 ? 0 : -1; }

int64_t queued_transfer(int64_t, const OsTransfer& t) { return transfer_now(t, zyk__mynode_()); }

int64_t queued_size(int64_t, int64_t fd, double* bytes) {
  const off_t end = lseek(int(fd), 0, SEEK_END);
  *bytes = end >= 0 ? double(end) : 0.0;
  return end >= 0 ? 0 : -1;
}

// Placeholder for striping: a unit chosen for striping is one file, opened
// like an unstriped unit under the same name (a later open of the existing
// file finds it the same way).
int64_t open_striped(int u, const std::string& name, int64_t* lenrec, int64_t numrec, int64_t*) {
  return open_unstriped(u, name, lenrec, numrec, fil_at(fil::TYPE, u));
}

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

}  // namespace zyk::io

extern "C" {

// Placeholder: the I/O threads are not built yet; queued operations are
// carried out at once by the caller.
void zyk__ioini_() {}
void zyk__ioend_() {}

// Placeholder: no queued task is ever pending.
int64_t zyk__wait3(int64_t* rettid, int64_t, double* time, int64_t* itp, int64_t* cmd_op) {
  *rettid = 0;
  *time = 0;
  *itp = 0;
  *cmd_op = 0;
  return 0;
}

// Placeholder: the I/O queue report is not built yet.
void zyk__prtioq_() {}

}  // extern "C"
