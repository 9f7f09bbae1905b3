// Block-state pictures: the set-ups by kind, the step hooks' cell changes
// against the states they name, and the picture table of the Performance
// page.
#include <functional>
#include <map>

#include "dashboard/picture.hpp"
#include "exec/memory/memory_report.hpp"
#include "perf_fixture.hpp"

namespace zyk_test {
namespace {

using zyk::zykrpt_;
namespace cell = zyk::cell;
using Cells = std::map<std::pair<int64_t, int64_t>, int64_t>;

// Snapshot of the picture, each state under its row and column, both counted from 1. Without an
// array the map is empty, which the step test below refuses.
Cells all_cells() {
  Cells c;
  const auto& p = zykrpt_.pic;
  if (p.array == nullptr) return c;
  for (int64_t r = 1; r <= p.rows; ++r)
    for (int64_t k = 1; k <= p.columns; ++k) c[{r, k}] = zyk::pic::state(r, k);
  return c;
}

void fac(int64_t segments, int64_t symmetry, int64_t nrhs, int64_t format = zyk::fmt::BLOCK) {
  const auto lua = block_lua(segments, symmetry, format);
  const int64_t profile[] = {0};
  zyk__htmlfac_(lua.data(), profile, &nrhs);
}
// nv is derived from nb so that the vectors fill exactly nb block columns of 10. option picks the
// passes: 0 for forward and back, 1 for back alone, 2 for forward alone.
void sol(int64_t symmetry, int64_t nb, int64_t option) {
  const auto lua = block_lua(3, symmetry);
  const int64_t profile[] = {0}, nv = 10 * nb, nvb = 10;
  zyk__htmlsol_(lua.data(), profile, &nv, &nvb, &nb, &option);
}
// done is 0 when a step starts and 1 when it ends. In the product of two vector sets 1 is only a
// partial result and 2 the finished one.
void mm(int64_t i, int64_t j, int64_t k, int64_t done) { zyk__htmlmm_(&i, &j, &k, &done); }
void tr(int64_t i, int64_t j, int64_t done) { zyk__htmltr_(&i, &j, &done); }
void dia(int64_t i, int64_t done) { zyk__htmldia_(&i, &done); }
void fill(int64_t s, int64_t b) { zyk__htmlfill_(&s, &b); }

class Picture : public PerformanceTest {
 protected:
  void SetUp() override {
    PerformanceTest::SetUp();
    start_with(perf_bits::PICTURE);
    rstart(19);
  }
};

TEST_F(Picture, ANonsymmetricFactorOfThreeSegmentsWithOneRightHandSide) {
  fac(3, zyk::sym::NONSYMMETRIC, 1);
  std::string rows;
  for (int r = 1; r <= 3; ++r) {
    rows += "<tr>\n";
    for (int c = 1; c <= 3; ++c) rows += "   <td class=undefined>A" + std::to_string(r) + "," + std::to_string(c) + "</td>\n";
    rows += "   <td class=skipped></td>\n   <td class=assembled>B" + std::to_string(r) + ",1</td>\n</tr>\n";
  }
  const std::string table =
      "\n<div id=\"matrixtable\">\n<table style=\"width:207px; height:150px\" class=matrix>\n<caption "
      "class=center>\n&lt-&nbsp;300 Equations&nbsp;-&gt<br>\nDouble Real Data</caption>" +
      rows + "</table>\n</div>\n\n";
  const std::string p = performance();
  EXPECT_TRUE(contains(p, "<div id=\"performanceMatrix\">\n<table class=legend>\n<caption>Legend</caption>\n"));
  EXPECT_TRUE(contains(p, table)) << p;
}

TEST_F(Picture, TooManySegmentsOrProfileStorageGiveNoPictureButKeepTheirCategories) {
  fac(101, zyk::sym::SYMMETRIC, 0);
  EXPECT_EQ(zykrpt_.pic.on, 0);
  EXPECT_EQ(zykrpt_.pic.array, nullptr);
  EXPECT_FALSE(contains(performance(), "Legend"));

  zyk::ipar(zyk::P::IWATCH) |= perf_bits::TIMES;
  fac(3, zyk::sym::SYMMETRIC, 0, zyk::fmt::PROFILE);
  EXPECT_EQ(zykrpt_.pic.array, nullptr);
  const std::string p = performance();
  EXPECT_FALSE(contains(p, "Legend"));
  EXPECT_TRUE(contains(p, "<th class=left>Profile Multiply</th>"));
  EXPECT_TRUE(contains(p, "<th class=left>Profile Factor</th>"));
  EXPECT_FALSE(contains(p, "<th class=left>Matrix Multiply</th>"));
  EXPECT_TRUE(contains(p, "<td class=right>Profile</td>"));
}

TEST_F(Picture, AWideProductShrinksItsCellsAndTooWideOneIsRefused) {
  const int64_t m = 200, k = 300, b = 10, trans = 0, dtype = 1;
  int64_t n = 200;
  zyk__htmlvvv_(&m, &n, &k, &b, &b, &b, &trans, &dtype);
  std::string p = performance();
  // The result has 20 block rows but B has 300 / 10 = 30, so the picture has 30 rows. 1260 px over
  // them leave 42 px for a row, against 150 / 3 = 50 px in the picture of three segments.
  EXPECT_TRUE(contains(p, "<table style=\"width:2961px; height:1260px\" class=matrix>")) << p;
  EXPECT_TRUE(contains(p, "   <td class=undefined>C20,20</td>\n   <td class=skipped></td>\n"
                          "   <td class=assembled>A20,1</td>\n"));
  EXPECT_TRUE(contains(p, "   <td class=equal>=</td>\n"));
  EXPECT_TRUE(contains(p, "   <td class=assembled>B30,20</td>\n</tr>\n</table>"));
  EXPECT_TRUE(contains(p, "<tr>\n   <td class=notused></td>\n"));  // rows 21-30 of the result

  n = 400;  // 40 + 30 + 40 = 110 columns
  zyk__htmlvvv_(&m, &n, &k, &b, &b, &b, &trans, &dtype);
  // The refused set-up must also drop the array of the first product, or the page would go on
  // showing it.
  EXPECT_EQ(zykrpt_.pic.array, nullptr);
  EXPECT_FALSE(contains(performance(), "matrixtable"));
}

TEST_F(Picture, ANewSetUpReturnsThePreviousArrayAndTheRoutineEndTheLast) {
  const int64_t held = ::zykdat_[zyk::dat::MALCNT];
  for (int i = 0; i < 3; ++i) fac(3, zyk::sym::SYMMETRIC, 1);
  // MALCNT goes up by one and not by three, so each set-up has released the array before it.
  EXPECT_EQ(::zykdat_[zyk::dat::MALCNT], held + 1);
  printed(zyk__htmlrend_);
  EXPECT_EQ(::zykdat_[zyk::dat::MALCNT], held);
  EXPECT_EQ(zykrpt_.pic.array, nullptr);
}

// One step of a picture: its set-up, the hook calls, and the cells that must
// change (every other cell keeps its state).
struct StepCase {
  const char* name;
  std::function<void()> setup, steps;
  Cells changed;
};

class Steps : public Picture, public testing::WithParamInterface<StepCase> {};

TEST_P(Steps, ChangeExactlyTheCellsTheyName) {
  const StepCase& c = GetParam();
  c.setup();
  // The states after the set-up are the base, and only the named cells are overwritten in it.
  // Comparing whole maps then catches a missing change as well as an extra one.
  Cells expected = all_cells();
  ASSERT_FALSE(expected.empty());
  c.steps();
  for (const auto& [at, s] : c.changed) {
    // expected[at] would add a cell that the picture does not have, so a wrong position in a case
    // is stopped here.
    ASSERT_TRUE(expected.count(at)) << at.first << "," << at.second;
    expected[at] = s;
  }
  EXPECT_EQ(all_cells(), expected);
}

// Column 4 itself is the separator. The first right-hand-side column is R + 1 = 5.
const int64_t R = 3 + 1;  // the first right-hand-side column beside 3 segments: R + y

INSTANTIATE_TEST_SUITE_P(
    Kinds, Steps,
    testing::Values(
        StepCase{"assembly_block",
                 [] {
                   const auto lua = block_lua(3, zyk::sym::SYMMETRIC);
                   const int64_t profile[] = {0};
                   zyk__htmlasm_(lua.data(), profile);
                 },
                 [] {
                   fill(2, 1);
                   mm(2, 2, 1, 1);  // an assembly picture shows no updates
                 },
                 {{{2, 1}, cell::ASSEMBLED_A}}},
        StepCase{"assembly_slab_fill", [] { fac(3, zyk::sym::NONSYMMETRIC, 0, zyk::fmt::SLAB); },
                 [] {
                   // In slab storage one call fills a block column from the diagonal down: fill(2,
                   // 2) marks 2,2 and 3,2.
                   fill(1, 1);
                   fill(2, 2);
                 },
                 {{{1, 1}, 3}, {{2, 1}, 3}, {{3, 1}, 3}, {{2, 2}, 7}, {{3, 2}, 7}}},
        StepCase{"factor_nonsymmetric_mm_start", [] { fac(3, zyk::sym::NONSYMMETRIC, 0); },
                 [] { mm(3, 2, 1, 0); }, {{{3, 2}, 16}, {{3, 1}, 12}, {{1, 2}, 13}}},
        StepCase{"factor_nonsymmetric_mm_end", [] { fac(3, zyk::sym::NONSYMMETRIC, 0); },
                 [] { mm(2, 3, 1, 1); }, {{{2, 3}, 6}, {{2, 1}, 5}, {{1, 3}, 6}}},
        StepCase{"factor_symmetric_mm", [] { fac(3, zyk::sym::SYMMETRIC, 0); },
                 [] {
                   // mm(i, j, k) marks the result i,j and the operands i,k and k,j. Here k,j is
                   // 1,2, above the diagonal, so its mirror 2,1 is marked.
                   mm(3, 2, 1, 0);
                   mm(3, 3, 1, 0);  // the diagonal update: no mirror block
                 },
                 {{{3, 2}, 16}, {{3, 1}, 12}, {{2, 1}, 13}, {{3, 3}, 16}}},
        StepCase{"factor_slab_mm_end", [] { fac(3, zyk::sym::NONSYMMETRIC, 0, zyk::fmt::SLAB); },
                 [] { mm(3, 2, 1, 1); }, {{{3, 2}, 7}, {{3, 1}, 5}, {{1, 2}, 6}}},
        StepCase{"factor_tr_and_dia", [] { fac(3, zyk::sym::NONSYMMETRIC, 0); },
                 [] {
                   // The triangle is the diagonal block of the smaller index: tr(3, 2) uses 2,2
                   // and tr(1, 3) uses 1,1.
                   tr(3, 2, 0);
                   tr(1, 3, 1);
                   dia(2, 0);
                   // The sign of the number is ignored: -3 ends the step of block 3,3.
                   dia(-3, 1);
                 },
                 {{{2, 2}, 18}, {{3, 2}, 17}, {{1, 1}, 5}, {{1, 3}, 6}, {{3, 3}, 5}}},
        StepCase{"forward", [] { sol(zyk::sym::SYMMETRIC, 2, 0); },
                 [] {
                   // In a solve the second number is a right-hand-side column: this takes matrix
                   // block 3,1 and the solution in 1,R + 1 and updates 3,R + 1.
                   mm(3, 1, 1, 0);
                   tr(2, 2, 0);
                 },
                 {{{3, 1}, 12}, {{1, R + 1}, 14}, {{3, R + 1}, 16}, {{2, 2}, 12}, {{2, R + 2}, 17}}},
        StepCase{"forward_end", [] { sol(zyk::sym::SYMMETRIC, 1, 0); },
                 [] {
                   mm(3, 1, 1, 1);
                   tr(1, 1, 1);
                 },
                 {{{3, 1}, 5}, {{1, R + 1}, 7}, {{3, R + 1}, 7}}},
        StepCase{"back_nonsymmetric", [] { sol(zyk::sym::NONSYMMETRIC, 1, 1); },
                 [] {
                   mm(1, 1, 3, 0);
                   tr(2, 1, 1);
                 },
                 {{{3, R + 1}, 15}, {{1, R + 1}, 16}, {{1, 3}, 13}, {{2, 2}, 5}, {{2, R + 1}, 8}}},
        StepCase{"back_symmetric_end", [] { sol(zyk::sym::SYMMETRIC, 1, 1); },
                 [] { mm(1, 1, 3, 1); }, {{{3, R + 1}, 8}, {{1, R + 1}, 8}, {{3, 1}, 5}}},
        StepCase{"matrix_vector",
                 [] {
                   const auto lua = block_lua(3, zyk::sym::SYMMETRIC);
                   const int64_t profile[] = {0}, nv = 15, nvb = 10;  // 2 vector block columns
                   zyk__htmlmvm_(lua.data(), profile, &nv, &nvb);
                 },
                 [] {
                   // Block 1,3 of the matrix stands in column 3 + 3 = 6 and block 3,2 of the
                   // vectors in column 7 + 2 = 9.
                   mm(1, 2, 3, 0);
                   mm(2, 1, 1, 1);
                 },
                 // result 1-2, separator 3, matrix 4-6, separator 7, vectors 8-9
                 {{{1, 6}, 10}, {{3, 9}, 11}, {{1, 2}, 16}, {{2, 4}, 3}, {{1, 8}, 4}, {{2, 1}, 9}}},
        StepCase{"vectors_vectors",
                 [] {
                   const int64_t m = 20, n = 20, k = 30, b = 10, t = 0, d = 1;
                   zyk__htmlvvv_(&m, &n, &k, &b, &b, &b, &t, &d);
                 },
                 [] {
                   mm(1, 1, 1, 0);
                   mm(1, 1, 1, 1);  // a partial product stays in progress
                   mm(2, 2, 3, 2);
                 },
                 // result 1-2, separator 3, A 4-6, separator 7, B 8-9
                 {{{1, 4}, 3}, {{1, 8}, 4}, {{1, 1}, 16}, {{2, 6}, 3}, {{3, 9}, 4}, {{2, 2}, 9}}},
        StepCase{"outside_the_picture", [] { fac(3, zyk::sym::NONSYMMETRIC, 1); },
                 [] {
                   // At least one index in each call lies outside the three segments. Such a
                   // number must be dropped before it is used to address the array, and no other
                   // cell of the step may change either.
                   mm(0, 5, 200, 1);
                   mm(4, 9, 9, 0);
                   tr(-7, 9, 0);
                   fill(99, 99);
                   dia(5, 1);
                   dia(-9, 0);
                 },
                 {}}),
    [](const testing::TestParamInfo<StepCase>& i) { return std::string(i.param.name); });

TEST_F(Picture, TheSolveSwitchesBetweenForwardAndBackByRowAndOption) {
  struct Case {
    int64_t nb, option;
    std::vector<int32_t> kinds;  // after the last-row end, then after the first-row end
  };
  // Kind 2 is the forward pass and 3 the back pass. With both passes and two block columns, the
  // end of the last row turns to back, and the end of the first row returns to forward for the
  // next column. With one block column nothing is left after the back pass, so it stays at 3.
  const Case cases[] = {{2, 0, {3, 2}}, {1, 0, {3, 3}}, {2, 2, {2, 2}}, {2, 1, {3, 3}}};
  for (const Case& c : cases) {
    sol(zyk::sym::SYMMETRIC, c.nb, c.option);
    tr(3, 1, 1);
    EXPECT_EQ(zykrpt_.pic.kind.load(), c.kinds[0]) << c.nb << " " << c.option;
    tr(1, 1, 1);
    EXPECT_EQ(zykrpt_.pic.kind.load(), c.kinds[1]) << c.nb << " " << c.option;
  }
  // A starting step never switches.
  sol(zyk::sym::SYMMETRIC, 2, 0);
  tr(3, 1, 0);
  EXPECT_EQ(zykrpt_.pic.kind.load(), zyk::picture::FORWARD);
}

TEST_F(Picture, AnUnknownStateIsReportedAndWritesNoCell) {
  fac(3, zyk::sym::NONSYMMETRIC, 0);
  // State 21 is written into block 1,1, and the page has no cell for it. It reports the state and
  // leaves the cell out, so the first row begins with A1,2.
  zyk__initializeVector(1, 1, 1, 1, 21);
  const std::string out = printed(zyk__htmlperformance_);
  EXPECT_TRUE(contains(out, "Matrix case unknown")) << out;
  EXPECT_TRUE(contains(page("Performance"), "<tr>\n   <td class=undefined>A1,2</td>\n"));
}

TEST_F(Picture, ThePrintShowsStatesAndPartStarts) {
  fac(2, zyk::sym::SYMMETRIC, 1);
  const std::string out = printed(zyk__printMatrix);
  EXPECT_TRUE(contains(out, ": Called from "));
  // Each cell prints as its state and, in brackets, the column counted from 0 where its part
  // starts: the matrix at 0, the separator at 2, the right-hand side at 3.
  EXPECT_TRUE(contains(out, "\n 0( 0)  0( 0) 20( 2)  4( 3) \n")) << out;
  EXPECT_TRUE(contains(out, "\n 0( 0) 19( 0) 20( 2)  4( 3) \n")) << out;
}

}  // namespace
}  // namespace zyk_test
