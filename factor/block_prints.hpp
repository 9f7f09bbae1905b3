// The print and the zero count of one factored block held in the pool,
// shared by the block and slab drivers: stored columns J1..J2 with rows
// I1..I2 of an NEQBIO-square record at pool index ADDR (real words), laid
// out by IJSTEP. The column pointers go to BLKPTR (J2 − J1 + 1 words).
#pragma once

#include <cstdint>

#include "files/storage.hpp"
#include "kernels/segment_scan.hpp"
#include "files/window_prints.hpp"
#include "zykdat.hpp"
#include "zykdef.hpp"

namespace zyk::factor {

// PRINT: the block under CAPTION (zyk__prtseg_); COUNT: its exact zeros
// added to FZEROS. 0, or 1 when the print failed.
inline int64_t show_block(bool complex, int64_t addr, int64_t j1, int64_t j2, int64_t i1,
                          int64_t i2, const int64_t* firstrow, int64_t* blkptr, int64_t caption,
                          bool print, bool count) {
  if (!print && !count) return 0;
  const int64_t n = j2 - j1 + 1, neqbio = ipar(P::NEQBIO), step = ipar(P::IJSTEP);
  const int64_t base = addr / (complex ? 2 : 1);
  zyk__locblk_(&n, &neqbio, &i1, &step, &base, blkptr);
  const int64_t* cp = blkptr - (j1 - 1);
  const double* a = reinterpret_cast<const double*>(zykmem_[mem::RBASE]);
  if (print) {
    const int64_t idtype = complex ? 2 : 1, nolabel[1] = {0};
    if (zyk__prtseg_(a, firstrow, cp, nolabel, &j1, &j2, &i1, &i2, &idtype, &caption) != 0) return 1;
  }
  if (count) {
    rpar(R::FZEROS) += complex ? zyk__cszero_(a, firstrow, cp, &j1, &j2, &i1, &i2, &step)
                               : zyk__rszero_(a, firstrow, cp, &j1, &j2, &i1, &i2, &step);
  }
  return 0;
}

}  // namespace zyk::factor
