// Trace lines and table headers of the product drivers.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/reports/report_capture.hpp"
#include "exec/text/format.hpp"
#include "exec/text/product_traces.hpp"
#include "zykdef.hpp"

using namespace zyk;

namespace {

// The zyk__prt72_ entry point takes its arguments by address, so this wrapper and the three below
// it give each literal a parameter to live in until the call returns. IACCUM is not among the
// arguments: it is read from the shared table, and the caller sets it beforehand.
int64_t mv(int64_t n, int64_t nv, int64_t idtype, int64_t isym) {
  return zyk__prt72_(&n, &nv, &idtype, &isym);
}
int64_t vv(int64_t n, int64_t nvx, int64_t nvy, int64_t idtype, int64_t isym) {
  return zyk__prt75_(&n, &nvx, &nvy, &idtype, &isym);
}
// The length of TRANS goes last and by value, after the addresses, as a Fortran caller passes a
// hidden character length. An empty view therefore arrives as a valid pointer with length 0.
int64_t column_step(std::string_view trans, int64_t i1, int64_t i2, int64_t j1, int64_t j2, int64_t k1,
                    int64_t k2, int64_t idtype) {
  return zyk__prt69_(trans.data(), &i1, &i2, &j1, &j2, &k1, &k2, &idtype, trans.size());
}
int64_t block(int64_t i1, int64_t i2, int64_t j1, int64_t j2, int64_t k, int64_t idtype, int64_t isym) {
  return zyk__prt71_(&i1, &i2, &j1, &j2, &k, &idtype, &isym);
}

struct TraceCase {
  // Used for the failure trace, so that a mismatch names its case; it is not compared with the
  // output.
  const char* what;
  // Stored in ipar(P::IACCUM) before the call. The cases use 0, 1 for an added product and -1 for
  // a subtracted one.
  int64_t iaccum;
  std::function<int64_t()> call;
};

// One case a line of product_traces.txt, in order.
const std::vector<TraceCase>& trace_cases() {
  // Built on the first call and kept, so the reference returned stays valid while the test asks
  // for the table again in every round of its loop.
  static const std::vector<TraceCase> cases = {
      {"matrix-vectors", 0, [] { return mv(1000, 5, 1, 1); }},
      {"matrix-vectors subtracted", -1, [] { return mv(1000, 5, 1, 1); }},
      {"matrix-vectors added", 1, [] { return mv(1000, 5, 1, 1); }},
      {"complex Hermitian", 0, [] { return mv(7, 1, 2, 3); }},
      {"symmetry 4 and type 0: no symmetry word, complex", 0, [] { return mv(7, 1, 0, 4); }},
      {"zero and ten digits", 0, [] { return mv(0, 1000000000, 1, 2); }},
      {"nine and twelve digits, symmetry -1", 0, [] { return mv(999999999, 123456789012, 1, -1); }},
      {"vectors-vectors", 0, [] { return vv(1000, 5, 3, 1, 2); }},
      {"vectors-vectors added", 1, [] { return vv(1000, 5, 3, 1, 2); }},
      {"vectors-vectors subtracted", -1, [] { return vv(1000, 5, 3, 2, 1); }},
      {"column step N", 0, [] { return column_step("N", 1, 100, 1, 5, 1, 50, 2); }},
      {"column step T", 0, [] { return column_step("T", 1, 100, 1, 5, 1, 50, 2); }},
      // A missing TRANS is not "N": A is transposed.
      {"column step without TRANS", 0, [] { return column_step("", 1, 100, 1, 5, 1, 50, 1); }},
      {"column step subtracted", -1, [] { return column_step("N", 201, 300, 6, 10, 51, 100, 1); }},
      {"block", 0, [] { return block(1, 100, 101, 200, 50, 1, 3); }},
      {"block symmetry 0", 0, [] { return block(1, 100, 101, 200, 50, 2, 0); }},
      {"block added", 1, [] { return block(1, 100, 101, 200, 50, 1, 1); }},
  };
  return cases;
}

TEST(ProductTraces, LinesFollowTheirLayouts) {
  const std::vector<std::string> expected = test::lines(test::golden("product_traces.txt"));
  // Cases and golden lines are paired by position, so a case added, removed or moved needs the
  // same change in product_traces.txt. The assertion stops the test before the loop could index
  // past the shorter list.
  ASSERT_EQ(expected.size(), trace_cases().size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const TraceCase& c = trace_cases()[i];
    SCOPED_TRACE(c.what);
    // A new capture for each case leaves one line in pr.text(). The golden text was split at its
    // line ends, hence the newline added back below.
    test::CapturedPrintUnit pr;
    ipar(P::IACCUM) = c.iaccum;
    EXPECT_EQ(c.call(), 0);
    EXPECT_EQ(pr.text(), expected[i] + "\n");
  }
}

// TRANS is read only within its passed length: an "N" beyond it is not seen.
TEST(ProductTraces, TransIsReadWithinItsLength) {
  test::CapturedPrintUnit pr;
  const int64_t i1 = 1, i2 = 4, j1 = 1, j2 = 2, k1 = 1, k2 = 3, real = 1;
  // The pointer shows an N but the length is 0, so A prints as transposed. The second call shows
  // that a lower-case n does not count as N either, and the third that NO does, by its first
  // letter.
  EXPECT_EQ(zyk__prt69_("Nx", &i1, &i2, &j1, &j2, &k1, &k2, &real, 0), 0);
  EXPECT_EQ(zyk__prt69_("n", &i1, &i2, &j1, &j2, &k1, &k2, &real, 1), 0);
  EXPECT_EQ(zyk__prt69_("NO", &i1, &i2, &j1, &j2, &k1, &k2, &real, 2), 0);
  // The extents are last - first + 1: rows 1:4 give 4, columns 1:2 give 2 and the inner range 1:3
  // gives 3. A is thus {4,3} as it stands and {3,4}T when transposed.
  EXPECT_EQ(pr.text(), " C{1:4,1:2} = A{3,4}T * B{1:3,2} REAL\n"
                       " C{1:4,1:2} = A{3,4}T * B{1:3,2} REAL\n"
                       " C{1:4,1:2} = A{4,3} * B{1:3,2} REAL\n");
}

TEST(ProductTraces, TableHeadersAreTwoRecords) {
  test::CapturedPrintUnit pr;
  EXPECT_EQ(zyk__prt73_(), 0);
  EXPECT_EQ(zyk__prt70_(), 0);
  EXPECT_EQ(pr.text(), test::golden("product_headers.txt"));
}

// Every operation takes the common failure path with its own number.
TEST(ProductTraces, FailedWriteReturnsOneAndNamesTheOperation) {
  struct Failing {
    int64_t entry;
    std::function<int64_t()> call;
  };
  const Failing ops[] = {{72, [] { return mv(10, 1, 1, 1); }},
                         {75, [] { return vv(10, 1, 1, 1, 1); }},
                         {69, [] { return column_step("N", 1, 2, 1, 2, 1, 2, 1); }},
                         {71, [] { return block(1, 2, 1, 2, 2, 1, 1); }},
                         {70, zyk__prt70_},
                         {73, zyk__prt73_}};
  for (const Failing& op : ops) {
    SCOPED_TRACE(op.entry);
    test::CapturedPrintUnit pr;
    // On Linux /dev/full opens normally and refuses the data with ENOSPC, so the failure comes
    // from the write and not from the open.
    ASSERT_TRUE(unit_open(18, "/dev/full"));
    ipar(P::LUPR) = 18;
    // With IERROR set the operation returns 1; with 0 a failed report would end the test process.
    ipar(P::IERROR) = 1;
    // The message goes to standard output, since the print unit is the one that fails. I(72, 20)
    // puts 18 blanks before the number.
    testing::internal::CaptureStdout();
    EXPECT_EQ(op.call(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " ZYK PRTMSG ERROR. Entered at " + fmt::I(op.entry, 20) + "\n");
    EXPECT_EQ(ipar(P::NERROR), err::LUPR);
    EXPECT_EQ(ipar(P::IOSTAT), ENOSPC);
    // Unit 18 is opened again in the next round, so it is released here.
    unit_close(18);
  }
}

}  // namespace
