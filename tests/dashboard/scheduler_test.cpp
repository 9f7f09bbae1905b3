// The page scheduler on a test clock: which pages each request writes, the
// holds of IWATCH, the switch of bit 1 and the end; requests from other
// threads only mark pages.
#include <pthread.h>

#include <atomic>
#include <thread>

#include "dashboard/frame.hpp"
#include "dashboard_fixture.hpp"

namespace zyk_test {
namespace {

using zyk::zykrpt_;
namespace watch = zyk::watch;

// One request and the exact pages it must write; an empty list means the request may mark pages
// but writes none.
struct Step {
  double at;  // test clock
  int64_t page, urgency;
  std::vector<std::string> written;  // in page order
};

// The steps of a case run against one started dashboard, so a page marked but not written in one
// step can still come due in a later one.
struct Case {
  const char* name;
  int64_t iwatch;  // besides the trace bit 256
  int64_t maxgpu;
  std::vector<Step> steps;
};

// GoogleTest finds this by argument lookup and prints the name of a failing case instead of its
// raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// NSUPD is 5 s. At 1000 every page has just been written and is unchanged;
// every request marks Dashboard (and GPU-Dyn. with GPUs).
const Case kCases[] = {
    {"Urgency0WaitsForThePeriod", watch::SCHEDULER, 0,
     {{1000, 11, 0, {}}, {1004, 11, 0, {}}, {1005, 11, 0, {"Calls", "Dashboard"}}}},
    {"Urgency1WritesItsPageNow", watch::SCHEDULER, 0,
     {{1000, 11, 0, {}}, {1002, 7, 1, {"Memory"}}, {1006, 12, 0, {"Calls", "Parameters", "Dashboard"}}}},
    {"Urgency2WritesEveryChangedPage", watch::SCHEDULER, 0,
     {{1001, 0, 0, {}}, {1002, 12, 0, {}}, {1003, 7, 2, {"Main", "Memory", "Parameters", "Dashboard"}}}},
    {"FilesAlsoMarksDisks", watch::SCHEDULER, 0,
     {{1001, 9, 1, {"Files"}}, {1010, 11, 0, {"Disks", "Calls", "Dashboard"}}}},
    {"EveryRequestMarksGpuDyn", watch::SCHEDULER, 2,
     {{1001, 3, 2, {"GPU-Fixed", "GPU-Dyn.", "Dashboard"}},
      {1002, 0, 1, {"Main"}},
      {1006, 0, 0, {"GPU-Dyn.", "Dashboard"}}}},
    {"Bit512HoldsDisksBelowUrgency3", watch::SCHEDULER | watch::HOLD_DISKS, 0,
     {{1001, 8, 1, {}}, {1010, 9, 2, {"Files", "Dashboard"}}, {1011, 0, 3, {"Main", "Disks", "Dashboard"}}}},
    {"Bit1024HoldsGpuDynBelowUrgency3", watch::SCHEDULER | watch::HOLD_GPU_DYN, 2,
     {{1001, 5, 2, {"Dashboard"}}, {1010, 4, 3, {"GPU-Chg.", "GPU-Dyn.", "Dashboard"}}}},
    {"WithoutBit1NoRequestWrites", 2, 0, {{1000, 7, 2, {}}, {1010, 0, 3, {}}}},
};

class Scheduler : public DashboardTest, public testing::WithParamInterface<Case> {};

// In EveryRequestMarksGpuDyn, the request at 1002 writes Main and leaves GPU-Dyn. and Dashboard
// marked, as they were written at 1001. At 1006 those two are 5 s old and due, while Main, marked
// again, is 4 s old and waits.
TEST_P(Scheduler, WritesThePagesThatAreDue) {
  const Case& c = GetParam();
  zyk::ipar(zyk::P::MAXGPU) = c.maxgpu;
  // The trace bit makes page writes visible in the printed output, from which updated_pages takes
  // its list.
  zyk::ipar(zyk::P::IWATCH) = c.iwatch | watch::TRACE_WRITES;
  const std::vector<std::string> started = updated_pages(start());
  EXPECT_EQ(started.size(), c.maxgpu > 0 ? 18u : 13u) << "the start writes every page, whatever bit 1 says";
  // Gives every page the same last write time, so that the periods in the table count from one
  // moment: a request at 1004 is too early, one at 1005 is due.
  for (double& t : zykrpt_.lastWrite) t = g_test_clock;
  for (const Step& s : c.steps) {
    g_test_clock = s.at;
    EXPECT_EQ(updated_pages(update(s.page, s.urgency)), s.written)
        << "request (" << s.page << ", " << s.urgency << ") at " << s.at;
  }
  // The end writes every page once more, and nothing is written after it.
  EXPECT_EQ(updated_pages(printed(zyk__htmlend_)).size(), started.size());
  // Urgency 2 would write Memory and other changed pages on a running dashboard, so an empty list
  // shows that the end took effect.
  EXPECT_EQ(updated_pages(update(7, 2)), std::vector<std::string>{});
  EXPECT_EQ(zykrpt_.pageWriter[zyk::page::MAIN], zyk__htmlNull);
}

// The case names become part of the test names, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Scheduler, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

using SchedulerThreads = DashboardTest;

// Which threads ran a page writer.
std::atomic<int> g_foreign_writes{0};
pthread_t g_parent;
// Replaces the writer of Calls. It counts a run on a foreign thread instead of failing there, and
// the test checks the count after the join.
void recording_calls_page() {
  if (!pthread_equal(pthread_self(), g_parent)) g_foreign_writes.fetch_add(1);
  zyk::PageScope scope(zyk::page::CALLS);
}

// Eight workers and the parent request the same page at once. Urgency 1 would write immediately,
// so a worker that wrote pages itself would be caught by the recording writer.
TEST_F(SchedulerThreads, RequestsFromWorkersOnlyMarkTheirPage) {
  start();
  g_parent = pthread_self();
  // Set after start, whose own page writes therefore do not go through the recording writer.
  zykrpt_.pageWriter[zyk::page::CALLS] = recording_calls_page;
  const int before = zykrpt_.changeCount[zyk::page::DASHBOARD].load();
  constexpr int kWorkers = 8, kRequests = 2000;
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w)
    workers.emplace_back([] {
      for (int i = 0; i < kRequests; ++i) {
        // The interface takes addresses, so the values are locals of the thread and not shared.
        const int64_t page = zyk::page::CALLS, urgency = 1;
        zyk__htmlupdate_(&page, &urgency);
      }
    });
  // Meanwhile the parent writes the page as its own requests ask.
  for (int i = 0; i < kRequests; ++i) {
    const int64_t page = zyk::page::CALLS, urgency = 1;
    zyk__htmlupdate_(&page, &urgency);
  }
  // The counters are final only after the join; read earlier they would miss requests still
  // running.
  for (auto& t : workers) t.join();
  EXPECT_EQ(g_foreign_writes.load(), 0);
  // Every request marks Dashboard, so the count must rise by (8 + 1) * 2000 = 18000. An increment
  // that is not atomic would come out lower.
  EXPECT_EQ(zykrpt_.changeCount[zyk::page::DASHBOARD].load() - before, (kWorkers + 1) * kRequests)
      << "no mark is lost";
  // The parent's next request writes what the workers marked since.
  zyk::ipar(zyk::P::IWATCH) |= watch::TRACE_WRITES;
  // This request marks Calls itself, so the page is written even if the parent's loop already took
  // the workers' last mark.
  EXPECT_EQ(updated_pages(update(zyk::page::CALLS, 1)), std::vector<std::string>{"Calls"});
  EXPECT_EQ(zykrpt_.changed[zyk::page::CALLS].load(), 0);
}

TEST_F(SchedulerThreads, TheResetMarksNoRoutineAndRedrawsPerformance) {
  start();
  // Any value but -1 would do; it shows that argument 1 leaves the routine alone and argument 0
  // clears it.
  zykrpt_.currentRoutine = 17;
  zyk::ipar(zyk::P::IWATCH) |= watch::TRACE_WRITES;
  const int64_t other = 1;
  EXPECT_EQ(updated_pages(printed([&] { zyk__htmlReset(&other); })), std::vector<std::string>{});
  EXPECT_EQ(zykrpt_.currentRoutine, 17);
  const int64_t none = 0;
  EXPECT_EQ(updated_pages(printed([&] { zyk__htmlReset(&none); })), (std::vector<std::string>{"Performance", "Dashboard"}));
  EXPECT_EQ(zykrpt_.currentRoutine, -1);
}

TEST_F(SchedulerThreads, ARefreshRequestSetsThePeriodsAndRewritesRefreshingPages) {
  start();
  zyk::ipar(zyk::P::NSREF) = 7;
  zyk::ipar(zyk::P::IWATCH) |= watch::TRACE_WRITES;
  const std::vector<std::string> written = updated_pages(printed(zyk__htmlrefresh_));
  // Main and Software are absent: a new period rewrites pages that refresh themselves, and the
  // others have nothing to update.
  EXPECT_EQ(written, (std::vector<std::string>{"Memory", "Disks", "Files", "Calls", "Parameters",
                                               "Performance", "Usage", "Dashboard"}));
  // The period is written with two digits, 7 as 07.
  EXPECT_NE(page("Memory").find("CONTENT=\"07\">\n"), std::string::npos);
  EXPECT_NE(page("Dashboard").find("CONTENT=\"03\">\n"), std::string::npos) << "Dashboard keeps its period";
}

}  // namespace
}  // namespace zyk_test
