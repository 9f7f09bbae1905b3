// Placeholders for report routines that are not built yet.
#include "reports/placeholders.hpp"

#include "reports/units.hpp"
#include "zykdef.hpp"

extern "C" {

// Placeholder: prints the report's text on the print unit; the full report
// frame is not built yet.
void zyk__prt60_() {
  const int64_t lu = zyk::ipar(zyk::P::LUPR);
  zyk::unit_printf(lu, "\n\n ZYK ERROR:\n    YOU DID NOT CALL ZYKINI AS THE FIRST ZYK CALL\n"
                       "    Program exiting.\n\n");
  zyk::unit_flush(lu);
}

// Placeholder: the usage summary is not built yet.
void zyk__prtsub_(const int64_t*, const int64_t*) {}

}  // extern "C"
