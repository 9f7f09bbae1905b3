// The extraction entry points rsdex_, rndex_, chdex_, csdex_, cndex_: the
// last N equations of a matrix file copied into the caller's array A(LDA, N).
// The entry reads the segment table and the diagonal, writes the diagonal
// and the zeros above each column's profile, and has the kernel of the
// storage format copy the stored entries through the extraction planner
// (a slab file is read by the block kernel: its [L] records hold the lower
// blocks by rows and its [U] records the upper blocks by columns, as a block
// file's do).
//
// Everything a call takes (regions, the planner, the borrowed parameters,
// the routine stack) is held by an object of this file, so that an error
// return under IERROR gives it all back as a normal return does.
#include <algorithm>
#include <complex>
#include <type_traits>

#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "exec/memory/memory_calls.hpp"
#include "exec/memory/pool.hpp"
#include "files/file_calls.hpp"
#include "files/list_checks.hpp"
#include "files/sizing.hpp"
#include "io/store/file_store.hpp"
#include "exec/text/prtmsg.hpp"
#include "files/window_prints.hpp"
#include "solve/extraction.hpp"
#include "io/records/pool_region.hpp"
#include "solve/record_planners.hpp"
#include "zykdef.hpp"
#include "zykkinds.hpp"
#include "zyklua.hpp"
#include "zyknamc.hpp"

namespace zyk::solve {
namespace {

using cplx = std::complex<double>;

// IPRF bits of the extraction.
constexpr int64_t kHeadings = 3, kDiagonal = 0x40, kArray = 0x200;
constexpr int64_t kCapDiagonal = 8;

struct RS : kind::rs {
  static constexpr int id = rid::RSDEX;
  static constexpr auto profile = zyk__rspex_;
  static constexpr auto block = zyk__rsbex_;
};
struct RN : kind::rn {
  static constexpr int id = rid::RNDEX;
  static constexpr auto profile = zyk__rnpex_;
  static constexpr auto block = zyk__rnbex_;
};
struct CH : kind::ch {
  static constexpr int id = rid::CHDEX;
  static constexpr auto profile = zyk__chpex_;
  static constexpr auto block = zyk__chbex_;
};
struct CS : kind::cs {
  static constexpr int id = rid::CSDEX;
  static constexpr auto profile = zyk__cspex_;
  static constexpr auto block = zyk__csbex_;
};
struct CN : kind::cn {
  static constexpr int id = rid::CNDEX;
  static constexpr auto profile = zyk__cnpex_;
  static constexpr auto block = zyk__cnbex_;
};

template <class W>
W* word_at(int64_t off) {
  return reinterpret_cast<W*>(pool_word(off));
}

// Reads NWORDS words of unit LU from word 1 synchronously: into the pool at
// *MEM, or, for a unit held in memory, in place (*MEM receives its offset).
int64_t read_whole(int64_t lu, int64_t nwords, bool in_place, int64_t* mem) {
  const double daddr = 1.0;
  const int64_t move = in_place ? 0 : 1, iwait = 1;
  int64_t handle = 0;
  return zyk__read_(&lu, &daddr, mem, &nwords, &move, &handle, &iwait);
}

// The extraction planner of the call, released once.
class PlannerHold {
 public:
  ~PlannerHold() { release(); }
  int64_t plan(bool profile, const int64_t* lua, const int64_t* firstblk, const int64_t* recoff,
               int64_t isegx) {
    const int64_t st =
        profile ? zyk__iopex1_(lua, &isegx) : zyk__iobex1_(lua, firstblk, recoff, &isegx);
    if (st == 0) held_ = profile ? PROFILE : BLOCK;
    return st;
  }
  int64_t release() {
    const Held h = held_;
    held_ = NONE;
    if (h == PROFILE) return zyk__iopex3_();
    if (h == BLOCK) return zyk__iobex3_();
    return 0;
  }

 private:
  enum Held { NONE, PROFILE, BLOCK } held_ = NONE;
};

// The checks of the request that need the file's words, in their order.
template <class K>
int64_t check_file(const int64_t* lua) {
  // A file written by rows, columns or windows is not in the standard
  // format until its entry was finished.
  if (lua[lua::ENTRY] != entry::PLAIN)
    return raise_error(err::FORMAT, {1, lua[lua::ENTRY], K::itype});
  if (lua[lua::IDTYPE] != K::idtype) return raise_error(err::MDDIF);
  if (lua[lua::ISYM] != K::isym) return raise_error(err::SYMDIF);
  return 0;
}

// The lists of the segment table the kernels read.
struct Lists {
  const int64_t *firstrow, *lasteq, *firstblk, *recoff;
  int64_t *colptrl, *colptru, *blkptr;
};

template <class K>
void extract_entry(const int64_t* lua, typename K::T* a, int64_t lda, int64_t n) {
  using T = typename K::T;
  using D = typename K::D;
  const UserCall call(K::id);
  files::echo({files::index_of(lua), zyk__locrmd_(a), lda, n});
  const int64_t iprf = ipar(P::IPRF);
  // The heading comes before the checks: it is printed for a refused call too.
  if ((iprf & kHeadings) != 0 && zyk__prt38_() != 0) return;
  if (startup_state() == 6) {
    raise_error(err::ZYKINI);
    return;
  }
  // N above NEQ would put IEQ1 below 1 and address the table and the
  // diagonal before their start.
  if (lua == nullptr) {
    files::missing_list({1});
    return;
  }
  const int64_t neq = lua[lua::NUMEQ];
  if (lda < n || n < 1 || n > neq) {
    raise_error(err::ARRAY, {zyk__locrmd_(a), 2, lda, n});
    return;
  }
  const sizing::BorrowedParam mfmat(P::MFMAT, lua[lua::MFMAT]);
  const sizing::BorrowedParam neqbio_param(P::NEQBIO, lua[lua::NEQBIO]);
  const sizing::BorrowedParam ijstep(P::IJSTEP, lua[lua::IJSTEP]);
  if (check_file<K>(lua) != 0 || files::check_matrix_list(lua, {1}) != 0) return;

  const int64_t numseg = lua[lua::NUMSEG], neqbio = lua[lua::NEQBIO], ieq1 = neq - n + 1;
  const int64_t maxlmd = ipar(P::MAXLMD);
  const bool profile = lua[lua::MFMAT] == fmt::PROFILE;
  const bool in_memory = files::held_in_memory(lua[lua::LUNIT]);

  // The table: FIRST, the pointer lists and LASTEQ (profile), or FIRST and
  // the three block lists, followed by BLKPTR (block and slab).
  Region table;
  Lists lists{};
  {
    const int64_t lentab = profile ? (K::nonsym ? 3 : 2) * neq + numseg : neq + 3 * numseg;
    int64_t mem = 0, blk = 0;
    if (!in_memory) {
      if (table.take(0, lentab + (profile ? 0 : neqbio), 1, maxlmd, "Segment_Table") != 0) return;
      mem = table.offset();
      blk = mem + lentab;
    } else if (!profile) {
      if (table.take(0, neqbio, 1, maxlmd, "Segment_Table") != 0) return;
      blk = table.offset();
    }
    if (read_whole(lua[lua::TUNIT], lentab, in_memory, &mem) != 0) return;
    const SegTable lay = segtab_layout(neq, numseg, lua[lua::MFMAT], lua[lua::ISYM], false);
    int64_t* t = word_at<int64_t>(mem);
    lists.firstrow = t + lay.first - 1;
    lists.lasteq = t + lay.seglst - 1;
    if (profile) {
      lists.colptrl = t + lay.cp - 1;
      lists.colptru = K::nonsym ? t + lay.ucp - 1 : lists.colptrl;
    } else {
      lists.firstblk = t + lay.segfst - 1;
      lists.recoff = t + lay.segrec - 1;
      lists.blkptr = word_at<int64_t>(blk);
    }
  }

  // The diagonal and the zeros above every column's profile.
  {
    Region dregion;
    const int64_t lendia = lua[lua::LENDIA];
    int64_t mem = 0;
    if (!in_memory) {
      if (dregion.take(K::complex_diagonal ? 2 : 1, lendia, 1, maxlmd, "{D}") != 0) return;
      mem = dregion.offset();
    }
    if (read_whole(lua[lua::DUNIT], lendia, in_memory, &mem) != 0) return;
    const D* diag = word_at<D>(mem);
    if ((iprf & kDiagonal) != 0) {
      const int64_t idtype = K::complex_diagonal ? dtype::COMPLEX : dtype::REAL, one = 1;
      if (zyk__prtvec_(reinterpret_cast<const double*>(diag), &idtype, &one, &neq, &one, &one, &neq,
                       &kCapDiagonal) != 0)
        return;
    }
    for (int64_t k = 1; k <= n; ++k) {
      const int64_t j = ieq1 + k - 1;
      T* col = a + (k - 1) * lda;
      col[k - 1] = T(diag[j - 1]);
      for (int64_t i = 1; i <= lists.firstrow[j - 1] - ieq1; ++i) {
        col[i - 1] = T(0);
        a[(k - 1) + (i - 1) * lda] = T(0);
      }
    }
  }

  int64_t isegx = 1;
  while (isegx <= numseg && lists.lasteq[isegx - 1] < ieq1) ++isegx;

  PlannerHold planner;
  if (!in_memory && planner.plan(profile, lua, lists.firstblk, lists.recoff, isegx) != 0) return;
  int64_t st = 0;
  if (profile) {
    if constexpr (K::nonsym)
      st = K::profile(lua, lists.firstrow, lists.colptrl, lists.colptru, lists.lasteq, a, &lda, &n,
                      &isegx);
    else
      st = K::profile(lua, lists.firstrow, lists.colptrl, lists.lasteq, a, &lda, &n, &isegx);
  } else {
    st = K::block(lua, lists.firstrow, lists.blkptr, lists.lasteq, lists.firstblk, lists.recoff, a,
                  &lda, &n, &isegx);
  }
  if (st != 0 || planner.release() != 0) return;
  table.release();

  if ((iprf & kArray) != 0) {
    const int64_t idtype = K::idtype;
    if (zyk__zykprf2_(reinterpret_cast<const double*>(a), &lda, &n, &n, &idtype) != 0) return;
  }
  if ((iprf & kHeadings) != 0) zyk__prt39_(&ieq1, &neq);
}

template <class K>
typename K::T* array_of(double* a) {
  return reinterpret_cast<typename K::T*>(a);
}

}  // namespace
}  // namespace zyk::solve

using namespace zyk::solve;

extern "C" {

#define ZYK_DEX(k, K)                                                                               \
  void k##dex_(const int64_t* lua, double* a, const int64_t* lda, const int64_t* n) {               \
    extract_entry<K>(lua, array_of<K>(a), *lda, *n);                                                \
  }
ZYK_FOR_EACH_KIND(ZYK_DEX)
#undef ZYK_DEX

}  // extern "C"
