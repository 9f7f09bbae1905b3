#include "exec/calls/call_timer.hpp"

#include "exec/calls/timers.hpp"

namespace zyk::report {
namespace {
Tsub tsub_record{};
}

bool read_call_timer(Tsub& out) {
  const int64_t level = zykdat_[dat::NENTRY];
  // Level 0 would name words that belong to other tables (the per-thread
  // CPU records and the clock rate end at the same place), and reading a
  // timer writes into its record; without a level there is nothing to read.
  if (level < 1 || level > dat::STACK_MAX) {
    out.fill(0.0);
    return false;
  }
  zyk__timget_(out.data(), &zykdr8_[dr8::LEVEL_TIMER + kTimerWords * level]);
  return true;
}

const Tsub& read_tsub() {
  read_call_timer(tsub_record);
  return tsub_record;
}

const Tsub& tsub() { return tsub_record; }

}  // namespace zyk::report
