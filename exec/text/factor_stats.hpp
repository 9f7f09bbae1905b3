// Statistics and rates after a factorization or a step of a driver.
//
//      Number of pivoted equations...=      12
//
//                            Minimum                Maximum    Minimum/Maximum
//             ======================  ===================== ==================
//   Diagonals  0.100000000000000E+01  0.400000000000000E+01  0.250000000000000
//   Pivots     0.500000000000000E+00  0.400000000000000E+01  0.125000000000000
//   Product                           0.160000000000000E+02
//
//   Number of matrix terms.............=          1000.
//   Number of zeros before factoring...=           259., ( 25) percent
//   Number of zeros after  factoring...=           100., ( 10) percent
//
//      Megaflops-------------------->     1200.        1100.     2400.        2200.
//      Parallel Scaling------------------------------------>      2.00         2.00
//
// The rate lines follow a progress line and use the times it read, so their
// fields fall under its DELTA and TOTAL columns (CPU, then wall); with GPUs
// only the wall rates are printed.
#pragma once

#include <cstdint>

#include "exec/calls/call_timer.hpp"
#include "exec/text/report_frame.hpp"

extern "C" {
int64_t zyk__prt63_();  // NPIVOT
int64_t zyk__prt64_();  // DIAMIN, DIAMAX, PIVMIN, PIVMAX
int64_t zyk__prt65_();  // ATERMS, AZEROS, FZEROS
// Rates of the last step (STEPOPS operations) and of the operation so far
// (TOTOPS), from TSUB as the last progress line left it.
int64_t zyk__prt66_(const double* stepops, const double* totops);
}

namespace zyk::report {

// The rate lines from the reading T; GPUS prints the wall rates only.
void write_rates(RecordWriter& out, double stepops, double totops, const Tsub& t, bool gpus);

// trunc(100 * PART / WHOLE), 0 when WHOLE is not positive.
int64_t percent(double part, double whole);

}  // namespace zyk::report
