// Zeroing and touching the pages of a pool mapping, split over the CPU worker
// threads so that each page is first written by a thread of the NUMA node
// that holds it.
#include <algorithm>
#include <cstring>

#include "exec/threads/dispatch.hpp"
#include "exec/memory/mapping.hpp"
#include "exec/memory/pool_util.hpp"
#include "exec/calls/stack.hpp"
#include "exec/threads/threads.hpp"
#include "exec/text/units.hpp"
#include "zyknamc.hpp"

namespace zyk {
namespace {

using ll = long long;
using ull = unsigned long long;

int64_t ceil_div(int64_t a, int64_t b) { return (a + b - 1) / b; }

// The plan of the zyk__ptouch_ in progress, read by every task.
TouchPlan g_plan;
// Progress of the parent's part: the next multiple of 10 percent to print.
int64_t g_next_percent = 10;

// Writes pages FIRST .. LAST, never a byte outside lo .. hi - 1.
void prepare_pages(const TouchPlan& p, int64_t first, int64_t last) {
  const uintptr_t lpage = uintptr_t(p.lpage);
  const uintptr_t lo = std::max(uintptr_t(first) * lpage, p.lo);
  const uintptr_t hi = std::min(uintptr_t(last + 1) * lpage, p.hi);
  if (lo >= hi) return;
  if (p.zero) {
    std::memset(reinterpret_cast<void*>(lo), 0, hi - lo);
    return;
  }
  for (int64_t q = first; q <= last; ++q) {
    const uintptr_t b = std::max(uintptr_t(q) * lpage, p.lo);
    if (b < hi) *reinterpret_cast<volatile char*>(b) = 0;
  }
}

void report_progress(const TouchPlan& p, int64_t last_done) {
  const double pct = p.pct * double(last_done - p.page1);
  if (pct < double(g_next_percent)) return;
  const int64_t step = int64_t(pct / 10) * 10;
  unit_printf(kOut, " %d%%", int(step));
  if (unit_flush(kOut) != 0) unit_printf(kOut, "zyk__ptouch: %d = fflush(stdout)\n", EOF);
  g_next_percent = step + 10;
}

void print_heading(const TouchPlan& p, int64_t stride) {
  unit_printf(kOut, (ipar(P::MDINIT) & 2) ? "\n Touching %lld %lld byte pages of memory\n"
                                          : "\n Zeroing %lld %lld byte pages of memory\n",
              ll(p.npages), ll(p.lpage));
  if (!(ipar(P::NUMAPR) & 0x10)) return;
  unit_printf(kOut,
              " Starting address.......=%llu\n Starting page..........=%llu\n"
              " Number of pages........=%llu\n Pages per node.........=%llu\n"
              " Page size.......(bytes)=%lld\n Calling thread number..=%lld\n"
              " ZYK Parameter MDINIT...=%lld\n",
              ull(p.lo), ull(p.page1), ull(p.npages), ull(p.pages_per_node), ll(p.lpage),
              ll(zyk__mynode_()), ll(ipar(P::MDINIT)));
  if (stride > 0)
    unit_printf(kOut, " Number of threads......=%llu\n Number of nodes........=%llu\n Threads per node.......=%llu\n",
                ull(p.ntasks), ull(p.numnod), ull(p.cpus_per_node));
}

}  // namespace

TouchPlan plan_touch(uintptr_t addr, int64_t bytes, int64_t stride, bool one_task) {
  TouchPlan p;
  p.lpage = std::max<int64_t>(ipar(P::LPAGE), 1);
  p.lo = addr;
  p.hi = addr + uintptr_t(std::max<int64_t>(bytes, 0));
  p.zero = (ipar(P::MDINIT) & 1) != 0;
  // Every page that holds a byte of the range.
  p.page1 = int64_t(addr / uintptr_t(p.lpage));
  p.page2 = bytes > 0 ? int64_t((p.hi - 1) / uintptr_t(p.lpage)) : p.page1;
  const int64_t n = p.page2 - p.page1 + 1;
  p.npages = n;
  p.pct = 100.0 / double(n);
  const int64_t maxcpu = std::max<int64_t>(ipar(P::MAXCPU), 1);
  const int64_t npnode = std::max<int64_t>(ipar(P::NPNODE), 1);
  const int64_t numnod = std::max<int64_t>(ipar(P::NUMNOD), 1);
  if (!one_task && stride > 0) {
    // Stripes of stride bytes go to the nodes in turn; the threads of node k
    // (k NPNODE .. k NPNODE + cpus_per_node - 1) share its stripe.
    const int64_t ppn = ceil_div(stride, p.lpage);
    const int64_t cpn = std::min(npnode, ppn);
    // Each node needs its threads among the tasks, else one task does all.
    if ((numnod - 1) * npnode + cpn <= maxcpu) {
      p.pages_per_node = ppn;
      p.cpus_per_node = cpn;
      p.pages_per_cpu = ceil_div(ppn, cpn);
      p.pages_per_round = ppn * numnod;
      p.nrounds = ceil_div(n, p.pages_per_round);
      p.npnode = npnode;
      p.numnod = numnod;
      p.ntasks = maxcpu;
      return p;
    }
  }
  p.pages_per_node = p.pages_per_cpu = p.pages_per_round = n;
  p.nrounds = 1;
  p.cpus_per_node = 1;
  p.npnode = p.numnod = p.ntasks = 1;
  return p;
}

bool touch_pages(const TouchPlan& p, int64_t c, int64_t r, int64_t* first, int64_t* last) {
  if (c < 0 || c >= p.ntasks || r < 0 || r >= p.nrounds) return false;
  const int64_t k = c / p.npnode, j = c % p.npnode;
  // Threads beyond the nodes, or beyond the node's share, stay idle.
  if (k >= p.numnod || j + 1 > p.cpus_per_node) return false;
  const int64_t stripe = p.page1 + k * p.pages_per_node + r * p.pages_per_round;
  *first = stripe + j * p.pages_per_cpu;
  *last = std::min({*first + p.pages_per_cpu - 1, stripe + p.pages_per_node - 1, p.page2});
  return *first <= *last;
}

}  // namespace zyk

using namespace zyk;

extern "C" {

void zyk__ptouch2(const int64_t* slot) {
  const TouchPlan& p = g_plan;
  const int64_t c = *slot;
  for (int64_t r = 0; r < p.nrounds; ++r) {
    int64_t first = 0, last = 0;
    if (!touch_pages(p, c, r, &first, &last)) break;
    prepare_pages(p, first, last);
    if (c == 0) report_progress(p, last);
  }
  if (c == 0) {
    unit_printf(kOut, " 100%%\n");
    unit_flush(kOut);
  }
}

void zyk__ptouch_(void* addr, int64_t bytes, int64_t stride) {
  InternalCall call(rid::ptouch);
  // One thread does everything for a worker's own mapping and while tasks run.
  const bool one = stride <= 0 || zyk__mynode_() != 0 || zykdat_[dat::CPTASKS] > 0;
  g_plan = plan_touch(reinterpret_cast<uintptr_t>(addr), bytes, stride, one);
  g_next_percent = 10;
  print_heading(g_plan, stride);
  static int64_t slots[256];
  const int64_t nargs = 1;
  int64_t posted = 0;
  for (int64_t t = 2; t <= g_plan.ntasks && t <= 256 && (t - 1) * g_plan.pages_per_cpu + 1 <= g_plan.npages; ++t) {
    slots[t - 1] = t - 1;
    zyk__par_(&t, &nargs, reinterpret_cast<zyk_task_t>(&zyk__ptouch2), &slots[t - 1]);
    ++posted;
  }
  if (posted) zyk__run_();
  slots[0] = 0;
  zyk__ptouch2(&slots[0]);
  if (posted) zyk__sync_();
}

}  // extern "C"
