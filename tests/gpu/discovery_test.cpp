// GPU discovery and selection on the emulated devices with the fake NVML:
// the device count at the software check, the selection rules, and the GPU
// report. Each case runs in a child process, where the emulated devices
// are configured afresh.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>

#include <cuda_runtime_api.h>

#include "gpu/devices.hpp"
#include "gpu/nvml.hpp"
#include "gpu/placeholders.hpp"
#include "gpu/software.hpp"
#include "tests/gpu/gpu_run.hpp"
#include "tests/started_tables.hpp"
#include "zykgpu.hpp"

using namespace zyk;
using gpu_run::has;
using gpu_run::Vars;

namespace {

// What a selection left: MAXGPU, MXFLOP, NUMSM, GPUFLP, the display word and
// the devices of the slots, printed by the child after its output.
struct Selection {
  // If the child dies before it prints the mark, these stay at -1, a value no case expects, so a
  // crash cannot be mistaken for a selection that counted 0. They are read back in the order in
  // which the child prints them.
  int64_t ngpuhw = -1, maxgpu = -1, mxflop = -1, numsm = -1, gpuflp = -1, gpudisp = -1;
  std::vector<int64_t> devices;
  std::string out;
};

// The leading newline puts the mark at the start of a line even after output that ends without
// one. The cases match only the text before it, so the numbers behind the mark cannot satisfy
// them.
constexpr const char* kMark = "\n#SELECTION";

// Registers the program (the device count), makes the tables, sets the
// parameters and runs the selection.
Selection select(const Vars& vars, const std::function<void()>& before = [] {}) {
  // The order matters: the emulator reads its variables at its first call, so they are set before
  // the program registers, and the parameter changes of BEFORE come after the tables are made and
  // ahead of the selection that reads them. The child holds all this state, so nothing carries
  // over to the next case.
  const auto r = test::run_in_child([&] {
    gpu_run::set_vars(vars);
    gpu_run::register_program();
    zyk_test::make_started_tables();
    before();
    zyk__getgpu_();
    std::printf("%s %lld %lld %lld %lld %lld %lld", kMark, (long long)ipar(P::NGPUHW), (long long)ipar(P::MAXGPU),
                (long long)ipar(P::MXFLOP), (long long)ipar(P::NUMSM), (long long)ipar(P::GPUFLP),
                (long long)zykdat_[gpu::word::GPUDISP]);
    for (int g = 0; g < ipar(P::MAXGPU); ++g) std::printf(" %lld", (long long)gpu::gpudev(g));
    std::printf("\n");
  });
  EXPECT_EQ(r.status, test::kReturned) << r.out << r.err;
  Selection s;
  // Searches from the end, so the last mark counts. Without one the defaults are returned and the
  // caller's comparisons fail as well.
  const size_t at = r.out.rfind(kMark);
  if (at == std::string::npos) return s;
  s.out = r.out.substr(0, at);
  std::istringstream in(r.out.substr(at + std::string(kMark).size()));
  in >> s.ngpuhw >> s.maxgpu >> s.mxflop >> s.numsm >> s.gpuflp >> s.gpudisp;
  for (int64_t d; in >> d;) s.devices.push_back(d);
  return s;
}

using Devices = std::vector<int64_t>;

// Each case gives the emulated devices, a parameter change and what must result. The rates are SMs
// times flops per SM, 32 for capabilities 7.0 and 8.0 and 64 for 9.0, so 108 SMs at 8.0 give 3456
// and the default 132 SMs at 9.0 give 8448.
TEST(GpuSelection, RulesByCase) {
  // 80 x 32 = 2560 for the 7.0 device against 108 x 32 = 3456 for the 8.0 one. The text is matched
  // byte for byte, and two cases look for its word "maximumm" to show that no such message came,
  // so a change of wording must reach both places.
  const std::string slower =
      "    RTL device 1 has (80SMs X 32 flops/SM) = 2560 flops/clock, which is less than the current maximumm of 3456\n";
  const struct Case {
    const char* what;
    Vars vars;
    std::function<void()> before;
    // The mxflop value need not be the rate of a used device: the refused 3.5 device leaves 15 x
    // 64 = 960 and the device excluded by NOGPU leaves 8448, both with maxgpu 0.
    int64_t maxgpu, mxflop;
    Devices devices;
    std::vector<std::string> lines;  // printed, in this order
    std::vector<std::string> absent;
  } cases[] = {
      {"8.0 then a slower 7.0: the second is dropped",
       {{"ZYKEMU_DEVICES", "2"}, {"ZYKEMU_DEVICE0", "cc=8.0,sm=108"}, {"ZYKEMU_DEVICE1", "cc=7.0,sm=80"}},
       [] {}, 1, 3456, {0}, {slower}, {}},
      {"7.0 then 8.0: both stay, MXFLOP the faster",
       {{"ZYKEMU_DEVICES", "2"}, {"ZYKEMU_DEVICE0", "cc=7.0,sm=80"}, {"ZYKEMU_DEVICE1", "cc=8.0,sm=108"}},
       [] {}, 2, 3456, {0, 1}, {}, {"maximumm"}},
      {"7.0 then 8.0 with NCORES 3000: the repeat drops the 7.0",
       {{"ZYKEMU_DEVICES", "2"}, {"ZYKEMU_DEVICE0", "cc=7.0,sm=80"}, {"ZYKEMU_DEVICE1", "cc=8.0,sm=108"}},
       [] { ipar(P::NCORES) = 3000; }, 1, 3456, {1},
       {"    RTL device 0 has (80SMs X 32 flops/SM) = 2560 flops/clock, which is less than the current maximumm of 3456\n"},
       {}},
      {"NCORES above every rate: one repeat and the selection ends",
       {{"ZYKEMU_DEVICES", "2"}, {"ZYKEMU_DEVICE0", "cc=7.0,sm=80"}, {"ZYKEMU_DEVICE1", "cc=8.0,sm=108"}},
       [] { ipar(P::NCORES) = 5000; }, 1, 3456, {1}, {}, {}},
      {"GPUFL 0x400 keeps every device",
       {{"ZYKEMU_DEVICES", "2"}, {"ZYKEMU_DEVICE0", "cc=8.0,sm=108"}, {"ZYKEMU_DEVICE1", "cc=7.0,sm=80"}},
       [] { ipar(P::GPUFL) = 0x400; }, 2, 3456, {0, 1},
       {"\n    ZYK Parameter GPUFL contains option 1024: Using all GPUs.\n"
        "    RTL device 1 has (80 SMs X 32 Flops/SM) = 2560 Flops/clock\n"},
       {"maximumm"}},
      {"a faster device excluded by NOGPU still drops the slower after it",
       {{"ZYKEMU_DEVICES", "2"}, {"ZYKEMU_DEVICE1", "cc=8.0,sm=108"}},
       [] {
         // The device number goes by address and counts from 0. Device 0 keeps the default 132 SMs
         // at 9.0, so its 8448 stays the maximum that device 1 with 3456 is measured against, and
         // no device is left.
         const int64_t first = 0;
         zyk__nogpu_(&first);
       },
       0, 8448, {}, {"    RTL device 1 has (108SMs X 32 flops/SM) = 3456 flops/clock, which is less than the current maximumm of 8448\n"},
       {}},
      {"capability 10.0 is rated at 64 flops per SM",
       {{"ZYKEMU_DEVICE", "cc=10.0,sm=100"}}, [] {}, 1, 6400, {0},
       {"zyk__getgpu: Device 0 not in optimization table\nMajor.Minor capability=10.0\n",
        "zyk__getgpu: Defaulting Flops/SM/Clock to 64\n"},
       {}},
      {"capability 3.5 is refused",
       {{"ZYKEMU_DEVICE", "cc=3.5,sm=15"}}, [] {}, 0, 960, {},
       {"    RTL device 0 has compute capability 3.5 and the minimum required is 4.0\n    Device not used.\n"}, {}},
      {"no NVML device with the PCI numbers",
       {{"ZYKEMU_DEVICES", "2"}, {"ZYKEMU_NVML1", "bus=99"}}, [] {}, 1, 8448, {0},
       {"zyk__getgpu: nvml properties not found.\n RTL device number............=1\n"
        " PCI Bus ID..............(hex)=2\n PCI Device ID...........(hex)=0\n"
        " Run nvidia-smi -a to check for devices.\n"},
       {}},
      {"ECC off per NVML keeps the device with the advice",
       {{"ZYKEMU_NVML", "ecc=0"}}, [] {}, 1, 8448, {0},
       {"RTL device 0 (NVML device 0) has ECC off.\nRun nvidia-smi to check or reconfigure the device.\n"},
       {"overriden"}},
      {"ECC off with GPUFL 0x200: the override banner",
       {{"ZYKEMU_NVML", "ecc=0"}}, [] { ipar(P::GPUFL) = 0x200; }, 1, 8448, {0},
       {"****************************************\nECC checking overriden by GPUFL setting.\n"
        "Using this device.\n****************************************\n"},
       {"has ECC off"}},
      {"a page pending retirement with double-bit errors drops the device",
       {{"ZYKEMU_DEVICES", "2"}, {"ZYKEMU_NVML0", "pending=1,volatile=4/2"}}, [] {}, 1, 8448, {1},
       {"RTL device 0 (NVML device 0) has a pagewith ECC errors pending retirement.\n",
        "This GPU has 2 volatile double-bit errors and will not be used.\n"},
       {}},
      {"pending with single-bit errors only keeps it",
       {{"ZYKEMU_NVML", "pending=1,volatile=5/0"}}, [] {}, 1, 8448, {0},
       {"This GPU has 5 volatile single-bit errors.\nIt can safely be used but the node should berebooted at your"
        " convenience.\n"},
       {"will not be used"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Selection s = select(c.vars, c.before);
    EXPECT_EQ(s.maxgpu, c.maxgpu);
    EXPECT_EQ(s.mxflop, c.mxflop);
    EXPECT_EQ(s.devices, c.devices);
    // AT is where the search for the next line begins. It moves past each line found, so a text
    // that occurs only before the previous match counts as missing.
    size_t at = 0;
    for (const std::string& line : c.lines) {
      const size_t found = s.out.find(line, at);
      EXPECT_NE(found, std::string::npos) << "missing, or out of order: " << line << "\n" << s.out;
      // After a miss AT stays put, so one missing line does not make the following ones fail too.
      if (found != std::string::npos) at = found + line.size();
    }
    for (const std::string& part : c.absent) EXPECT_FALSE(has(s.out, part)) << part << "\n" << s.out;
    // Checked for every case, also with 0 devices used: a selection that ran to its end prints
    // this line.
    EXPECT_TRUE(has(s.out, " Number of GPUs used........=" + std::to_string(c.maxgpu) + "\n\n")) << s.out;
  }
}

TEST(GpuSelection, PeakRateNumbersAndDisplay) {
  // Capability 9.0, 132 SMs at 1 980 000 kHz: 8448 flops per clock.
  Selection s = select({{"ZYKEMU_DEVICE", "cc=9.0,sm=132,warp=32,clock=1980000"}});
  // 2 x 8448 flops per clock x 1.98 GHz = 33454.08, of which the whole part is kept. MXFLOP below
  // is the rate without the factor 2.
  EXPECT_EQ(s.gpuflp, 33454);
  EXPECT_EQ(s.mxflop, 8448);
  EXPECT_EQ(s.numsm, 132);
  EXPECT_EQ(s.gpudisp, 1) << "the fake NVML shows a display by default";
  s = select({{"ZYKEMU_NVML", "display=0"}});
  EXPECT_EQ(s.gpudisp, 0);
  // The GPU software check leaves the selection unmade without GPU software.
  s = select({}, [] { zykdat_[gpu::word::GPUSW] = 0; });
  EXPECT_EQ(s.maxgpu, 0);
  // A selection that ran and used no device would print the line with =0, as the refusal case
  // above shows. Its absence is what tells that the selection was not made.
  EXPECT_EQ(s.out.find("Number of GPUs"), std::string::npos) << s.out;
}

TEST(GpuCount, DeviceCountLines) {
  const struct {
    const char* devices;
    const char* lines;
    int64_t ngpuhw;
  } cases[] = {
      {"1", "\n Checking for GPUs:\n Found 1 GPU:\n", 1},
      {"3", "\n Checking for GPUs:\n Found 3 GPUs:\n", 3},
      {"16", "\n Checking for GPUs:\n Found 16 GPUs:\n", 16},
      {"17",
       "\n Checking for GPUs:\n Found 17 GPUs:\nzyk__getgpu: Device count = 17 exceeds ZYK_MAX_GPUS = 16\n"
       "             Only 16 GPUs will be used.\n",
       16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.devices);
    const Selection s = select({{"ZYKEMU_DEVICES", c.devices}});
    EXPECT_TRUE(has(s.out, c.lines)) << s.out;
    EXPECT_EQ(s.ngpuhw, c.ngpuhw);
    // The devices of a case are all alike, so none is dropped as slower and each counted device
    // gets a slot.
    EXPECT_EQ(s.maxgpu, c.ngpuhw);
    EXPECT_EQ(int64_t(s.devices.size()), c.ngpuhw);
    // Checks both ways: the warning must appear for 17 and must not for 16, the largest count
    // allowed.
    EXPECT_EQ(has(s.out, "exceeds"), std::string(c.devices) == "17");
  }
  // No device: the count fails with its report and no GPU is used.
  const Selection none = select({{"ZYKEMU_DEVICES", "0"}});
  EXPECT_TRUE(has(none.out, "    cudaGetDeviceCount FAILED.\n")) << none.out;
  EXPECT_TRUE(has(none.out, " GPUs will not be used due to this error.\n")) << none.out;
  EXPECT_EQ(none.ngpuhw, 0);
}

}  // namespace

namespace {

// The device record's detail lines of an emulated device (GPUPR 0x02).
std::string detail_lines(int bus, const char* timeout) {
  // Only the PCI bus and the run time limit vary between the devices compared here. The bus
  // defaults to the device number plus one, so device 0 passes 1 and device 2 passes 3.
  return std::string("    Total memory for constants...(bytes)=65536\n"
                     "    Shared memory per block......(bytes)=49152\n"
                     "    Number of registers per block.......=65536\n"
                     "    Maximum number of threads per block.=1024\n"
                     "    Maximum block dimensions............=1024 x 1024 x 64\n"
                     "    Maximum grid dimensions.............=2147483647 x 65535 x 65535\n"
                     "    Maximum memory pitch.........(bytes)=2147483647\n"
                     "    Texture alignment............(bytes)=512\n"
                     "    Number of asynchronous engines......=2\n"
                     "    Run time limit on kernels...........=") +
         timeout +
         "\n"
         "    Integrated..........................=No\n"
         "    Support host page-locked memory.....=Yes\n"
         "    Concurrent kernel execution.........=Yes\n"
         "    Device has ECC support enabled......=Yes\n"
         "    PCI Bus ID..........................=" +
         std::to_string(bus) +
         "\n"
         "    PCI Device ID.......................=0\n"
         "    Tesla device using TCC driver.......=No\n";
}

// Expected after the ECC lines of both used devices, 0 and 2; the section of the excluded device 1
// ends before it.
const char* const kBanner =
    " *******************************************************\n"
    " * CAUTION:                                            *\n"
    " * This system contains GPUs with volatile GPU errors. *\n"
    " * They should be migrated to the blacklist.           *\n"
    " * Suggest a power cycle reboot.                       *\n"
    " *******************************************************\n";

// Thousands are the major number, tens the minor and units the last part: 12040 gives 12, 40 / 10
// = 4 and 0, so "12.4.0". The hundreds digit plays no part.
std::string version_text(int v) {
  return std::to_string(v / 1000) + "." + std::to_string(v % 100 / 10) + "." + std::to_string(v % 10);
}

// Three devices: 0 in use with volatile double-bit errors, 1 excluded by
// NOGPU, 2 in use with ECC off per NVML; the full report with GPUPR 0x02.
TEST(GpuReport, GoldenReportOfThreeDevices) {
  const auto r = test::run_in_child([] {
    // ZYKEMU_DEVICE applies to all three and ZYKEMU_DEVICE2 on top of it, so device 2 keeps the
    // 16M, reported as 16 x 1048576 = 16777216 bytes, while its mode and timeout show as Exclusive
    // and Yes.
    gpu_run::set_vars({{"ZYKEMU_DEVICES", "3"},
                       {"ZYKEMU_DEVICE", "mem=16M"},
                       {"ZYKEMU_DEVICE2", "name=Third GPU,cc=8.0,sm=108,mode=1,timeout=1"},
                       {"ZYKEMU_NVML0", "volatile=0/3"},
                       {"ZYKEMU_NVML2", "ecc=0,serial="}});
    gpu_run::register_program();
    zyk_test::make_started_tables();
    const int64_t second = 1;
    zyk__nogpu_(&second);
    // The NCORES repeat is not asked for; 8.0 after 9.0 is slower, so GPUFL
    // 0x400 keeps it.
    ipar(P::GPUFL) = 0x400;
    zyk__getgpu_();
    ipar(P::GPUPR) = 0x02;
    std::printf("#REPORT");
    zyk__prtgpu_();
    std::printf("#NVML0");
    // The NVML sections are printed again on their own, and the parent inserts them into the
    // expected text. The test thus checks where they stand in the report, not what they say.
    zyk__nvmlPrtOne(0);
    std::printf("#NVML2");
    zyk__nvmlPrtOne(2);
    std::printf("#END");
  });
  ASSERT_EQ(r.status, test::kReturned) << r.err;
  // Returns the text strictly between two marks, or nothing when either is missing. FROM must come
  // before TO in the output, or the length would wrap around.
  auto part = [&](const char* from, const char* to) {
    const size_t a = r.out.find(from), b = r.out.find(to);
    return a == std::string::npos || b == std::string::npos ? std::string() : r.out.substr(a + strlen(from), b - a - strlen(from));
  };
  const std::string report = part("#REPORT", "#NVML0"), nvml0 = part("#NVML0", "#NVML2"), nvml2 = part("#NVML2", "#END");
  // An empty section would drop out of the expected text unnoticed.
  ASSERT_FALSE(nvml0.empty());
  const std::string glibc = std::to_string(__GLIBC__) + "." + std::to_string(__GLIBC_MINOR__);
  const std::string cuda = version_text(CUDART_VERSION);
  // The report gives twice the rate of the selection: 132 x 64 x 2 = 16896 and 108 x 32 x 2 =
  // 6912. For device 1 it stops after the line saying that it is not used.
  const std::string expected =
      "\n"
      " CUDA Driver   Version...................=" + cuda + "\n"
      " CUDA Runtime  Version...................=" + cuda + "\n"
      " This Software Version...................=" + version_text(ZYK_CUDART_BUILD_VERSION) + "\n"
      " Built using GLIBC version...............=" + glibc + "\n"
      "\n Properties for GPU RTL device 0; nvml device 0\n"
      "    Device type.........................=Emulated GPU\n"
      "    Compute Capability (Major.Minor)....=(9.0)\n"
      "    Serial number.......................=serial-0\n"
      "    Compute mode........................=NonExclusive\n"
      "    Number of multiprocessors...........=132\n"
      "    Warp size...........................=32\n"
      "    Number of flops/clock...............=16896\n"
      "    Clock rate.....................(GHz)=1.98\n"
      "    Total global memory..........(bytes)=16777216\n"
      "    Uncorrected volatile ECC errors.....=3\n"
      "    Uncorrected aggregate ECC errors....=111403\n" +
      std::string(kBanner) + detail_lines(1, "No") + nvml0 +
      "\n Properties for GPU RTL device 1; nvml device 1\n"
      "    Device type.........................=Emulated GPU\n"
      "    Compute Capability (Major.Minor)....=(9.0)\n"
      "    Device not used by ZYK.\n"
      "\n Properties for GPU RTL device 2; nvml device 2\n"
      "    Device type.........................=Third GPU\n"
      "    Compute Capability (Major.Minor)....=(8.0)\n"
      "    Serial number.......................=N/A\n"
      "    Compute mode........................=Exclusive\n"
      "    Number of multiprocessors...........=108\n"
      "    Warp size...........................=32\n"
      "    Number of flops/clock...............=6912\n"
      "    Clock rate.....................(GHz)=1.98\n"
      "    Total global memory..........(bytes)=16777216\n"
      "    ***CAUTION: ECC IS NOT ENABLED FOR THIS DEVICE***\n" +
      kBanner + detail_lines(3, "Yes") + nvml2;
  EXPECT_EQ(report, expected);
}

TEST(GpuReport, NoDeviceSaysSo) {
  const auto r = test::run_in_child([] {
    gpu_run::set_vars({{"ZYKEMU_DEVICES", "0"}});
    gpu_run::register_program();
    zyk_test::make_started_tables();
    std::printf("#REPORT");
    zyk__prtgpu_();
  });
  // Compares from the mark to the end of the output, so nothing may follow the message.
  EXPECT_EQ(r.out.substr(r.out.find("#REPORT")), "#REPORT\n There are no CUDA capable devices\n");
}

}  // namespace
