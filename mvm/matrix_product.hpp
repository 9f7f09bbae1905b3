// Matrix file times vector file: {Y} = [A]{X}, {Z} + [A]{X} or {Z} − [A]{X}
// as IACCUM is zero, positive or negative, for vectors 1..NV of the files,
// with an assembled matrix file in profile or block storage (a slab-format
// file multiplies as its block records). The vectors go in passes of as many
// as memory holds; each pass streams the matrix once (through the record
// planners when it is on disk) and applies the diagonal, then the
// off-diagonal part.
//
// rsdmvm_, rndmvm_, chdmvm_, csdmvm_, cndmvm_ (routine ids 43-47) are the
// user entries: routine stack, argument echo, dashboard record. The twins
// zyk__rsdmvm_ … zyk__cndmvm_ run the same body without that bookkeeping,
// for the library's own callers.
//
// LUA word 18 (the data-entry state) is the only argument word written: a
// file with pending entries is brought into stored form by the first pass
// and its state set to 0. An error leaves NERROR set; under IERROR the call
// returns with everything it took given back.
#pragma once

#include <cstdint>

extern "C" {
#define ZYK_MATRIX_PRODUCT(name)                                                             \
  void name(int64_t* lua, const int64_t* lux, const int64_t* luy, const int64_t* nv,        \
            const int64_t* luz);
ZYK_MATRIX_PRODUCT(rsdmvm_)
ZYK_MATRIX_PRODUCT(rndmvm_)
ZYK_MATRIX_PRODUCT(chdmvm_)
ZYK_MATRIX_PRODUCT(csdmvm_)
ZYK_MATRIX_PRODUCT(cndmvm_)
ZYK_MATRIX_PRODUCT(zyk__rsdmvm_)
ZYK_MATRIX_PRODUCT(zyk__rndmvm_)
ZYK_MATRIX_PRODUCT(zyk__chdmvm_)
ZYK_MATRIX_PRODUCT(zyk__csdmvm_)
ZYK_MATRIX_PRODUCT(zyk__cndmvm_)
#undef ZYK_MATRIX_PRODUCT
}
