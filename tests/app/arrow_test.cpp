// The arrow test matrix through the block and slab routines, called with
// hand-built layouts: every tiling of the matrix into blocks (and slabs)
// must put together exactly arrow(N), write nothing outside the positions
// it was given, and touch the diagonal only where a block reaches it.
#include <gtest/gtest.h>

#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "app/gridranger.hpp"
#include "tests/started_tables.hpp"

namespace {

using cplx = std::complex<double>;

enum class Ty { RS, RN, CH, CS, CN };
const char* name(Ty t) {
  static const char* const names[] = {"rs", "rn", "ch", "cs", "cn"};
  return names[int(t)];
}
bool is_complex(Ty t) { return t == Ty::CH || t == Ty::CS || t == Ty::CN; }
bool is_nonsym(Ty t) { return t == Ty::RN || t == Ty::CN; }
bool complex_diag(Ty t) { return t == Ty::CS || t == Ty::CN; }

// The plain reference: arrow(N)(r, c) of type T.
cplx arrow(Ty t, int64_t n, int64_t r, int64_t c) {
  const cplx unit = t == Ty::RS || t == Ty::RN || t == Ty::CH ? cplx(1.0) : cplx(1.0, 1.0);
  if (r == 1 && c == 1) return double(n) * unit;
  if (r == c) return unit;
  if (r == 1 || c == 1) return t == Ty::CH ? cplx(-1.0) : -unit;
  return 0.0;
}

using Block = void (*)(double*, double*, const int64_t*, const int64_t*, const int64_t*,
                       const int64_t*, const int64_t*, const int64_t*, const int64_t*);
Block upper_routine(Ty t) {
  return t == Ty::RS || t == Ty::RN ? rsublk_ : t == Ty::CH ? chublk_ : csublk_;
}
Block lower_routine(Ty t) { return t == Ty::RN ? rnublk_ : cnublk_; }

// A block of the matrix in memory: lines L1..L2 (the columns of an upper
// block, the rows of a lower one) and other index O1..O2; entry (o, s) at
// CP(s) + o*STRIDE. STRIDE 1 keeps each line dense; a panel stride keeps
// the other index dense, the lines side by side with padding.
struct Layout {
  int64_t l1, l2, o1, o2, stride;
  std::vector<int64_t> cp;  // 1-based by equation, entries of unused lines poisoned
  int64_t entries;
};
Layout layout(int64_t n, int64_t l1, int64_t l2, int64_t o1, int64_t o2, bool panel) {
  Layout g{l1, l2, o1, o2, 0, std::vector<int64_t>(size_t(n), int64_t(1) << 40), 0};
  const int64_t lines = l2 - l1 + 1, others = o2 - o1 + 1, pad = 2;
  g.stride = panel ? lines + pad : 1;
  for (int64_t s = l1; s <= l2; ++s)
    g.cp[size_t(s - 1)] = panel ? pad + (s - l1) - o1 * g.stride : pad + (s - l1) * (others + pad) - o1;
  g.entries = panel ? pad + others * g.stride : pad + lines * (others + pad);
  return g;
}

// The matrix the calls of one tiling put together, with what each block
// holds outside the positions of its part.
struct Result {
  std::vector<cplx> a, d;  // a(r, c) at (r - 1) * N + c - 1; d by equation
  std::vector<bool> seen;
  int stray = 0;        // entries written outside the block's part
  int diag_writes = 0;  // calls that changed D without reaching the diagonal
  int rowless = 0;      // upper blocks without row 1 that received a value
};

class Tiling {
 public:
  Tiling(Ty t, int64_t n) : t_(t), n_(n) {
    r_.a.assign(size_t(n * n), 0.0);
    r_.seen.assign(size_t(n * n), false);
    r_.d.assign(size_t(n), 0.0);
    d_.assign(size_t(n * (complex_diag(t) ? 2 : 1)), -5.0);
  }

  // One call of ROUTINE over a fresh cleared block; UPPER: lines are
  // columns, the entry (o, s) is a(o, s), else a(s, o).
  void call(Block routine, bool upper, int64_t l1, int64_t l2, int64_t o1, int64_t o2, bool panel) {
    const Layout g = layout(n_, l1, l2, o1, o2, panel);
    const int64_t w = is_complex(t_) ? 2 : 1;
    std::vector<double> a(size_t(g.entries * w), 0.0);
    const std::vector<double> d_before = d_;
    const std::vector<int64_t> first(size_t(n_), 1);  // a full matrix
    // Upper blocks: columns JF..JL, rows IF..IL; lower: rows IF..IL, columns JF..JL.
    const int64_t jf = upper ? l1 : o1, jl = upper ? l2 : o2, if_ = upper ? o1 : l1, il = upper ? o2 : l2;
    routine(a.data(), d_.data(), first.data(), g.cp.data(), &jf, &jl, &if_, &il, &g.stride);
    std::vector<bool> part(size_t(g.entries), false);
    bool any = false;
    for (int64_t s = l1; s <= l2; ++s)
      for (int64_t o = o1; o <= std::min(o2, s - 1); ++o) {
        const int64_t pos = g.cp[size_t(s - 1)] + o * g.stride;
        part[size_t(pos)] = true;
        const cplx v = w == 2 ? cplx(a[size_t(2 * pos)], a[size_t(2 * pos + 1)]) : cplx(a[size_t(pos)]);
        const int64_t r = upper ? o : s, c = upper ? s : o;
        r_.a[size_t((r - 1) * n_ + c - 1)] = v;
        r_.seen[size_t((r - 1) * n_ + c - 1)] = true;
        any = any || v != 0.0;
      }
    for (int64_t pos = 0; pos < g.entries; ++pos)
      for (int64_t k = 0; k < w; ++k)
        if (!part[size_t(pos)] && a[size_t(pos * w + k)] != 0.0) ++r_.stray;
    if (upper && o1 > 1 && any) ++r_.rowless;
    const bool reaches = upper && l2 == o2;
    if (!reaches && d_ != d_before) ++r_.diag_writes;
  }

  Result result() {
    for (int64_t j = 1; j <= n_; ++j)
      r_.d[size_t(j - 1)] = complex_diag(t_) ? cplx(d_[size_t(2 * j - 2)], d_[size_t(2 * j - 1)])
                                              : cplx(d_[size_t(j - 1)]);
    return r_;
  }

 private:
  Ty t_;
  int64_t n_;
  Result r_;
  std::vector<double> d_;
};

// The tiling of N equations into blocks of NB: the first and last
// equation of each block.
std::vector<std::pair<int64_t, int64_t>> tiles(int64_t n, int64_t nb) {
  std::vector<std::pair<int64_t, int64_t>> t;
  for (int64_t s = 1; s <= n; s += nb) t.push_back({s, std::min(n, s + nb - 1)});
  return t;
}

// Every entry of the matrix put together equals arrow(N): the diagonal from
// D, the off-diagonal entries from the blocks that hold them.
void expect_arrow(Ty t, int64_t n, const Result& r, const std::string& what) {
  int bad = 0;
  for (int64_t row = 1; row <= n; ++row)
    for (int64_t col = 1; col <= n; ++col) {
      if (row == col) continue;
      const bool stored = is_nonsym(t) || row < col;
      if (!stored) continue;
      const size_t k = size_t((row - 1) * n + col - 1);
      EXPECT_TRUE(r.seen[k]) << what << " a(" << row << "," << col << ") in no block";
      if (r.a[k] != arrow(t, n, row, col) && bad++ < 4)
        ADD_FAILURE() << what << " a(" << row << "," << col << ") = " << r.a[k] << " want "
                      << arrow(t, n, row, col);
    }
  for (int64_t j = 1; j <= n; ++j)
    EXPECT_EQ(r.d[size_t(j - 1)], arrow(t, n, j, j)) << what << " D(" << j << ")";
  EXPECT_EQ(r.stray, 0) << what << ": values outside the blocks' parts";
  EXPECT_EQ(r.diag_writes, 0) << what << ": D changed by a block off the diagonal";
  EXPECT_EQ(r.rowless, 0) << what << ": a block without row 1 received values";
}

class Arrow : public testing::TestWithParam<Ty> {
 protected:
  void SetUp() override { zyk_test::make_started_tables(); }
  void TearDown() override { zyk::set_startup_state(0); }
};

TEST_P(Arrow, BlocksOfEveryTilingMakeTheArrowMatrix) {
  const Ty t = GetParam();
  for (int64_t n : {1, 2, 7, 50}) {
    mydata_.order = n;
    for (int64_t nb : {int64_t(1), int64_t(3), int64_t(8), n}) {
      for (bool panel : {false, true}) {
        const std::string what = std::string(name(t)) + " N=" + std::to_string(n) + " blocks of " +
                                 std::to_string(nb) + (panel ? " panel stride" : " stride 1");
        Tiling tiling(t, n);
        const auto blocks = tiles(n, nb);
        // Upper routines by columns: block column C, block rows R <= C.
        for (size_t c = 0; c < blocks.size(); ++c)
          for (size_t r = 0; r <= c; ++r)
            tiling.call(upper_routine(t), true, blocks[c].first, blocks[c].second, blocks[r].first,
                        blocks[r].second, panel);
        // Lower routines by rows: block row R, block columns C <= R.
        if (is_nonsym(t))
          for (size_t r = 0; r < blocks.size(); ++r)
            for (size_t c = 0; c <= r; ++c)
              tiling.call(lower_routine(t), false, blocks[r].first, blocks[r].second,
                          blocks[c].first, blocks[c].second, panel);
        expect_arrow(t, n, tiling.result(), what);
      }
    }
  }
}

// The property the demonstration relies on: A*1 = d*e1.
TEST_P(Arrow, OnesVectorGivesTheScaledFirstUnitVector) {
  const Ty t = GetParam();
  const cplx d = t == Ty::CS || t == Ty::CN ? cplx(1.0, 1.0) : cplx(1.0);
  for (int64_t n : {1, 2, 7, 50}) {
    mydata_.order = n;
    Tiling tiling(t, n);
    tiling.call(upper_routine(t), true, 1, n, 1, n, false);
    if (is_nonsym(t)) tiling.call(lower_routine(t), false, 1, n, 1, n, false);
    const Result r = tiling.result();
    for (int64_t row = 1; row <= n; ++row) {
      cplx sum = r.d[size_t(row - 1)];
      for (int64_t col = 1; col <= n; ++col) {
        if (col == row) continue;
        // The symmetric types hold the upper triangle: a(r, c) = a(c, r) (ch: its conjugate).
        const bool stored = is_nonsym(t) || row < col;
        const cplx v = stored ? r.a[size_t((row - 1) * n + col - 1)] : r.a[size_t((col - 1) * n + row - 1)];
        sum += stored || t != Ty::CH ? v : std::conj(v);
      }
      EXPECT_EQ(sum, row == 1 ? d : cplx(0.0)) << name(t) << " N=" << n << " row " << row;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Types, Arrow, testing::Values(Ty::RS, Ty::RN, Ty::CH, Ty::CS, Ty::CN),
                         [](const auto& info) { return std::string(name(info.param)); });

// Slabs: columns JF..JL of all N rows, entry (r, JF + c - 1) at
// ROWOFF(r) + COLOFF(c, ROWGRP(r)). Rows come in groups of G, each group a
// dense block of its own, by columns or by rows.
struct SlabLayout {
  std::vector<int64_t> rowoff, coloff, rowgrp;
  int64_t entries = 0;
};
SlabLayout slab_layout(int64_t n, int64_t width, int64_t g, bool by_rows) {
  SlabLayout s;
  const int64_t groups = (n + g - 1) / g;
  s.rowoff.resize(size_t(n));
  s.rowgrp.resize(size_t(n));
  s.coloff.resize(size_t(width * groups));
  int64_t base = 3;  // a few entries before the first group
  for (int64_t k = 1; k <= groups; ++k) {
    const int64_t r0 = (k - 1) * g + 1, h = std::min(n, k * g) - r0 + 1;
    for (int64_t r = r0; r < r0 + h; ++r) {
      s.rowgrp[size_t(r - 1)] = k;
      s.rowoff[size_t(r - 1)] = by_rows ? base + (r - r0) * width : r - r0;
    }
    for (int64_t c = 1; c <= width; ++c)
      s.coloff[size_t((k - 1) * width + c - 1)] = by_rows ? c - 1 : base + (c - 1) * h;
    base += h * width + 1;
  }
  s.entries = base;
  return s;
}

TEST(ArrowSlabs, EverySlabWidthAndRowGroupingMakesTheArrowMatrix) {
  zyk_test::make_started_tables();
  for (Ty t : {Ty::RN, Ty::CN}) {
    const bool cx = t == Ty::CN;
    const auto routine = cx ? cnuslb_ : rnuslb_;
    for (int64_t n : {1, 2, 7, 50}) {
      mydata_.order = n;
      for (int64_t width = 1; width <= 7; ++width)
        for (int64_t g : {int64_t(1), int64_t(3), n})
          for (bool by_rows : {false, true}) {
            const std::string what = std::string(name(t)) + " N=" + std::to_string(n) + " width " +
                                     std::to_string(width) + " groups of " + std::to_string(g) +
                                     (by_rows ? " by rows" : " by columns");
            std::vector<cplx> got(size_t(n * n), -9.0);
            for (int64_t jf = 1; jf <= n; jf += width) {
              const int64_t jl = std::min(n, jf + width - 1);
              const SlabLayout s = slab_layout(n, jl - jf + 1, g, by_rows);
              std::vector<double> a(size_t(s.entries * (cx ? 2 : 1)), 0.0);
              routine(a.data(), s.rowoff.data(), s.coloff.data(), s.rowgrp.data(), &jf, &jl, &n);
              std::vector<bool> used(size_t(s.entries), false);
              for (int64_t r = 1; r <= n; ++r)
                for (int64_t c = 1; c <= jl - jf + 1; ++c) {
                  const int64_t k = s.rowgrp[size_t(r - 1)];
                  const int64_t pos = s.rowoff[size_t(r - 1)] + s.coloff[size_t((k - 1) * (jl - jf + 1) + c - 1)];
                  used[size_t(pos)] = true;
                  got[size_t((r - 1) * n + jf + c - 2)] =
                      cx ? cplx(a[size_t(2 * pos)], a[size_t(2 * pos + 1)]) : cplx(a[size_t(pos)]);
                }
              for (int64_t pos = 0; pos < s.entries; ++pos)
                for (int64_t w = 0; w < (cx ? 2 : 1); ++w)
                  EXPECT_TRUE(used[size_t(pos)] || a[size_t(pos * (cx ? 2 : 1) + w)] == 0.0)
                      << what << ": stray value at entry " << pos;
            }
            int bad = 0;
            for (int64_t r = 1; r <= n; ++r)
              for (int64_t c = 1; c <= n; ++c)
                if (got[size_t((r - 1) * n + c - 1)] != arrow(t, n, r, c) && bad++ < 4)
                  ADD_FAILURE() << what << " a(" << r << "," << c << ") = " << got[size_t((r - 1) * n + c - 1)]
                                << " want " << arrow(t, n, r, c);
          }
    }
  }
  zyk::set_startup_state(0);
}

}  // namespace
