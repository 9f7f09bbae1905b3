// An open(2) that a signal interrupts (EINTR) is made again, as the
// transfers are: a file opens whether the calling thread opens it (IOSYNC
// 1) or an I/O thread does (IOSYNC 0), however often the signal comes. The
// library's calls of open(2) are watched through the linker.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "tests/io/io_fixture.hpp"

namespace {

// The opens of names holding "INTR" still to fail with EINTR, and those
// that did.
std::atomic<int> g_interrupts{0}, g_interrupted{0};

}  // namespace

extern "C" int __real_open(const char* path, int flags, ...);
extern "C" int __wrap_open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list ap;
    va_start(ap, flags);
    mode = mode_t(va_arg(ap, int));
    va_end(ap);
  }
  if (std::strstr(path, "INTR") != nullptr && g_interrupts.fetch_sub(1) > 0) {
    ++g_interrupted;
    errno = EINTR;
    return -1;
  }
  return __real_open(path, flags, mode);
}

namespace zyk::iotest {
namespace {

using OpenInterrupted = FileStore;

TEST_F(OpenInterrupted, TheOpenIsMadeAgainAndTheFileWorks) {
  for (const int64_t iosync : {1, 0}) {
    SCOPED_TRACE(iosync == 1 ? "opened by the calling thread" : "opened by an I/O thread");
    ipar(P::IOSYNC) = iosync;
    ipar(P::INCORE) = 0;
    ipar(P::NERROR) = 0;
    g_interrupts = 3;
    g_interrupted = 0;
    const int64_t type = ftype::VECTOR, numrec = 2;
    int64_t lenrec = 64, lu = 0;
    const char* name = iosync == 1 ? "INTRA" : "INTRB";
    ASSERT_EQ(zyk__open_(name, &type, &lenrec, &numrec, &lu, 5), 0);
    EXPECT_EQ(ipar(P::NERROR), 0);
    EXPECT_EQ(g_interrupted.load(), 3) << "every interrupted open was made again";
    // The words written are read back.
    std::vector<double> out(static_cast<size_t>(lenrec)), in(static_cast<size_t>(lenrec), 0.0);
    for (size_t k = 0; k < out.size(); ++k) out[k] = double(k) + 0.5;
    const double at = 1.0;
    const int64_t n = lenrec, wait = 1, move = 1;
    int64_t handle = 0;
    ASSERT_EQ(zyk__write2_(&lu, &at, out.data(), &n, &handle, &wait), 0);
    ASSERT_EQ(zyk__read2_(&lu, &at, in.data(), &n, &move, &handle, &wait), 0);
    EXPECT_EQ(in, out);
    EXPECT_EQ(zyk__close_(&lu), 0);
  }
  g_interrupts = 0;
}

}  // namespace
}  // namespace zyk::iotest
