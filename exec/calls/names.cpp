// The routine-name and generic-name tables of zykdch_.
#include <algorithm>
#include <cstring>

#include "exec/text/text.hpp"
#include "exec/calls/names.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace {

constexpr bool names_fit() {
  for (int id = 0; id <= zyk::rid::LAST_INTERNAL; ++id)
    if (zyk::routine_table_name(id).size() > 6) return false;
  return true;
}
static_assert(names_fit(), "routine names are at most 6 characters");

constexpr int kSlot = 8;
constexpr int kTimingEvents = 21;
constexpr const char* kEventNames[kTimingEvents] = {
    "Start", "End  ", "MM1  ", "MM2  ", "TR1  ", "TR2  ", "[A]1>", "[A]2>", "[B]1>", "[B]2>", "[C]1>",
    "[C]2>", "[F]1>", "[F]2>", "[S]1>", "[S]2>", "<1[B]", "<2[B]", "<1[C]", "<2[C]", "CSYNC"};

}  // namespace

namespace zyk {

const char* routine_name(int id) {
  if (id >= rid::FIRST_PUSHED_NAME && id <= rid::LAST_ID)
    return dch_at(dch::USER_NAMES + dch::USER_NAME_LEN * (id - rid::FIRST_PUSHED_NAME));
  if (id < 0 || id > rid::LAST_INTERNAL) return "";
  return dch_at(dch::ROUTINE_NAMES + kSlot * id);
}

void fill_name_tables() {
  // Routine names of ids 1..736: the name padded to 6, a NUL, a blank.
  for (int id = 1; id <= rid::LAST_INTERNAL; ++id) {
    char* slot = dch_at(dch::ROUTINE_NAMES + kSlot * id);
    put_field(slot, routine_table_name(id), kSlot);
    slot[6] = '\0';
  }
  // Generic names of ids 1..147, cut with a NUL after the last non-blank.
  const int64_t len = kSlot;
  for (int id = 1; id <= rid::LAST_USER_CALLABLE; ++id) {
    char* slot = dch_at(dch::GENERIC_NAMES + kSlot * id);
    put_field(slot, generic_name(id), kSlot);
    zyk__nullterm_(slot, &len);
  }
  // The GPU timing-event names: 5 characters and a NUL.
  for (int e = 0; e < kTimingEvents; ++e) {
    char* slot = dch_at(dch::EVENT_NAMES + 6 * e);
    std::memcpy(slot, kEventNames[e], 5);
    slot[5] = '\0';
  }
}

}  // namespace zyk
