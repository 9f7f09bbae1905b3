// Obtaining, preparing and releasing the mappings of the memory pool.
#include "exec/memory/mapping.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "exec/errors/error.hpp"
#include "exec/memory/memory_report.hpp"
#include "exec/host/numa.hpp"
#include "exec/memory/pool.hpp"
#include "exec/memory/pool_util.hpp"
#include "exec/threads/sem.hpp"
#include "exec/calls/stack.hpp"
#include "exec/threads/threads.hpp"
#include "exec/observers/gpu_entries.hpp"
#include "exec/text/units.hpp"
#include "zyknamc.hpp"

namespace zyk {
namespace {

using ll = long long;
using ull = unsigned long long;

// Each region of the pool lives in its ZYKREG record: zyk__mapvas obtains the memory by the method
// MDHOW selects and fills the record, zyk__minit_ prepares the aligned part, and zyk__unmap undoes
// this from the same record. MDHOW must therefore not change between mapping and release.
// mmap_state holds the one file-backed mapping, which zyk__remap and remap_from_page_file map
// again in place. A failure to map or release prints its details, flushes the output and ends the
// run, while a failed lock is only reported.
constexpr const char* kHowNames[] = {"mmap", "malloc", "shm", "cudaHostAlloc", "fixed array"};
constexpr int kMaxAlignTries = 10;
// Nine retries after the first call: up to ten munmap calls with nine one-second sleeps between
// them.
constexpr int kBusyRetries = 9;

bool trace() { return (ipar(P::IPRDBG) & 1) != 0; }

// The failing call's routine and the system's error text.
void system_error_lines(const char* routine, int err) {
  unit_printf(kOut, "%s:system Error condition = %d\n%s\n", routine, err, std::strerror(err));
}

// The output is flushed before fatal_error, which does not come back here. ERR is 0 where no
// system error number applies, as after the alignment tries.
[[noreturn]] void map_failed(const char* routine, int err) {
  system_error_lines(routine, err);
  unit_flush(kOut);
  fatal_error(err::GETMEM, {1});
}

// Prints the value of each flag constant beside the flags used, so that the sum can be taken apart
// on the machine at hand. HEAD carries the result of the call.
void print_mmap_call(const char* head, void* addr, int64_t len, int flags, int fd, int64_t off) {
  unit_printf(kOut,
              "%s = mmap(\n                   addr=%p,\n                   len=%lld,\n"
              "                   prot=%d,\n",
              head, addr, ll(len), PROT_READ | PROT_WRITE);
  unit_printf(kOut, "                   PROT_NONE    =%d\n                   PROT_READ    =%d\n"
                    "                   PROT_WRITE   =%d\n                   PROT_EXEC    =%d\n",
              PROT_NONE, PROT_READ, PROT_WRITE, PROT_EXEC);
  unit_printf(kOut, "                   flags=%d,\n", flags);
  unit_printf(kOut,
              "                   MAP_SHARED   =%d\n                   MAP_PRIVATE  =%d\n"
              "                   MAP_FIXED    =%d\n                   MAP_ANONYMOUS=%d\n"
              "                   MAP_LOCKED   =%d\n                   MAP_POPULATE =%d\n",
              MAP_SHARED, MAP_PRIVATE, MAP_FIXED, MAP_ANONYMOUS, MAP_LOCKED, MAP_POPULATE);
  unit_printf(kOut, "                   fd=%lld,\n                   off=%ld)\n", ll(fd), long(off));
}

// mmap with a start aligned to 8 MALIGN bytes: a misaligned result is given
// back and the next aligned address after it asked for, ten times at most.
void* map_aligned(void* addr, int64_t len, int64_t off) {
  MmapState& m = mmap_state();
  const int64_t unit = align_bytes();
  off = round_up(off, unit);
  // Without MAP_FIXED in the flags this address is only a hint, so the system may return another
  // one and the result has to be tested.
  void* want = reinterpret_cast<void*>(round_up_address(reinterpret_cast<uintptr_t>(addr), unit));
  void* got = nullptr;
  for (int attempt = 0; attempt < kMaxAlignTries; ++attempt) {
    got = mmap(want, size_t(len), PROT_READ | PROT_WRITE, m.flags, m.fd, off);
    if (got == MAP_FAILED) {
      // Saved at once, since the printing that follows may change errno.
      const int err = errno;
      print_mmap_call("zyk__mapvas: -1", want, len, m.flags, m.fd, off);
      unit_printf(kOut, "zyk__mapvas: mmap failed\n");
      map_failed("zyk__mapvas", err);
    }
    // With a unit of 65536, a result of 0x7f0000011000 leaves remainder 0x1000; it is unmapped and
    // 0x7f0000020000 is asked for next.
    if (reinterpret_cast<uintptr_t>(got) % uintptr_t(unit) == 0) {
      if (m.fd >= 0) {  // the page-file mapping, which threads may map again
        m.addr = got;
        m.len = len;
        m.off = off;
      }
      return got;
    }
    // Given back before the next try, so that failed tries hold no address space and the aligned
    // address inside this range is free to be granted.
    munmap(got, size_t(len));
    want = reinterpret_cast<void*>(round_up_address(reinterpret_cast<uintptr_t>(got), unit));
  }
  // The last mapping is already released here; its address serves only as a number in the message.
  const uintptr_t g = reinterpret_cast<uintptr_t>(got);
  unit_printf(kOut,
              "zyk__mapvas: Tried %d times to align memory and failed.\n"
              "             ZYKCOM.malign.......(R*8 words)=%lld\n"
              "             ZYKCOM.malign...........(bytes)=%lld\n"
              "             Starting memory address.(bytes)=%p\n"
              "             Remainder...............(bytes)=%lld\n"
              "zyk__mapvas: Default case failed\n",
              kMaxAlignTries, ll(malign()), ll(unit), got, ll(g % uintptr_t(unit)));
  map_failed("zyk__mapvas", 0);
}

// The result need not be aligned to the pool's unit; zyk__mapvas skips the bytes before the first
// aligned address.
void* map_by_malloc(int64_t len) {
  void* p = zyk__malloc_(len, "zyk__mapvas");
  if (p) return p;
  const int err = errno;
  unit_printf(kOut, "zyk__mapvas: mem_ptr = %llu bytes = malloc(%lld)\nzyk__mapvas: malloc failed\n",
              0ULL, ll(len));
  map_failed("zyk__mapvas", err);
}

void* map_pinned(int64_t len) {
  void* p = nullptr;
  int64_t failed = 0;
  gpu_entries.cudaHostAlloc(&p, len, 0, 0, &failed);
  // Either sign of failure counts, the flag or a null address. No system error number goes with
  // it, hence the 0.
  if (failed || !p) map_failed("zyk__mapvas", 0);
  return p;
}

void trace_mapvas(void* addr, int64_t len, int64_t off, int64_t maxlmd, int64_t ireg) {
  unit_printf(kOut, "\nAllocating virtual address space %s by %s\n", mdwhen_name(ipar(P::MDWHEN)),
              mdhow_name(ipar(P::MDHOW)));
  unit_printf(kOut, "zyk__mapvas: (addr=%p, len=%lld, off=%lld, maxlmd=%lld, ireg=%lld)\n", addr, ll(len),
              ll(off), ll(maxlmd), ll(ireg));
}

// Bytes of region IREG to prepare: its words, whole units of 8 MALIGN bytes.
int64_t prepared_bytes(const RegionRecord& r) {
  // lenreg is negative for an allocated region, so its magnitude is taken. With 1000 words and a
  // unit of 4096, the 8000 bytes round down to 4096, and the incomplete last unit is left out.
  const int64_t w = r.lenreg < 0 ? -r.lenreg : r.lenreg;
  return round_down(8 * w, align_bytes());
}

// The same rounding zyk__mapvas uses to find the region's first word. zyk__minit_ and zyk__unmap
// both call it, so the range unlocked is the range that was locked.
char* aligned_start(const RegionRecord& r) {
  return reinterpret_cast<char*>(round_up_address(reinterpret_cast<uintptr_t>(r.addr), align_bytes()));
}

// Only EBUSY is tried again; any other error returns false at once. On false, errno holds the
// munmap error, which zyk__unmap prints.
bool release_by_munmap(void* addr, int64_t len) {
  for (int retry = 0;; ++retry) {
    const int rc = munmap(addr, size_t(len));
    const int err = errno;
    set_system_status(rc);
    if (rc != 0 || trace())
      unit_printf(kOut,
                  "zyk__unmap: %lld = munmap(\n                  addr=%p,\n"
                  "                  bytes=%lld)\n",
                  ll(rc), addr, ll(len));
    if (rc == 0) return true;
    if (err != EBUSY || retry == kBusyRetries) {
      // Put back because the printing above may have changed it.
      errno = err;
      return false;
    }
    unit_printf(kOut,
                "zyk__unmap: Error is EBUSY, Memory busy with I/O\n"
                "            This error can occur due to system delays.\n"
                "            Sleep for 1 second and try again.\n");
    unit_flush(kOut);
    sleep(1);
  }
}

// System V: the segments are detached one by one, as they were attached.
bool release_segments(const RegionRecord& r) {
  // A segment size of 0 means one piece of the full length. With 10 MB in segments of 4 MB, the
  // detaches are at 0, 4 and 8 MB; the short last piece needs no special case, because shmdt takes
  // only the start address.
  const int64_t piece = r.segment > 0 ? r.segment : r.lenalo;
  for (int64_t at = 0; at < r.lenalo; at += piece) {
    char* p = static_cast<char*>(r.addr) + at;
    const int rc = shmdt(p);
    if (rc != 0 || trace()) unit_printf(kOut, "zyk__unmap: %d = shmdt(addr=%p)\n", rc, static_cast<void*>(p));
    // Stops at the first failure, leaving the later segments attached; zyk__unmap then ends the
    // run.
    if (rc != 0) return false;
  }
  return true;
}

}  // namespace

const char* mdhow_name(int64_t mdhow) {
  // MDHOW is checked against the table, so an illegal value can still be printed in a message.
  return (mdhow >= 0 && mdhow < int64_t(std::size(kHowNames))) ? kHowNames[mdhow] : "unknown";
}
const char* mdwhen_name(int64_t mdwhen) { return mdwhen == 1 ? "as required" : "at beginning"; }

// One record for the whole process, created on first use. Its fd of -1 and null address mean no
// page file, and both remapping routines then do nothing.
MmapState& mmap_state() {
  static MmapState state;
  return state;
}

struct shmid_ds& shm_status() {
  static struct shmid_ds status;
  return status;
}

void remap_from_page_file(int64_t ireg, int64_t md1, int64_t words) {
  const MmapState& m = mmap_state();
  // Only an mmap pool with a page file can be mapped again; an empty range would give mmap a
  // length it rejects.
  if (ipar(P::MDHOW) != 0 || m.fd < 0 || !m.addr || words <= 0) return;
  // The same file range is mapped again at the same address: the shared pages
  // keep their contents, so the page-aligned hull may cover neighbours.
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t base = reinterpret_cast<uintptr_t>(m.addr);
  // The start rounds down and the end up to whole pages. With pages of 4096, a pool at 0x10000,
  // md1 = 10 and 1000 words, bytes 0x10050 to 0x11f90 become 0x10000 to 0x12000, a length of 8192.
  const uintptr_t lo = (uintptr_t(zykdat_[dat::MDADDR]) + 8 * uintptr_t(md1)) / page * page;
  const uintptr_t hi = round_up_address(uintptr_t(zykdat_[dat::MDADDR]) + 8 * uintptr_t(md1 + words), int64_t(page));
  void* want = reinterpret_cast<void*>(lo);
  // The file offset moves by the same distance from m.off as the address does from m.addr, so each
  // page gets its own file contents back.
  const int64_t off = m.off + int64_t(lo - base), len = int64_t(hi - lo);
  // MAP_FIXED replaces the pages where they are, which keeps addresses already handed out valid.
  void* got = mmap(want, size_t(len), PROT_READ | PROT_WRITE, m.flags | MAP_FIXED, m.fd, off);
  if (got == MAP_FAILED) {
    const int err = errno;
    print_mmap_call("zyk__getreg: -1", want, len, m.flags | MAP_FIXED, m.fd, off);
    map_failed("zyk__mapvas", err);
  }
  if (got != want)
    unit_printf(kOut,
                "zyk__getreg: Caution: Virtual addresses changed.\n   Old address.....=%p\n"
                "   ZYKREG[%3lld].addr=%p\n   File offset.....=%lld\n",
                want, ll(ireg), got, ll(off));
}

}  // namespace zyk

using namespace zyk;

extern "C" {

// IREG must be a valid index of ZYKREG, and its old record is overwritten, so a region still
// mapped has to be released first. The record is complete before zyk__minit_ is called, because
// that routine works from it alone.
void zyk__mapvas(void* addr, int64_t len, int64_t off, int64_t maxlmd, int64_t ireg) {
  InternalCall call(rid::mapvas);
  if (trace()) trace_mapvas(addr, len, off, maxlmd, ireg);
  if (len <= 0) {
    trace_mapvas(addr, len, off, maxlmd, ireg);
    unit_printf(kOut, "zyk__mapvas: len=%lld is less than zero\n", ll(len));
    map_failed("zyk__mapvas", EINVAL);
  }
  const int64_t unit = align_bytes();
  len = round_up(len, unit);
  RegionRecord& r = ZYKREG[ireg];
  // The rounded length is kept, because munmap and the segment loop in zyk__unmap need the bytes
  // obtained, not the bytes asked for.
  r.lenalo = len;
  r.segment = 0;
  void* p = nullptr;
  switch (ipar(P::MDHOW)) {
    case 0: p = map_aligned(addr, len, off); break;
    case 1: p = map_by_malloc(len); break;
    case 2:
      zyk__shmat(len, &p, 0, &shm_status());
      // The segment size recorded here is the step of the later detaches: IPFN1 when positive, but
      // never more than the whole length.
      r.segment = ipar(P::IPFN1) > 0 ? std::min(ipar(P::IPFN1), len) : len;
      break;
    case 3: p = map_pinned(len); break;
    default:
      unit_printf(kOut, "zyk__mapvas: Illegal option for placing memory/\n"
                        "             ZYK Paremeter MDHOW =%lld\n", ll(ipar(P::MDHOW)));
      map_failed("zyk__mapvas", EINVAL);
  }
  r.addr = p;
  // malloc and the other methods may return an address inside a unit; the region's words begin at
  // the next aligned one, inc bytes further on.
  const uintptr_t start = round_up_address(reinterpret_cast<uintptr_t>(p), unit);
  const int64_t inc = int64_t(start - reinterpret_cast<uintptr_t>(p));
  const uintptr_t base = uintptr_t(zykmem_[mem::IBASE]);
  // The word offset from the pool's integer base, or 0 while no base is set.
  r.md1reg = base ? int64_t(start - base) / 8 : 0;
  // Usable words exclude the skipped start and the MDPADD words at the end. With len = 65536, inc
  // = 512 and MDPADD = 16, w = 8128 - 16 = 8112, and padreg becomes 8192 - 8112 = 80.
  const int64_t w = (len - inc) / 8 - ipar(P::MDPADD);
  r.md2reg = r.md1reg + w - 1;
  r.nodreg = zyk__mynode_();
  r.padreg = len / 8 - w;
  r.stride = maxlmd / 8;
  // The minus sign marks the region as allocated; prepared_bytes takes the magnitude.
  r.lenreg = -w;
  r.pinned = 0;
  if (trace())
    unit_printf(kOut,
                "\nzyk__mapvas: Testing conditions for calling zyk__minit\n"
                "Does ZYKCOM.inizyk (%lld) = ZYK_INI_NORMAL (%d) and\n"
                "Does ZYKCOM.mdwhen (%lld) = ZYK_MEM_ASREQD (%d)\n",
                ll(startup_state()), 5, ll(ipar(P::MDWHEN)), 1);
  // Only a region obtained "as required" after start-up is prepared at once. In other cases
  // zyk__mapvas returns with the memory unprepared, and zyk__minit_ has to be called separately.
  if (startup_state() == 5 && (ipar(P::MDWHEN) & 1)) {
    ipar(P::MAXLMD) = maxlmd;
    if (trace()) unit_printf(kOut, "Calling zyk__minit\n");
    zyk__minit_(&ireg);
    if (trace()) unit_printf(kOut, "Returning from zyk__Minit\n");
  }
  if (trace()) unit_printf(kOut, "zyk__mapvas: Ending\n");
}

// Works in the order placement, pinning, locking, touching, on whole aligned units only. MDINIT
// selects by bits: 1 or 2 zeroes or touches, 4 places, 8 locks.
void zyk__minit_(const int64_t* ireg) {
  InternalCall call(rid::minit);
  RegionRecord& r = ZYKREG[*ireg];
  const ll k = *ireg;
  if (trace()) {
    unit_printf(kOut, "\nzyk__minit(ireg=%lld) Starting:\n", k);
    unit_printf(kOut, "   ZYKREG[%lld].addr  =%llu\n   ZYKREG[%lld].lenalo=%lld\n   ZYKREG[%lld].lenreg=%lld%s\n",
                k, ull(reinterpret_cast<uintptr_t>(r.addr)), k, ll(r.lenalo), k, ll(r.lenreg),
                r.lenreg < 0 ? " (-) means allocated." : "");
  }
  char* start = aligned_start(r);
  const int64_t m = prepared_bytes(r), s = 8 * r.stride, mdinit = ipar(P::MDINIT);
  // A region without a mapping, or one smaller than a single unit, has nothing to prepare.
  if (!r.addr || m <= 0) return;
  if (trace())
    unit_printf(kOut,
                "\nzyk__minit: Testing conditions for placing memory\n"
                "   MDINIT=%lld (bit %d), MDHOW=%lld (mask %d), LPAGE=%lld, stride=%lld, MAXCPU=%lld\n",
                ll(mdinit), 4, ll(ipar(P::MDHOW)), 3, ll(ipar(P::LPAGE)), ll(s), ll(ipar(P::MAXCPU)));
  // The mask lets MDHOW 0 (mmap) and 4 (fixed array) through and stops 1, 2 and 3. A stripe must
  // also cover at least one page of LPAGE bytes, and one CPU alone has nothing to spread.
  if ((mdinit & 4) && (ipar(P::MDHOW) & 3) == 0 && s >= ipar(P::LPAGE) && ipar(P::MAXCPU) >= 2) {
    if (trace()) unit_printf(kOut, "zyk__minit: Placing memory on NUMA machines\n");
    zyk__numa_place_(start, m, s, *ireg);
    if (trace()) unit_printf(kOut, "zyk__minit: zyk__numa_place returned\n");
  } else if (trace()) {
    unit_printf(kOut, "zyk__minit: Memory is not placed.\n");
  }
  if (trace()) unit_printf(kOut, "zyk__minit: Testing conditions for pinning the memory\n");
  // Memory from cudaHostAlloc (MDHOW 3) is pinned already and must not be registered again. The
  // region must also be larger than MINPIN bytes.
  if (zykdat_[dat::GPRUN] > 0 && ipar(P::NUMAFL) == 0 && ipar(P::MDHOW) != 3 &&
      !(ipar(P::GPUFL) & 0x100) && ipar(P::MINPIN) < m) {
    if (trace())
      unit_printf(kOut, "zyk__minit: Pinning memory.\nzyk__minit: zyk__cudaHostRegister(memptr=%llu, mem_size=%llu, 1)\n",
                  ull(reinterpret_cast<uintptr_t>(start)), ull(m));
    gpu_entries.cudaHostRegister(start, m, 0);
    // Tells zyk__unmap that a registration has to be undone before the memory goes.
    r.pinned = 1;
  } else {
    if (trace()) unit_printf(kOut, "zyk__minit: Memory is not pinned.\n");
    r.pinned = 0;
  }
  if (mdinit & 8) {
    const int rc = mlock(start, size_t(m));
    set_system_status(rc);
    // A failed lock, for instance at the system's limit on locked memory, is reported and the run
    // goes on with pageable memory.
    if (rc != 0) {
      const int err = errno;
      unit_printf(kOut, "zyk__minit: %lld = mlock(mem_prt=%p, mem_size=%lld)\nzyk__minit: Memory not locked.\n",
                  ll(rc), static_cast<void*>(start), ll(m));
      system_error_lines("zyk__minit", err);
    }
  }
  // Bit 4 rules this step out whether or not the conditions for placement above were met. MDINIT =
  // 2 touches the pages here, while MDINIT = 6 does not.
  if ((mdinit & 3) && !(mdinit & 4)) zyk__ptouch_(start, m, s);
  if (ipar(P::NUMAPR) & 8) {
    unit_printf(kOut, "\nzyk_minit: Allocated %lld bytes\n", ll(m));
    zyk__numa_prtmp_();
  }
  if (trace()) unit_printf(kOut, "zyk__minit: Ending\n");
}

// Undoes the preparation before the memory itself is released: first the lock, then the pinning,
// then the mapping.
void zyk__unmap(int64_t ireg) {
  InternalCall call(rid::unmap);
  RegionRecord& r = ZYKREG[ireg];
  // A region never mapped or already released has a null address, so a repeated call does nothing.
  if (!r.addr) return;
  if (ipar(P::MDINIT) & 8) {
    char* start = aligned_start(r);
    const int64_t m = prepared_bytes(r);
    const int rc = m > 0 ? munlock(start, size_t(m)) : 0;
    set_system_status(rc);
    if (rc != 0 || trace())
      unit_printf(kOut, "zyk__unmap: %lld = munlock(addr=%p, len=%lld)\n", ll(rc), static_cast<void*>(start), ll(m));
  }
  if (trace())
    unit_printf(kOut, "zyk__minit: Testing conditions for unpinning the memory\nZYKREG[%lld].pinned=%d\n", ll(ireg),
                r.pinned);
  if (r.pinned == 1) {
    if (ipar(P::NUMAPR) & 0x10) unit_printf(kOut, "zyk__unmap: cudaHostUnregister(%p,0)\n", r.addr);
    gpu_entries.cudaHostUnregister(r.addr, 0);
    r.pinned = 0;
  }
  // Exactly the mapping obtained: its address and the bytes it was given.
  bool ok = true;
  switch (ipar(P::MDHOW)) {
    case 0:
      ok = release_by_munmap(r.addr, r.lenalo);
      // Forgets the page-file mapping when it is this region, so that no later remap puts pages at
      // an address that has been given up.
      if (ok && r.addr == mmap_state().addr) mmap_state().addr = nullptr;
      break;
    case 1: zyk__free_(r.addr); break;
    case 2: ok = release_segments(r); break;
    case 3: gpu_entries.cudaFreeHost(r.addr, ipar(P::IPRDBG) & 1); break;
    default:
      unit_printf(kOut, "zyk__unmap: Illegal option unmapping memory/\n            ZYK Paremeter MDHOW =%lld\n",
                  ll(ipar(P::MDHOW)));
      ok = false;
      // Set after the message, because the common failure branch below takes its error text from
      // errno.
      errno = EINVAL;
  }
  if (!ok) {
    system_error_lines("zyk__unmap", errno);
    unit_flush(kOut);
    fatal_error(err::RELMEM, {1});
  }
  // The null address marks the region as free for the test at the top; the word limits in the
  // record are not cleared.
  r.addr = nullptr;
  r.lenalo = 0;
}

void zyk__remap() {
  InternalCall call(rid::remap);
  // Held while the shared mapping record is read and the mapping replaced, so that threads do this
  // one at a time.
  std::unique_lock lock(calls_mutex());
  const MmapState& m = mmap_state();
  // Anonymous memory is already shared by every thread of the process: mapping
  // it again would only replace the pool by fresh pages.
  if (!m.addr || m.fd < 0) return;
  // Same address, length, flags and file offset as the first mapping, plus MAP_FIXED, so pointers
  // into the pool stay valid. A failure returns MAP_FAILED, which cannot equal m.addr.
  void* got = mmap(m.addr, size_t(m.len), PROT_READ | PROT_WRITE, m.flags | MAP_FIXED, m.fd, m.off);
  if (got == m.addr) return;
  const int err = errno;
  // Released before the report, since map_failed ends the run and does not return to unlock it;
  // errno was saved first.
  lock.unlock();
  char head[32];
  std::snprintf(head, sizeof head, "zyk__remap:%4lld:-1", ll(zyk__mynode_()));
  print_mmap_call(head, m.addr, m.len, m.flags | MAP_FIXED, m.fd, m.off);
  unit_printf(kOut,
              "zyk__remap: mmap failed\n   MAP_SHARED   =%d\n   MAP_FIXED    =%d\n   MAP_ANONYMOUS=%d\n"
              "   MAP_LOCKED   =%d\n   MAP_POPULATE =%d\n",
              MAP_SHARED, MAP_FIXED, MAP_ANONYMOUS, MAP_LOCKED, MAP_POPULATE);
  map_failed("zyk__remap", err);
}

}  // extern "C"
