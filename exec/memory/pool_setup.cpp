// Creating and releasing the memory pool.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "exec/errors/error.hpp"
#include "exec/memory/mapping.hpp"
#include "exec/memory/memory_report.hpp"
#include "exec/memory/pool.hpp"
#include "exec/memory/pool_util.hpp"
#include "exec/calls/stack.hpp"
#include "exec/threads/threads.hpp"
#include "exec/observers/io_entries.hpp"
#include "exec/text/units.hpp"
#include "zyknamc.hpp"

namespace zyk {
namespace {

using ll = long long;

bool malloc_can_give(int64_t bytes) {
  void* p = zyk__malloc_(bytes, "max_malloc");
  if (p) zyk__free_(p);
  return p != nullptr;
}

// The largest block up to LENGTH bytes the system allocator gives, found by
// bisection to within 8 MALIGN bytes.
int64_t largest_malloc(int64_t length) {
  if (malloc_can_give(length)) return length;
  const int64_t unit = align_bytes();
  int64_t size = length / 2, step = length / 4;
  for (; step > unit; step /= 2) size += malloc_can_give(size) ? step : -step;
  do size -= unit;
  while (size > 0 && !malloc_can_give(size));
  return size;
}

// A malloc or pinned pool: when the system cannot give LENGTH bytes, the pool
// becomes half of the largest block it gives. Returns the bytes to map, the
// room to align the start included, so that the pool lies inside its block.
int64_t limit_by_malloc(int64_t length) {
  const int64_t size = largest_malloc(length);
  if (size >= length) return length;
  unit_printf(kOut,
              " Memory limited by malloc\n Requested size...(bytes)=%lld\n"
              " Maximum Malloc...(bytes)=%lld\n",
              ll(length), ll(size));
  ipar(P::MAXMD) = round_up(size / 16, 8 * malign());
  unit_printf(kOut, " MAXMD decreased due to maximum MALLOC\n");
  return 8 * ipar(P::MAXMD) + align_bytes();
}

// The descriptor of a page file given by the caller must hold the pool.
void check_held_descriptor(int fd, int64_t length) {
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= length) return;
  unit_printf(kOut, "zyk__memini: Page file descriptor %d cannot hold %lld bytes.\n", fd, ll(length));
  fatal_error(err::GETMEM, {1});
}

// mmap pool: shared memory, anonymous or backed by the page file.
void choose_mmap_source(int64_t length) {
  MmapState& m = mmap_state();
  m = MmapState{};
  // Regions mapped "as required" each need memory of their own, which one
  // page file mapped from offset 0 cannot give: they are anonymous.
  const int64_t nopage = as_required() ? -1 : ipar(P::NOPAGE);
  m.flags = MAP_SHARED | (nopage < 0 ? MAP_ANONYMOUS : 0) | ((ipar(P::MDINIT) & 8) ? MAP_LOCKED : 0);
  if (nopage == 0) {
    const int64_t noopen = ipar(P::NOOPEN);
    ipar(P::NOOPEN) = 0;
    int fd = -1;
    const int64_t unit = io_entries.page_file_open(length / 8, &fd);
    ipar(P::NOOPEN) = noopen;
    if (unit <= 0) fatal_error(err::GETMEM, {1});
    zykfil_[fil::PAGEFILE_UNIT] = unit;
    m.fd = fd;
  } else if (nopage > 0) {
    check_held_descriptor(int(nopage), length);
    m.fd = int(nopage);
  }
}

void fill_shm_status() {
  struct shmid_ds& s = shm_status();
  s = shmid_ds{};
  s.shm_perm.uid = s.shm_perm.cuid = getuid();
  s.shm_perm.gid = s.shm_perm.cgid = getgid();
  s.shm_perm.mode = 0600;
}

bool allocated_memory_exists() {
  if (nreg() > 1) return true;
  // One record "at beginning" is the pool itself, which must be free.
  return nreg() == 1 && !as_required() && ZYKREG[0].lenreg < 0;
}

}  // namespace
}  // namespace zyk

using namespace zyk;

extern "C" {

void zyk__memini_() {
  InternalCall call(rid::memini);
  if (zykdat_[dat::MDSIZE] != 0) {
    unit_printf(kOut, "zyk__memini: Memroy already exists:\n");
    write_memory_table(stdout, false);
    unit_flush(kOut);
    refresh_memory_page();
    fatal_error(err::GETMEM, {1});
  }
  unit_printf(kOut, "\n Start of initializing memory.\n");
  nreg() = 0;
  for (RegionRecord& r : ZYKREG) r = RegionRecord{};
  if (ipar(P::IPRDBG) & 1) zyk__prtmal_();

  const int64_t lpagew = zykdat_[dat::LPAGEW] > 0 ? zykdat_[dat::LPAGEW] : 1;
  ipar(P::MAXMD) = round_up(ipar(P::MAXMD), lpagew);
  int64_t length = (as_required() ? ipar(P::LPAGE) : 8 * ipar(P::MAXMD)) + align_bytes();
  const int64_t iexist = ipar(P::IEXIST), numapr = ipar(P::NUMAPR), mdinit = ipar(P::MDINIT);
  switch (ipar(P::MDHOW)) {
    case 0: choose_mmap_source(length); break;
    case 1:
    case 3: length = limit_by_malloc(length); break;
    case 2: fill_shm_status(); break;
    default: break;  // zyk__mapvas refuses the option
  }
  zyk__mapvas(nullptr, length, 0, ipar(P::MAXLMD), 0);

  const uintptr_t start = round_up_address(reinterpret_cast<uintptr_t>(ZYKREG[0].addr), align_bytes());
  zykdat_[dat::MDADDR] = int64_t(start);
  zykmem_[mem::IBASE] = zykmem_[mem::RBASE] = zykmem_[mem::CBASE] = int64_t(start);
  ipar(P::MDUSED) = 0;
  RegionRecord& r0 = ZYKREG[0];
  if (as_required()) {
    r0.lenreg = -(ipar(P::LPAGE) / 8);
    r0.stride = 0;
    set_region_name(r0, "ZYK Ref. Page");
  } else {
    r0.lenreg = ipar(P::MAXMD);
    set_region_name(r0, "ZYK Memory Pool");
  }
  zykdat_[dat::MDSIZE] = r0.lenreg < 0 ? -r0.lenreg : r0.lenreg;
  r0.md1reg = 0;
  r0.md2reg = zykdat_[dat::MDSIZE] - 1;
  r0.nodreg = zyk__mynode_();
  r0.padreg = 0;
  nreg() = 1;
  ipar(P::IEXIST) = iexist;
  ipar(P::NUMAPR) = numapr;
  ipar(P::MDINIT) = mdinit;
  refresh_memory_page();
}

void zyk__memend_() {
  InternalCall call(rid::memend);
  unit_printf(kOut, "\n Returning memory.\n");
  if (zykdat_[dat::MMDFIRST] > 0 && !as_required()) zyk__retmmd_();
  if (allocated_memory_exists()) {
    unit_printf(kOut, "\nZYK/MEMEND: Fatal error\n            Allocated memory still exists.\n");
    unit_flush(kOut);
    fatal_error(err::RELMEM, {0, 0, nreg(), nreg()});
  }
  if (zykdat_[dat::MDSIZE] > 0 && ZYKREG[0].addr) {
    zyk__unmap(0);
    const int64_t unit = zykfil_[fil::PAGEFILE_UNIT];
    if (ipar(P::MDHOW) == 0 && unit > 0) {
      const int64_t keep = ipar(P::IFKEEP), noopen = ipar(P::NOOPEN);
      ipar(P::IFKEEP) = 0;
      ipar(P::NOOPEN) = 0;
      io_entries.page_file_close(unit);
      ipar(P::IFKEEP) = keep;
      ipar(P::NOOPEN) = noopen;
      zykfil_[fil::PAGEFILE_UNIT] = -1;
      mmap_state() = MmapState{};
    }
    nreg() = 0;
    refresh_memory_page();
    if (zykdat_[dat::MALCNT] > 0) {
      unit_printf(kOut, "zyk__memend: Malloced memory still exists\n");
      zyk__prtmal_();
    }
  }
  ipar(P::MAXMD) = 0;
  ipar(P::MDUSED) = 0;
  zykdat_[dat::MDADDR] = 0;
  zykdat_[dat::MDSIZE] = 0;
  zykmem_[mem::IBASE] = zykmem_[mem::RBASE] = zykmem_[mem::CBASE] = 0;
  ZYKREG[0] = RegionRecord{};
  nreg() = 0;
  refresh_memory_page();
  unit_flush(kOut);
}

}  // extern "C"
