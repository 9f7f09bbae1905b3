// The classification of an attribute list: which kind of library file the
// unit in its word 0 belongs to.
#pragma once

#include <cstdint>

namespace zyk {
// Values of KIND.
namespace fkind {
inline constexpr int64_t NONE = 0, MATRIX = 1, VECTOR = 2, SUBMATRIX = 3;
}
}  // namespace zyk

extern "C" {
// LIST is a matrix list LUA, a vector list LUX or a submatrix list LUS. By
// the file type of the unit in its word 0: [L] of a matrix file gives KIND 1
// with DTYPE = LUA word IDTYPE and NROWS = NCOLS = NUMEQ; a vector file KIND
// 2 with its data type, NUMEQ and NUMVEC; the real part of a submatrix file
// KIND 3; anything else, and a word 0 outside 1..4096, KIND 0. DTYPE, NROWS
// and NCOLS are 0 where the kind has none; all four are always written.
void zyk__ftype_(const int64_t* list, int64_t* kind, int64_t* dtype, int64_t* nrows,
                 int64_t* ncols);
}
