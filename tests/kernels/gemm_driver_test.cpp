// The parallel multiply: the product over a table of shapes, codes,
// triangles, scalars, task counts and tile sides; the single calls and the
// user hook; the CPU/GPU split through the GPU placeholders; the planning of
// tiles; and the parameters it borrows.
//
// The test is linked with the BLAS entries wrapped (--wrap=dgemm_,zgemm_):
// every BLAS product the library makes is recorded with the thread and GPU
// task it ran on.
#include "exec/text/concat.hpp"
#include "kernels/gemm_driver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "exec/threads/dispatch.hpp"
#include "exec/threads/threads.hpp"
#include "gpu/placeholders.hpp"
#include "kernels/regtile.hpp"
#include "tests/exec/exec_fixture.hpp"
#include "tests/kernels/gemm_ref.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

using namespace zyk;
using namespace zyk::test;

namespace {

// One BLAS product as the wrap saw it.
struct BlasCall {
  char ta, tb;
  int m, n, k;
  const void *a, *b, *c;
  int lda, ldb, ldc;
  int64_t node, gpu, neqgpu;
};
std::mutex calls_lock;
std::vector<BlasCall> calls;

void record(const char* ta, const char* tb, const int* m, const int* n, const int* k, const void* a,
            const int* lda, const void* b, const int* ldb, const void* c, const int* ldc) {
  std::lock_guard<std::mutex> hold(calls_lock);
  calls.push_back({*ta, *tb, *m, *n, *k, a, b, c, *lda, *ldb, *ldc, zyk__mynode_(), current_gpu(),
                   ipar(P::NEQGPU)});
}

std::vector<BlasCall> take_calls() {
  std::lock_guard<std::mutex> hold(calls_lock);
  std::vector<BlasCall> out;
  out.swap(calls);
  return out;
}

}  // namespace

extern "C" {
void __real_dgemm_(const char*, const char*, const int*, const int*, const int*, const double*,
                   const double*, const int*, const double*, const int*, const double*, double*,
                   const int*, size_t, size_t);
void __real_zgemm_(const char*, const char*, const int*, const int*, const int*, const cplx*,
                   const cplx*, const int*, const cplx*, const int*, const cplx*, cplx*, const int*,
                   size_t, size_t);
void __wrap_dgemm_(const char* ta, const char* tb, const int* m, const int* n, const int* k,
                   const double* alpha, const double* a, const int* lda, const double* b,
                   const int* ldb, const double* beta, double* c, const int* ldc, size_t l1,
                   size_t l2) {
  record(ta, tb, m, n, k, a, lda, b, ldb, c, ldc);
  __real_dgemm_(ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc, l1, l2);
}
void __wrap_zgemm_(const char* ta, const char* tb, const int* m, const int* n, const int* k,
                   const cplx* alpha, const cplx* a, const int* lda, const cplx* b, const int* ldb,
                   const cplx* beta, cplx* c, const int* ldc, size_t l1, size_t l2) {
  record(ta, tb, m, n, k, a, lda, b, ldb, c, ldc);
  __real_zgemm_(ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc, l1, l2);
}
}

namespace {

constexpr int64_t kWorkers = 16;  // MAXCPU up to 16 finds its tasks a thread

// The multiply parameters of one call.
struct Setting {
  int64_t maxcpu = 1, neqblk = 64, ijstep = 1, mmglue = 1, ialgor = 0;
  int64_t maxgpu = 0, gpufl = 0, immpct = 100, mnkrnd = 1, ichunk = 192, neqbio = 0;
};

void apply(const Setting& s) {
  ipar(P::MAXCPU) = s.maxcpu;
  ipar(P::NEQBLK) = s.neqblk;
  ipar(P::IJSTEP) = s.ijstep;
  ipar(P::MMGLUE) = s.mmglue;
  ipar(P::IALGOR) = s.ialgor;
  ipar(P::MAXGPU) = s.maxgpu;
  ipar(P::GPUFL) = s.gpufl;
  ipar(P::IMMPCT) = s.immpct;
  ipar(P::MNKRND) = s.mnkrnd;
  ipar(P::ICHUNK) = s.ichunk;
  ipar(P::NEQBIO) = s.neqbio;
  ipar(P::NEQBHI) = 800;
  ipar(P::NPNODE) = kWorkers;
  ipar(P::NCORES) = kWorkers;
  ipar(P::MINDIM) = 32;
  ipar(P::MEMGPU) = int64_t(1) << 33;
}

// The words a call borrows hold the caller's values afterwards.
void expect_given_back(const Setting& s, const std::string& what) {
  EXPECT_EQ(ipar(P::MMGLUE), s.mmglue) << what;
  EXPECT_EQ(ipar(P::IALGOR), s.ialgor) << what;
  EXPECT_EQ(ipar(P::NEQBLK), s.neqblk) << what;
  EXPECT_EQ(ipar(P::ICHUNK), s.ichunk) << what;
  EXPECT_EQ(ipar(P::NEQGPU), 2240) << what;
}

class Multiply : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    zyk_test::start_tables();
    zyk_test::start_workers(kWorkers);
  }
  static void TearDownTestSuite() {
    ipar(P::MAXCPU) = kWorkers;
    zyk_test::stop_workers();
    zyk__semend_();
  }
  void SetUp() override {
    reset_kernel_state();
    ipar(P::NEQGPU) = 2240;
    for (int i = 0; i < 3; ++i) zykdr8_[dr8::CPURAT + i] = -1.0;
    zyktst_[tst::SOURCE] = 0;
    scratch_.assign(size_t(kWorkers) * kSlice, 0.0);
    use_scratch(scratch_, kSlice);
    take_calls();
  }
  static constexpr int64_t kSlice = 1 << 16;
  std::vector<double> scratch_;
  zyk_test::Watchdog watchdog_{280};
};

template <class T>
void call_gemm(int64_t ita, int64_t itb, int64_t m, int64_t n, int64_t k, T alpha, const T* a,
               int64_t lda, const T* b, int64_t ldb, T beta, T* c, int64_t ldc, char trc) {
  if constexpr (std::is_same_v<T, double>) {
    zyk__rsgemm_(&ita, &itb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, &trc);
  } else {
    zyk__csgemm_(&ita, &itb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, &trc);
  }
}

// ---------------------------------------------------------------- the table

struct Shape {
  int64_t m, n, k;
};
struct Pair {
  double alpha, beta;
};
constexpr Shape kShapes[] = {{0, 7, 7},       {7, 0, 7},     {7, 7, 0},    {1, 1, 1},
                             {1, 7, 64},      {7, 1, 300},   {64, 64, 64}, {300, 64, 7},
                             {64, 300, 1000}, {1000, 7, 64}, {7, 1000, 1}, {300, 300, 300},
                             {1000, 1000, 7}, {1, 1000, 64}, {1000, 64, 1},
                             // About the blocks of 4 and 64 (NEQBLK): 2, a block less
                             // one, a block and one, several blocks and a remainder.
                             {2, 2, 2},       {3, 5, 13},    {63, 65, 63}, {65, 63, 129},
                             {129, 65, 65}};
constexpr Pair kPairs[] = {{1, 0}, {1, 1}, {-1, 1}, {-1, 0}, {2, 0.5}};
constexpr int64_t kMaxcpu[] = {1, 2, 3, 8, 16};
constexpr int64_t kNeqblk[] = {0, 4, 64, 200};
constexpr char kTrc[] = {'F', 'U', 'L'};

struct Case {
  Shape s;
  int64_t ita, itb;
  char trc;
  Pair sc;
  Setting set;
};

std::string describe(const Case& cs) {
  return "M N K " + std::to_string(cs.s.m) + " " + std::to_string(cs.s.n) + " " +
         std::to_string(cs.s.k) + " codes " + std::to_string(cs.ita) + "/" +
         std::to_string(cs.itb) + " TRC " + cs.trc + " alpha " + std::to_string(cs.sc.alpha) +
         " beta " + std::to_string(cs.sc.beta) + " MAXCPU " + std::to_string(cs.set.maxcpu) +
         " NEQBLK " + std::to_string(cs.set.neqblk) + " IJSTEP " + std::to_string(cs.set.ijstep) +
         " MMGLUE " + std::to_string(cs.set.mmglue);
}

// Every shape meets every value of each other column: column c of case i
// takes value (i * step_c + shape) mod count, with steps prime to the counts.
// One shape's rows of the table (each shape is a case of its own, so a slow
// build runs them side by side).
std::vector<Case> table(const std::vector<int64_t>& a_codes, size_t si) {
  std::vector<Case> all;
  const int64_t per_shape = 15;
  for (int64_t i = 0; i < per_shape; ++i) {
    const int64_t v = i + int64_t(si);
    Case cs{kShapes[si],         a_codes[size_t(v % int64_t(a_codes.size()))],
            (v * 2) % 3,         kTrc[(v * 5 / 3) % 3],
            kPairs[(v * 3) % 5], Setting{}};
    cs.set.maxcpu = kMaxcpu[(v * 7) % 5];
    cs.set.neqblk = kNeqblk[(v * 3 + 1) % 4];
    cs.set.ijstep = (v % 3 == 0) ? 1 : 3;
    cs.set.mmglue = (v / 2) % 2;
    all.push_back(cs);
  }
  return all;
}

// Whether C(i, j) (0-based) is one TRC asks for.
bool asked(char trc, int64_t i, int64_t j) {
  return trc == 'F' || (trc == 'U' && i <= j) || (trc == 'L' && i >= j);
}

template <class T>
void check_case(const Case& cs) {
  const std::string what = describe(cs);
  const int64_t m = cs.s.m, n = cs.s.n, k = cs.s.k;
  const OpForm fa = op_of_code(cs.ita), fb = op_of_code(cs.itb);
  const int64_t ar = fa.trans ? k : m, ac = fa.trans ? m : k;
  const int64_t br = fb.trans ? n : k, bc = fb.trans ? k : n;
  const int64_t lda = std::max<int64_t>(ar, 1) + 1, ldb = std::max<int64_t>(br, 1) + 2;
  const int64_t ldc = std::max<int64_t>(m, 1) + 3;
  const auto a0 = random_array<T>(size_t(lda * std::max<int64_t>(ac, 1)), 11);
  auto a = a0;
  const auto b = random_array<T>(size_t(ldb * std::max<int64_t>(bc, 1)), 12);
  const auto c0 = random_array<T>(size_t(ldc * std::max<int64_t>(n, 1)), 13);
  auto c = c0;
  const auto p = reference<T>(m, n, k, a0.data(), lda, fa, b.data(), ldb, fb);
  apply(cs.set);
  call_gemm<T>(cs.ita, cs.itb, m, n, k, T(cs.sc.alpha), a.data(), lda, b.data(), ldb, T(cs.sc.beta),
               c.data(), ldc, cs.trc);
  expect_given_back(cs.set, what);
  EXPECT_EQ(zykdat_[dat::IMMRUN], 100) << what;
  ASSERT_TRUE(a == a0) << what << ": A changed";
  for (int64_t j = 0; j < std::max<int64_t>(n, 1); ++j)
    for (int64_t i = 0; i < ldc; ++i) {
      const size_t at = size_t(i + j * ldc);
      if (i < m && j < n && asked(cs.trc, i, j)) {
        const size_t e = size_t(i + j * m);
        const T want = T(cs.sc.alpha) * p.s[e] + T(cs.sc.beta) * c0[at];
        const double tol =
            tolerance(std::abs(cs.sc.alpha) * p.size[e], std::abs(cs.sc.beta) * magnitude(c0[at]));
        expect_close(c[at], want, tol, what.c_str());
        if (testing::Test::HasFailure()) return;
      } else if (i >= m || j >= n) {
        ASSERT_EQ(c[at], c0[at]) << what << ": (" << i << ", " << j << ") outside C";
      }
    }
}

class MultiplyTable : public Multiply, public testing::WithParamInterface<size_t> {};

TEST_P(MultiplyTable, RealProduct) {
  for (const Case& cs : table({0, 1, 2}, GetParam())) check_case<double>(cs);
}

TEST_P(MultiplyTable, ComplexProductWithConjugatedA) {
  for (const Case& cs : table({0, 1, 2, 3, 19}, GetParam())) check_case<cplx>(cs);
}

INSTANTIATE_TEST_SUITE_P(Shapes, MultiplyTable, testing::Range(size_t(0), std::size(kShapes)),
                         [](const testing::TestParamInfo<size_t>& info) {
                           const Shape& s = kShapes[info.param];
                           return concat("M", std::to_string(s.m), "N", std::to_string(s.n), "K",
                                         std::to_string(s.k));
                         });

// Block-update operands and results ('f', 'l'): panels of H rows, H = NEQBLK.
// The tiles keep that side whatever IJSTEP and MMGLUE ask of the coarsening,
// since the panels fix it.
struct BlockCase {
  int64_t ita, itb;
  char trc;
  int64_t h, maxcpu, m, n, k;
};

template <class T>
void check_block_case(const BlockCase& cs, Pair sc, int glue) {
  const std::string what = "codes " + std::to_string(cs.ita) + "/" + std::to_string(cs.itb) +
                           " TRC " + cs.trc + " H " + std::to_string(cs.h) + " glue " +
                           std::to_string(glue) + " MAXCPU " +
                           std::to_string(cs.maxcpu) + " M N K " + std::to_string(cs.m) + " " +
                           std::to_string(cs.n) + " " + std::to_string(cs.k) + " alpha " +
                           std::to_string(sc.alpha) + " beta " + std::to_string(sc.beta);
  const int64_t m = cs.m, n = cs.n, k = cs.k, h = cs.h;
  const OpForm fa = op_of_code(cs.ita), fb = op_of_code(cs.itb);
  const int64_t ar = fa.trans ? k : m, ac = fa.trans ? m : k;
  const int64_t br = fb.trans ? n : k, bc = fb.trans ? k : n;
  const int64_t lda = ar + 2, ldb = br + 1;
  const auto a = random_array<T>(size_t(lda * ac), 21), b = random_array<T>(size_t(ldb * bc), 22);
  const auto c0 = random_array<T>(size_t((m + 3) * n), 23);
  const auto p = reference<T>(m, n, k, a.data(), lda, fa, b.data(), ldb, fb);
  const bool a_blk = cs.ita >= 8, b_blk = cs.itb >= 8, c_blk = cs.trc == 'f' || cs.trc == 'l';
  // B's panels: JW rows, JW = H except for an untransposed B under 'F'.
  const auto at = a_blk ? to_panels(a, ar, ac, lda, h, ac + 1) : a;
  const auto bt = b_blk ? to_panels(b, br, bc, ldb, h, bc + 2) : b;
  const int64_t ldat = a_blk ? ac + 1 : lda, ldbt = b_blk ? bc + 2 : ldb;
  const int64_t ldc = c_blk ? n + 1 : m + 3;
  auto c = c_blk ? to_panels(c0, m, n, m + 3, h, ldc) : c0;
  Setting set;
  set.maxcpu = cs.maxcpu;
  // GLUE 0: IJSTEP = H, which stops the coarsening; 1: IJSTEP 1 without
  // MMGLUE, which keeps the side too and with one task would ask for the
  // single call; 2: IJSTEP 1 with MMGLUE, where plain tiles would coarsen;
  // 3: as 2 with Winograd-Strassen, where plain tiles would merge.
  set.neqblk = set.ijstep = h;
  if (glue != 0) {
    set.ijstep = 1;
    set.mmglue = glue >= 2 ? 1 : 0;
  }
  if (glue == 3) set.ialgor = 1;
  apply(set);
  ipar(P::IERROR) = 1;
  call_gemm<T>(cs.ita, cs.itb, m, n, k, T(sc.alpha), at.data(), ldat, bt.data(), ldbt, T(sc.beta),
               c.data(), ldc, cs.trc);
  expect_given_back(set, what);
  const bool exact = (sc.alpha == 1 || sc.alpha == -1) && (sc.beta == 0 || sc.beta == 1);
  if (!exact) {
    // The update code cannot carry these scalars and one call cannot read
    // the block-update layout: error 63, C as it was.
    EXPECT_EQ(ipar(P::NERROR), err::BLAS) << what;
    ipar(P::NERROR) = 0;
    const auto given = c_blk ? to_panels(c0, m, n, m + 3, h, ldc) : c0;
    EXPECT_TRUE(c == given) << what;
    return;
  }
  EXPECT_EQ(ipar(P::NERROR), 0) << what;
  for (int64_t j = 0; j < n; ++j)
    for (int64_t i = 0; i < m; ++i) {
      // 'l' asks for the strips up to the row block's own.
      if (cs.trc == 'l' && j / h > i / h) continue;
      const size_t e = size_t(i + j * m), g = size_t(i + j * (m + 3));
      const size_t w = c_blk ? size_t(panel_at(i, j, h, ldc)) : g;
      const T want = T(sc.alpha) * p.s[e] + T(sc.beta) * c0[g];
      expect_close(c[w], want, tolerance(p.size[e], magnitude(c0[g])), what.c_str());
      if (testing::Test::HasFailure()) return;
    }
}

template <class T>
void block_table() {
  int64_t v = 0;
  for (int64_t ita : {0, 8, 9, 10})
    for (int64_t itb : {0, 9, 10})
      for (char trc : {'F', 'f', 'l'}) {
        if (ita < 8 && itb < 8 && trc == 'F') continue;
        const int64_t h = v % 2 ? kRegSide<T> : 64;
        const Shape s = kShapes[6 + v % 6];
        const BlockCase cs{ita,
                           itb,
                           trc,
                           h,
                           kMaxcpu[v % 5],
                           std::max<int64_t>(s.m, 1),
                           std::max<int64_t>(s.n, 1),
                           std::max<int64_t>(s.k, 1)};
        check_block_case<T>(cs, kPairs[v % 5], int(v % 4));
        ++v;
      }
  // 64 x 64 tiles of the register side on 2 tasks: plain tiles would merge
  // into squares of 32 for the Winograd-Strassen tasks.
  const int64_t n = 64 * kRegSide<T>;
  for (const BlockCase cs : {BlockCase{8, 9, 'F', kRegSide<T>, 2, n, n, n},
                             BlockCase{0, 10, 'f', kRegSide<T>, 2, n, n, n},
                             BlockCase{9, 0, 'l', kRegSide<T>, 2, n, n, n}})
    check_block_case<T>(cs, kPairs[1], 3);
}

TEST_F(Multiply, BlockUpdateOperandsAndResults) {
  block_table<double>();
  block_table<cplx>();
}

// ------------------------------------------------------------ single calls

TEST_F(Multiply, OneBlasCallWithTheCallersArgumentsOnOneTask) {
  const int64_t m = 37, n = 29, k = 41;
  auto a = random_array<double>(size_t(m * k), 1), b = random_array<double>(size_t(k * n), 2);
  std::vector<double> c(size_t(m * n));
  Setting set;
  set.maxcpu = 1;
  apply(set);
  call_gemm<double>(0, 0, m, n, k, 2.0, a.data(), m, b.data(), k, 0.5, c.data(), m, 'U');
  const auto seen = take_calls();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].a, a.data());
  EXPECT_EQ(seen[0].c, c.data());
  EXPECT_EQ((std::vector<int>{seen[0].m, seen[0].n, seen[0].k}), (std::vector<int>{37, 29, 41}));

  // With IJSTEP neither 1 nor NEQBIO the one task forms every tile: 3 x 2
  // tiles of 16, each column of tiles (rows 16 + 16 + 5) in one product.
  set.ijstep = 5;
  set.neqblk = 16;
  set.mmglue = 0;
  apply(set);
  call_gemm<double>(0, 0, m, n, k, 1.0, a.data(), m, b.data(), k, 0.0, c.data(), m, 'F');
  const auto tiles = take_calls();
  ASSERT_EQ(tiles.size(), 2u);
  EXPECT_EQ((std::vector<int>{tiles[0].m, tiles[0].n, tiles[1].m, tiles[1].n}), (std::vector<int>{37, 16, 37, 13}));
}

TEST_F(Multiply, ATriangleDealsOnlyItsTilesSoEveryTaskWorks) {
  // 64 x 64 in tiles of 16: 10 of the 16 tiles meet either triangle. Dealt
  // over 4 tasks as 2, 2, 3, 3; a deal of all 16 tiles (4 each) would leave
  // the last task's numbers 13-16 past the last tile. (A task's tiles down
  // one column of tiles are one product: the tiles are counted by area.)
  const int64_t m = 64, n = 64, k = 8;
  const auto a = random_array<double>(size_t(m * k), 1), b = random_array<double>(size_t(k * n), 2);
  Setting set;
  set.maxcpu = 4;
  set.neqblk = 16;
  set.mmglue = 0;
  apply(set);
  for (char trc : {'U', 'L'}) {
    std::vector<double> c(size_t(m * n), 0.0);
    call_gemm<double>(0, 0, m, n, k, 1.0, a.data(), m, b.data(), k, 0.0, c.data(), m, trc);
    std::map<int64_t, int> per_node;
    for (const BlasCall& call : take_calls()) per_node[call.node] += call.m * call.n / (16 * 16);
    EXPECT_EQ(per_node, (std::map<int64_t, int>{{0, 2}, {1, 2}, {2, 3}, {3, 3}})) << trc;
    const auto p = reference<double>(m, n, k, a.data(), m, op_of_code(0), b.data(), k,
                                     op_of_code(0));
    for (int64_t j = 0; j < n; ++j)
      for (int64_t i = 0; i < m; ++i) {
        if (trc == 'U' ? i > j : i < j) continue;
        const size_t e = size_t(i + j * m);
        expect_close(c[e], p.s[e], tolerance(p.size[e]), "triangle");
      }
  }
}

// Task of the inside-a-task test: a multiply made by worker node 3.
struct Inside {
  int64_t m, n, k;
  cplx* a;
  cplx* b;
  cplx* c;
};
void multiply_inside(Inside* w) {
  call_gemm<cplx>(0, 0, w->m, w->n, w->k, cplx(1), w->a, w->m, w->b, w->k, cplx(0), w->c, w->m,
                  'F');
}

// Square tiles that the tasks cannot share evenly give way to a grid of
// one tile for each: 20 x 20 in tiles of 10 over 3 tasks would leave one
// task two tiles; three tiles of 20 x 7 (the last 20 x 6) instead.
TEST_F(Multiply, UnevenSquareTilesGiveWayToOneTileForEachTask) {
  const int64_t m = 20, n = 20, k = 8;
  const auto a = random_array<double>(size_t(m * k), 1), b = random_array<double>(size_t(k * n), 2);
  std::vector<double> c(size_t(m * n), 0.0);
  Setting set;
  set.maxcpu = 3;
  set.neqblk = 10;
  set.mmglue = 0;
  apply(set);
  call_gemm<double>(0, 0, m, n, k, 1.0, a.data(), m, b.data(), k, 0.0, c.data(), m, 'F');
  std::map<int64_t, std::pair<int, int>> per_node;
  for (const BlasCall& call : take_calls()) per_node[call.node] = {call.m, call.n};
  EXPECT_EQ(per_node, (std::map<int64_t, std::pair<int, int>>{{0, {20, 7}}, {1, {20, 7}}, {2, {20, 6}}}));
  EXPECT_EQ(zykdat_[dat::NEQTIL_COLS], 0) << "square tiles again for the next call";
  const auto p = reference<double>(m, n, k, a.data(), m, op_of_code(0), b.data(), k, op_of_code(0));
  for (size_t e = 0; e < c.size(); ++e) expect_close(c[e], p.s[e], tolerance(p.size[e]), "uneven");
}

TEST_F(Multiply, InsideATaskOneCallOnTheTasksOwnScratch) {
  // 8 tasks would be posted from the parent; inside a task there is one, on
  // the thread's own slice of the scratch area (the three-product path of
  // IALGOR 2 works in it).
  const int64_t m = 40, n = 30, k = 20;
  auto a = random_array<cplx>(size_t(m * k), 1), b = random_array<cplx>(size_t(k * n), 2);
  std::vector<cplx> c(size_t(m * n));
  Setting set;
  set.maxcpu = 8;
  set.ialgor = 2;
  apply(set);
  const double poison = -12345.0;
  std::fill(scratch_.begin(), scratch_.end(), poison);
  Inside w{m, n, k, a.data(), b.data(), c.data()};
  const int64_t task = 4, one = 1;
  zyk__par_(&task, &one, reinterpret_cast<zyk_task_t>(&multiply_inside), &w);
  zyk__run_();
  zyk__sync_();
  const auto seen = take_calls();
  ASSERT_GE(seen.size(), 3u);  // real products of the one complex call
  for (const auto& s : seen) EXPECT_EQ(s.node, 3);
  const auto slice = [&](int64_t node) {
    return std::count_if(scratch_.begin() + node * kSlice, scratch_.begin() + (node + 1) * kSlice,
                         [&](double x) { return x != poison; });
  };
  EXPECT_EQ(slice(0), 0) << "the parent's slice was used";
  EXPECT_GT(slice(3), 0);
  const auto p = reference<cplx>(m, n, k, a.data(), m, {}, b.data(), k, {});
  for (size_t e = 0; e < c.size(); ++e) expect_close(c[e], p.s[e], tolerance(p.size[e]), "inside");
}

// The registered multiply of routine id 142: it receives the 13 arguments.
struct Hooked {
  int calls = 0;
  const double* a = nullptr;
  char ta = ' ';
  int64_t m = 0;
} hooked;
void user_gemm(const char* ta, const char*, const int64_t* m, const int64_t*, const int64_t*,
               const double*, const double* a, const int64_t*, const double*, const int64_t*,
               const double*, double*, const int64_t*) {
  ++hooked.calls;
  hooked.a = a;
  hooked.ta = *ta;
  hooked.m = *m;
}

TEST_F(Multiply, GlueValueTwoCallsTheRegisteredMultiplyOrTheBlasUnderATestMatrix) {
  // op(A) = A^T is 7 x 9 (A stored 9 x 7), B 9 x 8, C 7 x 8.
  const int64_t m = 9, n = 8, k = 7;
  auto a = random_array<double>(size_t(m * k), 1), b = random_array<double>(size_t(m * n), 2);
  std::vector<double> c(size_t(k * n));
  zykdat_[dat::USER_ENTRY + (rid::rsumm1 - rid::FIRST_USER_ROUTINE)] =
      reinterpret_cast<int64_t>(&user_gemm);
  Setting set;
  set.mmglue = 2;
  apply(set);
  hooked = {};
  call_gemm<double>(1, 0, k, n, m, 1.0, a.data(), m, b.data(), m, 0.0, c.data(), k, 'F');
  EXPECT_EQ(hooked.calls, 1);
  EXPECT_EQ(hooked.a, a.data());
  EXPECT_EQ(hooked.ta, 'T');
  EXPECT_EQ(hooked.m, k);
  EXPECT_TRUE(take_calls().empty());

  zyktst_[tst::SOURCE] = 1;
  call_gemm<double>(1, 0, k, n, m, 1.0, a.data(), m, b.data(), m, 0.0, c.data(), k, 'F');
  EXPECT_EQ(hooked.calls, 1);
  EXPECT_EQ(take_calls().size(), 1u);
  zyktst_[tst::SOURCE] = 0;
  zykdat_[dat::USER_ENTRY + (rid::rsumm1 - rid::FIRST_USER_ROUTINE)] = 0;
}

TEST_F(Multiply, ConjugatedAIsTheSameAfterEveryPath) {
  // One call (MAXCPU 1), the split over 8 tasks, and the split with A
  // overlapping C (one call then): A unchanged, C = conj(A)·B.
  const int64_t m = 50, n = 40, k = 30;
  for (int64_t code : {3, 19})
    for (int64_t maxcpu : {1, 8}) {
      auto a = random_array<cplx>(size_t(m * k), 5);
      const auto a0 = a;
      const auto b = random_array<cplx>(size_t(k * n), 6);
      std::vector<cplx> c(size_t(m * n));
      Setting set;
      set.maxcpu = maxcpu;
      set.neqblk = 16;
      apply(set);
      call_gemm<cplx>(code, 0, m, n, k, cplx(1), a.data(), m, b.data(), k, cplx(0), c.data(), m,
                      'F');
      EXPECT_TRUE(a == a0) << "code " << code << " MAXCPU " << maxcpu;
      const auto p = reference<cplx>(m, n, k, a0.data(), m, {false, true}, b.data(), k, {});
      for (size_t e = 0; e < c.size(); ++e)
        expect_close(c[e], p.s[e], tolerance(p.size[e]), "conjugated A");
    }
  // B with code 3 in one call through the three-product path (IALGOR 2):
  // conjugated, not conjugated and transposed.
  {
    const auto a = random_array<cplx>(size_t(m * k), 9), b = random_array<cplx>(size_t(k * n), 10);
    std::vector<cplx> c(size_t(m * n));
    Setting set;
    set.ialgor = 2;
    apply(set);
    call_gemm<cplx>(0, 3, m, n, k, cplx(1), a.data(), m, b.data(), k, cplx(0), c.data(), m, 'F');
    const auto p = reference<cplx>(m, n, k, a.data(), m, {}, b.data(), k, {false, true});
    for (size_t e = 0; e < c.size(); ++e)
      expect_close(c[e], p.s[e], tolerance(p.size[e]), "conjugated B, three products");
  }
  // A's columns beyond the first K lie in C's memory: no in-place
  // conjugation may reach them.
  const int64_t mm = 20, kk = 10, nn = 10;
  std::vector<cplx> area = random_array<cplx>(size_t(mm * (kk + nn)), 7);
  const auto before = area;
  const auto b = random_array<cplx>(size_t(kk * nn), 8);
  Setting set;
  set.maxcpu = 8;
  set.neqblk = 4;
  apply(set);
  call_gemm<cplx>(3, 0, mm, nn, kk, cplx(1), area.data(), mm, b.data(), kk, cplx(0),
                  area.data() + mm * kk, mm, 'F');
  EXPECT_TRUE(std::equal(area.begin(), area.begin() + mm * kk, before.begin()));
  const auto p = reference<cplx>(mm, nn, kk, before.data(), mm, {false, true}, b.data(), kk, {});
  for (int64_t e = 0; e < mm * nn; ++e)
    expect_close(area[size_t(mm * kk + e)], p.s[size_t(e)], tolerance(p.size[size_t(e)]),
                 "A next to C");
}

// ------------------------------------------------------------------ the GPUs

// A GPU-eligible setting: two GPUs, a quarter of the work on the CPU.
Setting gpu_setting() {
  Setting s;
  s.maxcpu = 8;
  s.maxgpu = 2;
  s.gpufl = 0;
  s.immpct = 25;
  s.mnkrnd = 16;
  s.neqblk = 128;
  return s;
}

TEST_F(Multiply, NotEligibleForTheGpusLeavesTheDecisionAtOneHundred) {
  const int64_t m = 100, n = 90, k = 20;
  const auto a = random_array<double>(size_t(m * k), 1), b = random_array<double>(size_t(k * n), 2);
  std::vector<double> c(size_t(m * n));
  struct Variant {
    const char* name;
    int64_t immpct, maxgpu, gpufl;
    char trc;
  };
  for (const Variant& v :
       {Variant{"IMMPCT 100", 100, 2, 0, 'F'}, Variant{"MAXGPU 0", 25, 0, 0, 'F'},
        Variant{"GPUFL 1", 25, 2, 1, 'F'}, Variant{"TRC l", 25, 2, 0, 'l'}}) {
    Setting s = gpu_setting();
    s.immpct = v.immpct;
    s.maxgpu = v.maxgpu;
    s.gpufl = v.gpufl;
    s.neqblk = s.ijstep = v.trc == 'l' ? 4 : 128;
    apply(s);
    zykdr8_[dr8::GPUEND] = -1.0;
    zykdat_[dat::IMMRUN] = -7;
    // 'l': C in panels of 4 rows with N columns stored per panel.
    const int64_t ldc = v.trc == 'l' ? n : m;
    call_gemm<double>(0, 0, m, n, k, 1.0, a.data(), m, b.data(), k, 0.0, c.data(), ldc, v.trc);
    EXPECT_EQ(zykdat_[dat::IMMRUN], 100) << v.name;
    EXPECT_EQ(zykdr8_[dr8::GPUEND], -1.0) << v.name << ": a GPU task ran";
    for (const auto& call : take_calls()) EXPECT_EQ(call.gpu, 0) << v.name;
  }
}

TEST_F(Multiply, MeasuredSplitBetweenTwoGpusTheTasksAndTheCaller) {
  const int64_t m = 600, n = 1000, k = 24;
  const auto a = random_array<double>(size_t(m * k), 1), b = random_array<double>(size_t(k * n), 2);
  const auto c0 = random_array<double>(size_t(m * n), 3);
  auto c = c0;
  Setting s = gpu_setting();
  s.ijstep = 1;
  apply(s);
  call_gemm<double>(0, 0, m, n, k, 1.0, a.data(), m, b.data(), k, 1.0, c.data(), m, 'F');
  const auto seen = take_calls();
  // The pieces by the C offset of their first entry: row r, column g (1-based).
  const auto where = [&](const BlasCall& x) {
    const int64_t off = static_cast<const double*>(x.c) - c.data();
    return std::pair<int64_t, int64_t>{off % m + 1, off / m + 1};
  };
  int gpu_pieces = 0, leftover = 0;
  int64_t cpu_columns = 0;
  for (const auto& x : seen) {
    const auto [r, g] = where(x);
    if (x.gpu != 0) {
      ++gpu_pieces;
      EXPECT_EQ(x.neqgpu, 750);
      EXPECT_EQ(g, 1);
      EXPECT_EQ(x.n, 750);
      EXPECT_EQ(x.m, 288);
      EXPECT_EQ(r, x.gpu == 1 ? 1 : 289);
    } else if (r == 577) {
      ++leftover;
      EXPECT_EQ(x.node, 0);
      EXPECT_EQ((std::pair<int, int>{x.m, x.n}), (std::pair<int, int>{24, 750}));
      EXPECT_EQ(g, 1);
    } else {
      EXPECT_GE(g, 751) << "a CPU task wrote the GPU columns";
      if (r == 1) cpu_columns += x.n;
    }
  }
  EXPECT_EQ(gpu_pieces, 2);
  EXPECT_EQ(leftover, 1);
  EXPECT_EQ(cpu_columns, 250);
  EXPECT_EQ(zykdat_[dat::IMMRUN], 25);
  const auto p = reference<double>(m, n, k, a.data(), m, {}, b.data(), k, {});
  for (size_t e = 0; e < c.size(); ++e) {
    ASSERT_NEAR(c[e], c0[e] + p.s[e], tolerance(p.size[e], std::abs(c0[e]))) << e;
  }

  // All on the GPUs: one piece each, no CPU task, no leftover.
  s.immpct = 0;
  apply(s);
  for (int i = 0; i < 3; ++i) zykdr8_[dr8::CPURAT + i] = -1.0;
  c = c0;
  call_gemm<double>(0, 0, m, n, k, 1.0, a.data(), m, b.data(), k, 0.0, c.data(), m, 'F');
  const auto all_gpu = take_calls();
  ASSERT_EQ(all_gpu.size(), 2u);
  EXPECT_EQ(all_gpu[0].gpu, 1);
  EXPECT_EQ(all_gpu[1].gpu, 2);
  EXPECT_EQ(zykdat_[dat::IMMRUN], 0);
  for (size_t e = 0; e < c.size(); ++e) ASSERT_NEAR(c[e], p.s[e], tolerance(p.size[e])) << e;
}

TEST_F(Multiply, EmptyGpuShareHandsNoTimesToTheRatio) {
  // 20 rows cannot hold a GPU rectangle of multiples of 16 x 2: the CPU does
  // everything and the measured share stays as the first request set it.
  const int64_t m = 20, n = 30, k = 8;
  const auto a = random_array<double>(size_t(m * k), 1), b = random_array<double>(size_t(k * n), 2);
  std::vector<double> c(size_t(m * n));
  for (int64_t mnkrnd : {16, 0}) {
    Setting s = gpu_setting();
    s.mnkrnd = mnkrnd;
    apply(s);
    for (int i = 0; i < 3; ++i) zykdr8_[dr8::CPURAT + i] = -1.0;
    call_gemm<double>(0, 0, m, n, k, 1.0, a.data(), m, b.data(), k, 0.0, c.data(), m, 'F');
    const auto p = reference<double>(m, n, k, a.data(), m, {}, b.data(), k, {});
    for (size_t e = 0; e < c.size(); ++e) ASSERT_NEAR(c[e], p.s[e], tolerance(p.size[e])) << e;
    if (mnkrnd == 16) {
      for (const auto& x : take_calls()) EXPECT_EQ(x.gpu, 0);
      EXPECT_EQ(zykdr8_[dr8::CPURAT], 0.25);
    }
    take_calls();
  }
}

// --------------------------------------------------------------- planning

TEST(MultiplyPlan, CoarseningAndTheSmallestSide) {
  // NEQBLK 64 on 8 tasks with 1,024 tiles each: f = min(32, 800 div 64, 8)
  // = 8, tiles of 512; then 16 per task and 800 div 512 = 1 stop it.
  TileSide t = coarsen_tiles(8192, 4096, 8, 64, 1, 0, 1, 800, 8);
  EXPECT_EQ(t.side, 512);
  EXPECT_EQ(t.rows * t.cols, 128);
  EXPECT_EQ(t.per_task, 16);
  // No coarsening at IJSTEP, with IALGOR or without MMGLUE.
  EXPECT_EQ(coarsen_tiles(8192, 4096, 8, 64, 64, 0, 1, 800, 8).side, 64);
  EXPECT_EQ(coarsen_tiles(8192, 4096, 8, 64, 1, 2, 1, 800, 8).side, 64);
  EXPECT_EQ(coarsen_tiles(8192, 4096, 8, 64, 1, 0, 0, 800, 8).side, 64);
  // NEQBLK 0: the smallest side giving at most P tiles (100 x 60 on 4 tasks:
  // 50 gives 2 x 2).
  t = coarsen_tiles(100, 60, 4, 0, 1, 0, 0, 800, 8);
  EXPECT_EQ(t.side, 50);
  EXPECT_EQ(t.rows * t.cols, 4);
}

// The grid of P·X tiles nearest to square tiles that covers the rectangle
// exactly, or none.
TEST(MultiplyPlan, EvenTiles) {
  const TileGrid g = even_tiles(810, 810, 15, 1);
  EXPECT_EQ((std::vector<int64_t>{g.rows, g.cols}), (std::vector<int64_t>{270, 162}));
  const TileGrid two = even_tiles(1000, 300, 4, 2);  // 8 tiles: 4 x 2 of 250 x 150
  EXPECT_EQ((std::vector<int64_t>{two.rows, two.cols}), (std::vector<int64_t>{250, 150}));
  EXPECT_EQ(even_tiles(5, 5, 7, 1).rows, 0);    // 7 tiles fit no 5 x 5 grid
  EXPECT_EQ(even_tiles(100, 100, 1, 4).rows, 0);  // one task: nothing to even out
}

TEST(MultiplyPlan, QuadMergeAndGpuPieces) {
  EXPECT_EQ(merge_factor(16, 8, 8), 4);  // 4 tasks, 8 x 8 tiles
  EXPECT_EQ(merge_factor(16, 8, 6), 2);
  EXPECT_EQ(merge_factor(3, 8, 8), 1);
  // The measured split with a quarter on the CPU, 2 GPUs, MNKRND 16, and the
  // pieces of its GPU rectangle. A column split (M <= N) leaves the rows
  // below MG to the caller. A row split takes the last rows for the CPU: a
  // plain B keeps every column on the GPUs (pieces of 304 and 296 columns,
  // no leftover); a transposed one rounds the columns to MNKRND * G and
  // leaves the last 24 to the caller.
  struct Row {
    int64_t m, n, itb;
    std::vector<int64_t> split;
    int64_t rows, cols;
  };
  const std::vector<Row> rows = {
      {600, 1000, 0, {576, 750, 1, 751, 24, 750, 577, 1}, 288, 750},
      {1000, 600, 0, {736, 600, 737, 1, 736, 0, 1, 601}, 736, 304},
      {1000, 600, 1, {736, 576, 737, 1, 736, 24, 1, 577}, 736, 288},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.m) + " x " + std::to_string(row.n) + " ITRANSB " +
                 std::to_string(row.itb));
    const GpuSplit s = measured_split(row.m, row.n, row.itb, 'F', 0.25, 16, 2);
    EXPECT_EQ((std::vector<int64_t>{s.mg, s.ng, s.ic1, s.jc1, s.lr, s.lc, s.li, s.lj}), row.split);
    const GpuPieces p = gpu_pieces(s.mg, s.ng, 2, 192, 16);
    EXPECT_EQ(p.rows, row.rows);
    EXPECT_EQ(p.cols, row.cols);
  }
}

}  // namespace
