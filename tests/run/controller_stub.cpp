// The tests of the effects of setting see the restart requests in the update
// word: the resource controller is linked out (-Wl,--wrap=zyk__update_) and
// its calls are only counted. The controller has tests of its own.
#include <cstdint>

namespace zyk::test {
int64_t controller_calls = 0;
}

extern "C" void __wrap_zyk__update_(const int64_t*) { ++zyk::test::controller_calls; }
