// What the Performance page writer shares with its tables: the figures it
// computes once per write and the helpers that read the tables.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>

#include "dashboard/state.hpp"
#include "zykdef.hpp"

namespace zyk::perf_page {

namespace bits {
inline constexpr int64_t COMPONENTS = 2, PICTURE = 32, TIMES = 64, LAST_ROW = 128, DIAGONAL = 4096;
}

// Labels of the last-function row by function number.
inline constexpr const char* kFunctionName[perf::LAST_FUNCTION + 1] = {
    "None", "Last ASM", "Last MM", "Last TR", "Last DF", "Last TM", "Last PMM", "Last PDF"};

inline double get(const std::atomic<double>& c) { return c.load(std::memory_order_relaxed); }
inline int gpus() { return int(std::clamp<int64_t>(ipar(P::MAXGPU), 0, perf::MAX_THREAD)); }

// What the page writer computes from the tables before writing them.
struct Figures {
  double now, elapsed, io, html, remaining;
  int progress;
  // Shares of the elapsed time in percent.
  int io_pct, html_pct, total_pct, asm_pct, mm_pct, tr_pct, df_pct, tm_pct, pmm_pct, pdf_pct;
};

// A wall-clock time as the page shows it.
std::string time_text(double seconds);

// The component table (Gflops per category and device), the time table and
// the times and problem table.
void component_table(FILE* o, const Figures& f);
void time_table(FILE* o, const Figures& f);
void problem_table(FILE* o, const Figures& f);

}  // namespace zyk::perf_page
