// The record scatter kernels against a naive loop into a dense copy: for
// every format and mode a record is written from a dense matrix in its
// record layout, scattered into a piece that holds other values, and the
// whole piece compared with what the first term (alpha x record on the
// named positions, 0 on the rest of the stretch; slab: the rest unchanged)
// or a later term (old + alpha x value) must leave.
#include <gtest/gtest.h>

#include <complex>
#include <sstream>
#include <tuple>
#include <vector>

#include "assembly/record_scatter.hpp"
#include "files/storage.hpp"
#include "tests/assembly/assembly_fixture.hpp"
#include "tests/oracle.hpp"

namespace zyk::asmtest {
namespace {

using assembly::Scatter;

enum class Format { Profile, Block, Slab };
enum class Mode { NoList, Columns, Rows };

const char* name(Format f) { return f == Format::Profile ? "profile" : f == Format::Block ? "block" : "slab"; }
const char* name(Mode m) { return m == Mode::NoList ? "no list" : m == Mode::Columns ? "columns" : "rows"; }

// The dense matrix the records are written from: complex values with
// non-trivial imaginary parts (the real kernels take the real part).
cplx A(int64_t i, int64_t j) { return {double(10 * i + j), double(j) - 0.5 * double(i)}; }

// The geometry of one case.
struct Geometry {
  Format format;
  int64_t n = 9;                        // equations
  std::vector<int64_t> first = {};  // profile
  int64_t jfirst = 1, jlast = 1, i0 = 0, i1 = -1, nb = 4, ijstep = 1, mfmat = 0;
};

// Record entries in walk order: (record index, row, column); no-list block
// and slab records leave gaps, which hold a sentinel the kernel must skip.
struct Entry {
  int64_t at, i, j;
};

// The naive writer of each layout of the record scatter table.
std::vector<Entry> record_walk(const Geometry& g, Mode m, int kind, const std::vector<int64_t>& list) {
  std::vector<Entry> e;
  int64_t at = 0;
  auto push = [&](int64_t i, int64_t j) { e.push_back({at++, i, j}); };
  switch (g.format) {
    case Format::Profile:
      if (m == Mode::NoList) {
        for (int64_t j = g.jfirst; j <= g.jlast; ++j)
          for (int64_t i = g.first[size_t(j - 1)]; i < j; ++i) push(i, j);
      } else if (m == Mode::Columns) {
        for (int64_t j : list)
          if (j >= g.jfirst && j <= g.jlast && j != 1)
            for (int64_t i = g.first[size_t(j - 1)]; i < j; ++i) push(i, j);
      } else {
        for (int64_t r : list)
          if (r >= 1 && r < g.jlast)
            for (int64_t j = std::max(g.jfirst, r + 1); j <= g.jlast; ++j)
              if (g.first[size_t(j - 1)] <= r) push(r, j);
      }
      break;
    case Format::Block:
      if (m == Mode::NoList && kind == 1) {
        for (int64_t j = g.jfirst; j <= g.jlast; ++j)
          for (int64_t i = g.i0; i <= g.i1; ++i)
            e.push_back({(j - g.jfirst) * g.nb + (i - g.i0), i, j});
      } else if (m == Mode::NoList) {
        for (int64_t i = g.i0; i <= g.i1; ++i)
          for (int64_t j = g.jfirst; j <= g.jlast; ++j)
            e.push_back({(i - g.i0) * g.nb + (j - g.jfirst), i, j});
      } else if (m == Mode::Columns) {
        for (int64_t j : list) {
          if (j < g.jfirst || j > g.jlast) continue;
          const int64_t l = g.mfmat == fmt::BLOCK ? std::min(j - g.i0, g.nb) : g.nb;
          for (int64_t i = g.i0; i < g.i0 + l; ++i) push(i, j);
        }
      } else {
        for (int64_t r : list)
          if (r >= g.i0 && r <= g.i1)
            for (int64_t j = g.mfmat == fmt::BLOCK ? std::max(r + 1, g.jfirst) : g.jfirst;
                 j <= g.jlast; ++j)
              push(r, j);
      }
      break;
    case Format::Slab:
      if (m == Mode::NoList) {
        for (int64_t i = g.i0; i <= g.i1; ++i)
          for (int64_t j = g.jfirst; j <= g.jlast; ++j)
            e.push_back({(i - g.i0) * g.nb + (j - g.jfirst), i, j});
      } else if (m == Mode::Columns) {
        for (int64_t j : list)
          if (j >= g.jfirst && j <= g.jlast)
            for (int64_t i = g.i0; i <= g.i1; ++i) push(i, j);
      } else {
        for (int64_t r : list)
          if (r >= g.i0 && r <= g.i1)
            for (int64_t j = g.jfirst; j <= g.jlast; ++j) push(r, j);
      }
      break;
  }
  return e;
}

// The target of a case in a plain array: the tables and the position of
// each entry (i, j), counted in values from the array's start.
struct Target {
  Geometry g;
  std::vector<int64_t> cp = {}, rowtab = {}, tabidx = {};
  int64_t size = 0;  // values
  int64_t pos(int64_t i, int64_t j) const {
    if (g.format != Format::Slab) return cp[size_t(j - 1)] + g.ijstep * i;
    const int64_t m = g.i1 - g.i0 + 1;
    return cp[size_t(j - 1)] + rowtab[size_t((tabidx[size_t(j - 1)] - 1) * m + (i - g.i0))];
  }
  // The piece holds (i, j).
  bool held(int64_t i, int64_t j) const {
    if (g.format == Format::Profile) return i >= g.first[size_t(j - 1)] && i < j;
    const bool rows = i >= g.i0 && i <= g.i1;
    if (g.format == Format::Slab) return rows && j >= 1 && j <= g.n;
    return rows && j >= g.jfirst && j <= g.jlast;
  }
};

Target make_target(const Geometry& g) {
  Target t{g};
  t.cp.assign(size_t(g.n), 0);
  if (g.format == Format::Profile) {
    t.size = profile_pointers(g.first.data(), g.n, 1, 1, 1, t.cp.data());
    for (auto& c : t.cp) c -= 1;  // the piece from its first value on
  } else if (g.format == Format::Block) {
    const int64_t cols = g.jlast - g.jfirst + 1, base = 0;
    zyk__locblk_(&cols, &g.nb, &g.i0, &g.ijstep, &base, t.cp.data() + g.jfirst - 1);
    t.size = g.nb * g.nb;
  } else {
    // Two row tables, the second in reverse order, so that a wrong table
    // column or row index lands elsewhere.
    const int64_t m = g.i1 - g.i0 + 1;
    t.rowtab.resize(size_t(2 * m));
    for (int64_t k = 0; k < m; ++k) {
      t.rowtab[size_t(k)] = k;
      t.rowtab[size_t(m + k)] = 2 * m - 1 - k;
    }
    t.tabidx.resize(size_t(g.n));
    for (int64_t j = 1; j <= g.n; ++j) {
      t.cp[size_t(j - 1)] = (j - 1) * 2 * m;
      t.tabidx[size_t(j - 1)] = 1 + (j % 2);
    }
    t.size = g.n * 2 * m;
  }
  return t;
}

template <class V>
V value_of(cplx v) {
  if constexpr (std::is_same_v<V, double>) {
    return v.real();
  } else {
    return v;
  }
}

template <class V>
int64_t run(const Geometry& g, const Scatter& s, V alpha, const V* src, double* t) {
  switch (g.format) {
    case Format::Profile: return assembly::scatter_profile(s, alpha, src, t);
    case Format::Block: return assembly::scatter_block(s, alpha, src, t);
    default: return assembly::scatter_slab(s, alpha, src, t);
  }
}

class RecordScatter : public Assembly {
 protected:
  // One case: the whole piece after the call against the naive result.
  template <class V>
  void check(const Geometry& g, Mode m, int kind, const std::vector<int64_t>& list, bool first_term,
             V alpha, const std::string& what) {
    Target tg = make_target(g);
    const auto walk = record_walk(g, m, kind, list);
    int64_t len = 0;
    for (const Entry& e : walk) len = std::max(len, e.at + 1);
    std::vector<V> rec(size_t(len), value_of<V>({999.0, -999.0}));
    for (const Entry& e : walk) rec[size_t(e.at)] = value_of<V>(A(e.i, e.j));
    constexpr int64_t wpv = sizeof(V) / 8;
    const int64_t off = region(tg.size * wpv + 2);
    V* piece = reinterpret_cast<V*>(T() + off);
    std::vector<V> old(size_t(tg.size));
    for (int64_t k = 0; k < tg.size; ++k) old[size_t(k)] = piece[k] = value_of<V>({-1.0 - double(k), 0.25});
    // What the piece must hold afterwards.
    std::vector<V> want(size_t(tg.size));
    for (int64_t k = 0; k < tg.size; ++k)
      want[size_t(k)] = first_term && g.format != Format::Slab ? V(0.0) : old[size_t(k)];
    for (const Entry& e : walk) {
      const int64_t p = tg.pos(e.i, e.j);
      ASSERT_TRUE(tg.held(e.i, e.j)) << what;
      const V v = value_of<V>(A(e.i, e.j));
      want[size_t(p)] = first_term ? alpha * v : old[size_t(p)] + alpha * v;
    }
    std::vector<int64_t> lst = list.empty() ? std::vector<int64_t>{0} : list;
    Scatter s{first_term, kind, lst.data(), int64_t(list.empty() ? 5 : list.size()), g.jfirst, g.jlast};
    s.i0 = g.i0;
    s.i1 = g.i1;
    s.lrec = g.nb;
    s.neqbio = g.nb;
    s.mfmat = g.mfmat;
    s.ijstep = g.ijstep;
    s.ioff = off;
    s.len = tg.size * wpv;
    s.first = g.first.data();
    s.cp = tg.cp.data();
    s.rowtab = tg.rowtab.data();
    s.tabidx = tg.tabidx.data();
    // The kernel addresses the pool from its base: shift the pointers.
    std::vector<int64_t> cp = tg.cp;
    for (auto& c : cp) c += off / wpv;
    s.cp = cp.data();
    const int64_t used = run(g, s, alpha, rec.data(), T());
    EXPECT_EQ(used, m == Mode::NoList ? len : int64_t(walk.size())) << what;
    // Each entry: its old value and ALPHA times a value of the record.
    double scale = oracle::max_abs(old);
    for (const Entry& e : walk) scale = std::max(scale, std::abs(alpha * value_of<V>(A(e.i, e.j))));
    int bad = 0;
    for (int64_t k = 0; k < tg.size; ++k) {
      const V got = piece[k];
      if (oracle::difference_error(got, want[size_t(k)], 2, scale) > oracle::kBound && bad++ < 3)
        ADD_FAILURE() << what << ": position " << k << " holds " << got << ", want "
                      << want[size_t(k)];
    }
  }

  template <class V>
  void table(const std::vector<V>& alphas) {
    // A profile with a column of height 0, one reaching row 1 and first
    // rows below and above the range's first column.
    Geometry prof{Format::Profile};
    prof.first = {1, 1, 2, 1, 4, 3, 6, 2, 9};
    prof.jfirst = 4;
    prof.jlast = 8;
    // The lists name column 1, columns outside 4..8, rows at and above
    // JLAST and rows below JFIRST.
    const std::vector<int64_t> prof_cols = {6, 1, 9, 4, 2, 8, 7};
    const std::vector<int64_t> prof_rows = {5, 8, 2, 9, 6, 1, 7};
    std::vector<Geometry> blocks;
    for (int64_t step : {int64_t(1), int64_t(4)})
      for (int64_t diag : {0, 1})
        for (int64_t mf : {fmt::BLOCK, fmt::SLAB}) {
          Geometry b{Format::Block};
          b.n = 12;
          b.first.assign(12, 1);
          b.ijstep = step;
          b.mfmat = mf;
          b.jfirst = 9;
          b.jlast = 12;
          b.i0 = diag ? 9 : 5;
          b.i1 = diag ? 12 : 8;
          blocks.push_back(b);
        }
    // Block lists: a column at or before I0 (nothing in block storage), rows
    // outside the block.
    const std::vector<int64_t> blk_cols = {11, 3, 9, 12, 10};
    const std::vector<int64_t> blk_rows = {7, 12, 2, 9, 5, 11, 6, 10, 8};
    Geometry slab{Format::Slab};
    slab.n = 10;
    slab.first.assign(10, 1);
    slab.i0 = 4;
    slab.i1 = 6;
    slab.jfirst = 3;
    slab.jlast = 8;
    slab.nb = 7;  // row length of a record without a list
    const std::vector<int64_t> slab_cols = {8, 2, 3, 10, 5};
    const std::vector<int64_t> slab_rows = {6, 1, 4, 9};

    for (bool first_term : {true, false})
      for (const V& alpha : alphas) {
        auto label = [&](const Geometry& g, Mode m, int kind) {
          std::ostringstream o;
          o << name(g.format) << " " << name(m) << " kind " << kind << " IJSTEP " << g.ijstep
            << " MFMAT " << g.mfmat << " I0 " << g.i0 << (first_term ? " first" : " later")
            << " alpha " << alpha;
          return o.str();
        };
        for (auto [m, kind, list] : {std::tuple{Mode::NoList, 1, std::vector<int64_t>{}},
                                     std::tuple{Mode::Columns, 1, prof_cols},
                                     std::tuple{Mode::Rows, 2, prof_rows}})
          check<V>(prof, m, kind, list, first_term, alpha, label(prof, m, kind));
        for (const Geometry& b : blocks)
          for (auto [m, kind, list] : {std::tuple{Mode::NoList, 1, std::vector<int64_t>{}},
                                       std::tuple{Mode::NoList, 2, std::vector<int64_t>{}},
                                       std::tuple{Mode::Columns, 1, blk_cols},
                                       std::tuple{Mode::Rows, 2, blk_rows}})
            check<V>(b, m, kind, list, first_term, alpha, label(b, m, kind));
        for (auto [m, kind, list] : {std::tuple{Mode::NoList, 1, std::vector<int64_t>{}},
                                     std::tuple{Mode::Columns, 1, slab_cols},
                                     std::tuple{Mode::Rows, 2, slab_rows}})
          check<V>(slab, m, kind, list, first_term, alpha, label(slab, m, kind));
      }
  }
};

TEST_F(RecordScatter, RealTableAgainstDenseCopy) { table<double>({0.0, 1.0, 2.5}); }

TEST_F(RecordScatter, ComplexTableAgainstDenseCopy) {
  table<cplx>({0.0, 1.0, 2.5, cplx(0.0, 1.0), cplx(1.0, 1e-300)});
}

// A coefficient of (1, 1e-300) is not 1: the later term goes through the
// axpy and leaves a tiny imaginary part on a real value, where the plain add
// would leave none.
TEST_F(RecordScatter, ComplexCoefficientNearOneIsNotOne) {
  const std::vector<int64_t> first = {1, 1, 1};
  std::vector<int64_t> cp(3);
  profile_pointers(first.data(), 3, 1, 1, 1, cp.data());
  const int64_t off = region(8);
  for (auto& c : cp) c += off / 2 - 1;
  const cplx rec[3] = {1.0, 2.0, 3.0};
  const int64_t none[1] = {0};
  Scatter s{false, 1, none, 0, 2, 3};
  s.first = first.data();
  s.cp = cp.data();
  s.ioff = off;
  s.len = 6;
  assembly::scatter_profile(s, cplx(1.0, 1e-300), rec, T());
  const cplx* piece = reinterpret_cast<const cplx*>(T() + off);
  for (int k = 0; k < 3; ++k) EXPECT_NE(piece[k].imag(), 0.0) << k;
}

// Records with no rows place nothing; a block column list does not look at
// I1; a record shorter than its walk is refused before it is read past.
TEST_F(RecordScatter, EmptyRangesAndShortRecords) {
  Geometry b{Format::Block};
  b.n = 8;
  b.jfirst = 5;
  b.jlast = 8;
  b.i0 = 1;
  b.i1 = 4;
  b.mfmat = fmt::BLOCK;
  const Target tg = make_target(b);
  const int64_t off = region(16);
  std::vector<int64_t> cp = tg.cp;
  for (auto& c : cp) c += off;
  std::vector<double> rec(64, 5.0);
  const int64_t none[1] = {0}, cols[2] = {6, 7};
  std::vector<int64_t> rowtab = {0, 1}, tabidx(8, 1), slab_cp(8);
  for (int j = 0; j < 8; ++j) slab_cp[size_t(j)] = off + 2 * j;
  for (int k = 0; k < 16; ++k) T()[off + k] = -1.0;
  Scatter s{false, 1, none, 3, 5, 8};
  s.i0 = 1;
  s.i1 = 0;
  s.lrec = 4;
  s.neqbio = 4;
  s.mfmat = fmt::BLOCK;
  s.cp = cp.data();
  EXPECT_EQ(assembly::scatter_block(s, 2.0, rec.data(), T()), 0);
  s.kind = 2;
  EXPECT_EQ(assembly::scatter_block(s, 2.0, rec.data(), T()), 0);
  s.cp = slab_cp.data();
  s.rowtab = rowtab.data();
  s.tabidx = tabidx.data();
  EXPECT_EQ(assembly::scatter_slab(s, 2.0, rec.data(), T()), 0);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(T()[off + k], -1.0) << k;
  // A column list with I1 < I0 still places min(j - I0, LREC) rows.
  s.cp = cp.data();
  s.kind = 1;
  s.list = cols;
  s.nlist = 2;
  EXPECT_EQ(assembly::scatter_block(s, 1.0, rec.data(), T()), 8);
  // Limits: one value short of the walk.
  s.limit = 7;
  EXPECT_EQ(assembly::scatter_block(s, 1.0, rec.data(), T()), -1);
  Geometry p{Format::Profile};
  p.n = 4;
  p.first = {1, 1, 1, 2};
  Target pt = make_target(p);
  Scatter ps{false, 1, none, 0, 1, 4};
  ps.first = p.first.data();
  ps.cp = pt.cp.data();
  ps.limit = 5;  // the walk needs 0 + 1 + 2 + 2 = 5
  EXPECT_EQ(assembly::scatter_profile(ps, 1.0, rec.data(), T() + off), 5);
  ps.limit = 4;
  EXPECT_EQ(assembly::scatter_profile(ps, 1.0, rec.data(), T() + off), -1);
}

// The user-callable kernels are the same walks: a profile row list through
// zyk__csprc_ and a slab column list through zyk__rnsrc_.
TEST_F(RecordScatter, NamedKernelsPlaceLikeTheWalks) {
  const std::vector<int64_t> first = {1, 1, 2, 1};
  std::vector<int64_t> cp(4);
  profile_pointers(first.data(), 4, 1, 1, 1, cp.data());
  const int64_t off = region(16);
  for (auto& c : cp) c += off / 2 - 1;
  // Rows 1 and 2 of columns 2..4: (1,2) (1,4) (2,3) (2,4) in that order.
  const double rec[8] = {1, 0, 2, 0, 3, 0, 4, 0};
  const int64_t rows[2] = {1, 2}, ifirst = 1, kind = 2, nlist = 2, j1 = 2, j2 = 4, step = 1;
  const int64_t len = 12;
  const double alpha[2] = {0.0, 1.0};
  zyk__csprc_(&ifirst, &kind, alpha, rec, rows, T(), &off, &len, first.data(), cp.data(), &nlist,
              &j1, &j2, &step);
  const cplx* z = reinterpret_cast<const cplx*>(T());
  EXPECT_EQ(z[cp[1] + 1], cplx(0, 1));
  EXPECT_EQ(z[cp[3] + 1], cplx(0, 2));
  EXPECT_EQ(z[cp[2] + 2], cplx(0, 3));
  EXPECT_EQ(z[cp[3] + 2], cplx(0, 4));
  EXPECT_EQ(z[cp[3] + 3], cplx(0, 0));  // (3, 4): not in the record, cleared
}

}  // namespace
}  // namespace zyk::asmtest
