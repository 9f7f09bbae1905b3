// The Calls page: every routine called so far in seven group tables, with
// call counts, CPU and wall seconds, operation counts and rates.
#include <cstring>
#include <string>

#include "dashboard/dashboard.hpp"
#include "dashboard/frame.hpp"
#include "dashboard/pages.hpp"
#include "reports/run_reports.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk {
namespace {

using report::RoutineStats;
using report::routine_stats;

// Percent of TOTAL; 0 when the total is 0.
double pct(double part, double total) { return total != 0.0 ? part * 100.0 / total : 0.0; }

// Searches the whole stack, not just its top, so a routine waiting for one it called counts as
// active too. Entries sit at STACK + 1 to STACK + depth; capping the depth at STACK_MAX bounds the
// search when NENTRY counts deeper than that, and a depth of 0 gives false.
bool on_stack(int id) {
  const int64_t depth = std::min<int64_t>(zykdat_[dat::NENTRY], dat::STACK_MAX);
  for (int64_t i = 1; i <= depth; ++i)
    if (zykdat_[dat::STACK + i] == id) return true;
  return false;
}

// Reads a name field of fixed width that may lack a terminator, then drops the blanks that pad it:
// "ABC" followed by five blanks, with MAX 8, gives "ABC", and a field of blanks gives an empty
// string.
std::string trimmed(const char* s, size_t max) {
  size_t n = strnlen(s, max);
  while (n > 0 && s[n - 1] == ' ') --n;
  return std::string(s, n);
}

// The name cell of routine ID.
std::string name_cell(int id, bool library_name, bool link, int rows) {
  // ROWS is 3 when the operations and rate rows follow, since those rows write no name cell of
  // their own.
  const std::string span = rows > 1 ? " rowspan=" + std::to_string(rows) : "";
  if (!library_name)
    return "   <td class=bleft" + span + ">" + html_escape(trimmed(routine_name(id), dch::USER_NAME_LEN)) +
           "</td>\n";
  const std::string name = trimmed(routine_name(id), 8);
  // Asking for links is not enough: an id above LAST_USER_CALLABLE gets a plain cell. The link
  // target uses the generic name, while the text shown is the routine's own.
  if (link && id <= rid::LAST_USER_CALLABLE)
    return "   <td class=left" + span + ">" + manual_link("sub", generic_name(id), name) + "</td>\n";
  return "   <td class=bleft" + span + ">" + name + "</td>\n";
}

// FORMAT goes to fprintf as it stands, so it must hold exactly one conversion for a double.
void number_cell(FILE* f, const char* cls, const char* format, double v) {
  std::fprintf(f, "   <td class=%s>", cls);
  std::fprintf(f, format, v);
  std::fputs("</td>\n", f);
}

// The time cells of one row: with CPU seconds, CPU and wall with their
// percentages and the ratio; else the wall seconds and percentage only.
void time_cells(FILE* f, bool with_cpu, double cpu, double cpu_total, double wall, double wall_total,
                const std::string& ratio) {
  // Writes five cells with CPU time and two without, which must match the heading that
  // zyk__htmlCallTable chose with the same flag.
  if (with_cpu) {
    number_cell(f, "right", "%.2f", cpu);
    number_cell(f, "right", "%.1f", pct(cpu, cpu_total));
  }
  number_cell(f, "right", "%.2f", wall);
  number_cell(f, "right", "%.1f", pct(wall, wall_total));
  if (with_cpu) std::fprintf(f, "   <td class=right>%s</td>\n", ratio.c_str());
}

std::string one_decimal(double v) {
  char t[32];
  std::snprintf(t, sizeof t, "%.1f", v);
  return t;
}

// The operations and rate rows of a routine with wall time and operations.
void count_rows(FILE* f, const char* cls, const RoutineStats& s, bool with_cpu, int suffix) {
  // The caller must ensure that wall time and operations are above 0, because the rate below
  // divides by the wall time.
  const char* label;
  double value;
  // The unit changes at 10000 of the smaller one: 5e9 operations show as 5000.00 Megaops, 2.5e10
  // as 25.00 Gigaops.
  if (s.ops < 1e10) {
    label = "Megaops", value = s.ops * 1e-6;
  } else if (s.ops < 1e13) {
    label = "Gigaops", value = s.ops * 1e-9;
  } else {
    label = "Teraops", value = s.ops * 1e-12;
  }
  // After the name, a row has seven columns with CPU time: 4 for the label, 2 for the value and an
  // empty one under Ratio. Without CPU time it has four, 2 and 2.
  const int wide = with_cpu ? 4 : 2;
  std::fprintf(f, "<tr class=%s>\n   <td colspan=%d>%s</td>\n   <td class=right colspan=2>%.2f</td>\n", cls,
               wide, label, value);
  if (with_cpu) std::fputs("   <td></td>\n", f);
  std::fputs("</tr>\n", f);

  const double r = s.ops * 1e-6 / s.wall;  // millions per wall second
  std::fprintf(f, "<tr class=%s>\n", cls);
  // The wall rate picks the unit for both rates, so they can be compared. With 6e9 operations, 8
  // CPU seconds and 2 wall seconds, r is 3000 and the row reads Gigaflops, 0.75, 3.00 and ratio
  // 4.0.
  if (s.cpu() > 0) {
    const bool giga = r >= 1000;
    std::fprintf(f,
                 "   <td colspan=2>%s</td>\n   <td class=right colspan=2>%.2f</td>\n"
                 "   <td class=right colspan=2>%.2f</td>\n   <td class=right>%.1f</td>\n",
                 giga ? "Gigaflops" : "Megaflops", s.ops * (giga ? 1e-9 : 1e-6) / s.cpu(), giga ? r / 1000 : r,
                 s.cpu() / s.wall);
  } else {
    // Without CPU time the unit changes at 10000 of the smaller one: r = 25000 shows as 25.00
    // Gigaflops, r = 1e7 as 10.00 Teraflops.
    const char* unit = r >= 1e7 ? "Teraflops" : r >= 1e4 ? "Gigaflops" : "Megaflops";
    const double v = r >= 1e7 ? r / 1e6 : r >= 1e4 ? r / 1000 : r;
    std::fprintf(f, "   <td colspan=%d>%s%s</td>\n   <td class=right colspan=2>%.2f</td>\n", wide, unit,
                 suffix == 1 ? "/device" : "", v);
    // A routine without CPU time can stand in a table that has CPU columns; the empty cell fills
    // its Ratio column.
    if (with_cpu) std::fputs("   <td></td>\n", f);
  }
  std::fputs("</tr>\n", f);
}

// CPU, CPU_PCT and RATIO are ignored when WITH_CPU is false, and WALL_PCT arrives already
// formatted.
void summary_row(FILE* f, const char* label, int64_t parent, int64_t child, bool with_cpu, double cpu,
                 double cpu_pct, double wall, const std::string& wall_pct, double ratio) {
  std::fprintf(f, "<tr class=overall>\n   <td class=bleft>%s</td>\n   <td class=center>%lld</td>\n"
                  "   <td class=center>%lld</td>\n",
               label, static_cast<long long>(parent), static_cast<long long>(child));
  if (with_cpu) {
    number_cell(f, "right", "%.2f", cpu);
    number_cell(f, "right", "%.1f", cpu_pct);
  }
  number_cell(f, "right", "%.2f", wall);
  std::fprintf(f, "   <td class=right>%s</td>\n", wall_pct.c_str());
  if (with_cpu) number_cell(f, "right", "%.1f", ratio);
  std::fputs("</tr>\n", f);
}

}  // namespace
}  // namespace zyk

using namespace zyk;

extern "C" {

// Writes the table of the called routines with ids FIRST to LAST, both included. It walks the
// routines twice: the group's sums must be known before the heading, as they decide whether there
// is a table and whether it has CPU columns. The totals passed in are those of the whole page, not
// of the group.
void zyk__htmlCallTable(FILE* f, int iuser, int ilink, int isuffix, const char* caption, const char* rowclass,
                        double cputotal, double walltotal, const char* highlight, int first, int last,
                        int64_t parentcalls, int64_t childcalls) {
  double gcpu = 0, gwall = 0;
  int64_t gparent = 0, gchild = 0;
  bool any = false;
  report::for_each_called([&](int id) {
    if (id < first || id > last) return;
    const RoutineStats s = routine_stats(id);
    any = true;
    gcpu += s.cpu();
    gwall += s.wall;
    gparent += s.parent;
    gchild += s.worker;
  });
  if (!any) return;
  // One routine with CPU time gives the CPU columns to every row of the table.
  const bool with_cpu = gcpu > 0;
  std::fprintf(f, "<table class=border>\n<caption>%s</caption>\n<tr>\n   <th rowspan=2>Name</th>\n"
                  "   <th colspan=2>TimesCalled</th>\n", caption);
  if (with_cpu)
    std::fputs("   <th colspan=2>CPU</th>\n   <th colspan=2>Wall</th>\n   <th rowspan=2>Ratio</th>\n</tr>\n"
               "<tr>\n   <th>Parent</th>\n   <th>Child</th>\n   <th>Sec.</th>\n   <th>%</th>\n"
               "   <th>Sec.</th>\n   <th>%</th>\n</tr>\n",
               f);
  else
    std::fputs("   <th colspan=2>Wall</th>\n</tr>\n"
               "<tr>\n   <th>Parent</th>\n   <th>Child</th>\n   <th>Sec.</th>\n   <th>%</th>\n</tr>\n",
               f);
  report::for_each_called([&](int id) {
    if (id < first || id > last) return;
    const RoutineStats s = routine_stats(id);
    const char* cls = on_stack(id) ? highlight : rowclass;
    // This flag sets the height of the name cell here and decides below whether count_rows runs;
    // the two must agree or the columns shift.
    const bool counted = s.wall > 0 && s.ops > 0;
    std::fprintf(f, "<tr class=%s>\n", cls);
    std::fputs(name_cell(id, iuser == 1, ilink == 1, counted ? 3 : 1).c_str(), f);
    std::fprintf(f, "   <td class=center>%lld</td>\n   <td class=center>%lld</td>\n",
                 static_cast<long long>(s.parent), static_cast<long long>(s.worker));
    // The ratio only where it means parallel work: wall time above the CPU
    // time is waiting.
    const std::string ratio = s.wall > 0 && s.wall <= s.cpu() ? one_decimal(s.cpu() / s.wall) : "";
    time_cells(f, with_cpu, s.cpu(), cputotal, s.wall, walltotal, ratio);
    std::fputs("</tr>\n", f);
    if (counted) count_rows(f, cls, s, with_cpu, isuffix);
  });
  summary_row(f, "TOTAL", gparent, gchild, with_cpu, gcpu, pct(gcpu, cputotal), gwall,
              one_decimal(pct(gwall, walltotal)), gwall != 0 ? gcpu / gwall : 0.0);
  // OTHER is the page total less this group. With totals of 10 CPU and 5 wall seconds and a group
  // of 4 and 3, it shows 6 and 2 seconds, 60.0% and 40.0%, ratio 3.0. The ratio is 0.0 when no
  // wall time remains.
  const double ocpu = cputotal - gcpu, owall = walltotal - gwall;
  summary_row(f, "OTHER", parentcalls - gparent, childcalls - gchild, with_cpu, ocpu, pct(ocpu, cputotal), owall,
              one_decimal(pct(owall, walltotal)), owall > 0 ? ocpu / owall : 0.0);
  std::fprintf(f, "<tr class=overall>\n   <td class=bleft>OVERALL</td>\n   <td class=center>%lld</td>\n"
                  "   <td class=center>%lld</td>\n",
               static_cast<long long>(parentcalls), static_cast<long long>(childcalls));
  if (with_cpu) {
    number_cell(f, "right", "%.2f", cputotal);
    // fputs prints the percent sign as it is; fprintf would need it doubled.
    std::fputs("   <td class=right>100.0%</td>\n", f);
  }
  number_cell(f, "right", "%.2f", walltotal);
  std::fputs("   <td class=right>100%</td>\n", f);
  if (with_cpu) number_cell(f, "right", "%.1f", walltotal != 0 ? cputotal / walltotal : 0.0);
  std::fputs("</tr>\n</table>\n", f);
}

// Sums the page totals first, then writes the groups, because each table needs those totals for
// its shares and its last two rows. The scope stays alive to the end, so the page's tail follows
// the closing division.
void zyk__htmlcalls_() {
  PageScope scope(page::CALLS);
  if (!scope.ok()) return;
  FILE* f = scope.out();
  std::fputs("\n<div id=\"calls\">\n"
             "\n<table class=border>\n<tr class=currentRoutine>\n<td>Currently active highlight</td>\n</tr>\n"
             "</table>\n",
             f);
  // Shares refer to the user-callable routines; call totals to every routine.
  double cpu = 0, wall = 0;
  int64_t parent = 0, child = 0;
  report::for_each_called([&](int id) {
    const RoutineStats s = routine_stats(id);
    parent += s.parent;
    child += s.worker;
    // Must stay below the two call sums: moved above them, it would drop the calls of the higher
    // ids from OTHER and OVERALL.
    if (id > rid::LAST_USER_ENTRY) return;
    cpu += s.cpu();
    wall += s.wall;
  });
  struct Group {
    const char* caption;
    int iuser, ilink, isuffix;
    const char* row, *highlight;
    int first, last;
  };
  // The count of registered names is capped at MAX_PUSHED_NAMES, so a larger count does not widen
  // the id range.
  const int last_user = rid::LAST_INTERNAL + int(std::min<int64_t>(zykdat_[dat::NUSERNAMES], rid::MAX_PUSHED_NAMES));
  // Each entry gives one table, and a group with no called routine prints nothing. The last four
  // ranges are literal ids that adjoin, 637 to 638, 684 to 685 and 692 to 693, so a change to the
  // routine numbering has to be repeated here. The GPU group alone sets isuffix, which adds
  // "/device" to its rates.
  const Group groups[] = {
      {"Application Program and Subroutines", 0, 0, 0, "userRoutine", "currentUserRoutine",
       rid::FIRST_PUSHED_NAME, last_user},
      {"ZYK Subroutines Called from Appplication", 1, 1, 0, "zykRoutine", "currentRoutine", 1,
       rid::LAST_USER_ENTRY},
      {"ZYK Callback Subroutines", 1, 1, 0, "callbackRoutine", "currentRoutine", rid::FIRST_USER_ROUTINE,
       rid::LAST_USER_CALLABLE},
      {"ZYK Internal Subroutines", 1, 0, 0, "internalRoutine", "currentRoutine", 148, 637},
      {"ZYK GPU Subroutines", 1, 0, 1, "gpuRoutine", "currentRoutine", 638, 684},
      {"ZYK NUMA Subroutines", 1, 0, 0, "numaRoutine", "currentRoutine", 685, 692},
      {"DASHBOARD HTML Subroutines", 1, 0, 0, "htmlRoutine", "currentRoutine", 693, 721},
  };
  for (const Group& g : groups)
    zyk__htmlCallTable(f, g.iuser, g.ilink, g.isuffix, g.caption, g.row, cpu, wall, g.highlight, g.first, g.last,
                       parent, child);
  std::fputs("</div>\n", f);
}

}  // extern "C"
