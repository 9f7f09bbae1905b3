// The column kernels of the profile product on profiles laid out in a pool
// region, at stride 1 and at the larger strides of blocked profiles: each
// member against a dense reference of its part, for IACCUM zero, positive
// and negative, over whole and partial column ranges; and the Hermitian
// probe that shows which triangle is conjugated.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "mvm/column_kernels.hpp"
#include "tests/exec/memory/pool_fixture.hpp"
#include "tests/mvm/mvm_case.hpp"
#include "zykdef.hpp"
#include "zykkinds.hpp"

using namespace zyk;
using namespace zyk::test;

namespace {

// SYMMETRIC: s(r, j) = A(j, r) and its mirror A(r, j) (conjugated for ch);
// LOWER: s(r, j) = A(j, r) only; UPPER: s(r, j) = A(r, j) only.
enum class Part { SYMMETRIC, LOWER, UPPER };

template <class T>
using ColumnFn = void (*)(const T*, const int64_t*, const int64_t*, const int64_t*, const int64_t*, const T*,
                          const int64_t*, T*, const int64_t*, const int64_t*);

// A kernel of the kind K and the part of the profile it applies.
template <class K, Part P_, ColumnFn<typename K::T> Fn, const char* Name>
struct Member : K {
  static constexpr Part part = P_;
  static constexpr const char* name = Name;
  static constexpr ColumnFn<typename K::T> fn = Fn;
};

constexpr char kRs[] = "rscmvm", kCh[] = "chcmvm", kCs[] = "cscmvm", kRnl[] = "rnclvm", kCnl[] = "cnclvm",
               kRnu[] = "rncuvm", kCnu[] = "cncuvm";
struct RS : Member<kind::rs, Part::SYMMETRIC, zyk__rscmvm_, kRs> {};
struct CH : Member<kind::ch, Part::SYMMETRIC, zyk__chcmvm_, kCh> {};
struct CS : Member<kind::cs, Part::SYMMETRIC, zyk__cscmvm_, kCs> {};
struct RNL : Member<kind::rn, Part::LOWER, zyk__rnclvm_, kRnl> {};
struct CNL : Member<kind::cn, Part::LOWER, zyk__cnclvm_, kCnl> {};
struct RNU : Member<kind::rn, Part::UPPER, zyk__rncuvm_, kRnu> {};
struct CNU : Member<kind::cn, Part::UPPER, zyk__cncuvm_, kCnu> {};

struct MemberNames {
  template <class K>
  static std::string GetName(int) {
    return K::name;
  }
};

constexpr double kSentinel = 1.0e6;  // the unused slots of the region

// A profile of order N in a region of the memory pool, addressed as the
// kernels address it: entry s(r, j) at element ICP(j) + r*STEP of the pool's
// base (complex entries for complex data). Groups of STEP consecutive
// columns are interleaved, as in a blocked profile: column q of a group
// takes every STEP-th element from the group's start + q.
template <class T>
struct PoolProfile {
  int64_t n, step;
  std::vector<int64_t> first, icp;
  Region region;

  static T* base() { return reinterpret_cast<T*>(zykmem_[mem::RBASE]); }
  T& s(int64_t r, int64_t j) { return base()[icp[size_t(j - 1)] + r * step]; }
  bool stored(int64_t r, int64_t j) const { return first[size_t(j - 1)] <= r && r < j; }

  PoolProfile(std::vector<int64_t> f, int64_t stride) : n(int64_t(f.size())), step(stride), first(std::move(f)) {
    constexpr int64_t words = sizeof(T) / 8;
    std::vector<int64_t> offset;  // of each column's row f(j), from the region's first element
    int64_t size = 0;
    for (int64_t j0 = 1; j0 <= n; j0 += step) {
      int64_t height = 0;
      for (int64_t j = j0; j < std::min(j0 + step, n + 1); ++j) {
        height = std::max(height, j - first[size_t(j - 1)]);
        offset.push_back(size + (j - j0));
      }
      size += height * step;
    }
    region = get_region((size + 1) * words + 1, "profile");
    EXPECT_GE(region.words(), (size + 1) * words + 1);
    const int64_t start = (region.md1 + words - 1) / words;  // first whole element of the region
    for (int64_t k = 0; k <= size; ++k) base()[start + k] = T(kSentinel);
    for (int64_t j = 1; j <= n; ++j) icp.push_back(start + offset[size_t(j - 1)] - first[size_t(j - 1)] * step);
  }
  ~PoolProfile() { zyk__retreg(region.md1, region.md2); }
};

// N equations, about one column in five without entries, the others with
// first rows drawn at most WIDTH above the diagonal; DIAGONAL: none stored.
std::vector<int64_t> first_rows(std::mt19937_64& g, int64_t n, int64_t width, bool diagonal) {
  std::vector<int64_t> f;
  for (int64_t j = 1; j <= n; ++j) {
    const bool empty = diagonal || j == 1 || std::uniform_int_distribution<int>(0, 4)(g) == 0;
    f.push_back(empty ? j : std::uniform_int_distribution<int64_t>(std::max<int64_t>(1, j - width), j - 1)(g));
  }
  return f;
}

template <class K>
class ColumnKernel : public testing::Test {
 protected:
  void SetUp() override {
    PoolParams p;
    p.maxmd = 40000;
    make_pool(p);
  }
  void TearDown() override { zyk__memend_(); }
};
using AllMembers = testing::Types<RS, CH, CS, RNL, CNL, RNU, CNU>;
TYPED_TEST_SUITE(ColumnKernel, AllMembers, MemberNames);

struct Case {
  const char* what;
  int64_t step, first, last, nv, iaccum;
  bool diagonal = false;
};

// Y = Y0 ± (the part of A in columns FIRST..LAST)*X, with A drawn first and
// stored by the member's rule; rows outside f(j)..j of those columns keep
// their bits.
TYPED_TEST(ColumnKernel, AppliesItsPartOfTheProfile) {
  using K = TypeParam;
  using T = typename K::T;
  constexpr int64_t n = 37, ldx = 41, ldy = 45;
  const Case cases[] = {
      {"stride 1, all columns, store", 1, 1, n, 3, 0},
      {"stride 1, columns 9..28, add", 1, 9, 28, 2, 1},
      {"stride 3, all columns, add", 3, 1, n, 3, 5},
      {"stride 3, columns 4..31, subtract", 3, 4, 31, 1, -1},
      {"stride 2, all columns, subtract", 2, 1, n, 3, -1},
      {"stride 2, one column", 2, 20, 20, 2, 1},
      {"no vectors", 1, 1, n, 0, 1},
      {"diagonal profile", 3, 1, n, 2, 1, true},
  };
  std::mt19937_64 g(59);
  for (const auto& c : cases) {
    ipar(P::IJSTEP) = c.step;
    ipar(P::IACCUM) = c.iaccum;
    PoolProfile<T> p(first_rows(g, n, 15, c.diagonal), c.step);
    Dense<T> a(n);
    std::vector<bool> changes(n, false);
    for (int64_t j = c.first; j <= c.last; ++j) {
      for (int64_t r = p.first[size_t(j - 1)]; r < j; ++r) {
        const T v = draw<T>(g);
        if (K::part == Part::UPPER) {
          a(r, j) = v;
        } else {
          a(j, r) = v;
          if (K::part == Part::SYMMETRIC) a(r, j) = conj_if(v, K::herm);
        }
        p.s(r, j) = v;
        changes[size_t(r - 1)] = changes[size_t(j - 1)] = true;
      }
    }
    const Block<T> x(g, n, ldx, c.nv), y0(g, n, ldy, c.nv);
    Block<T> xc = x, y = y0;
    K::fn(PoolProfile<T>::base(), p.first.data(), p.icp.data(), &c.first, &c.last, xc.v.data(), &ldx,
          y.v.data(), &ldy, &c.nv);
    expect_product(y, y0, a, x, c.iaccum < 0 ? -1.0 : 1.0, changes, c.what);
    EXPECT_EQ(std::memcmp(xc.v.data(), x.v.data(), x.v.size() * sizeof(T)), 0) << c.what << ": X changed";
    EXPECT_EQ(ipar(P::IACCUM), c.iaccum);
  }
}

// A Hermitian A with complex off-diagonals, stored as s(r, j) = A(j, r):
// X = e_k gives column k of A's strict part, the stored entries s(k, j) in
// the rows j > k and their conjugates in the rows r < k of column k.
TEST(ColumnKernelHermitian, ProbeShowsStoredEntriesAndTheirConjugates) {
  PoolParams params;
  params.maxmd = 40000;
  make_pool(params);
  constexpr int64_t n = 23;
  ipar(P::IACCUM) = 0;
  for (int64_t step : {1, 3}) {
    ipar(P::IJSTEP) = step;
    std::mt19937_64 g(60 + step);
    PoolProfile<cplx> p(first_rows(g, n, 9, false), step);
    for (int64_t j = 1; j <= n; ++j)
      for (int64_t r = p.first[size_t(j - 1)]; r < j; ++r) p.s(r, j) = draw<cplx>(g);
    for (int64_t k = 1; k <= n; ++k) {
      std::vector<cplx> x(n, 0.0), y(n, 0.0);
      x[size_t(k - 1)] = 1.0;
      const int64_t one = 1, ld = n;
      zyk__chcmvm_(PoolProfile<cplx>::base(), p.first.data(), p.icp.data(), &one, &ld, x.data(), &ld, y.data(),
                   &ld, &one);
      for (int64_t i = 1; i <= n; ++i) {
        cplx want = 0.0;
        if (i > k && p.stored(k, i)) want = p.s(k, i);
        if (i < k && p.stored(i, k)) want = std::conj(p.s(i, k));
        EXPECT_EQ(y[size_t(i - 1)], want) << "stride " << step << ", row " << i << " of column " << k;
      }
    }
  }
  zyk__memend_();
}

}  // namespace
