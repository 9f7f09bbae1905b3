// The element routines over submatrix files: every storage type, an element
// of no equations, repeated equations; fixed and variable format, parts in
// memory and on disk with and without sequential buffers all build the same
// piece, which equals the naive dense assembly of the elements restricted to
// the piece. The records that reach a piece and their addresses come from a
// naive scan of what the test wrote. Then the builder with elements: the
// order of the sum and the status of a failed element.
#include <gtest/gtest.h>

#include <array>
#include <complex>
#include <map>
#include <sstream>

#include "assembly/element_contributions.hpp"
#include "assembly/segment_builder.hpp"
#include "files/storage.hpp"
#include "zykdat.hpp"
#include "io/records/records.hpp"
#include "tests/files/file_objects_fixture.hpp"
#include "tests/oracle.hpp"
#include "zykdefc.h"
#include "zyklux.hpp"

namespace zyk::elemtest {
namespace {

using namespace zyk::filetest;
using cplx = std::complex<double>;
using assembly::ElementType;

constexpr int64_t kN = 12;

struct Element {
  int64_t type;
  std::vector<int64_t> list;
};
// Symmetric files: every type code (6 is read as type 1), an element of no
// equations between two others, a repeated equation, a one-equation one.
const std::vector<Element> kSymmetric = {
    {1, {1, 4, 7}}, {2, {9, 9, 2}}, {3, {3, 5, 11}},   {0, {}},     {4, {2, 8, 10, 6}},
    {5, {1, 3, 6, 12}}, {6, {12, 11}}, {1, {5}},       {4, {7, 3}},
    {3, {4, 0, 9}},  // an equation dropped from an increasing list
};
// Nonsymmetric files: full records only.
const std::vector<Element> kNonsymmetric = {
    {1, {1, 4, 7}}, {2, {9, 9, 2}}, {0, {}}, {1, {12, 3, 6, 8}}, {2, {5, 11}},
};

int64_t values_of(bool nonsym, int64_t type, int64_t w) {
  if (nonsym) return w * w;
  if (type == 3 || type == 4) return w * (w + 1) / 2;
  if (type == 5) return w;
  return w * w;
}
cplx value(int64_t e, int64_t k) { return {double(e * 10 + k) + 0.5, double(k % 5) - 1.5 * double(e)}; }

// The dense contribution of the elements: A(r, c), 1-based.
using Dense = std::map<std::pair<int64_t, int64_t>, cplx>;
void assemble(Dense& a, int64_t type, bool herm, bool nonsym, const std::vector<int64_t>& l,
              const std::vector<cplx>& rec) {
  const int64_t w = int64_t(l.size());
  auto mirror = [&](cplx v) { return herm ? std::conj(v) : v; };
  if (!nonsym && (type == 3 || type == 4)) {
    for (int64_t x = 0; x < w; ++x)
      for (int64_t y = 0; y <= x; ++y) {
        a[{l[size_t(x)], l[size_t(y)]}] += rec[size_t(x * (x + 1) / 2 + y)];
        if (y < x) a[{l[size_t(y)], l[size_t(x)]}] += mirror(rec[size_t(x * (x + 1) / 2 + y)]);
      }
  } else if (!nonsym && type == 5) {
    for (int64_t k = 0; k + 1 < w; ++k) {
      a[{l[size_t(w - 1)], l[size_t(k)]}] += rec[size_t(k)];
      a[{l[size_t(k)], l[size_t(w - 1)]}] += mirror(rec[size_t(k)]);
    }
    a[{l[size_t(w - 1)], l[size_t(w - 1)]}] += rec[size_t(w - 1)];
  } else {
    for (int64_t x = 0; x < w; ++x)
      for (int64_t y = 0; y < w; ++y) {
        const cplx v = rec[size_t(y * w + x)];  // R(x, y)
        if (type == 2) {
          a[{l[size_t(y)], l[size_t(x)]}] += v;
        } else {
          a[{l[size_t(x)], l[size_t(y)]}] += v;
        }
      }
  }
}

// A submatrix file as written, with the addresses of each record.
struct SubFile {
  std::array<int64_t, lus::WORDS> lus{};
  std::vector<int64_t> iaddr, raddr;  // per record
  Dense a;
  double largest = 0;  // the largest magnitude of the element values
  // An assembled value GOT against the sum WANT of element values: one
  // term from each element at most.
  bool near(cplx got, cplx want) const {
    return oracle::difference_error(got, want, int64_t(iaddr.size()), largest) <= oracle::kBound;
  }
};

enum class Parts { Memory, Disk, DiskSequential };

class ElementFiles : public FileObjects {
 protected:
  void SetUp() override {
    FileObjects::SetUp();
    ipar(P::IERROR) = 1;
    ipar(P::IPRA) = 0;
    ipar(P::IJSTEP) = 1;
    ipar(P::LBUFSI) = ipar(P::LBUFSR) = 0;
    saved_mfmat_ = ipar(P::MFMAT);
  }
  void TearDown() override {
    ipar(P::LBUFSI) = ipar(P::LBUFSR) = 0;
    ipar(P::MFMAT) = saved_mfmat_;
    FileObjects::TearDown();
  }

  SubFile make(const std::string& name, const std::vector<Element>& elements, bool cx, bool herm,
               bool nonsym, bool fixed, Parts parts) {
    SubFile s;
    const int64_t wpv = cx ? 2 : 1;
    int64_t maxl = 0, maxr = 0;
    for (const auto& e : elements) {
      maxl = std::max<int64_t>(maxl, int64_t(e.list.size()));
      maxr = std::max(maxr, values_of(nonsym, e.type, int64_t(e.list.size())) * wpv);
    }
    place(parts == Parts::Memory ? Place::Memory : Place::DiskSync);
    ipar(P::LBUFSI) = ipar(P::LBUFSR) = parts == Parts::DiskSequential || !fixed ? 64 : 0;
    int64_t lenr = fixed ? maxr : -maxr, leni = fixed ? maxl + 2 : -(maxl + 2), lenv = 0, numv = 0;
    int64_t numrec = int64_t(elements.size());
    EXPECT_EQ(call([&] { zykos_(&lenr, &leni, &lenv, &numv, &numrec, name.c_str(), s.lus.data(), name.size()); }), 0);
    ipar(P::LBUFSI) = ipar(P::LBUFSR) = 0;
    int64_t ia = 1, ra = 1;
    auto* w = scratch_;
    auto* d = reinterpret_cast<double*>(scratch_);
    for (size_t k = 0; k < elements.size(); ++k) {
      const auto& e = elements[k];
      const int64_t n = int64_t(e.list.size());
      w[0] = n;
      w[1] = e.type;
      std::copy(e.list.begin(), e.list.end(), w + 2);
      const int64_t iw = n + 2;
      const int64_t at = fixed ? int64_t(k) * s.lus[lus::LENI] + 1 : ia;
      s.iaddr.push_back(at);
      s.raddr.push_back(ra);
      const double iaddr = double(at);
      EXPECT_EQ(zyk__zykwrt_(&s.lus[lus::IUNIT], &iaddr, w, &iw), 0);
      ia += iw;
      if (n == 0) continue;  // no real record
      std::vector<cplx> v(static_cast<size_t>(values_of(nonsym, e.type, n)));
      for (size_t i = 0; i < v.size(); ++i) v[i] = cx ? value(int64_t(k), int64_t(i)) : cplx(value(int64_t(k), int64_t(i)).real());
      assemble(s.a, e.type, herm, nonsym, e.list, v);
      s.largest = std::max(s.largest, oracle::max_abs(v));
      for (size_t i = 0; i < v.size(); ++i) {
        d[i * size_t(wpv)] = v[i].real();
        if (cx) d[i * 2 + 1] = v[i].imag();
      }
      const int64_t rw = int64_t(v.size()) * wpv;
      const double raddr = double(ra);
      EXPECT_EQ(zyk__zykwrt_(&s.lus[lus::RUNIT], &raddr, d, &rw), 0);
      ra += fixed ? s.lus[lus::LENR] : rw;
    }
    return s;
  }

  // The records of F that reach columns JA..JPL (type 5: its last equation;
  // nonsymmetric and slab: any equation), by a naive scan.
  static std::pair<int64_t, int64_t> reach(const std::vector<Element>& el, bool nonsym,
                                           int64_t ja, int64_t jpl) {
    int64_t b = int64_t(el.size()) + 1, e = 0;
    for (size_t k = 0; k < el.size(); ++k) {
      const auto& l = el[k].list;
      bool hit = false;
      for (size_t i = 0; i < l.size(); ++i) {
        if (!nonsym && el[k].type == 5 && i + 1 < l.size()) continue;
        hit = hit || (l[i] >= ja && l[i] <= jpl);
      }
      if (!hit) continue;
      b = std::min(b, int64_t(k) + 1);
      e = int64_t(k) + 1;
    }
    return {b, e};
  }

  int64_t saved_mfmat_ = 0;
};

struct Config {
  bool fixed;
  Parts parts;
};
const Config kConfigs[] = {{true, Parts::Memory},  {true, Parts::Disk},   {true, Parts::DiskSequential},
                           {false, Parts::Memory}, {false, Parts::Disk}};

TEST_F(ElementFiles, EveryFormAndPlaceBuildsTheDenseAssembly) {
  struct Type {
    ElementType et;
    bool cx, herm, nonsym, cdiag;
    const char* name;
  };
  const Type types[] = {{ElementType::RS, false, false, false, false, "rs"},
                        {ElementType::CH, true, true, false, false, "ch"},
                        {ElementType::CS, true, false, false, true, "cs"},
                        {ElementType::RN, false, false, true, false, "rn [U]"},
                        {ElementType::CN, true, false, true, true, "cn [U]"}};
  // Pieces: (JA, JPL, IROW1, IROW2): a profile pass from column 5, an
  // off-diagonal and a diagonal block.
  const std::array<int64_t, 5> pieces[] = {{5, 12, 1, 12, fmt::PROFILE},
                                           {9, 12, 5, 8, fmt::BLOCK},
                                           {9, 12, 9, 12, fmt::BLOCK}};
  int file = 0;
  const int64_t piece = test::get_region(kN * kN * 2 + 2, "piece").md1, off = piece + piece % 2;
  const int64_t rbuf = test::get_region(256, "rbuf").md1, ibuf = test::get_region(64, "ibuf").md1;
  for (const Type& ty : types)
    for (const auto& pc : pieces) {
      const auto& el = ty.nonsym ? kNonsymmetric : kSymmetric;
      const int64_t wpv = ty.cx ? 2 : 1;
      std::vector<double> first_piece;
      for (const Config& cf : kConfigs) {
        std::ostringstream what;
        what << ty.name << (cf.fixed ? " fixed" : " variable") << " parts " << int(cf.parts)
             << " columns " << pc[0] << ".." << pc[1] << " rows " << pc[2] << ".." << pc[3];
        SubFile s = make("sub" + std::to_string(file++), el, ty.cx, ty.herm, ty.nonsym, cf.fixed, cf.parts);
        ipar(P::MFMAT) = pc[4];
        double* t = reinterpret_cast<double*>(zykmem_[mem::RBASE]);
        for (int64_t k = 0; k < kN * kN * wpv; ++k) t[off + k] = 0.0;
        std::vector<int64_t> cp(kN);
        for (int64_t c = 1; c <= kN; ++c) cp[size_t(c - 1)] = off / wpv + (c - 1) * kN - 1;
        std::vector<double> d(size_t(kN * (ty.cdiag ? 2 : 1)), 0.0);
        const auto [b, e] = reach(el, ty.nonsym, pc[0], pc[1]);
        const int64_t irbeg = b, irend = e;
        const double raddr = b <= e ? double(s.raddr[size_t(b - 1)]) : 1.0;
        const double iaddr = b <= e ? double(s.iaddr[size_t(b - 1)]) : 1.0;
        assembly::ElementCall c{t + 0,  d.data(), cp.data(), nullptr, nullptr, pc[0],  pc[1],
                                pc[2],  pc[3],    s.lus.data(), 1,   rbuf,    ibuf,   &irbeg,
                                &irend, &raddr,   &iaddr};
        c.neq = kN;
        // The first rows are all 1: no coupling lies outside the profile.
        const std::vector<int64_t> first(kN, 1);
        c.first = first.data();
        ASSERT_EQ(assembly::add_elements(ty.et, c), 0) << what.str() << " NERROR " << ipar(P::NERROR);
        // Against the dense assembly: [L] (r, c) holds A(c, r), [U] A(r, c).
        int bad = 0;
        for (int64_t col = 1; col <= kN; ++col)
          for (int64_t r = 1; r <= kN; ++r) {
            cplx want = 0.0;
            if (r < col && col >= pc[0] && col <= pc[1] && r >= pc[2] && r <= pc[3]) {
              auto it = s.a.find(ty.nonsym ? std::pair{r, col} : std::pair{col, r});
              if (it != s.a.end()) want = it->second;
            }
            const int64_t at = off + ((col - 1) * kN + r - 1) * wpv;
            const cplx got = ty.cx ? cplx(t[at], t[at + 1]) : cplx(t[at]);
            if (!s.near(got, want) && bad++ < 3)
              ADD_FAILURE() << what.str() << ": (" << r << ", " << col << ") " << got << " want " << want;
          }
        for (int64_t col = 1; col <= kN; ++col) {
          cplx want = 0.0;
          auto it = s.a.find({col, col});
          if (!ty.nonsym && it != s.a.end() && col >= pc[0] && col <= pc[1] && col >= pc[2] && col <= pc[3])
            want = ty.cdiag ? it->second : cplx(it->second.real());
          const cplx got = ty.cdiag ? cplx(d[size_t(2 * col - 2)], d[size_t(2 * col - 1)]) : cplx(d[size_t(col - 1)]);
          if (!s.near(got, want) && bad++ < 6)
            ADD_FAILURE() << what.str() << ": D(" << col << ") " << got << " want " << want;
        }
        std::vector<double> now(t + off, t + off + kN * kN * wpv);
        now.insert(now.end(), d.begin(), d.end());
        if (first_piece.empty()) {
          first_piece = now;
        } else {
          EXPECT_EQ(now, first_piece) << what.str() << ": not the piece of the first form";
        }
      }
    }
}

// Elements that would place values outside the piece are refused with the
// submatrix check's errors: an equation above NEQ (38), a type 3 list out
// of order (31), a coupling above the profile (29); the routine returns 1.
TEST_F(ElementFiles, ElementsOutsideThePieceAreRefused) {
  struct Case {
    const char* what;
    Element e;
    int64_t first_of_7;
    int64_t nerror;
  };
  const Case cases[] = {{"equation above NEQ", {1, {3, 13}}, 1, err::SUBEQN},
                        {"type 3 out of order", {3, {7, 3}}, 1, err::ORDER},
                        {"type 5 last not largest", {5, {9, 7}}, 1, err::ORDER},
                        {"outside the profile", {4, {2, 7}}, 4, err::OUTSIDE}};
  int file = 0;
  const int64_t off = test::get_region(kN * kN, "piece").md1;
  const int64_t rbuf = test::get_region(64, "rbuf").md1, ibuf = test::get_region(64, "ibuf").md1;
  for (const Case& cs : cases) {
    SubFile s = make("bad" + std::to_string(file++), {cs.e}, false, false, false, true, Parts::Memory);
    ipar(P::MFMAT) = fmt::PROFILE;
    double* t = reinterpret_cast<double*>(zykmem_[mem::RBASE]);
    std::vector<int64_t> cp(kN), first(kN, 1);
    first[6] = cs.first_of_7;
    for (int64_t c = 1; c <= kN; ++c) cp[size_t(c - 1)] = off + (c - 1) * kN - 1;
    std::vector<double> d(kN, 0.0);
    const int64_t one = 1;
    const double addr = 1.0;
    assembly::ElementCall c{t, d.data(), cp.data(), nullptr, nullptr, 1, kN, 1, kN, s.lus.data(),
                            1, rbuf, ibuf, &one, &one, &addr, &addr};
    c.first = first.data();
    c.neq = kN;
    ipar(P::NERROR) = 0;
    EXPECT_EQ(assembly::add_elements(ElementType::RS, c), 1) << cs.what;
    EXPECT_EQ(ipar(P::NERROR), cs.nerror) << cs.what;
    ipar(P::NERROR) = 0;
  }
}


// Slab storage: the nonsymmetric routines place type 1 through the first
// slab form and type 2 through the second, so that the slab position
// (p, q) of slab equation p and equation q holds A(q, p), as the block [U]
// part does; D is not touched.
TEST_F(ElementFiles, SlabGetsTheMatrixOfTheBlockPaths) {
  const int64_t i1 = 5, i2 = 8, m = i2 - i1 + 1;
  const int64_t piece = test::get_region(kN * 2 * m * 2 + 2, "slab").md1, off = piece + piece % 2;
  const int64_t rbuf = test::get_region(256, "rbuf").md1, ibuf = test::get_region(64, "ibuf").md1;
  int file = 0;
  for (bool cx : {false, true}) {
    const int64_t wpv = cx ? 2 : 1;
    SubFile s = make("slabsub" + std::to_string(file++), kNonsymmetric, cx, false, true, true, Parts::Memory);
    ipar(P::MFMAT) = fmt::SLAB;
    std::vector<int64_t> rowtab(size_t(2 * m)), tabidx(kN), cp(kN);
    for (int64_t k = 0; k < m; ++k) {
      rowtab[size_t(k)] = k;
      rowtab[size_t(m + k)] = 2 * m - 1 - k;
    }
    for (int64_t j = 1; j <= kN; ++j) {
      cp[size_t(j - 1)] = off / wpv + (j - 1) * 2 * m;
      tabidx[size_t(j - 1)] = 1 + j % 2;
    }
    double* t = reinterpret_cast<double*>(zykmem_[mem::RBASE]);
    for (int64_t k = 0; k < kN * 2 * m * wpv; ++k) t[off + k] = 0.0;
    std::vector<double> d(size_t(kN * wpv), 0.0);
    const auto [b, e] = reach(kNonsymmetric, true, 1, kN);
    const int64_t irbeg = b, irend = e;
    const double raddr = double(s.raddr[size_t(b - 1)]), iaddr = double(s.iaddr[size_t(b - 1)]);
    assembly::ElementCall c{t, d.data(), cp.data(), rowtab.data(), tabidx.data(), 1, kN, i1, i2,
                            s.lus.data(), 1, rbuf, ibuf, &irbeg, &irend, &raddr, &iaddr};
    c.neq = kN;
    ASSERT_EQ(assembly::add_elements(cx ? ElementType::CN : ElementType::RN, c), 0);
    for (int64_t p = i1; p <= i2; ++p)
      for (int64_t q = 1; q <= kN; ++q) {
        auto it = s.a.find({q, p});
        const cplx want = it == s.a.end() ? cplx(0.0) : it->second;
        const int64_t at =
            (cp[size_t(q - 1)] + rowtab[size_t((tabidx[size_t(q - 1)] - 1) * m + (p - i1))]) * wpv;
        const cplx got = cx ? cplx(t[at], t[at + 1]) : cplx(t[at]);
        EXPECT_TRUE(s.near(got, want)) << got << " want " << want << (cx ? " cn" : " rn") << " slab (" << p << ", " << q << ")";
      }
    for (double x : d) EXPECT_EQ(x, 0.0);
  }
}

// The registered [L] routine of the builder test: adds 1 to every stored
// value of its request and 0.25 to the diagonal of the lines it ends.
void adding_routine(double* a, double* d, const int64_t* first, const int64_t* cp,
                    const int64_t* j1, const int64_t* j2, const int64_t* i1, const int64_t* i2,
                    const int64_t* step) {
  for (int64_t s = *j1; s <= *j2; ++s) {
    for (int64_t o = std::max(first[s - 1], *i1); o <= std::min(s - 1, *i2); ++o)
      a[cp[s - 1] + *step * o] += 1.0;
    if (*i2 >= s) d[s - 1] += 0.25;
  }
}

// The builder sums in the order inputs, elements, user data: the input's
// first term (read in place and scaled) would wipe an element added before
// it. A failed element makes the builder return 1.
TEST_F(ElementFiles, BuilderSumsInputsThenElementsThenUserData) {
  const int64_t saved = zykdat_[dat::USER_ENTRY];
  zykdat_[dat::USER_ENTRY] = reinterpret_cast<int64_t>(&adding_routine);
  zyktst_[tst::SOURCE] = 0;
  ipar(P::MFMAT) = fmt::PROFILE;
  ipar(P::LUOK) = 0;
  ipar(P::IPRF) = 0;
  std::vector<int64_t> first(kN, 1), cp(kN), seglst = {kN};
  const int64_t values = profile_pointers(first.data(), kN, 1, 1, 1, cp.data());
  // The input: stored value V(r, c) at CP(c) + r of its one record.
  const int64_t lenrlu = values, buf = test::get_region(lenrlu, "rec").md1;
  double* t = reinterpret_cast<double*>(zykmem_[mem::RBASE]);
  auto V = [](int64_t r, int64_t c) { return double(1000 + 10 * r + c); };
  for (int64_t c = 1; c <= kN; ++c)
    for (int64_t r = 1; r < c; ++r) t[buf + cp[size_t(c - 1)] + r - 1] = V(r, c);
  int64_t lu = 0;
  place(Place::DiskSync);
  ASSERT_EQ(open_unit("order_in", ftype::LOWER, lenrlu, 1, &lu, iotest::Where::Disk), 0);
  {
    const double addr = 1.0;
    int64_t h = 0, wait = 1, mem = buf, n = lenrlu;
    ASSERT_EQ(zyk__write_(&lu, &addr, &mem, &n, &h, &wait), 0);
  }
  std::vector<int64_t> luai(lua::WORDS, 0);
  luai[lua::LUNIT] = lu;
  luai[lua::ISYM] = sym::SYMMETRIC;
  for (bool failing : {false, true}) {
    std::vector<Element> el = kSymmetric;
    if (failing) el.push_back({1, {2, 13}});
    SubFile s = make(failing ? "order_bad" : "order_sub", el, false, false, false, true, Parts::Memory);
    const int64_t seg = test::get_region(lenrlu + 2, "seg").md1, kbuf = test::get_region(lenrlu, "kbuf").md1;
    const int64_t rbuf = test::get_region(64, "rbuf").md1, ibuf = test::get_region(64, "ibuf").md1;
    std::vector<int64_t> pcp = cp, lists(kN, 0);
    std::vector<double> d(kN, 0.0);
    const double coef = 2.5, raddr = 1.0, iaddr = 1.0;
    const int64_t lut = lu, numat = 1, zero = 0, nseg = 1, lenr = lenrlu, nsub = 1, iuser = 1;
    const int64_t irbeg = 1, irend = int64_t(el.size()), irow1 = 1, irow2 = kN, ldlist = kN;
    const int64_t segoff[1] = {seg};
    ipar(P::NERROR) = 0;
    const int64_t status =
        zyk__rscdat_(&lut, luai.data(), &coef, &numat, lists.data(), &zero, nullptr, nullptr,
                     nullptr, &nseg, &nseg, &nseg, &nseg, &nseg, &lenr, segoff, &nsub,
                     s.lus.data(), &ibuf, &rbuf, &kbuf, &irbeg, &irend, &raddr, &iaddr, &iuser,
                     first.data(), pcp.data(), seglst.data(), &irow1, &irow2, &ldlist, d.data());
    if (failing) {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(ipar(P::NERROR), err::SUBEQN);
      ipar(P::NERROR) = 0;
      continue;
    }
    ASSERT_EQ(status, 0);
    for (int64_t c = 1; c <= kN; ++c) {
      for (int64_t r = 1; r < c; ++r) {
        auto it = s.a.find({c, r});
        const double want = 2.5 * V(r, c) + (it == s.a.end() ? 0.0 : it->second.real()) + 1.0;
        EXPECT_DOUBLE_EQ(t[pcp[size_t(c - 1)] + r], want) << r << ", " << c;
      }
      auto it = s.a.find({c, c});
      EXPECT_DOUBLE_EQ(d[size_t(c - 1)], (it == s.a.end() ? 0.0 : it->second.real()) + 0.25) << c;
    }
  }
  zykdat_[dat::USER_ENTRY] = saved;
}

}  // namespace
}  // namespace zyk::elemtest
