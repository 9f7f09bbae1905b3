// The trace of the open (IPRDBG bit value 4) on the print unit.
#include <string>

#include "exec/text/concat.hpp"
#include "io/store/open_steps.hpp"
#include "exec/text/format.hpp"
#include "exec/text/report_frame.hpp"
#include "exec/text/units.hpp"

namespace zyk::io {
namespace {

// Prints the trace of an open, one line per call, while the trace bit of IPRDBG is set. The trace
// methods test that bit themselves, so the open steps call them unconditionally. The arguments are
// traced before a unit is claimed and so come from the members and parameters alone; the unit
// lines read the tables, so u_ and its row must be filled in first.
void line(const std::string& text) { unit_printf(print_unit(), "%s\n", text.c_str()); }

// Twenty columns hold any int64_t, sign included.
void value_line(const char* label, int64_t v) { line(label + fmt::I(v, 20)); }

}  // namespace

// Other bits don't matter: 6 (4 + 2) traces, 3 (2 + 1) does not.
bool Opener::tracing() const { return (ipar(P::IPRDBG) & 4) != 0; }

void Opener::trace_raw(std::string_view text) const {
  if (tracing()) line(concat(" ", text));
}

void Opener::trace_list(std::string_view text, int64_t n) const {
  if (tracing()) line(report::list_line(text, n));
}

void Opener::trace_text(std::string_view text, std::string_view value) const {
  if (tracing()) line(concat(" ", text, value));
}

// Runs before the open adjusts IOTYPE, IEXIST or INCORE, so it shows the values the caller set.
void Opener::trace_arguments() const {
  if (!tracing()) return;
  line(" DEBUG FROM SUBROUTINE ZYK__OPEN");
  // The constructor keeps namelen_ at 0 or more, so the cast cannot wrap.
  const std::string name(name_, size_t(std::min<int64_t>(namelen_, kNameLen)));
  if (type_ != ftype::PAGE && type_ != ftype::DEVZERO) {
    trace_list("zyk__open: File name length =", namelen_);
    trace_text("zyk__open: NAME   =", name);
    line(" NAME................=" + name);
  }
  // The constructor dropped the sign of the type.
  value_line(" ITYPE...............=", type_);
  value_line(" LENREC..............=", lenrec_);
  value_line(" NUMREC..............=", numrec_);
  value_line(" INCORE..............=", ipar(P::INCORE));
  value_line(" IEXIST..............=", ipar(P::IEXIST));
  value_line(" IFKEEP..............=", ipar(P::IFKEEP));
  value_line(" IOTYPE..............=", ipar(P::IOTYPE));
}

// The unit lines and where the file went.
void Opener::trace_unit(std::string_view location) const {
  if (!tracing()) return;
  line(" FILE NAME...........=" + stored_name(u_));
  value_line(" ZYK UNIT NUMBER.....=", u_);
  // The signed type word: negative for SEGTAB and SUBINT, unlike the ITYPE line.
  value_line(" FILE TYPE...........=", fil_at(fil::TYPE, u_));
  // For a unit in memory this is its word offset; for a disk file, the result of zyk__open2_.
  value_line(" FILE DESCRIPTOR.....=", fil_at(fil::BASE, u_));
  value_line(" HIGHEST WORD WRITTEN=", int64_t(fr8_at(fr8::HIGHWORD, u_)));
  value_line(" WORDS ALLOCATED.....=", int64_t(fr8_at(fr8::ALLOCATED, u_)));
  line(std::string(location));
}

}  // namespace zyk::io
