// NUMA topology and memory placement. libnuma is reached only through the
// entry table NUMA, which the run-time loader fills (exec/loader.hpp); every
// routine here tests the slot it needs and does without a missing one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zyk {

inline constexpr int kMaxNodes = 128;  // entries of the socket and CPU-mask tables

// libnuma's bit mask (its struct bitmask): SIZE bits in the words at MASKP.
struct NumaBitmask {
  unsigned long size;
  unsigned long* maskp;
};

// The NUMA entry table, in its slot order.
struct NumaTable {
  int (*numa_available)();
  int (*numa_max_node)();
  int (*numa_num_configured_nodes)();
  NumaBitmask* (*numa_allocate_cpumask)();
  void (*numa_bitmask_free)(NumaBitmask*);
  int (*numa_run_on_node)(int node);
  int (*numa_node_of_cpu)(int cpu);
  int (*numa_node_to_cpus)(int node, NumaBitmask* mask);
  long long (*numa_node_size64)(int node, long long* free);
  long (*move_pages)(int pid, unsigned long count, void** pages, const int* nodes, int* status, int flags);
  int (*numa_distance)(int a, int b);
  long (*mbind)(void* start, unsigned long len, int mode, const unsigned long* nodemask,
                unsigned long maxnode, unsigned flags);
};
static_assert(sizeof(NumaTable) == 12 * sizeof(void*));
extern NumaTable NUMA;

// The kernel's memory-policy numbers used with mbind and move_pages.
inline constexpr int MPOL_LOCAL = 4;
inline constexpr unsigned MPOL_MF_STRICT = 1, MPOL_MF_MOVE = 2, MPOL_MF_MOVE_ALL = 4;

// True when the NUMA library was loaded (LIBFLG bit 4).
bool numa_loaded();

// The NUMA nodes of the machine as the library counts them, 1 to kMaxNodes
// (1 without the library or when it counts none).
int64_t numa_nodes_present();

// Made by the NUMA start: the socket of each node and each node's CPU mask.
extern int32_t node_socket[kMaxNodes];
extern NumaBitmask* node_cpumask[kMaxNodes];

// The placement plan of the last placement, read by the placing threads.
struct PlacementPlan {
  int64_t page1 = 0, page2 = 0;  // first and last page of the area
  int64_t pages_per_node = 0;    // the chunk, in pages
  int64_t pages_per_round = 0;   // chunk x NUMNOD
  int64_t nrounds = 0;
};
extern PlacementPlan placement_plan;

// Computes the plan for LENGTH bytes from START in chunks of STRIDE bytes
// (rounded up to LPAGE); chunk k goes to node k mod NUMNOD.
void make_placement_plan(uintptr_t start, int64_t length, int64_t stride);

// The share of the plan that CPU thread THREAD places: binds its chunks to
// the thread's own node, zeroes or touches them (MDINIT) and verifies them
// (NUMAFL bit 4). Threads that are not the first of a node do nothing.
void place_share(int64_t thread);

// Prints PREFIX and "System Error Condition = %d, %s" for ERR on standard output.
void print_system_error(const char* prefix, int err);

}  // namespace zyk

extern "C" {
// NUMA start (LIBFLG bit 4): NUMAFL, NUMAPR, NUMNOD, NPNODE, node sockets and
// CPU masks, the node of every processor, free memory per node; prints the
// topology table.
void zyk__numa_tpini_();
void zyk__numa_tpend_();

// K < 0 allows cores 0..MAXCPU-1 again; K >= 0 removes core K from binding.
// Result: the number of masked cores.
int64_t zyk__nocore_(const int64_t* k);

// Memory placement for the pool. Spreads LENGTH bytes from START (a whole
// number of LPAGE pages, at most 8 x MAXMD) over the NUMA nodes in chunks of
// STRIDE bytes (>= LPAGE): each node's chunks are bound to it by a task on
// the first CPU thread of that node (thread (node) x NPNODE; the parent for
// node 0), posted with zyk__par_. Call it from the parent while no tasks run,
// with MAXCPU >= 2 and the NUMA library loaded. REGION is not used.
// Errors 15 (too long) and 35 (not whole pages, mbind failing) end the run.
void zyk__numa_place_(void* start, int64_t length, int64_t stride, int64_t region);

// One node's share of the placement, on the calling CPU thread.
void zyk__pplace();

// Node of the page holding ADDRESS, -1 when unknown.
int64_t zyk__memToNode(const void* address);

// Placement summary: total, free and changed memory per node.
void zyk__numa_prtmp_();

// Placement trace of a GPU kernel: for COUNT (2 or 3) matrices with element
// size ESIZE bytes, at ADDRESSES with SHAPES (leading dimension, rows,
// columns per matrix), the share of pages local to the calling thread's
// node, on another node of its socket and on another socket.
void zyk__numa_prtabc(const char* label, int64_t task, int64_t esize, int64_t count, const char* const* names,
                      void* const* addresses, const int32_t* shapes);

// The CPU and node the calling thread runs on.
void zyk__getcpu(int32_t* cpu, int32_t* node);

// Free memory of nodes 0..COUNT-1 into the per-node words of zykdat_.
void zyk__nodsiz(int64_t count);
}
