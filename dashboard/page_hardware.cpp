// The pages of the machine under the library: CPUs (processors, the
// library's CPU threads and where they run, NUMA distances), Cpu-Gpu (the
// host-to-GPU bandwidth test, which this page runs when it was asked for) and
// Memory (the pool's regions, GPU memory and the size of each NUMA node).
#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "dashboard/dashboard.hpp"
#include "dashboard/frame.hpp"
#include "dashboard/pages.hpp"
#include "exec/host/cpuinfo.hpp"
#include "exec/host/numa.hpp"
#include "exec/memory/memory_report.hpp"
#include "gpu/bandwidth.hpp"
#include "zykdef.hpp"
#include "zykgpu.hpp"

namespace zyk {
namespace {

using ll = long long;
using ull = unsigned long long;

// The number by which zyk__htmlcpu_ opens its PageScope.
constexpr int kCpusPage = 1;
// Binary gigabytes, 2^30 bytes, for the node sizes; a double, so the divisions keep their fraction
// until the result is converted.
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

// Label and value go into the HTML unchanged, which lets the labels carry <br>. Text from outside
// must therefore be escaped by the caller, as cpu_summary does with the model name.
void value_row(FILE* f, const char* label, const char* value_class, const std::string& value) {
  std::fprintf(f, "<tr>\n   <th class=left>%s</th>\n   <td class=%s>%s</td>\n</tr>\n", label, value_class,
               value.c_str());
}

void value_row(FILE* f, const char* label, const std::string& value) { value_row(f, label, "center", value); }

// The threads a binding word B lets a thread run on, as "first - last":
// unbound (B < 0) every one of the MAXCPU, a NUMA node (0..255) its WIDTH
// processors, a core (256 + c) that core alone.
std::string cpu_range(int64_t b, int64_t width) {
  // The start values are the unbound case. With a width of 8, the word 2 gives "16 - 23" and the
  // word 259 gives "3 - 3"; with MAXCPU 64, -1 gives "0 - 63".
  int64_t first = 0, last = ipar(P::MAXCPU) - 1;
  if (b >= 256) {
    first = last = b - 256;
  } else if (b >= 0) {
    first = width * b;
    last = first + width - 1;
  }
  return printf_text("%d - %d", int(first), int(last));
}

void cpu_summary(FILE* f) {
  // The numbers come from the hardware survey, so it must have run before this table is written;
  // zyk__htmlcpu_ sees to that.
  const CpuSummary& s = zykcpu;
  const bool ht = s.hyperthreading != 0;
  std::fputs("<div id=\"cpus\">\n<table class=border>\n<caption>CPU Description</caption>\n", f);
  // strnlen stops at the field's length, so a model name that fills the field without a terminator
  // is not read beyond it.
  value_row(f, "Processor Model", "left",
            html_escape(std::string_view(s.model_name, strnlen(s.model_name, kModelNameLen))));
  value_row(f, ht ? "Number of Processors<br>(Includes hyperthreads)" : "Number of Processors",
            printf_text("%d", s.processors));
  value_row(f, "Total number of Cores", printf_text("%d", s.cores));
  if (ht) value_row(f, "Total number of Hyperthreads", printf_text("%d", s.hyperthreads));
  value_row(f, "Core Processors", printf_text("%d - %d", s.first_core, s.last_core));
  // This row depends on the count and not on the ht flag, since the range has a meaning only when
  // there are hyperthreads.
  if (s.hyperthreads > 0)
    value_row(f, "Hyperthread Processors", printf_text("%d - %d", s.first_hyperthread, s.last_hyperthread));
  // MAXCPU is the thread count of the run, which can be lower than the number of processors above.
  value_row(f, "Processors used by ZYK", printf_text("%lld", ll(ipar(P::MAXCPU))));
  value_row(f, "Number of CPU Sockets", printf_text("%d", s.sockets));
  if (numa_loaded()) value_row(f, "Number of NUMA Nodes", printf_text("%lld", ll(ipar(P::NUMNOD))));
  // The uniform flags change only the label; the number printed is the same field either way.
  value_row(f, s.cores_per_socket_uniform ? "Cores per CPU Socket" : "Cores per CPU Socket<br>(Not all the same)",
            printf_text("%d", s.cores_per_socket));
  value_row(f, s.siblings_uniform ? "Siblings per Socket" : "Siblings per CPU Socket<br>(Not all the same)",
            printf_text("%d", s.siblings_per_socket));
  value_row(f, "Clock Speed (Ghz)", printf_text("%.3f - %.3f", double(s.lowest_clock), double(s.highest_clock)));
  std::fputs("</table>\n</div>\n", f);
}

void processor_table(FILE* f) {
  // Read once, so the heading and the rows agree on whether there is a node column.
  const bool numa = numa_loaded();
  std::fputs("<div id=\"cpus\">\n<table class=cpuLeft>\n<caption>Hardware Used By Processors</caption>\n<tr>\n"
             "   <th class=center>Processor</th>\n   <th class=center>Socket</th>\n"
             "   <th class=center>Core</th>\n   <th class=center>Hyperthread</th>\n",
             f);
  if (numa) std::fputs("   <th class=center>NUMA Node</th>\n", f);
  std::fputs("</tr>\n", f);
  // The machine may have more processors than the table has records; the smaller count keeps the
  // reads within zykcpus.
  const int n = std::min(zykcpu.processors, kMaxProcessors);
  for (int i = 0; i < n; ++i) {
    const CpuRecord& c = zykcpus[i];
    std::fprintf(f,
                 "<tr>\n   <td class=center>%d</td>\n   <td class=center>%d</td>\n   <td class=center>%d</td>\n"
                 "   <td class=center>%s</td>\n",
                 i, c.physical_id, c.core_id, c.hyperthread ? "yes" : "no");
    if (numa) std::fprintf(f, "   <td class=center>%d</td>\n", c.node);
    std::fputs("</tr>\n", f);
  }
  std::fputs("</table>\n</div>\n", f);
}

void thread_table(FILE* f) {
  // Bit 8 of NUMAFX selects how the binding words are shown: as a range of processors when it is
  // set, as a single number when it is clear.
  const bool by_node = (ipar(P::NUMAFX) & 8) != 0;
  std::fprintf(f,
               "<table class=cpuRigh>\n<caption><span class=zyk>ZYK</span> CPU Threads</caption>\n<tr>\n"
               "   <th class=center>Thread<br>Number</th>\n   <th class=center>PID</th>\n"
               "   <th class=center>%s</th>\n</tr>\n",
               by_node ? "Cores Used" : "Core");
  // The binding words run from 0 to CPU_BINDING_MAX inclusive, hence the + 1. Threads beyond that
  // have no word and get no row.
  const int64_t n = std::min<int64_t>(ipar(P::MAXCPU), dat::CPU_BINDING_MAX + 1);
  for (int64_t t = 0; t < n; ++t) {
    const int64_t b = zykdat_[dat::CPU_BINDING + t];
    std::string where;
    // The width is held at 1 or more, since an NPNODE of 0 would turn node 2 into the range "0 -
    // -1". In the other form a negative word reads "All", 259 reads "3", and words below 256 are
    // printed as they are.
    if (by_node)
      where = cpu_range(b, std::max<int64_t>(1, ipar(P::NPNODE)));
    else
      where = b < 0 ? std::string("All") : printf_text("%lld", ll(b >= 256 ? b - 256 : b));
    // Thread 0 is the parent. Its process id is read one entry past CPUPID, so thread t uses entry
    // t + 1 while its binding word uses entry t.
    const std::string number = t == 0 ? std::string("Parent") : printf_text("%d", int(t));
    std::fprintf(f,
                 "<tr>\n   <td class=center>%s</td>\n   <td class=center>%lld</td>\n"
                 "   <td class=center>%s</td>\n</tr>\n",
                 number.c_str(), ll(zykdat_[dat::CPUPID + t + 1]), where.c_str());
  }
  std::fputs("</table>\n", f);
}

void distance_table(FILE* f) {
  // The table needs bit 1 of NUMAFL, the loaded NUMA library and its distance function. That
  // function is called through a pointer, so the null test has to come before the loops.
  if (!(ipar(P::NUMAFL) & 1) || !numa_loaded() || NUMA.numa_distance == nullptr) return;
  // The clamp bounds both loops, so the table stays square with at most kMaxNodes nodes, and a
  // negative NUMNOD gives none.
  const int nodes = int(std::clamp<int64_t>(ipar(P::NUMNOD), 0, kMaxNodes));
  std::fputs("<table class=cpuRigh>\n<caption>NUMA Distance Table</caption>\n<tr>\n   <th class=center>Node</th>\n", f);
  for (int j = 0; j < nodes; ++j) std::fprintf(f, "   <th class=center>%d</th>\n", j);
  std::fputs("</tr>\n", f);
  for (int i = 0; i < nodes; ++i) {
    std::fprintf(f, "<tr>\n   <th class=center>%d</th>\n", i);
    for (int j = 0; j < nodes; ++j) std::fprintf(f, "   <td class=center>%d</td>\n", NUMA.numa_distance(i, j));
    std::fputs("</tr>\n", f);
  }
  std::fputs("</table>\n", f);
}

// ---------------------------------------------------------------- Cpu-Gpu

int gpus_shown() { return int(std::clamp<int64_t>(ipar(P::MAXGPU), 0, gpu::kMaxGpus)); }
// Like gpus_shown, this is the one place where the count is limited, so headings and cells run
// over the same range and the rate arrays are not indexed by an unchecked parameter.
int cpu_groups_shown() { return int(std::clamp<int64_t>(ipar(P::MAXCPU), 0, 256)); }

void settings_table(FILE* f) {
  // Escaped because it ends up inside the href attribute of the link below.
  const std::string man = html_escape(zykrpt_.manualDir);
  const std::string cgtest =
      "Type of test to perform<br>(0)=Do not run test<br>(1)=Parallel with GPU bindings specified by <a href=\"" +
      man + "/par/gpucpu.html\">GPUCPU</a><br>(2)=Detail, each CPU to each GPU<br>(3)=(1) and (2)";
  // description is HTML and is printed unescaped. It is a std::string because the first one is put
  // together at run time while the others are literals.
  struct Setting {
    const char* name;
    int k;
    std::string description;
  } const rows[] = {{"CGTEST", P::CGTEST, cgtest},
                    {"CGMPCT", P::CGMPCT, "Percent of GPU memory to use"},
                    {"CGLOOP", P::CGLOOP, "Number of times to repeat test"}};
  std::fputs("<table class=border>\n<caption>CPU to GPU Test Settings</caption>\n<tr>\n"
             "   <th class=gpucenter><span class=zyk>ZYK</span><br>\nParameter</th>\n"
             "   <th class=gpucenter>Value</th>\n   <th class=gpu>Description</th>\n</tr>\n",
             f);
  // All three names link to the same manual page, cgtest; the values are read from the parameters
  // as the row is written.
  for (const Setting& s : rows)
    std::fprintf(f,
                 "<tr>\n   <td class=center>%s</td>\n   <td class=center>%lld</td>\n"
                 "   <td class=left>%s</td>\n</tr>\n",
                 manual_link("par", "cgtest", s.name).c_str(), ll(ipar(s.k)), s.description.c_str());
  std::fputs("</table>\n", f);
}

// rates must hold at least gpus_shown() values. They are rounded to whole MB/s by the format.
void rate_row(FILE* f, const char* label, const float* rates) {
  std::fprintf(f, "<tr>\n   <th class=gpu>%s</th>\n", label);
  for (int g = 0; g < gpus_shown(); ++g) std::fprintf(f, "   <td class=gpucenter>%.0f</td>\n", double(rates[g]));
  std::fputs("</tr>\n", f);
}

void mask_rates(FILE* f) {
  const int ngpu = gpus_shown();
  std::fputs("<table class=border>\n<caption>Single and Parallel Transfer Rates (MB/s) using defined masks</caption>\n"
             "<tr>\n   <th class=gpu>GPU Number</th>\n",
             f);
  for (int g = 0; g < ngpu; ++g) std::fprintf(f, "   <th class=gpucenter>%d</th>\n", g);
  std::fputs("</tr>\n<tr>\n   <th class=gpu>CPUs Used</th>\n", f);
  for (int g = 0; g < ngpu; ++g) {
    // The two calls give the first and last CPU of the GPU's mask. A first CPU of 0 means that no
    // range was set and reads "All"; 1 and 8 read "1 - 8".
    const int64_t first = gpu::gpucpu(g, 0), last = gpu::gpucpu(g, 1);
    const std::string used = first == 0 ? std::string("All") : printf_text("%lld - %lld", ll(first), ll(last));
    std::fprintf(f, "   <td class=gpucenter>%s</td>\n", used.c_str());
  }
  std::fputs("</tr>\n", f);
  rate_row(f, "Single", gpu::measured.gpuRateSingle);
  rate_row(f, "Parallel", gpu::measured.gpuRateParallel);
  std::fputs("</table>\n", f);
}

// Writes the two heading rows and leaves the table open: the caller adds the rows and the closing
// tag. The colspan puts "GPU Number" over all the GPU columns, next to the empty cell above the
// CPU column.
void cpu_gpu_heading(FILE* f, const char* caption) {
  const int ngpu = gpus_shown();
  std::fprintf(f,
               "<table class=border>\n<caption>%s</caption>\n<tr>\n   <th class=gpu></th>\n"
               "   <th class=gpucenter colspan=%d>GPU Number</th>\n</tr>\n<tr>\n   <th class=gpu>CPU</th>\n",
               caption, ngpu);
  for (int g = 0; g < ngpu; ++g) std::fprintf(f, "   <th class=gpucenter>%d</th>\n", g);
  std::fputs("</tr>\n", f);
}

void per_cpu_rates(FILE* f) {
  const gpu::Measurements& r = gpu::measured;
  const int ngpu = gpus_shown(), ncpu = cpu_groups_shown();
  cpu_gpu_heading(f, "Individual CPU to GPU Transfer Rates (MB/s)");
  for (int c = 0; c < ncpu; ++c) {
    std::fprintf(f, "<tr>\n   <th class=gpucenter>%d</th>\n", c);
    for (int g = 0; g < ngpu; ++g) std::fprintf(f, "   <td class=gpucenter>%.0f</td>\n", double(r.cpuGpuRate[c][g]));
    std::fputs("</tr>\n", f);
  }
  // Closes the gpus block that cpu_gpu_page opened and starts another for the second table. The
  // caller's closing tag then ends this new block, so the two must stay in balance.
  std::fputs("</table>\n</div>\n<div id=\"gpus\">\n", f);
  // Each CPU group against the mean over all groups of its GPU.
  cpu_gpu_heading(f, "Relative CPU to GPU Transfer Rates (MB/s)");
  std::fputs("<tr>\n   <th class=gpu>Avg MB/s</th>\n", f);
  for (int g = 0; g < ngpu; ++g) std::fprintf(f, "   <th class=gpucenter>%.0f</th>\n", double(r.gpuRateAll[g]));
  std::fputs("</tr>\n", f);
  for (int c = 0; c < ncpu; ++c) {
    std::fprintf(f, "<tr>\n   <th class=gpucenter>%d</th>\n", c);
    // The difference is signed: a group at 11800 MB/s against a mean of 12000 shows -200, so
    // negative cells mark the slower groups.
    for (int g = 0; g < ngpu; ++g)
      std::fprintf(f, "   <td class=gpucenter>%.0f</td>\n", double(r.cpuGpuRate[c][g] - r.gpuRateAll[g]));
    std::fputs("</tr>\n", f);
  }
  std::fputs("</table>\n", f);
}

void cpu_gpu_page() {
  PageScope scope(page::CPU_GPU);
  if (!scope.ok()) return;
  FILE* f = scope.out();
  const gpu::Measurements& r = gpu::measured;
  std::fputs("\n<div id=\"gpus\">\n", f);
  settings_table(f);
  const int64_t cgtest = ipar(P::CGTEST);
  // State 0 means that there is no measurement to show. This branch closes the block itself
  // because it returns before the common closing tag.
  if (cgtest == 0 || r.cpuGpuState == 0) {
    std::fputs("<h2 class=normal>No CPU-GPU bandwidth  data computed</h2>\n</div>\n", f);
    return;
  }
  // CGTEST is read as two bits: 1 shows the mask rates, 2 the rates of each CPU, and 3 shows both,
  // in this order.
  if (cgtest & 1) mask_rates(f);
  if (cgtest & 2) per_cpu_rates(f);
  std::fputs("</div>\n", f);
}

// ----------------------------------------------------------------- Memory

void node_table(FILE* f) {
  // The size function is called through a pointer as well, so the table is left out when the
  // library is not loaded or lacks it.
  if (!numa_loaded() || NUMA.numa_node_size64 == nullptr) return;
  std::fputs("<table class=border>\n<caption>NUMA memory size (Gbytes)</caption>\n<tr>\n"
             "   <th class=center>Node</th>\n   <th class=center>Size</th>\n"
             "   <th class=center>Available</th>\n   <th class=center>% Available</th>\n</tr>\n",
             f);
  const int nodes = int(std::clamp<int64_t>(ipar(P::NUMNOD), 0, kMaxNodes));
  for (int i = 0; i < nodes; ++i) {
    // Set to 0 so that it has a defined value even if the query writes nothing to it.
    long long free = 0;
    const long long size = NUMA.numa_node_size64(i, &free);
    // A failed query (-1) and a node without memory have no share.
    const bool known = size >= 0;
    // The conversion cuts the fraction, so a node of 63.9 GiB shows 63.
    const std::string gb = known ? printf_text("%llu", ull(double(size) / kGiB)) : "N/A";
    const std::string avail = known ? printf_text("%lld", ll(double(free) / kGiB)) : "N/A";
    // The size test prevents a division by zero: a node without memory shows sizes of 0 and "N/A"
    // as its share. With 16 of 64 GiB free the share is 25.
    const std::string pct = known && size > 0 ? printf_text("%.0f", double(free) * 100.0 / double(size)) : "N/A";
    std::fprintf(f,
                 "<tr>\n   <td class=center>%d</td>\n   <td class=center>%s</td>\n   <td class=center>%s</td>\n"
                 "   <td class=center>%s</td>\n</tr>\n",
                 i, gb.c_str(), avail.c_str(), pct.c_str());
  }
  std::fputs("</table>\n", f);
}

}  // namespace
}  // namespace zyk

using namespace zyk;

extern "C" {

void zyk__htmlcpu_() {
  PageScope scope(kCpusPage);
  if (!scope.ok()) return;
  FILE* f = scope.out();
  // A page only describes the machine: a survey made for it leaves the
  // thread count the run has chosen.
  if (zykcpu.processors == 0) {
    // A processor count of 0 means that no survey has been made yet. The survey can set MAXCPU
    // itself, so the value is saved before the call and put back after it.
    const int64_t maxcpu = ipar(P::MAXCPU);
    zyk__cpuhw_();
    ipar(P::MAXCPU) = maxcpu;
  }
  std::fputs("\n", f);
  // This and the tables after it read what the survey stored, so they have to follow it.
  cpu_summary(f);
  processor_table(f);
  thread_table(f);
  distance_table(f);
}

// The GPU start-up calls this writer at once, whether or not the dashboard
// is on, so that a measurement it asked for (state 1) runs during the
// start-up. The measurement runs once; the page itself is written only into
// a dashboard that was set up, on its own thread and not inside another page.
void zyk__htmlcpugpu_() {
  Zykrpt& r = zykrpt_;
  // With CGTEST at 0 the state stays 1, so the request is kept and a later call can still run the
  // test.
  if (gpu::measured.cpuGpuState == 1 && ipar(P::CGTEST) != 0) {
    zyk__CpuGpu();
    // Moving the state on to 2 is what keeps the next call from measuring again. The results stay
    // in gpu::measured, so a later call just writes the page from them.
    gpu::measured.cpuGpuState = 2;
  }
  // These tests come before cpu_gpu_page because this function is also called when there is no
  // dashboard to write to; the measurement above does not depend on them.
  if (r.dashState >= 1 && r.writingPage < 0 && r.pageWriter[page::CPU_GPU] != nullptr &&
      pthread_equal(pthread_self(), r.owner))
    cpu_gpu_page();
}

void zyk__htmlmemory_() {
  PageScope scope(page::MEMORY);
  if (!scope.ok()) return;
  FILE* f = scope.out();
  std::fputs("\n<div id=\"memory\">\n", f);
  // The flag is passed by address, so it needs a variable; the same one asks both region reports
  // for HTML.
  const int64_t html = 1;
  // Opens the region table and leaves it open for the rows or the closing tag that follow, so
  // nothing else may be written in between.
  zyk__memreg_(&html);
  // The GPU rows close the region table; without them it is closed here.
  if (zykdat_[dat::GPU_LIBS] != 0)
    zyk__gpureg_(&html);
  else
    std::fputs("</table>\n", f);
  // The node sizes form a table of their own and have to wait until the region table is closed.
  // Without the NUMA library nothing is added here.
  node_table(f);
  std::fputs("</div>\n", f);
}

}  // extern "C"
