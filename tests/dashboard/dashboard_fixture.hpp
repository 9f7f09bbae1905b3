// A dashboard in a directory of its own: started shared tables, a test clock
// that the test moves by hand, and helpers to read the pages written.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "dashboard/dashboard.hpp"
#include "dashboard/state.hpp"
#include "exec/threads/sem.hpp"
#include "exec/text/units.hpp"
#include "tests/started_tables.hpp"
#include "zykdef.hpp"

namespace zyk_test {

namespace fs = std::filesystem;

inline double g_test_clock = 1000.0;
inline double test_clock() { return g_test_clock; }

// The pages of a dashboard without GPUs, in page order.
inline const std::vector<std::string> kCpuPages = {"Main",  "CPUs",        "Memory", "Disks", "Files",
                                                   "Software", "Calls",    "Parameters", "Performance",
                                                   "Usage", "Links", "Dashboard", "Help"};
inline constexpr const char kSheetName[] = "db20250512.css";

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What F printed on standard output.
inline std::string printed(const std::function<void()>& f) {
  testing::internal::CaptureStdout();
  f();
  zyk::unit_flush(zyk::kUnitStdout);
  return testing::internal::GetCapturedStdout();
}

// The names of the files in DIR, sorted.
inline std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The pages named in the " Dashbord updated page" lines of TEXT, in order.
inline std::vector<std::string> updated_pages(const std::string& text) {
  std::vector<std::string> pages;
  static const std::regex line(" Dashbord updated page (\\S+)\n");
  for (std::sregex_iterator i(text.begin(), text.end(), line), end; i != end; ++i) pages.push_back((*i)[1]);
  return pages;
}

class DashboardTest : public testing::Test {
 protected:
  void SetUp() override {
    make_started_tables();
    zyk__semini_();
    zyk::zykrpt_.htmlDir.clear();
    zyk::reset_dashboard_state();
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    dir_ = fs::temp_directory_path() / ("zykdash_" + std::to_string(getpid()) + "_" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    setenv("ZYKHTML", dir_.c_str(), 1);
    unsetenv("ZYKMAN");
    zyk::ipar(zyk::P::MAXGPU) = 0;
    zyk::ipar(zyk::P::IWATCH) = zyk::watch::SCHEDULER;
    g_test_clock = 1000.0;
    zyk::set_dashboard_clock(test_clock);
  }
  void TearDown() override {
    zyk::set_dashboard_clock(nullptr);
    for (FILE*& f : zyk::zykrpt_.pageFile)
      if (f != nullptr) std::fclose(std::exchange(f, nullptr));
    zyk__semend_();
    fs::remove_all(dir_);
  }
  // Starts the dashboard; what it printed.
  std::string start() { return printed(zyk__htmlini_); }
  std::string page(const std::string& name) const { return read_file(dir_ / (name + ".html")); }
  std::string update(int64_t page, int64_t urgency) {
    return printed([&] { zyk__htmlupdate_(&page, &urgency); });
  }

  fs::path dir_;
};

}  // namespace zyk_test
