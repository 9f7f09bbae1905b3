// Worker threads: the thread tables and the identity of every thread, thread
// creation with the configured attributes and a start handshake, the orderly
// stop, the CPU workers as one resource, and the emergency stop.
//
// Nodes: 0 the parent (the caller's thread), 1..255 CPU worker n, -(j+1) I/O
// thread j, 256+g GPU thread g. A thread started by the library knows its
// node from its start (zyk::set_thread_node); zyk__mynode_ answers from a
// per-thread cache and searches the tables only for a thread it has not seen.
#pragma once

#include <pthread.h>

#include <cstdint>

extern "C" {
// Records the process id and the calling thread as CPU thread 0.
void zyk__parent_();

// The calling thread's node: 0 the parent, 1..255 CPU workers, -(j+1) I/O
// thread j, 256+g GPU thread g. 0 for every thread before start-up has
// finished (INIZYK 4 or less). A thread in none of the tables ends the run
// with error 60.
int64_t zyk__mynode_();

// Starts COUNT threads of KIND (1 CPU workers, 2 I/O threads, 3 GPU
// threads) one at a time, each acknowledging its start on its done
// semaphore; stops the COUNT highest-numbered ones in order.
void zyk__fork_(const int64_t* count, const int64_t* kind);
void zyk__kill_(const int64_t* count, const int64_t* kind);

// Start routine of a CPU worker thread.
void* zyk__cpu(void*);

// The CPU workers as a resource: start MAXCPU-1 workers; stop them all.
void zyk__cpuini_();
void zyk__cpuend_();

// Emergency stop: ends the whole process; does not return.
[[noreturn]] void zyk__akill_();
}

namespace zyk {

inline constexpr int kCpuThreadSlots = 256;  // slot 0 the parent, slot n worker n
inline constexpr int kIoThreadSlots = 100;
inline constexpr int kGpuThreadSlots = 16;
inline constexpr int kMaxCpuWorkers = 255;

extern pthread_t cpu_threads[kCpuThreadSlots];
extern pthread_t io_threads[kIoThreadSlots];
extern pthread_t gpu_threads[kGpuThreadSlots];
extern void* cpuargs[kMaxCpuWorkers];  // value returned by worker n at its join, slot n-1
extern void* ioargs[kIoThreadSlots];
extern void* gpuargs[kGpuThreadSlots];

// Thread kinds, as zyk__fork_ takes them and zyk::thread_type tells them.
inline constexpr int kCpuKind = 1, kIoKind = 2, kGpuKind = 3;

// The start of a library thread: its node and kind, known to zyk__mynode_
// from now on without a search. Every start routine calls it first.
void set_thread_node(int64_t node, int kind);

// Kind of the thread that zyk__mynode_ last identified on this thread.
int thread_type();

// The thread attributes of zyk__fork_ (stack size, scope, scheduling
// policy, detach state, explicit scheduling), built from LSTACK and ISCOPE;
// a failing attribute call ends the run with error 3.
class ThreadAttributes {
 public:
  explicit ThreadAttributes(int kind);
  ~ThreadAttributes();
  ThreadAttributes(const ThreadAttributes&) = delete;
  ThreadAttributes& operator=(const ThreadAttributes&) = delete;
  const pthread_attr_t* get() const { return &attr_; }

 private:
  pthread_attr_t attr_;
};

// Joins THREAD into *RESULT; a failing join ends the run with error 3. WHAT
// names the table in the messages ("cpu_threads").
void join_thread(pthread_t thread, void** result, const char* what, int64_t slot);

// Records the CPU times of CPU worker or I/O thread slot N in its time pair.
void record_thread_times(int64_t n);

// The kinds of thread whose start routine and stop live above the execution
// services, the I/O threads (kind 2) and the GPU threads (kind 3): their
// layer gives zyk__fork_ and zyk__kill_ its start and stop of COUNT threads
// when it starts its threads (zyk__ioini_, zyk__gpuini_). Until then a
// request for the kind starts and stops nothing.
using ThreadCountFn = void (*)(int64_t count);
void register_thread_kind(int kind, ThreadCountFn fork, ThreadCountFn kill);

}  // namespace zyk
