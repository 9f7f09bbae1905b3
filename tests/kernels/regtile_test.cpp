// The register-blocked kernels against a plain loop: every update code, the
// element strides the column-strip task hands them, and the contiguous forms.
#include <gtest/gtest.h>

#include <string>

#include "kernels/cpu_features.hpp"
#include "kernels/regtile.hpp"
#include "tests/kernels/gemm_ref.hpp"

using namespace zyk;
using namespace zyk::test;

namespace {

// Element strides of one call: A (row, inner), B (inner, column), C (row,
// column); the layouts of the strip task with H = W, LDA = LDB = LDC = 7.
struct Strides {
  const char* what;
  int64_t iar, iac, ibr, ibc, icr, icc;
};
template <int W>
constexpr Strides kStrides[] = {
    {"A code 0, B code 0, C ordinary", 1, 7, 1, 7, 1, 7},
    {"A code 1, B code 1, C ordinary", 7, 1, 7, 1, 1, 7},
    {"A code 8, B code 9, C block-update", 1, W, W, 1, 1, W},
    {"A code 9, B code 0, C block-update", W, 1, 1, 7, 1, W},
    {"contiguous", 1, W, W, 1, 1, W},
};

constexpr int64_t kCodes[] = {ucode::SET, ucode::ADD, ucode::SUB, ucode::NEGSET, 5};

// One kernel call on operands spread by the strides, against the loop.
template <class T, int W, class Kernel>
void check_kernel(Kernel kernel, int64_t kk, int64_t code, const Strides& st) {
  const int64_t span = 8 * (kk + W) * 8;
  const auto a = random_array<T>(size_t(span), 11), b = random_array<T>(size_t(span), 12);
  const auto c0 = random_array<T>(size_t(span), 13);
  auto c = c0;
  kernel(&kk, &code, a.data(), &st.iar, &st.iac, b.data(), &st.ibr, &st.ibc, c.data(), &st.icr,
         &st.icc);
  std::vector<bool> in_block(c.size(), false);
  for (int64_t j = 0; j < W; ++j)
    for (int64_t i = 0; i < W; ++i) {
      T s = T(0);
      double size = 0.0;
      for (int64_t l = 0; l < kk; ++l) {
        const T x = a[size_t(i * st.iar + l * st.iac)], y = b[size_t(l * st.ibr + j * st.ibc)];
        s += x * y;
        size += magnitude(x) * magnitude(y);
      }
      const size_t at = size_t(i * st.icr + j * st.icc);
      in_block[at] = true;
      expect_close(c[at], updated(c0[at], s, code), tolerance(size, magnitude(c0[at])), st.what);
    }
  for (size_t e = 0; e < c.size(); ++e) {
    if (!in_block[e]) {
      ASSERT_EQ(c[e], c0[e]) << st.what << ": element " << e << " outside the block";
    }
  }
}

// Every body of the run-time choice: portable, AVX2, AVX-512 (a body the
// processor lacks runs the widest it has).
class RegisterBodies : public testing::TestWithParam<VectorCode> {
 protected:
  void SetUp() override { force_vector_code(GetParam()); }
  void TearDown() override { reset_vector_code(); }
};
INSTANTIATE_TEST_SUITE_P(VectorCodes, RegisterBodies,
                         testing::Values(VectorCode::Portable, VectorCode::Avx2,
                                         VectorCode::Avx512),
                         [](const auto& info) { return vector_code_name(info.param); });

// Inner lengths around the unrolled steps of the bodies (2 and 4 indices).
TEST_P(RegisterBodies, RealEqualsLoopForEveryCodeAndStride) {
  for (const auto& st : kStrides<4>)
    for (int64_t code : kCodes)
      for (int64_t kk : {1, 3, 6, 17, 64, 131}) check_kernel<double, 4>(zyk__dgemm4_, kk, code, st);
}

TEST_P(RegisterBodies, ComplexEqualsLoopForEveryCodeAndStride) {
  for (const auto& st : kStrides<2>)
    for (int64_t code : kCodes)
      for (int64_t kk : {1, 2, 5, 9, 64, 67}) check_kernel<cplx, 2>(zyk__zgemm2_, kk, code, st);
}

// NB blocks side by side from packed panels: B panels and C blocks spaced
// with gaps, so that a block formed from the wrong panel, written to the
// wrong place or left out shows; NB covers the bodies' runs of 3 and 4
// blocks, their pairs and a lone block.
template <class T, int W>
void check_panels(int64_t nb, int64_t kk, int64_t code) {
  const int64_t bstep = W * kk + 3, ldc = W + 1, cstep = W * ldc + 2;
  const auto a = random_array<T>(size_t(W * kk), 41);
  const auto b = random_array<T>(size_t(nb * bstep), 42);
  const auto c0 = random_array<T>(size_t(nb * cstep), 43);
  auto c = c0;
  small_gemm_panels<T, W>(kk, code, nb, a.data(), b.data(), bstep, c.data(), ldc, cstep);
  std::vector<bool> in_block(c.size(), false);
  const std::string what =
      "NB " + std::to_string(nb) + " KK " + std::to_string(kk) + " code " + std::to_string(code);
  for (int64_t s = 0; s < nb; ++s)
    for (int64_t j = 0; j < W; ++j)
      for (int64_t i = 0; i < W; ++i) {
        T sum = T(0);
        double size = 0.0;
        for (int64_t l = 0; l < kk; ++l) {
          const T x = a[size_t(l * W + i)], y = b[size_t(s * bstep + l * W + j)];
          sum += x * y;
          size += magnitude(x) * magnitude(y);
        }
        const size_t at = size_t(s * cstep + i + j * ldc);
        in_block[at] = true;
        expect_close(c[at], updated(c0[at], sum, code), tolerance(size, magnitude(c0[at])),
                     what.c_str());
      }
  for (size_t e = 0; e < c.size(); ++e) {
    if (!in_block[e]) {
      ASSERT_EQ(c[e], c0[e]) << what << ": element " << e << " outside the blocks";
    }
  }
}

TEST_P(RegisterBodies, PanelRunsEqualLoopForEveryCodeAndCount) {
  for (int64_t nb : {1, 2, 3, 4, 5, 7, 8, 9})
    for (int64_t code : kCodes)
      for (int64_t kk : {1, 6, 65}) {
        check_panels<double, 4>(nb, kk, code);
        check_panels<cplx, 2>(nb, kk, code);
      }
}

// The contiguous form is the strided one with strides (1, W), (W, 1), (1, W).
template <class T, int W, class Strided, class Packed>
void check_packed(Strided strided, Packed packed) {
  const int64_t one = 1, w = W;
  for (int64_t code : kCodes)
    for (int64_t kk : {1, 4, 13, 64}) {
      const auto a = random_array<T>(size_t(W * kk), 21), b = random_array<T>(size_t(W * kk), 22);
      auto c1 = random_array<T>(size_t(W * W), 23), c2 = c1;
      strided(&kk, &code, a.data(), &one, &w, b.data(), &w, &one, c1.data(), &one, &w);
      packed(&kk, &code, a.data(), b.data(), c2.data());
      EXPECT_EQ(c1, c2) << "code " << code << ", KK " << kk;
    }
}

TEST_P(RegisterBodies, ContiguousFormsEqualStridedForms) {
  check_packed<double, 4>(zyk__dgemm4_, zyk__dgemm4i_);
  check_packed<cplx, 2>(zyk__zgemm2_, zyk__zgemm2i_);
}

TEST(RegisterKernels, OneInnerIndexStoresTheOuterProduct) {
  // KK = 1, CODE 0: C(i, j) = A(i, 1)·B(1, j) exactly, whatever C held.
  const double a[4] = {1, 2, 3, 4}, b[4] = {5, -6, 7, 0.5};
  double c[16];
  std::fill(c, c + 16, 99.0);
  const int64_t kk = 1, code = ucode::SET;
  zyk__dgemm4i_(&kk, &code, a, b, c);
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c[i + 4 * j], a[i] * b[j]);
}

}  // namespace

namespace {

TEST(UpdateCodes, EveryAlphaBetaOfTheCallersHasItsCode) {
  // The callers pass ALPHA = ±1 and BETA = 0 or 1; C := −op(A)·op(B) has a
  // code of its own, and each code gives back its (alpha, beta).
  struct Row {
    double alpha, beta;
    int64_t code;
  };
  const Row rows[] = {{1, 0, ucode::SET}, {1, 1, ucode::ADD}, {-1, 1, ucode::SUB},
                      {-1, 0, ucode::NEGSET}};
  for (const Row& r : rows) {
    EXPECT_EQ(update_code(r.alpha, r.beta), r.code);
    EXPECT_EQ(update_code(cplx(r.alpha), cplx(r.beta)), r.code);
    EXPECT_EQ(code_scale<double>(r.code).alpha, r.alpha);
    EXPECT_EQ(code_scale<double>(r.code).beta, r.beta);
    EXPECT_EQ(code_scale<cplx>(r.code).alpha, cplx(r.alpha));
  }
  EXPECT_EQ(update_code(cplx(1, 1), cplx(1)), ucode::SUB) << "ALPHA (1, 1) is not 1";
  EXPECT_EQ(ucode::continued(ucode::NEGSET), ucode::SUB);
  EXPECT_EQ(ucode::continued(ucode::SET), ucode::ADD);
}

}  // namespace
