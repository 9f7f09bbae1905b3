// Reading the self-test dialogues' input: one record of a unit at a time,
// and the numeric fields of NAME=value lines as list-free Fortran fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zyk::selftest {

// What a read of one record gave.
enum class Got { Line, End, Error };

// Characters kept of an input record; the rest of the line is dropped.
inline constexpr size_t kRecordLen = 80;

// One record of unit LU into OUT (at most kRecordLen characters kept).
Got read_record(int64_t lu, std::string& out);

// An integer item as an Iw field as wide as the item: an optional sign,
// blanks ignored, blanks alone read 0. Digits beyond 64 bits fail.
std::optional<int64_t> read_integer(std::string_view item);

// A real item as an Fw.0 field as wide as the item: an optional sign,
// digits with an optional decimal point, an optional exponent (E or D,
// or a signed exponent alone); blanks ignored. A value beyond the double
// range, or no digit at all, fails.
std::optional<double> read_real(std::string_view item);

}  // namespace zyk::selftest
