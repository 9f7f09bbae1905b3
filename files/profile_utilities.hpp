// What the renumbering (zykpf_) and the selection (zykwf_) of the equations
// of element files share: the end of the rewrite of one integer record, and
// its write-back to a part on disk.
#pragma once

#include <cstdint>

namespace zyk::files {

// Storage words of a packed triangle: 3 with an increasing equation list, 4
// in any order.
inline constexpr int64_t kPackedIncreasing = 3, kPackedAnyOrder = 4;

// The integer record REC = [n, storage word, n equations] after its
// equations were given their new numbers (entries <= 0 take no part): with
// G the smallest positive entry, at most CAP, LOWEQ(e) = min(LOWEQ(e), G)
// for every positive entry e (all <= the length of LOWEQ), and a storage
// word 3 or 4 becomes 3 when the positive entries increase strictly, else
// 4. True when the storage word changed.
bool settle_record(int64_t* rec, int64_t cap, int64_t* loweq);

// Writes the N + 2 words of record REC back to word ADDR of unit LU
// through the unit's sequential buffers when it has them; 0 or 1.
int64_t write_record(int64_t lu, int64_t addr, const int64_t* rec);

}  // namespace zyk::files
