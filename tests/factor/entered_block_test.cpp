// End to end through profile, block and slab storage: an input matrix file
// on disk whose records the test writes itself in the layout that the entry
// by rows (or, nonsymmetric, by columns) leaves (each record the runs of the
// entered lines in arrival order, zero-filled; the arrival list after the
// segment table; the diagonal), assembled and factored by the type's xxdaf_.
// The saved matrix (profile, block) extracts as coefficient x A exactly;
// in block storage its stored values are those of coefficient x A and with
// coefficient 1 the factor is a factor of A (tests/oracle.hpp); the factor
// solves coefficient x A x = b, the backward error within the bound (slab:
// diagonally dominant rn and cn inputs through the slab factor). Hermitian files hold complex
// off-diagonal values: the stored lower value A(j, r) must assemble,
// extract and factor as A.
#include <array>

#include "tests/factor/block_factor_fixture.hpp"
#include "io/store/file_store.hpp"
#include "tests/io/io_fixture.hpp"

namespace zyk::bfactest {
namespace {

struct EnteredCase {
  int type;
  int64_t mfmat;
  bool columns;  // entered by columns (nonsymmetric), else by rows
  double alpha;
};
std::string entered_text(const EnteredCase& c) {
  const char* types[] = {"", "rs", "rn", "ch", "cs", "cn"};
  const char* formats[] = {"", "profile", "block", "slab"};
  return std::string(types[c.type]) + "_" + formats[c.mfmat] + (c.columns ? "_columns" : "_rows") +
         (c.alpha == 1.0 ? "_coef1" : "_coef2p5");
}
void PrintTo(const EnteredCase& c, std::ostream* os) { *os << entered_text(c); }
std::string entered_name(const testing::TestParamInfo<EnteredCase>& i) { return entered_text(i.param); }

class EnteredFile : public BlockFactor, public testing::WithParamInterface<EnteredCase> {};

TEST_P(EnteredFile, SavedMatrixIsCoefficientTimesAAndItsFactorSolves) {
  const EnteredCase& c = GetParam();
  // Profile: a band (the crossing parts cut by the profile), several
  // segments; slab: four slabs, the last one short.
  const bool profile = c.mfmat == fmt::PROFILE;
  const int64_t n = profile ? 80 : 23, band = 20;
  g_matrix = TestMatrix{c.type, false, profile ? band - 1 : 0};
  const std::vector<int64_t> shape = profile ? filetest::banded(n, band) : filetest::full_marker();
  std::array<int64_t, lua::WORDS> in{}, target{}, saved{};
  ASSERT_TRUE(make_stored(c.type, c.mfmat, n, in.data(), "ENT1", shape));
  ASSERT_TRUE(make_stored(c.type, c.mfmat, n, target.data(), "ENT2", shape));
  // A slab factor pivots and saves no assembled matrix; a slab file's
  // entered records are read only by the slab factor.
  const bool slab = c.mfmat == fmt::SLAB;
  if (!slab) {
    ASSERT_TRUE(make_stored(c.type, c.mfmat, n, saved.data(), "ENT3", shape));
  }
  std::vector<int64_t> order;
  for (int64_t k = 0; k < n; ++k) order.push_back((7 * k + 5) % n + 1);
  write_entered(c.type, in.data(), order, c.columns);
  ASSERT_FALSE(HasFailure());
  using factest::kDaf;
  int64_t none[lua::WORDS] = {}, nonex[10] = {}, nonex2[10] = {};
  const int64_t zero = 0, one = 1;
  const double coef[2] = {c.alpha, 0.0};
  ipar(P::MDATAU) = 0;
  ipar(P::NERROR) = 0;
  kDaf[c.type - 1](in.data(), coef, &one, none, &zero, saved.data(), target.data(), nonex, nonex2, &zero);
  ASSERT_EQ(ipar(P::NERROR), 0);
  if (c.mfmat == fmt::BLOCK) {
    expect_saved(c.type, saved.data(), c.alpha);
    if (c.alpha == 1.0) {
      expect_factor(c.type, read_factor(c.type, target.data()));
    }
  } else if (!slab) {
    expect_extracted(c.type, saved.data(), c.alpha);
  }
  expect_solves(c.type, target.data(), c.alpha);
  for (auto* l : {in.data(), target.data(), saved.data()})
    if (l[lua::TUNIT] != 0) close(l);
}

std::vector<EnteredCase> entered_cases() {
  std::vector<EnteredCase> v;
  for (int64_t mfmat : {fmt::PROFILE, fmt::BLOCK})
    for (int t = filetest::RS; t <= filetest::CN; ++t)
      for (bool columns : {false, true})
        for (double alpha : {1.0, 2.5})
          if (!columns || is_nonsym(t)) v.push_back({t, mfmat, columns, alpha});
  // Slab storage: diagonally dominant inputs of rn and cn.
  for (int t : {int(filetest::RN), int(filetest::CN)})
    for (bool columns : {false, true})
      for (double alpha : {1.0, 2.5}) v.push_back({t, fmt::SLAB, columns, alpha});
  return v;
}
INSTANTIATE_TEST_SUITE_P(Types, EnteredFile, testing::ValuesIn(entered_cases()), entered_name);

}  // namespace
}  // namespace zyk::bfactest
