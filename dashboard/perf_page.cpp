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
#include "dashboard/perf_page.hpp"
#include "dashboard/gpu_readings.hpp"
#include "dashboard/state.hpp"
#include "gpu/bandwidth.hpp"
#include "zykchr.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk::perf_page {
namespace {

// Writes the Performance page from the tables and run times that the hooks keep in zykrpt_. The
// entry point opens a page scope and hands its stream to the body, which computes one set of
// figures and passes it to the sections, so that elapsed time and shares agree between them. The
// figures come first because computing them also stores the estimated end, which the problem table
// reads back from the record. Some sections leave a div open for the next one to close, so their
// order is part of the markup.
constexpr const char kDemoApplication[] = "GridRanger";

std::string trimmed(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

// True when the stored application name equals kDemoApplication exactly, case included. The name
// counts up to its first NUL and without trailing blanks, so a blank-padded field matches too.
bool demo_application() {
  // The stored length is capped at the field size, so a larger value cannot make the comparison
  // read past the field.
  const int64_t n = std::min<int64_t>(zykdat_[dat::ANAME_LEN], chr::ANAME_LEN);
  if (n <= 0) return false;
  const char* a = chr_at(chr::ANAME);
  return trimmed(std::string_view(a, strnlen(a, size_t(n)))) == kDemoApplication;
}

// The whole percentage of PART in WHOLE, rounded.
int share(double part, double whole) { return int(part * 100.0 / whole + 0.5); }

}  // namespace

std::string time_text(double seconds) {
  char t[64];
  zyk__formatTime(t, sizeof t, seconds);
  return t;
}

namespace {

// Besides returning the figures, this updates lastPerfWrite and estimatedEnd in the record.
// Figures f{} starts everything at zero, so the shares stay 0 when no time has elapsed, and
// remaining stays 0 when the routine has ended or has no rate yet.
Figures figures() {
  Zykrpt& r = zykrpt_;
  PerfRecord& p = r.perf;
  Figures f{};
  f.now = dashboard_now();
  p.lastPerfWrite = f.now;
  // zyk__htmlrstart_ sets routineEnd to zero and zyk__htmlrend_ stamps it, so a positive value
  // means that the end figures were saved. From then on elapsed, I/O and dashboard time are frozen
  // at those figures instead of growing with each later write.
  const bool ended = p.routineEnd > 0.0;
  f.elapsed = (ended ? p.routineEnd : f.now) - p.routineStart;
  // The I/O wait and dashboard counters run on across routines; subtracting their values at the
  // routine start leaves this routine's part.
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
    // The divisor, rate times 1e9 times seconds, gives back the operations done, so this is the
    // work left times elapsed time per operation. With 400e9 operations expected, 100e9 done and
    // 50 s elapsed, 300e9 * 50 / 100e9 = 150 s remain. Using elapsed rather than compute seconds
    // lets I/O and assembly count at the pace seen so far.
    f.remaining = (p.routineWork - done) * f.elapsed / (rate * 1e9 * get(p.seconds[perf::TOTAL][perf::ALL]));
    p.estimatedEnd = f.now + f.remaining;
  } else {
    p.estimatedEnd = 0.0;
  }
  // A routine that has ended is complete, also in the last write when the
  // dashboard itself ends.
  if (ended || r.routineState == 1)
    f.progress = 100;
  else if (p.routineWork > 0.0)
    // A running routine is never shown complete: its work count is an
    // estimate that the operations done may pass.
    f.progress = std::min(99, share(done, p.routineWork));
  return f;
}

// Opens the performanceStatus div and leaves it open; time_bar closes it.
void status_bar(FILE* o, const Figures& f) {
  Zykrpt& r = zykrpt_;
  // currentRoutine is zero-based, as zyk__htmlrstart_ stores the routine number less one. The name
  // lookups want the number itself.
  const int id = r.currentRoutine + 1;
  char elapsed[64];
  zyk__formatTime2(elapsed, sizeof elapsed, f.elapsed);
  std::fprintf(o, "\n<div id=\"performanceStatus\">\n<table class=rowstatus1>\n");
  std::fprintf(o,
               "<caption>Performance Analysis for Subroutine <a href=\"%s/sub/%s.html\" "
               "target=\"_blank\">%s</a>; Time used=%s",
               html_escape(r.manualDir).c_str(), trimmed(generic_name(id)).c_str(),
               trimmed(routine_name(id)).c_str(), elapsed);
  // A remainder under one second is left out, and so is a negative one, which arises when the
  // operations done pass the work estimate.
  if (f.remaining >= 1.0) {
    char remaining[64];
    zyk__formatTime2(remaining, sizeof remaining, f.remaining);
    std::fprintf(o, "; Time remaining=%s</caption>\n", remaining);
  } else {
    std::fprintf(o, "</caption>\n");
  }
  std::fprintf(o, "<tr class=rowdata>\n");
  // The text goes into the wider of the two cells: 60 gives a labelled 60% cell and an empty 40%
  // one, while 30 gives an empty 30% cell and the label 70% Incomplete. At 0 and 100 a single cell
  // fills the row, so no cell of zero width is written.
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
  // Rounded shares can add up to more than 100, which makes a cell computed as a remainder
  // negative. Such a cell is dropped.
  if (w <= 0) return;
  if (w >= min_text)
    std::fprintf(o, "   <td style=\"width:%d%%\" class=%s>%d%% %s</td>\n", w, cls, w, label);
  else
    std::fprintf(o, "   <td style=\"width:%d%%\" class=%s></td>\n", w, cls);
}

void time_bar(FILE* o, const Figures& f) {
  if (f.elapsed > 0.0) {
    std::fprintf(o, "\n<table class=rowstatus2>\n<tr class=rowdata>\n");
    // With all three shares rounded to zero there is nothing to divide, so one cell fills the bar.
    if (f.html_pct + f.total_pct + f.io_pct == 0) {
      std::fprintf(o, "   <td style=\"width:100%%\" class=other>100%% Other</td>\n");
    } else {
      // Assembly lies outside the compute total, inside "other": its cell
      // takes its width from there, so that the bar adds up to 100 %.
      const bool asm_cell = f.asm_pct >= 6;
      bar_cell(o, f.io_pct, "iowait", "I/O", 6);
      bar_cell(o, f.html_pct, "html", "Html", 6);
      // With I/O 10, Html 2, compute 60 and ASM 20, this cell gets 100 - 72 - 20 = 8, below the 9
      // its label needs, so it is drawn without text. An ASM share under 6 gets no cell and stays
      // in here.
      bar_cell(o, 100 - (f.html_pct + f.total_pct + f.io_pct) - (asm_cell ? f.asm_pct : 0), "other",
               "Other", 9);
      if (asm_cell) bar_cell(o, f.asm_pct, "compute", "ASM", 6);
      // Starts as the whole compute share and loses each category that gets its own cell. From a
      // total of 60 with MM at 50 and TR at 5, only MM is drawn and MISC takes the remaining 10.
      int left = f.total_pct;
      const std::pair<int, const char*> compute[] = {{f.df_pct, "DIA"}, {f.tr_pct, "TR"},
                                                     {f.tm_pct, "TM"},  {f.mm_pct, "MM"},
                                                     {f.pmm_pct, "PMM"}, {f.pdf_pct, "PDF"}};
      for (const auto& [w, label] : compute) {
        // The limit equals the label width passed below, so each category cell that is drawn also
        // carries its text.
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
  const bool cooled = gpu::measured.gpuCooled.load(std::memory_order_relaxed) != 0;
  // Writes only the paragraph; both callers below supply the enclosing div.
  auto cooling = [&] {
    std::fprintf(o,
                 "<p class=Note\">\n NOTE: GPU Performance was degraded by idle cooling.<br>\nSee ZYK "
                 "Parameters <a href=\"%s/par/gputhi.html\" target=\"_blank\">GPUTHI</a>, <a "
                 "href=\"%s/par/gputlo.html\" target=\"_blank\">GPUTLO</a> and <a "
                 "href=\"%s/par/maxtws.html\" target=\"_blank\">MAXTWS</a>.\n</p>\n",
                 man.c_str(), man.c_str(), man.c_str());
  };
  // A run value counts as tuned when it is positive and differs from its parameter: 45 against a
  // parameter of 30 brings the note, 0 does not. The note also needs routineState 2, a value that
  // the routine start and end hooks do not set.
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

// The performanceGflops div opened here is closed by component_table when the components are
// switched on, and by the last branch otherwise.
void rate_display(FILE* o, const Figures& f) {
  Zykrpt& r = zykrpt_;
  std::fprintf(o, "\n<div id=\"performanceGflops\">\n");
  std::fprintf(o,
               "<table class=performance>\n<caption>\nTotal Processor Performance<br>(64-bit floating "
               "point operations per second)\n</caption>\n");
  // The rate table holds units of 1e9 operations per second, while bigNumber wants single
  // operations.
  bigNumber(o, get(r.perf.rate[perf::TOTAL][perf::ALL]) * 1e9);
  std::fprintf(o, "</table>\n");
  // noteSave is set by zyk__htmlInput just for the length of its own page request and cleared
  // afterwards, so ordinary writes find it null.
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

void performance_body(FILE* o) {
  Zykrpt& r = zykrpt_;
  const int64_t iwatch = ipar(P::IWATCH);
  // Stored in the record because component_table takes the switch from there.
  r.perf.showLastRow = (iwatch & bits::LAST_ROW) ? 1 : 0;
  std::fprintf(o, "\n<div id=\"performance\">\n");
  // A negative currentRoutine means that no routine has started, so there are no times to compute
  // from. The page ends after the waiting message, with its div closed.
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
    // Half the whole seconds of the last function, at least 1: 9 s gives 4 and 1 s gives 1, while
    // under one second the period stays as it was. zyk__htmlfend_ uses the same value as the least
    // time between its writes, so this also paces the writer.
    r.refreshSeconds[page::PERFORMANCE] = std::max(1, last / 2);
    r.refreshPos[page::PERFORMANCE] = 0;
  }
  status_bar(o, f);
  time_bar(o, f);
  rate_display(o, f);
  // zyk__htmlrend_ asks for its page write before it releases the array, and later writes find a
  // null pointer and leave the picture out.
  if ((iwatch & bits::PICTURE) && r.pic.array != nullptr) picture_block(o);
  if (iwatch & bits::TIMES) time_table(o, f);
  problem_table(o, f);
  std::fprintf(o, "</div>\n");
}

}  // namespace
}  // namespace zyk::perf_page

namespace zyk {

void bigNumber(FILE* o, double value) {
  // The negated comparison also catches NaN, which would pass a plain test for value <= 0.
  if (!(value > 0.0) || !std::isfinite(value)) {
    std::fprintf(o,
                 "<tr>\n   <th class=\"perf\">Flops</th>\n</tr>\n<tr>\n   <td class=\"perf\">Computing First "
                 "Result...</td>\n</tr>\n");
    return;
  }
  // The largest finite double prints as 309 digits with this format, so the buffer holds any value
  // that gets here.
  char text[400];
  std::snprintf(text, sizeof text, "%.0f", value);
  // The digits of the printed text, so that rounding up to a new power of
  // ten keeps the groups in step with the characters.
  const int d = value < 1.0 ? int(std::floor(std::log10(value))) + 1 : int(std::strlen(text));
  std::fprintf(o, "<tr>\n");
  // Each number is the digit count from which that unit's group is needed. A rate of 45200000000
  // has 11 digits, so Giga, Mega and Kilo get headings and Tera does not.
  constexpr std::pair<int, const char*> kUnits[] = {{13, "Tera"}, {10, "Giga"}, {7, "Mega"}, {4, "Kilo"}};
  for (const auto& [digits, unit] : kUnits)
    if (d >= digits)
      std::fprintf(o, "   <th class=\"perf\" colspan=3>%s</th>\n   <th class=\"perfLeft\">&nbsp;</th>\n", unit);
  std::fprintf(o, "   <th class=\"perf\" colspan=3>Flops</th>\n</tr>\n<tr>\n");
  if (d <= 0) return;
  // Length of the leading group, 1 to 3 digits: for 11 digits, 11 - 3 * (10 / 3) = 2. The blank
  // cells that follow pad this group to three columns, so that the digits stand under their unit
  // headings.
  const int lead = d - 3 * ((d - 1) / 3);
  if (lead <= 2) std::fprintf(o, "   <td class=\"perfLeft\">&nbsp;</td>\n");
  if (lead == 1) std::fprintf(o, "   <td class=\"perf\">&nbsp;</td>\n");
  for (int i = 0; i < d; ++i) {
    // A gap goes before each digit that has a multiple of three digits from itself to the end:
    // with 11 digits, before positions 2, 5 and 8.
    if (i > 0 && (d - i) % 3 == 0) std::fprintf(o, "   <td class=\"perfLeft\">&nbsp;</td>\n");
    std::fprintf(o, "   <td class=\"perf\">%.1s</td>\n", text + i);
  }
}

}  // namespace zyk

using namespace zyk;

extern "C" void zyk__htmlperformance_() {
  PageScope scope(page::PERFORMANCE);
  if (scope.ok()) perf_page::performance_body(scope.out());
}
