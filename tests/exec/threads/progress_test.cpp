// Progress words of kinds 0, 1 and 2: no publication is missed, a waiter
// sees what the publisher wrote before publishing, and a failed task
// releases every waiter through the abort state.
#include <gtest/gtest.h>

#include <chrono>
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

int64_t& colfin() { return zykpoll_[poll::COLFIN]; }
int64_t& pivot(int64_t node) { return zykpoll_[poll::PIVOT + node]; }

template <class F>
zyk_task_t task(F f) {
  return reinterpret_cast<zyk_task_t>(f);
}

class Progress : public Started, public testing::WithParamInterface<int64_t> {};

TEST_P(Progress, PublicationBeforeTheWaitIsNeverMissed) {
  const int64_t kind = GetParam();
  start(2);
  zyk__valini_();
  colfin() = 0;
  publish_progress(colfin(), 5, kind, 0);
  EXPECT_TRUE(wait_progress(colfin(), 5, kind, 0, 0));
  EXPECT_TRUE(wait_progress(colfin(), 3, kind, 0, 0));  // the word is past the target
  EXPECT_EQ(zyk__valget_(&colfin()), 5);
  EXPECT_EQ(zykdat_[dat::NWAIT], 0);
}

// The publisher (a worker) fills a payload with plain stores and then
// publishes the round; the waiter (the parent) must see the whole payload of
// that round. The parent acknowledges each round on a word of its own.
constexpr int kPayload = 512;
constexpr int64_t kRounds = 3000;
int64_t g_payload[kPayload];

void publish_rounds(const int64_t* kind, int64_t* word, int64_t* ack) {
  const int64_t node = zyk__mynode_();
  for (int64_t r = 1; r <= kRounds; ++r) {
    wait_progress(*ack, r - 1, *kind, node, 0);
    for (int i = 0; i < kPayload; ++i) g_payload[i] = r * kPayload + i;
    publish_progress(*word, r, *kind, node);
  }
}

TEST_P(Progress, WaiterSeesEverythingWrittenBeforeThePublication) {
  const int64_t kind = GetParam();
  start(2);
  zyk__valini_();
  zykargs_[0] = kind;
  pivot(1) = 0;
  pivot(0) = 0;
  const int64_t three = 3;
  zykpar_(&three, task(publish_rounds), &zykargs_[0], &pivot(1), &pivot(0));
  zykrun_();
  int64_t bad = 0;
  for (int64_t r = 1; r <= kRounds; ++r) {
    ASSERT_TRUE(wait_progress(pivot(1), r, kind, 0, 1));
    for (int i = 0; i < kPayload; ++i) bad += g_payload[i] != r * kPayload + i;
    publish_progress(pivot(0), r, kind, 0);
  }
  zykync_();
  EXPECT_EQ(bad, 0);
}

TEST_P(Progress, NoSpinRoundsStillEndTheWait) {
  const int64_t kind = GetParam();
  start(2);
  ipar(P::NSPIN) = int64_t(1) << 32;  // low 32 bits 0
  zyk__valini_();
  colfin() = 0;
  zykargs_[0] = kind;
  const int64_t two = 2;
  zykpar_(&two, task(+[](const int64_t* k, int64_t* w) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            publish_progress(*w, 1, *k, zyk__mynode_());
          }),
          &zykargs_[0], &colfin());
  zykrun_();
  EXPECT_TRUE(wait_progress(colfin(), 1, kind, 0, 1));
  zykync_();
}

// Waiters of every kind on a column that is never published: task 2 fails,
// stores its error and aborts the step; the others, the parent among them,
// are released and the parent's collection reports the failure.
void wait_for_column(const int64_t* kind, int64_t* released) {
  const int64_t node = zyk__mynode_();
  if (!wait_progress(colfin(), 100, *kind, node, 2)) released[node] = 1;
}
void fail_task(const int64_t*, int64_t*) {
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (raise_error(err::PIVOT) != 0) abort_progress(zyk__mynode_());
}

TEST_P(Progress, FailedTaskReleasesEveryWaiter) {
  const int64_t kind = GetParam();
  start(5);
  ipar(P::IERROR) = 1;
  zyk__valini_();
  colfin() = 0;
  zykargs_[0] = kind;
  for (int i = 0; i < 8; ++i) zykargs_[8 + i] = 0;
  const int64_t two = 2, task2 = 2;
  zyk__par_(&task2, &two, task(fail_task), &zykargs_[0], &zykargs_[8]);
  for (int64_t t = 3; t <= 5; ++t) zyk__par_(&t, &two, task(wait_for_column), &zykargs_[0], &zykargs_[8]);
  zyk__run_();
  EXPECT_FALSE(wait_progress(colfin(), 100, kind, 0, 2));
  EXPECT_EQ(sync_step(), 1);
  EXPECT_EQ(ipar(P::NERROR), err::PIVOT);
  for (int64_t node = 2; node <= 4; ++node) EXPECT_EQ(zykargs_[8 + node], 1) << "task on node " << node;
  EXPECT_FALSE(progress_aborted());

  // The next step runs normally.
  ipar(P::NERROR) = 0;
  zyk__valini_();
  publish_progress(colfin(), 100, kind, 0);
  EXPECT_TRUE(wait_progress(colfin(), 100, kind, 0, 0));
  EXPECT_EQ(sync_step(), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Progress, testing::Values(0, 1, 2),
                         [](const testing::TestParamInfo<int64_t>& i) { return "Kind" + std::to_string(i.param); });

TEST(ProgressEvents, KindOneAlternatesItsTwoConditions) {
  start_tables();
  ipar(P::IPRDBG) = 0x80;
  zyk__valini_();
  EXPECT_EQ(zykdat_[dat::EVDIAG], 0);
  publish_progress(colfin(), 7, 1, 0);
  EXPECT_EQ(zykdat_[dat::EVDIAG], 1);
  publish_progress(colfin(), 8, 1, 0);
  EXPECT_EQ(zykdat_[dat::EVDIAG], 0);
  publish_progress(pivot(3), 9, 2, 3);
  ASSERT_EQ(ZYKSEM.nhist, 6);
  const struct {
    const void* address;
    int op, value;
  } expected[] = {{&ZYKSEM.ev_diag[1], 0, 7},  {&ZYKSEM.ev_diag[0], 1, 7},  {&ZYKSEM.ev_diag[0], 0, 8},
                  {&ZYKSEM.ev_diag[1], 1, 8},  {&ZYKSEM.ev_pivot[3], 0, 9}, {&ZYKSEM.ev_pivot[3], 1, 9}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(ZYKSEM.history[i].address, expected[i].address) << i;
    EXPECT_EQ(ZYKSEM.history[i].op, expected[i].op) << i;
    EXPECT_EQ(ZYKSEM.history[i].value, expected[i].value) << i;
  }
  testing::internal::CaptureStdout();
  zyk__prtsem_();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("PARENT    EV_DIAG[001]          CLEAR       7\n"), std::string::npos) << out;
  EXPECT_NE(out.find("CPU_003   EV_PIV [003]            SET       9\n"), std::string::npos) << out;
}

// A sleeping wait that begins while every posted task already waits is
// counted in NUMDLK; the wait goes on and ends with the publication.
void wait_for_seven(int64_t*) {
  wait_progress(colfin(), 7, 1, zyk__mynode_(), 0);
}

TEST_F(Progress, WaitWithEveryTaskWaitingIsCounted) {
  start(2);
  zyk__valini_();
  colfin() = 0;
  const int64_t one = 1;
  zykpar_(&one, task(wait_for_seven), &zykargs_[0]);
  zykrun_();
  while (shared_word(zykdat_[dat::NWAIT]).load() < 1) std::this_thread::yield();
  std::thread late([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    publish_progress(colfin(), 7, 1, 0);
  });
  EXPECT_TRUE(wait_progress(colfin(), 7, 1, 0, 0));
  late.join();
  zykync_();
  EXPECT_GE(ipar(P::NUMDLK), 1);
}

TEST(ProgressWords, CallableFormsAndOtherKinds) {
  start_tables();
  int64_t word = 4;
  const int64_t value = 11, kind3 = 3, kind0 = 0, node = 0, target = 1000;
  zyk__valset_(&value, &word, &kind3, &node);  // other kinds store nothing
  EXPECT_EQ(zyk__valget_(&word), 4);
  zyk__valwat_(&target, &word, &kind3, &node, &node);  // and return at once
  zyk__valset_(&value, &word, &kind0, &node);
  EXPECT_EQ(zyk__valget_(&word), 11);
  zyk__cacheFlush(&word);
  EXPECT_EQ(zyk__valget_(&word), 11);
}

TEST(ProgressWordsDeathTest, KindTwoNeedsACpuNode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        merge_stdout();
        start_tables();
        publish_progress(colfin(), 1, 2, 300);
      },
      testing::ExitedWithCode(255), "zyk__valset:300: Node 300 has no event condition.*ZYK_ERR_SEM");
}

}  // namespace
