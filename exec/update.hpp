// The resource controller: the memory pool, the CPU worker threads, the GPU
// threads and the I/O threads are started and stopped as wholes. Setting one
// of the 17 resource parameters (MAXMD .. IBIND) while the resources run only
// marks the resources it concerns in the update word (zykdat_ UPDATE, bits
// zyk::upd); zyk__update_ later stops them with the values in use and starts
// them again with the values set.
#pragma once

#include <cstdint>

namespace zyk::update_flags {
inline constexpr int64_t START = 0x10;    // start the resources of the update word
inline constexpr int64_t STOP = 0x20;     // stop them
inline constexpr int64_t RESTART = 0x40;  // stop with the values in use, start with the values set
}  // namespace zyk::update_flags

extern "C" {
// FLAGS (by reference): START, STOP or RESTART. Runs in the parent only,
// between user calls, while no task is in flight; clears the update word.
void zyk__update_(const int64_t* flags);
// Sets the update word to the resources whose parameters in use differ from
// their values at the end of start-up (before RESET puts those back).
void zyk__reset_();
}
