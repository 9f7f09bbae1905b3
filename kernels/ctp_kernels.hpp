// Register-blocked profile update kernels of the real library-blocked
// factorization: a block of target columns jb.. reduced by the source
// columns kb.. in the rows kb.. of the block, every column addressed with
// stride 1.
//
// n-column kernels (n = 2, 3, 4): Xa, Yb point at row kb of source column
// kb+a-1 and target column jb+b-1. The dense products run over the rows
// kb+K1-1 .. kb+min(0,K2)-1 (none when K1 >= 1); then the in-block triangle
// over the first K2 rows (the pivot rows), rn rows scaled by D (1/d of row
// kb at D[0]). Callers pass K1 <= 1 and K1 <= K2.
//
// Tiled kernel (N a multiple of 4 from 8 to 128): BASE shifted to row kb-1,
// element CPK[c] + r the entry of row kb-1+r of source column kb+c (CP:
// target column jb+c), W the task's work area of at least 8192 + N*N words.
// K1 must be at most 0: with K1 >= 1 it reports error 12 and ends the run.
//
// Walker (xxCUB4): target columns J1..J2 by source columns kf..kl in groups
// of four, rows below LIMIT, remainders to the column kernel.
#pragma once

#include <array>
#include <cstdint>

#include "kernels/cpu_features.hpp"

extern "C" {
void zyk__rsctp2_(const int64_t* k1, const int64_t* k2, const double* x1, const double* x2, double* y1,
                  double* y2);
void zyk__rnctp2_(const int64_t* k1, const int64_t* k2, const double* d, const double* x1,
                  const double* x2, double* y1, double* y2);
void zyk__rsctp3_(const int64_t* k1, const int64_t* k2, const double* x1, const double* x2,
                  const double* x3, double* y1, double* y2, double* y3);
void zyk__rnctp3_(const int64_t* k1, const int64_t* k2, const double* d, const double* x1,
                  const double* x2, const double* x3, double* y1, double* y2, double* y3);
void zyk__rsctp4_(const int64_t* k1, const int64_t* k2, const double* x1, const double* x2,
                  const double* x3, const double* x4, double* y1, double* y2, double* y3, double* y4);
void zyk__rnctp4_(const int64_t* k1, const int64_t* k2, const double* d, const double* x1,
                  const double* x2, const double* x3, const double* x4, double* y1, double* y2,
                  double* y3, double* y4);
void zyk__rsctpn_(const int64_t* n, const int64_t* k1, const int64_t* k2, double* base, const int64_t* cpk,
                  const int64_t* cp, double* w);
void zyk__rnctpn_(const int64_t* n, const int64_t* k1, const int64_t* k2, double* base, const double* d,
                  const int64_t* cpk, const int64_t* cp, double* w);
// Tile products of one chunk of L rows packed in W (the layout below).
void zyk__rnctpk_(const int64_t* n, const int64_t* l, const double* w, double* t);
// The in-block triangle of every tile, every row a pivot row.
void zyk__rsctpu_(const int64_t* n, double* base, const int64_t* cpk, const int64_t* cp, double* t);
void zyk__rnctpu_(const int64_t* n, double* base, const double* d, const int64_t* cpk, const int64_t* cp,
                  double* t);
void zyk__rscub4_(double* base, const int64_t* first, const int64_t* cp, const int64_t* j1,
                  const int64_t* j2, const int64_t* limit, const int64_t* firstk, const int64_t* cpk,
                  const int64_t* kf, const int64_t* kl);
void zyk__rncub4_(double* base, const double* d, const int64_t* first, const int64_t* cp,
                  const int64_t* j1, const int64_t* j2, const int64_t* limit, const int64_t* firstk,
                  const int64_t* cpk, const int64_t* kf, const int64_t* kl);
}

namespace zyk::ctp {

// The tile area starts after the packed chunk area of the widest block.
inline constexpr int64_t kMaxWidth = 128;
inline constexpr int64_t kChunkRows = 32;
inline constexpr int64_t kTileArea = 64 * kMaxWidth;  // 8192
// Words of the work area that the tiled kernel of width N uses.
constexpr int64_t work_words(int64_t n) { return kTileArea + n * n; }
// Widths the tiled kernel takes.
constexpr bool tiled_width(int64_t n) { return n >= 8 && n <= kMaxWidth && n % 4 == 0; }

// Packed chunk of L <= 32 rows: source row t of block column c at
// W[t*N + c] (four block rows load as one vector), target column c's row t
// at W[32*N + 32*c + t].
// Offset in the tile area of the 4x4 tile at block row P0, target column Q0
// (multiples of 4): tiles by groups of 16 columns, then groups of 16 rows,
// then 4 columns, then 4 rows; each tile column-major.
constexpr int64_t tile_offset(int64_t n, int64_t p0, int64_t q0) {
  const int64_t cg = q0 / 16, rg = p0 / 16;
  const int64_t wc = n - 16 * cg < 16 ? n - 16 * cg : 16;
  const int64_t hr = n - 16 * rg < 16 ? n - 16 * rg : 16;
  return 16 * cg * n + 16 * rg * wc + (q0 % 16) * hr + (p0 % 16) * 4;
}

// A block's own products over the rows LO..HI-1 above it, in W's tile area
// (W at least work_words(N) words): tile entry (p, q) = minus the sum over
// those rows k of A(k, p) * B(k, q), with A(k, p) = BASE[CPA[p] + k] times
// SCALE[k-1] (when SCALE is given) and B(k, q) = BASE[CPB[q] + k], each
// column read as 0 above its first row FIRST[c]. CPA, CPB and FIRST start
// at the block's first column; N as for the tiled kernel. With UPPER only
// the entries p < q are formed (the others hold what the tiles' 4x4 grid
// brings along).
void block_products(int64_t n, const double* base, const int64_t* cpa, const int64_t* cpb, const int64_t* first,
                    const double* scale, int64_t lo, int64_t hi, bool upper, double* w);
// The same products added to the tiles at T (N*N words in the tile order),
// W the packing area (at least kTileArea words): a block's products built
// over its rows piece by piece as they are finished.
void add_block_products(int64_t n, const double* base, const int64_t* cpa, const int64_t* cpb,
                        const int64_t* first, const double* scale, int64_t lo, int64_t hi, bool upper, double* w,
                        double* t);
// The work of the kernels above when a caller runs them many times over (a
// task of a blocked factor or update): each call adds its operation count
// to the tally of its routine id, and report() (also at the end of the
// tally's life) counts each id reached as called once and reports its
// operations through zyk__prt37_ (the column kernel's always, the others'
// when LOGTIM asks, as their own calls do). No call makes a routine-stack
// entry or a count report of its own: on the parent each of those reads the
// process's CPU time twice, which costs more than a small block's
// arithmetic.
class Tally {
 public:
  Tally() = default;
  Tally(const Tally&) = delete;
  Tally& operator=(const Tally&) = delete;
  ~Tally() { report(); }
  void add(int64_t id, double ops);
  void report();

 private:
  struct Slot {
    int64_t id;
    double ops;
  };
  std::array<Slot, 16> slots_{};
  int used_ = 0;
};

// The kernels' bodies with their work in TALLY (D given: rn, else rs): the
// tiled kernel (zyk__rsctpn_ / zyk__rnctpn_), the walker (zyk__rscub4_ /
// zyk__rncub4_) and the n-column kernel of width N (2, 3, 4) on X, Y.
// PACKED (optional): the source rows already packed as pack_rows() leaves
// them, row kb-1+r of the chunk at PACKED + r*N for the rows the products
// read; only the target rows are packed then.
void tiled(int64_t n, int64_t k1, int64_t k2, double* base, const double* d, const int64_t* cpk, const int64_t* cp,
           double* w, Tally& tally, const double* packed = nullptr);
void walker(double* base, const double* d, const int64_t* first, const int64_t* cp, int64_t j1, int64_t j2,
            int64_t limit, const int64_t* firstk, const int64_t* cpk, int64_t kf, int64_t kl, Tally& tally);
void block(int n, int64_t k1, int64_t k2, const double* d, const double* const* x, double* const* y, Tally& tally);

// The tiled kernel on a pair whose rows above the block are ragged: the
// dense products run from row kb+K1-1 as for tiled(), each column read as 0
// above its first row: FIRSTK[c] for source column kb+c, FIRST[c] for
// target column jb+c (the arrays from the block's first column). Every
// column of both holds the rows of the block itself.
void ragged_tiled(int64_t n, int64_t k1, int64_t k2, int64_t kb, double* base, const double* d, const int64_t* cpk,
                  const int64_t* cp, const int64_t* firstk, const int64_t* first, double* w, Tally& tally,
                  const double* packed = nullptr);

// Rows TOP..END-1 of the N columns whose row x is BASE[CP[c] + x], each read
// as 0 above its first row FIRST[c], in the tiled kernel's source layout:
// row x of column c at DEST[(x - TOP)*N + c]. The rows are the values the
// tiled kernel packs for each target anew; a chunk packed once this way
// serves every target block it reduces.
void pack_rows(int64_t n, const double* base, const int64_t* cp, const int64_t* first, int64_t top, int64_t end,
               double* dest);

// Entry (p, q) of the tile area T of width N.
inline double tile_entry(int64_t n, const double* t, int64_t p, int64_t q) {
  return t[tile_offset(n, p & ~int64_t(3), q & ~int64_t(3)) + 4 * (q & 3) + (p & 3)];
}

// The vector bodies of the tile products, one per instruction set: the
// tiles of block rows P0..P1-1 by the target columns from Q0 on (all three
// multiples of 4); the source rows packed in W, target column c's rows at
// TP[c].
void tile_products_portable(int64_t n, int64_t l, const double* w, const double* const* tp, double* t, int64_t p0,
                            int64_t p1, int64_t q0);
void tile_products_avx2(int64_t n, int64_t l, const double* w, const double* const* tp, double* t, int64_t p0,
                        int64_t p1, int64_t q0);
void tile_products_avx512(int64_t n, int64_t l, const double* w, const double* const* tp, double* t, int64_t p0,
                          int64_t p1, int64_t q0);

// The source rows of a chunk packed for the tile products (the chunk
// layout above): W[i*N + c] = S[c][i] for columns C0..C1-1 (multiples of 4)
// and rows i < L, 0 for i < FROM[c]; one body per instruction set,
// pack_sources the one the run-time choice picks.
void pack_sources_portable(int64_t n, int64_t l, const double* const* s, const int64_t* from, int64_t c0,
                           int64_t c1, double* w);
void pack_sources_avx2(int64_t n, int64_t l, const double* const* s, const int64_t* from, int64_t c0, int64_t c1,
                       double* w);
void pack_sources_avx512(int64_t n, int64_t l, const double* const* s, const int64_t* from, int64_t c0, int64_t c1,
                         double* w);
void pack_sources(int64_t n, int64_t l, const double* const* s, const int64_t* from, int64_t c0, int64_t c1,
                  double* w);

// The dense sums of the n-column kernels (n = 2, 3, 4): S(a, b) at
// S[b*n + a] (every entry written), the sum over rows LO..LO+LEN-1 of
// X[a][t] * Y[b][t]; one body per instruction set, column_sums the one the
// run-time choice picks.
void column_sums_portable(int n, const double* const* x, const double* const* y, int64_t lo, int64_t len,
                          double* s);
void column_sums_avx2(int n, const double* const* x, const double* const* y, int64_t lo, int64_t len, double* s);
void column_sums_avx512(int n, const double* const* x, const double* const* y, int64_t lo, int64_t len,
                        double* s);
void column_sums(int n, const double* const* x, const double* const* y, int64_t lo, int64_t len, double* s);

}  // namespace zyk::ctp
