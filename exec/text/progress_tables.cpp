/*
 * Lays out the headings and step lines of the progress tables and exposes each as a numbered entry
 * point. An entry point picks its row of the heading or progress-line table at compile time and
 * hands it to heading_report or progress_report. Those pass run a callback that builds the records
 * and writes them through the RecordWriter it receives. The header texts and the field widths of
 * the step lines must change together, since the columns align only by character count.
 */
#include "exec/text/progress_tables.hpp"

#include "exec/text/banners.hpp"
#include "exec/text/format.hpp"
#include "exec/text/prtmsg.hpp"

namespace zyk::report {

// The text before MIDDLE is 21 characters, the same as the blanks before FIRST, and "FIRST
// LAST" is 13 wide. A MIDDLE of any other length therefore shifts the time captions away from
// DELTA and TOTAL.
std::array<std::string, 2> table_header(std::string_view middle) {
  const std::string times = fmt::X(5) + "DELTA        TOTAL";
  return {" <----FUNCTION--->   " + std::string(middle) + "     <-CPU  TIME(SEC)->" + fmt::X(5) +
              "<-WALL TIME(SEC)->",
          fmt::X(21) + "FIRST    LAST" + times + times};
}

void write_heading(RecordWriter& out, const Heading& h, bool transposed) {
  const std::string_view title = (transposed && !h.transposed.empty()) ? h.transposed : h.title;
  if (h.middle.empty()) {
    out.write({"", title});
    return;
  }
  const auto header = table_header(h.middle);
  out.write({"", title, header[0], header[1]});
}

// The label is not padded here, so it must already have 18 characters: 18 + 8 + 8 puts the end of
// LAST in column 34. A range number of more than 8 digits prints as asterisks and leaves the later
// columns in place.
void write_progress_line(RecordWriter& out, const ProgressLine& row, int64_t first, int64_t last,
                         const Tsub& t, bool split) {
  const int d = row.factoring ? 0 : 2;
  const int64_t status =
      out.write({std::string(row.label) + fmt::I(first, 8) + fmt::I(last, 8) +
                 fmt::F(cpu_delta(t), 10, d) + fmt::F(cpu_total(t), 13, d) +
                 fmt::F(wall_delta(t), 10, d) + fmt::F(wall_total(t), 13, d)});
  // Only the factoring row looks at the write status; a positive one is reported with the unit and
  // ends the line before the split records.
  if (row.factoring && status > 0) {
    write_list_line("ZYK__PRT18: Error writing to unit ", out.unit());
    write_list_line("ZYK__PRT18: IOSTAT=", status);
    return;
  }
  // The captions have 19 characters, so 19 + 12 + 13 ends the first figure in column 44, under the
  // CPU delta, and the second in 57, under the CPU total. Two decimals are kept even on the
  // factoring row.
  if (split)
    out.write({"    User CPU time->" + fmt::X(12) + fmt::F(t[0], 13, 2) + fmt::F(t[3], 13, 2),
               "    Sys. CPU time->" + fmt::X(12) + fmt::F(t[1], 13, 2) + fmt::F(t[4], 13, 2), ""});
}

int64_t heading_report(const Heading& h) {
  return run(h.entry, [&](RecordWriter& out) { write_heading(out, h, ipar(P::LUTRAN) != 0); });
}

// FIRST and LAST must point to valid integers, as they are read before run is called. One timer
// reading supplies both the line and its split.
int64_t progress_report(const ProgressLine& row, const int64_t* first, const int64_t* last) {
  const int64_t f = *first, l = *last;
  return run(row.entry, [&](RecordWriter& out) {
    write_progress_line(out, row, f, l, read_tsub(), cpu_split(row.level));
  });
}

}  // namespace zyk::report

using namespace zyk::report;

extern "C" {
int64_t zyk__prt13_() { return heading_report(heading(13)); }
int64_t zyk__prt15_() { return heading_report(heading(15)); }
int64_t zyk__prt17_() { return heading_report(heading(17)); }
int64_t zyk__prt19_() { return heading_report(heading(19)); }
int64_t zyk__prt23_() { return heading_report(heading(23)); }
int64_t zyk__prt25_() { return heading_report(heading(25)); }
int64_t zyk__prt34_() { return heading_report(heading(34)); }
int64_t zyk__prt38_() { return heading_report(heading(38)); }
int64_t zyk__prt44_() { return heading_report(heading(44)); }
int64_t zyk__prt47_() { return heading_report(heading(47)); }
int64_t zyk__prt51_() { return heading_report(heading(51)); }
int64_t zyk__prt55_() { return heading_report(heading(55)); }

int64_t zyk__prt16_(const int64_t* f, const int64_t* l) { return progress_report(progress_line(16), f, l); }
int64_t zyk__prt18_(const int64_t* f, const int64_t* l) { return progress_report(progress_line(18), f, l); }
int64_t zyk__prt20_(const int64_t* f, const int64_t* l) { return progress_report(progress_line(20), f, l); }
int64_t zyk__prt21_(const int64_t* f, const int64_t* l) { return progress_report(progress_line(21), f, l); }
int64_t zyk__prt22_(const int64_t* f, const int64_t* l) { return progress_report(progress_line(22), f, l); }
int64_t zyk__prt24_(const int64_t* f, const int64_t* l) { return progress_report(progress_line(24), f, l); }
int64_t zyk__prt26_(const int64_t* f, const int64_t* l) { return progress_report(progress_line(26), f, l); }
int64_t zyk__prt35_(const int64_t* f, const int64_t* l) { return progress_report(progress_line(35), f, l); }
int64_t zyk__prt39_(const int64_t* f, const int64_t* l) { return progress_report(progress_line(39), f, l); }
int64_t zyk__prt48_(const int64_t* f, const int64_t* l) { return progress_report(progress_line(48), f, l); }
int64_t zyk__prt52_(const int64_t* f, const int64_t* l) { return progress_report(progress_line(52), f, l); }
int64_t zyk__prt56_(const int64_t* f, const int64_t* l) { return progress_report(progress_line(56), f, l); }
}
