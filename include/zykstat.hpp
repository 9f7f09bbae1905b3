// The call-statistics blocks of the multiplies: zyk__xxgemm_cb_ (13 words,
// the parallel multiplies: sizes of the CPU part and the tile side) and
// zyk__zgemm3_cb_ (10 words, the complex multiply with scratch).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zyk {

// A block over D sizes: word 0 the number of calls (real), words 1..D the
// sums of the sizes (reals), then minimum and maximum of each size
// (integers, at 1 + D + 2d and 2 + D + 2d for size d = 0..D-1).
template <int D>
struct MulStats {
  double count;
  double sum[D];
  struct Range {
    int64_t min, max;
  } range[D];
};

inline constexpr int64_t kStatsNoMin = 2147483647;  // minimum of an empty block

// Sizes of zyk__xxgemm_cb_: M, N, K and NEQBLK; of zyk__zgemm3_cb_: M, N, K.
using GemmStats = MulStats<4>;
using Zgemm3Stats = MulStats<3>;

static_assert(sizeof(GemmStats) == 8 * 13 && offsetof(GemmStats, sum) == 8 * 1 &&
              offsetof(GemmStats, range) == 8 * 5);
static_assert(sizeof(Zgemm3Stats) == 8 * 10 && offsetof(Zgemm3Stats, sum) == 8 * 1 &&
              offsetof(Zgemm3Stats, range) == 8 * 4);

}  // namespace zyk

extern "C" {
extern zyk::GemmStats zyk__xxgemm_cb_;
extern zyk::Zgemm3Stats zyk__zgemm3_cb_;
}
