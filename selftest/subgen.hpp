// The self-test's element-file generator and its product residuals.
#pragma once

#include <cstdint>

extern "C" {
// Writes the chain of test elements over the profile LOWEQ(1..NEQ) into the
// NSUB submatrix files of LUS (lists 25 words apart), file f of the storage
// type of the f-th set bit of ISUB; IDTYPE 1 real, 2 complex; ISYM 3 the
// Hermitian values. Word 4 of each list receives its record count.
void subgen_(const int64_t* loweq, const int64_t* neq, const int64_t* nv, int64_t* lus,
             const int64_t* nsub, const int64_t* isub, const int64_t* idtype,
             const int64_t* isym);
// A(N, N) := A - P^T P for P(M, N), real and complex (no conjugation).
void zyk__rnfchk_(double* a, const double* p, const int64_t* n, const int64_t* m);
void zyk__cnfchk_(double* a, const double* p, const int64_t* n, const int64_t* m);
}
