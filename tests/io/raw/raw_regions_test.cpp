// The region table of the unstriped raw device: best fit, returns that
// join free neighbours, kept regions taken again at their start, the
// errors that end the run, and the region report.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/io/raw/raw_fixture.hpp"

using namespace zyk;
using namespace zyk::iotest;

namespace {

constexpr double M = kMiB;

class RawRegions : public RawDevices {
 protected:
  // A new region of BYTES named NAME; its start.
  static double take(double bytes, const char* name) {
    ipar(P::IEXIST) = 0;
    double start = -1;
    zyk__getdsk_(&bytes, &start, name, int64_t(std::strlen(name)));
    return start;
  }
  // The region [START, START + BYTES) of a kept file NAME taken again.
  static void again(double start, double bytes, const char* name) {
    ipar(P::IEXIST) = 1;
    zyk__getdsk_(&bytes, &start, name, int64_t(std::strlen(name)));
    ipar(P::IEXIST) = 0;
  }
  static void give(double start) { zyk__retdsk_(&start); }

  // The header, the allocated region XV at 1 MiB and a free region of 3 MiB.
  static void kept_layout() {
    take(M, "Header Block");
    take(M, "XV");
    const double y = take(3 * M, "YV");
    give(y);
  }
};

const Reg kHeader{0, -M, "Header Block"};

TEST_F(RawRegions, NewRegionsTakeTheBestFittingFreeRegion) {
  EXPECT_EQ(take(M, "Header Block"), 0.0) << "the first region starts the device";
  const double a = take(3 * M, "AV"), b = take(M, "BV");
  EXPECT_EQ(a, M);
  EXPECT_EQ(b, 4 * M) << "appended at the end";
  give(a);
  // The freed 3 MiB region is the only one that holds 2 MiB: its start is
  // taken and its last MiB stays free.
  EXPECT_EQ(take(2 * M, "CV"), M);
  EXPECT_EQ(regions(),
            (std::vector<Reg>{kHeader, {M, -2 * M, "CV"}, {3 * M, M, ""}, {4 * M, -M, "BV"}}));

  const double d = take(3 * M, "DV");
  EXPECT_EQ(d, 5 * M) << "the free MiB is too small";
  give(d);  // free: 1 MiB at 3 MiB and 3 MiB at 5 MiB
  EXPECT_EQ(take(M, "FV"), 3 * M) << "the smallest free region that fits";
  EXPECT_EQ(take(2 * M, "GV"), 5 * M);
  give(b);  // free: 1 MiB at 4 MiB and 1 MiB at 7 MiB
  EXPECT_EQ(take(M, "HV"), 4 * M) << "of equal sizes the lowest";
  EXPECT_EQ(regions().back(), (Reg{7 * M, M, ""}));
}

TEST_F(RawRegions, ReturnedRegionsJoinTheirFreeNeighbours) {
  take(M, "Header Block");
  const double a = take(M, "AV"), b = take(M, "BV"), c = take(M, "CV"), d = take(M, "DV");
  give(a);
  give(b);
  EXPECT_EQ(regions(), (std::vector<Reg>{kHeader, {M, 2 * M, ""}, {c, -M, "CV"}, {d, -M, "DV"}}))
      << "two neighbours returned make one free region";
  give(d);
  EXPECT_EQ(regions().back(), (Reg{d, M, ""})) << "the last region stays in the table";
  give(c);
  EXPECT_EQ(regions(), (std::vector<Reg>{kHeader, {M, 4 * M, ""}})) << "joined on both sides";
}

TEST_F(RawRegions, KeptRegionsAreTakenAgainAtTheirStart) {
  struct Case {
    const char* label;
    double start, bytes;
    const char* name;
    std::vector<Reg> after;  // beyond the header and XV
  };
  const Reg x{M, -M, "XV"};
  const Case cases[] = {
      {"past the end: a free gap, then the region",
       7 * M,
       M,
       "KV",
       {{2 * M, 3 * M, ""}, {5 * M, 2 * M, ""}, {7 * M, -M, "KV"}}},
      {"at the end", 5 * M, M, "KV", {{2 * M, 3 * M, ""}, {5 * M, -M, "KV"}}},
      {"inside a free region", 3 * M, M, "KV", {{2 * M, M, ""}, {3 * M, -M, "KV"}, {4 * M, M, ""}}},
      {"at the start of a free region", 2 * M, M, "KV", {{2 * M, -M, "KV"}, {3 * M, 2 * M, ""}}},
      {"the whole free region, which has no name", 2 * M, 3 * M, "KV", {{2 * M, -3 * M, "KV"}}},
      {"from the last free region on past the end",
       4 * M,
       2 * M,
       "KV",
       {{2 * M, 2 * M, ""}, {4 * M, -2 * M, "KV"}}},
      {"its own allocated region", M, M, "XV", {{2 * M, 3 * M, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    io::clear_raw_regions();
    kept_layout();
    again(c.start, c.bytes, c.name);
    std::vector<Reg> want{kHeader, x};
    want.insert(want.end(), c.after.begin(), c.after.end());
    EXPECT_EQ(regions(), want);
  }
}

TEST_F(RawRegions, ConflictsWrongNamesAndFullTablesEndTheRun) {
  struct Case {
    const char* label;
    void (*body)();
    std::string text;
  };
  const Case cases[] = {
      {"overlapping the header", [] { again(0, 2 * M, "KV"); },
       "zyk__getdsk: File address conflict.\n"
       "             First byte of file...=              0\n"
       "             Last  byte of file...=        2097151\n\n"
       "UNSTRIPED RAW I/O FILES\n.*ZYK_ERR_OPEN"},
      {"from a free region into an allocated one",
       [] {
         again(5 * M, M, "ZV");  // right after the free region
         again(4 * M, 2 * M, "KV");
       },
       "File address conflict.\n             First byte of file...=        "
       "4194304\n.*ZYK_ERR_OPEN"},
      {"an allocated region of another size", [] { again(M, 2 * M, "XV"); },
       "File address conflict.*ZYK_ERR_OPEN"},
      {"an allocated region of another name", [] { again(M, M, "XW"); },
       "zyk__getreg: Wrong file name for region 1.\n"
       "             Requested file name...=XW\n"
       "             Existing  file name...=XV\n.*ZYK_ERR_OPEN"},
      {"a start that is no region's", [] { give(M + 8); },
       "zyk__retdsk: Region not found. Starting address=        1048584\n.*ZYK_ERR_CLOSE"},
      {"a free region returned", [] { give(2 * M); },
       "zyk__retdsk: Closing file starting at 2097152\n"
       "zyk__retdsk: Region 3 is not allocated.\n.*ZYK_ERR_CLOSE"},
      {"a full table",
       [] {
         while (io::ZYKDSK.count < io::kMaxRawRegions) take(1, "T");
         take(1, "T");
       },
       "zyk__getdsk: Maximum number of regions \\(4096\\) exceeded.\n.*ZYK_ERR_OPEN"},
      {"a full table splitting a free region",
       [] {
         while (io::ZYKDSK.count < io::kMaxRawRegions) take(1, "T");
         again(5 * M - 10, 1, "KV");  // inside the free rest: a head and a tail
       },
       "Maximum number of regions \\(4096\\) exceeded.*ZYK_ERR_OPEN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    io::clear_raw_regions();
    kept_layout();
    test::expect_run_ended(c.body, c.text);
  }
}

// NAME's line of the report: number, start, length, status and name in
// their columns.
std::string report_line(int n, const std::string& start, const std::string& length,
                        const std::string& status, const std::string& name) {
  const std::string num = std::to_string(n);
  return std::string(5 - num.size(), ' ') + num + std::string(23 - start.size(), ' ') + start +
         std::string(15 - length.size(), ' ') + length + "   " + status + name + "\n";
}

TEST_F(RawRegions, TheReportListsEveryRegion) {
  testing::internal::CaptureStdout();
  zyk__prtdsk_();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "an empty table prints nothing";
  take(M, "Header Block");
  const double a = take(3 * M, "AV");
  take(M, "A_NAME_OF_SEVENTEEN");
  give(a);
  testing::internal::CaptureStdout();
  zyk__prtdsk_();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nUNSTRIPED RAW I/O FILES\n"
            "REGION                 START         LENGTH   STATUS   CONTENTS\n"
            "======   ===================   ============   ======   ================\n" +
                report_line(1, "0", "1048576", "Alloc.   ", "Header Block") +
                report_line(2, "1048576", "3145728", "Free     ", "") +
                report_line(3, "4194304", "1048576", "Alloc.   ", "A_NAME_OF_SEVENT") + "\n");
}

}  // namespace
