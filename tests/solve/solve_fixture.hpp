// A whole run for the solve tests: the library started as a calling program
// starts it, block and slab matrix files made by the initialisers and filled
// with a factor written by the test in the file's factored layout (the
// header words a factorization sets), vector files of right-hand sides, and
// the backward error of the solution against the dense matrix of that
// factor (tests/oracle.hpp).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "exec/memory/memory_calls.hpp"
#include "exec/memory/pool.hpp"
#include "io/store/file_store.hpp"
#include "tests/oracle.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"
#include "zykkinds.hpp"
#include "zyklua.hpp"
#include "zyklux.hpp"

namespace zyk::solvetest {

using cplx = std::complex<double>;
using InitFn = void (*)(const int64_t*, const int64_t*, const char*, int64_t*, size_t);
using SolveFn = void (*)(const int64_t*, const int64_t*, int64_t*, const int64_t*, const int64_t*);

// The five data types: their kinds and user entries.
struct RS : kind::rs {
  static constexpr InitFn init = rsdi_;
  static constexpr SolveFn solve = rsds_;
};
struct RN : kind::rn {
  static constexpr InitFn init = rndi_;
  static constexpr SolveFn solve = rnds_;
};
struct CH : kind::ch {
  static constexpr InitFn init = chdi_;
  static constexpr SolveFn solve = chds_;
};
struct CS : kind::cs {
  static constexpr InitFn init = csdi_;
  static constexpr SolveFn solve = csds_;
};
struct CN : kind::cn {
  static constexpr InitFn init = cndi_;
  static constexpr SolveFn solve = cnds_;
};

template <class T>
constexpr int64_t kWords = sizeof(T) / 8;
template <class T>
constexpr int64_t kDtype = sizeof(T) == 8 ? dtype::REAL : dtype::COMPLEX;

using oracle::conj_of;

// A value with a non-trivial imaginary part for the complex types.
template <class T>
T draw(std::mt19937_64& g, double scale) {
  std::uniform_real_distribution<double> u(-scale, scale);
  if constexpr (sizeof(T) == 8)
    return u(g);
  else
    return T(u(g), u(g));
}

// Column-major n × n, the oracle's dense matrix.
template <class T>
struct Dense : oracle::Matrix<T> {
  explicit Dense(int64_t order = 0) : oracle::Matrix<T>(order, order) {}
};

enum class Kind { Ldlt, Lu, Slab };

// A factor made by the test and the dense matrix it stands for (0-based):
//   Ldlt  A = L·D·Lᵀ (rs, cs) or L·D·Lᴴ (ch), L unit lower;
//   Lu    A = L·U, L unit lower;
//   Slab  A = P1⁻¹·L1·P2⁻¹·L2···Pk⁻¹·Lk·U: slab I's interchanges PI (rows
//         f..l with IPIV in increasing order) act on its own and later
//         columns only, LI the elementary lower factor of slab I.
template <class T>
struct Factor {
  Kind kind;
  Dense<T> l, u, a;
  std::vector<T> d;
  std::vector<int64_t> ipiv;  // 1-based
};

// FIRST(i) (1-based) the first stored row of column i: L(i, j) and U(j, i)
// are 0 for j < FIRST(i). A slab factor of the equations before
// UNPIVOTED_FROM (a partial factor) has no interchanges after them.
template <class K>
Factor<typename K::T> make_factor(Kind kind, int64_t n, const std::vector<int64_t>& lasteq,
                                  const std::vector<int64_t>& first, bool indefinite, uint64_t seed,
                                  int64_t unpivoted_from = INT64_MAX) {
  using T = typename K::T;
  std::mt19937_64 g(seed);
  Factor<T> f{kind, Dense<T>(n), Dense<T>(n), Dense<T>(n), std::vector<T>(size_t(n)), {}};
  const double off = 0.5 / std::sqrt(double(n));
  std::uniform_real_distribution<double> mag(1.0, 2.0);
  for (int64_t j = 0; j < n; ++j) {
    f.l(j, j) = T(1);
    for (int64_t i = j + 1; i < n; ++i)
      if (j + 1 >= first[size_t(i)]) f.l(i, j) = draw<T>(g, off);
  }
  if (kind == Kind::Ldlt) {
    for (int64_t j = 0; j < n; ++j) {
      const double sign = indefinite && (j % 3 == 1) ? -1.0 : 1.0;
      if constexpr (sizeof(T) == 8) {
        f.d[size_t(j)] = sign * mag(g);
      } else if (K::herm) {
        f.d[size_t(j)] = T(sign * mag(g), 0.0);
      } else {
        f.d[size_t(j)] = T(sign * mag(g), 0.7 * mag(g));
      }
    }
    for (int64_t j = 0; j < n; ++j)
      for (int64_t i = 0; i < n; ++i) {
        T s = T(0);
        for (int64_t k = 0; k <= std::min(i, j); ++k)
          s += f.l(i, k) * f.d[size_t(k)] * (K::herm ? conj_of(f.l(j, k)) : f.l(j, k));
        f.a(i, j) = s;
      }
    return f;
  }
  for (int64_t j = 0; j < n; ++j) {
    for (int64_t i = 0; i < j; ++i)
      if (i + 1 >= first[size_t(j)]) f.u(i, j) = draw<T>(g, off);
    f.u(j, j) = T((j % 2 ? -1.0 : 1.0) * mag(g)) + draw<T>(g, 0.3);
    f.d[size_t(j)] = T(1) / f.u(j, j);
  }
  if (kind == Kind::Lu) {
    for (int64_t j = 0; j < n; ++j)
      for (int64_t i = 0; i < n; ++i) {
        T s = T(0);
        for (int64_t k = 0; k <= std::min(i, j); ++k) s += f.l(i, k) * f.u(k, j);
        f.a(i, j) = s;
      }
    return f;
  }
  // Slab: interchanges within and below each slab, then the product formed
  // from the right: M = U; M = PI⁻¹·LI·M for I = last .. first.
  f.ipiv.resize(size_t(n));
  // Columns from UNPIVOTED_FROM on are not eliminated: no interchanges.
  for (int64_t k = 0; k < n; ++k)
    f.ipiv[size_t(k)] = k + 1 >= unpivoted_from
                            ? k + 1
                            : k + 1 + int64_t(g() % uint64_t(std::min<int64_t>(n - k, 7)));
  Dense<T> m = f.u;
  for (int64_t s = int64_t(lasteq.size()); s >= 1; --s) {
    const int64_t c0 = s == 1 ? 0 : lasteq[size_t(s - 2)], c1 = lasteq[size_t(s - 1)];
    Dense<T> r(n);
    for (int64_t j = 0; j < n; ++j)
      for (int64_t i = 0; i < n; ++i) {
        T v = m(i, j);
        // (LI·M)(i, j) = M(i, j) + Σ over slab columns k < i of L(i, k)·M(k, j)
        for (int64_t k = c0; k < std::min(c1, i); ++k) v += f.l(i, k) * m(k, j);
        r(i, j) = v;
      }
    // PI⁻¹: the interchanges in decreasing order.
    for (int64_t k = c1 - 1; k >= c0; --k) {
      const int64_t p = f.ipiv[size_t(k)] - 1;
      for (int64_t j = 0; j < n; ++j) std::swap(r(k, j), r(p, j));
    }
    m = r;
  }
  f.a = m;
  return f;
}

// A region of the pool for the test's transfers.
class Staging {
 public:
  explicit Staging(int64_t words) {
    const int64_t limit = ipar(P::MAXLMD), len = 7;
    zyk__getrmd_(&words, &md1_, &md2_, &limit, "STAGING", &len);
    EXPECT_GE(md2_ - md1_ + 1, words) << "staging region";
  }
  ~Staging() { zyk__retrmd_(&md1_, &md2_); }
  double* data() { return reinterpret_cast<double*>(pool_word(md1_)); }
  int64_t offset() const { return md1_; }

 private:
  int64_t md1_ = 1, md2_ = 0;
};

inline void put_words(int64_t lu, int64_t word, const void* src, int64_t n) {
  Staging st(n);
  std::memcpy(st.data(), src, size_t(8 * n));
  const double daddr = double(word);
  const int64_t mem = st.offset(), iwait = 1;
  int64_t h = 0;
  ASSERT_EQ(zyk__write_(&lu, &daddr, &mem, &n, &h, &iwait), 0);
}
inline void get_words(int64_t lu, int64_t word, void* dst, int64_t n) {
  Staging st(n);
  const double daddr = double(word);
  int64_t mem = st.offset(), h = 0;
  const int64_t move = 1, iwait = 1;
  ASSERT_EQ(zyk__read_(&lu, &daddr, &mem, &n, &move, &h, &iwait), 0);
  std::memcpy(dst, st.data(), size_t(8 * n));
}

// The lists of a matrix file's segment table.
struct Tables {
  std::vector<int64_t> words;
  SegTable lay;
  int64_t at(int64_t pos, int64_t k) const { return words[size_t(pos - 1 + k - 1)]; }
  int64_t lasteq(int64_t s) const { return at(lay.seglst, s); }
  int64_t firstrow(int64_t j) const { return at(lay.first, j); }
  int64_t firstblk(int64_t s) const { return at(lay.segfst, s); }
  int64_t recoff(int64_t s) const { return at(lay.segrec, s); }
};
inline Tables read_tables(const int64_t* lua) {
  Tables t;
  t.words.resize(size_t(lua[lua::LENTAB]));
  get_words(lua[lua::TUNIT], 1, t.words.data(), lua[lua::LENTAB]);
  t.lay = segtab_layout(lua[lua::NUMEQ], lua[lua::NUMSEG], lua[lua::MFMAT], lua[lua::ISYM], false);
  return t;
}

// Entry (i, j) of the logical block F of NEQBIO × NEQBIO in a record of the
// file's layout: IJSTEP 1 column-major; IJSTEP NEQBIO its transpose; else
// the transpose in row panels of NEQBLK rows, NEQBIO columns a panel.
inline int64_t record_index(int64_t i, int64_t j, const int64_t* lua) {
  const int64_t ld = lua[lua::NEQBIO], ij = lua[lua::IJSTEP], p = lua[lua::NEQBLK];
  if (ij == 1) return i + j * ld;
  if (ij == ld) return j + i * ld;
  return (j / p) * p * ld + i * p + j % p;
}

// Writes F into the factored layout of LUA and sets the header word of a
// factored file. Records of [L]: block (t, s) holds F(i, j) = L(j, i) (row i
// of block t, column j of block s); [U]: U(i, j). Off the stored triangle of
// a diagonal block and on the unit diagonal of [L] lie values no kernel may
// read. The diagonal record holds the reciprocal pivots; [U]'s diagonal the
// pivots, or their reciprocals when RECIPROCAL.
template <class K>
void write_factor(int64_t* lua, const Factor<typename K::T>& f, bool reciprocal = false) {
  using T = typename K::T;
  const Tables tab = read_tables(lua);
  const int64_t numseg = lua[lua::NUMSEG], lenrlu = lua[lua::LENRLU];
  const auto first = [&](int64_t s) { return s == 1 ? 1 : tab.lasteq(s - 1) + 1; };
  const T junk = T(1e30);
  for (int part = 0; part < (K::nonsym ? 2 : 1); ++part) {
    const bool upper = part == 1;
    const int64_t lu = upper ? lua[lua::UUNIT] : lua[lua::LUNIT];
    for (int64_t s = 1; s <= numseg; ++s)
      for (int64_t t = tab.firstblk(s); t <= s; ++t) {
        std::vector<T> rec(size_t(lenrlu / kWords<T>), T(0));
        for (int64_t j = first(s); j <= tab.lasteq(s); ++j)
          for (int64_t i = first(t); i <= tab.lasteq(t); ++i) {
            T v = junk;
            if (i < j)
              v = upper ? f.u(i - 1, j - 1) : f.l(j - 1, i - 1);
            else if (i == j)
              v = upper ? (reciprocal ? T(1) / f.u(i - 1, i - 1) : f.u(i - 1, i - 1)) : T(7);
            rec[size_t(record_index(i - first(t), j - first(s), lua))] = v;
          }
        put_words(lu, (tab.recoff(s) + t - 1) * lenrlu + 1, rec.data(), lenrlu);
      }
  }
  // The reciprocal pivots: real for rs, rn and ch, complex for cs and cn.
  std::vector<double> dia(static_cast<size_t>(lua[lua::LENDIA]));
  for (int64_t j = 0; j < lua[lua::NUMEQ]; ++j) {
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
  if (!f.ipiv.empty()) put_words(lua[lua::TUNIT], tab.lay.perm, f.ipiv.data(), lua[lua::NUMEQ]);
  lua[lua::NEWSEG] = numseg + 1;
}

// A full block (MFMAT 2) or slab (3) file of order N of type K. The
// initialiser's block search picks its own compute block: the words of the
// in-block layout are then set as a factorization with NEQBLK and IJSTEP
// would leave them.
// BAND > 0: the profile LOWEQ(j) = max(1, j − BAND + 1), else full.
template <class K>
void make_matrix(int64_t n, int64_t mfmat, int64_t neqbio, int64_t neqblk, int64_t ijstep,
                 int64_t incore, int64_t* lua, int64_t band = 0) {
  ipar(P::MFMAT) = mfmat;
  ipar(P::NEQBIO) = neqbio;
  ipar(P::NEQBLK) = neqblk;
  ipar(P::IJSTEP) = ijstep;
  ipar(P::INCORE) = incore;
  std::vector<int64_t> loweq{-1};
  if (band > 0) {
    loweq.resize(size_t(n));
    for (int64_t j = 1; j <= n; ++j) loweq[size_t(j - 1)] = std::max<int64_t>(1, j - band + 1);
  }
  std::fill(lua, lua + lua::WORDS, 0);
  ipar(P::NERROR) = 0;
  K::init(loweq.data(), &n, "SOLVEM", lua, 6);
  ipar(P::INCORE) = 0;
  ASSERT_EQ(ipar(P::NERROR), 0);
  ASSERT_EQ(lua[lua::NEQBIO], neqbio);
  lua[lua::NEQBLK] = neqblk;
  lua[lua::IJSTEP] = ijstep;
}
// A vector file of NV vectors of N entries (NT 1 real, 2 complex).
void open_vectors(int64_t n, int64_t nt, int64_t nv, const char* name, int64_t incore,
                  int64_t* lux);
// Vector V of LUX read and written.
template <class T>
std::vector<T> vector_of(const int64_t* lux, int64_t v) {
  std::vector<T> x(static_cast<size_t>(lux[lux::NUMEQ]));
  get_words(lux[lux::UNIT], (v - 1) * lux[lux::LENREC] + 1, x.data(), lux[lux::NUMEQ] * kWords<T>);
  return x;
}
template <class T>
void set_vector(const int64_t* lux, int64_t v, const std::vector<T>& x) {
  put_words(lux[lux::UNIT], (v - 1) * lux[lux::LENREC] + 1, x.data(), lux[lux::NUMEQ] * kWords<T>);
}

// What a round trip through the factorization ends with: LUA a factored
// file of type K, A the dense matrix it was assembled from. NV right-hand
// sides solved in one call (IOPT 0) and again as a forward then a back pass
// (IOPT 2, 1): every backward error within the bound, the two solutions
// within 1e-13.
template <class K>
void expect_solves(const int64_t* lua, const Dense<typename K::T>& a, int64_t nv) {
  using T = typename K::T;
  const int64_t n = lua[lua::NUMEQ], nt = kDtype<T>;
  int64_t lub[lux::WORDS], lx[lux::WORDS];
  open_vectors(n, nt, nv, "TRIPB", 0, lub);
  open_vectors(n, nt, nv, "TRIPX", 0, lx);
  std::mt19937_64 g(2024);
  std::vector<std::vector<T>> b;
  for (int64_t v = 1; v <= nv; ++v) {
    std::vector<T> x(static_cast<size_t>(n));
    for (T& e : x) e = draw<T>(g, 1.0);
    set_vector(lub, v, x);
    b.push_back(x);
  }
  std::vector<std::vector<T>> full;
  for (const int64_t iopt : {0, 2, 1}) {
    ipar(P::NERROR) = 0;
    K::solve(lua, iopt == 1 ? lx : lub, lx, &nv, &iopt);
    ASSERT_EQ(ipar(P::NERROR), 0) << "IOPT " << iopt;
    if (iopt == 2) continue;
    for (int64_t v = 1; v <= nv; ++v) {
      const std::vector<T> x = vector_of<T>(lx, v);
      EXPECT_LE(oracle::backward_error(a, x, b[size_t(v - 1)]), oracle::kBound)
          << "IOPT " << iopt << ", vector " << v;
      if (iopt == 0) {
        full.push_back(x);
      } else {
        for (size_t i = 0; i < x.size(); ++i)
          EXPECT_LE(std::abs(x[i] - full[size_t(v - 1)][i]), 1e-13 * (1 + std::abs(x[i])));
      }
    }
  }
  zykcv_(lub);
  zykcv_(lx);
}

// The library started for a run in a directory of its own, ended with the
// test; IERROR set.
class SolveRun : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path dir_;
  std::string saved_cwd_;
};

}  // namespace zyk::solvetest
