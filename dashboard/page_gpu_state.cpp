// The GPU-Chg. page (what an administrator can change: modes, clocks, the
// compute processes) and the GPU-Dyn. page (what changes while the GPUs
// work: temperature against the cooling thresholds, utilization, memory,
// clocks, throttle reasons, power, ECC errors). Each write reads the
// attributes of its group afresh for every GPU in use.
#include <algorithm>
#include <atomic>

#include "dashboard/dashboard.hpp"
#include "dashboard/frame.hpp"
#include "dashboard/gpu_frame.hpp"
#include "zykdef.hpp"

namespace zyk {
namespace {

using namespace gpupage;
using ll = long long;
using ull = unsigned long long;
using R = const NvmlDevice&;

// Size of the buffer that zyk__nvmlProcessName fills; the array and the length argument both come
// from this constant, so they cannot disagree.
constexpr uint32_t kProcessNameLength = 64;

// The members the GPU threads write while the parent reads them.
int32_t cooling_seconds(R r) {
  // std::atomic_ref<int32_t> needs a non-const object, hence the cast; the member is only loaded
  // here. Relaxed order is enough because the number is shown by itself and nothing else is read
  // on the strength of it.
  return std::atomic_ref<int32_t>(const_cast<int32_t&>(r.coolingSeconds)).load(std::memory_order_relaxed);
}
uint32_t temperature_of(R r) {
  // The same kind of load as in cooling_seconds: one untorn value, with no ordering against the
  // other members of the record.
  return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(r.temperature)).load(std::memory_order_relaxed);
}

std::string enabled(int32_t v) { return v != 0 ? "Enabled" : "Disabled"; }
std::string integer(int32_t v) { return fmt("%d", v); }

// The range test comes before the indexing, so a number outside the table, negative ones included,
// gives "Undefined" instead of a read past the array.
const char* operation_mode(int32_t m) {
  static const char* const kModes[] = {"All On", "Compute", "Low DP"};
  return m >= 0 && m < 3 ? kModes[m] : "Undefined";
}
// The positions follow NVML's numbering of the compute modes, in which 2 is prohibited and 3 is
// exclusive to a process. Reordering the names would mislabel the modes.
const char* compute_mode(int32_t m) {
  static const char* const kModes[] = {"Default", "Thread", "Prohibited", "Process"};
  return m >= 0 && m < 4 ? kModes[m] : "Undefined";
}
// NVML's driver models: 0 WDDM, 1 WDM (TCC).
const char* driver_model(int32_t m) { return m == 0 ? "Display(WDDM)" : m == 1 ? "Compute(TCC)" : "Undefined"; }

// The two values of a current/pending pair under one flag.
std::vector<SubRow> pair_rows(std::function<bool(R)> present, std::function<std::string(R, int)> text) {
  std::vector<SubRow> rows;
  // Index 0 of such a pair is the current value and index 1 the pending one; k selects both the
  // label and the element that text reads.
  const char* const labels[2] = {"Current", "Pending"};
  // text and k are captured by copy because the cell function is used after this call, and its
  // locals, are gone.
  for (int k = 0; k < 2; ++k) rows.push_back({labels[k], nv(present, [text, k](R r) { return text(r, k); })});
  return rows;
}

// The device's compute processes by name, at most the records the NVML
// record holds whatever count NVML returned; each name cut within its
// field.
std::string process_names(R r) {
  // NVML's count may exceed the records held, so the smaller of the two bounds the loop below.
  const uint32_t n = std::min<uint32_t>(r.computeRunningProcesses_v3_Count, kNvmlProcesses);
  if (n == 0) return "None";
  std::string out;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t pid = r.computeRunningProcesses_v3_Info[i].pid;
    // Zero filling gives field_text defined bytes to read, however few of them the lookup writes.
    char name[kProcessNameLength] = {};
    const int st = zyk__nvmlProcessName(pid, name, kProcessNameLength);
    if (i > 0) out += "<br>";
    // A failed lookup still leaves a line for the process, its pid in place of the name. The name
    // is escaped because it is foreign text put into HTML; the <br> is added outside the escaping
    // so that it stays markup.
    out += st == 0 ? escaped(field_text(name)) : fmt("%u", pid);
  }
  return out;
}

// Every entry is tested at two levels: reported() decides whether the row is written at all, and
// the _p flag of the GPU's own record decides what its cell holds. A new row needs both, or a GPU
// without the attribute would show whatever its record contains.
void change_rows(GpuTable& t) {
  if (reported(any::gpuOperationMode))
    t.group("Operating<br>Mode", pair_rows([](R r) { return r.gpuOperationMode_p != 0; }, [](R r, int k) {
              return std::string(operation_mode(r.gpuOperationMode[k]));
            }));
  if (reported(any::computeMode))
    t.row("Compute Mode", nv([](R r) { return r.computeMode_p != 0; },
                             [](R r) { return std::string(compute_mode(r.computeMode)); }));
  if (reported(any::persistenceMode))
    t.row("Persistence Mode",
          nv([](R r) { return r.persistenceMode_p != 0; }, [](R r) { return enabled(r.persistenceMode); }));
  // One flag covers both modes. They may differ, since a changed ECC mode stays pending until the
  // GPU is reset.
  if (reported(any::eccMode))
    t.group("ECC<br>Mode",
            pair_rows([](R r) { return r.eccMode_p != 0; }, [](R r, int k) { return enabled(r.eccMode[k]); }));
  if (reported(any::driverModel))
    t.group("Driver<br>Model", pair_rows([](R r) { return r.driverModel_p != 0; },
                                         [](R r, int k) { return std::string(driver_model(r.driverModel[k])); }));
  // NVML counts the limit in milliwatts; the integer division drops the fraction, so 250500
  // becomes "250 Watts".
  if (reported(any::powerManagementLimit))
    t.row("Power Management Limit", nv([](R r) { return r.powerManagementLimit_p != 0; },
                                       [](R r) { return fmt("%d Watts", int(r.powerManagementLimit / 1000)); }));
  // The array is indexed by NVML's clock types, where 0 is graphics, 1 SM and 2 memory; the SM
  // clock is passed over, so the indexes used are 0 and 2.
  if (reported(any::applicationsClock)) {
    const auto have = [](R r) { return r.applicationsClock_p != 0; };
    t.group("Applications<br>Clocks (MHz)",
            {{"Graphics", nv(have, [](R r) { return integer(int32_t(r.applicationsClock[0])); })},
             {"Memory", nv(have, [](R r) { return integer(int32_t(r.applicationsClock[2])); })}});
  }
  if (reported(any::apiRestriction)) {
    // The rows are built here and not by pair_rows because each of the two restrictions has a flag
    // of its own, while pair_rows tests one flag for both values.
    std::vector<SubRow> rows;
    // The order is NVML's numbering of the restricted calls: 0 sets application clocks, 1 sets
    // auto boosted clocks.
    const char* const labels[2] = {"Application", "Auto Boosted"};
    // An enabled restriction leaves the clocks to root.
    for (int k = 0; k < 2; ++k)
      rows.push_back({labels[k], nv([k](R r) { return r.apiRestriction_p[k] != 0; },
                                    [k](R r) { return std::string(r.apiRestriction[k] != 0 ? "root" : "any"); })});
    t.group("API Set Clock<br>Restrictions", rows);
  }
  if (reported(any::accountingMode))
    t.row("Accounting Mode",
          nv([](R r) { return r.accountingMode_p != 0; }, [](R r) { return enabled(r.accountingMode); }));
  if (reported(any::computeRunningProcesses_v3))
    t.row("Compute Running Processes",
          nv([](R r) { return r.computeRunningProcesses_v3_p != 0; }, process_names));
}

// The temperature cell against the cooling thresholds.
Cell temperature(const Slot& s) {
  // This function takes the Slot itself, not the record, because the cell also needs a class
  // chosen from the value. It must therefore handle a slot without a record, which it does before
  // the first dereference.
  if (s.rec == nullptr || s.rec->temperature_p == 0) return na();
  // The value is loaded once into t, so the text and the colour class come from the same reading
  // even if a GPU thread stores a new one in between.
  const int t = int(temperature_of(*s.rec));
  // The high threshold is tested first, since a hot GPU normally passes the low one too. Both are
  // inclusive: with GPUTHI 80 and GPUTLO 60, 80 is hot, 60 is warm and 59 gets no class.
  const char* cls = t >= ipar(P::GPUTHI) ? "gpuhot" : t >= ipar(P::GPUTLO) ? "gpuwarm" : nullptr;
  return {fmt("%d C", t), cls};
}

// The names of the bits set in a throttle-reasons mask. Bit 0x2 stands for
// both the application clock setting and a user-defined clock.
std::string throttle_names(uint64_t mask) {
  // The names come out in the order of this table, not in bit order. The mask 0x6 gives
  // "Applications Clocks Settings", "SW Power Cap" and "User Defined", because 0x2 matches both
  // the first and the last entry.
  const struct {
    uint64_t bit;
    const char* name;
  } reasons[] = {{0x2, "Applications Clocks Settings"}, {0x1, "GPU Idle"},     {0x8, "Hw Slowdown"},
                 {0x4, "SW Power Cap"},                  {0x20, "SW Thermal Slowdown"}, {0x10, "Sync Boost"},
                 {0x2, "User Defined"}};
  std::string out;
  for (const auto& r : reasons) {
    if ((mask & r.bit) == 0) continue;
    if (!out.empty()) out += "<br>";
    out += r.name;
  }
  // "None" stands for a mask with none of the listed bits, zero included.
  return out.empty() ? "None" : out;
}

// values returns the address of the first of three adjacent counters, which lets the memory and
// the BAR1 records share this code. A record passed here must keep the order total, free, used.
std::vector<SubRow> bytes_rows(std::function<bool(R)> present, std::function<const unsigned long long*(R)> values) {
  std::vector<SubRow> rows;
  const char* const labels[3] = {"Total", "Used", "Free"};
  const int order[3] = {0, 2, 1};  // NVML's records hold total, free, used
  for (int k = 0; k < 3; ++k) {
    // at turns the display position into the record position: row 1, "Used", reads element 2.
    const int at = order[k];
    // These are decimal megabytes, cut and not rounded: 8589934592 bytes show as 8589.
    rows.push_back({labels[k], nv(present, [values, at](R r) { return fmt("%llu", ull(values(r)[at] / 1000000)); })});
  }
  return rows;
}

// cooled is worked out by the caller over all slots, since one GPU's record cannot tell whether
// the idle time row is wanted.
void dynamic_head_rows(GpuTable& t, bool cooled) {
  if (reported(any::temperature)) t.row("GPU Temperature", temperature);
  if (reported(any::fanSpeed))
    t.row("Fan Speed", nv([](R r) { return r.fanSpeed_p != 0; }, [](R r) { return fmt("%d %%", int(r.fanSpeed)); }));
  // The idle time is shown without a _p test. Once one GPU has a nonzero count the row appears,
  // and the others show their 0.
  if (cooled)
    t.row("Cooling Idle Time(Sec.)", nv([](R) { return true; }, [](R r) { return integer(cooling_seconds(r)); }));
  // The group is collected from three attributes that are reported independently, so it holds
  // between zero and four rows when it is passed on.
  std::vector<SubRow> use;
  if (reported(any::UtilizationRates)) {
    const auto have = [](R r) { return r.UtilizationRates_p != 0; };
    use.push_back({"Gpu", nv(have, [](R r) { return fmt("%d %%", int(r.UtilizationRates.gpu)); })});
    use.push_back({"Memory", nv(have, [](R r) { return fmt("%d %%", int(r.UtilizationRates.memory)); })});
  }
  if (reported(any::encoderUtilization))
    use.push_back({"Encoder", nv([](R r) { return r.encoderUtilization_p != 0; },
                                 [](R r) { return fmt("%u %%", r.encoderUtilization[0]); })});
  if (reported(any::decoderUtilization))
    use.push_back({"Decoder", nv([](R r) { return r.decoderUtilization_p != 0; },
                                 [](R r) { return fmt("%u %%", r.decoderUtilization[0]); })});
  t.group("Utilization", use);
  if (reported(any::memoryInfo))
    t.group("Memory<br>Usage<br>(Mbytes)", bytes_rows([](R r) { return r.memoryInfo_p != 0; },
                                                       [](R r) { return &r.memoryInfo.total; }));
  if (reported(any::BAR1MemoryInfo))
    t.group("Bar1 Memory<br>Usage<br>(Mbytes)", bytes_rows([](R r) { return r.BAR1MemoryInfo_p != 0; },
                                                            [](R r) { return &r.BAR1MemoryInfo.bar1Total; }));
}

void clock_rows(GpuTable& t) {
  // The order is that of NVML's clock types, so k indexes the labels and the clock arrays alike.
  // clockInfo uses the first three, clock all four.
  const char* const types[4] = {"Graphics", "SM", "Memory", "Video"};
  if (reported(any::clockInfo)) {
    std::vector<SubRow> rows;
    // The cell prints two numbers as one text, so it needs the flags of both the current and the
    // maximum clocks.
    for (int k = 0; k < 3; ++k)
      rows.push_back({types[k], nv([](R r) { return r.clockInfo_p != 0 && r.maxClockInfo_p != 0; },
                                   [k](R r) { return fmt("%d/%d", int(r.clockInfo[k]), int(r.maxClockInfo[k])); })});
    t.group("Clocks<br>Current/Max<br>(MHz)", rows);
  }
  if (reported(any::clock)) {
    // Per clock type: current;target, then default;max, each value by its
    // own flag.
    std::vector<SubRow> rows;
    for (int k = 0; k < 4; ++k)
      for (int half = 0; half < 2; ++half) {
        // The first half takes values 0 and 1 (current and target), the second 2 and 3 (default
        // and max).
        const int a = 2 * half, b = 2 * half + 1;
        // Both halves carry the same label; the closing member is 2 on the first line of a clock
        // type and 0 on its second, so the two must stay next to each other.
        rows.push_back({types[k],
                        [k, a, b](const Slot& s) {
                          if (s.rec == nullptr) return na();
                          // nv has a single presence test for a cell, but here each half of the
                          // text has its own. A current clock of 1500 without a target therefore
                          // shows as "1500;N/A".
                          const auto one = [&](int id) {
                            return s.rec->clock_p[k][id] != 0 ? integer(int32_t(s.rec->clock[k][id])) : "N/A";
                          };
                          return Cell{one(a) + ";" + one(b)};
                        },
                        half == 0 ? 2 : 0});
      }
    t.group("Clocks(MHz)<br>Current;Target/<br>Default;Max", rows);
  }
  if (reported(any::currentClocksThrottleReasons))
    t.row("Clocks Throttle Reasons", nv([](R r) { return r.currentClocksThrottleReasons_p != 0; },
                                        [](R r) { return throttle_names(r.currentClocksThrottleReasons); }));
}

void power_rows(GpuTable& t) {
  // NVML counts performance states downwards, P0 being the fastest.
  if (reported(any::performanceState))
    t.row("Performance State",
          nv([](R r) { return r.performanceState_p != 0; }, [](R r) { return fmt("P%d", r.performanceState); }));
  if (reported(any::powerState))
    t.row("Power State", nv([](R r) { return r.powerState_p != 0; }, [](R r) { return fmt("P%d", r.powerState); }));
  // Milliwatts to whole watts, cut: 74900 shows as 74.
  if (reported(any::powerUsage))
    t.row("Power Usage (Watts)",
          nv([](R r) { return r.powerUsage_p != 0; }, [](R r) { return integer(int32_t(r.powerUsage / 1000)); }));
  // NVML gives the energy in millijoules as a 64-bit running total, so it keeps its full width in
  // the format and is not passed through integer().
  if (reported(any::totalEnergyConsumption))
    t.row("Power Usage (Joules)", nv([](R r) { return r.totalEnergyConsumption_p != 0; },
                                     [](R r) { return fmt("%llu", ull(r.totalEnergyConsumption / 1000)); }));
  if (reported(any::PcieTroughput)) {
    const auto have = [](R r) { return r.PcieTroughput_p != 0; };
    // The record holds the transmitted count first.
    t.group("Pcie<br>Throughput", {{"RX (bytes)", nv(have, [](R r) { return integer(int32_t(r.PcieTroughput[1])); })},
                                   {"TX (bytes)", nv(have, [](R r) { return integer(int32_t(r.PcieTroughput[0])); })}});
  }
  if (reported(any::pcieReplayCounter))
    t.row("Pcie Replays",
          nv([](R r) { return r.pcieReplayCounter_p != 0; }, [](R r) { return fmt("%u", r.pcieReplayCounter); }));
}

// The four counts of a location or of the totals: volatile corrected and
// uncorrected, aggregate corrected and uncorrected ([error][counter]).
template <class Present, class Count>
std::string ecc_counts(Present present, Count count, bool last_bare) {
  // Each pair is {error, counter}: error 0 is corrected and 1 uncorrected, counter 0 is volatile
  // and 1 aggregate. The heading of the ECC group lists its lines in this order, so the two must
  // change together.
  static constexpr int kOrder[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  std::string out;
  for (int i = 0; i < 4; ++i) {
    const int e = kOrder[i][0], c = kOrder[i][1];
    // The semicolon separates values, and last_bare drops it after the fourth. Counts of 0, 0, 5
    // and 0 then read "0;", "0;", "5;" and "0" on four lines.
    const bool bare = last_bare && i == 3;
    if (i > 0) out += "<br>";
    // A missing count still takes its line as NA, so the later ones stay level with the heading.
    out += present(e, c) ? fmt(bare ? "%llu" : "%llu;", ull(count(e, c))) : (bare ? "NA" : "NA;");
  }
  return out;
}

void ecc_rows(GpuTable& t) {
  // The totals gate the whole group: without them the locations are not written either.
  if (!reported(any::totalEccErrors)) return;
  std::vector<SubRow> rows;
  if (reported(any::memoryErrorCounter)) {
    // The seven locations NVML names; the record's eighth is never read.
    const char* const names[7] = {"L1 Cache", "L2 Cache", "Device", "Register", "Texture", "Texture Shr.", "CBU"};
    // The presence test given to nv is constant because ecc_counts tests each of the four counts
    // itself. l is copied into the cell function, which outlives the loop; the inner lambdas may
    // use references, as they finish within the call.
    for (int l = 0; l < 7; ++l)
      rows.push_back({names[l], nv([](R) { return true; }, [l](R r) {
                        return ecc_counts([&](int e, int c) { return r.memoryErrorCounter_p[e][c][l] != 0; },
                                          [&](int e, int c) { return r.memoryErrorCounter[e][c][l]; }, false);
                      })});
  }
  // The totals close the group, and theirs is the one row written with last_bare set.
  rows.push_back({"Total", nv([](R) { return true; }, [](R r) {
                    return ecc_counts([&](int e, int c) { return r.totalEccErrors_p[e][c] != 0; },
                                      [&](int e, int c) { return r.totalEccErrors[e][c]; }, true);
                  })});
  t.group("ECC Errors<br>Volatile<br>&nbsp&nbsp&nbspCorrected;<br>&nbsp&nbsp&nbspUncorrected;<br>Aggregate<br>"
          "&nbsp&nbsp&nbspCorrected;<br>&nbsp&nbsp&nbspUncorrected;",
          rows);
}

void retirement_rows(GpuTable& t) {
  // The index is NVML's cause of retirement: 0 for repeated single-bit errors, 1 for a double-bit
  // error. One flag covers both counts.
  if (reported(any::retiredPages)) {
    const auto have = [](R r) { return r.retiredPages_p != 0; };
    t.group("Retired<br>Pages", {{"Single", nv(have, [](R r) { return fmt("%u", r.retiredPages[0]); })},
                                 {"Double", nv(have, [](R r) { return fmt("%u", r.retiredPages[1]); })}});
  }
  if (reported(any::retiredPagesPendingStatus))
    t.row("Retired Pages Status", nv([](R r) { return r.retiredPagesPendingStatus_p != 0; }, [](R r) {
            return std::string(r.retiredPagesPendingStatus != 0 ? "enabled" : "disabled");
          }));
  if (reported(any::ViolationStatus)) {
    // The labels follow NVML's numbering of the performance policies from 0 to 5, which also
    // indexes ViolationStatus and its flags.
    const char* const labels[6] = {"Power", "Thermal", "Sync Boost", "Board Limit", "Low Utilization", "Reliability"};
    std::vector<SubRow> rows;
    for (int k = 0; k < 6; ++k)
      rows.push_back({labels[k], nv([k](R r) { return r.ViolationStatus_p[k] != 0; },
                                    [k](R r) { return fmt("%llu", ull(r.ViolationStatus[k].violationTime)); })});
    t.group("Violation", rows);
  }
}

}  // namespace
}  // namespace zyk

using namespace zyk;

extern "C" {

void zyk__htmlgpu2_() {
  // The scope stays alive to the end of the function because the tables are written through its
  // output. When it is not ok, the function returns before any attribute is read.
  PageScope scope(page::GPU_CHG);
  if (!scope.ok()) return;
  const std::vector<gpupage::Slot> slots = gpupage::slots_in_use();
  // The refresh has to come before write_tables, whose cells read the records it updates; both get
  // the same slots.
  gpupage::refresh(slots, zyk__nvmlChange);
  gpupage::write_tables(scope.out(), slots, "Changeable Properties", [](gpupage::GpuTable& t) {
    t.numbers();
    change_rows(t);
  });
}

void zyk__htmlGpu3() {
  PageScope scope(page::GPU_DYN);
  if (!scope.ok()) return;
  const std::vector<gpupage::Slot> slots = gpupage::slots_in_use();
  gpupage::refresh(slots, zyk__nvmlDynamic);
  // Decided once over all slots, so the idle time row does not depend on which GPUs a table holds.
  // A slot without a record is skipped before it is dereferenced.
  bool cooled = false;
  for (const gpupage::Slot& s : slots)
    cooled = cooled || (s.rec != nullptr && cooling_seconds(*s.rec) != 0);
  gpupage::write_tables(scope.out(), slots, "Dynamic Properties", [cooled](gpupage::GpuTable& t) {
    t.numbers();
    dynamic_head_rows(t, cooled);
    clock_rows(t);
    power_rows(t);
    ecc_rows(t);
    retirement_rows(t);
  });
}

}  // extern "C"
