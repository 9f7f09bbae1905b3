// The library's segment builders fill their pieces from the program's
// registered block routines (values from the user routines, as MDATAU 2
// asks): every profile piece and every block of a full matrix file must
// hold arrow(N) as the library's own layout tables place it.
#include <gtest/gtest.h>

#include "app/gridranger.hpp"
#include "tests/assembly/assembly_fixture.hpp"

namespace zyk::asmtest {
namespace {

cplx arrow(Ty t, int64_t n, int64_t r, int64_t c) {
  const cplx unit = t == Ty::CS || t == Ty::CN ? cplx(1.0, 1.0) : cplx(1.0);
  if (r == 1 && c == 1) return double(n) * unit;
  if (r == c) return unit;
  if (r == 1 || c == 1) return t == Ty::CH ? cplx(-1.0) : -unit;
  return 0.0;
}

class ProgramRoutines : public Assembly, public testing::WithParamInterface<Ty> {
 protected:
  void SetUp() override {
    Assembly::SetUp();
    std::copy(zykdat_ + dat::USER_ENTRY, zykdat_ + dat::USER_ENTRY + 15, saved_);
    gridranger::fill_user_entry(zykdat_ + dat::USER_ENTRY);
    zyktst_[tst::SOURCE] = 0;  // the registered routines, not a built-in matrix
  }
  void TearDown() override {
    std::copy(saved_, saved_ + 15, zykdat_ + dat::USER_ENTRY);
    Assembly::TearDown();
  }

  // The piece's part, and for the nonsymmetric types its [U] part too.
  void build_and_check(Piece p, const std::string& what) {
    const Ty t = p.ty;
    const int64_t n = p.n;
    const Dense a = [t, n](int64_t r, int64_t c) { return arrow(t, n, r, c); };
    Piece q = p;
    ASSERT_EQ(build(p, false, kMemoryUnit, 1), 0) << what;
    expect_piece(p, false, a, what.c_str());
    // The diagonal of the equations the piece reaches.
    const int64_t ja = p.isega > 1 ? p.seglst[size_t(p.isega - 2)] + 1 : 1, jpl = p.seglst[size_t(p.nseg2 - 1)];
    if (p.irow2 == jpl)
      for (int64_t j = ja; j <= jpl; ++j) {
        const cplx d = t == Ty::CS || t == Ty::CN ? cplx(p.d[size_t(2 * j - 2)], p.d[size_t(2 * j - 1)])
                                                  : cplx(p.d[size_t(j - 1)]);
        EXPECT_EQ(d, arrow(t, n, j, j)) << what << " D(" << j << ")";
      }
    if (is_nonsym(t)) {
      ASSERT_EQ(build(q, true, kMemoryUnit, 1), 0) << what;
      expect_piece(q, true, a, what.c_str());
    }
  }

  int64_t saved_[15] = {};
};

TEST_P(ProgramRoutines, FullProfileSegmentsHoldTheArrowMatrix) {
  const Ty t = GetParam();
  for (int64_t n : {1, 2, 7, 50}) {
    mydata_.order = n;
    // Segments of up to 3 columns; the piece of the segments after the first.
    std::vector<int64_t> segments;
    for (int64_t s = 3; s < n + 3; s += 3) segments.push_back(std::min(s, n));
    const int64_t last = int64_t(segments.size());
    build_and_check(profile_piece(t, std::vector<int64_t>(size_t(n), 1), segments, 1, last, true),
                    "profile N=" + std::to_string(n));
    if (last > 1)
      build_and_check(profile_piece(t, std::vector<int64_t>(size_t(n), 1), segments, 2, last, true),
                      "profile from segment 2, N=" + std::to_string(n));
  }
}

TEST_P(ProgramRoutines, EveryBlockOfAFullMatrixHoldsTheArrowMatrix) {
  const Ty t = GetParam();
  for (int64_t n : {1, 2, 7, 50}) {
    mydata_.order = n;
    for (int64_t nb : {int64_t(3), int64_t(8), n}) {
      ipar(P::NEQBIO) = nb;
      const int64_t blocks = (n + nb - 1) / nb;
      for (int64_t bc = 1; bc <= blocks; ++bc)
        for (int64_t br = 1; br <= bc; ++br)
          build_and_check(block_piece(t, n, nb, br, bc), "N=" + std::to_string(n) + " NEQBIO=" +
                                                             std::to_string(nb) + " block (" +
                                                             std::to_string(br) + "," + std::to_string(bc) + ")");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Types, ProgramRoutines, testing::Values(Ty::RS, Ty::RN, Ty::CH, Ty::CS, Ty::CN),
                         [](const auto& info) { return std::string(ty_name(info.param)); });

}  // namespace
}  // namespace zyk::asmtest
