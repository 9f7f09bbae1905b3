// Error numbers, named once: the catalogue of zykerr.def. Code stores,
// raises and compares errors through these names (err::MEMORY is 15, what
// NERROR holds after a request the pool cannot meet), never by a bare number.
#pragma once

#include <cstdint>
#include <string_view>

namespace zyk {

namespace err {
#define ZYK_ERROR(n, NAME, title) inline constexpr int NAME = n;
#define ZYK_ERROR_UNNAMED(n)
#include "zykerr.def"
#undef ZYK_ERROR
#undef ZYK_ERROR_UNNAMED
inline constexpr int LAST = 65;  // the catalogue holds the numbers 1 to LAST
}  // namespace err

// Detail word D5 of error READ (8): NOT_FINITE marks values read back
// from a factor whose use gave a solution entry that is not a finite
// number (D1 the unit read, D2 the equation, D3 the vector), not a failed
// transfer.
namespace readerr {
inline constexpr int64_t NOT_FINITE = -2;
}

struct ErrorRow {
  int number;
  std::string_view name;   // empty for a number without a name
  std::string_view title;  // the explanation's title line, or empty
};

namespace detail {
inline constexpr ErrorRow kErrorRows[] = {
#define ZYK_ERROR(n, NAME, title) {n, #NAME, title},
#define ZYK_ERROR_UNNAMED(n) {n, "", ""},
#include "zykerr.def"
#undef ZYK_ERROR
#undef ZYK_ERROR_UNNAMED
};
constexpr bool error_rows_in_order() {
  int n = 0;
  for (const ErrorRow& r : kErrorRows)
    if (r.number != ++n || r.name.size() > 8) return false;
  return n == err::LAST;
}
static_assert(error_rows_in_order(), "zykerr.def: one row for each number 1..65, names of 8 or fewer");
}  // namespace detail

// Detail word D3 of error 6 (OPEN) that says why a kept file was refused:
// another process writes it (its open), or another process has it open so
// that it cannot be written (its first write).
namespace open_refusal {
inline constexpr int64_t WRITTEN_ELSEWHERE = 3, OPEN_ELSEWHERE = 4;
}

// The row of error N (1..err::LAST).
constexpr const ErrorRow& error_row(int n) { return detail::kErrorRows[n - 1]; }
// The title line of error N's explanation.
constexpr std::string_view error_title(int n) { return error_row(n).title; }

}  // namespace zyk
