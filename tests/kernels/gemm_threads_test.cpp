// Two tasks that multiply (update a triangle of a product, solve with a
// triangle) at the same time. A call made from inside a task runs as one
// task of its own; when it still cuts its work in pieces it chooses their
// side for its shape, lets ICHUNK or ITRCHK 0 stand for NCORES and MMGLUE be
// 0 under IALGOR. Each call must work with its own choices only: the result
// of each is right, and after both the parameters are what they were.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "exec/threads/dispatch.hpp"
#include "kernels/gemm_driver.hpp"
#include "kernels/triangular.hpp"
#include "tests/exec/exec_fixture.hpp"
#include "tests/kernels/gemm_ref.hpp"
#include "zykdef.hpp"

using namespace zyk;

namespace {

// The multiplies one task makes, and what went wrong in them.
struct Worker {
  int64_t m, n, k;
  int rounds;
  std::vector<double> a, b, c, want;
  int wrong = 0;  // calls whose product was not A·B
};

// Small integers: every product is exact, whatever the tiles.
std::vector<double> integers(size_t count, int seed) {
  std::vector<double> x(count);
  for (size_t i = 0; i < count; ++i) x[i] = double(int((i * 7 + size_t(seed) * 13) % 11) - 5);
  return x;
}

Worker make_worker(int64_t m, int64_t n, int64_t k, int rounds, int seed) {
  Worker w{m, n, k, rounds, integers(size_t(m * k), seed), integers(size_t(k * n), seed + 1),
           std::vector<double>(size_t(m * n)), std::vector<double>(size_t(m * n), 0.0)};
  for (int64_t j = 0; j < n; ++j)
    for (int64_t l = 0; l < k; ++l)
      for (int64_t i = 0; i < m; ++i)
        w.want[size_t(i + j * m)] += w.a[size_t(i + l * m)] * w.b[size_t(l + j * k)];
  return w;
}

void multiply_many(Worker* w) {
  const int64_t n0 = opcode::N;
  const double one = 1.0, zero = 0.0;
  const char trc = 'F';
  for (int r = 0; r < w->rounds; ++r) {
    std::fill(w->c.begin(), w->c.end(), -99.0);
    zyk__rsgemm_(&n0, &n0, &w->m, &w->n, &w->k, &one, w->a.data(), &w->m, w->b.data(), &w->k,
                 &zero, w->c.data(), &w->m, &trc);
    if (w->c != w->want) ++w->wrong;
  }
}

void solve_many(Worker* w) {
  // A X = B with the unit lower triangle of order M held in the worker's A
  // and the right-hand sides in WANT; the solution is B.
  const int64_t left = 0, lower = 0, n0 = opcode::N, unit = 1;
  const double one = 1.0;
  for (int r = 0; r < w->rounds; ++r) {
    std::vector<double> x = w->want;
    zyk__rstrsm_(&left, &lower, &n0, &unit, &w->m, &w->n, &one, w->a.data(), &w->m, x.data(),
                 &w->m);
    if (x != w->b) ++w->wrong;
  }
}

void triangle_many(Worker* w) {
  // The upper triangle of C := A·B (A of N x K, B of K x N).
  const int64_t n0 = opcode::N;
  const double one = 1.0, zero = 0.0;
  const char trc = 'U';
  for (int r = 0; r < w->rounds; ++r) {
    std::fill(w->c.begin(), w->c.end(), -99.0);
    zyk__rstrmm_(&n0, &n0, &w->n, &w->k, &one, w->a.data(), &w->m, w->b.data(), &w->k, &zero,
                 w->c.data(), &w->m, &trc);
    bool right = true;
    for (int64_t j = 0; j < w->n; ++j)
      for (int64_t i = 0; i <= j; ++i) right = right && w->c[size_t(i + j * w->m)] == w->want[size_t(i + j * w->m)];
    if (!right) ++w->wrong;
  }
}

class TwoTasks : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    zyk_test::start_tables();
    zyk_test::start_workers(4);
  }
  static void TearDownTestSuite() {
    zyk_test::stop_workers();
    zyk__semend_();
  }
  // No GPUs; the sides, ICHUNK and ITRCHK left to the calls (0), which
  // choose them by their own sizes.
  void SetUp() override {
    zyk::test::reset_kernel_state();
    ipar(P::MAXCPU) = 4;
    ipar(P::MAXGPU) = 0;
    ipar(P::NCORES) = 16;
    ipar(P::NEQBIO) = 0;
    ipar(P::NEQBLK) = 0;
    ipar(P::ICHUNK) = 0;
    ipar(P::ITRCHK) = 0;
    ipar(P::MMGLUE) = 1;
    ipar(P::IALGOR) = 0;
    ipar(P::NEQGPU) = 2240;
  }
  zyk_test::Watchdog watchdog_{240};
};

// The parameters the calls could leave behind, as the caller set them.
struct Parameters {
  int64_t mmglue, ialgor, neqblk, ichunk, neqgpu, itrchk;
};
Parameters now() {
  return {ipar(P::MMGLUE), ipar(P::IALGOR), ipar(P::NEQBLK),
          ipar(P::ICHUNK), ipar(P::NEQGPU), ipar(P::ITRCHK)};
}
std::string text(const Parameters& p) {
  return "MMGLUE " + std::to_string(p.mmglue) + " IALGOR " + std::to_string(p.ialgor) +
         " NEQBLK " + std::to_string(p.neqblk) + " ICHUNK " + std::to_string(p.ichunk) +
         " NEQGPU " + std::to_string(p.neqgpu) + " ITRCHK " + std::to_string(p.itrchk);
}

void run_two(void (*body)(Worker*), Worker& x, Worker& y) {
  const int64_t t2 = 2, t3 = 3, one = 1;
  zyk__par_(&t2, &one, reinterpret_cast<zyk_task_t>(body), &x);
  zyk__par_(&t3, &one, reinterpret_cast<zyk_task_t>(body), &y);
  zyk__run_();
  zyk__sync_();
}

// Both workers' calls at once; then every call's result is right and the
// parameters are as the test set them.
void expect_apart(void (*body)(Worker*), Worker& big, Worker& small, const char* what) {
  const Parameters before = now();
  run_two(body, big, small);
  EXPECT_EQ(big.wrong, 0) << "of " << big.rounds << " " << what << " of the larger size";
  EXPECT_EQ(small.wrong, 0) << "of " << small.rounds << " " << what << " of the smaller size";
  EXPECT_EQ(text(now()), text(before));
}

TEST_F(TwoTasks, MultipliesKeepTheirOwnTilesAndGiveEveryParameterBack) {
  ipar(P::IJSTEP) = 3;  // neither 1 nor NEQBIO: the call splits C
  ipar(P::IALGOR) = 2;  // MMGLUE 0 for the calls; three products reach complex data only
  Worker big = make_worker(24, 24, 5, 20000, 1), small = make_worker(6, 6, 5, 20000, 2);
  expect_apart(&multiply_many, big, small, "products");
}

TEST_F(TwoTasks, TriangleUpdatesKeepTheirOwnTilesAndGiveEveryParameterBack) {
  ipar(P::IJSTEP) = 1;
  Worker big = make_worker(24, 24, 5, 20000, 5), small = make_worker(6, 6, 5, 20000, 6);
  expect_apart(&triangle_many, big, small, "triangles");
}

TEST_F(TwoTasks, TriangularSolvesKeepTheirOwnStripsAndGiveEveryParameterBack) {
  ipar(P::IJSTEP) = 3;  // neither 1 nor NEQBIO: the strip road
  // Unit lower triangles (the strictly upper part of A is not read); B = A·X
  // with integer X, so that the solve gives X back exactly.
  const auto triangle = [](int64_t order, int64_t rhs, int seed) {
    Worker w = make_worker(order, rhs, order, 20000, seed);
    for (int64_t j = 0; j < order; ++j)
      for (int64_t i = 0; i < order; ++i) {
        double& e = w.a[size_t(i + j * order)];
        if (i == j) e = 1.0;
        if (i < j) e = 0.0;
      }
    w.b = integers(size_t(order * rhs), seed + 5);
    std::fill(w.want.begin(), w.want.end(), 0.0);
    for (int64_t j = 0; j < rhs; ++j)
      for (int64_t l = 0; l < order; ++l)
        for (int64_t i = 0; i < order; ++i)
          w.want[size_t(i + j * order)] += w.a[size_t(i + l * order)] * w.b[size_t(l + j * order)];
    return w;
  };
  Worker big = triangle(12, 20, 3), small = triangle(5, 3, 4);
  expect_apart(&solve_many, big, small, "solves");
}

}  // namespace
