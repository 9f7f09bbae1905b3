// A profile factored out of core, segment by segment, as the profile
// factorization drivers do it: the segments that zyk__locpro_ cuts, each
// record in a region of its own, the column pointers shifted by zyk__segrel_
// around each use, every earlier segment applied by the segment update and
// the segment's own columns by the segment factor. The factor, D and the
// trailing block from NEQSUB on equal the single-segment factor bit for bit.
#include <gtest/gtest.h>

#include "files/storage.hpp"
#include "tests/profile/segment_case.hpp"

using namespace zyk;
using namespace zyk::test;

namespace {

template <class K>
class OutOfCore : public SegmentRun {};
TYPED_TEST_SUITE(OutOfCore, AllTypes, TypeNames);

// The unblocked layout of a profile in one array: part 0 the columns (rn,
// cn: the U columns), part 1 the L rows, value (r, j) of a part at element
// CP(j) - 1 + r of it.
template <class K>
struct Single {
  using T = typename K::T;
  int64_t n = 0, total = 0, parts = K::nonsym ? 2 : 1;
  std::vector<int64_t> first, cp;  // CP counted from 1 over the whole profile
  std::vector<int64_t> cu, cl;     // element pointers into values
  std::unique_ptr<Aligned<T>> values;
  std::vector<typename K::D> d;

  explicit Single(const typename K::Seg& p) : n(p.n), first(p.first), cp(size_t(p.n)) {
    total = profile_pointers(first.data(), n, 1, 0, 1, cp.data());
    values = std::make_unique<Aligned<T>>(parts * total, T(kSentinel));
    for (int64_t j = 1; j <= n; ++j) {
      cu.push_back(cp[size_t(j - 1)] - 1);
      cl.push_back(cp[size_t(j - 1)] - 1 + total);
      for (int64_t r = p.top(j); r < j; ++r) {
        (*values)[cu.back() + r] = p.col(j, r);
        if (K::nonsym) (*values)[cl.back() + r] = p.row(j, r);
      }
    }
    d = p.d;
  }
};

// One record: the values of the columns of a segment in one part, its place
// in the single layout and in the out-of-core memory.
struct Record {
  int64_t part, single, memory, length;
};

template <class K>
struct Segmented {
  using T = typename K::T;
  std::vector<int64_t> last, cu, cl;  // last column of each segment; relative pointers
  std::vector<Record> records;       // segment s, part q at records[s * parts + q]
  std::unique_ptr<Aligned<T>> memory;
  std::vector<typename K::D> d;
};

// Cuts S into 3 to 5 segments and places each record with a gap before it,
// the last segment first, at the address modulo 64 bytes of its place in S.
template <class K>
Segmented<K> cut(const Single<K>& s) {
  using T = typename K::T;
  Segmented<K> g;
  const int64_t words = sizeof(T) / 8;
  int64_t nseg = 0;
  for (int64_t q : {4, 3, 5, 6, 2, 8}) {
    g.cu = s.cp;
    std::vector<int64_t> wds(size_t(s.n));
    g.last.assign(size_t(s.n), 0);
    const int64_t limit = s.total / q;
    EXPECT_EQ(zyk__locpro_(s.first.data(), g.cu.data(), &s.n, &words, &limit, &words, g.last.data(),
                           wds.data(), &nseg), 0)
        << "one value a word: NB is 1";
    if (nseg >= 3 && nseg <= 5) break;
  }
  EXPECT_TRUE(nseg >= 3 && nseg <= 5) << nseg << " segments";
  g.last.resize(size_t(nseg));
  g.cl = g.cu;
  const int64_t align = 64 / int64_t(sizeof(T));
  int64_t at = 3;
  g.records.resize(size_t(nseg * s.parts));
  for (int64_t seg = nseg - 1; seg >= 0; --seg) {
    const int64_t j1 = seg == 0 ? 1 : g.last[size_t(seg - 1)] + 1, j2 = g.last[size_t(seg)];
    const int64_t start = s.cp[size_t(j1 - 1)] + s.first[size_t(j1 - 1)] - 1;
    const int64_t length = s.cp[size_t(j2 - 1)] + j2 + 1 - 1 - start;
    for (int64_t q = 0; q < s.parts; ++q) {
      const int64_t single = start + q * s.total;
      at += 5;
      at += ((single - at) % align + align) % align;
      g.records[size_t(seg * s.parts + q)] = {q, single, at, length};
      at += length;
    }
  }
  g.memory = std::make_unique<Aligned<T>>(at + 5, T(kSentinel));
  for (const Record& r : g.records)
    std::copy((*s.values).data() + r.single, (*s.values).data() + r.single + r.length,
              g.memory->data() + r.memory);
  g.d = s.d;
  return g;
}

// Adds SIGN times the memory place of segment SEG's records to its
// columns' pointers (the record's values counted from 1).
template <class K>
void shift(Segmented<K>& g, int64_t seg, int64_t sign) {
  const int64_t j1 = seg == 0 ? 1 : g.last[size_t(seg - 1)] + 1, cols = g.last[size_t(seg)] - j1 + 1;
  const int64_t parts = K::nonsym ? 2 : 1;
  for (int64_t q = 0; q < parts; ++q) {
    const int64_t off = sign * (g.records[size_t(seg * parts + q)].memory - 1);
    zyk__segrel_(&cols, &off, (q == 0 ? g.cu : g.cl).data() + (j1 - 1));
  }
}

// The left-looking factorization over the segments.
template <class K>
void factor_out_of_core(Segmented<K>& g, const std::vector<int64_t>& first) {
  using T = typename K::T;
  const int64_t nseg = int64_t(g.last.size());
  T* base = g.memory->data();
  const typename K::D* d = g.d.data();
  const int64_t* f = first.data();
  for (int64_t s = 0; s < nseg; ++s) {
    const int64_t j1 = s == 0 ? 1 : g.last[size_t(s - 1)] + 1, j2 = g.last[size_t(s)];
    shift(g, s, 1);
    for (int64_t k = 0; k < s; ++k) {
      const int64_t k1 = k == 0 ? 1 : g.last[size_t(k - 1)] + 1, k2 = g.last[size_t(k)];
      shift(g, k, 1);
      if constexpr (K::nonsym) {
        // U columns by the L rows, then L rows by the U columns and D.
        pc_call(Drive<K>::update, base, d, f, g.cu.data(), j1, j2, 1, f, g.cl.data(), k1, k2);
        pc_call(Drive<K>::scaled, base, d, f, g.cl.data(), j1, j2, 1, f, g.cu.data(), k1, k2);
      } else {
        pc_call(Drive<K>::update, base, d, f, g.cu.data(), j1, j2, 1, f, g.cu.data(), k1, k2);
      }
      shift(g, k, -1);
    }
    ASSERT_EQ(Drive<K>::factor(base, g.d.data(), f, g.cu.data(), g.cl.data(), j1, j2, j2, j1), 0);
    shift(g, s, -1);
  }
}

TYPED_TEST(OutOfCore, EqualsTheSingleSegmentFactorBitForBit) {
  using K = TypeParam;
  using T = typename K::T;
  struct Shape {
    int64_t n, width;
  };
  for (const Shape sh : {Shape{200, 30}, Shape{777, 150}, Shape{2000, 70}}) {
    const Single<K> init(make_profile<K>(sh.n, sh.width, 31 + uint64_t(sh.n)));
    const Segmented<K> cut_init = cut(init);
    const int64_t nseg = int64_t(cut_init.last.size());
    const int64_t before_last = nseg >= 2 ? cut_init.last[size_t(nseg - 2)] : 0;
    for (int64_t neqsub : {kAllEquations, (before_last + 1 + sh.n) / 2}) {
      ipar(P::NEQSUB) = neqsub;
      ipar(P::MAXCPU) = 1;
      Single<K> one(make_profile<K>(sh.n, sh.width, 31 + uint64_t(sh.n)));
      ASSERT_EQ(Drive<K>::factor(one.values->data(), one.d.data(), one.first.data(), one.cu.data(),
                                 one.cl.data(), 1, sh.n, sh.n, 1),
                0);
      for (int64_t maxcpu : {1, 2, 3, 8}) {
        SCOPED_TRACE(testing::Message() << "N " << sh.n << ", " << nseg << " segments, NEQSUB " << neqsub
                                        << ", MAXCPU " << maxcpu);
        ipar(P::MAXCPU) = maxcpu;
        Segmented<K> g = cut(init);
        factor_out_of_core(g, init.first);
        ASSERT_EQ(ipar(P::NERROR), 0);
        EXPECT_EQ(g.cu, cut_init.cu) << "pointers shifted back";
        EXPECT_EQ(std::memcmp(g.d.data(), one.d.data(), g.d.size() * sizeof(g.d[0])), 0) << "D";
        int64_t placed = 0;
        for (const Record& r : g.records) {
          EXPECT_EQ(std::memcmp(g.memory->data() + r.memory, one.values->data() + r.single,
                                size_t(r.length) * sizeof(T)),
                    0)
              << "record at " << r.single << " of part " << r.part;
          placed += r.length;
        }
        EXPECT_EQ(placed, init.parts * init.total);
        const auto* m = g.memory->data();
        EXPECT_EQ(std::count(m, m + g.memory->n, T(kSentinel)) - std::count(one.values->data(),
                      one.values->data() + one.values->n, T(kSentinel)),
                  g.memory->n - one.values->n)
            << "a gap between records was written";
      }
    }
  }
}

}  // namespace
