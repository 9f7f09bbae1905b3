// The SHOW character parameter: a menu of the reports, and the report that a
// value names.
#include "run/dispatch_show.hpp"

#include <string_view>

#include "exec/placeholders.hpp"
#include "gpu/placeholders.hpp"
#include "io/placeholders.hpp"
#include "reports/placeholders.hpp"
#include "run/params.hpp"
#include "zykdef.hpp"

namespace zyk::params {
namespace {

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

int64_t lupr() { return ipar(P::LUPR); }

bool parameters() {
  const int64_t u = lupr();
  zyk__prtzyk_(&u);
  return true;
}
bool modified() {
  const int64_t u = lupr();
  zyk__prtmod_(&u);
  return true;
}
bool files() {
  const int64_t u = lupr();
  zyk__prtfil_(&u);
  return true;
}
bool disks() {
  const int64_t print = 1;
  if (ipar(P::IOTYPE) != 1) zyk__fsinfo_(&print);  // raw devices have no file systems
  return true;
}
bool memory() {
  const int64_t text_form = 0;
  zyk__memreg_(&text_form);
  return true;
}
bool calls() {
  const int64_t u = lupr(), mode = 1;
  zyk__prtsub_(&u, &mode);
  return true;
}
bool problem() {
  const int64_t u = lupr();
  zyk__prtsiz_(&u);
  return true;
}
bool semaphores() {
  zyk__prtsem2_();
  return true;
}
bool stack() {
  const int64_t u = lupr();
  zyk__prtstk_(&u);
  return true;
}
bool semhistory() {
  zyk__prtsem_();
  return true;
}
bool malloced() {
  zyk__prtmal_();
  return true;
}
bool libraries() {
  int64_t flags = kListLibraries;
  zyk__zykcso_(&flags, &zykdat_[dat::USER_ENTRY]);
  return true;
}
bool ioqueue() {
  zyk__prtioq_();
  return true;
}
bool usage() {
  zyk__rusage_();
  return true;
}
bool placement() {
  zyk__numa_prtmp_();
  return true;
}
bool blas_env() {
  zyk__mklenv_();
  return true;
}
bool gpu() {
  if ((zykdat_[dat::GPU_USABLE] & 1) == 0) return false;
  const int64_t saved = ipar(P::GPUPR);
  ipar(P::GPUPR) = saved | kGpuDetail;
  zyk__prtgpu_();
  ipar(P::GPUPR) = saved;
  return true;
}

struct Report {
  std::string_view name;
  bool (*show)();
};

// In the order the values are compared; the first that matches runs.
constexpr Report kReports[] = {
    {"PARAMETERS", parameters}, {"MODIFIED", modified},
    {"FILES", files},           {"ZYKDISK", disks},
    {"MEMORY", memory},         {"CALLS", calls},
    {"PROBLEM", problem},       {"SEMAPHORES", semaphores},
    {"STACK", stack},           {"SEMHISTORY", semhistory},
    {"MALLOC", malloced},       {"LIBRARIES", libraries},
    {"IOQUEUE", ioqueue},       {"USAGE", usage},
    {"PLACEMENT", placement},   {"PLACEMENTSUMMARY", placement},
    {"MKLENV", blas_env},       {"GPU", gpu},
};

}  // namespace

void show_menu() {
  for (std::string_view line : kMenu) put_line(lupr(), line);
}

bool show_report(std::string_view value) {
  for (const Report& r : kReports)
    if (r.name == value) return r.show();
  return false;
}

}  // namespace zyk::params
