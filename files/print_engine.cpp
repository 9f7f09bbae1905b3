/*
 * Turns numbers into fixed-width text and sends finished lines to the print unit. A caller takes
 * one snapshot of the print parameters, formats labels and values through it, joins them into a
 * line and hands that to a writer object. A label or value comes back at exactly its field width,
 * so columns stay aligned even on overflow. All output ends in one sending step, which remembers
 * the first failure and drops whatever follows.
 */
#include "files/print_engine.hpp"

#include <array>

#include "exec/errors/error.hpp"
#include "exec/threads/threads.hpp"
#include "exec/text/format.hpp"
#include "exec/text/units.hpp"
#include "zykchr.hpp"
#include "zykdef.hpp"

namespace zyk::prints {
namespace {

std::string format_param(int c, int len) {
  std::string f(chr_at(c), size_t(len));
  // The explicit count 2 keeps the NUL in the set of trimmed characters; as a plain C string the
  // set would end before it. An all-blank parameter gives an empty format.
  const size_t end = f.find_last_not_of(" \0", std::string::npos, 2);
  f.resize(end == std::string::npos ? 0 : end + 1);
  return f;
}

// VALUES by FORMAT fitted into WIDTH characters.
std::string formatted(std::string_view format, std::span<const fmt::Value> values, int width) {
  std::string text;
  // One character more than the field tells a text that is too long from
  // one that fits exactly.
  if (width < 0 || !fmt::write_values(format, values, size_t(width) + 1, text))
    return std::string(size_t(std::max(width, 0)), '*');
  return PrintSettings::fit(text, width);
}

}  // namespace

PrintSettings PrintSettings::now() {
  PrintSettings s;
  s.neqpr1 = ipar(P::NEQPR1);
  s.neqpr2 = ipar(P::NEQPR2);
  // At least 1, because down_the_columns advances by PER_LINE * NROWPG and would never end with a
  // step of zero.
  s.nrowpg = std::max<int64_t>(ipar(P::NROWPG), 1);
  s.ncolpg = ipar(P::NCOLPG);
  s.nchari = int(ipar(P::NCHARI));
  s.ncharr = int(ipar(P::NCHARR));
  s.ncharc = int(ipar(P::NCHARC));
  s.ifmat = format_param(chr::IFMAT, chr::IFMAT_LEN);
  s.rfmat = format_param(chr::RFMAT, chr::RFMAT_LEN);
  s.cfmat = format_param(chr::CFMAT, chr::CFMAT_LEN);
  return s;
}

// With WIDTH 5, "12" becomes three blanks and "12", while "123456" becomes five asterisks. A
// negative width gives an empty string.
std::string PrintSettings::fit(std::string_view text, int width) {
  const size_t w = size_t(std::max(width, 0));
  if (text.size() > w || text.find('\n') != std::string_view::npos) return std::string(w, '*');
  return std::string(w - text.size(), ' ') + std::string(text);
}

std::string PrintSettings::label(int64_t v) const {
  const std::array<fmt::Value, 1> values{v};
  return formatted(ifmat, values, nchari);
}

std::string PrintSettings::real(double v, int width) const {
  const std::array<fmt::Value, 1> values{v};
  return formatted(rfmat, values, width);
}

std::string PrintSettings::cplx(std::complex<double> v, int width) const {
  const std::array<fmt::Value, 2> values{v.real(), v.imag()};
  return formatted(cfmat, values, width);
}

PrintLines::PrintLines() : unit_(print_unit()) {}

void PrintLines::separator(bool new_page) { record(new_page ? "1" : " "); }

void PrintLines::line(std::string_view text) {
  // A line longer than a record continues on records that again begin with
  // a blank; all records of the line go to the unit in one write.
  std::string records;
  size_t p = 0;
  // The test comes last so that an empty text still gives one record, a single blank. A text of
  // 300 characters gives pieces of 132, 132 and 36.
  do {
    const std::string_view piece = text.substr(p, kRecordChars);
    records += ' ';
    records += piece;
    records += '\n';
    p += piece.size();
  } while (p < text.size());
  send(records);
}

void PrintLines::record(std::string_view text) { send(std::string(text) + '\n'); }

void PrintLines::send(const std::string& records) {
  if (failed_) return;
  const int status = unit_write(unit_, records);
  if (status == 0) return;
  // Set before the error handling, so later records are dropped even when the run goes on.
  failed_ = true;
  set_system_status(status);
  set_error(err::LUPR);
  if (ipar(P::IERROR) == 0 && zyk__mynode_() == 0) zyk__eexit_();
}

std::string window_text(int64_t r1, int64_t r2, int64_t c1, int64_t c2, int gap) {
  return "WINDOW" + std::string(size_t(gap), ' ') + "(" + fmt::I(r1, 7) + ":" + fmt::I(r2, 7) +
         "," + fmt::I(c1, 7) + ":" + fmt::I(c2, 7) + ")";
}

// With NCOLPG 132, NCHARI 8 and W 12 this is 124 / 12 = 10 columns. A field too wide for the line
// still gets one column, so a caller stepping by the result always advances.
int64_t window_columns(const PrintSettings& s, int w) {
  return std::max<int64_t>(1, (s.ncolpg - s.nchari) / std::max(w, 1));
}

}  // namespace zyk::prints
