// The integer names without a table word of their own: conversions of the
// pool size, all print levels at once, the return to the start-up values,
// facts of the calling thread and the pool, and small reports.
#include <climits>

#include "exec/host/numa.hpp"
#include "exec/memory/pool.hpp"
#include "exec/threads/progress.hpp"
#include "exec/threads/threads.hpp"
#include "exec/update.hpp"
#include "gpu/placeholders.hpp"
#include "exec/text/format.hpp"
#include "run/dispatch_int.hpp"

namespace zyk::params {
namespace {

constexpr int64_t kWordsPerMB = 131072;  // 8-byte words in a megabyte
constexpr int64_t kRestart = 0x40;       // resource controller: restart what changed
constexpr int kPrintUnit = 6;            // the GPUCPU and IOMASK reports go to standard output
constexpr int kPrintLevels[] = {P::IPRI, P::IPRA, P::IPRF, P::IPRS, P::IPRMV, P::IPRVV, P::IPRDV};

// A pool size given in other units goes through the rule and the effects of
// MAXMD; the caller's value (megabytes, percent) is not replaced.
Outcome maxmd_request(int64_t words, const IntRequest& rq) {
  const IntParamRow& row = *int_param_row(P::MAXMD);
  const Outcome o = check_rule(row, words, rq.locked);
  if (o != Outcome::Done) return o;
  int64_t stored = words;
  return set_with_effects(P::MAXMD, words, &stored);
}

Outcome maxmb(IntRequest& rq) {
  if (!rq.set()) {
    *rq.value = ipar(P::MAXMD) / kWordsPerMB;
    return Outcome::Got;
  }
  const int64_t v = *rq.value;
  if (v < 1 || v > INT64_MAX / kWordsPerMB) return Outcome::BadValue;
  return maxmd_request(v * kWordsPerMB, rq);
}

Outcome mempct(IntRequest& rq) {
  const int64_t mdhw = ipar(P::MDHW);
  if (!rq.set()) {
    *rq.value = mdhw > 0 ? int64_t(__int128(ipar(P::MAXMD)) * 100 / mdhw) : 0;
    return Outcome::Got;
  }
  if (*rq.value < 1) return Outcome::BadValue;
  const double words = double(*rq.value) * 0.01 * double(mdhw);
  if (!(words < 9.0e18)) return Outcome::BadValue;
  return maxmd_request(int64_t(words), rq);
}

Outcome print(IntRequest& rq) {
  if (!rq.set()) return Outcome::BadName;
  if (*rq.value < 0) return Outcome::BadValue;
  for (int k : kPrintLevels) ipar(k) = *rq.value;
  return Outcome::Done;
}

// Back to the values at the end of start-up, the real parameters included;
// V = 1 keeps the input, print and error units in use.
Outcome reset(IntRequest& rq) {
  if (!rq.set()) return Outcome::BadName;
  const int64_t units[] = {ipar(P::LUINPT), ipar(P::LUPR), ipar(P::LUERR)};
  if (zykdat_[dat::MMDFIRST] > 0) zyk__retmmd_();
  zyk__reset_();
  // Running workers and I/O threads read parameters meanwhile: word by word,
  // atomically. The start-up state is the run's, not a setting: it stays.
  for (int k = 1; k <= kNumIntParams; ++k)
    if (k != P::INIZYK) shared_word(ipar(k)).store(zyki8_[i8::END_OF_STARTUP - 1 + k], std::memory_order_relaxed);
  const int64_t nr = kNumRealParams;
  zyk__rmove_(&zykr8_[r8::END_OF_STARTUP], &zykr8_[r8::PARAMS], &nr);
  if (*rq.value == 1) {
    ipar(P::LUINPT) = units[0];
    ipar(P::LUPR) = units[1];
    ipar(P::LUERR) = units[2];
  }
  zyk__update_(&kRestart);
  return Outcome::Done;
}

Outcome mynode(IntRequest& rq) {
  if (rq.set()) return Outcome::BadName;
  const int64_t node = zyk__mynode_();
  if (node < 0) return Outcome::BadValue;  // an I/O thread
  *rq.value = node;
  return Outcome::Got;
}

Outcome memptr(IntRequest& rq) {
  if (rq.set()) return Outcome::Unknown;
  zyk__zykptr_(rq.value);
  return Outcome::Got;
}

Outcome mnflop(IntRequest& rq) {
  if (rq.set()) return Outcome::BadName;
  *rq.value = ipar(P::MXFLOP);
  return Outcome::Got;
}

// Names read back as the caller's own value and never set.
Outcome own_value(IntRequest& rq) { return rq.set() ? Outcome::BadValue : Outcome::Got; }

Outcome nocore(IntRequest& rq) {
  if (!rq.set() || *rq.value < 0 || *rq.value > ipar(P::MAXCPU)) return Outcome::BadValue;
  zyk__nocore_(rq.value);
  return Outcome::Done;
}

// The GPU number indexes the GPU table: it must name a GPU that was found.
Outcome nogpu(IntRequest& rq) {
  if (!rq.set()) return Outcome::Got;
  if (*rq.value < 0 || *rq.value >= ipar(P::NGPUHW)) return Outcome::BadValue;
  zyk__nogpu_(rq.value);
  return Outcome::Done;
}

Outcome gpucpu(IntRequest& rq) {
  if (rq.set()) return Outcome::BadValue;  // start-up only
  const int64_t ngpu = ipar(P::MAXGPU);
  if (ngpu < 1) {
    put_line(kPrintUnit, " No GPUs specified");
    return Outcome::Shown;
  }
  put_line(kPrintUnit, "");
  put_line(kPrintUnit, " GPU-CPU Affinity:");
  put_line(kPrintUnit, " GPU      CPUs");
  put_line(kPrintUnit, " ===   =========");
  for (int64_t g = 1; g <= std::min<int64_t>(ngpu, 16); ++g) {
    const int64_t* range = &zykdat_[dat::GPU_CPU_RANGE + 2 * (g - 1)];
    put_line(kPrintUnit, fmt::I(g, 3) + fmt::I(range[0], 8) + "-" + fmt::I(range[1], 4));
  }
  return Outcome::Shown;
}

Outcome iomask(IntRequest& rq) {
  if (rq.set()) return Outcome::BadValue;  // start-up only
  put_line(kPrintUnit, " I/O threads can run on CPUs" + fmt::I(zykdat_[dat::IO_CPU_FIRST], 5) +
                           " to" + fmt::I(zykdat_[dat::IO_CPU_LAST], 5));
  return Outcome::Shown;
}

Outcome ltmram(IntRequest& rq) { return table_request(*int_param_row(P::LCACHE), rq); }

struct PseudoName {
  std::string_view name;
  Outcome (*handle)(IntRequest&);
};

constexpr PseudoName kPseudoNames[] = {
    {"MAXMB", maxmb},     {"MEMPCT", mempct}, {"PRINT", print},      {"RESET", reset},
    {"MYNODE", mynode},   {"MEMPTR", memptr}, {"MNFLOP", mnflop},    {"MAXFLP", own_value},
    {"NVMIC", own_value}, {"NOCORE", nocore}, {"NOGPU", nogpu},      {"GPUCPU", gpucpu},
    {"IOMASK", iomask},   {"LTMRAM", ltmram}, {"MDLZYK", own_value},
};

}  // namespace

bool pseudo_request(std::string_view name, IntRequest& rq, Outcome& result) {
  for (const PseudoName& p : kPseudoNames)
    if (p.name == name) {
      result = p.handle(rq);
      return true;
    }
  return false;
}

}  // namespace zyk::params
