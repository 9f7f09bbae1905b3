// Right-hand sides reduced by a profile factor segment by segment through
// the segment update, as the forward reductions of the solve do: vectors
// numbered after the last equation with their own FIRST and CP, rows IVSTEP
// apart. The reduced vectors equal a naive forward substitution over the
// stored entries, and with D and a back substitution they solve A x = b
// (A^T x = b for the transposed solve of rn and cn).
#include <gtest/gtest.h>

#include <functional>

#include "tests/profile/segment_case.hpp"

using namespace zyk;
using namespace zyk::test;

namespace {

template <class K>
class ForwardReduction : public SegmentRun {};
TYPED_TEST_SUITE(ForwardReduction, AllTypes, TypeNames);

enum class Solve { kNone, kSymmetric, kLu, kTransposed };

// A segment update as the forward reduction calls it, the factored columns
// being the columns (rn, cn: U columns) or the L rows of the factor.
template <class K>
struct Route {
  using T = typename K::T;
  using D = typename K::D;
  const char* name;
  bool l_rows, scaled, conj;
  Solve solve;
  std::function<void(T*, const D*, const int64_t*, const int64_t*, int64_t, int64_t, int64_t, const int64_t*,
                     const int64_t*, int64_t, int64_t)>
      call;
};

template <class K, class F>
Route<K> route(const char* name, bool l_rows, bool scaled, bool conj, Solve solve, F update) {
  return {name, l_rows, scaled, conj, solve, [update](auto... a) { pc_call(update, a...); }};
}

template <class K>
std::vector<Route<K>> routes() {
  if constexpr (std::is_same_v<K, RS>)
    return {route<K>("rspc", false, false, false, Solve::kSymmetric, &zyk__rspc_)};
  if constexpr (std::is_same_v<K, CH>)
    return {route<K>("chpc", false, false, true, Solve::kNone, &zyk__chpc_),
            route<K>("cspc", false, false, false, Solve::kSymmetric, &zyk__cspc_)};
  if constexpr (std::is_same_v<K, CS>)
    return {route<K>("cspc", false, false, false, Solve::kSymmetric, &zyk__cspc_)};
  if constexpr (std::is_same_v<K, RN>)
    return {route<K>("rspc", true, false, false, Solve::kLu, &zyk__rspc_),
            route<K>("rnpc", false, true, false, Solve::kTransposed, &zyk__rnpc_)};
  if constexpr (std::is_same_v<K, CN>)
    return {route<K>("cspc", true, false, false, Solve::kLu, &zyk__cspc_),
            route<K>("cnpc", false, true, false, Solve::kTransposed, &zyk__cnpc_)};
}

// The factor in P.base followed by NV vectors of N rows, vector v from row
// FIRST(N + v), in groups of STEP vectors whose rows interleave.
template <class K>
struct Batch {
  using T = typename K::T;
  int64_t n, nv, step;
  std::vector<int64_t> first, cp;  // by vector number N + v (1..N unused)
  std::vector<T> base;
  T& at(int64_t v, int64_t r) { return base[size_t(cp[size_t(n + v - 1)] + r * step)]; }
};

template <class K>
Batch<K> make_batch(const typename K::Seg& p, int64_t nv, int64_t step, uint64_t seed) {
  using T = typename K::T;
  std::mt19937_64 g(seed);
  const size_t cols = size_t(p.n + nv);
  Batch<K> b{p.n, nv, step, std::vector<int64_t>(cols, 1), std::vector<int64_t>(cols, 0), p.base};
  for (int64_t v = 1; v <= nv; ++v)
    b.first[size_t(p.n + v - 1)] = v == 1 ? 1 : std::uniform_int_distribution<int64_t>(1, p.n / 2)(g);
  int64_t size = int64_t(b.base.size());
  for (int64_t v0 = 1; v0 <= nv; v0 += step) {
    const int64_t last = std::min(nv, v0 + step - 1);
    int64_t fmin = p.n;
    for (int64_t v = v0; v <= last; ++v) fmin = std::min(fmin, b.first[size_t(p.n + v - 1)]);
    for (int64_t v = v0; v <= last; ++v) b.cp[size_t(p.n + v - 1)] = size + (v - v0) - fmin * step;
    size += (p.n - fmin + 1) * step;
  }
  b.base.resize(size_t(size), T(kSentinel));
  for (int64_t v = 1; v <= nv; ++v)
    for (int64_t r = b.first[size_t(p.n + v - 1)]; r <= p.n; ++r) draw(g, b.at(v, r));
  return b;
}

TYPED_TEST(ForwardReduction, EqualsForwardSubstitutionAndSolves) {
  using K = TypeParam;
  using T = typename K::T;
  const int64_t n = 300, width = 40;
  auto p = make_profile<K>(n, width, 5);
  const auto a = oracle::matrix<T>(n, [&](int64_t i, int64_t j) { return p.A(i + 1, j + 1); });
  ASSERT_EQ(K::serial(p, whole(n), kAllEquations), 0);
  // F(k, i): the stored entry of row k of the factored column i.
  auto stored = [&](const Route<K>& r, int64_t i, int64_t k) { return r.l_rows ? p.row(i, k) : p.col(i, k); };
  ipar(P::MAXCPU) = 3;
  for (const Route<K>& r : routes<K>())
    for (int64_t nv : {1, 3, 8})
      for (int64_t step : {1, 3}) {
        SCOPED_TRACE(testing::Message() << r.name << ", " << nv << " vectors, IVSTEP " << step);
        ipar(P::IVSTEP) = step;
        const Batch<K> init = make_batch<K>(p, nv, step, 40 + uint64_t(nv));
        Batch<K> b = init;
        // Factor segments 1-100, 101-233, 234-300.
        for (auto [k1, k2] : {std::pair<int64_t, int64_t>{1, 100}, {101, 233}, {234, n}})
          r.call(b.base.data(), p.d.data(), b.first.data(), b.cp.data(), n + 1, n + nv, step, p.first.data(),
                 r.l_rows ? p.cl.data() : p.cu.data(), k1, k2);
        ASSERT_EQ(ipar(P::NERROR), 0);
        // The factor and the rows outside the vectors are only read.
        for (size_t q = 0; q < init.base.size(); ++q) {
          if (q >= p.base.size() && init.base[q] != T(kSentinel)) continue;
          ASSERT_EQ(b.base[q], init.base[q]) << q;
        }
        for (int64_t v = 1; v <= nv; ++v) {
          Batch<K> c = init;
          const int64_t fv = c.first[size_t(n + v - 1)];
          std::vector<T> y(size_t(n), T(0.0));  // the naive reduction
          for (int64_t i = fv; i <= n; ++i) {
            T e = c.at(v, i);
            for (int64_t k = std::max(p.top(i), fv); k < i; ++k)
              e -= conj_if(stored(r, i, k), r.conj) * y[size_t(k - 1)];
            if (r.scaled) e *= p.diag(i);
            y[size_t(i - 1)] = e;
          }
          std::vector<T> got(size_t(n), T(0.0));
          for (int64_t i = fv; i <= n; ++i) got[size_t(i - 1)] = b.at(v, i);
          // Each entry less the products with the entries of its row of the profile.
          EXPECT_LE(oracle::difference_error(got, y, width + 1, oracle::max_abs(y)), oracle::kBound)
              << "vector " << v;
          if (r.solve == Solve::kNone) continue;
          // D, then the back substitution with the other factor.
          std::vector<T> x = got;
          for (int64_t i = n; i >= 1; --i) {
            T& e = x[size_t(i - 1)];
            if (r.solve == Solve::kSymmetric) {
              e *= p.diag(i);
              for (int64_t j = i + 1; j <= n; ++j)
                if (p.top(j) <= i) e -= conj_if(p.col(j, i), K::herm) * x[size_t(j - 1)];
            } else if (r.solve == Solve::kLu) {
              for (int64_t j = i + 1; j <= n; ++j)
                if (p.top(j) <= i) e -= p.col(j, i) * x[size_t(j - 1)];
              e *= p.diag(i);
            } else {
              for (int64_t j = i + 1; j <= n; ++j)
                if (p.top(j) <= i) e -= p.row(j, i) * x[size_t(j - 1)];
            }
          }
          std::vector<T> rhs(static_cast<size_t>(n), T(0.0));
          for (int64_t i = fv; i <= n; ++i) rhs[size_t(i - 1)] = init.base[size_t(init.cp[size_t(n + v - 1)] + i * step)];
          EXPECT_LE(oracle::backward_error(a, x, rhs, r.solve == Solve::kTransposed), oracle::kBound)
              << "residual of vector " << v;
        }
      }
}

}  // namespace
