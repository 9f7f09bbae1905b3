// Placeholders for the file store, which is not built yet: each does nothing
// and succeeds.
#include "io/placeholders.hpp"

extern "C" {
void zyk__fsinfo_(const int64_t*) {}
void zyk__prtioq_() {}
}
