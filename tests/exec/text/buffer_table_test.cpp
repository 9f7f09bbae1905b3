// The buffer table of the record buffer pools: the plan and request modes of
// the factor pools (1, 2) and of the read-only planners (-1, -2), an empty
// table, a marker shorter than three characters, and a table that cannot be
// written.
#include "exec/text/buffer_table.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/reports/report_capture.hpp"
#include "exec/text/units.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

using namespace zyk;

namespace {

struct Table {
  int64_t n = 3;
  int64_t address[3] = {1001, 1017, 1033};
  int64_t file[3] = {7, 0, 7};
  int64_t record[3] = {4, 0, 5};
  int64_t iuse[3] = {1, 2, 0};
  int64_t ihold[3] = {1, 0, 1};
};

int64_t print(int id, int64_t mode, int64_t addr, int64_t lu, int64_t rec, const std::string& mark,
              const Table& t, int64_t n) {
  const int64_t rid = id;
  return zyk__prt62_(&rid, &mode, &addr, &lu, &rec, mark.data(), &n, t.address, t.file, t.record,
                     t.iuse, t.ihold, int64_t(mark.size()));
}

TEST(BufferTable, ModesMarkersAndEmptyTablesMatchTheGoldenText) {
  test::CapturedPrintUnit pr;
  const Table t;
  EXPECT_EQ(print(rid::iopaf, 1, 1017, 0, 0, "", t, 3), 0);     // plan: nothing marked
  EXPECT_EQ(print(rid::iopaf, 2, 1033, 7, 5, "WF", t, 3), 0);   // request: buffer 3 marked
  EXPECT_EQ(print(rid::iops, -1, 1001, 7, 4, "R", t, 3), 0);    // planner plan: IHOLD 0
  EXPECT_EQ(print(rid::iopex, -2, 1001, 7, 4, "R", t, 3), 0);   // planner request: marked, IHOLD 0
  EXPECT_EQ(print(rid::iopaf, 2, 1017, 7, 0, "WFD", t, 3), 0);  // no buffer holds (ADDR, FILE, REC)
  EXPECT_EQ(print(rid::iobs, -2, 0, 0, 0, "R", t, 0), 0);       // no buffers: the header only
  EXPECT_EQ(pr.text(), test::golden("buffer_table.txt"));
}

TEST(BufferTable, AFailedWriteIsError28) {
  test::CapturedPrintUnit pr;
  FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  unit_attach(18, full);
  ipar(P::LUPR) = 18;
  ipar(P::IERROR) = 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(print(rid::iopaf, 1, 0, 0, 0, "", Table{}, 3), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " ZYK PRTMSG ERROR. Entered at                   62\n");
  EXPECT_EQ(ipar(P::NERROR), err::LUPR);
  unit_attach(18, nullptr);
  std::fclose(full);
}

}  // namespace
