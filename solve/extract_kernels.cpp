// The extraction kernels: the stored entries of the trailing equations of a
// profile or block (slab) file copied into the caller's dense array, record
// by record in the order the extraction planners read ahead, [L] first and
// for the nonsymmetric types [U] after it. One body per storage format over
// the five types; the types differ only in the copy rule of Copy below.
#include <algorithm>
#include <complex>
#include <type_traits>

#include "exec/calls/stack.hpp"
#include "exec/memory/pool.hpp"
#include "files/file_calls.hpp"
#include "files/storage.hpp"
#include "files/window_prints.hpp"
#include "solve/block_pass.hpp"
#include "solve/extraction.hpp"
#include "solve/profile.hpp"
#include "solve/record_planners.hpp"
#include "zykdef.hpp"
#include "zykkinds.hpp"
#include "zyklua.hpp"
#include "zyknamc.hpp"

namespace zyk::solve {
namespace {

struct RS : kind::rs { static constexpr int profile_id = rid::rspex, block_id = rid::rsbex; };
struct RN : kind::rn { static constexpr int profile_id = rid::rnpex, block_id = rid::rnbex; };
struct CH : kind::ch { static constexpr int profile_id = rid::chpex, block_id = rid::chbex; };
struct CS : kind::cs { static constexpr int profile_id = rid::cspex, block_id = rid::csbex; };
struct CN : kind::cn { static constexpr int profile_id = rid::cnpex, block_id = rid::cnbex; };

constexpr int64_t kPrintRecords = 0x100;  // IPRF
constexpr int64_t kCaptionLower = 5, kCaptionUpper = 6, kCaptionDiagonalBlock = 9;

// The passes over the units: [L], and [U] for the nonsymmetric types.
enum class Pass { Lower, Upper };

// The copy rule: the stored entry V at (R, J), R < J, of the current pass
// into the array, whose entry (1, 1) is equation IEQ1.
template <class K>
class Copy {
 public:
  using T = typename K::T;
  Copy(T* a, int64_t lda, int64_t ieq1) : a_(a), lda_(lda), ieq1_(ieq1) {}

  void operator()(Pass pass, int64_t r, int64_t j, T v) const {
    T& upper = at(r, j);
    T& lower = at(j, r);
    if constexpr (K::nonsym) {
      // [L] holds the rows of the lower triangle, [U] the columns of the upper.
      (pass == Pass::Lower ? lower : upper) = v;
    } else if constexpr (K::herm) {
      // [L] holds the lower value A(j, r); its mirror is the conjugate.
      lower = v;
      upper = std::conj(v);
    } else {
      lower = upper = v;
    }
  }

 private:
  T& at(int64_t row, int64_t col) const { return a_[(row - ieq1_) + (col - ieq1_) * lda_]; }

  T* a_;
  int64_t lda_, ieq1_;
};

template <class K>
constexpr int64_t kPassCount = K::nonsym ? 2 : 1;

template <class K>
int64_t profile_extract(const int64_t* lua, const int64_t* firstrow, int64_t* colptrl,
                        int64_t* colptru, const int64_t* lasteq, typename K::T* a, int64_t lda,
                        int64_t n, int64_t isegx) {
  using T = typename K::T;
  const InternalCall call(K::profile_id);
  ipar(P::MFMAT) = lua[lua::MFMAT];
  ipar(P::IJSTEP) = lua[lua::IJSTEP];
  const int64_t numseg = lua[lua::NUMSEG];
  if (numseg < isegx) return 0;
  const int64_t ieq1 = lua[lua::NUMEQ] - n + 1, step = lua[lua::IJSTEP];
  const bool complex = K::complex;
  // The test is made on [L] alone: a file held in memory has every part
  // there, its column pointers pool indices as stored.
  const bool in_memory = files::held_in_memory(lua[lua::LUNIT]);
  const T* base = reinterpret_cast<const T*>(pool_word(0));
  const Copy<K> copy(a, lda, ieq1);
  for (int64_t p = 0; p < kPassCount<K>; ++p) {
    const Pass pass = p == 0 ? Pass::Lower : Pass::Upper;
    const int64_t lu = pass == Pass::Lower ? lua[lua::LUNIT] : lua[lua::UUNIT];
    int64_t* cp = pass == Pass::Lower ? colptrl : colptru;
    int64_t prev = isegx == 1 ? 0 : lasteq[isegx - 2];
    for (int64_t k = isegx; k <= numseg; ++k) {
      const int64_t jbeg = std::max(prev + 1, ieq1), jend = lasteq[k - 1];
      prev = jend;
      int64_t addr = 0;
      if (!in_memory) {
        if (zyk__iopex2_("R", &lu, &k, &addr, 1) != 0) return 1;
        // The table is the call's own copy: each segment is relocated once.
        const int64_t cols = jend - jbeg + 1, shift = record_shift(addr, complex);
        if (cols > 0) zyk__segrel_(&cols, &shift, cp + jbeg - 1);
      }
      if ((ipar(P::IPRF) & kPrintRecords) != 0) {
        const int64_t label = 0, one = 1, idtype = K::idtype;
        const int64_t icap = pass == Pass::Lower ? kCaptionLower : kCaptionUpper;
        if (zyk__prtseg_(reinterpret_cast<const double*>(base), firstrow, cp, &label, &jbeg, &jend,
                         &one, &jend, &idtype, &icap) != 0)
          return 1;
      }
      // Rows before IEQ1 are skipped; the diagonal slot is never read.
      for (int64_t j = jbeg; j <= jend; ++j)
        for (int64_t r = std::max(firstrow[j - 1], ieq1); r < j; ++r)
          copy(pass, r, j, base[cp[j - 1] + r * step]);
      if (!in_memory && zyk__iopex2_("F", &lu, &k, &addr, 1) != 0) return 1;
    }
  }
  return 0;
}

template <class K>
int64_t block_extract(const int64_t* lua, const int64_t* firstrow, int64_t* blkptr,
                      const int64_t* lasteq, const int64_t* firstblk, const int64_t* recoff,
                      typename K::T* a, int64_t lda, int64_t n, int64_t isegx) {
  using T = typename K::T;
  const InternalCall call(K::block_id);
  ipar(P::MFMAT) = lua[lua::MFMAT];
  ipar(P::NEQBIO) = lua[lua::NEQBIO];
  ipar(P::IJSTEP) = lua[lua::IJSTEP];
  const int64_t numseg = lua[lua::NUMSEG];
  if (numseg < isegx) return 0;
  const int64_t ieq1 = lua[lua::NUMEQ] - n + 1, step = lua[lua::IJSTEP];
  const int64_t neqbio = lua[lua::NEQBIO], idtype = K::idtype;
  const T* base = reinterpret_cast<const T*>(pool_word(0));
  const Copy<K> copy(a, lda, ieq1);
  const Blocks b{lasteq};
  for (int64_t p = 0; p < kPassCount<K>; ++p) {
    const Pass pass = p == 0 ? Pass::Lower : Pass::Upper;
    const int64_t lu = pass == Pass::Lower ? lua[lua::LUNIT] : lua[lua::UUNIT];
    const BlockUnit unit(lua, lu, Planner::Extract, firstblk, recoff);
    for (int64_t s = isegx; s <= numseg; ++s) {
      const int64_t jbeg = std::max(b.first(s), ieq1), jend = b.last(s);
      for (int64_t t = std::max(firstblk[s - 1], isegx); t <= s; ++t) {
        const int64_t rbeg = b.first(t), rend = b.last(t);
        int64_t addr = 0;
        if (unit.get(t, s, &addr) != 0) return 1;
        const int64_t at = idtype == dtype::COMPLEX ? addr / 2 : addr;
        zyk__locblk_(&neqbio, &neqbio, &rbeg, &step, &at, blkptr);
        // Column j of block column s at BLKPTR(j − LASTEQ(s − 1)).
        const int64_t* cp = blkptr - b.first(s);
        if ((ipar(P::IPRF) & kPrintRecords) != 0) {
          const int64_t icap = pass == Pass::Upper   ? kCaptionUpper
                               : K::nonsym && t == s ? kCaptionDiagonalBlock
                                                     : kCaptionLower;
          const int64_t label = 0, r1 = std::max(rbeg, ieq1);
          if (zyk__prtseg_(reinterpret_cast<const double*>(base), firstrow, cp + 1, &label, &jbeg,
                           &jend, &r1, &rend, &idtype, &icap) != 0)
            return 1;
        }
        for (int64_t j = jbeg; j <= jend; ++j)
          for (int64_t r = std::max({firstrow[j - 1], rbeg, ieq1}); r <= std::min(rend, j - 1); ++r)
            copy(pass, r, j, base[cp[j] + r * step]);
        if (unit.put(t, s, addr) != 0) return 1;
      }
    }
  }
  return 0;
}

}  // namespace
}  // namespace zyk::solve

using namespace zyk::solve;

extern "C" {

// The symmetric types read one set of column pointers; rn, cn those of [L]
// and of [U].
#define ZYK_SYM_EXTRACT(k, K)                                                                       \
  int64_t zyk__##k##pex_(const int64_t* lua, const int64_t* firstrow, int64_t* colptr,              \
                         const int64_t* lasteq, K::T* a, const int64_t* lda, const int64_t* n,      \
                         const int64_t* isegx) {                                                    \
    return profile_extract<K>(lua, firstrow, colptr, colptr, lasteq, a, *lda, *n, *isegx);          \
  }
#define ZYK_NONSYM_EXTRACT(k, K)                                                                    \
  int64_t zyk__##k##pex_(const int64_t* lua, const int64_t* firstrow, int64_t* colptrl,             \
                         int64_t* colptru, const int64_t* lasteq, K::T* a, const int64_t* lda,      \
                         const int64_t* n, const int64_t* isegx) {                                  \
    return profile_extract<K>(lua, firstrow, colptrl, colptru, lasteq, a, *lda, *n, *isegx);        \
  }
#define ZYK_BLOCK_EXTRACT(k, K)                                                                     \
  int64_t zyk__##k##bex_(const int64_t* lua, const int64_t* firstrow, int64_t* blkptr,              \
                         const int64_t* lasteq, const int64_t* firstblk, const int64_t* recoff,     \
                         K::T* a, const int64_t* lda, const int64_t* n, const int64_t* isegx) {     \
    return block_extract<K>(lua, firstrow, blkptr, lasteq, firstblk, recoff, a, *lda, *n, *isegx);  \
  }
ZYK_FOR_EACH_SYM_KIND(ZYK_SYM_EXTRACT)
ZYK_FOR_EACH_NONSYM_KIND(ZYK_NONSYM_EXTRACT)
ZYK_FOR_EACH_KIND(ZYK_BLOCK_EXTRACT)
#undef ZYK_SYM_EXTRACT
#undef ZYK_NONSYM_EXTRACT
#undef ZYK_BLOCK_EXTRACT

}  // extern "C"
