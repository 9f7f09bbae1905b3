// The Software page: versions from the build and from the GPU software
// check (set by the test), the tools found on the path, and the variables
// the library reads, through a lookup the test replaces.
#include <cstring>
#include <map>

#include "dashboard/pages.hpp"
#include "dashboard_fixture.hpp"
#include "manual_default.hpp"
#include "exec/host/host.hpp"
#include "exec/host/loader.hpp"
#include "gpu/nvml.hpp"
#include "page_cells.hpp"
#include "tests/saved_state.hpp"
#include "zykchr.hpp"

namespace zyk_test {
namespace {

using zyk::ipar;
namespace P = zyk::P;
using Strings = std::vector<std::string>;

// Stands in for the environment. The lookup returns pointers into these strings, so a test fills
// the map before it asks for a page.
std::map<std::string, std::string> g_env;
// The names in the order asked, including those that are not set; this shows which variables the
// page reads, not just which it prints.
Strings g_asked;

// A plain function, so its data have to be globals. A variable that is set but empty gives an
// empty string and not null, which lets a test tell the two cases apart.
const char* lookup(const char* name) {
  g_asked.push_back(name);
  const auto it = g_env.find(name);
  return it == g_env.end() ? nullptr : it->second.c_str();
}

class SoftwarePage : public DashboardTest {
 protected:
  void SetUp() override {
    DashboardTest::SetUp();
    g_env.clear();
    g_asked.clear();
    zyk::set_env_lookup(lookup);
    // Clears the program name and its length, so that a test without a name does not show one from
    // before.
    std::memset(zyk::chr_at(zyk::chr::ANAME), 0, zyk::chr::ANAME_LEN);
    zykdat_[zyk::dat::ANAME_LEN] = 0;
    // A path with `which` and no compiler tools.
    bin_ = dir_.string() + "_bin";
    // The directory lies beside dir_ and not in it, so it does not mix with the files of the
    // dashboard, and TearDown has to remove it separately.
    fs::create_directories(bin_);
    fs::create_symlink("/usr/bin/which", bin_ / "which");
    path_ = std::getenv("PATH");
    setenv("PATH", bin_.c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", path_.c_str(), 1);
    fs::remove_all(bin_);
    zyk::set_env_lookup(nullptr);
    DashboardTest::TearDown();
  }
  // Forgets the names asked so far, such as those from the start, then has page 10 written at once
  // with urgency 1. The list then covers this one write.
  std::string software() {
    g_asked.clear();
    update(10, 1);
    return page("Software");
  }
  Rows versions() { return cells_of(table_of(software(), "Software")); }

  fs::path bin_;
  std::string path_;
  Saved<decltype(zyk::cudaGlobal)> cuda_{zyk::cudaGlobal};
  Saved<zyk::NvmlGlobal> nvml_{zyk::nvmlGlobal};
};

TEST_F(SoftwarePage, TheBuildTheToolsAndNoGpuRowsWithoutGpus) {
  const std::string name = "Crash<b>";
  // The name is stored without a terminator; its length goes into ANAME_LEN.
  std::memcpy(zyk::chr_at(zyk::chr::ANAME), name.data(), name.size());
  zykdat_[zyk::dat::ANAME_LEN] = int64_t(name.size());
  // Set although MAXGPU is 0, to show that the GPU count decides about the row and not the stored
  // version.
  zyk::cudaGlobal[1] = 12040;
  start();
  const std::string html = software();
  EXPECT_TRUE(contains(html, "<div id=\"software\">\n<h3>Program or File Name=Crash&lt;b&gt;</h3>\n"
                             "<table class=border>\n<caption>Files Used</caption>\n"))
      << html;
  int32_t built = 0;
  char glibc[16] = {};
  // The expected versions are asked of the library at run time, because the glibc differs between
  // machines.
  zyk__rtver_(&built, glibc);
  const Rows rows = cells_of(table_of(html, "Software"));
  EXPECT_EQ(row_of(rows, "ZYK"),
            (Strings{"ZYK", "Zenith Yield Kernel ZYK(R) version 12 built on  5/12/2025 for 64-bit Linux using GLIBC " +
                                std::string(glibc)}));
  EXPECT_EQ(rows[1][0], "Operating System<br>Version<br>Release<br>Glibc Version");
  // Compares the first nine characters, as the rest of the cell depends on the machine.
  EXPECT_EQ(rows[1][1].substr(0, 9), "Linux<br>");
  EXPECT_TRUE(row_of(rows, "MKL").empty()) << "OpenBLAS has no version record";
  for (const char* gpu : {"CUDA Driver", "ZYK Runtime Version", "CUDA Runtime", "CUBLAS Version",
                          "NVML Driver Version", "NVML Version", "nvidia-smi", "NVML Process Name"})
    EXPECT_TRUE(row_of(rows, gpu).empty()) << gpu << ": MAXGPU is 0";
  EXPECT_EQ(row_of(rows, "ifx"), (Strings{"ifx", "ifx not foud in PATH"}));
  EXPECT_FALSE(contains(html, "<th class=left rowspan=2>ifx</th>"));
  EXPECT_EQ(row_of(rows, "icx"), (Strings{"icx", "icx not foud in PATH"}));
}

TEST_F(SoftwarePage, CudaCublasAndNvmlVersions) {
  ipar(P::MAXGPU) = 1;
  zykdat_[zyk::dat::GPU_LIBS] = 1;
  // The driver and runtime numbers split as major * 1000 + minor * 10 + patch: 12040 is 12.4.0 and
  // 12100 is 12.10.0. The CUBLAS number 120901 splits by 10000 and 100 into 12.9.1.
  zyk::cudaGlobal[1] = 12040;
  zyk::cudaGlobal[2] = 12100;
  zyk::cudaGlobal[3] = 120901;
  std::snprintf(zyk::nvmlGlobal.driverVersion, 80, "%s", "550.54<i>");
  std::snprintf(zyk::nvmlGlobal.NVMLversion, 80, "%s", "12.550.54");
  zyk::nvmlGlobal.processName[0] = '\0';
  start();
  Rows rows = versions();
  EXPECT_EQ(row_of(rows, "CUDA Driver"), (Strings{"CUDA Driver", "12.4.0"}));
  EXPECT_EQ(row_of(rows, "CUDA Runtime"), (Strings{"CUDA Runtime", "12.10.0"})) << "a minor of 10 is kept";
  EXPECT_EQ(row_of(rows, "CUBLAS Version"), (Strings{"CUBLAS Version", "12.9.1"}));
  EXPECT_EQ(row_of(rows, "NVML Driver Version"), (Strings{"NVML Driver Version", "550.54&lt;i&gt;"}));
  EXPECT_EQ(row_of(rows, "NVML Version"), (Strings{"NVML Version", "12.550.54"}));
  EXPECT_EQ(row_of(rows, "nvidia-smi"), (Strings{"nvidia-smi", "nvidia-smi not foud in PATH"}));
  EXPECT_TRUE(row_of(rows, "NVML Process Name").empty()) << "no name, no row";
  int32_t built = 0;
  char glibc[16] = {};
  zyk__rtver_(&built, glibc);
  EXPECT_EQ(row_of(rows, "ZYK Runtime Version")[1], zyk::printf_text("%d.%d.%d", built / 1000, built % 1000 / 10, built % 10));

  // A short CUBLAS number is split by 1000 and 10 and shown in two parts, 9020 as 9.2. versions()
  // writes the page again, so the change needs no new start.
  zyk::cudaGlobal[3] = 9020;
  std::snprintf(zyk::nvmlGlobal.processName, 64, "%s", "gridranger");
  rows = versions();
  EXPECT_EQ(row_of(rows, "CUBLAS Version"), (Strings{"CUBLAS Version", "9.2"}));
  EXPECT_EQ(row_of(rows, "NVML Process Name"), (Strings{"NVML Process Name", "gridranger"}));

  // Before the GPU check there is nothing of NVML to show.
  zykdat_[zyk::dat::GPU_LIBS] = 0;
  // The CUDA driver row stays, since it does not depend on GPU_LIBS, while the NVML strings are
  // still filled and must not be shown.
  rows = versions();
  EXPECT_FALSE(row_of(rows, "CUDA Driver").empty());
  EXPECT_TRUE(row_of(rows, "NVML Version").empty());
}

TEST_F(SoftwarePage, OnlyTheVariablesTheLibraryReads) {
  // ZYKPAGE is set but empty, and ZYKKEY, BROWSER and HOME are names the page must not ask for.
  // The value of ZYKDISK holds the five characters that HTML needs escaped.
  g_env = {{"ZYKDISK", "/scratch/<b>&\"'"}, {"ZYKPAGE", ""},        {"ZYKKEY", "secret"},
           {"BROWSER", "firefox"},          {"ZYKNUMA", "/opt/numa"}, {"ZYKTIMEOUT", "30"},
           {"ZYKDISK000", "/s0"},           {"ZYKDISK100", "/s1"},    {"HOME", "/home/me"}};
  start();
  std::string html = software();
  // ZYKHTML and ZYKMAN come first and are shown without a lookup: neither is in the map or in the
  // list of names asked. The empty ZYKPAGE gets no row.
  EXPECT_EQ(cells_of(table_of(html, "Environment Variables")),
            (Rows{{"Variable", "Value"},
                  {"ZYKHTML", dir_.string()},
                  {"ZYKMAN", kManual},
                  {"ZYKDISK", "/scratch/&lt;b&gt;&amp;&quot;&#39;"},
                  {"ZYKNUMA", "/opt/numa"},
                  {"ZYKTIMEOUT", "30"}}));
  EXPECT_EQ(g_asked, (Strings{"ZYKDISK", "ZYKPAGE", "ZYKNVML", "ZYKCUBLAS", "ZYKNUMA", "ZYKTIMEOUT", "ZYKGPUEND"}))
      << "one queue, stripe and volume: no striped directories";
  // Searches the whole page and not just the table, so the value may not turn up in another place
  // either.
  EXPECT_FALSE(contains(html, "secret"));

  // With two queues the page asks for one directory per queue, ZYKDISK000 and ZYKDISK100, between
  // ZYKPAGE and ZYKNVML; the first digit counts the queues from 0.
  ipar(P::NUMIOQ) = 2;
  html = software();
  EXPECT_EQ(g_asked, (Strings{"ZYKDISK", "ZYKPAGE", "ZYKDISK000", "ZYKDISK100", "ZYKNVML", "ZYKCUBLAS", "ZYKNUMA",
                              "ZYKTIMEOUT", "ZYKGPUEND"}));
  EXPECT_EQ(row_of(cells_of(table_of(html, "Environment Variables")), "ZYKDISK100"), (Strings{"ZYKDISK100", "/s1"}));
}

}  // namespace
}  // namespace zyk_test
