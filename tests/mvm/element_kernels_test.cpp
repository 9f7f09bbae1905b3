// The element kernels: each of the ten against the element scattered into a
// dense matrix, over equation lists with duplicates, zeros and negative
// numbers; the drop rules of each scheme worked by hand; and Hermitian
// elements built from a dense matrix with complex off-diagonals.
#include <gtest/gtest.h>

#include <string>

#include "mvm/element_kernels.hpp"
#include "tests/mvm/mvm_case.hpp"
#include "zykkinds.hpp"

using namespace zyk::test;

namespace {

template <class T>
using ElementFn = void (*)(const T*, const int64_t*, T*, const int64_t*, const int64_t*, const int64_t*,
                           const int64_t*, const T*);

// A kernel of the kind K and its storage scheme.
template <class K, Scheme S, ElementFn<typename K::T> Fn>
struct Kernel : K {
  using T = typename K::T;
  static constexpr Scheme scheme = S;
  static void call(const T* x, int64_t ldx, T* y, int64_t ldy, int64_t nv, const std::vector<int64_t>& ieq,
                   const std::vector<T>& s) {
    const int64_t l = int64_t(ieq.size());
    Fn(x, &ldx, y, &ldy, &nv, &l, ieq.data(), s.data());
  }
};

struct RS1 : Kernel<zyk::kind::rs, Scheme::BY_COLUMNS, zyk__rscsv1_> {};
struct RS2 : Kernel<zyk::kind::rs, Scheme::BY_ROWS, zyk__rscsv2_> {};
struct RS4 : Kernel<zyk::kind::rs, Scheme::PACKED, zyk__rscsv4_> {};
struct RS5 : Kernel<zyk::kind::rs, Scheme::LAST, zyk__rscsv5_> {};
struct CS1 : Kernel<zyk::kind::cs, Scheme::BY_COLUMNS, zyk__cscsv1_> {};
struct CS2 : Kernel<zyk::kind::cs, Scheme::BY_ROWS, zyk__cscsv2_> {};
struct CH4 : Kernel<zyk::kind::ch, Scheme::PACKED, zyk__chcsv4_> {};
struct CS4 : Kernel<zyk::kind::cs, Scheme::PACKED, zyk__cscsv4_> {};
struct CH5 : Kernel<zyk::kind::ch, Scheme::LAST, zyk__chcsv5_> {};
struct CS5 : Kernel<zyk::kind::cs, Scheme::LAST, zyk__cscsv5_> {};

struct KernelNames {
  template <class K>
  static std::string GetName(int) {
    const char* scheme[] = {"csv1", "csv2", "csv4", "csv5"};
    return std::string(K::prefix) + scheme[int(K::scheme)];
  }
};

template <class K>
class ElementKernel : public testing::Test {};
using AllKernels = testing::Types<RS1, RS2, RS4, RS5, CS1, CS2, CH4, CS4, CH5, CS5>;
TYPED_TEST_SUITE(ElementKernel, AllKernels, KernelNames);

// The element matrix as the scheme lays it out, added into a dense matrix
// of order N.
template <class K>
Dense<typename K::T> scatter(int64_t n, const std::vector<int64_t>& ieq, const std::vector<typename K::T>& s) {
  Dense<typename K::T> a(n);
  scatter_element(a, K::scheme, K::herm, ieq, s.data());
  return a;
}

struct Element {
  const char* what;
  std::vector<int64_t> ieq;
};

// Y += A_e*X for vectors of 9 equations at leading dimensions 11 and 14: the
// rows of Y outside the positive equations and beyond the vector length keep
// their bits, X is not touched.
TYPED_TEST(ElementKernel, MatchesTheScatteredElement) {
  using K = TypeParam;
  using T = typename K::T;
  constexpr int64_t n = 9, ldx = 11, ldy = 14;
  const Element elements[] = {
      {"distinct equations", {3, 7, 1, 5}},
      {"duplicates, zeros and negatives", {4, 0, 4, -2, 8, 9}},
      {"last equation dropped", {2, 6, 0}},
      {"first equation dropped", {0, 5, 2}},
      {"one equation", {5}},
      {"one dropped equation", {-1}},
      {"one equation three times", {9, 9, 9}},
  };
  std::mt19937_64 g(59);
  for (const auto& el : elements) {
    for (int64_t nv : {0, 1, 3}) {
      const std::string what = std::string(el.what) + ", NV " + std::to_string(nv);
      const auto s = draws<T>(g, size_t(scheme_entries(K::scheme, int64_t(el.ieq.size()))));
      const Block<T> x(g, n, ldx, nv), y0(g, n, ldy, nv);
      Block<T> xc = x, y = y0;
      K::call(xc.v.data(), ldx, y.v.data(), ldy, nv, el.ieq, s);
      std::vector<bool> listed(n, false);
      for (int64_t e : el.ieq)
        if (e > 0) listed[size_t(e - 1)] = true;
      expect_product(y, y0, scatter<K>(n, el.ieq, s), x, 1.0, listed, what);
      EXPECT_EQ(std::memcmp(xc.v.data(), x.v.data(), x.v.size() * sizeof(T)), 0) << what << ": X changed";
    }
  }
}

// The drop rules on small real elements, worked by hand: X = (10, 100,
// 1000), Y starts at 0.
struct Dropped {
  const char* what;
  ElementFn<double> fn;
  std::vector<int64_t> ieq;
  std::vector<double> s;
  std::vector<double> y;
};

TEST(ElementKernelDrops, ZeroEquationsLeaveOutWhatTheSchemeSays) {
  const Dropped cases[] = {
      // Row 2 and column 2 of the full element go, the rest stays.
      {"by columns, middle 0", zyk__rscsv1_, {1, 0, 2}, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {710, 930, 0}},
      {"by rows, middle 0", zyk__rscsv2_, {1, 0, 2}, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {310, 970, 0}},
      {"by columns, duplicates add", zyk__rscsv1_, {2, 2}, {1, 2, 3, 4}, {0, 1000, 0}},
      // Packed column 2 goes whole (S(2), S(3)); column 3 loses its row 2 (S(5)).
      {"packed, middle 0", zyk__rscsv4_, {1, 0, 2}, {1, 2, 3, 4, 5, 6}, {410, 640, 0}},
      // Packed column 1 goes (S(1)); columns 2 and 3 lose row 1 (S(2), S(4)).
      {"packed, first 0", zyk__rscsv4_, {0, 1, 2}, {1, 2, 3, 4, 5, 6}, {530, 650, 0}},
      {"last coupled, last 0", zyk__rscsv5_, {1, 2, 0}, {2, 5, 4}, {0, 0, 0}},
      {"last coupled, middle 0", zyk__rscsv5_, {1, 0, 2}, {2, 5, 4}, {200, 420, 0}},
      {"last coupled, one equation", zyk__rscsv5_, {3}, {7}, {0, 0, 7000}},
  };
  for (const auto& c : cases) {
    const double x[] = {10, 100, 1000};
    double y[] = {0, 0, 0};
    const int64_t ld = 3, nv = 1, l = int64_t(c.ieq.size());
    c.fn(x, &ld, y, &ld, &nv, &l, c.ieq.data(), c.s.data());
    EXPECT_EQ(std::vector<double>(y, y + 3), c.y) << c.what;
  }
}

// Hermitian elements with complex off-diagonals and complex diagonals (the
// diagonal is multiplied as stored), built from a dense matrix A of order 7
// and stored as the file holds them: packed column j, row i < j holds
// A(IEQ(j), IEQ(i)); the last-coupled S(k) holds A(IEQ(L), IEQ(k)).
struct HermitianElement {
  const char* what;
  ElementFn<cplx> fn;
  Scheme scheme;
  std::vector<int64_t> ieq;
};

TEST(ElementKernelHermitian, GivesTheMatrixItWasBuiltFrom) {
  const HermitianElement cases[] = {
      {"packed", zyk__chcsv4_, Scheme::PACKED, {6, 2, 4, 1, 7}},
      {"last coupled", zyk__chcsv5_, Scheme::LAST, {3, 5, 1, 6}},
  };
  constexpr int64_t n = 7;
  std::mt19937_64 g(60);
  for (const auto& c : cases) {
    const int64_t l = int64_t(c.ieq.size());
    Dense<cplx> a(n);
    auto eq = [&](int64_t i) { return c.ieq[size_t(i - 1)]; };
    std::vector<cplx> s;
    for (int64_t j = 1; j <= l; ++j) {
      for (int64_t i = 1; i < j; ++i) {
        if (c.scheme == Scheme::LAST && j < l) continue;
        const cplx v = draw<cplx>(g);
        a(eq(j), eq(i)) = v;
        a(eq(i), eq(j)) = std::conj(v);
        s.push_back(a(eq(j), eq(i)));
      }
      if (c.scheme == Scheme::PACKED || j == l) {
        a(eq(j), eq(j)) = draw<cplx>(g);
        s.push_back(a(eq(j), eq(j)));
      }
    }
    ASSERT_NE(a(eq(l), eq(1)).imag(), 0.0);
    // X = e_k gives column k of A: stored entries in one triangle, their
    // conjugates in the other, the diagonal as stored.
    for (int64_t k = 1; k <= n; ++k) {
      std::vector<cplx> x(n, 0.0), y(n, 0.0);
      x[size_t(k - 1)] = 1.0;
      const int64_t ld = n, nv = 1;
      c.fn(x.data(), &ld, y.data(), &ld, &nv, &l, c.ieq.data(), s.data());
      for (int64_t i = 1; i <= n; ++i) EXPECT_EQ(y[size_t(i - 1)], a(i, k)) << c.what << ": A(" << i << ", " << k << ")";
    }
    // Three random vectors: Y0 + A*X.
    const Block<cplx> x(g, n, 8, 3), y0(g, n, 10, 3);
    Block<cplx> y = y0;
    const int64_t ldx = 8, ldy = 10, nv = 3;
    c.fn(x.v.data(), &ldx, y.v.data(), &ldy, &nv, &l, c.ieq.data(), s.data());
    std::vector<bool> listed(n, false);
    for (int64_t e : c.ieq) listed[size_t(e - 1)] = true;
    expect_product(y, y0, a, x, 1.0, listed, c.what);
  }
}

}  // namespace
