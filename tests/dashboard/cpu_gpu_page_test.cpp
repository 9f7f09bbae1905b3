// The Cpu-Gpu page on two emulated GPUs: the bandwidth test that the GPU
// start-up asks for runs once, inside the page; the page shows the record's
// rates as CGTEST chooses, or that none were computed. Each case runs in a
// child process; the parent reads the pages it left.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dashboard/dashboard.hpp"
#include "dashboard/state.hpp"
#include "gpu/bandwidth.hpp"
#include "manual_default.hpp"
#include "exec/memory/pool.hpp"
#include "page_cells.hpp"
#include "tests/gpu/gpu_run.hpp"
#include "zykgpu.hpp"

namespace zyk_test {
namespace {

namespace fs = std::filesystem;
using namespace zyk;
using Strings = std::vector<std::string>;

std::string read(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

gpu_run::Vars two_devices() { return {{"ZYKEMU_DEVICES", "2"}, {"ZYKEMU_DEVICE", "mem=64M"}}; }

// The settings of the test and a pool for its buffer, then the dashboard in
// DIR when IWATCH is set.
std::function<void()> before(const std::string& dir, int64_t iwatch) {
  return [dir, iwatch] {
    ipar(P::CGTEST) = 3;
    ipar(P::CGMPCT) = 25;
    ipar(P::CGLOOP) = 2;
    ipar(P::MAXCPU) = 2;
    ipar(P::MAXMD) = int64_t(4) << 20;
    ipar(P::MDHOW) = 1;
    ipar(P::MDWHEN) = 0;
    ipar(P::MDINIT) = 0;
    zyk__memini_();
    zyk__htmldir_(dir.c_str());
    ipar(P::IWATCH) = iwatch;
    if (iwatch > 0) zyk__htmlini_();
  };
}

// Copies the Cpu-Gpu page of DIR, rewritten now, to NAME.
void snapshot(const std::string& dir, const char* name) {
  const int64_t page = 2, now = 1;
  zyk__htmlupdate_(&page, &now);
  fs::copy_file(fs::path(dir) / "Cpu-Gpu.html", fs::path(dir) / name, fs::copy_options::overwrite_existing);
}

class CpuGpuPage : public testing::Test {
 protected:
  void SetUp() override {
    char t[] = "/tmp/zyk_cpugpu_XXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    dir_ = t;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_;
};

TEST_F(CpuGpuPage, BothBlocksThenNoDataAndNoSecondMeasurement) {
  const std::string dir = dir_;
  const auto r = gpu_run::threads(two_devices(), before(dir, watch::SCHEDULER), [dir] {
    std::printf("#state %d\n", zyk::gpu::measured.cpuGpuState);
    fs::copy_file(fs::path(dir) / "Cpu-Gpu.html", fs::path(dir) / "measured.html");
    // Known rates of two CPU groups in the record, as a measurement would
    // leave them.
    ipar(P::MAXCPU) = 2;
    gpu::Measurements& z = gpu::measured;
    const float rate[2][2] = {{1000, 2000}, {1400, 1800}};
    for (int c = 0; c < 2; ++c)
      for (int g = 0; g < 2; ++g) z.cpuGpuRate[c][g] = rate[c][g];
    z.gpuRateAll[0] = 1200, z.gpuRateAll[1] = 1900;
    z.gpuRateSingle[0] = 3000, z.gpuRateSingle[1] = 3100;
    z.gpuRateParallel[0] = 2500, z.gpuRateParallel[1] = 2600;
    gpu::gpucpu(0, 0) = 1, gpu::gpucpu(0, 1) = 2;
    gpu::gpucpu(1, 0) = 0;
    snapshot(dir, "known.html");
    ipar(P::CGTEST) = 0;
    snapshot(dir, "zero.html");
    ipar(P::CGTEST) = 3;
    snapshot(dir, "again.html");
  });
  ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "#state 2\n")) << r.out;
  const size_t first = r.out.find("Running Bandwidth Tests");
  ASSERT_NE(first, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Running Bandwidth Tests", first + 1), std::string::npos) << "measured once";

  const std::string measured = read(fs::path(dir_) / "measured.html");
  EXPECT_TRUE(contains(measured, "<caption>Single and Parallel Transfer Rates (MB/s) using defined masks</caption>"))
      << measured;
  EXPECT_TRUE(contains(measured, "<caption>Relative CPU to GPU Transfer Rates (MB/s)</caption>"));

  const std::string known = read(fs::path(dir_) / "known.html");
  const Rows settings = cells_of(table_of(known, "CPU to GPU Test Settings"));
  ASSERT_EQ(settings.size(), 4u) << known;
  EXPECT_EQ(settings[1][0], "<a href=\"" + kManual + "/par/cgtest.html\" target=\"_blank\">CGTEST</a>");
  EXPECT_EQ(settings[1][1], "3");
  EXPECT_EQ(settings[3][2], "Number of times to repeat test");
  EXPECT_EQ(cells_of(table_of(known, "Single and Parallel")),
            (Rows{{"GPU Number", "0", "1"},
                  {"CPUs Used", "1 - 2", "All"},
                  {"Single", "3000", "3100"},
                  {"Parallel", "2500", "2600"}}));
  EXPECT_EQ(cells_of(table_of(known, "Individual CPU to GPU")),
            (Rows{{"", "GPU Number"}, {"CPU", "0", "1"}, {"0", "1000", "2000"}, {"1", "1400", "1800"}}));
  EXPECT_EQ(cells_of(table_of(known, "Relative CPU to GPU")),
            (Rows{{"", "GPU Number"},
                  {"CPU", "0", "1"},
                  {"Avg MB/s", "1200", "1900"},
                  {"0", "-200", "100"},
                  {"1", "200", "-100"}}));

  const std::string zero = read(fs::path(dir_) / "zero.html");
  EXPECT_TRUE(contains(zero, "<h2 class=normal>No CPU-GPU bandwidth  data computed</h2>\n</div>\n")) << zero;
  EXPECT_FALSE(contains(zero, "Transfer Rates"));
  EXPECT_TRUE(contains(read(fs::path(dir_) / "again.html"), "<td class=gpucenter>1400</td>"));
}

// With the dashboard off the start-up's direct call still measures, and no
// page is written into a dashboard that was never set up.
TEST_F(CpuGpuPage, WithTheDashboardOffTheTestRunsAndNoPageIsWritten) {
  const std::string dir = dir_;
  const auto r = gpu_run::threads(two_devices(), before(dir, 0), [] {
    std::printf("#state %d dash %d\n", zyk::gpu::measured.cpuGpuState, zykrpt_.dashState);
    zyk__htmlcpugpu_();
  });
  ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "#state 2 dash 0\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "CPUGPU: End of bandwidth test.\n"));
  EXPECT_TRUE(fs::is_empty(dir_));
}

}  // namespace
}  // namespace zyk_test
