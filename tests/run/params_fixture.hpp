// A library state as start-up leaves it, with the print unit LUPR and the
// error unit LUERR attached to files, and cards fed through an input unit
// attached to a file.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "exec/text/units.hpp"
#include "run/params.hpp"
#include "tests/saved_state.hpp"
#include "zykdef.hpp"

namespace zyk::test {

inline constexpr int64_t kOutUnit = 21, kErrUnit = 22, kCardUnit = 23;

// A regular expression that matches TEXT as it stands.
inline std::string literal_regex(std::string_view text) {
  std::string r;
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) r += '\\';
    r += c;
  }
  return r;
}

// The warning of a refused call by name, then the fatal-error report of
// error 58 on standard error.
inline std::string error58(std::string_view warning) {
  return literal_regex(warning) + ".*(ZYK error 58|ZYK_ERR_ZYKSET)";
}

// A refused call by name ends the process with a failure status.
inline bool failed_exit(int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; }

class ParamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const int64_t mode = 0;
    zyk__inicom_(&mode);
    // What the host survey and the end of start-up leave (the table's memory
    // figures, not this host's).
    ipar(P::MDHW) = 4194304;
    ipar(P::MAXMD) = 1048576;
    zykdat_[dat::MAXMD_RUN] = 1048576;
    ipar(P::MAXCPU) = 4;
    ipar(P::NCPUHW) = 4;
    ipar(P::MAXSMP) = 4;
    set_startup_state(5);
    const int64_t ni = kNumIntParams, nr = kNumRealParams;
    zyk__imove_(&zyki8_[i8::PARAMS], &zyki8_[i8::END_OF_STARTUP], &ni);
    zyk__rmove_(&zykr8_[r8::PARAMS], &zykr8_[r8::END_OF_STARTUP], &nr);
    zyk__rmove_(&zykr8_[r8::PARAMS], &zykr8_[r8::BEFORE_STARTUP], &nr);
    zykdat_[dat::UPDATE] = 0;
    zyk_zykset_.lock = -1;

    char dir[] = "/tmp/zykparamsXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    ASSERT_TRUE(unit_open(kOutUnit, path("lupr").c_str()));
    ASSERT_TRUE(unit_open(kErrUnit, path("luerr").c_str()));
    ipar(P::LUPR) = kOutUnit;
    ipar(P::LUERR) = kErrUnit;
  }

  void TearDown() override {
    for (int64_t lu : {kOutUnit, kErrUnit, kCardUnit}) unit_close(lu);
    for (const char* f : {"lupr", "luerr", "cards"}) std::remove(path(f).c_str());
    rmdir(dir_.c_str());
  }

  std::string path(const char* name) const { return dir_ + "/" + name; }

  // Feeds INPUT to the card reader through the input unit; returns LUPR.
  std::string cards(std::string_view input) {
    std::ofstream(path("cards")) << input;
    EXPECT_TRUE(unit_open(kCardUnit, path("cards").c_str(), true));
    ipar(P::LUINPT) = kCardUnit;
    zykset_();
    unit_close(kCardUnit);
    return take(kOutUnit, "lupr");
  }

  // What was written on LUPR or LUERR since the last look.
  std::string out() { return take(kOutUnit, "lupr"); }
  std::string err() { return take(kErrUnit, "luerr"); }

  // Character parameter read back by name.
  std::string char_param(const char* name, size_t len = params::kValueLen) {
    std::string v(len, '?');
    zykcgt_(name, v.data(), std::strlen(name), len);
    return v;
  }

  int64_t int_param(const char* name) {
    int64_t v = 0;
    zykigt_(name, &v, std::strlen(name));
    return v;
  }

 private:
  // What a test changes besides the files: the shared blocks (registration,
  // parameters), the reader's lock word, standard input and the environment.
  zyk_test::SavedBlocks blocks_;
  zyk_test::Saved<ZykZyksetBlock> zykset_block_{zyk_zykset_};
  zyk_test::SavedStdin stdin_;
  zyk_test::SavedEnvironment environment_;
  std::string dir_;

  std::string take(int64_t lu, const char* file) {
    unit_flush(lu);
    std::ifstream in(path(file));
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_TRUE(unit_open(lu, path(file).c_str()));  // start afresh
    return s.str();
  }
};

}  // namespace zyk::test
