// Element submatrix files as the input of the assemble-and-factor entries,
// end to end through block, profile and slab storage: the records checked,
// located per block column (per pass of segments) and added by the element
// routines. The elements of each file, all of one storage type (1-5; the
// nonsymmetric types 1 and 2), sum to the test matrix A exactly: for types
// 1-4 one over every equation with A, halved on three equations, and one
// over those three with the other half; for type 5 one element per column.
// The saved matrix equals A exactly and the factor is a factor of A
// (tests/oracle.hpp); in profile storage the factor with the right-hand
// sides reduced on the way solves A·x = b; in slab storage the factor
// solves A·x = b and the assembly alone extracts as A.
#include <array>
#include <cmath>

#include "io/records/records.hpp"
#include "tests/factor/block_factor_fixture.hpp"
#include "tests/io/io_fixture.hpp"
#include "zykdefc.h"

namespace zyk::bfactest {
namespace {

struct ElementCase {
  int type;
  bool element_file_in_memory, fixed;
  int64_t itype = 1;  // storage type of every element
};

class ElementInput : public BlockFactor, public testing::WithParamInterface<ElementCase> {
 protected:
  // Elements of storage type ITYPE whose sum is A = g_matrix of order N,
  // in a new submatrix file. Types 1-4: one element over every equation
  // with A, halved on three equations, and one over those three with the
  // other half (type 3 lists increase; types 2 and 4 list every equation
  // out of order). Type 5: one element per column j, its rows listed
  // downwards before j.
  std::array<int64_t, lus::WORDS> element_file(int type, int64_t n, bool memory, bool fixed,
                                               int64_t itype = 1) {
    const std::vector<int64_t> part =
        itype == 3 ? std::vector<int64_t>{2, 5, 9} : std::vector<int64_t>{9, 2, 5};
    std::vector<int64_t> all;
    for (int64_t j = 1; j <= n; ++j) all.push_back(itype == 2 || itype == 4 ? (7 * j) % n + 1 : j);
    auto in_part = [&](int64_t r, int64_t c) {
      return std::count(part.begin(), part.end(), r) && std::count(part.begin(), part.end(), c);
    };
    struct Element {
      std::vector<int64_t> list;
      double weight_in_part;  // the weight of A(r, c) for r, c both in PART; else 1
    };
    std::vector<Element> elements;
    if (itype == 5) {
      for (int64_t j = 1; j <= n; ++j) {
        std::vector<int64_t> list;
        for (int64_t r = j - 1; r >= 1; --r) list.push_back(r);
        list.push_back(j);
        elements.push_back({list, 1.0});
      }
    } else {
      elements = {{all, 0.5}, {part, 0.5}};
    }
    const int64_t wpv = is_complex(type) ? 2 : 1, big = n * n * wpv;
    std::array<int64_t, lus::WORDS> l{};
    ipar(P::INCORE) = memory ? 1 : 0;
    ipar(P::LBUFSI) = ipar(P::LBUFSR) = fixed ? 0 : 64;
    int64_t lenr = fixed ? big : -big, leni = fixed ? n + 2 : -(n + 2), lenv = 0, numv = 0;
    int64_t numrec = int64_t(elements.size());
    EXPECT_EQ(call([&] { zykos_(&lenr, &leni, &lenv, &numv, &numrec, "ELEM", l.data(), 4); }), 0);
    ipar(P::LBUFSI) = ipar(P::LBUFSR) = 0;
    ipar(P::INCORE) = 0;
    double iaddr = 1, raddr = 1;
    for (const Element& e : elements) {
      const std::vector<int64_t>& list = e.list;
      const int64_t w = int64_t(list.size()), iw = w + 2;
      scratch_[0] = w;
      scratch_[1] = itype;
      std::copy(list.begin(), list.end(), scratch_ + 2);
      EXPECT_EQ(zyk__zykwrt_(&l[lus::IUNIT], &iaddr, scratch_, &iw), 0);
      // V(x, y): the element's part of A(list(x), list(y)).
      auto value = [&](int64_t x, int64_t y) {
        const int64_t r = list[size_t(x)], c = list[size_t(y)];
        return (in_part(r, c) ? e.weight_in_part : 1.0) * g_matrix(r, c);
      };
      auto* d = reinterpret_cast<double*>(scratch_);
      int64_t values = 0;
      auto put = [&](int64_t at, cplx v) {
        d[at * wpv] = v.real();
        if (wpv == 2) d[at * wpv + 1] = v.imag();
        values = std::max(values, at + 1);
      };
      for (int64_t y = 0; y < w; ++y)
        for (int64_t x = 0; x < w; ++x) {
          if (itype == 1) put(y * w + x, value(x, y));  // by columns
          if (itype == 2) put(x * w + y, value(x, y));  // by rows
          // Types 3, 4: the lower triangle packed by rows; type 5: the last row.
          if ((itype == 3 || itype == 4) && y <= x) put(x * (x + 1) / 2 + y, value(x, y));
          if (itype == 5 && x == w - 1) put(y, value(x, y));
        }
      const int64_t rw = values * wpv;
      EXPECT_EQ(zyk__zykwrt_(&l[lus::RUNIT], &raddr, d, &rw), 0);
      iaddr += fixed ? double(l[lus::LENI]) : double(iw);
      raddr += fixed ? double(l[lus::LENR]) : double(rw);
    }
    return l;
  }
};

using factest::kDaf;

TEST_P(ElementInput, SavedMatrixIsTheElementSumAndTheFactorIsItsFactor) {
  const ElementCase& c = GetParam();
  g_matrix = TestMatrix{c.type, false};
  const int64_t n = 23;
  std::array<int64_t, lua::WORDS> target{}, saved{};
  std::array<int64_t, lus::WORDS> lus = element_file(c.type, n, c.element_file_in_memory, c.fixed, c.itype);
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(make_file(c.type, n, 0, false, target.data(), "ELT1"));
  ASSERT_TRUE(make_file(c.type, n, 0, false, saved.data(), "ELT2"));
  ASSERT_GE(target[lua::NUMSEG], 2);
  int64_t none[lua::WORDS] = {}, nonex[10] = {}, nonex2[10] = {};
  const int64_t zero = 0, one = 1;
  const double coef[2] = {1.0, 0.0};
  ipar(P::MDATAU) = 0;
  ipar(P::NERROR) = 0;
  kDaf[c.type - 1](none, coef, &zero, lus.data(), &one, saved.data(), target.data(), nonex, nonex2, &zero);
  ASSERT_EQ(ipar(P::NERROR), 0);
  expect_saved(c.type, saved.data(), 1.0);
  expect_factor(c.type, read_factor(c.type, target.data()));
  for (auto* l : {target.data(), saved.data()}) close(l);
  zykcs_(lus.data());
}

// Profile storage (a full profile, several segments): the element sum
// saved and extracted exactly, factored, then A·x = b solved (the backward
// error within the bound) for two right-hand sides, the element file on
// disk or in memory, with the reduction on the way.
TEST_P(ElementInput, ProfileStorageSolvesTheElementSum) {
  const ElementCase& c = GetParam();
  g_matrix = TestMatrix{c.type, false};
  const int64_t n = 60, nt = is_complex(c.type) ? 2 : 1, nv = 2;
  std::array<int64_t, lus::WORDS> lus = element_file(c.type, n, c.element_file_in_memory, c.fixed, c.itype);
  ASSERT_FALSE(HasFailure());
  std::array<int64_t, lua::WORDS> a{};
  state_.keep(P::LENSDF);  // given back by the fixture
  use({{P::MFMAT, 1}, {P::NEQBLK, 1}, {P::NEQBIO, 0}, {P::IJSTEP, 1}, {P::INCORE, 0}, {P::LENSDF, 512}});
  ASSERT_EQ(init(c.type, filetest::full_marker(), n, a.data(), "ELTP"), 0);
  std::array<int64_t, lua::WORDS> saved{};
  ASSERT_EQ(init(c.type, filetest::full_marker(), n, saved.data(), "ELTQ"), 0);
  if (a[lua::NUMSEG] < 2) {
    close(a.data());
    close(saved.data());
  }
  ASSERT_GE(a[lua::NUMSEG], 2) << "several segments";
  std::array<int64_t, 10> lub{}, lx{};
  ASSERT_EQ(call([&] { zykov_(&n, &nt, &nv, "ELTB", lub.data(), 4); }), 0);
  ASSERT_EQ(call([&] { zykov_(&n, &nt, &nv, "ELTX", lx.data(), 4); }), 0);
  const int64_t len = lub[lux::LENREC];
  auto* w = reinterpret_cast<double*>(scratch_);
  std::fill(w, w + len * nv, 0.0);
  auto b = [&](int64_t i, int64_t v) { return cplx(std::sin(double(3 * i + v)), nt == 2 ? std::cos(double(i + v)) : 0.0); };
  for (int64_t v = 0; v < nv; ++v)
    for (int64_t i = 1; i <= n; ++i) {
      w[v * len + nt * (i - 1)] = b(i, v).real();
      if (nt == 2) w[v * len + 2 * (i - 1) + 1] = b(i, v).imag();
    }
  ASSERT_EQ(iotest::write_at(lub[0], 1, offset(w), len * nv), 0);
  int64_t none[lua::WORDS] = {};
  const int64_t zero = 0, one = 1, back = 1;
  const double coef[2] = {1.0, 0.0};
  ipar(P::MDATAU) = 0;
  ipar(P::NERROR) = 0;
  // Factored with the right-hand sides reduced into LX, then the back
  // substitution alone.
  kDaf[c.type - 1](none, coef, &zero, lus.data(), &one, saved.data(), a.data(), lub.data(), lx.data(), &nv);
  ASSERT_EQ(ipar(P::NERROR), 0);
  expect_extracted(c.type, saved.data(), 1.0);
  close(saved.data());
  using Ds = void (*)(const int64_t*, const int64_t*, int64_t*, const int64_t*, const int64_t*);
  static constexpr Ds kDs[] = {rsds_, rnds_, chds_, csds_, cnds_};
  kDs[c.type - 1](a.data(), lx.data(), lx.data(), &nv, &back);
  ASSERT_EQ(ipar(P::NERROR), 0);
  expect_solutions(lx.data(), nt, nv, 1.0, b);
  zykcv_(lub.data());
  zykcv_(lx.data());
  close(a.data());
  zykcs_(lus.data());
}

std::vector<ElementCase> element_cases() {
  std::vector<ElementCase> v;
  for (int t = filetest::RS; t <= filetest::CN; ++t) v.push_back({t, false, true});
  v.push_back({filetest::RS, true, true});
  v.push_back({filetest::CH, true, false});
  v.push_back({filetest::CN, false, false});
  // The other storage types: 2-5 for the symmetric types, 2 for the
  // nonsymmetric ones (which read every record as a full matrix).
  for (int64_t itype = 2; itype <= 5; ++itype) {
    v.push_back({filetest::RS, false, true, itype});
    v.push_back({filetest::CH, true, false, itype});
    v.push_back({filetest::CS, false, false, itype});
  }
  v.push_back({filetest::RN, false, true, 2});
  v.push_back({filetest::CN, true, false, 2});
  return v;
}
std::string element_text(const ElementCase& c) {
  const char* names[] = {"", "rs", "rn", "ch", "cs", "cn"};
  return std::string(names[c.type]) + (c.element_file_in_memory ? "_memory" : "_disk") +
         (c.fixed ? "_fixed" : "_variable") + "_type" + std::to_string(c.itype);
}
void PrintTo(const ElementCase& c, std::ostream* os) { *os << element_text(c); }
std::string element_name(const testing::TestParamInfo<ElementCase>& i) { return element_text(i.param); }
INSTANTIATE_TEST_SUITE_P(Types, ElementInput, testing::ValuesIn(element_cases()), element_name);

// Slab storage (rn, cn; four slabs, the last one short): the element sum,
// diagonally dominant, factored by the slab factor solves A·x = b (a slab
// element form placing the transpose would solve another system),
// and assembled alone into a slab file it extracts as the element sum.
class ElementSlab : public ElementInput {};

TEST_P(ElementSlab, FactorSolvesAndAssemblyExtractsTheElementSum) {
  const ElementCase& c = GetParam();
  g_matrix = TestMatrix{c.type, false};
  const int64_t n = 23;
  std::array<int64_t, lus::WORDS> lus = element_file(c.type, n, c.element_file_in_memory, c.fixed, c.itype);
  ASSERT_FALSE(HasFailure());
  std::array<int64_t, lua::WORDS> target{}, saved{};
  ASSERT_TRUE(make_stored(c.type, fmt::SLAB, n, target.data(), "ELS1"));
  ASSERT_TRUE(make_stored(c.type, fmt::SLAB, n, saved.data(), "ELS2"));
  ASSERT_GE(target[lua::NUMSEG], 3);
  int64_t none[lua::WORDS] = {}, nonex[10] = {}, nonex2[10] = {};
  const int64_t zero = 0, one = 1;
  const double coef[2] = {1.0, 0.0};
  ipar(P::MDATAU) = 0;
  ipar(P::NERROR) = 0;
  kDaf[c.type - 1](none, coef, &zero, lus.data(), &one, none, target.data(), nonex, nonex2, &zero);
  ASSERT_EQ(ipar(P::NERROR), 0);
  expect_solves(c.type, target.data(), 1.0);
  // The assembly alone (no factor: a slab factor saves no matrix).
  kDaf[c.type - 1](none, coef, &zero, lus.data(), &one, saved.data(), none, nonex, nonex2, &zero);
  ASSERT_EQ(ipar(P::NERROR), 0);
  expect_extracted(c.type, saved.data(), 1.0);
  for (auto* l : {target.data(), saved.data()}) close(l);
  zykcs_(lus.data());
}

std::vector<ElementCase> slab_cases() {
  std::vector<ElementCase> v;
  for (int t : {int(filetest::RN), int(filetest::CN)})
    for (int64_t itype : {1, 2}) {
      v.push_back({t, false, true, itype});
      v.push_back({t, true, false, itype});
    }
  return v;
}
INSTANTIATE_TEST_SUITE_P(Types, ElementSlab, testing::ValuesIn(slab_cases()), element_name);

}  // namespace
}  // namespace zyk::bfactest
