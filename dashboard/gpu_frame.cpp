// The frame of the GPU pages: the slots in use with the facts the GPU layer
// keeps for their devices, and the group tables of four slots.
#include "dashboard/gpu_frame.hpp"

#include <algorithm>
#include <cstdarg>

#include "dashboard/frame.hpp"
#include "exec/threads/progress.hpp"
#include "gpu/devices.hpp"
#include "zykdef.hpp"
#include "zykgpu.hpp"

namespace zyk::gpupage {
namespace {

// Collects one Slot per GPU in use and prints the slots as HTML tables with one column per slot.
// slots_in_use fills the vector, refresh can then have the NVML records read again, and
// write_tables cuts the vector into spans of four and hands each to the page's callback as a
// GpuTable. Each row runs its CellFn once per slot. A Slot copies the device facts but only points
// at its NVML record, so a cell shows what the record holds when the row is written.
constexpr size_t kGroup = 4;  // slots to a table

DeviceFacts facts_of(int64_t d) {
  DeviceFacts f;
  // A device number out of range leaves the defaults, an empty name and zeros, and so does a build
  // without CUDA.
  if (d < 0 || d >= gpu::kMaxGpus) return f;
#if ZYK_HAVE_CUDA
  const cudaDeviceProp& p = gpu::deviceProps[d];
  f.name = field_text(p.name);
  f.global_memory = p.totalGlobalMem;
  f.warp = p.warpSize;
  f.major = p.major;
  f.minor = p.minor;
  f.sms = p.multiProcessorCount;
  f.tcc = p.tccDriver;
  f.bus_width = p.memoryBusWidth;
  f.multi_board = p.isMultiGpuBoard;
  f.pci_bus = p.pciBusID;
  f.pci_device = p.pciDeviceID;
  f.pci_domain = p.pciDomainID;
  f.ecc = p.ECCEnabled;
  // The clocks and the compute mode are no longer in the property record.
  f.clock_khz = gpu::deviceAttrs[d].clock_khz;
  f.memory_clock_khz = gpu::deviceAttrs[d].memory_clock_khz;
  f.compute_mode = gpu::deviceAttrs[d].compute_mode;
  f.flops_per_sm = gpu::zykProps[d].flops_per_sm;
  f.flops = gpu::zykProps[d].flops;
#endif
  return f;
}

}  // namespace

std::vector<Slot> slots_in_use() {
  std::vector<Slot> slots;
  // A negative MAXGPU becomes 0 and yields an empty vector; the upper bound keeps g within the GPU
  // layer's slots.
  const int64_t n = std::clamp<int64_t>(ipar(P::MAXGPU), 0, gpu::kMaxGpus);
  for (int g = 0; g < n; ++g) {
    Slot s;
    s.slot = g;
    s.device = gpu::gpudev(g);
    s.nvml = nvml_index(s.device);
    // An index outside the records is no index: its record is never touched.
    if (s.nvml < 0 || s.nvml >= kNvmlDevices) s.nvml = -1;
    s.rec = s.nvml >= 0 ? &nvmlDevices[s.nvml] : nullptr;
    s.facts = facts_of(s.device);
    s.thread_id = load_relaxed(gpu::gptid(g));
    s.cpu_first = gpu::gpucpu(g, 0);
    s.cpu_last = gpu::gpucpu(g, 1);
    slots.push_back(std::move(s));
  }
  return slots;
}

// Slots without an NVML index are skipped, and two slots with the same index have their record
// read twice.
void refresh(const std::vector<Slot>& slots, void (*read)(int32_t, int32_t, int32_t)) {
  for (const Slot& s : slots)
    if (s.nvml >= 0) read(int32_t(s.nvml), 0, 0);
}

std::string fmt(const char* format, ...) {
  // Longer output is cut to 255 characters plus the terminator, so this suits short cells, not
  // free text.
  char text[256];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  return text;
}

Cell na() { return {"N/A"}; }

CellFn nv(std::function<bool(const NvmlDevice&)> present, std::function<std::string(const NvmlDevice&)> text) {
  return [present = std::move(present), text = std::move(text)](const Slot& s) {
    // The order matters: TEXT runs only after the record exists and PRESENT has accepted it, so it
    // need not test either again.
    if (s.rec == nullptr || !present(*s.rec)) return na();
    return Cell{text(*s.rec)};
  };
}

std::string escaped(std::string_view text) { return html_escape(text); }

// Closes the row that row() or group() opened. Cell text goes out unchanged, so device names must
// pass through escaped() first.
void GpuTable::cells(const CellFn& cell) {
  for (const Slot& s : group_) {
    const Cell c = cell(s);
    if (c.cls != nullptr)
      std::fprintf(f_, "   <th class=%s>%s</th>\n", c.cls, c.text.c_str());
    else
      std::fprintf(f_, "   <td>%s</td>\n", c.text.c_str());
  }
  std::fputs("</tr>\n", f_);
}

void GpuTable::row(std::string_view label, const CellFn& cell) {
  std::fprintf(f_, "<tr>\n   <th class=gpu colspan=2>%.*s</th>\n", int(label.size()), label.data());
  cells(cell);
}

void GpuTable::group(std::string_view label, const std::vector<SubRow>& rows) {
  if (rows.empty()) return;
  for (size_t i = 0; i < rows.size(); ++i) {
    std::fputs("<tr>\n", f_);
    if (i == 0)
      std::fprintf(f_, "   <th class=gpu rowspan=%zu>%.*s</th>\n", rows.size(), int(label.size()), label.data());
    const SubRow& r = rows[i];
    // The spans of a group must add up to its number of rows. Spans 2, 0, 1 give a label two rows
    // high, no label, then a label of one row.
    if (r.span > 1)
      std::fprintf(f_, "   <th class=gpu rowspan=%d>%s</th>\n", r.span, r.label.c_str());
    else if (r.span == 1)
      std::fprintf(f_, "   <th class=gpu>%s</th>\n", r.label.c_str());
    cells(r.cell);
  }
}

void GpuTable::numbers() {
  group("GPU<br>Number",
        {{"RTL", [](const Slot& s) { return Cell{fmt("%lld", static_cast<long long>(s.device)), "gpucenter"}; }},
         {"NVML", [](const Slot& s) {
            return s.nvml < 0 ? Cell{"N/A", "gpucenter"}
                              : Cell{fmt("%lld", static_cast<long long>(s.nvml)), "gpucenter"};
          }}});
}

void write_tables(FILE* f, const std::vector<Slot>& slots, const char* caption,
                  const std::function<void(GpuTable&)>& body) {
  std::fputs("\n<div id=\"gpus\">\n", f);
  if (slots.empty()) {
    std::fputs("<h2>No GPU's used</h2>\n", f);
  } else {
    // Six slots give first = 0, n = 4, captioned "0 to 3", then first = 4, n = 2, captioned "4 to
    // 5".
    for (size_t first = 0; first < slots.size(); first += kGroup) {
      const size_t n = std::min(kGroup, slots.size() - first);
      std::fprintf(f, "<table class=border>\n<caption>%s for GPUs %zu to %zu</caption>\n", caption, first,
                   first + n - 1);
      // The table views the caller's vector and lives for one pass, so BODY must not keep a
      // reference to it.
      GpuTable t(f, std::span<const Slot>(slots).subspan(first, n));
      body(t);
      std::fputs("</table>\n", f);
    }
  }
  std::fputs("</div>\n", f);
}

}  // namespace zyk::gpupage
