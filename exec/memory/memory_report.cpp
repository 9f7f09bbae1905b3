// The memory table: the regions of the pool in address order with the gaps
// between them, as text or as the HTML rows of the dashboard's memory page,
// then the device memory of each GPU.
#include "exec/memory/memory_report.hpp"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "exec/observers/dashboard_hooks.hpp"
#include "exec/text/html.hpp"
#include "exec/memory/mapping.hpp"
#include "exec/memory/pool.hpp"
#include "exec/memory/pool_util.hpp"
#include "exec/threads/sem.hpp"
#include "exec/observers/gpu_entries.hpp"
#include "exec/text/units.hpp"

namespace zyk {
namespace {

using ll = long long;
using ull = unsigned long long;

// Renders the region table ZYKREG and the GPU memory views, and looks up host addresses.
// write_memory_table prints a heading, then walks the records with a running word offset that
// exposes gaps, handing each record to write_region. write_gpu_memory_table adds the device rows.
// In HTML the two share one table element, which the first opens and the second closes, so they
// must run in that order. The C entry points go through write_table, which picks the dashboard
// page or standard output.
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

// The two %s take the words for MDWHEN and MDHOW. The column widths match the formats in
// write_region and the gap line, so a change here must be made there too.
constexpr char kTextHead[] =
    "\nZYK Memory is allocated %s by %s (units are bytes).\n"
    "REGION                 START       LENGTH   STATUS   THREAD    CONTENTS\n"
    "======   ===================   ==========   ======   =======   ================\n";

constexpr char kHtmlHeaderRows[] =
    "<tr class=th1>\n   <th class=center rowspan=3>Region</th>\n"
    "   <th class=center colspan=3>Starting Address</th>\n   <th class=center colspan=4>Length</th>\n"
    "   <th class=center rowspan=3>Status</th>\n   <th class=center rowspan=3>Thread</th>\n"
    "   <th class=center rowspan=3>Contents</th>\n</tr>\n"
    "<tr>\n   <th class=center colspan=2>Relative</th>\n   <th class=center>Absolute</th>\n"
    "   <th class=center rowspan=2>(Gbytes)</th>\n   <th class=center rowspan=2>(8-byte words)</th>\n"
    "   <th class=center rowspan=2>(bytes)</th>\n   <th class=center rowspan=2>%</th>\n</tr>\n"
    "<tr>\n   <th class=center>(8-byte words)</th>\n   <th class=center>(bytes)</th>\n"
    "   <th class=center>(bytes)</th>\n</tr>\n";

constexpr char kHtmlGap[] =
    "<tr>\n   <td class=center>Avail.</td>\n   <td class=right>%lld</td>\n   <td class=right>%lld</td>\n"
    "   <td class=right>%lld</td>\n   <td class=right>%.3f</td>\n   <td class=right>%lld</td>\n"
    "   <td class=right>%lld</td>\n   <td class=right>%.1f</td>\n"
    "   <td class=center colspan=3>Skipped</td>\n</tr>\n";
constexpr char kHtmlFree[] =
    "<tr>\n   <td class=center>%d</td>\n   <td class=right>%lld</td>\n   <td class=right>%lld</td>\n"
    "   <td class=right>%lld</td>\n   <td class=right>%.3f</td>\n   <td class=right>%lld</td>\n"
    "   <td class=right>%lld</td>\n   <td class=right>%.1f</td>\n"
    "   <td class=center colspan=3>Free</td>\n</tr>\n";
// The first four cells span all rows of the region, so each kHtmlExtra row supplies just the seven
// remaining columns: four for the length and one cell spanning three.
constexpr char kHtmlAlloc[] =
    "<tr>\n   <td class=center rowspan=%d>%d</td>\n   <td class=right  rowspan=%d>%lld</td>\n"
    "   <td class=right  rowspan=%d>%lld</td>\n   <td class=right  rowspan=%d>%lld</td>\n"
    "   <td class=right>%.3f</td>\n   <td class=right>%lld</td>\n   <td class=right>%lld</td>\n"
    "   <td class=right>%.1f</td>\n   <td class=center>%s</td>\n   <td class=center>%s</td>\n"
    "   <td class=center>%s</td>\n</tr>\n";
constexpr char kHtmlExtra[] =
    "<tr>\n   <td class=right>%.3f</td>\n   <td class=right>%lld</td>\n   <td class=right>%lld</td>\n"
    "   <td class=right>%.1f</td>\n   <td class=center colspan=3>%s</td>\n</tr>\n";
constexpr char kHtmlEmpty[] =
    "<tr>\n   <td class=center>%d</td>\n   <td colspan=7></td>\n"
    "   <td class=center colspan=3>Unused</td>\n</tr>\n";
constexpr char kHtmlRest[] =
    "<tr>\n   <td class=center>Avail.</td>\n   <td colspan=3 >Operating system</td>\n"
    "   <td class=right>%.3f</td>\n   <td class=right>%lld</td>\n   <td class=right>%lld</td>\n"
    "   <td class=right>%.1f</td>\n   <td colspan=3 class=left>Not Allocated</td>\n</tr>\n";

// Takes 8-byte words and divides by 2^30 bytes, so 134217728 words give 1.0.
double gbytes(int64_t words) { return double(words) * 8.0 / kGiB; }
// Share of installed memory, MDHW, which is in words: 25 of 200 gives 12.5. When MDHW is not
// positive the result is 0 instead of a division by zero.
double percent(int64_t words) {
  const int64_t hw = ipar(P::MDHW);
  return hw > 0 ? 100.0 * double(words) / double(hw) : 0.0;
}

// Leaves the table element open for the rows that follow. Without a positive MDHW the caption
// drops the usage figures, since their ratio would divide by it.
void html_heading(FILE* out, const char* when, const char* how) {
  std::fprintf(out, "\n<table class=border>\n");
  const int64_t hw = ipar(P::MDHW);
  if (hw < 1)
    std::fprintf(out, "\n<caption>\nZYK Memory Allocation\n</caption>\n");
  else
    std::fprintf(out,
                 "\n<caption>\n<span class=zyk>ZYK</span> Memory is allocated %s by %s. <span class=zyk>ZYK</span>"
                 " uses %.0f%% of %.0f Gbytes of installed memory.\n</caption>\n",
                 when, how, 100.0 * double(ipar(P::MAXMD)) / double(hw), gbytes(hw) + 0.5);
  std::fputs(kHtmlHeaderRows, out);
}

// The sign of lenreg holds the state: positive is free, zero is an empty record, negative is
// allocated with -lenreg words. HTML numbers regions from 1, text from 0.
void write_region(FILE* out, bool html, int64_t i, ll absolute) {
  const RegionRecord& r = ZYKREG[i];
  const int idx = int(html ? i + 1 : i);
  if (r.lenreg > 0) {
    if (html)
      std::fprintf(out, kHtmlFree, idx, ll(r.md1reg), ll(8 * r.md1reg), absolute, gbytes(r.lenreg), ll(r.lenreg),
                   ll(8 * r.lenreg), percent(r.lenreg));
    else
      std::fprintf(out, "%6d%22lld%13lld   Free\n", idx, absolute, ll(8 * r.lenreg));
    return;
  }
  // Empty records get a row in HTML only; the text table leaves them out, so its numbers can skip.
  if (r.lenreg == 0) {
    if (html) std::fprintf(out, kHtmlEmpty, idx);
    return;
  }
  char thread[16];
  zyk__nampro(r.nodreg, thread);
  // Undo the sign that marks an allocation: lenreg = -4096 is 4096 words, printed as 32768 bytes.
  const int64_t w = -r.lenreg;
  if (!html) {
    std::fprintf(out, "%6d%22lld%13lld   Alloc    %s   %s\n", idx, absolute, ll(8 * w), thread, r.namreg);
    return;
  }
  // Must count exactly the extra rows written below, under the same two conditions, or the
  // spanning cells no longer line up. With padreg = 512 and stride = 0 this is 2.
  const int rows = 1 + (r.stride != 0) + (r.padreg > 0);
  // Region names come from callers: escaped, so that no name makes markup.
  std::fprintf(out, kHtmlAlloc, rows, idx, rows, ll(r.md1reg), rows, ll(8 * r.md1reg), rows, absolute, gbytes(w),
               ll(w), ll(8 * w), percent(w), r.pinned ? "Pinned" : "Alloc.", thread,
               html_escape(std::string_view(r.namreg, strnlen(r.namreg, sizeof r.namreg))).c_str());
  if (r.padreg > 0)
    std::fprintf(out, kHtmlExtra, gbytes(r.padreg), ll(r.padreg), ll(8 * r.padreg), percent(r.padreg), "Padding");
  if (r.stride != 0)
    std::fprintf(out, kHtmlExtra, gbytes(r.stride), ll(r.stride), ll(8 * r.stride), percent(r.stride), "Stride");
}

}  // namespace

void write_memory_table(FILE* out, bool html) {
  const int64_t when = ipar(P::MDWHEN);
  const char* wname = mdwhen_name(when);
  const char* hname = mdhow_name(ipar(P::MDHOW));
  if (html)
    html_heading(out, wname, hname);
  else
    std::fprintf(out, kTextHead, wname, hname);
  const int64_t n = nreg();
  // The heading is already out by now, so an empty table still shows its title, and in HTML still
  // needs its closing tag.
  if (n <= 0) return;
  const ll base = ll(zykdat_[dat::MDADDR]);
  // With MDWHEN = 1 the records keep their table order, and neither gaps nor the remainder row are
  // written.
  const bool pool = when != 1;
  // The pool layouts list in address order; the table itself is not changed.
  std::vector<int64_t> order(static_cast<size_t>(n));
  // Sorts indexes, not records, so the numbers printed still match positions in ZYKREG. Records
  // with equal starts stay in table order.
  std::iota(order.begin(), order.end(), 0);
  if (pool)
    std::stable_sort(order.begin(), order.end(),
                     [](int64_t a, int64_t b) { return ZYKREG[a].md1reg < ZYKREG[b].md1reg; });
  // The offset where the next region should begin. Starting at the first listed record means no
  // gap is reported ahead of it.
  int64_t c = ZYKREG[order[0]].md1reg;
  for (int64_t i : order) {
    const RegionRecord& r = ZYKREG[i];
    if (pool && r.md1reg != c) {
      // If the previous region ended at offset 100 and this one starts at 164, the gap is 64
      // words, or 512 bytes.
      const int64_t gap = r.md1reg - c;
      if (html)
        std::fprintf(out, kHtmlGap, ll(c), ll(8 * c), base + 8 * ll(c), gbytes(gap), ll(gap), ll(8 * gap),
                     percent(gap));
      else
        std::fprintf(out, "Avail.%22lld%13lld   Skip\n", base + 8 * ll(c), ll(8 * gap));
      // Resynchronise, or the same gap would be carried into the comparison for the next region.
      c = r.md1reg;
    }
    write_region(out, html, i, base + 8 * ll(r.md1reg));
    // Step over the region and, if allocated, its padding: lenreg = -1000 with padreg = 24
    // advances by 1024. Without the padding, it would show up as a gap.
    c += r.lenreg < 0 ? r.padreg - r.lenreg : r.lenreg;
  }
  // c now lies past the last region and its padding. A negative rest, where the regions reach
  // beyond MDHW, suppresses the row.
  const int64_t rest = ipar(P::MDHW) - c;
  if (html && pool && rest >= 0)
    std::fprintf(out, kHtmlRest, gbytes(rest + 1), ll(rest + 1), ll(8 * (rest + 1)), percent(rest + 1));
}

void write_gpu_memory_table(FILE* out, bool html) {
  const char* when = (ipar(P::GPUFL) & 0x10) ? "as required" : "at beginning";
  if (html)
    std::fprintf(out, "<tr>\n   <th colspan=11>GPU Memory is allocated %s by cudaMalloc</th>\n</tr>\n", when);
  else
    std::fprintf(out,
                 "\nGPU Memory is allocated %s by cudaMalloc.\n"
                 "REGION                 START       LENGTH   STATUS   THREAD    CONTENTS\n"
                 "======   ===================   ==========   ======   =======   ================\n",
                 when);
  for (int g = 0; g < ipar(P::MAXGPU); ++g) {
    GpuMemoryView v{};
    // Skipping a GPU without a positive total also protects the percentages below, which divide by
    // v.total.
    if (!gpu_entries.gpu_memory_view(g, &v) || v.total <= 0) continue;
    // Bytes outside the pool are shown as driver memory: a total of 10000000000 with a pool of
    // 9000000000 leaves 1000000000, printed as 1.000, 125000000 words and 10.0%.
    const int64_t d = v.total - v.pool_bytes;
    if (html)
      std::fprintf(out,
                   "<tr>\n   <td rowspan=%d class=center>GPU %d</td>\n   <td colspan=3>Access by driver only</td>\n"
                   "   <td class=right>%.3f</td>\n   <td class=right>%lld</td>\n   <td class=right>%lld</td>\n"
                   "   <td class=right>%.1f</td>\n   <td colspan=3 class=left>GPU system memory</td>\n</tr>\n",
                   1 + v.nregions, g, double(d) * 1e-9, ll(d / 8), ll(d), 100.0 * double(d) / double(v.total));
    else
      std::fprintf(out, " GPU%d    Access by driver only%11lld   GPU system memory\n", g, ll(d));
    // At most 16 regions are listed per GPU, whatever count the view reports.
    for (int k = 0; k < v.nregions && k < 16; ++k) {
      const GpuDeviceRegion& r = v.regions[k];
      const char* status = r.in_use ? "Alloc." : "Free.";
      if (html)
        std::fprintf(out,
                     "<tr>\n   <td class=right colspan=3>%llu</td>\n   <td class=right>%.3f</td>\n"
                     "   <td class=right>%llu</td>\n   <td class=right>%llu</td>\n   <td class=right>%.1f</td>\n"
                     "   <td class=center>%s</td>\n   <td class=center>GPU %d</td>\n   <td class=center>%s</td>\n</tr>\n",
                     ull(r.address), double(r.bytes) * 1e-9, ull(r.bytes / 8), ull(r.bytes),
                     100.0 * double(r.bytes) / double(v.total), status, g,
                     html_escape(std::string_view(r.label, strnlen(r.label, sizeof r.label))).c_str());
      else
        std::fprintf(out, "%6d%22llu%13llu   %s     GPU%d     %s\n", k + 1, ull(r.address), ull(r.bytes), status, g,
                     r.label);
    }
  }
  // Runs even when no GPU was listed, because the table was opened by html_heading.
  if (html) std::fprintf(out, "</table>\n");
}

namespace {

// HTML rows go to the dashboard page being written, text to standard output.
void write_table(void (*writer)(FILE*, bool), bool html) {
  if (html) {
    // With no dashboard page being written, the HTML request is dropped silently.
    if (FILE* page = dashboard_hooks.memory_page_file()) writer(page, true);
    return;
  }
  // The table goes straight to stdout, so text already sent through kOut is flushed first to keep
  // the output in order.
  unit_flush(kOut);
  writer(stdout, false);
  std::fflush(stdout);
}

}  // namespace
}  // namespace zyk

using namespace zyk;

extern "C" {

// zyk__retreg calls this with mode 0 for its trace listing, after it has released its RegionLock.
void zyk__memreg_(const int64_t* mode) { write_table(write_memory_table, *mode == 1); }

void zyk__gpureg_(const int64_t* mode) { write_table(write_gpu_memory_table, *mode == 1); }

// Scans in table order, and free regions match as well as allocated ones. Only the start address
// decides the match; LENGTH affects just the printed range, which can pass 100%.
int64_t zyk__checkAddress(uint64_t address, int64_t length) {
  const uint64_t base = uint64_t(zykdat_[dat::MDADDR]);
  for (int64_t i = 0; i < nreg(); ++i) {
    const RegionRecord& r = ZYKREG[i];
    const uint64_t s = base + 8 * uint64_t(r.md1reg), e = base + 8 * uint64_t(r.md2reg);
    if (address < s || address > e) continue;
    // The | 1 keeps the divisor from being zero for a one-word region. For 101 words the span is
    // 800 | 1 = 801, so 200 bytes starting 400 bytes in print as 49.94% to 74.91%.
    const double span = double((8 * (r.md2reg - r.md1reg)) | 1);
    // The message numbers the region from 1, as the HTML table does, while the return value is the
    // index from 0.
    unit_printf(kOut, "Host address range is from %6.2f%% to %6.2f%% in region %d which contains %s\n",
                100.0 * double(address - s) / span, 100.0 * (double(address - s) + double(length)) / span,
                int(i + 1), r.namreg);
    return i;
  }
  unit_printf(kOut, "\nzyk__checkAddress: Host address %llu not found\n", ull(address));
  return -1;
}

}  // extern "C"
