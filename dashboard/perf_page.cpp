// The Performance page: progress and time remaining of the timed user
// routine, the split of its elapsed time, the total rate as a digit display,
// the component and time tables, the block-state picture and the times and
// problem table.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "dashboard/dashboard.hpp"
#include "dashboard/frame.hpp"
#include "dashboard/hooks.hpp"
#include "dashboard/placeholders.hpp"
#include "dashboard/state.hpp"
#include "zykchr.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk {
namespace {

namespace bits {
inline constexpr int64_t COMPONENTS = 2, PICTURE = 32, TIMES = 64, LAST_ROW = 128, DIAGONAL = 4096;
}

// Labels of the last-function row by function number.
constexpr const char* kFunctionName[perf::LAST_FUNCTION + 1] = {
    "None", "Last ASM", "Last MM", "Last TR", "Last DF", "Last TM", "Last PMM", "Last PDF"};

constexpr const char kDemoApplication[] = "GridRanger";

double get(const std::atomic<double>& c) { return c.load(std::memory_order_relaxed); }

std::string trimmed(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

bool demo_application() {
  const int64_t n = std::min<int64_t>(zykdat_[dat::ANAME_LEN], chr::ANAME_LEN);
  if (n <= 0) return false;
  const char* a = chr_at(chr::ANAME);
  return trimmed(std::string_view(a, strnlen(a, size_t(n)))) == kDemoApplication;
}

int gpus() { return int(std::clamp<int64_t>(ipar(P::MAXGPU), 0, perf::MAX_THREAD)); }

// The whole percentage of PART in WHOLE, rounded.
int share(double part, double whole) { return int(part * 100.0 / whole + 0.5); }

std::string time_text(double seconds) {
  char t[64];
  zyk__formatTime(t, sizeof t, seconds);
  return t;
}

// What the page writer computes from the tables before writing them.
struct Figures {
  double now, elapsed, io, html, remaining;
  int progress;
  // Shares of the elapsed time in percent.
  int io_pct, html_pct, total_pct, asm_pct, mm_pct, tr_pct, df_pct, tm_pct, pmm_pct, pdf_pct;
};

Figures figures() {
  Zykrpt& r = zykrpt_;
  PerfRecord& p = r.perf;
  Figures f{};
  f.now = dashboard_now();
  p.lastPerfWrite = f.now;
  const bool ended = p.routineEnd > 0.0;
  f.elapsed = (ended ? p.routineEnd : f.now) - p.routineStart;
  f.io = std::max(0.0, (ended ? p.ioAtEnd : zykdr8_[dr8::TIME_WALL + rid::iowait]) - p.ioAtStart);
  f.html = (ended ? p.dashAtEnd : r.dashSeconds) - p.dashAtStart;
  if (f.elapsed > 0.0) {
    auto col0 = [&](int row) { return share(get(p.seconds[row][perf::ALL]), f.elapsed); };
    f.tr_pct = col0(perf::TR);
    f.mm_pct = col0(perf::MM);
    f.asm_pct = col0(perf::ASM);
    f.io_pct = share(f.io, f.elapsed);
    f.total_pct = col0(perf::TOTAL);
    f.pdf_pct = col0(perf::PDF);
    f.pmm_pct = col0(perf::PMM);
    f.df_pct = col0(perf::DF);
    f.tm_pct = col0(perf::TM);
    f.html_pct = share(f.html, f.elapsed);
  }
  const double rate = get(p.rate[perf::TOTAL][perf::ALL]), done = get(p.flops[perf::TOTAL][perf::ALL]);
  if (ended) {
    // A finished routine has nothing left, whatever its estimate said.
    p.estimatedEnd = p.routineEnd;
  } else if (rate > 0.0) {
    f.remaining = (p.routineWork - done) * f.elapsed / (rate * 1e9 * get(p.seconds[perf::TOTAL][perf::ALL]));
    p.estimatedEnd = f.now + f.remaining;
  } else {
    p.estimatedEnd = 0.0;
  }
  if (r.routineState == 1)
    f.progress = 100;
  else if (p.routineWork > 0.0)
    // A running routine is never shown complete: its work count is an
    // estimate that the operations done may pass.
    f.progress = std::min(99, share(done, p.routineWork));
  return f;
}

void status_bar(FILE* o, const Figures& f) {
  Zykrpt& r = zykrpt_;
  const int id = r.currentRoutine + 1;
  char elapsed[64];
  zyk__formatTime2(elapsed, sizeof elapsed, f.elapsed);
  std::fprintf(o, "\n<div id=\"performanceStatus\">\n<table class=rowstatus1>\n");
  std::fprintf(o,
               "<caption>Performance Analysis for Subroutine <a href=\"%s/sub/%s.html\" "
               "target=\"_blank\">%s</a>; Time used=%s",
               html_escape(r.manualDir).c_str(), trimmed(generic_name(id)).c_str(),
               trimmed(routine_name(id)).c_str(), elapsed);
  if (f.remaining >= 1.0) {
    char remaining[64];
    zyk__formatTime2(remaining, sizeof remaining, f.remaining);
    std::fprintf(o, "; Time remaining=%s</caption>\n", remaining);
  } else {
    std::fprintf(o, "</caption>\n");
  }
  std::fprintf(o, "<tr class=rowdata>\n");
  const int pr = f.progress;
  if (pr <= 0)
    std::fprintf(o, "   <td style=\"width:100%%\" class=incomplete>0%% Complete</td>\n</tr>\n</table>\n");
  else if (pr >= 100)
    std::fprintf(o, "   <td style=\"width:100%%\" class=complete>COMPLETED</td>\n</tr>\n</table>\n");
  else if (pr >= 50)
    std::fprintf(o,
                 "   <td style=\"width:%d%%\" class=complete>%d%% Complete</td>\n   <td "
                 "style=\"width:%d%%\" class=incomplete></td>\n</tr>\n</table>\n",
                 pr, pr, 100 - pr);
  else
    std::fprintf(o,
                 "   <td style=\"width:%d%%\" class=complete></td>\n   <td style=\"width:%d%%\" "
                 "class=incomplete>%d%% Incomplete</td>\n</tr>\n</table>\n",
                 pr, 100 - pr, 100 - pr);
}

// One cell of the time bar: with its text when at least MIN_TEXT wide.
void bar_cell(FILE* o, int w, const char* cls, const char* label, int min_text) {
  if (w <= 0) return;
  if (w >= min_text)
    std::fprintf(o, "   <td style=\"width:%d%%\" class=%s>%d%% %s</td>\n", w, cls, w, label);
  else
    std::fprintf(o, "   <td style=\"width:%d%%\" class=%s></td>\n", w, cls);
}

void time_bar(FILE* o, const Figures& f) {
  if (f.elapsed > 0.0) {
    std::fprintf(o, "\n<table class=rowstatus2>\n<tr class=rowdata>\n");
    if (f.html_pct + f.total_pct + f.io_pct == 0) {
      std::fprintf(o, "   <td style=\"width:100%%\" class=other>100%% Other</td>\n");
    } else {
      // Assembly lies outside the compute total, inside "other": its cell
      // takes its width from there, so that the bar adds up to 100 %.
      const bool asm_cell = f.asm_pct >= 6;
      bar_cell(o, f.io_pct, "iowait", "I/O", 6);
      bar_cell(o, f.html_pct, "html", "Html", 6);
      bar_cell(o, 100 - (f.html_pct + f.total_pct + f.io_pct) - (asm_cell ? f.asm_pct : 0), "other",
               "Other", 9);
      if (asm_cell) bar_cell(o, f.asm_pct, "compute", "ASM", 6);
      int left = f.total_pct;
      const std::pair<int, const char*> compute[] = {{f.df_pct, "DIA"}, {f.tr_pct, "TR"},
                                                     {f.tm_pct, "TM"},  {f.mm_pct, "MM"},
                                                     {f.pmm_pct, "PMM"}, {f.pdf_pct, "PDF"}};
      for (const auto& [w, label] : compute) {
        if (w < 6) continue;
        bar_cell(o, w, "compute", label, 6);
        left -= w;
      }
      bar_cell(o, left, "compute", "MISC", 9);
    }
    std::fprintf(o, "</tr>\n</table>\n");
  }
  std::fprintf(o, "</div>\n");
}

void notes(FILE* o) {
  Zykrpt& r = zykrpt_;
  const std::string man = html_escape(r.manualDir);
  const bool cooled = r.gpuCooled.load(std::memory_order_relaxed) != 0;
  auto cooling = [&] {
    std::fprintf(o,
                 "<p class=Note\">\n NOTE: GPU Performance was degraded by idle cooling.<br>\nSee ZYK "
                 "Parameters <a href=\"%s/par/gputhi.html\" target=\"_blank\">GPUTHI</a>, <a "
                 "href=\"%s/par/gputlo.html\" target=\"_blank\">GPUTLO</a> and <a "
                 "href=\"%s/par/maxtws.html\" target=\"_blank\">MAXTWS</a>.\n</p>\n",
                 man.c_str(), man.c_str(), man.c_str());
  };
  const int64_t mm = zykdat_[dat::IMMRUN], tr = zykdat_[dat::ITRRUN];
  const bool tuning = r.routineState == 2 && ((mm != ipar(P::IMMPCT) && mm > 0) ||
                                              (tr != ipar(P::ITRPCT) && tr > 0));
  if (tuning) {
    std::fprintf(o, "\n<div id=Note>\n");
    std::fprintf(o,
                 "TUNING: See the \n<a href=\"./Parameters.html\">Parameters</a>\n page for tuning "
                 "suggestions.<br>\n");
    if (cooled) {
      std::fprintf(o, "<p></p>");
      cooling();
    }
    std::fprintf(o, "</div>\n");
  } else if (cooled) {
    std::fprintf(o, "\n<div id=Note>\n");
    cooling();
    std::fprintf(o, "</div>\n");
  }
}

void gpu_cells(FILE* o, int row, const char* attrs) {
  const PerfRecord& p = zykrpt_.perf;
  for (int g = 0; g < gpus(); ++g)
    std::fprintf(o, "   <td class=gflops%s>%.0f</td>\n", attrs, get(p.rate[row][perf::GPU1 + g]));
}

void gpu_header(FILE* o, int g) {
  const GpuSensors s = gpu_sensors(g);
  if (s.celsius < 0) {
    std::fprintf(o, "   <th class=gleft>GPU %d</th>\n", g);
    return;
  }
  const char* cls = s.celsius < ipar(P::GPUTLO) ? "gpucool" : s.celsius < ipar(P::GPUTHI) ? "gpuwarm" : "gpuhot";
  std::fprintf(o, "   <th class=%s>GPU %d<br>%d &deg;C\n", cls, g, s.celsius);
  if (s.mhz >= 0) std::fprintf(o, "<br>%d MHz\n", s.mhz);
  if (s.milliwatts >= 0) std::fprintf(o, "<br>%d Watts\n", int(s.milliwatts / 1000));
  std::fprintf(o, "</th>\n");
}

void component_table(FILE* o, const Figures& f) {
  Zykrpt& r = zykrpt_;
  const PerfRecord& p = r.perf;
  const PictureRecord& q = r.pic;
  const int64_t iwatch = ipar(P::IWATCH);
  auto cpu_rate = [&](int row) { return get(p.rate[row][perf::CPU]); };
  const bool compact = cpu_rate(perf::MM) < 1 && cpu_rate(perf::TR) < 1 && cpu_rate(perf::TM) < 1 &&
                       !((iwatch & bits::DIAGONAL) && cpu_rate(perf::DF) >= 1);
  std::fprintf(o, "<p class=clear>\n</p>\n");
  std::fprintf(o,
               "\n<p></p>\n<table class=performance>\n<caption>Component Performance (Gflops)</caption>\n"
               "<tr>\n   <th class=gleft>Routine</th>\n   <th class=gcenter>All</th>\n");
  if (!compact) std::fprintf(o, "   <th class=gcenter>%lld<br>CPUs</th>\n", static_cast<long long>(ipar(P::MAXCPU)));
  for (int g = 1; g <= gpus(); ++g) gpu_header(o, g);
  std::fprintf(o, "</tr>\n");

  if (p.showLastRow && f.progress <= 99) {
    const int prev = std::clamp(p.previousFunction, 0, perf::LAST_FUNCTION);
    std::fprintf(o, "<tr>\n   <th class=gleft>%s</th>\n   <td class=gall>%.0f</td>\n", kFunctionName[prev],
                 get(p.rate[perf::LAST][perf::ALL]));
    if (!compact) std::fprintf(o, "   <td class=gcpu>%.0f</td>\n", get(p.rate[perf::LAST][perf::CPU]));
    gpu_cells(o, perf::LAST, "");
    std::fprintf(o, "</tr>\n");
  }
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
    if (compact) {
      std::fprintf(o, "<tr>\n   <th class=gnobottom>%s</th>\n   <td class=gall>%.0f</td>\n", s.title,
                   get(p.rate[s.row][perf::ALL]));
      gpu_cells(o, s.row, "");
      std::fprintf(o, "</tr>\n");
    } else {
      std::fprintf(o,
                   "<tr>\n   <th class=gnobottom>%s</th>\n   <td class=gall rowspan=2>%.0f</td>\n   <td "
                   "class=gcpu rowspan=2>%.0f</td>\n",
                   s.title, get(p.rate[s.row][perf::ALL]), cpu_rate(s.row));
      gpu_cells(o, s.row, " rowspan=2");
      std::fprintf(o,
                   "</tr>\n<tr>\n   <th class=cpupct><a href=\"%s/par/immpct.html\" "
                   "target=\"_blank\">CPU(%lld%%)</a></th>\n</tr>\n",
                   man.c_str(), static_cast<long long>(zykdat_[s.share_word]));
    }
  }
  auto plain_row = [&](int row, const char* title) {
    std::fprintf(o, "<tr>\n   <th class=gleft>%s</th>\n   <td class=gall>%.0f</td>\n", title,
                 get(p.rate[row][perf::ALL]));
    if (!compact) std::fprintf(o, "   <td class=gcpu>%.0f</td>\n", cpu_rate(row));
    gpu_cells(o, row, "");
    std::fprintf(o, "</tr>\n");
  };
  if (q.usesDiagonal && (iwatch & bits::DIAGONAL)) plain_row(perf::DF, "Diagonal Factor");
  if (q.usesProfileMultiply || q.usesProfileFactor) {
    plain_row(perf::PMM, "Profile Multiply");
    plain_row(perf::PDF, "Profile Factor");
  }
  if (gpus() > 0)
    std::fprintf(o, "\n<tr>\n   <td class=footnote colspan=%d>GPU model = %s</td>\n</tr>\n", gpus() + 3,
                 html_escape(gpu_model_name()).c_str());
  std::fprintf(o, "</table>\n</div>\n");
}

void rate_display(FILE* o, const Figures& f) {
  Zykrpt& r = zykrpt_;
  std::fprintf(o, "\n<div id=\"performanceGflops\">\n");
  std::fprintf(o,
               "<table class=performance>\n<caption>\nTotal Processor Performance<br>(64-bit floating "
               "point operations per second)\n</caption>\n");
  bigNumber(o, get(r.perf.rate[perf::TOTAL][perf::ALL]) * 1e9);
  std::fprintf(o, "</table>\n");
  if (r.routineState <= 1 && r.perf.noteSave != nullptr)
    std::fprintf(o, "\n<div id=Input>\n%s\n</div>\n", r.perf.noteSave);
  notes(o);
  if (ipar(P::IWATCH) & bits::COMPONENTS)
    component_table(o, f);
  else
    std::fprintf(o, "</div>\n");
}

void picture_block(FILE* o) {
  std::fprintf(o,
               "\n<div id=\"performanceMatrix\">\n<table class=legend>\n<caption>Legend</caption>\n<tr>\n"
               "   <td class=undefined>Undefined</td>\n   <td class=assembled>Assembled</td>\n"
               "   <td class=factored>Factored</td>\n   <td class=reduced>Reduced</td>\n</tr>\n<tr>\n"
               "   <td class=solved>Solved</td>\n   <td class=multiplied>Multiplied</td>\n"
               "   <td class=accessing>Accessing</td>\n   <td class=computing>Computing</td>\n</tr>\n"
               "</table>\n");
  zyk__htmlmatrix_();
  std::fprintf(o, "</div>\n\n");
}

void time_table(FILE* o, const Figures& f) {
  Zykrpt& r = zykrpt_;
  const PerfRecord& p = r.perf;
  const PictureRecord& q = r.pic;
  std::fprintf(o,
               "<table class=time>\n<caption>Time (Sec.)</caption>\n<tr>\n   <th class=left>Routine</th>\n"
               "   <th class=center>All</th>\n   <th class=center>CPUs</th>\n");
  for (int g = 1; g <= gpus(); ++g) std::fprintf(o, "   <th class=center>GPU %d</th>\n", g);
  std::fprintf(o, "</tr>\n");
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
    for (int c = 0; c < gpus() + perf::GPU1; ++c)
      std::fprintf(o, "   <td class=right>%.0f</td>\n", get(p.seconds[row][c]));
    std::fprintf(o, "</tr>\n");
  }
  if (r.gpuCooled.load(std::memory_order_relaxed)) {
    std::fprintf(o, "<tr>\n   <th class=left>Idle Cooling</th>\n");
    std::fprintf(o, "   <td class=right></td>\n   <td class=right></td>\n");
    for (int g = 1; g <= gpus(); ++g)
      std::fprintf(o, "   <td class=rightred>%d</td>\n", gpu_sensors(g).coolingSeconds);
    std::fprintf(o, "</tr>\n");
  }
  auto single = [&](const char* head) {
    std::fputs(head, o);
    for (int c = 0; c < gpus() + 1; ++c) std::fprintf(o, "   <td class=noborder></td>\n");
    std::fprintf(o, "</tr>\n");
  };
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
  const int type = std::clamp(q.dataType, 0, 2);
  long long reuse = 0;
  double ratio = 0.0;
  if (rate > 0.0) {
    reuse = q.dataType * std::min(q.blockSize[0], q.blockSize[1]);
    ratio = double(reuse) * r.diskRate[3] / (rate * 8000.0);
  }
  const double completion = std::max(0.0, p.estimatedEnd - p.dashStart);
  const std::string dash_text = time_text(p.dashStart), start_text = time_text(p.routineStart),
                    now_text = time_text(f.now);
  std::fprintf(o, "\n<div id=\"performanceTime\">\n<table class=job>\n<caption>Times and Problem</caption>\n");
  using ll = long long;
  if (q.problemK > 0) {
    std::fprintf(o,
                 "<tr>\n   <th class=left>Job Started</th>\n   <td class=right>0</td>\n   <td class=left>%s</td>\n"
                 "   <th colspan=2 class=left>C(%lld,%lld)=A(%lld,%lld) B(%lld,%lld)</th>\n"
                 "   <th class=left>Compute Rate (Gflops)</th>\n   <td class=right>%.0f</td>\n</tr>\n"
                 "<tr>\n   <th class=left>Routine Started</th>\n   <td class=right>%.0f</td>\n"
                 "   <td class=left>%s</td>\n",
                 dash_text.c_str(), ll(q.problemM), ll(q.problemN), ll(q.problemM), ll(q.problemK),
                 ll(q.problemK), ll(q.problemN), rate, p.routineStart - p.dashStart, start_text.c_str());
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
  std::fprintf(o,
               "<tr>\n   <th class=left>Estimated<br>Completion</th>\n   <td class=right>%.0f</td>\n"
               "   <td class=left>%s</td>\n   <th class=left>Data Type</th>\n   <td class=center>%s</td>\n"
               "   <th class=left>Disk Speed /<br>Compute Speed</th>\n   <td class=center>%.2f</td>\n</tr>\n"
               "</table>\n</div>\n\n",
               completion, time_text(p.estimatedEnd).c_str(),
               r.typeName[type] != nullptr ? r.typeName[type] : "Undefined", ratio);
}

void performance_body(FILE* o) {
  Zykrpt& r = zykrpt_;
  const int64_t iwatch = ipar(P::IWATCH);
  r.perf.showLastRow = (iwatch & bits::LAST_ROW) ? 1 : 0;
  std::fprintf(o, "\n<div id=\"performance\">\n");
  if (r.currentRoutine < 0) {
    std::fprintf(o, "<h2 class=normal>Waiting for timed routine to start</h2>\n");
    if (demo_application())
      std::fprintf(o,
                   "\n<div id=\"Input\">\n<span>\nYour input is required.<br>\nClick on the console "
                   "window and enter the problem data.</span>\n</div>\n");
    std::fprintf(o, "</div>\n");
    return;
  }
  const Figures f = figures();
  // The browser reloads about twice per function; not while a diagonal
  // block is factored, whose length says nothing of the next steps.
  const int last = int(get(r.perf.seconds[perf::LAST][perf::ALL]));
  if (last > 0 && r.perf.currentFunction != perf::DF) {
    r.refreshSeconds[page::PERFORMANCE] = std::max(1, last / 2);
    r.refreshPos[page::PERFORMANCE] = 0;
  }
  status_bar(o, f);
  time_bar(o, f);
  rate_display(o, f);
  if ((iwatch & bits::PICTURE) && r.pic.array != nullptr) picture_block(o);
  if (iwatch & bits::TIMES) time_table(o, f);
  problem_table(o, f);
  std::fprintf(o, "</div>\n");
}

}  // namespace

void bigNumber(FILE* o, double value) {
  if (!(value > 0.0) || !std::isfinite(value)) {
    std::fprintf(o,
                 "<tr>\n   <th class=\"perf\">Flops</th>\n</tr>\n<tr>\n   <td class=\"perf\">Computing First "
                 "Result...</td>\n</tr>\n");
    return;
  }
  char text[400];
  std::snprintf(text, sizeof text, "%.0f", value);
  // The digits of the printed text, so that rounding up to a new power of
  // ten keeps the groups in step with the characters.
  const int d = value < 1.0 ? int(std::floor(std::log10(value))) + 1 : int(std::strlen(text));
  std::fprintf(o, "<tr>\n");
  constexpr std::pair<int, const char*> kUnits[] = {{13, "Tera"}, {10, "Giga"}, {7, "Mega"}, {4, "Kilo"}};
  for (const auto& [digits, unit] : kUnits)
    if (d >= digits)
      std::fprintf(o, "   <th class=\"perf\" colspan=3>%s</th>\n   <th class=\"perfLeft\">&nbsp;</th>\n", unit);
  std::fprintf(o, "   <th class=\"perf\" colspan=3>Flops</th>\n</tr>\n<tr>\n");
  if (d <= 0) return;
  const int lead = d - 3 * ((d - 1) / 3);
  if (lead <= 2) std::fprintf(o, "   <td class=\"perfLeft\">&nbsp;</td>\n");
  if (lead == 1) std::fprintf(o, "   <td class=\"perf\">&nbsp;</td>\n");
  for (int i = 0; i < d; ++i) {
    if (i > 0 && (d - i) % 3 == 0) std::fprintf(o, "   <td class=\"perfLeft\">&nbsp;</td>\n");
    std::fprintf(o, "   <td class=\"perf\">%.1s</td>\n", text + i);
  }
}

}  // namespace zyk

using namespace zyk;

extern "C" void zyk__htmlperformance_() {
  PageScope scope(page::PERFORMANCE);
  if (scope.ok()) performance_body(scope.out());
}
