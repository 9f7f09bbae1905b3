// Submatrix files times a vector file: the product against a dense assembly
// of the same elements (scattered by their type codes) for rs, ch and cs,
// over record formats, part and vector placements, IACCUM and pools from
// every vector at once down to one vector a pass; the checks and their
// order; the departures' errors.
#include <gtest/gtest.h>

#include <complex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "files/element_records.hpp"
#include "exec/memory/memory_calls.hpp"
#include "exec/memory/pool.hpp"
#include "io/records/records.hpp"
#include "mvm/element_product.hpp"
#include "tests/files/vector_files_fixture.hpp"
#include "tests/mvm/mvm_case.hpp"
#include "tests/oracle.hpp"
#include "tests/reports/memory_print_unit.hpp"
#include "zykdat.hpp"
#include "zykdefc.h"
#include "zyklua.hpp"

namespace {

using namespace zyk;
using namespace zyk::filetest;
using zyk::test::Dense;
using zyk::test::Scheme;
using cplx = std::complex<double>;

constexpr int64_t kNeq = 12;

// The elements of the tests: every type code (0, 6 and 9 full by columns,
// 3 the same as 4), a repeated equation, an equation 0 and a negative one,
// and an element of no equations between two others.
struct ElementSpec {
  int64_t type;
  std::vector<int64_t> ieq;
};
const std::vector<ElementSpec> kElements = {
    {1, {1, 4, 7}},     {2, {9, 9, 2}},       {3, {3, 5, 11, 6}}, {0, {}},
    {4, {2, 8, 10}},    {5, {12, 1, 3, 6}},   {0, {5, 0, 7}},     {6, {12, 11}},
    {9, {11, 2, 6}},    {5, {4, -2, 8}},
};

Scheme scheme_of(int64_t type) {
  if (type == 2) return Scheme::BY_ROWS;
  if (type == 3 || type == 4) return Scheme::PACKED;
  if (type == 5) return Scheme::LAST;
  return Scheme::BY_COLUMNS;
}

enum class Kind { RS, CH, CS };
const char* kind_name(Kind k) { return k == Kind::RS ? "rs" : k == Kind::CH ? "ch" : "cs"; }

// One submatrix file of the elements with random values, and the dense
// matrix they assemble to (complex for every kind).
struct SubFile {
  std::array<int64_t, lus::WORDS> lus{};
  Dense<cplx> a{kNeq};
};

class ElementProduct : public VectorFiles {
 protected:
  void SetUp() override {
    VectorFiles::SetUp();
    ipar(P::IERROR) = 1;
    ipar(P::IPRMV) = 0;
    ipar(P::IACCUM) = 0;
    ipar(P::LBUFSI) = ipar(P::LBUFSR) = ipar(P::LBUFSV) = 0;
  }
  void TearDown() override {
    ipar(P::IACCUM) = 0;
    ipar(P::LBUFSI) = ipar(P::LBUFSR) = 0;
    VectorFiles::TearDown();
  }

  // PARTS Memory or on disk; SEQUENTIAL gives the disk parts sequential
  // buffers (variable-format parts always have them).
  SubFile make_sub(const std::string& name, Kind kind, bool fixed, Place parts, bool sequential,
                   std::mt19937_64& g) {
    SubFile s;
    const int64_t wpe = kind == Kind::RS ? 1 : 2;
    int64_t maxl = 0, maxe = 0;
    for (const auto& e : kElements) {
      maxl = std::max<int64_t>(maxl, int64_t(e.ieq.size()));
      maxe = std::max(maxe, zyk::test::scheme_entries(scheme_of(e.type), int64_t(e.ieq.size())));
    }
    place(parts);
    ipar(P::LBUFSI) = ipar(P::LBUFSR) = sequential || !fixed ? 64 : 0;
    int64_t lenr = fixed ? maxe * wpe : -(maxe * wpe), leni = fixed ? maxl + 2 : -(maxl + 2);
    int64_t lenv = 0, numv = 0, numrec = int64_t(kElements.size());
    EXPECT_EQ(call([&] { zykos_(&lenr, &leni, &lenv, &numv, &numrec, name.c_str(), s.lus.data(), name.size()); }), 0);
    ipar(P::LBUFSI) = ipar(P::LBUFSR) = 0;
    int64_t ia = 1, ra = 1;
    auto* w = scratch_;
    auto* d = reinterpret_cast<double*>(scratch_);
    for (size_t k = 0; k < kElements.size(); ++k) {
      const auto& e = kElements[k];
      const int64_t l = int64_t(e.ieq.size());
      w[0] = l;
      w[1] = e.type;
      std::copy(e.ieq.begin(), e.ieq.end(), w + 2);
      const int64_t iw = l + 2;
      const double iaddr = fixed ? double(int64_t(k) * s.lus[lus::LENI] + 1) : double(ia);
      EXPECT_EQ(zyk__zykwrt_(&s.lus[lus::IUNIT], &iaddr, w, &iw), 0);
      ia += iw;
      if (l == 0) continue;  // no real record
      const Scheme sc = scheme_of(e.type);
      std::vector<cplx> v(size_t(zyk::test::scheme_entries(sc, l)));
      for (auto& x : v) x = kind == Kind::RS ? cplx(zyk::test::uniform(g), 0) : zyk::test::draw<cplx>(g);
      zyk::test::scatter_element(s.a, sc, kind == Kind::CH, e.ieq, v.data());
      for (size_t i = 0; i < v.size(); ++i) {
        d[i * wpe] = v[i].real();
        if (wpe == 2) d[i * wpe + 1] = v[i].imag();
      }
      const int64_t rw = int64_t(v.size()) * wpe;
      const double raddr = double(ra);
      EXPECT_EQ(zyk__zykwrt_(&s.lus[lus::RUNIT], &raddr, d, &rw), 0);
      ra += fixed ? s.lus[lus::LENR] : rw;
    }
    return s;
  }

  static int64_t svm(Kind k, const std::vector<int64_t>& table, int64_t nlus, int64_t* x,
                     int64_t* y, int64_t nv, int64_t* z) {
    return call([&] {
      (k == Kind::RS ? rsdsvm_ : k == Kind::CH ? chdsvm_ : csdsvm_)(table.data(), &nlus, x, y, &nv, z);
    });
  }
};

// Y against Z + SIGN*A*X (Z = 0 for IACCUM 0) over the NUMEQ entries of
// vectors 1..NV; vectors after NV keep every word.
// A vector file's words with its record length.
struct Words {
  std::vector<double> w;
  int64_t lenrec;
};

void expect_result(const Words& y, const std::vector<double>& y0, const Words& x, const Words* z,
                   const Dense<cplx>& a, bool complex, int64_t nv, double sign) {
  for (int64_t v = 1; v <= nv; ++v)
    for (int64_t e = 1; e <= kNeq; ++e) {
      cplx want = z ? vector_entry(z->w, z->lenrec, complex, v, e) : cplx(0.0);
      double scale = std::abs(want);
      for (int64_t f = 1; f <= kNeq; ++f) {
        const cplx t = a(e, f) * vector_entry(x.w, x.lenrec, complex, v, f);
        want += sign * t;
        scale += std::abs(t);
      }
      ASSERT_LE(oracle::difference_error(vector_entry(y.w, y.lenrec, complex, v, e), want, kNeq + 1,
                                         std::max(scale, 1.0)),
                oracle::kBound)
          << "vector " << v << " equation " << e;
    }
  for (size_t i = size_t(nv * y.lenrec); i < y.w.size(); ++i) ASSERT_EQ(y.w[i], y0[i]) << "word " << i;
}

int64_t rounded(int64_t words) {
  const int64_t m = std::max<int64_t>(ipar(P::MALIGN), 1);
  return (words + m - 1) / m * m;
}

struct Row {
  Kind kind;
  bool fixed;
  Place parts;
  bool sequential;
  Place px, py, pz;
  int64_t iaccum;
  bool one_per_pass;
};

std::string describe(const Row& r) {
  return std::string(kind_name(r.kind)) + (r.fixed ? " fixed" : " variable") + " parts " +
         place_name(r.parts) + (r.sequential ? "+sequential" : "") + " X " + place_name(r.px) +
         " Y " + place_name(r.py) + " Z " + place_name(r.pz) + " IACCUM " + std::to_string(r.iaccum) +
         (r.one_per_pass ? " one vector a pass" : "");
}

TEST_F(ElementProduct, MatchesTheDenseAssembly) {
  std::mt19937_64 g(103);
  std::vector<Row> rows;
  const Place m = Place::Memory, d = Place::DiskSync;
  const std::pair<Place, bool> parts[] = {{m, false}, {d, false}, {d, true}};
  const Place vec[][3] = {{m, m, m}, {d, d, d}, {m, d, d}, {d, m, m}};
  int v = 0;
  for (Kind k : {Kind::RS, Kind::CH, Kind::CS})
    for (bool fixed : {true, false})
      for (const auto& [pp, seq] : parts)
        for (const auto& pv : vec) {
          ++v;
          const bool some_disk = pv[0] == d || pv[1] == d;
          rows.push_back({k, fixed, pp, seq, pv[0], pv[1], pv[2], int64_t(v % 3) - 1,
                          some_disk && v % 3 == 1});
        }
  int file = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(describe(r));
    const std::string tag = std::to_string(++file);
    const bool complex = r.kind != Kind::RS;
    const int64_t nt = complex ? 2 : 1, nv = 4;
    SubFile a = make_sub("SA" + tag, r.kind, r.fixed, r.parts, r.sequential, g);
    SubFile b = make_sub("SB" + tag, r.kind, !r.fixed, r.parts, false, g);
    // Lists of no records take no buffer and add nothing: one of zeros,
    // and a copy of the first with its record count set to 0, whose other
    // words still name the first's files.
    std::array<int64_t, lus::WORDS> none{}, emptied = a.lus;
    emptied[lus::NUMREC] = 0;
    std::vector<int64_t> table(a.lus.begin(), a.lus.end());
    table.insert(table.end(), none.begin(), none.end());
    table.insert(table.end(), b.lus.begin(), b.lus.end());
    table.insert(table.end(), emptied.begin(), emptied.end());
    Dense<cplx> sum(kNeq);
    for (size_t i = 0; i < sum.a.size(); ++i) sum.a[i] = a.a.a[i] + b.a.a[i];

    Vectors x = open_vectors(kNeq, nt, nv, r.px, "X" + tag), y = open_vectors(kNeq, nt, nv + 1, r.py, "Y" + tag),
            z = open_vectors(kNeq, nt, nv + 1, r.pz, "Z" + tag);
    const auto xw = random_words(x, g), y0 = random_words(y, g), zw = random_words(z, g);
    ipar(P::IACCUM) = r.iaccum;
    ipar(P::IPRMV) = 2;  // one progress line a pass
    std::string printed;
    {
      zyk::test::MemoryPrintUnit pr;
      std::optional<Squeeze> squeeze;
      if (r.one_per_pass) {
        // Room for the record buffers and for one vector's words, not two.
        int64_t w = (r.px == d ? x.lux[lux::LENREC] : 0) + (r.py == d ? y.lux[lux::LENREC] : 0);
        ASSERT_GT(w, 0) << "a row of one vector a pass needs a file on disk";
        int64_t before = 0;
        if (r.parts == d) {
          int64_t lr = 0, li = 0;
          for (const SubFile* s : {&a, &b}) {
            lr = std::max(lr, zyk::assembly::longest_real_record(s->lus.data()));
            li = std::max(li, zyk::assembly::longest_integer_record(s->lus.data()));
          }
          before = rounded(lr) + rounded(li + 1);
        }
        squeeze.emplace(before + rounded(w) + rounded(w) / 2);
      }
      ASSERT_EQ(svm(r.kind, table, 4, x.l(), y.l(), nv, z.l()), 0)
          << "error " << ipar(P::NERROR) << " (D1 " << zykdat_[dat::DETAIL + 1] << ", D2 "
          << zykdat_[dat::DETAIL + 2] << ", D3 " << zykdat_[dat::DETAIL + 3] << ")";
      printed = pr.text();
    }
    ipar(P::IPRMV) = 0;
    ipar(P::IACCUM) = 0;
    const size_t passes = occurrences(printed, "S*V MULTIPLY");
    if (r.one_per_pass) {
      EXPECT_EQ(passes, size_t(nv));
    } else if (r.px == m && r.py == m) {
      EXPECT_EQ(passes, 1u);
    }
    EXPECT_EQ(words(x), xw) << "X changed";
    const Words xr{xw, x.lux[lux::LENREC]}, zr{zw, z.lux[lux::LENREC]};
    expect_result({words(y), y.lux[lux::LENREC]}, y0, xr, r.iaccum != 0 ? &zr : nullptr, sum,
                  complex, nv, r.iaccum < 0 ? -1.0 : 1.0);
    if (HasFatalFailure()) return;
    for (Vectors* f : {&x, &y, &z}) zykcv_(f->l());
    for (SubFile* s : {&a, &b}) zykcs_(s->lus.data());
  }
}

}  // namespace

namespace {

// The general file multiply with a submatrix list as A (case 2): the member
// by X's type and the list's symmetry word, NUMVEC of Y vectors while X
// holds more, Y bit for bit what the member's own entry gives on a copy;
// a symmetry word that selects no member (0, as the open leaves it) is
// refused with 18, the case word 2, and Y untouched.
TEST_F(ElementProduct, GeneralMultiplyTakesOneSubmatrixList) {
  std::mt19937_64 g(105);
  int file = 0;
  for (const Kind k : {Kind::RS, Kind::CH, Kind::CS})
    for (const int64_t iaccum : {0, 1, -1}) {
      SCOPED_TRACE(std::string(kind_name(k)) + " IACCUM " + std::to_string(iaccum));
      const std::string tag = std::to_string(++file);
      const int64_t nt = k == Kind::RS ? 1 : 2, nv = 3;
      SubFile a = make_sub("GA" + tag, k, true, Place::DiskSync, false, g);
      a.lus[lus::ISYM] = k == Kind::CH ? sym::HERMITIAN : sym::SYMMETRIC;
      Vectors x = open_vectors(kNeq, nt, nv + 2, Place::Memory, "GX" + tag),
              y = open_vectors(kNeq, nt, nv, Place::DiskSync, "GY" + tag),
              y2 = open_vectors(kNeq, nt, nv, Place::DiskSync, "GW" + tag),
              z = open_vectors(kNeq, nt, nv, Place::DiskSync, "GZ" + tag);
      random_words(x, g);
      random_words(z, g);
      const auto y0 = random_words(y, g);
      put(y2, y0);
      int64_t ia = iaccum;
      ipar(P::NERROR) = 0;
      zykmm_(y.l(), z.l(), &ia, "N", a.lus.data(), x.l(), 1);
      EXPECT_EQ(ipar(P::NERROR), 0);
      EXPECT_EQ(zykdat_[dat::MM_CASE], 2);
      EXPECT_EQ(ipar(P::IACCUM), 0) << "IACCUM as before";
      ipar(P::IACCUM) = iaccum;
      const std::vector<int64_t> table(a.lus.begin(), a.lus.end());
      ASSERT_EQ(svm(k, table, 1, x.l(), y2.l(), nv, z.l()), 0);
      ipar(P::IACCUM) = 0;
      EXPECT_EQ(words(y), words(y2));
      if (iaccum == 0) {
        // No member for symmetry 0.
        a.lus[lus::ISYM] = 0;
        const auto before = words(y);
        ipar(P::NERROR) = 0;
        zykmm_(y.l(), z.l(), &ia, "N", a.lus.data(), x.l(), 1);
        EXPECT_EQ(ipar(P::NERROR), err::MMDIF);
        EXPECT_EQ(zykdat_[dat::MM_CASE], 2);
        EXPECT_EQ(words(y), before);
        ipar(P::NERROR) = 0;
      }
      for (Vectors* f : {&x, &y, &y2, &z}) zykcv_(f->l());
      zykcs_(a.lus.data());
    }
}

// X and Y one in-memory file: the product is formed in place from the old
// X; the twin gives the same as the user entry and pushes nothing.
TEST_F(ElementProduct, OneInMemoryFileAsXAndY) {
  std::mt19937_64 g(104);
  SubFile a = make_sub("SI", Kind::CS, true, Place::Memory, false, g);
  Vectors x = open_vectors(kNeq, 2, 3, Place::Memory, "XI");
  const auto xw = random_words(x, g);
  const std::vector<int64_t> table(a.lus.begin(), a.lus.end());
  const int64_t depth = zykdat_[dat::NENTRY];
  ASSERT_EQ(svm(Kind::CS, table, 1, x.l(), x.l(), 3, x.l()), 0);
  EXPECT_EQ(zykdat_[dat::NENTRY], depth);
  const Words xr{xw, x.lux[lux::LENREC]};
  expect_result({words(x), x.lux[lux::LENREC]}, xw, xr, nullptr, a.a, true, 3, 1.0);

  put(x, xw);
  const int64_t nlus = 1, nv = 3;
  int64_t calls = 0;
  {
    const int64_t before = zykdat_[dat::NENTRY];
    EXPECT_EQ(zyk__csdsvm_(table.data(), &nlus, x.l(), x.l(), &nv, x.l()), 0);
    calls = zykdat_[dat::NENTRY] - before;
  }
  EXPECT_EQ(calls, 0);
  expect_result({words(x), x.lux[lux::LENREC]}, xw, xr, nullptr, a.a, true, 3, 1.0);
  zykcv_(x.l());
  zykcs_(a.lus.data());
}

// The checks in their order, each failing with the earlier ones passing,
// and the departures' errors: NERROR and details, and the routine stack as
// it was.
TEST_F(ElementProduct, ChecksInTheirOrder) {
  std::mt19937_64 g(105);
  SubFile a = make_sub("SC", Kind::RS, true, Place::DiskSync, false, g);
  Vectors x = open_vectors(kNeq, 1, 3, Place::Memory, "XC"), y = open_vectors(kNeq, 1, 3, Place::Memory, "YC"),
          z = open_vectors(kNeq, 1, 3, Place::Memory, "ZC"), c = open_vectors(kNeq, 2, 3, Place::Memory, "CC"),
          zd = open_vectors(kNeq, 1, 3, Place::DiskSync, "ZD"), y4 = open_vectors(kNeq, 1, 4, Place::Memory, "Y4");
  place(Place::Memory);
  Vectors short_x;
  {
    const int64_t n = 10, nt = 1, nv = 3;
    ASSERT_EQ(call([&] { zykov_(&n, &nt, &nv, "XS", short_x.l(), 2); }), 0);
  }
  const std::vector<int64_t> table(a.lus.begin(), a.lus.end());
  std::vector<int64_t> no_length = table;
  no_length[lus::LENR] = 0;
  struct Check {
    const char* what;
    int64_t iaccum;
    const std::vector<int64_t>* lus;
    int64_t nlus;
    Vectors *x, *y;
    int64_t nv;
    Vectors* z;
    int64_t nerror;
    std::vector<int64_t> details;
  };
  const Check checks[] = {
      {"NUMVEC of X below NV", 0, &table, 1, &x, &y, 4, &z, err::VALUE, {4, 3}},
      {"NV 0", 0, &table, 1, &x, &y, 0, &z, err::NOWORK, {}},
      {"NLUS 0", 0, &table, 0, &x, &y, 3, &z, err::NOWORK, {}},
      {"X complex", 0, &table, 1, &c, &y, 3, &z, err::VDDIF, {}},
      {"NUMEQ of Y", 0, &table, 1, &x, &short_x, 3, &z, err::VVDIF, {}},
      {"Y complex", 0, &table, 1, &x, &c, 3, &z, err::VVDIF, {}},
      {"NUMEQ of Z", 1, &table, 1, &x, &y, 3, &short_x, err::VVDIF, {}},
      {"Z complex", 1, &table, 1, &x, &y, 3, &c, err::VDDIF, {}},
      {"Z NUMVEC", 1, &table, 1, &x, &y, 3, &y4, err::VVDIF, {}},
      {"Z on disk, Y in memory", 1, &table, 1, &x, &y, 3, &zd, err::VVDIF, {}},
      {"a record length below 1", 0, &no_length, 1, &x, &y, 3, &z, err::SUBZERO, {}},
      {"an equation above NUMEQ", 0, &table, 1, &short_x, &short_x, 3, &z, err::SUBEQN, {1, 3, 11, 10}},
  };
  for (const Check& ck : checks) {
    SCOPED_TRACE(ck.what);
    ipar(P::IACCUM) = ck.iaccum;
    const int64_t depth = zykdat_[dat::NENTRY];
    EXPECT_EQ(svm(Kind::RS, *ck.lus, ck.nlus, ck.x->l(), ck.y->l(), ck.nv, ck.z->l()), ck.nerror);
    EXPECT_EQ(zykdat_[dat::NENTRY], depth);
    for (size_t i = 0; i < ck.details.size(); ++i) EXPECT_EQ(detail(int(i) + 1), ck.details[i]) << i;
  }
  ipar(P::IACCUM) = 0;
  set_startup_state(6);
  EXPECT_EQ(svm(Kind::RS, table, 1, x.l(), y.l(), 3, z.l()), err::ZYKINI);
  set_startup_state(5);
  // Y has fewer vectors than NV while X has enough.
  EXPECT_EQ(svm(Kind::RS, table, 1, y4.l(), y.l(), 4, z.l()), err::VALUE);
  EXPECT_EQ(detail(1), 4);
  EXPECT_EQ(detail(2), 3);
  EXPECT_EQ(svm(Kind::RS, table, 1, x.l(), y.l(), 3, z.l()), 0);
  for (Vectors* f : {&x, &y, &z, &c, &zd, &y4, &short_x}) zykcv_(f->l());
  zykcs_(a.lus.data());
}

// Records longer than their part: an equation list past LENI, an element
// matrix past LENR; error 34 with the words needed and available, nothing
// read past the record.
TEST_F(ElementProduct, RecordsLongerThanTheirPart) {
  struct Case {
    const char* what;
    int64_t leni, lenr, type, needed, available;
  };
  const Case cases[] = {{"equation list", 4, 9, 1, 5, 4}, {"element matrix", 5, 6, 1, 9, 6}};
  int file = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    place(Place::DiskSync);
    std::array<int64_t, lus::WORDS> l{};
    int64_t lenr = c.lenr, leni = c.leni, lenv = 0, numv = 0, numrec = 1;
    const std::string name = "SR" + std::to_string(++file);
    ASSERT_EQ(call([&] { zykos_(&lenr, &leni, &lenv, &numv, &numrec, name.c_str(), l.data(), name.size()); }), 0);
    // Written through the unit's words: the record as long as it claims.
    const int64_t rec[] = {3, c.type, 1, 2, 3}, nrec = 5;
    const double one = 1.0;
    ASSERT_EQ(zyk__zykwrt_(&l[lus::IUNIT], &one, rec, &nrec), 0);
    const std::vector<double> vals(9, 1.0);
    const int64_t nvals = 9;
    ASSERT_EQ(zyk__zykwrt_(&l[lus::RUNIT], &one, vals.data(), &nvals), 0);
    l[lus::LENI] = c.leni;
    l[lus::LENR] = c.lenr;
    Vectors x = open_vectors(kNeq, 1, 1, Place::Memory, "XR" + name), y = open_vectors(kNeq, 1, 1, Place::Memory, "YR" + name);
    const std::vector<int64_t> table(l.begin(), l.end());
    EXPECT_EQ(svm(Kind::RS, table, 1, x.l(), y.l(), 1, y.l()), err::VALUE);
    EXPECT_EQ(detail(1), c.needed);
    EXPECT_EQ(detail(2), c.available);
    zykcv_(x.l());
    zykcv_(y.l());
    zykcs_(l.data());
  }
}

}  // namespace
