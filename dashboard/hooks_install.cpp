// The dashboard's entries put into the table the layers below it call. In a
// file of its own: a test program that wraps one of them (--wrap) gets its
// wrapper into the table.
#include "dashboard/dashboard.hpp"
#include "dashboard/hooks.hpp"

namespace zyk {

void install_dashboard_hooks() {
  DashboardHooks& h = dashboard_hooks;
  // Filled once, before any other thread reads it; a later start only reads.
  if (h.htmlupdate == zyk__htmlupdate_) return;
  h.htmlupdate = zyk__htmlupdate_;
  h.htmlini = zyk__htmlini_;
  h.htmlarchive = zyk__htmlarchive_;
  h.htmlcpugpu = zyk__htmlcpugpu_;
  h.htmlmodgpu = zyk__htmlmodgpu_;
  h.memory_page_file = html_page_file;
  h.htmlrstart = zyk__htmlrstart_;
  h.htmlrend = zyk__htmlrend_;
  h.htmlrwork = zyk__htmlrwork_;
  h.htmlfstart = zyk__htmlfstart_;
  h.htmlfend = zyk__htmlfend_;
  h.htmltstart = zyk__htmltstart_;
  h.htmltend = zyk__htmltend_;
  h.htmltupdate = zyk__htmltupdate_;
  h.htmlasm = zyk__htmlasm_;
  h.htmlfac = zyk__htmlfac_;
  h.htmlsol = zyk__htmlsol_;
  h.htmlmvm = zyk__htmlmvm_;
  h.htmlvvv = zyk__htmlvvv_;
  h.htmlfill = zyk__htmlfill_;
  h.htmlmm = zyk__htmlmm_;
  h.htmltr = zyk__htmltr_;
  h.htmldia = zyk__htmldia_;
  h.htmlpmm = zyk__htmlpmm_;
  h.htmlpdf = zyk__htmlpdf_;
}

}  // namespace zyk
