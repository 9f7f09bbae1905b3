// Task dispatch to the CPU worker threads. A kernel posts tasks 2..P with
// zyk__par_, calls zyk__run_, does task 1 itself and waits with zyk__sync_
// (or zyk::sync_step, which also tells whether a task aborted the step).
// Only the parent posts and collects; a task never posts tasks.
//
// Task t runs on worker t-1 through command record t-2 of ZYKCPUCMD. In
// semaphore mode the post is a V on the worker's run semaphore and the
// collection a P on its done semaphore; in spin mode (entered by zyk__spin_
// when ISYNC is not 0) the post is a release store of the go word and the
// collection an acquire wait on the done word. The mode is a state of all
// workers together: it changes only while no task is in flight.
#pragma once

#include <cstdint>

extern "C" {
// A task routine: called with the sixteen argument words of its record, the
// first NARGS of them the addresses given at the post.
typedef void (*zyk_task_t)();

// One command record per CPU worker: the routine word (0 nothing posted,
// 1 the stop command), sixteen argument words, and the go and done words of
// spin mode. Records are cache-line aligned; the words keep their order.
struct alignas(64) zyk_cpu_command {
  int64_t routine;
  int64_t args[16];
  int64_t go;    // 1 run the routine, 2 leave spin mode; reset by the worker
  int64_t done;  // set by the worker after each task; reset by the parent
};
inline constexpr int kCpuCommands = 255;
extern zyk_cpu_command ZYKCPUCMD[kCpuCommands];

// Posts SUB with NARGS (0..16) argument addresses as task ITASK (2..MAXCPU).
// ITASK must name a running worker without a task in flight.
void zyk__par_(const int64_t* itask, const int64_t* nargs, zyk_task_t sub, ...);
void zyk__run_();
// Waits until the tasks of workers FIRST..LAST (worker nodes) are done.
void zyk__sync2(const int64_t* first, const int64_t* last);
// Waits until every posted task is done and resets the counters.
void zyk__sync_();
// Enter and leave spin mode.
void zyk__spin_();
void zyk__stop_();

// User entry points: post to the next free worker, mark the end of the
// posts, wait for them; enter and leave spin mode.
void zykpar_(const int64_t* nargs, zyk_task_t sub, ...);
void zykrun_();
void zykync_();
void zykpin_();
void zyktop_();
}

namespace zyk {

inline constexpr int64_t kStopCommand = 1;  // routine word of the stop command

// True while the workers are in spin mode.
bool spinning();

// The CPU worker threads started: tasks 2 .. running_workers() + 1 can be
// posted.
int64_t running_workers();

// zyk__sync_, then 1 when a task put the step into the abort state (its
// error is in NERROR; the state is cleared), else 0.
int sync_step();

// The worker loop of CPU worker N (called by the worker's start routine
// after its start acknowledgement): runs the tasks of record N-1 until the
// stop command. SPIN_FIRST: the workers were spinning when it started.
void cpu_worker_loop(int64_t n, int64_t tid, bool spin_first);

// Clears command record R before a new worker takes it.
void reset_command(int64_t r);

// Forgets an open zykrun_ (the workers are gone).
void reset_run_balance();

// Spin mode for the length of a call: entered (when ISYNC is 1 and there
// are workers) by enter(), left by leave() or at the end of the object.
class SpinMode {
 public:
  SpinMode() = default;
  ~SpinMode() { leave(); }
  SpinMode(const SpinMode&) = delete;
  SpinMode& operator=(const SpinMode&) = delete;
  void enter();
  void leave() {
    if (on_) zyk__stop_();
    on_ = false;
  }

 private:
  bool on_ = false;
};

}  // namespace zyk
