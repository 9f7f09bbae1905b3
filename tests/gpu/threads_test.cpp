// The GPU threads on the emulated device: start-up and end, task posting by
// the user forms and the internal forms, the edge cases of posting and the
// set-up and tear-down of a thread. Each case runs in a child process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "exec/threads/dispatch.hpp"
#include "exec/threads/threads.hpp"
#include "exec/threads/sem.hpp"
#include "gpu/calls.hpp"
#include "gpu/tasks.hpp"
#include "dashboard/state.hpp"
#include "gpu/bandwidth.hpp"
#include "gpu/nvml.hpp"
#include "kernels/blas.hpp"
#include "tests/gpu/gpu_run.hpp"
#include "zykgpu.hpp"
#include "zyknamc.hpp"

// After the library headers: cuBLAS defines CUBLAS_VERSION as a macro.
#include <cublas_api.h>
#include <cuda_runtime_api.h>

using namespace zyk;
using gpu_run::between;
using gpu_run::has;
using gpu_run::Vars;
using V = void*;

namespace {

// What a task saw on its thread, by slot.
struct Seen {
  // The -1 defaults mark a slot that no task has written. A slot left untouched prints gemm 0,
  // because the check asks for gemm_error >= 0.
  int64_t tag = 0, node = -1, device = -1, handle = 0, pool = 0;
  double gemm_error = -1.0;
};
// A task writes only the entry of its own slot, so the entries need no lock. The parent reads them
// after gpusyn_ has returned.
Seen g_seen[gpu::kMaxGpus];
// Atomic because tasks on several GPU threads raise it at the same time.
std::atomic<int> g_ran{0};

// GPU threads carry node numbers from 256 up, so node 258 is slot 2. Call it only on a GPU thread:
// a smaller node number gives a negative index into g_seen.
int slot_of_thread() { return int(zyk__mynode_() - 256); }

// C = A·B (7 x 5 by 5 x 6) on the thread's device in its pool, against the
// host BLAS: the relative difference.
double device_gemm(int g) {
  // Three different sizes, so that a swapped dimension or leading dimension changes the result.
  // The arrays take 35 + 30 + 42 = 107 doubles, 856 bytes, which the pool must be able to hold.
  constexpr int m = 7, k = 5, n = 6;
  std::vector<double> a(m * k), b(k * n), c(m * n), ref(m * n);
  // Adding the slot number gives each device its own A, so a product computed for another slot
  // does not match this slot's reference.
  for (int i = 0; i < m * k; ++i) a[i] = std::sin(1.0 + i) + g;
  for (int i = 0; i < k * n; ++i) b[i] = std::cos(2.0 + i);
  blas::gemm<double>('N', 'N', m, n, k, 1.0, a.data(), m, b.data(), k, 0.0, ref.data(), m);
  // The matrices are laid over the start of the thread's pool. Nothing is allocated here, so
  // nothing has to be freed, but whatever the pool held there is overwritten.
  auto* pool = gpu::as<double*>(gpu::gpuptr(g));
  // The arrays follow each other without a gap: A at double 0, B at 35 and C at 65.
  double *da = pool, *db = pool + m * k, *dc = db + k * n;
  cudaMemcpy(da, a.data(), a.size() * 8, cudaMemcpyHostToDevice);
  cudaMemcpy(db, b.data(), b.size() * 8, cudaMemcpyHostToDevice);
  auto h = gpu::as<cublasHandle_t>(gpu::gphandle(g));
  const double one = 1.0, zero = 0.0;
  // The 1e9 stands for a failed call. It is far above the 1e-14 that the caller accepts, so a
  // failure shows as a wrong product.
  if (cublasDgemm_v2(h, CUBLAS_OP_N, CUBLAS_OP_N, m, n, k, &one, da, m, db, k, &zero, dc, m) != 0) return 1e9;
  cudaMemcpy(c.data(), dc, c.size() * 8, cudaMemcpyDeviceToHost);
  double err = 0.0, norm = 0.0;
  for (int i = 0; i < m * n; ++i) {
    err = std::max(err, std::abs(c[i] - ref[i]));
    norm = std::max(norm, std::abs(ref[i]));
  }
  // The largest absolute difference over the largest reference entry, so the bound does not depend
  // on the scale of the values.
  return err / norm;
}

// A user task: records where it ran; its first argument is its tag.
void where_task(V tag, V, V, V, V, V, V, V, V, V, V, V, V, V, V, V) {
  const int g = slot_of_thread();
  int dev = -1;
  cudaGetDevice(&dev);
  Seen& s = g_seen[g];
  // The task gets the address of the tag and reads it when it runs, not when it is posted. The
  // poster's variable must therefore live and keep its value until the wait returns.
  s.tag = tag != nullptr ? *static_cast<int64_t*>(tag) : -1;
  s.node = zyk__mynode_();
  s.device = dev;
  s.handle = gpu::gphandle(g);
  s.pool = gpu::gpuptr(g);
  s.gemm_error = device_gemm(g);
  // Counted last, once the record of the slot is filled.
  g_ran.fetch_add(1);
}

// Ignores its arguments, so it can be posted with any argument count, also the invalid ones. It
// serves the cases that only ask how many tasks ran.
void count_task(V, V, V, V, V, V, V, V, V, V, V, V, V, V, V, V) { g_ran.fetch_add(1); }

// The parameter type is spelled out so that a function with another argument list does not
// compile. A bare cast at each post would accept it silently.
auto as_task(void (*f)(V, V, V, V, V, V, V, V, V, V, V, V, V, V, V, V)) {
  return reinterpret_cast<zyk_gpu_task_t>(f);
}

// The selection of N emulated GPUs; a little memory each.
Vars gpus(int n) { return {{"ZYKEMU_DEVICES", std::to_string(n)}, {"ZYKEMU_DEVICE", "mem=16M"}}; }

// ------------------------------------------------------------ start and end

TEST(GpuStart, StartUpAndEndLinesOnOneToThreeDevices) {
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const auto r = gpu_run::run(gpus(n));
    ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
    const std::string found = n == 1 ? " Found 1 GPU:\n" : " Found " + std::to_string(n) + " GPUs:\n";
    const size_t at = r.out.find(found);
    ASSERT_NE(at, std::string::npos) << r.out;
    // Selection, report, the threads' start and binding, in this order.
    std::vector<std::string> steps = {" Number of GPUs installed...=" + std::to_string(n) + "\n Number of GPUs used........=" +
                                          std::to_string(n) + "\n\n",
                                      " Properties for GPU RTL device 0; nvml device 0\n", "\n Starting GPU threads.\n"};
    for (int i = 1; i <= n; ++i) steps.push_back("    GPU thread " + std::to_string(i) + " is starting.\n");
    steps.push_back(" Default MAXGPU parameter...............=   " + std::to_string(n) + "\n");
    steps.push_back("\n Ending " + std::to_string(n) + " GPU threads.\n");
    for (int i = 1; i <= n; ++i) steps.push_back("    GPU thread " + std::to_string(i) + " is ending.\n");
    // The "ended" lines number the threads from 0, while the "is starting" and "is ending" lines
    // above number them from 1.
    for (int g = 0; g < n; ++g) steps.push_back("    GPU thread " + std::to_string(g) + " ended.\n");
    steps.push_back(" GPU threads ended\n");
    // The search position moves behind each step that is found, which is what checks the order. A
    // missing step leaves it where it is, so the steps after it are still looked for.
    size_t pos = at;
    for (const std::string& s : steps) {
      const size_t f = r.out.find(s, pos);
      EXPECT_NE(f, std::string::npos) << "missing or out of order: " << s << "\n" << r.out.substr(at);
      if (f != std::string::npos) pos = f + s.size();
    }
    // The binding lines are checked for presence only, anywhere in the output, and are no part of
    // the ordered steps. The slot number is padded to two columns.
    for (int g = 0; g < n; ++g) {
      const std::string bound = " GPU thread " + std::string(g < 10 ? " " : "") + std::to_string(g) + ", PID=(";
      EXPECT_TRUE(has(r.out, bound)) << r.out;
    }
  }
}

TEST(GpuStart, NothingIsLeftOnTheDevicesAtTheEnd) {
  // The child is started directly and leaves through its own exit, so a clean end gives status 0
  // here and not kReturned as in the cases run through gpu_run.
  const auto r = test::run_in_child([] {
    gpu_run::set_vars({{"ZYKEMU_DEVICES", "3"}, {"ZYKEMU_DEVICE", "mem=16M"}, {"ZYKEMU_LEAKS", "fail"}});
    const int64_t libflg = gpu_run::register_program(), iopt = 0;
    zyk__zykini_(&iopt, &libflg);
    // The run must be ended before the exit: the streams, handles and pools are released here, and
    // what is still held afterwards counts as left over.
    zykend_();
    std::exit(0);  // the emulated device counts what is left at the exit
  });
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

TEST(GpuStart, NoDriverStartsNoThreadAndRefusesATask) {
  const Vars no_driver = {{"ZYKEMU_DRIVER", "0"}};
  // Starting and waiting with nothing posted must be harmless without a driver: both calls return
  // and the child ends normally.
  auto r = gpu_run::run(no_driver, [] {
    gpurun_();
    gpusyn_();
  });
  EXPECT_EQ(r.status, test::kReturned) << r.out << r.err;
  EXPECT_FALSE(has(r.out, "Starting GPU threads")) << r.out;
  r = gpu_run::run(no_driver, [] {
    // With IERROR set, a refused call returns and leaves its code in NERROR. Otherwise the error
    // would end the run before the line is printed.
    ipar(P::IERROR) = 1;
    const int64_t none = 0;
    gpupar_(&none, as_task(count_task));
    std::printf("\nNERROR=%lld\n", (long long)ipar(P::NERROR));
  });
  // The same code as for one post more than there are GPU threads: with no thread at all, the
  // first post is already one too many.
  EXPECT_TRUE(has(r.out, "\nNERROR=44\n")) << r.out;
}

// ------------------------------------------------------------------ tasks

TEST(GpuTasks, TheKthUserTaskRunsOnSlotKMinusOne) {
  // The first function runs before the GPU threads start and the second after it, so settings that
  // the start-up reads belong in the first.
  const auto r = gpu_run::threads(gpus(3), [] {}, [] {
    // The GPU threads read the tags through their addresses, so the array is static rather than a
    // local of one round.
    static int64_t tags[3] = {1, 2, 3};
    const int64_t one = 1;
    // The second round shows that the wait sets the posting back: its first post goes to slot 0
    // again. Two rounds of three tasks give the 6 runs expected below.
    for (int round = 0; round < 2; ++round) {
      for (int64_t& t : tags) gpupar_(&one, as_task(where_task), &t);
      gpurun_();
      gpusyn_();
    }
    for (int g = 0; g < 3; ++g) {
      const Seen& s = g_seen[g];
      std::printf("slot %d: tag %lld node %lld device %lld handle %d pool %d gemm %d\n", g, (long long)s.tag,
                  (long long)s.node, (long long)s.device, s.handle != 0, s.pool != 0, s.gemm_error >= 0 && s.gemm_error < 1e-14);
    }
    std::printf("ran %d posted %lld done %lld\n", g_ran.load(), (long long)zykdat_[gpu::word::GPPOST],
                (long long)zykdat_[gpu::word::GPDONE]);
  });
  ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
  for (int g = 0; g < 3; ++g) {
    // For slot 2 this is tag 3, node 258, device 2: the third post, on the third thread, bound to
    // the third device.
    const std::string line = "slot " + std::to_string(g) + ": tag " + std::to_string(g + 1) + " node " +
                             std::to_string(256 + g) + " device " + std::to_string(g) + " handle 1 pool 1 gemm 1\n";
    EXPECT_TRUE(has(r.out, line)) << line << r.out;
  }
  EXPECT_TRUE(has(r.out, "ran 6 posted 0 done 0\n")) << r.out;
}

// In deferred mode the emulated device runs a queue only when the host waits
// for it: a copy a task left queued is complete when gpusyn_ returns.
double g_back[12];
void queued_copy_task(V, V, V, V, V, V, V, V, V, V, V, V, V, V, V, V) {
  const int g = slot_of_thread();
  double values[12];
  for (int i = 0; i < 12; ++i) values[i] = 10.0 * g + i;
  auto* d = gpu::as<double*>(gpu::gpuptr(g));
  // The source is on this task's stack, so it is sent with the blocking copy. The copy back is
  // queued and may finish after the task has returned, so its target is a global.
  cudaMemcpy(d, values, sizeof values, cudaMemcpyHostToDevice);
  auto h = gpu::as<cublasHandle_t>(gpu::gphandle(g));
  cudaStream_t s = gpu::as<cudaStream_t>(gpu::stream(g, 0));
  cublasSetStream_v2(h, s);
  // A 3 x 4 matrix of 8-byte elements with leading dimension 3 on both sides, that is, 12 doubles
  // in one piece. No wait follows, on purpose: completing it is left to gpusyn_.
  cublasGetMatrixAsync(3, 4, 8, d, 3, g_back, 3, s);
}

TEST(GpuTasks, QueuedWorkIsCompleteWhenTheWaitReturns) {
  Vars v = gpus(1);
  v.push_back({"ZYKEMU_SCHEDULE", "deferred"});
  const auto r = gpu_run::threads(v, [] {}, [] {
    const int64_t none = 0;
    gpupar_(&none, as_task(queued_copy_task));
    gpurun_();
    gpusyn_();
    bool same = true;
    // Slot 0 sends the values 0 to 11. The target starts as zeros, so elements 1 to 11 are the
    // ones that prove the copy took place.
    for (int i = 0; i < 12; ++i) same = same && g_back[i] == double(i);
    std::printf("copied back %d\n", int(same));
  });
  EXPECT_TRUE(has(r.out, "copied back 1\n")) << r.out << r.err;
}

TEST(GpuTasks, WaitingSlotBySlotKeepsTheCounters) {
  const auto r = gpu_run::threads(gpus(3), [] {}, [] {
    const int64_t none = 0;
    // The internal form names its slot, counted from 1, where the user form gpupar_ takes the next
    // slot itself.
    for (int64_t g = 1; g <= 3; ++g) zyk__gpupar_(&g, &none, as_task(count_task));
    zyk__gpurun_();
    const int64_t one = 1, two = 2, three = 3;
    // The arguments are the first and the last slot to wait for, counted from 1. Waiting for slot
    // 1 lowers the posted count from 3 to 2, and the range 2 to 3 then brings it to 0.
    zyk__gpusyn2(&one, &one);
    std::printf("after 1: posted %lld\n", (long long)zykdat_[gpu::word::GPPOST]);
    zyk__gpusyn2(&two, &three);
    std::printf("after 3: posted %lld done %lld ran %d\n", (long long)zykdat_[gpu::word::GPPOST],
                (long long)zykdat_[gpu::word::GPDONE], g_ran.load());
  });
  EXPECT_TRUE(has(r.out, "after 1: posted 2\n")) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "after 3: posted 0 done 0 ran 3\n")) << r.out;
}

// ------------------------------------------------------------ edge cases

std::string line_of(int64_t v) { return std::to_string(v); }

TEST(GpuPosting, NoGpuStartsNothingAndTheEndPrintsNothing) {
  const auto r = gpu_run::threads(gpus(2), [] { ipar(P::MAXGPU) = 0; }, [] {
    // The marker has no newline and must be the last output, so a single character printed by
    // zyk__gpuend_ or later makes the comparison fail.
    std::printf("#AFTER");
    zyk__gpuend_();
  });
  EXPECT_FALSE(has(r.out, "Starting GPU threads")) << r.out;
  EXPECT_EQ(r.out.substr(r.out.find("#AFTER")), "#AFTER") << r.out;
}

TEST(GpuPosting, CoreRangesOfTheThreads) {
  // A "d" after the slot number marks a thread without a usable core range. An even share is
  // MAXCPU over the GPUs: 4 over 2 gives cores 0-1 and 2-3, while 2 CPUs for 3 GPUs leave less
  // than one core each.
  const struct {
    const char* what;
    int gpus;
    std::function<void()> before;
    std::vector<std::string> lines;
  } cases[] = {
      {"fewer CPUs than GPUs: every range is empty", 3, [] { ipar(P::MAXCPU) = 2; },
       {" GPU thread  0d, PID=(", " GPU thread  1d, PID=(", " GPU thread  2d, PID=("}},
      {"an even share of MAXCPU", 2, [] { ipar(P::MAXCPU) = 4; },
       {"), is running on cores    0-   1\n", "), is running on cores    2-   3\n"}},
      {"a range set for slot 0 is kept; slot 1 keeps its empty words", 2,
       [] {
         ipar(P::MAXCPU) = 4;
         // The words count cores from 1 and the output counts from 0, so 2 and 3 are printed as
         // cores 1 to 2. Setting one slot also turns off the even share, which is why slot 1 stays
         // without a range.
         gpu::gpucpu(0, 0) = 2;
         gpu::gpucpu(0, 1) = 3;
       },
       {" GPU thread  0, PID=(", "), is running on cores    1-   2\n", " GPU thread  1d, PID=("}},
      {"a range reaching core MAXCPU is out of range", 1,
       [] {
         ipar(P::MAXCPU) = 4;
         gpu::gpucpu(0, 0) = 1;
         // Word 5 means core 4, but with MAXCPU 4 the last core is 3, so the whole range is turned
         // down.
         gpu::gpucpu(0, 1) = 5;
       },
       {" GPU thread  0d, PID=("}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = gpu_run::threads(gpus(c.gpus), c.before, [] {});
    ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
    size_t at = 0;
    for (const std::string& l : c.lines) {
      const size_t f = r.out.find(l, at);
      EXPECT_NE(f, std::string::npos) << l << "\n" << r.out;
      if (f != std::string::npos) at = f + l.size();
    }
  }
}

TEST(GpuPosting, AStaleDoneSignalIsDrainedBeforeTheStart) {
  // One done signal is raised before the thread exists. If it survived the start, the wait could
  // take it for the end of the task and return too early, and one signal would be left over.
  const auto r = gpu_run::threads(gpus(1), [] { zyk__semop(&ZYKSEM.sem_gp_out[0], 1, 0); }, [] {
    const int64_t first = 1, none = 0;
    zyk__gpupar_(&first, &none, as_task(count_task));
    zyk__gpurun_();
    zyk__gpusyn_();
    std::printf("ran %d value %d\n", g_ran.load(), int(ZYKSEM.sem_gp_out[0].value.load()));
  });
  EXPECT_TRUE(has(r.out, "ran 1 value 0\n")) << r.out << r.err;
  EXPECT_FALSE(has(r.out, "Something is wrong")) << r.out;
}

TEST(GpuPosting, ArgumentCountsOutsideOneToSixteenStoreNoArgument) {
  const auto r = gpu_run::threads(gpus(2), [] {}, [] {
    // A mark in the word that would receive the first argument, in both slots. It must still be
    // there after the tasks have run.
    ZYKGPUCMD[0][1] = ZYKGPUCMD[1][1] = 0x1234;
    int64_t a = 0;
    const int64_t zero = 0, seventeen = 17;
    gpupar_(&zero, as_task(count_task));
    // Seventeen arguments are really passed, so the count and the call agree and only the limit of
    // sixteen is at stake.
    gpupar_(&seventeen, as_task(count_task), &a, &a, &a, &a, &a, &a, &a, &a, &a, &a, &a, &a, &a, &a, &a, &a, &a);
    gpurun_();
    gpusyn_();
    std::printf("ran %d words %llx %llx\n", g_ran.load(), (unsigned long long)ZYKGPUCMD[0][1],
                (unsigned long long)ZYKGPUCMD[1][1]);
  });
  EXPECT_TRUE(has(r.out, "ran 2 words 1234 1234\n")) << r.out << r.err;
}

TEST(GpuPosting, RefusedPostsAreErrorsAndPostNothing) {
  const auto r = gpu_run::threads(gpus(2), [] {}, [] {
    ipar(P::IERROR) = 1;
    const int64_t one = 1;
    // MEMSHR 0: an argument on the caller's stack lies outside the shared areas.
    ipar(P::MEMSHR) = 0;
    int64_t on_stack = 0;
    gpupar_(&one, as_task(count_task), &on_stack);
    std::printf("memshr: NERROR=%lld posted %lld\n", (long long)ipar(P::NERROR), (long long)zykdat_[gpu::word::GPPOST]);
    ipar(P::NERROR) = 0;
    // Still under MEMSHR 0: an element of zykargs_ lies inside the shared areas and is accepted.
    // It becomes the first of the two posts.
    gpupar_(&one, as_task(count_task), &zykargs_[7]);
    // With MEMSHR 1 the address is no longer refused, so the same stack variable that failed above
    // now fills the second slot.
    ipar(P::MEMSHR) = 1;
    gpupar_(&one, as_task(count_task), &on_stack);
    // One post more than there are GPU threads.
    gpupar_(&one, as_task(count_task), &on_stack);
    std::printf("third: NERROR=%lld posted %lld\n", (long long)ipar(P::NERROR), (long long)zykdat_[gpu::word::GPPOST]);
    // Cleared before the start and the wait, so that they do not meet the code left by the refused
    // post.
    ipar(P::NERROR) = 0;
    gpurun_();
    gpusyn_();
    std::printf("ran %d\n", g_ran.load());
  });
  EXPECT_TRUE(has(r.out, "GPUPAR: Number of arguments......=1\nGPUPAR: End of shared memory.....=")) << r.out;
  EXPECT_TRUE(has(r.out, "GPUPAR: Address of argument  1...=0x")) << r.out;
  EXPECT_TRUE(has(r.out, "GPUPAR: Start of shared memory...=")) << r.out;
  EXPECT_TRUE(has(r.out, "memshr: NERROR=46 posted 0\n")) << r.out;
  EXPECT_TRUE(has(r.out, "third: NERROR=44 posted 2\n")) << r.out;
  EXPECT_TRUE(has(r.out, "ran 2\n")) << r.out;
}

TEST(GpuPosting, UnbalancedRunAndSyncAreErrorSixtyOne) {
  auto r = gpu_run::threads(gpus(1), [] {}, [] {
    ipar(P::IERROR) = 1;
    gpurun_();
    // The second start without a wait between is refused with error 61 and does not count. The
    // single gpusyn_ below therefore still pairs with the first gpurun_ and raises no error.
    gpurun_();
    std::printf("NERROR=%lld\n", (long long)ipar(P::NERROR));
    ipar(P::NERROR) = 0;
    gpusyn_();
    std::printf("balanced again: NERROR=%lld\n", (long long)ipar(P::NERROR));
  });
  EXPECT_TRUE(has(r.out, "gpurun: Calling eexit\nNERROR=61\nbalanced again: NERROR=0\n")) << r.out;
  // Without IERROR a gpusyn_ without its gpurun_ ends the run.
  r = gpu_run::threads(gpus(1), [] {}, [] { gpusyn_(); });
  // The child must not come back from the body: with IERROR at its default the error ends the run
  // inside gpusyn_.
  EXPECT_NE(r.status, test::kReturned);
  EXPECT_TRUE(has(r.out, "zykync: Calling eexit\n")) << r.out;
}

// A CPU task that tries to post a GPU task.
void cpu_task_posting(V, V, V, V, V, V, V, V, V, V, V, V, V, V, V, V) {
  const int64_t none = 0;
  gpupar_(&none, as_task(count_task));
}

TEST(GpuPosting, APostFromACpuTaskIsErrorFiftyNine) {
  const auto r = gpu_run::run(gpus(1), [] {
    ipar(P::IERROR) = 1;
    const int64_t none = 0;
    // The CPU task runs on child thread 1, and its call of gpupar_ is the one refused. The message
    // speaks of zykpar although the call was gpupar_.
    zykpar_(&none, reinterpret_cast<zyk_task_t>(&cpu_task_posting));
    zykrun_();
    zykync_();
    std::printf("NERROR=%lld posted %lld ran %d\n", (long long)ipar(P::NERROR),
                (long long)zykdat_[gpu::word::GPPOST], g_ran.load());
    ipar(P::NERROR) = 0;
  });
  EXPECT_TRUE(has(r.out, "zykpar: You have called zykpar from child thread 1\n"
                         "zykpar: ZYKPAR may only be called from the parent\n")) << r.out;
  EXPECT_TRUE(has(r.out, "NERROR=59 posted 0 ran 0\n")) << r.out;
}

TEST(GpuPosting, AStrayStartSignalIsLookedAtAgainAndDropped) {
  const auto r = gpu_run::threads(gpus(1), [] {}, [] {
    // A start signal with no task behind it. The thread wakes and finds nothing to run.
    zyk__semop(&ZYKSEM.sem_gp_in[0], 1, 0);
    // The short pause puts the first post soon after the stray signal; the long one further down
    // puts the second post well behind it. Both tasks must run exactly once.
    usleep(100000);
    const int64_t one = 1, none = 0;
    zyk__gpupar_(&one, &none, as_task(count_task));
    // There is no zyk__gpurun_ between: the internal post and wait are enough for the task to run.
    zyk__gpusyn_();
    usleep(1200000);
    zyk__gpupar_(&one, &none, as_task(count_task));
    zyk__gpusyn_();
    std::printf("ran %d left %d\n", g_ran.load(), int(ZYKSEM.sem_gp_in[0].value.load()));
  });
  EXPECT_TRUE(has(r.out, "ran 2 left 0\n")) << r.out << r.err;
  EXPECT_FALSE(has(r.out, "value =")) << "no signal beyond the semaphore's maximum\n" << r.out;
}

TEST(GpuPosting, ACoolingWaitBeforeTheTask) {
  // The wait starts at GPUTHI, 95C, and ends below GPUTLO, 90C. A steady 95 uses up the time and
  // gives the caution, readings that drop to 89 end the wait, and 94 never starts one. The task
  // runs in all three cases.
  const struct {
    const char* temps;
    std::string line;
  } cases[] = {
      {"temp=95", "\nzyk__gpu:0: CAUTION: GPU temperature is 95C after cooling for 1 seconds.\n ZYK Parameter settings:\n"
                  "    GPUTLO.....=90C\n    GPUTHI.....=95C\n    MAXTWS.....=1 (Seconds)\n\n"},
      {"temp=95/95/89", "zyk__gpu:0: Waited 1 seconds to cool from 95C to 89C\n"},
      {"temp=94", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.temps);
    Vars v = gpus(1);
    v.push_back({"ZYKEMU_NVML", c.temps});
    const auto r = gpu_run::threads(v, [] {}, [] {
      // Limits the wait to one second. It is set before the post because the temperature is looked
      // at before the task starts.
      ipar(P::MAXTWS) = 1;
      const int64_t one = 1, none = 0;
      zyk__gpupar_(&one, &none, as_task(count_task));
      zyk__gpusyn_();
      std::printf("ran %d cooled %d seconds %d\n", g_ran.load(), int(zyk::gpu::measured.gpuCooled.load()),
                  int(nvmlDevices[0].coolingSeconds));
    });
    // An empty line means that no cooling is expected, so the absence of the message is checked
    // instead.
    if (c.line.empty()) {
      EXPECT_TRUE(has(r.out, "ran 1 cooled 0 seconds 0\n")) << r.out;
      EXPECT_FALSE(has(r.out, "Waited")) << r.out;
    } else {
      EXPECT_TRUE(has(r.out, c.line)) << r.out;
      EXPECT_TRUE(has(r.out, "ran 1 cooled 1 seconds 1\n")) << r.out;
    }
  }
}

// Adds known operation counts to the slot's alignment counters.
void counting_task(V, V, V, V, V, V, V, V, V, V, V, V, V, V, V, V) {
  const int g = slot_of_thread();
  // Slot 0 adds 100 and slot 1 adds 200, so a batch is worth 300 aligned and 2 unaligned
  // operations.
  gpu::opsaln(g) += 100.0 * (g + 1);
  gpu::opsuna(g) += 1.0;
  g_ran.fetch_add(1);
}

TEST(GpuPosting, EachBatchFoldsTheOperationCountsOnce) {
  const auto r = gpu_run::threads(gpus(2), [] {}, [] {
    ipar(P::LOGTIM) |= 0x40;
    const int64_t none = 0;
    for (int batch = 1; batch <= 3; ++batch) {
      for (int64_t g = 1; g <= 2; ++g) zyk__gpupar_(&g, &none, as_task(counting_task));
      zyk__gpurun_();
      zyk__gpusyn_();
      // The totals must grow by 300 and 2 with each batch. If the slot counters were not cleared
      // after being added, batch 2 would add 600 and show 900 instead of 600.
      std::printf("batch %d: %.0f %.0f ran %d\n", batch, rpar(R::OPSALN), rpar(R::OPSUNA), g_ran.load());
    }
  });
  EXPECT_TRUE(has(r.out, "batch 1: 300 2 ran 2\nbatch 2: 600 4 ran 4\nbatch 3: 900 6 ran 6\n")) << r.out << r.err;
}

// Many calls on its device: the emulated device is lost during the task.
void losing_task(V, V, V, V, V, V, V, V, V, V, V, V, V, V, V, V) {
  size_t f = 0, t = 0;
  // The 400 calls go past the 300 named in the ZYKEMU_LOSE setting of the case below. Their
  // results are ignored, so the task itself reports nothing and the library has to notice the
  // loss.
  for (int i = 0; i < 400; ++i) cudaMemGetInfo(&f, &t);
}

TEST(GpuPosting, AFatalErrorOnAGpuThreadEndsTheRunWithoutHanging) {
  Vars v = gpus(2);
  v.push_back({"ZYKEMU_LOSE", "0@300=46"});
  const auto r = gpu_run::run(v, [] {
    // Set before anything is posted: a run that blocks is stopped and reported as kHung, and does
    // not block the whole test program.
    gpu_run::watchdog(60);
    ipar(P::IPRERR) = 0;  // the exit runs the end of the run, on the GPU thread
    const int64_t none = 0;
    gpupar_(&none, as_task(losing_task));
    // Gives the second thread a normal task, so the exit that begins on the first GPU thread also
    // has another live thread to deal with.
    gpupar_(&none, as_task(count_task));
    gpurun_();
    gpusyn_();
  });
  EXPECT_TRUE(r.exited) << "the run crashed\n" << r.out;
  EXPECT_NE(r.status, gpu_run::kHung) << "the run hung\n" << r.out;
  EXPECT_NE(r.status, test::kReturned);
  EXPECT_TRUE(has(r.out, " GPU0:S2:Error=46=")) << r.out;
  EXPECT_TRUE(has(r.err + r.out, "FATAL ERROR IN ZYK")) << r.out << r.err;
}

// Only sets the error word and returns normally. Nothing fails on the GPU thread, so it is the
// parent that finds the error, in gpusyn_.
void failing_task(V, V, V, V, V, V, V, V, V, V, V, V, V, V, V, V) { ipar(P::NERROR) = err::CREATE; }

TEST(GpuPosting, AnErrorSetByATaskEndsTheRunAtTheWait) {
  const auto r = gpu_run::run(gpus(2), [] {
    gpu_run::watchdog(60);
    ipar(P::IPRERR) = 0;  // the exit ends the run in order: the GPU threads are stopped
    const int64_t none = 0;
    gpupar_(&none, as_task(failing_task));
    gpupar_(&none, as_task(count_task));
    gpurun_();
    gpusyn_();
    std::printf("returned from the wait\n");
  });
  EXPECT_TRUE(r.exited) << "the run crashed\n" << r.out;
  EXPECT_NE(r.status, gpu_run::kHung) << "the run hung\n" << r.out;
  EXPECT_NE(r.status, test::kReturned);
  EXPECT_FALSE(has(r.out, "returned from the wait")) << r.out;
  EXPECT_TRUE(has(r.out, "\n Ending 2 GPU threads.\n")) << r.out;
  EXPECT_TRUE(has(r.err + r.out, "FATAL ERROR IN ZYK")) << r.out << r.err;
}

// ------------------------------------------------------------ set-up

TEST(GpuSetUp, WithoutAPoolMemgpuIsTheSmallestDevice) {
  Vars v = gpus(2);
  // Overrides the size for device 1 alone. The smaller of 16M and 8M is 8388608 bytes, the MEMGPU
  // expected below.
  v.push_back({"ZYKEMU_DEVICE1", "mem=8M"});
  const auto r = gpu_run::threads(v, [] { ipar(P::GPUFL) = 0x10; }, [] {
    std::printf("pools %lld %lld MEMGPU %lld regions %lld\n", (long long)gpu::gpuptr(0), (long long)gpu::gpuptr(1),
                (long long)ipar(P::MEMGPU), (long long)gpu::gpumal(0));
  });
  EXPECT_TRUE(has(r.out, "pools 0 0 MEMGPU 8388608 regions 0\n")) << r.out << r.err;
}

TEST(GpuSetUp, TheHandleIsWaitedForWhenItsCreationFails) {
  Vars v = gpus(1);
  // The first creation is the software check's own.
  v.push_back({"ZYKEMU_FAIL", "cublasCreate_v2#2-3=1"});
  // Creations 2 and 3 fail and the fourth succeeds, hence the two waits in the expected message.
  // The task then has to run with a valid handle.
  const auto r = gpu_run::threads(v, [] {}, [] {
    const int64_t one = 1, none = 0;
    zyk__gpupar_(&one, &none, as_task(count_task));
    zyk__gpusyn_();
    std::printf("ran %d handle %d\n", g_ran.load(), gpu::gphandle(0) != 0);
  });
  EXPECT_TRUE(has(r.out, " GPU0:     cublasCreate is waiting to start.\n.\n GPU0: Waited 2 times for cublasCreate to start.\n"))
      << r.out;
  EXPECT_TRUE(has(r.out, " GPU0:  :0=cublasCreate(handle&(")) << r.out;
  EXPECT_TRUE(has(r.out, "ran 1 handle 1\n")) << r.out;
}

TEST(GpuSetUp, ThePoolIsTheShareOfTheLargestAllocationWhenErrorsReturn) {
  // The device has 16M, but a single allocation may not exceed 4M, so the first request for the
  // pool fails and a smaller size has to be searched for.
  Vars v = {{"ZYKEMU_DEVICES", "1"}, {"ZYKEMU_DEVICE", "mem=16M"}, {"ZYKEMU_MALLOC_MAX", "4M"}};
  const auto r = gpu_run::threads(v, [] { ipar(P::IERROR) = 1; }, [] {
    std::printf("pool %lld page %lld NERROR %lld\n", (long long)gpu::gpumem(0), (long long)ipar(P::IPGSIZ),
                (long long)ipar(P::NERROR));
  });
  ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
  // nerror starts at -1, so a line that cannot be read fails the check for 0 below.
  long long pool = 0, page = 0, nerror = -1;
  const size_t at = r.out.find("pool ");
  ASSERT_NE(at, std::string::npos) << r.out;
  std::sscanf(r.out.c_str() + at, "pool %lld page %lld NERROR %lld", &pool, &page, &nerror);
  // The halving search ends within a page of the largest allocation.
  const double largest = 4.0 * 1048576.0;
  // The pool is 99 percent of the size that was found, so dividing by 0.99 gives that size back:
  // about 4152360 bytes for 4194304. The extra 1 allows for rounding to whole bytes.
  EXPECT_NEAR(double(pool) / 0.99, largest, double(page) + 1.0);
  EXPECT_EQ(nerror, 0) << "the failure was settled by the smaller pool";
  EXPECT_TRUE(has(r.out, "=cudaMalloc(")) << "the first failure is reported\n" << r.out;
}

// The set-up and tear-down run internal routines on the GPU threads, also
// when no CPU worker runs and nothing is posted: they are the threads' own
// calls, never the parent's stack.
TEST(GpuSetUp, TheThreadsOwnCallsStayOffTheParentsStack) {
  const auto r = gpu_run::threads(gpus(3), [] { ipar(P::LOGTIM) |= 2; }, [] {
    // Read after the set-up: the allocations made on the GPU threads must not appear in the
    // parent's count, and the depth must stay at the parent's own single entry.
    std::printf("parent pool calls %lld depth %lld\n", (long long)zykdat_[dat::CALLS_PARENT + rid::cmal],
                (long long)zykdat_[dat::NENTRY]);
    // Ends the threads inside the body, so that the tear-down is complete before the counters for
    // the release are printed.
    zyk__gpuend_();
    std::printf("after the end: parent calls %lld depth %lld\n", (long long)zykdat_[dat::CALLS_PARENT + rid::cfree],
                (long long)zykdat_[dat::NENTRY]);
  });
  ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "parent pool calls 0 depth 1\n")) << r.out;
  EXPECT_TRUE(has(r.out, "after the end: parent calls 0 depth 1\n")) << r.out;
}

TEST(GpuSetUp, TheTraceShowsSetUpAndTearDown) {
  const auto r = gpu_run::threads(gpus(1), [] { ipar(P::GPUPR) = 4; }, [] {});
  // The lines are looked for one by one, without regard to their order.
  for (const char* line : {" GPU0:  :0=cudaSetDevice(Device=0)\n", " GPU0:  :0=cudaSetDeviceFlags(Flags=26)\n",
                           " GPU0:  :Allocating 2 Streams\n", " GPU0:  :Allocating 40 events for each stream\n",
                           " GPU0:  :Allocating single event for start of routine\n",
                           " GPU0:  :Allocating single event to synchronize between streams\n",
                           " GPU0:  :Initialize CUBLAS Library\n",
                           " GPU0:  :Determine how much device memory is available\n", " GPU0:S1:0=cudaStreamDestroy(",
                           " GPU0:  :0=cublasDestroy(handle=", " GPU0:  :0=cudaDeviceSynchronize()\n"})
    EXPECT_TRUE(has(r.out, line)) << line << r.out;
}

TEST(GpuSetUp, AGpupctChangeRestartsWithFreshResources) {
  const auto r = gpu_run::run(gpus(2), [] {
    // Kept from before the change, as they are what the restarted threads are compared with.
    const int64_t before = gpu::gpumem(0), stream = gpu::stream(0, 0);
    int64_t pct = 50;
    // The 6 is the length of the name GPUPCT, passed along with the string.
    zykist_("GPUPCT", &pct, 6);
    // A smaller pool shows that the new share is in force, another stream shows that the old
    // resources were replaced, and the thread count of 2 shows that both threads run again.
    std::printf("pool %s stream %s threads %lld\n", gpu::gpumem(0) < before ? "smaller" : "same",
                gpu::stream(0, 0) != stream ? "new" : "same", (long long)zykdat_[gpu::word::GPRUN]);
  });
  EXPECT_TRUE(has(r.out, "pool smaller stream new threads 2\n")) << r.out << r.err;
  EXPECT_EQ(r.status, test::kReturned);
}

}  // namespace
