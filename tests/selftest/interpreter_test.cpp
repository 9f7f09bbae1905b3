// The test interpreter as a user runs it (the scripts of the solver road,
// through tests/selftest/zyktest_run.hpp), and the residual routines of the
// product checks against a plain loop.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "selftest/subgen.hpp"
#include "tests/selftest/zyktest_run.hpp"

namespace {

using namespace zyktest_run;

const std::string kMinimal =
    "MODULE=RS,RN,CH,CS,CN\nEQUATIONS=50,300\nSPARSITY=BANDED\nBANDWIDTH=20\nGO\nQUIT\n";

// The solver road of all five types: ten tests, each after its listing,
// the same error lines from both entries.
TEST_F(Interpreter, MinimalScriptThroughBothEntries) {
  const Output sub = run(kMinimal, "sub");
  expect_passed(sub, 10);
  const std::vector<std::string> listed = sub.lines(" TEST (");
  ASSERT_EQ(listed.size(), 10u);
  EXPECT_EQ(listed.front(), " TEST (    1) OF (   10)");
  EXPECT_EQ(listed.back(), " TEST (   10) OF (   10)");
  // Each test's lines come after its listing.
  size_t at = 0;
  for (int k = 1; k <= 10; ++k) {
    at = sub.out.find(" OF (   10)", at);
    ASSERT_NE(at, std::string::npos);
    const size_t err = sub.out.find(kSolution, at);
    ASSERT_NE(err, std::string::npos);
    at = err;
  }
  const Output sub2 = run(kMinimal, "sub2");
  expect_passed(sub2, 10);
  EXPECT_EQ(sub.lines(kSolution), sub2.lines(kSolution));
  EXPECT_EQ(sub.lines(kOverall), sub2.lines(kOverall));
}

// The storage formats by a card on fort.49: profile and block files take
// every type; slab files take only the nonsymmetric ones on a full matrix.
TEST_F(Interpreter, StorageFormatsFromParameterCards) {
  for (const char* card : {"MFMAT=1", "MFMAT=2"}) {
    SCOPED_TRACE(card);
    write("fort.49", std::string(card) + "\nRETURN\n");
    expect_passed(run(kMinimal), 10);
  }
  write("fort.49", "MFMAT=3\nRETURN\n");
  const Output r = run("MODULE=RS,RN,CH,CS,CN\nEQUATIONS=50,300\nSPARSITY=FULL\nGO\nQUIT\n");
  EXPECT_EQ(r.count(" TEST SKIPPED: INPUT INAPPROPRIATE FOR SLAB MATRIX.\n"), 6u);
  expect_passed(r, 4);
  // RS, CH, CS skipped before anything was allocated: no error lines.
  const std::string banded = "MODULE=RN\nEQUATIONS=30\nSPARSITY=BANDED\nBANDWIDTH=5\nGO\nQUIT\n";
  EXPECT_EQ(run(banded).count(" TEST SKIPPED: INPUT INAPPROPRIATE FOR SLAB MATRIX."), 1u);
}

struct Script {
  const char* name;
  std::string lines;  // before GO
  size_t tests, passes;
};

// Every road of the interpreter ends with errors at the rounding level.
TEST_F(Interpreter, TestRoadsSolveWithinRounding) {
  const std::string all = "MODULE=RS,RN,CH,CS,CN\nEQUATIONS=40\nSPARSITY=BANDED\nBANDWIDTH=5\n";
  // Storage types 3 to 5 are symmetric elements.
  const std::string sym = "MODULE=RS,CH,CS\nEQUATIONS=40\nSPARSITY=BANDED\nBANDWIDTH=5\n";
  const std::vector<Script> scripts = {
      {"full", all + "SPARSITY=FULL\n", 5, 5},
      {"random", all + "SPARSITY=RANDOM\nBANDWIDTH=10\n", 5, 5},
      {"diag", all + "SPARSITY=DIAG\nBANDWIDTH=10\n", 5, 5},
      {"bandwidth 0", all + "BANDWIDTH=0\n", 5, 5},
      {"bandwidth 1", all + "BANDWIDTH=1\n", 5, 5},
      {"bandwidth above N", all + "BANDWIDTH=60\n", 5, 5},
      {"one element file", all + "SUBMATRIX=1\n", 5, 5},
      {"type 5 elements", sym + "SUBMATRIX=16\n", 3, 3},
      {"five element files", sym + "SUBMATRIX=31\n", 3, 3},
      {"no element file", all + "SUBMATRIX=64\n", 5, 5},
      {"variable integer records", sym + "SUBMATRIX=80\n", 3, 3},
      {"one vector", all + "VECTORS=1\n", 5, 5},
      {"three vectors", all + "VECTORS=3\n", 5, 5},
      {"vectors above N", all + "VECTORS=45\n", 5, 5},
      {"files in memory", all + "IOA=1\nIOX=1\nIOB=1\n", 5, 5},
      {"memory or disk", all + "IOA=2\nIOX=2\nIOB=2\n", 5, 5},
      {"reduce while factoring", all + "REDUCE=YES\n", 5, 5},
      {"three cycles", all + "LOOP=3\n", 5, 15},
      {"copies", all + "ITCOPY=1\n", 5, 5},
      {"copies with elements", all + "ITCOPY=1\nSUBMATRIX=1\n", 5, 5},
      {"renumbered one file", all + "IPROF=1\nSUBMATRIX=1\n", 5, 5},
      {"profile of the files", all + "IPROF=2\nSUBMATRIX=3\nSPARSITY=RANDOM\n", 5, 5},
      {"profile renumbered", all + "IPROF=3\nSUBMATRIX=1\n", 5, 5},
      {"element files alone", sym + "SUBMATRIX=31\nZYKSET\nMDATAU=0\nRETURN\n", 3, 3},
      {"built-in matrix alone", all + "ZYKSET\nMDATAU=2\nRETURN\n", 5, 5},
      {"element files factored alone", sym + "SUBMATRIX=31\nZYKSET\nMDATAU=2\nRETURN\n", 3, 3},
      {"two passes", all + "ZYKSET\nLOWASM=2\nRETURN\n", 5, 10},
      {"two passes on elements", sym + "SUBMATRIX=31\nZYKSET\nLOWASM=2\nRETURN\n", 3, 6},
      {"two passes, data taken directly", all + "ZYKSET\nMDATAU=2\nLOWASM=2\nRETURN\n", 5, 10},
      {"two passes, elements factored alone",
       sym + "SUBMATRIX=31\nZYKSET\nMDATAU=2\nLOWASM=2\nRETURN\n", 3, 6},
  };
  for (const Script& s : scripts) {
    SCOPED_TRACE(s.name);
    expect_passed(run(s.lines + "GO\nQUIT\n"), s.tests, s.passes);
  }
}

// A profile file: a short one prints the end-of-file block and runs
// nothing, and the next test runs; a complete one is the test's profile.
TEST_F(Interpreter, ProfileFromUnit2) {
  write("fort.2", "1\n1\n2\n");
  const Output r = run("MODULE=RS,RN\nEQUATIONS=5\nSPARSITY=PROFILE\nGO\nQUIT\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.count("\n UNEXPECTED END-OF-FILE ON UNIT 2\n WHILE READING MATRIX PROFILE VECTOR.\n"
                    " NUMBER OF EQUATIONS............    5\n"
                    " NUMBER OF RECORDS READ.........    3\n"),
            2u);
  EXPECT_TRUE(r.lines(kSolution).empty());
  EXPECT_EQ(r.values(kOverall), (std::vector<double>{0, 0}));

  // A line that is not a number ends the read like the end of the file.
  write("fort.2", "1\nx\n2\n3\n4\n");
  EXPECT_EQ(run("MODULE=RS\nEQUATIONS=5\nSPARSITY=PROFILE\nGO\nQUIT\n")
                .count(" NUMBER OF RECORDS READ.........    1\n"),
            1u);

  write("fort.2", "1\n1\n2\n3\n1\n");
  expect_passed(run("MODULE=RS,CN\nEQUATIONS=5\nSPARSITY=PROFILE\nGO\nQUIT\n"), 2);
}

// An error at or above the tolerance: the error line on LUERR, the
// listings, the replay file and a failed run.
TEST_F(Interpreter, ErrorAboveToleranceFailsTheRun) {
  const Output r = run("MODULE=RS,CN\nEQUATIONS=20\nIERTOL=-30\nGO\nQUIT\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.values(kSolution).size(), 2u);
  size_t lines = 0;
  for (size_t at = 0; (at = r.err.find(" MAXIMUM ERROR=", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, 2u);
  EXPECT_GE(r.count(" TEST PARAMETERS CHANGED FROM DEFAULT VALUES:"), 2u);
  EXPECT_EQ(r.count(" File ZYK_TEST01.DAT created."), 1u);
  EXPECT_EQ(r.count(" File ZYK_TEST02.DAT created."), 1u);
  EXPECT_TRUE(exists("ZYK_TEST01.DAT") && exists("ZYK_TEST02.DAT"));
}

// PRINT 2: one block per vector with its largest error and its position.
TEST_F(Interpreter, VectorBlocksUnderPrint2) {
  const Output r = run("MODULE=CS\nEQUATIONS=20\nVECTORS=3\nPRINT=3\nGO\nQUIT\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.lines(" TEST VECTOR NUMBER.............").size(), 3u);
  EXPECT_EQ(r.lines(" TEST VECTOR LOCATION...........").size(), 3u);
  for (double v : r.values(" MAXIMUM ERROR..................")) EXPECT_LT(v, 1e-9);
  EXPECT_EQ(r.lines(" MAXIMUM BANDWIDTH..............").size(), 1u);
}

// Every built-in test matrix is checked through the library's own matrix
// product, also where the factorization took it directly (MDATAU 2) and in
// a second pass over element files, whose diagonal the matrix adds to.
TEST_F(Interpreter, EveryBuiltInMatrixIsChecked) {
  const std::string all = "MODULE=RS,RN,CH,CS,CN\nEQUATIONS=30\nSPARSITY=BANDED\nBANDWIDTH=5\n";
  const std::string sym = "MODULE=RS,CH,CS\nEQUATIONS=30\nSPARSITY=BANDED\nBANDWIDTH=5\n";
  for (const char* m : {"2", "3", "4"}) {
    SCOPED_TRACE(m);
    const std::string mtest = std::string("MTEST=") + m + "\n";
    expect_passed(run(all + mtest + "GO\nQUIT\n"), 5);
    expect_passed(run(all + mtest + "ZYKSET\nMDATAU=2\nRETURN\nGO\nQUIT\n"), 5);
    expect_passed(run(sym + mtest + "SUBMATRIX=5\nZYKSET\nLOWASM=2\nRETURN\nGO\nQUIT\n"), 3, 6);
  }
}

// A := A - P^T P without conjugation, against a plain loop.
TEST(ProductResidual, SubtractsThePlainTransposeProduct) {
  using cplx = std::complex<double>;
  const int64_t n = 3, m = 2;
  std::vector<cplx> a(n * n), p(m * n);
  for (int64_t k = 0; k < n * n; ++k) a[k] = cplx(double(k), -0.5 * double(k));
  for (int64_t k = 0; k < m * n; ++k) p[k] = cplx(1.0 + double(k), double(k % 3) - 1.0);
  std::vector<cplx> want = a;
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j < n; ++j)
      for (int64_t k = 0; k < m; ++k) want[j + i * n] -= p[k + i * m] * p[k + j * m];
  std::vector<cplx> got = a;
  zyk__cnfchk_(reinterpret_cast<double*>(got.data()), reinterpret_cast<double*>(p.data()), &n, &m);
  for (int64_t k = 0; k < n * n; ++k) EXPECT_EQ(got[k], want[k]) << k;

  std::vector<double> ra(n * n), rp(m * n), rwant(n * n);
  for (int64_t k = 0; k < n * n; ++k) ra[k] = rwant[k] = double(k);
  for (int64_t k = 0; k < m * n; ++k) rp[k] = double(k) - 2.0;
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j < n; ++j)
      for (int64_t k = 0; k < m; ++k) rwant[j + i * n] -= rp[k + i * m] * rp[k + j * m];
  zyk__rnfchk_(ra.data(), rp.data(), &n, &m);
  EXPECT_EQ(ra, rwant);

  // M = 0 leaves A alone; the identity takes 1 from the diagonal.
  const int64_t zero = 0;
  std::vector<double> same = ra;
  zyk__rnfchk_(ra.data(), rp.data(), &n, &zero);
  EXPECT_EQ(ra, same);
  std::vector<double> id(n * n, 0.0);
  for (int64_t k = 0; k < n; ++k) id[k * (n + 1)] = 1.0;
  zyk__rnfchk_(ra.data(), id.data(), &n, &n);
  for (int64_t k = 0; k < n * n; ++k) EXPECT_EQ(ra[k], same[k] - id[k]) << k;
}

}  // namespace
