// The operating-system side of the memory pool: obtaining a mapping (the
// whole pool, or one region "as required") by mmap, malloc, System V shared
// memory or pinned host memory as MDHOW says, preparing it (placement,
// pinning, locking, zeroing or touching its pages), releasing it, and mapping
// the pool's page file again.
#pragma once

#include <sys/shm.h>

#include <cstdint>
#include <mutex>

extern "C" {
// Maps LEN bytes for region IREG, preferably at ADDR (nullptr: anywhere), at
// page-file offset OFF, with placement stripe MAXLMD bytes, and fills the
// region's record. Failures end the run with error 35.
void zyk__mapvas(void* addr, int64_t len, int64_t off, int64_t maxlmd, int64_t ireg);

// Attaches LEN bytes of System V shared memory as a chain of segments of at
// most IPFN1 bytes, back to back from *MEM_PTR (nullptr: anywhere); *MEM_PTR
// receives the start. STATUS gives owner and mode of every segment; each is
// marked for removal at its last detach.
void zyk__shmat(int64_t len, void** mem_ptr, int64_t unused, const struct shmid_ds* status);
// Prints the status of System V segment SHMID.
void zyk__prtshmid_ds(int shmid);

// Prepares the mapping of region *IREG: NUMA placement, pinning, locking,
// zeroing or touching of its pages, as MDINIT says.
void zyk__minit_(const int64_t* ireg);
// Releases exactly the mapping of region IREG (error 36 on failure).
void zyk__unmap(int64_t ireg);
// Maps the pool's page-file mapping again at its address in the calling
// thread; does nothing when the pool has no page file.
void zyk__remap();

// Zeroes (MDINIT bit 1) or touches (bit 2) the pages of the BYTES bytes at
// ADDR, split over the CPU worker threads in stripes of STRIDE bytes per NUMA
// node when the parent calls it while no tasks run.
void zyk__ptouch_(void* addr, int64_t bytes, int64_t stride);
// The task body of zyk__ptouch_ for task slot *SLOT (0 the parent's part).
void zyk__ptouch2(const int64_t* slot);
}

namespace zyk {

// Names of MDHOW ("mmap", "malloc", "shm", "cudaHostAlloc", "fixed array")
// and MDWHEN ("at beginning", "as required").
const char* mdhow_name(int64_t mdhow);
const char* mdwhen_name(int64_t mdwhen);

// The arguments of the last mmap, kept to map the pool's page file again.
struct MmapState {
  void* addr = nullptr;  // address of the file-backed mapping, nullptr none
  int64_t len = 0;
  int flags = 0;
  int fd = -1;
  int64_t off = 0;
};
MmapState& mmap_state();
// The status record given to every System V segment of the pool.
struct shmid_ds& shm_status();

// MDWHEN 2: maps the words MD1 .. MD1 + WORDS - 1 of region IREG again from
// the pool's page file at the address they already have. Nothing without a
// page file.
void remap_from_page_file(int64_t ireg, int64_t md1, int64_t words);

// How zyk__ptouch_ splits its pages over the tasks. Page p covers bytes
// p*lpage .. (p+1)*lpage - 1; only bytes lo .. hi - 1 are written.
struct TouchPlan {
  int64_t lpage = 0;
  int64_t page1 = 0, page2 = 0, npages = 0;
  int64_t pages_per_node = 0, pages_per_cpu = 0, pages_per_round = 0;
  int64_t nrounds = 0, cpus_per_node = 0;
  int64_t npnode = 1, numnod = 1;  // threads per node and nodes of the split
  int64_t ntasks = 1;              // tasks, the parent's included
  double pct = 0;                  // 100 / npages
  uintptr_t lo = 0, hi = 0;
  bool zero = false;               // zero every byte, else write one byte per page
};
// The plan for BYTES bytes at ADDR in stripes of STRIDE bytes (LPAGE, MAXCPU,
// NPNODE, NUMNOD and MDINIT are read); ONE_TASK asks for a single task.
TouchPlan plan_touch(uintptr_t addr, int64_t bytes, int64_t stride, bool one_task);
// Pages FIRST .. LAST of task slot C in pass R; false when it has none there.
bool touch_pages(const TouchPlan& plan, int64_t c, int64_t r, int64_t* first, int64_t* last);

}  // namespace zyk
