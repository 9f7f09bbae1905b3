// Device monitoring through the NVIDIA management library (NVML), reached
// only through the NVML entry table of the loader: NVML's own records and
// constants, the library's per-device records with their presence counts,
// the start, stop, readers, quick reads and the device report.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zyk {

// ------------------------------------------------------------ NVML's types
// Statuses, enable states and records as NVML publishes them; the fake NVML
// of the tests uses the same declarations.
namespace nvmlapi {
using Return = int;  // nvmlReturn_t
using Device = struct nvmlDevice_st*;
inline constexpr Return kSuccess = 0;
// The library also answers this status itself when the entry table has no function for a query, so
// a missing NVML function and an attribute the device lacks look the same to a reader.
inline constexpr Return kNotSupported = 3;
inline constexpr Return kNotFound = 6;
// One query treats this as a good answer: the retired page count arrives together with this
// status.
inline constexpr Return kInsufficientSize = 7;
using EnableState = int;  // 0 disabled, 1 enabled

struct PciInfo {  // nvmlPciInfo_t (the _v3 query)
  char busIdLegacy[16];
  unsigned domain, bus, device, pciDeviceId, pciSubSystemId;
  char busId[32];
};
// NVML writes straight into this record, so its layout is pinned: 16 bytes of text, five 4-byte
// numbers up to byte 36, then 32 bytes of text, 68 in all. A changed field stops the build instead
// of shifting what is read.
static_assert(sizeof(PciInfo) == 68 && offsetof(PciInfo, domain) == 16 &&
              offsetof(PciInfo, pciSubSystemId) == 32 && offsetof(PciInfo, busId) == 36);

struct Memory {  // nvmlMemory_t
  unsigned long long total, free, used;
};
struct BAR1Memory {  // nvmlBAR1Memory_t
  unsigned long long bar1Total, bar1Free, bar1Used;
};
static_assert(sizeof(Memory) == 24 && sizeof(BAR1Memory) == 24 && offsetof(Memory, used) == 16);

struct BridgeChip {  // nvmlBridgeChipInfo_t
  int type;  // 0 PLX, 1 BRO4
  unsigned fwVersion;
};
struct BridgeChipHierarchy {  // nvmlBridgeChipHierarchy_t
  unsigned char bridgeCount;
  BridgeChip bridgeChipInfo[128];
};
// One count byte, 3 bytes of padding, then 128 chips of 8 bytes: 4 + 1024 = 1028.
static_assert(sizeof(BridgeChipHierarchy) == 1028 &&
              offsetof(BridgeChipHierarchy, bridgeChipInfo) == 4);

struct ProcessInfo {  // nvmlProcessInfo_t (the _v3 queries)
  unsigned pid;
  unsigned long long usedGpuMemory;
  unsigned gpuInstanceId, computeInstanceId;
};
// The 4-byte pid is followed by 4 bytes of padding, so the memory figure starts at 8 and the two
// ids fill bytes 16 to 24. NVML fills an array of these, and a wrong size would misplace each
// record after the first.
static_assert(sizeof(ProcessInfo) == 24 && offsetof(ProcessInfo, usedGpuMemory) == 8 &&
              offsetof(ProcessInfo, gpuInstanceId) == 16 &&
              offsetof(ProcessInfo, computeInstanceId) == 20);

struct Utilization {  // nvmlUtilization_t
  unsigned gpu, memory;
};
static_assert(sizeof(Utilization) == 8);

struct ViolationTime {  // nvmlViolationTime_t
  unsigned long long referenceTime, violationTime;
};
static_assert(sizeof(ViolationTime) == 16);
}  // namespace nvmlapi

// ------------------------------------------------------- the library's records

inline constexpr int kNvmlDevices = 16;    // records kept
// Must stay above the highest index in namespace any, which is 121.
inline constexpr int kNvmlAny = 125;       // presence counts
// Handed to NVML as the capacity of the process array; with more processes than this the query
// fails and the device's flag becomes 0.
inline constexpr int kNvmlProcesses = 16;  // process records per device
inline constexpr int kNvmlMemClocks = 10;  // supported memory clocks per device

// Filled by zyk__nvmlIni. deviceCount keeps NVML's own count even above kNvmlDevices, so an index
// into nvmlDevices must be checked against both.
struct NvmlGlobal {
  uint32_t deviceCount;
  char driverVersion[80];
  char NVMLversion[80];
  int32_t cudaDriverVersion;
  char processName[64];
};

// One NVML device: each group is a present flag (or flags) and its values.
struct NvmlDevice {
  // Two separate queries, so each restriction has its own flag beside its value.
  int32_t apiRestriction_p[2]; int32_t apiRestriction[2];
  // A single flag for four clocks: it holds how many clock types answered, 0 to 4, and does not
  // tell which.
  int32_t applicationsClock_p; uint32_t applicationsClock[4];
  int32_t autoBoostedClocksEnabled_p; int32_t autoBoostedClocksEnabled[2];
  int32_t BAR1MemoryInfo_p; nvmlapi::BAR1Memory BAR1MemoryInfo;
  int32_t boardId_p; uint32_t boardId;
  int32_t boardPartNumber_p; char boardPartNumber[80];
  int32_t brand_p; int32_t brand;
  int32_t bridgeChipInfo_p; nvmlapi::BridgeChipHierarchy bridgeChipInfo;
  // The first index is the clock type and the second the clock id, in the order of the label
  // table. Each pair has its own flag, which tells a clock of zero from one that was not answered.
  int32_t clock_p[4][4]; uint32_t clock[4][4];
  int32_t clockInfo_p; uint32_t clockInfo[4];
  int32_t computeMode_p; int32_t computeMode;
  // Capacity on the way into NVML, number of processes on the way out. After a failed read it can
  // exceed the array, so test the flag before using it as a loop bound.
  int32_t computeRunningProcesses_v3_p; uint32_t computeRunningProcesses_v3_Count;
  nvmlapi::ProcessInfo computeRunningProcesses_v3_Info[kNvmlProcesses];
  int32_t cudaComputeCapability_p; int32_t cudaComputeCapability[2];
  int32_t currPcieLinkGeneration_p; uint32_t currPcieLinkGeneration;
  int32_t currPcieLinkWidth_p; uint32_t currPcieLinkWidth;
  int32_t currentClocksThrottleReasons_p; uint64_t currentClocksThrottleReasons;
  int32_t decoderUtilization_p; uint32_t decoderUtilization[2];
  int32_t defaultApplicationsClock_p; uint32_t defaultApplicationsClock[4];
  int32_t displayActive_p; int32_t displayActive;
  int32_t displayMode_p; int32_t displayMode;
  int32_t driverModel_p; int32_t driverModel[2];
  int32_t eccMode_p; int32_t eccMode[2];
  int32_t encoderStats_p; uint32_t encoderStats[3];
  int32_t encoderUtilization_p; uint32_t encoderUtilization[2];
  int32_t enforcedPowerLimit_p; uint32_t enforcedPowerLimit;
  int32_t fanSpeed_p; uint32_t fanSpeed;
  int32_t gpuOperationMode_p; int32_t gpuOperationMode[2];
  // Null until zyk__nvmlStatic obtains a handle, and null again if a later lookup fails. The other
  // two readers and the quick reads depend on it.
  nvmlapi::Device device;
  int32_t inforomConfigurationChecksum_p; uint32_t inforomConfigurationChecksum;
  int32_t inforomImageVersion_p; char inforomImageVersion[16];
  int32_t inforomVersion_p[3];
  char inforomVersionOEM[16], inforomVersionECC[16], inforomVersionPower[16];
  int32_t maxClockInfo_p; uint32_t maxClockInfo[4];
  int32_t maxCustomerBoostClock_p; uint32_t maxCustomerBoostClock[4];
  int32_t maxPcieLinkGeneration_p; uint32_t maxPcieLinkGeneration;
  int32_t maxPcieLinkWidth_p; uint32_t maxPcieLinkWidth;
  // The reader fills locations 0 to 6, matching the seven location labels; it does not write the
  // eighth entry.
  int32_t memoryErrorCounter_p[2][2][8]; uint64_t memoryErrorCounter[2][2][8];
  int32_t memoryInfo_p; nvmlapi::Memory memoryInfo;
  int32_t minorNumber_p; uint32_t minorNumber;
  int32_t multiGpuBoard_p; uint32_t multiGpuBoard;
  int32_t name_p; char name[96];
  int32_t pciInfo_v3_p; nvmlapi::PciInfo pciInfo_v3;
  int32_t pcieReplayCounter_p; uint32_t pcieReplayCounter;
  // The flag is 1 only when both directions answered, unlike the clock groups, whose flag is a
  // count.
  int32_t PcieTroughput_p; uint32_t PcieTroughput[2];
  int32_t performanceState_p; int32_t performanceState;
  int32_t persistenceMode_p; int32_t persistenceMode;
  int32_t powerManagementDefaultLimit_p; uint32_t powerManagementDefaultLimit;
  int32_t powerManagementLimit_p; uint32_t powerManagementLimit;
  int32_t powerManagementLimitConstraints_p; uint32_t powerManagementLimitConstraints[2];
  int32_t powerManagementMode_p; int32_t powerManagementMode;
  int32_t powerState_p; int32_t powerState;
  // zyk__GPU_Power also writes the value, storing 0xFFFFFFFF on failure and leaving the flag as it
  // was.
  int32_t powerUsage_p; uint32_t powerUsage;
  int32_t retiredPages_p; uint32_t retiredPages[2];
  int32_t retiredPagesPendingStatus_p; int32_t retiredPagesPendingStatus;
  int32_t serial_p; char serial[30];
  int32_t supportedClocksThrottleReasons_p; uint64_t supportedClocksThrottleReasons;
  int32_t supportedMemoryClocks_p; uint32_t supportedMemoryClocksNumber;
  uint32_t supportedMemoryClocks[kNvmlMemClocks];
  int32_t temperature_p; uint32_t temperature;  // written by GPU threads too
  int32_t temperatureThreshold_p[4]; uint32_t temperatureThreshold[4];
  int32_t totalEccErrors_p[2][2]; uint64_t totalEccErrors[2][2];
  int32_t totalEnergyConsumption_p; uint64_t totalEnergyConsumption;
  int32_t uuid_p; char uuid[80];
  int32_t UtilizationRates_p; nvmlapi::Utilization UtilizationRates;
  int32_t vbiosVersion_p; char vbiosVersion[32];
  int32_t ViolationStatus_p[6]; nvmlapi::ViolationTime ViolationStatus[6];
  int32_t accountingBufferSize_p; uint32_t accountingBufferSize;
  int32_t accountingMode_p; int32_t accountingMode;
  int32_t coolingSeconds;  // raised by the GPU threads
};

// Indices of the presence counts in nvmlANY, one per attribute group.
namespace any {
// The values are positions in nvmlANY and have gaps. A reader's row tests and raises the same
// entry, so two groups must not share a value.
enum : int {
  apiRestriction = 1, applicationsClock = 3, autoBoostedClocksEnabled = 6, BAR1MemoryInfo = 7,
  boardId = 8, boardPartNumber = 9, brand = 10, bridgeChipInfo = 11, clock = 13, clockInfo = 14,
  computeMode = 15, computeRunningProcesses_v3 = 16, cudaComputeCapability = 22,
  currPcieLinkGeneration = 23, currPcieLinkWidth = 24, currentClocksThrottleReasons = 26,
  decoderUtilization = 27, defaultApplicationsClock = 28, displayActive = 31, displayMode = 32,
  driverModel = 33, eccMode = 35, encoderStats = 38, encoderUtilization = 39,
  enforcedPowerLimit = 40, fanSpeed = 44, gpuOperationMode = 50,
  inforomConfigurationChecksum = 57, inforomImageVersion = 58, inforomVersion = 59,
  maxClockInfo = 63, maxCustomerBoostClock = 64, maxPcieLinkGeneration = 65,
  maxPcieLinkWidth = 66, memoryErrorCounter = 70, memoryInfo = 71, minorNumber = 74,
  multiGpuBoard = 75, name = 76, pciInfo_v3 = 81, pcieReplayCounter = 83, PcieTroughput = 85,
  performanceState = 86, persistenceMode = 87, powerManagementDefaultLimit = 88,
  powerManagementLimit = 89, powerManagementLimitConstraints = 90, powerManagementMode = 91,
  powerState = 93, powerUsage = 94, retiredPages = 96, retiredPagesPendingStatus = 97,
  serial = 102, supportedClocksThrottleReasons = 104, supportedMemoryClocks = 106,
  temperature = 109, temperatureThreshold = 110, totalEccErrors = 114,
  totalEnergyConsumption = 115, uuid = 116, UtilizationRates = 117, vbiosVersion = 118,
  ViolationStatus = 119, accountingBufferSize = 120, accountingMode = 121,
};
}  // namespace any

// The label table: 19 strings, then the order in which reports list the
// memory locations.
struct NvmlChar {
  // Each label array is indexed by the number passed to NVML in the query, so the order of its
  // strings is fixed by NVML's enumerations.
  const char* clockTypeLabel[4];
  const char* clockIdLabel[4];
  const char* errorTypeLabel[2];
  const char* counterTypeLabel[2];
  const char* locationLabel[7];
  int32_t locationOrder[7];
};

extern NvmlGlobal nvmlGlobal;
extern NvmlDevice nvmlDevices[kNvmlDevices];
// Indexed by CUDA device number, holding the NVML index; the two numberings can differ.
extern int64_t nvmlIndex[kNvmlDevices];
extern int32_t nvmlANY[kNvmlAny];
extern NvmlChar NVMLCHAR;
// Each of the three readers sets this from its print argument, and the report lines of the reader
// test it. Failure lines are printed whatever its value. It is shared, so readers running at the
// same time would change each other's output.
extern int32_t iprint;

// The NVML index of CUDA device DEVICE (nvmlIndex), -1 when NVML has no such
// device.
int64_t nvml_index(int64_t device);

}  // namespace zyk

extern "C" {
// Must come before the readers: it sets the device count they check, the labels they print and the
// presence counts they consult.
void zyk__nvmlIni();
void zyk__nvmlend_();
void zyk__nvmlallon_();
// Must succeed for an index before the next two readers do anything for it, because it fetches the
// device handle. A nonzero all reads each row; zero reads just the rows whose presence count is
// not zero.
void zyk__nvmlStatic(int32_t index, int32_t print, int32_t all);
void zyk__nvmlChange(int32_t index, int32_t print, int32_t all);
void zyk__nvmlDynamic(int32_t index, int32_t print, int32_t all);
// Gives 0 when there is no reading, while the power and clock reads below give -1.
void zyk__GPU_Temp(int32_t index, int32_t* value);
void zyk__GPU_Power(int32_t index, int32_t* value);
void zyk__GPU_Clock(int32_t index, int32_t* value);
void zyk__nvmlGetMyIndex(int32_t bus, int32_t device, int64_t* nvmlindex);
// Returns the NVML status unchanged and prints nothing, so the caller decides what a failure
// means.
int zyk__nvmlProcessName(uint32_t pid, char* name, uint32_t length);
void zyk__nvmlError(int32_t status);
void zyk__arraySet(int32_t* array, int64_t count, int32_t value);
void zyk__nvmlPrtOne(int32_t index);
void zyk__nvmlPrt();
}
