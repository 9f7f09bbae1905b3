// The block and slab solve kernels and the solve entry points.
//
// Forward reduction of one batch by a factored block file, zyk__rsbfr_ (rs,
// rn) and zyk__csbfr_ (ch, cs, cn): the [L] unit with a unit diagonal, or for
// a nonsymmetric file under LUTRAN the [U] unit (the first pass of the
// transposed solve). Slab forward reduction zyk__rnsfr_, zyk__cnsfr_: the
// [L] unit by slabs, each slab's row interchanges applied first.
// Back substitution zyk__rsbbs_ (rs, rn), zyk__chbbs_ (ch), zyk__csbbs_ (cs,
// cn): the [L] unit (symmetric types, or nonsymmetric under LUTRAN, where a
// slab file's interchanges are then undone) or the [U] unit.
//
// LUA the factored file; FIRSTROW, LASTEQ, FIRSTBLK, RECOFF and IPIV the
// lists of its segment table; BLKPTR NEQBIO words of work (the block print);
// NBLKF the block columns holding eliminated equations; X(LDX, NV) the batch
// (LDX in entries); IBATCH the batch number for the dashboard. The
// parameters NEQBIO, NEQBLK, IJSTEP, MFMAT, NEQSUB, INVDIA, LUTRAN and
// LOWRHS are those of the file and the solve. Each returns 0, or 1 when a
// record request or a print failed (NERROR set). The back substitution also
// returns 1 for a pivot of U of 0 that no factorization stores (error 33
// set) and for a solution entry that is not a finite number, which it
// records (solve/factor_values.hpp) for the solve entry to raise.
#pragma once

#include <complex>
#include <cstdint>

extern "C" {
int64_t zyk__rsbfr_(const int64_t* lua, const int64_t* firstrow, const int64_t* lasteq,
                    const int64_t* firstblk, const int64_t* recoff, int64_t* blkptr,
                    const int64_t* nblkf, double* x, const int64_t* ldx, const int64_t* nv,
                    const int64_t* ibatch);
int64_t zyk__csbfr_(const int64_t* lua, const int64_t* firstrow, const int64_t* lasteq,
                    const int64_t* firstblk, const int64_t* recoff, int64_t* blkptr,
                    const int64_t* nblkf, std::complex<double>* x, const int64_t* ldx,
                    const int64_t* nv, const int64_t* ibatch);

int64_t zyk__rnsfr_(const int64_t* lua, const int64_t* firstrow, const int64_t* lasteq,
                    const int64_t* firstblk, const int64_t* recoff, const int64_t* ipiv,
                    int64_t* blkptr, const int64_t* nblkf, double* x, const int64_t* ldx,
                    const int64_t* nv, const int64_t* ibatch);
int64_t zyk__cnsfr_(const int64_t* lua, const int64_t* firstrow, const int64_t* lasteq,
                    const int64_t* firstblk, const int64_t* recoff, const int64_t* ipiv,
                    int64_t* blkptr, const int64_t* nblkf, std::complex<double>* x,
                    const int64_t* ldx, const int64_t* nv, const int64_t* ibatch);

int64_t zyk__rsbbs_(const int64_t* lua, const int64_t* firstrow, const int64_t* lasteq,
                    const int64_t* firstblk, const int64_t* recoff, const int64_t* ipiv,
                    int64_t* blkptr, const int64_t* nblkf, double* x, const int64_t* ldx,
                    const int64_t* nv, const int64_t* ibatch);
int64_t zyk__chbbs_(const int64_t* lua, const int64_t* firstrow, const int64_t* lasteq,
                    const int64_t* firstblk, const int64_t* recoff, const int64_t* ipiv,
                    int64_t* blkptr, const int64_t* nblkf, std::complex<double>* x,
                    const int64_t* ldx, const int64_t* nv, const int64_t* ibatch);
int64_t zyk__csbbs_(const int64_t* lua, const int64_t* firstrow, const int64_t* lasteq,
                    const int64_t* firstblk, const int64_t* recoff, const int64_t* ipiv,
                    int64_t* blkptr, const int64_t* nblkf, std::complex<double>* x,
                    const int64_t* ldx, const int64_t* nv, const int64_t* ibatch);
}
