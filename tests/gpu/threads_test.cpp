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
#include "kernels/blas.hpp"
#include "tests/gpu/gpu_run.hpp"
#include "zykgpu.hpp"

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
  int64_t tag = 0, node = -1, device = -1, handle = 0, pool = 0;
  double gemm_error = -1.0;
};
Seen g_seen[gpu::kMaxGpus];
std::atomic<int> g_ran{0};

int slot_of_thread() { return int(zyk__mynode_() - 256); }

// C = A·B (7 x 5 by 5 x 6) on the thread's device in its pool, against the
// host BLAS: the relative difference.
double device_gemm(int g) {
  constexpr int m = 7, k = 5, n = 6;
  std::vector<double> a(m * k), b(k * n), c(m * n), ref(m * n);
  for (int i = 0; i < m * k; ++i) a[i] = std::sin(1.0 + i) + g;
  for (int i = 0; i < k * n; ++i) b[i] = std::cos(2.0 + i);
  blas::gemm<double>('N', 'N', m, n, k, 1.0, a.data(), m, b.data(), k, 0.0, ref.data(), m);
  auto* pool = gpu::as<double*>(gpu::gpuptr(g));
  double *da = pool, *db = pool + m * k, *dc = db + k * n;
  cudaMemcpy(da, a.data(), a.size() * 8, cudaMemcpyHostToDevice);
  cudaMemcpy(db, b.data(), b.size() * 8, cudaMemcpyHostToDevice);
  auto h = gpu::as<cublasHandle_t>(gpu::gphandle(g));
  const double one = 1.0, zero = 0.0;
  if (cublasDgemm_v2(h, CUBLAS_OP_N, CUBLAS_OP_N, m, n, k, &one, da, m, db, k, &zero, dc, m) != 0) return 1e9;
  cudaMemcpy(c.data(), dc, c.size() * 8, cudaMemcpyDeviceToHost);
  double err = 0.0, norm = 0.0;
  for (int i = 0; i < m * n; ++i) {
    err = std::max(err, std::abs(c[i] - ref[i]));
    norm = std::max(norm, std::abs(ref[i]));
  }
  return err / norm;
}

// A user task: records where it ran; its first argument is its tag.
void where_task(V tag, V, V, V, V, V, V, V, V, V, V, V, V, V, V, V) {
  const int g = slot_of_thread();
  int dev = -1;
  cudaGetDevice(&dev);
  Seen& s = g_seen[g];
  s.tag = tag != nullptr ? *static_cast<int64_t*>(tag) : -1;
  s.node = zyk__mynode_();
  s.device = dev;
  s.handle = gpu::gphandle(g);
  s.pool = gpu::gpuptr(g);
  s.gemm_error = device_gemm(g);
  g_ran.fetch_add(1);
}

void count_task(V, V, V, V, V, V, V, V, V, V, V, V, V, V, V, V) { g_ran.fetch_add(1); }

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
    for (int g = 0; g < n; ++g) steps.push_back("    GPU thread " + std::to_string(g) + " ended.\n");
    steps.push_back(" GPU threads ended\n");
    size_t pos = at;
    for (const std::string& s : steps) {
      const size_t f = r.out.find(s, pos);
      EXPECT_NE(f, std::string::npos) << "missing or out of order: " << s << "\n" << r.out.substr(at);
      if (f != std::string::npos) pos = f + s.size();
    }
    for (int g = 0; g < n; ++g) {
      const std::string bound = " GPU thread " + std::string(g < 10 ? " " : "") + std::to_string(g) + ", PID=(";
      EXPECT_TRUE(has(r.out, bound)) << r.out;
    }
  }
}

TEST(GpuStart, NothingIsLeftOnTheDevicesAtTheEnd) {
  const auto r = test::run_in_child([] {
    gpu_run::set_vars({{"ZYKEMU_DEVICES", "3"}, {"ZYKEMU_DEVICE", "mem=16M"}, {"ZYKEMU_LEAKS", "fail"}});
    const int64_t libflg = gpu_run::register_program(), iopt = 0;
    zyk__zykini_(&iopt, &libflg);
    zykend_();
    std::exit(0);  // the emulated device counts what is left at the exit
  });
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

TEST(GpuStart, NoDriverStartsNoThreadAndRefusesATask) {
  const Vars no_driver = {{"ZYKEMU_DRIVER", "0"}};
  auto r = gpu_run::run(no_driver, [] {
    gpurun_();
    gpusyn_();
  });
  EXPECT_EQ(r.status, test::kReturned) << r.out << r.err;
  EXPECT_TRUE(has(r.out, " HOST:   :No driver found\n")) << r.out;
  EXPECT_FALSE(has(r.out, "Starting GPU threads")) << r.out;
  r = gpu_run::run(no_driver, [] {
    ipar(P::IERROR) = 1;
    const int64_t none = 0;
    gpupar_(&none, as_task(count_task));
    std::printf("\nNERROR=%lld\n", (long long)ipar(P::NERROR));
  });
  EXPECT_TRUE(has(r.out, "\nNERROR=44\n")) << r.out;
}

// ------------------------------------------------------------------ tasks

TEST(GpuTasks, TheKthUserTaskRunsOnSlotKMinusOne) {
  const auto r = gpu_run::threads(gpus(3), [] {}, [] {
    static int64_t tags[3] = {1, 2, 3};
    const int64_t one = 1;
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
  cudaMemcpy(d, values, sizeof values, cudaMemcpyHostToDevice);
  auto h = gpu::as<cublasHandle_t>(gpu::gphandle(g));
  cudaStream_t s = gpu::as<cudaStream_t>(gpu::stream(g, 0));
  cublasSetStream_v2(h, s);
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
    for (int i = 0; i < 12; ++i) same = same && g_back[i] == double(i);
    std::printf("copied back %d\n", int(same));
  });
  EXPECT_TRUE(has(r.out, "copied back 1\n")) << r.out << r.err;
}

TEST(GpuTasks, WaitingSlotBySlotKeepsTheCounters) {
  const auto r = gpu_run::threads(gpus(3), [] {}, [] {
    const int64_t none = 0;
    for (int64_t g = 1; g <= 3; ++g) zyk__gpupar_(&g, &none, as_task(count_task));
    zyk__gpurun_();
    const int64_t one = 1, two = 2, three = 3;
    zyk__gpusyn2(&one, &one);
    std::printf("after 1: posted %lld\n", (long long)zykdat_[gpu::word::GPPOST]);
    zyk__gpusyn2(&two, &three);
    std::printf("after 3: posted %lld done %lld ran %d\n", (long long)zykdat_[gpu::word::GPPOST],
                (long long)zykdat_[gpu::word::GPDONE], g_ran.load());
  });
  EXPECT_TRUE(has(r.out, "after 1: posted 2\n")) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "after 3: posted 0 done 0 ran 3\n")) << r.out;
}

}  // namespace
