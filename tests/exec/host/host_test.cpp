// The processor survey, the system configuration and the host lines of the
// start-up and end-of-run reports.
#include "exec/host/host.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "exec/host/cpuinfo.hpp"
#include "exec/host/numa.hpp"
#include "tests/exec/host/host_state.hpp"
#include "tests/exec/test_util.hpp"
#include "zykdef.hpp"

using namespace zyk;
using namespace test_util;

namespace {

std::string data(const char* name) { return std::string(ZYK_TEST_DATA) + "/" + name; }

// The expected results for one cpuinfo file. The first and last fields hold processor numbers
// counted from 1, so processor 0 appears as 1, and 0 means that there is no such processor, as for
// the hyperthreads of the two-socket file.
struct SurveyCase {
  const char* file;
  int64_t maxcpu;
  int processors, cores, hyperthreads, first_core, last_core, first_ht, last_ht, sockets;
};

// GoogleTest finds this function by its name and argument type, and shows the file name in a
// failure message instead of the raw bytes of the struct.
void PrintTo(const SurveyCase& c, std::ostream* os) { *os << c.file; }

// Serves both the parameterized tests and the plain TEST_F ones below. GetParam() has a value only
// in the TEST_P tests, so the plain ones must not call it.
class Survey : public zyk_test::HostState, public testing::WithParamInterface<SurveyCase> {};

TEST_P(Survey, GivesCoresHyperthreadsAndMaxcpu) {
  const SurveyCase& c = GetParam();
  // The named string keeps the characters behind c_str() alive until the survey has read the file.
  // A temporary would be gone before zyk__cpuhw_ runs.
  const std::string path = data(c.file);
  host_paths.cpuinfo = path.c_str();
  // Cleared first, so the value checked below can only come from this survey.
  ipar(P::MAXCPU) = 0;
  zyk__cpuhw_();
  const CpuSummary& s = zykcpu;
  EXPECT_EQ(ipar(P::MAXCPU), c.maxcpu);
  EXPECT_EQ(s.processors, c.processors);
  EXPECT_EQ(s.cores, c.cores);
  EXPECT_EQ(s.hyperthreads, c.hyperthreads);
  EXPECT_EQ(s.first_core, c.first_core);
  EXPECT_EQ(s.last_core, c.last_core);
  EXPECT_EQ(s.first_hyperthread, c.first_ht);
  EXPECT_EQ(s.last_hyperthread, c.last_ht);
  EXPECT_EQ(s.sockets, c.sockets);
  // The survey ends with every core allowed.
  EXPECT_EQ(s.masked_cores, 0);
  // Bits are counted from 0, unlike first_core and last_core. With MAXCPU 8 the first eight bits
  // of word 0 are set, and the rest of the mask up to kMaskBits must be clear, so a bit set beyond
  // the machine's processors fails too.
  for (int core = 0; core < kMaskBits; ++core)
    EXPECT_EQ((s.nocore[core / 64] >> (core % 64)) & 1, core < c.maxcpu ? 1u : 0u) << "core " << core;
  // The flags in the single records must add up to the count in the summary, which ties the two
  // tables together.
  int flagged = 0;
  for (int p = 0; p < c.processors; ++p) flagged += zykcpus[p].hyperthread;
  EXPECT_EQ(flagged, c.hyperthreads);
}

INSTANTIATE_TEST_SUITE_P(
    CpuinfoFiles, Survey,
    testing::Values(
        // 8 cores, hyperthreads 8-15 with the ids of 0-7: only the cores are used.
        SurveyCase{"cpuinfo_ht_after.txt", 8, 16, 8, 8, 1, 8, 9, 16, 1},
        // The same machine with siblings numbered 0/1, 2/3, ...: every processor is used.
        SurveyCase{"cpuinfo_ht_interleaved.txt", 16, 16, 8, 8, 1, 15, 2, 16, 1},
        // One core and its hyperthread.
        SurveyCase{"cpuinfo_one_core.txt", 2, 2, 1, 1, 1, 2, 2, 2, 1},
        // No hyperthreading, two sockets.
        SurveyCase{"cpuinfo_two_sockets.txt", 8, 8, 8, 0, 1, 8, 0, 0, 2}),
    [](const testing::TestParamInfo<SurveyCase>& info) {
      // GoogleTest accepts only letters, digits and underscores in a test name, so the 8
      // characters of the prefix and the 4 of the extension go. For cpuinfo_one_core.txt the
      // length is 20, and substr(8, 8) leaves one_core. A new file has to follow the same pattern.
      std::string name = info.param.file;  // cpuinfo_<case>.txt
      name = name.substr(8, name.size() - 12);
      return name;
    });

TEST_F(Survey, SummaryTakesProcessorZeroAndTheClockRange) {
  const std::string path = data("cpuinfo_ht_after.txt");
  host_paths.cpuinfo = path.c_str();
  zyk__cpuhw_();
  const CpuSummary& s = zykcpu;
  EXPECT_STREQ(s.model_name, "Intel(R) Xeon(R) CPU E5-2680 0 @ 2.70GHz");
  EXPECT_EQ(s.cores_per_socket, 8);
  EXPECT_EQ(s.siblings_per_socket, 16);
  EXPECT_EQ(s.hyperthreading, 1);
  EXPECT_EQ(s.siblings_uniform, 1);
  EXPECT_EQ(s.cores_per_socket_uniform, 1);
  EXPECT_FLOAT_EQ(s.highest_clock, 3.5f);
  EXPECT_FLOAT_EQ(s.lowest_clock, 1.2f);
  // The flag is 0 because the highest and lowest clocks differ.
  EXPECT_EQ(s.one_clock, 0);
  for (int p = 0; p < 16; ++p) {
    // Processors 8 to 15 repeat the core ids 0 to 7. Processor 8 has core id 0 again and so is the
    // hyperthread of processor 0.
    EXPECT_EQ(zykcpus[p].core_id, p % 8);
    EXPECT_EQ(zykcpus[p].hyperthread, p >= 8 ? 1 : 0) << "processor " << p;
  }
}

// Builds a cpuinfo text of n records with lines_each lines each. The processor and core id lines
// already make two, so the filler starts at 2, and a lines_each below 2 still gives two lines.
std::string processors(int n, int lines_each) {
  std::ostringstream text;
  for (int p = 0; p < n; ++p) {
    text << "processor\t: " << p << "\ncore id\t\t: " << p << "\n";
    for (int l = 2; l < lines_each; ++l) text << "flags\t\t: fpu\n";
  }
  return text.str();
}

TEST_F(Survey, StopsAfter12800LinesAndKeepsMaxcpuWithinTheRecords) {
  // 250 processors of 60 lines: the line "processor : 213" is line 12781.
  const std::string longer = scratch_file("cpuinfo_long", processors(250, 60));
  EXPECT_EQ(survey_processors(longer.c_str()), 214);
  EXPECT_EQ(zykcpu.processors, 214);
  // More processors than records: all are counted, MAXCPU stays at 256.
  const std::string many = scratch_file("cpuinfo_many", processors(300, 2));
  // This text has only 600 lines, so the line limit plays no part and the bound on the records is
  // tested alone.
  EXPECT_EQ(survey_processors(many.c_str()), 256);
  EXPECT_EQ(zykcpu.processors, 300);
}

TEST_F(Survey, OfThisMachineCountsItsProcessors) {
  host_paths.cpuinfo = "/proc/cpuinfo";
  zyk__cpuhw_();
  std::ifstream in("/proc/cpuinfo");
  int listed = 0;
  // rfind with position 0 matches only at the start of the line, so the word inside another line
  // is not counted.
  for (std::string line; std::getline(in, line);) listed += line.rfind("processor", 0) == 0;
  EXPECT_EQ(zykcpu.processors, listed);
  EXPECT_GE(ipar(P::MAXCPU), 1);
  // MAXCPU may be below the number listed, because hyperthreads that follow the cores are left out
  // of it.
  EXPECT_LE(ipar(P::MAXCPU), listed);
  EXPECT_GE(zykcpu.sockets, 1);
  EXPECT_NE(zykcpu.model_name[0], '\0');
}

TEST_F(Survey, UnreadableFileIsErrorSix) {
  host_paths.cpuinfo = "/nonexistent/cpuinfo";
  // With IERROR at 1 the call records the error and returns, so the test can look at the state
  // afterwards. With 0, set further down, the same error ends the process.
  ipar(P::IERROR) = 1;
  ipar(P::MAXCPU) = 3;
  const std::string out = captured([] { zyk__cpuhw_(); });
  EXPECT_EQ(out,
            "zyk__cpuhw: 0 = fopen(/nonexistent/cpuinfo,\"r\")\n"
            "zyk__cpuhw: Could not open /nonexistent/cpuinfo\n");
  EXPECT_EQ(ipar(P::NERROR), err::OPEN);
  // The name is compared over exactly its 20 characters, so the check does not depend on a
  // terminating zero in the block.
  EXPECT_EQ(std::string(dch_at(dch::FILENAME), 20), "/nonexistent/cpuinfo");
  // The 3 set above is still there: a failed open leaves MAXCPU alone.
  EXPECT_EQ(ipar(P::MAXCPU), 3);
  ipar(P::IERROR) = 0;
  // EXPECT_EXIT runs the call in a child process, so the exit does not end the test program.
  // Either of the two message forms is accepted.
  EXPECT_EXIT(zyk__cpuhw_(), failed, "ZYK error 6|ZYK_ERR_OPEN");
}

class FamilyReport : public zyk_test::HostState {};

TEST_F(FamilyReport, ListsEachProcessorOnlyWhenTheyDiffer) {
  const std::string mixed = data("cpuinfo_mixed.txt");
  host_paths.cpuinfo = mixed.c_str();
  // Argument 1 prints nothing for a file that can be read, while an unreadable one is still
  // reported, as the last check shows. Argument 0 prints the report.
  EXPECT_EQ(captured([] { zyk__pinfo(1); }), "");
  EXPECT_EQ(captured([] { zyk__pinfo(0); }),
            " Information for Processor Core.........=0\n"
            "    Family..............................=6\n"
            "    Cores per processor.................=2\n"
            "    Model NAME..........................=Big Core\n"
            " Information for Processor Core.........=1\n"
            "    Family..............................=7\n"
            "    Cores per processor.................=4\n"
            "    Model NAME..........................=Little Core\n"
            " Family.................................=6\n"
            " Cores per processor....................=4\n");
  const std::string uniform = data("cpuinfo_ht_after.txt");
  host_paths.cpuinfo = uniform.c_str();
  // All processors agree here, so the blocks for single processors are gone and only the two
  // closing lines remain.
  EXPECT_EQ(captured([] { zyk__pinfo(0); }),
            " Family.................................=6\n"
            " Cores per processor....................=16\n");
  host_paths.cpuinfo = "/nonexistent/cpuinfo";
  EXPECT_EQ(captured([] { zyk__pinfo(1); }),
            "zyk__pinfo: fp=0 = fopen(/nonexistent/cpuinfo,r)\n"
            "zyk__pinfo: Could not open /nonexistent/cpuinfo.\n"
            "             No processor information provided.\n");
}

class Memory : public zyk_test::HostState {};

TEST_F(Memory, MemTotalInBytesOrMinusOne) {
  // MemFree stands first, so the reader has to look for the label and cannot just take the first
  // number.
  const std::string meminfo = scratch_file("meminfo", "MemFree:  100 kB\nMemTotal:       1000001 kB\n");
  host_paths.meminfo = meminfo.c_str();
  EXPECT_EQ(zyk__minfo(), 1000001LL * 1024);
  const std::string without = scratch_file("meminfo_without", "MemFree:  100 kB\n");
  host_paths.meminfo = without.c_str();
  EXPECT_EQ(zyk__minfo(), -1);
  host_paths.meminfo = "/nonexistent/meminfo";
  // The inner check runs while the output is captured, so one call gives both the -1 and the two
  // message lines.
  EXPECT_EQ(captured([] { EXPECT_EQ(zyk__minfo(), -1); }),
            "zyk__minfo: fp=0 = fopen(/nonexistent/meminfo,r)\n"
            "zyk__minfo: Could not open /nonexistent/meminfo.\n");
}

// The default stack size of a thread depends on the limits of the system, so the tests ask for it
// at run time instead of using a fixed number.
size_t default_stack() {
  pthread_attr_t attr;
  size_t size = 0;
  pthread_attr_init(&attr);
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  return size;
}

// Sets the parameters that zyk__getcon_ starts from. MALIGN is one page in 8-byte words, 512 for a
// page of 4096 bytes. A test that wants another value must set it after this call, or it is
// overwritten.
void start_values() {
  const int64_t page = sysconf(_SC_PAGESIZE);
  ipar(P::IPGSIZ) = page;
  ipar(P::MALIGN) = page / 8;
  ipar(P::LSTACK) = 2097152;
  ipar(P::MDHOW) = 1;
  ipar(P::IPFN1) = 0;
}

class Configuration : public zyk_test::HostState {};

TEST_F(Configuration, SettingModeDerivesTheMemoryAndStackDefaults) {
  start_values();
  // 1000001 kB: MDHW = 128000128 words, MAXMD = 64000064 rounded up to 512.
  const std::string meminfo = scratch_file("meminfo", "MemTotal:       1000001 kB\n");
  host_paths.meminfo = meminfo.c_str();
  const int64_t set = 1;
  // Any non-zero argument used here selects the setting mode, which prints nothing as long as no
  // limit cuts the memory.
  EXPECT_EQ(captured([&] { zyk__getcon_(&set); }), "");
  EXPECT_EQ(ipar(P::NCPUHW), get_nprocs());
  EXPECT_EQ(ipar(P::MDHW), 128000128);
  // 64000064 / 512 is a little over 125000, so it is rounded up to 125001 * 512 = 64000512. The
  // number holds only for pages of 4096 bytes.
  EXPECT_EQ(ipar(P::MAXMD), 64000512);
  // LSTACK is only ever raised here: the 2097152 from start_values() stays unless the default
  // thread stack is larger.
  EXPECT_EQ(ipar(P::LSTACK), std::max<int64_t>(2097152, int64_t(default_stack())));
  EXPECT_EQ(zykdr8_[dr8::CLK_TCK], double(sysconf(_SC_CLK_TCK)));
}

TEST_F(Configuration, WithoutMeminfoMemoryIsPagesTimesPageSize) {
  start_values();
  host_paths.meminfo = "/nonexistent/meminfo";
  const int64_t set = 1;
  // The output is captured and dropped, because this test looks only at the values.
  captured([&] { zyk__getcon_(&set); });
  const int64_t memory = int64_t(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
  EXPECT_EQ(ipar(P::MDHW), memory / 8);
  const int64_t align = ipar(P::MALIGN);
  // memory / 16 is half the memory in 8-byte words. Adding align - 1 before the division rounds up
  // to a multiple: with align 512, 1000 becomes 1511 / 512 = 2, then 1024.
  EXPECT_EQ(ipar(P::MAXMD), (memory / 16 + align - 1) / align * align);
}

TEST_F(Configuration, SharedMemoryPoolIsCutToTheSystemLimit) {
  start_values();
  // Has to come after start_values(), which sets MDHOW to 1. With 2 the shared memory limits
  // apply.
  ipar(P::MDHOW) = 2;
  const std::string meminfo = scratch_file("meminfo", "MemTotal:       1000000 kB\n");
  const std::string shmmni = scratch_file("shmmni", "4096\n"), shmmax = scratch_file("shmmax", "8388608\n");
  // 1000 pages of 4096 bytes are 4096000 bytes, or 512000 words of 8 bytes. Half of MemTotal is
  // 64000000 words, so this limit is the one that decides.
  const std::string shmall = scratch_file("shmall", "1000\n");  // 1000 pages: 512000 words
  host_paths.meminfo = meminfo.c_str();
  host_paths.shmmni = shmmni.c_str();
  host_paths.shmmax = shmmax.c_str();
  host_paths.shmall = shmall.c_str();
  const int64_t set = 1;
  EXPECT_EQ(captured([&] { zyk__getcon_(&set); }),
            " MAXMD based on MEMPCT of memory.(words)=64000000\n"
            " Reduced by Max. Shared. Mem. to.(words)=512000\n");
  EXPECT_EQ(ipar(P::MAXMD), 512000);
  // The largest segment is kept in words: 8388608 bytes become 1048576.
  EXPECT_EQ(ipar(P::IPFN1), 8388608 / 8);
  // The report mode says the same and cuts MAXMD once more.
  ipar(P::MAXMD) = 600000;
  // MAXMD was put above the limit again so that the report has something to cut. The Mbytes are
  // truncated: 4096000 / 1048576 is about 3.9 and prints as 3.
  const int64_t report = 0;
  const std::string out = captured([&] { zyk__getcon_(&report); });
  EXPECT_NE(out.find(" Maximum shared segments................=4096\n"
                     " Maximum segment size...........(Mbytes)=8\n"
                     " Maximum total shared memory....(Mbytes)=3\n"
                     "\n    Shared memory size less than MAXMD.\n"
                     "    MAXMD reduced to.........(R*8 words)=512000\n\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(ipar(P::MAXMD), 512000);
}

TEST_F(Configuration, ReportDescribesTheSystemAndTheBlas) {
  start_values();
  host_paths.meminfo = "/proc/meminfo";
  ipar(P::IPRDBG) = 0x400;
  const int64_t report = 0;
  const std::string out = captured([&] { zyk__getcon_(&report); });
  char line[128];
  std::snprintf(line, sizeof line, "\n ABOUT THIS SYSTEM\n Number of processors configured........=%d\n",
                get_nprocs_conf());
  // The header must be the very start of the output, while the later lines are only looked for
  // somewhere in it.
  EXPECT_EQ(out.rfind(line, 0), 0u) << out;
  std::snprintf(line, sizeof line, " Page size.......................(bytes)=%ld\n", sysconf(_SC_PAGESIZE));
  EXPECT_NE(out.find(line), std::string::npos);
  EXPECT_NE(
      out.find(" Memory Total...................(Mbytes)=" + std::to_string(zyk__minfo() / 1048576) + "\n"),
      std::string::npos);
  const BlasRecord blas = blas_record();
  // ASSERT leaves the test here, since the checks below mean nothing without a record.
  ASSERT_TRUE(blas.found) << "the library is linked with OpenBLAS";
  EXPECT_GT(blas.major + blas.minor + blas.patch, 0);
  // The expected lines are built from blas_record() itself, so the test follows the installed
  // library and checks only that the report passes the values on.
  EXPECT_NE(out.find(" Processor Model........................=" + blas.processor + "\n"), std::string::npos);
  std::snprintf(line, sizeof line, " MKL Version............................=%d.%d.%d\n", blas.major,
                blas.minor, blas.patch);
  EXPECT_NE(out.find(line), std::string::npos);
  EXPECT_NE(
      out.find(" MKL Status.............................=" + blas.status + " built " + blas.build + "\n"),
      std::string::npos);
}

class StartupLines : public zyk_test::HostState {};

TEST_F(StartupLines, MachineHostAndWorkingDirectory) {
  start_values();
  // A value other than the expected 1, so the check below proves that zyk__uname_ writes it. The
  // test expects an x86_64 Linux machine.
  ipar(P::ITPCPU) = 7;
  const std::string machine = captured([] { zyk__uname_(); });
  EXPECT_EQ(machine.rfind(" Run on a...............................=x86_64\n", 0), 0u);
  EXPECT_EQ(ipar(P::ITPCPU), 1);
  EXPECT_NE(machine.find(" ABOUT THIS SYSTEM\n"), std::string::npos);
  EXPECT_NE(machine.find(" Operating under........................=Linux\n"), std::string::npos);

  // One byte more than gethostname may fill, all zero at first, so the name is terminated even
  // when it is cut at 64 characters.
  char host[65] = {};
  gethostname(host, 64);
  EXPECT_EQ(captured([] { zyk__gethostname_(); }),
            std::string(" Network node name......................=") + host + "\n");

  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(captured([] { zyk__prtcwd_(); }),
            std::string("\n Current working directory..............=") + cwd + "\n");
  // Four bytes hold a path of at most three characters, so the test relies on a longer working
  // directory. After the failure the buffer must hold an empty string, not leftover bytes.
  char small[4];
  EXPECT_EQ(captured([&] { zyk__getcwd(small, sizeof small); }),
            "zyk__getcwd: Error getting current working directory\n");
  EXPECT_EQ(small[0], '\0');
}

class EndOfRun : public zyk_test::HostState {};

TEST_F(EndOfRun, UsageBlockAndRelease) {
  // 1048576 words of 8 bytes are 8388608 bytes, which the report shows as 8192 Kbytes.
  zykdat_[dat::MAXMD_RUN] = 1048576;
  const std::string out = captured([] { zyk__rusage_(); });
  EXPECT_EQ(out.rfind("\n Usage statistics:\n User mode time...................(Sec.)=", 0), 0u);
  EXPECT_NE(out.find(" Maximum ZYK memory.............(Kbytes)=8192\n"), std::string::npos);
  EXPECT_NE(out.find(" Number of file system writes...........="), std::string::npos);
  EXPECT_EQ(system_status(), 0);

  // The three numbers are fixed and do not follow the clock, so this check must change together
  // with zyk__mdate_.
  int64_t date[3];
  zyk__mdate_(date);
  EXPECT_EQ(date[0], 5);
  EXPECT_EQ(date[1], 12);
  EXPECT_EQ(date[2], 2025);
  // Starts at -1 so that the 0 expected without CUDA is seen to be written.
  int32_t version = -1;
  char glibc[16];
  zyk__rtver_(&version, glibc);
#if ZYK_HAVE_CUDA
  EXPECT_EQ(version, ZYK_CUDART_BUILD_VERSION);
#else
  EXPECT_EQ(version, 0);
#endif
  EXPECT_EQ(std::string(glibc).rfind("2.", 0), 0u);
}

}  // namespace
