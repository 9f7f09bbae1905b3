// The operation-count report: every kernel, driver and user operation hands
// the floating-point operations of each call to zyk__prt37_ under its own
// routine id. The count goes into the run's per-routine total (zykdr8_ table
// dr8::REPORT_TABLE) by an atomic addition, so readers of the totals use
// operations_total() (an atomic load), not the word; when the reporting routine
// is the one on top of the parent's routine stack the call's rate is printed:
//
//      I/O WAIT TIME                                    1.75                   2.75
//      MEGAFLOPS                                     1200.00                2000.00
//   (zgemm3 MEGAFLOPS)                               1200.00                2000.00
//
// The first two for the outermost user operation (I/O WAIT TIME not when the
// files are in memory, INCORE 1), the third for a nested routine when LOGTIM
// has bit value 32. CPU figures first, then wall figures, each F23.2, so the
// rates end in columns 57 and 80 like the totals of the progress tables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "exec/calls/call_timer.hpp"
#include "exec/text/report_frame.hpp"

extern "C" {
// Adds OPS (the operations of one call, may be 0) to the total of routine ID
// (1..1736) and, on the parent for the routine on top of its stack, prints
// the rate lines. Returns 0, or 1 when a line could not be written and
// IERROR is set. Any thread may call it. An ID outside 1..1736 has no total:
// it is refused (nothing is added, nothing printed) and 0 is returned.
int64_t zyk__prt37_(const double* ops, const int64_t* id);
}

namespace zyk::report {

// The operations reported so far under routine ID (0 for an id outside
// 1..1736); any thread may read it while others report.
double operations_total(int64_t id);

// LOGTIM bit value that adds the rate line of a nested routine.
inline constexpr int64_t kNestedRateBit = 32;
// IPRDBG bit value that adds the benchmark cells to the outermost call.
inline constexpr int64_t kBenchmarkCellsBit = 2048;

// Millions of operations per second; 0 when SECONDS is not positive.
double megaflops(double ops, double seconds);

// The I/O wait inside the outermost call: the iowait totals now less those
// saved when level 1 was pushed (CPU = user + system).
struct IoWait {
  double cpu = 0.0, wall = 0.0;
};
IoWait outer_io_wait();

// The rates of one call from its timer reading T: X by CPU time (words 4 +
// 5), Y by wall time (word 6).
struct Rates {
  double cpu = 0.0, wall = 0.0;
};
Rates call_rates(double ops, const Tsub& t);

// The lines of the outermost call: I/O WAIT TIME when IO_LINE, then
// MEGAFLOPS.
void write_outer_call(RecordWriter& out, const Rates& r, const IoWait& w, bool io_line);

// The line of a nested routine named NAME (its first six characters).
void write_nested_rate(RecordWriter& out, std::string_view name, const Rates& r);

// The benchmark cells of the outermost call (IPRDBG bit value 2048): HTML
// table cells on unit LU and one record on standard output, written without
// status capture. CPU and WALL are the call's seconds, WAIT its wall I/O
// wait; MAXGPU, NEQBLK and the GPU routine totals come from the shared blocks.
struct CellFigures {
  double cpu = 0.0, wall = 0.0, wall_wait = 0.0;
  Rates rates;
};
void write_benchmark_cells(int64_t lu, const CellFigures& f);

// One cell: <TD ALIGN="RIGHT">TEXT</TD>.
std::string cell(std::string_view text);

}  // namespace zyk::report
