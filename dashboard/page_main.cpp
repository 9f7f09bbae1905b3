// The Main page (the machine and the application) and the Dashboard page
// (what the dashboard itself has cost, page by page, and its parameters).
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "dashboard/dashboard.hpp"
#include "dashboard/frame.hpp"
#include "dashboard/pages.hpp"
#include "reports/run_reports.hpp"
#include "exec/text/units.hpp"
#include "zykchr.hpp"
#include "zykdef.hpp"

namespace zyk {
namespace {

constexpr size_t kHostNameLength = 64;

// Never null: it starts as gethostname, and set_host_name_source replaces a null with it, so
// read_host_name calls it without a test.
HostNameSource g_host_name = ::gethostname;

// Asks for the host name into hostName; on failure the field keeps what it
// held. gethostname need not terminate a name that fills the buffer, so the
// last byte is always a NUL and a longer name is cut to the field.
void read_host_name() {
  // Zero-filled and one byte longer than the size passed to the source, so a source that keeps to
  // that size cannot touch the last byte.
  char name[kHostNameLength + 1] = {};
  // The message shows the name still held from before, since the buffer has no valid content after
  // a failure.
  if (g_host_name(name, kHostNameLength) != 0) {
    unit_printf(kUnitStdout, "zyk__htmlMain: %d = gethostname(%s,%d)\n", -1, zykrpt_.hostName.c_str(),
                int(kHostNameLength));
    return;
  }
  // Of the 64 bytes offered, at most 63 characters remain: a name of 70 characters is cut to its
  // first 63.
  name[kHostNameLength - 1] = '\0';
  zykrpt_.hostName = name;
}

// The parameters of the dashboard, their manual pages and value formats.
struct DashParam {
  // The number by which ipar finds the value and int_param_row the name.
  int k;
  const char* page;
  // Must contain exactly one %lld conversion, because dashboard_parameters passes one long long.
  // The unit is part of the text.
  const char* format;
};
constexpr DashParam kDashParams[] = {
    {P::MINDB, "mindb", "%lld pixels"}, {P::MAXDB, "maxdb", "%lld pixels"},
    {P::MTSIZE, "mtsize", "%lld pixels"}, {P::IWATCH, "iwatch", "%lld"},
    {P::NSUPD, "nsupd", "%lld sec."},    {P::NSREF, "nsref", "%lld sec."},
    {P::NSMOVE, "nsmove", "%lld sec."},  {P::MAXMOV, "maxmov", "%lld frames"},
};

// Lists the pages in index order, each with its change count and the statistics kept under its
// routine id.
void page_costs(FILE* f) {
  const Zykrpt& r = zykrpt_;
  std::fputs("<table class=float>\n<caption>\n   <span class=\"db\">Dashboard</span> Performance\n</caption>\n"
             "<tr>\n   <th class=middle rowspan=2>Page</th>\n"
             "   <th class=middle rowspan=2>Contents<br>Changed</th>\n"
             "   <th class=middle rowspan=2>Page<br>Updated</th>\n"
             "   <th class=middle colspan=2>Time Used (Sec.)</th>\n</tr>\n"
             "<tr>\n   <th class=middle>CPU</th>\n   <th class=middle>Wall</th>\n</tr>\n",
             f);
  for (int p = 0; p < kPages; ++p) {
    // A page without a writer is not part of this run and gets no row.
    if (r.pageWriter[p] == nullptr) continue;
    const report::RoutineStats s = report::routine_stats(r.pageRoutineId[p]);
    // The relaxed load is enough for a figure that is only displayed: no other data is read on the
    // strength of it. Contents may go on changing while the table is written.
    std::fprintf(f,
                 "<tr>\n   <th class=left>%s</th>\n   <td>%d</td>\n   <td>%lld</td>\n"
                 "   <td class=right>%.2f</td>\n   <td class=right>%.2f</td>\n</tr>\n",
                 r.pageName[p], r.changeCount[p].load(std::memory_order_relaxed),
                 static_cast<long long>(s.parent), s.cpu(), s.wall);
  }
  std::fputs("</table>\n", f);
}

void dashboard_parameters(FILE* f) {
  std::fputs("<table class=border>\n<caption>\n   <span class=\"db\">Dashboard</span> Parameters\n</caption>\n"
             "<tr>\n   <th class=center>Parameter</th>\n   <th class=center>Value</th>\n</tr>\n",
             f);
  for (const DashParam& d : kDashParams) {
    char value[64];
    // The longest 64-bit value takes 20 characters, so with " pixels" the text is 27 long and fits
    // the buffer.
    std::snprintf(value, sizeof value, d.format, static_cast<long long>(ipar(d.k)));
    // The row is used without a null test, so every number in kDashParams must have an entry in
    // the integer parameter table.
    const std::string_view name = int_param_row(d.k)->name;
    std::fprintf(f, "<tr>\n   <td class=left>%s</td>\n   <td class=center>%s</td>\n</tr>\n",
                 manual_link("par", d.page, name).c_str(), value);
  }
  std::fputs("</table>\n", f);
}

constexpr const char kNote[] =
    "<h3>NOTE:</h3>\n<h3>Difference between <span class=italic>Contents Changed</span>\n"
    "and <span class=italic>Page Updated</span>.</h3>\n<p>\n"
    "The contents of a page may change many times between two times it is drawn: a page need\n"
    "not be redrawn every time its contents change. The parameter NSUPD lets the changes\n"
    "accumulate for NSUPD seconds before the page is redrawn, so increasing NSUPD reduces the\n"
    "time the dashboard spends rendering pages. All pages are drawn at the beginning and at the\n"
    "end of the job.\n</p>\n";

}  // namespace

// The result is a view into the character block, not a copy, so it changes if the block does. It
// ends at the stored length, the field size or the first NUL, whichever comes first; trailing
// blanks stay.
std::string_view application_name() {
  const int64_t n = zykdat_[dat::ANAME_LEN];
  // Must come before the conversion to size_t below, where a negative length would turn into a
  // huge one.
  if (n <= 0) return {};
  const char* a = chr_at(chr::ANAME);
  return {a, strnlen(a, size_t(std::min<int64_t>(n, chr::ANAME_LEN)))};
}

// Only the manual directory is escaped; page and text go in as they are. The arguments "par",
// "nsupd" and "NSUPD" give a link to par/nsupd.html under that directory.
std::string manual_link(std::string_view dir, std::string_view page, std::string_view text) {
  return "<a href=\"" + html_escape(zykrpt_.manualDir) + "/" + std::string(dir) + "/" + std::string(page) +
         ".html\" target=\"_blank\">" + std::string(text) + "</a>";
}

// Passing null restores the system call.
void set_host_name_source(HostNameSource source) { g_host_name = source ? source : ::gethostname; }

}  // namespace zyk

using namespace zyk;

extern "C" {

void zyk__htmlmain_() {
  PageScope scope(page::MAIN);
  if (!scope.ok()) return;
  FILE* f = scope.out();
  // Must run before the heading is printed, which takes the name from zykrpt_. It is read again at
  // each drawing, so a changed host name shows up.
  read_host_name();
  std::fprintf(f,
               "\n<div id=\"main\">\n<h2>Dashboard Performance Monitor</h2>\n<h2>Running on Node %s</h2>\n",
               html_escape(zykrpt_.hostName).c_str());
  const std::string_view app = application_name();
  // Escaped because the name is data of the run. Without a name the heading is left out
  // altogether.
  if (!app.empty()) std::fprintf(f, "<h1 class=appName>%s</h1>\n", html_escape(app).c_str());
  std::fputs("<br><br><br>\n<h2 class=italic>Powered by ZYKlib</h2>\n\n"
             "\n<br>\n<h2 class=italic>World's fastest solutions for</h2>\n<br>\n"
             "\n<table class=axb>\n<tr>\n   <td class=zykA>[A]</td>\n   <td class=zykX>{X}</td>\n"
             "   <td class=zykE>=</td>\n   <td class=zykB>{B}</td>\n   </tr>\n</table>\n"
             "</div>\n",
             f);
}

void zyk__htmlDashboard() {
  PageScope scope(page::DASHBOARD);
  if (!scope.ok()) return;
  FILE* f = scope.out();
  std::fputs("\n<div id=\"dashboard\">\n", f);
  page_costs(f);
  dashboard_parameters(f);
  // Comes after the tables because it explains two column headings of the cost table.
  std::fputs(kNote, f);
  std::fputs("</div>\n", f);
}

}  // extern "C"
