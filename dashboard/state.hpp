// The dashboard state record ZYKRPT: the page table, the texts of the page
// heads, the movie and archive state and the time spent in the dashboard.
// The GPU layer's measurements that the pages show are its own record
// (gpu/bandwidth.hpp).
#pragma once

#include <pthread.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "dashboard/perf_state.hpp"

namespace zyk {

inline constexpr int kPages = 19;

// Page numbers that the framework itself names.
namespace page {
inline constexpr int MAIN = 0, CPU_GPU = 2, GPU_FIXED = 3, GPU_CHG = 4, GPU_DYN = 5, GPU_RTL = 6,
                     MEMORY = 7, DISKS = 8, FILES = 9, CALLS = 11, PARAMETERS = 12, PERFORMANCE = 13,
                     MOVIE = 14, USAGE = 15, LINKS = 16, DASHBOARD = 17, HELP = 18;
}  // namespace page

// Bits of IWATCH.
namespace watch {
inline constexpr int64_t SCHEDULER = 1, ARCHIVE_PERF = 4, ARCHIVE_ALL = 8, MOVIE = 16,
                         TRACE_WRITES = 256, HOLD_DISKS = 512, HOLD_GPU_DYN = 1024;
}  // namespace watch

using PageWriter = void (*)();

struct Zykrpt {
  PageWriter pageWriter[kPages];
  FILE* pageFile[kPages];
  int64_t refreshPos[kPages];
  double lastWrite[kPages];
  // Marked from any thread (task transfers, name pushes), cleared by the
  // parent's page tail.
  std::atomic<int32_t> changed[kPages];
  std::atomic<int32_t> changeCount[kPages];
  int32_t refreshSeconds[kPages];
  int32_t pageRoutineId[kPages];
  const char* pageName[kPages];
  int32_t navClass[kPages];
  std::string movieHref;
  const char* className[4];
  const char* typeName[3];
  std::string htmlDir;     // empty = the current directory
  std::string manualDir;
  std::string brandText;
  std::string noticeLink;
  std::string fileName;    // next page file to open; empty = the page's own
  std::string moviePrefix;
  std::string styleSheet;
  int32_t dashState;       // 0 not set up, 1 initialised, 2 first pages written
  std::string hostName;
  double diskRate[4];
  std::string nvidiaSmiPath, ifxPath, ifxVersion, icxPath, icxVersion;
  int32_t currentRoutine = -1;  // entry number - 1 of the timed user routine; -1 none
  double startTime, endTime;
  double dashSeconds;
  PerfRecord perf;         // the Performance page's tables and run times
  PictureRecord pic;       // the block-state picture
  int32_t routineState;    // 0 a routine runs, 1 it finished, 2 the dashboard ended
  int32_t movieFlag;
  int32_t movieCount;
  size_t movieNumberAt;    // where the next frame number goes in fileName
  // The page whose writer is running (-1 none): the Memory page's tables are
  // written into its file, and requests made meanwhile only mark pages.
  int32_t writingPage = -1;
  // The thread that set the dashboard up: the only one that writes pages.
  pthread_t owner;
};

extern Zykrpt zykrpt_;

// Clears the record as at load, keeping the directory an application chose.
void reset_dashboard_state();

// The wall clock the scheduler reads; tests replace it.
using DashClock = double (*)();
void set_dashboard_clock(DashClock clock);
double dashboard_now();

// The page file name: DIR "/" NAME ".html", the bare NAME ".html" without a
// directory.
std::string page_path(const std::string& dir, const std::string& name);
// DIR and "/", nothing without a directory.
std::string dir_prefix(const std::string& dir);

// Switches page PAGE off after a failure of its file: no writer, no file.
void disable_page(int page);

}  // namespace zyk
