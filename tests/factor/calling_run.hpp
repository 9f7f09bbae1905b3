// A run of the library started as a calling program starts it: in a
// directory of its own (ZYKDISK), the program's user routines registered,
// errors returned (IERROR 1); parameter cards read through zykset_; the run
// ended and the directory removed at the end.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "exec/text/units.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"

namespace zyk::factest {

class CallingRun {
 public:
  // Starts the run for the current test, with the fifteen user-routine
  // addresses of TABLE (ids 133 to 147).
  void start(const char* prefix, const int64_t (&table)[15]) {
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    dir_ = std::filesystem::temp_directory_path() / (prefix + std::to_string(getpid()) + "_" + name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    setenv("ZYKDISK", dir_.c_str(), 1);
    int64_t routines[15];
    std::copy(table, table + 15, routines);
    int64_t libflg = 0;
    const int64_t iopt = 0;
    testing::internal::CaptureStdout();
    zyk__zykcso_(&libflg, routines);
    zyk__zykini_(&iopt, &libflg);
    testing::internal::GetCapturedStdout();
    ipar(P::IERROR) = 1;
    ipar(P::NERROR) = 0;
  }
  void end() {
    testing::internal::CaptureStdout();
    zykend_();
    testing::internal::GetCapturedStdout();
    std::filesystem::remove_all(dir_);
  }

  // The parameter cards TEXT (lines NAME=value), and RETURN, read by zykset_.
  void read_cards(const std::string& text) const {
    const std::filesystem::path cards = dir_ / "cards";
    std::ofstream(cards) << text << "RETURN\n";
    constexpr int64_t kCardUnit = 23;
    ASSERT_TRUE(unit_open(kCardUnit, cards.c_str(), true));
    const int64_t luinpt = ipar(P::LUINPT);
    ipar(P::LUINPT) = kCardUnit;
    zykset_();
    ipar(P::LUINPT) = luinpt;
    unit_close(kCardUnit);
  }

  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

}  // namespace zyk::factest
