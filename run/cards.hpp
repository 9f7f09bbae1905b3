// Numeric fields of parameter cards.
#pragma once

#include <cstdint>
#include <string_view>

namespace zyk::params {
// Reads FIELD as one integer field of its own width: blanks are ignored, a
// blank field is 0, an optional sign precedes the digits. False when the
// field holds anything else or the number does not fit 64 bits.
bool read_int_field(std::string_view field, int64_t& v);
// Reads FIELD as one real field of its own width: blanks are ignored, a
// blank field is 0; digits with an optional point, an optional exponent
// after E or D (or after its sign alone). False otherwise or on overflow.
bool read_real_field(std::string_view field, double& v);
}  // namespace zyk::params
