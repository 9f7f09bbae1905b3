// Memory estimates and the auxiliary work area: hand-worked sums of every
// branch, the parameters borrowed and restored, the messages of the
// algorithm selections that cannot be used and the guards against zero
// divisors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <string>

#include "files/sizing.hpp"
#include "tests/started_tables.hpp"
#include "zykdef.hpp"

using namespace zyk;

namespace {

// One parameter change: k is the index handed to ipar, value the word stored there.
struct Setting {
  int k;
  int64_t value;
};

// The parameters the estimates read, at values the cases below change.
void use(std::initializer_list<Setting> changes) {
  zyk_test::make_started_tables();
  // All eleven parameters are set again for each case, so nothing an earlier case left, such as an
  // IALGOR zeroed by a refusal, reaches the next one. A case then lists only what differs from
  // block storage on disk with no algorithm selected.
  for (const Setting& s : {Setting{P::MFMAT, 2},
                           {P::INCORE, 0},
                           {P::NEQBIO, 0},
                           {P::NEQBLK, 64},
                           {P::IJSTEP, 1},
                           {P::INSIDE, 0},
                           {P::MAXCPU, 4},
                           {P::IALGOR, 0},
                           {P::LBUFSI, 8192},
                           {P::LBUFSR, 16384},
                           {P::LUOK, 0}})
    ipar(s.k) = s.value;
  // Applied after the base values so that the case wins: {P::NEQBLK, 8} replaces the 64 above. If
  // a case names a parameter twice, the later entry holds.
  for (const Setting& s : changes) ipar(s.k) = s.value;
}

// ------------------------------------------------------------ zyk__lenaux_

struct AuxCase {
  const char* what;
  // An initializer_list only refers to its elements. The ones in the case tables live as long as
  // the tables, so copies of a case stay valid; a case built from a local list and returned from a
  // function would dangle.
  std::initializer_list<Setting> params;
  // Wherever laux is not 0, ltotal is MAXCPU * laux + 1024, as in 4 * 38912 + 1024 = 156672; with
  // laux 0 it is 512. The row with whole 3M products of complex data adds 4 * 256^2 = 262144 once,
  // not per task, which gives 418816.
  int64_t idtype, laux, ltotal, ialgor_after;
  const char* printed;  // on standard output
};
// GoogleTest finds this overload by argument type and names a failing case by its label instead of
// dumping the bytes of the struct.
void PrintTo(const AuxCase& c, std::ostream* os) { *os << c.what; }

// Compared as a whole, leading blanks and line ends included. The second line announces the change
// that ialgor_after = 0 checks in the same rows.
const char kProfileRefusal[] =
    " Reduced operations not available for profile matrices.\n"
    " ZYK Parameter IALGOR set to 0\n";
// The numbers are those of the one row that uses this text: IJSTEP 8 and IALGOR 1 from its
// settings, NEQBLK 64 from the base values. They are right-aligned in 12 columns, so changing the
// row means changing this text too.
const char kStrideRefusal[] =
    " Reduced operations not available for IJSTEP=NEQBLK stride.\n"
    " ZYK Parameter IJSTEP...=           8\n"
    " ZYK Parameter NEQBLK...=          64\n"
    " ZYK Parameter IALGOR...=           1\n"
    " ZYK Parameter IALGOR set to 0\n";

// Strassen area with NEQBIO 256, NEQBLK 64, MAXCPU 4: f = 4, g = 4, m = 2,
// e = 128, LAUX = 512 + 16384 + 21845 + 32 = 38773.
// clang-format off
const AuxCase kAuxCases[] = {
    {"no algorithm, real block data", {}, 1, 0, 512, 0, ""},
    {"INSIDE kernels of real profile data", {{P::MFMAT, 1}, {P::INSIDE, 1}, {P::NEQBLK, 8}}, 1,
     24576, 99328, 0, ""},
    {"INSIDE kernels need blocks above 4", {{P::MFMAT, 1}, {P::INSIDE, 1}, {P::NEQBLK, 4}}, 1, 0,
     512, 0, ""},
    {"no INSIDE kernel table for complex data", {{P::MFMAT, 1}, {P::INSIDE, 1}, {P::NEQBLK, 8}}, 2,
     0, 512, 0, ""},
    {"Strassen, real: 38773 rounded up", {{P::IALGOR, 1}, {P::NEQBIO, 256}}, 1, 38912, 156672, 1,
     ""},
    {"Strassen, IJSTEP = NEQBIO is usable", {{P::IALGOR, 1}, {P::NEQBIO, 256}, {P::IJSTEP, 256}}, 1,
     38912, 156672, 1, ""},
    // f = 8, g = 16: m doubles twice (q = 4, 16), e = 256:
    // 1024 + 65536 + 87381 + 32 = 153973.
    {"Strassen, m = 4", {{P::IALGOR, 1}, {P::NEQBIO, 512}}, 1, 154112, 617472, 1, ""},
    // NEQBIO is no multiple of NEQBLK: m = 1, e = 64: 378 + 4096 + 10666 + 32.
    {"Strassen, m = 1", {{P::IALGOR, 1}, {P::NEQBIO, 250}}, 1, 15360, 62464, 1, ""},
    // One task over a whole block: e = NEQBIO: 768 + 65536 + 43690 + 32.
    {"Strassen, one task", {{P::IALGOR, 1}, {P::NEQBIO, 256}, {P::MAXCPU, 1}}, 1, 110080, 111104, 1,
     ""},
    {"Strassen, complex: doubled", {{P::IALGOR, 1}, {P::NEQBIO, 256}}, 2, 77824, 312320, 1, ""},
    // 77546 + 2 * (2*256*128 + 128^2) = 241386.
    {"Strassen and 3M updates, complex", {{P::IALGOR, 3}, {P::NEQBIO, 256}}, 2, 241664, 967680, 3,
     ""},
    // Not doubled; 4 * 256^2 words more for the real copies.
    {"Strassen and whole 3M products, complex", {{P::IALGOR, 5}, {P::NEQBIO, 256}}, 2, 38912,
     418816, 5, ""},
    {"whole 3M products of real data need nothing", {{P::IALGOR, 4}, {P::NEQBIO, 256}}, 1, 0, 512,
     4, ""},
    {"3M updates alone, complex: 2*64*(256+64)", {{P::IALGOR, 2}, {P::NEQBIO, 256}}, 2, 40960,
     164864, 2, ""},
    {"3M updates alone, real", {{P::IALGOR, 2}, {P::NEQBIO, 256}}, 1, 0, 512, 2, ""},
    {"profile storage refuses the algorithms", {{P::MFMAT, 1}, {P::IALGOR, 1}}, 1, 0, 512, 0,
     kProfileRefusal},
    {"profile storage still takes the INSIDE table", {{P::MFMAT, 1}, {P::IALGOR, 1}, {P::INSIDE, 1},
     {P::NEQBLK, 8}}, 1, 24576, 99328, 0, kProfileRefusal},
    {"a panel stride refuses the algorithms", {{P::IALGOR, 1}, {P::NEQBIO, 256}, {P::IJSTEP, 8}}, 1,
     0, 512, 0, kStrideRefusal},
    // NEQBLK 0 and MAXCPU 0 count as 1: f = 256, no doubling, e = 0.
    {"zero divisors", {{P::IALGOR, 1}, {P::NEQBIO, 256}, {P::NEQBLK, 0}, {P::MAXCPU, 0}}, 1, 512,
     1024, 1, ""},
};
// clang-format on

class AuxArea : public testing::TestWithParam<AuxCase> {};

TEST_P(AuxArea, LengthsAndMessages) {
  const AuxCase& c = GetParam();
  use(c.params);
  // Both results start at -7, a value no row expects, so a call that leaves one unwritten fails
  // even where the expected length is 0.
  zykdat_[dat::LENAUX] = -7;
  int64_t total = -7;
  testing::internal::CaptureStdout();
  // The per-task length goes straight into the shared LENAUX word, so the checks below read it
  // from the table and not from a local variable.
  zyk__lenaux_(&c.idtype, &zykdat_[dat::LENAUX], &total);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
  EXPECT_EQ(zykdat_[dat::LENAUX], c.laux);
  EXPECT_EQ(total, c.ltotal);
  EXPECT_EQ(ipar(P::IALGOR), c.ialgor_after);
}

INSTANTIATE_TEST_SUITE_P(Cases, AuxArea, testing::ValuesIn(kAuxCases));

// After a refusal the next caller sees the plain algorithms: nothing more is
// printed.
TEST(AuxAreaRefusal, IsReportedOnce) {
  use({{P::MFMAT, 1}, {P::IALGOR, 1}});
  const int64_t real = 1;
  int64_t laux = 0, total = 0;
  // One capture spans both calls. The first sets IALGOR to 0, so the second has nothing to refuse;
  // a repeated report would make the text twice as long as kProfileRefusal.
  testing::internal::CaptureStdout();
  zyk__lenaux_(&real, &laux, &total);
  zyk__lenaux_(&real, &laux, &total);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), kProfileRefusal);
}

// ------------------------------------------------------------ zyk__matest_

struct MatCase {
  const char* what;
  std::initializer_list<Setting> params;
  // The first five are passed to zyk__matest_ in this order and words is the expected sum. Rows
  // that differ in one setting isolate one term: LUOK 1 raises the symmetric profile case from
  // 1428 to 1528, one column of N = 100 words.
  int64_t n, s, r, t, y, words;
};
void PrintTo(const MatCase& c, std::ostream* os) { *os << c.what; }

// clang-format off
const MatCase kMatCases[] = {
    // 4000 + (252 + 2012) + (8192 + 16384 + 16) + 2000 + 512.
    {"block on disk", {{P::NEQBIO, 252}}, 1000, 4, 1, 1, 1, 33368},
    // B = N/S = 250, slab: 6000 + 250 + 2012 + (1000 + 4 + 1000) + 24608 + 4000 + 512.
    {"slab, complex nonsymmetric, B from the segments", {{P::MFMAT, 3}}, 1000, 4, 2, 2, 2, 39386},
    // A file store neither in memory nor plain disk keeps both: 4000 + 252 +
    // 2012 + 252^2 + 2000 + 512.
    {"block, INCORE 3 keeps a diagonal block", {{P::NEQBIO, 252}, {P::INCORE, 3}}, 1000, 4, 0, 1, 1,
     72280},
    // In memory: 6000 + 250 + 2 * 250^2 + 512, no diagonals.
    {"block in memory, complex symmetric", {{P::INCORE, 1}}, 1000, 4, 0, 2, 1, 131762},
    {"block, nonsymmetric in memory has no diagonal block", {{P::INCORE, 1}}, 1000, 4, 0, 2, 2,
     6762},
    // S = 0 counts as one segment: B = 1000; 4000 + 1000 + 2000 + 2000 + 512.
    {"zero segments", {}, 1000, 0, 0, 1, 1, 9512},
    // Profile, N 100, S 4: 400 + (104 + 208) + 4 + 200 + 512.
    {"profile symmetric on disk", {{P::MFMAT, 1}}, 100, 4, 0, 1, 1, 1428},
    {"profile symmetric, LUOK keeps a column more", {{P::MFMAT, 1}, {P::LUOK, 1}}, 100, 4, 0, 1, 1,
     1528},
    // 600 + (104 + 208) + 4 + 200 (D = N) + 512; LUOK adds nothing.
    {"profile Hermitian", {{P::MFMAT, 1}, {P::LUOK, 1}}, 100, 4, 0, 2, 3, 1628},
    // 600 + (108 + 308) + 4 + 400 + 512.
    {"profile nonsymmetric complex", {{P::MFMAT, 1}}, 100, 4, 0, 2, 2, 1932},
    // 400 + 108 + 4 + 512.
    {"profile nonsymmetric in memory", {{P::MFMAT, 1}, {P::INCORE, 1}}, 100, 4, 0, 1, 2, 1024},
    // 400 + (104 + 208) + 4 + (8192 + 16384 + 4*6*4) + 200 + 512.
    {"profile with right-hand sides", {{P::MFMAT, 1}}, 100, 4, 6, 1, 1, 26100},
    // B = 256, IJSTEP 0 read as 1 for the area (LTOTAL 156672): 4096 + 256 +
    // 2060 + 2048 + 156672.
    {"Strassen area at the estimated block", {{P::IALGOR, 1}, {P::IJSTEP, 0}}, 1024, 4, 0, 1, 1,
     165132},
};
// clang-format on

class MemoryEstimate : public testing::TestWithParam<MatCase> {};

TEST_P(MemoryEstimate, Words) {
  const MatCase& c = GetParam();
  use(c.params);
  const int64_t neqbio = ipar(P::NEQBIO), ijstep = ipar(P::IJSTEP);
  EXPECT_EQ(zyk__matest_(&c.n, &c.s, &c.r, &c.t, &c.y), c.words);
  EXPECT_EQ(ipar(P::NEQBIO), neqbio);
  EXPECT_EQ(ipar(P::IJSTEP), ijstep);
}

INSTANTIATE_TEST_SUITE_P(Cases, MemoryEstimate, testing::ValuesIn(kMatCases));

// The estimate leaves the per-task length of the sizes it estimated.
TEST(MemoryEstimateArea, LeavesTheTaskLength) {
  use({{P::IALGOR, 1}, {P::IJSTEP, 0}});
  const int64_t n = 1024, s = 4, r = 0, t = 1, y = 1;
  // The returned sum is ignored here, since only the side effect on LENAUX matters.
  zyk__matest_(&n, &s, &r, &t, &y);
  // NEQBIO is 0, so the block is 1024 / 4 = 256 and the area is that of the Strassen case above:
  // 38773 words, rounded up to 76 * 512 = 38912.
  EXPECT_EQ(zykdat_[dat::LENAUX], 38912);
}

// ------------------------------------------------------------ zyk__vecest_

struct VecCase {
  const char* what;
  std::initializer_list<Setting> params;
  // The first six are the arguments in call order. On disk in profile storage the base sum is 4 +
  // 304 + 512 + 1024 = 1844; a nonsymmetric matrix or two-word values each add N = 100, giving
  // 1944. In memory only 4 + 512 = 516 remain.
  int64_t n, s, l, r, t, y, words;
};
void PrintTo(const VecCase& c, std::ostream* os) { *os << c.what; }

// clang-format off
const VecCase kVecCases[] = {
    // 4 + (200 + 4 + 100) + 512 + 1024.
    {"profile on disk", {{P::MFMAT, 1}}, 100, 4, 512, 2, 1, 1, 1844},
    {"profile nonsymmetric: 3N", {{P::MFMAT, 1}}, 100, 4, 512, 2, 1, 2, 1944},
    {"profile complex symmetric: two words a value", {{P::MFMAT, 1}}, 100, 4, 512, 2, 2, 1, 1944},
    {"profile Hermitian: one word a value", {{P::MFMAT, 1}}, 100, 4, 512, 2, 2, 3, 1844},
    {"profile in memory", {{P::MFMAT, 1}, {P::INCORE, 1}}, 100, 4, 512, 2, 1, 1, 516},
    // 12 + 200 + 252 + 100 + 512 + 1024.
    {"block on disk", {{P::NEQBIO, 252}}, 100, 4, 512, 2, 1, 1, 2100},
    {"slab on disk, complex", {{P::MFMAT, 3}, {P::NEQBIO, 252}}, 100, 4, 512, 2, 2, 2, 2200},
    {"block in memory", {{P::NEQBIO, 252}, {P::INCORE, 1}}, 100, 4, 512, 2, 1, 1, 764},
    // IJSTEP 0 is read as 1 for the area: 256 + 156672.
    {"Strassen area", {{P::NEQBIO, 256}, {P::INCORE, 1}, {P::IALGOR, 1}, {P::IJSTEP, 0}}, 100, 4,
     512, 2, 1, 1, 156928},
};
// clang-format on

class VectorEstimate : public testing::TestWithParam<VecCase> {};

TEST_P(VectorEstimate, Words) {
  const VecCase& c = GetParam();
  use(c.params);
  // The Strassen row sets IJSTEP to 0, which the estimate reads as 1, so this catches a 1 left
  // behind in the table.
  const int64_t ijstep = ipar(P::IJSTEP);
  EXPECT_EQ(zyk__vecest_(&c.n, &c.s, &c.l, &c.r, &c.t, &c.y), c.words);
  EXPECT_EQ(ipar(P::IJSTEP), ijstep);
}

INSTANTIATE_TEST_SUITE_P(Cases, VectorEstimate, testing::ValuesIn(kVecCases));

// ------------------------------------------------------------- zyk__round_

TEST(Round, ReturnsItsArgumentBitForBit) {
  // Besides a plain value these are negative zero, the smallest subnormal, the largest finite
  // double and a negative subnormal: the values that lose their sign or bits if a subnormal is
  // flushed to zero.
  for (const double x : {1.5, -0.0, 4.9e-324, 1.7976931348623157e308, -3.0e-310}) {
    const double y = zyk__round_(&x);
    // The bytes are compared because == holds between -0.0 and 0.0 and would miss a lost sign.
    EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << x;
  }
}

}  // namespace
