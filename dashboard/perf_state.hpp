// The Performance page's state in the dashboard record: the operation and
// time tables fed by the routine, function and thread hooks, the run times of
// the timed user routine, and the block-state picture with the problem it
// describes.
//
// Threads: the routine and function hooks and the page run on the parent.
// The thread hooks also run on CPU workers (column 1, under sem_calls) and on
// the GPU threads (each owns its column); every cell is atomic so that the
// page may read a figure a moment old but never a torn one. Picture cells are
// stored atomically for the same reason; the array itself is set up and
// released only on the parent, between the steps that write it.
#pragma once

#include <atomic>
#include <cstdint>

namespace zyk {

namespace perf {
inline constexpr int ROWS = 10, COLUMNS = 18;
// Rows: the running (or last) function, the totals of functions 1-7, the
// total of all but assembly, and in the seconds table the section starts.
inline constexpr int LAST = 0, TOTAL = 8, STARTS = 9;
// Function numbers the drivers pass.
inline constexpr int NONE = 0, ASM = 1, MM = 2, TR = 3, DF = 4, TM = 5, PMM = 6, PDF = 7;
inline constexpr int FIRST_FUNCTION = ASM, LAST_FUNCTION = PDF;
// Columns: all devices, the CPU threads, GPU 1 at GPU1 ... GPU 16.
inline constexpr int ALL = 0, CPU = 1, GPU1 = 2;
inline constexpr int MAX_THREAD = 16;  // thread numbers 0 (CPU) .. 16 (GPU 16)
}  // namespace perf

// A table of reals read while other threads add to it.
using PerfTable = std::atomic<double>[perf::ROWS][perf::COLUMNS];

// Cell states of the block-state picture.
namespace cell {
inline constexpr int64_t UNDEF_A = 0, UNDEF_B = 1, UNDEF_C = 2, ASSEMBLED_A = 3, ASSEMBLED_B = 4,
                         FACTORED_L = 5, FACTORED_U = 6, REDUCED = 7, SOLVED = 8, MULTIPLIED = 9,
                         ACCESS_A = 10, ACCESS_B = 11, ACCESS_L = 12, ACCESS_U = 13, ACCESS_R = 14,
                         ACCESS_X = 15, COMPUTE_M = 16, COMPUTE_T = 17, COMPUTE_D = 18, SYMMETRIC = 19,
                         SKIPPED = 20, EQUAL = 22, NOTUSED = 23;
}  // namespace cell

// Picture kinds.
namespace picture {
inline constexpr int32_t ASSEMBLY = 0, FACTOR = 1, FORWARD = 2, BACK = 3, MATVEC = 4, VECVEC = 5;
inline constexpr int32_t MAX_ROWS = 100, MAX_COLUMNS = 100;
}  // namespace picture

struct PerfRecord {
  PerfTable flops, seconds, rate;
  int32_t currentFunction, previousFunction;
  double routineWork;
  double dashStart, dashEnd, routineStart, ioAtStart, dashAtStart, routineEnd, ioAtEnd, dashAtEnd,
      estimatedEnd, functionStart, lastPerfWrite;
  int32_t showLastRow;
  const char* noteSave;
};

struct PictureRecord {
  std::atomic<int32_t> kind;
  int32_t on;
  int64_t cells;
  // Two planes of `cells` words: the state of each cell, then the first
  // column (0-based) of the part the cell belongs to, row by row.
  int64_t* array;
  int32_t rows;
  int32_t partColumns[3];
  int32_t columns;  // row stride, separators included
  int32_t usesMultiply, usesSolve, usesDiagonal, usesTriangleMultiply, usesProfileMultiply,
      usesProfileFactor;
  int64_t problemM, problemN, problemK;
  int32_t storageFormat, dataType, symmetry;
  int32_t rhsShown, transposed;
  int64_t blockSize[3];
  int32_t solveOption;
};

// Clears the tables, times and picture (the picture array is returned).
void reset_performance_state();

}  // namespace zyk
