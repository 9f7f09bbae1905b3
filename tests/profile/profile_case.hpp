// Test helpers of the column factor kernels: random diagonally dominant
// profile matrices of the five types in the kernels' layout, the parallel
// step as the segment factor driver runs it, and the oracle that rebuilds A
// from the factor.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

#include "exec/threads/dispatch.hpp"
#include "exec/threads/progress.hpp"
#include "profile/column_factor.hpp"
#include "tests/oracle.hpp"
#include "zykdef.hpp"
#include "zykkinds.hpp"
#include "zyknamc.hpp"

namespace zyk::test {

using cplx = std::complex<double>;

inline double conj_if(double x, bool) { return x; }
inline cplx conj_if(cplx x, bool c) { return c ? std::conj(x) : x; }
inline double magnitude(double x) { return std::fabs(x); }
inline double magnitude(cplx x) { return std::abs(x); }
inline double real_part(double x) { return x; }
inline double real_part(cplx x) { return x.real(); }

// One call's column range; JU and JSEG0 only for rn and cn.
struct Range {
  int64_t j1, j2, j3, ju, jseg, jseg0;
};
inline Range whole(int64_t n) { return {1, n, n, n, 1, 1}; }

// A profile segment: FIRST, the column pointers (rn, cn: of the U columns)
// and the L-row pointers, the storage BASE (entries outside the profile
// hold a sentinel), D, and the matrix A itself (column-major).
template <class T, class D>
struct Profile {
  int64_t n = 0, step = 1;
  std::vector<int64_t> first, cu, cl;
  std::vector<T> base;
  std::vector<D> d;
  std::vector<T> a;

  int64_t top(int64_t j) const { return first[size_t(j - 1)]; }
  T& A(int64_t i, int64_t j) { return a[size_t((i - 1) + (j - 1) * n)]; }
  T& col(int64_t j, int64_t r) { return base[size_t(cu[size_t(j - 1)] + r * step)]; }
  T& row(int64_t j, int64_t r) { return base[size_t(cl[size_t(j - 1)] + r * step)]; }
  D& diag(int64_t j) { return d[size_t(j - 1)]; }
  const T& col(int64_t j, int64_t r) const { return base[size_t(cu[size_t(j - 1)] + r * step)]; }
  const T& row(int64_t j, int64_t r) const { return base[size_t(cl[size_t(j - 1)] + r * step)]; }
  const D& diag(int64_t j) const { return d[size_t(j - 1)]; }
};

template <class T, class D>
bool same_bits(const Profile<T, D>& x, const Profile<T, D>& y) {
  auto bits = [](const auto& u, const auto& v) {
    return u.size() == v.size() && (u.empty() || std::memcmp(u.data(), v.data(), u.size() * sizeof(u[0])) == 0);
  };
  return bits(x.base, y.base) && bits(x.d, y.d);
}

// The five types on their kinds, with the profile of their entries and
// pivots; ops4 is the operation count of the factor of the profile
// FIRST = (1, 1, 2, 1).
template <class K>
struct Type : K {
  using Seg = Profile<typename K::T, typename K::D>;
};

struct RS : Type<kind::rs> {
  static constexpr int64_t id = rid::rscfs;
  static constexpr double ops4 = 4;
  static int64_t parallel(Seg& p, const Range& r, int64_t task, int64_t nstep) {
    return zyk__rscfs_(&task, p.base.data(), p.d.data(), p.first.data(), p.cu.data(), &r.j1, &r.j2, &r.j3,
                       &nstep, &r.jseg);
  }
  static int64_t serial(Seg& p, const Range& r, int64_t limit) {
    return zyk__rscf_(p.base.data(), p.d.data(), p.first.data(), p.cu.data(), &r.j1, &r.j2, &r.jseg, &limit);
  }
};
struct CH : Type<kind::ch> {
  static constexpr int64_t id = rid::chcfs;
  static constexpr double ops4 = 16;
  static int64_t parallel(Seg& p, const Range& r, int64_t task, int64_t nstep) {
    return zyk__chcfs_(&task, p.base.data(), p.d.data(), p.first.data(), p.cu.data(), &r.j1, &r.j2, &r.j3,
                       &nstep, &r.jseg);
  }
  static int64_t serial(Seg& p, const Range& r, int64_t limit) {
    return zyk__chcf_(p.base.data(), p.d.data(), p.first.data(), p.cu.data(), &r.j1, &r.j2, &r.jseg, &limit);
  }
};
struct CS : Type<kind::cs> {
  static constexpr int64_t id = rid::cscfs;
  static constexpr double ops4 = 16;
  static int64_t parallel(Seg& p, const Range& r, int64_t task, int64_t nstep) {
    return zyk__cscfs_(&task, p.base.data(), p.d.data(), p.first.data(), p.cu.data(), &r.j1, &r.j2, &r.j3,
                       &nstep, &r.jseg);
  }
  static int64_t serial(Seg& p, const Range& r, int64_t limit) {
    return zyk__cscf_(p.base.data(), p.d.data(), p.first.data(), p.cu.data(), &r.j1, &r.j2, &r.jseg, &limit);
  }
};
struct RN : Type<kind::rn> {
  static constexpr int64_t id = rid::rncfs;
  static constexpr double ops4 = 18;
  static int64_t parallel(Seg& p, const Range& r, int64_t task, int64_t nstep) {
    return zyk__rncfs2_(&task, p.base.data(), p.d.data(), p.first.data(), p.cl.data(), p.cu.data(), &r.j1,
                        &r.j2, &r.j3, &r.ju, &nstep, &r.jseg, &r.jseg0);
  }
  static int64_t serial(Seg& p, const Range& r, int64_t limit) {
    return zyk__rncf_(p.base.data(), p.d.data(), p.first.data(), p.cl.data(), p.cu.data(), &r.j1, &r.j2,
                      &r.jseg, &r.jseg0, &limit);
  }
};
struct CN : Type<kind::cn> {
  static constexpr int64_t id = rid::cncfs;
  static constexpr double ops4 = 72;
  static int64_t parallel(Seg& p, const Range& r, int64_t task, int64_t nstep) {
    return zyk__cncfs2_(&task, p.base.data(), p.d.data(), p.first.data(), p.cl.data(), p.cu.data(), &r.j1,
                        &r.j2, &r.j3, &r.ju, &nstep, &r.jseg, &r.jseg0);
  }
  static int64_t serial(Seg& p, const Range& r, int64_t limit) {
    return zyk__cncf_(p.base.data(), p.d.data(), p.first.data(), p.cl.data(), p.cu.data(), &r.j1, &r.j2,
                      &r.jseg, &r.jseg0, &limit);
  }
};

inline double uniform(std::mt19937_64& g) { return std::uniform_real_distribution<double>(-1.0, 1.0)(g); }
inline void draw(std::mt19937_64& g, double& x) { x = uniform(g); }
inline void draw(std::mt19937_64& g, cplx& x) {
  const double re = uniform(g);
  x = {re, uniform(g)};
}

inline constexpr double kSentinel = 1234.5;

// A random profile of order N: FIRST(j) = j for about one column in five,
// otherwise at most WIDTH rows above the diagonal; or the FIRST given. Every
// column (rn, cn: U column and L row) has a region of its own, its rows STEP
// entries apart; with SLOT the U columns of rn and cn have the diagonal row.
// A is diagonally dominant (cs, cn: complex diagonals; ch: real ones).
template <class K>
typename K::Seg make_profile(int64_t n, int64_t width, uint64_t seed, int64_t step = 1, bool slot = false,
                             std::vector<int64_t> first = {}) {
  using T = typename K::T;
  using D = typename K::D;
  std::mt19937_64 g(seed);
  typename K::Seg p;
  p.n = n;
  p.step = step;
  if (first.empty()) {
    for (int64_t j = 1; j <= n; ++j) {
      const int64_t lo = std::max<int64_t>(1, j - width);
      const bool empty = j == 1 || std::uniform_int_distribution<int>(0, 4)(g) == 0;
      first.push_back(empty ? j : std::uniform_int_distribution<int64_t>(lo, j - 1)(g));
    }
  }
  p.first = first;
  int64_t size = 0;
  auto region = [&](int64_t j, int64_t len) {
    const int64_t at = size - p.top(j) * step;
    size += std::max<int64_t>(len, 0) * step;
    return at;
  };
  for (int64_t j = 1; j <= n; ++j) {
    p.cu.push_back(region(j, j - p.top(j) + (slot ? 1 : 0)));
    if (K::nonsym) p.cl.push_back(region(j, j - p.top(j)));
  }
  p.base.assign(size_t(size), T(kSentinel));
  p.a.assign(size_t(n * n), T(0.0));
  for (int64_t j = 1; j <= n; ++j)
    for (int64_t i = p.top(j); i < j; ++i) {
      draw(g, p.A(i, j));
      if (K::nonsym) draw(g, p.A(j, i));
      else p.A(j, i) = conj_if(p.A(i, j), K::herm);
    }
  p.d.resize(size_t(n));
  for (int64_t j = 1; j <= n; ++j) {
    double sum = 1.0;
    for (int64_t i = 1; i <= n; ++i)
      if (i != j) sum += magnitude(p.A(i, j)) + magnitude(p.A(j, i));
    T v;
    draw(g, v);
    if constexpr (std::is_same_v<T, double>) v = sum;
    else v = K::herm ? cplx(sum, 0.0) : cplx(sum, 0.5 * sum * v.imag());
    p.A(j, j) = v;
    if constexpr (std::is_same_v<D, double>) p.diag(j) = real_part(v);
    else p.diag(j) = v;
    for (int64_t i = p.top(j); i < j; ++i) {
      if (K::nonsym) {
        p.col(j, i) = p.A(i, j);
        p.row(j, i) = p.A(j, i);
      } else {
        p.col(j, i) = p.A(j, i);  // the lower-triangle value
      }
    }
  }
  return p;
}

// The factor error ‖A − R‖₁ / (n·ε·‖A‖₁) (tests/oracle.hpp) of the matrix R
// rebuilt from the factor: R = L*D*L^T (ch: L*D*L^H; rn, cn: L*U) over the
// equations below LIMIT, plus, in the rows and columns from LIMIT on, the
// reduced matrix the kernels left there.
template <class K>
double rebuild_error(typename K::Seg& p, int64_t limit = std::numeric_limits<int64_t>::max()) {
  using T = typename K::T;
  const int64_t n = p.n;
  // Row i of the left factor at column k, and column j of the right one.
  auto left = [&](int64_t i, int64_t k) -> T {
    if (k == i) return T(1.0);
    return K::nonsym ? p.row(i, k) : p.col(i, k);
  };
  auto right = [&](int64_t k, int64_t j) -> T {
    const T piv = T(1.0) / T(p.diag(k));
    if (K::nonsym) return k == j ? piv : p.col(j, k);
    return piv * conj_if(k == j ? T(1.0) : p.col(j, k), K::herm);
  };
  auto reduced = [&](int64_t i, int64_t j) -> T {
    if (i == j) return T(p.diag(j));
    if (K::nonsym) return i < j ? p.col(j, i) : p.row(i, j);
    return i < j ? conj_if(p.col(j, i), K::herm) : p.col(i, j);
  };
  oracle::Matrix<T> a(n, n), e(n, n);
  for (int64_t j = 1; j <= n; ++j)
    for (int64_t i = 1; i <= n; ++i) {
      T r = 0.0;
      const int64_t hi = std::min({i, j, limit - 1});
      for (int64_t k = std::max(p.top(i), p.top(j)); k <= hi; ++k) r += left(i, k) * right(k, j);
      if (i >= limit && j >= limit && std::max(p.top(i), p.top(j)) <= std::min(i, j)) r += reduced(i, j);
      a(i - 1, j - 1) = p.A(i, j);
      e(i - 1, j - 1) = p.A(i, j) - r;
    }
  return oracle::ratio(oracle::norm1(e), double(std::max<int64_t>(n, 1)) * oracle::kEps * oracle::norm1(a));
}

// One task's call in a parallel step.
template <class K>
struct Job {
  typename K::Seg* p;
  Range r;
  int64_t task, nstep, result;
};

template <class K>
void run_job(Job<K>* job) {
  job->result = K::parallel(*job->p, job->r, job->task, job->nstep);
}

// The step as the segment factor driver runs it: the progress word at J1 - 1
// (and the wait bookkeeping reset for kind 1), tasks 2..NSTEP posted, task 1
// on the calling thread, then the join. Returns each task's result;
// ABORTED receives what zyk::sync_step said.
template <class K>
std::vector<int64_t> run_step(typename K::Seg& p, const Range& r, int64_t nstep, int* aborted = nullptr) {
  zykpoll_[poll::COLFIN] = r.j1 - 1;
  if (ipar(P::MAXCPU) >= 2 && ipar(P::IPOLLD) <= 0) zyk__valini_();
  std::vector<Job<K>> jobs;
  for (int64_t t = 1; t <= nstep; ++t) jobs.push_back({&p, r, t, nstep, -1});
  const int64_t one = 1;
  for (int64_t t = 2; t <= nstep; ++t)
    zyk__par_(&t, &one, reinterpret_cast<zyk_task_t>(&run_job<K>), &jobs[size_t(t - 1)]);
  if (nstep >= 2) zyk__run_();
  run_job<K>(&jobs[0]);
  const int a = sync_step();
  if (aborted) *aborted = a;
  std::vector<int64_t> results;
  for (const auto& j : jobs) results.push_back(j.result);
  return results;
}

}  // namespace zyk::test
