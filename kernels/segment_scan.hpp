// Scans over a piece in memory: the count of exact zeros above the diagonal
// of a range of profile columns (with an optional NaN report), and the
// running range of the diagonal magnitudes.
#pragma once

#include <cstdint>

extern "C" {

// Number of entries equal to 0.0 (complex: both components 0.0; -0.0 counts, NaN
// does not) at A[ICPTR(j) + ISTEP*r] for columns j = JCOL1..JCOL2 and rows
// r = max(IFROW(j), MINROW) .. min(MAXROW, j - 1). With IPRDBG bit 65536 the
// same entries are also searched for NaN, each one reported. A is the real
// (rszero) or complex (cszero, entries of two words) base.
double zyk__rszero_(const double* a, const int64_t* ifrow, const int64_t* icptr,
                    const int64_t* jcol1, const int64_t* jcol2, const int64_t* minrow,
                    const int64_t* maxrow, const int64_t* istep);
double zyk__cszero_(const double* a, const int64_t* ifrow, const int64_t* icptr,
                    const int64_t* jcol1, const int64_t* jcol2, const int64_t* minrow,
                    const int64_t* maxrow, const int64_t* istep);

// DMIN := min(DMIN, |D(i)|), DMAX := max(DMAX, |D(i)|) over i = 1..N (complex:
// hypot of the parts); a NaN changes neither.
void zyk__rsmnmx_(const double* d, const int64_t* n, double* dmin, double* dmax);
void zyk__csmnmx_(const double* d, const int64_t* n, double* dmin, double* dmax);
}
