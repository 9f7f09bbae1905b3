// Numbers as left-justified text of the shortest form, for the benchmark
// cells of the reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zyk::report {

// Seconds, rounded to the nearest second, as d::hh:mm:ss with the leading
// fields left out: 0 "0:00", 754 "12:34", 3600 "1:00:00", 90061 "1::01:01:01".
// A negative time (or NaN) counts as 0.
std::string dhms(double seconds);

// The integer part of VALUE with a comma before every group of three digits:
// 1234567.8 "1,234,567"; a value below 1 gives "0".
std::string c1000(double value);

// VALUE with NDEC decimals in a field of one character per digit before the
// point (at least one; one more for a minus sign), the point and NDEC: 3.14159
// with 1 decimal "3.1". Rounding may need one digit more than the field has:
// 99.96 with 1 decimal is "****". A decimal count outside 0 to 99 gives
// asterisks.
std::string ljust(double value, int64_t ndec);

}  // namespace zyk::report

extern "C" {
// The same into the first LEN characters of the caller's buffer TEXT of
// TEXT_LEN characters (passed last, by value); the rest of TEXT is left as it
// was. A result longer than the buffer fills it with asterisks.
void zyk__dhms_(const double* seconds, char* text, int64_t* len, size_t text_len);
void zyk__c1000_(const double* value, char* text, int64_t* len, size_t text_len);
void zyk__ljust_(const double* value, const int64_t* ndec, char* text, int64_t* len,
                 size_t text_len);
}
