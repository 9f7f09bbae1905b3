// The orderly end of the run as the layers below run/ reach it: the fatal
// exit (IPRERR 0) and the dump of a matrix profile end the run through this
// table, which the run's start-up fills (install_run_end, run/end.hpp). With
// nothing registered, a program that has no run layer, the calls do nothing
// and the caller ends the process itself, as it does after the end returns.
#pragma once

namespace zyk {

struct RunEnd {
  void (*zykend)();       // zykend_: the user entry, with its routine-stack entry
  void (*zyk__zykend)();  // the same body for the fatal-error exit
};

extern RunEnd run_end;

}  // namespace zyk
