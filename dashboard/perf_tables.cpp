// The tables of the Performance page: Gflops per compute category and
// device, seconds per category, and the times and problem data.
#include <algorithm>
#include <string>

#include "dashboard/frame.hpp"
#include "dashboard/perf_page.hpp"
#include "dashboard/gpu_readings.hpp"
#include "gpu/bandwidth.hpp"
#include "zykdat.hpp"

namespace zyk::perf_page {
namespace {

// Writes the component, time and problem tables as HTML, reading the rates and seconds that the
// hooks gather in the shared dashboard record. Rows depend on which operations the picture record
// marks as used, columns on the number of GPUs. Values computed once per page write, such as
// elapsed time and progress, come in through Figures, and the estimated end must already be stored
// in the record. The component table also closes the div that its caller opened.
void gpu_cells(FILE* o, int row, const char* attrs) {
  const PerfRecord& p = zykrpt_.perf;
  for (int g = 0; g < gpus(); ++g)
    std::fprintf(o, "   <td class=gflops%s>%.0f</td>\n", attrs, get(p.rate[row][perf::GPU1 + g]));
}

// G counts from 1, as the headings do, whereas gpu_cells counts from 0 and adds the column of GPU
// 1.
void gpu_header(FILE* o, int g) {
  const GpuSensors s = gpu_sensors(g);
  // A negative temperature stands for no reading and reduces the heading to the plain name. Clock
  // and power are tested one by one below, so either can be absent alone.
  if (s.celsius < 0) {
    std::fprintf(o, "   <th class=gleft>GPU %d</th>\n", g);
    return;
  }
  // Each limit belongs to the warmer class: with GPUTLO 60 and GPUTHI 80, a reading of 60 is warm
  // and 80 is hot.
  const char* cls = s.celsius < ipar(P::GPUTLO) ? "gpucool" : s.celsius < ipar(P::GPUTHI) ? "gpuwarm" : "gpuhot";
  std::fprintf(o, "   <th class=%s>GPU %d<br>%d &deg;C\n", cls, g, s.celsius);
  if (s.mhz >= 0) std::fprintf(o, "<br>%d MHz\n", s.mhz);
  // Whole watts, cut rather than rounded: 187900 milliwatts shows as 187.
  if (s.milliwatts >= 0) std::fprintf(o, "<br>%d Watts\n", int(s.milliwatts / 1000));
  std::fprintf(o, "</th>\n");
}

}  // namespace

void component_table(FILE* o, const Figures& f) {
  Zykrpt& r = zykrpt_;
  const PerfRecord& p = r.perf;
  const PictureRecord& q = r.pic;
  const int64_t iwatch = ipar(P::IWATCH);
  auto cpu_rate = [&](int row) { return get(p.rate[row][perf::CPU]); };
  // The CPU column is dropped when the CPU rates of the split categories are all below 1 Gflops.
  // The diagonal factor has a say only when its row is switched on. A Matrix Multiply CPU rate of
  // 12 is enough to bring the column back, and every row below must follow the same choice to keep
  // the cells aligned.
  const bool compact = cpu_rate(perf::MM) < 1 && cpu_rate(perf::TR) < 1 && cpu_rate(perf::TM) < 1 &&
                       !((iwatch & bits::DIAGONAL) && cpu_rate(perf::DF) >= 1);
  std::fprintf(o, "<p class=clear>\n</p>\n");
  std::fprintf(o,
               "\n<p></p>\n<table class=performance>\n<caption>Component Performance (Gflops)</caption>\n"
               "<tr>\n   <th class=gleft>Routine</th>\n   <th class=gcenter>All</th>\n");
  if (!compact) std::fprintf(o, "   <th class=gcenter>%lld<br>CPUs</th>\n", static_cast<long long>(ipar(P::MAXCPU)));
  for (int g = 1; g <= gpus(); ++g) gpu_header(o, g);
  std::fprintf(o, "</tr>\n");

  // showLastRow is set by performance_body at the start of the same write. The row disappears once
  // progress reaches 100.
  if (p.showLastRow && f.progress <= 99) {
    // The clamp keeps the index within kFunctionName. zyk__htmlfstart_ clears the operations and
    // seconds of the LAST row but not its rate, so a finished function's rate stays readable while
    // the next one runs.
    const int prev = std::clamp(p.previousFunction, 0, perf::LAST_FUNCTION);
    std::fprintf(o, "<tr>\n   <th class=gleft>%s</th>\n   <td class=gall>%.0f</td>\n", kFunctionName[prev],
                 get(p.rate[perf::LAST][perf::ALL]));
    if (!compact) std::fprintf(o, "   <td class=gcpu>%.0f</td>\n", get(p.rate[perf::LAST][perf::CPU]));
    gpu_cells(o, perf::LAST, "");
    std::fprintf(o, "</tr>\n");
  }
  // A category whose work is split between CPUs and GPUs; share_word is the index in zykdat_ of
  // the CPU percentage written under its title.
  struct Split {
    int row;
    bool used;
    const char* title;
    int share_word;
  };
  const Split splits[] = {{perf::MM, q.usesMultiply != 0, "Matrix Multiply", dat::IMMRUN},
                          {perf::TR, q.usesSolve != 0, "Triangle Solve", dat::ITRRUN},
                          {perf::TM, q.usesTriangleMultiply != 0, "Triangle Multiply", dat::ITMRUN}};
  const std::string man = html_escape(r.manualDir);
  for (const Split& s : splits) {
    if (!s.used) continue;
    // Without the CPU column there is no CPU percentage either, so the category takes one table
    // row instead of two.
    if (compact) {
      std::fprintf(o, "<tr>\n   <th class=gnobottom>%s</th>\n   <td class=gall>%.0f</td>\n", s.title,
                   get(p.rate[s.row][perf::ALL]));
      gpu_cells(o, s.row, "");
      std::fprintf(o, "</tr>\n");
    } else {
      // The title and the CPU percentage lie in two table rows of the first column, so the rate
      // cells span both. The second row then holds just the percentage cell.
      std::fprintf(o,
                   "<tr>\n   <th class=gnobottom>%s</th>\n   <td class=gall rowspan=2>%.0f</td>\n   <td "
                   "class=gcpu rowspan=2>%.0f</td>\n",
                   s.title, get(p.rate[s.row][perf::ALL]), cpu_rate(s.row));
      // The attribute text is pasted straight after the class name, so its leading blank is
      // needed.
      gpu_cells(o, s.row, " rowspan=2");
      std::fprintf(o,
                   "</tr>\n<tr>\n   <th class=cpupct><a href=\"%s/par/immpct.html\" "
                   "target=\"_blank\">CPU(%lld%%)</a></th>\n</tr>\n",
                   man.c_str(), static_cast<long long>(zykdat_[s.share_word]));
    }
  }
  // One row without a CPU percentage, for the categories that are not in the splits table.
  auto plain_row = [&](int row, const char* title) {
    std::fprintf(o, "<tr>\n   <th class=gleft>%s</th>\n   <td class=gall>%.0f</td>\n", title,
                 get(p.rate[row][perf::ALL]));
    if (!compact) std::fprintf(o, "   <td class=gcpu>%.0f</td>\n", cpu_rate(row));
    gpu_cells(o, row, "");
    std::fprintf(o, "</tr>\n");
  };
  if (q.usesDiagonal && (iwatch & bits::DIAGONAL)) plain_row(perf::DF, "Diagonal Factor");
  // Either profile operation brings both rows, unlike the time table, where each has its own test.
  if (q.usesProfileMultiply || q.usesProfileFactor) {
    plain_row(perf::PMM, "Profile Multiply");
    plain_row(perf::PDF, "Profile Factor");
  }
  // The width counts Routine, All and CPUs plus one column per GPU, so 2 GPUs give 5.
  if (gpus() > 0)
    std::fprintf(o, "\n<tr>\n   <td class=footnote colspan=%d>GPU model = %s</td>\n</tr>\n", gpus() + 3,
                 html_escape(gpu_model_name()).c_str());
  // The div closed here was opened by rate_display, which relies on this call to end it.
  std::fprintf(o, "</table>\n</div>\n");
}

// Keeps the CPUs column in every case, unlike the component table, so each row has gpus() + 2
// value cells.
void time_table(FILE* o, const Figures& f) {
  Zykrpt& r = zykrpt_;
  const PerfRecord& p = r.perf;
  const PictureRecord& q = r.pic;
  std::fprintf(o,
               "<table class=time>\n<caption>Time (Sec.)</caption>\n<tr>\n   <th class=left>Routine</th>\n"
               "   <th class=center>All</th>\n   <th class=center>CPUs</th>\n");
  for (int g = 1; g <= gpus(); ++g) std::fprintf(o, "   <th class=center>GPU %d</th>\n", g);
  std::fprintf(o, "</tr>\n");
  // A row number of -1 marks a category the problem does not use, and the loop skips it. Total
  // Compute has no condition and always appears.
  const std::pair<int, const char*> rows[] = {
      {q.usesMultiply ? perf::MM : -1, "Matrix Multiply"},
      {q.usesSolve ? perf::TR : -1, "Triangle Solve"},
      {q.usesDiagonal ? perf::DF : -1, "Diagonal Factor"},
      {q.usesTriangleMultiply ? perf::TM : -1, "Triangle Multiply"},
      {q.usesProfileMultiply ? perf::PMM : -1, "Profile Multiply"},
      {q.usesProfileFactor ? perf::PDF : -1, "Profile Factor"},
      {perf::TOTAL, "Total Compute"}};
  for (const auto& [row, title] : rows) {
    if (row < 0) continue;
    std::fprintf(o, "<tr>\n   <th class=left>%s</th>\n", title);
    // Runs over All, CPUs and the GPUs: with 2 GPUs, columns 0 to 3. CPU sections open on several
    // workers at once each add their own time, so the CPUs figure can exceed the one under All.
    for (int c = 0; c < gpus() + perf::GPU1; ++c)
      std::fprintf(o, "   <td class=right>%.0f</td>\n", get(p.seconds[row][c]));
    std::fprintf(o, "</tr>\n");
  }
  if (gpu::measured.gpuCooled.load(std::memory_order_relaxed)) {
    std::fprintf(o, "<tr>\n   <th class=left>Idle Cooling</th>\n");
    // Cooling is known per GPU only, so All and CPUs stay blank to keep the GPU figures in their
    // columns.
    std::fprintf(o, "   <td class=right></td>\n   <td class=right></td>\n");
    for (int g = 1; g <= gpus(); ++g)
      std::fprintf(o, "   <td class=rightred>%d</td>\n", gpu_sensors(g).coolingSeconds);
    std::fprintf(o, "</tr>\n");
  }
  // Completes a row whose HEAD already holds the title and the All value. Blank cells for CPUs and
  // each GPU follow, 3 of them with 2 GPUs, and then the row is closed.
  auto single = [&](const char* head) {
    std::fputs(head, o);
    for (int c = 0; c < gpus() + 1; ++c) std::fprintf(o, "   <td class=noborder></td>\n");
    std::fprintf(o, "</tr>\n");
  };
  // Reused for each single-value row, so single must write it out before the next snprintf
  // overwrites it.
  char cell[160];
  const double assembly = get(p.seconds[perf::ASM][perf::ALL]);
  if (assembly >= 1.0) {
    std::snprintf(cell, sizeof cell, "<tr>\n   <th class=left>Assembly</th>\n   <td class=right>%.0f</td>\n",
                  assembly);
    single(cell);
  }
  std::snprintf(cell, sizeof cell, "<tr>\n   <th class=left>I/O wait</th>\n   <td class=right>%.0f</td>\n", f.io);
  single(cell);
  if (f.html >= 1.0)
    std::snprintf(cell, sizeof cell, "<tr>\n   <th class=left>HTML</th>\n   <td class=right>%.0f</td>\n", f.html);
  else
    std::snprintf(cell, sizeof cell, "<tr>\n   <th class=left>HTML</th>\n   <td class=right>&lt;1</td>\n");
  single(cell);
  // Total Compute leaves assembly out, so assembly seconds count in here even when they have a
  // line of their own. With 100 s elapsed, HTML 2, I/O 10 and compute 60, Other is 28, including
  // any assembly.
  std::snprintf(cell, sizeof cell, "<tr>\n   <th class=left>Other</th>\n   <td class=right>%.0f</td>\n",
                f.elapsed - (f.html + f.io + get(p.seconds[perf::TOTAL][perf::ALL])));
  single(cell);
  std::snprintf(cell, sizeof cell, "<tr>\n   <th class=left>Overall</th>\n   <td class=right>%.0f</td>\n",
                f.elapsed);
  single(cell);
  std::fprintf(o, "</table>\n");
}

void problem_table(FILE* o, const Figures& f) {
  Zykrpt& r = zykrpt_;
  const PerfRecord& p = r.perf;
  const PictureRecord& q = r.pic;
  const double rate = get(p.rate[perf::TOTAL][perf::ALL]);
  // Only the index into typeName is clamped; the reuse figure below multiplies by dataType as
  // stored.
  const int type = std::clamp(q.dataType, 0, 2);
  long long reuse = 0;
  double ratio = 0.0;
  // The rate is a divisor below, so before the first result both figures stay 0.
  if (rate > 0.0) {
    // The smaller block dimension times the data type. Type 2 with blocks of 3000 by 5000 gives
    // 6000; at a read rate of 400 and 50 Gflops the ratio is 6000 * 400 / (50 * 8000) = 6.00.
    reuse = q.dataType * std::min(q.blockSize[0], q.blockSize[1]);
    ratio = double(reuse) * r.diskRate[3] / (rate * 8000.0);
  }
  // Seconds from the dashboard start, like the other times in this table. estimatedEnd is 0 while
  // a running routine has no rate, and the lower bound turns the negative difference into 0.
  const double completion = std::max(0.0, p.estimatedEnd - p.dashStart);
  const std::string dash_text = time_text(p.dashStart), start_text = time_text(p.routineStart),
                    now_text = time_text(f.now);
  std::fprintf(o, "\n<div id=\"performanceTime\">\n<table class=job>\n<caption>Times and Problem</caption>\n");
  using ll = long long;
  // A positive problemK selects the matrix product layout. M = 100, N = 50 and K = 200 print as
  // C(100,50)=A(100,200) B(200,50). Other problems show equations and vectors instead.
  if (q.problemK > 0) {
    std::fprintf(o,
                 "<tr>\n   <th class=left>Job Started</th>\n   <td class=right>0</td>\n   <td class=left>%s</td>\n"
                 "   <th colspan=2 class=left>C(%lld,%lld)=A(%lld,%lld) B(%lld,%lld)</th>\n"
                 "   <th class=left>Compute Rate (Gflops)</th>\n   <td class=right>%.0f</td>\n</tr>\n"
                 "<tr>\n   <th class=left>Routine Started</th>\n   <td class=right>%.0f</td>\n"
                 "   <td class=left>%s</td>\n",
                 dash_text.c_str(), ll(q.problemM), ll(q.problemN), ll(q.problemM), ll(q.problemK),
                 ll(q.problemK), ll(q.problemN), rate, p.routineStart - p.dashStart, start_text.c_str());
    // The Routine Started row is still open at this point; either branch adds the remaining cells
    // and closes it.
    if (q.transposed)
      std::fprintf(o,
                   "   <td colspan=2 class=left>[A] is transposed</td>\n      <th class=left>Read Rate "
                   "(MBytes/Sec.)</th>\n      <td class=right>%.0f</td>\n</tr>\n",
                   r.diskRate[3]);
    else
      std::fprintf(o,
                   "   <td colspan=2 class=left>[A] is not transposed</td>\n   <th class=left>Read Rate "
                   "(MBytes/Sec.)</th>\n   <td class=right>%.0f</td>\n</tr>\n",
                   r.diskRate[3]);
    std::fprintf(o,
                 "<tr>\n   <th class=left>Current Time</th>\n   <td class=right>%.0f</td>\n   <td class=left>%s</td>\n"
                 "   <th class=left>Block Size</th>\n   <td class=right>%lld X %lld X %lld</td>\n"
                 "   <th class=left>Disk->Memory Reuse</th>\n   <td class=center>%lld</td>\n</tr>\n",
                 f.now - p.dashStart, now_text.c_str(), ll(q.blockSize[0]), ll(q.blockSize[1]),
                 ll(q.blockSize[2]), reuse);
  } else {
    // Two 64-bit numbers of up to 20 characters and the separator need 43 characters, so the text
    // fits.
    char blocks[64];
    if (q.storageFormat == 1)
      std::snprintf(blocks, sizeof blocks, "Profile");
    else if (q.storageFormat != 0)
      std::snprintf(blocks, sizeof blocks, "%lld X %lld", ll(q.blockSize[0]), ll(q.blockSize[1]));
    else
      std::snprintf(blocks, sizeof blocks, "Undefined");
    std::fprintf(o,
                 "<tr>\n   <th class=left>Job Started</th>\n   <td class=right>0</td>\n   <td class=left>%s</td>\n"
                 "   <th class=left>Equations</th>\n   <td class=right>%lld</td>\n"
                 "   <th class=left>Compute Rate (Gflops)</th>\n   <td class=right>%.0f</td>\n</tr>\n"
                 "<tr>\n   <th class=left>Routine Started</th>\n   <td class=right>%.0f</td>\n"
                 "   <td class=left>%s</td>\n   <th class=left>Vectors</th>\n   <td class=right>%lld</td>\n"
                 "   <th class=left>Read Rate (MBytes/Sec.)</th>\n   <td class=right>%.0f</td>\n</tr>\n"
                 "<tr>\n   <th class=left>Current Time</th>\n   <td class=right>%.0f</td>\n"
                 "   <td class=left>%s</td>\n   <th class=left>Block Size</th>\n   <td class=right>%s</td>\n"
                 "   <th class=left>Disk->Memory Reuse</th>\n   <td class=center>%lld</td>\n</tr>\n",
                 dash_text.c_str(), ll(q.problemM), rate, p.routineStart - p.dashStart, start_text.c_str(),
                 ll(q.problemN), r.diskRate[3], f.now - p.dashStart, now_text.c_str(), blocks, reuse);
  }
  // Both layouts share this last row, and the table and its div are closed here. A data type
  // without a registered name shows as Undefined.
  std::fprintf(o,
               "<tr>\n   <th class=left>Estimated<br>Completion</th>\n   <td class=right>%.0f</td>\n"
               "   <td class=left>%s</td>\n   <th class=left>Data Type</th>\n   <td class=center>%s</td>\n"
               "   <th class=left>Disk Speed /<br>Compute Speed</th>\n   <td class=center>%.2f</td>\n</tr>\n"
               "</table>\n</div>\n\n",
               completion, time_text(p.estimatedEnd).c_str(),
               r.typeName[type] != nullptr ? r.typeName[type] : "Undefined", ratio);
}

}  // namespace zyk::perf_page
