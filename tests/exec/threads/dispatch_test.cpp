// Task dispatch: user and kernel posting, the checks of the user entries
// with their errors, spin mode and its protocol, and a bounded stress test
// of post, run and sync in both modes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include "exec/threads/dispatch.hpp"
#include "exec/threads/progress.hpp"
#include "exec/threads/sem.hpp"
#include "exec/threads/threads.hpp"
#include "tests/exec/exec_fixture.hpp"
#include "zykdef.hpp"

using namespace zyk;
using namespace zyk_test;

// The calling thread's OpenMP thread count, which the OpenMP build of
// OpenBLAS runs a call on; absent without OpenMP.
extern "C" int omp_get_max_threads() __attribute__((weak));

namespace {

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

template <class F>
zyk_task_t task(F f) {
  return reinterpret_cast<zyk_task_t>(f);
}

void square(const int64_t* in, int64_t* out) { *out = *in * *in; }

std::atomic<int> g_calls{0};
void count_call() { ++g_calls; }

// The call counter starts at 0 in every test.
class Dispatch : public Started {
 protected:
  void SetUp() override { g_calls = 0; }
};

TEST_F(Dispatch, UserTasksRunWithArgumentsInTheSharedArea) {
  start(4);
  const int64_t two = 2;
  for (int t = 0; t < 3; ++t) {
    zykargs_[t] = t + 3;
    zykargs_[10 + t] = 0;
    zykpar_(&two, task(square), &zykargs_[t], &zykargs_[10 + t]);
  }
  EXPECT_EQ(zykdat_[dat::CPTASKS], 3);
  zykrun_();
  zykync_();
  EXPECT_EQ(zykdat_[dat::CPTASKS], 0);
  for (int t = 0; t < 3; ++t) EXPECT_EQ(zykargs_[10 + t], (t + 3) * (t + 3));

  // NARGS 0: the routine is called and reads nothing.
  const int64_t none = 0;
  zykpar_(&none, task(count_call));
  zykrun_();
  zykync_();
  EXPECT_EQ(g_calls, 1);

  // A wait with nothing posted returns at once.
  zykrun_();
  zykync_();
  EXPECT_EQ(ipar(P::NERROR), 0);
}

// A worker whose first BLAS call changed its BLAS thread count while the
// others were multiplying corrupted their products: each worker takes one
// thread when it starts, before any task reaches it.
void blas_threads(int64_t* out) { *out = omp_get_max_threads(); }

TEST_F(Dispatch, EveryWorkerStartsWithItsBlasOnOneThread) {
  if (!omp_get_max_threads) GTEST_SKIP() << "no OpenMP";
  start(4);
  const int64_t one = 1;
  for (int64_t t = 2; t <= 4; ++t) {
    zykargs_[t] = 0;
    zyk__par_(&t, &one, task(blas_threads), &zykargs_[t]);
  }
  zyk__run_();
  zyk__sync_();
  for (int64_t t = 2; t <= 4; ++t) EXPECT_EQ(zykargs_[t], 1) << "task " << t;
}

TEST_F(Dispatch, ArgumentsInThePoolOrAnywhereWithSharedMemory) {
  start(2);
  int64_t in = 7, out = 0;  // on the caller's stack: accepted while MEMSHR is 1
  const int64_t two = 2;
  zykpar_(&two, task(square), &in, &out);
  zykrun_();
  zykync_();
  EXPECT_EQ(out, 49);
}

struct UserError {
  const char* what;
  int nerror;
  void (*calls)();
  const char* printed;
};

void too_many_tasks() {
  const int64_t none = 0;
  for (int t = 0; t < 3; ++t) zykpar_(&none, task(count_call));  // MAXCPU 3: two are allowed
}
void second_run() {
  zykrun_();
  zykrun_();
}
void post_after_run() {
  zykrun_();
  const int64_t none = 0;
  zykpar_(&none, task(count_call));
}
void sync_without_run() { zykync_(); }
void argument_on_the_stack() {
  ipar(P::MEMSHR) = 0;
  int64_t local = 0;
  const int64_t two = 2;
  zykpar_(&two, task(square), &zykargs_[0], &local);
}

// With IERROR set every refused call returns with its error and posts nothing.
TEST_F(Dispatch, UserEntryChecksReturnTheirErrors) {
  const UserError cases[] = {
      {"more tasks than workers", err::CPUOVER, too_many_tasks, ""},
      {"second zykrun", err::RUNSYNC, second_run, "zykrun: Calling eexit\n"},
      {"zykpar after zykrun", err::RUNSYNC, post_after_run, "zykpar: Calling eexit\n"},
      {"zykync without zykrun", err::RUNSYNC, sync_without_run, "zykync: Calling eexit\n"},
      {"argument outside the shared areas", err::NOSHR, argument_on_the_stack,
       "ZYKPAR: Number of arguments......=2\n"},
  };
  start(3);
  ipar(P::IERROR) = 1;
  for (const UserError& c : cases) {
    ipar(P::NERROR) = 0;
    ipar(P::MEMSHR) = 1;
    g_calls = 0;
    testing::internal::CaptureStdout();
    c.calls();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ipar(P::NERROR), c.nerror) << c.what;
    EXPECT_EQ(out.substr(0, std::string(c.printed).size()), c.printed) << c.what;
    // Whatever was accepted is collected; the balance is restored.
    ipar(P::NERROR) = 0;
    if (zykdat_[dat::CPTASKS] != 0 || c.nerror == err::RUNSYNC) {
      testing::internal::CaptureStdout();
      zykrun_();
      zykync_();
      testing::internal::GetCapturedStdout();
    }
    EXPECT_EQ(zykdat_[dat::CPTASKS], 0) << c.what;
  }
}

TEST_F(Dispatch, RefusedArgumentPrintsTheAddressReport) {
  start(2);
  ipar(P::IERROR) = 1;
  ipar(P::MEMSHR) = 0;
  int64_t local = 0;
  const int64_t two = 2;
  testing::internal::CaptureStdout();
  zykpar_(&two, task(square), &zykargs_[5], &local);
  const std::string out = testing::internal::GetCapturedStdout();
  char expected[512];
  std::snprintf(expected, sizeof expected,
                "ZYKPAR: Number of arguments......=2\n"
                "ZYKPAR: End of shared memory.....=0\n"
                "ZYKPAR: Address of argument  1...=%llu\n"
                "ZYKPAR: Address of argument  2...=%llu\n"
                "ZYKPAR: Start of shared memory...=0\n",
                (unsigned long long)(uintptr_t)&zykargs_[5], (unsigned long long)(uintptr_t)&local);
  EXPECT_EQ(out, expected);
  EXPECT_EQ(ipar(P::NERROR), err::NOSHR);
  EXPECT_EQ(zykdat_[dat::CPTASKS], 0);
  // The last word of the shared area is still inside it.
  ipar(P::NERROR) = 0;
  zykpar_(&two, task(square), &zykargs_[ZYK_ARGS_WORDS - 2], &zykargs_[ZYK_ARGS_WORDS - 1]);
  EXPECT_EQ(ipar(P::NERROR), 0);
  zykrun_();
  zykync_();
}

// Parent-only entries called from a task. The parent lets the task go after
// its own zykrun_ and collects it after the call, so that the parent's
// balance is open while the task calls.
void call_from_child(int64_t* which, int64_t* nerror, int64_t* step) {
  const int64_t go = 1, called = 2, kind = 0, node = zyk__mynode_();
  zyk__valwat_(&go, step, &kind, &node, &kind);
  const int64_t none = 0;
  if (*which == 0) zykpar_(&none, task(count_call));
  if (*which == 1) zykrun_();
  if (*which == 2) zykync_();
  *nerror = ipar(P::NERROR);
  zyk__valset_(&called, step, &kind, &node);
}

TEST_F(Dispatch, ParentOnlyEntriesRefuseAChild) {
  start(2);
  ipar(P::IERROR) = 1;
  const char* lines[] = {"zykpar: You have called zykpar from child thread 1\n"
                         "zykpar: ZYKPAR may only be called from the parent\n",
                         "zykrun: You have called zykrun from child thread 1\n"
                         "zykrun: ZYKRUN may only be called from the parent\n",
                         "zykync: You have called zykync from child thread 1\n"
                         "zykync: ZYKYNC may only be called from the parent\n"};
  for (int64_t which = 0; which < 3; ++which) {
    zykargs_[0] = which;
    zykargs_[1] = 0;
    zykargs_[2] = 0;
    const int64_t three = 3, go = 1, called = 2, kind = 0, node = 0;
    testing::internal::CaptureStdout();
    zykpar_(&three, task(call_from_child), &zykargs_[0], &zykargs_[1], &zykargs_[2]);
    zykrun_();
    zyk__valset_(&go, &zykargs_[2], &kind, &node);
    zyk__valwat_(&called, &zykargs_[2], &kind, &node, &kind);
    zykync_();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), lines[which]);
    EXPECT_EQ(zykargs_[1], err::PARENT) << which;
    ipar(P::NERROR) = 0;
  }
}

TEST(DispatchDeathTest, RefusedUserCallsEndTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        merge_stdout();
        start_tables();
        start_workers(3);
        too_many_tasks();
      },
      testing::ExitedWithCode(255), "ZYK_ERR_CPUOVER");
  EXPECT_EXIT(
      {
        merge_stdout();
        start_tables();
        start_workers(3);
        argument_on_the_stack();
      },
      testing::ExitedWithCode(255), "ZYKPAR: Start of shared memory...=0.*ZYK_ERR_NOSHR");
  EXPECT_EXIT(
      {
        merge_stdout();
        start_tables();
        start_workers(3);
        second_run();
      },
      testing::ExitedWithCode(255), "zykrun: Calling eexit.*ZYK_ERR_RUNSYNC");
}

// The kernel path refuses a task number without a free worker instead of
// posting into a record no worker reads.
TEST(DispatchDeathTest, KernelPostNeedsAFreeWorker) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const int64_t none = 0;
  EXPECT_EXIT(
      {
        merge_stdout();
        start_tables();
        start_workers(3);
        const int64_t task4 = 4;
        zyk__par_(&task4, &none, task(count_call));
      },
      testing::ExitedWithCode(255), "zyk__par: Task 4 has no free CPU thread \\(2 running\\).*ZYK_ERR_CPUOVER");
  EXPECT_EXIT(
      {
        merge_stdout();
        start_tables();
        start_workers(3);
        const int64_t task2 = 2;
        zyk__par_(&task2, &none, task(count_call));
        zyk__par_(&task2, &none, task(count_call));
      },
      testing::ExitedWithCode(255), "ZYK_ERR_CPUOVER");
}

void slow_task(int64_t* flag) {
  sleep_ms(100);
  zyk::shared_word(*flag).store(1, std::memory_order_release);
}

TEST_F(Dispatch, StopWithTasksRunningWarnsAndWaits) {
  start(3, 1);
  zykargs_[0] = 0;
  const int64_t one = 1;
  zykpar_(&one, task(slow_task), &zykargs_[0]);
  EXPECT_EQ(zykdat_[dat::SPINNING], 1);  // zykpar_ entered spin mode
  zykrun_();
  testing::internal::CaptureStdout();
  zyktop_();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING: ZYKTOP CALLED WITH TASKS RUNNING!\n");
  EXPECT_EQ(zyk__valget_(&zykargs_[0]), 1);
  EXPECT_EQ(zykdat_[dat::SPINNING], 0);
  zykync_();
  EXPECT_EQ(zykdat_[dat::CPTASKS], 0);
}

TEST_F(Dispatch, SpinModeEntryRules) {
  start(3, 0);
  zykpin_();  // ISYNC 0: nothing
  EXPECT_EQ(zykdat_[dat::SPINNING], 0);
  ipar(P::ISYNC) = 1;
  zykpin_();
  EXPECT_EQ(zykdat_[dat::SPINNING], 1);
  zykpin_();  // already spinning: nothing
  zyktop_();
  EXPECT_EQ(zykdat_[dat::SPINNING], 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ZYKSEM.sem_cp_out[i].value, 0);
}

TEST(DispatchOneCpu, SpinModeWithoutWorkersOnlySetsTheFlag) {
  start_tables();
  start_workers(1, 1);
  zykpin_();
  EXPECT_EQ(zykdat_[dat::SPINNING], 1);
  zyktop_();
  EXPECT_EQ(zykdat_[dat::SPINNING], 0);
  stop_workers();
  zyk__semend_();
}

// Workers that never got a task while spin mode was on still take the
// leave command; so do workers started while the others spin.
TEST_F(Dispatch, IdleWorkersLeaveSpinMode) {
  start(5, 1);
  zykpin_();
  zyktop_();
  zykpin_();
  const int64_t none = 0;
  zykpar_(&none, task(count_call));  // worker 1 only
  zykrun_();
  zykync_();
  zyktop_();
  EXPECT_EQ(g_calls, 1);
  zykpin_();
  ipar(P::MAXCPU) = 3;
  zyk__cpuini_();  // two more workers while the first four spin
  EXPECT_EQ(zykdat_[dat::CHCPUS], 6);
  for (int t = 0; t < 6; ++t) zykpar_(&none, task(count_call));
  zykrun_();
  zykync_();
  EXPECT_EQ(g_calls, 7);
  zyktop_();
  for (int i = 0; i < 6; ++i) EXPECT_EQ(ZYKSEM.sem_cp_out[i].value, 0);
}

// Every non-zero ISYNC is spin mode, and spin mode can be left after ISYNC
// went back to 0.
TEST_F(Dispatch, AnyNonZeroIsyncSpinsAndZeroStillLeaves) {
  for (int64_t isync : {2, -1}) {
    start(4, isync);
    const int64_t none = 0;
    for (int t = 0; t < 3; ++t) zykpar_(&none, task(count_call));
    EXPECT_EQ(zykdat_[dat::SPINNING], 1);
    zykrun_();
    zykync_();
    ipar(P::ISYNC) = 0;
    zyktop_();
    EXPECT_EQ(zykdat_[dat::SPINNING], 0);
    for (int t = 0; t < 3; ++t) zykpar_(&none, task(count_call));
    zykrun_();
    zykync_();
    stop_workers();
    zyk__semend_();
  }
  EXPECT_EQ(g_calls, 12);
}

// ------------------------------------------------------------------ stress

// Task t of a round records the round in its slot and counts its runs.
void mark_round(int64_t* slot, int64_t* runs, const int64_t* round) {
  *slot = *round;
  ++*runs;
}

struct StressCase {
  int64_t isync;
  bool user_entries;
};
std::ostream& operator<<(std::ostream& os, const StressCase& c) {
  return os << "ISYNC=" << c.isync << (c.user_entries ? " zykpar_" : " zyk__par_");
}

class DispatchStress : public Started, public testing::WithParamInterface<StressCase> {};

TEST_P(DispatchStress, EveryTaskRunsExactlyOncePerRound) {
  const StressCase c = GetParam();  // bounded by the fixture's watchdog
  start(16, c.isync);
  if (c.isync) zykpin_();
#if defined(__SANITIZE_THREAD__)
  // Spinning workers under ThreadSanitizer run some ten times slower; a few
  // rounds give it every interleaving of the hand-over it needs to see.
  constexpr int kRounds = 40;
#elif defined(__SANITIZE_ADDRESS__)
  // Under AddressSanitizer a round takes some four times as long; on a loaded
  // machine 400 of them in spin mode could outlast the watchdog.
  constexpr int kRounds = 100;
#else
  constexpr int kRounds = 400;
#endif
  int64_t* round = &zykargs_[0];
  int64_t* slot = &zykargs_[16];
  int64_t* runs = &zykargs_[48];
  for (int i = 0; i < 64; ++i) zykargs_[16 + i] = 0;
  int64_t expected_runs[16] = {};
  const int64_t three = 3;
  for (int r = 1; r <= kRounds; ++r) {
    for (int64_t p = 1; p <= 15; ++p) {
      *round = r * 100 + p;
      for (int64_t t = 0; t < p; ++t) {
        if (c.user_entries) {
          zykpar_(&three, task(mark_round), &slot[t], &runs[t], round);
        } else {
          const int64_t itask = t + 2;
          zyk__par_(&itask, &three, task(mark_round), &slot[t], &runs[t], round);
        }
      }
      if (c.user_entries) {
        zykrun_();
        zykync_();
      } else {
        zyk__run_();
        zyk__sync_();
      }
      ASSERT_EQ(zykdat_[dat::CPTASKS], 0);
      for (int64_t t = 0; t < 15; ++t) {
        if (t < p) ++expected_runs[t];
        if (t < p) ASSERT_EQ(slot[t], *round) << "round " << r << " tasks " << p << " task " << t;
        else ASSERT_NE(slot[t], *round) << "round " << r << " tasks " << p << " task " << t;
        ASSERT_EQ(runs[t], expected_runs[t]) << "round " << r << " tasks " << p << " task " << t;
      }
    }
  }
  if (c.isync) zyktop_();
  EXPECT_EQ(ipar(P::NERROR), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, DispatchStress,
                         testing::Values(StressCase{0, true}, StressCase{0, false}, StressCase{1, true},
                                         StressCase{1, false}),
                         [](const testing::TestParamInfo<StressCase>& i) {
                           return std::string(i.param.isync ? "Spin" : "Semaphore") +
                                  (i.param.user_entries ? "User" : "Kernel");
                         });

}  // namespace
