// The descriptors that CPU worker threads (children) hold of the files of
// units opened with IOKIDS > 0, found by a key made of the unit, the child,
// the queue, the stripe and the volume.
#include <algorithm>
#include <cstdio>

#include "exec/errors/error.hpp"
#include "io/store/unit_files.hpp"
#include "zykdef.hpp"

namespace zyk::io {
namespace {

using ll = long long;

constexpr int kMaxFd = 4096;
// The two arrays run in parallel: slot i pairs a key with its descriptor, and only the slots below
// max_fd() count.
int64_t find_id[kMaxFd];  // keys; 0 a removed entry
int64_t find_fd[kMaxFd];  // descriptors

int64_t& max_fd() { return zykdat_[dat::MAX_FD]; }

// Each field has its own decimal place, so unit 3, child 2, queue 1, stripe 0, volume 1 gives
// 768000 + 2000 + 100 + 0 + 1 = 770101. Keys stay distinct while the child is below 256 and queue,
// stripe and volume are single digits. A unit of 1 or more keeps the key off 0, the mark of a
// removed entry.
int64_t key_of(int64_t ifile, int64_t mynode, int64_t ique, int64_t istp, int64_t ivol) {
  return ifile * 256000 + mynode * 1000 + ique * 100 + istp * 10 + ivol;
}

void not_found(int64_t ifile, int64_t mynode, int64_t ique, int64_t istp, int64_t ivol,
               int64_t id) {
  std::printf("\nzyk__getfd:%4lld:Cannot find requested file descriptor.\n", ll(mynode));
  std::printf("   ifile....=%lld\n   mynode...=%lld\n   ique.....=%lld\n", ll(ifile), ll(mynode),
              ll(ique));
  std::printf("   istp.....=%lld\n   ivol.....=%lld\n   id.......=%lld\n", ll(istp), ll(ivol),
              ll(id));
  std::printf("   MAX_FD...=%lld\n", ll(max_fd()));
  if (max_fd() > 0) {
    std::printf("\n             ID   File Descriptor\n===============   ===============\n");
    for (int64_t i = 0; i < max_fd(); ++i)
      std::printf("%15lld   %15lld\n", ll(find_id[i]), ll(find_fd[i]));
  }
  std::printf("zyk__getfd:%4lld:Setting fd to 0.\n", ll(mynode));
}

}  // namespace
}  // namespace zyk::io

using namespace zyk;
using namespace zyk::io;

extern "C" {

int64_t zyk__getfd(int64_t ifile, int64_t mynode, int64_t ique, int64_t istp, int64_t ivol,
                   int64_t remove) {
  const int64_t id = key_of(ifile, mynode, ique, istp, ivol);
  const int64_t n = std::min<int64_t>(max_fd(), kMaxFd);
  for (int64_t i = 0; i < n; ++i) {
    if (find_id[i] != id) continue;
    // Only the key is cleared: the descriptor is still returned, not closed here, and the slot
    // stays counted until zyk__packfd.
    if (remove != 0) find_id[i] = 0;
    // A match that holds descriptor 0 does not end the search; with no other match the call
    // reports failure and returns 0, the same value.
    if (find_fd[i] != 0) return find_fd[i];
  }
  not_found(ifile, mynode, ique, istp, ivol, id);
  return 0;
}

int64_t zyk__addfd(int64_t fd, int64_t ifile, int64_t mynode, int64_t ique, int64_t istp,
                   int64_t ivol) {
  // Removed entries that are not yet packed count towards this limit, since new ones go only at
  // the end.
  if (max_fd() >= kMaxFd) {
    std::printf("\nzyk__open2:%4lld:Maximum number of file descriptors (%d) exceeded\n", ll(mynode),
                kMaxFd);
    std::printf("Try some of the following:\n1. Close files not being used\n");
    std::printf("2. Use less file striping\n3. Do not allow access by children\n");
    fatal_error(err::OPEN);
  }
  const int64_t i = max_fd();
  find_id[i] = key_of(ifile, mynode, ique, istp, ivol);
  find_fd[i] = fd;
  return ++max_fd();
}

void zyk__packfd() {
  int64_t kept = 0;
  const int64_t n = std::min<int64_t>(max_fd(), kMaxFd);
  for (int64_t i = 0; i < n; ++i) {
    if (find_id[i] == 0) continue;
    // Packing in place works because kept never passes i: keys 5, 0, 7 become 5, 7 with a count of
    // 2, order preserved.
    find_id[kept] = find_id[i];
    find_fd[kept] = find_fd[i];
    ++kept;
  }
  max_fd() = kept;
}

}  // extern "C"
