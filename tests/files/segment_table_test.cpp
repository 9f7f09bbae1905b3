// The attribute-list word positions that calling programs index, and the
// word positions of the segment-table arrays for every storage format.
#include <gtest/gtest.h>

#include "zyklua.hpp"

using namespace zyk;

namespace {

// Each constant stands in the array at the place its word must have, so the loop needs no second
// table of numbers: LUNIT must be 0 and UNUSED24 must be 24.
TEST(AttributeList, WordPositionsOfTheCallingInterface) {
  // A Fortran caller reads LUA(k+1) for word k; these positions never move.
  const int words[] = {lua::LUNIT,  lua::DUNIT,  lua::UUNIT,    lua::TUNIT,    lua::LENRLU,
                       lua::NUMSEG, lua::NEWSEG, lua::NUMEQ,    lua::LENDIA,   lua::NUMRLU,
                       lua::IDTYPE, lua::ISYM,   lua::MFMAT,    lua::UNUSED13, lua::LENTAB,
                       lua::IAVGBW, lua::IQSV,   lua::LOCATION, lua::ENTRY,    lua::SPARSITY,
                       lua::NEQBIO, lua::NEQBLK, lua::IJSTEP,   lua::INSIDE,   lua::UNUSED24};
  // Raising WORDS without adding an entry here stops the build, which also keeps the loop below,
  // bounded by WORDS, from reading past the array.
  static_assert(sizeof(words) / sizeof(words[0]) == lua::WORDS);
  for (int k = 0; k < lua::WORDS; ++k) EXPECT_EQ(words[k], k);
}

struct LayoutCase {
  const char* what;
  int64_t n, numseg, mfmat, isym;
  bool in_memory;
  // Positions count from 1, and 0 marks an array the format does not have. In the first row first
  // takes words 1 to 10, cp 11 to 20, seglst 21 to 23, segfst 24 to 26 and arrival 27 to 36, so
  // lentab is 3 * 10 + 2 * 3 = 36.
  SegTable expected;
};

// N = 10 equations, 3 segments (block columns) unless noted. Fields:
// first, cp, ucp, seglst, segfst, segrec, perm, arrival, lentab.
const LayoutCase kLayouts[] = {
    {"profile, symmetric, on disk: 3N + 2 NUMSEG",
     10,
     3,
     fmt::PROFILE,
     sym::SYMMETRIC,
     false,
     {1, 11, 0, 21, 24, 0, 0, 27, 36}},
    {"profile, Hermitian, on disk",
     10,
     3,
     fmt::PROFILE,
     sym::HERMITIAN,
     false,
     {1, 11, 0, 21, 24, 0, 0, 27, 36}},
    {"profile, nonsymmetric, on disk: 4N + 2 NUMSEG",
     10,
     3,
     fmt::PROFILE,
     sym::NONSYMMETRIC,
     false,
     {1, 11, 21, 31, 34, 0, 0, 37, 46}},
    {"profile, symmetric, in memory: 2N + 2, no arrival list",
     10,
     1,
     fmt::PROFILE,
     sym::SYMMETRIC,
     true,
     {1, 11, 0, 21, 22, 0, 0, 0, 22}},
    {"profile, nonsymmetric, in memory: 3N + 2",
     10,
     1,
     fmt::PROFILE,
     sym::NONSYMMETRIC,
     true,
     {1, 11, 21, 31, 32, 0, 0, 0, 32}},
    {"block: 3N + 3 NUMSEG, arrival at 2N + 3 NUMSEG + 1",
     10,
     3,
     fmt::BLOCK,
     sym::SYMMETRIC,
     false,
     {1, 0, 0, 11, 14, 17, 20, 30, 39}},
    {"block in memory: the same record",
     10,
     3,
     fmt::BLOCK,
     sym::NONSYMMETRIC,
     true,
     {1, 0, 0, 11, 14, 17, 20, 30, 39}},
    {"slab", 10, 3, fmt::SLAB, sym::NONSYMMETRIC, false, {1, 0, 0, 11, 14, 17, 20, 30, 39}},
};

TEST(SegmentTable, ArrayPositionsAndLength) {
  for (const auto& c : kLayouts) {
    SCOPED_TRACE(c.what);
    const SegTable t = segtab_layout(c.n, c.numseg, c.mfmat, c.isym, c.in_memory);
    const SegTable& e = c.expected;
    EXPECT_EQ(t.first, e.first);
    EXPECT_EQ(t.cp, e.cp);
    EXPECT_EQ(t.ucp, e.ucp);
    EXPECT_EQ(t.seglst, e.seglst);
    EXPECT_EQ(t.segfst, e.segfst);
    EXPECT_EQ(t.segrec, e.segrec);
    EXPECT_EQ(t.perm, e.perm);
    EXPECT_EQ(t.arrival, e.arrival);
    // The length is the last word in use, so it shows a wrong size of the final array, which no
    // start position can: for block storage arrival starts at 30 and runs 10 words, to 39.
    EXPECT_EQ(t.lentab, e.lentab);
  }
}

}  // namespace
