// The placement summary per node and the placement trace of GPU kernels.
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "exec/host/numa.hpp"
#include "exec/calls/stack.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

using namespace zyk;

namespace {

// Prints two reports on where memory lies: free memory per node with its change since the last
// reading, and the locality of the matrices of a GPU kernel. The first reads the node sizes and
// replaces the free-memory words in zykdat_, so each summary becomes the baseline of the next. The
// second finds the caller's node, samples the matrices page by page and classes each page by node
// and socket. It depends on the socket table made by the NUMA start.
constexpr long long kMiB = 1024LL * 1024LL;

void print_imbalance(long long max_total, long long max_free, long long min_free) {
  std::printf("\n zyk__numa_prtmp: The memory distribution differes by more than 10%%\n");
  std::printf("   Maximum total     memory on a node.....(Mbytes)=%lld\n", max_total / kMiB);
  std::printf("   Maximum available memory on a node.....(Mbytes)=%lld\n", max_free / kMiB);
  std::printf("   Minimum available memory on a node.....(Mbytes)=%lld\n", min_free / kMiB);
  std::printf("   If you want to start with an even memory distribution, you may:\n");
  std::printf("   1) Reboot the system\n");
}

// Shares of the pages of one matrix: local, same socket, other socket.
struct PageShares {
  int64_t local = 0, socket = 0, other = 0;
  void add(const char* p, int64_t bytes, int64_t lpage, int my_node) {
    // Takes one sample per page length, counted from p: 10000 bytes with 4096-byte pages are
    // sampled at offsets 0, 4096 and 8192.
    for (int64_t off = 0; off < bytes; off += lpage) {
      const int64_t node = zyk__memToNode(p + off);
      // A page of unknown node is not classed.
      if (node < 0 || node >= kMaxNodes) continue;
      // If the caller's own node is unknown (-1), no page can match it or its socket, and every
      // classed page counts as other.
      if (node == my_node)
        ++local;
      else if (my_node >= 0 && my_node < kMaxNodes && node_socket[node] == node_socket[my_node])
        ++socket;
      else
        ++other;
    }
  }
  // The base is the number of classed pages: 3 local and 1 on the same socket give 75 and 25. With
  // no classed page the result is 0, not a division by zero.
  double pct(int64_t n) const {
    const int64_t all = local + socket + other;
    return all > 0 ? 100.0 * double(n) / double(all) : 0.0;
  }
};

}  // namespace

extern "C" {

void zyk__numa_prtmp_() {
  InternalCall call(rid::prtmp);
  std::printf("\n Summary of memory placement (*=node used)\n");
  std::printf(" Node   Total Mbytes   Avail. Mbytes   Percent   Bytes Changed\n");
  std::printf(" ====   ============   =============   =======   =============\n");
  if (!numa_loaded() || ipar(P::NUMNOD) < 1 || !NUMA.numa_node_size64) {
    std::fflush(stdout);
    return;
  }
  const int64_t nodes = std::min<int64_t>(ipar(P::NUMNOD), dat::NODE_FREE_MAX);
  // Stored as well as used here, so a later placement works with the value for the current MAXCPU
  // and NUMNOD.
  ipar(P::NPNODE) = std::max<int64_t>(1, ipar(P::MAXCPU) / ipar(P::NUMNOD));
  const int64_t per_node = ipar(P::NPNODE);
  const int64_t used_lo = ipar(P::MYCPU1) / per_node;
  const int64_t used_hi = (ipar(P::MAXCPU) + ipar(P::MYCPU1) - 2) / per_node;
  long long max_total = 0, max_free = 0, min_free = -1;
  for (int n = 0; n < nodes; ++n) {
    long long free_bytes = 0;
    const long long total = NUMA.numa_node_size64(n, &free_bytes);
    if (startup_state() > 4 && (ipar(P::NUMAPR) & 0x10))
      std::printf("zyk__numa: %lld = numa_node_size64(%d, %llu)\n", total, n, (unsigned long long)free_bytes);
    const long long pct = total > 0 ? free_bytes * 100 / total : 0;
    // Must be read before the next line overwrites the old value. A positive number means that
    // memory became free since the last reading.
    const long long changed = free_bytes - zykdat_[dat::NODE_FREE + n];
    zykdat_[dat::NODE_FREE + n] = free_bytes;
    const bool used = n >= used_lo && n <= used_hi;
    std::printf(used ? "*%4d%15llu%16llu%10lld%16lld\n" : "%5d%15llu%16llu%10lld%16lld\n", n,
                (unsigned long long)(total / kMiB), (unsigned long long)(free_bytes / kMiB), pct, changed);
    max_total = std::max(max_total, total);
    max_free = std::max(max_free, free_bytes);
    // The start value -1 means that no node has been read yet, so the first node sets the minimum.
    min_free = min_free < 0 ? free_bytes : std::min(min_free, free_bytes);
  }
  // With at most 64 GB on a node and free memory between 50 and 60 GB, this gives 1000 / 64 = 15,
  // and the notice is printed.
  if (max_total > 0 && (max_free - min_free) * 100 / max_total > 10)
    print_imbalance(max_total, max_free, min_free);
  std::printf("\n");
  std::fflush(stdout);
}

void zyk__numa_prtabc(const char* label, int64_t task, int64_t esize, int64_t count, const char* const* names,
                      void* const* addresses, const int32_t* shapes) {
  InternalCall call(rid::prtabc);
  // There are three share counters, and the element size is a divisor below, which is why other
  // values are turned away.
  if (count < 2 || count > 3 || esize <= 0) return;
  int32_t cpu = -1, node = -1;
  zyk__getcpu(&cpu, &node);
  const int64_t lpage = ipar(P::LPAGE) > 0 ? ipar(P::LPAGE) : sysconf(_SC_PAGESIZE);
  PageShares shares[3];
  for (int m = 0; m < count; ++m) {
    const int64_t ld = shapes[3 * m], rows = shapes[3 * m + 1], cols = shapes[3 * m + 2];
    const char* base = static_cast<const char*>(addresses[m]);
    // A matrix whose column gaps are below a page is walked as one block.
    if (ld - rows <= lpage / esize) {
      shares[m].add(base, ld * cols * esize, lpage, node);
    } else {
      for (int64_t j = 0; j < cols; ++j) shares[m].add(base + j * ld * esize, rows * esize, lpage, node);
    }
  }
  std::printf("%s:%3lld:CPU=%3d,Node=%2d:", label, (long long)task, cpu, node);
  for (int m = 0; m < count; ++m) {
    const PageShares& s = shares[m];
    // The three percentages are, in order, local pages, pages on the same socket and pages on
    // another socket.
    std::printf("%s%s[%3.0f%%,%3.0f%%,%3.0f%%]", m > 0 ? ", " : "", names[m], s.pct(s.local), s.pct(s.socket),
                s.pct(s.other));
  }
  std::printf("\n");
}

}  // extern "C"
