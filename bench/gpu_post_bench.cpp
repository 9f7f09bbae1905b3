// Post-to-done latency of the GPU task dispatch: one round posts P empty
// tasks with zyk__gpupar_ to GPU threads 1..P, zyk__gpurun_, zyk__gpusyn_;
// the same P empty CPU tasks by zyk__par_, zyk__run_, zyk__sync_ in
// semaphore mode are the peer, measured in the same run. The GPUs are the
// emulated devices of the tests (their round includes the device
// synchronisation each GPU task ends with).
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_start.hpp"
#include "exec/threads/dispatch.hpp"
#include "gpu/tasks.hpp"
#include "zykdefc.h"

namespace {

void empty_task() {}

double gpu_round_us(int64_t tasks) {
  const double t0 = zyk_bench::now_us();
  const int64_t none = 0;
  for (int64_t g = 1; g <= tasks; ++g) zyk__gpupar_(&g, &none, reinterpret_cast<zyk_gpu_task_t>(empty_task));
  zyk__gpurun_();
  zyk__gpusyn_();
  return zyk_bench::now_us() - t0;
}

double cpu_round_us(int64_t tasks) {
  const double t0 = zyk_bench::now_us();
  const int64_t none = 0;
  for (int64_t t = 2; t <= tasks + 1; ++t) zyk__par_(&t, &none, reinterpret_cast<zyk_task_t>(empty_task));
  zyk__run_();
  zyk__sync_();
  return zyk_bench::now_us() - t0;
}

double median_of(double (*round)(int64_t), int64_t tasks, int rounds) {
  for (int i = 0; i < rounds / 10; ++i) round(tasks);  // warm-up
  std::vector<double> t(static_cast<size_t>(rounds));
  for (double& x : t) x = round(tasks);
  return zyk_bench::median(t);
}

// The emulated device must be the CUDA run time this process loads: start
// again with its directory first in LD_LIBRARY_PATH.
void load_the_emulated_device(char** argv) {
  if (dlsym(RTLD_DEFAULT, "zykemu_present") != nullptr) return;
  if (std::getenv("ZYK_BENCH_RESTARTED") != nullptr) {
    std::fprintf(stderr, "gpu_post_bench: the emulated device in %s could not be loaded\n", ZYKEMU_LIB_DIR);
    std::exit(1);
  }
  const char* old = std::getenv("LD_LIBRARY_PATH");
  const std::string path = std::string(ZYKEMU_LIB_DIR) + (old != nullptr ? std::string(":") + old : "");
  setenv("LD_LIBRARY_PATH", path.c_str(), 1);
  setenv("ZYK_BENCH_RESTARTED", "1", 1);
  execv("/proc/self/exe", argv);
  std::perror("gpu_post_bench: execv");
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  zyk_bench::Args args(argc, argv, "[rounds]");
  const int rounds = int(args.number(2000, 1, INT32_MAX));
  args.done();
  load_the_emulated_device(argv);
  setenv("ZYKEMU_DEVICES", "3", 1);
  setenv("ZYKEMU_DEVICE", "mem=16M", 1);
  setenv("ZYKNVML", ZYK_FAKE_NVML_DIR, 1);
  // The registration counts the devices; its report is not part of the figures.
  std::fflush(stdout);
  const int saved = dup(1), devnull = open("/dev/null", O_WRONLY);
  dup2(devnull, 1);
  static const int64_t routines[15] = {};
  int64_t libflg = 0;
  zyk__zykcso_(&libflg, routines);
  zyk_bench::start_run(4);
  zyk::ipar(zyk::P::ISYNC) = 0;
  double gpu[4] = {}, cpu[4] = {};
  for (int64_t p : {1, 3}) {
    zyk::ipar(zyk::P::MAXGPU) = p;
    zyk__getgpu_();
    zyk__gpuini_();
    gpu[p] = median_of(gpu_round_us, p, rounds);
    cpu[p] = median_of(cpu_round_us, p, rounds);
    zyk__gpuend_();
  }
  zyk_bench::end_run();
  std::fflush(stdout);
  dup2(saved, 1);
  close(devnull);
  close(saved);
  std::printf("\nPost-to-done latency of one round of P empty tasks (median microseconds, %d rounds)\n", rounds);
  std::printf("%4s   %14s %14s   %10s\n", "P", "GPU threads", "CPU workers", "GPU / CPU");
  for (int64_t p : {1, 3})
    std::printf("%4lld   %14.2f %14.2f   %10.2f\n", static_cast<long long>(p), gpu[p], cpu[p], gpu[p] / cpu[p]);
  return 0;
}
