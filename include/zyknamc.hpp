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

// The generic (manual page) name of a user-callable id 1..147.
std::string_view generic_name(int id);

// The name stored for routine id k in zykdch_ (NUL-terminated), or the user
// name of a pushed id 737..1736; "" for an id out of range.
const char* routine_name(int id);

}  // namespace zyk
