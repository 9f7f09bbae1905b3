// The not-started message, the debug-unit traces and the GPU event warning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "tests/reports/report_capture.hpp"
#include "exec/text/debug_traces.hpp"
#include "exec/text/format.hpp"
#include "tests/exec/child.hpp"
#include "zykdef.hpp"

extern "C" void zyktim_(double* cpu, double* wall, double* iowait);

using namespace zyk;

namespace {

constexpr int64_t kDebugUnit = 19;

// The print unit and the debug unit LUDBUG, both in memory.
class CapturedUnits {
 public:
  CapturedUnits() {
    stream_ = open_memstream(&buf_, &size_);
    unit_attach(kDebugUnit, stream_);
    ipar(P::LUDBUG) = kDebugUnit;
  }
  ~CapturedUnits() {
    unit_close(kDebugUnit);
    std::fclose(stream_);
    std::free(buf_);
  }
  CapturedUnits(const CapturedUnits&) = delete;
  CapturedUnits& operator=(const CapturedUnits&) = delete;

  test::CapturedPrintUnit pr;  // made first: it starts the shared blocks
  std::string debug() {
    std::fflush(stream_);
    return std::string(buf_, size_);
  }

 private:
  FILE* stream_ = nullptr;
  char* buf_ = nullptr;
  size_t size_ = 0;
};

// A character argument as a caller passes it: the text and its length.
struct Text {
  std::string_view s;
  size_t len;
};
Text text(std::string_view s) { return {s, s.size()}; }

int64_t loop_step(Text name, int64_t node, int64_t step, Text a1, int64_t i1, Text a2, int64_t i2, Text a3,
                  int64_t i3, Text a4, int64_t i4) {
  return zyk__prt67_(name.s.data(), &node, &step, a1.s.data(), &i1, a2.s.data(), &i2, a3.s.data(), &i3,
                     a4.s.data(), &i4, name.len, a1.len, a2.len, a3.len, a4.len);
}

int64_t region(Text name, int64_t irad, int64_t adr, int64_t t, int64_t l, int64_t r, int64_t n) {
  const int64_t unused = -7;
  return zyk__prt68_(name.s.data(), &irad, &t, &l, &r, &n, &unused, &adr, name.len);
}

// Lines of debug_traces.txt, in order. The second case passes texts that
// run on past their lengths (one with no NUL at all, one with a NUL inside):
// only what the lengths cover is printed.
const std::vector<std::function<int64_t()>>& debug_cases() {
  static const std::vector<std::function<int64_t()>> cases = {
      [] {
        return loop_step(text("RSFACT"), 3, 12, text("J"), 1, text("K"), 2, text("L"), 3, text("M"), 4);
      },
      [] {
        return loop_step({"RSFACTXX", 6}, 1000, 12345, text("J"), 123456, {"K", 0}, -10,
                         {std::string_view("\0L", 2), 2}, 0, {"MX", 1}, -1);
      },
      [] { return region(text("LOADBLK  "), 3, 123456, 1, 2, 3, 4); },
      [] { return region(text("LOADBLK  "), 10, 123456, 1, 2, 3, 4); },
      [] { return region(text("LOADBLOCKS"), 0, 1000000000000, -100000, 0, -1, 999999); },
      [] { return region(text("RSLOD"), -1, 0, 0, 0, 0, 0); },
  };
  return cases;
}

TEST(DebugTraces, LinesOnTheDebugUnitFollowTheirLayouts) {
  const std::vector<std::string> expected = test::lines(test::golden("debug_traces.txt"));
  ASSERT_EQ(expected.size(), debug_cases().size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i + 1);
    CapturedUnits units;
    EXPECT_EQ(debug_cases()[i](), 0);
    EXPECT_EQ(units.debug(), expected[i] + "\n");
    EXPECT_EQ(units.pr.text(), "");
  }
}

// The debug traces keep no write status: a debug unit that refuses every
// write still gives 0, and no error is recorded.
TEST(DebugTraces, FailedDebugWriteIsNotAnError) {
  test::CapturedPrintUnit pr;
  ASSERT_TRUE(unit_open(kDebugUnit, "/dev/full"));
  ipar(P::LUDBUG) = kDebugUnit;
  ipar(P::IERROR) = 1;
  ipar(P::NERROR) = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(debug_cases()[0](), 0);
  EXPECT_EQ(debug_cases()[2](), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(ipar(P::NERROR), 0);
  EXPECT_EQ(ipar(P::IOSTAT), 0);
  unit_close(kDebugUnit);
}

TEST(GpuEventWarning, NamesTheCountAndTheLimit) {
  test::CapturedPrintUnit pr;
  ipar(P::MAXEVT) = 50;
  EXPECT_EQ(zyk__prt74_(), 0);
  EXPECT_EQ(pr.text(), " Maximum number of GPU events being recorded  50 exceeded maximum  40\n");
}

TEST(GpuEventWarning, FailedWriteReturnsOne) {
  test::CapturedPrintUnit pr;
  ASSERT_TRUE(unit_open(18, "/dev/full"));
  ipar(P::LUPR) = 18;
  ipar(P::IERROR) = 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(zyk__prt74_(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " ZYK PRTMSG ERROR. Entered at " + fmt::I(74, 20) + "\n");
  EXPECT_EQ(ipar(P::NERROR), err::LUPR);
  EXPECT_EQ(ipar(P::IOSTAT), ENOSPC);
  unit_close(18);
}

const std::string kNotStarted =
    "\n\n ZYK ERROR:\n    YOU DID NOT CALL ZYKINI AS THE FIRST ZYK CALL\n    Program exiting.\n\n";

// The integer block as the program is loaded: every word 0 but LUPR, 6.
void load_values() {
  std::fill(std::begin(zyki8_), std::end(zyki8_), 0);
  ipar(P::LUPR) = kUnitStdout;
}

// The message, then the fatal-error exit: called directly and through a
// library call made before start-up.
TEST(NotStarted, MessageThenTheFatalExit) {
  struct Case {
    const char* what;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"direct", [] { zyk__prt60_(); }},
      {"library call", [] {
         double cpu = 0, wall = 0, iowait = 0;
         zyktim_(&cpu, &wall, &iowait);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = test::run_in_child([&] {
      load_values();
      c.call();
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out.substr(0, kNotStarted.size()), kNotStarted);
    // The fatal-error exit follows (it begins with the node it was entered on).
    EXPECT_EQ(r.out.substr(kNotStarted.size(), 15), " EEXIT: MYNODE=");
  }
}

// With IERROR set the message is printed and the caller gets 1.
TEST(NotStarted, WithIerrorReturnsOne) {
  const auto r = test::run_in_child([] {
    load_values();
    ipar(P::IERROR) = 1;
    if (zyk__prt60_() != 1) {
      std::fflush(nullptr);
      _exit(1);
    }
  });
  EXPECT_EQ(r.status, test::kReturned);
  EXPECT_EQ(r.out, kNotStarted);
}

}  // namespace
