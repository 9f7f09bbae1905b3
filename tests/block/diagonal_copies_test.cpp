// The copies around the diagonal block factor: the GPU route's CPU copy
// tasks (xxL2U, xxTRANS) shared by 1-4 tasks, the triangle mirror xxBL2U in
// the three layouts, the L·D copy xxBLDL in its three modes, and the panel
// tasks' copy and scale xx_L2U.
#include <gtest/gtest.h>

#include <random>

#include "exec/threads/dispatch.hpp"
#include "tests/block/diagonal_case.hpp"
#include "tests/exec/exec_fixture.hpp"
#include "zykdef.hpp"
#include "zykkinds.hpp"

using namespace zyk;
using namespace zyk_test;

namespace {

template <class T>
std::vector<T> random_values(size_t n, unsigned seed) {
  std::mt19937_64 g(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<T> v(n);
  for (T& x : v) x = make<T>(u(g), u(g));
  return v;
}

// The symmetric kinds.
struct RSc : zyk::kind::rs {};
struct CHc : zyk::kind::ch {};
struct CSc : zyk::kind::cs {};

template <class K>
struct Entries;
template <>
struct Entries<RSc> {
  static constexpr auto l2u = zyk__rsl2u_;
  static constexpr auto bl2u = zyk__rsbl2u_;
  static constexpr auto bldl = zyk__rsbldl_;
  static constexpr auto l2u_copy = zyk__rs_l2u_;
};
template <>
struct Entries<CHc> {
  static constexpr auto l2u = zyk__chl2u_;
  static constexpr auto bl2u = zyk__chbl2u_;
  static constexpr auto bldl = zyk__chbldl_;
  static constexpr auto l2u_copy = zyk__ch_l2u_;
};
template <>
struct Entries<CSc> {
  static constexpr auto l2u = zyk__csl2u_;
  static constexpr auto bl2u = zyk__csbl2u_;
  static constexpr auto bldl = zyk__csbldl_;
  static constexpr auto l2u_copy = zyk__cs_l2u_;
};

struct CopyNames {
  template <class K>
  static std::string GetName(int) {
    return std::is_same_v<K, RSc> ? "rs" : std::is_same_v<K, CHc> ? "ch" : "cs";
  }
};

class CopyRun : public Started {
 protected:
  void SetUp() override { start(8); }
};

template <class K>
class BlockCopies : public CopyRun {};
using CopyKinds = testing::Types<RSc, CHc, CSc>;
TYPED_TEST_SUITE(BlockCopies, CopyKinds, CopyNames);

// Runs BODY(args...) as tasks 2..NTASK and in the caller, as the GPU route
// posts its copy tasks.
template <class... A>
void on_tasks(int64_t ntask, zyk_task_t body, void (*own)(A...), A... args) {
  const int64_t nargs = sizeof...(A);
  for (int64_t t = 2; t <= ntask; ++t) zyk__par_(&t, &nargs, body, static_cast<const void*>(args)...);
  if (ntask >= 2) zyk__run_();
  own(args...);
  if (ntask >= 2) zyk__sync_();
}

// xxL2U and xxTRANS: the panel's columns JFIRST..JLAST, the rows above it;
// ISTEP 1 (columns shared) and NEQBIO (rows shared), 1-4 tasks, more tasks
// than items.
TYPED_TEST(BlockCopies, GpuRouteCopyTasks) {
  using K = TypeParam;
  using T = typename K::T;
  using D = typename K::D;
  const int64_t p = 12;
  struct Case {
    int64_t jfirst, jlast;
  };
  for (const Case c : {Case{5, 9}, Case{2, 12}, Case{11, 12}})
    for (int64_t s : {int64_t(1), p})
      for (int64_t ntask = 1; ntask <= 4; ++ntask) {
        SCOPED_TRACE(testing::Message() << "columns " << c.jfirst << ".." << c.jlast << " ISTEP " << s << " tasks "
                                        << ntask);
        ipar(P::MAXCPU) = 8;
        const std::vector<T> a0 = random_values<T>(size_t(p * p), unsigned(c.jfirst + s + ntask));
        const std::vector<D> d = random_values<D>(size_t(p), 3);
        std::vector<T> a = a0, w(size_t(p * p), T(7.0)), b(size_t(p * p), T(7.0));
        int64_t nt = ntask, st = s, jf = c.jfirst, jl = c.jlast, ld = p;
        on_tasks(ntask, reinterpret_cast<zyk_task_t>(Entries<K>::l2u), Entries<K>::l2u, (const int64_t*)&nt,
                 (const int64_t*)&st, (const int64_t*)&jf, (const int64_t*)&jl, a.data(), (const int64_t*)&ld,
                 w.data(), (const int64_t*)&ld, d.data());
        const std::vector<T> scaled = a;
        a = a0;
        if constexpr (std::is_same_v<T, double>)
          on_tasks(ntask, reinterpret_cast<zyk_task_t>(zyk__dtrans_), zyk__dtrans_, (const int64_t*)&nt,
                   (const int64_t*)&st, (const int64_t*)&jf, (const int64_t*)&jl, (const double*)a.data(),
                   (const int64_t*)&ld, b.data(), (const int64_t*)&ld);
        else
          on_tasks(ntask, reinterpret_cast<zyk_task_t>(zyk__ztrans_), zyk__ztrans_, (const int64_t*)&nt,
                   (const int64_t*)&st, (const int64_t*)&jf, (const int64_t*)&jl, (const cplx*)a.data(),
                   (const int64_t*)&ld, b.data(), (const int64_t*)&ld);
        const auto at = [&](int64_t r, int64_t col) { return size_t(block_at(p, s, r, col)); };
        for (int64_t col = 1; col <= p; ++col)
          for (int64_t r = 1; r <= p; ++r) {
            const bool in = r < c.jfirst && col >= c.jfirst && col <= c.jlast;
            ASSERT_EQ(scaled[at(r, col)], in ? a0[at(r, col)] * d[size_t(r - 1)] : a0[at(r, col)]) << r << "," << col;
            ASSERT_EQ(b[at(r, col)], in ? a0[at(col, r)] : T(7.0)) << r << "," << col;
            if (col <= c.jlast - c.jfirst + 1) {
              ASSERT_EQ(w[at(r, col)], r < c.jfirst ? a0[at(r, col + c.jfirst - 1)] : T(7.0)) << r << "," << col;
            }
          }
      }
}

// xxBL2U: the mirror of the upper triangle below the diagonal (ch
// conjugated) in the column-major, row-major and panel layouts (a narrow
// last panel), in place and into another block, with and without zeroing the
// diagonal; N = 1 writes only B(1, 1), and only when asked. Orders from
// 250 up are shared among the tasks (a short last tile at 301).
TYPED_TEST(BlockCopies, TriangleMirror) {
  using K = TypeParam;
  using T = typename K::T;
  for (int64_t n : {1, 8, 97, 250, 301})
    for (const int64_t lda = std::max<int64_t>(10, n + 3); int64_t s : {int64_t(1), lda, int64_t(3)})
      for (bool same : {true, false})
        for (int64_t lzero : {0, -1}) {
          SCOPED_TRACE(testing::Message() << "N " << n << " step " << s << (same ? " in place" : " copy")
                                          << " LZERO " << lzero);
          const size_t size = size_t((lda + s - 1) / s * s * lda);
          const std::vector<T> a0 = random_values<T>(size, unsigned(n * s)), b0 = random_values<T>(size, 99);
          std::vector<T> a = a0, b = b0;
          T* dest = same ? a.data() : b.data();
          int64_t ld = lda, st = s, nn = n;
          Entries<K>::bl2u(a.data(), &ld, &st, &nn, dest, &lzero);
          const std::vector<T>& before = same ? a0 : b0;
          const std::vector<T>& after = same ? a : b;
          for (int64_t c = 1; c <= lda; ++c)
            for (int64_t r = 1; r <= lda; ++r) {
              const size_t k = size_t(block_at(lda, s, r, c));
              T want = before[k];
              if (r <= n && c <= n && r > c) want = mirror<K>(a0[size_t(block_at(lda, s, c, r))]);
              if (r <= n && r == c && lzero != 0) want = T(0.0);
              ASSERT_EQ(after[k], want) << r << "," << c;
            }
          if (!same) {
            ASSERT_EQ(a, a0);
          }
        }
}

// xxBLDL in its three modes, each with the layout its driver pairs it with:
// W holds the block as it was and every row r of the block is multiplied by
// D(r); M = 0 touches nothing; more tasks than rows or columns; mode "n"
// puts MAXCPU back.
TYPED_TEST(BlockCopies, LdCopyModes) {
  using K = TypeParam;
  using T = typename K::T;
  using D = typename K::D;
  const int64_t lda = 11;
  struct Case {
    char mode;
    int64_t m, n, maxcpu;
  };
  const Case cases[] = {{'T', 7, 9, 3}, {'N', 7, 9, 3}, {'n', 7, 11, 3}, {'T', 7, 2, 8},
                        {'N', 3, 9, 8}, {'n', 2, 9, 8}, {'T', 0, 9, 4},  {'n', 0, 9, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " M " << c.m << " N " << c.n << " MAXCPU " << c.maxcpu);
    const int64_t s = c.mode == 'T' ? 1 : c.mode == 'N' ? lda : 4;
    ipar(P::IJSTEP) = s;
    ipar(P::MAXCPU) = c.maxcpu;
    const size_t size = size_t((lda + s - 1) / s * s * lda);
    const std::vector<T> a0 = random_values<T>(size, unsigned(c.m + c.n));
    const std::vector<D> d = random_values<D>(size_t(lda), 5);
    std::vector<T> a = a0, w(size, T(3.0));
    int64_t n = c.n, m = c.m, ld = lda;
    Entries<K>::bldl(&c.mode, &n, &m, d.data(), a.data(), w.data(), &ld, 1);
    EXPECT_EQ(ipar(P::MAXCPU), c.maxcpu);
    for (int64_t col = 1; col <= lda; ++col)
      for (int64_t r = 1; r <= lda; ++r) {
        const size_t k = size_t(block_at(lda, s, r, col));
        const bool in = r <= c.m && col <= c.n;
        ASSERT_EQ(a[k], in ? a0[k] * d[size_t(r - 1)] : a0[k]) << r << "," << col;
        ASSERT_EQ(w[k], in ? a0[k] : T(3.0)) << r << "," << col;
      }
  }
}

// xx_L2U: W := A, then A by rows of D (ISTEP 1) or by columns; M or NC
// below 1 does nothing.
TYPED_TEST(BlockCopies, PanelCopyAndScale) {
  using K = TypeParam;
  using T = typename K::T;
  using D = typename K::D;
  for (int64_t istep : {1, 6})
    for (int64_t m : {0, 5})
      for (int64_t nc : {0, 3}) {
        const int64_t lda = 6, ldw = 7;
        const std::vector<T> a0 = random_values<T>(size_t(lda * 3), 8);
        const std::vector<D> d = random_values<D>(6, 9);
        std::vector<T> a = a0, w(size_t(ldw * 3), T(2.0));
        int64_t mm = m, nn = nc, st = istep, la = lda, lw = ldw;
        Entries<K>::l2u_copy(&mm, &nn, &st, d.data(), a.data(), &la, w.data(), &lw);
        for (int64_t j = 0; j < 3; ++j)
          for (int64_t i = 0; i < lda; ++i) {
            const bool in = i < m && j < nc;
            const T x = a0[size_t(i + j * lda)];
            EXPECT_EQ(a[size_t(i + j * lda)], in ? x * (istep == 1 ? d[size_t(i)] : d[size_t(j)]) : x);
            if (i < ldw) {
              EXPECT_EQ(w[size_t(i + j * ldw)], in ? x : T(2.0));
            }
          }
      }
}

}  // namespace
