// The benchmark cells of the outermost call (IPRDBG bit value 2048): the
// call's times and rates as HTML table cells on the print unit, ready to be
// pasted into a results table, and one comma-separated record on standard
// output.
//
// Without GPUs:  CPU time, wall time, I/O wait, CPU rate, wall rate, wall/CPU
// With GPUs:     wall time, I/O wait, GPU wait per GPU, wall rate, the rates
//                of the GPU multiply and triangular solve
//
// The cells are debug output: their writes do not count toward the status
// of the report.
#include <cstddef>
#include <string>

#include "exec/text/format.hpp"
#include "exec/text/number_text.hpp"
#include "exec/calls/opcount.hpp"
#include "exec/text/units.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk::report {
namespace {

// The number texts are made in a buffer of this many characters; a longer
// text fills it with asterisks.
constexpr size_t kTextBuffer = 32;

std::string seconds_text(double s) {
  char buf[kTextBuffer];
  int64_t len = 0;
  zyk__dhms_(&s, buf, &len, sizeof buf);
  return {buf, size_t(len)};
}

std::string thousands_text(double v) {
  char buf[kTextBuffer];
  int64_t len = 0;
  zyk__c1000_(&v, buf, &len, sizeof buf);
  return {buf, size_t(len)};
}

std::string one_decimal_text(double v) {
  char buf[kTextBuffer];
  int64_t len = 0;
  const int64_t ndec = 1;
  zyk__ljust_(&v, &ndec, buf, &len, sizeof buf);
  return {buf, size_t(len)};
}

void put_cell(int64_t lu, const std::string& text) { unit_write(lu, cell(text) + "\n"); }

// The rate of GPU routine ID over the run, when the parent called it.
void put_gpu_rate(int64_t lu, int id) {
  if (zykdat_[dat::CALLS_PARENT + id] <= 0) return;
  put_cell(lu, thousands_text(megaflops(operations_total(id), zykdr8_[dr8::TIME_WALL + id])));
}

}  // namespace

std::string cell(std::string_view text) { return "<TD ALIGN=\"RIGHT\">" + std::string(text) + "</TD>"; }

void write_benchmark_cells(int64_t lu, const CellFigures& f) {
  const int64_t maxgpu = ipar(P::MAXGPU);
  const bool gpus = maxgpu > 0;
  // With GPUs the CPU clock says little about the call.
  if (!gpus) put_cell(lu, seconds_text(f.cpu));
  put_cell(lu, seconds_text(f.wall));
  put_cell(lu, seconds_text(f.wall_wait));
  if (gpus) put_cell(lu, seconds_text(zykdr8_[dr8::TIME_WALL + rid::GPUSYN] / double(maxgpu)));

  unit_write(kUnitStdout, "NEQBLK=," + fmt::I(ipar(P::NEQBLK), 3) + ", CPU=," +
                              fmt::F(f.rates.cpu, 10, 2) + ", WALL=," + fmt::F(f.rates.wall, 10, 2) + "\n");

  if (!gpus) put_cell(lu, thousands_text(f.rates.cpu));
  put_cell(lu, thousands_text(f.rates.wall));
  if (gpus) {
    put_gpu_rate(lu, rid::gpuMM);
    put_gpu_rate(lu, rid::gpuTR);
  } else {
    // The parallel scaling of the call; a rate of 0 (a call below the clock
    // resolution) gives no ratio.
    put_cell(lu, one_decimal_text(f.rates.cpu > 0 ? f.rates.wall / f.rates.cpu : 0.0));
  }
}

}  // namespace zyk::report
