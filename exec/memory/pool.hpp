// The memory pool: MAXMD 8-byte words handed out as named regions, addressed
// by word offsets from the base addresses in zykmem_. The region table
// ZYKREG records every region; the pool is one mapping carved by best fit
// ("at beginning", MDWHEN 0 and 2) or a reference page with one mapping per
// region ("as required", MDWHEN 1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "zykdef.hpp"

namespace zyk {

inline constexpr int kMaxRegions = 2000;
inline constexpr int kRegionNameLen = 16;

// One record of the region table.
struct RegionRecord {
  void* addr;       // address the system returned for the mapping that holds the region
  int64_t lenalo;   // bytes obtained for that mapping
  int64_t lenreg;   // words of the region: < 0 allocated, > 0 free, 0 empty record
  int64_t md1reg;   // word offset of its first word
  int64_t md2reg;   // word offset of its last word
  int64_t nodreg;   // node of the thread that mapped (or requested) it
  int64_t padreg;   // words of the mapping beyond the region
  int64_t stride;   // placement stripe of the mapping in words
  int32_t pinned;   // 1 while registered as pinned host memory
  char namreg[kRegionNameLen + 1];
  int64_t segment;  // System V mappings: bytes per attached segment; 0 otherwise
};

// Records 0 .. nreg() - 1 are in use, without holes.
extern RegionRecord ZYKREG[kMaxRegions];
inline int64_t& nreg() { return zykmem_[mem::NREG]; }

// Absolute address of word offset OFF of the pool.
inline char* pool_word(int64_t off) {
  return reinterpret_cast<char*>(zykmem_[mem::IBASE]) + 8 * off;
}

// The words a region of WORDS words takes from the pool: the request with
// MDPADD, rounded up to MALIGN.
int64_t region_words(int64_t words);
// The words one request can obtain of AVAILABLE free words (zyk__maxreg_ of
// a pool that has them): less the alignment and MDPADD, in MALIGN units.
int64_t obtainable_words(int64_t available);

// True when the BYTES bytes at P lie in the pool: inside the pool's mapping
// in the "at beginning" layouts, inside one region's own mapping (or the
// reference page) "as required". Task dispatch uses it to accept argument
// addresses of zykpar_ (error 46).
bool pool_contains(const void* p, size_t bytes);

}  // namespace zyk

extern "C" {
// Creates the pool of MAXMD words as MDHOW and MDWHEN say (error 35 when a
// pool exists or the mapping fails).
void zyk__memini_();
// Releases the pool; every region must have been returned (error 36).
void zyk__memend_();

// Hands out a region of LENREQ words (0: the largest that can be given) named
// by the first LENAME characters of NAME; MD1 and MD2 receive its first and
// last word offsets, MD1 = 1 and MD2 = 0 when nothing could be given. The
// region may be shorter than asked when memory is short.
void zyk__getreg(int64_t lenreq, int64_t* md1, int64_t* md2, int64_t maxlmd, const char* name,
                 int64_t lename);
// Takes back the allocated region MD1 .. MD2; MD2 may be the end asked for
// before rounding to MALIGN.
void zyk__retreg(int64_t md1, int64_t md2);
// The words one request can still obtain (advisory).
int64_t zyk__maxreg_();

// Takes N words from the high end of the pool as the region "Removed by
// MAXMD", and gives them back; neither changes MDUSED.
void zyk__getmmd_(const int64_t* n);
void zyk__retmmd_();

// Stores the pool's integer base address in ADDR.
void zyk__zykptr_(int64_t* addr);
}
