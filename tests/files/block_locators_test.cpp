// Column offsets of dense blocks and the addressing tables of slab pieces.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "files/storage.hpp"
#include "zykdef.hpp"

using namespace zyk;
using V = std::vector<int64_t>;

namespace {

struct BlockCase {
  const char* what;
  int64_t n, ld, firstrow, step, base;
  V offs;
};

const BlockCase kBlockCases[] = {
    {"column-major", 3, 4, 5, 1, 1, {-4, 0, 4}},
    // Panels of 2 columns, 6 positions each; the last panel holds one column
    // but keeps the row stride 2.
    {"panels, N not a multiple of the step", 5, 3, 2, 2, 10, {6, 7, 12, 13, 18}},
    {"STEP = LD: row-major", 3, 3, 1, 3, 1, {-2, -1, 0}},
};

TEST(BlockLocator, OffsetsByLayout) {
  for (const auto& c : kBlockCases) {
    SCOPED_TRACE(c.what);
    V offs(c.n, -99);
    zyk__locblk_(&c.n, &c.ld, &c.firstrow, &c.step, &c.base, offs.data());
    EXPECT_EQ(offs, c.offs);
    // Every value of the block has a place of its own inside the positions
    // the layout reserves: whole panels of STEP * LD.
    const int64_t panels = (c.n + c.step - 1) / c.step;
    std::set<int64_t> seen;
    for (int64_t col = 1; col <= c.n; ++col)
      for (int64_t r = c.firstrow; r < c.firstrow + c.ld; ++r) {
        const int64_t pos = offs[col - 1] + r * c.step;
        EXPECT_GE(pos, c.base);
        EXPECT_LT(pos, c.base + panels * c.step * c.ld);
        EXPECT_TRUE(seen.insert(pos).second) << "row " << r << " column " << col;
      }
  }
}

TEST(BlockLocator, NoColumnsTouchesNothing) {
  const int64_t n = 0, ld = 4, row = 1, base = 1;
  V offs(2, -99);
  for (int64_t step : {1, 2}) {
    zyk__locblk_(&n, &ld, &row, &step, &base, offs.data());
    EXPECT_EQ(offs, V(2, -99));
  }
}

struct SlabCase {
  const char* what;
  int64_t ijstep, idtype, kfirst;
  V segoff;
  V cp, tabidx, rowtab;
};

// NEQBIO 4, NEQBLK 2, N = 7: slab 1 holds positions 1..4 of PERM, slab 2
// positions 5..7; the piece is rows 5..7 (slab 2's equations).
const SlabCase kSlabCases[] = {
    // Factored slab 1: CP = 100 + q, rows 4 apart; slab 2 being built:
    // column-major with leading dimension 4 from 200.
    {"IJSTEP 1",
     1,
     1,
     2,
     {100, 200},
     {101, 102, 100, 103, 199, 203, 195},
     {1, 1, 1, 1, 2, 2, 2},
     {0, 4, 8, 5, 6, 7}},
    // Panels of 2: slab 2's first panel holds 2 columns x 4 rows from 200,
    // its second panel starts at 208; slab 1 is the transposed form.
    {"IJSTEP = NEQBLK",
     2,
     1,
     2,
     {100, 200},
     {102, 104, 100, 106, 191, 198, 190},
     {1, 1, 1, 1, 2, 2, 2},
     {0, 1, 8, 10, 12, 14}},
    {"complex: offsets in words, places in complex values",
     2,
     2,
     2,
     {200, 400},
     {102, 104, 100, 106, 191, 198, 190},
     {1, 1, 1, 1, 2, 2, 2},
     {0, 1, 8, 10, 12, 14}},
    {"KFIRST 1: every slab is being built",
     1,
     1,
     1,
     {100, 200},
     {99, 103, 95, 107, 199, 203, 195},
     {2, 2, 2, 2, 2, 2, 2},
     {0, 4, 8, 5, 6, 7}},
};

TEST(SlabLocator, TablesByLayout) {
  ipar(P::NEQBIO) = 4;
  ipar(P::NEQBLK) = 2;
  const V perm = {3, 1, 2, 4, 7, 5, 6};
  const int64_t i1 = 5, i2 = 7, n = 7, slast = 2;
  for (const auto& c : kSlabCases) {
    SCOPED_TRACE(c.what);
    ipar(P::IJSTEP) = c.ijstep;
    V cp(n, -99), tabidx(n, -99), rowtab(6, -99);
    zyk__locslb_(&i1, &i2, &n, &c.idtype, &slast, &c.kfirst, c.segoff.data(), perm.data(),
                 cp.data(), rowtab.data(), tabidx.data());
    EXPECT_EQ(cp, c.cp);
    EXPECT_EQ(tabidx, c.tabidx);
    EXPECT_EQ(rowtab, c.rowtab);
    // The piece's values have places of their own.
    std::set<int64_t> seen;
    for (int64_t j = 1; j <= n; ++j)
      for (int64_t i = i1; i <= i2; ++i)
        EXPECT_TRUE(seen.insert(cp[j - 1] + rowtab[(i - i1) + 3 * (tabidx[j - 1] - 1)]).second);
  }
}

}  // namespace
