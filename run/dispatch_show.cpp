// The SHOW character parameter: a menu of the reports, and the report that a
// value names.
#include "run/dispatch_show.hpp"

#include <string_view>

#include "exec/host/host.hpp"
#include "exec/host/loader.hpp"
#include "run/startup.hpp"
#include "exec/memory/memory_report.hpp"
#include "exec/host/numa.hpp"
#include "exec/threads/sem.hpp"
#include "exec/calls/stack.hpp"
#include "exec/text/text.hpp"
#include "gpu/placeholders.hpp"
#include "io/store/fsinfo.hpp"
#include "io/queues/queue.hpp"
#include "files/list_dumps.hpp"
#include "reports/run_reports.hpp"
#include "run/params.hpp"
#include "zykdef.hpp"

namespace zyk::params {
namespace {

// Finds a report by exact name in one table and runs it through a plain function pointer. The rows
// adapt report routines with different arguments to one shape without parameters, and a row can
// also require usable GPU software. The menu is separate text that the lookup does not read, so a
// new table row does not appear in it by itself.
constexpr std::string_view kMenu[] = {
    " SHOW What?",
    " Enter one of the following:",
    " SHOW=PARAMETERS for ZYK parameter values",
    " SHOW=MODIFIED   for modified ZYK parameters only",
    " SHOW=MEMORY     for status of memory allocation",
    " SHOW=MALLOC     for status of malloced memory",
    " SHOW=FILES      for status of opened files",
    " SHOW=ZYKDISK   for file systems used",
    " SHOW=CALLS      for subroutines called and I/O report",
    " SHOW=PROBLEM    for maximum problem size parameters",
    " SHOW=SEMAPHORES for status of semaphores",
    " SHOW=STACK      for subroutine call stack",
    " SHOW=SEMHISTORY for history of semaphores",
    " SHOW=IOQUEUE    for status of I/O queue",
    " SHOW=USAGE      for usage statistics",
    " SHOW=PLACEMENT  for detail NUMA memory placement",
    " SHOW=PLACEMENTSUMMARY for NUMA placement summary",
    " SHOW=LIBRARIES  for shared object libraries",
    " SHOW=GPU",
    " SHOW=GPUCPU",
};

constexpr int64_t kListLibraries = 16;  // run-time loading in listing mode
constexpr int64_t kGpuDetail = 2;       // GPUPR bit: more detail in the GPU report
constexpr int64_t kPrint = 1, kTextForm = 0, kSummary = 1;

// The report routines take the unit by address. This hands them the live parameter word, so a
// changed LUPR holds from the next report on.
int64_t* lupr() { return &ipar(P::LUPR); }

// Sets the detail bit only for the length of the call: a GPUPR of 1 is 3 while the report runs and
// 1 again afterwards. The word is written directly, without the effects of setting GPUPR.
void gpu_report() {
  const int64_t saved = ipar(P::GPUPR);
  ipar(P::GPUPR) = saved | kGpuDetail;
  zyk__prtgpu_();
  ipar(P::GPUPR) = saved;
}

struct Report {
  std::string_view name;
  void (*show)();
  bool needs_gpu;  // a value that names nothing while the GPU software is not usable
};

// In the order the values are compared; the first that matches runs.
constexpr Report kReports[] = {
    {"PARAMETERS", [] { zyk__prtzyk_(lupr()); }, false},
    {"MODIFIED", [] { zyk__prtmod_(lupr()); }, false},
    {"FILES", [] { zyk__prtfil_(lupr()); }, false},
    // Raw devices (IOTYPE 1) have no file systems to report.
    {"ZYKDISK",
     [] {
       // With IOTYPE 1 nothing is printed, yet the name still counts as found and show_report
       // returns true.
       if (ipar(P::IOTYPE) != 1) zyk__fsinfo_(&kPrint);
     },
     false},
    {"MEMORY", [] { zyk__memreg_(&kTextForm); }, false},
    {"CALLS", [] { zyk__prtsub_(lupr(), &kSummary); }, false},
    {"PROBLEM", [] { zyk__prtsiz_(lupr()); }, false},
    {"SEMAPHORES", zyk__prtsem2_, false},
    {"STACK", [] { zyk__prtstk_(lupr()); }, false},
    {"SEMHISTORY", zyk__prtsem_, false},
    {"MALLOC", zyk__prtmal_, false},
    {"LIBRARIES",
     [] {
       int64_t flags = kListLibraries;
       zyk__zykcso_(&flags, &zykdat_[dat::USER_ENTRY]);
     },
     false},
    {"IOQUEUE", zyk__prtioq_, false},
    {"USAGE", zyk__rusage_, false},
    {"PLACEMENT", zyk__numa_prtmp_, false},
    {"PLACEMENTSUMMARY", zyk__numa_prtmp_, false},
    {"MKLENV", zyk__mklenv_, false},
    {"GPU", gpu_report, true},
};

}  // namespace

void show_menu() {
  for (std::string_view line : kMenu) put_line(*lupr(), line);
}

bool show_report(std::string_view value) {
  for (const Report& r : kReports) {
    // The whole value must match, so PLACEMENT does not catch PLACEMENTSUMMARY, and a trailing
    // blank makes a name unknown.
    if (r.name != value) continue;
    // Only the lowest bit of the word counts. Returning at once loses nothing, as no name occurs
    // twice in the table.
    if (r.needs_gpu && (zykdat_[dat::GPU_USABLE] & 1) == 0) return false;
    r.show();
    return true;
  }
  return false;
}

}  // namespace zyk::params
