// The dashboard: a directory of HTML pages kept current while the library
// runs. Pages are written inside the calls that report changes, on the
// thread that set the dashboard up; a request from any other thread only
// marks its page. A failing page file switches that page off and a failing
// style sheet the whole dashboard: the run goes on.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

extern "C" {
// Starts the dashboard and writes every page once; later calls return at once
// until the dashboard has ended.
void zyk__htmlini_();
// Sets up the state record (run by zyk__htmlini_).
void zyk__dbini_();
// Writes the final state of every page and closes the dashboard.
void zyk__htmlend_();
// Marks dashboard PAGE (0..18) changed and rewrites pages as URGENCY asks:
// 0 those whose period passed, 1 PAGE now, 2 every changed page, 3 the same
// without the Disks and GPU-Dyn. holds.
void zyk__htmlupdate_(const int64_t* page, const int64_t* urgency);
// Writes time-stamped copies of the dashboard pages (IWATCH bits 4 and 8).
void zyk__htmlarchive_();
// Re-decides the GPU pages 3-6 from MAXGPU and rewrites every page.
void zyk__htmlmodgpu_();
// Rewrites every page from the start.
void zyk__htmlRedraw();
// Sets the refresh periods from NSREF and rewrites every refreshing page.
void zyk__htmlrefresh_();
// FLAG 0: no user routine is timed any more; the Performance page is redrawn.
void zyk__htmlReset(const int64_t* flag);
// Rewrites the style sheet with MINDB, MAXDB, MTSIZE.
void zyk__css_();
// The page directory chosen by the application, used whole (before start-up,
// or before zyk__htmlini_); nullptr or "" for the current directory.
void zyk__htmldir_(const char* dir);

// The page framework of the page writers.
// Opens or rewinds the page's file and writes head, navigation and heading;
// false when the file cannot be opened (the page is then switched off).
bool zyk__htmlHead(int page);
// Writes the closing tags, cuts the file at the current position, flushes.
void zyk__htmlTail(int page);
// Closes the page's file.
void zyk__htmlClose(int page);
// Writes page PAGE once into the file named in fileName, without refresh.
void zyk__htmlArchive1(int page);
// Writes the next movie frame of the Performance page.
void zyk__htmlMovie();
// The writer of every page after the end.
void zyk__htmlNull();

// TEXT (SIZE characters) := a wall-clock time as "05-Dec-2025 at 14:03:09".
void zyk__formatTime(char* text, size_t size, double seconds);
// TEXT (SIZE characters) := a duration: "N/A", "59", "1:01", "1:01:01",
// "1::01:01:01".
void zyk__formatTime2(char* text, size_t size, double seconds);

// Runs the program ARGV[0] (searched on PATH) with the arguments ARGV (null
// terminated); output and errors go through one pipe. IOPT 0: the first line
// into STRING (LENSTR characters; unchanged when nothing was printed), else
// an HTML table into FD (bits 1 table, 2 caption, 4 header row). The exit
// status; 0 when it could not be started. Refused once the memory pool exists.
int zyk__cmdExe(const char* const* argv, int iopt, FILE* fd, char* string, int lenstr);

// The page writers (stand-ins until their pages are built).
void zyk__htmlmain_();
void zyk__htmlcpu_();
void zyk__htmlcpugpu_();
void zyk__htmlgpu1_();
void zyk__htmlgpu2_();
void zyk__htmlGpu3();
void zyk__htmlGpurt();
void zyk__htmlmemory_();
void zyk__htmldisks_();
void zyk__htmlfiles_();
void zyk__htmlsoftware_();
void zyk__htmlcalls_();
void zyk__htmlparameters_();
void zyk__htmlperformance_();
void zyk__htmlusage_();
void zyk__htmllinks_();
void zyk__htmlDashboard();
void zyk__htmlHelp();

// One row of the Software page's environment table into FILE: the variable
// NAME and its value, nothing when it is unset or empty.
void zyk__htmlEnv(const char* name, FILE* file);

// One group table of the Calls page into FILE: the routines called so far
// with ids FIRST..LAST (see page_calls.cpp).
void zyk__htmlCallTable(FILE* file, int iuser, int ilink, int isuffix, const char* caption,
                        const char* rowclass, double cputotal, double walltotal, const char* highlight,
                        int first, int last, int64_t parentcalls, int64_t childcalls);
}

namespace zyk {
// The dashboard's total of seconds spent waiting for interactive input.
double& dashboard_input_wait();
// The file of the Memory page while its writer runs (the memory tables are
// appended to it), nullptr otherwise.
FILE* html_page_file();
// The manual the pages link to when ZYKMAN names none: a file: URL of the
// installed manual (manual_location.cpp).
std::string default_manual_location();
}  // namespace zyk
