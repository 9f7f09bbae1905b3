// The System V shared-memory pool: a chain of segments attached back to back.
#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "exec/errors/error.hpp"
#include "exec/memory/mapping.hpp"
#include "exec/memory/pool_util.hpp"
#include "exec/threads/threads.hpp"
#include "exec/text/units.hpp"

namespace zyk {
namespace {

using ll = long long;

constexpr int kShmFlag = 1024;

// Takes the error number as an argument because the messages printed before the call may change
// errno.
[[noreturn]] void shm_failed(int err) {
  unit_printf(kOut, "zyk__shmat:system Error condition = %d\n%s\n", err, std::strerror(err));
  unit_flush(kOut);
  fatal_error(err::GETMEM, {1});
}

// "(a is an integer multiple of m Mb)": the largest power of two dividing A.
void print_multiple(ll me, uintptr_t a) {
  // Keeps only the lowest set bit: 12 (binary 1100) gives 4, and 3 Mb gives 1 Mb. Address 0 gives
  // 0, which the tests for p != 0 send to the last branch.
  const unsigned long long p = a & (~a + 1);
  if (p != 0 && p % (1ULL << 20) == 0)
    unit_printf(kOut, "zyk__shmat:%3lld: (%lld is an integer multiple of %lld Mb)\n", me, ll(a), ll(p >> 20));
  else if (p != 0 && p % 1024 == 0)
    unit_printf(kOut, "zyk__shmat:%3lld: (%lld is an integer multiple of %lld Kb)\n", me, ll(a), ll(p >> 10));
  else
    unit_printf(kOut, "zyk__shmat:%3lld: (%lld is an integer multiple of %lld)\n", me, ll(a), ll(p));
}

// Attaches one segment of SIZE bytes at WANT (nullptr: anywhere). REMAP
// replaces the address space reserved for the chain.
char* attach_piece(size_t size, char* want, bool remap, const struct shmid_ds* status) {
  const ll me = zyk__mynode_();
  // IPC_PRIVATE makes a new segment on every call. The low nine bits of the flag, which shmget
  // takes as access mode, are zero, so the segment has no permissions until IPC_SET below supplies
  // them; that step must come before shmat.
  const int id = shmget(IPC_PRIVATE, size, kShmFlag);
  if (id < 0) {
    const int err = errno;
    unit_printf(kOut, "zyk__shmat:%3lld:shmid =%d = shmget(IPC_PRIVATE, len=%zu, shm_flag=%d)\n", me, id, size,
                kShmFlag);
    shm_failed(err);
  }
  // IPC_SET takes a non-const pointer, so it gets a copy and the status stays unchanged for the
  // next segment.
  struct shmid_ds set = *status;
  if (shmctl(id, IPC_SET, &set) != 0) {
    const int err = errno;
    unit_printf(kOut, "zyk__shmat:%3lld: %d = shmctl(shmid=%d, IPC_SET, %p)\n", me, -1, id,
                static_cast<const void*>(status));
    // A segment is not tied to the process that made it, so each failure path after shmget removes
    // it before ending the run.
    shmctl(id, IPC_RMID, nullptr);
    shm_failed(err);
  }
  // SHM_REMAP lets shmat replace the reservation, which otherwise counts as an occupied range and
  // makes the call fail. Without a wanted address the system chooses the place.
  const int flag = want ? (remap ? SHM_REMAP : 0) : SHM_RND;
  void* got = shmat(id, want, flag);
  // shmat reports failure as -1, not null. A segment placed anywhere but at the wanted address
  // would break the chain, so that is refused too.
  if (got == reinterpret_cast<void*>(-1) || (want && got != want)) {
    const int err = errno;
    unit_printf(kOut, "zyk__shmat:%3lld:mem_ptr = %p == shmat(shmid=%d, inaddr=%p, flag=%d)\n", me, got, id,
                static_cast<void*>(want), flag);
    print_multiple(me, reinterpret_cast<uintptr_t>(want));
    print_multiple(me, reinterpret_cast<uintptr_t>(got));
    shmctl(id, IPC_RMID, nullptr);
    shm_failed(err);
  }
  // Marked for removal now, so that no segment outlives the process.
  if (shmctl(id, IPC_RMID, nullptr) != 0) {
    const int err = errno;
    unit_printf(kOut, "zyk__shmat:%3lld: %d = shmctl(shmid=%d, IPC_RMID, %p)\n", me, -1, id, nullptr);
    shm_failed(err);
  }
  // From here the attachment alone keeps the segment alive, and the last detach destroys it.
  // Marking it before shmat would have destroyed it at once, as nothing was attached yet.
  return static_cast<char*>(got);
}

}  // namespace
}  // namespace zyk

using namespace zyk;

extern "C" {

// On entry *mem_ptr is the wanted start or null; on return it is the start of the first segment.
void zyk__shmat(int64_t len, void** mem_ptr, int64_t, const struct shmid_ds* status) {
  // IPFN1 is the largest segment in bytes, and 0 or less means a single segment. With IPFN1 at 4
  // Mb, a length of 10 Mb becomes segments of 4, 4 and 2 Mb.
  const int64_t piece = ipar(P::IPFN1) > 0 ? std::min(ipar(P::IPFN1), len) : len;
  char* at = static_cast<char*>(*mem_ptr);
  // A chain needs room behind its first segment: the whole range is reserved
  // first and every segment replaces its part of the reservation.
  bool reserved = false;
  // With a start given by the caller nothing is reserved, so the segments attach without SHM_REMAP
  // and the range must be free.
  if (piece < len && !at) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    // Rounded up to whole pages: 10000 bytes with pages of 4096 reserve 12288.
    const size_t room = (size_t(len) + page - 1) / page * page;
    // PROT_NONE and MAP_NORESERVE claim addresses only, with no usable memory behind them until
    // the segments take their place.
    void* r = mmap(nullptr, room, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (r == MAP_FAILED) shm_failed(errno);
    at = static_cast<char*>(r);
    reserved = true;
  }
  char* first = nullptr;
  for (int64_t done = 0; done < len;) {
    const int64_t size = std::min(piece, len - done);
    char* got = attach_piece(size_t(size), at, reserved, status);
    if (!first) first = got;
    // The next segment must start exactly here, and shmat accepts only multiples of SHMLBA, so in
    // a chain IPFN1 has to be such a multiple.
    at = got + size;
    done += size;
  }
  *mem_ptr = first;
}

void zyk__prtshmid_ds(int shmid) {
  struct shmid_ds s {};
  if (shmctl(shmid, IPC_STAT, &s) != 0) {
    unit_printf(kOut, "zyk__prtshmid_ds: %d = shmctl(shmid=%d, IPC_STAT, %p)\n", -1, shmid, static_cast<void*>(&s));
    // A segment whose status cannot be read is also asked to be removed, so this call does more
    // than print.
    shmctl(shmid, IPC_RMID, nullptr);
    return;
  }
  unit_printf(kOut, "\nContents of shmid_ds for shmid=%d\n", shmid);
  unit_printf(kOut, "   .shm_perm.uid;  Owners user id............=%d\n", int(s.shm_perm.uid));
  unit_printf(kOut, "            .gid;  Owners group id...........=%d\n", int(s.shm_perm.gid));
  unit_printf(kOut, "            .cuid; Creators user id..........=%d\n", int(s.shm_perm.cuid));
  unit_printf(kOut, "            .cgid; Creators group id.........=%d\n", int(s.shm_perm.cgid));
  unit_printf(kOut, "            .mode; Access modes..............=%d\n", int(s.shm_perm.mode));
  // The names __seq and __key are those of glibc's ipc_perm structure.
  unit_printf(kOut, "            .seq;  Sequence number...........=%d\n", int(s.shm_perm.__seq));
  unit_printf(kOut, "            .key;  Key.......................=%d\n", int(s.shm_perm.__key));
  unit_printf(kOut, "   .shm_segsz;     Size of segment....(bytes)=%zu\n", size_t(s.shm_segsz));
  unit_printf(kOut, "   .shm_lpid;      pid of last shmop.........=%d\n", int(s.shm_lpid));
  unit_printf(kOut, "   .shm_cpid;      pid of creator............=%d\n", int(s.shm_cpid));
  unit_printf(kOut, "   .shm_nattch;    Current number attached...=%lu\n", (unsigned long)s.shm_nattch);
  // The times are seconds since the epoch; the attach and detach times stay 0 until the first
  // shmat and shmdt.
  unit_printf(kOut, "   .shm_atime;     Last shmat time...........=%lu\n", (unsigned long)s.shm_atime);
  unit_printf(kOut, "   .shm_dtime;     Last shmdt time...........=%lu\n", (unsigned long)s.shm_dtime);
  unit_printf(kOut, "   .shm_ctime;     Last change time..........=%lu\n", (unsigned long)s.shm_ctime);
  unit_printf(kOut, "\n");
  if (unit_flush(kOut) != 0) unit_printf(kOut, "zyk__prtshmid_ds: fflush(stdout) returned %d\n", EOF);
}

}  // extern "C"
