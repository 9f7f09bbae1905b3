// The program's initialisers and the user routines it has no work for. The
// library has no initialiser of its own: the program hands it the addresses
// of its fifteen user routines, in routine-id order, and then starts it.
#include <cstdio>

#include "app/gridranger.hpp"
#include "exec/errors/error.hpp"
#include "zykdefc.h"

namespace {

using gridranger::kUserRoutines;

template <class F>
int64_t address(F* f) {
  return reinterpret_cast<int64_t>(f);
}

// Position k answers routine id 132 + k.
int64_t userEntry[kUserRoutines];
int64_t iopt = 0;
int64_t libflg = 0;  // rewritten by the registration, kept by zykini_

void register_and_start() {
  gridranger::fill_user_entry(userEntry);
  zyk__zykcso_(&libflg, userEntry);
  zyk__zykini_(&iopt, &libflg);
}

// The library reaches the pivot, multiply and triangular-solve hooks only
// when its parameters send that work to user routines; this program has
// none, so the run ends with error USRSUB naming the hook.
[[noreturn]] void no_user_routine(int64_t id) {
  constexpr int64_t nerr = zyk::err::USRSUB;
  zyk__eexit2_(&id, &nerr, &id);
}

}  // namespace

void gridranger::fill_user_entry(int64_t* table) {
  const int64_t entries[kUserRoutines] = {
      address(&rsublk_), address(&rnublk_), address(&chublk_), address(&csublk_),
      address(&cnublk_), address(&rnuslb_), address(&cnuslb_), address(&rsupiv_),
      address(&csupiv_), address(&rsumm1_), address(&csumm1_), address(&rsutr1_),
      address(&csutr1_), address(&zykomp_), address(&addpar_)};
  for (int64_t k = 0; k < kUserRoutines; ++k) table[k] = entries[k];
}

extern "C" {

void zykini_() {
  iopt = 0;
  register_and_start();
}

void zykin2_(const int64_t* start_option) {
  iopt = *start_option;
  libflg = 0;
  register_and_start();
}

void rsupiv_(void*, void*, void*, void*) { no_user_routine(140); }
void csupiv_(void*, void*, void*, void*) { no_user_routine(141); }
void rsumm1_(void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*) {
  no_user_routine(142);
}
void csumm1_(void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*) {
  no_user_routine(143);
}
void rsutr1_(void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*) {
  no_user_routine(144);
}
void csutr1_(void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*) {
  no_user_routine(145);
}

// This program is linked without the OpenMP hook: any request ends the
// process with status -1.
void zykomp_(int64_t*, const int64_t* request) {
  if (*request == 1) {
    std::printf(
        "\nzykomp in library zyknoshr.a called\n"
        "If you want to use openmp, you should include file zykomp.o ahead of zyknoshr.a in the "
        "link command\n\n");
  } else {
    std::printf("\nzykomp: Bad OpenMP routine request.\n        Routine number requested=%lld\n        Exiting\n",
                static_cast<long long>(*request));
  }
  zyk::end_process(zyk::kFailureStatus);
}

void addpar_(void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*,
             void*) {}

}  // extern "C"
