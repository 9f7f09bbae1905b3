// The block assemble-and-factor path end to end: a block file filled by the
// registered block routines, factored by xxdaf_ in memory and on disk, in
// the three block layouts, with a short last block; the factor read back
// from the files a factor of the matrix (tests/oracle.hpp), also a partial
// one with its trailing block the Schur complement; the
// attribute-list words and the pivot sign count; the checks of the entry in
// their order.
#include "tests/factor/block_factor_fixture.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>
#include <functional>
#include <string>

#include "dashboard/dashboard.hpp"
#include "dashboard/perf_state.hpp"
#include "dashboard/state.hpp"
#include "exec/memory/pool.hpp"
#include "tests/factor/dashboard_on.hpp"
#include "tests/io/io_fixture.hpp"
#include "files/sizing.hpp"
#include "zykdefc.h"
#include "zykfil.hpp"
#include "zyklux.hpp"


namespace zyk::bfactest {

namespace {

struct Case {
  int type;
  int64_t n, neqblk;  // NEQBLK 0: 2
  int layout;  // 0: IJSTEP 1, 1: IJSTEP NEQBIO, 2: tiled
  bool memory, alternating;
  int64_t neqbio = 0;  // 0: the initialiser's choice
};
std::string case_text(const Case& c);
void PrintTo(const Case& c, std::ostream* os) { *os << case_text(c); }
std::string case_name(const testing::TestParamInfo<Case>& i) { return case_text(i.param); }
std::string case_text(const Case& c) {
  const char* lay[] = {"col", "row", "tiled"};
  return std::string(type_name(c.type)) + "_n" + std::to_string(c.n) +
         (c.neqblk ? "_blk" + std::to_string(c.neqblk) : "") + "_" + lay[c.layout] +
         (c.memory ? "_memory" : "_disk") + (c.alternating ? "_alt" : "") +
         (c.neqbio ? "_nb" + std::to_string(c.neqbio) : "");
}

std::vector<Case> cases() {
  std::vector<Case> v;
  for (int t = filetest::RS; t <= filetest::CN; ++t)
    for (int layout = 0; layout < 3; ++layout)
      for (bool memory : {true, false}) v.push_back({t, 23, 0, layout, memory, false});
  v.push_back({filetest::RS, 11, 0, 0, false, true});
  // rn with NEQBLK 4: the [U] diagonal blocks hold reciprocal pivots (INVDIA).
  v.push_back({filetest::RN, 23, 4, 0, false, false});
  v.push_back({filetest::RN, 23, 4, 1, true, false});
  v.push_back({filetest::CH, 11, 0, 1, true, true});
  return v;
}

class WholeFactor : public BlockFactor, public testing::WithParamInterface<Case> {};

TEST_P(WholeFactor, FactorReadBackIsAFactorOfTheMatrix) {
  const Case& c = GetParam();
  g_matrix = TestMatrix{c.type, c.alternating};
  std::array<int64_t, lua::WORDS> a{};
  ASSERT_TRUE(make_file(c.type, c.n, c.layout, c.memory, a.data(), "BFAC", c.neqblk ? c.neqblk : 2, c.neqbio));
  if (c.neqblk == 4) {
    EXPECT_EQ(a[lua::NEQBLK], 4);
  }
  ASSERT_EQ(factor(c.type, a.data()), 0);
  EXPECT_EQ(a[lua::NEWSEG], a[lua::NUMSEG] + 1);
  EXPECT_EQ(ipar(P::NUMSCG), c.alternating ? c.n - 1 : 0);
  // ch stores L(i, j) as it is: the conjugate of the upper factor's entry.
  expect_factor(c.type, read_factor(c.type, a.data()));
  close(a.data());
}

// The round trip a calling program makes: the matrix of the registered
// routines factored by xxdaf_, then NV right-hand sides solved by xxds_ in
// one call (IOPT 0) and again as a forward then a back pass (IOPT 2, 1):
// the backward error against the dense matrix within the bound
// (tests/oracle.hpp), the two solutions equal within 1e-13; ch with complex
// off-diagonal values.
TEST_P(WholeFactor, SolveAfterTheFactorGivesTheSolution) {
  using Ds = void (*)(const int64_t*, const int64_t*, int64_t*, const int64_t*, const int64_t*);
  static constexpr Ds kDs[] = {rsds_, rnds_, chds_, csds_, cnds_};
  const Case& c = GetParam();
  g_matrix = TestMatrix{c.type, c.alternating};
  std::array<int64_t, lua::WORDS> a{};
  ASSERT_TRUE(make_file(c.type, c.n, c.layout, c.memory, a.data(), "BRTF", c.neqblk ? c.neqblk : 2, c.neqbio));
  ASSERT_EQ(factor(c.type, a.data()), 0);
  const bool cx = is_complex(c.type);
  const int64_t n = c.n, nt = cx ? 2 : 1, nv = 3;
  std::array<int64_t, 10> lub{}, lx{};
  ipar(P::INCORE) = c.memory ? 1 : 0;
  ASSERT_EQ(call([&] { zykov_(&n, &nt, &nv, "BRTB", lub.data(), 4); }), 0);
  ASSERT_EQ(call([&] { zykov_(&n, &nt, &nv, "BRTX", lx.data(), 4); }), 0);
  ipar(P::INCORE) = 0;
  const int64_t len = lub[lux::LENREC];
  std::vector<std::vector<cplx>> b(static_cast<size_t>(nv));
  auto* w = reinterpret_cast<double*>(scratch_);
  std::fill(w, w + len * nv, 0.0);
  for (int64_t v = 0; v < nv; ++v)
    for (int64_t i = 0; i < n; ++i) {
      const cplx e(std::sin(double(3 * i + v + 1)), cx ? std::cos(double(5 * i + 2 * v)) : 0.0);
      b[size_t(v)].push_back(e);
      w[v * len + nt * i] = e.real();
      if (cx) w[v * len + nt * i + 1] = e.imag();
    }
  ASSERT_EQ(iotest::write_at(lub[0], 1, offset(w), len * nv), 0);
  const auto dense = oracle::matrix<cplx>(n, [](int64_t i, int64_t j) { return g_matrix(i + 1, j + 1); });
  std::vector<std::vector<cplx>> first;
  for (const int64_t iopt : {0, 2, 1}) {
    SCOPED_TRACE("IOPT " + std::to_string(iopt));
    ipar(P::NERROR) = 0;
    kDs[c.type - 1](a.data(), iopt == 1 ? lx.data() : lub.data(), lx.data(), &nv, &iopt);
    ASSERT_EQ(ipar(P::NERROR), 0);
    if (iopt == 2) continue;
    const std::vector<double> xw = words(lx[0], 1, lx[lux::LENREC] * nv);
    for (int64_t v = 0; v < nv; ++v) {
      std::vector<cplx> x;
      for (int64_t i = 0; i < n; ++i) {
        const size_t at = size_t(v * lx[lux::LENREC] + nt * i);
        x.push_back(cplx(xw[at], cx ? xw[at + 1] : 0.0));
      }
      EXPECT_LE(oracle::backward_error(dense, x, b[size_t(v)]), oracle::kBound) << "vector " << v + 1;
      if (iopt == 0) {
        first.push_back(x);
      } else {
        for (size_t i = 0; i < x.size(); ++i)
          EXPECT_LE(std::abs(x[i] - first[size_t(v)][i]), 1e-13 * (1 + std::abs(x[i]))) << i;
      }
    }
  }
  zykcv_(lub.data());
  zykcv_(lx.data());
  close(a.data());
}

INSTANTIATE_TEST_SUITE_P(Types, WholeFactor, testing::ValuesIn(cases()), case_name);

// The orders that matter for blocked code, blocks of 8 (compute blocks of
// 2): one equation, two, a block less one, a block, a block and one, a
// block and a short block of 7, several blocks and a remainder; each type,
// by columns and by rows, on disk and in memory. A file of fewer than 8
// equations is one block of its order.
std::vector<Case> size_cases() {
  std::vector<Case> v;
  for (const int64_t n : {1, 2, 7, 8, 9, 15, 29})
    for (int t = filetest::RS; t <= filetest::CN; ++t)
      v.push_back({t, n, 0, (t + int(n)) % 2, t % 2 == 0, false, 8});
  return v;
}

INSTANTIATE_TEST_SUITE_P(Sizes, WholeFactor, testing::ValuesIn(size_cases()), case_name);

// NEQSUB inside a block and on a block boundary: the eliminated columns and
// the trailing block read from the file (the diagonal from {D}, the rest as
// stored) make a partial factor of the matrix, A = [L11 0; L21 I]·[U11 U12;
// 0 S], S the Schur complement A22 − A21·A11⁻¹·A12.
class PartialFactor : public BlockFactor, public testing::WithParamInterface<Case> {};

TEST_P(PartialFactor, TrailingBlockIsTheSchurComplement) {
  const Case& c = GetParam();
  g_matrix = TestMatrix{c.type, false};
  std::array<int64_t, lua::WORDS> a{};
  ASSERT_TRUE(make_file(c.type, c.n, c.layout, c.memory, a.data()));
  const int64_t nb = a[lua::NEQBIO];
  for (int64_t neqsub : {nb + 1, nb + 3}) {
    SCOPED_TRACE("NEQSUB " + std::to_string(neqsub));
    ipar(P::NEQSUB) = neqsub;
    ASSERT_EQ(factor(c.type, a.data()), 0);
    // {D} holds the reduced diagonal itself, not its reciprocal.
    expect_factor(c.type, read_factor(c.type, a.data()), neqsub);
  }
  close(a.data());
}

std::vector<Case> partial_cases() {
  std::vector<Case> v;
  for (int t = filetest::RS; t <= filetest::CN; ++t)
    for (int layout = 0; layout < 2; ++layout) v.push_back({t, 23, 0, layout, layout == 0, false});
  return v;
}
INSTANTIATE_TEST_SUITE_P(Types, PartialFactor, testing::ValuesIn(partial_cases()), case_name);

}  // namespace
}  // namespace zyk::bfactest

namespace zyk::bfactest {
namespace {

// Right-hand sides reduced while factoring: LUXOUT = D·L⁻¹·b for the
// symmetric types (D the reciprocal pivots), L⁻¹·b for rn and cn, and LUXOUT
// marked reduced; the back substitution alone then solves A·x = b. Vectors in memory and on disk; with the matrix in memory
// and the vectors on disk they stream through two buffers, NRHS not a
// multiple of the batch; LUX on disk beside LUXOUT in memory, of another
// record length.
struct RhsCase {
  int type;
  bool matrix_memory, vectors_memory, input_on_disk = false;
};

class RhsWhileFactoring : public BlockFactor, public testing::WithParamInterface<RhsCase> {};

TEST_P(RhsWhileFactoring, OutputIsTheForwardReducedVectors) {
  const RhsCase& c = GetParam();
  g_matrix = TestMatrix{c.type, false};
  const int64_t n = 23, nrhs = 5, nt = is_complex(c.type) ? 2 : 1, w = nt;
  std::array<int64_t, lua::WORDS> a{};
  ASSERT_TRUE(make_file(c.type, n, 0, c.matrix_memory, a.data()));
  int64_t lux[lux::WORDS], luxout[lux::WORDS];
  ipar(P::INCORE) = c.vectors_memory && !c.input_on_disk ? 1 : 0;
  ipar(P::NERROR) = 0;
  zykov_(&n, &nt, &nrhs, "RHSIN", lux, 5);
  ipar(P::INCORE) = c.vectors_memory ? 1 : 0;
  zykov_(&n, &nt, &nrhs, "RHSOUT", luxout, 6);
  if (c.input_on_disk) {
    ASSERT_NE(lux[lux::LENREC], luxout[lux::LENREC]);
  }
  ASSERT_EQ(ipar(P::NERROR), 0);
  ASSERT_EQ(in_memory(luxout[lux::UNIT]), c.vectors_memory);
  // b(i, v) = i + 10 v (+ i·(v − 2) imaginary).
  auto b = [&](int64_t i, int64_t v) {
    return cplx(double(i) + 10.0 * double(v), is_complex(c.type) ? double(i) * double(v - 2) : 0.0);
  };
  const int64_t len = lux[lux::LENREC];
  for (int64_t v = 1; v <= nrhs; ++v) {
    std::fill(scratch_, scratch_ + len, 0);
    for (int64_t i = 1; i <= n; ++i) {
      const cplx z = b(i, v);
      if (w == 2) {
        reinterpret_cast<cplx*>(scratch_)[i - 1] = z;
      } else {
        reinterpret_cast<double*>(scratch_)[i - 1] = z.real();
      }
    }
    ASSERT_EQ(iotest::write_at(lux[lux::UNIT], double((v - 1) * lux[lux::LENREC] + 1), offset(scratch_), len), 0);
  }
  // The scaling by the pivots stores, whatever IACCUM the caller set; the
  // run's largest vector count grows to NRHS.
  ipar(P::IACCUM) = 1;
  zykdat_[dat::MAX_NVEC] = 1;
  ASSERT_EQ(factor(c.type, a.data(), nullptr, lux, luxout, nrhs), 0);
  EXPECT_EQ(ipar(P::IACCUM), 1);
  EXPECT_EQ(zykdat_[dat::MAX_NVEC], nrhs);
  EXPECT_EQ(luxout[lux::STATUS], vstatus::REDUCED);
  const auto reduction = factest::reduction_matrix(naive_factor(n, INT64_MAX, g_matrix), is_nonsym(c.type));
  for (int64_t v = 1; v <= nrhs; ++v) {
    const std::vector<double> got = words(luxout[lux::UNIT], (v - 1) * luxout[lux::LENREC] + 1, w * n);
    std::vector<cplx> have, bv;
    for (int64_t i = 1; i <= n; ++i) {
      have.push_back(w == 2 ? cplx(got[size_t(2 * i - 2)], got[size_t(2 * i - 1)]) : cplx(got[size_t(i - 1)], 0.0));
      bv.push_back(b(i, v));
    }
    EXPECT_LE(oracle::backward_error(reduction, have, bv), oracle::kBound) << "vector " << v;
  }
  // The back substitution alone (IOPT 1) on the reduced vectors finishes the
  // solve: A·x = b for every vector, and LUXOUT is marked solved.
  using Ds = void (*)(const int64_t*, const int64_t*, int64_t*, const int64_t*, const int64_t*);
  static constexpr Ds kDs[] = {rsds_, rnds_, chds_, csds_, cnds_};
  const int64_t back = 1;
  ipar(P::NERROR) = 0;
  kDs[c.type - 1](a.data(), luxout, luxout, &nrhs, &back);
  ASSERT_EQ(ipar(P::NERROR), 0);
  EXPECT_EQ(luxout[lux::STATUS], vstatus::SOLUTION);
  const auto dense = oracle::matrix<cplx>(n, [](int64_t i, int64_t j) { return g_matrix(i + 1, j + 1); });
  for (int64_t v = 1; v <= nrhs; ++v) {
    const std::vector<double> got = words(luxout[lux::UNIT], (v - 1) * luxout[lux::LENREC] + 1, w * n);
    std::vector<cplx> x, bv;
    for (int64_t j = 1; j <= n; ++j) {
      x.push_back(w == 2 ? cplx(got[size_t(2 * j - 2)], got[size_t(2 * j - 1)]) : cplx(got[size_t(j - 1)], 0.0));
      bv.push_back(b(j, v));
    }
    EXPECT_LE(oracle::backward_error(dense, x, bv), oracle::kBound) << "vector " << v;
  }
  zykcv_(lux);
  zykcv_(luxout);
  close(a.data());
}

std::vector<RhsCase> rhs_cases() {
  std::vector<RhsCase> v;
  for (int t = filetest::RS; t <= filetest::CN; ++t) {
    v.push_back({t, false, false});
    v.push_back({t, true, false});
    v.push_back({t, true, true});
    v.push_back({t, true, true, true});
  }
  return v;
}
std::string rhs_text(const RhsCase& c);
void PrintTo(const RhsCase& c, std::ostream* os) { *os << rhs_text(c); }
std::string rhs_name(const testing::TestParamInfo<RhsCase>& i) { return rhs_text(i.param); }
std::string rhs_text(const RhsCase& c) {
  return std::string(type_name(c.type)) + (c.matrix_memory ? "_matrix_memory" : "_matrix_disk") +
         (c.vectors_memory ? "_vectors_memory" : "_vectors_disk") + (c.input_on_disk ? "_input_disk" : "");
}
INSTANTIATE_TEST_SUITE_P(Types, RhsWhileFactoring, testing::ValuesIn(rhs_cases()), rhs_name);

}  // namespace
}  // namespace zyk::bfactest

namespace zyk::bfactest {
namespace {

// The checks of the entry, one row each, the earlier checks passing: the
// error number, what the call printed, and the library as before the call
// (regions, routine stack, the borrowed parameters).
class EntryChecks : public BlockFactor {};

TEST_F(EntryChecks, EachCheckFailsWithItsErrorAndLeavesNothingHeld) {
  g_matrix = TestMatrix{filetest::RS, false};
  std::array<int64_t, lua::WORDS> rs{}, rn{}, prof{}, tiled{};
  ASSERT_TRUE(make_file(filetest::RS, 23, 0, true, rs.data(), "CHKRS"));
  ASSERT_TRUE(make_file(filetest::RN, 23, 0, true, rn.data(), "CHKRN"));
  ASSERT_TRUE(make_file(filetest::RS, 23, 2, false, tiled.data(), "CHKTL"));
  use({{P::MFMAT, 1}, {P::INCORE, 2}});
  ASSERT_EQ(init(filetest::RS, filetest::full_marker(), 23, prof.data(), "CHKPR"), 0);
  int64_t lux[lux::WORDS], luxout[lux::WORDS], shortx[lux::WORDS];
  const int64_t n = 23, n1 = 24, nt = 1, nv = 2;
  ipar(P::INCORE) = 1;
  zykov_(&n, &nt, &nv, "CHKX", lux, 4);
  zykov_(&n, &nt, &nv, "CHKY", luxout, 4);
  zykov_(&n1, &nt, &nv, "CHKZ", shortx, 4);
  ASSERT_EQ(ipar(P::NERROR), 0);

  struct Row {
    const char* what;
    int type;
    int64_t* lua;
    int64_t nerror;
    std::function<void()> before, after;
    const int64_t* lx;
    int64_t* lxo;
    int64_t nrhs;
    const char* printed;  // on LUPR, LUERR or standard output
  };
  int64_t none[lua::WORDS] = {};
  const Row rows[] = {
      {"no work: vectors without a factor", filetest::RS, none, 21, [] {}, [] {}, lux, luxout, 1,
       "   Reduce RHS vector..........  T"},
      {"type of the file", filetest::CH, rs.data(), 25, [] {}, [] {}, nullptr, nullptr, 0, ""},
      {"symmetry of the file", filetest::RS, rn.data(), 24, [] {}, [] {}, nullptr, nullptr, 0, ""},
      {"equations of LUX", filetest::RS, rs.data(), 17, [] {}, [] {}, shortx, luxout, 1, ""},
      {"equations of LUXOUT", filetest::RS, rs.data(), 19, [] {}, [] {}, lux, shortx, 1, ""},
      {"vectors already reduced", filetest::RS, rs.data(), 27, [&] { lux[lux::STATUS] = 1; },
       [&] { lux[lux::STATUS] = 0; }, lux, luxout, 1, ""},
      {"more right-hand sides than vectors", filetest::RS, rs.data(), 40, [] {}, [] {}, lux, luxout,
       3, ""},
      {"LOWASM past the last equation", filetest::RS, rs.data(), 32, [] { ipar(P::LOWASM) = 99; },
       [] { ipar(P::LOWASM) = 1; }, nullptr, nullptr, 0, ""},
      {"panels with a partial factor", filetest::RS, tiled.data(), 56, [] { ipar(P::NEQSUB) = 5; },
       [] { ipar(P::NEQSUB) = 2147483647; }, nullptr, nullptr, 0, "Set IJSTEP to 1 or NEQBIO"},
      {"a restricted start", filetest::RS, rs.data(), 43, [] { set_startup_state(6); },
       [] { set_startup_state(5); }, nullptr, nullptr, 0, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    r.before();
    const int64_t regions = nreg(), depth = zykdat_[dat::NENTRY];
    const int64_t mfmat = ipar(P::MFMAT), ijstep = ipar(P::IJSTEP), neqbio = ipar(P::NEQBIO);
    filetest::PrintUnit pr(P::LUPR, 17), err(P::LUERR, 18);
    testing::internal::CaptureStdout();
    const int64_t got = factor(r.type, r.lua, nullptr, r.lx, r.lxo, r.nrhs);
    const std::string out = testing::internal::GetCapturedStdout() + pr.text() + err.text();
    EXPECT_EQ(got, r.nerror);
    EXPECT_NE(out.find(r.printed), std::string::npos) << out;
    EXPECT_EQ(nreg(), regions);
    EXPECT_EQ(zykdat_[dat::NENTRY], depth);
    EXPECT_EQ(ipar(P::MFMAT), mfmat);
    EXPECT_EQ(ipar(P::IJSTEP), ijstep);
    EXPECT_EQ(ipar(P::NEQBIO), neqbio);
    r.after();
  }
  ipar(P::NERROR) = 0;
  zykcv_(lux);
  zykcv_(luxout);
  zykcv_(shortx);
  for (auto* l : {rs.data(), rn.data(), prof.data(), tiled.data()}) close(l);
}

}  // namespace
}  // namespace zyk::bfactest

namespace zyk::bfactest {
namespace {

// The pool from the whole factor down to a few slots, with asynchronous
// transfers: the same factor as with the file in memory.
class SmallPool : public BlockFactor, public testing::WithParamInterface<std::tuple<int, int64_t>> {};

TEST_P(SmallPool, FactorOnDiskWithFewSlotsEqualsTheFactorInMemory) {
  const auto [type, slots] = GetParam();
  g_matrix = TestMatrix{type, false};
  const int64_t n = 150;
  Factor want;
  ASSERT_NO_FATAL_FAILURE(memory_factor(type, n, &want));
  std::array<int64_t, lua::WORDS> disk{};
  place(filetest::Place::DiskQueued);
  ASSERT_TRUE(make_file(type, n, 0, false, disk.data(), "SPDISK"));
  ASSERT_GE(disk[lua::NUMRLU], 6);
  filetest::PrintUnit pr(P::LUPR, 17);
  int64_t status = 0;
  {
    // Room for the call's other regions and SLOTS record buffers.
    const PoolSqueeze squeeze(disk.data(), n, slots);
    ipar(P::IPRF) = 16384;
    status = factor(type, disk.data());
    ipar(P::IPRF) = 0;
  }
  const std::string trace = pr.text();
  ASSERT_EQ(status, 0);
  // The plan's table: its slot lines before the first request.
  const size_t first = trace.find("=======\n"), second = trace.find(" DEBUG", first);
  const std::string table = trace.substr(first, second - first);
  const int64_t nslot = std::count(table.begin(), table.end(), '\n') - 2;
  // Fewer slots than the whole file (NUMRLU + 1), never fewer than the
  // minimum of asynchronous transfers (6, 5 with two units).
  if (slots > 0) {
    EXPECT_LE(nslot, disk[lua::NUMRLU]) << table;
  }
  EXPECT_GE(nslot, is_nonsym(type) ? 5 : 6) << table;
  Factor got = read_factor(type, disk.data());
  Factor w = want;
  for (int64_t j = 1; j <= n; ++j) {
    EXPECT_LT(std::abs(got.d[size_t(j - 1)] - w.d[size_t(j - 1)]), 1e-12) << "d " << j;
    for (int64_t i = j + 1; i <= n; ++i) {
      EXPECT_LT(std::abs(got.L(i, j) - w.L(i, j)), 1e-12) << "L(" << i << ", " << j << ")";
      if (is_nonsym(type)) {
        EXPECT_LT(std::abs(got.U(j, i) - w.U(j, i)), 1e-12);
      }
    }
  }
  close(disk.data());
}

INSTANTIATE_TEST_SUITE_P(Pools, SmallPool,
                         testing::Combine(testing::Values(int(filetest::RS), int(filetest::CH),
                                                          int(filetest::CN)),
                                          testing::Values(int64_t(0), int64_t(6))));

}  // namespace
}  // namespace zyk::bfactest

namespace zyk::bfactest {
namespace {

// Assembly only, then a factor of the assembled file onto itself, equals
// the one-call factor from the block routines; the matrix saved while
// factoring (LUAO) holds the assembled matrix and its diagonal.
class AssembleThenFactor : public BlockFactor, public testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(AssembleThenFactor, EqualsTheOneCallFactorAndTheSavedMatrixIsTheInput) {
  const auto [type, memory] = GetParam();
  g_matrix = TestMatrix{type, false};
  const int64_t n = 23;
  std::array<int64_t, lua::WORDS> f1{}, f2{}, saved{};
  ASSERT_TRUE(make_file(type, n, 0, memory, f1.data(), "ATF1"));
  ASSERT_TRUE(make_file(type, n, 0, memory, f2.data(), "ATF2"));
  ASSERT_TRUE(make_file(type, n, 0, memory, saved.data(), "ATF3"));
  using Da = void (*)(const int64_t*, const int64_t*, int64_t*);
  using Df = void (*)(int64_t*, int64_t*, const int64_t*, int64_t*, const int64_t*);
  static constexpr Da kDa[] = {rsda_, rnda_, chda_, csda_, cnda_};
  static constexpr Df kDf[] = {rsdf_, rndf_, chdf_, csdf_, cndf_};
  int64_t none[lua::WORDS] = {}, nonex[10] = {}, nonex2[10] = {};
  const int64_t zero = 0;
  ipar(P::MDATAU) = 1;
  ipar(P::NERROR) = 0;
  kDa[type - 1](none, &zero, f1.data());
  ASSERT_EQ(ipar(P::NERROR), 0);
  EXPECT_EQ(ipar(P::MDATAU), 1);
  EXPECT_EQ(f1[lua::NEWSEG], 1);
  ipar(P::MDATAU) = 0;
  kDf[type - 1](f1.data(), f1.data(), nonex, nonex2, &zero);
  ASSERT_EQ(ipar(P::NERROR), 0);
  ipar(P::MDATAU) = 2;
  ASSERT_EQ(factor(type, f2.data(), saved.data()), 0);
  Factor a = read_factor(type, f1.data()), b = read_factor(type, f2.data());
  for (int64_t j = 1; j <= n; ++j) {
    EXPECT_LT(std::abs(a.d[size_t(j - 1)] - b.d[size_t(j - 1)]), 1e-12) << "d " << j;
    for (int64_t i = j + 1; i <= n; ++i) {
      EXPECT_LT(std::abs(a.L(i, j) - b.L(i, j)), 1e-13) << "L(" << i << ", " << j << ")";
      if (is_nonsym(type)) {
        EXPECT_LT(std::abs(a.U(j, i) - b.U(j, i)), 1e-12);
      }
    }
  }
  expect_saved(type, saved.data(), 1.0);
  for (auto* l : {f1.data(), f2.data(), saved.data()}) close(l);
}

INSTANTIATE_TEST_SUITE_P(Types, AssembleThenFactor,
                         testing::Combine(testing::Range(int(filetest::RS), int(filetest::CN) + 1),
                                          testing::Bool()));

}  // namespace
}  // namespace zyk::bfactest

namespace zyk::bfactest {
namespace {

// A restart: the file factored with restart points (IREST), then called
// again at LOWASM inside block column 3 with right-hand sides: the factor
// equals the one-call factor, the earlier block columns are only read for
// the vectors ("FORWARD REDUCTION"), and the vectors are D·L⁻¹·b.
class Restart : public BlockFactor, public testing::WithParamInterface<int> {};

TEST_P(Restart, CallAtLowasmInsideColumnThreeGivesTheOneCallResult) {
  const int type = GetParam();
  g_matrix = TestMatrix{type, false};
  const int64_t n = 150, nrhs = 2, nt = is_complex(type) ? 2 : 1, w = nt;
  std::array<int64_t, lua::WORDS> a{};
  ASSERT_TRUE(make_file(type, n, 0, false, a.data(), "RESTART"));
  ASSERT_GE(a[lua::NUMSEG], 3);
  ipar(P::IREST) = 1;
  ASSERT_EQ(factor(type, a.data()), 0);
  const Factor whole = read_factor(type, a.data());
  int64_t lux[lux::WORDS], luxout[lux::WORDS];
  ipar(P::INCORE) = 0;
  zykov_(&n, &nt, &nrhs, "RSX", lux, 3);
  zykov_(&n, &nt, &nrhs, "RSY", luxout, 3);
  const int64_t len = lux[lux::LENREC];
  auto b = [&](int64_t i, int64_t v) { return cplx(double(i % 7) + double(v), is_complex(type) ? 0.5 * double(v) : 0.0); };
  for (int64_t v = 1; v <= nrhs; ++v) {
    std::fill(scratch_, scratch_ + len, 0);
    for (int64_t i = 1; i <= n; ++i) {
      if (w == 2) {
        reinterpret_cast<cplx*>(scratch_)[i - 1] = b(i, v);
      } else {
        reinterpret_cast<double*>(scratch_)[i - 1] = b(i, v).real();
      }
    }
    ASSERT_EQ(iotest::write_at(lux[lux::UNIT], double((v - 1) * len + 1), offset(scratch_), len), 0);
  }
  const int64_t nb = a[lua::NEQBIO];
  ipar(P::LOWASM) = 2 * nb + 3;
  ipar(P::IPRF) = 2;
  filetest::PrintUnit pr(P::LUPR, 17);
  ASSERT_EQ(factor(type, a.data(), nullptr, lux, luxout, nrhs), 0);
  const std::string out = pr.text();
  ipar(P::IPRF) = 0;
  EXPECT_EQ(ipar(P::LOWASM), 2 * nb + 1);
  EXPECT_NE(out.find("FORWARD REDUCTION"), std::string::npos) << out;
  EXPECT_NE(out.find("MATRIX FACTORING"), std::string::npos) << out;
  Factor got = read_factor(type, a.data());
  Factor f = whole;
  for (int64_t j = 1; j <= n; ++j) {
    EXPECT_LT(std::abs(got.d[size_t(j - 1)] - f.d[size_t(j - 1)]), 1e-12) << "d " << j;
    for (int64_t i = j + 1; i <= n; ++i) EXPECT_LT(std::abs(got.L(i, j) - f.L(i, j)), 1e-13);
  }
  const auto reduction = factest::reduction_matrix(f, is_nonsym(type));
  for (int64_t v = 1; v <= nrhs; ++v) {
    const std::vector<double> v_out = words(luxout[lux::UNIT], (v - 1) * luxout[lux::LENREC] + 1, w * n);
    std::vector<cplx> have, bv;
    for (int64_t i = 1; i <= n; ++i) {
      have.push_back(w == 2 ? cplx(v_out[size_t(2 * i - 2)], v_out[size_t(2 * i - 1)]) : cplx(v_out[size_t(i - 1)], 0.0));
      bv.push_back(b(i, v));
    }
    EXPECT_LE(oracle::backward_error(reduction, have, bv), oracle::kBound) << "vector " << v;
  }
  zykcv_(lux);
  zykcv_(luxout);
  close(a.data());
}

INSTANTIATE_TEST_SUITE_P(Types, Restart, testing::Values(int(filetest::RS), int(filetest::CH), int(filetest::CN)));

}  // namespace
}  // namespace zyk::bfactest

namespace zyk::bfactest {
namespace {

// Two input matrices with coefficients 0 and 1: the factor is that of the
// second, whose diagonal alone is read; on disk the builder's scratch
// record goes through the pool.
class TwoInputs : public BlockFactor, public testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(TwoInputs, CoefficientsZeroAndOneGiveTheSecondMatrix) {
  const auto [type, memory] = GetParam();
  const int64_t n = 23;
  std::array<int64_t, lua::WORDS> in1{}, in2{}, out{};
  ASSERT_TRUE(make_file(type, n, 0, memory, in1.data(), "TWO1"));
  ASSERT_TRUE(make_file(type, n, 0, memory, in2.data(), "TWO2"));
  ASSERT_TRUE(make_file(type, n, 0, memory, out.data(), "TWO3"));
  using Da = void (*)(const int64_t*, const int64_t*, int64_t*);
  static constexpr Da kDa[] = {rsda_, rnda_, chda_, csda_, cnda_};
  int64_t none[lua::WORDS] = {}, nonex[10] = {}, nonex2[10] = {};
  const int64_t zero = 0, two = 2;
  ipar(P::MDATAU) = 1;
  g_matrix = TestMatrix{type, false};
  kDa[type - 1](none, &zero, in1.data());
  g_matrix = TestMatrix{type, true};
  kDa[type - 1](none, &zero, in2.data());
  ASSERT_EQ(ipar(P::NERROR), 0);
  std::vector<int64_t> luai(in1.begin(), in1.end());
  luai.insert(luai.end(), in2.begin(), in2.end());
  const double coef[4] = {0.0, 0.0, 1.0, 0.0};
  const double real_coef[2] = {0.0, 1.0};
  using factest::kDaf;
  ipar(P::MDATAU) = 0;
  kDaf[type - 1](luai.data(), complex_diag(type) ? coef : real_coef, &two, none, &zero, none,
                 out.data(), nonex, nonex2, &zero);
  ASSERT_EQ(ipar(P::NERROR), 0);
  expect_factor(type, read_factor(type, out.data()));
  for (auto* l : {in1.data(), in2.data(), out.data()}) close(l);
}

INSTANTIATE_TEST_SUITE_P(Types, TwoInputs,
                         testing::Combine(testing::Values(int(filetest::RS), int(filetest::CH),
                                                          int(filetest::CS), int(filetest::CN)),
                                          testing::Bool()));

}  // namespace
}  // namespace zyk::bfactest

namespace zyk::bfactest {
namespace {

// A factorization with the dashboard on (IWATCH with the component, picture
// and times bits): the picture of the block columns exists while the blocks
// are built and is freed at the routine's end; every kernel function's
// operations reach its row of the Performance tables, which add up to the
// total row; the page names the routine as completed.
bool g_picture_seen = false;
int64_t g_picture_rows = 0;
void watched_routine(double* a, double* d, const int64_t* first, const int64_t* cp, const int64_t* j1,
                     const int64_t* j2, const int64_t* i1, const int64_t* i2, const int64_t* step) {
  g_picture_seen = g_picture_seen || zykrpt_.pic.array != nullptr;
  g_picture_rows = zykrpt_.pic.rows;
  lower_routine(a, d, first, cp, j1, j2, i1, i2, step);
}

using DashboardFactor = test::DashboardOn<BlockFactor>;

TEST_F(DashboardFactor, TheDriverReportsEveryKernelFunction) {
  g_matrix = TestMatrix{filetest::RS, false};
  for (int id : {133}) zykdat_[dat::USER_ENTRY + id - 133] = reinterpret_cast<int64_t>(&watched_routine);
  g_picture_seen = false;
  std::array<int64_t, lua::WORDS> a{};
  const int64_t n = 2000;
  ASSERT_TRUE(make_file(filetest::RS, n, 0, false, a.data(), "DASH", 4));
  const int64_t nseg = a[lua::NUMSEG];
  if (nseg < 3) close(a.data());
  ASSERT_GE(nseg, 3) << "off-diagonal updates need three block columns";
  ASSERT_EQ(factor(filetest::RS, a.data()), 0);
  EXPECT_TRUE(g_picture_seen);
  EXPECT_EQ(g_picture_rows, nseg);
  EXPECT_EQ(zykrpt_.pic.array, nullptr) << "the picture is freed at the routine's end";
  const auto& f = zykrpt_.perf.flops;
  double sum = 0;
  for (int fn : {perf::MM, perf::TR, perf::DF, perf::TM}) {
    EXPECT_GT(f[fn][perf::ALL].load(), 0.0) << "function " << fn;
    sum += f[fn][perf::ALL].load();
  }
  EXPECT_NEAR(f[perf::TOTAL][perf::ALL].load(), sum, 1e-9 * sum);
  EXPECT_GT(zykrpt_.perf.routineWork, 0.0);
  std::ifstream in(dir_ + "/Performance.html");
  std::stringstream page;
  page << in.rdbuf();
  // The page written at the routine's end, before the picture goes: every
  // block of the lower triangle factored, none left busy.
  const std::string p = page.str();
  EXPECT_NE(p.find(">RSDAF</a>"), std::string::npos) << p;
  EXPECT_NE(p.find("class=complete>COMPLETED</td>"), std::string::npos);
  EXPECT_NE(p.find("<caption>Legend</caption>"), std::string::npos);
  EXPECT_NE(p.find("&lt-&nbsp;2000 Equations&nbsp;-&gt<br>\nDouble Real Data</caption>"), std::string::npos);
  auto occurrences = [&](const std::string& part) {
    int64_t c = 0;
    for (size_t at = p.find(part); at != std::string::npos; at = p.find(part, at + 1)) ++c;
    return c;
  };
  EXPECT_EQ(occurrences("<td class=factored>L"), nseg * (nseg + 1) / 2) << p;
  EXPECT_EQ(occurrences("class=computing>L") + occurrences("class=accessing>L"), 0) << p;

  // The solve of two vectors reports its phases and pictures its vectors.
  const int64_t nt = 1, nv = 2, iopt = 0;
  std::array<int64_t, 10> lub{}, lx{};
  ASSERT_EQ(call([&] { zykov_(&n, &nt, &nv, "DASHB", lub.data(), 5); }), 0);
  ASSERT_EQ(call([&] { zykov_(&n, &nt, &nv, "DASHX", lx.data(), 5); }), 0);
  const int64_t len = lub[lux::LENREC];
  ASSERT_LE(len * nv, kScratch);
  auto* w = reinterpret_cast<double*>(scratch_);
  std::fill(w, w + len * nv, 1.0);
  ASSERT_EQ(iotest::write_at(lub[0], 1, offset(w), len * nv), 0);
  ipar(P::NERROR) = 0;
  rsds_(a.data(), lub.data(), lx.data(), &nv, &iopt);
  ASSERT_EQ(ipar(P::NERROR), 0);
  EXPECT_GT(f[perf::MM][perf::ALL].load(), 0.0);
  EXPECT_GT(f[perf::TR][perf::ALL].load(), 0.0);
  std::ifstream in2(dir_ + "/Performance.html");
  std::stringstream page2;
  page2 << in2.rdbuf();
  const std::string q = page2.str();
  EXPECT_NE(q.find(">RSDS</a>"), std::string::npos) << q;
  EXPECT_NE(q.find("class=complete>COMPLETED</td>"), std::string::npos);
  int64_t solved = 0;
  for (size_t at = q.find("<td class=solved>X"); at != std::string::npos; at = q.find("<td class=solved>X", at + 1))
    ++solved;
  EXPECT_EQ(solved, nseg) << q;
  zykcv_(lub.data());
  zykcv_(lx.data());
  close(a.data());
}

// The work the Performance page's progress bar measures against (the
// call's estimate) counts the operations the kernels report as they go, as
// the rates do: a complex multiply-add is four real ones.
TEST_F(DashboardFactor, TheWorkEstimateCountsWhatTheKernelsReport) {
  for (int t = filetest::RS; t <= filetest::CN; ++t) {
    SCOPED_TRACE(type_name(t));
    g_matrix = TestMatrix{t, false};
    register_block_routines();
    std::array<int64_t, lua::WORDS> a{};
    const int64_t n = 600;
    ASSERT_TRUE(make_file(t, n, 0, true, a.data(), "WORK", 4));
    for (auto& row : zykrpt_.perf.flops)
      for (auto& cell : row) cell = 0.0;
    ASSERT_EQ(factor(t, a.data()), 0);
    const double done = zykrpt_.perf.flops[perf::TOTAL][perf::ALL].load(), work = zykrpt_.perf.routineWork;
    ASSERT_GE(a[lua::NUMSEG], 3);
    // The same count up to the lower-order terms each side counts its own
    // way (the complex estimate was a quarter of the kernels' count).
    EXPECT_NEAR(done / work, 1.0, 0.05) << "kernels " << done << ", estimate " << work;
    close(a.data());
  }
}

}  // namespace
}  // namespace zyk::bfactest

namespace zyk::bfactest {
namespace {

// The block prints of a factorization: with IPRF 0x100 every diagonal block
// before its factor, with 0x200 every block of the factor (the [LD] blocks
// of the symmetric types too), with 0x400 the rate lines of each block
// column; with 0x2000 the exact zeros of the factor counted in FZEROS: a
// banded matrix keeps its zeros outside the band.
TEST_F(BlockFactor, PrintsAndZeroCountsOfTheFactoredBlocks) {
  for (const int type : {int(filetest::RS), int(filetest::CN)}) {
    SCOPED_TRACE(type_name(type));
    const int64_t n = 23, band = 3;
    g_matrix = TestMatrix{type, false, band};
    std::array<int64_t, lua::WORDS> a{};
    ASSERT_TRUE(make_file(type, n, 0, true, a.data(), "BPRT", 2));
    const int64_t nseg = a[lua::NUMSEG], nb = a[lua::NEQBIO];
    ipar(P::IPRF) = 0x100 | 0x200 | 0x400 | 0x2000;
    testing::internal::CaptureStdout();
    const int64_t status = factor(type, a.data());
    const std::string out = testing::internal::GetCapturedStdout();
    ipar(P::IPRF) = 0;
    ASSERT_EQ(status, 0) << out;
    auto occurrences = [&](const std::string& part) {
      int64_t c = 0;
      for (size_t at = out.find(part); at != std::string::npos; at = out.find(part, at + 1)) ++c;
      return c;
    };
    // IPRF 0x400: the rate lines of every block column.
    EXPECT_EQ(occurrences("    Megaflops"), nseg) << out;
    // Printed in windows of a few columns: each caption at least once per block.
    EXPECT_GE(occurrences(" DIAGONAL MATRIX BLOCK BEFORE FACTORING "), nseg) << out;
    EXPECT_GE(occurrences("LOWER TRIANGULAR MATRIX AFTER  FACTORING"), is_nonsym(type) ? nseg : nseg * (nseg + 1) / 2);
    EXPECT_GE(occurrences("UPPER TRIANGULAR MATRIX AFTER  FACTORING"), is_nonsym(type) ? nseg : 0);
    EXPECT_GE(occurrences("LOWER TRIANGLUAR FACTOR [LD]"), is_nonsym(type) ? 0 : nseg * (nseg - 1) / 2);
    if (is_nonsym(type)) {
      EXPECT_EQ(occurrences("LOWER TRIANGLUAR FACTOR [LD]"), 0);
    }
    // Zeros of the counted blocks: the stored strict lower part of the
    // factor outside the band, block by block as the prints go.
    double zeros = 0;
    for (int64_t k = 1; k <= nseg; ++k) {
      const int64_t f = (k - 1) * nb + 1, e = std::min(n, k * nb);
      const int64_t rows_from = is_nonsym(type) ? f : 1;
      for (int64_t c = f; c <= e; ++c)
        for (int64_t r = rows_from; r < c; ++r) zeros += c - r > band ? (is_nonsym(type) ? 2 : 1) : 0;
    }
    EXPECT_EQ(rpar(R::FZEROS), zeros);
    close(a.data());
  }
}

}  // namespace
}  // namespace zyk::bfactest
