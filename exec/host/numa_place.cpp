// Placement of the memory pool over the NUMA nodes: the area is cut into
// chunks dealt round the nodes, and each node's chunks are bound to it by a
// thread running on that node (mbind with MPOL_LOCAL).
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "exec/host/cpuinfo.hpp"
#include "exec/threads/dispatch.hpp"
#include "exec/errors/error.hpp"
#include "exec/host/numa.hpp"
#include "exec/calls/stack.hpp"
#include "exec/threads/threads.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk {

// Spreads a page-aligned memory area over the NUMA nodes by having a thread of each node bind that
// node's chunks. The parent checks the request, computes the shared plan and then works through
// the nodes in groups of NCPUPL, posting one task per node and doing node 0 itself. Each task
// derives its chunks from its thread number and the plan alone, so the plan must be complete
// before a task is posted and must stay unchanged until the group is done. Within a chunk the
// order is bind, then zero or touch, then verify. NPNODE, NUMNOD and the node of each processor
// are expected from the NUMA start.
PlacementPlan placement_plan;

namespace {

int64_t lpage() { return ipar(P::LPAGE) > 0 ? ipar(P::LPAGE) : sysconf(_SC_PAGESIZE); }
// Kept at 1 or more because thread numbers are divided by it.
int64_t npnode() { return std::max<int64_t>(1, ipar(P::NPNODE)); }
int64_t numnod() { return std::clamp<int64_t>(ipar(P::NUMNOD), 1, kMaxNodes); }

// Bit 0x80 wins over the others and also moves pages shared with other processes. Either of 0x20
// and 0x40 asks for strict checking, under which mbind reports pages that it could not move as
// EIO. With none of these bits, pages are moved where possible and misplaced ones are not
// reported.
unsigned mbind_flags() {
  const int64_t fx = ipar(P::NUMAFX);
  if (fx & 0x80) return MPOL_MF_STRICT | MPOL_MF_MOVE_ALL;
  if (fx & 0x60) return MPOL_MF_STRICT | MPOL_MF_MOVE;
  return MPOL_MF_MOVE;
}

void print_flags(unsigned flags) {
  if (flags & MPOL_MF_MOVE) std::printf("MPOL_MF_MOVE");
  if (flags & MPOL_MF_STRICT) std::printf("+MPOL_MF_STRICT");
  if (flags & MPOL_MF_MOVE_ALL) std::printf("+MPOL_MF_MOVE_ALL");
}

// MPOL_LOCAL names no node: memory comes from the node of the CPU that allocates it. The call
// therefore has to be made on a thread of the node that is to own the chunk.
void bind_chunk(int64_t thread, char* addr, unsigned long len) {
  const unsigned flags = mbind_flags();
  errno = 0;
  // A missing mbind entry counts as success, so the chunk is still zeroed or touched afterwards.
  const long rc = NUMA.mbind ? NUMA.mbind(addr, len, MPOL_LOCAL, nullptr, 0, flags) : 0;
  // Saved at once, because the trace output below may change errno.
  const int err = errno;
  if (ipar(P::NUMAPR) & 0x10) {
    std::printf("zyk__pplace:%4lld: %ld=mbind(%p, %lu, MPOL_LOCAL, %p, %lu, %u=", (long long)thread, rc,
                static_cast<void*>(addr), len, nullptr, 0UL, flags);
    print_flags(flags);
    std::printf(")\n");
  }
  if (rc == 0) return;
  // Bit 0x20 makes misplaced pages a message instead of the end of the run; other errors still go
  // on to fatal_error.
  if ((ipar(P::NUMAFX) & 0x20) && err == EIO) {
    std::printf("Page could not be places where requested\n");
    return;
  }
  std::printf("zyk__pplace:%4lld: mbind(%p, %lu, MPOL_LOCAL, %p, %lu, %u\n", (long long)thread,
              static_cast<void*>(addr), len, nullptr, 0UL, flags);
  print_system_error("", err);
  if (err == EIO) std::printf("Page could not be placed on requested node.\n");
  if (err == EPERM) std::printf("Need CAP_SYS_NICE privilege because of _All flag.\n");
  fatal_error(err::GETMEM, {1});
}

// Writing makes the kernel allocate pages not yet present, so this has to follow the binding and
// run on the same thread. Bit 1 of MDINIT takes precedence: a value of 3 zeroes the chunk. With
// neither bit set, the pages are left for their first later use.
void prepare_chunk(int64_t thread, char* addr, int64_t first, int64_t last) {
  const int64_t page = lpage();
  const bool trace = ipar(P::NUMAPR) & 0x10;
  if (ipar(P::MDINIT) & 1) {
    if (trace)
      std::printf("zyk__pplace:%4lld:Zeroing pages      (%lld,%lld)\n", (long long)thread, (long long)first,
                  (long long)last);
    std::memset(addr, 0, size_t((last - first + 1) * page));
  } else if (ipar(P::MDINIT) & 2) {
    if (trace)
      std::printf("zyk__pplace:%4lld:Touching pages      (%lld,%lld)\n", (long long)thread, (long long)first,
                  (long long)last);
    // One byte per page is enough to bring the page in; the other bytes keep their contents.
    for (int64_t p = 0; p <= last - first; ++p) addr[p * page] = 0;
  }
}

// Reports runs of pages that landed on another node than EXPECTED.
void verify_chunk(int64_t thread, int64_t expected, int64_t first, int64_t last) {
  const int64_t page = lpage();
  long long free_bytes = 0;
  if (NUMA.numa_node_size64) NUMA.numa_node_size64(int(expected), &free_bytes);
  const long long free_pages = free_bytes / page;
  int64_t wrong = -1, count = 0;
  auto report = [&] {
    if (count > 0)
      std::printf("zyk__pplace:%4lld:  %d pages placed on node %4d instead of %4d which had %d pages free.\n",
                  (long long)thread, int(count), int(wrong), int(expected), int(free_pages));
    count = 0;
  };
  for (int64_t p = first; p <= last; ++p) {
    const int64_t node = zyk__memToNode(reinterpret_cast<void*>(p * page));
    if (node == expected || node < 0) continue;
    if (node != wrong) {
      report();
      wrong = node;
    }
    ++count;
  }
  // The last run has no following change of node to trigger its report.
  report();
}

}  // namespace

// Example with 4096-byte pages, 4 nodes and several CPUs: 40960 bytes in strides of 5000 make 10
// pages. The stride rounds up to 8192, or 2 pages per chunk, so a round covers 8 pages and nrounds
// is (10 + 7) / 8 = 2. page2 is inclusive, here page1 + 9.
void make_placement_plan(uintptr_t start, int64_t length, int64_t stride) {
  const int64_t page = lpage();
  const int64_t nodes = numnod();
  int64_t chunk = (std::max<int64_t>(stride, 1) + page - 1) / page * page;
  // With one node or one CPU there is nothing to spread, so the whole area becomes a single chunk
  // that falls to node 0.
  if (nodes == 1 || ipar(P::MAXCPU) == 1) chunk = std::max<int64_t>(length, page);
  PlacementPlan& plan = placement_plan;
  const int64_t total = std::max<int64_t>(1, length / page);
  plan.page1 = int64_t(start / uintptr_t(page));
  plan.page2 = plan.page1 + total - 1;
  plan.pages_per_node = std::max<int64_t>(1, chunk / page);
  plan.pages_per_round = plan.pages_per_node * nodes;
  plan.nrounds = (total + plan.pages_per_round - 1) / plan.pages_per_round;
}

void place_share(int64_t thread) {
  const int64_t per_node = npnode();
  // Just the first thread of each node places memory; with 16 threads per node these are threads
  // 0, 16, 32 and so on.
  if (thread % per_node != 0) {
    std::printf("zyk__pplace:%3lld:Returning\n", (long long)thread);
    return;
  }
  const PlacementPlan& plan = placement_plan;
  const int64_t b = thread / per_node;
  const int64_t expected = thread < kMaxProcessors ? zykcpus[thread].node : -1;
  const int64_t page = lpage();
  for (int64_t r = 0; r < plan.nrounds; ++r) {
    // With page1 = 100, 2 pages per chunk and 8 per round, thread 32 of 16 per node has b = 2 and
    // starts at page 104 in round 0 and at page 112 in round 1.
    const int64_t first = plan.page1 + r * plan.pages_per_round + b * plan.pages_per_node;
    // The last chunk may be cut short by the end of the area. If it would start beyond page2, last
    // falls below first and the loop stops, since later rounds start further on still.
    const int64_t last = std::min(first + plan.pages_per_node - 1, plan.page2);
    if (last < first) break;
    char* addr = reinterpret_cast<char*>(first * page);
    bind_chunk(thread, addr, (unsigned long)((last - first + 1) * page));
    prepare_chunk(thread, addr, first, last);
    if (ipar(P::NUMAFL) & 4) verify_chunk(thread, expected, first, last);
  }
}

}  // namespace zyk

using namespace zyk;

namespace {

// MAXMD counts 8-byte words, hence the factor 8. A negative length passes the first test and is
// caught by the second, even when it is a multiple of the page size.
void check_request(void* start, int64_t length, int64_t stride) {
  const int64_t page = lpage();
  if (length > 8 * ipar(P::MAXMD)) {
    std::printf("zyk__numa_place (Start=%p, Length=%llu. Stride=%llu)\n", start, (unsigned long long)length,
                (unsigned long long)stride);
    std::printf("zyk__numa_place: Too much memory requested:\n");
    std::printf("   Bytes requested...=%lld\n", (long long)length);
    std::printf("   8*MAXMD...........=%lld\n", (long long)(8 * ipar(P::MAXMD)));
    fatal_error(err::MEMORY);
  }
  if (length % page != 0 || length < 0) {
    const int err = errno;
    std::printf("zyk__numa_place: Requested length not page size.\n");
    std::printf("   Requested length ...(bytes)=%llu\n", (unsigned long long)length);
    std::printf("   Page size...........(bytes)=%lld\n", (long long)page);
    std::printf("zyk__numa_place:system Error condition = %d\n", err);
    std::printf("%s\n", std::strerror(err));
    fatal_error(err::GETMEM, {1});
  }
}

void print_plan() {
  const PlacementPlan& plan = placement_plan;
  std::printf("\n Placing Memory:\n ===============\n");
  std::printf(" (MAXCPU) Number of threads...........=%lld\n", (long long)ipar(P::MAXCPU));
  std::printf(" (NPNODE) Threads per node............=%lld\n", (long long)ipar(P::NPNODE));
  std::printf(" (NUMNOD) Number of nodes.............=%lld\n", (long long)ipar(P::NUMNOD));
  std::printf(" (NCPUPL) Nodes placed concurrently...=%lld\n", (long long)ipar(P::NCPUPL));
  std::printf(" (LPAGE ) Page size............(bytes)=%lld\n", (long long)ipar(P::LPAGE));
  std::printf(" Total pages to place........=%lld\n", (long long)(plan.page2 - plan.page1 + 1));
  std::printf(" Pages per node..............=%lld\n", (long long)plan.pages_per_node);
  std::printf(" Pages per round.............=%lld\n", (long long)plan.pages_per_round);
  std::printf(" Number of rounds............=%lld\n", (long long)plan.nrounds);
  if (ipar(P::MDINIT) & 2) std::printf(" Pages will be touched\n");
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Nodes K..L (from 1) are placed together: node j by CPU thread (j-1) x NPNODE.
void place_group(int64_t k, int64_t l) {
  bool posted = false, parent = false;
  for (int64_t j = k; j <= l; ++j) {
    // With 16 threads per node, node 3 is served by thread 32. Task numbers start at 1, so that
    // thread's task is 33.
    const int64_t t = (j - 1) * npnode();
    if (t == 0) {
      // Node 0 belongs to the parent itself, whose share is put off until the tasks of the group
      // have been posted and started.
      parent = true;
      continue;
    }
    // A thread beyond MAXCPU does not exist: its node keeps the default placement.
    if (t + 1 > ipar(P::MAXCPU)) continue;
    const int64_t task = t + 1, nargs = 0;
    zyk__par_(&task, &nargs, &zyk__pplace);
    posted = true;
  }
  // Run and sync are skipped when no task was posted, as in a group that holds node 0 alone.
  if (posted) zyk__run_();
  if (parent) zyk__pplace();
  if (posted) zyk__sync_();
}

}  // namespace

extern "C" {

void zyk__numa_place_(void* start, int64_t length, int64_t stride, int64_t /*region*/) {
  InternalCall call(rid::place);
  check_request(start, length, stride);
  if (length == 0) return;  // nothing to place (the plan would take one page past the area)
  make_placement_plan(reinterpret_cast<uintptr_t>(start), length, stride);
  // Records free memory before any page is placed, so that a later summary shows what the
  // placement used.
  zyk__nodsiz(numnod());
  if (ipar(P::NUMAPR) & 4) print_plan();
  if (ipar(P::NCPUPL) < 1) {
    std::printf("zyk__numa_place: Illegal value of the ZYK Parameter NCPUPL=%lld\n",
                (long long)ipar(P::NCPUPL));
    std::printf("                 NCPUPL set to 1\n");
    // NCPUPL is the step of the loop below; 0 would keep it from advancing.
    ipar(P::NCPUPL) = 1;
  }
  const auto t0 = std::chrono::steady_clock::now();
  auto t = t0;
  const int64_t nodes = numnod(), group = ipar(P::NCPUPL);
  // With 4 nodes, NCPUPL = 2 and enough CPUs, the groups are nodes 1 to 2 and 3 to 4. A larger
  // NCPUPL places more nodes at the same time.
  for (int64_t k = 1; k <= nodes; k += group) {
    const int64_t l = std::min({k + group - 1, ipar(P::MAXCPU), nodes});
    place_group(k, l);
    if (ipar(P::NUMAPR) & 8) {
      std::printf(" Nodes %5lld to %5lld placed %lld pages; Time(sec)=%.3f\n", (long long)k, (long long)l,
                  (long long)((l - k + 1) * placement_plan.nrounds * placement_plan.pages_per_node),
                  seconds_since(t));
      t = std::chrono::steady_clock::now();
    }
    if (ipar(P::NUMAPR) != 0) std::fflush(stdout);
  }
  if (ipar(P::NUMAPR) & 8)
    std::printf(" Total time to place %lld pages (sec.)=%.3f\n",
                (long long)(placement_plan.page2 - placement_plan.page1 + 1), seconds_since(t0));
}

// Tasks are posted without arguments, so the thread number is the one input that tells the shares
// apart.
void zyk__pplace() { place_share(zyk__mynode_()); }

}  // extern "C"
