// Typed requests for pool memory, the user memory calls and the routines that
// turn addresses into word offsets from the pool's base addresses.
#pragma once

#include <cstdint>

extern "C" {
// Internal typed requests: a region of N integer, real or complex words named
// by the first LENAME (1..16) characters of NAME, with placement stripe
// MAXLMD bytes. MD1 and MD2 receive its first and last offsets (complex
// offsets for the complex form); MD1 = 1 and MD2 = 0 when nothing could be
// given; MD2 - MD1 + 1 < N when memory is short. N = 0 asks for the largest.
void zyk__getimd_(const int64_t* n, int64_t* md1, int64_t* md2, const int64_t* maxlmd,
                  const char* name, const int64_t* lename);
void zyk__getrmd_(const int64_t* n, int64_t* md1, int64_t* md2, const int64_t* maxlmd,
                  const char* name, const int64_t* lename);
void zyk__getcmd_(const int64_t* n, int64_t* md1, int64_t* md2, const int64_t* maxlmd,
                  const char* name, const int64_t* lename);
// Give a region back; MD2 may be the end that was asked for.
void zyk__retimd_(const int64_t* md1, const int64_t* md2);
void zyk__retrmd_(const int64_t* md1, const int64_t* md2);
void zyk__retcmd_(const int64_t* md1, const int64_t* md2);

// User calls. A is an array at the pool's start (or any 8-byte, complex
// 16-byte, aligned address); after a get A(IOFF + 1) .. A(IOFF + N) is the
// memory. Error 15 when N words cannot be given (returns when IERROR is set,
// IOFF unchanged).
void zykimg_(int64_t* a, int64_t* ioff, const int64_t* n);
void zykrmg_(double* a, int64_t* ioff, const int64_t* n);
void zykcmg_(double* a, int64_t* ioff, const int64_t* n);
void zykimr_(int64_t* a, const int64_t* ioff, const int64_t* n);
void zykrmr_(double* a, const int64_t* ioff, const int64_t* n);
void zykcmr_(double* a, const int64_t* ioff, const int64_t* n);
// One copy per CPU thread (parent only): N is changed to the rounded length
// of one copy; copy t is A(IOFF + t*N + 1) .. A(IOFF + (t+1)*N).
void zykilg_(int64_t* a, int64_t* ioff, int64_t* n);
void zykrlg_(double* a, int64_t* ioff, int64_t* n);
void zykclg_(double* a, int64_t* ioff, int64_t* n);
void zykilr_(int64_t* a, const int64_t* ioff, const int64_t* n);
void zykrlr_(double* a, const int64_t* ioff, const int64_t* n);
void zykclr_(double* a, const int64_t* ioff, const int64_t* n);

// Word offset of X from the integer, real or complex base; 0 when X is not a
// whole number of words from it. 0 is also the offset of the pool's start, so
// the library itself always uses the checking forms below, which end the run
// with error 11 for a misaligned address.
int64_t zyk__locimd_(const void* x);
int64_t zyk__locrmd_(const void* x);
int64_t zyk__loccmd_(const void* x);
int64_t zyk__locick_(const void* x);
int64_t zyk__locrck_(const void* x);
int64_t zyk__loccck_(const void* x);
// The address of X; the word stored at the address held in P; store V there.
int64_t zyk__loc_(const void* x);
int64_t zyk__value_(const int64_t* p);
void zyk__adrset_(const int64_t* p, const int64_t* v);
}

namespace zyk {
// The real offset of X as zyk__locrck_ checks it, for callers that honour
// IERROR: 0 with the offset in *OFF, or 1 after the same message and error
// 11 when IERROR is set (without IERROR the run ends).
int64_t checked_real_offset(const void* x, int64_t* off);
// The same for a complex X, its offset in complex entries.
int64_t checked_complex_offset(const void* x, int64_t* off);
}  // namespace zyk
