// The shared state blocks as a normal start-up leaves them: the tables made
// (start option 0), the observer tables of the lower layers filled and the
// library marked started. No resource is started.
#pragma once

#include "run/startup.hpp"
#include "zykdef.hpp"

namespace zyk_test {

inline void make_started_tables() {
  const int64_t mode = 0;
  zyk__inicom_(&mode);
  zyk::install_observers();
  zyk::set_startup_state(5);
}

}  // namespace zyk_test
