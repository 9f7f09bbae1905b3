// The five data types of the library, each fact named once.
//
//   kind  entries T  diagonal D  symmetry      ITYPE  IDTYPE   ISYM
//   rs    double     double      symmetric     1      REAL     SYMMETRIC
//   rn    double     double      nonsymmetric  2      REAL     NONSYMMETRIC
//   ch    complex    double      Hermitian     3      COMPLEX  HERMITIAN
//   cs    complex    complex     symmetric     4      COMPLEX  SYMMETRIC
//   cn    complex    complex     nonsymmetric  5      COMPLEX  NONSYMMETRIC
//
// A symmetric or Hermitian matrix stores one triangle and factors as
// L·D·Lᵀ (L·D·Lᴴ for ch); a nonsymmetric one stores the L rows and the U
// columns apart and factors as L·U with the reciprocal pivots in D. The
// only difference of ch from cs is the conjugation of the mirrored triangle.
//
// An algorithm file builds its own members on these, adding only what is
// its own (routine ids, kernel pointers):
//   struct RS : kind::rs { static constexpr int id = rid::rspfac; };
// and stamps its per-type entry points from one of the lists at the end.
#pragma once

#include <complex>
#include <cstdint>
#include <type_traits>

#include "zyklua.hpp"

namespace zyk::kind {

template <class T_, class D_, int64_t Isym, int64_t Itype, char P0, char P1>
struct Kind {
  using T = T_;  // the entries
  using D = D_;  // the diagonal: pivots, or reciprocal pivots (rn, cn)
  // The LUA word ISYM of the type's files.
  static constexpr int64_t isym = Isym;
  // The mirrored triangle is the conjugate (ch).
  static constexpr bool herm = Isym == sym::HERMITIAN;
  // Two triangles, the L rows and the U columns (rn, cn); the others are
  // symmetric or Hermitian.
  static constexpr bool nonsym = Isym == sym::NONSYMMETRIC;
  // The entries are complex (ch, cs, cn).
  static constexpr bool complex = !std::is_same_v<T_, double>;
  // The diagonal is complex (cs, cn).
  static constexpr bool complex_diagonal = !std::is_same_v<D_, double>;
  // 8-byte words per entry, the LUA word IDTYPE.
  static constexpr int64_t words = sizeof(T_) / 8;
  static constexpr int64_t idtype = complex ? dtype::COMPLEX : dtype::REAL;
  // The type number 1..5 (ITYPE) of the calls that take the type as a number.
  static constexpr int64_t itype = Itype;
  // The floating-point operations of one multiply-add of entries.
  static constexpr double madd = complex ? 8.0 : 2.0;
  // The two letters the per-type routine names begin with.
  static constexpr char prefix[3] = {P0, P1, '\0'};
};

using cplx = std::complex<double>;

struct rs : Kind<double, double, sym::SYMMETRIC, 1, 'r', 's'> {};
struct rn : Kind<double, double, sym::NONSYMMETRIC, 2, 'r', 'n'> {};
struct ch : Kind<cplx, double, sym::HERMITIAN, 3, 'c', 'h'> {};
struct cs : Kind<cplx, cplx, sym::SYMMETRIC, 4, 'c', 's'> {};
struct cn : Kind<cplx, cplx, sym::NONSYMMETRIC, 5, 'c', 'n'> {};

}  // namespace zyk::kind

// The lists that stamp per-type entry points: X(k, K) for each kind, k its
// two letters (pasted into the routine name) and K the name of the file's
// own member built on zyk::kind::k, conventionally the letters in capitals.
// The symmetric list holds the types with one stored triangle (rs, ch, cs),
// the nonsymmetric list those with two (rn, cn).
#define ZYK_FOR_EACH_SYM_KIND(X) X(rs, RS) X(ch, CH) X(cs, CS)
#define ZYK_FOR_EACH_NONSYM_KIND(X) X(rn, RN) X(cn, CN)
#define ZYK_FOR_EACH_KIND(X) ZYK_FOR_EACH_SYM_KIND(X) ZYK_FOR_EACH_NONSYM_KIND(X)
