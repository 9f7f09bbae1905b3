// The start of a run: the calling program's initialiser calls zyk__zykcso_
// and then zyk__zykini_ (zykdefc.h) on the thread that is to be the parent.
// Both first fill the tables through which the layers below reach the layers
// above them, so that nothing can call through a table before it is filled.
#pragma once

#include <cstdint>

extern "C" {
// The first library routine a calling program runs: the user routines
// registered and the run-time libraries loaded (zyk::loader_start,
// exec/host/loader.hpp, says what LIBFLG and TABLE carry).
void zyk__zykcso_(int64_t* libflg, const int64_t* table);
}

namespace zyk {
// Fills every observer table of the lower layers with the entries of the
// layers above them: the I/O layer's (exec/observers/io_entries.hpp), the
// GPU layer's (gpu_entries.hpp), the dashboard's (dashboard_hooks.hpp) and
// the end of the run (run_end.hpp). Again is harmless. A program that
// drives lower routines without the start of a run calls it to get the
// behaviour of a run.
void install_observers();
}  // namespace zyk
