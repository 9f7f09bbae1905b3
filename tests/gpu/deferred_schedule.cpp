// Linked into the GPU test programs whose every case runs on the emulator's
// deferred schedule, where a missing stream synchronisation shows as a wrong
// result. Set before the emulator first reads its settings, and only when
// the environment names no schedule itself.
#include <cstdlib>

namespace {
[[maybe_unused]] const bool kDeferred = setenv("ZYKEMU_SCHEDULE", "deferred", 0) == 0;
}
