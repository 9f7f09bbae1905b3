// The observer tables of the lower layers filled by the layers above them.
// The entries are taken from files of their own: a test program that wraps
// one of them (--wrap) gets its wrapper into the table.
#include "dashboard/hooks.hpp"
#include "exec/observers/run_end.hpp"
#include "exec/observers/run_show.hpp"
#include "exec/observers/stop_reports.hpp"
#include "gpu/placeholders.hpp"
#include "io/queues/queue.hpp"
#include "reports/run_reports.hpp"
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

// The usage summary that the stops of the execution services print.
void usage_summary(int64_t lu) {
  const int64_t summary = 1;
  zyk__prtsub_(&lu, &summary);
}

void install_stop_reports() {
  if (stop_reports.usage_summary != usage_summary) stop_reports = StopReports{usage_summary};
}

}  // namespace

void install_observers() {
  io::install_io_entries();
  install_gpu_entries();
  install_dashboard_hooks();
  install_run_end();
  install_run_show();
  install_stop_reports();
}

}  // namespace zyk
