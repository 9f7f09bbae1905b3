// What the four GPU pages share: the facts of every GPU slot in use, read
// from the GPU layer's records, and the group tables of four slots with
// their label cells.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/nvml.hpp"

namespace zyk::gpupage {

// What the CUDA run time and discovery know of one device.
struct DeviceFacts {
  std::string name;  // cut at its field, not yet escaped
  uint64_t global_memory = 0;
  int32_t warp = 0, clock_khz = 0, memory_clock_khz = 0, major = 0, minor = 0, sms = 0;
  int32_t compute_mode = 0, tcc = 0, bus_width = 0, multi_board = 0;
  int32_t pci_bus = 0, pci_device = 0, pci_domain = 0, ecc = 0;
  int32_t flops_per_sm = 0, flops = 0;  // FP64 per SM per clock; per clock
};

// One GPU slot in use.
struct Slot {
  int slot = 0;
  int64_t device = 0;                 // CUDA device number
  int64_t nvml = -1;                  // NVML index, -1 none
  const NvmlDevice* rec = nullptr;    // its NVML record; null without an index
  DeviceFacts facts;
  int64_t thread_id = 0;              // 0 or less: not started
  int64_t cpu_first = 0, cpu_last = 0;  // the thread's CPU set; first 0: none
};

// The slots 0 .. MAXGPU - 1 (at most 16).
std::vector<Slot> slots_in_use();

// Refreshes the NVML record of every slot that has one with READ (one of
// zyk__nvmlStatic, zyk__nvmlChange, zyk__nvmlDynamic), asking only for the
// attributes some device reported before.
void refresh(const std::vector<Slot>& slots, void (*read)(int32_t, int32_t, int32_t));

// True when some device reported attribute ANY (a presence index).
inline bool reported(int any) { return nvmlANY[any] != 0; }

// A cell of a GPU column: TEXT is HTML; a heading cell when CLS is set.
struct Cell {
  std::string text;
  const char* cls = nullptr;
};
using CellFn = std::function<Cell(const Slot&)>;

// A sub-row of a group: its label spans SPAN rows (0: the label above
// covers this row too).
struct SubRow {
  std::string label;
  CellFn cell;
  int span = 1;
};

// printf into a string.
std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "N/A", the cell of a value not reported.
Cell na();

// A cell from the slot's NVML record: "N/A" without a record or when
// PRESENT(record) is false, else TEXT(record).
CellFn nv(std::function<bool(const NvmlDevice&)> present, std::function<std::string(const NvmlDevice&)> text);

// A text of a fixed field of NVML or the run time, read only within the
// field and escaped.
template <size_t N>
std::string field_text(const char (&s)[N]) {
  return std::string(s, strnlen(s, N));
}
std::string escaped(std::string_view text);

// One table of a group of slots.
class GpuTable {
 public:
  GpuTable(FILE* f, std::span<const Slot> group) : f_(f), group_(group) {}
  // A row with its label two columns wide.
  void row(std::string_view label, const CellFn& cell);
  // A group label as high as ROWS, each row with its sub-label; nothing
  // when ROWS is empty.
  void group(std::string_view label, const std::vector<SubRow>& rows);
  // The first rows of pages 3 to 5: the CUDA and NVML numbers of the slots.
  void numbers();

 private:
  void cells(const CellFn& cell);
  FILE* f_;
  std::span<const Slot> group_;
};

// The division "gpus" of the page in F: "No GPU's used" without slots, else
// one table per group of four slots, captioned CAPTION " for GPUs %d to
// %d", with the rows BODY writes.
void write_tables(FILE* f, const std::vector<Slot>& slots, const char* caption,
                  const std::function<void(GpuTable&)>& body);

}  // namespace zyk::gpupage
