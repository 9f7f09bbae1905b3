// Word-by-word dumps of the attribute lists of vector, submatrix and matrix
// files on the error unit LUERR, and the largest problem of the run. Each
// returns nothing: a failed write leaves its status in IOSTAT like any other
// write statement.
#pragma once

#include <cstdint>

extern "C" {
// Word-by-word dumps on LUERR of a vector list LUX, of N submatrix lists LUS
// stored 25 words apart, and of a matrix list LUA; LABEL has LEN characters.
void zyk__prtlux_(const char* label, const int64_t* lux, const int64_t* len);
void zyk__prtlus_(const int64_t* lus, const int64_t* n);
void zyk__prtlua_(const char* label, const int64_t* lua, const int64_t* len);

// The largest equations, half bandwidth and vectors of the run, on unit LU.
void zyk__prtsiz_(const int64_t* lu);
}
