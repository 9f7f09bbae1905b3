// The observer tables of the lower layers filled by the layers above them.
// The entries are taken from files of their own: a test program that wraps
// one of them (--wrap) gets its wrapper into the table.
#include "dashboard/hooks.hpp"
#include "exec/observers/run_end.hpp"
#include "exec/observers/run_show.hpp"
#include "gpu/placeholders.hpp"
#include "io/queues/queue.hpp"
#include "run/end.hpp"
#include "run/startup.hpp"
#include "zykdefc.h"

namespace zyk {

void install_run_end() {
  if (run_end.zykend != zykend_) run_end = RunEnd{zykend_, zyk__zykend_};
}

namespace {

void show(const char* what, int64_t len) { zykcst_("SHOW", what, 4, size_t(len)); }

void install_run_show() {
  if (run_show.show != show) run_show = RunShow{show};
}

}  // namespace

void install_observers() {
  io::install_io_entries();
  install_gpu_entries();
  install_dashboard_hooks();
  install_run_end();
  install_run_show();
}

}  // namespace zyk
