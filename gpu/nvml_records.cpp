// The NVML device records: start and stop, the three readers of fixed facts,
// settable modes and changing values with their report lines, the quick
// reads of the GPU threads, and the match of CUDA devices by PCI numbers.
// No NVML failure stops the run: it is reported and the attribute is marked
// absent.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "exec/host/loader.hpp"
#include "gpu/nvml.hpp"
#include "zykdef.hpp"

namespace zyk {

// Static storage starts zeroed, so before the start deviceCount is 0 and the readers return
// without touching NVML.
NvmlGlobal nvmlGlobal;
NvmlDevice nvmlDevices[kNvmlDevices];
// All sixteen entries are written out because an omitted one would be 0, which is a valid NVML
// index, rather than "no match".
int64_t nvmlIndex[kNvmlDevices] = {-1, -1, -1, -1, -1, -1, -1, -1,
                                   -1, -1, -1, -1, -1, -1, -1, -1};
int32_t nvmlANY[kNvmlAny];
NvmlChar NVMLCHAR;
int32_t iprint;

// The range is tested before the table is touched: device 16 or -1 gives -1, the same answer as a
// device without a match.
int64_t nvml_index(int64_t device) {
  return device >= 0 && device < kNvmlDevices ? nvmlIndex[device] : -1;
}

}  // namespace zyk

namespace {

using namespace zyk;
using nvmlapi::Device;
namespace slot = zyk::nvml;

// Calls NVML entry SLOT with NVML's argument list; a missing entry answers
// "not supported" and is never called.
template <class... A>
int call(int s, A... a) {
  // S is a position in the loader's entry table.
  EntryFn f = NVML[s];
  if (f == nullptr) return nvmlapi::kNotSupported;
  // The function type is built from the deduced argument types, so each caller must pass what NVML
  // expects: an unsigned size is written 80u and a null pointer is cast to its type. A plain 80
  // would still compile, but would call through a different signature.
  return reinterpret_cast<int (*)(A...)>(f)(a...);
}

const char* state_text(int32_t v) { return v != 0 ? "Enabled" : "Disabled"; }
// "Not Supported" is kept for the one status that says so; any other failure reads "N/A", its
// details being in the failure line.
const char* absent_text(int status) { return status == nvmlapi::kNotSupported ? "Not Supported" : "N/A"; }

// A full string buffer has no NUL of NVML's: cut it at its last byte.
template <size_t N>
void cut(char (&s)[N]) { s[N - 1] = '\0'; }

// The device being read and the switch of the reader's report lines.
struct Row {
  Device dev;
  int index;
};

// The failure line of an NVML call other than "not supported", then the
// error report. Returns whether the call succeeded.
template <class Line>
bool checked(int status, Line line) {
  // The line is a callable so that its text is formatted just on failure.
  if (status == 0) return true;
  // A device commonly lacks some attributes, so "not supported" gives a plain false without
  // output; other failures print the call and then NVML's text for the status.
  if (status != nvmlapi::kNotSupported) {
    line();
    zyk__nvmlError(status);
  }
  return false;
}

// The report line of a single value: VALUE printed by PRINT on success.
template <class Ok>
void report_line(int status, const char* label, Ok ok) {
  // Only the report lines obey iprint. The failure lines of checked() appear even during the
  // silent first read at the start.
  if (iprint == 0) return;
  if (status == 0)
    ok();
  else
    std::printf("    %s=%s\n", label, absent_text(status));
}

// The value reporters: set the present flag from the status and print the
// report line and, on failure, the call line.
void r_uint(int st, const char* q, Device d, int32_t* flag, uint32_t v, const char* member, const char* label) {
  *flag = checked(st, [&] { std::printf("\n%d=%s(device=%p,\n   %s=%u)\n", st, q, (void*)d, member, v); });
  // The value line or the absent text, under the same label, so a report keeps the same rows
  // whether or not the device answered.
  report_line(st, label, [&] { std::printf("    %s=%d\n", label, int(v)); });
}
void r_int(int st, const char* q, Device d, int32_t* flag, int32_t v, const char* member, const char* label) {
  *flag = checked(st, [&] { std::printf("\n%d=%s(device=%p,\n   %s=%d)\n", st, q, (void*)d, member, v); });
  report_line(st, label, [&] { std::printf("    %s=%d\n", label, v); });
}
void r_int64(int st, const char* q, Device d, int32_t* flag, uint64_t v, const char* member, const char* label) {
  *flag = checked(st, [&] { std::printf("\n%d=%s(device=%p,\n   %s=%llu)\n", st, q, (void*)d, member, (unsigned long long)v); });
  report_line(st, label, [&] { std::printf("    %s=%lld\n", label, (long long)v); });
}
// For text, success alone is not enough: the flag also needs a first character. A query that
// returns 0 with an empty string therefore counts as absent.
void r_char(int st, const char* q, Device d, int32_t* flag, const char* v, const char* member, const char* label) {
  *flag = checked(st, [&] { std::printf("\n%d=%s(device=%p,\n   %s=%s)\n", st, q, (void*)d, member, v); }) && v[0] != '\0';
  // This follows the status rather than the flag, so an empty string returned with success prints
  // the label with nothing after the equals sign.
  report_line(st, label, [&] { std::printf("    %s=%s\n", label, v); });
}
// For NVML's enable states; the report line shows a word, and any nonzero value reads as
// "Enabled".
void r_state(int st, const char* q, Device d, int32_t* flag, int32_t v, const char* member, const char* label) {
  *flag = checked(st, [&] { std::printf("\n%d=%s(device=%p,\n   %s=%u)\n", st, q, (void*)d, member, unsigned(v)); });
  report_line(st, label, [&] { std::printf("    %s=%s\n", label, state_text(v)); });
}
// One query fills two states, so both share one status and one flag but get a report line each. V
// points into the record, so the values are read here, after the query has returned.
void r_state2(int st, const char* q, Device d, int32_t* flag, int32_t* v, const char* m0, const char* m1,
              const char* l0, const char* l1) {
  *flag = checked(st, [&] {
    std::printf("\n%d=%s(device=%p,\n    %s&(%p)->%u)\n    %s&(%p)->%u)\n", st, q, (void*)d, m0, (void*)&v[0],
                unsigned(v[0]), m1, (void*)&v[1], unsigned(v[1]));
  });
  report_line(st, l0, [&] { std::printf("    %s=%s\n", l0, state_text(v[0])); });
  report_line(st, l1, [&] { std::printf("    %s=%s\n", l1, state_text(v[1])); });
}
// Typed queries: unsigned and signed share the line; the flag is returned.
int32_t r_type(int st, const char* q, Device d, const char* type, int32_t v, const char* member, const char* label) {
  // The flag is returned instead of stored, because callers either add up several of these or
  // combine them.
  const bool ok = checked(st, [&] { std::printf("\n%d=%s(devie=%p,\n   type=%s, %s %d)\n", st, q, (void*)d, type, member, v); });
  report_line(st, label, [&] { std::printf("    %s=%d\n", label, v); });
  return ok;
}
// The text form of r_type. Unlike r_char it does not look at the text, so an empty string returned
// with success still counts as present.
int32_t r_char_type(int st, const char* q, Device d, const char* type, const char* v, const char* member,
                    const char* label) {
  const bool ok = checked(st, [&] { std::printf("\n%d=%s(device=%p,\n   type=%s, %s=%s)\n", st, q, (void*)d, type, member, v); });
  report_line(st, label, [&] { std::printf("    %s=%s\n", label, v); });
  return ok;
}

// Whether the row of presence index I is read, and adding its flags after.
struct Reader {
  // The members are filled by position where a Reader is created, so their order matters there.
  // The reference ties the reader to one device record, which must be the one at this index.
  int index;
  bool all;
  NvmlDevice& r;
  Device d;
  // With all set, a row is read even if no device has answered it yet, which is how the counts are
  // first built. Otherwise a count of zero skips the query for this device.
  bool wanted(int i) const { return all || nvmlANY[i] != 0; }
  template <class F>
  void row(int i, F read) {
    // A skipped row leaves the record's flag and values as the previous read left them.
    if (!wanted(i)) return;
    // READ returns how many answers it got. The sum runs over devices and over repeated reads: two
    // devices with four clock types each add 8. Since wanted() tests just for nonzero, the growth
    // does not change which rows are read.
    nvmlANY[i] += read();
  }
};

// Four clock types read one by one; the flag counts the types that answered.
template <class Q>
int32_t clock_types(Reader& rd, int s, const char* q, uint32_t (&v)[4], int32_t& flag, const char* member,
                    const char* label, Q) {
  // The device's own flag starts afresh on each read, while the presence count in nvmlANY keeps
  // adding.
  flag = 0;
  for (int t = 0; t < 4; ++t) {
    const int st = call(s, rd.d, t, &v[t]);
    // If three of the four types answer, the flag ends at 3 and the row adds 3 to the presence
    // count. A type that fails does not stop the ones after it.
    flag += r_type(st, q, rd.d, NVMLCHAR.clockTypeLabel[t], int32_t(v[t]), member, label);
  }
  return flag;
}
// One member name yields the value array, its flag by pasting _p, and the text for the failure
// line: clockInfo gives rd.r.clockInfo, rd.r.clockInfo_p and "clockInfo". A member used here needs
// both fields, and the entry name serves as table position and as printed text.
#define CLOCKS(rd, name, member, label) \
  clock_types(rd, slot::name, #name, rd.r.member, rd.r.member##_p, #member, label, 0)

// Two-value own-line rows: query Q(device, &a, &b).
template <class T>
int32_t pair_row(Reader& rd, int s, const char* q, T* a, T* b, const char* ma, const char* mb, const char* la,
                 const char* lb, const char* sep) {
  // T settles the signature of the NVML call: int pointers for the compute capability, unsigned
  // pointers for the power limits.
  const int st = call(s, rd.d, a, b);
  const bool ok = checked(st, [&] {
    std::printf("\n%d=%s(device=%p,\n   %s&(%p),%s%s&(%p))\n", st, q, (void*)rd.d, ma, (void*)a, sep, mb, (void*)b);
  });
  // Labels come without their indent here, since the format adds four spaces. Both lines share the
  // one status, so they are either both values or both absent texts.
  if (iprint != 0) {
    if (ok) {
      std::printf("    %s=%u\n    %s=%u\n", la, unsigned(*a), lb, unsigned(*b));
    } else {
      std::printf("    %s=%s\n    %s=%s\n", la, absent_text(st), lb, absent_text(st));
    }
  }
  return ok;
}

// A record query with no report lines: the call line names the member.
template <class T>
int32_t record_row(Reader& rd, int s, const char* q, T* value, const char* member) {
  // For records with several fields, which have no single value to print; even with printing on, a
  // successful read is silent. The pointer passed is the record's own field, so NVML writes
  // straight into the device record.
  const int st = call(s, rd.d, value);
  return checked(st, [&] {
    std::printf("\n%d=%s(device=%p,\n   &nvmlDevices[%d].%s=%p)\n", st, q, (void*)rd.d, rd.index, member, (void*)value);
  });
}

// Indexed by the policy number handed to NVML, so position 0 must stay the power policy and 5 the
// reliability policy.
const char* const kPolicy[6] = {"NVML_PERF_POLICY_POWER", "NVML_PERF_POLICY_THERMAL",
                                "NVML_PERF_POLICY_SYNC_BOOST", "NVML_PERF_POLICY_BOARD_LIMIT",
                                "NVML_PERF_POLICY_LOW_UTILIZATION", "NVML_PERF_POLICY_RELIABILITY"};
// In the order of NVML's object numbers; read_static keeps its buffers, member names and labels in
// the same order.
const char* const kInforom[3] = {"NVML_INFOROM_OEM", "NVML_INFOROM_ECC", "NVML_INFOROM_POWER"};
// In the order of NVML's threshold numbers 0 to 3, matching the label array in the row that uses
// it.
const char* const kThreshold[4] = {"NVML_TEMPERATURE_THRESHOLD_SHUTDOWN", "NVML_TEMPERATURE_THRESHOLD_SLOWDOWN",
                                   "NVML_TEMPERATURE_THRESHOLD_MEM_MAX", "NVML_TEMPERATURE_THRESHOLD_GPU_MAX"};

// Each row queries NVML, stores value and flag in the record and returns the flag, which
// Reader::row adds to the presence count. A new attribute needs an index in namespace any, a flag
// and a value in NvmlDevice, and a row in one of the three readers.
void read_static(Reader& rd) {
  NvmlDevice& r = rd.r;
  const Device d = rd.d;
  rd.row(any::boardId, [&] {
    r_uint(call(slot::nvmlDeviceGetBoardId, d, &r.boardId), "nvmlDeviceGetBoardId", d, &r.boardId_p, r.boardId,
           "boardId", "    Board ID............................");
    return r.boardId_p;
  });
  rd.row(any::boardPartNumber, [&] {
    // The size given to NVML must equal the size of the field, here 80, or NVML could write past
    // it.
    const int st = call(slot::nvmlDeviceGetBoardPartNumber, d, r.boardPartNumber, 80u);
    // The cut comes before r_char, which tests the first byte and prints the text as a C string; a
    // buffer without a terminator would be read past its end.
    cut(r.boardPartNumber);
    r_char(st, "nvmlDeviceGetboardPartNumber", d, &r.boardPartNumber_p, r.boardPartNumber, "boardPartNumber",
           "    Board Part Number...................");
    return r.boardPartNumber_p;
  });
  rd.row(any::brand, [&] {
    r_int(call(slot::nvmlDeviceGetBrand, d, &r.brand), "nvmlDeviceGetBrand", d, &r.brand_p, r.brand, "brand",
          "    Brand[0=UNKNOWN,1=QUADRO,2=TESLA,3=NVS,4=GRID,5=GEFORCE,6=TITAN]");
    return r.brand_p;
  });
  rd.row(any::bridgeChipInfo, [&] {
    // The assignment stores the flag and passes it on as the row's result, so record and presence
    // count agree.
    return r.bridgeChipInfo_p =
               record_row(rd, slot::nvmlDeviceGetBridgeChipInfo, "nvmlDeviceGetBridgeChipInfo", &r.bridgeChipInfo,
                          "bridgeChipInfo");
  });
  rd.row(any::cudaComputeCapability, [&] {
    // Major and minor come from one query and have one flag, so one is not marked present without
    // the other.
    return r.cudaComputeCapability_p = pair_row(
               rd, slot::nvmlDeviceGetCudaComputeCapability, "nvmlDeviceGetCudaComputeCapability",
               &r.cudaComputeCapability[0], &r.cudaComputeCapability[1], "Compute Capability Major",
               "Compute Capability Minor", "Cuda Compute Capability Major.......",
               "Cuda Compute Capability Minor.......", "\n   ");
  });
  rd.row(any::currPcieLinkGeneration, [&] {
    r_uint(call(slot::nvmlDeviceGetCurrPcieLinkGeneration, d, &r.currPcieLinkGeneration),
           "nvmlDeviceGetCurrPcieLinkGeneration", d, &r.currPcieLinkGeneration_p, r.currPcieLinkGeneration,
           "currPcieLinkGeneration", "    Current PCIe generation possible....");
    return r.currPcieLinkGeneration_p;
  });
  rd.row(any::currPcieLinkWidth, [&] {
    r_uint(call(slot::nvmlDeviceGetCurrPcieLinkWidth, d, &r.currPcieLinkWidth), "nvmlDeviceGetCurrPcieLinkWidth",
           d, &r.currPcieLinkWidth_p, r.currPcieLinkWidth, "currPcieLinkWidth",
           "    Current PCIe width possible.........");
    return r.currPcieLinkWidth_p;
  });
  // Returns the number of clock types that answered, so this row can add up to 4 to its presence
  // count, where a single value adds at most 1.
  rd.row(any::defaultApplicationsClock, [&] {
    return CLOCKS(rd, nvmlDeviceGetDefaultApplicationsClock, defaultApplicationsClock,
                  "    Default Applications Clock..........");
  });
  rd.row(any::displayActive, [&] {
    r_state(call(slot::nvmlDeviceGetDisplayActive, d, &r.displayActive), "nvmlDeviceGetDisplayActive", d,
            &r.displayActive_p, r.displayActive, "displayActive", "    Display Active......................");
    return r.displayActive_p;
  });
  rd.row(any::displayMode, [&] {
    r_state(call(slot::nvmlDeviceGetDisplayMode, d, &r.displayMode), "nvmlDeviceGetDisplayMode", d,
            &r.displayMode_p, r.displayMode, "displayMode", "    Display Mode........................");
    return r.displayMode_p;
  });
  rd.row(any::encoderStats, [&] {
    uint32_t* v = r.encoderStats;
    // One query fills all three numbers, in the order sessions, average frame rate and average
    // latency, which the report lines below follow.
    const int st = call(slot::nvmlDeviceGetEncoderStats, d, &v[0], &v[1], &v[2]);
    r.encoderStats_p = checked(st, [&] {
      std::printf("\n%d=%s(device=%p,\n   %s=(%p), %s=(%p), %s=(%p))\n", st, "nvmlDeviceGetEncoderStats", (void*)d,
                  "encoderStats[0]", (void*)&v[0], "encoderStats[1]", (void*)&v[1], "encoderStats[2]", (void*)&v[2]);
    });
    // Written out because the helpers handle one or two values. On failure each of the three lines
    // carries the same absent text.
    if (iprint != 0) {
      if (r.encoderStats_p)
        std::printf("    Active Sessions.....................=%d\n    Average FPS.........................=%d\n"
                    "    Average Latency.....................=%d\n", int(v[0]), int(v[1]), int(v[2]));
      else
        std::printf("    Active Sessions.....................=%s\n    Average FPS.........................=%s\n"
                    "    Average Latency.....................=%s\n", absent_text(st), absent_text(st), absent_text(st));
    }
    return r.encoderStats_p;
  });
  rd.row(any::enforcedPowerLimit, [&] {
    r_uint(call(slot::nvmlDeviceGetEnforcedPowerLimit, d, &r.enforcedPowerLimit), "nvmlDeviceGetEnforcedPowerLimit",
           d, &r.enforcedPowerLimit_p, r.enforcedPowerLimit, "enforcedPowerLimit",
           "    Enforced Power Limit....(milliwatts)");
    return r.enforcedPowerLimit_p;
  });
  rd.row(any::inforomConfigurationChecksum, [&] {
    r_uint(call(slot::nvmlDeviceGetInforomConfigurationChecksum, d, &r.inforomConfigurationChecksum),
           "nvmlDeviceGetInforomConfigurationChecksum", d, &r.inforomConfigurationChecksum_p,
           r.inforomConfigurationChecksum, "inforomConfigurationChecksum", "    Inforom Configuration Checksum......");
    return r.inforomConfigurationChecksum_p;
  });
  rd.row(any::inforomImageVersion, [&] {
    // The buffer is 16 bytes, and the size passed must change with the field.
    const int st = call(slot::nvmlDeviceGetInforomImageVersion, d, r.inforomImageVersion, 16u);
    cut(r.inforomImageVersion);
    r_char(st, "nvmlDeviceGetInforomImageVersion", d, &r.inforomImageVersion_p, r.inforomImageVersion,
           "inforomImageVersion", "        OEM Object......................");
    return r.inforomImageVersion_p;
  });
  rd.row(any::inforomVersion, [&] {
    // Three parallel arrays indexed by the object number O; kInforom supplies the matching type
    // name. A reordering in one of them must be made in the others.
    char* obj[3] = {r.inforomVersionOEM, r.inforomVersionECC, r.inforomVersionPower};
    const char* member[3] = {"inforomVersionOEM", "inforomVersionECC", "inforomVersionPower"};
    const char* label[3] = {"        OEM Object......................", "        ECC Object......................",
                            "        Power Management Object........."};
    int32_t n = 0;
    for (int o = 0; o < 3; ++o) {
      const int st = call(slot::nvmlDeviceGetInforomVersion, d, o, obj[o], 16u);
      // obj holds plain pointers, which have lost the array size that cut() needs, so the last of
      // the 16 bytes is set by hand.
      obj[o][15] = '\0';
      // Evaluated from the right: the flag is stored for this object, then added to N. With OEM
      // and ECC present and power absent, the flags are 1, 1, 0 and the row returns 2.
      n += r.inforomVersion_p[o] =
          r_char_type(st, "nvmlDeviceGetInforomVersion", d, kInforom[o], obj[o], member[o], label[o]);
    }
    return n;
  });
  rd.row(any::maxClockInfo,
         [&] { return CLOCKS(rd, nvmlDeviceGetMaxClockInfo, maxClockInfo, "    Max Clock Info......................"); });
  rd.row(any::maxCustomerBoostClock, [&] {
    return CLOCKS(rd, nvmlDeviceGetMaxCustomerBoostClock, maxCustomerBoostClock,
                  "    Customer Boost Clock................");
  });
  rd.row(any::maxPcieLinkGeneration, [&] {
    r_uint(call(slot::nvmlDeviceGetMaxPcieLinkGeneration, d, &r.maxPcieLinkGeneration),
           "nvmlDeviceGetMaxPcieLinkGeneration", d, &r.maxPcieLinkGeneration_p, r.maxPcieLinkGeneration,
           "maxPcieLinkGeneration", "    Maximum PCIe generation possible....");
    return r.maxPcieLinkGeneration_p;
  });
  rd.row(any::maxPcieLinkWidth, [&] {
    r_uint(call(slot::nvmlDeviceGetMaxPcieLinkWidth, d, &r.maxPcieLinkWidth), "nvmlDeviceGetMaxPcieLinkWidth", d,
           &r.maxPcieLinkWidth_p, r.maxPcieLinkWidth, "maxPcieLinkWidth", "    Maximum PCIe width possible.........");
    return r.maxPcieLinkWidth_p;
  });
  rd.row(any::minorNumber, [&] {
    r_uint(call(slot::nvmlDeviceGetMinorNumber, d, &r.minorNumber), "nvmlDeviceGetMinorNumber", d, &r.minorNumber_p,
           r.minorNumber, "minorNumber", "    Minor Number........................");
    return r.minorNumber_p;
  });
  rd.row(any::multiGpuBoard, [&] {
    r_uint(call(slot::nvmlDeviceGetMultiGpuBoard, d, &r.multiGpuBoard), "nvmlDeviceGetMultiGpuBoard", d,
           &r.multiGpuBoard_p, r.multiGpuBoard, "multiGpuBoard", "    Multi GPU Board (0=No)..............");
    return r.multiGpuBoard_p;
  });
  rd.row(any::name, [&] {
    // The name field has 96 bytes, and the call is told the same number.
    const int st = call(slot::nvmlDeviceGetName, d, r.name, 96u);
    cut(r.name);
    r_char(st, "nvmlDeviceGetName", d, &r.name_p, r.name, "name", "    Product Name........................");
    return r.name_p;
  });
  // The bus and device numbers read here are what zyk__nvmlGetMyIndex later compares to match a
  // CUDA device, so this row has to be read before any match is made.
  rd.row(any::pciInfo_v3, [&] {
    nvmlapi::PciInfo& p = r.pciInfo_v3;
    const int st = call(slot::nvmlDeviceGetPciInfo_v3, d, &p);
    // Both bus id texts are terminated before the failure line can print them.
    cut(p.busIdLegacy);
    cut(p.busId);
    r.pciInfo_v3_p = checked(st, [&] {
      std::printf("\n%d=nvmlDeviceGetPciInfo_v3(device=%p,\n   &nvmlDevices[%d].pciInfo_v3=%p)\n", st, (void*)d,
                  rd.index, (void*)&p);
      zyk__nvmlError(st);
      std::printf("%d=nvmlDeviceGetPciInfo_v3(Device=%p,\n   pci&(%p))\n", st, (void*)d, (void*)&p);
      std::printf("   pci.busIdLegacy...=%s\n   pci.domain........=0x%04X\n   pci.bus...........=0x%02X\n"
                  "   pci.device........=0x%02X\n   pci.pciDeviceId...=0x%08X\n   pci.pciSubSystemId=0x%08X\n"
                  "   pci.busId.........=%s\n",
                  p.busIdLegacy, p.domain, p.bus, p.device, p.pciDeviceId, p.pciSubSystemId, p.busId);
    });
    return r.pciInfo_v3_p;
  });
  rd.row(any::powerManagementDefaultLimit, [&] {
    r_uint(call(slot::nvmlDeviceGetPowerManagementDefaultLimit, d, &r.powerManagementDefaultLimit),
           "nvmlDeviceGetPowerManagementDefaultLimit", d, &r.powerManagementDefaultLimit_p,
           r.powerManagementDefaultLimit, "powerManagementDefaultLimit", "    Power Management Default(milliwatts)");
    return r.powerManagementDefaultLimit_p;
  });
  rd.row(any::powerManagementLimitConstraints, [&] {
    // V[0] is the lower and v[1] the upper limit, both in milliwatts; the labels follow that
    // order.
    uint32_t* v = r.powerManagementLimitConstraints;
    return r.powerManagementLimitConstraints_p =
               pair_row(rd, slot::nvmlDeviceGetPowerManagementLimitConstraints,
                        "nvmlDeviceGetPowerManagementLimitConstraints", &v[0], &v[1],
                        "powerManagementLimitConstraints[0]", "\npowerManagementLimitConstraints[1]",
                        "Minimum Power Limit.....(milliwatts)", "Maximum Power Limit.....(milliwatts)", " ");
  });
  rd.row(any::powerManagementMode, [&] {
    r_state(call(slot::nvmlDeviceGetPowerManagementMode, d, &r.powerManagementMode),
            "nvmlDeviceGetPowerManagementMode", d, &r.powerManagementMode_p, r.powerManagementMode,
            "powerManagementMode", "    Power Management Mode...............");
    return r.powerManagementMode_p;
  });
  rd.row(any::serial, [&] {
    const int st = call(slot::nvmlDeviceGetSerial, d, r.serial, 30u);
    cut(r.serial);
    r_char(st, "nvmlDeviceGetSerial", d, &r.serial_p, r.serial, "serial", "    Serial Number.......................");
    return r.serial_p;
  });
  rd.row(any::supportedClocksThrottleReasons, [&] {
    // The reasons are a mask of bits, so the value is kept in 64 bits and reported as a plain
    // decimal number.
    r_int64(call(slot::nvmlDeviceGetSupportedClocksThrottleReasons, d, &r.supportedClocksThrottleReasons),
            "nvmlDeviceGetSupportedClocksThrottlereasons", d, &r.supportedClocksThrottleReasons_p,
            r.supportedClocksThrottleReasons, "supportedClocksThrottleReasons",
            "    Supported Clocks Throttle Reasons...");
    return r.supportedClocksThrottleReasons_p;
  });
  rd.row(any::supportedMemoryClocks, [&] {
    // NVML takes this as the capacity of the array and overwrites it with the number of clocks, so
    // it has to be set again before each query. Left at an earlier answer of 3, it would offer
    // room for just 3 clocks.
    r.supportedMemoryClocksNumber = kNvmlMemClocks;
    const int st =
        call(slot::nvmlDeviceGetSupportedMemoryClocks, d, &r.supportedMemoryClocksNumber, r.supportedMemoryClocks);
    // A device with more than ten memory clocks does not fit: the query fails, the failure is
    // printed and the flag is 0.
    return r.supportedMemoryClocks_p = checked(st, [&] {
      std::printf("\n%d=nvmlDeviceGetSupportedMemoryClocks)(device=%p,\n   &nvmlDevices[%d].supportedMemoryClocksNumber=%p\n"
                  "   &nvmlDevices[%d].supportedMemoryClocks[%d]=%p\n",
                  st, (void*)d, rd.index, (void*)&r.supportedMemoryClocksNumber, rd.index, kNvmlMemClocks,
                  (void*)r.supportedMemoryClocks);
    });
  });
  rd.row(any::temperatureThreshold, [&] {
    const char* label[4] = {"        Shutdown.................(Deg.C)", "        Slowdown.................(Deg.C)",
                            "        Maximum Memory...........(Deg.C)", "        Maximum GPU..............(Deg.C)"};
    int32_t n = 0;
    for (int t = 0; t < 4; ++t) {
      char member[32];
      // The longest text, such as temperatureThreshold[3], takes 23 characters and a terminator,
      // which fits the 32 bytes.
      std::snprintf(member, sizeof member, "temperatureThreshold[%d]", t);
      const int st = call(slot::nvmlDeviceGetTemperatureThreshold, d, t, &r.temperatureThreshold[t]);
      // Each threshold keeps its own flag, because a device may answer some and not others; the
      // row returns how many of the four answered.
      n += r.temperatureThreshold_p[t] = r_type(st, "nvmlDeviceGetTemperatureThreshold", d, kThreshold[t],
                                                int32_t(r.temperatureThreshold[t]), member, label[t]);
    }
    return n;
  });
  rd.row(any::uuid, [&] {
    const int st = call(slot::nvmlDeviceGetUUID, d, r.uuid, 80u);
    cut(r.uuid);
    r_char(st, "nvmlDeviceGetUUID", d, &r.uuid_p, r.uuid, "uuid", "    UUID................................");
    return r.uuid_p;
  });
  rd.row(any::vbiosVersion, [&] {
    const int st = call(slot::nvmlDeviceGetVbiosVersion, d, r.vbiosVersion, 32u);
    cut(r.vbiosVersion);
    r_char(st, "nvmlDeviceGetVbiosVersion", d, &r.vbiosVersion_p, r.vbiosVersion, "vbiosVersion",
           "    VBIOS Version.......................");
    return r.vbiosVersion_p;
  });
  rd.row(any::accountingBufferSize, [&] {
    r_uint(call(slot::nvmlDeviceGetAccountingBufferSize, d, &r.accountingBufferSize),
           "nvmlDeviceGetAccountingBufferSize", d, &r.accountingBufferSize_p, r.accountingBufferSize,
           "accountingBufferSize", "    Accounting Buffer Size..............");
    return r.accountingBufferSize_p;
  });
  rd.row(any::accountingMode, [&] {
    r_state(call(slot::nvmlDeviceGetAccountingMode, d, &r.accountingMode), "nvmlDeviceGetAccountingMode", d,
            &r.accountingMode_p, r.accountingMode, "accountingMode", "    Accounting Mode.....................");
    return r.accountingMode_p;
  });
}

// Works like read_static on the attributes that an administrator or program can set. They are read
// apart from the fixed facts so that they can be refreshed without asking for those again.
void read_change(Reader& rd) {
  NvmlDevice& r = rd.r;
  const Device d = rd.d;
  rd.row(any::apiRestriction, [&] {
    const char* type[2] = {"NVML_RESTRICTED_API_SET_APPLICATION_CLOCKS", "NVML_RESTRICTED_API_SET_AUTO_BOOSTED_CLOCKS"};
    const char* label[2] = {"   Application Clock (0=root,1=any).....", "   Auto Boosted Clock (0=root,1=any)...."};
    int32_t n = 0;
    // A is both the API number given to NVML and the index of the value, flag, type name and
    // label.
    for (int a = 0; a < 2; ++a) {
      const int st = call(slot::nvmlDeviceGetAPIRestriction, d, a, &r.apiRestriction[a]);
      n += r.apiRestriction_p[a] =
          r_type(st, "nvmlDeviceGetAPIRestriction", d, type[a], r.apiRestriction[a], "apiRestriction", label[a]);
    }
    return n;
  });
  rd.row(any::applicationsClock, [&] {
    return CLOCKS(rd, nvmlDeviceGetApplicationsClock, applicationsClock, "    Applications Clock..................");
  });
  rd.row(any::autoBoostedClocksEnabled, [&] {
    // V[0] is the state in force and v[1] the default state, as NVML returns them in one call.
    int32_t* v = r.autoBoostedClocksEnabled;
    r_state2(call(slot::nvmlDeviceGetAutoBoostedClocksEnabled, d, &v[0], &v[1]),
             "nvmlDeviceGetAutoBoostedClocksEnabled", d, &r.autoBoostedClocksEnabled_p, v,
             "autoBoostedClocksEnabled[0]", "autoBoostedClocksEnabled[1]", "   Auto Boosted Clocks Enabled.Current..",
             "   Auto Boosted Clocks Enabled.Pending..");
    return r.autoBoostedClocksEnabled_p;
  });
  rd.row(any::computeMode, [&] {
    r_int(call(slot::nvmlDeviceGetComputeMode, d, &r.computeMode), "nvmlDeviceGetComputeMode", d, &r.computeMode_p,
          r.computeMode, "computeMode", "    Compute Mode........................");
    static const char* const kMode[4] = {"Default", "Thread", "Prohibited", "Process"};
    // The range is tested before the table is indexed: mode 3 prints "Process", while 4 or a
    // negative value prints "Unknown". This line comes in addition to the numeric one from r_int.
    if (iprint != 0)
      std::printf("    Compute Mode........................=%s\n",
                  r.computeMode >= 0 && r.computeMode < 4 ? kMode[r.computeMode] : "Unknown");
    return r.computeMode_p;
  });
  rd.row(any::eccMode, [&] {
    r_state2(call(slot::nvmlDeviceGetEccMode, d, &r.eccMode[0], &r.eccMode[1]), "nvmlDeviceGetEccMode", d,
             &r.eccMode_p, r.eccMode, "eccMode[0]", "eccMode[1]", "    ECC Mode Current....................",
             "    ECC Mode Pending....................");
    return r.eccMode_p;
  });
  rd.row(any::gpuOperationMode, [&] {
    int32_t* v = r.gpuOperationMode;
    // The current and the pending operation mode. The values are stored without a report line;
    // just a failure prints something.
    const int st = call(slot::nvmlDeviceGetGpuOperationMode, d, &v[0], &v[1]);
    return r.gpuOperationMode_p = checked(st, [&] {
      std::printf("\n%d=nvmlDeviceGetGpuOperatoionmMode(device=%p,\n   &nvmlDevices[%d].gpuOperationMode[0]=%p)\n"
                  "   &nvmlDevices[%d].gpuOperationMode[1]=%p)\n",
                  st, (void*)d, rd.index, (void*)&v[0], rd.index, (void*)&v[1]);
    });
  });
  rd.row(any::persistenceMode, [&] {
    r_state(call(slot::nvmlDeviceGetPersistenceMode, d, &r.persistenceMode), "nvmlDeviceGetPersistenceMode", d,
            &r.persistenceMode_p, r.persistenceMode, "persistenceMode", "    Persistence Mode....................");
    return r.persistenceMode_p;
  });
  rd.row(any::powerManagementLimit, [&] {
    r_uint(call(slot::nvmlDeviceGetPowerManagementLimit, d, &r.powerManagementLimit),
           "nvmlDeviceGetPowerManagementLimit", d, &r.powerManagementLimit_p, r.powerManagementLimit,
           "powerManagementLimit", "    Power Management Limit..............");
    return r.powerManagementLimit_p;
  });
}

// Utilisation and sampling period of the encoder or decoder.
int32_t utilization_row(Reader& rd, int s, const char* q, uint32_t* v, const char* m0, const char* m1,
                        const char* l0, const char* l1) {
  // V[0] receives the utilisation and v[1] the sampling period, under one status, so both are
  // present or both absent.
  const int st = call(s, rd.d, &v[0], &v[1]);
  const bool ok = checked(st, [&] {
    std::printf("\n%d=%s(device=%p,\n   %s&(%p),\n   %s&(%p))\n", st, q, (void*)rd.d, m0, (void*)&v[0], m1, (void*)&v[1]);
  });
  // As in pair_row, the format adds the indent, so the labels arrive without it.
  if (iprint != 0) {
    if (ok)
      std::printf("    %s=%u\n    %s=%u\n", l0, v[0], l1, v[1]);
    else
      std::printf("    %s=%s\n    %s=%s\n", l0, absent_text(st), l1, absent_text(st));
  }
  return ok;
}

// The changing values, meant to be read again and again. With all at zero, rows that no device has
// ever answered cost no NVML call, which matters most here because of the loops over types and
// locations.
void read_dynamic(Reader& rd) {
  NvmlDevice& r = rd.r;
  const Device d = rd.d;
  rd.row(any::BAR1MemoryInfo, [&] {
    return r.BAR1MemoryInfo_p =
               record_row(rd, slot::nvmlDeviceGetBAR1MemoryInfo, "nvmlDeviceGetBAR1MemoryInfo", &r.BAR1MemoryInfo,
                          "BAR1MemoryInfo");
  });
  rd.row(any::clock, [&] {
    // Sixteen separate queries, four clock types times four clock ids, so the row can add up to 16
    // to its presence count.
    int32_t n = 0;
    for (int t = 0; t < 4; ++t)
      for (int c = 0; c < 4; ++c) {
        const int st = call(slot::nvmlDeviceGetClock, d, t, c, &r.clock[t][c]);
        // The pair's flag is stored before it is added, so a device that answers some pairs keeps
        // exact flags for each.
        n += r.clock_p[t][c] = checked(st, [&] {
          std::printf("\n%d=%s(device=%p,\n   type1=%s, type2=%s, clock&(%p))\n", st, "nvmlDeviceGetClock", (void*)d,
                      NVMLCHAR.clockTypeLabel[t], NVMLCHAR.clockIdLabel[c], (void*)&r.clock[t][c]);
        });
        if (iprint != 0) {
          if (st == 0)
            std::printf("    Clock...............................=%u\n", r.clock[t][c]);
          else
            std::printf("    Clock...............................=%s\n",
                        st == nvmlapi::kNotSupported ? "Not Supported" : "N/A\n");
        }
      }
    return n;
  });
  rd.row(any::clockInfo,
         [&] { return CLOCKS(rd, nvmlDeviceGetClockInfo, clockInfo, "    Clock Info.........................."); });
  rd.row(any::computeRunningProcesses_v3, [&] {
    // Reset to the capacity on each read, since NVML replaces it with the number of processes.
    r.computeRunningProcesses_v3_Count = kNvmlProcesses;
    const int st = call(slot::nvmlDeviceGetComputeRunningProcesses_v3, d, &r.computeRunningProcesses_v3_Count,
                        r.computeRunningProcesses_v3_Info);
    if (st == 0) return r.computeRunningProcesses_v3_p = 1;
    // The count tells a plain failure from a full table. With 20 processes NVML refuses the 16
    // records and sets the count to 20, so the test fails and nothing is printed; other errors,
    // which leave the count within 16, are reported.
    if (st != nvmlapi::kNotSupported && r.computeRunningProcesses_v3_Count <= kNvmlProcesses) {
      std::printf("\n%d=nvmlDeviceGetComputeRunningProcesses_v3(device=%p,\n    nvmlDevices[%d].computeRunningProcesses_v3_Count=%u)\n"
                  "   &nvmlDevices[%d].computeRunningProcesses_v3_Info =%p)\n",
                  st, (void*)d, rd.index, r.computeRunningProcesses_v3_Count, rd.index,
                  (void*)r.computeRunningProcesses_v3_Info);
      zyk__nvmlError(st);
    }
    // Absent also when the table was too small. The count field then still holds the larger
    // number, so it must not be used to walk the 16 records.
    return r.computeRunningProcesses_v3_p = 0;
  });
  rd.row(any::currentClocksThrottleReasons, [&] {
    r_int64(call(slot::nvmlDeviceGetCurrentClocksThrottleReasons, d, &r.currentClocksThrottleReasons),
            "nvmlDeviceGetCurrentClocksThrottlereasons", d, &r.currentClocksThrottleReasons_p,
            r.currentClocksThrottleReasons, "currentClocksThrottleReasons", "    Current Clocks Throttle Reasons.....");
    return r.currentClocksThrottleReasons_p;
  });
  rd.row(any::decoderUtilization, [&] {
    return r.decoderUtilization_p = utilization_row(
               rd, slot::nvmlDeviceGetDecoderUtilization, "nvmlDeviceGetDecoderUtilization", r.decoderUtilization,
               "decoderUtilization[0]", "decoderUtilization[1]", "Decoder Utilization.................",
               "Decdder Sampling Period.............");
  });
  rd.row(any::encoderUtilization, [&] {
    return r.encoderUtilization_p = utilization_row(
               rd, slot::nvmlDeviceGetEncoderUtilization, "nvmlDeviceGetEncoderUtilization", r.encoderUtilization,
               "encoderUtilization[0]", "encoderUtilization[1]", "Encoder Utilization.................",
               "Encdder Sampling Period.............");
  });
  rd.row(any::fanSpeed, [&] {
    r_uint(call(slot::nvmlDeviceGetFanSpeed, d, &r.fanSpeed), "nvmlDeviceGetFanSpeed", d, &r.fanSpeed_p, r.fanSpeed,
           "fanSpeed", "    Fan Speed........................(%)");
    return r.fanSpeed_p;
  });
  rd.row(any::memoryErrorCounter, [&] {
    // Two error types, two counter types and seven locations make 28 queries, and N is the number
    // that answered.
    int32_t n = 0;
    for (int e = 0; e < 2; ++e)
      for (int c = 0; c < 2; ++c)
        for (int l = 0; l < 7; ++l) {
          // A reference into the record, so the lines below print what the query has just stored.
          uint64_t& v = r.memoryErrorCounter[e][c][l];
          const int st = call(slot::nvmlDeviceGetMemoryErrorCounter, d, e, c, l, &v);
          // The loop numbers go to NVML and index the labels alike, which keeps each printed line
          // in step with its query.
          const char *te = NVMLCHAR.errorTypeLabel[e], *tc = NVMLCHAR.counterTypeLabel[c],
                     *tl = NVMLCHAR.locationLabel[l];
          n += r.memoryErrorCounter_p[e][c][l] = checked(st, [&] {
            std::printf("\n%d=%s(device=%p,\n   type1=%s, type2=%s, type3=%s,%s=%lld)\n", st,
                        "nvmlDeviceGetMemoryErrorCounter", (void*)d, te, tc, tl, "memoryErrorCounter", (long long)v);
          });
          if (iprint != 0) {
            if (st == 0)
              std::printf("    %s[%s][%s][%s]=%lld\n", "memoryErrorCounter", te, tc, tl, (long long)v);
            else
              std::printf("    %s=%s\n", "nvmlDeviceGetMemoryErrorCounter", absent_text(st));
          }
        }
    return n;
  });
  rd.row(any::memoryInfo, [&] {
    // Total, free and used bytes arrive as one record with one flag.
    return r.memoryInfo_p =
               record_row(rd, slot::nvmlDeviceGetMemoryInfo, "nvmlDeviceGetMemoryInfo", &r.memoryInfo, "memoryInfo");
  });
  rd.row(any::pcieReplayCounter, [&] {
    r_uint(call(slot::nvmlDeviceGetPcieReplayCounter, d, &r.pcieReplayCounter), "nvmlDeviceGetPcieReplayCounter", d,
           &r.pcieReplayCounter_p, r.pcieReplayCounter, "pcieReplayCounter", "    PCIe Replay Counter.................");
    return r.pcieReplayCounter_p;
  });
  rd.row(any::PcieTroughput, [&] {
    const char* type[2] = {"NVML_PCIE_UTIL_TX_BYTES", "NVML_PCIE_UTIL_RX_BYTES"};
    const char* member[2] = {"PcieTroughput[0]", "PcieTroughput[1]"};
    const char* label[2] = {"    Pcie TX Throughput..................", "    Pcie RX Throughput.................."};
    // Starts at 1 and is combined with each 0 or 1 result, so it stays 1 only if both directions
    // answer. With TX answered and RX not, 1 & 1 = 1, then 1 & 0 = 0. The second query is still
    // made when the first fails.
    int32_t both = 1;
    for (int c = 0; c < 2; ++c) {
      const int st = call(slot::nvmlDeviceGetPcieThroughput, d, c, &r.PcieTroughput[c]);
      both &= r_type(st, "nvmlDeviceGetPcieThroughput", d, type[c], int32_t(r.PcieTroughput[c]), member[c], label[c]);
    }
    // Stored as a plain yes or no, so this row adds at most 1 to the presence count.
    return r.PcieTroughput_p = both;
  });
  rd.row(any::performanceState, [&] {
    r_int(call(slot::nvmlDeviceGetPerformanceState, d, &r.performanceState), "nvmlDeviceGetPerformanceState", d,
          &r.performanceState_p, r.performanceState, "performanceState", "        Performance State...............");
    return r.performanceState_p;
  });
  rd.row(any::powerState, [&] {
    r_int(call(slot::nvmlDeviceGetPowerState, d, &r.powerState), "nvmlDeviceGetPowerState", d, &r.powerState_p,
          r.powerState, "powerState", "        Power State.....................");
    return r.powerState_p;
  });
  rd.row(any::powerUsage, [&] {
    r_uint(call(slot::nvmlDeviceGetPowerUsage, d, &r.powerUsage), "nvmlDeviceGetPowerUsage", d, &r.powerUsage_p,
           r.powerUsage, "powerUsage", "    Power Usage.............(milliwatts)");
    return r.powerUsage_p;
  });
  rd.row(any::retiredPages, [&] {
    // The count-only query answers "insufficient size" with the count
    // whenever a page was retired: that is a successful count.
    r.retiredPages[0] = r.retiredPages[1] = 0;
    int st[2];
    for (int cause = 0; cause < 2; ++cause) {
      // A count of zero asks NVML how many pages there are without handing over room for their
      // addresses.
      unsigned count = 0;
      // The null pointer is cast because call() builds the function type from its arguments; a
      // bare nullptr would give that parameter the wrong type.
      st[cause] = call(slot::nvmlDeviceGetRetiredPages, d, cause, &count, static_cast<unsigned long long*>(nullptr));
      // Three retired pages give "insufficient size" with count 3, and 3 is stored; no retired
      // page gives success with 0. Any other status leaves the zero set above.
      if (st[cause] == 0 || st[cause] == nvmlapi::kInsufficientSize) r.retiredPages[cause] = count;
    }
    // The first cause alone decides the flag. The statuses do not pass through checked(), so a
    // failure here prints nothing.
    return r.retiredPages_p = st[0] == 0 || st[0] == nvmlapi::kInsufficientSize;
  });
  rd.row(any::retiredPagesPendingStatus, [&] {
    r_state(call(slot::nvmlDeviceGetRetiredPagesPendingStatus, d, &r.retiredPagesPendingStatus),
            "nvmlDeviceGetRetiredPagesPendingStatus", d, &r.retiredPagesPendingStatus_p, r.retiredPagesPendingStatus,
            "retiredPagesPendingStatus", "    Retired Pages Pending Status........");
    return r.retiredPagesPendingStatus_p;
  });
  rd.row(any::temperature, [&] {
    // Read into a local and then stored in one atomic step, because GPU threads write the same
    // field through zyk__GPU_Temp. Letting NVML write the field directly would be a data race.
    uint32_t t = 0;
    const int st = call(slot::nvmlDeviceGetTemperature, d, 0, &t);
    // Relaxed order is enough: the number stands alone and no other data is published with it. If
    // the query fails without setting T, 0 is stored.
    std::atomic_ref<uint32_t>(r.temperature).store(t, std::memory_order_relaxed);
    return r.temperature_p = r_type(st, "nvmlDeviceGetTemperature", d, "NVML_TEMPERATURE_GPU", int32_t(t),
                                    "temperature", "    GPU Temperature..................(C)");
  });
  rd.row(any::totalEccErrors, [&] {
    // Four totals, error type by counter type, each with its own flag; the row returns how many
    // answered.
    int32_t n = 0;
    for (int e = 0; e < 2; ++e)
      for (int c = 0; c < 2; ++c) {
        const int st = call(slot::nvmlDeviceGetTotalEccErrors, d, e, c, &r.totalEccErrors[e][c]);
        n += r.totalEccErrors_p[e][c] = checked(st, [&] {
          std::printf("\n%d=nvmlDeviceGetTotalEccErrors(device=%p,\n   errorType  =%d,\n   counterType=%d\n"
                      "   &nvmlDevices[%d].totalEccErrors[%d][%d]=%p\n",
                      st, (void*)d, e, c, rd.index, e, c, (void*)&r.totalEccErrors[e][c]);
        });
      }
    return n;
  });
  rd.row(any::totalEnergyConsumption, [&] {
    r_int64(call(slot::nvmlDeviceGetTotalEnergyConsumption, d, &r.totalEnergyConsumption),
            "nvmlDeviceGetTotalEnergyConsumption", d, &r.totalEnergyConsumption_p, r.totalEnergyConsumption,
            "totalEnergyConsumption", "    Total Energy Consumption(millijouels)");
    return r.totalEnergyConsumption_p;
  });
  rd.row(any::UtilizationRates, [&] {
    const int st = call(slot::nvmlDeviceGetUtilizationRates, d, &r.UtilizationRates);
    // GPU and memory percentages are stored as one record; there is no report line for them.
    return r.UtilizationRates_p = checked(st, [&] {
      std::printf("\n%d=nvmlDeviceGetUtilizationRages(device=%p,\n   &nvmlDevices[%d].UtilizationRates=%p\n", st,
                  (void*)d, rd.index, (void*)&r.UtilizationRates);
    });
  });
  rd.row(any::ViolationStatus, [&] {
    int32_t n = 0;
    // P is the policy number for NVML and the index of the record, the flag and the name in
    // kPolicy.
    for (int p = 0; p < 6; ++p) {
      const int st = call(slot::nvmlDeviceGetViolationStatus, d, p, &r.ViolationStatus[p]);
      n += r.ViolationStatus_p[p] = checked(st, [&] {
        std::printf("\n%d=nvmlDeviceGetViolationStatus(device=%p,\n   %s,\n   &nvmlDevices[%d].ViolationStatus[%d]=%p\n",
                    st, (void*)d, kPolicy[p], rd.index, p, (void*)&r.ViolationStatus[p]);
      });
    }
    return n;
  });
}

// The order matters: the index is known not to be negative before it is converted to unsigned.
// Both limits are needed, since deviceCount can exceed the records: with 20 devices, index 17 is
// refused, and with 2 devices, index 5.
bool readable(int32_t index) { return index >= 0 && index < kNvmlDevices && uint32_t(index) < nvmlGlobal.deviceCount; }

// A quick read's device handle, null when INDEX has none.
Device quick_device(int32_t index) {
  // Looks at the stored handle alone, so a quick read gets null for an index whose handle was
  // never obtained or whose lookup failed.
  return index >= 0 && index < kNvmlDevices ? nvmlDevices[index].device : nullptr;
}

void fill_labels() {
  // The whole table is assigned at once, by position, so the groups must follow the order of the
  // fields in NvmlChar. The last group starts 2, 3, 0: reports list device memory, then the
  // register file, then the L1 cache.
  NVMLCHAR = NvmlChar{{"GRAPHICS", "SM", "MEM", "VIDEO"},
                      {"NVML_CLOCK_ID_CURRENT", "NVML_CLOCK_ID_APP_CLOCK_TARGET", "NVML_CLOCK_ID_APP_CLOCK_DEFAULT",
                       "NVML_CLOCK_ID_CUSTOMER_BOOST_MAX"},
                      {"CORRECTED", "UNCORRECTED"},
                      {"VOLATILE", "AGGREGATE"},
                      {"L1 Cache", "L2 Cache", "Device Memory", "Register File", "Texture Memory", "Texture Shared",
                       "CBU"},
                      {2, 3, 0, 1, 4, 5, 6}};
}

}  // namespace

extern "C" {

// Only reports: it returns to the caller in each case, and the caller marks the attribute absent
// or carries on.
void zyk__nvmlError(int32_t status) {
  using Text = const char* (*)(int);
  // This entry returns text instead of a status, so it cannot go through call(); it is tested for
  // null here by the same rule.
  const char* text = NVML[slot::nvmlErrorString] != nullptr
                         ? reinterpret_cast<Text>(NVML[slot::nvmlErrorString])(status)
                         : nullptr;
  std::printf(" zyk__nvmlError checking error string for %d\n", status);
  // Without an entry or a text, an empty string is printed in place of a null pointer, which %s
  // does not accept.
  std::printf(" NVML status %d=%s\n", status, text != nullptr ? text : "");
  std::printf("nvmlError: ZYK is continuing\n");
  // Flushed so that the message is out even if the run ends abruptly later.
  std::fflush(stdout);
}

// A count of zero or less writes nothing; otherwise ARRAY must have room for COUNT values.
void zyk__arraySet(int32_t* array, int64_t count, int32_t value) {
  for (int64_t i = 0; i < count; ++i) array[i] = value;
}

// Makes each presence count nonzero, so later reads with all at zero query each row, including
// those no device has answered.
void zyk__nvmlallon_() { zyk__arraySet(nvmlANY, kNvmlAny, 1); }

void zyk__nvmlStatic(int32_t index, int32_t print, int32_t all) {
  // Set before the index is checked, so even a refused call changes the shared print switch.
  iprint = print;
  if (!readable(index)) return;
  NvmlDevice& r = nvmlDevices[index];
  // The handle is fetched into a local first, and the record gets it only after the status is
  // known to be good.
  Device d = nullptr;
  const int st = call(slot::nvmlDeviceGetHandleByIndex_v2, unsigned(index), &d);
  // Any failure is printed here, "not supported" included, because without a handle nothing about
  // the device can be read.
  if (st != 0) {
    std::printf("\n");
    std::printf("%d=nvmlDeviceGetHandleByIndex(index=%u, device&(%p)->%p)\n", st, unsigned(index), (void*)&r.device,
                (void*)d);
    zyk__nvmlError(st);
    // Clearing the handle makes the change, dynamic and quick reads skip this device instead of
    // using a handle from an earlier lookup.
    r.device = nullptr;
    return;
  }
  // Stored before the rows are read; from here on the other readers accept this index.
  r.device = d;
  Reader rd{index, all != 0, r, d};
  read_static(rd);
}

void zyk__nvmlChange(int32_t index, int32_t print, int32_t all) {
  iprint = print;
  // The handle comes from zyk__nvmlStatic, so without an earlier successful static read this
  // returns silently. The index is tested first, since it is used to reach the record.
  if (!readable(index) || nvmlDevices[index].device == nullptr) return;
  Reader rd{index, all != 0, nvmlDevices[index], nvmlDevices[index].device};
  read_change(rd);
}

void zyk__nvmlDynamic(int32_t index, int32_t print, int32_t all) {
  iprint = print;
  // The same condition as for the change reader: a valid index and a handle already stored.
  if (!readable(index) || nvmlDevices[index].device == nullptr) return;
  Reader rd{index, all != 0, nvmlDevices[index], nvmlDevices[index].device};
  read_dynamic(rd);
}

void zyk__nvmlIni() {
  // A failure is reported and the start goes on; the later calls then fail with their own
  // statuses, and a failed device count leaves no device to read.
  int st = call(slot::nvmlInit_v2);
  if (st != 0) {
    std::printf("%d=nvmlInit_v2()\n", st);
    zyk__nvmlError(st);
  }
  unsigned count = 0;
  st = call(slot::nvmlDeviceGetCount_v2, &count);
  if (st != 0) {
    std::printf("%d=nvmlDeviceGetCount(deviceCount&(%p)->%u)\n", st, (void*)&nvmlGlobal.deviceCount, count);
    zyk__nvmlError(st);
    // Whatever a failed query left in COUNT is dropped, so that no device is read on the strength
    // of it.
    count = 0;
  }
  nvmlGlobal.deviceCount = count;
  st = call(slot::nvmlSystemGetDriverVersion, nvmlGlobal.driverVersion, 80u);
  // Terminated before the failure lines below print it, even when the query did not write it.
  cut(nvmlGlobal.driverVersion);
  if (st != 0) {
    std::printf("%d=nvmlSystemGetDriverVersion(version&(%p)->%s, %d)\n", st, (void*)nvmlGlobal.driverVersion,
                nvmlGlobal.driverVersion, 80);
    std::printf(" Driver Version.........................=%s\n", nvmlGlobal.driverVersion);
    zyk__nvmlError(st);
  }
  st = call(slot::nvmlSystemGetNVMLVersion, nvmlGlobal.NVMLversion, 80u);
  cut(nvmlGlobal.NVMLversion);
  if (st != 0) {
    std::printf("%d=nvmlSystemGetNVMLVersion(NVMLversion&(%p)->%s, %d)\n", st, (void*)nvmlGlobal.NVMLversion,
                nvmlGlobal.NVMLversion, 80);
    std::printf(" NVML Version...........................=%s\n", nvmlGlobal.NVMLversion);
    zyk__nvmlError(st);
  }
  st = call(slot::nvmlSystemGetCudaDriverVersion, &nvmlGlobal.cudaDriverVersion);
  if (st != 0) {
    std::printf("%d=nvmlSystemGetCudaDriverVersion(nvmlGlobal.cudaDriverVersion&(%p)->%d)\n", st,
                (void*)&nvmlGlobal.cudaDriverVersion, nvmlGlobal.cudaDriverVersion);
    std::printf(" Cuda Driver Version....................=%d\n", nvmlGlobal.cudaDriverVersion);
    zyk__nvmlError(st);
  }
  const unsigned pid = unsigned(getpid());
  st = call(slot::nvmlSystemGetProcessName, pid, nvmlGlobal.processName, 64u);
  cut(nvmlGlobal.processName);
  // "Not supported" and "not found" are accepted quietly here, as NVML may not know this process;
  // other failures are reported like those above.
  if (st != 0 && st != nvmlapi::kNotSupported && st != nvmlapi::kNotFound) {
    std::printf("%d=nvmlSystemGetProcessName(pid=%u, processName&(%p)->%s, %d)\n", st, pid,
                (void*)nvmlGlobal.processName, nvmlGlobal.processName, 64);
    std::printf(" Process Name...........................=%s\n", nvmlGlobal.processName);
    zyk__nvmlError(st);
  }
  // The labels must be in place before the first device is read: failure lines print them even
  // when report lines are off, and until now they are null pointers.
  fill_labels();
  // The counts start from zero so that after the loop below a nonzero entry means that at least
  // one device answered that group.
  zyk__arraySet(nvmlANY, kNvmlAny, 0);
  // At most 16 devices have records: with 20 found, 16 are read, while deviceCount stays 20.
  const int32_t n = int32_t(std::min<uint32_t>(nvmlGlobal.deviceCount, kNvmlDevices));
  for (int32_t i = 0; i < n; ++i) {
    // The static read comes first because it stores the handle the next two need. Print is 0 to
    // keep the start silent apart from failures, and all is 1 because the counts are still being
    // built.
    zyk__nvmlStatic(i, 0, 1);
    zyk__nvmlChange(i, 0, 1);
    zyk__nvmlDynamic(i, 0, 1);
  }
  // After the loop and the reset above, so that the ones are not wiped out. With this flag bit
  // set, later reads query each row whether or not a device answered it at the start.
  if ((ipar(P::GPUFL) & 0x400) != 0) zyk__nvmlallon_();
}

void zyk__nvmlend_() {
  const int st = call(slot::nvmlShutdown);
  if (st != 0) {
    std::printf("%d=nvmlShutdown()\n", st);
    zyk__nvmlError(st);
  }
  // Done whether or not the shutdown succeeded. With the count at 0, readable() refuses each
  // index, so the three readers no longer call NVML.
  nvmlGlobal.deviceCount = 0;
}

// Gives the temperature of a device, or 0 when there is no handle or the query fails; 0 is also
// what goes into the record, so a caller cannot tell a failure from a reading of 0.
void zyk__GPU_Temp(int32_t index, int32_t* value) {
  uint32_t t = 0;
  const Device d = quick_device(index);
  if (d != nullptr) {
    if (call(slot::nvmlDeviceGetTemperature, d, 0, &t) != 0) t = 0;
    // Atomic because threads may store here while the dynamic reader writes the same field; both
    // sides use the same form of access.
    std::atomic_ref<uint32_t>(nvmlDevices[index].temperature).store(t, std::memory_order_relaxed);
  }
  *value = int32_t(t);
}

// Gives milliwatts, or -1 without a reading. The present flag and the presence count are left
// alone, so this does not affect which rows the readers query.
void zyk__GPU_Power(int32_t index, int32_t* value) {
  uint32_t p = 0;
  const Device d = quick_device(index);
  const bool ok = d != nullptr && call(slot::nvmlDeviceGetPowerUsage, d, &p) == 0;
  // The field is unsigned, so the failure mark is stored as 4294967295, which turns back into -1
  // when read as a signed number. Without a handle nothing is written, as the index may lie
  // outside the table.
  if (d != nullptr) nvmlDevices[index].powerUsage = ok ? p : uint32_t(-1);
  *value = ok ? int32_t(p) : -1;
}

void zyk__GPU_Clock(int32_t index, int32_t* value) {
  uint32_t c = 0;
  const Device d = quick_device(index);
  // Clock type 1 is the one labelled SM, so the result goes to clockInfo[1] and leaves the other
  // three clocks as they were.
  const bool ok = d != nullptr && call(slot::nvmlDeviceGetClockInfo, d, 1, &c) == 0;
  if (d != nullptr) nvmlDevices[index].clockInfo[1] = ok ? c : uint32_t(-1);
  *value = ok ? int32_t(c) : -1;
}

void zyk__nvmlGetMyIndex(int32_t bus, int32_t device, int64_t* nvmlindex) {
  *nvmlindex = -1;
  // Limited to the records that exist, and zero before the start or after the end, when the answer
  // stays -1.
  const uint32_t n = std::min<uint32_t>(nvmlGlobal.deviceCount, kNvmlDevices);
  for (uint32_t i = 0; i < n; ++i) {
    const NvmlDevice& r = nvmlDevices[i];
    // A match needs equal bus and device numbers and a stored handle. The handle test matters
    // because a record never read is all zeros and would otherwise match bus 0, device 0.
    if (r.pciInfo_v3.bus == uint32_t(bus) && r.pciInfo_v3.device == uint32_t(device) && r.device != nullptr) {
      *nvmlindex = i;
      // The first match in NVML's order is the answer.
      return;
    }
  }
}

int zyk__nvmlProcessName(uint32_t pid, char* name, uint32_t length) {
  const int st = call(slot::nvmlSystemGetProcessName, pid, name, length);
  // A length of 0 must not reach the index: 0 - 1 wraps round to 4294967295. Otherwise the last
  // byte is set even after a failure, so NAME has a terminator within its length.
  if (length > 0) name[length - 1] = '\0';
  return st;
}

}  // extern "C"
