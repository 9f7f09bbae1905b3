// Profile matrix files for the solve tests: made by the initialisers from an
// uneven profile, then filled with a factor the test computed itself, stored
// as a profile factorization stores it: record s holds segment s, entry
// (r, j), r < j, of column j at COLPTR(j) + r·IJSTEP (positions from 1 in the
// record), [L] holding S(r, j) = L(j, r) (ch: the lower entry, so A = L·D·Lᴴ
// with S(r, j) = L(j, r)), [U] holding U(r, j), {D} the reciprocal pivots.
// Slots no kernel may read (the diagonal slot and the rows below it in a
// blocked layout) hold NaN.
#pragma once

#include <limits>

#include "files/file_calls.hpp"
#include "tests/solve/solve_fixture.hpp"

namespace zyk::solvetest {

// The storage of a profile file: INSIDE > 0 columns without their diagonal,
// INSIDE < 0 with it (and with NEQBLK > 1 whole diagonal blocks); IJSTEP 1,
// or NEQBLK (the columns of a block row by row).
struct ProfileLayout {
  int64_t inside = 1, neqblk = 1, ijstep = 1;
  int64_t lensdf = 0;  // words of a segment record, 0 the library's choice
};

// An uneven profile of order N: columns reaching row 1 beside columns
// holding only their diagonal, the rest a band of varying width.
inline std::vector<int64_t> uneven_profile(int64_t n) {
  std::vector<int64_t> low(static_cast<size_t>(n));
  for (int64_t j = 1; j <= n; ++j) {
    int64_t f = std::max<int64_t>(1, j - 3 - (j * 7) % 11);
    if (j % 9 == 0) f = 1;      // full height
    if (j % 5 == 3) f = j;      // the diagonal only
    low[size_t(j - 1)] = f;
  }
  return low;
}

// Creates the profile file (on disk, or with INCORE 1 in library memory).
template <class K>
void make_profile_matrix(int64_t n, const std::vector<int64_t>& loweq, const ProfileLayout& l,
                         int64_t incore, int64_t* lua) {
  ipar(P::MFMAT) = fmt::PROFILE;
  ipar(P::INSIDE) = l.inside;
  ipar(P::NEQBLK) = l.neqblk;
  ipar(P::IJSTEP) = l.ijstep;
  ipar(P::LENSDF) = l.lensdf;
  ipar(P::INCORE) = incore;
  std::fill(lua, lua + lua::WORDS, 0);
  ipar(P::NERROR) = 0;
  std::vector<int64_t> low = loweq;
  // Without NUMA placement the blocking is the one asked for.
  const int64_t numafl = ipar(P::NUMAFL);
  ipar(P::NUMAFL) = 0;
  K::init(low.data(), &n, "PSOLVE", lua, 6);
  ipar(P::NUMAFL) = numafl;
  ipar(P::INCORE) = 0;
  ipar(P::LENSDF) = 0;
  ASSERT_EQ(ipar(P::NERROR), 0);
  ASSERT_EQ(lua[lua::MFMAT], fmt::PROFILE);
}

// The first stored rows and the segments' last columns of the file.
struct ProfileTables {
  Tables t;
  std::vector<int64_t> first, lasteq;
};
inline ProfileTables profile_tables(const int64_t* lua) {
  ProfileTables p{read_tables(lua), {}, {}};
  for (int64_t j = 1; j <= lua[lua::NUMEQ]; ++j) p.first.push_back(p.t.firstrow(j));
  for (int64_t s = 1; s <= lua[lua::NUMSEG]; ++s) p.lasteq.push_back(p.t.lasteq(s));
  return p;
}

// Writes F into the records of LUA and marks the file factored.
template <class K>
void write_profile_factor(int64_t* lua, const Factor<typename K::T>& f) {
  using T = typename K::T;
  const ProfileTables pt = profile_tables(lua);
  const Tables& tab = pt.t;
  const int64_t n = lua[lua::NUMEQ], numseg = lua[lua::NUMSEG], lenrlu = lua[lua::LENRLU];
  const int64_t inside = lua[lua::INSIDE], nb = std::max<int64_t>(lua[lua::NEQBLK], 1);
  const int64_t step = lua[lua::IJSTEP], pv = kWords<T>;
  const T nan = T(std::numeric_limits<double>::quiet_NaN());
  for (int part = 0; part < (K::nonsym ? 2 : 1); ++part) {
    const bool upper = part == 1;
    const int64_t lu = upper ? lua[lua::UUNIT] : lua[lua::LUNIT];
    const int64_t cpat = upper ? tab.lay.ucp : tab.lay.cp;
    // A file in memory keeps its pointers as pool indices of the type.
    const int64_t shift = files::held_in_memory(lu) ? files::memory_base(lu) / pv - 1 : 0;
    for (int64_t s = 1; s <= numseg; ++s) {
      const int64_t k1 = s == 1 ? 1 : tab.lasteq(s - 1) + 1, k2 = tab.lasteq(s);
      std::vector<T> rec(size_t((lenrlu + pv - 1) / pv), T(0));
      for (int64_t j = k1; j <= k2; ++j) {
        const int64_t cp = tab.at(cpat, j) - shift;
        const int64_t top = inside > 0 ? j - 1 : nb > 1 ? ((j - 1) / nb + 1) * nb : j;
        for (int64_t r = tab.firstrow(j); r <= top; ++r) {
          const T v = r >= j ? nan : upper ? f.u(r - 1, j - 1) : f.l(j - 1, r - 1);
          rec.at(size_t(cp + r * step - 1)) = v;
        }
      }
      put_words(lu, (s - 1) * lenrlu + 1, rec.data(), lenrlu);
    }
  }
  std::vector<double> dia(static_cast<size_t>(lua[lua::LENDIA]));
  for (int64_t j = 0; j < n; ++j) {
    const T r = f.kind == Kind::Ldlt ? T(1) / f.d[size_t(j)] : T(1) / f.u(j, j);
    if constexpr (sizeof(T) == 8) {
      dia[size_t(j)] = r;
    } else if (K::herm) {
      dia[size_t(j)] = r.real();
    } else {
      dia[size_t(2 * j)] = r.real();
      dia[size_t(2 * j + 1)] = r.imag();
    }
  }
  put_words(lua[lua::DUNIT], 1, dia.data(), lua[lua::LENDIA]);
  lua[lua::NEWSEG] = numseg + 1;
}

}  // namespace zyk::solvetest
