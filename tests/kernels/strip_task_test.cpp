// The column-strip task: operands in the ordinary and the block-update
// layout, the register kernels for full tiles, merging, the K-chunk walk,
// the triangles, every update code, and its refusals.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "kernels/cpu_features.hpp"
#include "kernels/gemm_tasks.hpp"
#include "tests/kernels/gemm_ref.hpp"

using namespace zyk;
using namespace zyk::test;

namespace {

class StripTask : public ::testing::Test {
 protected:
  void SetUp() override { reset_kernel_state(); }
};

struct Case {
  int64_t ita, itb;
  char trc;
  int64_t code, tasks, h, ialgor;
  int64_t m = 13, n = 11, k = 10;
};

std::string describe(const Case& cs) {
  return "codes " + std::to_string(cs.ita) + "/" + std::to_string(cs.itb) + " TRC " + cs.trc +
         " update " + std::to_string(cs.code) + " tasks " + std::to_string(cs.tasks) + " H " +
         std::to_string(cs.h) + " IALGOR " + std::to_string(cs.ialgor) + " M N K " +
         std::to_string(cs.m) + " " + std::to_string(cs.n) + " " + std::to_string(cs.k);
}

// Whether element (i, j) (0-based) of C is formed: row block and strip (or
// column block) against the triangle.
bool formed(char trc, int64_t i, int64_t j, int64_t h) {
  const int64_t rb = i / h, sb = j / h;
  switch (trc) {
    case 'L': return rb >= sb;
    case 'U': return rb <= sb;
    case 'l': return sb <= rb;
    default: return true;
  }
}

template <class T>
void check_case(const Case& cs) {
  const int64_t m = cs.m, n = cs.n, k = cs.k, h = cs.h;
  const bool b_is_n = cs.itb == opcode::N;
  const int64_t jw = (cs.trc == 'F' && b_is_n) ? (n + (n + h - 1) / h - 1) / ((n + h - 1) / h) : h;
  ipar(P::IALGOR) = cs.ialgor;
  zykdat_[dat::NEQTIL] = h;
  std::vector<double> area(size_t(cs.tasks) * 4000);
  use_scratch(area, 4000);

  // Logical operands in the ordinary layout (the reference reads these).
  const OpForm fa = op_of_code(cs.ita), fb = op_of_code(cs.itb);
  const int64_t ar = fa.trans ? k : m, ac = fa.trans ? m : k;  // stored A is ar×ac
  const int64_t br = fb.trans ? n : k, bc = fb.trans ? k : n;
  const int64_t lda = ar + 2, ldb = br + 1;
  const auto a = random_array<T>(size_t(lda * ac), 31), b = random_array<T>(size_t(ldb * bc), 32);
  const auto c0 = random_array<T>(size_t((m + 3) * n), 33);
  const auto p = reference<T>(m, n, k, a.data(), lda, fa, b.data(), ldb, fb);

  // What the task is given: block-update A has panels of H rows of the stored
  // matrix with AC + 1 columns each, block-update B panels of JW rows with
  // BC + 2 columns, block-update C panels of H rows with N + 1 columns.
  const bool a_blk = cs.ita >= 8, b_blk = cs.itb >= 8, c_blk = cs.trc == 'f' || cs.trc == 'l';
  const auto at = a_blk ? to_panels(a, ar, ac, lda, h, ac + 1) : a;
  const auto bt = b_blk ? to_panels(b, br, bc, ldb, jw, bc + 2) : b;
  const int64_t ldat = a_blk ? ac + 1 : lda, ldbt = b_blk ? bc + 2 : ldb;
  const int64_t ldc = c_blk ? n + 1 : m + 3;
  auto c = c_blk ? to_panels(c0, m, n, m + 3, h, ldc) : c0;
  const auto c_given = c;

  // The drivers deal the pieces that meet the triangle.
  const Deal d = deal(strip_pieces(cs.trc, cs.itb, m, n, h), cs.tasks);
  for (int64_t node = 0; node < d.tasks; ++node)
    strip_task<T>(node, d.q, d.first, cs.ita, cs.itb, cs.trc, m, n, k, cs.code, at.data(), ldat,
                  bt.data(), ldbt, c.data(), ldc);

  const std::string what = describe(cs);
  std::vector<bool> touched(c.size(), false);
  for (int64_t j = 0; j < n; ++j)
    for (int64_t i = 0; i < m; ++i) {
      const size_t e = size_t(i + j * m), g = size_t(i + j * (m + 3));
      const size_t w = c_blk ? size_t(panel_at(i, j, h, ldc)) : g;
      touched[w] = true;
      if (formed(cs.trc, i, j, h)) {
        expect_close(c[w], updated(c0[g], p.s[e], cs.code), tolerance(p.size[e], magnitude(c0[g])),
                     what.c_str());
      } else {
        ASSERT_EQ(c[w], c0[g]) << what << ": (" << i << ", " << j << ") outside the triangle";
      }
    }
  for (size_t w = 0; w < c.size(); ++w) {
    if (!touched[w]) {
      ASSERT_EQ(c[w], c_given[w]) << what << ": word " << w << " outside C";
    }
  }
}

std::vector<Case> cases(int64_t small_side) {
  std::vector<Case> all;
  int64_t n = 0;
  for (int64_t ita : {0, 1, 2, 8, 9, 10})
    for (int64_t itb : {0, 1, 2, 9, 10})
      for (char trc : {'F', 'L', 'U', 'f', 'l'})
        for (int64_t code : {ucode::SET, ucode::ADD, ucode::SUB, ucode::NEGSET}) {
          const int64_t h = (++n % 3 == 0) ? 3 : small_side;  // register kernels and BLAS
          const int64_t ialgor = (n % 7 == 0) ? 1 : 0;          // Winograd-Strassen
          all.push_back({ita, itb, trc, code, 1 + n % 4, h, ialgor});
        }
  return all;
}

// The full tiles of the register side run through every body of the
// run-time choice of vector code.
constexpr VectorCode kBodies[] = {VectorCode::Portable, VectorCode::Avx2, VectorCode::Avx512};

TEST_F(StripTask, RealTasksFormEveryLayoutAndTriangle) {
  for (VectorCode body : kBodies) {
    SCOPED_TRACE(vector_code_name(body));
    force_vector_code(body);
    for (const Case& cs : cases(4)) check_case<double>(cs);
  }
  reset_vector_code();
}

TEST_F(StripTask, ComplexTasksFormEveryLayoutAndTriangle) {
  for (VectorCode body : kBodies) {
    SCOPED_TRACE(vector_code_name(body));
    force_vector_code(body);
    for (const Case& cs : cases(2)) check_case<cplx>(cs);
  }
  reset_vector_code();
}

TEST_F(StripTask, MergedPiecesAndThreeProducts) {
  // Side 5 (no register kernels), A in the ordinary layout and IALGOR 0: a
  // task's run of pieces is one product; IALGOR 2 keeps each piece apart and
  // the complex pieces go through three real products.
  for (int64_t ialgor : {0, 2})
    for (char trc : {'F', 'L', 'U', 'f', 'l'})
      for (int64_t tasks : {1, 2, 5}) {
        check_case<double>({0, 0, trc, ucode::SUB, tasks, 5, ialgor, 23, 21, 7});
        check_case<cplx>({1, 0, trc, ucode::ADD, tasks, 5, ialgor, 23, 21, 7});
      }
}

TEST_F(StripTask, TransposedBlockUpdateAChunksTheInnerDimension) {
  // Code 9 with K = 3·H: three chunks, the second and third add to the first.
  for (int64_t code : {ucode::SET, ucode::NEGSET, ucode::SUB}) {
    check_case<double>({9, 0, 'f', code, 2, 4, 0, 8, 8, 12});
    check_case<double>({9, 9, 'l', code, 3, 4, 0, 9, 8, 12});
    check_case<cplx>({10, 0, 'F', code, 2, 2, 0, 6, 4, 6});
  }
}

TEST_F(StripTask, RegisterTilesOverALongInnerDimension) {
  // K = 300 runs the register-side pieces in inner blocks (whole chunks for
  // code 9): every block after the first adds to what the first formed.
  for (VectorCode body : kBodies) {
    SCOPED_TRACE(vector_code_name(body));
    force_vector_code(body);
    for (int64_t ita : {0, 8, 9})
      for (int64_t code : {ucode::SET, ucode::SUB, ucode::NEGSET}) {
        check_case<double>({ita, 9, 'f', code, 3, 4, 0, 10, 9, 300});
        check_case<cplx>({ita, 0, 'F', code, 2, 2, 0, 7, 6, 300});
      }
  }
  reset_vector_code();
}

TEST_F(StripTask, RegisterTilesPackedOverManyStripsAndInnerBlocks) {
  // More strips than one group shares the cache with (71 real, 141 complex)
  // and K over two inner blocks: A and B packed or read in place by their
  // codes, runs of pieces cut by the groups, the tasks' shares and the
  // edge of C, each inner block after the first adding to C.
  const int64_t codes[] = {ucode::SET, ucode::ADD, ucode::SUB, ucode::NEGSET};
  int64_t n = 0;
  for (VectorCode body : kBodies) {
    SCOPED_TRACE(vector_code_name(body));
    force_vector_code(body);
    for (int64_t ita : {0, 1, 8, 9})
      for (int64_t itb : {0, 1, 9})
        for (char trc : {'F', 'f', 'l'}) {
          const int64_t code = codes[n++ % 4], tasks = 1 + n % 3;
          check_case<double>({ita, itb, trc, code, tasks, 4, 0, 10, 282, 520});
          check_case<cplx>({ita, itb, trc, code, tasks, 2, 0, 5, 282, 520});
        }
  }
  reset_vector_code();
}

TEST_F(StripTask, EmptyInnerDimensionStillUpdates) {
  // K = 0: op(A)·op(B) is 0, so SET and NEGSET clear C and ADD keeps it.
  for (int64_t code : {ucode::SET, ucode::ADD, ucode::NEGSET})
    check_case<double>({0, 0, 'F', code, 2, 4, 0, 8, 8, 0});
}

TEST_F(StripTask, StripsOfTheWholeProductAreEven) {
  // TRC 'F' with an untransposed B: N = 9 over side 4 is 3 strips of 3
  // columns, so piece 1 (the first row block of strip 1) is rows 1-4 by
  // columns 1-3.
  zykdat_[dat::NEQTIL] = 4;
  const int64_t m = 8, n = 9, k = 2;
  std::vector<double> a(size_t(m * k), 1.0), b(size_t(k * n), 1.0), c(size_t(m * n), 0.0);
  strip_task<double>(0, 1, 2, opcode::N, opcode::N, 'F', m, n, k, ucode::SET, a.data(), m,
                     b.data(), k, c.data(), m);
  for (int64_t j = 0; j < n; ++j)
    for (int64_t i = 0; i < m; ++i)
      EXPECT_EQ(c[size_t(i + j * m)], (i < 4 && j < 3) ? 2.0 : 0.0) << i << ", " << j;
}

void run_strip(int64_t ita, int64_t itb, char trc) {
  dup2(2, 1);
  double a[16] = {}, b[16] = {}, c[16] = {};
  zykdat_[dat::NEQTIL] = 4;
  strip_task<double>(0, 1, 2, ita, itb, trc, 4, 4, 4, ucode::SET, a, 4, b, 4, c, 4);
  std::exit(0);
}

bool failed(int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; }

TEST_F(StripTask, RefusesCodesItDoesNotHandle) {
  EXPECT_EXIT(run_strip(3, 0, 'F'), failed, "Bad value of ITRANSA in XXGEMC");
  EXPECT_EXIT(run_strip(0, 8, 'F'), failed, "Bad value of ITRANSB in XXGEMC");
  EXPECT_EXIT(run_strip(0, 0, 'u'), failed,
              "zyk__xxgems: Illegal value of TRC=u\nzyk__xxgems: ITRC=117");
}

}  // namespace
