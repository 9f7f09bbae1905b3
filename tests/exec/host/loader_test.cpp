// The run-time loading on this machine: libnuma found and bound, no GPU
// driver, no NVML; the library search, the program name and the listing of
// the files used.
#include "exec/host/loader.hpp"

#include <gnu/libc-version.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "exec/host/cpuinfo.hpp"
#include "exec/host/host.hpp"
#include "exec/host/numa.hpp"
#include "exec/threads/threads.hpp"
#include "tests/exec/test_util.hpp"
#include "zykdef.hpp"

using namespace zyk;
using namespace test_util;
namespace fs = std::filesystem;

namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The environment belongs to the whole process, so a variable set by one test would still be there
// in the next. Each test that loads libraries calls this before it sets a variable of its own.
void no_variables() {
  unsetenv("ZYKNUMA");
  unsetenv("ZYKNVML");
  unsetenv("ZYKGPUEND");
}

// A table of 15 distinct routine addresses.
const int64_t* routines() {
  // Static, because the pointer is still used after the return. The values are marks to compare in
  // the USER_ENTRY slots and must not be called.
  static int64_t table[15];
  for (int i = 0; i < 15; ++i) table[i] = 0x1000 + i;
  return table;
}

// Runs the loading and returns what it printed. The flags go in and come back through libflg, so
// the caller can check both.
std::string zykcso(int64_t* libflg) {
  return captured([&] { zyk__zykcso_(libflg, routines()); });
}

// Reads at most 256 characters, so a field filled to its end without a terminating zero is not
// overrun.
std::string text(const char* chars) { return std::string(chars, strnlen(chars, 256)); }

// True when a file whose name holds NAME is mapped into the process.
bool mapped(const std::string& name) {
  // The kernel lists the mapped files here, so this shows what is really loaded, whatever the
  // output claims. Any part of a line can match, so the name should be distinctive.
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find(name) != std::string::npos) return true;
  return false;
}

// The real libnuma.so.1 of this system, copied into a fresh directory.
std::string directory_with_libnuma(const char* name) {
  // An existing copy is overwritten, so the same name can be used again in a later run. The tests
  // that call this need libnuma at the Debian-style path below.
  const fs::path dir = fs::path(ScratchDir::path()) / name;
  fs::create_directories(dir);
  fs::copy_file("/usr/lib/x86_64-linux-gnu/libnuma.so.1", dir / "libnuma.so.1",
                fs::copy_options::overwrite_existing);
  return dir.string();
}

TEST(Zykcso, OnThisMachine) {
  no_variables();
  int64_t libflg = 0;
  const std::string out = zykcso(&libflg);
  // The 5 contains the bit 4, which the NUMA start test below requires before it uses libnuma.
  EXPECT_EQ(libflg, 5) << out;
  for (int i = 0; i < 15; ++i) EXPECT_EQ(zykdat_[dat::USER_ENTRY + i], 0x1000 + i);
  EXPECT_EQ(zykdat_[dat::NUMA_LIB], 1);
  EXPECT_EQ(zykdat_[dat::GPU_USABLE], 0);
  EXPECT_EQ(zykdat_[dat::GPU_LIBS], 0);
  EXPECT_TRUE(contains(out, "\n Files Used:\n"));

#if ZYK_HAVE_CUDA
  int32_t built = 0;
  char glibc[16];
  zyk__rtver_(&built, glibc);
  char version[16];
  // Splits the number into its parts: 12040 gives 12040 / 1000 = 12, 40 / 10 = 4 and 0, so the
  // text is 12.4.0.
  std::snprintf(version, sizeof version, "%d.%d.%d", built / 1000, built % 100 / 10, built % 10);
  EXPECT_EQ(out.rfind("\n Linked with GPU software\n", 0), 0u) << out;
  EXPECT_TRUE(
      contains(out, std::string("\n Checking for GPU software:\n"
                                " This software was built with runtume version   ") +
                        version + "\n using GLIBC version " + glibc +
                        "\n The GLIBC version in this system is " + gnu_get_libc_version() +
                        "\n 0 = cudaDriverGetVersion (driverVersion =0=0.0.0)\n"
                        " HOST:   :No driver found\n"
                        " If you want to use GPUs, you need a driver version that supports runtime (" +
                        version +
                        ")\n"
                        " The environment variable ZYKGPUEND=0 is not set.\n"
                        " This run will continue without GPUs.\n"))
      << out;
  // The CUDA run time is loaded to ask for a driver; without one cuBLAS is
  // never mapped.
  EXPECT_TRUE(mapped("libcudart.so"));
  EXPECT_FALSE(mapped("libcublas"));
#else
  EXPECT_EQ(out.rfind("\n Not linked with GPU software\n", 0), 0u) << out;
#endif

  // libnuma from the system directories, every entry bound.
  const std::string numa = text(chr_at(chr::NUMA_PATH));
  EXPECT_EQ(fs::path(numa).filename(), "libnuma.so.1");
  EXPECT_TRUE(contains(out,
                       "\n Checking for dynamically loaded shared object libraries:\n"
                       " Searching for /usr/lib/x86_64-linux-gnu/libnuma.so.1\n Found " +
                           numa + "\n"))
      << out;
  // Reads the table as an array of pointers, which works because it holds nothing but the 12
  // function entries. The count below has to grow with the table, or a new entry goes unchecked.
  const auto* slot = reinterpret_cast<void* const*>(&NUMA);
  for (int i = 0; i < 12; ++i) EXPECT_NE(slot[i], nullptr) << "NUMA slot " << i;

  // No NVML here.
  EXPECT_TRUE(contains(out,
                       " Searching for libnvidia-ml.so.1\n"
                       " libnvidia-ml.so.1 not found in any of the directories:.\n"))
      << out;
  EXPECT_TRUE(contains(out,
                       "Could not find the NVML library\n"
                       " The environment variable ZYKGPUEND=0 is not set.\n"
                       " This run will continue without GPUs.\n\n"))
      << out;
  // A library that was not found leaves its path empty.
  EXPECT_EQ(text(chr_at(chr::NVML_PATH)), "");
  // zyk__getEntry prints a line for a missing entry, as the NVML test below shows, so its absence
  // means that every lookup that was made succeeded.
  EXPECT_FALSE(contains(out, "zyk__getEntry"));
}

TEST(Zykcso, RealNumaStartAndPlacementOnOneNode) {
  no_variables();
  int64_t libflg = 0;
  zykcso(&libflg);
  // Without libnuma the entries used below would not be bound, so the test stops here.
  ASSERT_EQ(libflg & 4, 4);
  host_paths.cpuinfo = "/proc/cpuinfo";
  // The survey runs before the NUMA start and sets the MAXCPU that NPNODE is compared with.
  zyk__cpuhw_();
  const std::string start = captured([] { zyk__numa_tpini_(); });
  EXPECT_EQ(ipar(P::NUMAFL), 2) << start;
  // The test expects a machine with one node, where that node holds all of the MAXCPU processors.
  EXPECT_EQ(ipar(P::NUMNOD), 1);
  EXPECT_EQ(ipar(P::NPNODE), ipar(P::MAXCPU));
  EXPECT_GT(zykdat_[dat::NODE_FREE], 0);
  EXPECT_TRUE(contains(start, " Node - CPU Topology\n"));

  // 16 pages bound to node 0, touched and verified by the real move_pages.
  const int64_t page = sysconf(_SC_PAGESIZE);
  // The placement reads its settings from the parameter block. They are written after the NUMA
  // start, because that start sets some of them itself: NUMAFL was just seen as 2 and becomes 4
  // here.
  zyk__parent_();
  ipar(P::LPAGE) = page;
  ipar(P::MAXMD) = 1 << 20;
  ipar(P::NUMAPR) = 0;
  ipar(P::NUMAFX) = 28;
  ipar(P::MDINIT) = 2;
  ipar(P::NUMAFL) = 4;
  ipar(P::NCPUPL) = 1;
  // Fresh anonymous pages have no memory behind them until they are touched, so they are on no
  // node before zyk__numa_place_ has run. The node queries below therefore also show that the
  // placement touched all 16 pages.
  void* area = mmap(nullptr, size_t(16 * page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(area, MAP_FAILED);
  EXPECT_EQ(captured([&] { zyk__numa_place_(area, 16 * page, page, 0); }), "");
  for (int64_t p = 0; p < 16; ++p) EXPECT_EQ(zyk__memToNode(static_cast<char*>(area) + p * page), 0);
  munmap(area, size_t(16 * page));
}

TEST(Zykcso, GpuendStopsTheRunWithoutGpuSoftware) {
#if ZYK_HAVE_CUDA
  no_variables();
  // The block runs in a child process, so neither the variable nor the exit reaches the other
  // tests. The pattern is matched against stderr, which is why the output is sent there first.
  EXPECT_EXIT(
      {
        output_to_stderr();
        setenv("ZYKGPUEND", "1", 1);
        int64_t libflg = 0;
        zyk__zykcso_(&libflg, routines());
      },
      failed,
      " HOST:   :No driver found\n.*"
      " The environment variable ZYKGPUEND=1 is set.\n Execution is being stopped.\n.*(ZYK error "
      "62|ZYK_ERR_GPU)");
#else
  // Without GPU software the variable is not read and the run goes on.
  no_variables();
  // The expected line still says 0 although the variable is 1, which shows that it was not read.
  setenv("ZYKGPUEND", "1", 1);
  int64_t libflg = 0;
  EXPECT_TRUE(contains(zykcso(&libflg), " The environment variable ZYKGPUEND=0 is not set.\n"));
  EXPECT_EQ(libflg, 5);
#endif
}

TEST(Zykcso, ListingModeLooksNothingUpAndKeepsTheTables) {
  no_variables();
  int64_t libflg = 0;
  zykcso(&libflg);
  // The first call has filled the tables. This copy is compared byte for byte after the listing,
  // so a single rebound or cleared entry would fail.
  const NumaTable before = NUMA;
  int64_t listing = 16;
  // The listing mode takes a null routine table. The 16 comes back unchanged, and the USER_ENTRY
  // slots keep the values of the first call.
  const std::string out = captured([&] { zyk__zykcso_(&listing, nullptr); });
  EXPECT_EQ(listing, 16);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(zykdat_[dat::USER_ENTRY + i], 0x1000 + i);
  EXPECT_EQ(std::memcmp(&before, &NUMA, sizeof NUMA), 0);
  EXPECT_TRUE(contains(out,
                       " Shared object libraries:\n"
                       "              Address   Contents\n"
                       " ====================   ====================\n\n"))
      << out;
  EXPECT_EQ(zykdat_[dat::NUMA_LIB], 1);
}

TEST(Zykcso, NvmlWithAMissingEntry) {
#if ZYK_HAVE_CUDA
  no_variables();
  setenv("ZYKNVML", ZYK_FAKE_NVML_DIR, 1);
  int64_t libflg = 0;
  const std::string out = zykcso(&libflg);
  // The same flags as without NVML: finding this library alone does not change them.
  EXPECT_EQ(libflg, 5);
  EXPECT_EQ(text(chr_at(chr::NVML_PATH)), std::string(ZYK_FAKE_NVML_DIR) + "/libnvidia-ml.so.1");
  EXPECT_FALSE(contains(out, "Could not find the NVML library"));
  // Finds the first message and then looks for a second one behind it, so exactly one entry is
  // reported missing.
  const size_t first = out.find("zyk__getEntry:");
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_EQ(out.find("zyk__getEntry:", first + 1), std::string::npos) << "one entry is missing";
  EXPECT_TRUE(contains(out, "zyk__getEntry:          nvmlDeviceGetSerial not found.\n Error condition "));
  // Checks both directions: the missing entry must be null, and all the others must be bound.
  for (int i = 0; i < nvml::kCount; ++i)
    EXPECT_EQ(NVML[i] == nullptr, i == nvml::nvmlDeviceGetSerial) << kNvmlNames[i];
#else
  GTEST_SKIP() << "built without GPU software: ZYKNVML is not read";
#endif
}

TEST(Search, VariableDirectoryComesFirst) {
  const std::string dir = directory_with_libnuma("numa_dir");
  char found[256];
  const std::string out = captured([&] { zyk__checkSharedObject("libnuma.so.1", dir.c_str(), found); });
  EXPECT_EQ(std::string(found), dir + "/libnuma.so.1");
  // The output is compared as a whole, so it also shows that the search ends at the first hit and
  // tries no system directory.
  EXPECT_EQ(out, " Searching for " + dir + "/libnuma.so.1\n Found " + dir + "/libnuma.so.1\n");
}

TEST(Search, NeverTheWorkingDirectory) {
  const std::string planted = directory_with_libnuma("planted");
  // The working directory is shared by the whole process and has to be put back at the end. The
  // checks in between use EXPECT, which goes on after a failure, so the last line is still
  // reached.
  const fs::path back = fs::current_path();
  fs::current_path(planted);
  char found[256];
  std::string out = captured([&] { zyk__checkSharedObject("libnuma.so.1", "", found); });
  // A copy of the library lies in the current directory, so a lookup relative to it would succeed
  // and show up in the output.
  EXPECT_FALSE(contains(out, planted)) << out;
  EXPECT_NE(fs::path(found).parent_path(), fs::path(planted));
  EXPECT_EQ(out.rfind(" Searching for /usr/lib/x86_64-linux-gnu/libnuma.so.1\n", 0), 0u) << out;
  // A relative directory is not searched either.
  out = captured([&] { zyk__checkSharedObject("libnuma.so.1", ".", found); });
  // The relative directory is refused with a message, but the search goes on with the system
  // directories and still gives a result.
  EXPECT_EQ(out.rfind(" . is not an absolute path: not searched\n", 0), 0u) << out;
  EXPECT_NE(fs::path(found).parent_path(), fs::path(planted));
  fs::current_path(back);
}

TEST(Search, NotFoundListsWhereItLooked) {
  // Filled beforehand, so the last check proves that a failed search empties the result instead of
  // leaving an old path in it.
  char found[256] = "stale";
  // There are five attempts: the given directory, three system directories and the bare name. The
  // closing list names only the four directories.
  EXPECT_EQ(captured([&] { zyk__checkSharedObject("libzyk-none.so.7", "/tmp/zz", found); }),
            " Searching for /tmp/zz/libzyk-none.so.7\n"
            " Searching for /usr/lib/x86_64-linux-gnu/libzyk-none.so.7\n"
            " Searching for /usr/lib64/libzyk-none.so.7\n"
            " Searching for /lib/x86-64-linux-gnu/libzyk-none.so.7\n"
            " Searching for libzyk-none.so.7\n"
            " libzyk-none.so.7 not found in any of the directories:.\n"
            "   /tmp/zz\n"
            "   /usr/lib/x86_64-linux-gnu\n"
            "   /usr/lib64\n"
            "   /lib/x86-64-linux-gnu\n"
            "Try\n"
            "  ldconfig -p | grep libzyk-none.so.7\n"
            "to find the file location and place the directory in your\n"
            "LD_LIBRARY_PATH environment variable.\n");
  EXPECT_EQ(found[0], '\0');
}

TEST(ProgramName, BaseNameCutTo33Characters) {
  const std::string name = "a_program_name_longer_than_thirty_three_characters";
  EXPECT_EQ(captured([&] { set_program_name(("/some/dir/" + name).c_str()); }),
            "\n Defaulting program name to " + name.substr(0, 33) + "\n");
  // Exactly 33 characters are read, because a name cut to that length may have no terminating zero
  // after it. Here they are a_program_name_longer_than_thirty.
  EXPECT_EQ(std::string(chr_at(chr::ANAME), 33), name.substr(0, 33));
  EXPECT_EQ(zykdat_[dat::ANAME_LEN], 33);
  // A backslash separates directories too. The new name is shorter than the one before, so the
  // string comparison also shows that nothing of the old name is left behind it.
  captured([] { set_program_name("C:\\tools\\solver.exe"); });
  EXPECT_STREQ(chr_at(chr::ANAME), "solver.exe");
  EXPECT_EQ(zykdat_[dat::ANAME_LEN], 10);
  // Without a registered name the check takes the program's own.
  no_variables();
  // A length of 0 means that no name is registered. The loading then takes the name of the running
  // file, so renaming the test program breaks the check below.
  zykdat_[dat::ANAME_LEN] = 0;
  int64_t libflg = 0;
  EXPECT_TRUE(contains(zykcso(&libflg), "\n Defaulting program name to exec_loader_test\n"));
  EXPECT_STREQ(chr_at(chr::ANAME), "exec_loader_test");
}

TEST(FilesUsed, TextAndHtmlListings) {
  no_variables();
  int64_t libflg = 0;
  // The listing takes the libnuma path from the field that this call fills, so the loading must
  // come first.
  zykcso(&libflg);
  const std::string exe = fs::read_symlink("/proc/self/exe").string();
  const std::string numa = text(chr_at(chr::NUMA_PATH));
  // Mode 0 writes plain text to the normal output and needs no file.
  const std::string listing = captured([] { zyk__getFilesUsed(0, nullptr); });
  EXPECT_EQ(listing.rfind("\n Files Used:\n   " + exe + "\n", 0), 0u) << listing;
  EXPECT_TRUE(contains(listing, " Dynamically Loaded Shared Objects:\n   " + numa + "\n"));

  // Modes 1 and 2 write the same HTML table to the given file. Only mode 1 closes it, while mode 2
  // leaves it open so that the caller can add rows.
  for (int64_t mode : {1, 2}) {
    FILE* f = std::tmpfile();
    zyk__getFilesUsed(mode, f);
    // A stream open for both must be repositioned between writing and reading.
    std::rewind(f);
    std::stringstream html;
    // c is an int, so EOF stays distinct from every character value.
    for (int c; (c = std::fgetc(f)) != EOF;) html << char(c);
    std::fclose(f);
    const std::string page = html.str();
    EXPECT_EQ(page.rfind("<table class=border>\n<caption>Files Used</caption>\n<tr>\n<th>File</th>\n</tr>\n"
                         "<tr>\n   <td class=left>" +
                             exe + "</td>\n</tr>\n",
                         0),
              0u)
        << page;
    EXPECT_TRUE(
        contains(page, "<tr>\n   <th>Dynamically Loaded Shared Objects</th>\n</tr><tr>\n   <td class=left>" +
                           numa + "</td>\n</tr>\n"));
    const std::string end = "</table>\n";
    // The size is checked first, because the subtraction is unsigned and would wrap round for a
    // page shorter than the end tag.
    const bool closed =
        page.size() >= end.size() && page.compare(page.size() - end.size(), end.size(), end) == 0;
    EXPECT_EQ(closed, mode == 1);
  }
}

}  // namespace
