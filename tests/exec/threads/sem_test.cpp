// The semaphore and event table: building and removal, P and V, the
// history ring and both reports, the user section and counting semaphore.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "exec/threads/dispatch.hpp"
#include "exec/threads/sem.hpp"
#include "exec/threads/threads.hpp"
#include "tests/exec/exec_fixture.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

using namespace zyk;
using namespace zyk_test;

namespace {

// The attribute makes the compiler check the arguments against the format string. It sits on a
// separate declaration because GCC does not accept it in this place on a definition.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  // vsnprintf cuts longer text to 255 characters without an error. The report and trace lines
  // built here are far shorter, but a longer one would compare as a mismatch.
  char text[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  return text;
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// True when another thread finds the plain lock taken.
bool held_elsewhere(zyk_semaphore& s) {
  bool busy = false;
  // The try runs on a new thread, so the answer does not depend on whether the caller owns the
  // mutex. A try that succeeds is undone by that same thread, which leaves the lock as it was
  // found. The join comes before busy is read, so a plain bool is enough.
  std::thread([&] {
    const int st = pthread_mutex_trylock(&s.mutex);
    busy = st != 0;
    if (st == 0) pthread_mutex_unlock(&s.mutex);
  }).join();
  return busy;
}

// INISEM is the flag that makes both calls repeatable: it stays 0 after a removal with nothing
// built, is 1 after two set-ups and returns to 0 after two removals.
TEST(SemTable, BuiltOnceAndRemovedOnce) {
  const int64_t mode = 0;
  zyk__inicom_(&mode);
  zyk__semend_();  // before any set-up: removes nothing
  EXPECT_EQ(zykdat_[dat::INISEM], 0);
  zyk__semini_();
  zyk__semini_();  // a second set-up builds nothing
  EXPECT_EQ(zykdat_[dat::INISEM], 1);

  // Counting semaphores carry a maximum above 0. A plain lock such as sem_calls has maxval 0, and
  // its value is 1 while free and 0 while held.
  EXPECT_EQ(ZYKSEM.sem_cp_in[0].value, 0);
  EXPECT_EQ(ZYKSEM.sem_cp_in[0].maxval, 1);
  EXPECT_EQ(ZYKSEM.sem_io_in[9].maxval, 4000);
  EXPECT_EQ(ZYKSEM.sem_io_cmdi[9].value, 1);
  EXPECT_EQ(ZYKSEM.sem_usr_cnt.value, 1);
  EXPECT_EQ(ZYKSEM.sem_usr_cnt.maxval, 1000);
  EXPECT_EQ(ZYKSEM.sem_calls.value, 1);
  EXPECT_EQ(ZYKSEM.sem_calls.maxval, 0);
  // The shared data block holds the addresses of these four locks as 64-bit integers, so they must
  // point into this very table.
  EXPECT_EQ(zykdat_[dat::SEM_STATS_ADDR], reinterpret_cast<int64_t>(&ZYKSEM.sem_calls));
  EXPECT_EQ(zykdat_[dat::SEM_RECIO_ADDR], reinterpret_cast<int64_t>(&ZYKSEM.sem_sub_lock));
  EXPECT_EQ(zykdat_[dat::SEM_IO_ADDR], reinterpret_cast<int64_t>(&ZYKSEM.sem_io_lock));
  EXPECT_EQ(zykdat_[dat::SEM_EVENT_ADDR], reinterpret_cast<int64_t>(&ZYKSEM.sem_ev_lock));

  zyk__semend_();
  EXPECT_EQ(zykdat_[dat::INISEM], 0);
  zyk__semend_();
  EXPECT_EQ(zykdat_[dat::INISEM], 0);
}

TEST(SemTable, SetUpTraceNamesEachRecordAndItsAddress) {
  const int64_t mode = 0;
  zyk__inicom_(&mode);
  // Bit 0x20 of IPRDBG turns on the set-up trace.
  ipar(P::IPRDBG) = 0x20;
  testing::internal::CaptureStdout();
  zyk__semini_();
  const std::string out = testing::internal::GetCapturedStdout();
  ipar(P::IPRDBG) = 0;
  EXPECT_NE(out.find("\nzyk__semini:  Initializing sem_cp_in[0]\n"), std::string::npos);
  // Addresses differ from run to run, so the expected line is built from the live address with the
  // same %p conversion.
  EXPECT_NE(out.find(format("zyk__semini:  &ZYKSEM.sem_cp_in[  0].....=%p\n", (void*)&ZYKSEM.sem_cp_in[0])),
            std::string::npos);
  EXPECT_NE(out.find(format("zyk__semini:  &ZYKSEM.sem_io_cmdi[9].....=%p\n", (void*)&ZYKSEM.sem_io_cmdi[9])),
            std::string::npos);
  EXPECT_NE(out.find("\nzyk__semini:  Ending\n\n"), std::string::npos);
  zyk__semend_();
}

TEST(SemOp, CountingSemaphoreBuiltEmptyWaitsForV) {
  Watchdog dog(60);
  start_tables();
  std::atomic<bool> passed{false};
  std::thread waiter([&] {
    // The semaphore starts at 0, so this P has to sleep until the V below supplies a unit.
    zyk__semop(&ZYKSEM.sem_cp_in[3], -1, 4);
    passed = true;
  });
  // The pause gives the waiter time to reach its P. A waiter that starts late cannot make the
  // check fail; it fails if the P gets through without a unit.
  sleep_ms(100);
  EXPECT_FALSE(passed);
  zyk__semop(&ZYKSEM.sem_cp_in[3], 1, 0);
  waiter.join();
  EXPECT_TRUE(passed);
  // The V raised the value from 0 to 1 and the released P took it back to 0.
  EXPECT_EQ(ZYKSEM.sem_cp_in[3].value, 0);
}

TEST(SemOp, PlainLockBuiltWithZeroStartsHeld) {
  start_tables();
  zyk_semaphore lock;
  // A plain lock built with value 0 is already locked by the thread that builds it, so the release
  // below has to come from this same thread.
  zyk__semini2(&lock, 0, 0, 1);
  EXPECT_EQ(lock.value, 0);
  EXPECT_TRUE(held_elsewhere(lock));
  zyk__semop(&lock, 1, 0);
  EXPECT_EQ(lock.value, 1);
  EXPECT_FALSE(held_elsewhere(lock));
  // The record lives on the stack and is not part of the table, so the test removes it itself
  // before it goes out of scope.
  zyk__semend2(&lock);
}

TEST(SemOp, VAboveMaximumWarnsAndBothUnitsPass) {
  start_tables();
  zyk_semaphore& s = ZYKSEM.sem_cp_out[5];
  testing::internal::CaptureStdout();
  // The maximum here is 1. The first V goes from 0 to 1 silently; the second goes to 2 and prints
  // the warning, yet its unit is kept. That is why two P operations then pass without blocking,
  // ending at 0.
  zyk__semop(&s, 1, 0);
  zyk__semop(&s, 1, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nzyk__semop:   0:(CP_OUT_[005],RELEASE,PARENT ); value =2 > 1\n");
  EXPECT_EQ(s.value, 2);
  zyk__semop(&s, -1, 0);
  zyk__semop(&s, -1, 0);
  EXPECT_EQ(s.value, 0);
}

TEST(SemOp, OpSignDecidesWhateverItsSize) {
  start_tables();
  zyk_semaphore& s = ZYKSEM.sem_usr_cnt;
  // The value starts at 1. An op of 0 changes nothing, 7 adds one unit (2) and -9 takes one unit
  // (1): the size of the op is ignored.
  zyk__semop(&s, 0, 0);
  EXPECT_EQ(s.value, 1);
  zyk__semop(&s, 7, 0);
  EXPECT_EQ(s.value, 2);
  zyk__semop(&s, -9, 0);
  EXPECT_EQ(s.value, 1);
}

TEST(SemOp, GuardHoldsTheLockForItsScope) {
  start_tables();
  {
    // The constructor takes the lock and the destructor releases it, so the inner braces decide
    // when the value goes from 1 to 0 and back.
    SemLock guard(sem_memory());
    EXPECT_EQ(ZYKSEM.sem_memory.value, 0);
    EXPECT_TRUE(held_elsewhere(ZYKSEM.sem_memory));
  }
  EXPECT_EQ(ZYKSEM.sem_memory.value, 1);
  EXPECT_FALSE(held_elsewhere(ZYKSEM.sem_memory));
}

// Misuse of a plain lock ends the run with the failure block instead of
// hanging or releasing another thread's lock.
TEST(SemOpDeathTest, LockMisuseEndsTheRun) {
  // The threadsafe style runs the test binary again for the child, rather than going on from a
  // fork of a process that may have had threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // One pattern serves both cases: a second lock by the owner fails in pthread_mutex_lock, and a
  // release by a thread that is not the owner fails in pthread_mutex_unlock. The number before the
  // equals sign is the status returned.
  const char* expected = "zyk__semop:   0:[0-9]+=pthread_mutex_(lock|unlock) .*"
                         "FATAL ERROR IN ZYK SUBROUTINE ZYK__SEMOP.*SEMAPHORE STATUS.*ZYK_ERR_SYSTEM";
  EXPECT_EXIT(
      {
        merge_stdout();
        start_tables();
        zyk__semop(&ZYKSEM.sem_calls, -1, 0);
        zyk__semop(&ZYKSEM.sem_calls, -1, 0);
      },
      testing::ExitedWithCode(255), expected);
  EXPECT_EXIT(
      {
        merge_stdout();
        start_tables();
        std::thread([] { zyk__semop(&ZYKSEM.sem_memory, -1, 0); }).join();
        zyk__semop(&ZYKSEM.sem_memory, 1, 0);
      },
      testing::ExitedWithCode(255), expected);
}

TEST(SemNames, ThreadsOperationsAndRecords) {
  char name[16];
  // Node 0 is the parent and 1 to 255 are CPU workers. Node 259 prints as GPU_003, which is 259 -
  // 256, and node -1 prints as I/O_002.
  const struct {
    int64_t node;
    const char* text;
  } threads[] = {{0, "PARENT "}, {7, "CPU_007"}, {255, "CPU_255"}, {259, "GPU_003"}, {-1, "I/O_002"}};
  for (const auto& t : threads) {
    zyk__nampro(t.node, name);
    EXPECT_STREQ(name, t.text) << t.node;
  }
  // The class selects the vocabulary: 1 for semaphores, -1 for events. Op 0 is therefore CLEAR for
  // an event but has no word for a semaphore. An op without a word is printed as a number padded
  // to seven characters, sign included.
  const struct {
    int64_t op, cls;
    const char* text;
  } ops[] = {{-1, 1, "ACQUIRE"}, {1, 1, "RELEASE"}, {0, 1, "0000000"}, {0, -1, "CLEAR"},
             {1, -1, "SET"},     {2, -1, "WAIT"},   {5, -1, "0000005"}, {-1, -1, "-000001"}};
  for (const auto& o : ops) {
    zyk__namopr(o.op, o.cls, name);
    EXPECT_STREQ(name, o.text) << o.op << " " << o.cls;
  }
  const struct {
    const void* address;
    const char* text;
    int64_t cls;
  } records[] = {{&ZYKSEM.sem_cp_in[7], "CP_IN__[007]", 1},  {&ZYKSEM.sem_cp_out[255], "CP_OUT_[255]", 1},
                 {&ZYKSEM.sem_io_cmdi[2], "IO_CMDI[002]", 1}, {&ZYKSEM.sem_gp_out[15], "GP_OUT_[015]", 1},
                 {&ZYKSEM.ev_diag[1], "EV_DIAG[001]", -1},    {&ZYKSEM.ev_pivot[3], "EV_PIV [003]", -1},
                 {&ZYKSEM.sem_usr_mutex, "USR_WRT", 1},       {&ZYKSEM.sem_calls, "USR_CALLS", 1},
                 {&ZYKSEM.sem_ev_lock, "EV_LOCK", 1}};
  for (const auto& r : records) {
    // Zeroed for every record, so a class left over from the previous lookup cannot satisfy the
    // check.
    int64_t cls = 0;
    const int64_t node = 0;
    zyk__namsem(r.address, &node, &cls, name);
    EXPECT_STREQ(name, r.text);
    EXPECT_EQ(cls, r.cls) << r.text;
  }
}

TEST(SemNamesDeathTest, UnknownAddressEndsTheRunWithError50) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        merge_stdout();
        int64_t cls = 0;
        const int64_t node = 0;
        char name[16];
        zyk__namsem(&cls, &node, &cls, name);
      },
      testing::ExitedWithCode(255), "zyk__namsem: Semaphore at address 0x[0-9a-f]+ not found.*ZYK_ERR_SEM");
}

TEST(SemHistory, RingWrapsAfterOneThousandEntriesAndReportShowsTheNewest) {
  start_tables();
  ipar(P::IPRDBG) = 0x40;
  testing::internal::CaptureStdout();
  // Every guard logs an acquire and a release, so 500 guards fill the ring with exactly 1000
  // entries and no warning yet.
  for (int i = 0; i < 500; ++i) {
    SemLock guard(sem_calls(), 0);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(ZYKSEM.nhist, 1000);
  testing::internal::CaptureStdout();
  { SemLock guard(sem_memory(), 0); }
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "zyk__semlog:  0:WARNING:Semaphore history wrapped after 1000 values.\n");
  // The acquire was entry 1001: it printed the warning and went into the first place again, and
  // the release followed it. SEMHIST_N in the shared data follows the same count.
  EXPECT_EQ(ZYKSEM.nhist, 2);
  EXPECT_EQ(zykdat_[dat::SEMHIST_N], 2);
  ipar(P::IPRDBG) = 0;

  testing::internal::CaptureStdout();
  zyk__prtsem_();
  // The value column shows the state before the operation: a free lock reads 1 at its acquire and
  // 0 at its release. Older entries still in the ring are not listed.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nSEMAPHORE SUMMARY: Number of history values =2\n\n"
            "Process   Semaphore      Operation      Value   Nwait\n"
            "=======   ============   ============   =====   =====\n"
            "PARENT          MEMORY        ACQUIRE       1\n"
            "PARENT          MEMORY        RELEASE       0\n");
  // Printing the history also empties it.
  EXPECT_EQ(ZYKSEM.nhist, 0);
  testing::internal::CaptureStdout();
  zyk__prtsem_();  // an empty ring prints nothing
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(SemHistory, RecordsOnlyInTheNormalStartedState) {
  start_tables();
  ipar(P::IPRDBG) = 0x40;
  // With the same debug bit set, state 2 logs nothing, while state 5 logs the acquire and the
  // release.
  set_startup_state(2);
  { SemLock guard(sem_calls(), 0); }
  EXPECT_EQ(ZYKSEM.nhist, 0);
  set_startup_state(5);
  { SemLock guard(sem_calls(), 0); }
  EXPECT_EQ(ZYKSEM.nhist, 2);
}

TEST(SemStatus, ReportLayoutMarksHeldLocksAcquired) {
  start_tables();
  // These limits set how many rows the report has: two CPU slots, one I/O queue and no GPU rows.
  ipar(P::MAXCPU) = 2;
  ipar(P::NUMIOQ) = 1;
  ipar(P::MAXGPU) = 0;
  // The guard must outlive the report call, since it is what makes the MEMORY row read ACQUIRED.
  SemLock held(sem_memory(), 0);
  testing::internal::CaptureStdout();
  zyk__prtsem2_();
  const std::string out = testing::internal::GetCapturedStdout();
  std::string expected =
      "\nSEMAPHORE STATUS:\n\n"
      " Semaphore      Address                   Value   Maxval\n"
      " ============   ====================   ========   ======\n";
  // The in and out rows of a slot are printed together, slot by slot. The order matters because
  // the whole text is compared.
  for (int i = 0; i < 2; ++i) {
    expected += format(" CP_IN__[%03d]   %20p   %8d   %6d\n", i, (void*)&ZYKSEM.sem_cp_in[i], 0, 1);
    expected += format(" CP_OUT_[%03d]   %20p   %8d   %6d\n", i, (void*)&ZYKSEM.sem_cp_out[i], 0, 1);
  }
  expected += format(" IO_IN__[%03d]   %20p   %8d   %6d\n", 0, (void*)&ZYKSEM.sem_io_in[0], 0, 4000);
  expected += format(" IO_OUT_[%03d]   %20p   %8d   %6d\n", 0, (void*)&ZYKSEM.sem_io_out[0], 0, 4000);
  expected += format(" IO_CMDI[%03d]   %20p       FREE    MUTEX\n", 0, (void*)&ZYKSEM.sem_io_cmdi[0]);
  // Events have neither value nor maximum, so their rows end at the address.
  expected += format(" EV_DIAG[%03d]   %20p\n", 0, (void*)&ZYKSEM.ev_diag[0]);
  expected += format(" EV_DIAG[%03d]   %20p\n", 1, (void*)&ZYKSEM.ev_diag[1]);
  expected += format(" EV_PIV [%03d]   %20p\n", 0, (void*)&ZYKSEM.ev_pivot[0]);
  expected += format(" EV_PIV [%03d]   %20p\n", 1, (void*)&ZYKSEM.ev_pivot[1]);
  // Some names here differ from those zyk__namsem gives the same records: USR_MUTEX is USR_WRT
  // there, and CALLS is USR_CALLS.
  expected += format(" USR_CNT        %20p   %8d   %6d\n", (void*)&ZYKSEM.sem_usr_cnt, 1, 1000);
  expected += format(" USR_MUTEX      %20p       FREE    MUTEX\n", (void*)&ZYKSEM.sem_usr_mutex);
  expected += format(" SUB_LOCK       %20p       FREE    MUTEX\n", (void*)&ZYKSEM.sem_sub_lock);
  expected += format(" CALLS          %20p       FREE    MUTEX\n", (void*)&ZYKSEM.sem_calls);
  expected += format(" MEMORY         %20p   ACQUIRED    MUTEX\n", (void*)&ZYKSEM.sem_memory);
  expected += format(" IO_LOCK        %20p       FREE    MUTEX\n", (void*)&ZYKSEM.sem_io_lock);
  expected += format(" EV_LOCK        %20p       FREE    MUTEX\n", (void*)&ZYKSEM.sem_ev_lock);
  EXPECT_EQ(out, expected);
}

// A task that takes the user semaphore and then marks that it passed.
std::atomic<bool> g_passed{false};
void dec_then_mark() {
  zykdec_();
  g_passed = true;
}

class UserSemaphore : public Started {};

// The second zykdec_ comes from a library worker, through the dispatch.
TEST_F(UserSemaphore, SecondDecWaitsForAnInc) {
  start(2);
  g_passed = false;
  // This takes the single unit, so the worker's zykdec_ has to block.
  zykdec_();  // the semaphore starts at 1
  const int64_t none = 0;
  zykpar_(&none, reinterpret_cast<zyk_task_t>(dec_then_mark));
  zykrun_();
  sleep_ms(100);
  EXPECT_FALSE(g_passed);
  // The inc must come before zykync_, which would otherwise wait for a task that is itself waiting
  // for a unit.
  zykinc_();
  zykync_();
  EXPECT_TRUE(g_passed);
  EXPECT_EQ(zykdat_[dat::CALLS_PARENT + rid::ZYKDEC], 1);
  EXPECT_EQ(zykdat_[dat::CALLS_WORKER + rid::ZYKDEC], 1) << "the second call was the worker's";
  zykinc_();
  // The count is balanced again: 1 - 1 + 1 - 1 + 1 = 1.
  EXPECT_EQ(ZYKSEM.sem_usr_cnt.value, 1);
}

// Tasks that add to one plain counter inside the section.
void add_in_section(int64_t* counter, int64_t* rounds) {
  for (int64_t i = 0; i < *rounds; ++i) {
    zykone_();
    const int64_t v = *counter;
    // Giving up the processor between the read and the write, on rounds 0, 64, 128 and so on,
    // makes a lost update likely if the section ever lets two threads in.
    if ((i & 63) == 0) std::this_thread::yield();
    *counter = v + 1;
    zykall_();
  }
}

class UserSection : public Started {};

TEST_F(UserSection, OneTaskAtATimeAndCountedPerColumn) {
  start(5);
  int64_t* counter = &zykargs_[0];
  int64_t* rounds = &zykargs_[1];
  *counter = 0;
  *rounds = 2000;
  const int64_t two = 2;
  for (int t = 0; t < 4; ++t) zykpar_(&two, reinterpret_cast<zyk_task_t>(add_in_section), counter, rounds);
  zykrun_();
  // The parent competes with the four workers, so this call must stand between zykrun_ and
  // zykync_.
  add_in_section(counter, rounds);
  zykync_();
  EXPECT_EQ(*counter, 5 * 2000);
  // A holder of -1 means that no thread is inside.
  EXPECT_EQ(zykdat_[dat::USRHOLDER], -1);
  EXPECT_EQ(zykdat_[dat::CALLS_PARENT + rid::ZYKONE], 2000);
  // All workers share one call count, hence 4 * 2000 = 8000, while the parent's calls are counted
  // apart.
  EXPECT_EQ(zykdat_[dat::CALLS_WORKER + rid::ZYKONE], 4 * 2000);
  EXPECT_EQ(zykdat_[dat::CALLS_WORKER + rid::ZYKALL], 4 * 2000);
  int listed_one = 0, listed_all = 0;
  // The list of called routines starts at index 1. Each of the two routines must appear once,
  // although five threads make their first calls at about the same time.
  for (int64_t k = 1; k <= zykdat_[dat::NCALLED]; ++k) {
    listed_one += zykdat_[dat::CALL_ORDER + k] == rid::ZYKONE;
    listed_all += zykdat_[dat::CALL_ORDER + k] == rid::ZYKALL;
  }
  EXPECT_EQ(listed_one, 1);
  EXPECT_EQ(listed_all, 1);
}

TEST(UserSectionMisuse, ReportedWithoutHangingOrReleasingAnotherHolder) {
  Watchdog dog(60);
  start_tables();
  // In state 2 zyk__mynode_ answers 0 for any thread, so the helper and the parent share a node
  // number and the section has to tell its holder apart by something else.
  set_startup_state(2);  // the helper thread below is in no thread table
  // With IERROR at 1 an error is left in NERROR and the call returns, so the test can go on after
  // the misuse.
  ipar(P::IERROR) = 1;
  testing::internal::CaptureStdout();
  zykone_();
  zykone_();  // already inside
  EXPECT_EQ(ipar(P::NERROR), err::SEM);
  EXPECT_TRUE(held_elsewhere(ZYKSEM.sem_usr_mutex));
  // One zykall_ is enough to free the section: the refused second zykone_ did not add a level.
  zykall_();
  EXPECT_FALSE(held_elsewhere(ZYKSEM.sem_usr_mutex));

  // Cleared so that the next check sees the error of zykall_ and not the earlier one.
  ipar(P::NERROR) = 0;
  std::atomic<bool> inside{false}, leave{false};
  // The two flags fix the order: the parent waits for inside before its wrong zykall_, and the
  // holder keeps the section until leave is set. The join below would hang if leave were not set
  // first.
  std::thread holder([&] {
    zykone_();
    inside = true;
    while (!leave) sleep_ms(1);
    zykall_();
  });
  while (!inside) sleep_ms(1);
  zykall_();  // not inside: the holder keeps the section
  EXPECT_EQ(ipar(P::NERROR), err::SEM);
  EXPECT_TRUE(held_elsewhere(ZYKSEM.sem_usr_mutex));
  leave = true;
  holder.join();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("zykone: Thread 0 is already inside the ZYKONE section\n"), std::string::npos);
  EXPECT_NE(out.find("zykall: Thread 0 is not inside the ZYKONE section\n"), std::string::npos);
  EXPECT_FALSE(held_elsewhere(ZYKSEM.sem_usr_mutex));
}

}  // namespace
