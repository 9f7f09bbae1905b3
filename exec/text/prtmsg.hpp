// The numbered operations of the report routine. Each writes one fixed-layout
// report to the print unit LUPR, flushes it and returns 0, or 1 when a write
// failed and IERROR is set (NERROR is then 28); without IERROR a failed write
// ends the run. The callers test the print level of their family first.
#pragma once

#include <cstdint>

extern "C" {
// START and END banners (the END banners with the CPU and wall seconds of the
// call): matrix-file initialisation, assembly, factoring, solution,
// matrix-vectors, vectors-vectors, vectors-diagonal-vectors, assembly-
// factoring, vector assembly, submatrix-vectors and vectors-matrix multiply.
int64_t zyk__prt01_();
int64_t zyk__prt02_();
int64_t zyk__prt03_();
int64_t zyk__prt04_();
int64_t zyk__prt05_();
int64_t zyk__prt06_();
int64_t zyk__prt07_();
int64_t zyk__prt08_();
int64_t zyk__prt09_();
int64_t zyk__prt10_();
int64_t zyk__prt11_();
int64_t zyk__prt12_();
int64_t zyk__prt32_();
int64_t zyk__prt33_();
int64_t zyk__prt42_();
int64_t zyk__prt43_();
int64_t zyk__prt45_();
int64_t zyk__prt46_();
int64_t zyk__prt49_();
int64_t zyk__prt50_();
int64_t zyk__prt53_();
int64_t zyk__prt54_();

// Headings of the progress tables.
int64_t zyk__prt13_();  // matrix-file initialisation (title only)
int64_t zyk__prt15_();  // assembly
int64_t zyk__prt17_();  // factoring
int64_t zyk__prt19_();  // solution (its title names [A]T when LUTRAN is not 0)
int64_t zyk__prt23_();  // matrix-vectors multiply (title only)
int64_t zyk__prt25_();  // vectors-vectors multiply (title only)
int64_t zyk__prt34_();  // vectors-diagonal-vectors multiply
int64_t zyk__prt38_();  // extraction
int64_t zyk__prt44_();  // assembly-factoring
int64_t zyk__prt47_();  // vector assembly
int64_t zyk__prt51_();  // submatrix-vectors multiply
int64_t zyk__prt55_();  // vectors-matrix multiply

// Progress lines of the range FIRST..LAST that a step covered.
int64_t zyk__prt16_(const int64_t* first, const int64_t* last);  // MATRIX ASSEMBLY
int64_t zyk__prt18_(const int64_t* first, const int64_t* last);  // MATRIX FACTORING
int64_t zyk__prt20_(const int64_t* first, const int64_t* last);  // FORWARD REDUCTION
int64_t zyk__prt21_(const int64_t* first, const int64_t* last);  // DIAGONAL  SCALING
int64_t zyk__prt22_(const int64_t* first, const int64_t* last);  // BACK-SUBSTITUTION
int64_t zyk__prt24_(const int64_t* first, const int64_t* last);  // M*V   MULTIPLY
int64_t zyk__prt26_(const int64_t* first, const int64_t* last);  // V*V   MULTIPLY
int64_t zyk__prt35_(const int64_t* first, const int64_t* last);  // V*D*V MULTIPLY
int64_t zyk__prt39_(const int64_t* first, const int64_t* last);  // EXTRACT SUBMATRIX
int64_t zyk__prt48_(const int64_t* first, const int64_t* last);  // VECTOR ASSEMBLY
int64_t zyk__prt52_(const int64_t* first, const int64_t* last);  // S*V MULTIPLY
int64_t zyk__prt56_(const int64_t* first, const int64_t* last);  // V*M MULTIPLY
}
