// The tests that lists and ranges of test parameters generate: one test per
// combination of list values (the list given last varies fastest), each run
// RANDOM times with fresh draws from the ranges.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "kernels/vector.hpp"
#include "selftest/dialogue.hpp"
#include "zykdef.hpp"

namespace zyk::selftest {
namespace {

bool failed = false;

int64_t& count(int j) { return zyktst_[tst::COUNT + j]; }
int64_t& index(int j) { return zyktst_[tst::INDEX + j]; }
int64_t& stamp(int j) { return zyktst_[tst::STAMP + j]; }
int64_t row(int j, int64_t v) { return zyktst_[tst::ROWS + tst::ROW_LEN * j + v]; }
int64_t* order_list() { return zyktst_ + tst::ORDER_LIST; }  // entries from 1

// A × B, held at the largest value instead of overflowing.
int64_t times(int64_t a, int64_t b) {
  constexpr int64_t top = std::numeric_limits<int64_t>::max();
  if (a <= 0 || b <= 0) return a * b;
  return a > top / b ? top : a * b;
}

void show_status() {
  changed_listing();
  zykcst_("SHOW", "MODIFIED", 4, 8);
}

// A draw from LOW to HIGH for every range slot, last slot first.
void draw_ranges() {
  for (int j = tst::NSLOTS; j >= 1; --j) {
    if (count(j) != -1) continue;
    const int64_t low = row(j, 1), high = row(j, 2);
    const double r = zyk__rannum_(&zyktst_[tst::SEED]);
    // HIGH - LOW + 1 in double, which extreme items cannot overflow; the
    // offset below the span is then added in unsigned arithmetic.
    const double span = double(high) - double(low) + 1.0;
    const double offset = std::trunc(r * span);
    int64_t v = high;
    if (offset >= 0.0 && double(low) + offset < double(high))
      v = int64_t(uint64_t(low) + uint64_t(offset));
    set_slot(j, std::min(v, high));
  }
}

// The next combination of list values, first entry of the ordered list fastest.
void advance_lists() {
  for (int64_t e = 1; e <= zyktst_[tst::NLISTS]; ++e) {
    const int j = int(order_list()[e]);
    if (index(j) < count(j)) {
      ++index(j);
      set_slot(j, row(j, index(j)));
      return;
    }
    index(j) = 1;
    set_slot(j, row(j, 1));
  }
}

}  // namespace

std::string_view slot_param_name(int j) { return int_param_row(j - tst::TEST_SLOTS)->name; }

int64_t slot_value(int j) {
  if (j <= tst::TEST_SLOTS) return zyktst_[j - 1];
  const std::string_view name = slot_param_name(j);
  int64_t v = 0;
  zykigt_(name.data(), &v, name.size());
  return v;
}

void set_slot(int j, int64_t v) {
  if (j <= tst::TEST_SLOTS) {
    zyktst_[j - 1] = v;
    return;
  }
  const std::string_view name = slot_param_name(j);
  zykist_(name.data(), &v, name.size());
}

void start_tests() {
  int64_t& ntests = zyktst_[tst::NTESTS];
  int64_t& nlists = zyktst_[tst::NLISTS];
  int64_t& nranges = zyktst_[tst::NRANGES];
  ntests = 1, nlists = 0, nranges = 0;
  for (int j = 1; j <= tst::NSLOTS; ++j) {
    if (count(j) == -1) ++nranges;
    if (count(j) < 2) continue;
    index(j) = 1;
    set_slot(j, row(j, 1));
    ntests = times(ntests, count(j));
    // In front of the first entry with an earlier stamp: latest stamp first.
    int64_t at = 1;
    while (at <= nlists && stamp(int(order_list()[at])) >= stamp(j)) ++at;
    for (int64_t e = nlists; e >= at; --e) order_list()[e + 1] = order_list()[e];
    order_list()[at] = j;
    ++nlists;
  }
  if (nranges > 0) {
    ntests = times(ntests, zyktst_[tst::RANDOM]);
    zyktst_[tst::REPEAT] = 0;
  } else {
    zyktst_[tst::REPEAT] = 1;
  }
  if (ntests == 1 && nranges == 0) {
    zyktst_[tst::CURRENT] = 1;
    if (zyktst_[tst::SHOW_STATUS] != 0) show_status();
    return;
  }
  zyktst_[tst::CURRENT] = 0;
  next_test();
}

void next_test() {
  const int64_t current = ++zyktst_[tst::CURRENT];
  bool advance = true;
  if (zyktst_[tst::NRANGES] > 0) {
    draw_ranges();
    const int64_t old = zyktst_[tst::REPEAT];
    zyktst_[tst::REPEAT] = old + 1;
    if (old < zyktst_[tst::RANDOM])
      advance = false;
    else
      zyktst_[tst::REPEAT] = 1;
  }
  if (advance && zyktst_[tst::NLISTS] > 0 && current != 1) advance_lists();
  if (zyktst_[tst::SHOW_STATUS] != 0) show_status();
  if (zyktst_[tst::NTESTS] >= 2) automatic_listing();
}

void mark_failed_test() { failed = true; }
bool run_failed() { return failed; }

}  // namespace zyk::selftest
