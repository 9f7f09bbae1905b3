// The parallel multiply: C := ALPHA*op(A)*op(B) + BETA*C, the one general
// multiply of the library. Each call forms the product by one call (the BLAS,
// the registered user multiply, the Winograd-Strassen or three-product
// multiply, or one GPU task), or splits C between the GPU threads, the CPU
// worker tasks (tiles or column strips) and a leftover block done by the
// caller. Operation codes are those of gemm_common.hpp; TRC 'F', 'U', 'L'
// (C in the ordinary layout) or 'f', 'l' (C in the block-update layout).
//
// The tasks receive the update code of (ALPHA, BETA). Scalars outside its
// four pairs (1, 0), (1, 1), (-1, 1), (-1, 0) are formed by one call with the
// caller's scalars; with a block-update operand or result that is error 63.
// A complex A with code 3 or 19 is left as it was: the one-call paths read it
// conjugated through the BLAS letter, the split conjugates its M x K entries
// in place for the tasks and back after them (and takes the one call when A
// shares memory with B or C).
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/gemm_common.hpp"

extern "C" {
void zyk__rsgemm_(const int64_t* itransa, const int64_t* itransb, const int64_t* m,
                  const int64_t* n, const int64_t* k, const double* alpha, const double* a,
                  const int64_t* lda, const double* b, const int64_t* ldb, const double* beta,
                  double* c, const int64_t* ldc, const char* trc, size_t ltrc = 1);
void zyk__csgemm_(const int64_t* itransa, const int64_t* itransb, const int64_t* m,
                  const int64_t* n, const int64_t* k, const zyk::cplx* alpha, const zyk::cplx* a,
                  const int64_t* lda, const zyk::cplx* b, const int64_t* ldb, const zyk::cplx* beta,
                  zyk::cplx* c, const int64_t* ldc, const char* trc, size_t ltrc = 1);

// The hooks of a registered user multiply (routine ids 142, 143): with a
// built-in test matrix in use (self-test source word non-zero) the BLAS,
// otherwise the registered routine with the same 13 arguments.
void zyk__rsumm1_(const char* transa, const char* transb, const int64_t* m, const int64_t* n,
                  const int64_t* k, const double* alpha, const double* a, const int64_t* lda,
                  const double* b, const int64_t* ldb, const double* beta, double* c,
                  const int64_t* ldc, size_t ltransa = 1, size_t ltransb = 1);
void zyk__csumm1_(const char* transa, const char* transb, const int64_t* m, const int64_t* n,
                  const int64_t* k, const zyk::cplx* alpha, const zyk::cplx* a, const int64_t* lda,
                  const zyk::cplx* b, const int64_t* ldb, const zyk::cplx* beta, zyk::cplx* c,
                  const int64_t* ldc, size_t ltransa = 1, size_t ltransb = 1);
}

namespace zyk {

// The parameters a multiply works with that a caller inside the library may
// choose for one call instead of setting the parameter words: MMGLUE,
// IALGOR, NEQBLK (the tile side to start from), ICHUNK and IJSTEP.
struct MultiplySettings {
  int64_t mmglue, ialgor, neqblk, ichunk, ijstep;
};
// The settings as the parameter words hold them.
MultiplySettings multiply_settings();

template <class T>
void parallel_gemm(int64_t itransa, int64_t itransb, int64_t m, int64_t n, int64_t k, T alpha,
                   const T* a, int64_t lda, const T* b, int64_t ldb, T beta, T* c, int64_t ldc,
                   char trc, const MultiplySettings& given);
template <class T>
void parallel_gemm(int64_t itransa, int64_t itransb, int64_t m, int64_t n, int64_t k, T alpha,
                   const T* a, int64_t lda, const T* b, int64_t ldb, T beta, T* c, int64_t ldc,
                   char trc) {
  parallel_gemm<T>(itransa, itransb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc, trc,
                   multiply_settings());
}

// The tile side of the CPU rectangle (MC x NC) for P tasks: from NEQBLK
// (below 1: the smallest side that gives at most P tiles), coarsened by whole
// factors f = min(trunc(sqrt(tiles per task)), NEQBHI div side, NPNODE, P)
// while f >= 2, unless the side is IJSTEP, IALGOR is set or MMGLUE is 0.
struct TileSide {
  int64_t side, rows, cols;  // tile side and the tiles down and across
  int64_t per_task, rest;    // tiles div P and tiles mod P
};
TileSide coarsen_tiles(int64_t mc, int64_t nc, int64_t p, int64_t neqblk, int64_t ijstep,
                       int64_t ialgor, int64_t mmglue, int64_t neqbhi, int64_t npnode);

// A deal of the CPU rectangle (MC x NC) in P·X tiles of ROWS x COLS, X for
// every task: of the grids of P·X tiles that cover the rectangle exactly,
// the one whose tiles are nearest to square. For the square tiles of
// coarsen_tiles that would leave some tasks a tile more than the others.
// ROWS 0 when no such grid exists.
struct TileGrid {
  int64_t rows = 0, cols = 0;
};
TileGrid even_tiles(int64_t mc, int64_t nc, int64_t p, int64_t x);

// The merge of the Winograd-Strassen tasks: the largest power of two t with
// t*t dividing X and t dividing the tiles down and across.
int64_t merge_factor(int64_t x, int64_t rows, int64_t cols);

// The GPU share of a measured split: rows 1..MG and columns 1..NG of C; the
// CPU rectangle from row IC1 and column JC1 to the end; the leftover block of
// LR x LC from row LI and column LJ (1-based). F is the CPU fraction.
struct GpuSplit {
  int64_t mg, ng, ic1, jc1, lr, lc, li, lj;
};
GpuSplit measured_split(int64_t m, int64_t n, int64_t itransb, char trc, double f, int64_t mnkrnd,
                        int64_t g);

// The GPU piece grid of MG x NG over G GPUs: piece rows and columns.
struct GpuPieces {
  int64_t rows, cols;
};
GpuPieces gpu_pieces(int64_t mg, int64_t ng, int64_t g, int64_t ichunk, int64_t mnkrnd);

}  // namespace zyk
