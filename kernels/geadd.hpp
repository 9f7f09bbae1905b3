// Matrix add and subtract of dense column-major matrices:
//   dgeadd_, zgeadd_  C = op(A) + op(B)
//   dgesub_, zgesub_  C = op(A) - op(B)
// op is the identity ('N', 'n') or the plain transpose, without conjugation.
// C is M x N; a transposed operand is read N x M with its own leading
// dimension. C may be A or B (same leading dimension) when that operand is
// not transposed. The add forms take only 'T'/'t' as the transpose: any other
// letter is error 63 and C is left as it was; the subtract forms take every
// letter but 'N'/'n' as the transpose. The two hidden letter lengths are not
// read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/gemm_common.hpp"

namespace zyk {

// C = op(A) + op(B) (ADD) or op(A) - op(B), with the letters, checks and
// counts of dgeadd_ (zgeadd_) and dgesub_ (zgesub_): T double or cplx.
template <class T, bool ADD>
void matrix_sum(const T* a, int64_t lda, char transa, const T* b, int64_t ldb, char transb, T* c,
                int64_t ldc, int64_t m, int64_t n);

}  // namespace zyk

extern "C" {
void dgeadd_(const double* a, const int64_t* lda, const char* transa, const double* b,
             const int64_t* ldb, const char* transb, double* c, const int64_t* ldc,
             const int64_t* m, const int64_t* n, size_t = 1, size_t = 1);
void zgeadd_(const zyk::cplx* a, const int64_t* lda, const char* transa, const zyk::cplx* b,
             const int64_t* ldb, const char* transb, zyk::cplx* c, const int64_t* ldc,
             const int64_t* m, const int64_t* n, size_t = 1, size_t = 1);
void dgesub_(const double* a, const int64_t* lda, const char* transa, const double* b,
             const int64_t* ldb, const char* transb, double* c, const int64_t* ldc,
             const int64_t* m, const int64_t* n, size_t = 1, size_t = 1);
void zgesub_(const zyk::cplx* a, const int64_t* lda, const char* transa, const zyk::cplx* b,
             const int64_t* ldb, const char* transb, zyk::cplx* c, const int64_t* ldc,
             const int64_t* m, const int64_t* n, size_t = 1, size_t = 1);
}
