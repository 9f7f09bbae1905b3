// Copies of pages under other names: the time-stamped archive and the movie
// frames of the Performance page, which refresh each to the next.
#include <ctime>
#include <string>

#include "dashboard/dashboard.hpp"
#include "dashboard/state.hpp"
#include "exec/text/units.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk {
namespace {

std::tm local_now() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

// The local time as year, month, day, hour, minute and, with SECONDS, second.
std::string stamp(bool seconds) {
  const std::tm tm = local_now();
  char s[32];
  if (seconds)
    std::snprintf(s, sizeof s, "%4.4d%2.2d%2.2d%2.2d%2.2d%2.2d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  else
    std::snprintf(s, sizeof s, "%4.4d%2.2d%2.2d%2.2d%2.2d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min);
  return s;
}

// The 6-character name of routine ID, blanks as "_".
std::string routine_stem(int id) {
  std::string name = routine_name(id);
  name.resize(6, ' ');
  for (char& c : name)
    if (c == ' ' || c == '\0') c = '_';
  return name;
}

// The archive name of page P: the Performance page of a timed routine
// carries the routine's name.
std::string archive_name(const std::string& prefix, int p) {
  const Zykrpt& r = zykrpt_;
  if (p == page::PERFORMANCE && r.currentRoutine >= 0)
    return prefix + routine_stem(r.currentRoutine + 1) + "_" + r.pageName[p] + ".html";
  return prefix + r.pageName[p] + ".html";
}

void archive(const std::string& prefix, int p) {
  zykrpt_.fileName = archive_name(prefix, p);
  zyk__htmlArchive1(p);
}

}  // namespace
}  // namespace zyk

using namespace zyk;

extern "C" {

void zyk__htmlArchive1(int page) {
  Zykrpt& r = zykrpt_;
  if (r.pageWriter[page] == nullptr) return;
  unit_printf(kUnitStdout, " Dashboard: Archiving page %s\n", r.fileName.c_str());
  // The copy is written through a stream of its own; a copy that fails
  // leaves the live page as it was.
  PageWriter writer = r.pageWriter[page];
  FILE* file = r.pageFile[page];
  const int64_t pos = r.refreshPos[page];
  const int32_t period = r.refreshSeconds[page];
  r.pageFile[page] = nullptr;
  r.refreshPos[page] = 0;
  r.refreshSeconds[page] = 0;
  writer();
  zyk__htmlClose(page);
  r.pageWriter[page] = writer;
  r.pageFile[page] = file;
  r.refreshPos[page] = pos;
  r.refreshSeconds[page] = period;
}

void zyk__htmlarchive_() {
  Zykrpt& r = zykrpt_;
  if (r.dashState != 2 || r.routineState == 2) return;
  const int64_t iwatch = ipar(P::IWATCH);
  const std::string prefix = dir_prefix(r.htmlDir) + stamp(true) + "_";
  if (iwatch & watch::ARCHIVE_ALL) {
    // The Movie tab's writer is the Performance page's: its frames are copies already.
    for (int p = 0; p < kPages; ++p)
      if (p != page::MOVIE && r.pageWriter[p] != nullptr) archive(prefix, p);
  } else if (iwatch & watch::ARCHIVE_PERF) {
    if (r.pageWriter[page::DISKS] != nullptr) r.pageWriter[page::DISKS]();
    archive(prefix, page::PERFORMANCE);
  }
}

void zyk__htmlMovie() {
  Zykrpt& r = zykrpt_;
  const int64_t limit = ipar(P::MAXMOV);
  if (limit <= 0) return;
  ++r.movieCount;
  r.changeCount[page::MOVIE].fetch_add(1, std::memory_order_relaxed);
  if (r.movieCount == 1) {
    const std::string when = stamp(false);
    r.moviePrefix = dir_prefix(r.htmlDir) + "movie" + when + "-";
    r.pageWriter[page::MOVIE] = r.pageWriter[page::PERFORMANCE];
    r.movieHref = "movie" + when + "-0001";
  }
  if (r.movieCount == limit)
    unit_printf(kUnitStdout,
                "\n Dashboard: Maximum number of movie frames(%lld) exceeded.\n This value is controlled by "
                "the ZYK Parameter MAXMOV.\n Generation of movie frames suspended.\n\n",
                static_cast<long long>(r.movieCount));
  if (r.movieCount >= limit) {
    if (r.routineState != 2) return;
    r.movieCount = int32_t(limit);
  }
  char number[32];
  std::snprintf(number, sizeof number, "%4.4d.html", r.movieCount);
  r.fileName = r.moviePrefix + number;
  r.movieNumberAt = r.moviePrefix.size();
  r.movieFlag = 1;
  zyk__htmlArchive1(page::PERFORMANCE);
  r.movieFlag = 0;
}

}  // extern "C"
