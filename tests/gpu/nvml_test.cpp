// NVML monitoring and the device report on the real run time without a
// driver, with the fake NVML (tests/gpu/fake_nvml) loaded through ZYKNVML.
#include "gpu/nvml.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "exec/host/loader.hpp"
#include "exec/text/concat.hpp"
#include "tests/exec/test_util.hpp"
#include "tests/gpu/fake_nvml/fake_nvml.hpp"
#include "tests/gpu/nvml_report_golden.hpp"
#include "zykdef.hpp"

using namespace zyk;
using test_util::captured;
using fake_nvml::value;

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Fills 15 distinct nonzero placeholders, 0x1000 to 0x100E, for the start-up call. The table is
// static so that the returned pointer stays valid after the return.
const int64_t* routines() {
  static int64_t table[15];
  for (int i = 0; i < 15; ++i) table[i] = 0x1000 + i;
  return table;
}

// Calls of fake entry NAME since the last nvmlInit_v2.
long calls(const char* name) {
  using Count = long (*)(const char*);
  // RTLD_NOLOAD finds the library only if it is already loaded, so the counters read are those of
  // the copy the run time calls, not of a fresh one.
  void* lib = dlopen((std::string(ZYK_FAKE_NVML_DIR) + "/libnvidia-ml.so.1").c_str(), RTLD_NOW | RTLD_NOLOAD);
  auto f = reinterpret_cast<Count>(dlsym(lib, "zykfake_nvml_calls"));
  // Gives back just the reference dlopen added. The run time's own reference keeps the library
  // mapped, which is why f can still be called below.
  dlclose(lib);
  return f(name);
}

// Loads the fake once for the whole suite, then gives each test a clean environment and zeroed
// records. A test picks its devices and failures through start(), which runs the real
// initialization again; nvmlGlobal and nvmlANY are not reset between tests, so they mean something
// only after the test's own start().
class Nvml : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    unsetenv("ZYKNUMA");
    // Must come before the start-up call below, which loads NVML from this directory.
    setenv("ZYKNVML", ZYK_FAKE_NVML_DIR, 1);
    int64_t libflg = 0;
    captured([&] { zyk__zykcso_(&libflg, routines()); });
  }
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on to call
    // through an empty table.
    ASSERT_NE(NVML[nvml::nvmlInit_v2], nullptr) << "the fake NVML was not loaded";
    // The environment belongs to the process, so keys set by one test would otherwise still steer
    // the fake in the next.
    for (const char* v : {"ZYKEMU_DEVICES", "ZYKEMU_NVML", "ZYKEMU_NVML0", "ZYKEMU_NVML1", "ZYKEMU_DEVICE1",
                          "ZYKEMU_NVML_INIT", "ZYKEMU_NVML_COUNT_STATUS"})
      unsetenv(v);
    // A failed read can leave a member as it was, so old values would show up in tests that expect
    // zeros or empty strings.
    std::memset(nvmlDevices, 0, sizeof nvmlDevices);
    ipar(P::GPUFL) = 0;
  }
  // Starts NVML on the devices and keys given; returns what it printed.
  std::string start(int devices, const char* keys = nullptr) {
    // The variables have to be set before zyk__nvmlIni, because the fake's answers during the
    // start depend on them. With null keys, ZYKEMU_NVML keeps what an earlier start() of the same
    // test put there.
    setenv("ZYKEMU_DEVICES", std::to_string(devices).c_str(), 1);
    if (keys != nullptr) setenv("ZYKEMU_NVML", keys, 1);
    return captured([] { zyk__nvmlIni(); });
  }
};

// Compares both records with the fake's value(device, query, element), then checks nvmlANY, which
// adds up the records' presence flags over the devices. A query with several elements is numbered
// in one row, so the loops below turn their indices into one element number.
TEST_F(Nvml, FullySupportedDevicesHoldTheFakesValuesAndCountEveryRead) {
  EXPECT_EQ(start(2), "");
  EXPECT_EQ(nvmlGlobal.deviceCount, 2u);
  EXPECT_STREQ(nvmlGlobal.driverVersion, "555.42.06");
  EXPECT_STREQ(nvmlGlobal.NVMLversion, "12.555.42.06");
  EXPECT_EQ(nvmlGlobal.cudaDriverVersion, 12050);
  for (int d = 0; d < 2; ++d) {
    const NvmlDevice& r = nvmlDevices[d];
    ASSERT_NE(r.device, nullptr);
    EXPECT_EQ(r.boardId, value(d, any::boardId));
    EXPECT_EQ(std::string(r.name), "Name-" + std::to_string(d));
    EXPECT_EQ(std::string(r.serial), "serial-" + std::to_string(d));
    EXPECT_STREQ(r.inforomVersionECC, "ECC");
    // The fake puts device d on bus d + 1 unless a key says otherwise; the PCI matching tests rely
    // on the same rule.
    EXPECT_EQ(r.pciInfo_v3.bus, unsigned(d + 1));
    EXPECT_EQ(r.cudaComputeCapability[1], int(value(d, any::cudaComputeCapability, 1)));
    EXPECT_EQ(r.encoderStats[2], value(d, any::encoderStats, 2));
    EXPECT_EQ(r.supportedMemoryClocksNumber, 3u);
    EXPECT_EQ(r.computeRunningProcesses_v3_Count, 2u);
    EXPECT_EQ(r.computeRunningProcesses_v3_Info[1].pid, value(d, any::computeRunningProcesses_v3, 1));
    EXPECT_EQ(r.applicationsClock_p, 4);
    for (int t = 0; t < 4; ++t) {
      EXPECT_EQ(r.maxClockInfo[t], value(d, any::maxClockInfo, t));
      EXPECT_EQ(r.temperatureThreshold[t], value(d, any::temperatureThreshold, t));
      // Four clock ids per clock type: type 1 with id 2 is element 6.
      for (int c = 0; c < 4; ++c) EXPECT_EQ(r.clock[t][c], value(d, any::clock, 4 * t + c));
    }
    for (int e = 0; e < 2; ++e)
      for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(r.totalEccErrors[e][c], value(d, any::totalEccErrors, 2 * e + c));
        for (int l = 0; l < 7; ++l)
          EXPECT_EQ(r.memoryErrorCounter[e][c][l], value(d, any::memoryErrorCounter, 16 * e + 8 * c + l));
        EXPECT_EQ(r.memoryErrorCounter_p[e][c][7], 0) << "location 7 is not read";
      }
    EXPECT_EQ(r.ViolationStatus[5].violationTime, value(d, any::ViolationStatus, 15));
    EXPECT_EQ(r.PcieTroughput_p, 1);
    EXPECT_EQ(r.retiredPages_p, 1);
  }
  // Two devices: single flags add 1 each, counting flags their count.
  EXPECT_EQ(nvmlANY[any::name], 2);
  // Four clocks on each of two devices: applicationsClock_p is 4 in each record, so the sum is 8.
  EXPECT_EQ(nvmlANY[any::applicationsClock], 8);
  EXPECT_EQ(nvmlANY[any::clock], 32);
  // Two error types by two counter types by seven locations make 28 per device, 56 for both.
  EXPECT_EQ(nvmlANY[any::memoryErrorCounter], 56);
  EXPECT_EQ(nvmlANY[any::ViolationStatus], 12);
  EXPECT_EQ(nvmlANY[any::inforomVersion], 6);
  // The fake offers no driver model, a notion of NVML on Windows, so even the full report shows
  // N/A for it.
  EXPECT_EQ(nvmlANY[any::driverModel], 0);
  EXPECT_EQ(nvmlANY[2], 0);

  // With this bit set, the start leaves each entry at 1 instead of a sum: name was 2 just above,
  // and driverModel, which no device answered, was 0.
  ipar(P::GPUFL) = 0x400;
  EXPECT_EQ(start(2), "");
  for (int i = 0; i < kNvmlAny; ++i) EXPECT_EQ(nvmlANY[i], 1) << i;
}

// Checks that a query no device supports costs no NVML call. The last argument of the reader is 0
// here, which lets the nvmlANY count decide; the tests that pass 1 do get a "Not Supported" line
// for such a query.
TEST_F(Nvml, UnsupportedEverywhereIsSkippedUntilAllOn) {
  EXPECT_EQ(start(1, "unsupported=*"), "");
  EXPECT_EQ(nvmlANY[any::fanSpeed], 0);
  EXPECT_EQ(nvmlANY[any::clock], 0);
  const long before = calls("nvmlDeviceGetFanSpeed");
  EXPECT_EQ(captured([] { zyk__nvmlDynamic(0, 1, 0); }), "");
  EXPECT_EQ(calls("nvmlDeviceGetFanSpeed"), before);
  // Turns the entries of nvmlANY on by hand. The same reader call then reaches NVML once, and the
  // answer is printed although the record's own flag stays 0.
  zyk__nvmlallon_();
  const std::string out = captured([] { zyk__nvmlDynamic(0, 1, 0); });
  EXPECT_EQ(calls("nvmlDeviceGetFanSpeed"), before + 1);
  EXPECT_TRUE(has(out, "    Fan Speed........................(%)=Not Supported\n")) << out;
  EXPECT_EQ(nvmlDevices[0].fanSpeed_p, 0);
}

// One value reporter or own-line row: its query, the reader, the report
// line on success, and the call line's start on an error.
struct ReporterCase {
  const char* query;
  void (*reader)(int32_t, int32_t, int32_t);
  // Null where the test checks the call line alone; label is null as well then.
  const char* ok_line;
  const char* label;  // as the "=Not Supported" and "=N/A" lines give it
  // May hold "%p" where the output has an address; the text on either side of it is then looked
  // for separately. The spelling follows the printed text, which is not always that of the NVML
  // function.
  const char* call_line;
};

// Runs 17 cases by three statuses by two print settings. Status 3 is NVML's "not supported", an
// expected answer that is silent unless printing is on; 999 is NVML's unknown error, which is
// reported even with printing off.
TEST_F(Nvml, ReporterLinesByStatusAndPrint) {
  // Value reporters print four blanks before their label, which carries its
  // own indentation; the own-line rows print their lines as they are.
  const ReporterCase cases[] = {
      {"BoardId", zyk__nvmlStatic, "=100800\n", "        Board ID............................",
       "=nvmlDeviceGetBoardId(device="},
      {"Brand", zyk__nvmlStatic, "=2\n",
       "        Brand[0=UNKNOWN,1=QUADRO,2=TESLA,3=NVS,4=GRID,5=GEFORCE,6=TITAN]", "=nvmlDeviceGetBrand(device="},
      {"BoardPartNumber", zyk__nvmlStatic, "=BoardPartNumber-0\n", "        Board Part Number...................",
       "=nvmlDeviceGetboardPartNumber(device="},
      {"DisplayMode", zyk__nvmlStatic, "=Enabled\n", "        Display Mode........................",
       "=nvmlDeviceGetDisplayMode(device="},
      {"EccMode", zyk__nvmlChange, "=Enabled\n", "        ECC Mode Pending....................",
       "=nvmlDeviceGetEccMode(device="},
      {"ClockInfo", zyk__nvmlDynamic, "=101402\n", "        Clock Info..........................",
       "=nvmlDeviceGetClockInfo(devie="},
      {"TotalEnergyConsumption", zyk__nvmlDynamic, "=111500\n", "        Total Energy Consumption(millijouels)",
       "=nvmlDeviceGetTotalEnergyConsumption(device="},
      {"CurrentClocksThrottleReasons", zyk__nvmlDynamic, "=102600\n",
       "        Current Clocks Throttle Reasons.....", "=nvmlDeviceGetCurrentClocksThrottlereasons(device="},
      {"DecoderUtilization", zyk__nvmlDynamic, "=102701\n", "    Decdder Sampling Period.............",
       "=nvmlDeviceGetDecoderUtilization(device="},
      {"EncoderStats", zyk__nvmlStatic, "=103802\n", "    Average Latency.....................",
       "=nvmlDeviceGetEncoderStats(device="},
      {"PowerManagementLimitConstraints", zyk__nvmlStatic, "=109001\n",
       "    Maximum Power Limit.....(milliwatts)", "=nvmlDeviceGetPowerManagementLimitConstraints(device="},
      {"CudaComputeCapability", zyk__nvmlStatic, "=102201\n", "    Cuda Compute Capability Minor.......",
       "=nvmlDeviceGetCudaComputeCapability(device="},
      {"InforomVersion", zyk__nvmlStatic, "=ECC\n", "            ECC Object......................",
       "=nvmlDeviceGetInforomVersion(device="},
      {"Clock", zyk__nvmlDynamic, "=101300\n", "    Clock...............................",
       "=nvmlDeviceGetClock(device="},
      {"APIRestriction", zyk__nvmlChange, "=100100\n", "   Application Clock (0=root,1=any).....",
       "=nvmlDeviceGetAPIRestriction(devie=%p,\n   type=NVML_RESTRICTED_API_SET_APPLICATION_CLOCKS, apiRestriction "},
      {"UtilizationRates", zyk__nvmlDynamic, nullptr, nullptr, "=nvmlDeviceGetUtilizationRages(device="},
      {"GpuOperationMode", zyk__nvmlChange, nullptr, nullptr, "=nvmlDeviceGetGpuOperatoionmMode(device="},
  };
  for (const ReporterCase& c : cases)
    for (int status : {0, 3, 999})
      for (int print : {0, 1}) {
        SCOPED_TRACE(std::string(c.query) + " status " + std::to_string(status) + " print " + std::to_string(print));
        // The key "count=1" names no failing query. Some string has to be passed for status 0,
        // since null would keep the "fail=" key of the previous round.
        const std::string keys = status == 0 ? std::string("count=1") : "fail=" + std::string(c.query) + ":" + std::to_string(status);
        // What the start prints is dropped: for status 999 it reports the failing query too, and
        // the checks below are about the reader alone.
        start(1, keys.c_str());
        const std::string out = captured([&] { c.reader(0, print, 1); });
        const bool error = status == 999;
        const std::string call_line(c.call_line);
        // Without "%p" the position is npos and substr(0, p) is the whole line. For APIRestriction
        // the first piece ends at "(devie=" and the second begins at the comma after the address.
        const size_t p = call_line.find("%p");
        EXPECT_EQ(has(out, call_line.substr(0, p)), error) << out;
        if (p != std::string::npos) {
          EXPECT_EQ(has(out, call_line.substr(p + 2)), error) << out;
        }
        EXPECT_EQ(has(out, " zyk__nvmlError checking error string for 999\n NVML status 999=fake NVML error 999\n"
                           "nvmlError: ZYK is continuing\n"),
                  error) << out;
        if (c.ok_line != nullptr) {
          // The three checks exclude one another: with printing on, the label is followed by the
          // value, "=Not Supported" or "=N/A" according to the status, and with printing off by
          // none of them.
          EXPECT_EQ(has(out, std::string(c.label) + c.ok_line), print && status == 0) << out;
          EXPECT_EQ(has(out, std::string(c.label) + "=Not Supported\n"), print && status == 3) << out;
          EXPECT_EQ(has(out, std::string(c.label) + "=N/A\n"), print && error) << out;
        }
        if (!print && !error) {
          EXPECT_EQ(out, "");
        }
        // A failed NVML query must not count as an error of the program's run.
        EXPECT_EQ(ipar(P::NERROR), 0);
      }
}

TEST_F(Nvml, EdgeCasesOfTheFlags) {
  // A digit after the query name picks the element that fails, the number after the colon is the
  // status, and "+" joins entries. Here the second PCIe direction and the last two of four clocks
  // answer "not supported".
  start(1, "empty=Name+InforomVersion,fail=PcieThroughput1:3+ClockInfo2:3+ClockInfo3:3");
  // A reference to the global record, so r shows new contents after each start() below.
  const NvmlDevice& r = nvmlDevices[0];
  EXPECT_EQ(r.name_p, 0) << "an empty string is absent";
  // Unlike the name above, the inforom flag records that the query succeeded, whatever the length
  // of the string.
  EXPECT_EQ(r.inforomVersion_p[1], 1) << "an empty inforom object is present";
  // The flag is 1 only when both directions were read; it does not count them as clockInfo_p
  // counts its clocks.
  EXPECT_EQ(r.PcieTroughput_p, 0) << "transmit only";
  EXPECT_EQ(r.clockInfo_p, 2);
  EXPECT_EQ(nvmlANY[any::clockInfo], 2);

  // Retired pages: a retired page makes the count-only query answer 7.
  start(1, "retired=5/2");
  // Status 7 is NVML's "insufficient size". The query passes no room for the pages and wants their
  // number alone, so this answer has to be taken as success; otherwise a device with retired pages
  // would seem not to support the query.
  EXPECT_EQ(r.retiredPages_p, 1);
  EXPECT_EQ(r.retiredPages[0], 5u);
  EXPECT_EQ(r.retiredPages[1], 2u);
  // A failure of the first cause clears the flag, yet the second cause is still read and stored.
  // Even status 999 prints nothing for this query.
  EXPECT_EQ(start(1, "retired=5/2,fail=RetiredPages0:999"), "");
  EXPECT_EQ(r.retiredPages_p, 0);
  EXPECT_EQ(r.retiredPages[1], 2u);
  // The other way round, the flag stays 1 because it follows the first cause, and the count that
  // failed is 0.
  start(1, "retired=5/2,fail=RetiredPages1:999");
  EXPECT_EQ(r.retiredPages_p, 1);
  EXPECT_EQ(r.retiredPages[0], 5u);
  EXPECT_EQ(r.retiredPages[1], 0u);

  // Lists longer than the records: the query fails, nothing is printed for
  // the processes, and no count bounds a loop.
  const std::string out = start(1, "processes=40,memclocks=11");
  // The leading 7 is the same "insufficient size" status, but here it is a real failure, since the
  // list itself was asked for.
  EXPECT_TRUE(has(out, "\n7=nvmlDeviceGetSupportedMemoryClocks)(device=")) << out;
  EXPECT_FALSE(has(out, "ComputeRunningProcesses")) << out;
  EXPECT_EQ(r.computeRunningProcesses_v3_p, 0);
  EXPECT_EQ(r.supportedMemoryClocks_p, 0);
  const std::string report = captured([] { zyk__nvmlPrtOne(0); });
  // The group vanishes with its heading; it does not print N/A lines as other groups do.
  EXPECT_FALSE(has(report, "Processes")) << report;
}

TEST_F(Nvml, QuickReadsMakeOneCallAndPrintNothing) {
  // The fake hands out the temperatures one per read and then repeats the last. The start consumes
  // 70, so the three quick reads below get 60, 50 and 50.
  start(2, "temp=70/60/50");
  EXPECT_EQ(nvmlDevices[1].temperature, 70u) << "the start read the first";
  const long before = calls("nvmlDeviceGetTemperature");
  int32_t v = -5;
  for (int32_t expected : {60, 50, 50}) {
    EXPECT_EQ(captured([&] { zyk__GPU_Temp(1, &v); }), "");
    EXPECT_EQ(v, expected);
  }
  // Three reads, three calls: a quick read takes neither a stored value nor a second query.
  EXPECT_EQ(calls("nvmlDeviceGetTemperature"), before + 3);
  zyk__GPU_Power(0, &v);
  EXPECT_EQ(v, int32_t(value(0, any::powerUsage)));
  zyk__GPU_Clock(0, &v);
  // Element 1 is the SM clock. The quick read also stores it in the record, as the next check
  // shows.
  EXPECT_EQ(v, int32_t(value(0, any::clockInfo, 1)));
  EXPECT_EQ(nvmlDevices[0].clockInfo[1], value(0, any::clockInfo, 1));

  // The failure values differ: 0 for the temperature, -1 for power and clock. Not even status 999
  // is reported by the quick reads.
  start(1, "fail=Temperature:999+PowerUsage:999+ClockInfo:999");
  EXPECT_EQ(captured([&] {
              zyk__GPU_Temp(0, &v);
              EXPECT_EQ(v, 0);
              zyk__GPU_Power(0, &v);
              EXPECT_EQ(v, -1);
              zyk__GPU_Clock(0, &v);
              EXPECT_EQ(v, -1);
            }),
            "");
  // Outside the records or without a handle: the failure value, no call.
  start(1);
  const long temps = calls("nvmlDeviceGetTemperature"), power = calls("nvmlDeviceGetPowerUsage"),
             clocks = calls("nvmlDeviceGetClockInfo");
  // One index below the records, the first past the 16 records, one inside them whose device was
  // never started, and one so large that scaling it by the record size would overflow 32 bits.
  for (int32_t index : {-1, 16, 5, 1 << 30}) {
    SCOPED_TRACE(index);
    // Set to 7 before each call, a value that is no failure value, so a call that leaves v
    // untouched is noticed.
    v = 7;
    EXPECT_EQ(captured([&] { zyk__GPU_Temp(index, &v); }), "");
    EXPECT_EQ(v, 0);
    v = 7;
    zyk__GPU_Power(index, &v);
    EXPECT_EQ(v, -1);
    v = 7;
    zyk__GPU_Clock(index, &v);
    EXPECT_EQ(v, -1);
  }
  EXPECT_EQ(calls("nvmlDeviceGetTemperature"), temps);
  EXPECT_EQ(calls("nvmlDeviceGetPowerUsage"), power);
  EXPECT_EQ(calls("nvmlDeviceGetClockInfo"), clocks);
}

// The rows with lines of their own: every line on success, the same labels
// with "Not Supported" or "N/A" on failure ("%s" below).
TEST_F(Nvml, OwnLineRowsByStatus) {
  struct OwnCase {
    const char* query;
    void (*reader)(int32_t, int32_t, int32_t);
    // The lines in the order printed and without a gap, so the test also fixes that nothing comes
    // between them; failed is the same with "%s" for the missing value.
    const char* ok;
    const char* failed;
  };
  const OwnCase cases[] = {
      {"CudaComputeCapability", zyk__nvmlStatic,
       "    Cuda Compute Capability Major.......=102200\n    Cuda Compute Capability Minor.......=102201\n",
       "    Cuda Compute Capability Major.......=%s\n    Cuda Compute Capability Minor.......=%s\n"},
      {"EncoderStats", zyk__nvmlStatic,
       "    Active Sessions.....................=103800\n    Average FPS.........................=103801\n"
       "    Average Latency.....................=103802\n",
       "    Active Sessions.....................=%s\n    Average FPS.........................=%s\n"
       "    Average Latency.....................=%s\n"},
      {"PowerManagementLimitConstraints", zyk__nvmlStatic,
       "    Minimum Power Limit.....(milliwatts)=109000\n    Maximum Power Limit.....(milliwatts)=109001\n",
       "    Minimum Power Limit.....(milliwatts)=%s\n    Maximum Power Limit.....(milliwatts)=%s\n"},
      {"DecoderUtilization", zyk__nvmlDynamic,
       "    Decoder Utilization.................=102700\n    Decdder Sampling Period.............=102701\n",
       "    Decoder Utilization.................=%s\n    Decdder Sampling Period.............=%s\n"},
      {"EncoderUtilization", zyk__nvmlDynamic,
       "    Encoder Utilization.................=103900\n    Encdder Sampling Period.............=103901\n",
       "    Encoder Utilization.................=%s\n    Encdder Sampling Period.............=%s\n"},
      // The name line follows the value line whether or not the read
      // succeeded; a failed read keeps the value of the read before.
      {"ComputeMode", zyk__nvmlChange,
       "        Compute Mode........................=3\n    Compute Mode........................=Process\n",
       "        Compute Mode........................=%s\n    Compute Mode........................=Process\n"},
      // One line per element (on an error each after its call line); "N/A"
      // of a clock carries its own newline, so an empty line follows.
      {"Clock", zyk__nvmlDynamic,
       "    Clock...............................=101300\n    Clock...............................=101301\n",
       "\n    Clock...............................=%s\n"},
      {"MemoryErrorCounter", zyk__nvmlDynamic,
       "    memoryErrorCounter[CORRECTED][VOLATILE][L1 Cache]=107000\n"
       "    memoryErrorCounter[CORRECTED][VOLATILE][L2 Cache]=107001\n",
       "\n    nvmlDeviceGetMemoryErrorCounter=%s\n"},
  };
  // The order of the statuses matters: the run with 0 stores compute mode Process, and since the
  // records are not cleared between the starts, the runs with 3 and 999 still expect that name.
  for (const OwnCase& c : cases)
    for (int status : {0, 3, 999}) {
      SCOPED_TRACE(std::string(c.query) + " status " + std::to_string(status));
      const std::string keys = status == 0 ? std::string("count=1") : "fail=" + std::string(c.query) + ":" + std::to_string(status);
      start(1, keys.c_str());
      const std::string out = captured([&] { c.reader(0, 1, 1); });
      std::string want = status == 0 ? c.ok : c.failed;
      std::string absent = status == 3 ? "Not Supported" : "N/A";
      if (std::string(c.query) == "Clock" && status == 999) absent += "\n";
      // Ends because the replacement text holds no "%s" itself; a case with three lines goes round
      // three times.
      for (size_t p; (p = want.find("%s")) != std::string::npos;) want.replace(p, 2, absent);
      EXPECT_TRUE(has(out, want)) << want << "\n---\n" << out;
      // The "=" before and "(" after the name tell the call line of an error from the value line
      // "nvmlDeviceGetMemoryErrorCounter=N/A", which holds the name too.
      EXPECT_EQ(has(out, concat("=", "nvmlDeviceGet", c.query, "(")), status == 999) << out;
      EXPECT_EQ(ipar(P::NERROR), 0);
    }
}

// A string query that fills its whole buffer leaves no NUL: the member is
// cut at its last byte, and the report prints no more than the field.
TEST_F(Nvml, StringsAreCutToTheirField) {
  start(1, "full=Name+Serial+UUID+VbiosVersion+BoardPartNumber+InforomImageVersion+InforomVersion");
  const NvmlDevice& r = nvmlDevices[0];
  // Takes each size from the record, so the expected length follows a change of the field: 96
  // bytes give 95 characters and the NUL.
  const struct {
    const char* what;
    const char* text;
    size_t field;
  } members[] = {{"name", r.name, sizeof r.name},
                 {"serial", r.serial, sizeof r.serial},
                 {"uuid", r.uuid, sizeof r.uuid},
                 {"vbiosVersion", r.vbiosVersion, sizeof r.vbiosVersion},
                 {"boardPartNumber", r.boardPartNumber, sizeof r.boardPartNumber},
                 {"inforomImageVersion", r.inforomImageVersion, sizeof r.inforomImageVersion},
                 {"inforomVersionOEM", r.inforomVersionOEM, sizeof r.inforomVersionOEM},
                 {"inforomVersionPower", r.inforomVersionPower, sizeof r.inforomVersionPower}};
  for (const auto& m : members) {
    EXPECT_EQ(std::string(m.text), std::string(m.field - 1, 'x')) << m.what;
  }
  EXPECT_EQ(r.name_p, 1);
  // Fixes the two sizes on which the literal lengths 95 and 29 in the report checks below depend.
  EXPECT_EQ(sizeof r.name, 96u);
  EXPECT_EQ(sizeof r.serial, 30u);
  const std::string out = captured([] { zyk__nvmlPrtOne(0); });
  EXPECT_TRUE(has(out, "    Product Name                        : " + std::string(95, 'x') + "\n")) << out;
  EXPECT_TRUE(has(out, " : " + std::string(29, 'x') + "\n")) << out;
}

// Count 0 must write nothing. With 13, the three words after the range must keep their -1, which
// would show a write past the end, for instance from rounding up to whole blocks.
TEST_F(Nvml, ArraySetWritesExactlyCountWords) {
  int32_t a[16];
  for (int64_t count : {0, 13}) {
    std::fill(a, a + 16, -1);
    zyk__arraySet(a, count, 7);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(a[i], i < count ? 7 : -1) << count << " " << i;
  }
}

TEST_F(Nvml, MatchByPciNumbersSkipsAFailedHandle) {
  // Gives device 1 numbers of its own, so that the lookup of (7, 2) could match no other device;
  // the handle failure set next must then make it miss.
  setenv("ZYKEMU_DEVICE1", "bus=7,pcidev=2", 1);
  setenv("ZYKEMU_NVML1", "handle=999", 1);
  const std::string out = start(3, "count=3");
  EXPECT_TRUE(has(out, "\n999=nvmlDeviceGetHandleByIndex(index=1, device&(")) << out;
  EXPECT_EQ(nvmlDevices[1].device, nullptr);
  int64_t index = 5;
  zyk__nvmlGetMyIndex(7, 2, &index);
  EXPECT_EQ(index, -1) << "the record of a failed handle is never matched";
  // Device 2 sits on bus 3. Finding it shows that the failed device before it neither stops the
  // search nor shifts the later indices.
  zyk__nvmlGetMyIndex(3, 0, &index);
  EXPECT_EQ(index, 2);
  // A later device with the same numbers as an earlier one: the first wins.
  setenv("ZYKEMU_NVML1", "bus=1", 1);
  start(3);
  zyk__nvmlGetMyIndex(1, 0, &index);
  EXPECT_EQ(index, 0);

  // The pair (1, 0) was found a moment ago; with a device count of 0 it no longer is.
  start(0);
  zyk__nvmlGetMyIndex(1, 0, &index);
  EXPECT_EQ(index, -1);
}

TEST_F(Nvml, FailedStartCallsGoOnAndTheStopEndsTheReaders) {
  // Both calls fail, with different statuses, to show that each is reported and that neither ends
  // the start: the driver version is still read.
  setenv("ZYKEMU_NVML_INIT", "999", 1);
  setenv("ZYKEMU_NVML_COUNT_STATUS", "17", 1);
  const std::string out = start(2);
  EXPECT_TRUE(has(out, "999=nvmlInit_v2()\n zyk__nvmlError checking error string for 999\n")) << out;
  EXPECT_TRUE(has(out, "17=nvmlDeviceGetCount(deviceCount&(")) << out;
  EXPECT_EQ(nvmlGlobal.deviceCount, 0u);
  EXPECT_EQ(calls("nvmlDeviceGetHandleByIndex_v2"), 0) << "a failed count reads nothing";
  EXPECT_STREQ(nvmlGlobal.driverVersion, "555.42.06");

  // Needed for a working start below; otherwise the stop would be tested on a device count that
  // was 0 already.
  unsetenv("ZYKEMU_NVML_INIT");
  unsetenv("ZYKEMU_NVML_COUNT_STATUS");
  start(2);
  EXPECT_EQ(captured([] { zyk__nvmlend_(); }), "");
  EXPECT_EQ(nvmlGlobal.deviceCount, 0u);
  const long handles = calls("nvmlDeviceGetHandleByIndex_v2"), fans = calls("nvmlDeviceGetFanSpeed");
  // The last argument 1 asks for the reads whatever nvmlANY holds, so it is the device count of 0
  // that holds them back.
  zyk__nvmlStatic(0, 0, 1);
  zyk__nvmlDynamic(0, 0, 1);
  EXPECT_EQ(calls("nvmlDeviceGetHandleByIndex_v2"), handles);
  EXPECT_EQ(calls("nvmlDeviceGetFanSpeed"), fans);
  // After the stop even the header lines of the report are missing.
  EXPECT_EQ(captured([] { zyk__nvmlPrt(); }), "");
}

TEST_F(Nvml, AtMostSixteenDevicesAndNoCallOfAMissingEntry) {
  EXPECT_EQ(start(20), "");
  EXPECT_EQ(nvmlGlobal.deviceCount, 20u) << "NVML's count is kept for the header";
  // Handles are fetched for the 16 records only, though 20 devices are attached.
  EXPECT_EQ(calls("nvmlDeviceGetHandleByIndex_v2"), 16);
  int64_t index = 0;
  // Bus 17 would be device 16, the first without a record; bus 16 is device 15, the last with one.
  zyk__nvmlGetMyIndex(17, 0, &index);
  EXPECT_EQ(index, -1);
  zyk__nvmlGetMyIndex(16, 0, &index);
  EXPECT_EQ(index, 15);
  const std::string out = captured([] { zyk__nvmlPrt(); });
  EXPECT_TRUE(has(out, "Attached GPUs                   : 20\n")) << out;
  // The bus is printed in hexadecimal: 10 is bus 16, the last device shown, and 11 would be bus
  // 17.
  EXPECT_TRUE(has(out, "\n GPU 00000000:10:00.0\n"));
  EXPECT_FALSE(has(out, "\n GPU 00000000:11:00.0\n"));

  // An entry the installed NVML lacks is never called: not supported.
  const EntryFn fan = NVML[nvml::nvmlDeviceGetFanSpeed];
  NVML[nvml::nvmlDeviceGetFanSpeed] = nullptr;
  EXPECT_EQ(start(1), "");
  const std::string lines = captured([] { zyk__nvmlDynamic(0, 1, 1); });
  NVML[nvml::nvmlDeviceGetFanSpeed] = fan;
  EXPECT_EQ(calls("nvmlDeviceGetFanSpeed"), 0);
  EXPECT_EQ(nvmlANY[any::fanSpeed], 0);
  EXPECT_TRUE(has(lines, "    Fan Speed........................(%)=Not Supported\n")) << lines;
}

// The report's lines against the goldens, in full.
TEST_F(Nvml, ReportOfAFullDevice) {
  start(1, "firmware=0");
  std::string out = captured([] { zyk__nvmlPrt(); });
  const std::string stamp = "Timestamp                       : ";
  const size_t t = out.find(stamp);
  // Has to be fatal: with npos the positions computed below would make no sense and replace would
  // throw.
  ASSERT_NE(t, std::string::npos) << out;
  const size_t end = out.find('\n', t);
  // Cuts out the time up to, but not including, the newline, so the label and the line structure
  // are still compared.
  out.replace(t + stamp.size(), end - t - stamp.size(), "<time>");
  EXPECT_EQ(out, nvml_golden::kFullReport);
}

TEST_F(Nvml, ReportOfADeviceWhoseOptionalGroupsFailed) {
  // With each query answering "not supported", the report shows the record as SetUp zeroed it;
  // values left from an earlier test would appear in its place.
  start(1, "unsupported=*");
  EXPECT_EQ(captured([] { zyk__nvmlPrtOne(0); }), nvml_golden::kFailedReport);
}

}  // namespace
