// Profile layout and segmentation: column pointers of the layout, the cut into
// segments of at most LIMIT values, the relocation of the pointers and the
// error for a column (block) that does not fit alone.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "files/storage.hpp"
#include "zykdef.hpp"

using namespace zyk;
using V = std::vector<int64_t>;

namespace {

struct Blocking {
  int64_t nb, inside, ijstep;
};

void use_blocking(const Blocking& b) {
  ipar(P::NEQBLK) = b.nb;
  ipar(P::INSIDE) = b.inside;
  ipar(P::IJSTEP) = b.ijstep;
}

struct Segments {
  int64_t result, numseg;
  V cp, seglst, segwds;
};

Segments segment(const V& first, const Blocking& b, int64_t limit, int64_t idtype = 1) {
  use_blocking(b);
  const int64_t n = first.size();
  Segments s{0, 0, V(n), V(n, -7), V(n, -7)};
  profile_pointers(first.data(), n, b.nb, b.inside, b.ijstep, s.cp.data());
  s.result = zyk__locpro_(first.data(), s.cp.data(), &n, &b.nb, &limit, &idtype, s.seglst.data(),
                          s.segwds.data(), &s.numseg);
  s.seglst.resize(std::max<int64_t>(s.numseg, 0));
  s.segwds.resize(std::max<int64_t>(s.numseg, 0));
  return s;
}

// Hand-worked cases over the profile FIRST = (1, 1, 2, 1, 4) and its block
// rounding (1, 1, 3, 3, 3) for blocks of 2.
struct HandCase {
  const char* what;
  V first;
  Blocking blocking;
  int64_t limit, idtype;
  V cp_built, cp_relocated, seglst, segwds;
  int64_t length;  // values of the whole profile
};

const HandCase kHandCases[] = {
    // Sizes 1 2 2 4 2; E = 2 4 6 10 12. Column 4 does not fit after 1..3,
    // column 5 not after 4.
    {"NB 1, diagonal slot",
     {1, 1, 2, 1, 4},
     {1, -1, 1},
     5,
     1,
     {0, 1, 2, 5, 6},
     {0, 1, 2, 0, -3},
     {3, 4, 5},
     {5, 4, 2},
     11},
    {"NB 1, diagonal slot, complex: sizes in words",
     {1, 1, 2, 1, 4},
     {1, -1, 1},
     5,
     2,
     {0, 1, 2, 5, 6},
     {0, 1, 2, 0, -3},
     {3, 4, 5},
     {10, 8, 4},
     11},
    {"NB 1, diagonal in {D} only",
     {1, 1, 2, 1, 4},
     {1, 1, 1},
     3,
     1,
     {0, 0, 0, 2, 2},
     {0, 0, 0, 0, -3},
     {3, 4, 5},
     {2, 3, 1},
     6},
    {"NB 2, diagonal in {D} only: cuts after even columns",
     {1, 1, 2, 1, 4},
     {2, 1, 1},
     4,
     1,
     {0, 0, 0, 2, 2},
     {0, 0, -1, 1, -3},
     {2, 4, 5},
     {1, 4, 1},
     6},
    // Every column reaches the last row of its block; column 5 of the short
    // last block holds rows 3..6, so its segment holds 4 values.
    {"NB 2, IJSTEP 1, diagonal blocks stored whole",
     {1, 1, 3, 3, 3},
     {2, -1, 1},
     4,
     1,
     {0, 2, 2, 4, 6},
     {0, 2, -2, 0, -2},
     {2, 4, 5},
     {4, 4, 4},
     12},
    // Panels of 2 columns stored row by row: 4, 4 and, for the short last
    // block, (6 - 3 + 1) * 2 = 8 values.
    {"NB 2, IJSTEP 2, panels",
     {1, 1, 3, 3, 3},
     {2, -1, 2},
     8,
     1,
     {-1, 0, -1, 0, 3},
     {-1, 0, -1, 0, -5},
     {4, 5},
     {8, 8},
     16},
    {"every column fits: one segment, pointers unchanged",
     {1, 1, 2, 1, 4},
     {1, -1, 1},
     100,
     1,
     {0, 1, 2, 5, 6},
     {0, 1, 2, 5, 6},
     {5},
     {11},
     11},
};

TEST(ProfileSegments, HandWorkedCases) {
  for (const auto& c : kHandCases) {
    SCOPED_TRACE(c.what);
    const int64_t n = c.first.size();
    V cp(n);
    EXPECT_EQ(profile_pointers(c.first.data(), n, c.blocking.nb, c.blocking.inside,
                               c.blocking.ijstep, cp.data()),
              c.length);
    EXPECT_EQ(cp, c.cp_built);
    const Segments s = segment(c.first, c.blocking, c.limit, c.idtype);
    EXPECT_EQ(s.result, 0);
    EXPECT_EQ(s.numseg, int64_t(c.seglst.size()));
    EXPECT_EQ(s.seglst, c.seglst);
    EXPECT_EQ(s.segwds, c.segwds);
    EXPECT_EQ(s.cp, c.cp_relocated);
  }
}

struct ErrorCase {
  const char* what;
  V first;
  Blocking blocking;
  int64_t limit, idtype, need;
};

const ErrorCase kErrorCases[] = {
    {"the first column alone", {1, 1, 2, 1, 4}, {1, -1, 1}, 0, 1, 1},
    {"a column that would start a later segment", {1, 1, 2, 1, 4}, {1, -1, 1}, 3, 1, 4},
    {"complex: LIMIT and the need count values", {1, 1, 2, 1, 4}, {1, -1, 1}, 3, 2, 4},
    {"a block that would start a later segment", {1, 1, 2, 1, 4}, {2, 1, 1}, 3, 1, 4},
    {"the short last block padded to its full size", {1, 1, 3, 3, 3}, {2, -1, 2}, 7, 1, 8},
};

TEST(ProfileSegments, ColumnLargerThanTheLimitReturnsError15WithIerror) {
  ipar(P::IERROR) = 1;
  for (const auto& c : kErrorCases) {
    SCOPED_TRACE(c.what);
    ipar(P::NERROR) = 0;
    const Segments s = segment(c.first, c.blocking, c.limit, c.idtype);
    EXPECT_EQ(s.result, 1);
    EXPECT_EQ(ipar(P::NERROR), err::MEMORY);
    EXPECT_EQ(zykdat_[dat::DETAIL + 1], 1);
    EXPECT_EQ(zykdat_[dat::DETAIL + 2], c.limit);
    EXPECT_EQ(zykdat_[dat::DETAIL + 3], c.need);
    EXPECT_EQ(zykdat_[dat::DETAIL + 4], c.idtype);
  }
}

TEST(ProfileSegmentsDeath, ColumnLargerThanTheLimitEndsTheRunWithoutIerror) {
  ipar(P::IERROR) = 0;
  EXPECT_EXIT(
      segment({1, 1, 2, 1, 4}, {1, -1, 1}, 3),
      [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; }, "15|MEMORY");
}

// ------------------------------------------------------------------ property

// The rows stored in column j (1-based) by the layout, independent of the
// pointer arithmetic: FIRST(j) .. top.
int64_t top_row(int64_t j, const Blocking& b) {
  if (b.inside > 0) return j - 1;
  if (b.nb == 1) return j;
  return (j + b.nb - 1) / b.nb * b.nb;
}

// Values of the block of columns c0+1 .. c0+nb (the last one possibly short).
int64_t block_values(const V& first, int64_t c0, const Blocking& b) {
  const int64_t n = first.size(), w = std::min(b.nb, n - c0);
  if (b.ijstep > 1) return (c0 + b.nb - first[c0] + 1) * b.nb;
  int64_t v = 0;
  for (int64_t j = c0 + 1; j <= c0 + w; ++j) v += top_row(j, b) - first[j - 1] + 1;
  return v;
}

// A random profile, rounded to blocks of NB when the blocking keeps the
// diagonal in the columns, as the matrix-file initialiser rounds it.
V random_profile(int64_t n, const Blocking& b, std::mt19937_64& rng) {
  V first(n);
  for (int64_t j = 1; j <= n; ++j) first[j - 1] = std::uniform_int_distribution<int64_t>(1, j)(rng);
  if (b.inside < 0 && b.nb > 1) {
    for (int64_t c0 = 0; c0 < n; c0 += b.nb) {
      const int64_t e = std::min(c0 + b.nb, n);
      int64_t w = *std::min_element(first.begin() + c0, first.begin() + e);
      w = b.nb * ((w - 1) / b.nb) + 1;
      std::fill(first.begin() + c0, first.begin() + e, w);
    }
  }
  return first;
}

TEST(ProfileSegments, SegmentsTileTheLayoutAndHoldEveryStoredValue) {
  const Blocking blockings[] = {{1, -1, 1}, {1, 1, 1},  {3, 1, 1},
                                {3, -1, 1}, {3, -1, 3}, {4, -1, 4}};
  std::mt19937_64 rng(16);
  for (const auto& b : blockings) {
    for (int64_t n : {1, 7, 12, 13}) {
      for (int trial = 0; trial < 4; ++trial) {
        const V first = random_profile(n, b, rng);
        V sizes;  // values of each block (of each column when NB = 1)
        for (int64_t c0 = 0; c0 < n; c0 += b.nb) sizes.push_back(block_values(first, c0, b));
        const int64_t total = std::accumulate(sizes.begin(), sizes.end(), int64_t{0});
        const int64_t biggest = *std::max_element(sizes.begin(), sizes.end());
        V whole(n);
        EXPECT_EQ(profile_pointers(first.data(), n, b.nb, b.inside, b.ijstep, whole.data()), total);
        for (int64_t limit : {biggest, biggest + 3, total / 2, total}) {
          if (limit < biggest) continue;
          for (int64_t idtype : {1, 2}) {
            SCOPED_TRACE(testing::Message()
                         << "nb " << b.nb << " inside " << b.inside << " ijstep " << b.ijstep
                         << " n " << n << " limit " << limit << " idtype " << idtype);
            const Segments s = segment(first, b, limit, idtype);
            ASSERT_EQ(s.result, 0);
            ASSERT_GE(s.numseg, 1);
            ASSERT_EQ(s.seglst.back(), n);
            int64_t d = 1, start = 1, blk = 0;  // first column, first position, block index
            for (int64_t k = 0; k < s.numseg; ++k) {
              const int64_t last = s.seglst[k];
              ASSERT_TRUE(last == n || last % b.nb == 0) << "cut inside a block";
              int64_t values = 0;
              for (; blk * b.nb < last; ++blk) values += sizes[blk];
              // The segment is exactly its blocks, words = values * IDTYPE.
              EXPECT_EQ(s.segwds[k], values * idtype);
              EXPECT_LE(values, limit);
              // Greedy: the next block would not have fitted.
              if (last < n) {
                EXPECT_GT(values + sizes[blk], limit);
              }
              for (int64_t j = d; j <= last; ++j) {
                // Relocated by the segment's first position.
                EXPECT_EQ(s.cp[j - 1], whole[j - 1] - (start - 1));
                const int64_t top = b.ijstep > 1 ? (j + b.nb - 1) / b.nb * b.nb : top_row(j, b);
                for (int64_t r = first[j - 1]; r <= top; ++r) {
                  const int64_t pos = s.cp[j - 1] + r * b.ijstep;
                  EXPECT_GE(pos, 1);
                  EXPECT_LE(pos, values);
                }
              }
              d = last + 1;
              start += values;
            }
            EXPECT_EQ(start - 1, total);
          }
        }
      }
    }
  }
}

}  // namespace
