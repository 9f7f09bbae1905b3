// Binding of threads to cores and NUMA nodes.
//
// For the thread start code:
// - a CPU worker n binds itself as it starts with zyk__bind_cpu_(n, its
//   kernel thread id), and the parent does the same with 0 after the workers
//   are started. The NUMAFX bits decide: 1 core n, else 8 node n / NPNODE,
//   else no binding. The result is recorded in the binding word of thread n.
// - I/O thread k (from 1) binds itself with zyk__bind_io_(k, its kernel
//   thread id, its queue and its stripe inside the queue, both from 0).
// - zyk__cpubind_ binds a task by the IBIND rule, for a caller that binds its
//   own tasks this way; the library's own threads use the NUMAFX rules.
// Node binding needs the NUMA library; core binding works without it. A
// binding that fails is reported, the thread runs on any core and the run
// goes on. Every routine runs on the thread being bound.
#pragma once

#include <cstddef>
#include <cstdint>

#include "exec/host/cpuinfo.hpp"

extern "C" {
// Binds thread PID of task *TASK by IBIND: 0 any allowed core, 1 core TASK,
// 2 tasks dealt round the sockets, 3 every core of socket TASK / (cores per
// socket).
void zyk__cpubind_(const int64_t* task, int64_t pid);

// Binds CPU thread TASK (kernel thread id PID) by NUMAFX.
void zyk__bind_cpu_(int64_t task, int64_t pid);

// Affinity of thread PID = CPU alone; 0, or -1 on failure.
int64_t zyk__bind_thread_to_cpu(int64_t pid, int64_t cpu);

// Runs the calling thread on NUMA node NODE; the status of the call, -1
// without the NUMA library or for a node not below NUMNOD.
int64_t zyk__bind_thread_to_node(int64_t node);

int64_t zyk__unbind_thread_from_cpu();
int64_t zyk__cpu_to_node(int64_t cpu);

// Applies the affinity MASK (SIZE bytes) to thread PID; on failure reports
// which of the first MAXCPU processors can be set and returns the status.
int64_t zyk__setaffinity_(int64_t pid, size_t size, const void* mask, int64_t maxcpu);

// Binds I/O thread INDEX (from 1) of queue QUEUE, stripe STRIPE (from 0).
void zyk__bind_io_(int64_t index, int64_t pid, int64_t queue, int64_t stripe);
}

namespace zyk {

// What the IBIND rule gives a task.
struct IbindChoice {
  enum Kind { ANY, CORE, SOCKET, REFUSED, ILLEGAL } kind = REFUSED;
  int64_t value = 0;               // the core or the socket
  uint64_t mask[kMaskWords] = {};  // the cores the task may run on
};
IbindChoice ibind_choice(int64_t task, int64_t ibind);

// The core of I/O thread QUEUE, STRIPE when I/O threads are bound to cores.
int64_t io_core(int64_t queue, int64_t stripe);

}  // namespace zyk
