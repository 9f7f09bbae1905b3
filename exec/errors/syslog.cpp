// The system log: the start and end records, and the dump of the lines the
// system log file received during the run.
#include "exec/errors/syslog.hpp"

#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "exec/text/text.hpp"

namespace zyk {
namespace {

using ll = long long;
using ull = unsigned long long;

constexpr int kLineChars = 510;           // longer lines are cut here
constexpr int64_t kMaxPrinted = 1000;     // the dump ends after this many lines
constexpr int64_t kSkipReport = 100000;   // every this many skipped lines are reported
constexpr int64_t kMaxSkipped = 2000000;  // a log with more lines before the start is not read on

// The start of the run, kept between the calls of the dump.
time_t g_start = 0;

void to_system_log(const char* line) { syslog(LOG_INFO, "%s", line); }

ull address(const void* p) { return ull(reinterpret_cast<uintptr_t>(p)); }

// The time stamp "Mon dd hh:mm:ss" that starts a line.
struct Stamp {
  char month[4];
  int day, hour, minute, second;
};
bool read_stamp(const char* line, Stamp& s) {
  return std::strlen(line) >= 15 &&
         std::sscanf(line, "%3s %2d %2d:%2d:%2d", s.month, &s.day, &s.hour, &s.minute, &s.second) == 5;
}

// Reads the log line by line and prints the part of the run.
class Dump {
 public:
  Dump(FILE* file, const char* path, time_t start, time_t now, const tm& st, const tm& nt)
      : file_(file), path_(path), start_(start), now_(now), st_(st), nt_(nt), year_(st.tm_year) {}

  int64_t run() {
    char line[kLineChars + 1];
    while (std::fgets(line, sizeof line, file_) != nullptr) {
      const size_t n = std::strlen(line);
      const bool whole = (n > 0 && line[n - 1] == '\n') || std::feof(file_);
      if (n > 0 && line[n - 1] == '\n') line[n - 1] = '\0';
      Stamp s;
      if (!whole || !read_stamp(line, s)) {
        ++unstamped_;
        continue;
      }
      time_t when = 0;
      if (!stamp_time(s, when)) return -1;
      if (when < start_) {
        if (!skip(line)) return -1;
        continue;
      }
      if (printed_ == 0) print_head();
      std::printf("%s\n", line);
      if (++printed_ >= kMaxPrinted || when > now_) break;
    }
    if (printed_ > 0) {
      char text[32];
      std::printf("\n%sEnding dump of system log file.\n", asctime_r(&nt_, text));
    }
    return printed_;
  }

 private:
  // The log names no year: it starts as the start's year, a first line of a
  // later month belongs to the year before, and a month lower than the last
  // line's is the next year.
  bool stamp_time(const Stamp& s, time_t& when) {
    const int64_t month = chr2mon(s.month);
    if (month < 0) {
      std::printf("zyk__syslog: %d = chr2mon(%s)\n", int(month), s.month);
      return false;
    }
    if (last_month_ < 0 && month > st_.tm_mon) --year_;
    if (last_month_ >= 0 && month < last_month_) ++year_;
    last_month_ = int(month);
    tm t{};
    t.tm_year = year_;
    t.tm_mon = int(month);
    t.tm_mday = s.day;
    t.tm_hour = s.hour;
    t.tm_min = s.minute;
    t.tm_sec = s.second;
    t.tm_isdst = st_.tm_isdst;
    when = mktime(&t);
    if (when == time_t(-1)) {
      std::printf("zyk__syslog: %lld = mktime(%llu)\n", ll(when), address(&t));
      return false;
    }
    return true;
  }

  // A line before the start. A log with more such lines than any run needs
  // is not read on; the dump reports it and gives up, the run goes on.
  bool skip(const char* line) {
    if (skipped_ == kMaxSkipped) {
      std::printf("zyk__syslog: Ending because nskip=%lld\n", ll(skipped_ + 1));
      return false;
    }
    if (++skipped_ % kSkipReport == 0) std::printf("zyk__syslog: nskip=%lld\n  %s\n", ll(skipped_), line);
    return true;
  }

  void print_head() {
    std::printf("\n...Skipping %lld lines in %s\n", ll(skipped_), path_);
    if (unstamped_ > 0) std::printf("%lld lines of %s did not begin with a time stamp.\n", ll(unstamped_), path_);
    char text[32];
    std::printf("\n%sStarting dump of system log file %s.\n\n", asctime_r(&st_, text), path_);
  }

  FILE* file_;
  const char* path_;
  time_t start_, now_;
  tm st_, nt_;
  int year_;
  int last_month_ = -1;
  int64_t skipped_ = 0, unstamped_ = 0, printed_ = 0;
};

}  // namespace

SystemLogSink system_log_sink = to_system_log;

int64_t dump_system_log(const char* path, time_t start, time_t now) {
  tm st{}, nt{};
  for (auto [t, out] : {std::pair{&start, &st}, std::pair{&now, &nt}}) {
    if (localtime_r(t, out) == nullptr) {
      std::printf("zyk__syslog: %llu = localtime_r(%lld, %llu)\n", 0ULL, ll(*t), address(out));
      return -1;
    }
  }
  FILE* file = std::fopen(path, "r");
  if (file == nullptr) {
    std::printf("zyk__syslog: fp=%p = fopen(%s,r)\n", static_cast<void*>(file), path);
    std::printf("zyk__syslog: Could not open the system log file %s.\n", path);
    std::printf("             No system log information provided.\n");
    return -1;
  }
  const int64_t printed = Dump(file, path, start, now, st, nt).run();
  std::fclose(file);
  return printed;
}

}  // namespace zyk

using namespace zyk;

extern "C" {

int64_t zyk__syslog_(const int64_t* seconds) {
  const time_t now = time(nullptr);
  if (now == time_t(-1)) return -1;
  if (*seconds < 0) {
    g_start = now;
    return 0;
  }
  const time_t start = *seconds > 0 ? now - time_t(*seconds) : g_start;
  const int64_t printed = dump_system_log(kSystemLogFile, start, now);
  std::fflush(stdout);
  return printed;
}

void zyk__sysmsg_(const char* text, const int64_t*) {
  char line[1024];
  std::snprintf(line, sizeof line, "ZYK:PID=%d:PPID=%d %s", int(getpid()), int(getppid()), text);
  system_log_sink(line);
}

}  // extern "C"
