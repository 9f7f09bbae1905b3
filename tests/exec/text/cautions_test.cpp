// Pivot cautions and the two warnings: bits of precision lost, the thread
// that factored the column, and the layouts.
#include <gtest/gtest.h>

#include <complex>
#include <string>
#include <thread>
#include <vector>

#include "exec/threads/threads.hpp"
#include "tests/reports/report_capture.hpp"
#include "exec/text/cautions.hpp"
#include "exec/text/format.hpp"
#include "zykdef.hpp"

using namespace zyk;
using namespace zyk::report;

namespace {

using cplx = std::complex<double>;

// Selects the pair of routines under test: Plain goes to zyk__prt27_ or zyk__prt28_, Replaced to
// zyk__prt29_ or zyk__prt30_, which take one more argument.
enum class Op { Plain, Replaced };

// One row of the table: the state to set, the values to pass and what the record must say. PIVMIN
// and PIVMAX matter only to plain cautions with MFMAT 3.
struct BitsCase {
  const char* what;
  Op op;
  int64_t mfmat;
  cplx d, s;
  double pivmin, pivmax;
  // 0 writes from the test's own thread, other values from a new one; 256 and up are GPU threads,
  // printed less 256, so 259 shows as 3.
  int64_t node;  // the thread that writes the caution
  int64_t bits;
  // A null pointer leaves the thread record unchecked.
  const char* thread;  // its record, plain cautions only
};

constexpr double kTiny = 1e-11;

// The expected bits are the base 2 logarithm of the ratio, cut toward zero: 8 against 8 - 7 = 1
// gives 3, and 1 against 1.5 gives -0.58, hence 0. For slab storage the larger of two ratios
// counts: D = 0.5 makes the current pivot 2, 2/PIVMIN = 2 gives 1 and PIVMAX/2 = 512 gives 9, so 9
// is expected. S plays no part there.
const BitsCase kBitsCases[] = {
    // Profile or block storage: |D| against |D + S|.
    {"zero pivot", Op::Plain, 1, 1.0, -1.0, 0, 0, 0, 52, " CPU THREAD..............    0"},
    {"zero diagonal", Op::Plain, 2, 0.0, 1.0, 0, 0, 4, 52, " CPU THREAD..............    4"},
    {"pivot 2|D|", Op::Plain, 1, 1.0, 1.0, 0, 0, 0, -1, nullptr},
    {"pivot 3.9|D|", Op::Plain, 1, 1.0, 2.9, 0, 0, 0, -1, nullptr},
    {"pivot 4|D|", Op::Plain, 1, 1.0, 3.0, 0, 0, 0, -2, nullptr},
    {"pivot 1.5|D|", Op::Plain, 1, 1.0, 0.5, 0, 0, 0, 0, nullptr},
    {"pivot |D|/1e11", Op::Plain, 1, 1.0, kTiny - 1.0, 0, 0, 0, 36, nullptr},
    {"GPU thread 0", Op::Plain, 1, 8.0, -7.0, 0, 0, 256, 3, " GPU THREAD..............    0"},
    {"GPU thread 3", Op::Plain, 1, 8.0, -7.0, 0, 0, 259, 3, " GPU THREAD..............    3"},
    {"complex |D|/100", Op::Plain, 1, {3.0, 4.0}, {-3.0, -4.0 + 0.05}, 0, 0, 0, 6, nullptr},
    {"complex pivot 2|D|", Op::Plain, 1, {0.0, 2.0}, {0.0, 2.0}, 0, 0, 0, -1, nullptr},
    // Slab storage: the current pivot 1/|D| against PIVMIN and PIVMAX.
    {"slab, below PIVMAX", Op::Plain, 3, 0.5, 0.0, 1.0, 1024.0, 0, 9, nullptr},
    {"slab, above PIVMIN", Op::Plain, 3, 1.0 / 4096, 9.0, 1.0, 8.0, 7, 12,
     " CPU THREAD..............    7"},
    {"slab, zero diagonal", Op::Plain, 3, 0.0, 1.0, 1.0, 8.0, 0, 52, nullptr},
    {"slab, no PIVMIN yet", Op::Plain, 3, 0.5, 0.0, 0.0, 8.0, 0, 52, nullptr},
    {"slab, complex", Op::Plain, 3, {0.375, 0.5}, 0.0, 1.0, 1024.0, 257, 9,
     " GPU THREAD..............    1"},
    // Replaced pivots: a zero diagonal loses nothing.
    {"replaced zero pivot", Op::Replaced, 1, 1.0, -1.0, 0, 0, 0, 52, nullptr},
    {"replaced zero diagonal", Op::Replaced, 1, 0.0, 2.0, 0, 0, 0, 0, nullptr},
    {"replaced |D|/8", Op::Replaced, 3, 8.0, -7.0, 0, 0, 2, 3, nullptr},
    {"replaced pivot 2|D|", Op::Replaced, 1, 1.0, 1.0, 0, 0, 0, -1, nullptr},
    {"replaced complex zero diagonal", Op::Replaced, 1, 0.0, {1.0, 1.0}, 0, 0, 0, 0, nullptr},
    {"replaced complex |D|/100", Op::Replaced, 1, {6.0, 8.0}, {-6.0, -8.0 + 0.1}, 0, 0, 0, 6,
     nullptr},
};

// Both values are looked at because a complex case may have a zero D, as the replaced complex zero
// diagonal does.
bool is_complex(const BitsCase& c) { return c.d.imag() != 0 || c.s.imag() != 0; }

int64_t write_caution(const BitsCase& c) {
  const int64_t eq = 120;
  if (is_complex(c)) {
    const cplx r(0.5, -0.25);
    return c.op == Op::Plain ? zyk__prt28_(&eq, &c.d, &c.s) : zyk__prt30_(&eq, &c.d, &c.s, &r);
  }
  const double d = c.d.real(), s = c.s.real(), r = 0.5;
  return c.op == Op::Plain ? zyk__prt27_(&eq, &d, &s) : zyk__prt29_(&eq, &d, &s, &r);
}

using test::lines;

// The capture is built with the fixture before SetUp runs, so each test starts with an empty print
// unit of its own.
class Cautions : public ::testing::Test {
 protected:
  void SetUp() override {
    set_startup_state(5);
    zyk__parent_();
  }
  test::CapturedPrintUnit pr;
};

TEST_F(Cautions, BitsLostAndThread) {
  for (const BitsCase& c : kBitsCases) {
    SCOPED_TRACE(c.what);
    ipar(P::MFMAT) = c.mfmat;
    rpar(R::PIVMIN) = c.pivmin;
    rpar(R::PIVMAX) = c.pivmax;
    // The capture keeps growing over the cases; the old length marks where this case's records
    // begin.
    const size_t before = pr.text().size();
    if (c.node == 0) {
      EXPECT_EQ(write_caution(c), 0);
    } else {
      // The join must come before the text is read, and it also keeps the captured locals alive
      // while the thread uses them.
      std::thread([&] {
        set_thread_node(c.node, c.node >= 256 ? kGpuKind : kCpuKind);
        EXPECT_EQ(write_caution(c), 0);
      }).join();
    }
    const auto rec = lines(pr.text().substr(before));
    const bool plain = c.op == Op::Plain;
    // A plain caution has a leading blank record that a replaced one lacks, and slab storage adds
    // one more record. ASSERT stops here on a wrong count, before the indexing below could run
    // past the end.
    ASSERT_EQ(rec.size(), plain ? (c.mfmat == 3 ? 7u : 6u) : 5u);
    if (plain) {
      EXPECT_EQ(rec[0], "");
    }
    const std::string& head = rec[plain ? 1 : 0];
    EXPECT_EQ(head, " ZYK CAUTION: PIVOT FOR EQUATION (    120) LOST (" + fmt::I(c.bits, 3) +
                        ") BITS OF PRECISION.");
    if (plain && c.thread) {
      EXPECT_EQ(rec[2], c.thread);
    }
  }
}

// Magnitudes whose ratio overflows, or is not a number, lose all 52 bits.
TEST(BitsLost, RatiosWithoutALogarithm) {
  EXPECT_EQ(bits_lost(1e300, 1e-300), 52);
  EXPECT_EQ(bits_lost_replaced(1e300, 1e-300), 52);
  EXPECT_EQ(bits_lost(std::nan(""), 1.0), 52);
  EXPECT_EQ(bits_lost_replaced(1.0, std::nan("")), 52);
  // Starts nonzero so that the check for 0 below proves the call stored a value for the zero
  // diagonal.
  double current = 1.0;
  EXPECT_EQ(bits_lost_slab(0.0, 1.0, 1.0, current), 52);
  EXPECT_EQ(current, 0.0);
  EXPECT_EQ(bits_lost_slab(1e-320, 1.0, 1.0, current), 52);  // 1/|D| overflows
}

// One of each caution in both storage kinds, and the two warnings (a file
// number beyond I5 prints asterisks).
TEST_F(Cautions, Layouts) {
  const int64_t eq = 4711;
  // Real and complex values are matched: |D| is 2.5 and |D + S| about 0.0001 in both, a ratio of
  // 25000, or 14 bits.
  const double d = 2.5, s = -2.4999, r = 1e10;
  const cplx cd(1.5, -2.0), cs(-1.5, 1.9999), cr(0.0, 1e10);
  rpar(R::PIVMIN) = 1e-3;
  rpar(R::PIVMAX) = 2e2;
  for (int64_t mfmat : {1, 3}) {
    ipar(P::MFMAT) = mfmat;
    EXPECT_EQ(zyk__prt27_(&eq, &d, &s), 0);
    EXPECT_EQ(zyk__prt28_(&eq, &cd, &cs), 0);
  }
  // MFMAT is still 3 here, but the replaced cautions compare |D| with |D + S| whatever the
  // storage.
  EXPECT_EQ(zyk__prt29_(&eq, &d, &s, &r), 0);
  EXPECT_EQ(zyk__prt30_(&eq, &cd, &cs, &cr), 0);
  for (int64_t file : {3, 123456}) EXPECT_EQ(zyk__prt36_(&file), 0);
  zykdat_[dat::MAXMD_LASTSTART] = 1000000;
  const int64_t requested = 2500000;
  EXPECT_EQ(zyk__prt59_(&requested), 0);
  // The whole text is compared at once, so the calls above must stay in the order of the golden
  // file.
  EXPECT_EQ(pr.text(), test::golden("cautions.txt"));
}

// A worker whose caution cannot be written returns 1 with NERROR 28 and
// never takes the exit, even without IERROR: the parent ends the run.
TEST_F(Cautions, FailedCautionOnAWorkerReturns) {
  ASSERT_TRUE(unit_open(18, "/dev/full"));
  // Moves the print unit from the capture to a device that refuses every write; the error report
  // goes to standard output, captured separately.
  ipar(P::LUPR) = 18;
  ipar(P::IERROR) = 0;
  testing::internal::CaptureStdout();
  std::thread([] {
    set_thread_node(2, kCpuKind);
    const int64_t eq = 1;
    const double d = 1.0, s = -1.0;
    EXPECT_EQ(zyk__prt27_(&eq, &d, &s), 1);
  }).join();
  EXPECT_NE(testing::internal::GetCapturedStdout().find("ZYK PRTMSG ERROR. Entered at"), std::string::npos);
  EXPECT_EQ(ipar(P::NERROR), err::LUPR);
  unit_close(18);
}

}  // namespace
