// The effects of setting integer parameters: unit conversions, dependent
// parameters kept in step, restart requests recorded in the update word (the
// resource controller acts on them), threads started or stopped at once, and
// dashboard pages marked changed.
#include <algorithm>

#include "dashboard/dashboard.hpp"
#include "exec/memory/pool.hpp"
#include "exec/text/text.hpp"
#include "exec/threads/progress.hpp"
#include "exec/threads/threads.hpp"
#include "gpu/placeholders.hpp"
#include "exec/text/format.hpp"
#include "run/dispatch_int.hpp"

namespace zyk::params {

bool numa_in_use() { return ipar(P::NUMAFL) != 0; }
bool dashboard_on() { return ipar(P::IWATCH) > 0; }
bool gpu_usable() { return (zykdat_[dat::GPU_USABLE] & 1) != 0; }
int64_t page_words() { return zykdat_[dat::PAGE_WORDS]; }
void mark_update(int64_t bits) { zykdat_[dat::UPDATE] |= bits; }

void dashboard_page(int64_t page, int64_t urgency) { zyk__htmlupdate_(&page, &urgency); }

int64_t round_up(int64_t v, int64_t m) {
  if (m <= 0) return v;
  int64_t inc = 0;
  zyk__roundup_(&v, &inc, &m, "");
  return v;
}

namespace {

constexpr int64_t kMinStack = 2097152;    // bytes: the smallest thread stack
constexpr int64_t kGpuBufUnit = 256;      // GPUBUF is kept a multiple of this
constexpr int64_t kAllAttributes = 1024;  // GPUPR bit: report every device attribute
constexpr int64_t kCallTrace = 4;         // LOGTIM bit: trace every routine entry and exit
constexpr int64_t kGpuThread = 3;         // thread kind of the GPU threads

bool no_files() { return ipar(P::NOOPEN) != 0; }

// Stores a parameter that running workers and I/O threads read (their reads
// are relaxed atomic loads): the store is atomic too.
void store_param(int k, int64_t v) { shared_word(ipar(k)).store(v, std::memory_order_relaxed); }
bool direct_io() { return ipar(P::IOTYPE) == 2; }

// A run without files takes any thread count and fits the NUMA figures; with
// no NUMA start (NPNODE 0) there is nothing to fit and no division by zero.
Outcome set_maxcpu(int64_t v) {
  if (v == ipar(P::MAXCPU)) return Outcome::Done;
  if (no_files()) {
    ipar(P::MAXCPU) = v;
    const int64_t per_node = ipar(P::NPNODE);
    if (per_node >= v) {
      ipar(P::MAXSMP) = v;
      ipar(P::NUMNOD) = 1;
    } else if (per_node > 0) {
      ipar(P::MAXSMP) = per_node;
      ipar(P::NUMNOD) = (v + per_node - 1) / per_node;
    } else {
      ipar(P::MAXSMP) = v;
    }
    return Outcome::Done;
  }
  mark_update(upd::MEMORY | upd::CPU);
  dashboard_page(1, 0);
  dashboard_page(7, 0);
  ipar(P::MAXCPU) = v;
  if (ipar(P::NUMNOD) > 0) ipar(P::NPNODE) = v / ipar(P::NUMNOD);
  return Outcome::Done;
}

// The pool shrinks by a region taken out of use, grows by a restart.
Outcome set_maxmd(int64_t v, int64_t* value) {
  v = round_up(v, ipar(P::MALIGN));
  if (no_files()) {
    zykdat_[dat::MAXMD_RUN] = std::max(zykdat_[dat::MAXMD_RUN], v);
  } else {
    if (v < ipar(P::MDUSED)) return Outcome::BadValue;
    if (ipar(P::MDWHEN) != 1) {
      const int64_t made = zykdat_[dat::MDSIZE];
      if (v <= made && zykdat_[dat::MMDFIRST] > 0) zyk__retmmd_();
      if (v < made) {
        const int64_t removed = made - v;
        zyk__getmmd_(&removed);
      } else if (v > made) {
        mark_update(upd::MEMORY);
        dashboard_page(7, 0);
      }
    }
  }
  ipar(P::MAXMD) = v;
  *value = v;
  return Outcome::Done;
}

Outcome set_malign(int64_t v) {
  if (direct_io() || numa_in_use()) v = round_up(v, page_words());
  if (v != ipar(P::MALIGN)) {
    mark_update(upd::MEMORY);
    ipar(P::MALIGN) = v;
  }
  return Outcome::Done;
}

Outcome set_lpage(int64_t v) {
  ipar(P::LPAGE) = v;
  zykdat_[dat::PAGE_WORDS] = zykdat_[dat::PAGE_WORDS2] = v / 8;
  ipar(P::MAXLMD) = std::max(ipar(P::MAXLMD), v);
  ipar(P::MALIGN) = std::max(ipar(P::MALIGN), v / 8);
  return Outcome::Done;
}

// A MAXGPU that the missing GPU software refuses changes nothing, MDHOW
// included: the pool must not be switched to pinned memory for GPUs that
// cannot run.
Outcome set_maxgpu(int64_t v) {
  const int64_t old = ipar(P::MAXGPU);
  if (v == old) return Outcome::Done;
  if (!no_files() && !gpu_usable()) return Outcome::BadValue;
  if (v == 0)
    ipar(P::MDHOW) = 1;
  else if (!numa_in_use())
    ipar(P::MDHOW) = 3;
  if (dashboard_on() && (v == 0 || old == 0)) {
    ipar(P::MAXGPU) = v;
    zyk__htmlmodgpu_();
  }
  ipar(P::MAXGPU) = v;
  if (no_files()) return Outcome::Done;
  mark_update(upd::MEMORY | upd::GPU);
  if (dashboard_on())
    for (int64_t page : {3, 4, 5}) dashboard_page(page, 0);
  return Outcome::Done;
}

Outcome set_gpupct(int64_t v) {
  ipar(P::GPUPCT) = v;
  if (!no_files()) {
    zyk__gpuend_();
    zyk__getgpu_();
    zyk__gpuini_();
  }
  return Outcome::Done;
}

// GPU threads started directly: stopped or started at once.
Outcome set_maxmic(int64_t v) {
  const int64_t count = ipar(P::MAXMIC);
  if (v == count) return Outcome::Done;
  if (no_files()) {
    ipar(P::MAXMIC) = v;
    return Outcome::Done;
  }
  const int64_t kind = kGpuThread;
  if (v < count) {
    zyk__kill_(&count, &kind);
    ipar(P::MAXMIC) = 0;
    if (v > 0) {
      ipar(P::MAXMIC) = v;
      zyk__gpuini_();
    }
  } else if (count == 0) {
    ipar(P::MAXMIC) = v;
    zyk__gpuini_();
  } else {
    const int64_t more = v - count;
    zyk__fork_(&more, &kind);
    ipar(P::MAXMIC) = v;
  }
  return Outcome::Done;
}

Outcome set_gpufl(int64_t v) {
  if (!gpu_usable()) return Outcome::BadValue;
  ipar(P::GPUFL) = v;
  if (v == 0) ipar(P::MAXGPU) = 0;
  return Outcome::Done;
}

Outcome set_gpupr(int64_t v) {
  ipar(P::GPUPR) = v;
  if ((v & kAllAttributes) != 0) {
    zyk__nvmlallon_();
    if (dashboard_on())
      for (int64_t page : {3, 4, 5}) dashboard_page(page, 1);
  }
  return Outcome::Done;
}

// Spinning workers need a processor each.
Outcome set_isync(int64_t v) {
  if (v != 0 && ipar(P::MAXCPU) > ipar(P::NCPUHW)) {
    const int64_t lu = ipar(P::LUPR);
    put_line(lu, " Cannot use Spin-Locks when there are more threads than processors");
    put_line(lu, " Number of processors (NCPUHW).....=" + fmt::I(ipar(P::NCPUHW), 5));
    put_line(lu, " Number of threads    (MAXCPU).....=" + fmt::I(ipar(P::MAXCPU), 5));
    return Outcome::BadValue;
  }
  store_param(P::ISYNC, v);
  return Outcome::Done;
}

// The I/O parameters: the I/O threads follow at the next restart.
Outcome set_io(int k, int64_t v) {
  if (k == P::NUMVOL) {
    dashboard_page(12, 0);
    dashboard_page(10, 0);
  }
  if (k == P::LSECTR && (direct_io() || numa_in_use())) v = round_up(v, page_words());
  if (v == ipar(k)) return Outcome::Done;
  ipar(k) = v;
  if ((k == P::NUMIOQ || k == P::NUMSTP) && no_files()) return Outcome::Done;
  if (zykdat_[dat::NQUEUES] > 0) mark_update(upd::IO);
  if (dashboard_on() && k != P::IOTYPE) dashboard_page(k == P::LSECTR ? 7 : 8, 0);
  return Outcome::Done;
}

}  // namespace

Outcome set_with_effects(int k, int64_t v, int64_t* value) {
  switch (k) {
    case P::MAXCPU: return set_maxcpu(v);
    case P::MAXMD: return set_maxmd(v, value);
    case P::MALIGN: return set_malign(v);
    case P::LPAGE: return set_lpage(v);
    case P::NOPAGE:
    case P::IPFN1: mark_update(upd::MEMORY); break;
    case P::MAXGPU: return set_maxgpu(v);
    case P::GPUPCT: return set_gpupct(v);
    case P::MAXMIC: return set_maxmic(v);
    case P::GPUFL: return set_gpufl(v);
    case P::GPUPR: return set_gpupr(v);
    case P::LENVRG: ipar(P::NEQBLO) = ipar(P::NEQBHI) = v; break;
    case P::ISYNC: return set_isync(v);
    case P::LSTACK: v = std::max(v, kMinStack); break;
    case P::GPUBUF:
      v -= v % kGpuBufUnit;
      *value = v;
      break;
    case P::INCORE:
    case P::IOKIDS:
    case P::IOTYPE:
    case P::NUMIOQ:
    case P::NUMSTP:
    case P::NUMVOL:
    case P::LSECTR: return set_io(k, v);
    case P::LOGTIM: zykdat_[dat::CALLTRACE] = (v & kCallTrace) != 0 ? 1 : 0; break;
    case P::NSREF:
    case P::NSMOVE:
    case P::MAXMOV:
      ipar(k) = v;
      dashboard_page(12, 0);
      return Outcome::Done;
    case P::MINDB:
    case P::MAXDB:
    case P::MTSIZE:
      ipar(k) = v;
      zyk__css_();
      return Outcome::Done;
    default: break;
  }
  store_param(k, v);
  return Outcome::Done;
}

}  // namespace zyk::params
