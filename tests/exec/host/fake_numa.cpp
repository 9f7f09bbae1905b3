/*
 * Stands in for libnuma by filling the table zyk::NUMA with functions that answer from one shared
 * Machine, m. A test sets the fields of m through machine() and calls install(), then runs the
 * code under test. Queries compute their answers from those fields. run_on_node and mbind append
 * their arguments to m, where the test reads them back.
 */
#include "fake_numa.hpp"

#include <cerrno>
#include <cstdlib>

#include "exec/host/numa.hpp"
#include "zykdef.hpp"

namespace fake_numa {
namespace {

Machine m;

int available() { return m.available; }
int max_node() { return m.nodes - 1; }
int configured() { return m.nodes; }
zyk::NumaBitmask* allocate() {
  auto* b = static_cast<zyk::NumaBitmask*>(std::calloc(1, sizeof(zyk::NumaBitmask)));
  b->size = 1024;
  b->maskp = static_cast<unsigned long*>(std::calloc(1024 / 64, sizeof(unsigned long)));
  return b;
}
void bitmask_free(zyk::NumaBitmask* b) {
  std::free(b->maskp);
  std::free(b);
}
int run_on_node(int node) {
  m.run_on_node.push_back(node);
  return 0;
}
int node_of_cpu(int cpu) { return cpu / m.cpus_per_node; }
int node_to_cpus(int node, zyk::NumaBitmask* mask) {
  // Bits are only added, so the mask must come in cleared, as allocate() gives it. With 8
  // processors per node, node 1 sets bits 8 to 15 of word 0.
  for (int c = node * m.cpus_per_node; c < (node + 1) * m.cpus_per_node; ++c)
    mask->maskp[c / 64] |= 1UL << (c % 64);
  return 0;
}
long long node_size64(int node, long long* free) {
  *free = node < int(m.free_bytes.size()) ? m.free_bytes[node] : 0;
  return m.total;
}
long move_pages(int, unsigned long count, void** pages, const int*, int* status, int) {
  for (unsigned long i = 0; i < count; ++i) {
    auto it = m.page_node.find(reinterpret_cast<uintptr_t>(pages[i]));
    status[i] = it == m.page_node.end() ? -EFAULT : it->second;
  }
  return 0;
}
int distance(int a, int b) { return a == b ? 10 : 20; }
long mbind(void* start, unsigned long len, int mode, const unsigned long*, unsigned long, unsigned flags) {
  // The call is recorded before the failure check, so a test sees failed bindings too.
  m.mbinds.push_back({reinterpret_cast<uintptr_t>(start), len, mode, flags, m.current_node});
  if (m.mbind_errno != 0) {
    errno = m.mbind_errno;
    return -1;
  }
  return 0;
}

}  // namespace

Machine& machine() { return m; }

void install() {
  // The entries are matched by position and must keep the field order of NumaTable.
  zyk::NUMA = {available,   max_node,     configured,  allocate,   bitmask_free, run_on_node,
               node_of_cpu, node_to_cpus, node_size64, move_pages, distance,     mbind};
  zykdat_[zyk::dat::NUMA_LIB] = 1;
}

}  // namespace fake_numa
