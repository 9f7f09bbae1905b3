// The timer of the call that a report belongs to, on the real clocks: the
// first reading after the entry covers the whole call so far, and each later
// reading the time since the one before.
#include <gtest/gtest.h>

#include <unistd.h>

#include "exec/calls/stack.hpp"
#include "exec/calls/call_timer.hpp"
#include "tests/started_tables.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

using namespace zyk;
using namespace zyk::report;

namespace {

TEST(CallTimer, FirstReadingCoversTheCallAndTheNextSplitsIt) {
  zyk_test::make_started_tables();
  ipar(P::LOGTIM) = 1;
  const int64_t startup = rid::ZYKINI;
  zyk__pop_(&startup);  // as the end of start-up does
  {
    UserCall call(rid::RSDF);
    usleep(20000);
    Tsub first;
    ASSERT_TRUE(read_call_timer(first));
    EXPECT_GT(wall_delta(first), 0.0);
    EXPECT_EQ(wall_delta(first), wall_total(first)) << "nothing read the timer before";
    EXPECT_EQ(cpu_delta(first), cpu_total(first));

    usleep(20000);
    Tsub second;
    ASSERT_TRUE(read_call_timer(second));
    EXPECT_GT(wall_delta(second), 0.0);
    EXPECT_LT(wall_delta(second), wall_total(second));
    EXPECT_NEAR(wall_total(second), wall_total(first) + wall_delta(second), 1e-9)
        << "the second delta starts where the first reading ended";
    EXPECT_NEAR(cpu_total(second), cpu_total(first) + cpu_delta(second), 1e-9);
  }
}

TEST(CallTimer, NoTimerWithoutARoutineOnTheStack) {
  zyk_test::make_started_tables();
  ipar(P::LOGTIM) = 1;
  const int64_t startup = rid::ZYKINI;
  zyk__pop_(&startup);
  Tsub t;
  EXPECT_FALSE(read_call_timer(t));
  EXPECT_EQ(wall_total(t), 0.0);
}

}  // namespace
