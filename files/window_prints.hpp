// The windowed prints of arrays, element records, vectors, segments and
// profiles. Arguments by reference, 64-bit integers; the internal forms
// return 0, or 1 after a failed write to the print unit (error 28).
#pragma once

#include <cstdint>

extern "C" {
// A NROW x NCOL array (ISTORE 1: the packed lower triangle by rows), real for
// IDTYPE 1 and complex otherwise. zykprf_ is the user entry; the internal
// form also takes ISTORE 3 as the packed triangle.
void zykprf_(const double* a, const int64_t* nrow, const int64_t* ncol, const int64_t* istore,
             const int64_t* idtype);
int64_t zyk__zykprf_(const double* a, const int64_t* nrow, const int64_t* ncol,
                     const int64_t* istore, const int64_t* idtype);
// An M x N array of leading dimension LDA.
int64_t zyk__zykprf2_(const double* a, const int64_t* lda, const int64_t* m, const int64_t* n,
                      const int64_t* idtype);
void zyk__zykprfc_(const double* a, const int64_t* lda, const int64_t* m, const int64_t* n,
                   const int64_t* idtype);
// Rows IR1..IR2 x columns JC1..JC2 of a larger array; A holds entry (IR1, JC1).
int64_t zyk__zykprf3_(const double* a, const int64_t* lda, const int64_t* idtype,
                      const int64_t* ir1, const int64_t* ir2, const int64_t* jc1,
                      const int64_t* jc2);
// Record IREC of submatrix file IFILE: an element matrix of order N stored by
// ITYPE (3, 4 packed triangle; 5 the diagonal row; otherwise full), labelled
// by the global equations IEQ.
int64_t zyk__prtelm_(const int64_t* irec, const int64_t* ifile, const int64_t* idtype,
                     const double* a, const int64_t* n, const int64_t* itype, const int64_t* ieq);
// The element vectors JV1..JV1+NV-1 of a subvector record, N x NV.
int64_t zyk__prtelv_(const int64_t* irec, const int64_t* ifile, const int64_t* idtype,
                     const double* v, const int64_t* n, const int64_t* ieq, const int64_t* jv1,
                     const int64_t* nv);

// Vectors IV1..IV2 in memory, each of equations IEQ1..IEQL, printed for the
// equations from IEQ1 on (NEQ of them) under caption ICAP (1..18).
int64_t zyk__prtvec_(const double* a, const int64_t* idtype, const int64_t* ieq1,
                     const int64_t* ieql, const int64_t* iv1, const int64_t* iv2,
                     const int64_t* neq, const int64_t* icap);
int64_t zyk__prtvecc_(const double* a, const int64_t* idtype, const int64_t* ieq1,
                      const int64_t* ieql, const int64_t* iv1, const int64_t* iv2,
                      const int64_t* neq, const int64_t* icap);
// Vectors IV1..IV1+NV-1 of the vector file LUX.
void zykprv_(const int64_t* lux, const int64_t* iv1, const int64_t* nv, const int64_t* icap);

// Stored columns J1..J2, rows I1..I2 of a piece in column storage at A:
// FIRST and CP per stored column, LABEL the row labels (LABEL(1) = 0: none).
int64_t zyk__prtseg_(const double* a, const int64_t* first, const int64_t* cp, const int64_t* label,
                     const int64_t* j1, const int64_t* j2, const int64_t* i1, const int64_t* i2,
                     const int64_t* idtype, const int64_t* icap);

// The profile IPROF1 of NEQ equations (MODE 1), or IPROF1 beside the blocked
// profile IPROF2 (any other MODE).
int64_t zyk__prtpro_(const int64_t* iprof1, const int64_t* iprof2, const int64_t* neq,
                     const int64_t* mode);
}
