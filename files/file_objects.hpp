// The file objects of the calling program: vector files (LUX), submatrix
// files (LUS) and matrix files (LUA), their opens, closes and copies. The
// user entry points are declared in zykdefc.h; these are the library's own.
#pragma once

#include <cstdint>

extern "C" {

// The internal twin of zykov2_: a vector file over the caller's array.
void zyk__zykov2_(const int64_t* n, const int64_t* nt, const int64_t* nv, const double* a,
                  const int64_t* lda, int64_t* lux);

// Copies every record of unit *LU1 into unit *LU2; with *LU2 = 0 first
// opens NAME (NAMELEN characters) with the file type, record length and
// record count of *LU1, held in memory when *LU1 is, and stores its unit.
// Files in memory are moved in one block; otherwise the records pass through
// two buffers, the read of record t+1 overlapping the write of record t.
// Returns 0, or 1 after an error of the file store or error 15 (no room for
// the buffers) when IERROR is set.
int64_t zyk__iocopy_(const int64_t* lu1, const char* name, int64_t* lu2, int64_t namelen);

// The kernels of vector-file arithmetic for one vector of NEQ entries
// (complex data as interleaved pairs): the operation IOPT on X and the
// vector's terms added into ANORM (the largest |q|, the sum of |q| or of
// |q|²); IVEC is the vector number of the caution line.
void zyk__rscvan_(double* x, const int64_t* ialpha, const double* y, const int64_t* inorm,
                  double* anorm, const int64_t* iopt, const int64_t* neq, const int64_t* ivec);
void zyk__cscvan_(double* x, const int64_t* ialpha, const double* y, const int64_t* inorm,
                  double* anorm, const int64_t* iopt, const int64_t* neq, const int64_t* ivec);
}
