// The ring of packed chunks: which chunks get a slot, which targets may read
// one, and what a slot gives back; the real symmetric factor with and
// without it, on one task and on four.
#include "profile/packed_chunks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/exec/memory/pool_fixture.hpp"
#include "tests/pool_squeeze.hpp"
#include "tests/profile/blocked_case.hpp"

namespace zyk::blocked {
namespace {

constexpr int64_t kJ1 = 9, kNb = 8, kRows = 40;

// A ring of SLOTS slots for blocks of 8 from column 9, chunks of at most 40
// rows above them.
struct Ring {
  std::vector<double> words;
  PackedChunks chunks;
  explicit Ring(int64_t slots) : words(size_t(PackedChunks::words_for(slots, kNb, kRows)), 0.0) {
    chunks.attach(words.data(), int64_t(words.size()), kJ1, kNb, kRows);
  }
};

TEST(PackedChunks, SlotsOnlyForWholeBlocksOfTheGridThatFit) {
  struct Case {
    const char* what;
    int64_t kb, top;
    bool slot;
  } const cases[] = {
      {"a block of the grid", 17, 1, true},   {"40 rows above it", 49, 9, true},
      {"41 rows above it", 49, 8, false},     {"no row above it", 17, 17, false},
      {"off the grid", 18, 1, false},         {"before the first block", 1, 1, false},
  };
  for (const Case& c : cases) {
    Ring ring(4);
    EXPECT_EQ(ring.chunks.claim(c.kb, c.top) != nullptr, c.slot) << c.what;
  }
}

TEST(PackedChunks, TooLittleMemoryHoldsNoRing) {
  Ring one(1);
  EXPECT_EQ(one.chunks.claim(17, 1), nullptr);
  EXPECT_EQ(one.chunks.rows_for(17, 25, 1), nullptr);
}

// A held chunk serves the targets within the ring's reach, from its top row
// on; the chunk that takes its slot next ends that.
TEST(PackedChunks, HeldChunkServesTheTargetsItsSlotCovers) {
  Ring ring(3);
  const int64_t kb = 25, top = 5;
  double* dest = ring.chunks.claim(kb, top);
  ASSERT_NE(dest, nullptr);
  for (int64_t i = 0; i < (kb - top) * kNb; ++i) dest[i] = double(i);
  EXPECT_EQ(ring.chunks.rows_for(kb, kb + kNb, top), nullptr) << "not held yet";
  ring.chunks.hold(kb, top);
  const double* p = ring.chunks.rows_for(kb, kb + kNb, top);
  ASSERT_NE(p, nullptr);
  // Row kb-1 of column c at P + c, row top at P - (kb-1-top)*NB.
  EXPECT_EQ(p[3], double((kb - 1 - top) * kNb + 3));
  EXPECT_EQ(p[-(kb - 1 - top) * kNb], 0.0);
  EXPECT_NE(ring.chunks.rows_for(kb, kb + 2 * kNb, top + 7), nullptr) << "the last target the ring covers";
  EXPECT_EQ(ring.chunks.rows_for(kb, kb + 3 * kNb, top), nullptr) << "beyond the ring";
  EXPECT_EQ(ring.chunks.rows_for(kb, kb + kNb, top - 1), nullptr) << "rows above the packed ones";
  EXPECT_EQ(ring.chunks.rows_for(kb + kNb, kb + 2 * kNb, top), nullptr) << "another chunk, not held";
  const int64_t next = kb + 3 * kNb, next_top = next - 20;
  ASSERT_EQ(ring.chunks.claim(next, next_top), dest);
  EXPECT_EQ(ring.chunks.rows_for(next, next + kNb, next_top), nullptr) << "claimed, not held yet";
  ring.chunks.hold(next, next_top);
  EXPECT_EQ(ring.chunks.rows_for(kb, kb + kNb, top), nullptr);
  EXPECT_NE(ring.chunks.rows_for(next, next + kNb, next_top), nullptr);
  // An owner late with an older chunk finds the slot taken; while an owner
  // packs, no later chunk takes its slot either.
  EXPECT_EQ(ring.chunks.claim(kb, top), nullptr);
  const int64_t later = next + 3 * kNb;
  ASSERT_EQ(ring.chunks.claim(later, later - 20), dest);
  EXPECT_EQ(ring.chunks.claim(later + 3 * kNb, later), nullptr);
  ring.chunks.hold(later, later - 20);
  EXPECT_EQ(ring.chunks.claim(later + 3 * kNb, later), dest);
  ring.chunks.hold(later + 3 * kNb, later);
  ring.chunks.detach();
  EXPECT_EQ(ring.chunks.rows_for(later, later + kNb, later - 20), nullptr);
}

}  // namespace
}  // namespace zyk::blocked

namespace zyk::test {
namespace {

// The chunks of a real symmetric factor packed once for all their targets:
// the same bits as each target packing them itself, whether the pool holds
// the whole ring, three of its slots (the chunks further back packed by
// their targets) or none; on a band and on a skyline with a column that
// reaches back to row 1.
TEST_F(BlockedRun, PackedChunksLeaveTheFactorBitForBit) {
  const int64_t n = 400;
  std::vector<int64_t> band, sky;
  for (int64_t j = 1; j <= n; ++j) {
    band.push_back(std::max<int64_t>(1, j - 60));
    sky.push_back(j == 300 ? 1 : std::max<int64_t>(1, j - 40 + j % 7));
  }
  // A pool for the ring; the tiled kernels keep the fixture's work area.
  const int64_t rbase = zykmem_[mem::RBASE];
  set_pool_params({.maxmd = 1 << 20, .maxcpu = 8});
  zyk__memini_();
  zykmem_[mem::RBASE] = rbase;
  ipar(P::INSIDE) = 1;
  ipar(P::LCACHE) = 1000000000;
  for (int64_t nb : {8, 12})
    for (const auto* first : {&band, &sky})
      for (int64_t maxcpu : {1, 4}) {
        SCOPED_TRACE(testing::Message() << "NEQBLK " << nb << (first == &band ? " band" : " skyline") << " MAXCPU "
                                        << maxcpu);
        ipar(P::NEQBLK) = nb;
        ipar(P::MAXCPU) = maxcpu;
        const auto init = make_profile<RS>(n, 30, uint64_t(nb + maxcpu), 1, false, *first);
        const auto reach = make_reach(init.first, false);
        int64_t rows = 0;
        for (int64_t j = 1; j <= n; ++j) rows = std::max(rows, j - init.first[size_t(j - 1)]);
        auto ring = init, none = init, three = init;
        ASSERT_EQ(factor<RS>(ring, reach, 1, n, n, 1, 1), 0);
        {
          const zyk_test::Squeeze squeeze(0);
          ASSERT_EQ(factor<RS>(none, reach, 1, n, n, 1, 1), 0);
        }
        {
          const zyk_test::Squeeze squeeze(blocked::PackedChunks::words_for(3, nb, rows));
          ASSERT_EQ(factor<RS>(three, reach, 1, n, n, 1, 1), 0);
        }
        EXPECT_TRUE(same_bits(ring, none));
        EXPECT_TRUE(same_bits(three, none));
        EXPECT_LE(rebuild_error<RS>(ring), oracle::kBound);
      }
  zykmem_[mem::RBASE] = zykmem_[mem::IBASE];
  end_pool();
}

}  // namespace
}  // namespace zyk::test
