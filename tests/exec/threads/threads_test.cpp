// CPU worker threads: start and stop with their messages, node numbers,
// limits, partial stops, restarts after spin mode, the end after a fatal
// error and the emergency stop.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>

#include <set>
#include <string>
#include <thread>

#include "exec/threads/dispatch.hpp"
#include "exec/errors/error.hpp"
#include "exec/threads/progress.hpp"
#include "exec/threads/sem.hpp"
#include "exec/threads/threads.hpp"
#include "tests/exec/exec_fixture.hpp"
#include "zykdef.hpp"

using namespace zyk;
using namespace zyk_test;

namespace {

int64_t cpupid(int64_t k) { return zykdat_[dat::CPUPID + k]; }

// A task that stores the node and kind its thread sees.
void where_am_i(int64_t* node, int64_t* kind) {
  for (int i = 0; i < 3; ++i) *node = zyk__mynode_();  // the same answer every time
  *kind = thread_type();
}

// Posts where_am_i to workers 1..COUNT through the kernel path and collects.
void ask_nodes(int64_t count) {
  const int64_t two = 2;
  for (int64_t w = 1; w <= count; ++w) {
    const int64_t task = w + 1;
    zykargs_[2 * w] = zykargs_[2 * w + 1] = -99;
    zyk__par_(&task, &two, reinterpret_cast<zyk_task_t>(where_am_i), &zykargs_[2 * w], &zykargs_[2 * w + 1]);
  }
  zyk__run_();
  zyk__sync_();
}

void expect_semaphores_drained(int slots) {
  for (int i = 0; i < slots; ++i) {
    EXPECT_EQ(ZYKSEM.sem_cp_in[i].value, 0) << "run semaphore " << i;
    EXPECT_EQ(ZYKSEM.sem_cp_out[i].value, 0) << "done semaphore " << i;
  }
}

class CpuWorkers : public Started {};

TEST_F(CpuWorkers, StartAndStopWithTheirMessages) {
  start_tables();
  EXPECT_EQ(start_workers(4),
            "\n Starting CPU threads.\n"
            "    CPU thread 0 is starting.\n"
            "    CPU thread 1 is starting.\n"
            "    CPU thread 2 is starting.\n");
  EXPECT_EQ(zykdat_[dat::CHCPUS], 3);
  EXPECT_EQ(ipar(P::MAXCPU), 4);
  EXPECT_EQ(cpupid(1), getpid());
  std::set<int64_t> tids;
  for (int n = 1; n <= 3; ++n) tids.insert(cpupid(n + 1));
  EXPECT_EQ(tids.size(), 3u);
  EXPECT_GT(*tids.begin(), 0);

  EXPECT_EQ(stop_workers(),
            "\n Ending 3 CPU threads.\n"
            "    CPU thread 1 is ending.\n"
            "    CPU thread 2 is ending.\n"
            "    CPU thread 3 is ending.\n"
            "    CPU thread 1 ended.\n"
            "    CPU thread 2 ended.\n"
            "    CPU thread 3 ended.\n"
            " CPU threads ended.\n");
  EXPECT_EQ(zykdat_[dat::CHCPUS], 0);
  EXPECT_EQ(ipar(P::MAXCPU), 1);
  for (int n = 1; n <= 3; ++n) EXPECT_LT(cpupid(n + 1), 0) << "worker " << n;
  expect_semaphores_drained(4);
}

TEST_F(CpuWorkers, EachWorkerKnowsItsNode) {
  start(6);
  EXPECT_EQ(zyk__mynode_(), 0);
  ask_nodes(5);
  for (int64_t w = 1; w <= 5; ++w) {
    EXPECT_EQ(zykargs_[2 * w], w);
    EXPECT_EQ(zykargs_[2 * w + 1], kCpuKind);
  }
  // Before start-up has finished every thread is node 0.
  set_startup_state(2);
  ask_nodes(5);
  for (int64_t w = 1; w <= 5; ++w) EXPECT_EQ(zykargs_[2 * w], 0);
  set_startup_state(5);
}

// NUMAFX 4 starts each worker on its own core; the parent, bound again by
// no rule of its own here, keeps the cores it had rather than the last
// worker's, so that it never shares that core while another stays idle.
TEST_F(CpuWorkers, WorkersOnTheirOwnCoresLeaveTheParentItsCores) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  if (CPU_COUNT(&before) < 3 || !CPU_ISSET(1, &before) || !CPU_ISSET(2, &before))
    GTEST_SKIP() << "needs cores 1 and 2 and one more";
  start_tables();
  ipar(P::NUMAFX) = 4;
  start_workers(3);
  cpu_set_t after;
  ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
  EXPECT_TRUE(CPU_EQUAL(&before, &after)) << "the parent is left on " << CPU_COUNT(&after) << " core(s)";
  for (int64_t n = 1; n <= 2; ++n) {
    cpu_set_t worker;
    ASSERT_EQ(sched_getaffinity(pid_t(cpupid(n + 1)), sizeof worker, &worker), 0);
    EXPECT_EQ(CPU_COUNT(&worker), 1) << "worker " << n;
    EXPECT_TRUE(CPU_ISSET(int(n), &worker)) << "worker " << n;
  }
  stop_workers();
  ipar(P::NUMAFX) = 0;
}

TEST_F(CpuWorkers, OneCpuStartsNothing) {
  start_tables();
  EXPECT_EQ(start_workers(1), "");
  EXPECT_EQ(zykdat_[dat::CHCPUS], 0);
  EXPECT_EQ(stop_workers(), " CPU threads ended.\n");
}

TEST_F(CpuWorkers, AtMost255WorkersStart) {
  start_tables();
  start_workers(256);
  EXPECT_EQ(zykdat_[dat::CHCPUS], 255);
  EXPECT_EQ(ipar(P::MAXCPU), 256);
  ask_nodes(255);
  EXPECT_EQ(zykargs_[2 * 255], 255);

  const int64_t one = 1, kind = kCpuKind;
  testing::internal::CaptureStdout();
  zyk__fork_(&one, &kind);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "*** WARNING: Attempt to set MAXCPU to   2\n"
            "             Maximum value permitted is 256\n"
            "             MAXCPU not changed!\n");
  EXPECT_EQ(zykdat_[dat::CHCPUS], 255);
  EXPECT_EQ(ipar(P::MAXCPU), 256);
}

TEST_F(CpuWorkers, StoppingTheTopWorkersKeepsTheOthers) {
  start(6);
  const int64_t two = 2, kind = kCpuKind;
  testing::internal::CaptureStdout();
  zyk__kill_(&two, &kind);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "    CPU thread 4 is ending.\n"
            "    CPU thread 5 is ending.\n"
            "    CPU thread 4 ended.\n"
            "    CPU thread 5 ended.\n");
  EXPECT_EQ(zykdat_[dat::CHCPUS], 3);
  EXPECT_EQ(ipar(P::MAXCPU), 4);
  for (int n = 1; n <= 3; ++n) EXPECT_GT(cpupid(n + 1), 0);
  for (int n = 4; n <= 5; ++n) EXPECT_LT(cpupid(n + 1), 0);
  ask_nodes(3);
  for (int64_t w = 1; w <= 3; ++w) EXPECT_EQ(zykargs_[2 * w], w);

  // A new generation takes the freed slots with a clean handshake.
  EXPECT_EQ(start_workers(4),
            "\n Starting CPU threads.\n"
            "    CPU thread 3 is starting.\n"
            "    CPU thread 4 is starting.\n"
            "    CPU thread 5 is starting.\n");
  EXPECT_EQ(zykdat_[dat::CHCPUS], 6);
  ask_nodes(6);
  for (int64_t w = 1; w <= 6; ++w) EXPECT_EQ(zykargs_[2 * w], w);
}

// A stop while the workers spin leaves no unit on a done semaphore and spin
// mode off, so that the next generation starts and works in both modes.
TEST_F(CpuWorkers, StopInSpinModeLeavesCleanSlots) {
  start(5, 1);
  zykpin_();
  ask_nodes(4);
  ASSERT_EQ(zykdat_[dat::SPINNING], 1);
  stop_workers();
  EXPECT_EQ(zykdat_[dat::SPINNING], 0);
  expect_semaphores_drained(5);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ZYKCPUCMD[i].done, 0);

  start_workers(5, 1);
  EXPECT_EQ(zykdat_[dat::CHCPUS], 4);
  ask_nodes(4);
  for (int64_t w = 1; w <= 4; ++w) EXPECT_EQ(zykargs_[2 * w], w);
  zykpin_();
  ask_nodes(4);
  for (int64_t w = 1; w <= 4; ++w) EXPECT_EQ(zykargs_[2 * w], w);
}

TEST_F(CpuWorkers, AttributeTraceAndProcessScope) {
  start_tables();
  ipar(P::IPRDBG) = 2;
  ipar(P::ISCOPE) = 0;  // process scope: where unsupported the threads keep system scope
  const std::string out = start_workers(2);
  shared_word(ipar(P::IPRDBG)).store(0);  // the worker reads it
  EXPECT_EQ(zykdat_[dat::CHCPUS], 1);
  for (const char* line : {"zyk__fork: 0 = pthread_attr_init(", "zyk__fork: 0 = pthread_attr_setstacksize(",
                           "zyk__fork: 0 = pthread_attr_getscope (", "PTHREAD_SCOPE_PROCESS)\n",
                           "zyk__fork: 0 = pthread_attr_getdetachstate (",
                           "zyk__fork: 0 = pthread_attr_setinheritsched (", ", PTHREAD_EXPLICIT_SCHED)\n",
                           "zyk__fork:\n 0 = pthread_create(", ",zyk__cpu,0)\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line;
  ask_nodes(1);
  EXPECT_EQ(zykargs_[2], 1);
}

TEST(CpuWorkersEnd, OneCpuAfterAnErrorReturns) {
  start_tables();
  start_workers(1);
  ipar(P::NERROR) = err::CREATE;
  EXPECT_EQ(stop_workers(), " CPU threads ended.\n");
  zyk__semend_();
}

// The orderly end of a fatal error stops the workers and then the process.
TEST(CpuWorkersDeathTest, EndAfterAFatalErrorEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        merge_stdout();
        start_tables();
        start_workers(3);
        ipar(P::IPRERR) = 0;  // the orderly end
        ipar(P::NERROR) = err::CREATE;
        zyk__eexit_();
      },
      testing::ExitedWithCode(255), "Ending 2 CPU threads.*CPU thread 2 ended.\n$");
}

// An error number left by a call that returned it is no fatal error: the
// workers stop and the caller goes on.
TEST_F(CpuWorkers, EndAfterAReturnedErrorReturns) {
  start_tables();
  start_workers(3);
  ipar(P::IERROR) = 1;
  ipar(P::NERROR) = err::CREATE;
  EXPECT_EQ(stop_workers(),
            "\n Ending 2 CPU threads.\n    CPU thread 1 is ending.\n    CPU thread 2 is ending.\n"
            "    CPU thread 1 ended.\n    CPU thread 2 ended.\n CPU threads ended.\n");
}

TEST(CpuWorkersDeathTest, UnknownThreadEndsTheRunWithError60) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        merge_stdout();
        start_tables();
        start_workers(2);
        std::thread([] { zyk__mynode_(); }).join();
      },
      testing::ExitedWithCode(255),
      "zyk__mynode: Thread not found.\npthread_self\\(\\)\\.+=[0-9]+\n"
      "zyk__mynode: cpu_threads\\[  0\\]=[0-9]+\nzyk__mynode: cpu_threads\\[  1\\]=[0-9]+\n.*ZYK_ERR_NOTHREAD");
}

void emergency_stop() { zyk__akill_(); }

TEST(EmergencyStopDeathTest, ParentEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        merge_stdout();
        start_tables();
        start_workers(3);
        zyk__akill_();
      },
      testing::ExitedWithCode(255),
      "zyk__akill: Start of killing threads\n  Running CPU threads.....=2\n.*"
      " zyk__akill: mynode=0\n zyk__akill: threadType=1\n  This is the parent.\n  This is the parent\n\n"
      "zyk__akill: All processes being stopped by the parent.\n");
}

TEST(EmergencyStopDeathTest, WorkerKillsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        merge_stdout();
        start_tables();
        start_workers(3);
        const int64_t task = 3;
        const int64_t none = 0;
        zyk__par_(&task, &none, reinterpret_cast<zyk_task_t>(emergency_stop));
        zyk__sync_();
      },
      testing::KilledBySignal(SIGKILL),
      " zyk__akill: mynode=2\n zyk__akill: threadType=1\n  This is CPU thread......=2\n\n"
      "zyk__akill: Child will now stop the parent.\n            Ignore any messages which may follow.\n");
}

}  // namespace
