// Placeholders for the parts of the file store that are not built yet:
// user record I/O. Each does the least its callers need and succeeds.
#include "io/placeholders.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "exec/text.hpp"
#include "exec/threads.hpp"
#include "io/unit_files.hpp"
#include "zykdef.hpp"

extern "C" {

// Placeholder: user record I/O is not built yet; the page buffers hold
// nothing that is not on disk already (a file moved to a page file writes
// its words there when it moves).
void zyk__fflush_(const int64_t*) {}

}  // extern "C"
