// Window entry: the entry points zykput_ and zykget_ with their checks and
// the cut of a window to the file; rectangular windows of a caller's array
// written into a vector file and read back from it, also from worker
// threads; the start and end bracket of a vector file; and the segment
// search that the entries share. Matrix files go to zyk__putlua_
// (matrix_window.cpp).
#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>

#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "exec/memory/memory_calls.hpp"
#include "exec/threads/threads.hpp"
#include "files/list_checks.hpp"
#include "files/matrix_window.hpp"
#include "io/store/file_store.hpp"
#include "exec/text/units.hpp"
#include "zykdef.hpp"
#include "zykfil.hpp"
#include "zyklua.hpp"
#include "zyklux.hpp"
#include "zyknamc.hpp"

extern "C" {
int64_t ieqseg_(const int64_t* i1, const int64_t* i2, const int64_t* last, const int64_t* ieq);
void zykput_(const int64_t* lu, const int64_t* nrow, const int64_t* ncol, const int64_t* irow1,
             const int64_t* jcol1, const double* a, const int64_t* lda);
void zykget_(const int64_t* lu, const int64_t* nrow, const int64_t* ncol, const int64_t* irow1,
             const int64_t* jcol1, double* a, const int64_t* lda);
}

namespace zyk::files {
namespace {

// What a vector-file start saved, by unit: the caller's IOTYPE and whether
// it reopened the unit. Kept by the library, so that a caller's list of ten
// words is never written past.
struct VectorBracket {
  int64_t iotype;
  bool reopened;  // the start reopened the unit from direct transfers
};
std::mutex g_brackets_lock;
std::unordered_map<int64_t, VectorBracket> g_brackets;

int64_t file_type(int64_t lu) {
  if (lu < 1 || lu > kMaxUnits) return 0;
  const int64_t t = fil_at(fil::TYPE, int(lu));
  return t < 0 ? -t : t;
}

// The window after cutting: rows IROW1..LASTR, columns JCOL1..LASTC.
struct Window {
  int64_t irow1, lastr, jcol1, lastc;
};

// A window call from a thread other than the parent: the line on LUDBUG.
int from_worker(const char* what) {
  const int64_t node = zyk__mynode_();
  if (node == 0) return 0;
  const int64_t lu = ipar(P::LUDBUG);
  unit_printf(lu, " ZYKPUT: %s CALLED BY CHILD %ld\n", what, long(node));
  unit_flush(lu);
  return raise_error(err::ZYKPUT);
}

// The vector-file start: IOTYPE 0 for the bracket, the caller's saved; a
// file of direct transfers reopened for the windows' pieces, a striped one
// zero-filled from its last vector on.
int vector_start(const int64_t* lux) {
  if (from_worker("INITIALIZATION") != 0) return 1;
  const int64_t lu = lux[lux::UNIT];
  const bool reopened = reopen_unit(lu, 2, 0);
  {
    const std::lock_guard<std::mutex> hold(g_brackets_lock);
    g_brackets[lu] = {ipar(P::IOTYPE), reopened};
  }
  ipar(P::IOTYPE) = 0;
  return fill_striped(lu, (lux[lux::NUMVEC] - 1) * lux[lux::LENREC]) != 0 ? 1 : 0;
}

// The vector-file end: the end of the file zero-filled, the caller's
// IOTYPE back, and a file reopened by the start back to direct transfers.
int vector_end(const int64_t* lux) {
  if (from_worker("END") != 0) return 1;
  const int64_t lu = lux[lux::UNIT];
  const int rc = zyk__wrtend_(&lu, "ZYKPUT", 6) != 0 ? 1 : 0;
  const std::lock_guard<std::mutex> hold(g_brackets_lock);
  auto it = g_brackets.find(lu);
  if (it != g_brackets.end()) {
    ipar(P::IOTYPE) = it->second.iotype;
    if (it->second.reopened) reopen_unit(lu, 0, 2);
    g_brackets.erase(it);
  }
  return rc;
}

// Column by column between the caller's array and the vectors of the file:
// each column one synchronous record transfer at the row's offset.
template <bool Write>
int vector_window(const Window& w, std::conditional_t<Write, const double*, double*> a, int64_t lda,
                  const int64_t* lux) {
  const int64_t lu = lux[lux::UNIT], lenrec = lux[lux::LENREC], t = lux[lux::DTYPE];
  const int64_t ioff = (w.irow1 - 1) * t, nwords = (w.lastr - w.irow1 + 1) * t, wait = 1;
  for (int64_t j = w.jcol1; j <= w.lastc; ++j) {
    auto col = a + (j - w.jcol1) * lda * t;
    int64_t handle = 0;
    if constexpr (Write) {
      if (zyk__write4_(&lu, &j, &lenrec, &ioff, col, &nwords, &handle, &wait) != 0) return 1;
    } else {
      const int64_t move = 1;
      if (zyk__read4_(&lu, &j, &lenrec, &ioff, col, &nwords, &move, &handle, &wait) != 0) return 1;
    }
  }
  return 0;
}

// The limits and checks of a window call on a file of N equations whose
// windows end at row RMAX and column CMAX: 0 with the cut window, 1 after
// error NERR.
int cut_window(int nerr, int64_t n, int64_t rmax, int64_t cmax, int64_t nrow, int64_t ncol,
               int64_t irow1, int64_t jcol1, int64_t lda, Window& w) {
  w = {irow1, std::min(irow1 + nrow - 1, rmax), jcol1, std::min(jcol1 + ncol - 1, cmax)};
  if (w.lastr < w.irow1 || w.lastc < w.jcol1 || jcol1 < 1 || lda < nrow) {
    if (nerr == err::ZYKPUT)
      return raise_error(nerr, {2, n, nrow, ncol, irow1, jcol1, lda, w.lastr, w.lastc});
    return raise_error(nerr, {2, n, nrow, ncol, irow1, jcol1, lda});
  }
  return 0;
}

// Vector files: windows end at NUMEQ, so the padding rows of a record are
// never touched.
int cut_vector_window(int nerr, const int64_t* lux, int64_t nrow, int64_t ncol, int64_t irow1,
                      int64_t jcol1, int64_t lda, Window& w) {
  const int64_t n = lux[lux::NUMEQ];
  return cut_window(nerr, n, n, lux[lux::NUMVEC], nrow, ncol, irow1, jcol1, lda, w);
}

// Matrix files: the last row and column a window reaches, NEQ for profile
// storage, the end of the last block for block and slab storage.
int64_t matrix_limit(const int64_t* lua) {
  if (lua[lua::MFMAT] == fmt::PROFILE) return lua[lua::NUMEQ];
  return lua[lua::NUMSEG] * std::max<int64_t>(lua[lua::NEQBIO], 1);
}

// The argument echo of the last window call. Workers call these entries at
// once, so each word is stored whole (the last call's words win).
void echo_window(const int64_t* lu, int64_t nrow, int64_t ncol, int64_t irow1, int64_t jcol1,
                 const double* a, int64_t lda) {
  const int64_t words[] = {zyk__locick_(lu), nrow, ncol, irow1, jcol1, zyk__locrck_(a), lda};
  for (int k = 0; k < 7; ++k)
    std::atomic_ref<int64_t>(zykdat_[dat::ARG_ECHO + k]).store(words[k], std::memory_order_relaxed);
}

}  // namespace
}  // namespace zyk::files

using namespace zyk;
using namespace zyk::files;

extern "C" {

int64_t ieqseg_(const int64_t* i1, const int64_t* i2, const int64_t* last, const int64_t* ieq) {
  for (int64_t j = *i1; j <= *i2; ++j)
    if (last[j - 1] >= *ieq) return j;
  return *i2;
}

int64_t zyk__putlux_(const double* a, const int64_t* lda, const int64_t* irow1,
                     const int64_t* irowl, const int64_t* jcol1, const int64_t* jcoll,
                     const int64_t* lux) {
  if (*irow1 <= 0) return vector_start(lux);
  if (*irow1 > lux[lux::NUMEQ]) return vector_end(lux);
  return vector_window<true>({*irow1, *irowl, *jcol1, *jcoll}, a, *lda, lux);
}

int64_t zyk__getlux_(double* a, const int64_t* lda, const int64_t* irow1, const int64_t* irowl,
                     const int64_t* jcol1, const int64_t* jcoll, const int64_t* lux) {
  // IROW1 <= 0: a file of direct transfers reopened for the calling thread.
  if (*irow1 <= 0) {
    reopen_unit(lux[lux::UNIT], 2, 0);
    return 0;
  }
  if (*irow1 > lux[lux::NUMEQ]) return 0;
  return vector_window<false>({*irow1, *irowl, *jcol1, *jcoll}, a, *lda, lux);
}

void zyk__zykput_(const int64_t* lu, const int64_t* nrow, const int64_t* ncol,
                  const int64_t* irow1, const int64_t* jcol1, const double* a,
                  const int64_t* lda) {
  const RecordCall call(rid::ZYKPUT);
  echo_window(lu, *nrow, *ncol, *irow1, *jcol1, a, *lda);
  if (startup_state() == 6) {
    raise_error(err::ZYKINI);
    return;
  }
  if (lu == nullptr) {
    missing_list({1});
    return;
  }
  const int64_t unit = lu[0], type = file_type(unit);
  if (type != ftype::LOWER && type != ftype::VECTOR) {
    raise_error(err::ZYKPUT, {1, unit});
    return;
  }
  // The list against its files at the start and the end of an entry (the
  // parent's calls); the windows between them go by the entry's state.
  const int64_t neq = lu[type == ftype::LOWER ? lua::NUMEQ : lux::NUMEQ];
  if ((*irow1 <= 0 || *irow1 > neq) &&
      (type == ftype::LOWER ? check_matrix_list(lu, {1}) : check_vector_list(lu, {1})) != 0)
    return;
  Window w{*irow1, *irow1, *jcol1, *jcol1};
  if (type == ftype::LOWER) {
    if (*irow1 >= 1 && *irow1 <= lu[lua::NUMEQ] &&
        cut_window(err::ZYKPUT, lu[lua::NUMEQ], matrix_limit(lu), matrix_limit(lu), *nrow, *ncol,
                   *irow1, *jcol1, *lda, w) != 0)
      return;
    zyk__putlua_(a, lda, &w.irow1, &w.lastr, &w.jcol1, &w.lastc, const_cast<int64_t*>(lu));
    return;
  }
  if (*irow1 >= 1 && *irow1 <= lu[lux::NUMEQ] &&
      cut_vector_window(err::ZYKPUT, lu, *nrow, *ncol, *irow1, *jcol1, *lda, w) != 0)
    return;
  zyk__putlux_(a, lda, &w.irow1, &w.lastr, &w.jcol1, &w.lastc, lu);
}

void zyk__zykget_(const int64_t* lu, const int64_t* nrow, const int64_t* ncol,
                  const int64_t* irow1, const int64_t* jcol1, double* a, const int64_t* lda) {
  const UserCall call(rid::ZYKGET);
  echo_window(lu, *nrow, *ncol, *irow1, *jcol1, a, *lda);
  if (lu == nullptr) {
    missing_list({1});
    return;
  }
  const int64_t unit = lu[0], type = file_type(unit);
  if (type != ftype::LOWER && type != ftype::VECTOR) {
    raise_error(err::ZYKGET, {1, unit});
    return;
  }
  if (type == ftype::LOWER) {
    raise_error(err::ZYKGET, {2});
    return;
  }
  if (check_vector_list(lu, {1}) != 0) return;
  Window w{*irow1, *irow1, *jcol1, *jcol1};
  if (*irow1 >= 1 && *irow1 <= lu[lux::NUMEQ] &&
      cut_vector_window(err::ZYKGET, lu, *nrow, *ncol, *irow1, *jcol1, *lda, w) != 0)
    return;
  zyk__getlux_(a, lda, &w.irow1, &w.lastr, &w.jcol1, &w.lastc, lu);
}

void zykput_(const int64_t* lu, const int64_t* nrow, const int64_t* ncol, const int64_t* irow1,
             const int64_t* jcol1, const double* a, const int64_t* lda) {
  zyk__zykput_(lu, nrow, ncol, irow1, jcol1, a, lda);
}

void zykget_(const int64_t* lu, const int64_t* nrow, const int64_t* ncol, const int64_t* irow1,
             const int64_t* jcol1, double* a, const int64_t* lda) {
  zyk__zykget_(lu, nrow, ncol, irow1, jcol1, a, lda);
}

}  // extern "C"
