// The NVML device report: everything NVML told about one device, from its
// record, with "N/A" where the attribute was not read. It only prints.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "gpu/nvml.hpp"

namespace {

using namespace zyk;

// A value line: the label at its indentation, blanks to 40 characters, ": "
// and the value.
void value(int indent, const char* label, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// The format attribute on the declaration lets the compiler check each caller's arguments against
// fmt, so a new call must pass types that match its conversions exactly.
void value(int indent, const char* label, const char* fmt, ...) {
  // The first field prints an empty string padded to the indentation, the second the label
  // left-justified in what remains of 40 columns, so the colons line up at any indentation. With
  // indent 8, "Total" gives 8 blanks, 5 letters and 27 blanks. A longer label is not cut and
  // pushes its colon right; indent must stay below 40.
  std::printf("%*s%-*s: ", indent, "", 40 - indent, label);
  va_list ap;
  va_start(ap, fmt);
  std::vprintf(fmt, ap);
  va_end(ap);
  std::printf("\n");
}
// The text "N/A" goes in as the format itself, which works because it holds no percent sign.
void na(int indent, const char* label) { value(indent, label, "N/A"); }
void heading(int indent, const char* words) { std::printf("%*s%s\n", indent, "", words); }

// Any nonzero value, negative ones included, reads as Enabled.
const char* state(int32_t v) { return v != 0 ? "Enabled" : "Disabled"; }
// Decimal megabytes, rounded down: 8589934592 bytes give 8589 and 999999 bytes give 0. The process
// list further down divides by 2 to the 20th instead, so the two kinds of figures do not add up
// exactly.
unsigned long long mb(unsigned long long bytes) { return bytes / 1000000; }

// N is deduced from the table, so adding a name widens the accepted range by itself. The value is
// widened to 64 bits before the test, so a negative or too large code takes the fallback instead
// of indexing outside the table: with the 7 brand names, 6 gives "Titan" and 7 gives the fallback.
template <size_t N>
const char* pick(const char* const (&names)[N], int64_t v, const char* other) {
  return v >= 0 && v < int64_t(N) ? names[v] : other;
}

// Each item tests its own bit, so several can be Active together: mask 36 is 4 + 32 and marks SW
// Power Cap and SW Thermal Slowdown. The table is in print order, not bit order, and a mask bit
// without an entry is not shown.
void throttle(uint64_t mask) {
  static const struct {
    const char* name;
    uint64_t bit;
  } kItems[8] = {{"Idle", 1},
                 {"Applications Clocks Setting", 2},
                 {"SW Power Cap", 4},
                 {"HW Slowdowns Clocks Setting", 8},
                 {"HW Thermal Slowdown", 64},
                 {"HW Power Break Slowdown", 128},
                 {"Sync Boost", 16},
                 {"SW Thermal Slowdown", 32}};
  for (const auto& item : kItems) value(7, item.name, "%s", (mask & item.bit) != 0 ? "Active" : "Not Active");
}

// The position is the clock type by which the clock arrays of the record are indexed, so the order
// cannot change without mislabelling the values.
const char* const kClockNames[4] = {"Graphics", "SM", "Memory", "Video"};

// The array is read only when present is true; it then needs four entries in the order of
// kClockNames.
void four_clocks(int indent, const uint32_t* v, bool present) {
  for (int t = 0; t < 4; ++t) {
    if (present)
      value(indent, kClockNames[t], "%u MHz", v[t]);
    else
      na(indent, kClockNames[t]);
  }
}

void graphics_memory(const uint32_t* v, bool present) {
  // Only types 0 and 2 are shown, but the array is still indexed by clock type, so the memory
  // clock is v[2] and not v[1].
  for (int t : {0, 2}) {
    if (present)
      value(8, kClockNames[t], "%u MHz", v[t]);
    else
      na(8, kClockNames[t]);
  }
}

void ecc_errors(const NvmlDevice& r) {
  heading(4, "ECC Errors");
  const char* counters[2] = {"Volatile", "Aggregate"};
  const char* types[2] = {"Single Bit", "Double Bit"};
  // The report groups by counter first and error type second, while the record is indexed the
  // other way round, [e][c]. Swapping the two would still compile and would exchange, for
  // instance, volatile double bit with aggregate single bit counts.
  for (int c = 0; c < 2; ++c) {
    heading(8, counters[c]);
    for (int e = 0; e < 2; ++e) {
      heading(12, types[e]);
      for (int k = 0; k < 7; ++k) {
        // k is the print position and l the location it stands for; label, flag and count must all
        // be taken with l. Each location has its own flag, so counts and N/A can alternate within
        // one block.
        const int l = NVMLCHAR.locationOrder[k];
        if (r.memoryErrorCounter_p[e][c][l] != 0)
          std::printf("                %s          : %llu\n", NVMLCHAR.locationLabel[l],
                      (unsigned long long)r.memoryErrorCounter[e][c][l]);
        else
          std::printf("                %s          : N/A\n", NVMLCHAR.locationLabel[l]);
      }
      // The total is a reading of its own with its own flag, not a sum of the lines above, so it
      // can be shown while locations say N/A.
      if (r.totalEccErrors_p[e][c] != 0)
        std::printf("                Total                   : %llu\n", (unsigned long long)r.totalEccErrors[e][c]);
      else
        std::printf("                Total                   : N/A\n");
    }
  }
}

}  // namespace

extern "C" {

void zyk__nvmlPrtOne(int32_t index) {
  // The limit is the size of the record table, not the number of devices found; an index outside
  // it prints nothing.
  if (index < 0 || index >= kNvmlDevices) return;
  const NvmlDevice& r = nvmlDevices[index];
  static const char* const kBrand[7] = {"Unknown", "Quadro", "Tesla", "NVS", "Grid", "GeForce", "Titan"};
  static const char* const kOpMode[3] = {"All On", "Compute", "Low DP"};
  static const char* const kCompute[4] = {"Default", "Thread", "Prohibited", "Process"};
  static const char* const kBridge[2] = {"PLX", "BRO4"};

  // The bus id falls back to the legacy form when the newer string is empty.
  std::printf("\n GPU %s\n", r.pciInfo_v3.busId[0] != '\0' ? r.pciInfo_v3.busId : r.pciInfo_v3.busIdLegacy);
  value(4, "Product Name", "%s", r.name);
  value(4, "Product Brand", "%s", pick(kBrand, r.brand, "Unknown"));
  // A field tested through its _p flag gives N/A when the flag is zero. Fields printed without
  // such a test appear just as the record holds them.
  if (r.cudaComputeCapability_p)
    value(4, "Cuda Compute Capability", "%d.%d", r.cudaComputeCapability[0], r.cudaComputeCapability[1]);
  else
    na(4, "Cuda Compute Capability");
  value(4, "Display Mode", "%s", state(r.displayMode));
  value(4, "Display Active", "%s", state(r.displayActive));
  value(4, "Persistence Mode", "%s", state(r.persistenceMode));
  // One flag covers both the mode and the buffer size.
  if (r.accountingMode_p) {
    value(4, "Accounting Mode", "%s", state(r.accountingMode));
    value(4, "Accounting Mode Buffer Size", "%u", r.accountingBufferSize);
  } else {
    na(4, "Accounting Mode");
    na(4, "Accounting Mode Buffer Size");
  }
  // Both lines are N/A for every device, since no field of the record is consulted; NVML has a
  // driver model only on Windows.
  heading(4, "Driver Model");
  na(8, "Current");
  na(8, "Pending");
  value(4, "Serial Number", "%s", r.serial);
  value(4, "GPU UUID", "%s", r.uuid);
  if (r.minorNumber_p)
    value(4, "Minor Number", "%d", int(r.minorNumber));
  else
    na(4, "Minor Number");
  value(4, "VBIOS Version", "%s", r.vbiosVersion);
  value(4, "MultiGPU Board", "%s", r.multiGpuBoard != 0 ? "Yes" : "No");
  // Without a width the zero flag pads nothing, so 0x300 prints as 0x300, whereas the PCI numbers
  // below are padded to fixed widths and bus 3 prints as 0x03.
  value(4, "Board ID", "0x%0X", r.boardId);
  if (r.boardPartNumber_p)
    value(4, "GPU Part Number", "%s", r.boardPartNumber);
  else
    na(4, "GPU Part Number");
  heading(3, "Inforom Version");
  value(8, "Image Version", "%s", r.inforomImageVersion);
  value(8, "OEM Object", "%s", r.inforomVersionOEM);
  value(8, "ECC Object", "%s", r.inforomVersionECC);
  value(8, "Power Management Object", "%s", r.inforomVersionPower);
  heading(4, "GPU Operation Mode");
  if (r.gpuOperationMode_p) {
    // Element 0 is the mode in force and element 1 the pending one, the same order as eccMode
    // below.
    value(8, "Current", "%s", pick(kOpMode, r.gpuOperationMode[0], "Undefined"));
    value(8, "Pending", "%s", pick(kOpMode, r.gpuOperationMode[1], "Undefined"));
  } else {
    na(8, "Current");
    na(8, "Pending");
  }
  const nvmlapi::PciInfo& p = r.pciInfo_v3;
  heading(4, "PCI");
  value(8, "Bus", "0x%02X", p.bus);
  value(8, "Device", "0x%02X", p.device);
  value(8, "Domain", "0x%04X", p.domain);
  value(8, "Device Id", "0x%08X", p.pciDeviceId);
  // This line takes the legacy string, while the title line prefers busId, so the two may differ
  // in form.
  value(8, "Bus Id", "%s", p.busIdLegacy);
  value(8, "Sub System Id", "0x%08X", p.pciSubSystemId);
  heading(8, "GPU Link Info");
  heading(12, "PCIe Generation");
  value(16, "Max", "%u", r.maxPcieLinkGeneration);
  value(16, "Current", "%u", r.currPcieLinkGeneration);
  heading(12, "Link Width");
  value(16, "Max", "%ux", r.maxPcieLinkWidth);
  value(16, "Current", "%ux", r.currPcieLinkWidth);
  heading(8, "Bridge Chip");
  // The count is tested along with the flag so that entry 0 is not read from an empty list. Only
  // the first bridge chip is reported, even when there are more.
  if (r.bridgeChipInfo_p && r.bridgeChipInfo.bridgeCount != 0) {
    const nvmlapi::BridgeChip& b = r.bridgeChipInfo.bridgeChipInfo[0];
    value(16, "Type", "%s", pick(kBridge, b.type, "Undefined"));
    // A firmware version of 0 means that none is known, so it is worded instead of printed as a
    // number.
    if (b.fwVersion == 0)
      value(16, "Firmware", "Unavailable");
    else
      value(16, "Firmware", "%d", int(b.fwVersion));
  } else {
    na(16, "Type");
    na(16, "Firmware");
  }
  if (r.pcieReplayCounter_p)
    value(8, "Replays since reset", "%u", r.pcieReplayCounter);
  else
    na(8, "Replays since reset");
  if (r.PcieTroughput_p) {
    value(8, "Tx Throughput", "%u KB/s", r.PcieTroughput[0]);
    value(8, "Rx Throughput", "%u KB/s", r.PcieTroughput[1]);
  } else {
    na(8, "Tx Throughput");
    na(8, "Rx Throughput");
  }
  if (r.fanSpeed_p)
    value(4, "Fan Speed", "%d %%", int(r.fanSpeed));
  else
    na(4, "Fan Speed");
  // When the state was not read the line is left out altogether, with no N/A.
  if (r.performanceState_p) value(4, "Performance State", "P%d", r.performanceState);
  if (r.supportedClocksThrottleReasons_p) {
    heading(4, "Supported Clocks Throttle Ressons");
    throttle(r.supportedClocksThrottleReasons);
  } else {
    // The blanks are counted by hand to keep the colon in the column that value() uses: 4 + 33
    // letters and spaces + 3 = 40.
    std::printf("    Supported Clocks Throttle Reasons   : N/A\n");
  }
  if (r.currentClocksThrottleReasons_p) {
    heading(5, "Current Clocks Throttle Ressons");
    throttle(r.currentClocksThrottleReasons);
  } else {
    std::printf("    Current Clocks Throttle Reasons     : N/A\n");
  }
  heading(4, "FB Memory Usage");
  value(8, "Total", "%llu Mb", mb(r.memoryInfo.total));
  value(8, "Used", "%llu Mb", mb(r.memoryInfo.used));
  value(8, "Free", "%llu Mb", mb(r.memoryInfo.free));
  heading(4, "BAR1 Memory Usage");
  if (r.BAR1MemoryInfo_p) {
    value(8, "Total", "%llu Mb", mb(r.BAR1MemoryInfo.bar1Total));
    value(8, "Used", "%llu Mb", mb(r.BAR1MemoryInfo.bar1Used));
    value(8, "Free", "%llu Mb", mb(r.BAR1MemoryInfo.bar1Free));
  } else {
    na(8, "Total");
    na(8, "Used");
    na(8, "Free");
  }
  value(4, "Compute Mode", "%s", pick(kCompute, r.computeMode, "Unknown"));
  heading(4, "Utilization");
  value(8, "Gpu", "%d %%", int(r.UtilizationRates.gpu));
  value(8, "Memory", "%d %%", int(r.UtilizationRates.memory));
  if (r.encoderUtilization_p)
    value(8, "Encoder", "%u %%", r.encoderUtilization[0]);
  else
    na(8, "Encoder");
  if (r.decoderUtilization_p)
    value(8, "Decoder", "%u %%", r.decoderUtilization[0]);
  else
    na(8, "Decoder");
  heading(4, "Encoder Stats");
  value(8, "Activre Sessions", "%u", r.encoderStats[0]);
  value(8, "Average FPS", "%u", r.encoderStats[1]);
  value(8, "Average Latency", "%u", r.encoderStats[2]);
  heading(4, "Ecc Mode");
  value(8, "Current", "%s", state(r.eccMode[0]));
  value(8, "Pending", "%s", state(r.eccMode[1]));
  ecc_errors(r);
  heading(4, "Retired Pages");
  if (r.retiredPages_p) {
    value(8, "Single Bit ECC", "%d", int(r.retiredPages[0]));
    value(8, "Double Bit ECC", "%d", int(r.retiredPages[1]));
  } else {
    na(8, "Single Bit ECC");
    na(8, "Double Bit ECC");
  }
  if (r.retiredPagesPendingStatus_p)
    value(8, "Pending", "%s", state(r.retiredPagesPendingStatus));
  else
    na(8, "Pending");
  heading(4, "Temperature");
  value(8, "GPU Current Temp", "%d C", int(r.temperature));
  // Maps each label to its index in the threshold arrays. The print order differs from the index
  // order: 3 comes before 2.
  const struct {
    const char* label;
    int threshold;
  } kTemps[4] = {{"GPU Shutdown Temp", 0},
                 {"GPU Slowdown Temp", 1},
                 {"GPU Max Operating Temp", 3},
                 {"Memory Max Operating Temp", 2}};
  for (const auto& t : kTemps) {
    if (r.temperatureThreshold_p[t.threshold])
      value(8, t.label, "%d C", int(r.temperatureThreshold[t.threshold]));
    else
      na(8, t.label);
  }
  heading(4, "Power Readings");
  if (r.powerManagementMode_p)
    value(8, "Power Management", "%s", state(r.powerManagementMode));
  else
    na(8, "Power Management");
  // Copies each flag with its value so that one loop prints all four. The numbers go out as
  // recorded, without unit or scaling; NVML itself counts power in milliwatts.
  const struct {
    const char* label;
    int32_t flag;
    uint32_t v;
  } kPower[4] = {{"Power Draw", r.powerUsage_p, r.powerUsage},
                 {"Power Limit", r.powerManagementLimit_p, r.powerManagementLimit},
                 {"Default Power Limit", r.powerManagementDefaultLimit_p, r.powerManagementDefaultLimit},
                 {"Enforced Power Limit", r.enforcedPowerLimit_p, r.enforcedPowerLimit}};
  for (const auto& w : kPower) {
    if (w.flag)
      value(8, w.label, "%u", w.v);
    else
      na(8, w.label);
  }
  if (r.powerManagementLimitConstraints_p) {
    value(8, "Min Power Limit", "%d", int(r.powerManagementLimitConstraints[0]));
    value(8, "Max Power Limit", "%d", int(r.powerManagementLimitConstraints[1]));
  } else {
    na(8, "Min Power Limit");
    na(8, "Max Power Limit");
  }
  // Without the flag this block is omitted, heading included, which is why four_clocks gets a
  // constant true.
  if (r.clockInfo_p != 0) {
    heading(4, "Clocks");
    four_clocks(8, r.clockInfo, true);
  }
  heading(4, "Applications Clocks");
  graphics_memory(r.applicationsClock, r.applicationsClock_p != 0);
  heading(4, "Default Applications Clocks");
  graphics_memory(r.defaultApplicationsClock, r.defaultApplicationsClock_p != 0);
  heading(4, "Clocks");
  const char* ids[4] = {"Current", "App Clock Target", "App. Clock Default", "Customer Boost Max."};
  for (int c = 0; c < 4; ++c) {
    heading(8, ids[c]);
    // The record is indexed by clock type first and clock id second, the reverse of the loop
    // nesting.
    for (int t = 0; t < 4; ++t) value(12, kClockNames[t], "%u MHz", r.clock[t][c]);
  }
  heading(4, "Max Clocks");
  four_clocks(8, r.maxClockInfo, r.maxClockInfo_p != 0);
  heading(4, "Max Customer Boost Clocks");
  if (r.maxCustomerBoostClock_p != 0)
    value(8, "Graphics", "%u MHz", r.maxCustomerBoostClock[0]);
  else
    na(8, "Graphics");
  heading(4, "Clock Policy");
  if (r.autoBoostedClocksEnabled_p) {
    value(8, "Auto Boost", "%s", state(r.autoBoostedClocksEnabled[0]));
    value(8, "Auto Boost Default", "%s", state(r.autoBoostedClocksEnabled[1]));
  } else {
    na(8, "Auto Boost");
    na(8, "Auto Boost Default");
  }
  // No process section at all means the list was not read; "None" means it was read and is empty.
  if (r.computeRunningProcesses_v3_p) {
    // The count NVML returned never reads past the records kept.
    const uint32_t n = std::min<uint32_t>(r.computeRunningProcesses_v3_Count, kNvmlProcesses);
    if (n == 0) {
      value(4, "Processes", "None");
    } else {
      heading(4, "Processes");
      for (uint32_t i = 0; i < n; ++i) {
        const nvmlapi::ProcessInfo& q = r.computeRunningProcesses_v3_Info[i];
        value(8, "Process ID", "%u", q.pid);
        value(12, "GPU Instance ID", "%u", q.gpuInstanceId);
        value(12, "Compute Instance ID", "%u", q.computeInstanceId);
        // Shifting by 20 gives binary MiB, rounded down: 1073741824 bytes print as 1024.
        value(12, "Used GPU Memory", "%llu MiB", q.usedGpuMemory >> 20);
      }
    }
  }
}

void zyk__nvmlPrt() {
  // With no devices not even the banner is printed.
  if (nvmlGlobal.deviceCount == 0) return;
  std::printf("==============NVSMI LOG==============\n\n");
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // asctime_r needs room for at least 26 bytes. Its text ends in a newline of its own, so two
  // blank lines follow the timestamp.
  char stamp[32];
  asctime_r(&local, stamp);
  std::printf("Timestamp                       : %s\n\n", stamp);
  std::printf("Driver Version                  : %s\n\n", nvmlGlobal.driverVersion);
  std::printf("NVML Version                    : %s\n\n", nvmlGlobal.NVMLversion);
  std::printf("Attached GPUs                   : %d\n\n", int(nvmlGlobal.deviceCount));
  // The count printed above is the full one; the loop is held to the table size, so fewer reports
  // than attached GPUs can follow.
  const int32_t n = int32_t(std::min<uint32_t>(nvmlGlobal.deviceCount, kNvmlDevices));
  for (int32_t i = 0; i < n; ++i) zyk__nvmlPrtOne(i);
}

}  // extern "C"
