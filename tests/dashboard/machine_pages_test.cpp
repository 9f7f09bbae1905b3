// The CPUs and Memory pages over a made-up machine: processors from cpuinfo
// fixtures, thread bindings set by the test, the fake two-node NUMA library
// or none, and regions of the pool written by hand.
#include <cstring>

#include "dashboard_fixture.hpp"
#include "exec/host/cpuinfo.hpp"
#include "exec/host/numa.hpp"
#include "exec/memory/pool.hpp"
#include "page_cells.hpp"
#include "tests/exec/host/fake_numa.hpp"
#include "tests/saved_state.hpp"

namespace zyk_test {
namespace {

using zyk::ipar;
namespace P = zyk::P;
namespace dat = zyk::dat;

// DIR is one of the fixture directories, ZYK_EXEC_DATA or ZYK_DASH_DATA, which the build supplies
// as string literals.
std::string data(const char* dir, const char* name) { return std::string(dir) + "/" + name; }

// Sets up the machine a test wants before start() writes the pages. Tests with a processor layout
// call machine() first and then adjust single values; the Memory test needs only the fake NUMA
// library and a pool region.
class MachinePages : public DashboardTest {
 protected:
  void SetUp() override {
    DashboardTest::SetUp();
    // Cleared after the base set-up, so a test begins without a NUMA library unless it calls
    // fake_numa::install().
    zykdat_[dat::NUMA_LIB] = 0;
    ipar(P::NUMAFX) = 0;
    ipar(P::NUMAFL) = 0;
  }
  // The survey of cpuinfo fixture FILE, then MAXCPU threads with bindings
  // BINDING (thread 0 the parent) and the ids 100 + n.
  void machine(const std::string& file, std::vector<int64_t> binding) {
    zyk::host_paths.cpuinfo = file.c_str();
    printed(zyk__cpuhw_);
    // Set after the survey, so the number of bindings has the last word on the thread count,
    // however many processors the fixture lists.
    ipar(P::MAXCPU) = int64_t(binding.size());
    for (size_t n = 0; n < binding.size(); ++n) {
      zykdat_[dat::CPU_BINDING + n] = binding[n];
      // Thread n has its id in slot n + 1: the parent's 100 goes to CPUPID + 1, and 102 for thread
      // 2 goes to CPUPID + 3.
      zykdat_[dat::CPUPID + n + 1] = int64_t(100 + n);
    }
    file_ = file;
  }
  std::string cpus() {
    // Has the page rewritten before it is read, so values changed since start() show up.
    update(1, 1);
    return page("CPUs");
  }

 private:
  std::string file_;
  Saved<zyk::CpuSummary> cpu_{zyk::zykcpu};
  Saved<decltype(zyk::zykcpus)> cpus_{zyk::zykcpus};
  Saved<zyk::HostPaths> paths_{zyk::host_paths};
  Saved<zyk::NumaTable> numa_{zyk::NUMA};
  Saved<fake_numa::Machine> fake_{fake_numa::machine()};
};

using Strings = std::vector<std::string>;

TEST_F(MachinePages, CpusWithoutHyperthreadsOrNumaLibrary) {
  // The three bindings cover the cases of the thread table: -1 is unbound, 256 + 5 is core 5, and
  // a plain 1 would be a node if there were a NUMA library.
  machine(data(ZYK_EXEC_DATA, "cpuinfo_two_sockets.txt"), {-1, 256 + 5, 1});
  ipar(P::NUMAFL) = 1;  // a distance table is asked for, but there is no library
  start();
  const std::string html = cpus();
  const Rows summary = cells_of(table_of(html, "CPU Description"));
  EXPECT_EQ(row_of(summary, "Processor Model"), (Strings{"Processor Model", "Intel(R) Xeon(R) CPU E5-2680 0 @ 2.70GHz"}));
  EXPECT_EQ(row_of(summary, "Number of Processors"), (Strings{"Number of Processors", "8"}));
  // The summary counts processors from 1, while the hardware table below counts them from 0.
  EXPECT_EQ(row_of(summary, "Core Processors"), (Strings{"Core Processors", "1 - 8"}));
  EXPECT_EQ(row_of(summary, "Processors used by ZYK"), (Strings{"Processors used by ZYK", "3"}));
  EXPECT_EQ(row_of(summary, "Number of CPU Sockets"), (Strings{"Number of CPU Sockets", "2"}));
  EXPECT_EQ(row_of(summary, "Cores per CPU Socket"), (Strings{"Cores per CPU Socket", "4"}));
  EXPECT_EQ(row_of(summary, "Siblings per Socket"), (Strings{"Siblings per Socket", "4"}));
  // The fixture's speeds differ from the 2.70GHz in the model name, so the range cannot have come
  // from that text.
  EXPECT_EQ(row_of(summary, "Clock Speed (Ghz)"), (Strings{"Clock Speed (Ghz)", "2.100 - 2.100"}));
  // row_of compares the whole first cell and returns an empty row when nothing matches, so each
  // label has to be spelled exactly as the page would write it.
  for (const char* absent : {"Total number of Hyperthreads", "Hyperthread Processors", "Number of NUMA Nodes",
                             "Number of Processors<br>(Includes hyperthreads)"})
    EXPECT_TRUE(row_of(summary, absent).empty()) << absent;

  const Rows hardware = cells_of(table_of(html, "Hardware Used By Processors"));
  // One heading row and eight processors. The assertion stops the test before the indexing below
  // could run past the end.
  ASSERT_EQ(hardware.size(), 9u);
  EXPECT_EQ(hardware[0], (Strings{"Processor", "Socket", "Core", "Hyperthread"}));
  // Processor p stands in row p + 1; processor 5, for example, is socket 5 / 4 = 1, core 5 % 4 =
  // 1. Comparing whole rows also proves that there is no node column.
  for (int p = 0; p < 8; ++p)
    EXPECT_EQ(hardware[size_t(p + 1)], (Strings{std::to_string(p), std::to_string(p / 4), std::to_string(p % 4), "no"}));

  const Rows threads = cells_of(table_of(html, "<span class=zyk>ZYK</span> CPU Threads"));
  // Without the library the last column is a single core: 256 + 5 shows as 5, and the plain 1
  // shows as 1.
  EXPECT_EQ(threads, (Rows{{"Thread<br>Number", "PID", "Core"},
                           {"Parent", "100", "All"},
                           {"1", "101", "5"},
                           {"2", "102", "1"}}));
  EXPECT_FALSE(contains(html, "NUMA Distance Table"));
}

TEST_F(MachinePages, HyperthreadsHaveTheirOwnRows) {
  machine(data(ZYK_EXEC_DATA, "cpuinfo_ht_after.txt"), {-1});
  start();
  const std::string html = cpus();
  const Rows summary = cells_of(table_of(html, "CPU Description"));
  EXPECT_EQ(row_of(summary, "Number of Processors<br>(Includes hyperthreads)"),
            (Strings{"Number of Processors<br>(Includes hyperthreads)", "16"}));
  EXPECT_EQ(row_of(summary, "Total number of Hyperthreads"), (Strings{"Total number of Hyperthreads", "8"}));
  EXPECT_EQ(row_of(summary, "Hyperthread Processors"), (Strings{"Hyperthread Processors", "9 - 16"}));
  // With hyperthreads the count moves to the longer label, so the short one must be gone.
  EXPECT_TRUE(row_of(summary, "Number of Processors").empty());
  const Rows hardware = cells_of(table_of(html, "Hardware Used By Processors"));
  ASSERT_EQ(hardware.size(), 17u);
  // Row 8 is processor 7, the last full core. Processor 8 in the next row starts again at core 0
  // as a hyperthread, which the summary, counting from 1, calls processor 9.
  EXPECT_EQ(hardware[8], (Strings{"7", "0", "7", "no"}));
  EXPECT_EQ(hardware[9], (Strings{"8", "0", "0", "yes"}));
}

// Without a survey the page makes one, and leaves the thread count the run
// chose: the worker threads were started for it.
TEST_F(MachinePages, ThePagesOwnSurveyKeepsMaxcpu) {
  const std::string file = data(ZYK_EXEC_DATA, "cpuinfo_two_sockets.txt");
  zyk::host_paths.cpuinfo = file.c_str();
  zyk::zykcpu.processors = 0;
  ipar(P::MAXCPU) = 3;
  start();
  // Reads the page as start() left it, without cpus(), so the survey under test is the one made
  // during the start.
  const Rows summary = cells_of(table_of(page("CPUs"), "CPU Description"));
  EXPECT_EQ(row_of(summary, "Number of Processors"), (Strings{"Number of Processors", "8"}));
  EXPECT_EQ(row_of(summary, "Processors used by ZYK"), (Strings{"Processors used by ZYK", "3"}));
  EXPECT_EQ(ipar(P::MAXCPU), 3);
}

TEST_F(MachinePages, SocketsOfDifferentSizesShowTheFirstCount) {
  machine(data(ZYK_DASH_DATA, "cpuinfo_unequal.txt"), {-1});
  start();
  const Rows summary = cells_of(table_of(cpus(), "CPU Description"));
  // Unequal sockets change the label as well as the value, and the siblings label then says "CPU
  // Socket" where the ordinary one says "Socket".
  EXPECT_EQ(row_of(summary, "Cores per CPU Socket<br>(Not all the same)"),
            (Strings{"Cores per CPU Socket<br>(Not all the same)", "4"}));
  EXPECT_EQ(row_of(summary, "Siblings per CPU Socket<br>(Not all the same)"),
            (Strings{"Siblings per CPU Socket<br>(Not all the same)", "4"}));
  EXPECT_TRUE(row_of(summary, "Cores per CPU Socket").empty());
  EXPECT_EQ(row_of(summary, "Processor Model"), (Strings{"Processor Model", "Uneven Box"}));
}

TEST_F(MachinePages, NodeBoundThreadsAndTheNumaTables) {
  machine(data(ZYK_EXEC_DATA, "cpuinfo_two_sockets.txt"), {-1, 256 + 3, 1, 0});
  fake_numa::install();
  // Nodes are laid over the sockets by hand: processors 0 to 3 on node 0, 4 to 7 on node 1.
  for (int p = 0; p < 8; ++p) zyk::zykcpus[p].node = p / 4;
  // Raises the count from the four bindings given to eight threads, hence nine rows in the thread
  // table; only the four bound above are checked.
  ipar(P::MAXCPU) = 8;
  ipar(P::NUMNOD) = 2;
  ipar(P::NPNODE) = 4;
  ipar(P::NUMAFX) = 8;
  ipar(P::NUMAFL) = 1;
  start();
  const std::string html = cpus();
  EXPECT_EQ(row_of(cells_of(table_of(html, "CPU Description")), "Number of NUMA Nodes"),
            (Strings{"Number of NUMA Nodes", "2"}));
  const Rows hardware = cells_of(table_of(html, "Hardware Used By Processors"));
  EXPECT_EQ(hardware[0].back(), "NUMA Node");
  EXPECT_EQ(hardware[6], (Strings{"5", "1", "1", "no", "1"}));
  const Rows threads = cells_of(table_of(html, "<span class=zyk>ZYK</span> CPU Threads"));
  ASSERT_EQ(threads.size(), 9u);
  EXPECT_EQ(threads[0].back(), "Cores Used");
  EXPECT_EQ(threads[1], (Strings{"Parent", "100", "0 - 7"})) << "unbound: every processor";
  EXPECT_EQ(threads[2], (Strings{"1", "101", "3 - 3"})) << "a core: itself";
  // With the library a plain binding is a node: node 1 of four processors covers 1 * 4 = 4 up to 4
  // + 3 = 7.
  EXPECT_EQ(threads[3], (Strings{"2", "102", "4 - 7"})) << "node 1 of NPNODE 4";
  EXPECT_EQ(threads[4], (Strings{"3", "103", "0 - 3"}));
  EXPECT_EQ(cells_of(table_of(html, "NUMA Distance Table")),
            (Rows{{"Node", "0", "1"}, {"0", "10", "20"}, {"1", "20", "10"}}));
}

TEST_F(MachinePages, MemoryRegionsGpuRowsAndNodeSizes) {
  fake_numa::install();
  fake_numa::Machine& m = fake_numa::machine();
  m.total = 64LL << 30;
  m.free_bytes = {48LL << 30, 0};
  // One node more than free_bytes has entries. Node 2 still gets a row, with nothing available.
  ipar(P::NUMNOD) = 3;
  zyk::nreg() = 1;
  zyk::ZYKREG[0] = {};
  zyk::ZYKREG[0].lenreg = -512;
  zyk::ZYKREG[0].md2reg = 511;
  // The name holds all five characters that HTML escapes, so one region tests each of them.
  std::snprintf(zyk::ZYKREG[0].namreg, sizeof zyk::ZYKREG[0].namreg, "%s", "<b>&\"'");
  start();
  std::string html = page("Memory");
  // The region table's caption begins with a line break, which tells it from the captions that
  // begin with their text.
  const size_t regions = html.find("<caption>\n"), nodes = html.find("NUMA memory size (Gbytes)");
  ASSERT_NE(regions, std::string::npos) << html;
  ASSERT_NE(nodes, std::string::npos);
  EXPECT_LT(regions, nodes) << "the region table comes first";
  EXPECT_TRUE(contains(html, "&lt;b&gt;&amp;&quot;&#39;")) << "region names escaped";
  EXPECT_FALSE(contains(html, "<b>"));
  EXPECT_FALSE(contains(html, "GPU Memory is allocated")) << "no GPU rows before the GPU check";
  // Node 0 has 48 of 64 Gbytes free, which is 75 percent.
  EXPECT_EQ(cells_of(table_of(html, "NUMA memory size")),
            (Rows{{"Node", "Size", "Available", "% Available"},
                  {"0", "64", "48", "75"},
                  {"1", "64", "0", "0"},
                  {"2", "64", "0", "0"}}));

  // After the GPU check the GPU rows close the region table; a node of no
  // memory and a failed query have no share.
  zykdat_[dat::GPU_LIBS] = 1;
  m.total = 0;
  update(7, 1);
  html = page("Memory");
  EXPECT_TRUE(contains(html, "GPU Memory is allocated"));
  // The 48 free Gbytes are still reported, but with a total of 0 there is nothing to divide by.
  EXPECT_EQ(row_of(cells_of(table_of(html, "NUMA memory size")), "0"), (Strings{"0", "0", "48", "N/A"}));
  m.total = -1;
  update(7, 1);
  EXPECT_EQ(row_of(cells_of(table_of(page("Memory"), "NUMA memory size")), "1"), (Strings{"1", "N/A", "N/A", "N/A"}));
}

}  // namespace
}  // namespace zyk_test
