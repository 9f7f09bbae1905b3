// Submatrix files times a vector file: the element submatrices of one or
// more submatrix files applied to vectors 1..NV of {X} without assembling
// them, {Y} = (sum of S_e){X}, or {Y} = {Z} +/- (sum of S_e){X} as IACCUM is
// positive or negative. rs, ch and cs only (the element kernels' types).
//
// LUS holds NLUS submatrix file lists, lus::WORDS words apart; LUX, LUY and
// LUZ are vector file lists ({Z} read only when IACCUM is not 0). The user
// entries keep the routine stack and the argument echo; the twins (zyk__)
// run the same body without them. On an error NERROR is set, and the run
// ends unless IERROR is set; every return gives back the buffers.
#pragma once

#include <cstdint>

extern "C" {
void rsdsvm_(const int64_t* lus, const int64_t* nlus, const int64_t* lux, const int64_t* luy,
             const int64_t* nv, const int64_t* luz);
void chdsvm_(const int64_t* lus, const int64_t* nlus, const int64_t* lux, const int64_t* luy,
             const int64_t* nv, const int64_t* luz);
void csdsvm_(const int64_t* lus, const int64_t* nlus, const int64_t* lux, const int64_t* luy,
             const int64_t* nv, const int64_t* luz);
// The twins return 0, or 1 after an error under IERROR.
int64_t zyk__rsdsvm_(const int64_t* lus, const int64_t* nlus, const int64_t* lux,
                     const int64_t* luy, const int64_t* nv, const int64_t* luz);
int64_t zyk__chdsvm_(const int64_t* lus, const int64_t* nlus, const int64_t* lux,
                     const int64_t* luy, const int64_t* nv, const int64_t* luz);
int64_t zyk__csdsvm_(const int64_t* lus, const int64_t* nlus, const int64_t* lux,
                     const int64_t* luy, const int64_t* nv, const int64_t* luz);
}
