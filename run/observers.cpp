// The observer tables of the lower layers filled by the layers above them.
// The entries are taken from files of their own: a test program that wraps
// one of them (--wrap) gets its wrapper into the table.
#include "dashboard/hooks.hpp"
#include "exec/observers/run_end.hpp"
#include "gpu/placeholders.hpp"
#include "io/queues/queue.hpp"
#include "run/end.hpp"
#include "run/startup.hpp"

namespace zyk {

void install_run_end() {
  if (run_end.zykend != zykend_) run_end = RunEnd{zykend_, zyk__zykend_};
}

void install_observers() {
  io::install_io_entries();
  install_gpu_entries();
  install_dashboard_hooks();
  install_run_end();
}

}  // namespace zyk
