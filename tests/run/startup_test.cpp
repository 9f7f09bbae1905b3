// Start-up of the library by a calling program, the end of the run, and the
// registration of the application's name that decides the dashboard.
#include <unistd.h>

#include <cstring>

#include "exec/calls/stack.hpp"
#include "exec/memory/memory_report.hpp"
#include "exec/errors/syslog.hpp"
#include "startup_fixture.hpp"
#include "tests/exec/child.hpp"
#include "zyknamc.hpp"

namespace zyk::test {
namespace {

using Names = std::vector<std::string>;

TEST(StartUp, StatesStepsAndLinesOfANormalStart) {
  ASSERT_EQ(startup_state(), 0);
  const std::string out = start();
  // INIZYK 0 -> 1 (tables being made) -> 2 (tables made) -> 5 (resources started).
  EXPECT_EQ(inizyk_at("cpuhw"), 1);
  EXPECT_EQ(inizyk_at("inicom"), 1);
  EXPECT_EQ(inizyk_at("gethostname"), 2);
  EXPECT_EQ(inizyk_at("update"), 2);
  EXPECT_EQ(inizyk_at("prtcwd"), 5);
  EXPECT_EQ(startup_state(), 5);
  EXPECT_EQ(order_of({"cpuhw", "numa_tpini", "inicom", "gethostname", "uname", "sigini", "semini", "update", "cpuini",
                      "memini", "prtcwd", "fsinfo"}),
            (Names{"cpuhw", "numa_tpini", "inicom", "gethostname", "uname", "sigini", "semini", "update", "cpuini",
                   "memini", "prtcwd", "fsinfo"}));
  EXPECT_EQ(first_arg("update"), 0x10);
  EXPECT_EQ(first_arg("fsinfo"), 1);
  EXPECT_FALSE(called("ioini")) << "the I/O threads start with the first file";
  EXPECT_FALSE(called("getgpu")) << "no GPU software here";

  // The real host: all its processors, half its memory, one NUMA node.
  const int64_t maxcpu = ipar(P::MAXCPU), maxmd = ipar(P::MAXMD);
  EXPECT_GE(maxcpu, 1);
  EXPECT_EQ(zykdat_[dat::CHCPUS], maxcpu - 1);
  EXPECT_EQ(zykdat_[dat::NUMA_LIB], 1);
  EXPECT_NE(out.find("\n Collecting hardware information\n"), std::string::npos);
  EXPECT_TRUE(has_line(out, " Default MAXCPU parameter\\.{15}=" + number(maxcpu, 4)));
  EXPECT_TRUE(has_line(out, " Memory for ZYK\\.{15}\\(R8 words\\)=" + number(maxmd, 4)));
  EXPECT_TRUE(has_line(out, " Memory for ZYK\\.{17}\\(Mbytes\\)=" + number(maxmd / 131072, 4)));
  EXPECT_TRUE(has_line(out, " System Services for Memory Allocation\\.\\.=MALLOC"));
  EXPECT_LT(out.find(" Default MAXCPU"), out.find(" Memory for ZYK")) << "CPU workers start first";
  EXPECT_EQ(zykdat_[dat::MAXMD_LASTSTART], maxmd);

  // The start-up routine was called once, and is off the stack.
  EXPECT_EQ(zykdat_[dat::CALLS_PARENT + rid::ZYKINI], 1);
  EXPECT_EQ(zykdat_[dat::NENTRY], 0);
  // The values at the end of start-up and the resources' values in use.
  EXPECT_EQ(words(i8::END_OF_STARTUP, i8::END_OF_STARTUP + kNumIntParams - 1),
            words(i8::PARAMS, i8::PARAMS + kNumIntParams - 1));
  for (int k = 1; k <= kNumResourceParams; ++k) EXPECT_EQ(in_use(k), ipar(k)) << "parameter " << k;
  EXPECT_EQ(zykdat_[dat::UPDATE], 0);
  zykend_();
}

TEST(StartUp, ASecondStartOnlyCounts) {
  start();
  const auto before = words(i8::PARAMS, i8::IN_USE + kNumResourceParams - 1);
  const int64_t threads = zykdat_[dat::CHCPUS];
  const int64_t iopt = 0, libflg = 4;
  const std::string out = printed([&] {
    calls().clear();
    zyk__zykini_(&iopt, &libflg);
  });
  EXPECT_EQ(out, "");
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(zykdat_[dat::CALLS_PARENT + rid::ZYKINI], 2);
  EXPECT_EQ(words(i8::PARAMS, i8::IN_USE + kNumResourceParams - 1), before);
  EXPECT_EQ(zykdat_[dat::CHCPUS], threads);

  ipar(P::LOGTIM) = 0;  // and not even counted without call accounting
  zyk__zykini_(&iopt, &libflg);
  EXPECT_EQ(zykdat_[dat::CALLS_PARENT + rid::ZYKINI], 2);
  ipar(P::LOGTIM) = 11;
  zykend_();
}

// A run started again after its end starts as the first one did: nothing
// of the ended run takes it for a second start.
TEST(StartUp, ARunStartedAgainAfterItsEndStartsAfresh) {
  const std::string first = start();
  end();
  const std::string again = start();
  EXPECT_EQ(again.find("CAUTION"), std::string::npos) << again;
  EXPECT_EQ(order_of({"cpuhw", "numa_tpini", "inicom", "cpuini", "memini"}),
            (Names{"cpuhw", "numa_tpini", "inicom", "cpuini", "memini"}));
  EXPECT_EQ(zykdat_[dat::CALLS_PARENT + rid::ZYKINI], 1);
  EXPECT_EQ(startup_state(), 5);
  zykend_();
}

TEST(StartUp, RestrictedStartHasNoBannerAndNoReports) {
  // The banner of an earlier run in this process is kept by a restricted
  // start: blank it to see that this start writes none.
  std::memset(chr_at(chr::BANNER), ' ', chr::BANNER_LEN);
  const std::string out = start(2);
  EXPECT_EQ(startup_state(), 6);
  EXPECT_EQ(ipar(P::NOOPEN), 1);
  EXPECT_EQ(std::string(chr_at(chr::BANNER), chr::BANNER_LEN).find("ZYK VERSION"), std::string::npos);
  for (const char* skipped : {"uname", "prtgpu", "prtcwd", "fsinfo"}) EXPECT_FALSE(called(skipped)) << skipped;
  // The pool and the CPU workers are started all the same.
  EXPECT_EQ(order_of({"update", "cpuini", "memini"}), (Names{"update", "cpuini", "memini"}));
  EXPECT_EQ(inizyk_at("prtcwd"), -1);
  // Id 66 was neither pushed nor popped: the tables left it at depth 1.
  EXPECT_EQ(zykdat_[dat::NENTRY], 1);
  EXPECT_EQ(zykdat_[dat::STACK + 1], rid::ZYKINI);

  const std::string ended = end();
  EXPECT_EQ(order_of({"update", "memend", "cpuend", "semend"}), (Names{"update", "memend", "cpuend", "semend"}));
  for (const char* skipped : {"prtsiz", "prtsub", "prtfil", "rusage", "comdet"})
    EXPECT_FALSE(called(skipped)) << skipped;
  EXPECT_EQ(ended.find(" Date = "), std::string::npos);
  EXPECT_EQ(startup_state(), 0);
}

// The routine stack sits below the reports: the start-up gives it the usage
// summary that its stops print after the stack.
TEST(StartUp, AStopOfTheRoutineStackPrintsTheUsageSummary) {
  const ChildResult r = run_in_child([] {
    start();
    const int64_t invalid = 0;
    zyk__push_(&invalid);
  });
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, " STOP: ZYK__PUSH: BAD VALUE FOR IENTRY\n");
  const size_t stack_at = r.out.find(" ZYK subroutine stack");
  const size_t summary_at = r.out.find("\n  S U M M A R Y     O F     Z Y K     S U B R O U T I N E S");
  ASSERT_NE(summary_at, std::string::npos) << r.out;
  EXPECT_LT(stack_at, summary_at) << r.out;
}

TEST(RunEnd, StopsInOrderAndClearsTheParameters) {
  start();
  ipar(P::IPRERR) |= 16 | 8;  // the end record goes to the system log, which is then dumped
  static std::vector<std::string> log;
  system_log_sink = [](const char* line) { log.push_back(line); };
  void* held = zyk__malloc_(64, "held by the test");
  const auto at_startup = words(i8::END_OF_STARTUP, i8::END_OF_STARTUP + kNumIntParams - 1);
  const int64_t maxcpu = ipar(P::MAXCPU);

  const std::string out = end();
  const Names order{"prtsem", "update", "ioend",  "numa_tpend", "memend", "cpuend",
                    "semend", "prtsiz", "prtsub", "prtfil",     "rusage", "comdet"};
  EXPECT_EQ(order_of(order), order);
  EXPECT_EQ(call_names().back(), "prtmal") << "the allocations still held are listed last";
  EXPECT_EQ(first_arg("update"), 0x20);
  EXPECT_EQ(first_arg("prtsub"), 1);
  EXPECT_EQ(words(i8::PARAMS, i8::END_OF_STARTUP - 1), std::vector<int64_t>(kNumIntParams, 0));
  EXPECT_EQ(words(i8::END_OF_STARTUP, i8::END_OF_STARTUP + kNumIntParams - 1), at_startup);
  EXPECT_EQ(in_use(P::MAXCPU), maxcpu) << "the stop does not touch the values in use";
  EXPECT_EQ(zykdat_[dat::CHCPUS], 0);
  EXPECT_EQ(zykdat_[dat::MDSIZE], 0) << "the pool is returned";
  EXPECT_EQ(zykdat_[dat::INISEM], 0) << "the semaphores are removed";
  EXPECT_EQ(zykdat_[dat::UPDATE], 0);

  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "ZYK:PID=" + std::to_string(getpid()) + ":PPID=" + std::to_string(getppid()) + " Ending");
  const std::regex date_line(
      "\n Date = [ 1-3][0-9]-(JAN|FEB|MAR|APR|MAY|JUN|JUL|AUG|SEP|OCT|NOV|DEC)-[0-9]{4}       "
      "Time = [ 12][0-9]:[ 0-5][0-9]:[ 0-5][0-9]\n$");
  EXPECT_TRUE(std::regex_search(out, date_line)) << out;
  EXPECT_LT(out.find("\n MALLOCed memory still exists.\n"), out.find(" Date = "));
  // The reports of the end: problem size, usage summary, files, in that order.
  const size_t size_at = out.find("\n Maximum Problem Size Parameters\n");
  const size_t summary_at = out.find("\n  S U M M A R Y     O F     Z Y K     S U B R O U T I N E S");
  const size_t files_at = out.find("\n S T A T U S     O F     O P E N     F I L E S\n");
  EXPECT_LT(size_at, summary_at) << out;
  EXPECT_LT(summary_at, files_at) << out;
  EXPECT_LT(files_at, out.find(" Date = ")) << out;
  EXPECT_NE(out.find("\n *ZYKEND        1      0"), std::string::npos) << "the end call is counted and current";
  if (access(kSystemLogFile, R_OK) != 0) {  // a log this machine lacks is reported; the end goes on
    EXPECT_LT(out.find("zyk__syslog: Could not open the system log file /var/log/messages.\n"), out.find(" Date = "));
  }
  zyk__free_(held);

  // An end when nothing is started finds nothing to do.
  EXPECT_EQ(end(), "");
  EXPECT_TRUE(calls().empty());
}

TEST(RunEnd, AfterAnErrorWithOneCpuThreadOnlyTheProblemSizeAndTheDate) {
  start();
  int64_t one = 1;
  zykist_("MAXCPU", &one, 6);
  ASSERT_EQ(zykdat_[dat::CHCPUS], 0);
  ipar(P::NERROR) = err::NOWORK;
  calls().clear();
  const std::string out = printed(zyk__zykend_);
  EXPECT_TRUE(called("prtsiz"));
  for (const char* skipped : {"prtsub", "prtfil", "rusage"}) EXPECT_FALSE(called(skipped)) << skipped;
  EXPECT_NE(out.find(" Date = "), std::string::npos);
  EXPECT_NE(out.find("\n Maximum Problem Size Parameters\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("S U M M A R Y"), std::string::npos) << out;
  EXPECT_EQ(startup_state(), 0);
}

// An error that a call returned (IERROR set) leaves NERROR behind: the
// program's own end of the run still returns to it, workers and all.
TEST(RunEnd, AReturnedErrorDoesNotEndTheProcess) {
  start();
  ASSERT_GE(ipar(P::MAXCPU), 2);
  ipar(P::IERROR) = 1;
  ipar(P::NERROR) = err::NOWORK;
  end();
  EXPECT_EQ(startup_state(), 0);
  EXPECT_EQ(zykdat_[dat::CHCPUS], 0);
}

TEST(Registration, TheDemonstrationProgramTurnsTheDashboardOn) {
  zyk__zykkvc_("GridRanger", 0);
  start();
  EXPECT_EQ(zyki8_[i8::REGISTRATION], 2);
  EXPECT_EQ(ipar(P::IWATCH), 99);
  EXPECT_EQ(zyki8_[i8::DEFAULTS - 1 + P::IWATCH], 99) << "start-up's own setting is a default";
  EXPECT_TRUE(called("htmlini"));
  zykend_();

  // The next run registers again: the initialiser's name, no dashboard.
  start();
  EXPECT_EQ(zyki8_[i8::REGISTRATION], 1);
  EXPECT_EQ(std::string(chr_at(chr::ANAME)), "ZYKlib");
  EXPECT_EQ(zykdat_[dat::ANAME_LEN], 6);
  EXPECT_EQ(ipar(P::IWATCH), 0);
  EXPECT_FALSE(called("htmlini"));
  zykend_();
}

TEST(Registration, AnyOtherNameLeavesTheDashboardOff) {
  zyk__zykkvc_("Structures", 10);
  zyk__zykkvc_("Second", 6);  // no effect within the run
  start();
  EXPECT_EQ(zyki8_[i8::REGISTRATION], 1);
  EXPECT_EQ(std::string(chr_at(chr::ANAME)), "Structures");
  EXPECT_EQ(ipar(P::IWATCH), 0);
  EXPECT_EQ(zyki8_[i8::DEFAULTS - 1 + P::IWATCH], 0);
  zykend_();
}

}  // namespace
}  // namespace zyk::test
