// Reports that serve diagnosis rather than progress: the message of a call
// made before start-up, two one-line traces for the debug unit LUDBUG and the
// warning about the GPU event records.
//
//   (two empty records)
//    ZYK ERROR:
//       YOU DID NOT CALL ZYKINI AS THE FIRST ZYK CALL
//       Program exiting.
//   (empty record)
//
//    RSFACT:  3: DO  12 J(    1) = K(    2),    L(    3), M(    4)
//   LOADBLK  :RAD[3];Adr=      123456;(T)=     1;(L)=     2;(R)=     3;(N)=     4
//    Maximum number of GPU events being recorded  50 exceeded maximum  40
//
// Character arguments are read up to their passed lengths (or an earlier
// NUL), never beyond.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zyk::report {
// The number of GPU events the event records hold.
inline constexpr int64_t kMaxGpuEvents = 40;
}  // namespace zyk::report

extern "C" {
// The library was entered before start-up: the message on LUPR, then the
// fatal-error exit; returns 1 only when IERROR is set.
int64_t zyk__prt60_();

// Loop-step trace on LUDBUG: NAME, NODE, the DO step ISTEP and four pairs of
// a name and a value. The five lengths are those of NAME and A1..A4. The
// write status is not kept; returns 0.
int64_t zyk__prt67_(const char* name, const int64_t* node, const int64_t* istep, const char* a1,
                    const int64_t* i1, const char* a2, const int64_t* i2, const char* a3,
                    const int64_t* i3, const char* a4, const int64_t* i4, size_t name_len,
                    size_t a1_len, size_t a2_len, size_t a3_len, size_t a4_len);

// Memory-region trace on LUDBUG: NAME in 9 characters, the region IRAD (one
// digit, "*" from 10 on), its address ADR and the words T, L, R and N. The
// seventh argument is not read. The write status is not kept; returns 0.
int64_t zyk__prt68_(const char* name, const int64_t* irad, const int64_t* t, const int64_t* l,
                    const int64_t* r, const int64_t* n, const int64_t* unused, const int64_t* adr,
                    size_t name_len);

// Warning on LUPR: MAXEVT events asked for, more than the records hold.
int64_t zyk__prt74_();
}
