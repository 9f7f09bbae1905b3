// The host-to-GPU bandwidth test on the emulated devices: the printed lines
// with the rates masked, the modes of CGTEST, the results in the dashboard
// record, the limits of the host buffer, a failing copy, and the CPU masks of
// the GPU threads around the per-CPU test. Each case runs in a child process
// that starts the GPU threads, which run the test at their first start.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sched.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "dashboard/dashboard.hpp"
#include "dashboard/state.hpp"
#include "exec/memory/memory_calls.hpp"
#include "exec/memory/pool.hpp"
#include "gpu/bandwidth.hpp"
#include "tests/gpu/gpu_run.hpp"
#include "zykgpu.hpp"

using namespace zyk;
using gpu_run::between;
using gpu_run::has;
using gpu_run::Vars;

// Refusals injected into the CPU-mask calls of the library: a binding to the
// single CPU g_refuse_cpu fails, and so does every mask read while
// g_refuse_read is set. Everything else goes to the system.
namespace {
int g_refuse_cpu = -1;
bool g_refuse_read = false;
}  // namespace

extern "C" int sched_setaffinity(pid_t pid, size_t size, const cpu_set_t* mask) {
  if (g_refuse_cpu >= 0 && CPU_COUNT_S(size, mask) == 1 && CPU_ISSET_S(size_t(g_refuse_cpu), size, mask)) {
    errno = EINVAL;
    return -1;
  }
  using Real = int (*)(pid_t, size_t, const cpu_set_t*);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "sched_setaffinity"));
  return real(pid, size, mask);
}

extern "C" int sched_getaffinity(pid_t pid, size_t size, cpu_set_t* mask) {
  if (g_refuse_read) {
    errno = ESRCH;
    return -1;
  }
  using Real = int (*)(pid_t, size_t, cpu_set_t*);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "sched_getaffinity"));
  return real(pid, size, mask);
}

namespace {

// N emulated devices of 64 MiB: with GPUPCT 99 each pool is 66437775 bytes.
Vars devices(int n) { return {{"ZYKEMU_DEVICES", std::to_string(n)}, {"ZYKEMU_DEVICE", "mem=64M"}}; }

struct Setting {
  int64_t cgtest = 3, maxcpu = 4, maxgpu = -1, maxmd = int64_t(4) << 20;
};

// The pool region table as (first word, length) pairs.
std::vector<std::pair<int64_t, int64_t>> region_table() {
  std::vector<std::pair<int64_t, int64_t>> t;
  for (int64_t i = 0; i < nreg(); ++i) t.emplace_back(ZYKREG[i].md1reg, ZYKREG[i].lenreg);
  return t;
}
std::vector<std::pair<int64_t, int64_t>> g_regions_before;

// The parameters and a pool of MAXMD words made by malloc, before the GPU
// threads start; EXTRA runs last.
std::function<void()> before(const Setting& s, std::function<void()> extra = [] {}) {
  return [s, extra] {
    ipar(P::CGTEST) = s.cgtest;
    ipar(P::CGMPCT) = 25;
    ipar(P::CGLOOP) = 3;
    ipar(P::MAXCPU) = s.maxcpu;
    if (s.maxgpu >= 0) ipar(P::MAXGPU) = s.maxgpu;
    ipar(P::MAXMD) = s.maxmd;
    ipar(P::MDHOW) = 1;
    ipar(P::MDWHEN) = 0;
    ipar(P::MDINIT) = 0;
    zyk__memini_();
    extra();
    g_regions_before = region_table();
  };
}

// The CPUs of GPU thread G's mask as "0011" (CPU MAXCPU-1 first).
std::string mask_of(int g, int maxcpu) {
  cpu_set_t m;
  CPU_ZERO(&m);
  if (sched_getaffinity(pid_t(gpu::gptid(g)), sizeof m, &m) != 0) return "unreadable";
  std::string s;
  for (int c = maxcpu - 1; c >= 0; --c) s += CPU_ISSET(c, &m) ? '1' : '0';
  return s;
}

bool positive(float r) { return std::isfinite(r) && r > 0.0f; }

// What the body reports of the record: which results are positive, which
// are still 0, and whether gpuRateAll is the mean of its column.
void report(int ngpu, int maxcpu) {
  const gpu::Measurements& r = gpu::measured;
  std::printf("#state %d\n", r.cpuGpuState);
  for (int g = 0; g < ngpu; ++g) {
    int rows = 0, zero_rows = 0;
    float sum = 0.0f;
    for (int c = 0; c < maxcpu; ++c) {
      rows += positive(r.cpuGpuRate[c][g]);
      zero_rows += r.cpuGpuRate[c][g] == 0.0f;
      sum += r.cpuGpuRate[c][g];
    }
    std::printf("#gpu %d single %d parallel %d rows %d zero rows %d all %s mask %s\n", g,
                positive(r.gpuRateSingle[g]) ? 1 : r.gpuRateSingle[g] == 0.0f ? 0 : -1,
                positive(r.gpuRateParallel[g]) ? 1 : r.gpuRateParallel[g] == 0.0f ? 0 : -1, rows, zero_rows,
                r.gpuRateAll[g] == 0.0f ? "zero" : r.gpuRateAll[g] == sum / float(maxcpu) ? "mean" : "other",
                mask_of(g, maxcpu).c_str());
  }
  std::printf("#regions %s\n", region_table() == g_regions_before ? "unchanged" : "changed");
}

// The test's output with the rates and the buffer address masked.
std::string masked(const std::string& out) {
  const std::string part = between(out, "\nRunning Bandwidth Tests", "CPUGPU: End of bandwidth test.\n");
  std::string s = std::regex_replace(part, std::regex("= *[0-9]+ MB/Sec\\."), "=# MB/Sec.");
  return std::regex_replace(s, std::regex("memory = [^\n]*"), "memory = #");
}

std::string lines(std::initializer_list<std::string> ls) { return test::lines(ls); }

TEST(Bandwidth, TwoDevicesEveryTestPrintsItsLinesAndFillsTheRecord) {
  const auto r = gpu_run::threads(devices(2), before({}), [] { report(2, 4); });
  ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
  std::string expected = lines({"", "Running Bandwidth Tests: CPU->GPU", "=================================",
                                "Results will be placed in the CPU->GPU WEB page.", "",
                                "CPUGPU: Minimum memory in any of the 2 GPUs is 66437775(bytes)",
                                "CPUGPU: Tests will use 16609440 bytes of memory.",
                                "CPUGPU: Pointer to ZYK test memory = #", "CPUGPU: Memory successfully initialized",
                                "CPUGPU: Tests using input masks", "", "Testing CPU->GPU single threaded",
                                "CPU->GPU[0]=# MB/Sec.", "CPU->GPU[1]=# MB/Sec.", "",
                                "Testing CPU->GPU transfers in parallel", "CPU->GPU[0]=# MB/Sec.",
                                "CPU->GPU[1]=# MB/Sec.", "", "Testing individual CPU-GPU transfer rates",
                                "CPUGPU: Checking system CPU SET size",
                                "CPUGPU: System mask for holding 1024 CPUS is 128 bytes.",
                                "CPUGPU: Number of CPUs being used = 4", "CPUGPU: System mask being used.", "",
                                "CPUGPU: Saving input masks for GPUs:", "CPUGPU: mask(3<0)=0011",
                                "CPUGPU: mask(3<0)=1100", "CPUGPU: Input masks saved for 2 GPUs.", "",
                                "CPUGPU: Testing GPU-CPU transfer rates:"});
  const char* cpu_masks[] = {"0001", "0010", "0100", "1000"};
  for (int c = 0; c < 4; ++c) {
    expected += "CPUGPU: mask(3<0)=" + std::string(cpu_masks[c]) + "\n";
    for (int j = 0; j < 2; ++j) expected += "CPU[" + std::to_string(c) + "]->GPU[" + std::to_string(j) + "]=# MB/Sec.\n";
    expected += "\n";
  }
  expected += "CPUGPU: End of bandwidth test.\n";
  EXPECT_EQ(masked(r.out), expected) << r.out;
  EXPECT_TRUE(has(r.out, "#state 2\n")) << r.out;
  // Every result filled, the averages the column means, the masks back.
  EXPECT_TRUE(has(r.out, "#gpu 0 single 1 parallel 1 rows 4 zero rows 0 all mean mask 0011\n")) << r.out;
  EXPECT_TRUE(has(r.out, "#gpu 1 single 1 parallel 1 rows 4 zero rows 0 all mean mask 1100\n")) << r.out;
  EXPECT_TRUE(has(r.out, "#regions unchanged\n")) << r.out;
}

TEST(Bandwidth, CgtestChoosesTheMeasurements) {
  // MAXCPU = CPUs per GPU x GPUs: GPU thread g runs on CPUs g*per .. (g+1)*per - 1.
  const struct {
    int64_t cgtest;
    int gpus, per_gpu, state;
    bool single, each;
    std::string results;
  } cases[] = {
      {0, 1, 2, 1, false, false, "single 0 parallel 0 rows 0 zero rows 2 all zero"},
      {1, 1, 2, 2, true, false, "single 1 parallel 1 rows 0 zero rows 2 all zero"},
      {2, 1, 2, 2, false, true, "single 0 parallel 0 rows 2 zero rows 0 all mean"},
      {3, 3, 1, 2, true, true, "single 1 parallel 1 rows 3 zero rows 0 all mean"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cgtest);
    Setting s;
    s.cgtest = c.cgtest;
    s.maxcpu = c.gpus * c.per_gpu;
    const int n = c.gpus, maxcpu = int(s.maxcpu);
    const auto r = gpu_run::threads(devices(n), before(s), [n, maxcpu] { report(n, maxcpu); });
    ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
    EXPECT_EQ(has(r.out, "Running Bandwidth Tests"), c.cgtest != 0) << r.out;
    EXPECT_EQ(has(r.out, "Testing CPU->GPU single threaded"), c.single) << r.out;
    EXPECT_EQ(has(r.out, "Testing individual CPU-GPU transfer rates"), c.each) << r.out;
    EXPECT_TRUE(has(r.out, "#state " + std::to_string(c.state) + "\n")) << r.out;
    for (int g = 0; g < n; ++g) {
      std::string mask(size_t(maxcpu), '0');
      for (int k = 0; k < c.per_gpu; ++k) mask[size_t(maxcpu - 1 - (g * c.per_gpu + k))] = '1';
      const std::string line = "#gpu " + std::to_string(g) + " " + c.results + " mask " + mask + "\n";
      EXPECT_TRUE(has(r.out, line)) << line << r.out;
    }
  }
}

TEST(Bandwidth, OneGpuThreadOfTwoDevicesIsMeasuredAlone) {
  Setting s;
  s.cgtest = 1;
  s.maxgpu = 1;
  const auto r = gpu_run::threads(devices(2), before(s), [] { report(2, 4); });
  ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
  EXPECT_TRUE(has(masked(r.out), "single threaded\nCPU->GPU[0]=# MB/Sec.\n\nTesting CPU->GPU transfers in parallel\n"
                                 "CPU->GPU[0]=# MB/Sec.\nCPUGPU: End of bandwidth test.\n"))
      << r.out;
  EXPECT_TRUE(has(r.out, "#gpu 0 single 1 parallel 1 ")) << r.out;
  EXPECT_TRUE(has(r.out, "#gpu 1 single 0 parallel 0 ")) << r.out;
}

TEST(Bandwidth, TheTestRunsOncePerRun) {
  Setting s;
  s.cgtest = 1;
  const auto r = gpu_run::threads(devices(1), before(s), [] {
    zyk__gpuend_();
    zyk__gpuini_();
    zyk__htmlcpugpu_();
    std::printf("#state %d\n", zyk::gpu::measured.cpuGpuState);
  });
  ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
  const size_t first = r.out.find("Running Bandwidth Tests");
  ASSERT_NE(first, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Running Bandwidth Tests", first + 1), std::string::npos) << r.out;
  EXPECT_TRUE(has(r.out, "#state 2\n")) << r.out;
}

// With the dashboard on, the GPU start-up runs the test and writes the page.
TEST(Bandwidth, WithTheDashboardOnThePageIsWrittenAfterTheTest) {
  char dir[] = "/tmp/zyk_bandwidth_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  Setting s;
  s.cgtest = 1;
  s.maxgpu = 1;
  const auto r = gpu_run::threads(devices(1), before(s, [&] {
                                    ipar(P::IWATCH) = watch::SCHEDULER | watch::TRACE_WRITES;
                                    zyk__htmldir_(dir);
                                    zyk__htmlini_();
                                  }),
                                  [] { std::printf("#state %d\n", zyk::gpu::measured.cpuGpuState); });
  ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
  const size_t end = r.out.find("CPUGPU: End of bandwidth test.\n");
  ASSERT_NE(end, std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" Dashbord updated page Cpu-Gpu\n", end), std::string::npos) << r.out;
  EXPECT_TRUE(has(r.out, "#state 2\n")) << r.out;
  std::filesystem::remove_all(dir);
}

// A full start with CGTEST 0 leaves the request pending; the page writer
// runs it once CGTEST asks, and neither a restart of the GPU threads (a
// GPUPCT change) nor a later page write runs it again.
TEST(Bandwidth, APendingRequestRunsAtThePageWriteAndNotAgain) {
  const auto r = gpu_run::run(devices(1), [] {
    std::printf("#state %d\n", zyk::gpu::measured.cpuGpuState);
    int64_t one = 1, half = 50;
    zykist_("CGTEST", &one, 6);
    zyk__htmlcpugpu_();
    zykist_("GPUPCT", &half, 6);
    zyk__htmlcpugpu_();
    std::printf("#after %d\n", zyk::gpu::measured.cpuGpuState);
  });
  ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "#state 1\n")) << r.out;
  EXPECT_TRUE(has(r.out, "#after 2\n")) << r.out;
  const size_t first = r.out.find("Running Bandwidth Tests");
  ASSERT_NE(first, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Running Bandwidth Tests", first + 1), std::string::npos) << r.out;
  EXPECT_TRUE(has(r.out, "CPUGPU: End of bandwidth test.\n")) << r.out;
}

// A pool smaller than the transfer: the four limiting lines, the transfer
// capped at the largest region the pool gives, then the test.
TEST(Bandwidth, APoolSmallerThanTheTransferCapsIt) {
  Setting s;
  s.cgtest = 1;
  s.maxmd = 1048576;
  const auto r = gpu_run::threads(devices(1), before(s), [] {
    std::printf("#largest %lld\n", (long long)zyk__maxreg_());
    report(1, 4);
  });
  ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
  const std::regex limited(
      "\nCPUGPU: Limiting transfer size due to host memory size.\n   Available host memory \\(bytes\\)=([0-9]+)\n"
      "   Minimum GPU memory    \\(bytes\\)=66437775\n   Percent of GPU memory to use =25\n"
      "   New transfer length   \\(bytes\\)=([0-9]+)\nCPUGPU: Tests will use ([0-9]+) bytes of memory.\n"
      "CPUGPU: Pointer to ZYK test memory = ");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, limited)) << r.out;
  const long long available = std::stoll(m[1]), length = std::stoll(m[2]);
  EXPECT_EQ(length, available);
  EXPECT_EQ(std::stoll(m[3]), length);
  EXPECT_TRUE(has(r.out, "#largest " + std::to_string(length / 8) + "\n")) << r.out;
  EXPECT_GT(length, 8LL * 1048576 - 65536) << "nearly the whole pool";
  EXPECT_TRUE(has(r.out, "#gpu 0 single 1 parallel 1 ")) << r.out;
  EXPECT_TRUE(has(r.out, "#regions unchanged\n")) << r.out;
}

TEST(Bandwidth, APoolWithNothingLeftChangesNoResult) {
  int64_t md1 = 1, md2 = 0;
  const auto r = gpu_run::threads(devices(1), before({}, [&] {
                                    const int64_t largest = 0, stripe = 0, len = 4;
                                    zyk__getrmd_(&largest, &md1, &md2, &stripe, "Rest", &len);
                                  }),
                                  [] { report(1, 4); });
  ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "   New transfer length   (bytes)=0\nCPUGPU: Tests will use 0 bytes of memory.\n"
                         "CPUGPU: Could not allocate memory from the ZYK pool\n"))
      << r.out;
  EXPECT_FALSE(has(r.out, "Testing")) << r.out;
  EXPECT_FALSE(has(r.out, "End of bandwidth test")) << r.out;
  EXPECT_TRUE(has(r.out, "#gpu 0 single 0 parallel 0 rows 0 zero rows 4 all zero mask 1111\n")) << r.out;
  EXPECT_TRUE(has(r.out, "#regions unchanged\n")) << r.out;
}

TEST(Bandwidth, AFailingCopyEndsTheRunWithError62) {
  Vars v = devices(1);
  v.push_back({"ZYKEMU_FAIL", "cudaMemcpyAsync=1"});
  Setting s;
  s.cgtest = 1;
  const auto r = gpu_run::threads(v, before(s), [] { std::printf("#returned\n"); });
  EXPECT_TRUE(r.exited) << r.out << r.err;
  EXPECT_NE(r.status, test::kReturned);
  EXPECT_FALSE(has(r.out, "#returned")) << r.out;
  EXPECT_TRUE(has(r.out, " GPU0:  :1=cudaMemcpyAsync(dst=0x")) << r.out;
  EXPECT_TRUE(has(r.out, ", count=16609440,kind=1, stream=0x")) << r.out;
  EXPECT_TRUE(has(r.out, " GPU0:S0:Error=1=cudaErrorInvalidValue=")) << r.out;
  EXPECT_TRUE(has(r.err + r.out, " * ZYK_ERR_GPU      ")) << r.out << r.err;
}

// Without a device pool each measurement copies into a region of its own.
TEST(Bandwidth, WithoutADevicePoolEachMeasurementTakesItsOwnRegion) {
  Setting s;
  s.cgtest = 1;
  const auto r = gpu_run::threads(devices(2), before(s, [] { ipar(P::GPUFL) = 0x10; }), [] {
    report(2, 4);
    std::printf("#device regions %lld %lld\n", (long long)gpu::gpumal(0), (long long)gpu::gpumal(1));
  });
  ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
  // MEMGPU is then the device's size: a quarter of it is copied.
  EXPECT_TRUE(has(r.out, "CPUGPU: Tests will use 16777216 bytes of memory.\n")) << r.out;
  EXPECT_TRUE(has(r.out, "#gpu 0 single 1 parallel 1 ")) << r.out;
  EXPECT_TRUE(has(r.out, "#gpu 1 single 1 parallel 1 ")) << r.out;
  EXPECT_TRUE(has(r.out, "#device regions 0 0\n")) << r.out;
}

// The per-CPU test left early: the GPU threads get their own masks back,
// the host buffer is returned and the run goes on.
TEST(Bandwidth, AFailedMaskCallEndsThePerCpuTestAndPutsTheMasksBack) {
  const struct {
    const char* what;
    std::function<void()> inject;
    std::vector<std::string> lines;
    std::string err;
  } cases[] = {
      {"the rebinding to CPU 1 fails", [] { g_refuse_cpu = 1; },
       {"CPUGPU: mask(1<0)=10\nzyk__setaffinity: maxcpu=2\nFatal error calling sched_setaffinity\n",
        "   Can set CPU=0\n   Cannot set CPU=1: Being requested\nCPUGPU: End of bandwidth test.\n"},
       ""},
      {"the mask cannot be read", [] { g_refuse_read = true; },
       {"CPUGPU: Saving input masks for GPUs:\nCPUGPU: -1=sched_getaffinity(pid=",
        "Could not get initial cpu mask for GPU 0\nFatal error 3 calling sched_getaffinity\n"
        "CPUGPU: End of bandwidth test.\n"},
       "\nSystem Error Condition = 3, "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Setting s;
    s.cgtest = 2;
    s.maxcpu = 2;
    const auto r = gpu_run::threads(devices(1), before(s, c.inject), [] {
      g_refuse_cpu = -1;
      g_refuse_read = false;
      report(1, 2);
      std::printf("#goes on\n");
    });
    ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
    for (const std::string& l : c.lines) EXPECT_TRUE(has(r.out, l)) << l << "\n" << r.out;
    EXPECT_TRUE(has(r.err, c.err)) << r.err;
    EXPECT_TRUE(has(r.out, "#gpu 0 single 0 parallel 0 ")) << r.out;
    EXPECT_TRUE(has(r.out, " mask 11\n")) << r.out;
    EXPECT_TRUE(has(r.out, "#regions unchanged\n#goes on\n")) << r.out;
  }
}

TEST(Bandwidth, MaskLines) {
  const struct {
    int count;
    std::vector<int> cpus;
    std::string line;
  } cases[] = {
      {8, {1, 3}, "CPUGPU: mask(7<0)=00001010\n"},
      {1, {0}, "CPUGPU: mask(0<0)=1\n"},
      {1030, {}, "CPUGPU: mask(1029<0)=000000" + std::string(1024, '1') + "\n"},
  };
  for (const auto& c : cases) {
    cpu_set_t m;
    CPU_ZERO(&m);
    if (c.cpus.empty())
      for (int i = 0; i < 1024; ++i) CPU_SET(i, &m);
    for (int i : c.cpus) CPU_SET(i, &m);
    testing::internal::CaptureStdout();
    zyk__prtmask(c.count, &m);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
  }
}

}  // namespace
