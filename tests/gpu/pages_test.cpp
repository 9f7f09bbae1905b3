// The dashboard's GPU pages on the emulated devices with the fake NVML: real
// discovery, the dashboard of the demonstration program (IWATCH 99), pages
// written by the framework. Each case runs in a child that keeps copies of
// the pages at the moments the case looks at; the expected cells come from
// the device descriptions and the fake's values.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dashboard/dashboard.hpp"
#include "dashboard/hooks.hpp"
#include "dashboard/state.hpp"
#include "gpu/nvml.hpp"
#include "gpu/tasks.hpp"
#include "tests/dashboard/browser.hpp"
#include "tests/gpu/fake_nvml/fake_nvml.hpp"
#include "tests/gpu/gpu_run.hpp"
#include "zykgpu.hpp"

using namespace zyk;
using fake_nvml::value;
using gpu_run::has;
using gpu_run::Vars;
namespace fs = std::filesystem;

namespace {

// The index 0 to 3 in this array is the page argument of tables(). Each entry is also the stem of
// the page's file and part of its title, so "GPU-Dyn." becomes the file "GPU-Dyn..html" with two
// dots.
const char* const kPages[4] = {"GPU-Fixed", "GPU-Chg.", "GPU-Dyn.", "GPU-RTL"};
// Parallel to kPages: entry p is the caption text of page p, to which the page adds the range of
// GPUs in the table.
const char* const kCaptions[4] = {"Fixed Properties", "Changeable Properties", "Dynamic Properties",
                                  "Run Time Library Properties"};
// Markup used as a device name and as a process name. If a page wrote it unescaped, the browser
// would build an img element from it.
const std::string kEvil = "<img src=x onerror=alert(1)>";

// One emulated device as the test describes it to the emulator.
struct Dev {
  std::string name;
  // The clocks are in kHz: 1410000 times 1e-6 is shown as 1.41 GHz. mode is an index into the
  // compute mode names, and tcc, multi and ecc are 0 or 1.
  int major, minor, sms, clock, memclock, mode, tcc, buswidth, multi, domain, ecc;
  // In bytes; 16u << 20 is 16777216, which the pages print in full.
  size_t mem;
  std::string props() const {
    std::ostringstream s;
    // Comma-separated key=value pairs, the form the ZYKEMU_DEVICE variables take. The name goes in
    // as it is, without any quoting.
    s << "name=" << name << ",cc=" << major << "." << minor << ",sm=" << sms << ",clock=" << clock
      << ",memclock=" << memclock << ",mode=" << mode << ",tcc=" << tcc << ",buswidth=" << buswidth
      << ",multi=" << multi << ",domain=" << domain << ",ecc=" << ecc << ",mem=" << mem;
    return s.str();
  }
  // FP64 flops per SM per clock as discovery rates it (64 when not listed).
  int flops_per_sm() const {
    static const std::map<int, int> known = {{80, 32}, {90, 64}, {70, 32}};
    // The key puts both parts of the capability into one number: 8.0 becomes 80 and 9.0 becomes
    // 90. 10.0 becomes 100, which is not in the map, so it takes the fallback of 64.
    const auto it = known.find(10 * major + minor);
    return it == known.end() ? 64 : it->second;
  }
};

// Five devices, each at least as fast as the one before, so that all are
// selected; device 3's capability is not in the rate table.
const std::vector<Dev> kDevs = {
    {"Alpha", 8, 0, 108, 1410000, 1215000, 0, 0, 5120, 0, 0, 1, 16u << 20},
    {"Beta", 9, 0, 132, 1980000, 2619000, 1, 1, 6144, 1, 1, 0, 17u << 20},
    {"Gamma", 9, 0, 132, 1755000, 2619000, 2, 0, 4096, 0, 2, 1, 18u << 20},
    {"Delta", 10, 0, 132, 1965000, 4000000, 3, 1, 8192, 1, 0, 1, 19u << 20},
    {"Epsilon", 9, 0, 140, 1980000, 2619000, 4, 0, 5120, 0, 3, 0, 20u << 20},
};

Vars devices(const std::vector<Dev>& devs) {
  // The count comes first, then one variable per device numbered from 0, so two devices give
  // ZYKEMU_DEVICES=2, ZYKEMU_DEVICE0 and ZYKEMU_DEVICE1.
  Vars v = {{"ZYKEMU_DEVICES", std::to_string(devs.size())}};
  for (size_t i = 0; i < devs.size(); ++i) v.push_back({"ZYKEMU_DEVICE" + std::to_string(i), devs[i].props()});
  return v;
}

// Formats like printf into a string and cuts the result at 255 characters. The format is a
// run-time parameter, so the caller has to match the argument types to it by hand.
std::string fmt(const char* f, auto... a) {
  char t[256];
  std::snprintf(t, sizeof t, f, a...);
  return t;
}

// ------------------------------------------------------------- in the child

// KEYS applied to fake device I at once.
void fake_set(int i, const std::string& keys) {
  // RTLD_NOLOAD gives a handle only for a library that is already in the process. The change
  // therefore lands in the loaded copy of the fake, never in a fresh second one.
  void* lib = dlopen((std::string(ZYK_FAKE_NVML_DIR) + "/libnvidia-ml.so.1").c_str(), RTLD_NOW | RTLD_NOLOAD);
  // dlsym returns an untyped address, so this signature has to be kept equal to that of the
  // exported function by hand.
  auto set = reinterpret_cast<void (*)(int, const char*)>(dlsym(lib, "zykfake_nvml_set"));
  set(i, keys.c_str());
  // Gives back only the reference taken by the dlopen above; the library stays loaded for its
  // other users.
  dlclose(lib);
}

// Writes one page through the framework's own entry point, which takes its arguments by address.
// The cases copy the file right after this call, so they rely on the page being complete when it
// returns.
void write_page(int64_t page) {
  const int64_t now = 1;
  zyk__htmlupdate_(&page, &now);
}

// Copies the GPU pages as they are now to TAG-<page>.html.
void keep(const std::string& tag) {
  // run() sets ZYKHTML in the child, so this works only inside a body passed to run(). Elsewhere
  // getenv may return null, from which no string can be made.
  const std::string dir = std::getenv("ZYKHTML");
  for (const char* p : kPages) {
    const fs::path from = fs::path(dir) / (std::string(p) + ".html");
    // A page that was not written is skipped without an error. copy_file throws when the target
    // exists, so a tag can be used only once in a case.
    if (fs::exists(from)) fs::copy_file(from, fs::path(dir) / (tag + "-" + p + ".html"));
  }
}

// Starts the demonstration program's run (its dashboard is IWATCH 99) with
// its pages in DIR, runs BODY and ends the run.
test::ChildResult run(const fs::path& dir, Vars vars, const std::function<void()>& body) {
  // vars is a copy of the caller's list, so adding the page directory here does not change the
  // list the case holds.
  vars.push_back({"ZYKHTML", dir.string()});
  // All that BODY changes, such as the fake's values or nvmlIndex, lives and dies with the child
  // process. The parent sees only the exit status, the printed output and the files in DIR, so the
  // checks are made there.
  return test::run_in_child([&] {
    gpu_run::watchdog(120);
    // The variables have to be in place before the program starts below, because discovery takes
    // the emulated devices from them.
    gpu_run::set_vars(vars);
    // The second argument is the length of the name: "GridRanger" has 10 characters. Change both
    // together.
    zyk__zykkvc_("GridRanger", 10);
    const int64_t libflg = gpu_run::register_program(), iopt = 0;
    zyk__zykini_(&iopt, &libflg);
    // The lines starting with # are messages to the parent, which searches the output for them; a
    // change of their wording has to be made in the cases and in cpus() as well.
    std::printf("#iwatch %lld maxgpu %lld\n", (long long)ipar(P::IWATCH), (long long)ipar(P::MAXGPU));
    // Printed before BODY runs, so the parent gets the CPU sets as they were at the start even if
    // BODY changes them, as the case with five GPUs does for slot 4.
    for (int g = 0; g < ipar(P::MAXGPU); ++g)
      std::printf("#slot %d cpus %lld %lld\n", g, (long long)gpu::gpucpu(g, 0), (long long)gpu::gpucpu(g, 1));
    body();
    zykend_();
  });
}

// ------------------------------------------------------------ in the parent

struct Cell {
  // cls is the value of the cell's class attribute, empty for a plain cell. If the attributes
  // start with something else, it holds their whole text.
  std::string cls, text;
  // Compares class and text together, so one EXPECT_EQ on a row checks the colouring as well as
  // the values.
  bool operator==(const Cell&) const = default;
};
// Lets the test library print a cell in a failure message, for example [gpuwarm]90 C.
std::ostream& operator<<(std::ostream& o, const Cell& c) { return o << "[" << c.cls << "]" << c.text; }

// One table: the rows by their label ("Label" or "Group|Sub"; a label met
// again gets "#2"), each with its GPU cells.
struct Table {
  std::string caption;
  // The labels in the order of the page; the map below sorts its keys and would lose it.
  std::vector<std::string> order;
  std::map<std::string, std::vector<Cell>> rows;
  bool has(const std::string& k) const { return rows.count(k) != 0; }
  // The text of row K for the I-th GPU of the table.
  std::string at(const std::string& k, size_t i) const {
    // A missing row or column gives a marker text instead of an exception, so the comparison in
    // the case fails and shows which cell was absent.
    const auto it = rows.find(k);
    return it == rows.end() || i >= it->second.size() ? "<no cell>" : it->second[i].text;
  }
};

std::vector<Table> tables_of(const std::string& page) {
  // These patterns follow the page's markup down to its line breaks. [\s\S] is used because a dot
  // does not match a line break, and the lazy *? stops at the first closing tag instead of the
  // last one on the page.
  static const std::regex table("<table class=border>\n<caption>([^<]*)</caption>\n([\\s\\S]*?)</table>");
  static const std::regex row("<tr>\n([\\s\\S]*?)</tr>");
  static const std::regex cell("<(t[dh])([^>]*)>([\\s\\S]*?)</t[dh]>");
  static const std::regex span("rowspan=([0-9]+)");
  std::vector<Table> out;
  // The default-constructed end serves as the end mark of all three nested loops. The iterators
  // point into the strings they search, so body and cells below are named variables that outlive
  // their loops.
  for (std::sregex_iterator t(page.begin(), page.end(), table), end; t != end; ++t) {
    Table tab;
    tab.caption = (*t)[1];
    const std::string body = (*t)[2];
    std::string group, sub;
    // The number of rows that the current group and sub label still cover. Both are kept across
    // rows, because a cell with a rowspan is written only in the first row it covers.
    int group_left = 0, sub_left = 0;
    for (std::sregex_iterator r(body.begin(), body.end(), row); r != end; ++r) {
      const std::string cells = (*r)[1];
      std::vector<std::pair<std::string, std::string>> labels;  // attributes, text
      std::vector<Cell> values;
      for (std::sregex_iterator c(cells.begin(), cells.end(), cell); c != end; ++c) {
        const std::string attrs = (*c)[2], text = (*c)[3];
        // A label is a th whose class is exactly gpu, with or without more attributes after it.
        // The space in " class=gpu " keeps classes such as gpucenter out, so those header cells
        // count as values.
        if ((*c)[1] == "th" && (attrs.starts_with(" class=gpu ") || attrs == " class=gpu"))
          labels.push_back({attrs, text});
        else
          values.push_back({attrs.starts_with(" class=") ? attrs.substr(7) : attrs, text});
      }
      std::string key;
      // A single label over both label columns stands alone, as in "Warp size", and leaves the
      // rowspan counters untouched.
      if (labels.size() == 1 && labels[0].first.find("colspan=2") != std::string::npos) {
        key = labels[0].second;
      } else {
        // Suppose "Utilization" has rowspan=2 and stands beside "Gpu". The row gets the key
        // "Utilization|Gpu" and the counters go from 2 and 1 to 1 and 0. The next row has the one
        // label "Decoder", which can only be a sub label because the group is still open, so its
        // key is "Utilization|Decoder".
        size_t i = 0;
        const auto rows_of = [](const std::string& a) {
          std::smatch m;
          // A cell without a rowspan covers its own row only.
          return std::regex_search(a, m, span) ? std::stoi(m[1]) : 1;
        };
        // The group has to be taken before the sub label, because both read from the same list of
        // labels through i, in the order of the page.
        if (group_left == 0 && i < labels.size()) group = labels[i].second, group_left = rows_of(labels[i++].first);
        if (sub_left == 0 && i < labels.size()) sub = labels[i].second, sub_left = rows_of(labels[i++].first);
        key = group + "|" + sub;
        --group_left;
        --sub_left;
      }
      // The first row of a pair keeps the plain key. A sub label that spans two rows gets here
      // too, since its second row builds the same key again; "SM" and "SM#2" on the dynamic page
      // are such a pair.
      if (tab.rows.count(key)) key += "#2";
      tab.order.push_back(key);
      tab.rows[key] = values;
    }
    out.push_back(tab);
  }
  return out;
}

// A file that cannot be opened gives an empty string, in which tables_of() finds no tables, so the
// case fails at its checks and not here.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The tables of page PAGE (0-3) as kept under TAG ("" for the final page).
std::vector<Table> tables(const fs::path& dir, const std::string& tag, int page) {
  // For example, tag "hot" and page 2 give "hot-GPU-Dyn..html".
  const std::string name = (tag.empty() ? "" : tag + "-") + kPages[page] + ".html";
  return tables_of(read(dir / name));
}

// The cell of slot S: its table and column.
std::string cell(const std::vector<Table>& t, const std::string& key, int s) {
  // A table holds four GPUs: slot 4 is column 0 of table 1. A slot beyond the last table gives a
  // marker text, as Table::at() does for a missing cell.
  if (size_t(s / 4) >= t.size()) return "<no table>";
  return t[size_t(s / 4)].at(key, size_t(s % 4));
}

class GpuPages : public testing::Test {
 protected:
  // The process id and the case name keep the directories of test processes running side by side
  // apart. Anything left by an earlier process with the same id is removed first, since a stale
  // page could pass for a new one.
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / ("zykgpupages_" + std::to_string(getpid()) + "_" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // After a failure the directory stays, so the pages can be looked at.
    if (!HasFailure()) fs::remove_all(dir_);
  }
  // The child writes its pages here through ZYKHTML and the parent reads them after the child has
  // ended.
  fs::path dir_;
};

// The thread id of slot G as the GPU thread printed it at its start.
long long thread_id(const std::string& out, int g) {
  // %2d pads the slot to two places, so slot 0 is searched with two spaces before the digit. The
  // search takes the first match, which is the thread from the start of the run even if the GPU
  // threads are started again later. Without a match the result is -1, which no page shows.
  const std::regex line(fmt(" GPU thread %2d, PID=\\(([0-9]+)\\)", g));
  std::smatch m;
  return std::regex_search(out, m, line) ? std::stoll(m[1]) : -1;
}

// The text the pages should show for slot G, built from the line run() printed. "#slot 3 cpus 12
// 15" gives "12 - 15", and a first CPU of 0 means that no set is given and gives "All".
std::string cpus(const std::string& out, int g) {
  std::smatch m;
  const std::regex line(fmt("#slot %d cpus ([0-9]+) ([0-9]+)\n", g));
  if (!std::regex_search(out, m, line)) return "<none>";
  return m[1] == "0" ? "All" : m[1].str() + " - " + m[2].str();
}

// ------------------------------------------------------------------ cases

TEST_F(GpuPages, FiveGpusFourToATableWithEveryDevicesFacts) {
  const auto r = run(dir_, devices(kDevs), [] {
    // This copy has to come before zyk__gpuend_, because it is compared with the thread ids of the
    // running threads.
    keep("running");
    zyk__gpuend_();
    gpu::gpucpu(4, 0) = 0;  // no CPU set
    // The pages on disk still show the running state; they have to be written anew before the
    // second copy is taken.
    zyk__htmlRedraw();
    keep("stopped");
    // Starts the GPU side again, so that run() ends the program with it up, as in the other cases.
    zyk__gpuini_();
  });
  ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
  // All five devices have to be in use, or the slots would not line up with kDevs in the checks
  // below.
  ASSERT_TRUE(has(r.out, "#iwatch 99 maxgpu 5\n")) << r.out;

  for (int p = 0; p < 4; ++p) {
    const auto t = tables(dir_, "running", p);
    // Five GPUs at four to a table make two tables, the second with a single column.
    ASSERT_EQ(t.size(), 2u) << kPages[p];
    EXPECT_EQ(t[0].caption, std::string(kCaptions[p]) + " for GPUs 0 to 3");
    EXPECT_EQ(t[1].caption, std::string(kCaptions[p]) + " for GPUs 4 to 4");
    for (int s = 0; s < 5; ++s) {
      // The first three pages give the GPU number twice, for the run time and for NVML, under one
      // group label. The fourth has one plain row.
      if (p < 3) {
        EXPECT_EQ(t[size_t(s / 4)].rows.at("GPU<br>Number|RTL")[size_t(s % 4)], (Cell{"gpucenter", std::to_string(s)}));
        EXPECT_EQ(cell(t, "GPU<br>Number|NVML", s), std::to_string(s));
      } else {
        EXPECT_EQ(cell(t, "RTL GPU Number", s), std::to_string(s));
      }
    }
  }

  const auto fixed = tables(dir_, "running", 0), stopped = tables(dir_, "stopped", 0);
  const auto rtl = tables(dir_, "running", 3);
  for (int s = 0; s < 5; ++s) {
    // Slot s is taken to be device s of kDevs; the product names on the run time's page confirm
    // that order.
    const Dev& d = kDevs[size_t(s)];
    const int fps = d.flops_per_sm();
    // The pages show twice the rate of flops_per_sm(). For device 0 that is 2 * 32 = 64 per SM and
    // 64 * 108 = 6912 per GPU. At 1410000 kHz this makes 3456 * 1410000 * 2e-6 = 9745.92, shown as
    // 9746 Gflops.
    const std::map<std::string, std::string> want3 = {
        {"Product Name", "Name-" + std::to_string(s)},
        {"Product Brand", "Tesla"},
        {"Capability(major,minor)", fmt("(%d.%d)", d.major, d.minor)},
        {"Global Memory (bytes)", std::to_string(d.mem)},
        {"Clock Rate (GHz)", fmt("%.2f", d.clock * 1e-6)},
        {"Multiprocessors", std::to_string(d.sms)},
        {"64-bit flops/SM/GPU/Clock", std::to_string(2 * fps)},
        {"64-bit flops/GPU/Clock", std::to_string(2 * fps * d.sms)},
        {"64-bit flops/GPU (Gflops)", fmt("%.0f", double(fps * d.sms) * d.clock * 2e-6)},
        {"Warp size", "32"},
        {"CPUs Used", cpus(r.out, s)},
        {"<span class=zyk>ZYK</span> Thread PID", std::to_string(thread_id(r.out, s))},
        {"Display Connected", "Yes"},
        {"Display Active", "Enabled"},
        {"Accounting Buffer Size", std::to_string(value(s, any::accountingBufferSize))},
        {"Serial Number", "serial-" + std::to_string(s)},
        {"Minor Number", "/dev/nvidia" + std::to_string(value(s, any::minorNumber))},
        {"VBIOS Version", "VbiosVersion-" + std::to_string(s)},
        {"Board Id", fmt("0x%0X", value(s, any::boardId))},
        {"Board Part Number", "BoardPartNumber-" + std::to_string(s)},
        {"Inforom<br>Version|Image", "G001.0000.01"},
        {"Inforom<br>Version|ECC", "ECC"},
        {"PCI|Bus", fmt("0x%02X", s + 1)},
        {"PCI|Device", "0x00"},
        {"PCI|Domain", "0x00000000"},
        {"PCI|Device Id", "0x233010DE"},
        {"PCI|Bus Id", fmt("00000000:%02X:00.0", s + 1)},
        {"PCI|Sub System Id", "0x16C110DE"},
        {"PCI|Max Link Width", fmt("%dx", int(value(s, any::maxPcieLinkWidth)))},
        {"PCI|Cur. Link Gen.", std::to_string(value(s, any::currPcieLinkGeneration))},
        {"Bridge Chip|Type", "PLX"},
        {"Bridge Chip|Firmware", std::to_string(value(s, any::bridgeChipInfo))},
        {"Temperature<br>Threshold|Memory", std::to_string(value(s, any::temperatureThreshold, 2))},
        {"Power Management Mode", "enabled"},
        {"Enforced Power Limit", fmt("%d Watts", int(value(s, any::enforcedPowerLimit) / 1000))},
        {"Power<br>Constraints|Max.", fmt("%d Watts", int(value(s, any::powerManagementLimitConstraints, 1) / 1000))},
        {"Default App.<br>Clock (MHz)|Memory", std::to_string(value(s, any::defaultApplicationsClock, 2))},
        {"Max. Clocks<br>(MHz)|Video", std::to_string(value(s, any::maxClockInfo, 3))},
    };
    for (const auto& [k, v] : want3) EXPECT_EQ(cell(fixed, k, s), v) << k << " of GPU " << s;
    EXPECT_EQ(cell(stopped, "<span class=zyk>ZYK</span> Thread PID", s), "Not Started");
    // Only slot 4 had its first CPU set to 0 before this copy; the other slots keep the sets
    // printed at the start.
    EXPECT_EQ(cell(stopped, "CPUs Used", s), s == 4 ? "All" : cpus(r.out, s));
    // Bits 0x1, 0x2, 0x4, 0x8, 0x40, 0x80, 0x10, 0x20 of the supported mask.
    const uint64_t mask = value(s, any::supportedClocksThrottleReasons);
    // Each label is paired with its own bit, since the rows do not follow the order of the bits:
    // "Hw Thermal" is 0x40 but stands before "Sync Boost" at 0x10.
    const std::pair<const char*, uint64_t> bits[] = {{"Idle", 0x1},        {"App. Setting", 0x2}, {"Sw Power Cap", 0x4},
                                                     {"Hw Slowdown", 0x8}, {"Hw Thermal", 0x40},  {"Hw Power", 0x80},
                                                     {"Sync Boost", 0x10}, {"Sw Thermal", 0x20}};
    for (const auto& [label, bit] : bits)
      EXPECT_EQ(cell(fixed, std::string("Supported<br>Clock<br>Throttle<br>Reasons|") + label, s),
                mask & bit ? "Active" : "Not Active")
          << label;

    // The run time's page has its own names for the modes: mode 1 is "Exclusive" here but "Thread"
    // on the NVML page. The devices have the modes 0 to 4, so each name is checked once, with 4 as
    // the code that has no name.
    const char* const modes[] = {"Default", "Exclusive", "Prohibited", "Exclusive Process", "Undefined"};
    // Device 3 with capability 10.0 differs between the pages: its flops per SM are "N/A" here,
    // while the fixed page shows 128 from the fallback rate.
    const std::map<std::string, std::string> want6 = {
        {"Product Name", d.name},
        {"Capability(major,minor)", fmt("(%d.%d)", d.major, d.minor)},
        {"Global Memory (bytes)", std::to_string(d.mem)},
        {"Multiprocessors", std::to_string(d.sms)},
        {"Cores per Multiprocessor", "N/A"},
        {"64-bit flops/SM/Clock", d.major == 10 ? "N/A" : std::to_string(2 * fps)},
        {"Warp size", "32"},
        {"Clock<br>Rate (GHz)|SM", fmt("%.2f", d.clock * 1e-6)},
        {"Clock<br>Rate (GHz)|Memory", fmt("%.2f", d.memclock * 1e-6)},
        {"CPUs Used", cpus(r.out, s)},
        {"Compute Mode", modes[d.mode]},
        {"TCC Driver", d.tcc ? "yes" : "no"},
        {"Memory Bus Width", std::to_string(d.buswidth)},
        {"Multi-GPU Board", d.multi ? "yes" : "no"},
        {"PCI|Device ID", "0x00"},
        {"PCI|Domain", fmt("0x%08X", d.domain)},
        {"PCI|Bus Id", fmt("0x%X", s + 1)},
        {"ECC Enabled", d.ecc ? "Yes" : "No"},
    };
    for (const auto& [k, v] : want6) EXPECT_EQ(cell(rtl, k, s), v) << k << " of GPU " << s;
  }
  EXPECT_EQ(rtl[0].order.back(), "ECC Enabled");
  // The 18 rows of want6 and the row with the GPU number. A row added to the page has to be added
  // to want6 and counted here.
  EXPECT_EQ(rtl[0].order.size(), 19u) << "every row of the run time's page";
}

TEST_F(GpuPages, ChangeableAndDynamicValuesOfTheFake) {
  // BODY changes nothing, so the expected cells can be computed in the parent from the fake's
  // initial values.
  const auto r = run(dir_, devices({kDevs[0], kDevs[1]}), [] { keep("first"); });
  ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
  const auto chg = tables(dir_, "first", 1), dyn = tables(dir_, "first", 2);
  ASSERT_EQ(chg.size(), 1u);
  ASSERT_EQ(dyn.size(), 1u);
  for (int s = 0; s < 2; ++s) {
    // Each device of the fake reports two processes by default, shown by name in one cell with a
    // line break between them.
    const std::string pids = "process-" + std::to_string(value(s, any::computeRunningProcesses_v3, 0)) +
                             "<br>process-" + std::to_string(value(s, any::computeRunningProcesses_v3, 1));
    const std::map<std::string, std::string> want4 = {
        {"Operating<br>Mode|Current", "Compute"},
        {"Operating<br>Mode|Pending", "Low DP"},
        {"Compute Mode", "Process"},
        {"Persistence Mode", "Enabled"},
        {"ECC<br>Mode|Current", "Enabled"},
        {"Power Management Limit", fmt("%d Watts", int(value(s, any::powerManagementLimit) / 1000))},
        {"Applications<br>Clocks (MHz)|Graphics", std::to_string(value(s, any::applicationsClock, 0))},
        {"Applications<br>Clocks (MHz)|Memory", std::to_string(value(s, any::applicationsClock, 2))},
        {"API Set Clock<br>Restrictions|Auto Boosted", "root"},
        {"Accounting Mode", "Enabled"},
        {"Compute Running Processes", pids},
    };
    for (const auto& [k, v] : want4) EXPECT_EQ(cell(chg, k, s), v) << k << " of GPU " << s;
    EXPECT_FALSE(chg[0].has("Driver<br>Model|Current")) << "no device reports the driver model";

    // The ECC counts by location: volatile corrected, volatile uncorrected,
    // aggregate corrected, aggregate uncorrected ([error][counter]).
    const auto counts = [&](int attr, auto at, bool last_bare) {
      std::string c;
      const int order[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
      for (int i = 0; i < 4; ++i)
        c += (i ? "<br>" : "") + std::to_string(value(s, attr, at(order[i][0], order[i][1]))) +
             (last_bare && i == 3 ? "" : ";");
      return c;
    };
    // The group label shared by all ECC rows, kept as the page's raw markup because the parser
    // does not decode it. The bar at its end joins it to the sub label.
    const std::string ecc =
        "ECC Errors<br>Volatile<br>&nbsp&nbsp&nbspCorrected;<br>&nbsp&nbsp&nbspUncorrected;<br>Aggregate<br>"
        "&nbsp&nbsp&nbspCorrected;<br>&nbsp&nbsp&nbspUncorrected;|";
    // The row "SM" holds the current and target clocks (values 4 and 5 of the fake), and "SM#2"
    // below it the default and maximum (6 and 7).
    const std::map<std::string, std::string> want5 = {
        {"Fan Speed", fmt("%d %%", int(value(s, any::fanSpeed)))},
        {"Utilization|Gpu", fmt("%d %%", int(value(s, any::UtilizationRates, 0) % 101))},
        {"Utilization|Decoder", fmt("%u %%", value(s, any::decoderUtilization, 0))},
        {"Memory<br>Usage<br>(Mbytes)|Total", "64000"},
        {"Memory<br>Usage<br>(Mbytes)|Used", "0"},
        {"Memory<br>Usage<br>(Mbytes)|Free", "60000"},
        {"Bar1 Memory<br>Usage<br>(Mbytes)|Used", std::to_string(56 * (s + 1))},
        {"Clocks<br>Current/Max<br>(MHz)|Memory",
         fmt("%d/%d", int(value(s, any::clockInfo, 2)), int(value(s, any::maxClockInfo, 2)))},
        {"Clocks(MHz)<br>Current;Target/<br>Default;Max|SM",
         fmt("%u;%u", value(s, any::clock, 4), value(s, any::clock, 5))},
        {"Clocks(MHz)<br>Current;Target/<br>Default;Max|SM#2",
         fmt("%u;%u", value(s, any::clock, 6), value(s, any::clock, 7))},
        {"Performance State", "P2"},
        {"Power State", "P0"},
        {"Power Usage (Watts)", std::to_string(value(s, any::powerUsage) / 1000)},
        {"Power Usage (Joules)", std::to_string(value(s, any::totalEnergyConsumption) / 1000)},
        {"Pcie<br>Throughput|RX (bytes)", std::to_string(value(s, any::PcieTroughput, 1))},
        {"Pcie<br>Throughput|TX (bytes)", std::to_string(value(s, any::PcieTroughput, 0))},
        {"Pcie Replays", std::to_string(value(s, any::pcieReplayCounter))},
        {ecc + "L1 Cache", counts(any::memoryErrorCounter, [](int e, int c) { return 16 * e + 8 * c; }, false)},
        {ecc + "CBU", counts(any::memoryErrorCounter, [](int e, int c) { return 16 * e + 8 * c + 6; }, false)},
        {ecc + "Total", counts(any::totalEccErrors, [](int e, int c) { return 2 * e + c; }, true)},
        {"Retired<br>Pages|Double", "0"},
        {"Retired Pages Status", "disabled"},
        {"Violation|Reliability", std::to_string(value(s, any::ViolationStatus, 15))},
    };
    for (const auto& [k, v] : want5) EXPECT_EQ(cell(dyn, k, s), v) << k << " of GPU " << s;
  }
  // Seven named locations and the total; no cooling row before a wait.
  size_t locations = 0;
  // The keys start with the group label, so this counts every row of the ECC group, whatever its
  // location is called.
  for (const std::string& k : dyn[0].order) locations += k.starts_with("ECC Errors") ? 1 : 0;
  EXPECT_EQ(locations, 8u);
  EXPECT_FALSE(dyn[0].has("Cooling Idle Time(Sec.)"));
}

// Codes and names: brands, compute and operation modes, throttle masks and
// the cooling thresholds, each changed in the fake and shown at the next
// write of its page.
TEST_F(GpuPages, CodesChangedInTheFakeShowAtTheNextWrite) {
  const auto r = run(dir_, devices({kDevs[0], kDevs[1], kDevs[2], kDevs[3]}), [] {
    // Eight rounds cover the brand codes 0 to 7 and, through the remainders, each compute mode 0
    // to 4 and each operation mode 0 to 3. Round 6, for example, sets brand 6, compute mode 1 and
    // operation mode 2.
    for (int b = 0; b <= 7; ++b) {
      fake_set(0, "brand=" + std::to_string(b));
      // The operation mode is given as current/pending. Pending stays 0, so a page that mixed up
      // the two would fail in the rounds where b % 4 is not 0.
      fake_set(1, "computemode=" + std::to_string(b % 5) + ",opmode=" + std::to_string(b % 4) + "/0");
      write_page(page::GPU_FIXED);
      write_page(page::GPU_CHG);
      // Every round needs a tag of its own, because keep() cannot replace an earlier copy.
      keep("code" + std::to_string(b));
    }
    // Below, at and above the thresholds (GPUTLO 90, GPUTHI 95).
    const char* temps[4] = {"temp=89", "temp=90", "temp=95", "temp=94"};
    for (int i = 0; i < 4; ++i) fake_set(i, temps[i]);
    fake_set(0, "throttle=0x3");
    fake_set(1, "throttle=0");
    fake_set(2, "throttle=0x3C");
    write_page(page::GPU_DYN);
    keep("hot");
    // Brings the hottest device down again, to show that the class goes away with the heat and is
    // not kept from the last write.
    fake_set(2, "temp=70");
    write_page(page::GPU_DYN);
    keep("cooled");
  });
  ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
  // Codes 0 and 7 are both expected as "Unknown".
  const char* const brands[] = {"Unknown", "Quadro", "Tesla", "NVS", "Grid", "GeForce", "Titlan", "Unknown"};
  const char* const modes[] = {"Default", "Thread", "Prohibited", "Process", "Undefined"};
  const char* const ops[] = {"All On", "Compute", "Low DP", "Undefined"};
  for (int b = 0; b <= 7; ++b) {
    const std::string tag = "code" + std::to_string(b);
    EXPECT_EQ(cell(tables(dir_, tag, 0), "Product Brand", 0), brands[b]) << b;
    const auto chg = tables(dir_, tag, 1);
    EXPECT_EQ(cell(chg, "Compute Mode", 1), modes[b % 5]) << b;
    EXPECT_EQ(cell(chg, "Operating<br>Mode|Current", 1), ops[b % 4]) << b;
    EXPECT_EQ(cell(chg, "Operating<br>Mode|Pending", 1), "All On") << b;
  }
  const auto hot = tables(dir_, "hot", 2);
  ASSERT_EQ(hot.size(), 1u);
  // The thresholds belong to the upper class: 90 is already warm and 95 already hot, while 89 has
  // no class at all.
  const std::vector<Cell> temps = {{"", "89 C"}, {"gpuwarm", "90 C"}, {"gpuhot", "95 C"}, {"gpuwarm", "94 C"}};
  EXPECT_EQ(hot[0].rows.at("GPU Temperature"), temps);
  // The mask 0x3 has two bits but gives three names: 0x1 is the idle bit, and NVML knows 0x2 both
  // as the applications clocks setting and as user defined clocks.
  EXPECT_EQ(cell(hot, "Clocks Throttle Reasons", 0), "Applications Clocks Settings<br>GPU Idle<br>User Defined");
  EXPECT_EQ(cell(hot, "Clocks Throttle Reasons", 1), "None");
  // 0x3C is 0x4 + 0x8 + 0x10 + 0x20, so four reasons are shown, in the order of their names and
  // not of their bits.
  EXPECT_EQ(cell(hot, "Clocks Throttle Reasons", 2), "Hw Slowdown<br>SW Power Cap<br>SW Thermal Slowdown<br>Sync Boost");
  EXPECT_EQ(cell(tables(dir_, "cooled", 2), "GPU Temperature", 2), "70 C");
  EXPECT_EQ(tables(dir_, "cooled", 2)[0].rows.at("GPU Temperature")[2].cls, "");
}

// Attributes one device refuses show "N/A" there and keep their rows; those
// no device reports have no row; a failing query is reported and the run
// goes on; a slot without an NVML index shows "N/A" in every NVML row.
TEST_F(GpuPages, AttributesSomeOrNoDeviceReports) {
  Vars v = devices({kDevs[0], kDevs[1], kDevs[2]});
  // ZYKEMU_NVML holds for all devices, while a number at its end limits the setting to one device.
  // A plus joins attribute names and a comma separates settings.
  v.push_back({"ZYKEMU_NVML", "unsupported=AccountingBufferSize+EncoderUtilization"});
  v.push_back({"ZYKEMU_NVML0", "unsupported=ComputeRunningProcesses_v3"});
  v.push_back({"ZYKEMU_NVML1", "unsupported=ComputeRunningProcesses_v3+Brand+Serial+FanSpeed+ComputeMode,"
                               "fail=VbiosVersion:999"});
  // Device 2 supports the process query but has no processes, which has to show as "None" and not
  // as "N/A".
  v.push_back({"ZYKEMU_NVML2", "processes=0"});
  const auto r = run(dir_, v, [] {
    // A PCI query refused after discovery: the stored numbers are stale.
    fake_set(1, "unsupported=PciInfo_v3");
    zyk__htmlRedraw();
    keep("some");
    // nvmlIndex is indexed by device number, not by slot, hence the detour through gpudev. The
    // change stays in the child, so nothing has to be put back.
    nvmlIndex[gpu::gpudev(2)] = -1;
    zyk__htmlRedraw();
    keep("unmatched");
  });
  ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "\n999=nvmlDeviceGetVbiosVersion(device=")) << r.out;
  const auto fixed = tables(dir_, "some", 0), chg = tables(dir_, "some", 1), dyn = tables(dir_, "some", 2);
  // Device 1 loses these cells in different ways: brand and serial number are unsupported, the
  // VBIOS query fails with 999, and the PCI query is refused only after discovery. All of them
  // have to end as "N/A" without touching device 0.
  for (const char* k : {"Product Brand", "Serial Number", "VBIOS Version", "PCI|Bus", "PCI|Bus Id"}) {
    EXPECT_EQ(cell(fixed, k, 1), "N/A") << k;
    EXPECT_NE(cell(fixed, k, 0), "N/A") << k;
  }
  EXPECT_EQ(cell(fixed, "Product Name", 1), "Name-1");
  EXPECT_EQ(cell(dyn, "Fan Speed", 1), "N/A");
  EXPECT_EQ(cell(chg, "Compute Mode", 1), "N/A");
  EXPECT_EQ(cell(chg, "Compute Running Processes", 0), "N/A");
  EXPECT_EQ(cell(chg, "Compute Running Processes", 2), "None");
  EXPECT_FALSE(fixed[0].has("Accounting Buffer Size"));
  EXPECT_FALSE(dyn[0].has("Utilization|Encoder"));
  // The group has to shrink when its encoder row goes. With the old rowspan the parser would join
  // the rows to the wrong labels and these keys would be missing.
  EXPECT_TRUE(dyn[0].has("Utilization|Gpu") && dyn[0].has("Utilization|Decoder"));

  // Every row of the NVML records shows "N/A" for the slot without an index;
  // the run time's facts stay.
  const std::set<std::string> facts = {"Capability(major,minor)", "Global Memory (bytes)", "Clock Rate (GHz)",
                                       "Multiprocessors", "64-bit flops/SM/GPU/Clock", "64-bit flops/GPU/Clock",
                                       "64-bit flops/GPU (Gflops)", "Warp size", "CPUs Used",
                                       "<span class=zyk>ZYK</span> Thread PID", "GPU<br>Number|RTL"};
  const auto gone3 = tables(dir_, "unmatched", 0), gone5 = tables(dir_, "unmatched", 2);
  // Goes through the rows the page really has, so a new NVML row is checked without a change here.
  // A new row with a fact of the run time has to be added to facts.
  for (const auto* t : {&gone3, &gone5})
    for (const std::string& k : (*t)[0].order)
      if (!facts.count(k)) {
        EXPECT_EQ(cell(*t, k, 2), "N/A") << k;
      }
  EXPECT_EQ(cell(gone3, "Multiprocessors", 2), std::to_string(kDevs[2].sms)) << "the run time's facts stay";
}

// The cooling row appears once a GPU thread has waited for its device to
// cool, with the seconds it waited.
TEST_F(GpuPages, TheCoolingRowOnlyAfterACoolingWait) {
  const auto r = run(dir_, devices({kDevs[0], kDevs[1]}), [] {
    int64_t wait = 5;
    // The last argument is the length of the keyword, 6 for "MAXTWS".
    zykist_("MAXTWS", &wait, 6);
    write_page(page::GPU_DYN);
    // Taken before any task has run, when no thread can have waited yet.
    keep("before");
    fake_set(0, "temp=30");
    // 96 is above the upper threshold of 95, so slot 1 has to wait, while slot 0 at 30 does not.
    fake_set(1, "temp=96/85");
    const int64_t none = 0;
    using V = void*;
    // An empty task is enough, since only the wait before it matters. The plus turns the lambda
    // into a plain function pointer, which the cast needs. There are two tasks for the two GPUs.
    gpupar_(&none, reinterpret_cast<zyk_gpu_task_t>(+[](V, V, V, V, V, V, V, V, V, V, V, V, V, V, V, V) {}));
    gpupar_(&none, reinterpret_cast<zyk_gpu_task_t>(+[](V, V, V, V, V, V, V, V, V, V, V, V, V, V, V, V) {}));
    gpurun_();
    gpusyn_();
    // The length of the wait is not known beforehand, so it is printed for the parent to compare
    // with the page. It is read after gpusyn_, when the tasks are done.
    std::printf("#cooled %d\n", nvmlDevices[nvmlIndex[gpu::gpudev(1)]].coolingSeconds);
    write_page(page::GPU_DYN);
    keep("after");
  });
  ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
  EXPECT_FALSE(tables(dir_, "before", 2)[0].has("Cooling Idle Time(Sec.)"));
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex("#cooled ([0-9]+)\n"))) << r.out;
  ASSERT_GT(std::stoi(m[1]), 0) << r.out;
  const auto after = tables(dir_, "after", 2);
  // One waiting device brings up the row for all; a device that did not wait shows 0 in it.
  EXPECT_EQ(cell(after, "Cooling Idle Time(Sec.)", 0), "0");
  EXPECT_EQ(cell(after, "Cooling Idle Time(Sec.)", 1), m[1].str());
}

TEST_F(GpuPages, WithoutGpusThereAreNoGpuPages) {
  const auto r = run(dir_, {{"ZYKEMU_DEVICES", "0"}}, [] {
    std::printf("#files");
    // The files are looked for before the two calls below, because those calls write pages even
    // without a GPU.
    for (const char* p : kPages)
      std::printf(" %d", int(fs::exists(fs::path(std::getenv("ZYKHTML")) / (std::string(p) + ".html"))));
    std::printf("\n");
    zyk__htmlgpu1_();
    zyk__htmlGpu3();
  });
  ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "#iwatch 99 maxgpu 0\n")) << r.out;
  EXPECT_TRUE(has(r.out, "#files 0 0 0 0\n")) << r.out;
  EXPECT_EQ(read(dir_ / "Main.html").find("GPU-Fixed"), std::string::npos) << "no tab for a GPU page";
  // The two pages written by the direct calls; each has to say that there are no GPUs instead of
  // showing an empty table.
  for (const char* p : {"GPU-Fixed", "GPU-Dyn."}) {
    const std::string page = read(dir_ / (std::string(p) + ".html"));
    EXPECT_NE(page.find("\n<div id=\"gpus\">\n<h2>No GPU's used</h2>\n</div>\n"), std::string::npos) << page;
  }
}

// The four pages in a headless browser: they load without console errors,
// have their titles, draw more than one colour, and the names from outside
// (a device name of the emulator, a process name of the fake) make no
// element.
TEST_F(GpuPages, TheBrowserLoadsThePagesAndNamesMakeNoElement) {
  const std::string binary = zyk_test::browser();
  if (binary.empty()) GTEST_SKIP() << "no headless browser (chromium) installed";
  std::vector<Dev> devs = {kDevs[0], kDevs[1]};
  // Slot 0 carries the markup as its device name and slot 1 as its process names, so the run
  // time's page and the changeable page each have to escape a name.
  devs[0].name = kEvil;
  Vars v = devices(devs);
  v.push_back({"ZYKEMU_NVML1", "procname=" + kEvil});
  const auto r = run(dir_, v, [] { keep("shown"); });
  ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
  const std::string escaped = "&lt;img src=x onerror=alert(1)&gt;";
  EXPECT_EQ(cell(tables(dir_, "shown", 3), "Product Name", 0), escaped);
  // It appears twice because the device has two processes and both take the given name.
  EXPECT_EQ(cell(tables(dir_, "shown", 1), "Compute Running Processes", 1), escaped + "<br>" + escaped);
  // Lies beside dir_ and not in it, so TearDown() does not clear it and the case removes it at its
  // end.
  const fs::path profile = dir_.string() + "_profile";
  fs::create_directories(profile);
  // The size of a screenshot of a single colour is the yardstick: an image with text and coloured
  // cells compresses less well, so a drawn page has to give more than twice as much.
  const uintmax_t one_colour = zyk_test::one_colour_size(binary, profile);
  ASSERT_GT(one_colour, 0u) << "no screenshot";
  for (const char* p : kPages) {
    const fs::path page = dir_ / (std::string("shown-") + p + ".html");
    const zyk_test::Load l = zyk_test::load(binary, profile, page);
    ASSERT_EQ(l.status, 0) << p << "\n" << l.log;
    EXPECT_NE(l.dom.find(std::string("<title>DASHBOARD ") + p + " Page</title>"), std::string::npos) << p;
    EXPECT_EQ(l.log.find(":CONSOLE"), std::string::npos) << p << "\n" << l.log;
    // The expected pages contain no images, so any img element in the loaded document would come
    // from one of the names.
    EXPECT_EQ(l.dom.find("<img"), std::string::npos) << p;
    EXPECT_GT(zyk_test::screenshot_size(binary, profile, page), 2 * one_colour) << p << " is of one colour";
  }
  fs::remove_all(profile);
}

}  // namespace

// The Performance page's GPU columns carry each device's temperature (its
// class by the thresholds), clock and power as NVML reads them now; a device
// whose temperature NVML does not report keeps the plain header; the model
// footnote names the first GPU in use from its NVML record.
TEST_F(GpuPages, PerformanceHeadersReadTheDevicesNow) {
  Vars v = devices({kDevs[0], kDevs[1], kDevs[2]});
  v.push_back({"ZYKEMU_NVML2", "unsupported=Temperature"});
  const auto r = run(dir_, v, [] {
    fake_set(0, "temp=70,clock=1410,power=251000");
    // The power is in milliwatts and is cut, not rounded: 99999 gives 99 Watts, while 251000 gives
    // 251.
    fake_set(1, "temp=92,clock=1980,power=99999");
    std::printf("#model %s\n", nvmlDevices[nvmlIndex[gpu::gpudev(0)]].name);
    const int64_t routine = 18;  // a factorization under way
    zyk__htmlrstart_(&routine);
    write_page(page::PERFORMANCE);
    // The next write goes to the same file, and keep() copies only the GPU pages, so this page is
    // set aside by hand.
    fs::copy_file(fs::path(std::getenv("ZYKHTML")) / "Performance.html",
                  fs::path(std::getenv("ZYKHTML")) / "cool-Performance.html");
    fake_set(0, "temp=95");
    write_page(page::PERFORMANCE);
    zyk__htmlrend_();
  });
  ASSERT_EQ(r.status, test::kReturned) << r.out << r.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex("#model ([^\n]+)\n"))) << r.out;
  const std::string cool = read(dir_ / "cool-Performance.html"), hot = read(dir_ / "Performance.html");
  // This page counts the GPUs from 1, so slot 0 is "GPU 1". A device below the warm threshold has
  // the class gpucool here, whereas the dynamic page gives it none.
  EXPECT_TRUE(has(cool, "   <th class=gpucool>GPU 1<br>70 &deg;C\n<br>1410 MHz\n<br>251 Watts\n</th>\n"
                        "   <th class=gpuwarm>GPU 2<br>92 &deg;C\n<br>1980 MHz\n<br>99 Watts\n</th>\n"
                        "   <th class=gleft>GPU 3</th>\n</tr>\n"))
      << cool;
  EXPECT_TRUE(has(hot, "   <th class=gpuhot>GPU 1<br>95 &deg;C\n")) << hot;
  EXPECT_TRUE(has(cool, ">GPU model = " + m[1].str() + "</td>")) << cool;
  // The page and the printed line take the name from the same record, so they would agree even if
  // it had never been filled in; this check rules that out.
  EXPECT_NE(m[1].str(), "Unknown");
}
