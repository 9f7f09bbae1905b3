// The print of a whole matrix file in its own storage, and the same walk
// without printing that brings a file left in a data-entry state into the
// stored layout and copies it into the files of a second list.
#pragma once

#include <cstdint>

extern "C" {
// Prints the matrix file LUA on LUPR: profile segments, blocks or slabs and
// the diagonal, under the captions of ISTATE (1 before factoring, 2 after,
// any other value plain). Records still in an entry layout are converted
// and written back first, and the list's entry state becomes 0.
void zykprm_(int64_t* lua, const int64_t* istate);
// Converts the records of LUA left pending by an entry and writes them back
// and to the files of LUA2 (words 0, 1, 2: the units of [L], {D}, [U]); a
// different output unit receives every record of its part, a different
// output {D} the diagonal. Errors in NERROR (no result).
void zyk__refmat_(int64_t* lua, int64_t* lua2);
}
