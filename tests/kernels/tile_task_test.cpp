// The tile task: the order and deal of the tiles, the products for every
// update code, triangle and operation code, and its refusals.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "exec/threads/dispatch.hpp"
#include "kernels/gemm_tasks.hpp"
#include "tests/exec/exec_fixture.hpp"
#include "tests/kernels/gemm_ref.hpp"

using namespace zyk;
using namespace zyk::test;

namespace {

class TileTask : public ::testing::Test {
 protected:
  void SetUp() override { reset_kernel_state(); }
};

// Which tile of a grid of H×H tiles an element (0-based) belongs to.
struct Tile {
  int64_t rb, cb;
  bool operator==(const Tile&) const = default;
};

// Runs task NODE + 1 alone on C = 0 with A = B = 1 and reports which tiles it
// wrote: those whose entries became K.
std::vector<Tile> tiles_of_task(int64_t node, int64_t q, int64_t first, char trc, int64_t m,
                                int64_t n, int64_t h) {
  const int64_t k = 2, range[4] = {1, m, 1, n};
  zykdat_[dat::NEQTIL] = h;
  std::vector<double> a(size_t(m * k), 1.0), b(size_t(k * n), 1.0), c(size_t(m * n), 0.0);
  tile_task<double>(node, q, first, range, opcode::N, opcode::N, trc, m, n, k, ucode::SET,
                    a.data(), m, b.data(), k, c.data(), m);
  std::vector<Tile> written;
  for (int64_t cb = 0; cb * h < n; ++cb)
    for (int64_t rb = 0; rb * h < m; ++rb)
      if (c[size_t(rb * h + cb * h * m)] == double(k)) written.push_back({rb, cb});
  return written;
}

TEST_F(TileTask, UpperTilesOfThreeByThreeAreDealtInColumnOrder) {
  // 'U' on 3×3 tiles: (1,1), (1,2), (2,2), (1,3), (2,3), (3,3); the full count
  // 9 over 4 tasks gives Q = 2, FIRST = 4, so tasks 1..3 take tiles 1-2, 3-4,
  // 5-6 and task 4 finds nothing.
  const std::vector<Tile> expected[4] = {
      {{0, 0}, {0, 1}}, {{1, 1}, {0, 2}}, {{1, 2}, {2, 2}}, {}};
  for (int64_t node = 0; node < 4; ++node)
    EXPECT_EQ(tiles_of_task(node, 2, 4, 'U', 12, 12, 4), expected[node]) << "task " << node + 1;
}

TEST_F(TileTask, OneTileEachWhenTasksOutnumberTiles) {
  // Q = 0, FIRST = 1: task t forms exactly tile t ('L' on a 2×2 grid: (1,1),
  // (2,1), (2,2)).
  const std::vector<Tile> expected[3] = {{{0, 0}}, {{1, 0}}, {{1, 1}}};
  for (int64_t node = 0; node < 3; ++node)
    EXPECT_EQ(tiles_of_task(node, 0, 1, 'L', 7, 7, 4), expected[node]) << "task " << node + 1;
  EXPECT_TRUE(tiles_of_task(3, 0, 1, 'L', 7, 7, 4).empty());
}

// One case of the full product: all tasks of a deal over the rectangle.
struct Case {
  int64_t ita, itb;
  char trc;
  int64_t code, tasks, h;
};

// Whether element (i, j) (1-based) lies in a tile of the rectangle that TRC
// includes.
bool in_included_tile(char trc, int64_t i, int64_t j, int64_t i1, int64_t j1, int64_t h,
                      int64_t m, int64_t n) {
  if (i < i1 || j < j1) return false;
  const int64_t r = i1 + (i - i1) / h * h, g = j1 + (j - j1) / h * h;
  const int64_t r2 = std::min(r + h - 1, m), g2 = std::min(g + h - 1, n);
  return trc == 'F' || (trc == 'U' && g2 >= r) || (trc == 'L' && r2 >= g);
}

template <class T>
void check_case(const Case& cs, int64_t i1, int64_t j1) {
  const int64_t m = 13, n = 11, k = 9, lda = 15, ldb = 14, ldc = 16;
  const auto a = random_array<T>(size_t(lda * 15), 1), b = random_array<T>(size_t(ldb * 14), 2);
  const auto c0 = random_array<T>(size_t(ldc * n), 3);
  auto c = c0;
  zykdat_[dat::NEQTIL] = cs.h;
  const int64_t range[4] = {i1, m, j1, n};
  int64_t tiles = 0;
  for (int64_t j = j1; j <= n; j += cs.h)
    for (int64_t i = i1; i <= m; i += cs.h) tiles += in_included_tile(cs.trc, i, j, i1, j1, cs.h, m, n);
  const Deal d = deal(tiles, cs.tasks);
  for (int64_t node = 0; node < d.tasks; ++node)
    tile_task<T>(node, d.q, d.first, range, cs.ita, cs.itb, cs.trc, m, n, k, cs.code, a.data(),
                 lda, b.data(), ldb, c.data(), ldc);
  const auto p = reference<T>(m, n, k, a.data(), lda, op_of_code(cs.ita), b.data(), ldb,
                              op_of_code(cs.itb));
  const std::string what = "codes " + std::to_string(cs.ita) + "/" + std::to_string(cs.itb) +
                           " TRC " + cs.trc + " update " + std::to_string(cs.code) + " tasks " +
                           std::to_string(cs.tasks) + " H " + std::to_string(cs.h);
  for (int64_t j = 1; j <= n; ++j)
    for (int64_t i = 1; i <= ldc; ++i) {
      const size_t at = size_t(i - 1 + (j - 1) * ldc);
      if (i <= m && in_included_tile(cs.trc, i, j, i1, j1, cs.h, m, n)) {
        const size_t e = size_t(i - 1 + (j - 1) * m);
        expect_close(c[at], updated(c0[at], p.s[e], cs.code),
                     tolerance(p.size[e], magnitude(c0[at])), what.c_str());
      } else {
        ASSERT_EQ(c[at], c0[at]) << what << ": (" << i << ", " << j << ") outside the tiles";
      }
    }
}

std::vector<Case> cases() {
  std::vector<Case> all;
  for (int64_t ita : {0, 1, 2})
    for (int64_t itb : {0, 1, 2})
      for (char trc : {'F', 'U', 'L'})
        for (int64_t code : {ucode::SET, ucode::ADD, ucode::SUB, ucode::NEGSET})
          all.push_back({ita, itb, trc, code, 1 + (ita + 2 * itb + code + 2) % 5, 4});
  for (int64_t tasks : {1, 2, 3, 7, 40}) all.push_back({0, 1, 'U', ucode::ADD, tasks, 3});
  return all;
}

TEST_F(TileTask, RealTasksTogetherFormTheIncludedTiles) {
  for (const Case& cs : cases()) check_case<double>(cs, 1, 1);
}

TEST_F(TileTask, ComplexTasksTogetherFormTheIncludedTiles) {
  for (const Case& cs : cases()) check_case<cplx>(cs, 1, 1);
}

TEST_F(TileTask, RectangleStartsAtItsFirstRowAndColumn) {
  // The CPU rectangle of a split: rows 6.. (row split, or the lower part of a
  // triangle) or columns 5..; C outside it stays as it was. The triangle test
  // takes the tile's last row (column), so tiles that only touch the diagonal
  // with their far edge are formed.
  for (char trc : {'F', 'L', 'U'}) {
    check_case<double>({0, 0, trc, ucode::SUB, 3, 4}, 6, 1);
    check_case<cplx>({1, 0, trc, ucode::ADD, 2, 3}, 1, 5);
  }
}

TEST_F(TileTask, ComplexTilesThroughThreeProducts) {
  // IALGOR 2: each tile is formed by three real products in the task's own
  // scratch slice.
  ipar(P::IALGOR) = 2;
  std::vector<double> area(3 * 2000);
  use_scratch(area, 2000);
  for (int64_t code : {ucode::SET, ucode::ADD, ucode::SUB})
    check_case<cplx>({2, 1, 'L', code, 3, 5}, 1, 1);
}

TEST_F(TileTask, PostedTasksFormTheProduct) {
  // The driver's protocol: tasks 2..P posted to running workers, task 1 in
  // the caller, then a wait.
  zyk_test::start_tables();
  zyk_test::start_workers(4);
  const int64_t m = 10, n = 10, k = 6, q = 2, first = 3, h = 4, code = ucode::NEGSET;
  const int64_t range[4] = {1, m, 1, n}, ita = 0, itb = 0, nargs = 16;
  const char trc = 'F';
  zykdat_[dat::NEQTIL] = h;
  const auto a = random_array<double>(size_t(m * k), 4), b = random_array<double>(size_t(k * n), 5);
  std::vector<double> c(size_t(m * n), 7.0);
  auto task = reinterpret_cast<zyk_task_t>(zyk__rsgems_);
  for (int64_t t = 2; t <= 4; ++t)  // 9 tiles: Q = 2, FIRST = 3 over 4 tasks
    zyk__par_(&t, &nargs, task, &q, &first, range, &ita, &itb, &trc, &m, &n, &k, &code, a.data(),
              &m, b.data(), &k, c.data(), &m);
  zyk__run_();
  zyk__rsgems_(&q, &first, range, &ita, &itb, &trc, &m, &n, &k, &code, a.data(), &m, b.data(), &k,
               c.data(), &m);
  zyk__sync_();
  const auto p = reference<double>(m, n, k, a.data(), m, {}, b.data(), k, {});
  for (size_t e = 0; e < c.size(); ++e) EXPECT_NEAR(c[e], -p.s[e], tolerance(p.size[e])) << e;
  zyk_test::stop_workers();
}

// A refusal ends the run; its lines go to standard output, which the child
// sends to standard error for the death-test matcher.
void run_tile(int64_t ita, int64_t itb, char trc) {
  dup2(2, 1);
  const int64_t range[4] = {1, 4, 1, 4};
  double a[16] = {}, b[16] = {}, c[16] = {};
  zykdat_[dat::NEQTIL] = 4;
  tile_task<double>(0, 1, 2, range, ita, itb, trc, 4, 4, 4, ucode::SET, a, 4, b, 4, c, 4);
  std::exit(0);
}

bool failed(int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; }

TEST_F(TileTask, RefusesCodesItDoesNotHandle) {
  EXPECT_EXIT(run_tile(8, 0, 'F'), failed, "Block Update Storage Not Supported");
  EXPECT_EXIT(run_tile(3, 0, 'F'), failed,
              "ZYK__XXGEMS: ITRANSA = 3\nBad value of ITRANSA in XXGEMS");
  EXPECT_EXIT(run_tile(0, 10, 'F'), failed, "Bock Update Storage Not Supported");
  EXPECT_EXIT(run_tile(0, 8, 'F'), failed, "Bad value of ITRANSB in XXGEMS");
  EXPECT_EXIT(run_tile(0, 0, 'f'), failed, "zyk__xxgems: Illegal value of TRC=f");
  EXPECT_EXIT(run_tile(5, 0, 'F'), failed, "Illegal value of itrans=5");
}

}  // namespace
