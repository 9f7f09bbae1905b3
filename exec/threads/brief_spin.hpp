// A short spin before a thread goes to sleep on a condition: most waits of
// the library's parallel steps end within microseconds (the next task of a
// step is posted, the panel a task waits for is published), and a thread
// that sleeps takes the wake-up of a futex and of the scheduler, tens of
// microseconds, on every step. BRIEF_SPIN polls READY with the processor's
// PAUSE for at most kBriefSpin and tells whether it became true; the caller
// then takes its ordinary locked path (which decides), or sleeps as before.
#pragma once

#include <chrono>
#include <cstdint>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace zyk {

inline constexpr std::chrono::microseconds kBriefSpin{40};

template <class Ready>
bool brief_spin(Ready ready) {
  constexpr int kPolls = 64;  // polls between two looks at the clock
  const auto until = std::chrono::steady_clock::now() + kBriefSpin;
  for (;;) {
    for (int i = 0; i < kPolls; ++i) {
      if (ready()) return true;
#if defined(__x86_64__) || defined(__i386__)
      _mm_pause();
#endif
    }
    if (std::chrono::steady_clock::now() >= until) return ready();
  }
}

}  // namespace zyk
