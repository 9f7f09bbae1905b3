// Vector file times a small dense array: {X}F, {Z} + {X}F and {Z} - {X}F
// against plain loops over the test's arrays, real and complex, every
// placement of X and Y, pools from whole files down to a few rows a pass;
// the edge cases; the checks in their order.
#include <gtest/gtest.h>

#include <complex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "exec/memory/memory_calls.hpp"
#include "exec/memory/pool.hpp"
#include "products/vector_matrix.hpp"
#include "tests/files/vector_files_fixture.hpp"
#include "tests/reports/memory_print_unit.hpp"
#include "tests/oracle.hpp"
#include "zykdefc.h"

namespace {

using namespace zyk;
using namespace zyk::filetest;
using cplx = std::complex<double>;

constexpr int64_t kNeq = 50;

class VectorMatrix : public VectorFiles {
 protected:
  static constexpr int64_t kFWords = 2 * 40 * 40;
  double* f_ = nullptr;

  void SetUp() override {
    VectorFiles::SetUp();
    ipar(P::IERROR) = 1;
    ipar(P::IPRMV) = 0;
    ipar(P::IACCUM) = 0;
    ipar(P::MAXCPU) = 1;
    f_ = reinterpret_cast<double*>(buffer(kFWords));
  }
  void TearDown() override {
    ipar(P::IACCUM) = 0;
    VectorFiles::TearDown();
  }

  // The call with F in the pool (its echo is a pool index), NERROR after it.
  int64_t vmm(bool complex, Vectors& x, const std::vector<double>& f, Vectors& y, int64_t k,
              int64_t n, Vectors& z) {
    EXPECT_LE(int64_t(f.size()), kFWords);
    double* fp = f_;
    std::copy(f.begin(), f.end(), fp);
    return call([&] {
      if (complex)
        cndvmm_(x.l(), reinterpret_cast<const cplx*>(fp), y.l(), &k, &n, z.l());
      else
        rndvmm_(x.l(), fp, y.l(), &k, &n, z.l());
    });
  }
};

struct Row {
  bool complex;
  int64_t k, n;
  Place px, py;
  int64_t iaccum;
  int64_t free_rows;  // rows a pass the pool is cut down to; 0: the whole pool
};

TEST_F(VectorMatrix, MatchesPlainLoops) {
  std::mt19937_64 g(51);
  const Place m = Place::Memory, d = Place::DiskSync;
  std::vector<Row> rows;
  const std::pair<int64_t, int64_t> shapes[] = {{1, 1}, {3, 5}, {36, 7}, {7, 30}};
  int v = 0;
  for (bool complex : {false, true})
    for (const auto& [k, n] : shapes)
      for (Place px : {m, d})
        for (Place py : {m, d}) {
          ++v;
          const bool streamed = px == d || py == d;
          rows.push_back({complex, k, n, px, py, int64_t(v % 3) - 1,
                          streamed && v % 2 == 0 ? int64_t(v % 4 == 0 ? 3 : 17) : 0});
        }
  int file = 0;
  for (const Row& r : rows) {
    const std::string what = std::string(r.complex ? "cn" : "rn") + " K " + std::to_string(r.k) +
                             " N " + std::to_string(r.n) + " X " + place_name(r.px) + " Y " +
                             place_name(r.py) + " IACCUM " + std::to_string(r.iaccum) +
                             " rows " + std::to_string(r.free_rows);
    SCOPED_TRACE(what);
    const std::string tag = std::to_string(++file);
    const int64_t nt = r.complex ? 2 : 1, wpe = nt;
    // X with a vector more than K where the test's scratch words allow.
    Vectors x = open_vectors(kNeq, nt, r.k < 40 ? r.k + 1 : r.k, r.px, "X" + tag), y = open_vectors(kNeq, nt, r.n + 2, r.py, "Y" + tag),
            z = open_vectors(kNeq, nt, r.n, r.py, "Z" + tag);
    const auto xw = random_words(x, g), y0 = random_words(y, g), zw = random_words(z, g);
    std::vector<double> f(size_t(r.k * r.n * wpe));
    std::uniform_real_distribution<double> u(-1, 1);
    for (auto& e : f) e = u(g);
    ipar(P::IACCUM) = r.iaccum;
    ipar(P::IPRMV) = 2;
    ipar(P::NEQBLK) = 77;
    std::string printed;
    {
      zyk::test::MemoryPrintUnit pr;
      std::optional<Squeeze> squeeze;
      if (r.free_rows > 0) {
        const int64_t s = (r.px == d ? r.k : 0) + (r.py == d ? r.n : 0);
        const int64_t buffers = (r.px == d ? 1 : 0) + (r.py == d ? 1 : 0);
        squeeze.emplace(r.free_rows * s * wpe + buffers * ipar(P::MALIGN));
      }
      ASSERT_EQ(vmm(r.complex, x, f, y, r.k, r.n, z), 0);
      printed = pr.text();
    }
    ipar(P::IPRMV) = 0;
    ipar(P::IACCUM) = 0;
    EXPECT_EQ(ipar(P::NEQBLK), 77);
    const size_t passes = occurrences(printed, "V*M MULTIPLY");
    if (r.free_rows > 0) {
      // Fewer rows a pass than a record holds: several passes.
      EXPECT_GE(passes, 2u);
    } else {
      EXPECT_EQ(passes, 1u);
    }
    EXPECT_EQ(words(x), xw) << "X changed";
    const auto yw = words(y);
    const int64_t lx = x.lux[lux::LENREC], lyw = y.lux[lux::LENREC], lz = z.lux[lux::LENREC];
    for (int64_t j = 1; j <= r.n; ++j)
      for (int64_t e = 1; e <= kNeq; ++e) {
        cplx want = r.iaccum != 0 ? vector_entry(zw, lz, r.complex, j, e) : cplx(0.0);
        for (int64_t i = 1; i <= r.k; ++i) {
          const size_t fi = size_t(((i - 1) + (j - 1) * r.k) * wpe);
          const cplx fv = r.complex ? cplx(f[fi], f[fi + 1]) : cplx(f[fi], 0);
          want += (r.iaccum < 0 ? -1.0 : 1.0) * vector_entry(xw, lx, r.complex, i, e) * fv;
        }
        // K products of entries below 1 (complex: below 2 in size) and Z's entry.
        ASSERT_LE(oracle::difference_error(vector_entry(yw, lyw, r.complex, j, e), want, r.k + 1, 2.0),
                  oracle::kBound)
            << "vector " << j << " equation " << e;
      }
    // Vectors above N keep every word.
    for (size_t i = size_t(r.n * lyw); i < yw.size(); ++i) ASSERT_EQ(yw[i], y0[i]) << "word " << i;
    for (Vectors* fl : {&x, &y, &z}) zykcv_(fl->l());
  }
}

// K = N = 1 with F = (2.0) doubles the first vector; Z may be Y itself.
TEST_F(VectorMatrix, DoublingAndZAsY) {
  std::mt19937_64 g(52);
  for (Place p : {Place::Memory, Place::DiskSync}) {
    SCOPED_TRACE(place_name(p));
    Vectors x = open_vectors(kNeq, 1, 2, p, std::string("XD") + place_name(p)),
            y = open_vectors(kNeq, 1, 2, p, std::string("YD") + place_name(p));
    const auto xw = random_words(x, g), y0 = random_words(y, g);
    ASSERT_EQ(vmm(false, x, {2.0}, y, 1, 1, y), 0);
    auto yw = words(y);
    for (int64_t e = 0; e < kNeq; ++e) EXPECT_EQ(yw[size_t(e)], 2.0 * xw[size_t(e)]) << e;
    ipar(P::IACCUM) = 1;
    ASSERT_EQ(vmm(false, x, {1.0}, y, 1, 1, y), 0);
    ipar(P::IACCUM) = 0;
    yw = words(y);
    for (int64_t e = 0; e < kNeq; ++e) EXPECT_EQ(yw[size_t(e)], 3.0 * xw[size_t(e)]) << e;
    for (Vectors* f : {&x, &y}) zykcv_(f->l());
  }
}

// One in-memory file as X and Y: X is copied before the multiply, so the
// result is the product of the old X.
TEST_F(VectorMatrix, OneInMemoryFileAsXAndY) {
  std::mt19937_64 g(53);
  Vectors x = open_vectors(kNeq, 1, 2, Place::Memory, "XY");
  const auto xw = random_words(x, g);
  const std::vector<double> f = {1.0, 2.0, 3.0, 4.0};  // Y1 = X1 + 2 X2, Y2 = 3 X1 + 4 X2
  ASSERT_EQ(vmm(false, x, f, x, 2, 2, x), 0);
  const auto yw = words(x);
  const int64_t l = x.lux[lux::LENREC];
  for (int64_t e = 0; e < kNeq; ++e) {
    EXPECT_DOUBLE_EQ(yw[size_t(e)], xw[size_t(e)] + 2.0 * xw[size_t(l + e)]) << e;
    EXPECT_DOUBLE_EQ(yw[size_t(l + e)], 3.0 * xw[size_t(e)] + 4.0 * xw[size_t(l + e)]) << e;
  }
  zykcv_(x.l());
}

// The checks in their order, before any buffer is taken; the parameters
// set for the call and the routine stack as they were.
TEST_F(VectorMatrix, ChecksInTheirOrder) {
  const Place m = Place::Memory;
  Vectors x = open_vectors(kNeq, 1, 3, m, "XC"), y = open_vectors(kNeq, 1, 3, m, "YC"), z = open_vectors(kNeq, 1, 3, m, "ZC"),
          c = open_vectors(kNeq, 2, 3, m, "CC"), s = open_vectors(kNeq - 1, 1, 3, m, "SC"),
          zd = open_vectors(kNeq, 1, 3, Place::DiskSync, "ZD"), y2 = open_vectors(kNeq, 1, 2, m, "Y2");
  place(m);
  Vectors zl;  // the record length of Z differs from Y's
  {
    const int64_t lda = kNeq + 3, n = kNeq, nt = 1, nv = 3;
    auto* arr = reinterpret_cast<double*>(buffer(lda * nv));
    ASSERT_EQ(call([&] { zykov2_(&n, &nt, &nv, arr, &lda, zl.l()); }), 0);
  }
  struct Check {
    const char* what;
    bool complex;
    int64_t iaccum;
    Vectors *x, *y;
    int64_t k, n;
    Vectors* z;
    int64_t nerror;
  };
  const Check checks[] = {
      {"X of the other type", true, 0, &x, &c, 2, 2, &z, err::VDDIF},
      {"NUMVEC of X below K", false, 0, &x, &y, 4, 2, &z, err::VVDIF},
      {"NUMEQ of Y", false, 0, &x, &s, 2, 2, &z, err::VVDIF},
      {"Y of the other type", false, 0, &x, &c, 2, 2, &z, err::VDDIF},
      {"NUMVEC of Y below N", false, 0, &x, &y2, 2, 3, &z, err::VVDIF},
      {"NUMEQ of Z", false, 1, &x, &y, 2, 2, &s, err::VVDIF},
      {"Z of the other type", false, 1, &x, &y, 2, 2, &c, err::VDDIF},
      {"NUMVEC of Z below N", false, 1, &x, &y, 2, 3, &y2, err::VVDIF},
      {"Z on disk, Y in memory", false, 1, &x, &y, 2, 2, &zd, err::VVDIF},
      {"Z of another record length", false, 1, &x, &y, 2, 2, &zl, err::VVDIF},
  };
  const std::vector<double> f(3 * 3 * 2, 1.0);
  for (const Check& ck : checks) {
    SCOPED_TRACE(ck.what);
    ipar(P::IACCUM) = ck.iaccum;
    const int64_t depth = zykdat_[dat::NENTRY], neqblk = ipar(P::NEQBLK), ijstep = ipar(P::IJSTEP);
    EXPECT_EQ(vmm(ck.complex, *ck.x, f, *ck.y, ck.k, ck.n, *ck.z), ck.nerror);
    EXPECT_EQ(zykdat_[dat::NENTRY], depth);
    EXPECT_EQ(ipar(P::NEQBLK), neqblk);
    EXPECT_EQ(ipar(P::IJSTEP), ijstep);
  }
  ipar(P::IACCUM) = 0;
  set_startup_state(6);
  EXPECT_EQ(vmm(false, x, f, y, 2, 2, z), err::ZYKINI);
  set_startup_state(5);
  EXPECT_EQ(vmm(false, x, f, y, 2, 2, z), 0);
  for (Vectors* v : {&x, &y, &z, &c, &s, &zd, &y2, &zl}) zykcv_(v->l());
}

}  // namespace
