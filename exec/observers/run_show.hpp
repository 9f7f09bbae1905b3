// The SHOW reports of the parameter layer as the layers below run/ reach
// them (the placement of the pool's regions after a file opens or a solve
// ends, the memory map after a profile dump): the same as the card SHOW
// with that word. Filled by the run's start-up (run/observers.cpp); with
// nothing registered nothing is shown.
#pragma once

#include <cstdint>

namespace zyk {

struct RunShow {
  // The report WHAT (LEN characters), as zykcst_("SHOW", WHAT) prints it.
  void (*show)(const char* what, int64_t len);
};

extern RunShow run_show;

}  // namespace zyk
