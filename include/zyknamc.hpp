// Routine identifiers and their names. Every routine that takes part in the
// routine stack has a fixed id: 1-132 the user entry points, 133-147 the
// registered user routines, 148-735 the internal routines, 737-1736 names
// pushed at run time with zykpsh_. Id 0 is the name slot of a rejected
// parameter.
#pragma once

#include <array>
#include <string_view>

namespace zyk {

namespace rid {
enum : int {
#define ZYK_ROUTINE(id, name) name = id,
#define ZYK_ROUTINE_UNNAMED(id)
#include "zykroutines.def"
#undef ZYK_ROUTINE
#undef ZYK_ROUTINE_UNNAMED
};
inline constexpr int LAST_USER_ENTRY = 132;  // ids 1-132: the library's entry points
inline constexpr int FIRST_USER_ROUTINE = 133;
inline constexpr int LAST_USER_CALLABLE = 147;
inline constexpr int LAST_INTERNAL = 736;
inline constexpr int FIRST_PUSHED_NAME = 737;
inline constexpr int MAX_PUSHED_NAMES = 1000;
inline constexpr int LAST_ID = 1736;
}  // namespace rid

namespace detail {
constexpr std::array<std::string_view, rid::LAST_INTERNAL + 1> make_routine_names() {
  std::array<std::string_view, rid::LAST_INTERNAL + 1> name{};
#define ZYK_ROUTINE(id, nm) name[id] = #nm;
#define ZYK_ROUTINE_UNNAMED(id)
#include "zykroutines.def"
#undef ZYK_ROUTINE
#undef ZYK_ROUTINE_UNNAMED
  return name;
}
}  // namespace detail

// The name of routine id k (0..736) as the name table holds it; empty for
// ids without a name.
inline constexpr auto kRoutineNames = detail::make_routine_names();
constexpr const std::string_view& routine_table_name(int id) {
  return kRoutineNames[(id < 0 || id > rid::LAST_INTERNAL) ? 0 : id];  // slot 0 is empty
}

struct GenericRange {
  int first, last;
  std::string_view name;
};

// The manual page that covers each user-callable id: the five type variants
// of a matrix routine share one page, related utilities share theirs.
inline constexpr GenericRange kGenericNames[] = {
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

// The generic (manual page) name of a user-callable id 1..147; empty for
// any other id.
constexpr std::string_view generic_name(int id) {
  for (const auto& g : kGenericNames)
    if (id >= g.first && id <= g.last) return g.name;
  return {};
}

// The name stored for routine id k in zykdch_ (NUL-terminated), or the user
// name of a pushed id 737..1736; "" for an id out of range.
const char* routine_name(int id);

}  // namespace zyk
