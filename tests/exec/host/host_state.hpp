// A test of the host services that finds the host tables, the shared blocks
// and its thread's processor affinity as the process began, and leaves them
// so: the survey, the NUMA start and the bindings change all of them.
#pragma once

#include "exec/host/cpuinfo.hpp"
#include "exec/host/numa.hpp"
#include "tests/saved_state.hpp"

namespace zyk_test {

class HostState : public FreshBlocks {
 private:
  Saved<zyk::CpuSummary> cpu_{zyk::zykcpu};
  Saved<decltype(zyk::zykcpus)> cpus_{zyk::zykcpus};
  Saved<zyk::HostPaths> paths_{zyk::host_paths};
  Saved<zyk::NumaTable> numa_{zyk::NUMA};
  Saved<decltype(zyk::node_socket)> sockets_{zyk::node_socket};
  SavedAffinity affinity_;
};

}  // namespace zyk_test
