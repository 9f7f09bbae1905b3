// NUMA start, the NOCORE mask, free memory per node, the node of a page and
// the current CPU.
#include "exec/host/numa.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "exec/host/cpuinfo.hpp"
#include "exec/calls/stack.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk {

// Sets up the NUMA description that the placement code relies on, and answers small questions
// about nodes, pages and cores. The start routine checks the library entries, stores the node
// count and the processors per node in the parameters, then fills the socket, CPU-mask and
// processor tables before it prints from them. The routines share the entry table and the zykdat_
// words, so the library has to be loaded and its slots filled before the start. The free-memory
// words written here are the baseline from which the placement summary computes its changes.
NumaTable NUMA;
int32_t node_socket[kMaxNodes];
NumaBitmask* node_cpumask[kMaxNodes];

bool numa_loaded() { return zykdat_[dat::NUMA_LIB] != 0; }

// The clamp keeps the result usable both as a divisor and as a bound for the node tables: a
// library count of 0 gives 1, and 200 gives 128.
int64_t numa_nodes_present() {
  const int configured =
      numa_loaded() && NUMA.numa_num_configured_nodes != nullptr ? NUMA.numa_num_configured_nodes() : 1;
  return std::clamp(configured, 1, kMaxNodes);
}

// The error number is an argument because callers save errno first; their own printing in between
// could change it.
void print_system_error(const char* prefix, int err) {
  std::printf("%sSystem Error Condition = %d, %s\n", prefix, err, std::strerror(err));
}

namespace {

bool tpini_called = false;  // a NUMA start ran and was not ended

constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

// Lists the slots that the start calls without a further test. numa_bitmask_free is not among
// them, so its use is guarded separately.
bool numa_start_entries() {
  const NumaTable& t = NUMA;
  return t.numa_available && t.numa_max_node && t.numa_num_configured_nodes && t.numa_allocate_cpumask &&
         t.numa_node_to_cpus && t.numa_node_of_cpu && t.numa_node_size64;
}

// Each node's socket and CPU mask; a mask that cannot be read ends the process.
void make_node_tables(int64_t nodes) {
  const int32_t sockets = zykcpu.sockets;
  // Nodes are taken to be numbered socket by socket: 8 nodes on 2 sockets give 4 per socket, so
  // node 5 is on socket 5 / 4 = 1. With an unknown socket count, or more sockets than nodes, each
  // node counts as its own socket.
  const int64_t per_socket = sockets > 0 ? nodes / sockets : 0;
  for (int i = 0; i < nodes; ++i) {
    node_socket[i] = int32_t(per_socket > 0 ? i / per_socket : i);
    // The table owns its masks. A repeated start releases the old mask before the slot is
    // overwritten, if the library offers the entry.
    if (node_cpumask[i] != nullptr && NUMA.numa_bitmask_free) NUMA.numa_bitmask_free(node_cpumask[i]);
    node_cpumask[i] = NUMA.numa_allocate_cpumask();
    // A failed allocation is turned into -1, so it takes the same fatal path as a failed read.
    const long rc = node_cpumask[i] ? NUMA.numa_node_to_cpus(i, node_cpumask[i]) : -1;
    if (rc < 0) {
      std::printf("zyk__tpini: Fatal error getting CPU mask for node %d\n", i);
      std::printf("zyk__tpini: %ld=numa_node_to_cpus(%d,%p)\n", rc, i, static_cast<void*>(node_cpumask[i]));
      std::fflush(nullptr);
      std::exit(-1);
    }
  }
}

void print_topology(int64_t nodes) {
  // The column loop indexes zykcpus, so MAXCPU is cut to the size of that table.
  const int64_t maxcpu = std::min<int64_t>(ipar(P::MAXCPU), kMaxProcessors);
  std::printf("\n Node - CPU Topology\n\n");
  std::printf(" Phy.   Total    Avail.   Pct.   CPU's\n");
  std::printf(" Node   Gbytes   Gbytes   Avl.   (Numbered from 0)\n");
  std::printf(" ====   ======   ======   ====   ");
  for (int64_t i = 0; i < ipar(P::NPNODE); ++i) std::printf("=====");
  std::printf("\n");
  for (int n = 0; n < nodes; ++n) {
    long long free_bytes = 0;
    const long long total = NUMA.numa_node_size64(n, &free_bytes);
    const double pct = total > 0 ? double(free_bytes) * 100.0 / double(total) : 0.0;
    std::printf("%5d%9llu%9llu%7.0f   ", n, (unsigned long long)(double(total) / kGiB),
                (unsigned long long)(double(free_bytes) / kGiB), pct);
    for (int k = 0; k < maxcpu; ++k)
      if (zykcpus[k].node == n) std::printf("%5d", k);
    std::printf("\n");
  }
}

}  // namespace
}  // namespace zyk

using namespace zyk;

extern "C" {

void zyk__numa_tpini_() {
  InternalCall call(rid::tpini);
  if (tpini_called) std::printf("zyk__tpini: CAUTION: Called again\n");
  tpini_called = true;
  // The entry test has to come first, since numa_available is itself called through the table. On
  // this path NUMAFL becomes 0 and the node tables stay as they were.
  if (!numa_start_entries() || NUMA.numa_available() < 0) {
    ipar(P::NUMAFL) = 0;
    std::printf(" NUMA is not available.\n");
    return;
  }
  std::printf("\n NUMA is available.\n");
  ipar(P::NUMAFL) = 2;
  ipar(P::NUMAPR) = 1;
  const int configured = NUMA.numa_num_configured_nodes();
  std::printf("    Number of nodes configured...=%d\n", configured);
  std::printf("    Number of nodes available....=%d\n", NUMA.numa_max_node() + 1);
  // The node tables hold 128 nodes; a machine reporting none is one node.
  ipar(P::NUMNOD) = numa_nodes_present();
  std::printf("    Number of nodes used.........=%lld\n", (long long)ipar(P::NUMNOD));
  std::printf("    Number of CPUs...............=%lld\n", (long long)ipar(P::MAXCPU));
  // NUMNOD must be stored before this division. 64 CPUs on 4 nodes give 16; fewer CPUs than nodes
  // still give 1, because NPNODE is later used as a divisor.
  ipar(P::NPNODE) = std::max<int64_t>(1, ipar(P::MAXCPU) / ipar(P::NUMNOD));
  std::printf("    Number of processors per node=%lld\n", (long long)ipar(P::NPNODE));

  const int64_t nodes = ipar(P::NUMNOD);
  make_node_tables(nodes);
  const int processors = std::min(zykcpu.processors, kMaxProcessors);
  // Must run before the topology is printed, which selects CPUs by this field; the placement check
  // also takes its expected node from it.
  for (int p = 0; p < processors; ++p) zykcpus[p].node = NUMA.numa_node_of_cpu(p);
  zyk__nodsiz(nodes);
  if (ipar(P::NUMAPR) & 1) print_topology(nodes);
}

// Nothing to release; the next NUMA start, of a run started again, is a
// first one.
void zyk__numa_tpend_() {
  InternalCall call(rid::tpend);
  tpini_called = false;
}

// A set bit means the core may be used. Core 70, for example, is bit 70 % 64 = 6 of word 70 / 64 =
// 1. A number of kMaskBits or more changes nothing and just returns the current count.
int64_t zyk__nocore_(const int64_t* k) {
  CpuSummary& s = zykcpu;
  if (*k < 0) {
    std::fill(std::begin(s.nocore), std::end(s.nocore), 0);
    const int64_t n = std::clamp<int64_t>(ipar(P::MAXCPU), 0, kMaskBits);
    for (int64_t c = 0; c < n; ++c) s.nocore[c / 64] |= uint64_t(1) << (c % 64);
    s.masked_cores = 0;
  } else if (*k < kMaskBits) {
    // Counted once per core, so that the count is the number of cores masked.
    uint64_t& word = s.nocore[*k / 64];
    const uint64_t bit = uint64_t(1) << (*k % 64);
    if (word & bit) ++s.masked_cores;
    word &= ~bit;
  }
  return s.masked_cores;
}

void zyk__nodsiz(int64_t count) {
  if (!numa_loaded() || !NUMA.numa_node_size64) return;
  // The per-node words in zykdat_ have room for NODE_FREE_MAX nodes; further nodes are not
  // recorded.
  const int64_t n = std::min<int64_t>(count, dat::NODE_FREE_MAX);
  for (int i = 0; i < n; ++i) {
    long long free_bytes = 0;
    NUMA.numa_node_size64(i, &free_bytes);
    zykdat_[dat::NODE_FREE + i] = free_bytes;
  }
}

int64_t zyk__memToNode(const void* address) {
  if (!numa_loaded() || !NUMA.move_pages) return -1;
  const int64_t lpage = ipar(P::LPAGE) > 0 ? ipar(P::LPAGE) : sysconf(_SC_PAGESIZE);
  // Rounds down to the page start: with 4096-byte pages, address 10000 becomes 8192.
  void* page = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(address) / lpage * lpage);
  int status = -1;
  errno = 0;
  // With a null node list move_pages moves nothing and reports the page's present node in status.
  const long rc = NUMA.move_pages(0, 1, &page, nullptr, &status, int(MPOL_MF_MOVE));
  const int err = errno;
  // EFAULT in the status means that the page is not mapped or is the zero page; this is answered
  // quietly, while other failures are printed.
  if (status == -EFAULT) return -1;
  if (rc == 0 && status >= 0) return status;
  std::printf("\nCould not get node for address %p\n", address);
  std::printf("%ld = move_pages(0, 0, %p->%p NULL, %p>%d, MPOL_MF_MOVE\n", rc, static_cast<void*>(&page),
              page, static_cast<void*>(&status), status);
  if (rc < 0) print_system_error("", err);
  struct StatusText {
    int status;
    const char* text;
  };
  constexpr StatusText texts[] = {{-EINVAL, "status is EINVAL"}, {-EBUSY, "status is EBUSY"},
                                  {-EACCES, "status is EACCES"}, {-ENOMEM, "status is ENOMEM"},
                                  {-EIO, "status is EIO"},       {-ENOENT, "status is ENOENT"}};
  for (const auto& t : texts)
    if (status == t.status) std::printf("%s\n", t.text);
  return -1;
}

// On failure both outputs keep the caller's values, so a caller can preset them to mark an unknown
// CPU or node.
void zyk__getcpu(int32_t* cpu, int32_t* node) {
  InternalCall call(rid::getcpu);
  unsigned c = 0, n = 0;
  const int rc = getcpu(&c, &n);
  if (rc != 0) {
    const int err = errno;
    std::printf("%d = getcpu(%p->%d, %p->%d)\n", rc, static_cast<void*>(cpu), *cpu, static_cast<void*>(node),
                *node);
    print_system_error("", err);
    return;
  }
  *cpu = int32_t(c);
  *node = int32_t(n);
}

}  // extern "C"
