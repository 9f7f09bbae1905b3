// A NUMA entry table over a made-up machine: NODES nodes of CPUS_PER_NODE
// processors each, with the calls of the placement and binding routines
// recorded for the tests.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "tests/exec/host/host_state.hpp"

namespace fake_numa {

struct MbindCall {
  uintptr_t start;
  unsigned long len;
  int mode;
  unsigned flags;
  int node;  // the node of the calling thread (MPOL_LOCAL places pages there)
};

struct Machine {
  int nodes = 2;
  int cpus_per_node = 8;
  int available = 0;             // what numa_available returns
  long long total = 64LL << 30;  // bytes per node
  std::vector<long long> free_bytes = {40LL << 30, 30LL << 30};
  int current_node = 0;  // node the calling thread runs on
  std::vector<MbindCall> mbinds;
  std::vector<int> run_on_node;        // nodes asked for, in order
  std::map<uintptr_t, int> page_node;  // node of a page (status of move_pages)
  int mbind_errno = 0;                 // non-zero: mbind fails with it
};

// The machine behind the table; install() puts the fake entries into NUMA
// and marks the NUMA library loaded.
Machine& machine();
void install();

// A test over the machine: the machine too is put back after the test, and
// a NUMA start the test made is ended.
class Test : public zyk_test::HostState {
 protected:
  void TearDown() override { zyk__numa_tpend_(); }

 private:
  zyk_test::Saved<Machine> machine_{machine()};
};

}  // namespace fake_numa
