// Inner products of vector files, X^T Y and X^T D Y: the ten entries
// against plain sums over the test's copies of the files (D applied by the
// test), every placement of X, Y and D, IACCUM 0, + and -, the packed layout
// with sentinels after it, slices cut by a small pool, the operation counts
// and the checks in their order with everything put back after each return.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "products/inner_products.hpp"
#include "exec/calls/opcount.hpp"
#include "tests/files/vector_files_fixture.hpp"
#include "tests/reports/memory_print_unit.hpp"
#include "tests/oracle.hpp"
#include "zyknamc.hpp"

namespace {

using namespace zyk;
using namespace zyk::filetest;
using cplx = std::complex<double>;

enum class Type { RS, RN, CH, CS, CN };
const char* type_name(Type t) {
  static const char* names[] = {"rs", "rn", "ch", "cs", "cn"};
  return names[int(t)];
}
bool is_complex(Type t) { return t == Type::CH || t == Type::CS || t == Type::CN; }
bool is_packed(Type t) { return t == Type::RS || t == Type::CH || t == Type::CS; }
// The diagonal file's type: complex for cs and cn only.
bool complex_diagonal(Type t) { return t == Type::CS || t == Type::CN; }

// Entry number (0-based) of (i, j), i >= j, of the packed lower triangle.
int64_t packed_at(int64_t i, int64_t j, int64_t nv) {
  return (j - 1) * nv - (j - 1) * (j - 2) / 2 + (i - j);
}

class InnerProducts : public VectorFiles {
 protected:
  void SetUp() override {
    VectorFiles::SetUp();
    ipar(P::IERROR) = 1;
    ipar(P::IPRVV) = ipar(P::IPRDV) = 0;
    ipar(P::IACCUM) = 0;
    ipar(P::MAXCPU) = 1;
    f_ = reinterpret_cast<double*>(buffer(kFWords));
  }
  void TearDown() override {
    ipar(P::IACCUM) = 0;
    VectorFiles::TearDown();
  }

  // The plain product (no diagonal file) or the weighted one.
  void call_product(Type t, Vectors& x, Vectors* y, Vectors* d, double* f, int64_t nvx, int64_t nvy) {
    int64_t* ly = y ? y->l() : x.l();
    if (d == nullptr) {
      switch (t) {
        case Type::RS: rsdvvm_(x.l(), ly, f, &nvx); break;
        case Type::RN: rndvvm_(x.l(), ly, f, &nvx, &nvy); break;
        case Type::CH: chdvvm_(x.l(), ly, f, &nvx); break;
        case Type::CS: csdvvm_(x.l(), ly, f, &nvx); break;
        case Type::CN: cndvvm_(x.l(), ly, f, &nvx, &nvy); break;
      }
    } else {
      switch (t) {
        case Type::RS: rsddvm_(x.l(), d->l(), f, &nvx); break;
        case Type::RN: rnddvm_(x.l(), d->l(), ly, f, &nvx, &nvy); break;
        case Type::CH: chddvm_(x.l(), d->l(), f, &nvx); break;
        case Type::CS: csddvm_(x.l(), d->l(), f, &nvx); break;
        case Type::CN: cnddvm_(x.l(), d->l(), ly, f, &nvx, &nvy); break;
      }
    }
  }
  // The call with everything the call may touch checked afterwards: the
  // parameters it sets, the routine stack and the pool; NERROR.
  int64_t product(Type t, Vectors& x, Vectors* y, Vectors* d, double* f, int64_t nvx, int64_t nvy) {
    const int64_t neqblk = ipar(P::NEQBLK), neqbio = ipar(P::NEQBIO), ijstep = ipar(P::IJSTEP),
                  ialgor = ipar(P::IALGOR), iaccum = ipar(P::IACCUM), depth = zykdat_[dat::NENTRY];
    const int64_t free = zyk__maxreg_();
    const int64_t nerror = call([&] { call_product(t, x, y, d, f, nvx, nvy); });
    EXPECT_EQ(ipar(P::NEQBLK), neqblk);
    EXPECT_EQ(ipar(P::NEQBIO), neqbio);
    EXPECT_EQ(ipar(P::IJSTEP), ijstep);
    EXPECT_EQ(ipar(P::IALGOR), ialgor);
    EXPECT_EQ(ipar(P::IACCUM), iaccum);
    EXPECT_EQ(zykdat_[dat::NENTRY], depth) << "routine stack";
    EXPECT_EQ(zyk__maxreg_(), free) << "a region left taken";
    return nerror;
  }

  static constexpr int64_t kFWords = 4096;
  double* f_ = nullptr;
};

struct Row {
  Type type;
  int64_t n, nvx, nvy;
  Place px, py, pd;
  bool weighted, y_is_x;
  int64_t iaccum;
  int64_t free_rows;  // rows a pass the pool is cut down to; 0 the whole pool
};

std::string describe(const Row& r) {
  return std::string(type_name(r.type)) + (r.weighted ? "ddvm" : "dvvm") + " N " +
         std::to_string(r.n) + " NVX " + std::to_string(r.nvx) + " NVY " + std::to_string(r.nvy) +
         " X " + place_name(r.px) + " Y " + (r.y_is_x ? "= X" : place_name(r.py)) + " D " +
         place_name(r.pd) + " IACCUM " + std::to_string(r.iaccum) + " rows " +
         std::to_string(r.free_rows);
}

// The expected F: G(i, j) = sum over k of op(w_k X(k, i)) Y(k, j), op the
// conjugate for ch, w the diagonal (1 for the plain product), combined with
// the old F by IACCUM; the layout of the type.
std::vector<cplx> expected_f(const Row& r, const std::vector<double>& xw, int64_t lx,
                           const std::vector<double>& yw, int64_t ly, const std::vector<double>* dw,
                           const std::vector<cplx>& f0) {
  const bool c = is_complex(r.type), packed = is_packed(r.type);
  std::vector<cplx> f = f0;
  for (int64_t j = 1; j <= r.nvy; ++j)
    for (int64_t i = packed ? j : 1; i <= r.nvx; ++i) {
      cplx g = 0.0;
      for (int64_t k = 1; k <= r.n; ++k) {
        cplx a = vector_entry(xw, lx, c, i, k);
        if (dw) a *= vector_entry(*dw, 0, complex_diagonal(r.type), 1, k);
        if (r.type == Type::CH) a = std::conj(a);
        g += a * vector_entry(yw, ly, c, j, k);
      }
      const size_t at = size_t(packed ? packed_at(i, j, r.nvx) : (i - 1) + (j - 1) * r.nvx);
      f[at] = r.iaccum == 0 ? g : r.iaccum > 0 ? f[at] + g : f[at] - g;
    }
  return f;
}

TEST_F(InnerProducts, MatchPlainSums) {
  std::mt19937_64 g(63);
  const Place m = Place::Memory, d = Place::DiskSync;
  std::vector<Row> rows;
  int v = 0;
  for (Type t : {Type::RS, Type::RN, Type::CH, Type::CS, Type::CN})
    for (bool weighted : {false, true})
      for (const auto& pl : std::vector<std::array<Place, 3>>{{m, m, m}, {d, d, d}, {m, d, d}, {d, m, m}}) {
        ++v;
        Row r{t, 37, 3, is_packed(t) ? 3 : 2, pl[0], pl[1], pl[2], weighted, v % 4 == 0,
              int64_t(v % 3) - 1, 0};
        // Slices need records longer than a sector: N 1100, and a pool that
        // gives a little more than a sector of rows.
        if (pl[0] == d && pl[1] == d) {
          r.n = 1100;
          r.free_rows = is_complex(t) ? 300 : 600;
        }
        rows.push_back(r);
      }
  int file = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(describe(r));
    const std::string tag = std::to_string(++file);
    const bool c = is_complex(r.type), packed = is_packed(r.type);
    const int64_t nt = c ? 2 : 1;
    Vectors x = open_vectors(r.n, nt, r.nvx + 1, r.px, "X" + tag);
    Vectors y = open_vectors(r.n, nt, r.nvy + 1, r.py, "Y" + tag);
    Vectors dg = open_vectors(r.n, complex_diagonal(r.type) ? 2 : 1, 2, r.pd, "D" + tag);
    const auto xw = random_words(x, g), yw0 = random_words(y, g);
    auto dw = random_words(dg, g);
    // Only the diagonal's first vector may be read: the second is NaN.
    for (size_t i = size_t(dg.lenrec()); i < dw.size(); ++i) dw[i] = std::numeric_limits<double>::quiet_NaN();
    put(dg, dw);
    const bool second_is_x = (r.weighted && packed) || r.y_is_x;
    Vectors& yy = second_is_x ? x : y;
    const std::vector<double>& yw = second_is_x ? xw : yw0;

    // F and its sentinels.
    const int64_t fent = packed ? r.nvx * (r.nvx + 1) / 2 : r.nvx * r.nvy;
    std::vector<cplx> f0(static_cast<size_t>(fent));
    std::uniform_real_distribution<double> u(-1, 1);
    for (auto& e : f0) e = cplx(u(g), c ? u(g) : 0.0);
    const int64_t wpe = nt, sentinels = 4;
    for (int64_t i = 0; i < fent; ++i) {
      f_[i * wpe] = f0[size_t(i)].real();
      if (c) f_[i * wpe + 1] = f0[size_t(i)].imag();
    }
    for (int64_t i = fent * wpe; i < (fent + sentinels) * wpe; ++i) f_[i] = -999.0;

    ipar(P::IACCUM) = r.iaccum;
    ipar(P::IPRVV) = ipar(P::IPRDV) = 2;
    std::string printed;
    {
      zyk::test::MemoryPrintUnit pr;
      std::optional<Squeeze> squeeze;
      if (r.free_rows > 0) {
        // The streamed vectors, and the regions taken before the rows are
        // chosen, each rounded to MALIGN.
        const Place py = r.y_is_x ? r.px : r.py;
        const int64_t s = r.weighted ? r.nvx + (packed ? (r.px == d ? r.nvx : 0) : (py == d ? r.nvy : 0))
                                     : (r.px == d ? r.nvx : 0) + (py == d ? r.nvy : 0);
        const int64_t before = (packed ? r.nvx * r.nvx * wpe : 0) + (r.weighted && r.pd == d ? dg.lenrec() : 0);
        squeeze.emplace(r.free_rows * s * wpe + before + 4 * ipar(P::MALIGN));
      }
      ASSERT_EQ(product(r.type, x, r.y_is_x ? nullptr : &y, r.weighted ? &dg : nullptr, f_,
                        r.nvx, r.nvy),
                0);
      printed = pr.text();
    }
    ipar(P::IPRVV) = ipar(P::IPRDV) = 0;
    ipar(P::IACCUM) = 0;
    const size_t passes = occurrences(printed, "V*V");
    if (r.free_rows > 0) {
      EXPECT_GE(passes, 2u);
    } else {
      EXPECT_EQ(passes, 1u);
    }
    const auto want = expected_f(r, xw, x.lenrec(), yw, yy.lenrec(), r.weighted ? &dw : nullptr, f0);
    // N products of an entry of X (weighted by one of D) and one of Y, and
    // the old entry of F (complex magnitudes up to twice the largest word).
    const double term = (c ? 2 : 1) * oracle::max_abs(xw) * oracle::max_abs(yw) *
                        (r.weighted ? (c ? 2 : 1) * oracle::max_abs(dw) : 1.0);
    const double scale = std::max(term, oracle::max_abs(f0));
    for (int64_t i = 0; i < fent; ++i) {
      const cplx got(f_[i * wpe], c ? f_[i * wpe + 1] : 0.0);
      ASSERT_LE(oracle::difference_error(got, want[size_t(i)], r.n + 1, scale), oracle::kBound) << "entry " << i;
    }
    for (int64_t i = fent * wpe; i < (fent + sentinels) * wpe; ++i) ASSERT_EQ(f_[i], -999.0) << "sentinel " << i;
    EXPECT_EQ(words(x), xw) << "X changed";
    for (Vectors* fl : {&x, &y, &dg}) zykcv_(fl->l());
  }
}

// A diagonal of ones gives the plain product.
TEST_F(InnerProducts, DiagonalOfOnesGivesThePlainProduct) {
  std::mt19937_64 g(64);
  for (Type t : {Type::RS, Type::CH, Type::CN}) {
    SCOPED_TRACE(type_name(t));
    const bool c = is_complex(t);
    Vectors x = open_vectors(20, c ? 2 : 1, 3, Place::Memory, std::string("XO") + type_name(t));
    Vectors d = open_vectors(20, complex_diagonal(t) ? 2 : 1, 1, Place::Memory, std::string("DO") + type_name(t));
    random_words(x, g);
    std::vector<double> ones(size_t(d.lenrec()), 0.0);
    for (int64_t k = 0; k < 20; ++k) ones[size_t(complex_diagonal(t) ? 2 * k : k)] = 1.0;
    put(d, ones);
    const int64_t n = is_packed(t) ? 6 : 9, wpe = c ? 2 : 1;
    ASSERT_EQ(product(t, x, &x, nullptr, f_, 3, 3), 0);
    const std::vector<double> plain(f_, f_ + n * wpe);
    ASSERT_EQ(product(t, x, &x, &d, f_, 3, 3), 0);
    for (int64_t i = 0; i < n * wpe; ++i) EXPECT_NEAR(f_[i], plain[size_t(i)], 1e-14) << i;
    zykcv_(x.l());
    zykcv_(d.l());
  }
}

// With bit 0x400 the operation counts reach the routine totals, none
// without it.
TEST_F(InnerProducts, OperationCounts) {
  struct Count {
    Type t;
    bool weighted;
    int64_t nvx, nvy, id;
    double ops;
  };
  const Count counts[] = {{Type::RS, false, 4, 4, rid::RSDVVM, 20000},
                          {Type::CN, false, 3, 2, rid::CNDVVM, 48000},
                          {Type::RS, true, 4, 4, rid::RSDDVM, 28000},
                          {Type::CN, true, 3, 2, rid::CNDDVM, 72000}};
  int file = 0;
  for (const Count& k : counts) {
    SCOPED_TRACE(std::string(type_name(k.t)) + (k.weighted ? "ddvm" : "dvvm"));
    const std::string tag = std::to_string(++file);
    const bool c = is_complex(k.t);
    Vectors x = open_vectors(1000, c ? 2 : 1, 4, Place::Memory, "XK" + tag);
    Vectors d = open_vectors(1000, complex_diagonal(k.t) ? 2 : 1, 1, Place::Memory, "DK" + tag);
    for (int64_t bits : {0x400, 0}) {
      ipar(P::IPRVV) = ipar(P::IPRDV) = bits;
      const double before = report::operations_total(k.id);
      ASSERT_EQ(product(k.t, x, &x, k.weighted ? &d : nullptr, f_, k.nvx, k.nvy), 0);
      EXPECT_EQ(report::operations_total(k.id) - before, bits ? k.ops : 0.0);
    }
    ipar(P::IPRVV) = ipar(P::IPRDV) = 0;
    zykcv_(x.l());
    zykcv_(d.l());
  }
}

// Each call of the ten entries counts one call of its own id on the
// caller's thread, and none of any other product id.
TEST_F(InnerProducts, EachCallCountsOnce) {
  struct Entry {
    Type t;
    bool weighted;
    int64_t id;
  };
  const Entry entries[] = {
      {Type::RS, false, rid::RSDVVM}, {Type::RN, false, rid::RNDVVM},
      {Type::CH, false, rid::CHDVVM}, {Type::CS, false, rid::CSDVVM},
      {Type::CN, false, rid::CNDVVM}, {Type::RS, true, rid::RSDDVM},
      {Type::RN, true, rid::RNDDVM},  {Type::CH, true, rid::CHDDVM},
      {Type::CS, true, rid::CSDDVM},  {Type::CN, true, rid::CNDDVM},
  };
  auto calls = [](int64_t id) { return zykdat_[dat::CALLS_PARENT + id]; };
  int file = 0;
  for (const Entry& e : entries) {
    SCOPED_TRACE(std::string(type_name(e.t)) + (e.weighted ? "ddvm" : "dvvm"));
    const std::string tag = std::to_string(++file);
    Vectors x = open_vectors(20, is_complex(e.t) ? 2 : 1, 2, Place::Memory, "XN" + tag);
    Vectors d = open_vectors(20, complex_diagonal(e.t) ? 2 : 1, 1, Place::Memory, "DN" + tag);
    std::vector<int64_t> before;
    for (const Entry& o : entries) before.push_back(calls(o.id));
    ASSERT_EQ(product(e.t, x, &x, e.weighted ? &d : nullptr, f_, 2, 2), 0);
    for (size_t k = 0; k < std::size(entries); ++k)
      EXPECT_EQ(calls(entries[k].id) - before[k], entries[k].id == e.id ? 1 : 0)
          << "calls of id " << entries[k].id;
    zykcv_(x.l());
    zykcv_(d.l());
  }
}

// The checks in their order, each failing with the earlier ones passing,
// and the departures' checks after them.
TEST_F(InnerProducts, ChecksInTheirOrder) {
  const Place m = Place::Memory;
  Vectors x = open_vectors(10, 1, 3, m, "XC"), y = open_vectors(10, 1, 3, m, "YC"),
          s = open_vectors(9, 1, 3, m, "SC"), c = open_vectors(10, 2, 3, m, "CC"),
          dr = open_vectors(10, 1, 1, m, "DR"), dc = open_vectors(10, 2, 1, m, "DC"),
          ds = open_vectors(9, 1, 1, m, "DS");
  Vectors d_short = dr;
  d_short.lux[lux::LENREC] = 9;  // a diagonal record of fewer than N entries
  double* misaligned = reinterpret_cast<double*>(reinterpret_cast<char*>(f_) + 4);
  struct Check {
    const char* what;
    Type t;
    Vectors *x, *y, *d;
    double* f;
    int64_t nvx, nvy, nerror;
  };
  const Check checks[] = {
      {"F misaligned", Type::RS, &x, &y, nullptr, misaligned, 2, 2, err::ALIGN},
      {"NUMEQ of Y", Type::RN, &x, &s, nullptr, f_, 2, 2, err::VVDIF},
      {"Y of the other type", Type::RN, &x, &c, nullptr, f_, 2, 2, err::VDDIF},
      {"X of the other type", Type::CN, &x, &c, nullptr, f_, 2, 2, err::VDDIF},
      {"NV 0", Type::RS, &x, &y, nullptr, f_, 0, 0, err::NOWORK},
      {"NVY above the file", Type::RN, &x, &y, nullptr, f_, 2, 4, err::MAXVEC},
      {"weighted: F misaligned", Type::RS, &x, nullptr, &dr, misaligned, 2, 2, err::ALIGN},
      {"weighted: X of the other type", Type::CS, &x, nullptr, &dc, f_, 2, 2, err::VDDIF},
      {"weighted: NUMEQ of D", Type::RS, &x, nullptr, &ds, f_, 2, 2, err::VVDIF},
      {"weighted: a complex D for rs", Type::RS, &x, nullptr, &dc, f_, 2, 2, err::VDDIF},
      {"weighted: a complex D for ch", Type::CH, &c, nullptr, &dc, f_, 2, 2, err::VVDIF},
      {"weighted: a real D for cs", Type::CS, &c, nullptr, &dr, f_, 2, 2, err::VDDIF},
      {"weighted: NUMEQ of Y", Type::RN, &x, &s, &dr, f_, 2, 2, err::VVDIF},
      {"weighted: Y of the other type", Type::RN, &x, &c, &dr, f_, 2, 2, err::VDDIF},
      {"weighted: NV 0", Type::RS, &x, nullptr, &dr, f_, 0, 0, err::NOWORK},
      {"weighted: NVX above the file", Type::RN, &x, &y, &dr, f_, 4, 2, err::MAXVEC},
      {"weighted: the diagonal's record short", Type::RS, &x, nullptr, &d_short, f_, 2, 2, err::VVDIF},
  };
  for (const Check& ck : checks) {
    SCOPED_TRACE(ck.what);
    EXPECT_EQ(product(ck.t, *ck.x, ck.y, ck.d, ck.f, ck.nvx, ck.nvy), ck.nerror);
  }
  set_startup_state(6);
  EXPECT_EQ(product(Type::RS, x, &y, nullptr, f_, 2, 2), err::ZYKINI);
  EXPECT_EQ(product(Type::RS, x, nullptr, &dr, f_, 2, 2), err::ZYKINI);
  set_startup_state(5);
  EXPECT_EQ(product(Type::RS, x, &y, nullptr, f_, 2, 2), 0);
  for (Vectors* v : {&x, &y, &s, &c, &dr, &dc, &ds}) zykcv_(v->l());
}

}  // namespace
