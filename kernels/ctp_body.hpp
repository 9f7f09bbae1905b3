// The tile products of the tiled profile kernel, written once and compiled
// for each instruction set: every 4x4 tile T(p, q) loses the sum over the
// chunk's rows of source(p) * target(q), the 16 sums in four 4-wide vectors,
// accumulated in row order.
#pragma once

#include <cstdint>
#include <cstring>

#include "kernels/ctp_kernels.hpp"

namespace zyk::ctp {

using v4 = double __attribute__((vector_size(32)));

[[gnu::always_inline]] inline void tile_products_body(int64_t n, int64_t l, const double* w, double* t) {
  const double* tgt = w + kChunkRows * n;
  for (int64_t q0 = 0; q0 < n; q0 += 4)
    for (int64_t p0 = 0; p0 < n; p0 += 4) {
      v4 acc[4] = {};
      const double* tq = tgt + kChunkRows * q0;
      for (int64_t r = 0; r < l; ++r) {
        v4 a;
        std::memcpy(&a, w + r * n + p0, sizeof a);
        for (int q = 0; q < 4; ++q) acc[q] += a * tq[kChunkRows * q + r];
      }
      double* tile = t + tile_offset(n, p0, q0);
      for (int q = 0; q < 4; ++q) {
        v4 c;
        std::memcpy(&c, tile + 4 * q, sizeof c);
        c -= acc[q];
        std::memcpy(tile + 4 * q, &c, sizeof c);
      }
    }
}

}  // namespace zyk::ctp
