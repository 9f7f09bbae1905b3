// Register-blocked profile update kernels: the n-column kernels, the tiled
// kernel with its tile products and tile triangle, and the 4-column walker.
#include "kernels/ctp_kernels.hpp"

#include "kernels/ctp_body.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "exec/threads/threads.hpp"
#include "kernels/column_update.hpp"
#include "exec/calls/opcount.hpp"
#include "exec/text/units.hpp"
#include "zykdat.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk::ctp {

void tile_products_portable(int64_t n, int64_t l, const double* w, const double* const* tp, double* t, int64_t p0,
                            int64_t p1, int64_t q0) {
  tile_products_body<v4>(n, l, w, tp, t, p0, p1, q0);
}

void column_sums_portable(int n, const double* const* x, const double* const* y, int64_t lo, int64_t len,
                          double* s) {
  column_sums_any<v2>(n, x, y, lo, len, s);
}

void pack_sources_portable(int64_t n, int64_t l, const double* const* s, const int64_t* from, int64_t c0,
                           int64_t c1, double* w) {
  pack_sources_body(n, l, s, from, c0, c1, w);
}

void pack_sources(int64_t n, int64_t l, const double* const* s, const int64_t* from, int64_t c0, int64_t c1,
                  double* w) {
  switch (vector_code()) {
    case VectorCode::Avx512: return pack_sources_avx512(n, l, s, from, c0, c1, w);
    case VectorCode::Avx2: return pack_sources_avx2(n, l, s, from, c0, c1, w);
    case VectorCode::Portable: return pack_sources_portable(n, l, s, from, c0, c1, w);
  }
}

void column_sums(int n, const double* const* x, const double* const* y, int64_t lo, int64_t len, double* s) {
  switch (vector_code()) {
    case VectorCode::Avx512: return column_sums_avx512(n, x, y, lo, len, s);
    case VectorCode::Avx2: return column_sums_avx2(n, x, y, lo, len, s);
    case VectorCode::Portable: return column_sums_portable(n, x, y, lo, len, s);
  }
}

namespace {

void count(double ops, int64_t id) {
  if (ipar(P::LOGTIM) >= 3) zyk__prt37_(&ops, &id);
}

// The n x n block at rows kb.. of the targets Y, reduced by the dense
// products over rows kb+k1-1 .. kb+min(0,k2)-1 and finished by the in-block
// triangle over the first k2 rows (scaled by D when SCALED).
template <int N, bool Scaled>
void block(int64_t k1, int64_t k2, const double* d, const double* const* x, double* const* y) {
  double s[N][N];  // s[b][a] = S(a, b)
  const int64_t last = std::min<int64_t>(0, k2) - 1;
  if (k1 < 1 && k1 <= last + 1) {
    column_sums(N, x, y, k1 - 1, last - k1 + 2, &s[0][0]);
  } else {
    for (int b = 0; b < N; ++b)
      for (int a = 0; a < N; ++a) s[b][a] = 0.0;
  }
  double v[N][N];
  for (int b = 0; b < N; ++b)
    for (int a = 0; a < N; ++a) v[b][a] = y[b][a] - s[b][a];
  for (int p = 0; p < N && p < k2; ++p) {
    if constexpr (Scaled)
      for (int b = 0; b < N; ++b) v[b][p] *= d[p];
    for (int q = p + 1; q < N; ++q)
      for (int b = 0; b < N; ++b) v[b][q] -= x[q][p] * v[b][p];
  }
  for (int b = 0; b < N; ++b)
    for (int a = 0; a < N; ++a) y[b][a] = v[b][a];
}

// The reported counts of the n-column kernels.
template <int N, bool Scaled>
double block_ops(int64_t k1, int64_t k2) {
  const double dense = double(2 * N * N) * double(k2 - k1 + 1);
  if constexpr (N == 4) {
    if (k2 >= 4) return 32.0 * double(1 - k1) + double(4 * k2 * ((Scaled ? 9 : 7) - k2));
    return dense + (Scaled ? 64.0 : 48.0);
  } else if constexpr (N == 3) {
    return dense + (Scaled ? 27.0 : 18.0);
  } else {
    return dense + (Scaled ? 8.0 : 4.0);
  }
}

template <int N, bool Scaled>
constexpr int64_t block_id() {
  if constexpr (N == 2) return Scaled ? rid::rnctp2 : rid::rsctp2;
  else if constexpr (N == 3) return Scaled ? rid::rnctp3 : rid::rsctp3;
  else return Scaled ? rid::rnctp4 : rid::rsctp4;
}

template <int N, bool Scaled>
void block_call(int64_t k1, int64_t k2, const double* d, const double* const* x, double* const* y) {
  InternalCall call(block_id<N, Scaled>());
  block<N, Scaled>(k1, k2, d, x, y);
  count(block_ops<N, Scaled>(k1, k2), block_id<N, Scaled>());
}

// The n-column kernel on one block, its work gathered in TALLY.
template <int N, bool Scaled>
void block_into(Tally& tally, int64_t k1, int64_t k2, const double* d, const double* const* x, double* const* y) {
  block<N, Scaled>(k1, k2, d, x, y);
  tally.add(block_id<N, Scaled>(), block_ops<N, Scaled>(k1, k2));
}

// The column kernel as one task on target columns JA..JZ, source rows
// KA..KZ, its work gathered in TALLY.
template <bool Scaled>
void column_into(Tally& tally, double* base, const double* d, const int64_t* first, const int64_t* cp, int64_t ja,
                 int64_t jz, int64_t limit, const int64_t* firstk, const int64_t* cpk, int64_t ka, int64_t kz) {
  double lengths = 0.0;
  if constexpr (Scaled) lengths = column_kernel::rn_lengths(base, d, first, cp, ja, jz, limit, firstk, cpk, ka, kz);
  else lengths = column_kernel::rs_lengths(base, first, cp, ja, jz, limit, firstk, cpk, ka, kz);
  tally.add(Scaled ? rid::rncc : rid::rscc, 2.0 * lengths);
}

// The tiles of block rows P0..P1-1 (every row by default); target column
// c's rows at TP[c], or (TP null) packed in W.
void tile_products(int64_t n, int64_t l, const double* w, double* t, int64_t p0 = 0, int64_t p1 = -1,
                   int64_t q0 = 0, const double* const* tp = nullptr) {
  if (p1 < 0) p1 = n;
  const double* packed[kMaxWidth];
  if (tp == nullptr) {
    for (int64_t c = 0; c < n; ++c) packed[c] = w + kChunkRows * n + kChunkRows * c;
    tp = packed;
  }
  switch (vector_code()) {
    case VectorCode::Avx512: return tile_products_avx512(n, l, w, tp, t, p0, p1, q0);
    case VectorCode::Avx2: return tile_products_avx2(n, l, w, tp, t, p0, p1, q0);
    case VectorCode::Portable: return tile_products_portable(n, l, w, tp, t, p0, p1, q0);
  }
}

template <bool Scaled>
void tile_triangle(int64_t n, double* b, const double* d, const int64_t* cpk, const int64_t* cp, double* t,
                   double* pack);

// The first rows of the columns of a pair whose rows above the block are
// ragged: source column kb+c from row FIRSTK[c], target column jb+c from
// FIRST[c].
struct Ragged {
  const int64_t *firstk, *first;
  int64_t kb;
};

// The rows of the L that column C holds from its first row F on, of the
// L rows from row ROW.
inline int64_t held_from(int64_t f, int64_t row, int64_t l) { return std::clamp<int64_t>(f - row, 0, l); }

// The L rows from row kb-1+R of source columns C0..C1-1 and of every target
// column, packed in W's chunk layout (B shifted to row kb-1); with RG, each
// column read as 0 above its first row. With TP, the target columns that
// hold all L rows are not copied: TP[c] points at them in place (at the
// packed copy for the others).
// The target half of pack_chunk() alone.
void pack_targets(int64_t n, const double* b, const int64_t* cp, int64_t r, int64_t l, double* w, const Ragged* rg,
                  const double** tp) {
  const int64_t row = rg ? rg->kb - 1 + r : 0;
  double* tgt = w + kChunkRows * n;
  for (int64_t c = 0; c < n; ++c) {
    const int64_t from = rg ? held_from(rg->first[c], row, l) : 0;
    if (tp != nullptr && from == 0) {
      tp[c] = b + cp[c] + r;
      continue;
    }
    std::fill(tgt + kChunkRows * c, tgt + kChunkRows * c + from, 0.0);
    std::memcpy(tgt + kChunkRows * c + from, b + cp[c] + r + from, sizeof(double) * size_t(l - from));
    if (tp != nullptr) tp[c] = tgt + kChunkRows * c;
  }
}

// The source half: L rows from row R of source columns C0..C1-1 (their
// pointers CPK into B), each read as 0 above its first row FIRSTK[c] (as
// row ROW counts rows) when FIRSTK is given.
void pack_source_rows(int64_t n, const double* b, const int64_t* cpk, const int64_t* firstk, int64_t row,
                      int64_t r, int64_t l, int64_t c0, int64_t c1, double* w) {
  const double* src[kMaxWidth];
  int64_t from[kMaxWidth];
  for (int64_t c = c0; c < c1; ++c) {
    src[c] = b + cpk[c] + r;
    from[c] = firstk ? held_from(firstk[c], row, l) : 0;
  }
  pack_sources(n, l, src, from, c0, c1, w);
}

void pack_chunk(int64_t n, const double* b, const int64_t* cpk, const int64_t* cp, int64_t r, int64_t l,
                int64_t c0, int64_t c1, double* w, const Ragged* rg = nullptr, const double** tp = nullptr) {
  pack_source_rows(n, b, cpk, rg ? rg->firstk : nullptr, rg ? rg->kb - 1 + r : 0, r, l, c0, c1, w);
  pack_targets(n, b, cp, r, l, w, rg, tp);
}

// Tile (P0, Q0) back to its four target columns; X, Y the 4-column kernel's
// source and target columns at block row P0.
void tile_back(int64_t n, double* b, const int64_t* cpk, const int64_t* cp, const double* t, int64_t p0, int64_t q0,
               const double** x, double** y) {
  const double* tile = t + tile_offset(n, p0, q0);
  for (int q = 0; q < 4; ++q) {
    y[q] = b + cp[q0 + q] + 1 + p0;
    x[q] = b + cpk[p0 + q] + 1 + p0;
    for (int p = 0; p < 4; ++p) y[q][p] = tile[4 * q + p];
  }
}

// The tiled kernel. B shifted to row kb-1: source (c, row kb+i) at
// B[cpk[c] + 1 + i], target likewise with cp. RG: the rows above the block
// are ragged.
template <bool Scaled>
constexpr int64_t tiled_id() {
  return Scaled ? rid::rnctpn : rid::rsctpn;
}

// The tiled kernel's body: the 4-column kernels it runs gathered in
// CHILDREN; its own count returned.
template <bool Scaled>
double tiled(int64_t n, int64_t k1, int64_t k2, double* b, const double* d, const int64_t* cpk,
             const int64_t* cp, double* w, Tally& children, const Ragged* rg = nullptr,
             const double* packed = nullptr) {
  if (k1 >= 1) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "\nERROR CALLING SUBROUTINE XXCTPN\n   N  =%5lld\n   K1 =%5lld\n   K2 =%5lld\n"
                  " EXECUTION STOPPED.\n",
                  static_cast<long long>(n), static_cast<long long>(k1), static_cast<long long>(k2));
    unit_write(ipar(P::LUERR), line);
    set_error(err::ARRAY, {static_cast<int64_t>(reinterpret_cast<intptr_t>(w)), 3, n, k1, k2});
    zyk__eexit_();
  }
  double* t = w + kTileArea;
  for (int64_t q0 = 0; q0 < n; q0 += 4)
    for (int64_t p0 = 0; p0 < n; p0 += 4) {
      double* tile = t + tile_offset(n, p0, q0);
      for (int q = 0; q < 4; ++q)
        for (int p = 0; p < 4; ++p) tile[4 * q + p] = b[cp[q0 + q] + 1 + p0 + p];
    }
  const int64_t m = std::min<int64_t>(0, k2);
  for (int64_t r = k1; r <= m; r += kChunkRows) {
    const int64_t l = std::min(r + kChunkRows - 1, m) - r + 1;
    const double* tp[kMaxWidth];
    if (packed != nullptr) {
      pack_targets(n, b, cp, r, l, w, rg, tp);
      tile_products(n, l, packed + r * n, t, 0, n, 0, tp);
    } else {
      pack_chunk(n, b, cpk, cp, r, l, 0, n, w, rg, tp);
      tile_products(n, l, w, t, 0, n, 0, tp);
    }
  }
  if (k2 == n) {
    tile_triangle<Scaled>(n, b, d, cpk, cp, t, w);
  } else {
    // In tile order: each tile back to its columns, then (K2 >= 1) finished
    // by the 4-column kernel over the pivot rows of the block above it.
    for (int64_t cg = 0; cg < n; cg += 16)
      for (int64_t rg = 0; rg < n; rg += 16)
        for (int64_t q0 = cg; q0 < std::min(cg + 16, n); q0 += 4)
          for (int64_t p0 = rg; p0 < std::min(rg + 16, n); p0 += 4) {
            const double* x[4];
            double* y[4];
            tile_back(n, b, cpk, cp, t, p0, q0, x, y);
            if (k2 >= 1) block_into<4, Scaled>(children, 1 - p0, std::min<int64_t>(k2 - p0, 4), d ? d + p0 : d, x, y);
          }
  }
  return double(2 * (n - k1) + (Scaled ? 3 : 1)) * double(n * n);
}

// The tiled kernel as an entry: its routine-stack entry and its count, the
// 4-column kernels' work reported once at its end.
template <bool Scaled>
void tiled_call(int64_t n, int64_t k1, int64_t k2, double* b, const double* d, const int64_t* cpk, const int64_t* cp,
                double* w) {
  InternalCall call(tiled_id<Scaled>());
  Tally children;
  count(tiled<Scaled>(n, k1, k2, b, d, cpk, cp, w, children), tiled_id<Scaled>());
}

// The tile triangle: the rows of the block in groups of 16, each finished
// over the rows of the block above it, every row a pivot row. With a packing
// area PACK (the chunk area of the work area) the finished rows above a group
// are taken off by the tile products first, so that each tile keeps only the
// rows of its own group for the 4-column kernel; without one every tile
// takes all of them there.
template <bool Scaled>
void tile_triangle(int64_t n, double* b, const double* d, const int64_t* cpk, const int64_t* cp, double* t,
                   double* pack) {
  for (int64_t rg = 0; rg < n; rg += 16) {
    const int64_t re = std::min(rg + 16, n);
    int64_t from = 0;
    if (pack != nullptr && rg > 0) {
      for (int64_t r0 = 0; r0 < rg; r0 += kChunkRows) {
        const int64_t l = std::min(kChunkRows, rg - r0);
        const double* tp[kMaxWidth];
        pack_chunk(n, b, cpk, cp, 1 + r0, l, rg, re, pack, nullptr, tp);
        tile_products(n, l, pack, t, rg, re, 0, tp);
      }
      from = rg;
    }
    for (int64_t q0 = 0; q0 < n; q0 += 4)
      for (int64_t p0 = rg; p0 < re; p0 += 4) {
        const double* x[4];
        double* y[4];
        tile_back(n, b, cpk, cp, t, p0, q0, x, y);
        block<4, Scaled>(from + 1 - p0, 4, d ? d + p0 : d, x, y);
      }
  }
}

// The walker: groups of four target columns by groups of four source rows,
// the ragged rows to the column kernel, the dense ones to the 4-column kernel.
// When LIMIT is at most KF no product reads a row the call writes, and a
// dense block scales no row: then each target group first gives the column
// kernel its ragged rows in runs of source groups with one row bound (one
// call a run; each entry loses the same products in the same order), and
// then its dense blocks.
template <bool Scaled>
constexpr int64_t walker_id() {
  return Scaled ? rid::rncub4 : rid::rscub4;
}

// The walker's body: the column and 4-column kernels' work gathered in
// CHILDREN; its own count returned.
template <bool Scaled>
double walker(double* base, const double* d, const int64_t* first, const int64_t* cp, int64_t j1, int64_t j2,
              int64_t limit, const int64_t* firstk, const int64_t* cpk, int64_t kf, int64_t kl, Tally& children) {
  auto column = [&](int64_t ja, int64_t jz, int64_t lim, int64_t ka, int64_t kz) {
    column_into<Scaled>(children, base, d, first, cp, ja, jz, lim, firstk, cpk, ka, kz);
  };
  const bool runs = limit <= kf;
  for (int64_t jb = j1; jb <= j2; jb += 4) {
    if (jb + 3 > j2) {
      column(jb, j2, limit, kf, kl);
      break;
    }
    int64_t fmin = first[jb - 1], fmax = fmin;
    for (int64_t j = jb + 1; j <= jb + 3; ++j) {
      fmin = std::min(fmin, first[j - 1]);
      fmax = std::max(fmax, first[j - 1]);
    }
    if (fmin >= limit || fmin > kl) continue;
    // The pending run of column-kernel rows KA..KZ with row bound LIM.
    int64_t ka = 0, kz = -1, lim = 0;
    auto ragged = [&](int64_t a, int64_t z, int64_t bound) {
      if (!runs) return column(jb, jb + 3, bound, a, z);
      if (kz >= ka && (bound != lim || a != kz + 1)) column(jb, jb + 3, lim, ka, kz);
      if (kz < ka || bound != lim || a != kz + 1) ka = a, lim = bound;
      kz = z;
    };
    for (int pass = runs ? 0 : 1; pass < 2; ++pass) {
      const bool products = pass == 1, rows = !runs || pass == 0;
      for (int64_t kb = kf + 4 * (std::max<int64_t>(0, fmin - kf) / 4); kb <= kl; kb += 4) {
        if (kb + 3 > kl) {
          if (rows) ragged(kb, kl, limit);
          break;
        }
        int64_t gmin = firstk[kb - 1], gmax = gmin;
        for (int64_t k = kb + 1; k <= kb + 3; ++k) {
          gmin = std::min(gmin, firstk[k - 1]);
          gmax = std::max(gmax, firstk[k - 1]);
        }
        // From row s on every column of both groups holds every row.
        const int64_t c = std::max(gmin, fmin), s = std::max(gmax, fmax);
        if (s > kb) {
          if (rows) ragged(kb, kb + 3, limit);
          continue;
        }
        if (rows && c < s) ragged(kb, kb + 3, std::min(s, limit));
        const int64_t k1 = s - kb + 1, k2 = std::min<int64_t>(limit - kb, 4);
        if (products && s - kb < k2) {
          const double* x[4];
          double* y[4];
          for (int q = 0; q < 4; ++q) {
            x[q] = base + cpk[kb + q - 1] + kb;
            y[q] = base + cp[jb + q - 1] + kb;
          }
          block_into<4, Scaled>(children, k1, k2, Scaled ? d + kb - 1 : d, x, y);
        }
      }
      if (runs && pass == 0 && kz >= ka) column(jb, jb + 3, lim, ka, kz);
    }
  }
  double ops = 0.0;
  if (kl >= kf)
    for (int64_t j = j1; j <= j2; ++j)
      ops += 2.0 * double(std::max<int64_t>(0, std::min(j, limit) - std::max(first[j - 1], firstk[kl - 1])));
  return ops;
}

template <bool Scaled>
void walker_call(double* base, const double* d, const int64_t* first, const int64_t* cp, int64_t j1, int64_t j2,
                 int64_t limit, const int64_t* firstk, const int64_t* cpk, int64_t kf, int64_t kl) {
  InternalCall call(walker_id<Scaled>());
  Tally children;
  count(walker<Scaled>(base, d, first, cp, j1, j2, limit, firstk, cpk, kf, kl, children), walker_id<Scaled>());
}

}  // namespace

void Tally::add(int64_t id, double ops) {
  for (int i = 0; i < used_; ++i)
    if (slots_[size_t(i)].id == id) {
      slots_[size_t(i)].ops += ops;
      return;
    }
  if (used_ == int(slots_.size())) report();
  slots_[size_t(used_++)] = {id, ops};
}

void Tally::report() {
  if (used_ == 0) return;
  const int64_t node = zyk__mynode_();
  for (int i = 0; i < used_; ++i) {
    const auto [id, ops] = slots_[size_t(i)];
    count_routine_call(id, node);
    // The column kernel reports its count always, the others when LOGTIM
    // asks for it.
    if (id == rid::rscc || id == rid::rncc) zyk__prt37_(&ops, &id);
    else count(ops, id);
  }
  used_ = 0;
}

void tiled(int64_t n, int64_t k1, int64_t k2, double* base, const double* d, const int64_t* cpk, const int64_t* cp,
           double* w, Tally& tally, const double* packed) {
  if (d) tally.add(tiled_id<true>(), tiled<true>(n, k1, k2, base, d, cpk, cp, w, tally, nullptr, packed));
  else tally.add(tiled_id<false>(), tiled<false>(n, k1, k2, base, nullptr, cpk, cp, w, tally, nullptr, packed));
}

void walker(double* base, const double* d, const int64_t* first, const int64_t* cp, int64_t j1, int64_t j2,
            int64_t limit, const int64_t* firstk, const int64_t* cpk, int64_t kf, int64_t kl, Tally& tally) {
  const int64_t id = d ? walker_id<true>() : walker_id<false>();
  tally.add(id, d ? walker<true>(base, d, first, cp, j1, j2, limit, firstk, cpk, kf, kl, tally)
                  : walker<false>(base, nullptr, first, cp, j1, j2, limit, firstk, cpk, kf, kl, tally));
}

void block(int n, int64_t k1, int64_t k2, const double* d, const double* const* x, double* const* y, Tally& tally) {
  if (d) {
    if (n == 2) block_into<2, true>(tally, k1, k2, d, x, y);
    else if (n == 3) block_into<3, true>(tally, k1, k2, d, x, y);
    else block_into<4, true>(tally, k1, k2, d, x, y);
  } else {
    if (n == 2) block_into<2, false>(tally, k1, k2, d, x, y);
    else if (n == 3) block_into<3, false>(tally, k1, k2, d, x, y);
    else block_into<4, false>(tally, k1, k2, d, x, y);
  }
}

void block_products(int64_t n, const double* base, const int64_t* cpa, const int64_t* cpb, const int64_t* first,
                    const double* scale, int64_t lo, int64_t hi, bool upper, double* w) {
  double* t = w + kTileArea;
  std::fill(t, t + n * n, 0.0);
  add_block_products(n, base, cpa, cpb, first, scale, lo, hi, upper, w, t);
}

void add_block_products(int64_t n, const double* base, const int64_t* cpa, const int64_t* cpb,
                        const int64_t* first, const double* scale, int64_t lo, int64_t hi, bool upper, double* w,
                        double* t) {
  double* tgt = w + kChunkRows * n;
  for (int64_t r = lo; r < hi; r += kChunkRows) {
    const int64_t l = std::min(kChunkRows, hi - r);
    for (int64_t c = 0; c < n; ++c) {
      const int64_t from = std::clamp<int64_t>(first[c] - r, 0, l);
      for (int64_t i = 0; i < from; ++i) {
        w[i * n + c] = 0.0;
        tgt[kChunkRows * c + i] = 0.0;
      }
      const double* a = base + cpa[c] + r;
      const double* b = base + cpb[c] + r;
      for (int64_t i = from; i < l; ++i) {
        w[i * n + c] = scale ? a[i] * scale[r + i - 1] : a[i];
        tgt[kChunkRows * c + i] = b[i];
      }
    }
    if (upper) {
      // Symmetric blocks use the entries above the diagonal alone: each
      // group of 16 block rows by the target columns from its first on.
      for (int64_t p0 = 0; p0 < n; p0 += 16) tile_products(n, l, w, t, p0, std::min(p0 + 16, n), p0);
    } else {
      tile_products(n, l, w, t);
    }
  }
}

void ragged_tiled(int64_t n, int64_t k1, int64_t k2, int64_t kb, double* base, const double* d, const int64_t* cpk,
                  const int64_t* cp, const int64_t* firstk, const int64_t* first, double* w, Tally& tally,
                  const double* packed) {
  const Ragged rg{firstk, first, kb};
  if (d) tally.add(tiled_id<true>(), tiled<true>(n, k1, k2, base, d, cpk, cp, w, tally, &rg, packed));
  else tally.add(tiled_id<false>(), tiled<false>(n, k1, k2, base, nullptr, cpk, cp, w, tally, &rg, packed));
}

void pack_rows(int64_t n, const double* base, const int64_t* cp, const int64_t* first, int64_t top, int64_t end,
               double* dest) {
  for (int64_t row = top; row < end; row += kChunkRows)
    pack_source_rows(n, base, cp, first, row, row, std::min(kChunkRows, end - row), 0, n, dest + (row - top) * n);
}

}  // namespace zyk::ctp

using namespace zyk::ctp;

extern "C" {

void zyk__rsctp2_(const int64_t* k1, const int64_t* k2, const double* x1, const double* x2, double* y1,
                  double* y2) {
  const double* x[] = {x1, x2};
  double* y[] = {y1, y2};
  block_call<2, false>(*k1, *k2, nullptr, x, y);
}
void zyk__rnctp2_(const int64_t* k1, const int64_t* k2, const double* d, const double* x1,
                  const double* x2, double* y1, double* y2) {
  const double* x[] = {x1, x2};
  double* y[] = {y1, y2};
  block_call<2, true>(*k1, *k2, d, x, y);
}
void zyk__rsctp3_(const int64_t* k1, const int64_t* k2, const double* x1, const double* x2,
                  const double* x3, double* y1, double* y2, double* y3) {
  const double* x[] = {x1, x2, x3};
  double* y[] = {y1, y2, y3};
  block_call<3, false>(*k1, *k2, nullptr, x, y);
}
void zyk__rnctp3_(const int64_t* k1, const int64_t* k2, const double* d, const double* x1,
                  const double* x2, const double* x3, double* y1, double* y2, double* y3) {
  const double* x[] = {x1, x2, x3};
  double* y[] = {y1, y2, y3};
  block_call<3, true>(*k1, *k2, d, x, y);
}
void zyk__rsctp4_(const int64_t* k1, const int64_t* k2, const double* x1, const double* x2,
                  const double* x3, const double* x4, double* y1, double* y2, double* y3, double* y4) {
  const double* x[] = {x1, x2, x3, x4};
  double* y[] = {y1, y2, y3, y4};
  block_call<4, false>(*k1, *k2, nullptr, x, y);
}
void zyk__rnctp4_(const int64_t* k1, const int64_t* k2, const double* d, const double* x1,
                  const double* x2, const double* x3, const double* x4, double* y1, double* y2,
                  double* y3, double* y4) {
  const double* x[] = {x1, x2, x3, x4};
  double* y[] = {y1, y2, y3, y4};
  block_call<4, true>(*k1, *k2, d, x, y);
}

void zyk__rsctpn_(const int64_t* n, const int64_t* k1, const int64_t* k2, double* base, const int64_t* cpk,
                  const int64_t* cp, double* w) {
  tiled_call<false>(*n, *k1, *k2, base, nullptr, cpk, cp, w);
}
void zyk__rnctpn_(const int64_t* n, const int64_t* k1, const int64_t* k2, double* base, const double* d,
                  const int64_t* cpk, const int64_t* cp, double* w) {
  tiled_call<true>(*n, *k1, *k2, base, d, cpk, cp, w);
}
void zyk__rnctpk_(const int64_t* n, const int64_t* l, const double* w, double* t) { tile_products(*n, *l, w, t); }
void zyk__rsctpu_(const int64_t* n, double* base, const int64_t* cpk, const int64_t* cp, double* t) {
  tile_triangle<false>(*n, base, nullptr, cpk, cp, t, nullptr);
}
void zyk__rnctpu_(const int64_t* n, double* base, const double* d, const int64_t* cpk, const int64_t* cp,
                  double* t) {
  tile_triangle<true>(*n, base, d, cpk, cp, t, nullptr);
}

void zyk__rscub4_(double* base, const int64_t* first, const int64_t* cp, const int64_t* j1,
                  const int64_t* j2, const int64_t* limit, const int64_t* firstk, const int64_t* cpk,
                  const int64_t* kf, const int64_t* kl) {
  walker_call<false>(base, nullptr, first, cp, *j1, *j2, *limit, firstk, cpk, *kf, *kl);
}
void zyk__rncub4_(double* base, const double* d, const int64_t* first, const int64_t* cp,
                  const int64_t* j1, const int64_t* j2, const int64_t* limit, const int64_t* firstk,
                  const int64_t* cpk, const int64_t* kf, const int64_t* kl) {
  walker_call<true>(base, d, first, cp, *j1, *j2, *limit, firstk, cpk, *kf, *kl);
}

}  // extern "C"
