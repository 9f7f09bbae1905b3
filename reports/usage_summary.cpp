// The routine usage summary: calls, CPU and wall seconds, shares of the run
// and rates of every routine called, the time spent outside the library and
// the run's totals. zyk__prtsub_ also leads to the entry-parameter trace.
#include <algorithm>
#include <string>
#include <string_view>

#include "exec/observers/dashboard_hooks.hpp"
#include "exec/calls/timers.hpp"
#include "exec/calls/mmstat.hpp"
#include "exec/text/format.hpp"
#include "exec/text/report_frame.hpp"
#include "reports/run_reports.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk::report {
namespace {

constexpr int64_t kCallsPage = 11;
constexpr int64_t kLogRoutines = 2;      // LOGTIM bit: internal routines are timed
constexpr int64_t kCpuSplitBit = 4096;   // print-level bit: user and system CPU apart
constexpr int kPrintLevels[] = {P::IPRI, P::IPRA, P::IPRF, P::IPRS, P::IPRMV, P::IPRVV, P::IPRDV};

// Ids whose count is bytes moved, and ids whose rate is per device.
bool counts_bytes(int id) { return id == rid::gpuTrS || id == rid::gpuTrA; }
bool rate_per_device(int id) {
  return id == rid::gpuMM || id == rid::gpuTR || (id >= rid::rscumm && id <= rid::cncubf) ||
         (id >= rid::rscutp && id <= rid::cscuts);
}

double user_cpu(int id) { return zykdr8_[dr8::TIME_USER + id]; }
double sys_cpu(int id) { return zykdr8_[dr8::TIME_SYS + id]; }
double wall(int id) { return zykdr8_[dr8::TIME_WALL + id]; }
int64_t parent_calls(int id) { return zykdat_[dat::CALLS_PARENT + id]; }
int64_t worker_calls(int id) { return zykdat_[dat::CALLS_WORKER + id]; }

// Share factors: 100 over the base, 0 for a base that is not positive.
double share(double base) { return base > 0 ? 100.0 / base : 0.0; }

// The number fields of a summary line.
std::string number_fields(int64_t parent, int64_t child, double cpu, double cpu_pct, double wall_s,
                          double wall_pct, double ratio) {
  return fmt::I(parent, 9) + fmt::I(child, 7) + fmt::F(cpu, 14, 2) + " (" + fmt::F(cpu_pct, 5, 1) +
         ")" + fmt::F(wall_s, 15, 2) + " (" + fmt::F(wall_pct, 5, 1) + ")" + fmt::X(3) + "(" +
         fmt::F(ratio, 5, 1) + ")";
}

// A routine's name as the summary shows it: the first 6 characters of a
// library name; a user name up to its first blank or unprintable character.
std::string shown_name(int id) {
  const char* n = routine_name(id);
  std::string s;
  if (id > rid::LAST_INTERNAL) {
    for (size_t i = 0; i < size_t(dch::USER_NAME_LEN) && n[i] > ' ' && n[i] < 127; ++i) s += n[i];
    return s;
  }
  for (size_t i = 0; i < 6 && n[i] != '\0'; ++i) s += n[i];
  s.resize(6, ' ');
  return s;
}

bool cpu_split_wanted() {
  return std::any_of(std::begin(kPrintLevels), std::end(kPrintLevels),
                     [](int p) { return (ipar(p) & kCpuSplitBit) != 0; });
}

// The magnitude and rate records of a routine that reported K operations
// (or bytes).
void write_counts(RecordWriter& out, int id, double k, double cpu, double wall_s) {
  const double m = k * 1e-6;
  const bool bytes = counts_bytes(id);
  std::string_view unit;
  double value;
  if (m > 1e6) {
    unit = bytes ? "     Terabytes-->" : "     Teraops---->";
    value = k * 1e-12;
  } else if (m > 1000) {
    unit = bytes ? "     Gigabytes-->" : "     Gigaops---->";
    value = k * 1e-9;
  } else {
    unit = bytes ? "     Megabytes-->" : "     Megaops---->";
    value = m;
  }
  out.write({std::string(unit) + fmt::F(value, 21, 2)});
  if (wall_s <= 0) return;
  const std::string per_wall = fmt::F(m / wall_s, 23, 2);
  if (bytes)
    out.write({"     Mbytes/Sec/Dev------------------>" + per_wall});
  else if (rate_per_device(id))
    out.write({"     Megaflops/Dev------------------->" + per_wall});
  else if (cpu > 0 && ipar(P::MAXGPU) == 0)
    out.write({"     Megaflops-------->" + fmt::F(m / cpu, 15, 2) + per_wall});
  else
    out.write({"     Megaflops----------------------->" + per_wall});
}

}  // namespace

void usage_summary(int64_t lu, double cpu_run, double wall_run) {
  // Totals of the user-callable routines.
  int64_t p = 0, c = 0;
  double cpu_lib = 0, wall_lib = 0;
  for_each_called([&](int id) {
    if (id > rid::LAST_USER_ENTRY) return;
    p += parent_calls(id);
    c += worker_calls(id);
    cpu_lib += user_cpu(id) + sys_cpu(id);
    wall_lib += wall(id);
  });
  // Overlapping routines can count more CPU than the run used.
  const double cpu_base = std::max(cpu_lib, cpu_run);
  const double cpu_out = cpu_base - cpu_lib;
  const double wall_out = std::max(wall_lib, wall_run) - wall_lib;
  const double cpu_share = share(cpu_base), wall_share = share(wall_run);

  RecordWriter out(lu);
  out.write({"", "",
             "  S U M M A R Y     O F     Z Y K     S U B R O U T I N E S  "
             "   U S E D",
             "  (*) = MOST RECENT CALL", "",
             "           TIMES  CALLED  PARENT                "
             " PARENT",
             "  NAME     PARENT  CHILD  CPU  SECONDS (    %)  "
             " WALL SECONDS (    %)   (RATIO)",
             "  ======   =============  ============ =======  "
             " ============ =======   ======="});
  const bool iowait_listed = (ipar(P::LOGTIM) & kLogRoutines) != 0;
  const bool split = cpu_split_wanted();
  const int64_t current = zykdat_[dat::CUR_ROUTINE];
  for_each_called([&](int id) {
    if (id == rid::iowait && !iowait_listed) return;
    const std::string lead = std::string(" ") + (id == current ? "*" : " ");
    const double cpu = user_cpu(id) + sys_cpu(id), wall_s = wall(id);
    const double ratio = wall_s > 0 && cpu < wall_s ? 100.0 * cpu / wall_s : 100.0;
    const std::string numbers = number_fields(parent_calls(id), worker_calls(id), cpu,
                                              cpu * cpu_share, wall_s, wall_s * wall_share, ratio);
    if (id <= rid::LAST_INTERNAL)
      out.write({lead + shown_name(id) + numbers});
    else
      out.write({lead + shown_name(id) + "(User Routine)", fmt::X(8) + numbers});
    if (split)
      out.write({"     User   CPU time-->" + fmt::F(user_cpu(id), 15, 3),
                 "     System CPU time-->" + fmt::F(sys_cpu(id), 15, 3), ""});
    const double k = zykdr8_[dr8::REPORT_TABLE + id];
    if (k > 0) write_counts(out, id, k, cpu, wall_s);
  });
  const double out_ratio = wall_out > 0 ? 100.0 * cpu_out / wall_out : 100.0;
  out.write({"  NONZYK" + fmt::X(15) + fmt::F(cpu_out, 15, 2) + " (" +
             fmt::F(cpu_out > 0 ? cpu_out * cpu_share : 0.0, 5, 1) + ")" + fmt::F(wall_out, 15, 2) +
             " (" + fmt::F(wall_out > 0 ? wall_out * wall_share : 0.0, 5, 1) + ")" + fmt::X(3) + "(" +
             fmt::F(out_ratio, 5, 1) + ")"});
  const double run_ratio = wall_run > 0 ? 100.0 * cpu_run / wall_run : 100.0;
  out.write({"  ------   -------------  ------------ -------  "
             " ------------ -------   -------",
             "  TOTAL " + number_fields(p, c, cpu_run, 100.0, wall_run, 100.0, run_ratio), "",
             "  NOTES:", "  * Marks the most recent called routine.",
             "  Calls from application to ZYK are in upper case.",
             "  Calls made internally  by ZYK are in lower case.",
             "  TOTAL calls above include only calls from application.",
             "  Times are for parent and include subordinate routines."});
  if (iowait_listed) {
    const int64_t print = 2, none = 0;
    zyk__mmstat_(&print, &none, &none, &none);
    zyk__mmstats_(&print, &none, &none, &none);
  }
}

}  // namespace zyk::report

using namespace zyk;

extern "C" void zyk__prtsub_(const int64_t* lu, const int64_t* mode) {
  if (*mode != 1) {
    report::entry_trace(*lu);
    return;
  }
  double t[6];
  zyk__timget_(t, zykdr8_ + dr8::RUN_TIMER);
  report::usage_summary(*lu, t[3] + t[4], t[5]);
  if (ipar(P::IWATCH) > 0) {
    const int64_t page = report::kCallsPage, urgency = 0;
    dashboard_hooks.htmlupdate(&page, &urgency);
  }
}
