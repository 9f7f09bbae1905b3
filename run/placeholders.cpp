// Placeholders for start-up and end-of-run routines that are not built yet.
// (None remain at present.)
#include "run/placeholders.hpp"
