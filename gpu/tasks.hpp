// GPU worker threads and task posting: the command records, the thread's
// start routine, the posting and waiting calls and the user forms.
//
// The parent posts a task to GPU slot g (0..15) by writing up to 16 argument
// addresses into words 1..16 of ZYKGPUCMD[g], then the routine address into
// word 0 (a release store), then a V on ZYKSEM.sem_gp_in[g]. GPU thread g
// runs it, synchronises its device, clears word 0, counts the task in
// ZYKDAT.gpdone under sem_calls and posts ZYKSEM.sem_gp_out[g]; the waiter
// takes that once per task.
#pragma once

#include <cstdint>

#include "gpu/placeholders.hpp"
#include "zykgpu.hpp"

namespace zyk::gpu {
inline constexpr int kCommandWords = 17;  // routine word and 16 argument words
inline constexpr int64_t kStopCommand = 1;
inline constexpr int64_t kFirstGpuNode = 256;  // the node number of GPU slot 0

// Refuses a GPU task routine called from a thread that is no GPU thread
// (the parent or a CPU worker): the "FPU" line and error 62. True when the
// call must return.
bool refused_off_gpu(int64_t node);
}  // namespace zyk::gpu

extern "C" {
// Command records, one per GPU slot: word 0 the routine (0 nothing posted,
// 1 stop), words 1..16 the argument addresses.
extern int64_t ZYKGPUCMD[zyk::gpu::kMaxGpus][zyk::gpu::kCommandWords];

// Start routine of GPU thread g (the slot is taken from ZYKDAT.gprun).
void* zyk__gpu(void*);

// Waits for the tasks of GPU slots IFIRST..ILAST (1-based); the batch
// counters are lowered by the count, not cleared.
void zyk__gpusyn2(const int64_t* ifirst, const int64_t* ilast);

// User forms (routine ids 125-127): the k-th gpupar_ after a gpusyn_ runs on
// GPU slot k - 1.
void gpupar_(const int64_t* nargs, zyk_gpu_task_t routine, ...);
void gpurun_();
void gpusyn_();
}

namespace zyk::gpu {

// The running task's 16 argument words passed to ROUTINE as its arguments.
void call_task(int64_t routine, const int64_t* args);

// Waits for every posted task and clears the batch, without the error exit
// of zyk__gpusyn_: the stop of the threads at the end of a failed run.
void collect_batch();

// Forgets an open gpurun_ (the GPU threads are gone).
void reset_user_balance();

// The GPU threads (kind 3) of zyk__fork_ and zyk__kill_: COUNT threads
// started one at a time, each acknowledging on its done semaphore; the
// first COUNT stopped by stop commands and joined.
void fork_gpu_threads(int64_t count);
void kill_gpu_threads(int64_t count);

}  // namespace zyk::gpu
