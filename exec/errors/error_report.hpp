// The explanations that the fatal-error exit prints for each error number.
// Internal to the exit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zyk {

// Writes the lines of one explanation on a print unit in its layout:
//  - a title: two empty lines, then one blank and the text;
//  - lines: five blanks and the text, the first of an explanation after one
//    empty line;
//  - labelled values: five blanks, the dot-padded label, the value (I10 unless
//    another width is given).
// After a failed write the rest of the explanation is skipped.
class ErrorReport {
 public:
  explicit ErrorReport(int64_t lu) : lu_(lu) {}

  void raw(std::string_view text);
  void empty() { raw(""); }
  void title(std::string_view text);
  void line(std::string_view text);
  void value(std::string_view label, int64_t v, int width = 10);
  void text(std::string_view label, std::string_view v);
  void fixed(std::string_view label, double v, int width, int decimals = 0);
  void exponent(std::string_view label, double v);                   // E22.15
  void exponent_pair(std::string_view label, double re, double im);  // complex
  bool ok() const { return ok_; }

 private:
  int64_t lu_;
  bool ok_ = true;
  bool first_line_ = true;
};

// Detail words D1..D9 and R1..R9.
int64_t dword(int k);
double rword(int k);

// A character field of N characters as printable text: cut at its first
// NUL, other control characters shown as blanks.
std::string field_text(const char* p, int n);

// Prints the explanation of error NERR (the catalogue). Numbers without an
// explanation print the no-code lines.
void explain_error(ErrorReport& r, int64_t nerr);

// Explanations with computed parts, in error_explain.cpp.
void explain_file_error(ErrorReport& r, int64_t nerr);  // 7, 8, 13, 14, 51
void explain_wait(ErrorReport& r);                      // 9
void explain_align(ErrorReport& r);                     // 11
void explain_memory(ErrorReport& r);                    // 15
void explain_pivot(ErrorReport& r, int64_t nerr);       // 20, 33
void explain_buffers(ErrorReport& r);                   // 49

}  // namespace zyk
