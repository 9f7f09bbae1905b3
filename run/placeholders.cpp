// Placeholders for start-up and end-of-run routines that are not built yet.
#include "run/placeholders.hpp"

extern "C" {

// Placeholder: the end of the run is not built yet; nothing to stop.
void zyk__zykend_() {}

}  // extern "C"
