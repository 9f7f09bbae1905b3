// Set-up of the tests of the I/O queues: the file store's tables with
// asynchronous files (IOSYNC 0), I/O threads started on the queues a test
// asks for and stopped at its end, all under a watchdog.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "io/queues/queue.hpp"
#include "tests/exec/exec_fixture.hpp"
#include "tests/io/io_fixture.hpp"

namespace zyk::iotest {

inline int64_t address_of(const void* p) { return int64_t(reinterpret_cast<uintptr_t>(p)); }

// Memory aligned for direct I/O, freed with the object.
class AlignedBuffer {
 public:
  explicit AlignedBuffer(size_t bytes) {
    if (posix_memalign(&p_, 4096, bytes) != 0) p_ = nullptr;
  }
  ~AlignedBuffer() { std::free(p_); }
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;
  template <class T = char>
  T* get() const {
    return static_cast<T*>(p_);
  }

 private:
  void* p_ = nullptr;
};

// Whether files in DIR can be opened and written with direct I/O (O_DIRECT
// is refused by some file systems, at the open or at the first transfer).
inline bool direct_io_supported(const std::string& dir) {
  const std::string path = dir + "/direct_probe";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_DIRECT, 0600);
  if (fd < 0) return false;
  AlignedBuffer buf(4096);
  const bool ok = buf.get() && pwrite(fd, buf.get(), 4096, 0) == 4096;
  close(fd);
  unlink(path.c_str());
  return ok;
}

class Queues : public FileStore {
 protected:
  void SetUp() override {
    FileStore::SetUp();
    ipar(P::IOSYNC) = 0;
  }
  void TearDown() override {
    stop();
    FileStore::TearDown();
  }

  // Starts NUMSTP threads on each of NUMIOQ queues; what the start printed,
  // without the binding lines.
  std::string start(int64_t numioq, int64_t numstp, int64_t iofchk = 2) {
    ipar(P::NUMIOQ) = numioq;
    ipar(P::NUMSTP) = numstp;
    ipar(P::IOFCHK) = iofchk;
    testing::internal::CaptureStdout();
    zyk__ioini_();
    return zyk_test::without_binding_lines(testing::internal::GetCapturedStdout());
  }
  std::string stop() {
    if (zykdat_[dat::NQUEUES] == 0) return "";
    testing::internal::CaptureStdout();
    zyk__ioend_();
    return testing::internal::GetCapturedStdout();
  }

  // A scratch file of the data directory opened through queue 0, as every
  // open sets the chaining switch.
  int64_t open_file(const std::string& name) {
    path_ = dir_ + "/" + name;
    return zyk__open3(-1, 0, path_.c_str(), 0);
  }

  // A transfer of N bytes at byte OFF of FD on queue 0, not waited for: its
  // handle, 0 when it completed at once.
  static int64_t post(int64_t fd, const void* buf, double off, int64_t n, int64_t dir,
                      int64_t iotype = 0) {
    return zyk__rw3(-1, 0, -1, fd, 5, address_of(buf), off, n, dir, 0, iotype);
  }
  // Waits for HANDLE of queue Q; its status.
  static int64_t wait_task(int64_t* handle, int64_t q = 0) {
    double time = 0;
    int64_t itp = 0, op = 0;
    return zyk__wait3(handle, q, &time, &itp, &op);
  }

  std::string path_;
  zyk_test::Watchdog watchdog_{120};
};

}  // namespace zyk::iotest
