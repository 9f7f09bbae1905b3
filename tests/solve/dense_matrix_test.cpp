// Matrix files laid over the caller's dense array: the array after the call
// against a naive model of the layout (padding rows untouched), the list and
// the segment table, the errors, the print bits, and each type factored in
// place and solved against the dense matrix it was given.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "files/file_calls.hpp"
#include "files/matrix_init_state.hpp"
#include "tests/files/file_objects_fixture.hpp"
#include "tests/solve/solve_fixture.hpp"
#include "zykdat.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"
#include "zyklua.hpp"
#include "zyklux.hpp"

namespace zyk::densetest {
namespace {

using cplx = std::complex<double>;
using DenseFn = void (*)(double*, const int64_t*, const int64_t*, int64_t*);
using FactorFn = void (*)(int64_t*, int64_t*, const int64_t*, int64_t*, const int64_t*);
using SolveFn = void (*)(const int64_t*, const int64_t*, int64_t*, const int64_t*, const int64_t*);
using ExtractFn = void (*)(const int64_t*, double*, const int64_t*, const int64_t*);

// One row for each matrix type, so the tests run the same steps through function pointers. idtype
// also serves as the number of doubles in an entry (1 real, 2 complex) wherever a size or offset
// is computed.
struct Member {
  const char* name;
  DenseFn entry;
  FactorFn factor;
  SolveFn solve;
  ExtractFn extract;
  int64_t idtype, isym;
  bool nonsym() const { return isym == sym::NONSYMMETRIC; }
  bool complex() const { return idtype == dtype::COMPLEX; }
};
// The order counts: SmallNonsymmetricCasesLiterally takes rn as kMembers[1].
const Member kMembers[] = {
    {"rs", rsdann_, rsdf_, rsds_, rsdex_, 1, sym::SYMMETRIC},
    {"rn", rndann_, rndf_, rnds_, rndex_, 1, sym::NONSYMMETRIC},
    {"ch", chdann_, chdf_, chds_, chdex_, 2, sym::HERMITIAN},
    {"cs", csdann_, csdf_, csds_, csdex_, 2, sym::SYMMETRIC},
    {"cn", cndann_, cndf_, cnds_, cndex_, 2, sym::NONSYMMETRIC},
};

// A caller's array A(LDA, N) of entries as the type holds them.
struct Array {
  // A reference, so an Array must not outlive its Member; the ones used here are elements of the
  // static kMembers.
  const Member& m;
  int64_t lda, n;
  std::vector<double> w;
  // The vector starts as zeros. FactoredInPlaceAndSolved relies on this when it expects its unset
  // padding rows to be zero at the end.
  Array(const Member& mm, int64_t l, int64_t nn) : m(mm), lda(l), n(nn), w(size_t(mm.idtype * l * nn)) {}
  cplx get(int64_t r, int64_t c) const {
    // Rows and columns count from 1, storage is by columns. With lda 4, entry (3, 2) is at 1 * 4 +
    // 2 = 6, which for a complex type means words 12 and 13.
    const size_t at = size_t((c - 1) * lda + (r - 1));
    return m.complex() ? cplx(w[2 * at], w[2 * at + 1]) : cplx(w[at], 0);
  }
  // For a real type the imaginary part of v is dropped, so callers may pass one complex value for
  // all types.
  void set(int64_t r, int64_t c, cplx v) {
    const size_t at = size_t((c - 1) * lda + (r - 1));
    if (m.complex()) {
      w[2 * at] = v.real();
      w[2 * at + 1] = v.imag();
    } else {
      w[at] = v.real();
    }
  }
};

// Distinct values everywhere, padding rows included.
Array distinct(const Member& m, int64_t lda, int64_t n) {
  // The real part 100 r + c tells entries apart as long as c stays below 100; the largest order
  // used is 33. Entry (3, 1) is 301, the number the print test looks for.
  Array a(m, lda, n);
  for (int64_t c = 1; c <= n; ++c)
    for (int64_t r = 1; r <= lda; ++r) a.set(r, c, cplx(double(100 * r + c), double(-1000 * r - c)));
  return a;
}

// The layout the call leaves, built naively from the array it was given.
Array model(const Array& in) {
  // Starting from a copy makes whatever is not set below, padding rows included, expected
  // unchanged. The values are read from in and written to out, so the order of the moves cannot
  // matter here, unlike in a rearrangement done in place.
  Array out = in;
  const int64_t n = in.n;
  if (in.m.nonsym()) {
    // The diagonal takes column 1, and row j of the strict lower triangle becomes a run down
    // column n - j + 2 that ends at row n. For n = 3, entry (2, 1) goes to (3, 3), and (3, 1) and
    // (3, 2) go to (2, 2) and (3, 2). The strict upper triangle stays where it is.
    for (int64_t i = 1; i <= n; ++i) out.set(i, 1, in.get(i, i));
    for (int64_t j = 2; j <= n; ++j)
      for (int64_t k = 1; k < j; ++k) out.set(n - j + 1 + k, n - j + 2, in.get(j, k));
  } else if (in.m.isym == sym::HERMITIAN) {
    for (int64_t c = 2; c <= n; ++c)
      for (int64_t r = 1; r < c; ++r) out.set(r, c, std::conj(in.get(r, c)));
    // The real diagonal is packed as n consecutive doubles, not n complex entries. For n = 3 from
    // distinct(), words 0 to 2 become 101, 202 and 303, and word 3, the imaginary part of entry
    // (2, 1), keeps -2001. These words lie within column 1, so they don't meet the conjugated
    // columns.
    for (int64_t i = 1; i <= n; ++i) out.w[size_t(i - 1)] = in.get(i, i).real();
  } else {
    for (int64_t i = 1; i <= n; ++i) out.set(i, 1, in.get(i, i));
  }
  return out;
}

class DenseMatrix : public solvetest::SolveRun {
 protected:
  // The base fixture is set up first, so the two zeros below hold whatever it leaves in these
  // parameters.
  void SetUp() override {
    SolveRun::SetUp();
    ipar(P::IPRA) = 0;
    ipar(P::MDATAU) = 0;
  }
};

// IPRA 512 prints the caller's array before it is rearranged, 64 the
// diagonal under its caption, 256 the stored part of [L] (and of [U] for
// rn and cn) under theirs; without the bits nothing of it is printed.
TEST_F(DenseMatrix, PrintBitsShowTheArrayTheDiagonalAndTheProfile) {
  for (const Member& m : kMembers) {
    for (int64_t ipra : {int64_t(0), int64_t(512 | 64 | 256)}) {
      SCOPED_TRACE(std::string(m.name) + " IPRA " + std::to_string(ipra));
      const int64_t n = 3, lda = 4;
      Array a = distinct(m, lda, n);
      int64_t lua[lua::WORDS] = {};
      ipar(P::IPRA) = ipra;
      ipar(P::NERROR) = 0;
      testing::internal::CaptureStdout();
      m.entry(a.w.data(), &lda, &n, lua);
      const std::string out = testing::internal::GetCapturedStdout();
      // Printing is switched off before the checks, so the zykcm_ call below runs without the
      // bits.
      ipar(P::IPRA) = 0;
      ASSERT_EQ(ipar(P::NERROR), 0);
      const size_t array = out.find("WINDOW  (      1:      3,      1:      3)");
      const size_t diagonal = out.find("MATRIX DIAGONAL.");
      const size_t lower = out.find("LOWER TRIANGULAR MATRIX");
      const size_t upper = out.find("UPPER TRIANGULAR MATRIX");
      if (ipra == 0) {
        EXPECT_EQ(out.find("WINDOW"), std::string::npos) << out;
        EXPECT_EQ(diagonal, std::string::npos) << out;
      } else {
        // In this order, the array as the caller gave it (its row 3).
        ASSERT_NE(array, std::string::npos) << out;
        // 301 is entry (3, 1) as given. In the types whose first column becomes the diagonal, the
        // same place holds 303 after the call, so a print made too late would fail here.
        EXPECT_NE(out.find("       3  0.3010E+03", array), std::string::npos) << out;
        EXPECT_LT(array, diagonal) << out;
        EXPECT_LT(diagonal, lower) << out;
        EXPECT_EQ(upper != std::string::npos, m.nonsym()) << out;
        if (m.nonsym()) {
          EXPECT_LT(lower, upper) << out;
        }
      }
      zykcm_(lua);
    }
  }
}

TEST_F(DenseMatrix, ArrayListAndTableFollowTheLayout) {
  for (const Member& m : kMembers) {
    for (int64_t n = 1; n <= 33; ++n) {
      for (int64_t lda : {n, n + 3}) {
        SCOPED_TRACE(std::string(m.name) + " NEQ " + std::to_string(n) + " LDA " + std::to_string(lda));
        Array a = distinct(m, lda, n);
        const Array want = model(a);
        int64_t lua[lua::WORDS];
        // A value the call would not leave by itself shows which words it skips: the third word
        // must still be -5 for the types that are not nonsymmetric.
        std::fill(lua, lua + lua::WORDS, -5);
        ipar(P::NERROR) = 0;
        m.entry(a.w.data(), &lda, &n, lua);
        ASSERT_EQ(ipar(P::NERROR), 0);
        EXPECT_EQ(a.w, want.w);
        // Columns 2 to n form one record, with their padding rows. For n = 3 and lda 6 that is 12
        // words for a real type and 24 for a complex one; n = 1 has no such column, and the length
        // is then held at 1.
        const int64_t pv = m.idtype, lenrlu = std::max<int64_t>(1, pv * lda * (n - 1));
        const int64_t lentab = (m.nonsym() ? 4 : 3) * n + 3;
        // Words 0, 1 and 3, and word 2 for rn and cn, are compared with themselves, so their
        // values are left open here. The diagonal takes n words for ch, whose diagonal is real,
        // and pv * n for the others.
        const int64_t expect[lua::WORDS] = {
            lua[0], lua[1], m.nonsym() ? lua[2] : -5, lua[3], lenrlu, 1, 1, n,
            m.isym == sym::HERMITIAN ? n : pv * n, 1, m.idtype, m.isym, 1, 0, lentab, (n + 1) / 2,
            0, 1, 0, 1, 0, 1, 1, 1, 0};
        for (int w = 0; w < lua::WORDS; ++w) EXPECT_EQ(lua[w], expect[w]) << "LUA word " << w;
        EXPECT_EQ(files::records_of(lua[lua::TUNIT]), 1);
        EXPECT_EQ(files::record_length_of(lua[lua::TUNIT]), lentab);
        EXPECT_GE(zykdat_[dat::MAX_NEQ], n);
        // Pointers are indices of the real (complex) memory array.
        const int64_t base = files::memory_base(lua[lua::DUNIT]) / pv;
        const int64_t* t = files::table_words(lua[lua::TUNIT]);
        for (int64_t j = 1; j <= n; ++j) {
          EXPECT_EQ(t[j - 1], 1);
          if (m.nonsym()) {
            // The pointer is set so that adding the column number k gives the place of entry (j,
            // k) after the move. For n = lda = 3 and j = 3 it is base + 3, and k = 1 leads to base
            // + 4, which is A(2, 2), where model() puts entry (3, 1).
            EXPECT_EQ(t[n + j - 1], base - 1 + (lda + 1) * (n - j + 1));
            // Columns of the upper triangle are not moved, so this pointer plus the row number is
            // the plain column-major index.
            EXPECT_EQ(t[2 * n + j - 1], base - 1 + lda * (j - 1));
          } else {
            EXPECT_EQ(t[n + j - 1], base - 1 + lda * (j - 1));
          }
        }
        // The segment entry follows the n first rows and the one or two sets of n pointers. The
        // whole matrix is one segment, so its last equation is n.
        const int64_t seg = (m.nonsym() ? 3 : 2) * n;
        EXPECT_EQ(t[seg], n);
        EXPECT_EQ(t[seg + 1], 1);
        // Checks that the division by pv left no remainder, without which the pointers could not
        // count in complex entries.
        EXPECT_EQ(files::memory_base(lua[lua::DUNIT]), pv * base);
        // The diagonal has column 1 to itself, so the factor's record begins one column later; for
        // rn and cn both triangles share that record.
        EXPECT_EQ(files::memory_base(lua[lua::LUNIT]), pv * (base + lda));
        if (m.nonsym()) {
          EXPECT_EQ(files::memory_base(lua[lua::UUNIT]), pv * (base + lda));
        }
        zykcm_(lua);
        ASSERT_EQ(ipar(P::NERROR), 0);
      }
    }
  }
  // A lower bound, since the kept maximum may be larger than this test's own largest order, 33.
  EXPECT_GE(zykdat_[dat::MAX_NEQ], 33);
  EXPECT_EQ(zykdat_[dat::MAX_HBW], zykdat_[dat::MAX_NEQ]);
}

// The expected numbers are written out by hand, so a mistake shared by model() and the library
// would still show.
TEST_F(DenseMatrix, SmallNonsymmetricCasesLiterally) {
  const Member& rn = kMembers[1];
  {
    double a[4] = {11, 21, 12, 22};  // column-major 2 x 2
    int64_t lda = 2, n = 2, lua[lua::WORDS] = {};
    rndann_(a, &lda, &n, lua);
    EXPECT_EQ(std::vector<double>(a, a + 4), (std::vector<double>{11, 22, 12, 21}));
    zykcm_(lua);
  }
  {
    Array a(rn, 3, 3);
    for (int64_t c = 1; c <= 3; ++c)
      for (int64_t r = 1; r <= 3; ++r) a.set(r, c, double(10 * r + c));
    int64_t lda = 3, n = 3, lua[lua::WORDS] = {};
    rndann_(a.w.data(), &lda, &n, lua);
    EXPECT_EQ(a.get(1, 1).real(), 11);
    EXPECT_EQ(a.get(2, 1).real(), 22);
    EXPECT_EQ(a.get(3, 1).real(), 33);
    // Rows 2 and 3 of the lower triangle each end at the bottom of their new column: 21 alone in
    // column 3, and 31 then 32 in column 2.
    EXPECT_EQ(a.get(3, 3).real(), 21);
    EXPECT_EQ(a.get(2, 2).real(), 31);
    EXPECT_EQ(a.get(3, 2).real(), 32);
    EXPECT_EQ(a.get(1, 2).real(), 12);
    EXPECT_EQ(a.get(1, 3).real(), 13);
    EXPECT_EQ(a.get(2, 3).real(), 23);
    zykcm_(lua);
  }
  EXPECT_EQ(ipar(P::NERROR), 0);
}

TEST_F(DenseMatrix, RefusedCallsOpenNothingAndLeaveTheArray) {
  struct Case {
    const char* what;
    int64_t lda, n, nerror;
    bool sizing_start;
  };
  const Case cases[] = {
      {"LDA below NEQ", 4, 5, err::ARRAY, false},
      {"NEQ 0", 4, 0, err::ARRAY, false},
      {"NEQ negative", 4, -2, err::ARRAY, false},
      {"restricted start", 5, 5, err::ZYKINI, true},
  };
  for (const Member& m : kMembers) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(m.name) + " " + c.what);
      // The array is 5 by 5 whatever LDA and NEQ the case passes, so the later comparison also
      // covers entries outside the shape described to the call.
      Array a = distinct(m, 5, 5);
      const std::vector<double> before = a.w;
      const int units = filetest::open_units();
      const int64_t state = startup_state(), incore = ipar(P::INCORE), ijstep = ipar(P::IJSTEP);
      // This case passes a valid LDA and NEQ of 5, which leaves the startup state as the reason
      // for the refusal.
      if (c.sizing_start) set_startup_state(6);
      int64_t lua[lua::WORDS] = {}, lda = c.lda, n = c.n;
      ipar(P::NERROR) = 0;
      m.entry(a.w.data(), &lda, &n, lua);
      // Restored before the checks, so that the next case starts from the state found at the
      // beginning.
      set_startup_state(state);
      EXPECT_EQ(ipar(P::NERROR), c.nerror);
      if (c.nerror == err::ARRAY) {
        // The index counts entries of the type, so complex arrays use the complex locator. The
        // details that follow it are 2 and the LDA and NEQ as passed.
        const int64_t index = m.complex() ? zyk__loccmd_(a.w.data()) : zyk__locrmd_(a.w.data());
        const int64_t details[] = {index, 2, c.lda, c.n};
        for (int k = 0; k < 4; ++k) EXPECT_EQ(zykdat_[dat::DETAIL + 1 + k], details[k]) << k;
      }
      EXPECT_EQ(a.w, before);
      EXPECT_EQ(filetest::open_units(), units);
      EXPECT_EQ(ipar(P::INCORE), incore);
      EXPECT_EQ(ipar(P::IJSTEP), ijstep);
    }
  }
  // A complex array that is not on a 16-byte boundary.
  std::vector<double> w(2 * 4 * 4 + 1);
  int64_t lda = 4, n = 4, lua[lua::WORDS] = {};
  // An even index of real words is moved on by one double, an odd one is kept. The extra double in
  // w leaves room for the full 4 by 4 complex array after the shift.
  double* odd = w.data() + (zyk__locrmd_(w.data()) % 2 == 0 ? 1 : 0);
  ipar(P::NERROR) = 0;
  testing::internal::CaptureStdout();
  cndann_(odd, &lda, &n, lua);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(ipar(P::NERROR), err::ALIGN);
}

// A diagonally dominant matrix with complex off-diagonal values (Hermitian
// for ch, symmetric for rs and cs).
cplx value(const Member& m, int64_t r, int64_t c) {
  // The parts stay within about 0.46, so an entry's modulus is below 0.65. With n = 33 a row's 32
  // off-diagonal entries sum to less than 20.8, under the smallest diagonal of 21; a larger n
  // would need a larger diagonal to keep dominance assured.
  auto g = [](int64_t i, int64_t j) {
    return cplx(double((i * 7 + j * 3) % 11) / 11.0 - 0.45, double((i * 5 + j * 2) % 7) / 7.0 - 0.4);
  };
  cplx v;
  if (r == c)
    v = cplx(20.0 + double(r), m.isym == sym::HERMITIAN ? 0.0 : 0.5);
  else if (m.nonsym())
    v = g(r, c);
  else if (m.isym == sym::HERMITIAN)
    v = r < c ? g(r, c) : std::conj(g(c, r));
  else
    v = g(std::min(r, c), std::max(r, c));
  // Dropping the imaginary part at the end lets rs and rn share the formulas of the complex types.
  return m.complex() ? v : cplx(v.real(), 0.0);
}

// The file read back by extraction is the matrix the caller gave, for the
// Hermitian type with complex values off the diagonal too.
TEST_F(DenseMatrix, FactoredInPlaceAndSolved) {
  for (const Member& m : kMembers) {
    for (int64_t n : {1, 2, 7, 33}) {
      SCOPED_TRACE(std::string(m.name) + " NEQ " + std::to_string(n));
      int64_t lda = n + 3;
      Array a(m, lda, n);
      for (int64_t c = 1; c <= n; ++c)
        for (int64_t r = 1; r <= n; ++r) a.set(r, c, value(m, r, c));
      // The call rearranges a and the factorization overwrites it, so the matrix to check against
      // must be copied first.
      const Array given = a;
      int64_t lua[lua::WORDS] = {}, lub[lux::WORDS] = {}, lux[lux::WORDS] = {};
      const int64_t nolist[lux::WORDS] = {}, none = 0, nv = 2, nt = m.idtype;
      ipar(P::NERROR) = 0;
      m.entry(a.w.data(), &lda, &n, lua);
      ASSERT_EQ(ipar(P::NERROR), 0);
      // The same list is passed as input and output, which puts the factor in the caller's array
      // over the matrix.
      m.factor(lua, lua, nolist, lub, &none);
      ASSERT_EQ(ipar(P::NERROR), 0);
      std::vector<double> b(size_t(nt * n * nv)), x(b.size());
      for (size_t i = 0; i < b.size(); ++i) b[i] = std::sin(3.0 * double(i) + 1);
      int64_t ldv = n;
      zykov2_(&n, &nt, &nv, b.data(), &ldv, lub);
      // The solution list is laid over x, so the solve's results are read from x itself after the
      // lists are closed.
      zykov2_(&n, &nt, &nv, x.data(), &ldv, lux);
      m.solve(lua, lub, lux, &nv, &none);
      ASSERT_EQ(ipar(P::NERROR), 0);
      zykcv_(lub);
      zykcv_(lux);
      zykcm_(lua);
      const auto dense = oracle::matrix<cplx>(n, [&](int64_t i, int64_t j) { return given.get(i + 1, j + 1); });
      for (int64_t v = 0; v < nv; ++v) {
        // Vectors lie n entries apart. For v = 1, n = 7 and i = 2, k is 9, which is words 18 and
        // 19 of a complex array.
        auto at = [&](const std::vector<double>& y) {
          std::vector<cplx> e;
          for (int64_t i = 0; i < n; ++i) {
            const size_t k = size_t(v * n + i);
            e.push_back(m.complex() ? cplx(y[2 * k], y[2 * k + 1]) : cplx(y[k], 0));
          }
          return e;
        };
        EXPECT_LE(oracle::backward_error(dense, at(x), at(b)), oracle::kBound) << "vector " << v + 1;
      }
      // The padding rows below NEQ are never written, not even by the factor.
      for (int64_t c = 1; c <= n; ++c)
        for (int64_t r = n + 1; r <= lda; ++r) EXPECT_EQ(a.get(r, c), cplx(0, 0));
    }
  }
}

TEST_F(DenseMatrix, ExtractionGivesBackTheCallersMatrix) {
  for (const Member& m : kMembers) {
    for (int64_t n : {1, 2, 5, 12}) {
      SCOPED_TRACE(std::string(m.name) + " NEQ " + std::to_string(n));
      // One padding row here and none in the output, so a mix-up of the two leading dimensions
      // would misplace entries.
      int64_t lda = n + 1;
      Array a(m, lda, n);
      for (int64_t c = 1; c <= n; ++c)
        for (int64_t r = 1; r <= n; ++r) a.set(r, c, value(m, r, c));
      const Array given = a;
      int64_t lua[lua::WORDS] = {};
      ipar(P::NERROR) = 0;
      m.entry(a.w.data(), &lda, &n, lua);
      Array out(m, n, n);
      int64_t ldo = n;
      // Extraction runs on the unfactored file and has to undo the moves, and the conjugation for
      // ch. No arithmetic changes the values, which is why the entries are compared exactly.
      m.extract(lua, out.w.data(), &ldo, &n);
      ASSERT_EQ(ipar(P::NERROR), 0);
      for (int64_t c = 1; c <= n; ++c)
        for (int64_t r = 1; r <= n; ++r)
          EXPECT_EQ(out.get(r, c), given.get(r, c)) << "entry (" << r << ", " << c << ")";
      zykcm_(lua);
    }
  }
}

}  // namespace
}  // namespace zyk::densetest
