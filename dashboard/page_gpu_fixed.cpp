// The GPU-Fixed page (what each GPU in use is: name, capability, memory,
// clocks, flop rates, PCI identity, limits) and the GPU-RTL page (what the
// CUDA run time reports of it). Every text from NVML or the run time is
// read within its field and escaped.
#include "dashboard/dashboard.hpp"
#include "dashboard/frame.hpp"
#include "dashboard/gpu_frame.hpp"
#include "gpu/devices.hpp"

namespace zyk {
namespace {

using namespace gpupage;
using ll = long long;
using R = const NvmlDevice&;

// The positions follow NVML's brand numbers from 0 to 6. Any other value, such as a brand added
// later, reads "Unknown" instead of indexing past the array.
const char* brand_name(int32_t b) {
  static const char* const kBrands[] = {"Unknown", "Quadro", "Tesla", "NVS", "Grid", "GeForce", "Titlan"};
  return b >= 0 && b < 7 ? kBrands[b] : "Unknown";
}

// The numbers are NVML's bridge chip types.
const char* bridge_type(int32_t t) { return t == 0 ? "PLX" : t == 1 ? "BRO4" : "Undefined"; }

// NVML gives power in milliwatts. The integer division drops the fraction, so 250900 becomes "250
// Watts".
std::string watts(uint32_t milliwatts) { return fmt("%d Watts", int(milliwatts / 1000)); }

// Turns a function of the run time's facts into a cell function of a slot. The text function is
// moved into the closure, which therefore owns it and can be called long after this returns.
CellFn facts(std::function<std::string(const DeviceFacts&)> text) {
  return [text = std::move(text)](const Slot& s) { return Cell{text(s.facts)}; };
}

// A first CPU of 0 or less means no range is set. A range is printed just as it is stored, without
// any shift.
Cell cpus_used(const Slot& s) {
  if (s.cpu_first <= 0) return {"All"};
  return {fmt("%lld - %lld", ll(s.cpu_first), ll(s.cpu_last))};
}

// The rows of the run time's facts both pages show.
std::string capability(const DeviceFacts& f) { return fmt("(%d.%d)", f.major, f.minor); }
// The cast makes the argument match %zu whatever integer type the field has.
std::string global_memory(const DeviceFacts& f) { return fmt("%zu", size_t(f.global_memory)); }
std::string integer(int32_t v) { return fmt("%d", v); }

// The identity rows of page 3: what the device is and who drives it.
void identity_rows(GpuTable& t) {
  // nv takes a test and a text, here the field's _p flag and the name itself. The rows below that
  // use facts have no such test, because they do not draw on NVML.
  t.row("Product Name", nv([](R r) { return r.name_p != 0; }, [](R r) { return escaped(field_text(r.name)); }));
  // Two levels of test are at work: reported decides whether the table has the row at all, and the
  // brand_p flag then decides for each device.
  if (reported(any::brand))
    t.row("Product Brand",
          nv([](R r) { return r.brand_p != 0; }, [](R r) { return std::string(brand_name(r.brand)); }));
  t.row("Capability(major,minor)", facts(capability));
  t.row("Global Memory (bytes)", facts(global_memory));
  // Kilohertz to gigahertz: 1530000 gives "1.53".
  t.row("Clock Rate (GHz)", facts([](const DeviceFacts& f) { return fmt("%.2f", f.clock_khz * 1.0e-6); }));
  t.row("Multiprocessors", facts([](const DeviceFacts& f) { return integer(f.sms); }));
  // A multiply-add counts as two operations.
  t.row("64-bit flops/SM/GPU/Clock", facts([](const DeviceFacts& f) { return integer(2 * f.flops_per_sm); }));
  t.row("64-bit flops/GPU/Clock", facts([](const DeviceFacts& f) { return integer(2 * f.flops); }));
  // Kilohertz times 1e-6 is gigahertz, and the 2 counts a multiply-add as two operations. With
  // 2560 flops and 1500000 kHz the result is 7680. The factors are made double first, because
  // their product, 3840000000, would not fit a signed 32-bit integer.
  t.row("64-bit flops/GPU (Gflops)",
        facts([](const DeviceFacts& f) { return fmt("%.0f", double(f.flops) * double(f.clock_khz) * 2.0e-6); }));
  t.row("Warp size", facts([](const DeviceFacts& f) { return integer(f.warp); }));
  t.row("CPUs Used", cpus_used);
  // A thread id of 0 or less is shown as a thread that has not started.
  t.row("<span class=zyk>ZYK</span> Thread PID", [](const Slot& s) {
    return s.thread_id > 0 ? Cell{fmt("%lld", ll(s.thread_id))} : Cell{"Not Started"};
  });
}

// The board rows of page 3: display, serial and part numbers, firmware.
void board_rows(GpuTable& t) {
  // Ties a row to the index that reported is asked about, so that one loop can apply the same test
  // to all these rows.
  struct Line {
    int any;
    const char* label;
    CellFn cell;
  };
  // The order here is the order on the page. Each entry must name the same field in its index, its
  // flag and its text, as nothing checks that they agree.
  const Line lines[] = {
      {any::displayMode, "Display Connected",
       nv([](R r) { return r.displayMode_p != 0; },
          [](R r) { return std::string(r.displayMode != 0 ? "Yes" : "No"); })},
      {any::displayActive, "Display Active",
       nv([](R r) { return r.displayActive_p != 0; },
          [](R r) { return std::string(r.displayActive != 0 ? "Enabled" : "Disabled"); })},
      {any::accountingBufferSize, "Accounting Buffer Size",
       nv([](R r) { return r.accountingBufferSize_p != 0; },
          [](R r) { return integer(int32_t(r.accountingBufferSize)); })},
      {any::serial, "Serial Number",
       nv([](R r) { return r.serial_p != 0; }, [](R r) { return escaped(field_text(r.serial)); })},
      {any::minorNumber, "Minor Number",
       nv([](R r) { return r.minorNumber_p != 0; }, [](R r) { return fmt("/dev/nvidia%d", int(r.minorNumber)); })},
      {any::vbiosVersion, "VBIOS Version",
       nv([](R r) { return r.vbiosVersion_p != 0; }, [](R r) { return escaped(field_text(r.vbiosVersion)); })},
      {any::multiGpuBoard, "Multi-GPU Board",
       nv([](R r) { return r.multiGpuBoard_p != 0; },
          [](R r) { return std::string(r.multiGpuBoard != 0 ? "Yes" : "No"); })},
      {any::boardId, "Board Id", nv([](R r) { return r.boardId_p != 0; }, [](R r) { return fmt("0x%0X", r.boardId); })},
      {any::boardPartNumber, "Board Part Number",
       nv([](R r) { return r.boardPartNumber_p != 0; }, [](R r) { return escaped(field_text(r.boardPartNumber)); })},
  };
  // Leaves out a row whose property is not reported, so the table's length depends on the devices.
  for (const Line& l : lines)
    if (reported(l.any)) t.row(l.label, l.cell);

  // The sub-rows are collected first because a group is handed over whole, and which of them exist
  // depends on two separate tests.
  std::vector<SubRow> inforom;
  if (reported(any::inforomImageVersion))
    inforom.push_back({"Image", nv([](R r) { return r.inforomImageVersion_p != 0; },
                                   [](R r) { return escaped(field_text(r.inforomImageVersion)); })});
  // One index covers all three objects, but each has its own flag, so a device may give a version
  // for some and not for others.
  if (reported(any::inforomVersion)) {
    using Text = const char (NvmlDevice::*)[16];
    // A pointer to member lets one loop read three differently named fields, and its type keeps
    // the array length of 16 with it.
    const struct {
      const char* label;
      Text text;
    } objects[] = {{"OEM", &NvmlDevice::inforomVersionOEM},
                   {"ECC", &NvmlDevice::inforomVersionECC},
                   {"Power", &NvmlDevice::inforomVersionPower}};
    // k is also the index into inforomVersion_p, so the objects must stay in the order of those
    // flags: OEM, ECC, Power.
    for (int k = 0; k < 3; ++k) {
      // Copied out so that the lambda captures the pointer by value. The array is local to this
      // block, and the cell functions are stored in rows that are used after the block has ended.
      const Text text = objects[k].text;
      inforom.push_back({objects[k].label, nv([k](R r) { return r.inforomVersion_p[k] != 0; },
                                              [text](R r) { return escaped(field_text(r.*text)); })});
    }
  }
  t.group("Inforom<br>Version", inforom);
}

// The PCI identity and link rows of page 3.
void pci_rows(GpuTable& t) {
  // All the fields come from one PCI structure with a single flag, so this helper supplies the
  // test and the rows need only give the text.
  const auto pci = [](std::function<std::string(const nvmlapi::PciInfo&)> text) {
    return nv([](R r) { return r.pciInfo_v3_p != 0; }, [text = std::move(text)](R r) { return text(r.pciInfo_v3); });
  };
  // These six are always in the group. Hexadecimal values are padded to a fixed width, so bus 10
  // is "0x0A" and domain 0 is "0x00000000".
  std::vector<SubRow> rows = {
      {"Bus", pci([](const nvmlapi::PciInfo& p) { return fmt("0x%02X", p.bus); })},
      {"Device", pci([](const nvmlapi::PciInfo& p) { return fmt("0x%02X", p.device); })},
      {"Domain", pci([](const nvmlapi::PciInfo& p) { return fmt("0x%08X", p.domain); })},
      {"Device Id", pci([](const nvmlapi::PciInfo& p) { return fmt("0x%08X", p.pciDeviceId); })},
      {"Bus Id", pci([](const nvmlapi::PciInfo& p) { return escaped(field_text(p.busId)); })},
      {"Sub System Id", pci([](const nvmlapi::PciInfo& p) { return fmt("0x%08X", p.pciSubSystemId); })},
  };
  // The four link properties are tested one by one and appended after the fixed rows, so any of
  // them can be absent without affecting the others.
  if (reported(any::maxPcieLinkGeneration))
    rows.push_back({"Max Link Gen.", nv([](R r) { return r.maxPcieLinkGeneration_p != 0; },
                                        [](R r) { return integer(int32_t(r.maxPcieLinkGeneration)); })});
  if (reported(any::currPcieLinkGeneration))
    rows.push_back({"Cur. Link Gen.", nv([](R r) { return r.currPcieLinkGeneration_p != 0; },
                                         [](R r) { return integer(int32_t(r.currPcieLinkGeneration)); })});
  // A width is a number of lanes, so 16 is written as "16x".
  if (reported(any::maxPcieLinkWidth))
    rows.push_back({"Max Link Width", nv([](R r) { return r.maxPcieLinkWidth_p != 0; },
                                         [](R r) { return fmt("%dx", int(r.maxPcieLinkWidth)); })});
  if (reported(any::currPcieLinkWidth))
    rows.push_back({"Cur. Link Width", nv([](R r) { return r.currPcieLinkWidth_p != 0; },
                                          [](R r) { return fmt("%dx", int(r.currPcieLinkWidth)); })});
  t.group("PCI", rows);

  if (reported(any::bridgeChipInfo)) {
    // The count is tested along with the flag because the cells read entry 0, which holds a chip
    // only when the count is above zero. Further chips are not shown.
    const auto bridge = [](R r) { return r.bridgeChipInfo_p != 0 && r.bridgeChipInfo.bridgeCount > 0; };
    t.group("Bridge Chip",
            {{"Type", nv(bridge, [](R r) { return std::string(bridge_type(r.bridgeChipInfo.bridgeChipInfo[0].type)); })},
             {"Firmware",
              nv(bridge, [](R r) { return integer(int32_t(r.bridgeChipInfo.bridgeChipInfo[0].fwVersion)); })}});
  }
}

// The thermal, power, clock and throttle rows of page 3.
void limit_rows(GpuTable& t) {
  if (reported(any::temperatureThreshold)) {
    std::vector<SubRow> rows;
    // The labels follow NVML's threshold numbers, since k indexes the label, the flag and the
    // value alike. Each threshold has a flag of its own, so some can be present without the rest.
    const char* const labels[4] = {"Shutdown", "Slowdown", "Memory", "Gpu"};
    for (int k = 0; k < 4; ++k)
      rows.push_back({labels[k], nv([k](R r) { return r.temperatureThreshold_p[k] != 0; },
                                    [k](R r) { return fmt("%u", r.temperatureThreshold[k]); })});
    t.group("Temperature<br>Threshold", rows);
  }
  if (reported(any::powerManagementMode))
    t.row("Power Management Mode", nv([](R r) { return r.powerManagementMode_p != 0; }, [](R r) {
            return std::string(r.powerManagementMode != 0 ? "enabled" : "disabled");
          }));
  if (reported(any::enforcedPowerLimit))
    t.row("Enforced Power Limit",
          nv([](R r) { return r.enforcedPowerLimit_p != 0; }, [](R r) { return watts(r.enforcedPowerLimit); }));
  if (reported(any::powerManagementLimitConstraints)) {
    // The two limits arrive together under one flag, so both cells share this test. Entry 0 is the
    // minimum and entry 1 the maximum, in milliwatts.
    const auto have = [](R r) { return r.powerManagementLimitConstraints_p != 0; };
    t.group("Power<br>Constraints",
            {{"Min.", nv(have, [](R r) { return watts(r.powerManagementLimitConstraints[0]); })},
             {"Max.", nv(have, [](R r) { return watts(r.powerManagementLimitConstraints[1]); })}});
  }
  // The array is indexed by NVML's clock types, where 0 is graphics and 2 is memory. The SM entry
  // at 1 is passed over.
  if (reported(any::defaultApplicationsClock)) {
    const auto have = [](R r) { return r.defaultApplicationsClock_p != 0; };
    t.group("Default App.<br>Clock (MHz)",
            {{"Graphics", nv(have, [](R r) { return integer(int32_t(r.defaultApplicationsClock[0])); })},
             {"Memory", nv(have, [](R r) { return integer(int32_t(r.defaultApplicationsClock[2])); })}});
  }
  if (reported(any::maxClockInfo)) {
    std::vector<SubRow> rows;
    // The same clock type order as above, this time with all four entries shown. A single flag
    // covers the whole array, so the test does not depend on k.
    const char* const labels[4] = {"Graphics", "SM", "Memory", "Video"};
    for (int k = 0; k < 4; ++k)
      rows.push_back({labels[k], nv([](R r) { return r.maxClockInfo_p != 0; },
                                    [k](R r) { return fmt("%u", r.maxClockInfo[k]); })});
    t.group("Max. Clocks<br>(MHz)", rows);
  }
  if (reported(any::supportedClocksThrottleReasons)) {
    // The bits are NVML's throttle reason masks. They are listed in display order, not by value,
    // which is why 0x40 and 0x80 come before 0x10.
    const struct {
      const char* label;
      uint64_t bit;
    } reasons[] = {{"Idle", 0x1},        {"App. Setting", 0x2}, {"Sw Power Cap", 0x4}, {"Hw Slowdown", 0x8},
                   {"Hw Thermal", 0x40}, {"Hw Power", 0x80},    {"Sync Boost", 0x10},  {"Sw Thermal", 0x20}};
    std::vector<SubRow> rows;
    for (const auto& reason : reasons) {
      // Captured by value, because the table of reasons is gone by the time the cells are written.
      // A mask of 0x5 makes "Idle" and "Sw Power Cap" read "Active" and the other six "Not
      // Active".
      const uint64_t bit = reason.bit;
      rows.push_back({reason.label, nv([](R r) { return r.supportedClocksThrottleReasons_p != 0; }, [bit](R r) {
                        return std::string((r.supportedClocksThrottleReasons & bit) != 0 ? "Active" : "Not Active");
                      })});
    }
    t.group("Supported<br>Clock<br>Throttle<br>Reasons", rows);
  }
}

// The positions follow CUDA's compute mode numbers from 0 to 3; anything else reads "Undefined".
const char* rtl_compute_mode(int32_t m) {
  static const char* const kModes[] = {"Default", "Exclusive", "Prohibited", "Exclusive Process"};
  return m >= 0 && m < 4 ? kModes[m] : "Undefined";
}

// The rows of page 6, every one always written.
void rtl_rows(GpuTable& t) {
  t.row("RTL GPU Number", [](const Slot& s) { return Cell{fmt("%lld", ll(s.device)), "gpucenter"}; });
  t.row("Product Name", facts([](const DeviceFacts& f) { return escaped(f.name); }));
  t.row("Capability(major,minor)", facts(capability));
  t.row("Global Memory (bytes)", facts(global_memory));
  t.row("Multiprocessors", facts([](const DeviceFacts& f) { return integer(f.sms); }));
  // Takes no value from the slot: the row is kept in the table, but its cell is the same for every
  // device.
  t.row("Cores per Multiprocessor", [](const Slot&) { return na(); });
  t.row("64-bit flops/SM/Clock", [](const Slot& s) {
    // Looked up from the capability numbers, not taken from the flops_per_sm fact that the fixed
    // page shows. A result of 0 means the table has no entry, and the cell then says so instead of
    // showing 0.
    const int32_t f = gpu::table_flops(s.facts.major, s.facts.minor);
    return f != 0 ? Cell{integer(2 * f)} : na();
  });
  t.row("Warp size", facts([](const DeviceFacts& f) { return integer(f.warp); }));
  // Both clocks are held in kilohertz and scaled to gigahertz, so a memory clock of 877000 is
  // shown as "0.88".
  t.group("Clock<br>Rate (GHz)",
          {{"SM", facts([](const DeviceFacts& f) { return fmt("%.2f", f.clock_khz * 1.0e-6); })},
           {"Memory", facts([](const DeviceFacts& f) { return fmt("%.2f", f.memory_clock_khz * 1.0e-6); })}});
  t.row("CPUs Used", cpus_used);
  t.row("Compute Mode", facts([](const DeviceFacts& f) { return std::string(rtl_compute_mode(f.compute_mode)); }));
  t.row("TCC Driver", facts([](const DeviceFacts& f) { return std::string(f.tcc != 0 ? "yes" : "no"); }));
  t.row("Memory Bus Width", facts([](const DeviceFacts& f) { return integer(f.bus_width); }));
  t.row("Multi-GPU Board", facts([](const DeviceFacts& f) { return std::string(f.multi_board != 0 ? "yes" : "no"); }));
  // The casts to unsigned match the hexadecimal conversions, which do not take signed values.
  t.group("PCI", {{"Device ID", facts([](const DeviceFacts& f) { return fmt("0x%02X", unsigned(f.pci_device)); })},
                  {"Domain", facts([](const DeviceFacts& f) { return fmt("0x%08X", unsigned(f.pci_domain)); })},
                  {"Bus Id", facts([](const DeviceFacts& f) { return fmt("0x%X", unsigned(f.pci_bus)); })}});
  t.row("ECC Enabled", facts([](const DeviceFacts& f) { return std::string(f.ecc != 0 ? "Yes" : "No"); }));
}

}  // namespace
}  // namespace zyk

using namespace zyk;

extern "C" {

void zyk__htmlgpu1_() {
  PageScope scope(page::GPU_FIXED);
  if (!scope.ok()) return;
  const std::vector<gpupage::Slot> slots = gpupage::slots_in_use();
  // Must come before write_tables, because the rows test and read the NVML fields that belong to
  // these slots. The same slot list is used for both calls.
  gpupage::refresh(slots, zyk__nvmlStatic);
  // The order of these calls is the order of the rows on the page.
  gpupage::write_tables(scope.out(), slots, "Fixed Properties", [](gpupage::GpuTable& t) {
    t.numbers();
    identity_rows(t);
    board_rows(t);
    pci_rows(t);
    limit_rows(t);
  });
}

void zyk__htmlGpurt() {
  PageScope scope(page::GPU_RTL);
  if (!scope.ok()) return;
  // No NVML refresh is needed here: rtl_rows reads only the run time's facts and the slot's own
  // fields.
  gpupage::write_tables(scope.out(), gpupage::slots_in_use(), "Run Time Library Properties", rtl_rows);
}

}  // extern "C"
