// Placeholders for execution services that are not built yet. Each does the
// least the callers need and succeeds; the code that builds the service
// replaces it.
#include "exec/placeholders.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>


extern "C" {

// Placeholder: the signal handling is not built yet; no run timeout is armed.
void zyk__sig_register_() {}

// Placeholder: the resource controller is not built yet; nothing to start,
// stop or restart.
void zyk__update_(const int64_t*) {}

// Placeholder: the resource controller is not built yet; nothing is marked.
void zyk__reset_() {}


// Placeholder: prints the system error line; the signal and system-log part
// that owns it is not built yet.
void zyk__perror_() {
  const int err = errno;
  if (err > 0 && err != ENOTTY)
    std::fprintf(stderr, "\nSystem Error Condition = %d, %s\n", err, std::strerror(err));
}

}  // extern "C"
