// Work of the slab kernels shared among the CPU tasks by the calling
// thread: an object whose share(node) does node's part, run on tasks
// 2..TASKS as posted tasks and by the caller as node 0.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

#include "exec/threads/dispatch.hpp"
#include "exec/threads/threads.hpp"

namespace zyk::slab {

template <class S>
void run_share(const S* work) {
  work->share(zyk__mynode_());
}

// WORK->share(node) for the nodes 0..TASKS-1; returns when every share is done.
template <class S>
void on_tasks(const S* work, int64_t tasks) {
  const int64_t nargs = 1;
  const zyk_task_t task = reinterpret_cast<zyk_task_t>(&run_share<S>);
  for (int64_t t = 2; t <= tasks; ++t) zyk__par_(&t, &nargs, task, static_cast<const void*>(work));
  if (tasks >= 2) zyk__run_();
  work->share(0);
  if (tasks >= 2) zyk__sync_();
}

// Items [first, second) of N in NODE's share among TASKS: consecutive
// shares, the first N % TASKS of them one item longer.
inline std::pair<int64_t, int64_t> task_share(int64_t n, int64_t tasks, int64_t node) {
  const int64_t q = n / tasks, r = n % tasks, lo = node * q + std::min(node, r);
  return {lo, lo + q + (node < r ? 1 : 0)};
}

}  // namespace zyk::slab
