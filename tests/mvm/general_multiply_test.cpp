// The general file multiply: the product it picks for each pair of kinds
// and operation codes (the case word, and C bit for bit as the chosen
// product's own internal entry gives it on copies of the same files), the
// block formation through it against dense models and in a factor-and-
// solve round trip, and every refusal with what it leaves behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "dashboard/dashboard.hpp"
#include "dashboard/state.hpp"
#include "exec/calls/stack.hpp"
#include "exec/memory/pool.hpp"
#include "products/vector_product.hpp"
#include "tests/files/matrix_init_fixture.hpp"
#include "tests/mvm/matrix_product_fixture.hpp"
#include "zykdat.hpp"
#include "zykdefc.h"
#include "zyknamc.hpp"

namespace zyk::mvmtest {
namespace {

using Words = std::vector<double>;

// Every word of the NV vectors of LUX, as bits: the comparisons are bit for
// bit (a NaN the product left in a record's words past NUMEQ equals itself).
std::vector<uint64_t> words_of(const int64_t* lux, int64_t nv) {
  std::vector<uint64_t> w(size_t(nv * lux[lux::LENREC]));
  get_words(lux[lux::UNIT], 1, w.data(), int64_t(w.size()));
  return w;
}

// A vector file written to its end (every record whole), then its vectors.
template <class T>
int64_t* vectors(int64_t* lux, int64_t n, int64_t nv, const char* name, bool memory,
                 uint64_t seed) {
  open_vectors(n, kDtype<T>, nv, name, memory ? 1 : 0, lux);
  const Words zeros(size_t(nv * lux[lux::LENREC]), 0.0);
  put_words(lux[lux::UNIT], 1, zeros.data(), int64_t(zeros.size()));
  put_vectors(lux, random_vectors<T>(n, nv, seed));
  return lux;
}

struct Kept {
  int64_t iaccum, neqbio, depth, regions, free;
  static Kept now() {
    return {ipar(P::IACCUM), ipar(P::NEQBIO), zykdat_[dat::NENTRY], nreg(), zyk__maxreg_()};
  }
  bool operator==(const Kept&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Kept& k) {
  return o << "IACCUM " << k.iaccum << " NEQBIO " << k.neqbio << " depth " << k.depth
           << " regions " << k.regions << " free " << k.free;
}

void multiply(int64_t* c, int64_t* d, int64_t iaccum, const char* op, int64_t* a, int64_t* b) {
  ipar(P::NERROR) = 0;
  zykmm_(c, d, &iaccum, op, a, b, 1);
}

// IPRDBG bit of the region trace, which prints every region asked for.
constexpr int64_t kRegionTrace = 0x200;

// The regions a traced call asked for: name and words, in order.
std::vector<std::pair<std::string, int64_t>> requests(const std::string& trace) {
  std::vector<std::pair<std::string, int64_t>> out;
  const std::string len = "(lenreq(words)=", nm = "\n name=";
  for (size_t p = trace.find(len); p != std::string::npos; p = trace.find(len, p + 1)) {
    const int64_t words = std::stoll(trace.substr(p + len.size()));
    const size_t n = trace.find(nm, p);
    if (n == std::string::npos) break;
    const size_t b = n + nm.size();
    out.emplace_back(trace.substr(b, trace.find('\n', b) - b), words);
  }
  return out;
}

// The result file of a case-5 call: its format and memory, IACCUM, D, the
// window (MMROW, MMCOL and the vector counts).
struct Shape {
  int64_t mfmat;
  bool memory;
  int64_t iaccum;
  bool d_is_c;
  int64_t mmrow = 0, rows = 0, mmcol = 0, cols = 0;  // rows, cols 0: the whole order
};
std::ostream& operator<<(std::ostream& o, const Shape& s) {
  return o << (s.mfmat == fmt::SLAB ? "slab" : "block") << (s.memory ? " in memory" : " on disk")
           << " IACCUM " << s.iaccum << (s.d_is_c ? " D = C" : " D apart") << " window "
           << s.mmrow << "+" << s.rows << " x " << s.mmcol << "+" << s.cols;
}

class GeneralMultiply : public solvetest::SolveRun {
 protected:
  void SetUp() override {
    SolveRun::SetUp();
    ipar(P::IERROR) = 1;
    // Values of the saved parameters that no file has.
    ipar(P::NEQBIO) = 5;
    ipar(P::IACCUM) = 7;
  }
  void TearDown() override {
    ipar(P::IACCUM) = 0;
    ipar(P::NEQBIO) = 0;
    SolveRun::TearDown();
  }
  template <class K>
  void matrix_case(bool memory, int64_t iaccum);
  template <class T>
  void vector_case(const char* op, int64_t iaccum);
  template <class K>
  void formed(const Shape& sh);
  template <class K>
  void normal_equations(const char* op);
};

// Case 1: C gets NUMVEC of C vectors of A·B (B holds more), bit for bit the
// member's twin on a second C.
template <class K>
void GeneralMultiply::matrix_case(bool memory, int64_t iaccum) {
  using T = typename K::T;
  const int64_t n = 29, nvb = 5, nvc = 3;
  int64_t a[lua::WORDS] = {};
  make_matrix<K>(n, fmt::BLOCK, 8, 4, 1, memory ? 1 : 0, a);
  std::vector<int64_t> first(size_t(n), 1);
  write_block_matrix<K>(a, make_dense<K>(first, 5));
  int64_t b[lux::WORDS] = {}, c[lux::WORDS] = {}, c2[lux::WORDS] = {}, d[lux::WORDS] = {};
  vectors<T>(b, n, nvb, "MMB", memory, 1);
  vectors<T>(c, n, nvc, "MMC", false, 2);
  vectors<T>(c2, n, nvc, "MMC2", false, 2);
  vectors<T>(d, n, nvc, "MMD", false, 3);  // Z lies where Y does
  const Kept before = Kept::now();
  multiply(c, d, iaccum, "N", a, b);
  EXPECT_EQ(ipar(P::NERROR), 0);
  EXPECT_EQ(zykdat_[dat::MM_CASE], 1);
  EXPECT_EQ(Kept::now(), before);
  ipar(P::IACCUM) = iaccum;
  const int64_t nv = nvc;
  K::twin(a, b, c2, &nv, d);
  ipar(P::IACCUM) = before.iaccum;
  EXPECT_EQ(words_of(c, nvc), words_of(c2, nvc));
  for (int64_t* f : {b, c, c2, d}) zykcv_(f);
  zykcm_(a);
}

TEST_F(GeneralMultiply, MatrixTimesVectorsIsTheMemberOfCsTypeAndAsSymmetry) {
  for (const bool memory : {false, true})
    for (const int64_t iaccum : {0, 1, -1}) {
      SCOPED_TRACE(testing::Message() << "memory " << memory << " IACCUM " << iaccum);
      matrix_case<MRS>(memory, iaccum);
      matrix_case<MRN>(memory, iaccum);
      matrix_case<MCH>(memory, iaccum);
      matrix_case<MCS>(memory, iaccum);
      matrix_case<MCN>(memory, iaccum);
    }
}

// Cases 3 and 4: the product of vector files, bit for bit as its own entry.
template <class T>
void GeneralMultiply::vector_case(const char* op, int64_t iaccum) {
  const bool n_op = op[0] == 'N';
  const int64_t m = 13, k = 9, nc = 4;
  int64_t a[lux::WORDS] = {}, b[lux::WORDS] = {}, c[lux::WORDS] = {}, c2[lux::WORDS] = {},
          d[lux::WORDS] = {};
  // "N": A is m × k, C = A·B; otherwise A is k × m, C = op(A)·B.
  vectors<T>(a, n_op ? m : k, n_op ? k : m, "MMVA", false, 4);
  vectors<T>(b, k, nc, "MMVB", true, 5);
  vectors<T>(c, m, nc, "MMVC", false, 6);
  vectors<T>(c2, m, nc, "MMVC2", false, 6);
  vectors<T>(d, m, nc, "MMVD", false, 7);
  const Kept before = Kept::now();
  multiply(c, d, iaccum, op, a, b);
  EXPECT_EQ(ipar(P::NERROR), 0);
  EXPECT_EQ(zykdat_[dat::MM_CASE], n_op ? 3 : 4);
  EXPECT_EQ(Kept::now(), before);
  ipar(P::IACCUM) = iaccum;
  ipar(P::NERROR) = 0;
  (sizeof(T) == 8 ? zyk__rncvvv_ : zyk__cncvvv_)(op, a, b, c2, d, 1);
  ipar(P::IACCUM) = before.iaccum;
  EXPECT_EQ(words_of(c, nc), words_of(c2, nc));
  for (int64_t* f : {a, b, c, c2, d}) zykcv_(f);
}

TEST_F(GeneralMultiply, VectorsTimesVectorsKeepTheOperationCode) {
  for (const char* op : {"N", "T", "C"})
    for (const int64_t iaccum : {0, 1, -1}) {
      SCOPED_TRACE(testing::Message() << op << " IACCUM " << iaccum);
      vector_case<double>(op, iaccum);
      vector_case<cplx>(op, iaccum);
    }
}

// Case 5: C's stored blocks and diagonal, read back whole by the
// extraction, against D ± op(A)·B formed from the dense copies. A window
// (MMROW, MMCOL and the vector counts) that misses part of C leaves D's
// entries outside it (IACCUM ≠ 0); with IACCUM 0 the blocks it meets hold 0
// outside it, the blocks it misses C's earlier values, and the diagonal 0.
template <class K>
void GeneralMultiply::formed(const Shape& sh) {
  using T = typename K::T;
  const int64_t n = 21, k = 11, nb = 8;
  const bool sym = !K::nonsym;
  const int64_t rows = sh.rows ? sh.rows : n, cols = sh.cols ? sh.cols : n;
  // op "T", or "C" for the Hermitian type and a nonsymmetric complex one.
  const char* op = K::herm || (K::nonsym && sizeof(T) == 16) ? "C" : "T";
  const bool conj = op[0] == 'C';
  int64_t a[lux::WORDS] = {}, b[lux::WORDS] = {}, c[lua::WORDS] = {}, d[lua::WORDS] = {};
  vectors<T>(a, k, rows, "MMFA", false, 8);
  // A symmetric type's C over the whole matrix is op(A)·A.
  const bool square = sym && rows == cols && sh.mmrow == sh.mmcol;
  int64_t* bf = square ? a : vectors<T>(b, k, cols, "MMFB", sh.memory, 9);
  make_matrix<K>(n, sh.mfmat, nb, 4, 1, sh.memory ? 1 : 0, c);
  ASSERT_EQ(c[lua::MFMAT], sh.mfmat);
  std::vector<int64_t> first(size_t(n), 1);
  const Dense<T> dd = make_dense<K>(first, 10), earlier = make_dense<K>(first, 12);
  int64_t* dl = c;
  if (sh.iaccum != 0 && !sh.d_is_c) {
    make_matrix<K>(n, sh.mfmat, nb, 4, 1, sh.memory ? 1 : 0, d);
    write_block_matrix<K>(d, dd);
    dl = d;
  }
  // A C that D stands apart from starts as made, no record written.
  if (sh.iaccum == 0 || sh.d_is_c) write_block_matrix<K>(c, sh.iaccum != 0 ? dd : earlier);
  const auto av = get_vectors<T>(a, rows), bv = get_vectors<T>(bf, cols);
  const int64_t ir1 = std::max<int64_t>(sh.mmrow, 0), ic1 = std::max<int64_t>(sh.mmcol, 0);
  const int64_t ir2 = std::min(n, ir1 + rows) - 1, ic2 = std::min(n, ic1 + cols) - 1;
  const auto met = [&](int64_t r, int64_t q) {  // 0-based; the window meets the block
    return r / nb >= ir1 / nb && r / nb <= ir2 / nb && q / nb >= ic1 / nb && q / nb <= ic2 / nb;
  };
  Dense<T> want(n);
  for (int64_t j = 0; j < n; ++j)
    for (int64_t i = 0; i < n; ++i) {
      const bool in = i >= ir1 && i <= ir2 && j >= ic1 && j <= ic2;
      T s = T(0);
      for (int64_t e = 0; in && e < k; ++e) {
        const T ae = av[size_t(i - ir1)][size_t(e)];
        s += (conj ? conj_of(ae) : ae) * bv[size_t(j - ic1)][size_t(e)];
      }
      if (sh.iaccum != 0)
        want(i, j) = dd(i, j) + double(sh.iaccum > 0 ? 1 : -1) * s;
      else
        want(i, j) = in ? s : i != j && !met(i, j) ? earlier(i, j) : T(0);
    }
  // The stored triangle decides a symmetric type's entries.
  if (sym)
    for (int64_t j = 0; j < n; ++j)
      for (int64_t i = 0; i < j; ++i) want(i, j) = K::herm ? conj_of(want(j, i)) : want(j, i);
  if (K::herm)
    for (int64_t j = 0; j < n; ++j) want(j, j) = T(std::real(want(j, j)));
  const Kept before = Kept::now();
  ipar(P::MMROW) = sh.mmrow;
  ipar(P::MMCOL) = sh.mmcol;
  const int64_t iprdbg = ipar(P::IPRDBG);
  ipar(P::IPRDBG) = iprdbg | kRegionTrace;
  testing::internal::CaptureStdout();
  multiply(c, dl, sh.iaccum, op, a, bf);
  const std::string trace = testing::internal::GetCapturedStdout();
  ipar(P::IPRDBG) = iprdbg;
  ipar(P::MMROW) = ipar(P::MMCOL) = 0;
  // "Segment_Table" is always taken: on disk the block lists read (D's, and
  // C's to compare when D stands apart) and the work table; in memory the
  // lists are used in place and only the work table is taken. "{D}" only on
  // disk, where the diagonal is read and written back.
  {
    const int64_t lists = 3 * c[lua::NUMSEG] + 2 * n;
    int64_t table = 0, dia = 0, taken = 0;
    for (const auto& [name, words] : requests(trace)) {
      if (name == "Segment_Table") table = words, ++taken;
      if (name == "{D}") dia = words, ++taken;
    }
    EXPECT_EQ(taken, sh.memory ? 1 : 2) << trace;
    if (sh.memory) {
      EXPECT_GE(table, nb);
      EXPECT_LT(table, lists);
      EXPECT_EQ(dia, 0);
    } else {
      EXPECT_GE(table, lists * (dl != c ? 2 : 1) + nb);
      EXPECT_GE(dia, c[lua::LENDIA]);
    }
  }
  ASSERT_EQ(ipar(P::NERROR), 0);
  EXPECT_EQ(zykdat_[dat::MM_CASE], 5);
  EXPECT_EQ(Kept::now(), before);
  std::vector<T> got(size_t(n * n));
  const int64_t lda = n;
  ipar(P::NERROR) = 0;
  using Ex = void (*)(const int64_t*, double*, const int64_t*, const int64_t*);
  const Ex ex = sizeof(T) == 8 ? (K::nonsym ? rndex_ : rsdex_)
                               : (K::herm ? chdex_ : K::nonsym ? cndex_ : csdex_);
  ex(c, reinterpret_cast<double*>(got.data()), &lda, &n);
  ASSERT_EQ(ipar(P::NERROR), 0);
  double scale = 0;
  for (const T& v : want.v) scale = std::max(scale, std::abs(v));
  int64_t wrong = 0;
  for (int64_t j = 0; j < n; ++j)
    for (int64_t i = 0; i < n; ++i)
      if (!(oracle::difference_error(got[size_t(i + j * n)], want(i, j), k + 1, scale) <= oracle::kBound) &&
          ++wrong <= 5)
        ADD_FAILURE() << "C(" << i + 1 << ", " << j + 1 << ") = " << got[size_t(i + j * n)]
                      << " want " << want(i, j);
  EXPECT_EQ(wrong, 0);
  // Factored and solved, a slab C is the model too.
  if (sh.mfmat == fmt::SLAB && sh.iaccum != 0) expect_slab_factor_solves<K>(c, want, 13);
  zykcv_(a);
  if (!square) zykcv_(b);
  zykcm_(c);
  if (dl != c) zykcm_(d);
}

TEST_F(GeneralMultiply, FormsEveryMemberOfABlockFile) {
  for (const bool memory : {false, true})
    for (const auto& [iaccum, d_is_c] : {std::pair{0, true}, {1, true}, {-1, false}, {1, false}}) {
      const Shape sh{fmt::BLOCK, memory, iaccum, d_is_c};
      SCOPED_TRACE(testing::Message() << sh);
      formed<MRS>(sh);
      formed<MRN>(sh);
      formed<MCH>(sh);
      formed<MCS>(sh);
      formed<MCN>(sh);
    }
}

// Slab files (rn, cn) and windows that start and end inside blocks, also in
// block files: whole and partial windows, IACCUM 0 and ±1, D apart and D = C.
TEST_F(GeneralMultiply, FormsSlabFilesAndPartialWindows) {
  struct Window {
    int64_t mmrow, rows, mmcol, cols;
  };
  // Rows 4-12 by columns 6-16 (the window's columns run past its rows in
  // one block); rows 10-21 by columns 3-9 (MMROW inside a block, columns left).
  const Window windows[] = {{0, 0, 0, 0}, {3, 9, 5, 11}, {9, 12, 2, 7}};
  for (const int64_t mfmat : {fmt::SLAB, fmt::BLOCK})
    for (const bool memory : {false, true})
      for (const Window& w : windows)
        for (const auto& [iaccum, d_is_c] :
             {std::pair{0, true}, {1, true}, {1, false}, {-1, false}}) {
          const Shape sh{mfmat, memory, iaccum, d_is_c, w.mmrow, w.rows, w.mmcol, w.cols};
          SCOPED_TRACE(testing::Message() << sh);
          formed<MRN>(sh);
          formed<MCN>(sh);
          if (mfmat == fmt::BLOCK) {
            formed<MRS>(sh);
            formed<MCH>(sh);
          }
        }
}

// C = I + AᵀA (rs, OP "T") and C = I + AᴴA (ch, OP "C", truly complex A)
// from a 3000 × 400 A, written as a new user would: D a block file whose
// blocks are zero and whose diagonal holds ones, formed, factored and
// solved against the dense I + op(A)·A.
template <class K>
void GeneralMultiply::normal_equations(const char* op) {
  using T = typename K::T;
  const int64_t m = 3000, n = 400, nt = kDtype<T>;
  int64_t a[lux::WORDS] = {}, c[lua::WORDS] = {}, d[lua::WORDS] = {};
  vectors<T>(a, m, n, "NRMA", false, 31);
  make_matrix<K>(n, fmt::BLOCK, 64, 8, 1, 0, c);
  make_matrix<K>(n, fmt::BLOCK, 64, 8, 1, 0, d);
  Dense<T> id(n);
  for (int64_t j = 0; j < n; ++j) id(j, j) = T(1.0);
  write_block_matrix<K>(d, id);
  multiply(c, d, 1, op, a, a);
  ASSERT_EQ(ipar(P::NERROR), 0);
  const auto av = get_vectors<T>(a, n);
  Dense<T> cc(n);
  for (int64_t j = 0; j < n; ++j)
    for (int64_t i = j; i < n; ++i) {
      T s = T(i == j ? 1.0 : 0.0);
      for (int64_t e = 0; e < m; ++e) s += conj_of(av[size_t(i)][size_t(e)]) * av[size_t(j)][size_t(e)];
      cc(i, j) = s;
      cc(j, i) = conj_of(s);
    }
  int64_t none[lux::WORDS] = {}, none2[lux::WORDS] = {};
  const int64_t zero = 0, one = 1;
  using Df = void (*)(int64_t*, int64_t*, const int64_t*, int64_t*, const int64_t*);
  const Df factor = K::herm ? chdf_ : rsdf_;
  ipar(P::NERROR) = 0;
  factor(c, c, none, none2, &zero);
  ASSERT_EQ(ipar(P::NERROR), 0);
  int64_t bv[lux::WORDS] = {}, xv[lux::WORDS] = {};
  open_vectors(n, nt, 1, "NRMB", 0, bv);
  open_vectors(n, nt, 1, "NRMX", 0, xv);
  const auto b = random_vectors<T>(n, 1, 32);
  put_vectors(bv, b);
  K::solve(c, bv, xv, &one, &zero);
  ASSERT_EQ(ipar(P::NERROR), 0);
  EXPECT_LE(oracle::backward_error(cc, vector_of<T>(xv, 1), b[0]), oracle::kBound);
  for (int64_t* f : {a, bv, xv}) zykcv_(f);
  zykcm_(c);
  zykcm_(d);
}

TEST_F(GeneralMultiply, TheNormalEquationsFormFactorAndSolve) { normal_equations<MRS>("T"); }

TEST_F(GeneralMultiply, TheHermitianNormalEquationsFormFactorAndSolve) { normal_equations<MCH>("C"); }

// Every combination without a product, and the checks before one: error 18
// (the case word 0), nothing changed, nothing kept.
TEST_F(GeneralMultiply, RefusesWhatHasNoProduct) {
  const int64_t n = 7;
  int64_t a[lua::WORDS] = {}, p[lua::WORDS] = {}, x[lux::WORDS] = {}, y[lux::WORDS] = {},
          nothing[lux::WORDS] = {};
  make_matrix<RS>(n, fmt::BLOCK, 4, 2, 1, 0, a);
  vectors<double>(x, n, 2, "MMEX", false, 1);
  vectors<double>(y, n, 2, "MMEY", false, 2);
  struct Row {
    const char* what;
    int64_t *c, *d, *a, *b;
    int64_t iaccum;
    const char* op;
    int64_t nerror, case_word;
  };
  const std::vector<Row> rows = {
      {"lower-case n", y, y, a, x, 0, "n", err::MMDIF, 0},
      {"lower-case t", a, a, x, x, 0, "t", err::MMDIF, 0},
      {"lower-case c", y, y, x, x, 0, "c", err::MMDIF, 0},
      {"another letter", y, y, x, x, 0, "X", err::MMDIF, 0},
      {"vector result, matrix A, T", y, y, a, x, 0, "T", err::MMDIF, 0},
      {"matrix result, OP N", a, a, x, x, 0, "N", err::MMDIF, 0},
      {"matrix result, matrix A", a, a, a, x, 0, "T", err::MMDIF, 0},
      {"a kind-0 C", nothing, nothing, x, x, 0, "N", err::MMDIF, 0},
      {"a kind-0 A", y, y, nothing, x, 0, "N", err::MMDIF, 0},
      {"B not a vector file", y, y, a, a, 0, "N", err::MMDIF, 0},
      {"D not of C's kind", y, a, x, x, 1, "N", err::MMDIF, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const Kept before = Kept::now();
    const auto yw = words_of(y, 2);
    multiply(r.c, r.d, r.iaccum, r.op, r.a, r.b);
    EXPECT_EQ(ipar(P::NERROR), r.nerror);
    EXPECT_EQ(zykdat_[dat::MM_CASE], r.case_word);
    EXPECT_EQ(Kept::now(), before);
    EXPECT_EQ(words_of(y, 2), yw);
  }
  // The echo of the last call: the character code of OP, IACCUM.
  multiply(a, a, -1, "T", y, x);
  EXPECT_EQ(zykdat_[dat::ARG_ECHO + 2], -1);
  EXPECT_EQ(zykdat_[dat::ARG_ECHO + 3], 84);

  // A profile C: the two lines on LUDBUG, error 18 with the case word 5.
  ipar(P::MFMAT) = fmt::PROFILE;
  std::vector<int64_t> loweq{-1};
  ipar(P::NERROR) = 0;
  rsdi_(loweq.data(), &n, "MMEP", p, 4);
  ASSERT_EQ(ipar(P::NERROR), 0);
  ASSERT_EQ(p[lua::MFMAT], fmt::PROFILE);
  {
    filetest::PrintUnit dbg(P::LUDBUG, 18);
    const Kept before = Kept::now();
    multiply(p, p, 0, "T", x, x);
    EXPECT_EQ(ipar(P::NERROR), err::MMDIF);
    EXPECT_EQ(zykdat_[dat::MM_CASE], 5);
    EXPECT_EQ(Kept::now(), before);
    EXPECT_EQ(dbg.text(), "ZYKMM: FATAL ERROR:\nProfile matrix format not supported for output array\n");
  }
  ipar(P::MFMAT) = 0;
  // After a restricted start nothing is classified.
  const int64_t started = startup_state();
  set_startup_state(6);
  multiply(y, y, 0, "N", x, x);
  EXPECT_EQ(ipar(P::NERROR), err::ZYKINI);
  set_startup_state(started);
  for (int64_t* f : {x, y}) zykcv_(f);
  zykcm_(a);
  zykcm_(p);
}

// With IWATCH 1 the call is the dashboard's routine record: started under
// id 65 and ended on every return, a refused one's included.
TEST_F(GeneralMultiply, TheDashboardRecordStartsAndEnds) {
  char dir[] = "/tmp/zyk_dash_mm_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  setenv("ZYKHTML", dir, 1);
  reset_dashboard_state();
  const int64_t iwatch = ipar(P::IWATCH), maxgpu = ipar(P::MAXGPU);
  ipar(P::MAXGPU) = 0;
  ipar(P::IWATCH) = 1;
  zyk__htmlini_();
  const int64_t n = 7;
  int64_t x[lux::WORDS] = {}, y[lux::WORDS] = {};
  vectors<double>(x, n, 2, "MMWX", false, 1);
  vectors<double>(y, n, 2, "MMWY", false, 2);
  for (const char* op : {"N", "n"}) {
    SCOPED_TRACE(op);
    zykrpt_.currentRoutine = -1;
    zykrpt_.routineState = 0;
    zykrpt_.perf.routineStart = zykrpt_.perf.routineEnd = 0.0;
    multiply(y, y, 0, op, x, x);
    EXPECT_EQ(ipar(P::NERROR), op[0] == 'N' ? 0 : err::MMDIF);
    EXPECT_EQ(zykrpt_.currentRoutine, rid::ZYKMM - 1);
    EXPECT_EQ(zykrpt_.routineState, 1) << "ended";
    EXPECT_GT(zykrpt_.perf.routineStart, 0.0);
    EXPECT_GE(zykrpt_.perf.routineEnd, zykrpt_.perf.routineStart);
  }
  // Without IWATCH no record is kept.
  ipar(P::IWATCH) = 0;
  zykrpt_.currentRoutine = -1;
  multiply(y, y, 0, "N", x, x);
  EXPECT_EQ(zykrpt_.currentRoutine, -1);
  for (int64_t* f : {x, y}) zykcv_(f);
  ipar(P::IWATCH) = 1;
  zyk__htmlend_();
  ipar(P::IWATCH) = iwatch;
  ipar(P::MAXGPU) = maxgpu;
  unsetenv("ZYKHTML");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zyk::mvmtest
