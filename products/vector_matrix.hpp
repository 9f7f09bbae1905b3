// Vector file times a small dense array: the first K vectors of {X} times
// the K x N array F (column order, leading dimension K) in the caller's
// memory give the first N vectors of {Y}: {Y} = {X}F, or {Z} +/- {X}F as
// IACCUM is positive or negative. The vectors stream through memory in
// passes of rows, each pass one parallel multiply. On an error NERROR is
// set, and the run ends unless IERROR is set; every return gives back the
// buffers and the parameters set for the call.
#pragma once

#include <complex>
#include <cstdint>

extern "C" {
void rndvmm_(const int64_t* lux, const double* f, const int64_t* luy, const int64_t* k,
             const int64_t* n, const int64_t* luz);
void cndvmm_(const int64_t* lux, const std::complex<double>* f, const int64_t* luy,
             const int64_t* k, const int64_t* n, const int64_t* luz);
}
