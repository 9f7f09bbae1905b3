// The vector file attribute list LUX and the submatrix file attribute list
// LUS. Both belong to the calling program, which reads and writes their
// words directly; word k is 0-based (a Fortran caller sees LUX(k+1)). The
// positions are part of the calling interface.
#pragma once

#include <cstdint>

namespace zyk {

// LUX: 10 words. Vector v (1-based) occupies file words (v-1)*LENREC + 1 to
// (v-1)*LENREC + NUMEQ (twice NUMEQ words of complex data, real and
// imaginary parts interleaved). A list given to the window entry needs 25
// words: that entry keeps words 23 and 24 of its own.
namespace lux {
inline constexpr int WORDS = 10;
inline constexpr int UNIT = 0;      // unit of the vector file {X}, 0 no file
inline constexpr int RESERVED = 1;  // cleared at open, carried by copies
inline constexpr int NUMEQ = 2;     // entries per vector
inline constexpr int LENREC = 3;    // words between two vectors
inline constexpr int DTYPE = 4;     // 1 real, 2 complex
inline constexpr int NUMVEC = 5;    // vectors (records)
inline constexpr int STATUS = 6;    // status:: below
inline constexpr int IQSV = 7;      // striping code of the file, for a reopen
inline constexpr int SPACE = 8;     // space:: below
inline constexpr int IVSTEP = 9;    // stride between two entries of a vector
}  // namespace lux

// Values of LUX word STATUS; the solve and factorization drivers advance it.
namespace vstatus {
inline constexpr int64_t UNDEFINED = -1, RHS = 0, REDUCED = 1, SOLUTION = 2;
}

// Values of LUX word SPACE.
namespace space {
inline constexpr int64_t LIBRARY = 0, CALLER_ARRAY = 1;
}

// LUS: 25 words; a call that takes several submatrix files takes a table of
// lists placed WORDS apart. Every part holds one record per element.
namespace lus {
inline constexpr int WORDS = 25;
inline constexpr int RUNIT = 0;   // real part [R] (element matrices), file type 6
inline constexpr int IUNIT = 1;   // integer part {I} (equation lists), file type 7
inline constexpr int LENR = 2;    // record length of [R], 0 variable
inline constexpr int LENI = 3;    // record length of {I}, 0 variable
inline constexpr int NUMREC = 4;  // element records, the same in every part
inline constexpr int RESERVED5 = 5;
inline constexpr int FORMAT = 6;           // 0 fixed-length records, 1 variable
inline constexpr int VUNIT = 7;            // vector part [V], file type 8; 0 none
inline constexpr int NUMV = 8;             // element vectors per element, 0 no [V]
inline constexpr int LENV = 9;             // record length of [V], 0 variable
inline constexpr int FIRST_RESERVED = 10;  // words 10..24 reserved, 0 after the open
// Set by the caller before a submatrix product through the general multiply:
// 1 symmetric (real or complex), 3 Hermitian; any other value selects none.
inline constexpr int ISYM = 11;
}  // namespace lus

// Values of LUS word FORMAT.
namespace recfmt {
inline constexpr int64_t FIXED = 0, VARIABLE = 1;
}

}  // namespace zyk
