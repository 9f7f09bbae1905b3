// LU factorization with partial pivoting of the slabs of a nonsymmetric
// matrix (rn, cn), in memory: the slab factor, its three task kernels and the
// interchanges that earlier slabs apply to a later one. Storage as in
// block/slab_layout.hpp; rows, columns and equations are 1-based, integers
// 64-bit and passed by reference.
//
// Slab factor xxNSBF: columns NFIRST..NLASTC, rows NFIRST..NLASTR, already
// updated by every earlier slab. Panel by panel (NEQBD columns, or NEQBLK):
// the panel is brought up to date by the slab's earlier columns (xxNSBCS over
// the panel tasks, or the general multiply when GPUs are configured), factored
// with partial pivoting (xxNSBFS, the tasks meeting per column through
// ZYKPOLL.colfin and the pivot words ZYKPOLL.pivrow) and its rows of U are
// formed right of it (xxNSTRS over every CPU task). Afterwards D(i) = 1/pivot,
// IPIV(i) = the row brought into row i, U(i, i) = the pivot (1/pivot with
// INVDIA), the L part left of the diagonal the multipliers of unit-lower L.
// Columns from NEQSUB on are updated but not eliminated. Returns 0, or 1 when
// an error occurred and the caller's IERROR is set (NERROR tells which; IERROR
// and NEQBD are back as they were); otherwise an error ends the run. A column
// without any usable pivot ends the run whatever IERROR holds (error 33).
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

extern "C" {
int64_t zyk__rnsbf_(const int64_t* nfirst, const int64_t* nlastc, const int64_t* nlastr, double* d,
                    double* al, double* au, const void* unused, const int64_t* lptr, const int64_t* uptr,
                    int64_t* ipiv);
int64_t zyk__cnsbf_(const int64_t* nfirst, const int64_t* nlastc, const int64_t* nlastr,
                    std::complex<double>* d, std::complex<double>* al, std::complex<double>* au,
                    const void* unused, const int64_t* lptr, const int64_t* uptr, int64_t* ipiv);

// One task's share of the pivoting factor of panel KCOL1..KCOL2 (node n of
// NTASK owns the row blocks of NEQBLK rows that start at NFIRST + NEQBLK*n +
// m*NEQBLK*NTASK). Returns 1 to the task whose pivot step failed (the step is
// then aborted, so every other task returns 1 too), else 0.
int64_t zyk__rnsbfs_(const int64_t* nfirst, const int64_t* nlastc, const int64_t* kcol1,
                     const int64_t* kcol2, const int64_t* nlastr, const int64_t* ntask, double* d,
                     double* al, double* au, const int64_t* lptr, const int64_t* uptr, int64_t* ipiv);
int64_t zyk__cnsbfs_(const int64_t* nfirst, const int64_t* nlastc, const int64_t* kcol1,
                     const int64_t* kcol2, const int64_t* nlastr, const int64_t* ntask,
                     std::complex<double>* d, std::complex<double>* al, std::complex<double>* au,
                     const int64_t* lptr, const int64_t* uptr, int64_t* ipiv);

// L(KCOL1..NLASTR, KCOL1..KCOL2) -= L(.., NFIRST..) * U(NFIRST.., KCOL1..KCOL2)
// over the columns before min(KCOL1, NEQSUB); task node n of NTASK takes the
// sub-blocks of NEQBLK rows n, n + NTASK, ... of every block of NEQBIO rows.
void zyk__rnsbcs_(const int64_t* nfirst, const int64_t* kcol1, const int64_t* kcol2, const int64_t* nlastr,
                  const int64_t* ntask, double* al, double* au, const int64_t* lptr, const int64_t* uptr);
void zyk__cnsbcs_(const int64_t* nfirst, const int64_t* kcol1, const int64_t* kcol2, const int64_t* nlastr,
                  const int64_t* ntask, std::complex<double>* al, std::complex<double>* au,
                  const int64_t* lptr, const int64_t* uptr);

// Rows KCOL1..KCOL2 of U for the columns right of the panel in this task's
// chunks: c0 = MYCOL1 + k*NSTEP, columns max(c0, KCOL2 + 1)..min(c0 + MYCOL2 -
// MYCOL1, NLASTC): copied from L, reduced by the earlier columns and solved
// with the panel's unit lower triangle.
void zyk__rnstrs_(const int64_t* nfirst, const int64_t* nlastc, const int64_t* kcol1, const int64_t* kcol2,
                  const int64_t* mycol1, const int64_t* mycol2, const int64_t* nstep, double* al,
                  double* au, const int64_t* lptr, const int64_t* uptr);
void zyk__cnstrs_(const int64_t* nfirst, const int64_t* nlastc, const int64_t* kcol1, const int64_t* kcol2,
                  const int64_t* mycol1, const int64_t* mycol2, const int64_t* nstep,
                  std::complex<double>* al, std::complex<double>* au, const int64_t* lptr,
                  const int64_t* uptr);

// The interchanges IROW1..IROW2 of IPIV, in increasing order, applied to
// IPERM and to columns NCOL1..NCOL2 of the slab whose pointer array is P: a
// row r >= NCOL1 at A[P(r) + IJSTEP*c], a row r < NCOL1 (earlier slabs, by
// columns in blocks of NEQBIO rows) at A[P(b(r) + c - NCOL1) + IJSTEP*r],
// b(r) the first row of r's block.
void zyk__rnspia_(double* a, const int64_t* p, const int64_t* ipiv, int64_t* iperm, const int64_t* ncol1,
                  const int64_t* ncol2, const int64_t* irow1, const int64_t* irow2);
void zyk__cnspia_(std::complex<double>* a, const int64_t* p, const int64_t* ipiv, int64_t* iperm,
                  const int64_t* ncol1, const int64_t* ncol2, const int64_t* irow1, const int64_t* irow2);
}

namespace zyk::slab {
// The pivoting factor of panel KCOL1..KCOL2 as xxNSBFS leaves it (the pivot
// rule of NTASK tasks, the same IPIV, D, U and stored values to rounding)
// by the calling thread alone, through a copy of the panel in PANEL and
// products of the BLAS. Every panel row must lie before NEQSUB and the
// panel must have at least as many rows as columns. Returns 0, or 1 when
// the pivot test stopped it (NERROR set).
template <class T>
int64_t factor_panel_alone(int64_t nfirst, int64_t nlastc, int64_t kcol1, int64_t kcol2, int64_t nlastr,
                           int64_t ntask, T* d, T* al, T* au, const int64_t* lptr, const int64_t* uptr,
                           int64_t* ipiv, std::vector<T>& panel);
}  // namespace zyk::slab
