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

// Placeholders: the usage summary and the parameter, file and problem-size
// listings are not built yet.
void zyk__prtsub_(const int64_t*, const int64_t*) {}
void zyk__prtzyk_(const int64_t*) {}
void zyk__prtmod_(const int64_t*) {}
void zyk__prtfil_(const int64_t*) {}
void zyk__prtsiz_(const int64_t*) {}

// Placeholder: the profile listing is not built yet; it prints nothing.
int64_t zyk__prtpro_(const int64_t*, const int64_t*, const int64_t*, const int64_t*) { return 0; }

}  // extern "C"
