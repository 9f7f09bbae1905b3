// The common frame of the report operations: the START and END banners, the
// write status and the failure path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <string>
#include <unistd.h>

#include "tests/reports/report_capture.hpp"
#include "exec/text/banners.hpp"
#include "exec/text/format.hpp"
#include "exec/text/progress_tables.hpp"
#include "exec/text/prtmsg.hpp"

using namespace zyk;
using namespace zyk::report;

namespace {

using Op = int64_t (*)();

// In the order of kBanners.
constexpr Op kStartOps[] = {zyk__prt01_, zyk__prt03_, zyk__prt05_, zyk__prt07_,
                            zyk__prt09_, zyk__prt11_, zyk__prt32_, zyk__prt42_,
                            zyk__prt45_, zyk__prt49_, zyk__prt53_};
constexpr Op kEndOps[] = {zyk__prt02_, zyk__prt04_, zyk__prt06_, zyk__prt08_,
                          zyk__prt10_, zyk__prt12_, zyk__prt33_, zyk__prt43_,
                          zyk__prt46_, zyk__prt50_, zyk__prt54_};
static_assert(std::size(kStartOps) == std::size(kBanners));
static_assert(std::size(kEndOps) == std::size(kBanners));

constexpr int kPrintLevels[] = {P::IPRI, P::IPRA, P::IPRF, P::IPRS, P::IPRMV, P::IPRVV, P::IPRDV};

int64_t records(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

// The message of a failed report of operation ENTRY.
std::string failure_message(int64_t entry) {
  return " ZYK PRTMSG ERROR. Entered at " + fmt::I(entry, 20) + "\n";
}

// Makes unit LU a file that refuses every write.
void print_to_full_device(int64_t lu) {
  ASSERT_TRUE(unit_open(lu, "/dev/full"));
  ipar(P::LUPR) = lu;
}

TEST(Banners, StartBannersAreAnEmptyRecordAndTheirText) {
  test::CapturedPrintUnit pr;
  for (Op op : kStartOps) EXPECT_EQ(op(), 0);
  EXPECT_EQ(pr.text(), test::golden("start_banners.txt"));
}

TEST(Banners, EndBannerOfTwoAndOfFourRecords) {
  const Tsub t{1.0, 0.25, 2.0, 10.5, 1.25, 20.126};
  {
    test::CapturedPrintUnit pr;
    RecordWriter out(print_unit());
    write_end_banner(out, ending(6), t, false);
    EXPECT_EQ(pr.text(), test::golden("end_banner_2.txt"));
  }
  {
    test::CapturedPrintUnit pr;
    RecordWriter out(print_unit());
    write_end_banner(out, ending(6), t, true);
    EXPECT_EQ(pr.text(), test::golden("end_banner_4.txt"));
  }
}

// Bit 4096 of the family's own level (either level for assembly-factoring)
// adds the two CPU lines; the levels of other families do not.
TEST(Banners, CpuSplitFollowsTheFamilyLevel) {
  test::CapturedPrintUnit pr;
  for (size_t i = 0; i < std::size(kBanners); ++i) {
    const Banner& b = kBanners[i];
    SCOPED_TRACE(b.end_text);
    for (int other : kPrintLevels) {
      for (int k : kPrintLevels) ipar(k) = 3;
      ipar(other) = 3 | kCpuSplitBit;
      const size_t before = pr.text().size();
      EXPECT_EQ(kEndOps[i](), 0);
      const std::string text = pr.text().substr(before);
      const bool own = other == b.level || other == b.other_level;
      EXPECT_EQ(records(text), own ? 4 : 2) << "level " << other;
      EXPECT_EQ(text.substr(0, b.end_text.size() + 1), std::string(b.end_text) + "\n");
    }
  }
}

// Without a routine-stack level there is no timer of the call: the banner
// shows zero times and the words below the first level's timer, which belong
// to other tables, are left alone.
TEST(Banners, EmptyRoutineStackShowsZeroTimesAndTouchesNoTimer) {
  test::CapturedPrintUnit pr;
  zykdat_[dat::NENTRY] = 0;
  for (int i = 0; i < kTimerWords; ++i) zykdr8_[dr8::LEVEL_TIMER + i] = 100.0 + i;
  EXPECT_EQ(zyk__prt08_(), 0);
  EXPECT_EQ(pr.text(), " END   OF ZYK VECTOR SOLUTION.\n"
                       " TIME(SEC): CPU   =       0.000,        WALL=       0.000\n");
  for (int i = 0; i < kTimerWords; ++i) EXPECT_EQ(zykdr8_[dr8::LEVEL_TIMER + i], 100.0 + i);
}

struct FailingOp {
  const char* name;
  int64_t entry;
  int64_t (*call)();
};

int64_t line24() {
  const int64_t first = 1, last = 10;
  return zyk__prt24_(&first, &last);
}

// Banners, headings and lines: status 1, NERROR 28, IOSTAT the device's
// status, and the message names the operation's own number.
TEST(FailedWrite, WithIerrorReturnsOneAndNamesTheOperation) {
  const FailingOp ops[] = {{"START banner", 7, zyk__prt07_},
                           {"END banner", 43, zyk__prt43_},
                           {"heading", 19, zyk__prt19_},
                           {"progress line", 24, line24}};
  for (const FailingOp& op : ops) {
    SCOPED_TRACE(op.name);
    test::CapturedPrintUnit pr;
    print_to_full_device(18);
    ipar(P::IERROR) = 1;
    ipar(P::NERROR) = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(op.call(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), failure_message(op.entry));
    EXPECT_EQ(ipar(P::NERROR), err::LUPR);
    EXPECT_EQ(system_status(), ENOSPC);
    unit_close(18);
  }
}

TEST(FailedWrite, FactoringLineNotesTheUnitAndStatusFirst) {
  test::CapturedPrintUnit pr;
  print_to_full_device(18);
  ipar(P::IERROR) = 1;
  const int64_t first = 1, last = 10;
  testing::internal::CaptureStdout();
  EXPECT_EQ(zyk__prt18_(&first, &last), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " ZYK__PRT18: Error writing to unit  " + fmt::I(18, 20) + "\n" +
                " ZYK__PRT18: IOSTAT= " + fmt::I(ENOSPC, 20) + "\n" + failure_message(18));
  EXPECT_EQ(ipar(P::NERROR), err::LUPR);
  unit_close(18);
}

TEST(FailedWrite, PrintUnitThatIsNotOpenFails) {
  test::CapturedPrintUnit pr;
  ipar(P::LUPR) = 42;  // never opened
  ipar(P::IERROR) = 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(zyk__prt01_(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), failure_message(1));
  EXPECT_EQ(system_status(), EBADF);
}

TEST(FailedWriteDeathTest, WithoutIerrorEndsTheRunAfterTheMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        test::CapturedPrintUnit pr;
        print_to_full_device(18);
        ipar(P::IERROR) = 0;
        dup2(2, 1);  // the message goes to standard output
        line24();
      },
      [](int) { return true; }, "ZYK PRTMSG ERROR\\. Entered at +24");
}

// A stream that refuses its first write and accepts the later ones.
ssize_t refuse_first(void* cookie, const char*, size_t n) {
  int& calls = *static_cast<int*>(cookie);
  if (calls++ == 0) {
    errno = EIO;
    return -1;
  }
  return ssize_t(n);
}

// A later write statement that succeeds does not hide a lost record.
TEST(FailedWrite, LaterSuccessDoesNotHideAnEarlierFailure) {
  test::CapturedPrintUnit pr;
  int calls = 0;
  FILE* f = fopencookie(&calls, "w", {nullptr, refuse_first, nullptr, nullptr});
  ASSERT_NE(f, nullptr);
  unit_attach(19, f);
  ipar(P::IERROR) = 1;
  RecordWriter out(19);
  EXPECT_GT(out.write({" first"}), 0);
  EXPECT_EQ(out.write({" second"}), 0);
  EXPECT_EQ(out.status(), EIO);
  EXPECT_EQ(system_status(), EIO);
  testing::internal::CaptureStdout();
  EXPECT_EQ(finish(16, out), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), failure_message(16));
  unit_close(19);
  std::fclose(f);
}

// A report that writes nothing (the worker path of the operation counts)
// only flushes: it cannot fail, even on a unit that refuses writes.
TEST(Frame, ReportWithoutWritesSucceeds) {
  test::CapturedPrintUnit pr;
  print_to_full_device(18);
  ipar(P::IERROR) = 0;
  set_system_status(5);
  RecordWriter out(print_unit());
  EXPECT_EQ(finish(37, out), 0);
  EXPECT_EQ(system_status(), 0);
  EXPECT_EQ(ipar(P::NERROR), 0);
  unit_close(18);
}

}  // namespace
