// The Winograd-Strassen multiply against the BLAS product over odd and even
// shapes, letters and coefficients with exactly R words of work; the single
// multiply at MINDIM; the coefficient and work checks; the operation count
// from concurrent tasks; the vector utilities; and the multiply driver with
// the Winograd-Strassen bit against the plain route.
#include "kernels/winograd.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "exec/threads/dispatch.hpp"
#include "kernels/blas.hpp"
#include "kernels/gemm_driver.hpp"
#include "tests/exec/exec_fixture.hpp"
#include "tests/kernels/gemm_ref.hpp"
#include "tests/oracle.hpp"
#include "zykdef.hpp"

using namespace zyk;
using namespace zyk::test;

namespace {

constexpr double kGuard = -7777.0;  // marks work words no call may touch
constexpr int64_t kGuardLen = 64;

// Largest modulus in v, or 0 for an empty vector; driver_case scales its tolerance with it.
template <class T>
double max_abs(const std::vector<T>& v) {
  double x = 0;
  for (const T& e : v) x = std::max(x, std::abs(e));
  return x;
}

// C is m by n and k is the inner dimension, whatever the transposition letters are.
struct Shape {
  int64_t m, n, k;
};

// One call with LWORK = R and a guard zone behind, against the BLAS product
// with the same arguments.
template <class T>
void check(Shape s, char ta, char tb, T alpha, T beta) {
  const bool at = ta != 'N', bt = tb != 'N';
  // The stored shape of A and B swaps when the letter is not N. The extra 3, 1 and 2 rows make
  // each leading dimension larger than the matrix, so code that mistakes one for the row count
  // fails.
  const int64_t lda = (at ? s.k : s.m) + 3, ldb = (bt ? s.n : s.k) + 1, ldc = s.m + 2;
  const auto a = random_array<T>(size_t(lda * (at ? s.m : s.k)), 11);
  const auto b = random_array<T>(size_t(ldb * (bt ? s.k : s.n)), 12);
  auto c = random_array<T>(size_t(ldc * s.n), 13);
  // Kept for two uses: the β·C0 term of the expected result, and the padding rows that must come
  // back unchanged.
  const auto c0 = c;
  // The size depends on whether BETA is 1, so the flag has to match the beta passed to gemmw
  // below.
  const int64_t r = winograd_work(s.m, s.n, s.k, beta == T(1));
  std::vector<T> work(size_t(r + kGuardLen), T(kGuard));
  gemmw<T>(ta, tb, s.m, s.n, s.k, alpha, a.data(), lda, b.data(), ldb, beta, c.data(), ldc,
           work.data(), r);
  const std::string what = std::to_string(s.m) + "x" + std::to_string(s.n) + "x" +
                           std::to_string(s.k) + " " + ta + tb;
  // Against α·op(A)·op(B) + β·C0 (tests/oracle.hpp).
  const auto form = [](char t) { return OpForm{t != 'N', t == 'C'}; };
  const auto opa = oracle::matrix<T>(s.m, s.k, [&](int64_t i, int64_t j) { return op_at(a.data(), lda, form(ta), i, j); });
  const auto opb = oracle::matrix<T>(s.k, s.n, [&](int64_t i, int64_t j) { return op_at(b.data(), ldb, form(tb), i, j); });
  const auto dense = [&](const std::vector<T>& x) {
    return oracle::matrix<T>(s.m, s.n, [&](int64_t i, int64_t j) { return x[size_t(i + j * ldc)]; });
  };
  const auto given = dense(c0);
  // A bound on the error, not equality: the recursion adds and subtracts blocks in another order
  // than the plain product and so rounds differently.
  EXPECT_LE(oracle::product_error(dense(c), opa, opb, alpha, beta, &given), oracle::kBound) << what;
  // Rows past M of C untouched.
  for (int64_t j = 0; j < s.n; ++j)
    for (int64_t i = s.m; i < ldc; ++i) ASSERT_EQ(c[size_t(i + j * ldc)], c0[size_t(i + j * ldc)]) << what;
  for (int64_t g = 0; g < kGuardLen; ++g) ASSERT_EQ(work[size_t(r + g)], T(kGuard)) << what;
  // Above MINDIM on every side the recursion ran and used the work.
  if (std::min({s.m, s.n, s.k}) > 32) {
    // The 32 in the condition is the MINDIM set by the fixture; the two must change together. The
    // first work word losing its mark shows that the plain multiply was not used for the whole
    // product.
    EXPECT_NE(work[0], T(kGuard)) << what;
  }
}

// Three of the shapes have a side of exactly 32 and so do not recurse at the top; the other six
// exceed 32 on every side.
const std::vector<Shape> kShapes = {{67, 67, 67},  {32, 33, 65},   {33, 65, 100},
                                    {65, 100, 257}, {100, 257, 32}, {257, 32, 33},
                                    {100, 100, 100}, {257, 257, 257}, {33, 33, 257}};

class Winograd : public testing::Test {
 protected:
  // Runs before each test, so settings such as the MAXCPU of 8 in the eight-task test do not carry
  // over to the next one.
  void SetUp() override {
    reset_kernel_state();
    ipar(P::MINDIM) = 32;
    ipar(P::MAXCPU) = 1;
  }
};

// The coefficients stop at 1 and -1 for alpha, 0 and 1 for beta, because gemmw ends the run on
// others, as BadCoefficientsEndTheRun checks.
TEST_F(Winograd, RealEqualsBlasProduct) {
  for (const Shape& s : kShapes)
    for (char ta : {'N', 'T'})
      for (char tb : {'N', 'T'})
        for (double alpha : {1.0, -1.0})
          for (double beta : {0.0, 1.0}) check<double>(s, ta, tb, alpha, beta);
}

// T and C give different results only for complex elements, so C is tried here and not in the real
// test.
TEST_F(Winograd, ComplexEqualsBlasProductWithConjugation) {
  for (const Shape& s : kShapes)
    for (char ta : {'N', 'T', 'C'})
      for (char tb : {'N', 'T', 'C'})
        for (double alpha : {1.0, -1.0})
          for (double beta : {0.0, 1.0}) check<cplx>(s, ta, tb, cplx(alpha), cplx(beta));
}

// The difference, 7714 - 3225 = 4489, is 67 * 67: with BETA 1 this shape needs one more word for
// each entry of C. ShortWorkEndsTheRun relies on the same two sizes.
TEST_F(Winograd, WorkOfR) {
  EXPECT_EQ(winograd_work(67, 67, 67, false), 3225);
  EXPECT_EQ(winograd_work(67, 67, 67, true), 7714);
}

// A size equal to MINDIM makes one plain multiply into C: the work (even with
// BETA 1) stays untouched.
TEST_F(Winograd, SizeAtMindimIsOnePlainMultiply) {
  for (Shape s : std::vector<Shape>{{32, 67, 67}, {67, 32, 67}, {67, 67, 32}}) {
    const auto a = random_array<double>(size_t(s.m * s.k), 1);
    const auto b = random_array<double>(size_t(s.k * s.n), 2);
    auto c = random_array<double>(size_t(s.m * s.n), 3);
    auto want = c;
    blas::gemm('N', 'N', s.m, s.n, s.k, -1.0, a.data(), s.m, b.data(), s.k, 1.0, want.data(), s.m);
    const int64_t r = winograd_work(s.m, s.n, s.k, true);
    std::vector<double> work(size_t(r), kGuard);
    gemmw<double>('N', 'N', s.m, s.n, s.k, -1.0, a.data(), s.m, b.data(), s.k, 1.0, c.data(), s.m,
                  work.data(), r);
    // Exact equality is expected here, unlike in check(), because a single plain multiply should
    // round just as blas::gemm does.
    EXPECT_EQ(c, want);
    EXPECT_TRUE(std::all_of(work.begin(), work.end(), [](double w) { return w == kGuard; }));
  }
}

// Eight tasks add to the one SAVOPS at the same time. An update lost between them would leave the
// sum below 8 * 20 * 67 * 40 * 50 = 21440000, a whole number that a double holds exactly.
TEST_F(Winograd, OperationCountFromEightTasks) {
  zyk_test::start_tables();
  zyk_test::start_workers(8);
  ipar(P::MAXCPU) = 8;
  ipar(P::LOGTIM) = 3;
  rpar(R::SAVOPS) = 0.0;
  constexpr int64_t m = 67, n = 40, k = 50, rounds = 20;
  struct Job {
    std::vector<double> a, b, c, w;
  };
  // Every task gets its own C and work array, since both are written while the others run. The
  // work is sized for BETA 0, which is what the task passes.
  std::vector<Job> jobs(8);
  for (auto& j : jobs) {
    j.a = random_array<double>(m * k, 5);
    j.b = random_array<double>(k * n, 6);
    j.c.assign(m * n, 0.0);
    j.w.assign(size_t(winograd_work(m, n, k, false)), 0.0);
  }
  const auto task = [](Job* j) {
    const char nn = 'N';
    // The routine takes its arguments by address. Local copies supply addresses without a capture,
    // and a lambda with a capture would not convert to the function pointer below.
    const int64_t mm = m, nn2 = n, kk = k, lw = int64_t(j->w.size());
    const double one = 1.0, zero = 0.0;
    for (int r = 0; r < rounds; ++r)
      zyk__rsgemmw_(&nn, &nn, &mm, &nn2, &kk, &one, j->a.data(), &mm, j->b.data(), &kk, &zero,
                    j->c.data(), &mm, j->w.data(), &lw);
  };
  using Fn = void (*)(Job*);
  const Fn fn = task;
  const int64_t one = 1;
  // Tasks 2 to 8 get jobs[1] to jobs[7]; the caller works on jobs[0] itself between zyk__run_ and
  // zyk__sync_. SAVOPS is read after the sync, when all eight shares should be in.
  for (int64_t t = 2; t <= 8; ++t)
    zyk__par_(&t, &one, reinterpret_cast<zyk_task_t>(fn), &jobs[size_t(t - 1)]);
  zyk__run_();
  fn(&jobs[0]);
  zyk__sync_();
  EXPECT_EQ(rpar(R::SAVOPS), double(8 * rounds * m * n * k));
  zyk_test::stop_workers();
  zyk__semend_();
}

using WinogradDeath = Winograd;

// EXPECT_DEATH runs the call in a child process and matches its error output against a regular
// expression, so the test itself goes on. The 8000 words exceed the 7714 that this shape needs at
// most, which keeps the work check from being the cause.
TEST_F(WinogradDeath, BadCoefficientsEndTheRun) {
  const auto a = random_array<double>(67 * 67, 1);
  std::vector<double> c(67 * 67), w(8000);
  EXPECT_DEATH(gemmw<double>('N', 'N', 67, 67, 67, 0.5, a.data(), 67, a.data(), 67, 0.0, c.data(),
                             67, w.data(), 8000),
               "Winograd-Strassen received bad alpha:\nOnly alpha=1 or -1 is implemented.\n"
               "alpha specified was 0.500000");
  EXPECT_DEATH(gemmw<double>('N', 'N', 67, 67, 67, 1.0, a.data(), 67, a.data(), 67, 2.0, c.data(),
                             67, w.data(), 8000),
               "Winograd-Strassen received bad beta:\nOnly beta=0 and 1 are implemented.\n"
               "beta specified was 2.000000");
  const auto z = random_array<cplx>(67 * 67, 1);
  std::vector<cplx> cz(67 * 67), wz(8000);
  // Parentheses are escaped because the expected text is a regular expression.
  EXPECT_DEATH(gemmw<cplx>('N', 'N', 67, 67, 67, cplx(1, 1), z.data(), 67, z.data(), 67, 0.0,
                           cz.data(), 67, wz.data(), 8000),
               "alpha specified was \\(1.000000,1.000000\\)");
}

TEST_F(WinogradDeath, ShortWorkEndsTheRun) {
  const auto a = random_array<double>(67 * 67, 1);
  std::vector<double> c(67 * 67), w(8000);
  // One word short of the 7714 needed with BETA 1. The (.*\n)* part of the pattern skips the
  // message lines that are not compared.
  EXPECT_DEATH(gemmw<double>('N', 'N', 67, 67, 67, 1.0, a.data(), 67, a.data(), 67, 1.0, c.data(),
                             67, w.data(), 7713),
               "zyk__xxgemmw: Not enough memory for Winograd-Strassen\n"
               "              BLAS dimension m.............=67\n(.*\n)*"
               "              Memory provided...\\(R\\*8 words\\)=7713\n"
               "              Memory required...\\(R\\*8 words\\)=7714\n"
               "              Report this error to Korvane.\n"
               "              Temporary fix: Set IALGOR=0 and rerun.");
  const auto z = random_array<cplx>(67 * 67, 1);
  std::vector<cplx> cz(67 * 67), wz(8000);
  // BETA is 0, so the need is 3225. The complex routine counts work in complex elements, not
  // doubles, which is why the number equals the real one.
  EXPECT_DEATH(gemmw<cplx>('T', 'N', 67, 67, 67, -1.0, z.data(), 67, z.data(), 67, 0.0, cz.data(),
                           67, wz.data(), 3224),
               "Memory provided...\\(C\\*16 words\\)=3224\n"
               "              Memory required...\\(C\\*16 words\\)=3225");
}

// Y(1 + (i-1)*INCY) := a*X(1 + (i-1)*INCX), a negative increment counting
// from the far end.
TEST_F(Winograd, ScaledVectorCopies) {
  // An increment of 0 for X repeats its first element: n = 9 with incx = 0 writes nine equal
  // values. Counts of 0 and -2 must leave Y as it was.
  struct Case {
    int64_t n, incx, incy;
    double a;
  };
  for (const Case cs : std::vector<Case>{{7, 1, 1, 2.5},
                                         {7, 1, 1, 1.0},
                                         {9, 0, 1, -3.0},
                                         {9, 0, 2, 2.0},
                                         {10, 2, 3, 1.0},
                                         {10, 2, 3, -0.5},
                                         {6, -1, 1, 2.0},
                                         {6, 2, -3, 1.0},
                                         {0, 1, 1, 2.0},
                                         {-2, 1, 1, 2.0}}) {
    // Room for the farthest index used, (10 - 1) * 3 = 27.
    const int64_t span = 40;
    const auto x = random_array<cplx>(span, 7);
    std::vector<cplx> y(span, cplx(99)), want = y;
    for (int64_t i = 0; i < cs.n; ++i) {
      // For n = 6 and incx = -1 this runs from index 5 down to 0. The call still gets the lowest
      // address, unlike the strided operations such as vmov_, which are given the first element to
      // visit.
      const int64_t ix = cs.incx < 0 ? (i - cs.n + 1) * cs.incx : i * cs.incx;
      const int64_t iy = cs.incy < 0 ? (i - cs.n + 1) * cs.incy : i * cs.incy;
      want[size_t(iy)] = cplx(cs.a, 0.25) * x[size_t(ix)];
    }
    // The imaginary part of 0.25 keeps the complex scalar from being 1, so a = 1.0 is a plain copy
    // for dyax_ alone.
    const cplx za(cs.a, 0.25);
    zyax_(&cs.n, &za, x.data(), &cs.incx, y.data(), &cs.incy);
    EXPECT_EQ(y, want) << "zyax n " << cs.n << " incx " << cs.incx << " incy " << cs.incy;
    std::vector<double> xr(span), yr(span, 99.0), wr(span, 99.0);
    for (int64_t i = 0; i < span; ++i) xr[size_t(i)] = x[size_t(i)].real();
    for (int64_t i = 0; i < cs.n; ++i) {
      const int64_t ix = cs.incx < 0 ? (i - cs.n + 1) * cs.incx : i * cs.incx;
      const int64_t iy = cs.incy < 0 ? (i - cs.n + 1) * cs.incy : i * cs.incy;
      wr[size_t(iy)] = cs.a * xr[size_t(ix)];
    }
    dyax_(&cs.n, &cs.a, xr.data(), &cs.incx, yr.data(), &cs.incy);
    EXPECT_EQ(yr, wr) << "dyax n " << cs.n << " incx " << cs.incx << " incy " << cs.incy;
  }
}

// The multiply driver with IALGOR 1 (single call with MAXCPU 1, column-strip
// tasks with MAXCPU 8) against IALGOR 0.
class WinogradDriver : public testing::Test {
 protected:
  // The workers are started once and serve all tests of the suite; SetUp below only renews the
  // settings and the scratch.
  static void SetUpTestSuite() {
    zyk_test::start_tables();
    zyk_test::start_workers(8);
  }
  static void TearDownTestSuite() {
    // driver_case changes MAXCPU, so it is put back to the count the workers were started with
    // before they are stopped.
    ipar(P::MAXCPU) = 8;
    zyk_test::stop_workers();
    zyk__semend_();
  }
  void SetUp() override {
    reset_kernel_state();
    // Small enough that the strips of eight tasks recurse too.
    ipar(P::MINDIM) = 8;
    ipar(P::NEQBLK) = 64;
    ipar(P::IJSTEP) = 1;
    ipar(P::MMGLUE) = 1;
    ipar(P::MAXGPU) = 0;
    ipar(P::GPUFL) = 1;
    ipar(P::IMMPCT) = 100;
    ipar(P::ICHUNK) = 192;
    ipar(P::NEQBHI) = 800;
    ipar(P::NPNODE) = 8;
    ipar(P::NCORES) = 8;
    // Eight slices, one for each possible task. The test framework builds a new fixture object for
    // each test, so the scratch has to be handed over again every time.
    scratch_.assign(8 * kSlice, 0.0);
    use_scratch(scratch_, kSlice);
  }
  static constexpr int64_t kSlice = 1 << 18;  // R of the complex single call, in words
  std::vector<double> scratch_;
};

template <class T>
void driver_case(int64_t maxcpu, int64_t ita, int64_t itb, T alpha, T beta) {
  // With MAXCPU 8: 16 tiles of 64, two for each task, no rest.
  const int64_t m = 256, n = 256, k = 97;
  ipar(P::MAXCPU) = maxcpu;
  const OpForm fa = op_of_code(ita), fb = op_of_code(itb);
  // The arrays are packed here, so a transposed A has k rows and an untransposed one m; both hold
  // m * k elements.
  const int64_t lda = fa.trans ? k : m, ldb = fb.trans ? n : k;
  const auto a = random_array<T>(size_t(m * k), 21);
  const auto b = random_array<T>(size_t(k * n), 22);
  const auto c0 = random_array<T>(size_t(m * n), 23);
  // Both routes must start from the same C, because with beta = 1 its old values enter the result.
  auto plain = c0, wino = c0;
  const char f = 'F';
  for (int64_t ialgor : {0, 1}) {
    ipar(P::IALGOR) = ialgor;
    // The Winograd-Strassen calls count their products in SAVOPS.
    ipar(P::LOGTIM) = 3;
    // Cleared before each route so that the check after the call tells which one ran. Without it,
    // a driver that ignored IALGOR 1 would compare the plain result with itself and pass.
    rpar(R::SAVOPS) = 0.0;
    auto& c = ialgor == 0 ? plain : wino;
    if constexpr (std::is_same_v<T, double>) {
      zyk__rsgemm_(&ita, &itb, &m, &n, &k, &alpha, a.data(), &lda, b.data(), &ldb, &beta,
                   c.data(), &m, &f);
    } else {
      zyk__csgemm_(&ita, &itb, &m, &n, &k, &alpha, a.data(), &lda, b.data(), &ldb, &beta,
                   c.data(), &m, &f);
    }
    // The driver must leave the caller's setting as it found it.
    EXPECT_EQ(ipar(P::IALGOR), ialgor);
    EXPECT_EQ(rpar(R::SAVOPS) > 0.0, ialgor == 1) << "MAXCPU " << maxcpu;
    ipar(P::LOGTIM) = 0;
  }
  // An entry is a sum of k products, none larger than max|A| * max|B|, so the allowed difference
  // grows with both. With maxima of 1 and k = 97 it would be 9.7e-11.
  const double tol = 1e-12 * double(k) * max_abs(a) * max_abs(b);
  for (size_t e = 0; e < plain.size(); ++e)
    ASSERT_NEAR(std::abs(wino[e] - plain[e]), 0.0, tol)
        << "MAXCPU " << maxcpu << " codes " << ita << itb << " entry " << e;
}

TEST_F(WinogradDriver, EqualsPlainRoute) {
  for (int64_t maxcpu : {1, 8})
    for (int64_t ita : {0, 1})
      for (int64_t itb : {0, 1}) {
        driver_case<double>(maxcpu, ita, itb, 1.0, 0.0);
        driver_case<double>(maxcpu, ita, itb, -1.0, 1.0);
        driver_case<cplx>(maxcpu, ita, itb, cplx(1), cplx(1));
        // itb + 1 gives codes 1 and 2 for B, so this call alone reaches code 2.
        driver_case<cplx>(maxcpu, ita, itb + 1, cplx(-1), cplx(0));
      }
}

}  // namespace
