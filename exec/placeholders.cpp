// Placeholders for execution services that are not built yet. Each does the
// least the callers need and succeeds; the code that builds the service
// replaces it.
#include "exec/placeholders.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "exec/dispatch.hpp"
#include "exec/error.hpp"
#include "exec/host.hpp"
#include "exec/memory_report.hpp"
#include "exec/threads.hpp"

extern "C" {

// Placeholder: the signal handling is not built yet; no run timeout is armed.
void zyk__sig_register_() {}

// Placeholder: the shared-block check is not built yet.
void zyk__comshr_() {}

// Placeholder: the resource controller is not built yet; nothing to start,
// stop or restart.
void zyk__update_(const int64_t*) {}

// Placeholder: prints the system error line; the signal and system-log part
// that owns it is not built yet.
void zyk__perror_() {
  const int err = errno;
  if (err > 0 && err != ENOTTY)
    std::fprintf(stderr, "\nSystem Error Condition = %d, %s\n", err, std::strerror(err));
}

// Placeholder: the memory pool is not built yet; there are no regions to list.
void zyk__memreg_(const int64_t*) {}

// Placeholder: the memory pool is not built yet; there is no page file to map.
void zyk__remap() {}

}  // extern "C"

namespace zyk {

// Placeholder: the memory pool is not built yet; its address range is empty,
// so task arguments must lie in zykargs_ (when MEMSHR is 0).
PoolRange pool_range() { return {0, 0}; }

}  // namespace zyk
