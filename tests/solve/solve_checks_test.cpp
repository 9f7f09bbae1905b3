// The checks of the solve entries, one row per check failing with the
// earlier ones passing; what an error return leaves behind (nothing held,
// the parameters back); the checks on a profile file; the
// progress lines of each batch; the sizing under a GPU bound; and the
// report of error 40 in a run without IERROR.
#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "exec/calls/stack.hpp"
#include "exec/memory/pool.hpp"
#include "tests/exec/child.hpp"
#include "tests/solve/solve_fixture.hpp"
#include "tests/started_tables.hpp"
#include "zykdefc.h"

namespace zyk::solvetest {
namespace {

// A factored rs block file of 37 equations, LUB and LUX of 3 vectors.
class SolveChecks : public SolveRun {
 protected:
  // The factor is built from a known matrix and written into the file, so f_.a stays at hand as
  // the matrix that solutions are measured against. All three right-hand sides are vectors of
  // ones; the backward-error checks below use that same vector.
  void SetUp() override {
    SolveRun::SetUp();
    make_matrix<RS>(37, fmt::BLOCK, 8, 4, 1, 0, lua_);
    const Tables tab = read_tables(lua_);
    std::vector<int64_t> last, first(37, 1);
    // Segments count from 1. The factor has to be cut at the equations where the file's segments
    // end, so these are read back from the file's own tables. With every entry of first at 1, the
    // profile is full.
    for (int64_t s = 1; s <= lua_[lua::NUMSEG]; ++s) last.push_back(tab.lasteq(s));
    f_ = make_factor<RS>(Kind::Ldlt, 37, last, first, false, 5);
    write_factor<RS>(lua_, f_);
    open_vectors(37, 1, 3, "CHKB", 0, lub_);
    open_vectors(37, 1, 3, "CHKX", 0, lux_);
    std::vector<double> b(37, 1.0);
    for (int64_t v = 1; v <= 3; ++v) set_vector(lub_, v, b);
  }
  // Runs with the lists SetUp opened. The rows of the check tables spoil copies, so these lists
  // still describe the open files here.
  void TearDown() override {
    zykcv_(lub_);
    zykcv_(lux_);
    zykcm_(lua_);
    SolveRun::TearDown();
  }
  // LUB and LUX have the same layout, so lux::WORDS and the lux:: indices serve both.
  int64_t lua_[lua::WORDS] = {}, lub_[lux::WORDS] = {}, lux_[lux::WORDS] = {};
  Factor<double> f_;
};

// One call and the error it must end in. The change is applied to copies of the lists before the
// call. In details, -1 stands for the unit of LUX and -2 for the unit of LUB, which are not known
// until the files are open; an empty list leaves the details unchecked.
struct Row {
  const char* what;
  SolveFn entry;
  int64_t iopt, nv;
  std::function<void(int64_t* lua, int64_t* lub, int64_t* lux)> change;
  int64_t nerror;
  std::vector<int64_t> details;  // D1.. of the error
};

TEST_F(SolveChecks, EachCheckInTurnAndNothingHeldAfterTheReturn) {
  const auto none = [](int64_t*, int64_t*, int64_t*) {};
  // A row has to satisfy each check ahead of the one it aims at. In the last row, NV 4 would
  // already fail on LUB, which holds 3 vectors, so its NUMVEC is raised to 4 and the error comes
  // from LUX with the details unit, 3 and 4.
  const Row rows[] = {
      {"NV 0", rsds_, 0, 0, none, 21, {}},
      {"a symmetry other than the entry's",
       rsds_,
       0,
       3,
       [](int64_t* a, int64_t*, int64_t*) { a[lua::ISYM] = sym::NONSYMMETRIC; },
       24,
       {}},
      {"the symmetry of a Hermitian entry under IOPT 1", chds_, 1, 3, none, 24, {}},
      {"a data type other than the entry's",
       rsds_,
       2,
       3,
       [](int64_t* a, int64_t*, int64_t*) { a[lua::IDTYPE] = dtype::COMPLEX; },
       25,
       {}},
      {"symmetry and data type both wrong: the first check decides", chds_, 0, 3, none, 24, {}},
      {"IOPT 2 skips the symmetry: the data type decides", cnds_, 2, 3, none, 25, {}},
      {"not factored",
       rsds_,
       0,
       3,
       [](int64_t* a, int64_t*, int64_t*) { a[lua::NEWSEG] = a[lua::NUMSEG]; },
       22,
       {}},
      {"IOPT 1, LUX short of vectors", rsds_, 1, 4, none, 40, {-1, 3, 4}},
      {"IOPT 1, LUX not reduced", rsds_, 1, 3, none, 23, {}},
      {"LUB of other equations",
       rsds_,
       0,
       3,
       [](int64_t*, int64_t* b, int64_t*) { b[lux::NUMEQ] = 36; },
       17,
       {2, 1, lux::NUMEQ + 1, 36}},  // LUB, its NUMEQ as Fortran counts, the value
      {"LUB of another type",
       rsds_,
       2,
       3,
       [](int64_t*, int64_t* b, int64_t*) { b[lux::DTYPE] = 2; },
       17,
       {}},
      {"LUB short of vectors", rsds_, 0, 4, none, 40, {-2, 3, 4}},
      {"LUB already reduced",
       rsds_,
       0,
       3,
       [](int64_t*, int64_t* b, int64_t*) { b[lux::STATUS] = vstatus::REDUCED; },
       27,
       {}},
      {"LUX of another type",
       rsds_,
       0,
       3,
       [](int64_t*, int64_t*, int64_t* x) { x[lux::DTYPE] = 2; },
       17,
       {3, 1, lux::DTYPE + 1, 2}},
      {"LUX short of vectors",
       rsds_,
       2,
       4,
       [](int64_t*, int64_t* b, int64_t*) { b[lux::NUMVEC] = 4; },
       40,
       {-1, 3, 4}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Fresh copies for every row, so one row's fault does not reach the next row or TearDown.
    int64_t a[lua::WORDS], b[lux::WORDS], x[lux::WORDS];
    std::copy(lua_, lua_ + lua::WORDS, a);
    std::copy(lub_, lub_ + lux::WORDS, b);
    std::copy(lux_, lux_ + lux::WORDS, x);
    r.change(a, b, x);
    // Values of the borrowed parameters that no file has.
    ipar(P::MFMAT) = 1;
    ipar(P::NEQBIO) = 5;
    ipar(P::IACCUM) = 1;
    // Taken just before the call, to show afterwards that the early return popped its call-stack
    // entry and gave back its regions.
    const int64_t depth = zykdat_[dat::NENTRY], regions = nreg();
    ipar(P::NERROR) = 0;
    // Overwrites what the row before left in the details, so a detail that the entry fails to
    // store cannot pass by being stale.
    for (int k = 1; k <= 3; ++k) zykdat_[dat::DETAIL + k] = -9;
    r.entry(a, b, x, &r.nv, &r.iopt);
    EXPECT_EQ(ipar(P::NERROR), r.nerror);
    for (size_t k = 0; k < r.details.size(); ++k) {
      // Turns the placeholders into the real units. For {-2, 3, 4} the wanted details are LUB's
      // unit, then 3 vectors on file, then 4 asked for.
      const int64_t want = r.details[k] == -1   ? x[lux::UNIT]
                           : r.details[k] == -2 ? b[lux::UNIT]
                                                : r.details[k];
      // D1 is stored at DETAIL + 1, so details[0] belongs there.
      EXPECT_EQ(zykdat_[dat::DETAIL + 1 + int(k)], want) << "detail " << k + 1;
    }
    EXPECT_EQ(zykdat_[dat::NENTRY], depth) << "the entry popped";
    EXPECT_EQ(nreg(), regions) << "no region kept";
    EXPECT_EQ(ipar(P::MFMAT), 1);
    EXPECT_EQ(ipar(P::NEQBIO), 5);
    EXPECT_EQ(ipar(P::IACCUM), 1);
    // A refused call must not mark LUX as reduced or solved.
    EXPECT_EQ(x[lux::STATUS], lux_[lux::STATUS]);
  }
  ipar(P::IACCUM) = 0;
}

TEST_F(SolveChecks, RestrictedStartRefusesEveryCallButNvZeroComesFirst) {
  // State 6 is the restricted start and 5 the usual one. The lists are the good ones from SetUp,
  // so the state alone causes the first refusal. The second call shows that NV 0 is reported even
  // in this state. State 5 is put back before TearDown closes the files.
  set_startup_state(6);
  const int64_t nv = 3, zero = 0, iopt = 0;
  rsds_(lua_, lub_, lux_, &nv, &iopt);
  EXPECT_EQ(ipar(P::NERROR), err::ZYKINI);
  ipar(P::NERROR) = 0;
  rsds_(lua_, lub_, lux_, &zero, &iopt);
  EXPECT_EQ(ipar(P::NERROR), err::NOWORK);
  set_startup_state(5);
}

// A forward reduction alone takes a block file of another symmetry whose
// diagonal has the entry's kind; a slab file, or a diagonal of the other
// kind, is refused.
TEST_F(SolveChecks, ForwardOnlyWaivesTheSymmetryOfALikeBlockFile) {
  // Unlike the lists of the check tables, this one belongs to a complete factored file, because
  // the first call has to get through and really reduce the vectors.
  int64_t rn[lua::WORDS];
  make_matrix<RN>(37, fmt::BLOCK, 8, 4, 1, 0, rn);
  {
    const Tables tab = read_tables(rn);
    std::vector<int64_t> last, first(37, 1);
    for (int64_t s = 1; s <= rn[lua::NUMSEG]; ++s) last.push_back(tab.lasteq(s));
    write_factor<RN>(rn, make_factor<RN>(Kind::Lu, 37, last, first, false, 8));
  }
  const int64_t nv = 3, two = 2;
  ipar(P::NERROR) = 0;
  rsds_(rn, lub_, lux_, &nv, &two);
  EXPECT_EQ(ipar(P::NERROR), 0) << "rsds_ forward on an rn block file";
  EXPECT_EQ(lux_[lux::STATUS], vstatus::REDUCED);
  // The successful reduction left LUX marked as reduced; its status goes back to that of
  // right-hand sides before the next call.
  lux_[lux::STATUS] = vstatus::RHS;
  // Only the list says slab here; the file itself is still in block format. The true format is put
  // back before the file is closed.
  rn[lua::MFMAT] = fmt::SLAB;
  rsds_(rn, lub_, lux_, &nv, &two);
  EXPECT_EQ(ipar(P::NERROR), err::SYMDIF) << "a slab file";
  rn[lua::MFMAT] = fmt::BLOCK;
  zykcm_(rn);
  int64_t cs[lua::WORDS];
  make_matrix<CS>(37, fmt::BLOCK, 8, 4, 1, 0, cs);
  // NEWSEG one past NUMSEG is how a factored file looks. No factor is written, which is enough
  // because the call must be refused on the symmetry before any values matter.
  cs[lua::NEWSEG] = cs[lua::NUMSEG] + 1;
  int64_t zb[lux::WORDS], zx[lux::WORDS];
  // Complex vectors, so that their type suits the complex entry called below.
  open_vectors(37, 2, 3, "CHKZB", 0, zb);
  open_vectors(37, 2, 3, "CHKZX", 0, zx);
  ipar(P::NERROR) = 0;
  chds_(cs, zb, zx, &nv, &two);
  EXPECT_EQ(ipar(P::NERROR), err::SYMDIF) << "chds_ on a complex diagonal";
  zykcv_(zb);
  zykcv_(zx);
  zykcm_(cs);
}

// The checks on a profile file, each row failing its check with a second
// fault that a later check would catch: the first decides.
TEST_F(SolveChecks, ProfileChecksInTheirOrder) {
  int64_t prof[lua::WORDS], rn[lua::WORDS], cs[lua::WORDS];
  // The tuple deduces a pointer from each array, so what is written through list lands in prof, rn
  // and cs themselves and not in copies.
  for (auto [list, isym, idtype] : {std::tuple{prof, sym::SYMMETRIC, dtype::REAL},
                                    std::tuple{rn, sym::NONSYMMETRIC, dtype::REAL},
                                    std::tuple{cs, sym::SYMMETRIC, dtype::COMPLEX}}) {
    // SetUp made a block file, so the profile format has to be chosen before these files are
    // created.
    ipar(P::MFMAT) = fmt::PROFILE;
    const int64_t n = 37, full = -1;
    if (idtype == dtype::COMPLEX)
      csdi_(&full, &n, "CHKC", list, 4);
    else if (isym == sym::NONSYMMETRIC)
      rndi_(&full, &n, "CHKN", list, 4);
    else
      rsdi_(&full, &n, "CHKP", list, 4);
    ASSERT_EQ(ipar(P::NERROR), 0);
    ASSERT_EQ(list[lua::MFMAT], fmt::PROFILE);
    // Marks the file as factored although no factor was written. This holds because every row
    // below ends in an error before a solve could use the values.
    list[lua::NEWSEG] = list[lua::NUMSEG] + 1;
  }
  int64_t zb[lux::WORDS], zx[lux::WORDS];
  open_vectors(37, 2, 3, "CHKZB", 0, zb);
  open_vectors(37, 2, 3, "CHKZX", 0, zx);
  const auto none = [](int64_t*, int64_t*, int64_t*) {};
  // Undoes the factored mark: with NEWSEG equal to NUMSEG the entry reports error 22, unless an
  // earlier check fails first.
  const auto unfactored = [](int64_t* a, int64_t*, int64_t*) { a[lua::NEWSEG] = a[lua::NUMSEG]; };
  // Besides what Row holds, a row names its matrix file, says whether the call runs under the
  // restricted start, and picks the real or the complex vector files so that their type suits the
  // entry.
  struct ProfileRow {
    const char* what;
    SolveFn entry;
    int64_t* file;
    int64_t iopt, nv;
    std::function<void(int64_t*, int64_t*, int64_t*)> change;
    bool restricted, complex_vectors;
    int64_t nerror;
    std::vector<int64_t> details;
  };
  // The wanted error is that of the earlier fault. For "not factored, then LUX short", NEWSEG is
  // lowered and NV 4 exceeds the 3 vectors of LUX; the result must be 22 and not 40.
  const ProfileRow rows[] = {
      {"NV 0 after a restricted start", rsds_, prof, 0, 0, none, true, false, 21, {}},
      {"restricted start, wrong symmetry", rsds_, rn, 0, 3, none, true, false, 43, {}},
      {"symmetry, then data type", chds_, prof, 0, 3, none, false, true, 24, {}},
      // The table and the diagonal of another symmetry are not read as the
      // entry's own, also for a forward reduction alone.
      {"rsds_ IOPT 2 on an rn file", rsds_, rn, 2, 3, unfactored, false, false, 24, {}},
      {"cnds_ IOPT 2 on a cs file", cnds_, cs, 2, 3, unfactored, false, true, 24, {}},
      {"chds_ IOPT 2 on a cs file", chds_, cs, 2, 3, unfactored, false, true, 24, {}},
      {"data type, then not factored", csds_, prof, 0, 3, unfactored, false, true, 25, {}},
      {"not factored, then LUX short", rsds_, prof, 1, 4, unfactored, false, false, 22, {}},
      {"IOPT 1: LUX short, then not reduced", rsds_, prof, 1, 4, none, false, false, 40, {-1, 3, 4}},
      {"IOPT 1: not reduced, then LUX of another type", rsds_, prof, 1, 3,
       [](int64_t*, int64_t*, int64_t* x) { x[lux::DTYPE] = dtype::COMPLEX; }, false, false, 23, {}},
      {"LUB of other equations, then short", rsds_, prof, 0, 4,
       [](int64_t*, int64_t* b, int64_t*) { b[lux::NUMEQ] = 36; }, false, false, 17, {}},
      {"LUB of another type, then short", rsds_, prof, 2, 4,
       [](int64_t*, int64_t* b, int64_t*) { b[lux::DTYPE] = dtype::COMPLEX; }, false, false, 17, {}},
      {"LUB short, then reduced", rsds_, prof, 0, 4,
       [](int64_t*, int64_t* b, int64_t*) { b[lux::STATUS] = vstatus::REDUCED; }, false, false, 40,
       {-2, 3, 4}},
      {"LUB reduced, then LUX of other equations", rsds_, prof, 0, 3,
       [](int64_t*, int64_t* b, int64_t* x) {
         // A status of SOLUTION is refused with error 27 just as REDUCED is in the block table.
         // The wrong equation count of LUX would give 17 if LUX were looked at first.
         b[lux::STATUS] = vstatus::SOLUTION;
         x[lux::NUMEQ] = 36;
       },
       false, false, 27, {}},
      {"LUX of other equations, then short", rsds_, prof, 0, 4,
       [](int64_t*, int64_t* b, int64_t* x) {
         // Lets LUB pass its own count check with NV 4. LUX still holds 3 vectors, which would be
         // error 40, but its 36 equations must be noticed first and give 17.
         b[lux::NUMVEC] = 4;
         x[lux::NUMEQ] = 36;
       },
       false, false, 17, {}},
      {"LUX of another type, then short", rsds_, prof, 2, 4,
       [](int64_t*, int64_t* b, int64_t* x) {
         b[lux::NUMVEC] = 4;
         x[lux::DTYPE] = dtype::COMPLEX;
       },
       false, false, 17, {}},
      {"LUX short", rsds_, prof, 0, 4, [](int64_t*, int64_t* b, int64_t*) { b[lux::NUMVEC] = 4; },
       false, false, 40, {-1, 3, 4}},
  };
  for (const ProfileRow& r : rows) {
    SCOPED_TRACE(r.what);
    int64_t a[lua::WORDS], b[lux::WORDS], x[lux::WORDS];
    std::copy(r.file, r.file + lua::WORDS, a);
    std::copy(r.complex_vectors ? zb : lub_, (r.complex_vectors ? zb : lub_) + lux::WORDS, b);
    std::copy(r.complex_vectors ? zx : lux_, (r.complex_vectors ? zx : lux_) + lux::WORDS, x);
    r.change(a, b, x);
    const int64_t depth = zykdat_[dat::NENTRY], regions = nreg();
    ipar(P::NERROR) = 0;
    for (int k = 1; k <= 3; ++k) zykdat_[dat::DETAIL + k] = -9;
    // The restricted state covers the call alone; the next row and the closing of the files run in
    // the usual state.
    if (r.restricted) set_startup_state(6);
    r.entry(a, b, x, &r.nv, &r.iopt);
    if (r.restricted) set_startup_state(5);
    EXPECT_EQ(ipar(P::NERROR), r.nerror);
    for (size_t k = 0; k < r.details.size(); ++k) {
      const int64_t want = r.details[k] == -1   ? x[lux::UNIT]
                           : r.details[k] == -2 ? b[lux::UNIT]
                                                : r.details[k];
      EXPECT_EQ(zykdat_[dat::DETAIL + 1 + int(k)], want) << "detail " << k + 1;
    }
    EXPECT_EQ(zykdat_[dat::NENTRY], depth) << "the entry popped";
    EXPECT_EQ(nreg(), regions) << "no region kept";
  }
  zykcv_(zb);
  zykcv_(zx);
  for (int64_t* l : {prof, rn, cs}) zykcm_(l);
}

// IPRS 2: the heading, then per batch the lines of the phases of the type;
// with 0x400 the rate line after the forward reduction and after the back
// substitution. A device memory that holds two vectors past its panels
// gives batches of two; one that holds none is error 15.
TEST_F(SolveChecks, ProgressLinesPerBatchUnderTheGpuBound) {
  const int64_t neqbio = 8, ichunk = ipar(P::ICHUNK);
  ipar(P::MAXGPU) = 1;
  // Bytes for 8-byte words: 2 * ICHUNK * 8 for the panels, then 2 * 8 for two vectors of one
  // block. With NV 3 this gives the batches 1 to 2 and 3 to 3.
  zykdr8_[dr8::GPU_DEVMEM] = 8.0 * double(2 * ichunk * neqbio + 2 * neqbio);
  ipar(P::IPRS) = 2 | 0x400;
  const int64_t nv = 3, iopt = 0;
  testing::internal::CaptureStdout();
  rsds_(lua_, lub_, lux_, &nv, &iopt);
  std::fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  // Printing ends here, so the refused call further down writes no progress lines.
  ipar(P::IPRS) = 0;
  EXPECT_EQ(ipar(P::NERROR), 0);
  std::vector<std::string> phases;
  std::string previous;
  int rate_lines = 0;
  size_t pos = 0;
  // Takes the output line by line; text behind the last newline is not looked at.
  for (size_t at; (at = out.find('\n', pos)) != std::string::npos; pos = at + 1) {
    const std::string line = out.substr(pos, at - pos);
    // A phase line has one blank, the 17 characters of the name and two numbers of width 8, the
    // first and last vector of the batch. A match at column 1 therefore keeps out text that merely
    // mentions a phase further along the line.
    for (const char* p : {"FORWARD REDUCTION", "DIAGONAL  SCALING", "BACK-SUBSTITUTION"})
      if (line.find(p) == 1) phases.push_back(line.substr(1, 17) + line.substr(18, 16));
    if (line.rfind("    Megaflops", 0) == 0) {
      ++rate_lines;
      EXPECT_TRUE(previous.find("FORWARD REDUCTION") == 1 || previous.find("BACK-SUBSTITUTION") == 1)
          << "a rate line after: " << previous;
    }
    // Done after the rate check, so a rate line is compared with the line before it. Blank lines
    // are passed over, so they may stand between the two.
    if (!line.empty()) previous = line;
  }
  // Two batches with two timed phases each; the diagonal scaling has no rate line.
  EXPECT_EQ(rate_lines, 4) << out;
  const std::vector<std::string> want = {
      "FORWARD REDUCTION       1       2", "DIAGONAL  SCALING       1       2",
      "BACK-SUBSTITUTION       1       2", "FORWARD REDUCTION       3       3",
      "DIAGONAL  SCALING       3       3", "BACK-SUBSTITUTION       3       3"};
  EXPECT_EQ(phases, want) << out;
  // Vector 3 is the one in the second, shorter batch, so a right answer here shows that the split
  // did not lose it.
  EXPECT_LE(oracle::backward_error(f_.a, vector_of<double>(lux_, 3), std::vector<double>(37, 1.0)), oracle::kBound);

  // Refused after the table, the diagonal read, the work area and the
  // vector buffer were taken: all of it given back.
  zykdr8_[dr8::GPU_DEVMEM] = 8.0 * double(2 * ichunk * neqbio);
  // Taken after the device memory was cut to the panels alone, 2 * 8 words less than before, which
  // leaves no room for even one vector.
  const int64_t regions = nreg(), depth = zykdat_[dat::NENTRY];
  rsds_(lua_, lub_, lux_, &nv, &iopt);
  EXPECT_EQ(ipar(P::NERROR), err::MEMORY) << "no vector fits the device";
  EXPECT_EQ(nreg(), regions);
  EXPECT_EQ(zykdat_[dat::NENTRY], depth);
  ipar(P::MAXGPU) = 0;
}

// The prints of IPRS: the vectors before and after each phase, the
// diagonal and the blocks as the passes read them, in the order of the
// phases (rs), with the captions of the pivoted order and of [U] (rn slab).
TEST_F(SolveChecks, PrintsOfTheVectorsTheDiagonalAndTheBlocks) {
  // Solves for one vector with the six print bits set and returns what was printed. IPRS is
  // cleared again, so the calls outside print nothing.
  const auto printed = [](const int64_t* lua, int64_t* lub, int64_t* lux, SolveFn entry) {
    ipar(P::IPRS) = 4 | 8 | 0x10 | 0x20 | 0x80 | 0x200;
    const int64_t nv = 1, iopt = 0;
    testing::internal::CaptureStdout();
    entry(lua, lub, lux, &nv, &iopt);
    std::fflush(stdout);
    ipar(P::IPRS) = 0;
    return testing::internal::GetCapturedStdout();
  };
  // Each search starts where the previous mark was found, not behind it. A mark may thus appear
  // twice in the list if another stands between, as the lower-triangle caption does for rs; the
  // same mark twice in a row would match one place in the text.
  const auto in_order = [](const std::string& text, std::initializer_list<const char*> marks) {
    size_t at = 0;
    for (const char* m : marks) {
      at = text.find(m, at);
      if (at == std::string::npos) return testing::AssertionFailure() << m << " missing\n" << text;
    }
    return testing::AssertionSuccess();
  };
  const std::string rs = printed(lua_, lub_, lux_, rsds_);
  EXPECT_EQ(ipar(P::NERROR), 0);
  // The rs back substitution reads [L] again, so its caption is wanted once before the diagonal
  // and once after the scaling.
  EXPECT_TRUE(in_order(
      rs, {"BEFORE FORWARD REDUCTION.", "LOWER TRIANGULAR MATRIX AFTER  FACTORING",
           "AFTER FORWARD REDUCTION.", "DIAGONAL FACTOR RECIPROCALS.", "AFTER DIAGONAL SCALING.",
           "LOWER TRIANGULAR MATRIX AFTER  FACTORING", "AFTER BACK-SUBSTITUTION."}));

  int64_t rn[lua::WORDS];
  make_matrix<RN>(37, fmt::SLAB, 8, 8, 1, 0, rn);
  const Tables tab = read_tables(rn);
  std::vector<int64_t> last, first(37, 1);
  for (int64_t s = 1; s <= rn[lua::NUMSEG]; ++s) last.push_back(tab.lasteq(s));
  const auto f = make_factor<RN>(Kind::Slab, 37, last, first, false, 4);
  write_factor<RN>(rn, f);
  lux_[lux::STATUS] = vstatus::RHS;
  const std::string slab = printed(rn, lub_, lux_, rnds_);
  EXPECT_EQ(ipar(P::NERROR), 0);
  EXPECT_TRUE(
      in_order(slab, {"BEFORE FORWARD REDUCTION.", "LOWER TRIANGULAR MATRIX AFTER  FACTORING",
                      "AFTER F.R. IN PIVOTED ORDER", "DIAGONAL FACTOR RECIPROCALS.",
                      "UPPER TRIANGULAR MATRIX AFTER  FACTORING", "AFTER BACK-SUBSTITUTION."}));
  // In the slab solve the diagonal is printed, but no vectors are printed for a scaling phase of
  // its own.
  EXPECT_EQ(slab.find("AFTER DIAGONAL SCALING."), std::string::npos);
  // The solution must still be right with all these prints switched on.
  EXPECT_LE(oracle::backward_error(f.a, vector_of<double>(lux_, 1), std::vector<double>(37, 1.0)), oracle::kBound);
  zykcm_(rn);
}

// Without IERROR, error 40 ends the run with its report and three lines.
TEST(SolveFatal, MoreVectorsThanTheFileHolds) {
  // Without IERROR the error ends the process, so the call runs in a child whose exit status and
  // output are examined here.
  const auto r = zyk::test::run_in_child([] {
    zyk_test::make_started_tables();
    ipar(P::IPRERR) = 3;  // the report with its explanation, then the end
    ipar(P::IERROR) = 0;
    int64_t a[lua::WORDS] = {}, b[lux::WORDS] = {}, x[lux::WORDS] = {};
    // The lists are filled by hand with no files behind them. They carry just enough to pass the
    // earlier checks: symmetry and type of the entry, NEWSEG 2 past NUMSEG 1 for a factored file,
    // and 10 equations in all three lists.
    a[lua::ISYM] = sym::SYMMETRIC;
    a[lua::IDTYPE] = dtype::REAL;
    a[lua::MFMAT] = fmt::BLOCK;
    a[lua::NUMSEG] = 1;
    a[lua::NEWSEG] = 2;
    a[lua::NUMEQ] = 10;
    for (int64_t* l : {b, x}) {
      l[lux::NUMEQ] = 10;
      l[lux::DTYPE] = dtype::REAL;
      l[lux::NUMVEC] = 2;
    }
    // With IOPT 0 the vector count of LUB is checked before that of LUX, so this is the unit the
    // report must show.
    b[lux::UNIT] = 31;
    const int64_t nv = 5, iopt = 0;
    rsds_(a, b, x, &nv, &iopt);
  });
  EXPECT_EQ(r.status, 255) << r.out << r.err;
  const std::string& e = r.err;
  EXPECT_NE(e.find("ZYK_ERR_MAXVEC"), std::string::npos) << e;
  EXPECT_NE(e.find("MORE VECTORS SPECIFIED THAN FILE CONTAINS"), std::string::npos) << e;
  // The blank before each value keeps a longer number from matching: " 5" does not accept a line
  // that ends in 15.
  for (const auto& [label, value] : {std::pair{"ZYK UNIT NUMBER OF VECTOR FILE........=", " 31"},
                                     std::pair{"MAXIMUM NUMBER OF VECTORS ON FILE.....=", " 2"},
                                     std::pair{"NUMBER OF VECTORS SPECIFIED ON CALL...=", " 5"}}) {
    const size_t at = e.find(label);
    ASSERT_NE(at, std::string::npos) << label << "\n" << e;
    // If the line is the last one and has no newline, substr stops at the end of the text, so the
    // comparison still works.
    const size_t eol = e.find('\n', at);
    EXPECT_TRUE(e.substr(at, eol - at).ends_with(value)) << e.substr(at, eol - at);
  }
}

}  // namespace
}  // namespace zyk::solvetest
