// The routine stack: pushes and pops, call counts, timing, user names,
// traces and the stops of programming errors.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "exec/calls/stack.hpp"
#include "exec/text/concat.hpp"
#include "exec/threads/sem.hpp"
#include "exec/threads/threads.hpp"
#include "tests/exec/child.hpp"
#include "tests/started_tables.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

using namespace zyk;
using zyk::test::lines;
using zyk::test::run_in_child;

namespace {

// Entry 1 of the stack is the start-up routine, so STACK + depth() addresses the newest entry.
// With a depth of 0 it addresses the word before entry 1, so cases that empty the stack check
// depth() and CUR_ROUTINE instead of top().
int64_t depth() { return zykdat_[dat::NENTRY]; }
int64_t top() { return zykdat_[dat::STACK + depth()]; }
int64_t parent_calls(int64_t id) { return zykdat_[dat::CALLS_PARENT + id]; }
int64_t worker_calls(int64_t id) { return zykdat_[dat::CALLS_WORKER + id]; }
double wall_seconds(int64_t id) { return zykdr8_[dr8::TIME_WALL + id]; }

// Picks the entry point by id range, as the two pairs accept different ids: 1 to 147 go to
// zyk__push_, 148 to 736 to zyk__push3_. An id of 0 also takes the first branch, which is how
// BadIdsStop reaches the range check of zyk__push_.
void push(int64_t id) { id <= rid::LAST_USER_CALLABLE ? zyk__push_(&id) : zyk__push3_(&id); }
void pop(int64_t id) { id <= rid::LAST_USER_CALLABLE ? zyk__pop_(&id) : zyk__pop3_(&id); }
// The name travels as a pointer and an explicit length, the way Fortran passes a character
// argument, so trailing blanks belong to the argument and no terminating NUL is counted.
void psh(const std::string& name) { zykpsh_(name.data(), name.size()); }
void pop_name(const std::string& name) { zykpop_(name.data(), name.size()); }

// The flush moves what f left in the stdio buffer to the capture before it is read. f has to
// return: code that ends the process would take the test program with it and goes through
// run_in_child instead.
std::string capture(const std::function<void()>& f) {
  testing::internal::CaptureStdout();
  f();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// A started library: the start-up routine (66) is the bottom entry.
class Stack : public testing::Test {
 protected:
  // Every case has the semaphore table (the statistics and record-I/O locks)
  // built afresh, and leaves it removed, so the cases run alike in one
  // process or each in its own.
  void SetUp() override {
    // The tables are process-wide and the cases compare absolute values, such as a depth of 1 or
    // exactly 3 calls, so each case has to begin from the started state.
    zyk_test::make_started_tables();
    zyk__semini_();
  }
  void TearDown() override { zyk__semend_(); }
};

// LOGTIM 11 is 8 + 2 + 1. Later cases lower it: 1 stacks user routines but not internal ones, and
// 3, which lacks the 8, ignores pushed names.
TEST_F(Stack, StartsWithTheStartUpRoutine) {
  EXPECT_EQ(depth(), 1);
  EXPECT_EQ(top(), rid::ZYKINI);
  EXPECT_EQ(ipar(P::LOGTIM), 11);
}

// k runs from 0 to 354, so the ids are 148 to 502; the remainder by 500 never wraps and every push
// takes the zyk__push3_ route.
TEST_F(Stack, NestedPushesUpToTheLimit) {
  // 355 more entries on top of the start-up routine make 356.
  for (int64_t k = 0; k < dat::STACK_MAX - 1; ++k) push(148 + k % 500);
  EXPECT_EQ(depth(), dat::STACK_MAX);
  // The last k was 356 - 2 = 354, so the current routine is 148 + 354 = 502.
  EXPECT_EQ(zykdat_[dat::CUR_ROUTINE], 148 + (dat::STACK_MAX - 2) % 500);
  // Pops run in exact reverse order, because popping an id that is not on top ends the program
  // (see PopNotOnTopStops).
  for (int64_t k = dat::STACK_MAX - 2; k >= 0; --k) pop(148 + k % 500);
  EXPECT_EQ(depth(), 1);
  EXPECT_EQ(zykdat_[dat::CUR_ROUTINE], rid::ZYKINI);
}

// The child fills the stack with 355 copies of id 200, which also shows that an id may be stacked
// repeatedly, and then pushes once more. The report gives the pointer as 356, so the refused entry
// was not added.
TEST_F(Stack, OneMoreThanTheLimitStops) {
  const auto r = run_in_child([] {
    for (int64_t k = 0; k < dat::STACK_MAX - 1; ++k) push(200);
    push(rid::iowait);
  });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, " STOP: ZYK__PUSH: NENTRY>ZYK_MAX_SSTACK\n");
  const std::string head = lines({
      " ZYK__PUSH: STACK OVERFLOW",
      " Routine to be pushed....................=iowait",
      " Current stack pointer...................=       356",
      " Maximum allowed value...................=       356",
      "",
      " ZYK subroutine stack for traced subroutines",
      " Current stack pointer value (NENTRY) =       356",
      "",
      "    Stack          Subr.",
      "     Ptr.   Who    Name",
      "    =====   ===   ======",
      "      1     ZYK   ZYKINI  ",
  });
  // Only the start of the output is compared, since a row for each of the other 355 entries
  // follows; the check after it looks for the row of entry 356.
  EXPECT_EQ(r.out.substr(0, head.size()), head);
  EXPECT_NE(r.out.find("    356     ZYK   " + std::string(routine_name(200)) + "  \n"),
            std::string::npos);
}

// Routine 300 runs inside RSDF, so the outer routine's wall time includes the inner one's. Three
// sleeps of 10 ms give about 0.03 s, and the bound of 0.025 leaves a margin.
TEST_F(Stack, CallCountsAndTimesAccumulate) {
  for (int i = 0; i < 3; ++i) {
    push(rid::RSDF);
    push(300);
    usleep(10000);
    pop(300);
    pop(rid::RSDF);
  }
  EXPECT_EQ(parent_calls(rid::RSDF), 3);
  EXPECT_EQ(parent_calls(300), 3);
  EXPECT_EQ(worker_calls(300), 0);
  EXPECT_GT(wall_seconds(300), 0.025);
  EXPECT_GE(wall_seconds(rid::RSDF), wall_seconds(300));
  // Distinct ids in the order of their first call, after the start-up routine.
  EXPECT_EQ(zykdat_[dat::NCALLED], 3);
  // The list is numbered from 1, and repeated calls add no entry: six pushes of two ids leave
  // three entries including the start-up routine.
  EXPECT_EQ(zykdat_[dat::CALL_ORDER + 1], rid::ZYKINI);
  EXPECT_EQ(zykdat_[dat::CALL_ORDER + 2], rid::RSDF);
  EXPECT_EQ(zykdat_[dat::CALL_ORDER + 3], 300);
  // The I/O-wait snapshot of depth 2 holds what id 631 had accumulated.
  zykdr8_[dr8::TIME_WALL + rid::iowait] = 4.0;
  zykdr8_[dr8::TIME_USER + rid::iowait] = 1.0;
  zykdr8_[dr8::TIME_SYS + rid::iowait] = 0.5;
  push(rid::RSDS);
  // Each depth owns two words, at 2 * depth and 2 * depth + 1. RSDS is pushed at depth 2, so word
  // 4 holds the CPU part, 1.0 + 0.5 = 1.5, and word 5 the wall part, 4.0.
  EXPECT_EQ(zykdr8_[dr8::IOWAIT_PUSH + 4], 1.5);
  EXPECT_EQ(zykdr8_[dr8::IOWAIT_PUSH + 5], 4.0);
  pop(rid::RSDS);
}

// Some ids get special treatment. The pop of a counted-only id must do nothing, as the entry on
// top belongs to another routine; a pop that insisted on a match would stop here.
TEST_F(Stack, CountedOnlyAndUntimedIds) {
  push(rid::ZYKPAR);
  EXPECT_EQ(depth(), 1) << "117 is counted, not stacked";
  EXPECT_EQ(parent_calls(rid::ZYKPAR), 1);
  pop(rid::ZYKPAR);
  EXPECT_EQ(depth(), 1);
  push(rid::ZYKRUN);
  EXPECT_EQ(top(), rid::ZYKRUN);
  usleep(5000);
  pop(rid::ZYKRUN);
  // An exact comparison with zero is right here: nothing may be added to the sum, although the
  // routine slept 5 ms between push and pop.
  EXPECT_EQ(wall_seconds(rid::ZYKRUN), 0.0) << "118 is stacked untimed";
}

// Another thread's call is counted in the worker column and changes neither
// the stack nor the current routine.
TEST_F(Stack, WorkerCallsOnlyCount) {
  const int64_t id = rid::RSDS, lock = -1, node = 3;
  double time = 0.0;
  // The caller hands in the node number, so the test's own thread can play worker 3. A node other
  // than 0 selects the worker column.
  zyk__ipush_(&id, &lock, &node, &time);
  EXPECT_EQ(worker_calls(id), 1);
  EXPECT_EQ(parent_calls(id), 0);
  EXPECT_EQ(depth(), 1);
  EXPECT_EQ(zykdat_[dat::CUR_ROUTINE], rid::ZYKINI);
  EXPECT_EQ(zykdat_[dat::CALL_ORDER + 2], id) << "listed at its first call, by any thread";
}

// First calls of many ids on several threads at once, half of them pushed
// without the lock flag as the record-I/O push does: every id is listed
// exactly once and no slot of the list is lost.
TEST_F(Stack, FirstCallsOnSeveralThreadsListEveryIdOnce) {
  // 8 threads with 60 ids each cover ids 148 to 627, all inside the internal range that ends at
  // 736.
  constexpr int kThreads = 8, kIdsEach = 60, kRounds = 20;
  zyk__semini_();
  set_startup_state(2);  // the plain threads below are in no thread table
  for (int round = 0; round < kRounds; ++round) {
    // Resetting the list length and the worker counts makes every call of the next round a first
    // call again. The parent counts need no reset, because all nodes used here are 1 or higher.
    zykdat_[dat::NCALLED] = 1;  // only the start-up routine listed
    for (int64_t id = 148; id < 148 + kThreads * kIdsEach; ++id) zykdat_[dat::CALLS_WORKER + id] = 0;
    // The latch holds the threads back until all 8 have arrived, so their first calls overlap;
    // otherwise an early thread could finish its 60 calls before the last one is created.
    std::latch go(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([t, &go] {
        const int64_t lock = t % 2 ? -1 : 0, node = t + 1;
        go.arrive_and_wait();
        for (int j = 0; j < kIdsEach; ++j) {
          // Each thread has its own block of ids, thread 0 taking 148 to 207 and thread 7 taking
          // 568 to 627. The threads therefore compete for the shared list and its length, not for
          // the counter of one id.
          const int64_t id = 148 + t * kIdsEach + j;
          double time = 0.0;
          zyk__ipush_(&id, &lock, &node, &time);
        }
      });
    for (auto& th : threads) th.join();
    // One start-up entry and 480 ids make 481. Two threads that claimed the same slot would show
    // up as a smaller length or as a missing id below.
    ASSERT_EQ(zykdat_[dat::NCALLED], 1 + kThreads * kIdsEach) << "round " << round;
    std::vector<int> seen(kThreads * kIdsEach, 0);
    for (int n = 2; n <= 1 + kThreads * kIdsEach; ++n) {
      const int64_t id = zykdat_[dat::CALL_ORDER + n];
      // The range check has to come first and has to end the case on failure, since the id is used
      // as an index into seen on the next line.
      ASSERT_TRUE(id >= 148 && id < 148 + kThreads * kIdsEach) << "slot " << n << " holds " << id;
      ++seen[id - 148];
    }
    for (int k = 0; k < kThreads * kIdsEach; ++k) {
      ASSERT_EQ(seen[k], 1) << "id " << 148 + k << ", round " << round;
      ASSERT_EQ(worker_calls(148 + k), 1);
    }
  }
  set_startup_state(5);
  zyk__semend_();
}

// Normally a pop makes the entry below current. With the start-up entry removed by hand there is
// none below, and CUR_ROUTINE keeps the id just popped.
TEST_F(Stack, PoppingTheLastEntryKeepsItsId) {
  zykdat_[dat::NENTRY] = 0;
  push(rid::RSDF);
  pop(rid::RSDF);
  EXPECT_EQ(depth(), 0);
  EXPECT_EQ(zykdat_[dat::CUR_ROUTINE], rid::RSDF);
}

// A push that is switched off is neither stacked nor counted, and its pop has to be ignored in the
// same way; otherwise pop(300) would find the start-up routine on top and stop.
TEST_F(Stack, TimingOffCostsNothing) {
  ipar(P::LOGTIM) = 1;  // user routines only
  push(300);
  EXPECT_EQ(depth(), 1);
  EXPECT_EQ(parent_calls(300), 0);
  pop(300);
  push(rid::RSDF);
  EXPECT_EQ(depth(), 2) << "user routines are still stacked";
  pop(rid::RSDF);
  ipar(P::LOGTIM) = 0;
  push(rid::RSDF);
  EXPECT_EQ(depth(), 1);
  // The count is still 1 from the push made under LOGTIM 1: with LOGTIM 0 the second push of RSDF
  // adds nothing.
  EXPECT_EQ(parent_calls(rid::RSDF), 1);
  pop(rid::RSDF);
  // The dashboard switch alone stacks internal routines.
  ipar(P::IWATCH) = 1;
  push(300);
  // LOGTIM is still 0 here, so IWATCH alone is what stacks the routine.
  EXPECT_EQ(top(), 300);
  pop(300);
}

// FIRST_USER_CALL goes from 0 to 1 at the first push of a matrix routine, even with LOGTIM 0. The
// case needs no pops, as neither push is stacked.
TEST_F(Stack, UserPushRunsDeferredWork) {
  ipar(P::LOGTIM) = 0;
  zyki8_[i8::FIRST_USER_CALL] = 0;
  push(rid::ZYKTIM);  // id 129 is not a matrix routine
  EXPECT_EQ(zyki8_[i8::FIRST_USER_CALL], 0);
  push(rid::RSDF);
  EXPECT_EQ(zyki8_[i8::FIRST_USER_CALL], 1);
}

TEST_F(Stack, RecordIoRoutines) {
  const int64_t id = rid::ZYKWRT;
  zyk__semini_();
  // A nonzero CHCPUS makes zyk__pushl_ take the lock. RECIO_HOLDER then names the holding node, 0
  // for the calling thread, and -1 means the lock is free.
  zykdat_[dat::CHCPUS] = 2;  // workers started: the record-I/O lock is taken
  zyk__pushl_(&id);
  EXPECT_EQ(zykdat_[dat::RECIO_HOLDER], 0);
  EXPECT_EQ(top(), id);
  zyk__popl_(&id);
  EXPECT_EQ(zykdat_[dat::RECIO_HOLDER], -1);
  EXPECT_EQ(depth(), 1);
  // Inside the user section the lock is not taken again.
  zykdat_[dat::USRHOLDER] = 0;
  zyk__pushl_(&id);
  EXPECT_EQ(zykdat_[dat::RECIO_HOLDER], -1);
  zyk__popl_(&id);
  EXPECT_EQ(parent_calls(id), 2);
  // Both words were set by hand to imitate a section and running workers, so they are put back
  // before the semaphore table is removed.
  zykdat_[dat::USRHOLDER] = -1;
  zykdat_[dat::CHCPUS] = 0;
  zyk__semend_();
}

// Two workers write records at once, one of them inside the user section
// (where the record-I/O lock is not taken): both are counted, and the lock
// ends free.
TEST_F(Stack, RecordCallsInsideAndOutsideTheUserSection) {
  constexpr int kCalls = 2000;
  zyk__semini_();
  zykdat_[dat::CHCPUS] = 2;
  const int64_t id = rid::ZYKWRT;
  auto writer = [id](int64_t node, bool in_section) {
    // Plain threads carry no library node of their own. Giving them nodes 1 and 2 sends their
    // calls to the worker column, which the total below reads.
    set_thread_node(node, kCpuKind);
    // The section is entered once around all 2000 calls, so one thread updates the count under the
    // user section while the other does so under the record-I/O lock.
    if (in_section) zykone_();
    for (int i = 0; i < kCalls; ++i) {
      zyk__pushl_(&id);
      zyk__popl_(&id);
    }
    if (in_section) zykall_();
  };
  std::thread inside(writer, 1, true), outside(writer, 2, false);
  inside.join();
  outside.join();
  // Both threads raise the same counter, so a single lost update would leave the total below 4000.
  EXPECT_EQ(worker_calls(id), 2 * kCalls);
  EXPECT_EQ(zykdat_[dat::RECIO_HOLDER], -1);
  EXPECT_EQ(zykdat_[dat::USRHOLDER], -1);
  zykdat_[dat::CHCPUS] = 0;
  zyk__semend_();
}

// The flag decides who supplies the duration. With 1 the caller puts the elapsed seconds into t
// before the pop; with 0 the pop computes them from the start that the push left in t.
TEST_F(Stack, TimedGpuKernels) {
  const int64_t id = 400, given = 1, measured = 0;
  double t = 0.0;
  zyk__pusht_(&id, &t, &given);
  EXPECT_GT(t, 1e9) << "the push stores the wall-clock start";
  // Overwrites the start time with a given duration; the pop leaves the value as it is and adds it
  // to the routine's total.
  t = 0.75;
  zyk__popt_(&id, &t, &given);
  EXPECT_EQ(t, 0.75);
  const double after_given = wall_seconds(id);
  EXPECT_GE(after_given, 0.75);
  zyk__pusht_(&id, &t, &measured);
  usleep(10000);
  zyk__popt_(&id, &t, &measured);
  EXPECT_GT(t, 0.008) << "FLAG 0 stores the elapsed seconds";
  EXPECT_LT(t, 1.0);
  // The total accumulates over both calls, so it is at least the earlier sum plus the interval
  // just measured.
  EXPECT_GE(wall_seconds(id), after_given + t);
  EXPECT_EQ(depth(), 1);
}

// A name gets the next free id at its first push and keeps it after being popped. Trailing blanks
// do not count, so "assemble  " and "assemble" share one id and two calls.
TEST_F(Stack, UserNames) {
  zykdat_[dat::ANAME_LEN] = 0;  // no application name registered
  psh("solver");
  EXPECT_EQ(top(), rid::FIRST_PUSHED_NAME);
  EXPECT_STREQ(routine_name(rid::FIRST_PUSHED_NAME), "solver");
  EXPECT_EQ(zykdat_[dat::ANAME_LEN], 6);
  EXPECT_EQ(std::string(chr_at(chr::ANAME)), "solver");
  psh("assemble  ");  // blank-padded as a Fortran caller passes it
  EXPECT_EQ(top(), rid::FIRST_PUSHED_NAME + 1);
  pop_name("assemble");
  psh("assemble");
  EXPECT_EQ(top(), rid::FIRST_PUSHED_NAME + 1) << "the same name keeps its id";
  pop_name("assemble");
  pop_name("solver");
  EXPECT_EQ(depth(), 1);
  EXPECT_EQ(zykdat_[dat::NUSERNAMES], 2);
  EXPECT_EQ(parent_calls(rid::FIRST_PUSHED_NAME + 1), 2);
  EXPECT_EQ(std::string(chr_at(chr::ANAME)), "solver") << "only the first name";
  // A name of more than 32 characters is cut at 32.
  psh(std::string(40, 'n'));
  EXPECT_EQ(std::string(routine_name(int(top()))), std::string(32, 'n'));
}

// The pop must be ignored as well as the push. Since "solver" was never registered, a pop that was
// not ignored would report an unknown name.
TEST_F(Stack, UserNamesNeedTheirBit) {
  ipar(P::LOGTIM) = 3;  // no bit value 8
  psh("solver");
  EXPECT_EQ(depth(), 1);
  EXPECT_EQ(zykdat_[dat::NUSERNAMES], 0);
  pop_name("solver");
  EXPECT_EQ(depth(), 1);
}

// Unlike a wrong id, an unknown name is reported and the program goes on. The report echoes the
// name with its blanks and lists the names registered so far.
TEST_F(Stack, PopOfAnUnknownName) {
  psh("alpha");
  const std::string out = capture([] { pop_name("beta  "); });
  EXPECT_EQ(out, lines({"", " Current routine name....................=beta  ", "",
                        " ZYKPOP CALLED WITH AN INVALID ROUTINE NAME", " List of known user routines:",
                        " alpha", "", " ZYKPOP: Trying to pop a routine that was not pushed"}));
  EXPECT_EQ(depth(), 2) << "nothing popped";
}

TEST_F(Stack, TheThousandAndFirstNameStops) {
  const auto r = run_in_child([] {
    // Each name is popped at once, so the depth never exceeds 2. Leaving them stacked would hit
    // the limit of 356 entries long before the limit of 1000 names.
    for (int k = 1; k <= rid::MAX_PUSHED_NAMES; ++k) {
      const std::string n = concat("r", std::to_string(k));
      psh(n);
      pop_name(n);
    }
    psh("one_more");
  });
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err.substr(r.err.size() - 36), "ZYKPSH: Too many user routine names\n");
  EXPECT_EQ(r.out, lines({" ZYKPSH CALLED WITH TOO MANY DIFFERENT SUBROUTINES",
                          " Subroutine name.........................=one_more",
                          " Maximum allowed value...................=      1000"}));
}

TEST_F(Stack, CallTrace) {
  zykdat_[dat::CALLTRACE] = 1;
  // Emptying the stack puts the first arrow at 4 blanks. Each deeper level adds 3: RSDF has 4,
  // routine 300 has 7 and ZYKPAR 10. ZYKPAR is traced but not stacked, so no pop follows it. The
  // application name appears when the last entry leaves.
  zykdat_[dat::NENTRY] = 0;
  std::memcpy(chr_at(chr::ANAME), "MyApp", 6);
  zykdat_[dat::ANAME_LEN] = 5;
  const std::string out = capture([] {
    push(rid::RSDF);
    push(300);
    push(rid::ZYKPAR);
    pop(300);
    pop(rid::RSDF);
  });
  // The trace prints names in a field of six characters, so the expected name is padded with
  // blanks and cut to the same width.
  const std::string name300 = (std::string(routine_name(300)) + "      ").substr(0, 6);
  EXPECT_EQ(out, lines({"    -->RSDF  ", "       -->" + name300,
                        "          -->ZYKPAR Queuing Task  1", "       <--" + name300,
                        "    <--RSDF  ", " MyApp", ""}));
}

TEST_F(Stack, StackListing) {
  const int64_t lu = 6;
  push(rid::RSDF);
  psh("mine");
  // The third column tells the library's own routines (ZYK) from names pushed by the user (USR).
  // An empty stack and a library still starting up have their own messages, checked below.
  EXPECT_EQ(capture([&] { zyk__prtstk_(&lu); }),
            lines({"", " ZYK subroutine stack for traced subroutines",
                   " Current stack pointer value (NENTRY) =         3", "", "    Stack          Subr.",
                   "     Ptr.   Who    Name", "    =====   ===   ======", "      1     ZYK   ZYKINI  ",
                   "      2     ZYK   RSDF    ", "      3     USR   mine"}));
  zykdat_[dat::NENTRY] = 0;
  EXPECT_EQ(capture([&] { zyk__prtstk_(&lu); }), lines({"", " ZYK subroutine stack is empty", "", ""}));
  set_startup_state(1);
  EXPECT_EQ(capture([&] { zyk__prtstk_(&lu); }), "ZYK is initializing: Stack not available\n");
}

// One wrong call and its expected traces: first and numbers together open standard output, and
// stop is the whole of standard error apart from the line end.
struct BadId {
  const char* what;
  std::function<void()> call;
  std::string first, numbers, stop;
};

TEST_F(Stack, BadIdsStop) {
  // Builds the three number lines with fields of 10 columns. The zyk__pop3_ case spells its lines
  // out because that report uses 20 columns.
  auto tens = [](int64_t id, int64_t lo, int64_t hi) {
    char s[200];
    std::snprintf(s, sizeof s,
                  " Entry point number......................=%10lld\n"
                  " Minimum allowed value...................=%10lld\n"
                  " Maximum allowed value...................=%10lld\n",
                  static_cast<long long>(id), static_cast<long long>(lo), static_cast<long long>(hi));
    return std::string(s);
  };
  const BadId cases[] = {
      {"push", [] { push(0); }, " ZYK__PUSH CALLED WITH AN INVALID ENTRY POINT", tens(0, 1, 147),
       " STOP: ZYK__PUSH: BAD VALUE FOR IENTRY"},
      {"pushl", [] { const int64_t id = 148; zyk__pushl_(&id); },
       " ZYK__PUSHlL CALLED WITH AN INVALID ENTRY POINT", tens(148, 1, 147),
       " STOP: ZYK__PUSH: BAD VALUE FOR IENTRY"},
      {"push3", [] { const int64_t id = 100; zyk__push3_(&id); },
       " ZYK__PUSH3 CALLED WITH AN INVALID ENTRY POINT", tens(100, 148, 736),
       " STOP: ZYK__PUSH3: BAD VALUE FOR IENTRY"},
      {"pop", [] { const int64_t id = 148; zyk__pop_(&id); },
       " ZYK__POP CALLED WITH AN INVALID ENTRY POINT", tens(148, 1, 147),
       " STOP: ZYK__POP: BAD VALUE FOR JENTRY"},
      {"pop3", [] { const int64_t id = 737; zyk__pop3_(&id); },
       " ZYK__POP3 CALLED WITH AN INVALID ENTRY POINT",
       " Entry point number......................=                 737\n"
       " Minimum allowed value...................=                 148\n"
       " Maximum allowed value...................=                 736\n",
       " STOP: ZYK__POP3: BAD VALUE FOR JENTRY3"},
      {"popt", [] { const int64_t id = 1, flag = 0; double t = 0; zyk__popt_(&id, &t, &flag); },
       " ZYK__POPT CALLED WITH AN INVALID ENTRY POINT", tens(1, 148, 736),
       " STOP: ZYK__POPT: BAD VALUE FOR JENTRY3"},
  };
  for (const auto& c : cases) {
    // Each call ends its process, so every case gets a child of its own, forked from the same
    // started state.
    const auto r = run_in_child(c.call);
    EXPECT_EQ(r.status, 255) << c.what;
    EXPECT_EQ(r.err, c.stop + "\n") << c.what;
    EXPECT_EQ(r.out.substr(0, c.first.size() + 1 + c.numbers.size()), c.first + "\n" + c.numbers)
        << c.what;
    EXPECT_NE(r.out.find(" ZYK subroutine stack for traced subroutines"), std::string::npos) << c.what;
  }
}

// The count of 2 in the report is the start-up routine plus RSDF; the mismatch is found before
// anything is popped.
TEST_F(Stack, PopNotOnTopStops) {
  const auto r = run_in_child([] {
    push(rid::RSDF);
    pop(rid::RSDS);
  });
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, " STOP: ZYK__POP: JENTRY != TOP OF STACK\n");
  const std::string head = lines({" ZYK__POP: ROUTINE NOT ON TOP OF STACK",
                                  " Requested entry point value to pop......=        38",
                                  " Number of routines on stack.............=         2",
                                  " Routine on top of stack.................=        18",
                                  " Name of requested routine to pop........=RSDS  ",
                                  " Name of routine on top of stack.........=RSDF  ", ""});
  EXPECT_EQ(r.out.substr(0, head.size()), head);
}

TEST_F(Stack, EntryBeforeStartUpEnds) {
  const auto r = run_in_child([] {
    // State 0 stands for a library that was never started. The push has to notice this itself, as
    // it may be the first library call of a program.
    set_startup_state(0);
    push(rid::RSDF);
  });
  EXPECT_EQ(r.status, 255);
  // The message, then the fatal-error exit's own report.
  const std::string message = lines({"", "", " ZYK ERROR:",
                                     "    YOU DID NOT CALL ZYKINI AS THE FIRST ZYK CALL",
                                     "    Program exiting.", ""});
  EXPECT_EQ(r.out.substr(0, message.size()), message);
}

}  // namespace
