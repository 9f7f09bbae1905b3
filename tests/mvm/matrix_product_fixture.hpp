// Assembled matrix files for the tests of the matrix-file product: profile
// and block files made by the initialisers (tests/solve), filled by the test
// with a dense matrix A of its own in the stored layout, and the reference
// product formed from A itself.
//
// Stored values: profile [L] and every symmetric type s(r, j) = A(j, r),
// r < j; profile [U] s(r, j) = A(r, j). Block [L] B(r, c) = A(c, r) over the
// whole block, diagonal blocks with both triangles (and A's diagonal, which
// the product must not apply twice); block [U] B(r, c) = A(r, c), its
// diagonal blocks NaN on and below the diagonal. {D} holds A's diagonal
// (real for rs, rn and ch). ch: A(c, r) = conj(A(r, c)) with truly complex
// off-diagonal values.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

#include "mvm/matrix_product.hpp"
#include "tests/oracle.hpp"
#include "tests/solve/profile_factor_fixture.hpp"
#include "tests/solve/solve_fixture.hpp"

namespace zyk::mvmtest {

using namespace zyk::solvetest;

using MvmFn = void (*)(int64_t*, const int64_t*, const int64_t*, const int64_t*, const int64_t*);

// The five members as the product tests see them.
template <class Base, MvmFn user, MvmFn internal>
struct Member : Base {
  static constexpr MvmFn mvm = user;
  static constexpr MvmFn twin = internal;
};
using MRS = Member<RS, rsdmvm_, zyk__rsdmvm_>;
using MRN = Member<RN, rndmvm_, zyk__rndmvm_>;
using MCH = Member<CH, chdmvm_, zyk__chdmvm_>;
using MCS = Member<CS, csdmvm_, zyk__csdmvm_>;
using MCN = Member<CN, cndmvm_, zyk__cndmvm_>;

enum class Type { rs, rn, ch, cs, cn };

// Calls F.template operator()<M>() with the member M of type T.
template <class F>
void with_member(Type t, F&& f) {
  switch (t) {
    case Type::rs: return f.template operator()<MRS>();
    case Type::rn: return f.template operator()<MRN>();
    case Type::ch: return f.template operator()<MCH>();
    case Type::cs: return f.template operator()<MCS>();
    case Type::cn: return f.template operator()<MCN>();
  }
}

// A of order N, zero outside the profile FIRST (1-based first rows):
// A(r, c) may be non-zero only when min(r, c) >= FIRST(max(r, c)).
template <class K>
Dense<typename K::T> make_dense(const std::vector<int64_t>& first, uint64_t seed) {
  using T = typename K::T;
  const int64_t n = int64_t(first.size());
  std::mt19937_64 g(seed);
  Dense<T> a(n);
  for (int64_t j = 0; j < n; ++j) {
    T d = draw<T>(g, 1.0) + T(3.0);
    if constexpr (sizeof(T) == 16) {
      if (K::herm) d = T(d.real(), 0.0);
    }
    a(j, j) = d;
    for (int64_t r = first[size_t(j)] - 1; r < j; ++r) {
      const T up = draw<T>(g, 1.0);
      a(r, j) = up;
      a(j, r) = K::nonsym ? draw<T>(g, 1.0) : K::herm ? conj_of(up) : up;
    }
  }
  return a;
}

// The diagonal record of A.
template <class K>
void write_diagonal(const int64_t* lua, const Dense<typename K::T>& a) {
  using T = typename K::T;
  std::vector<double> dia(static_cast<size_t>(lua[lua::LENDIA]), 0.0);
  for (int64_t j = 0; j < a.n; ++j) {
    const T v = a(j, j);
    if constexpr (sizeof(T) == 8) {
      dia[size_t(j)] = v;
    } else if (K::herm) {
      dia[size_t(j)] = v.real();
    } else {
      dia[size_t(2 * j)] = v.real();
      dia[size_t(2 * j + 1)] = v.imag();
    }
  }
  put_words(lua[lua::DUNIT], 1, dia.data(), lua[lua::LENDIA]);
}

// Writes A into the records of the profile file LUA.
template <class K>
void write_profile_matrix(const int64_t* lua, const Dense<typename K::T>& a) {
  using T = typename K::T;
  const ProfileTables pt = profile_tables(lua);
  const Tables& tab = pt.t;
  const int64_t numseg = lua[lua::NUMSEG], lenrlu = lua[lua::LENRLU];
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
      std::vector<T> rec(size_t(lenrlu / pv), T(0));
      for (int64_t j = k1; j <= k2; ++j) {
        const int64_t cp = tab.at(cpat, j) - shift;
        const int64_t top = inside > 0 ? j - 1 : nb > 1 ? ((j - 1) / nb + 1) * nb : j;
        for (int64_t r = tab.firstrow(j); r <= top; ++r) {
          // Slots on and below the diagonal are never read.
          const T v = r >= j ? nan : upper ? a(r - 1, j - 1) : a(j - 1, r - 1);
          rec.at(size_t(cp + r * step - 1)) = v;
        }
      }
      put_words(lu, (s - 1) * lenrlu + 1, rec.data(), lenrlu);
    }
  }
  write_diagonal<K>(lua, a);
}

// Writes A into the records of the block file LUA.
template <class K>
void write_block_matrix(const int64_t* lua, const Dense<typename K::T>& a) {
  using T = typename K::T;
  const Tables tab = read_tables(lua);
  const int64_t numseg = lua[lua::NUMSEG], lenrlu = lua[lua::LENRLU];
  const auto first = [&](int64_t s) { return s == 1 ? 1 : tab.lasteq(s - 1) + 1; };
  const T nan = T(std::numeric_limits<double>::quiet_NaN());
  for (int part = 0; part < (K::nonsym ? 2 : 1); ++part) {
    const bool upper = part == 1;
    const int64_t lu = upper ? lua[lua::UUNIT] : lua[lua::LUNIT];
    for (int64_t s = 1; s <= numseg; ++s)
      for (int64_t t = tab.firstblk(s); t <= s; ++t) {
        std::vector<T> rec(size_t(lenrlu / kWords<T>), T(0));
        for (int64_t c = first(s); c <= tab.lasteq(s); ++c)
          for (int64_t r = first(t); r <= tab.lasteq(t); ++r) {
            const T v = !upper ? a(c - 1, r - 1) : r < c ? a(r - 1, c - 1) : nan;
            rec[size_t(record_index(r - first(t), c - first(s), lua))] = v;
          }
        put_words(lu, (tab.recoff(s) + t - 1) * lenrlu + 1, rec.data(), lenrlu);
      }
  }
  write_diagonal<K>(lua, a);
}

// Y = Z + sign·A·X for every vector (SIGN 0: Y = A·X).
template <class T>
std::vector<std::vector<T>> reference(const Dense<T>& a, const std::vector<std::vector<T>>& x,
                                      const std::vector<std::vector<T>>* z, int sign) {
  std::vector<std::vector<T>> y;
  for (size_t v = 0; v < x.size(); ++v) {
    std::vector<T> r(static_cast<size_t>(a.n), T(0));
    for (int64_t i = 0; i < a.n; ++i) {
      T s = T(0);
      for (int64_t j = 0; j < a.n; ++j) s += a(i, j) * x[v][size_t(j)];
      r[size_t(i)] = sign == 0 ? s : (*z)[v][size_t(i)] + double(sign) * s;
    }
    y.push_back(r);
  }
  return y;
}

// The products GOT of A and the vectors X (added to Z's: WANT holds the
// sums) against WANT: max |got − want| / (n·ε·(‖A‖∞·‖x‖∞ + ‖want‖∞)) over
// the vectors, at most oracle::kBound when right; a NaN measures as large
// as it gets.
template <class T>
double product_error(const Dense<T>& a, const std::vector<std::vector<T>>& x,
                     const std::vector<std::vector<T>>& got,
                     const std::vector<std::vector<T>>& want) {
  double anorm = 0;
  for (int64_t i = 0; i < a.n; ++i) {
    double row = 0;
    for (int64_t j = 0; j < a.n; ++j) row += std::abs(a(i, j));
    anorm = std::max(anorm, row);
  }
  if (got.size() != want.size()) return std::numeric_limits<double>::infinity();
  double worst = 0;
  for (size_t v = 0; v < got.size(); ++v) {
    const double size = anorm * oracle::max_abs(x[v]) + oracle::max_abs(want[v]);
    worst = std::max(worst, oracle::difference_error(got[v], want[v], a.n + 1, size));
  }
  return worst;
}

// Random vectors 1..NV of N entries.
template <class T>
std::vector<std::vector<T>> random_vectors(int64_t n, int64_t nv, uint64_t seed) {
  std::mt19937_64 g(seed);
  std::vector<std::vector<T>> x;
  for (int64_t v = 0; v < nv; ++v) {
    std::vector<T> e(static_cast<size_t>(n));
    for (T& t : e) t = draw<T>(g, 1.0);
    x.push_back(e);
  }
  return x;
}
template <class T>
void put_vectors(const int64_t* lux, const std::vector<std::vector<T>>& x) {
  for (size_t v = 0; v < x.size(); ++v) set_vector(lux, int64_t(v + 1), x[v]);
}
template <class T>
std::vector<std::vector<T>> get_vectors(const int64_t* lux, int64_t nv) {
  std::vector<std::vector<T>> x;
  for (int64_t v = 1; v <= nv; ++v) x.push_back(vector_of<T>(lux, v));
  return x;
}

// Enters A into the matrix file LUA through the library's row entry
// (zykrow_) or column entry (zykcol_): the start call, line I of A (row I,
// or column I) for every I of ORDER, the end call; NERROR after the first
// failing call (0 none). Positions outside the file's profile FIRST carry a
// huge value that no stored entry may receive. OPENED, when given, runs
// between the start call and the first line; an error it leaves does not
// count.
template <class T>
int64_t enter_by_calls(int64_t* lua, const Dense<T>& a, const std::vector<int64_t>& first,
                       bool columns, const std::vector<int64_t>& order,
                       const std::function<void()>& opened = {}) {
  using Entry = void (*)(const int64_t*, const double*, int64_t*);
  const Entry call = columns ? zykcol_ : zykrow_;
  const int64_t n = a.n, w = kWords<T>;
  const auto inside = [&](int64_t r, int64_t c) {  // 1-based
    return first[size_t(std::max(r, c) - 1)] <= std::min(r, c);
  };
  ipar(P::NERROR) = 0;
  const int64_t start = 0;
  call(&start, nullptr, lua);
  if (ipar(P::NERROR) != 0) return ipar(P::NERROR);
  if (opened) opened();
  ipar(P::NERROR) = 0;
  std::vector<double> line(size_t(w * n));
  for (const int64_t i : order) {
    for (int64_t k = 1; k <= n; ++k) {
      const int64_t r = columns ? k : i, c = columns ? i : k;
      const T v = inside(r, c) ? a(r - 1, c - 1) : T(1.0e30);
      std::memcpy(&line[size_t(w * (k - 1))], &v, sizeof(T));
    }
    call(&i, line.data(), lua);
    if (ipar(P::NERROR) != 0) return ipar(P::NERROR);
  }
  const int64_t end = n + 1;
  call(&end, nullptr, lua);
  return ipar(P::NERROR);
}

// A shuffled order of the equations 1..N.
inline std::vector<int64_t> shuffled_order(int64_t n, uint64_t seed) {
  std::vector<int64_t> order(static_cast<size_t>(n));
  for (int64_t k = 0; k < n; ++k) order[size_t(k)] = k + 1;
  std::shuffle(order.begin(), order.end(), std::mt19937_64(seed));
  return order;
}

// A slab factor reads a diagonal block's upper half from its [L] record,
// which the extraction does not read: the rn or cn slab file C factored
// into a new file and solved for a random right-hand side, the backward
// error against WANT within the oracle's bound.
template <class K>
void expect_slab_factor_solves(const int64_t* c, const Dense<typename K::T>& want, uint64_t seed) {
  using T = typename K::T;
  using Daf = void (*)(const int64_t*, const double*, const int64_t*, const int64_t*,
                       const int64_t*, int64_t*, int64_t*, const int64_t*, int64_t*,
                       const int64_t*);
  const Daf daf = sizeof(T) == 8 ? rndaf_ : cndaf_;
  const int64_t n = c[lua::NUMEQ];
  int64_t luf[lua::WORDS] = {}, none[lua::WORDS] = {}, nx[lux::WORDS] = {}, nx2[lux::WORDS] = {};
  const int64_t zero = 0, one = 1;
  const double coef[2] = {1.0, 0.0};
  ipar(P::NERROR) = 0;
  zykom_(c, "MMFF", luf, 4);
  daf(c, coef, &one, none, &zero, none, luf, nx, nx2, &zero);
  ASSERT_EQ(ipar(P::NERROR), 0) << "factor";
  int64_t bv[lux::WORDS] = {}, xv[lux::WORDS] = {};
  open_vectors(n, kDtype<T>, 1, "MMFX0", 0, bv);
  open_vectors(n, kDtype<T>, 1, "MMFX1", 0, xv);
  const auto rhs = random_vectors<T>(n, 1, seed);
  put_vectors(bv, rhs);
  K::solve(luf, bv, xv, &one, &zero);
  EXPECT_EQ(ipar(P::NERROR), 0) << "solve";
  EXPECT_LE(oracle::backward_error(want, vector_of<T>(xv, 1), rhs[0]), oracle::kBound);
  for (int64_t* f : {bv, xv}) zykcv_(f);
  zykcm_(luf);
}

// Holds all of the pool's free memory but LEAVE words for the length of a
// scope.
class Squeeze {
 public:
  explicit Squeeze(int64_t leave) {
    held_ = zyk__maxreg_() - leave;
    if (held_ > 0) zykrmg_(base(), &ioff_, &held_);
  }
  ~Squeeze() {
    if (held_ > 0) zykrmr_(base(), &ioff_, &held_);
  }
  Squeeze(const Squeeze&) = delete;
  Squeeze& operator=(const Squeeze&) = delete;

 private:
  static double* base() { return reinterpret_cast<double*>(zykmem_[mem::RBASE]); }
  int64_t held_ = 0, ioff_ = 0;
};

}  // namespace zyk::mvmtest
