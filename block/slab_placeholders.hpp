// TEMPORARY stand-ins for the parallel general multiply zyk__rsgemm_ /
// zyk__csgemm_, which is being built elsewhere: each does one BLAS gemm on
// the calling thread (no GPU share, no CPU split). Remove this file and
// slab_placeholders.cpp when the real multiply is merged.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>

extern "C" {
// C := BETA*C + ALPHA*op(A)*op(B); ITRANSA, ITRANSB 0 as is, 1 transposed;
// TRC "F" (all of C, column-major with leading dimension LDC) only.
void zyk__rsgemm_(const int64_t* itransa, const int64_t* itransb, const int64_t* m, const int64_t* n,
                  const int64_t* k, const double* alpha, const double* a, const int64_t* lda,
                  const double* b, const int64_t* ldb, const double* beta, double* c,
                  const int64_t* ldc, const char* trc, size_t ltrc = 1);
void zyk__csgemm_(const int64_t* itransa, const int64_t* itransb, const int64_t* m, const int64_t* n,
                  const int64_t* k, const std::complex<double>* alpha, const std::complex<double>* a,
                  const int64_t* lda, const std::complex<double>* b, const int64_t* ldb,
                  const std::complex<double>* beta, std::complex<double>* c, const int64_t* ldc,
                  const char* trc, size_t ltrc = 1);
}
