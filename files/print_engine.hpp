// The table engine of the windowed prints: arrays, element records, vectors,
// segments and profiles on the print unit LUPR.
//
// A print reads its settings once per call (NEQPR1/2, NROWPG, NCOLPG, the
// field widths NCHARI/NCHARR/NCHARC and the run-time formats IFMAT, RFMAT,
// CFMAT), builds each line as a string of any length and hands it to a
// PrintLines writer, which cuts it into records of a blank and at most 132
// characters. Every value and label goes through the bounded run-time format
// writer; a text that fails, breaks the record or exceeds its field fills the
// field with asterisks, and a shorter one is right-aligned.
#pragma once

#include <algorithm>
#include <complex>
#include <cstdint>
#include <string>
#include <string_view>

#include "exec/calls/stack.hpp"
#include "zykdef.hpp"

namespace zyk::prints {

// Characters of a line carried by one record after its leading blank.
inline constexpr size_t kRecordChars = 132;

// The print parameters in force for one call.
struct PrintSettings {
  int64_t neqpr1, neqpr2;  // first and last row or equation printed
  int64_t nrowpg;          // rows (lines) per page, at least 1
  int64_t ncolpg;          // characters per line
  int nchari, ncharr, ncharc;
  std::string ifmat, rfmat, cfmat;  // without their trailing blanks

  static PrintSettings now();

  // W: the value field width of real (IDTYPE 1) or complex data.
  int value_width(bool complex) const { return complex ? ncharc : ncharr; }

  // TEXT right-aligned in WIDTH characters, or WIDTH asterisks when it is
  // longer or holds a record break.
  static std::string fit(std::string_view text, int width);

  std::string label(int64_t v) const;                         // IFMAT in NCHARI
  std::string real(double v, int width) const;                // RFMAT in WIDTH
  std::string cplx(std::complex<double> v, int width) const;  // CFMAT in WIDTH
};

// The lines of one print to LUPR. A failed write stores its status in
// IOSTAT and error 28 (the error named "LUPR"); the parent then ends the run
// unless IERROR is set, while a worker or GPU thread only returns. Nothing is
// written after a failed record.
class PrintLines {
 public:
  PrintLines();

  // The separator record: the single character "1" (a new page) or a blank.
  void separator(bool new_page);
  // One line: a leading blank and up to 132 characters per record, the rest
  // on further records that again begin with a blank.
  void line(std::string_view text);
  // A record of exactly TEXT (an empty record for an empty view).
  void record(std::string_view text);

  bool failed() const { return failed_; }
  int64_t status() const { return failed_ ? 1 : 0; }

 private:
  void send(const std::string& records);

  int64_t unit_;
  bool failed_ = false;
};

// "WINDOW  (" r1 ":" r2 "," c1 ":" c2 ")" with the numbers in I7: 41
// characters with GAP 2 (arrays), 40 with GAP 1 (segments).
std::string window_text(int64_t r1, int64_t r2, int64_t c1, int64_t c2, int gap);

// The column-number line of a window: HEADING ("ROW/COL") in positions 1..7,
// then for each label W - NCHARI blanks and the label by IFMAT, so that each
// label stands over the right end of its value field. Labels start at
// position 8, or NCHARI + 1 when NCHARI >= 8; none when W < NCHARI.
template <class Labels>
std::string column_number_line(const PrintSettings& s, std::string_view heading, int w,
                               int64_t count, Labels&& label_of) {
  std::string out(heading);
  if (w < s.nchari) return out;
  if (s.nchari >= 8) out.resize(size_t(s.nchari), ' ');
  for (int64_t k = 0; k < count; ++k) {
    out.append(size_t(w - s.nchari), ' ');
    out += s.label(label_of(k));
  }
  return out;
}

// Columns per window of a table: max(1, (NCOLPG - NCHARI) / W).
int64_t window_columns(const PrintSettings& s, int w);

// The pages of a list read down its columns (vectors and profiles): the
// equations F..G in pages of PER_LINE * NROWPG; on each page line j holds
// S + j, S + j + NROWPG, ... (at most PER_LINE, none beyond G). HEAD(out) is
// called at the start of every page, ENTRY(e) gives the text of equation e.
// Returns false once a write has failed.
template <class Head, class Entry>
bool down_the_columns(PrintLines& out, const PrintSettings& s, int64_t f, int64_t g,
                      int64_t per_line, Head&& head, Entry&& entry) {
  const int64_t page = per_line * s.nrowpg;
  for (int64_t start = f - 1; start < g && !out.failed(); start += page) {
    head(out);
    const int64_t nlines = std::min(g - start, s.nrowpg);
    for (int64_t j = 1; j <= nlines && !out.failed(); ++j) {
      std::string text;
      for (int64_t k = 0, e = start + j; k < per_line && e <= g; ++k, e += s.nrowpg)
        text += entry(e);
      out.line(text);
    }
  }
  return !out.failed();
}

// Runs BODY, a print that returns 0 or 1, as the user entry ID inside the
// routine stack. A failed call keeps its status in IOSTAT past the pop,
// whose timers store the status of their own system calls.
template <class Body>
void user_print(int64_t id, Body&& body) {
  int64_t status = 0, iostat = 0;
  {
    const UserCall call(id);
    status = body();
    iostat = system_status();
  }
  if (status != 0) set_system_status(iostat);
}

}  // namespace zyk::prints
