// The Usage page: how the process has used the system since the dashboard
// started, with the ratios to the largest memory pool of the run.
#include <sys/resource.h>

#include "dashboard/dashboard.hpp"
#include "dashboard/frame.hpp"
#include "exec/text/units.hpp"
#include "zykdef.hpp"

namespace zyk {
namespace {

// Neither string is escaped: labels carry spans and some values a line break tag, so run text must
// not be passed in raw.
void row(FILE* f, const char* label, const std::string& value) {
  std::fprintf(f, "<tr>\n   <td class=left>%s</td>\n   <td class=right>%s</td>\n</tr>\n", label, value.c_str());
}

// The arguments go through to snprintf unchecked, so their types must match the format, and a
// std::string cannot be passed. Results over 127 characters are cut.
template <class... A>
std::string text(const char* format, A... a) {
  char t[128];
  std::snprintf(t, sizeof t, format, a...);
  return t;
}

// Lets the two formatters, one for a time of day and one for a duration, share a buffer and return
// a string. The formatter must end its text with a NUL.
std::string time_text(void (*format)(char*, size_t, double), double seconds) {
  char t[64];
  format(t, sizeof t, seconds);
  return t;
}

void usage_table(FILE* f, const rusage& u) {
  const Zykrpt& r = zykrpt_;
  const int64_t pool_words = zykdat_[dat::MAXMD_RUN];
  // A pool of no words has no ratio: 0.00, as the end-of-run usage report.
  const double pool = double(pool_words) * 8.0;
  // Takes bytes, so each caller converts first. A pool of 1048576 words is 8388608 bytes; a
  // resident set of 16384 Kbytes is 16777216 bytes and gives 2.00.
  auto ratio = [pool](double bytes) { return pool > 0 ? bytes / pool : 0.0; };
  const double page = double(ipar(P::IPGSIZ));
  std::fputs("<table class=border>\n<caption>System Usage Statistics</caption>\n", f);
  row(f, "<span class=zyk>ZYK</span> Started", time_text(zyk__formatTime, r.startTime));
  // While the run goes on there is no end time, and both rows are left out.
  if (r.endTime > 0) {
    row(f, "<span class=zyk>ZYK</span> Ended", time_text(zyk__formatTime, r.endTime));
    row(f, "<span class=zyk>ZYK</span> elapsed time (D::H:M:S)",
        time_text(zyk__formatTime2, r.endTime - r.startTime));
  }
  // Seconds and microseconds are joined: 2 s and 250000 us print as 2.250.
  row(f, "User mode time (Sec.)", text("%.3f", u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6));
  row(f, "System mode time (Sec.)", text("%.3f", u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6));
  // Words of 8 bytes to Kbytes: 8 / 1024 is 1 / 128. The division is whole, so 1000 words show as
  // 7.
  row(f, "Maximum ZYK memory (Kbytes)", text("%lld", static_cast<long long>(pool_words / 128)));
  // Linux reports the peak resident set in Kbytes, hence the factor 1024.
  row(f, "Maximum Resident Set Size (Kbytes)<br>Ratio to ZYK Memory",
      text("%ld<br>%.2f", u.ru_maxrss, ratio(double(u.ru_maxrss) * 1024.0)));
  // Each fault is counted as one page of memory, so the ratio can exceed 1 when pages are faulted
  // in repeatedly.
  row(f, "Page Faults without I/O<br>Ratio to ZYK Memory",
      text("%ld<br>%.2f", u.ru_minflt, ratio(double(u.ru_minflt) * page)));
  row(f, "Page Faults with I/O<br>Ratio to ZYK Memory",
      text("%ld<br>%.2f", u.ru_majflt, ratio(double(u.ru_majflt) * page)));
  row(f, "Number of times swapped", text("%ld", u.ru_nswap));
  row(f, "Number of file system reads", text("%ld", u.ru_inblock));
  row(f, "Number of file system writes", text("%ld", u.ru_oublock));
  std::fputs("</table>\n", f);
}

}  // namespace
}  // namespace zyk

using namespace zyk;

extern "C" void zyk__htmlusage_() {
  PageScope scope(page::USAGE);
  if (!scope.ok()) return;
  FILE* f = scope.out();
  std::fputs("\n<div id=\"usage\">\n", f);
  rusage u{};
  const int rc = getrusage(RUSAGE_SELF, &u);
  // On failure the table is left out and the message goes to the standard output unit; the div is
  // still closed.
  if (rc != 0)
    unit_printf(kUnitStdout, "zyk__htmlUsage: %lld = getrusage (%s, %p)\n", static_cast<long long>(rc),
                "RUSAGE_SELF", static_cast<void*>(&u));
  else
    usage_table(f, u);
  std::fputs("</div>\n", f);
}
