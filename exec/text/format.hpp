// Fortran-style output editing for the fixed-layout reports.
//
// Every report of the library is laid out with output edit descriptors:
//   Iw, Iw.m   an integer right-justified in w characters (at least m digits)
//   Fw.d       a real in fixed point with d decimals; Fw.0 prints "12."
//   Ew.d       a real as 0.d...dE+ee (Ew.dEe: e exponent digits); Dw.d the
//              same with the letter D
//   nX         n blanks;  A, Aw  a text (Aw: leftmost w characters, or
//              right-justified when shorter)
//   /          ends the record
// A value that does not fit its field prints as w asterisks. Rounding is to
// the nearest decimal, ties of exactly representable values to even, as the
// Fortran run-time library does.
//
// Two ways to use it:
//  - the functions I, F, E, A, X and label build pieces of a line in C++:
//      line = label(" Default MAXCPU parameter", 41) + I(maxcpu, 10);
//  - write_values interprets a format given as text at run time, such as the
//    character parameters "(I7)", "(E12.4)" or "(E12.4,1H,,E11.4)", and writes
//    a list of values with it into a buffer of bounded size. Formats that come
//    from outside input go through here and never reach printf.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace zyk::fmt {

// Iw (m < 0) or Iw.m. Iw.0 of the value 0 is w blanks.
std::string I(int64_t v, int w, int m = -1);

// Fw.d.
std::string F(double v, int w, int d);

// Ew.d (e = 0: two exponent digits, three without the letter beyond 99) or
// Ew.dEe (e exponent digits). LETTER 'D' gives the Dw.d form.
std::string E(double v, int w, int d, int e = 0, char letter = 'E');

// nX: n blanks (none for n <= 0).
std::string X(int n);

// A (w < 0) or Aw.
std::string A(std::string_view text, int w = -1);

// A dot-padded label: TEXT, dots, and "=" as character WIDTH. A text of WIDTH
// characters or more is followed by "=" at once.
//   label(" Default MAXCPU parameter", 41) == " Default MAXCPU parameter...............="
std::string label(std::string_view text, int width);

// One item of a value list for write_values: an integer, a real or a text.
struct Value {
  enum class Kind : uint8_t { Int, Real, Text };
  Kind kind;
  int64_t i = 0;
  double r = 0.0;
  std::string_view s;

  template <class T>
    requires std::is_integral_v<T>
  Value(T v) : kind(Kind::Int), i(int64_t(v)) {}             // NOLINT: implicit by design
  Value(double v) : kind(Kind::Real), r(v) {}                // NOLINT
  Value(std::string_view v) : kind(Kind::Text), s(v) {}      // NOLINT
  Value(const char* v) : kind(Kind::Text), s(v) {}           // NOLINT
};

// Writes VALUES with the run-time format FORMAT into OUT, at most CAP
// characters; no terminating NUL is added. Records are separated by '\n'.
//
// FORMAT is a parenthesised list of: [r]Iw[.m], [r]Fw.d, [r]Ew.d[Ee],
// [r]Dw.d, [r]A[w], nX, nHtext (Hollerith), 'text' or "text" (a doubled quote
// stands for one), [r]/, ':' and [r](...) groups; commas between items may be
// left out; letters in either case. Values are taken in order; output stops
// at the first data descriptor (or ':') after the last value. When the format
// ends with values left, a new record starts at the last top-level group (or
// at the beginning when there is none), as Fortran does.
//
// Returns the number of characters written, or -1 when FORMAT is not a valid
// format, a value does not suit its descriptor (a real under I, an integer
// under F or E, a number under A), or the output would pass CAP characters.
// OUT holds a partial result after a failure.
int64_t write_values(std::string_view format, std::span<const Value> values, char* out, size_t cap);

// The same into a string of at most MAX characters; false (and OUT cleared)
// on any failure.
bool write_values(std::string_view format, std::span<const Value> values, size_t max,
                  std::string& out);

}  // namespace zyk::fmt
