// The routine-name and generic-name tables of zykdch_.
#include <algorithm>
#include <cstring>

#include "exec/text/text.hpp"
#include "exec/calls/names.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace {

struct GenericRange {
  int first, last;
  std::string_view name;
};

// The manual page that covers each user-callable id: the five type variants
// of a matrix routine share one page, related utilities share theirs.
constexpr GenericRange kGenericNames[] = {
    {1, 5, "xxdi"},      {6, 10, "xxda"},     {11, 12, "xxdav"},   {13, 17, "xxdann"},
    {18, 22, "xxdf"},    {23, 27, "xxdaf"},   {28, 32, "xxdafs"},  {33, 37, "xxdex"},
    {38, 42, "xxds"},    {43, 47, "xxdmvm"},  {48, 50, "xxdsvm"},  {51, 52, "xxdvmm"},
    {53, 57, "xxdvvm"},  {58, 62, "xxddvm"},  {63, 64, "xxdwtp"},  {65, 65, "zykmm"},
    {66, 66, "zykini"},  {67, 67, "zykpsh"},  {68, 68, "zykpop"},  {69, 69, "zykset"},
    {70, 70, "zykist"},  {71, 71, "zykigt"},  {72, 72, "zykist"},  {73, 73, "zykigt"},
    {74, 74, "zykist"},  {75, 75, "zykigt"},  {76, 78, "zykimg"},  {79, 81, "zykimr"},
    {82, 84, "zykilg"},  {85, 87, "zykilr"},  {88, 88, "zykov"},   {89, 89, "zykov2"},
    {90, 90, "zykcv"},   {91, 91, "zykos"},   {92, 92, "zykcs"},   {93, 93, "zykom"},
    {94, 94, "zykcm"},   {95, 95, "zykikb"},  {96, 96, "zykmkb"},  {97, 97, "zykvkb"},
    {98, 99, "zykeek"},  {100, 102, "zykred"}, {103, 105, "zykwrt"}, {106, 107, "zykrow"},
    {108, 108, "zykput"}, {109, 109, "zykget"}, {110, 110, "zykprv"}, {111, 111, "zykprf"},
    {112, 112, "zykprm"}, {113, 113, "zykbw"},  {114, 114, "zykpf"},  {115, 115, "zykwf"},
    {116, 116, "zykpin"}, {117, 119, "zykpar"}, {120, 120, "zykpin"}, {121, 122, "zykone"},
    {123, 124, "zykdec"}, {125, 127, "gpupar"}, {128, 128, "zykend"}, {129, 129, "zyktim"},
    {130, 130, "zykbrd"}, {131, 131, "zykcpy"}, {132, 132, "zykvan"}, {133, 137, "xxublk"},
    {138, 139, "xxuslb"}, {140, 141, "xxupiv"}, {142, 143, "xxumm1"}, {144, 145, "xxutr1"},
    {146, 146, "zykomp"}, {147, 147, "addpar"},
};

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

std::string_view generic_name(int id) {
  for (const auto& g : kGenericNames)
    if (id >= g.first && id <= g.last) return g.name;
  return {};
}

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
