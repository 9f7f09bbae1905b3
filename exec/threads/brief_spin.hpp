// A short spin before a thread goes to sleep on a condition: most waits of
// the library's parallel steps end within microseconds (the next task of a
// step is posted, the panel a task waits for is published), and a thread
// that sleeps takes the wake-up of a futex and of the scheduler on every
// step. BRIEF_SPIN polls READY with the processor's PAUSE for at most
// kBriefSpin and tells whether it became true; the caller then takes its
// ordinary locked path (which decides), or sleeps as before.
//
// The wake-up of a sleeping processor costs far more on a virtual machine
// than on bare metal: on 15 virtual processors a round of empty tasks took
// 0.3-3.5 us up to 8 to 11 tasks and 120-260 us beyond, where a task
// found its processor asleep. A wait of the profile factor's block chain
// (16,667 blocks at n 200000, half-bandwidth 400) lasts tens to a few
// hundred microseconds; spinning 40 us before sleeping, the in-core
// factor took 1.62 s on 15 tasks (0.97 s on 4); spinning 250 us, 0.59 s.
// A thread that waits longer sleeps after 250 us, so that between the
// library's calls its threads still take no processor.
#pragma once

#include <chrono>
#include <cstdint>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace zyk {

inline constexpr std::chrono::microseconds kBriefSpin{250};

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
