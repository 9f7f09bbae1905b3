// The block-state picture's cell array, shared by its set-up, step hooks
// and table writer.
#pragma once

#include <atomic>
#include <cstdint>

#include "dashboard/state.hpp"

namespace zyk::pic {

inline PictureRecord& record() { return zykrpt_.pic; }

// The cell (ROW, COL), both 1-based, is inside the picture.
inline bool inside(int64_t row, int64_t col) {
  const PictureRecord& p = record();
  return p.array != nullptr && row >= 1 && row <= p.rows && col >= 1 && col <= p.columns;
}
inline int64_t index(int64_t row, int64_t col) { return (row - 1) * record().columns + (col - 1); }

// Cells are read by the page while a step hook may write them.
inline int64_t state(int64_t row, int64_t col) {
  return std::atomic_ref<int64_t>(record().array[index(row, col)]).load(std::memory_order_relaxed);
}
inline int64_t part_start(int64_t row, int64_t col) {
  const PictureRecord& p = record();
  return std::atomic_ref<int64_t>(p.array[p.cells + index(row, col)]).load(std::memory_order_relaxed);
}
// Sets the state of a cell inside the picture; a cell outside is ignored.
inline void set_state(int64_t row, int64_t col, int64_t s) {
  if (inside(row, col))
    std::atomic_ref<int64_t>(record().array[index(row, col)]).store(s, std::memory_order_relaxed);
}
// Sets state and part start (0-based first column of the cell's part).
inline void set_cell(int64_t row, int64_t col, int64_t s, int64_t start) {
  if (!inside(row, col)) return;
  PictureRecord& p = record();
  std::atomic_ref<int64_t>(p.array[index(row, col)]).store(s, std::memory_order_relaxed);
  std::atomic_ref<int64_t>(p.array[p.cells + index(row, col)]).store(start, std::memory_order_relaxed);
}

// Asks for a rewrite of the Performance page.
void request(int64_t urgency);

}  // namespace zyk::pic
