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

// TEXT read as a run's standard output.
Output as_output(const std::string& text) {
  Output o;
  o.out = text;
  return o;
}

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
  // RN and CN ran on slab files: the file box of each test's matrix.
  EXPECT_EQ(r.count("| Format    =     Slab |"), 4u);
  EXPECT_EQ(r.count("| Format    =    Block |"), 0u);
  // RS, CH, CS skipped before anything was allocated: no error lines.
  const std::string banded = "MODULE=RN\nEQUATIONS=30\nSPARSITY=BANDED\nBANDWIDTH=5\nGO\nQUIT\n";
  EXPECT_EQ(run(banded).count(" TEST SKIPPED: INPUT INAPPROPRIATE FOR SLAB MATRIX."), 1u);
}

// Element storage types 3 to 5 (one triangle, the diagonal) do not suit a
// nonsymmetric module: its test is skipped with a message, as unsuitable
// slab input is, and the tests after it run.
TEST_F(Interpreter, SymmetricElementTypesSkipTheNonsymmetricModules) {
  for (const char* submatrix : {"4", "8", "16", "31", "80"}) {
    SCOPED_TRACE(submatrix);
    const Output r = run("MODULE=RS,RN,CH,CS,CN\nEQUATIONS=40\nSPARSITY=BANDED\nBANDWIDTH=5\nSUBMATRIX=" +
                         std::string(submatrix) + "\nGO\nQUIT\n");
    EXPECT_EQ(r.count(" TEST SKIPPED: SUBMATRIX INAPPROPRIATE FOR NONSYMMETRIC MATRIX.\n"), 2u) << r.out;
    expect_passed(r, 3);
  }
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
  // The test after a short file runs.
  const Output next =
      run("MODULE=CS\nEQUATIONS=5\nSPARSITY=PROFILE\nGO\nSPARSITY=BANDED\nGO\nQUIT\n");
  EXPECT_EQ(next.count(" UNEXPECTED END-OF-FILE ON UNIT 2\n"), 1u);
  EXPECT_EQ(next.values(kSolution).size(), 1u);
  expect_passed(next, 2, 1);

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
  EXPECT_EQ(r.count("\n IERTOL                 -8             -30\n"), 2u);
  // The library parameters changed, on LUERR after each error line.
  EXPECT_EQ(as_output(r.err).count("\n\n ZYK PARAMETERS CHANGED FROM DEFAULT VALUES:\n"), 2u);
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

// The vectors a run printed, each from its caption line to the blank line
// after it.
std::vector<std::string> printed_vectors(const Output& r) {
  std::vector<std::string> tables;
  std::istringstream s(r.out);
  for (std::string l; std::getline(s, l);) {
    if (l.rfind(" VECTOR(", 0) != 0) continue;
    std::string t = l + "\n";
    while (std::getline(s, l) && l.find_first_not_of(' ') != std::string::npos) t += l + "\n";
    tables.push_back(t);
  }
  return tables;
}

// NEWZYK 1 writes the right-hand sides by windows of one column each: with
// values printed to 17 digits, the right-hand sides (PRINT 4) and the
// solutions (PRINT 32) read back the same as from the record writes, for
// vectors beyond EQUATIONS too, on disk and in memory.
TEST_F(Interpreter, WindowWrittenRightHandSidesEqualTheRecordWrites) {
  write("fort.49", "RFMAT=(E25.17)\nCFMAT=(E25.17,1H,,E25.17)\nRETURN\n");
  const std::string base = "MODULE=RS,RN,CH,CS,CN\nEQUATIONS=12\nVECTORS=14\nBANDWIDTH=4\nPRINT=39\n";
  for (const char* io : {"IOB=0\n", "IOB=1\n"}) {
    SCOPED_TRACE(io);
    const Output records = run(base + io + "GO\nQUIT\n");
    const Output windows = run(base + io + "NEWZYK=1\nGO\nQUIT\n");
    expect_passed(records, 5);
    expect_passed(windows, 5);
    EXPECT_EQ(windows.lines(kSolution), records.lines(kSolution));
    const std::vector<std::string> tables = printed_vectors(windows);
    // Five tests, each 14 vectors before and after.
    ASSERT_EQ(tables.size(), 5u * 2u * 14u);
    EXPECT_EQ(tables, printed_vectors(records));
    EXPECT_EQ(windows.count(") BEFORE FORWARD REDUCTION."), 5u * 14u);
    EXPECT_EQ(windows.count(") AFTER BACK-SUBSTITUTION."), 5u * 14u);
    // The usage summary (PRINT 2): the window entry wrote them.
    EXPECT_FALSE(windows.lines("  ZYKPUT ").empty());
    EXPECT_TRUE(records.lines("  ZYKPUT ").empty());
    // Vector j is e(min(j, 12)): in the first test's table of vector j
    // one row holds 1, row min(j, 12).
    for (int j = 1; j <= 14; ++j) {
      std::istringstream t(tables[size_t(j - 1)]);
      std::string l;
      std::getline(t, l);
      int row = 0;
      while (std::getline(t, l)) {
        std::istringstream v(l);
        int label = 0;
        double value = -1;
        v >> label >> value;
        EXPECT_EQ(label, ++row);
        EXPECT_EQ(value, row == std::min(j, 12) ? 1.0 : 0.0) << j << " " << row;
      }
      EXPECT_EQ(row, 12) << j;
    }
  }
}

// The matrix prints: PRINT 256 the assembled matrix after its assembly and
// again after the factorization, PRINT 512 the factored one; a test whose
// matrix has no file of its own (MDATAU 2) prints no assembled matrix, and
// one with input matrices prints it once, when the factorization has
// assembled it.
TEST_F(Interpreter, MatrixPrintsUnderPrint256And512) {
  const std::string lower_before = "LOWER TRIANGULAR MATRIX BEFORE FACTORING",
                    upper_before = "UPPER TRIANGULAR MATRIX BEFORE FACTORING",
                    lower_after = "LOWER TRIANGULAR MATRIX AFTER  FACTORING",
                    upper_after = "UPPER TRIANGULAR MATRIX AFTER  FACTORING",
                    diagonal = "MATRIX DIAGONAL.", reciprocals = "DIAGONAL FACTOR RECIPROCALS.";
  struct Case {
    const char* name;
    std::string lines;
    size_t assembled, factored;  // prints per test
  };
  const std::string small = "EQUATIONS=8\nBANDWIDTH=3\n";
  write("fort.49", "MFMAT=1\nRETURN\n");  // profile files: one group of segments a part
  const std::vector<Case> cases = {
      {"no print", "PRINT=1\n", 0, 0},
      {"assembled", "PRINT=257\n", 2, 0},
      {"factored", "PRINT=513\n", 0, 1},
      {"both", "PRINT=769\n", 2, 1},
      {"taken directly", "PRINT=769\nZYKSET\nMDATAU=2\nRETURN\n", 0, 1},
      {"input matrix", "PRINT=769\nNUMAI=1\n", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Output r = run("MODULE=RS,RN\n" + small + c.lines + "GO\nQUIT\n");
    expect_passed(r, 2);
    // One diagonal per print; the parts under their captions, RN's upper
    // part as well (a caption per window of columns).
    EXPECT_EQ(r.count(diagonal), 2 * c.assembled);
    EXPECT_EQ(r.count(reciprocals), 2 * c.factored);
    EXPECT_EQ(r.count(lower_before) > 0, c.assembled > 0);
    EXPECT_EQ(r.count(upper_before) > 0, c.assembled > 0);
    EXPECT_EQ(r.count(lower_after) > 0, c.factored > 0);
    EXPECT_EQ(r.count(upper_after) > 0, c.factored > 0);
  }
}

// IPRA 8: subgen_ prints every record it writes, element and load vectors,
// before the vector assembly of the right-hand sides starts; without the
// bit nothing of the elements is printed.
TEST_F(Interpreter, ElementRecordsPrintedUnderIpra8) {
  // Equations 2 to 6 each coupled to the one before: 6 records of type 1,
  // 11 of type 5.
  const std::string script = "MODULE=RS,CS\nEQUATIONS=6\nBANDWIDTH=2\nSUBMATRIX=17\nGO\nQUIT\n";
  write("fort.49", "IPRA=9\nRETURN\n");
  const Output r = run(script);
  expect_passed(r, 2);
  const std::string banner = " START OF VECTOR ASSEMBLY";
  ASSERT_EQ(r.count(banner), 2u);
  size_t at = 0;
  for (int test = 1; test <= 2; ++test) {
    const size_t start = r.out.find(" TEST (", at), end = r.out.find(banner, start);
    ASSERT_NE(end, std::string::npos);
    const std::string generated = r.out.substr(start, end - start);
    for (const char* caption : {"SUBMATRIX FILE(", "SUBVECTOR FILE("}) {
      const std::string c = caption;
      EXPECT_EQ(as_output(generated).count(c + " 1), RECORD("), 6u) << test;
      EXPECT_EQ(as_output(generated).count(c + " 2), RECORD("), 11u) << test;
      EXPECT_EQ(as_output(generated).count(c + " 2), RECORD(     11)"), 1u) << test;
    }
    at = end;
  }
  write("fort.49", "IPRA=1\nRETURN\n");
  const Output plain = run(script);
  expect_passed(plain, 2);
  EXPECT_EQ(plain.count(banner), 2u);
  EXPECT_EQ(plain.count("SUBMATRIX FILE("), 0u);
  EXPECT_EQ(plain.count("SUBVECTOR FILE("), 0u);
}

// The end-of-test checks: user memory still held, or a transfer never
// waited for, is reported on LUERR after every test, its count raises the
// overall error, and the run fails; the tests themselves pass. (Memory
// still held at QUIT also ends the run through the library's end check.)
TEST_F(Interpreter, EndOfTestChecksReportWhatWasLeft) {
  program_ = LEAKING_PROGRAM;
  const std::string script = "MODULE=RS,CN\nEQUATIONS=10\nGO\nQUIT\n";
  const Output memory = run(script, "memory");
  EXPECT_NE(memory.status, 0);
  for (double v : memory.values(kSolution)) EXPECT_LT(v, 1e-9);
  EXPECT_EQ(memory.values(kSolution).size(), 2u);
  EXPECT_EQ(as_output(memory.err).count("\n NOT ALL MEMORY WAS RETURNED.\n"), 2u);
  // The memory report of each test shows the region left.
  EXPECT_EQ(as_output(memory.out.substr(0, memory.out.rfind(kOverall))).count("USER_INT_DATA"), 2u);
  std::vector<double> remaining = as_output(memory.err).values(" MEMORY REMAINING.....=");
  ASSERT_EQ(remaining.size(), 2u);
  EXPECT_GE(remaining[0], 7);
  EXPECT_EQ(remaining[1], remaining[0]);
  EXPECT_EQ(memory.values(kOverall), remaining);
  EXPECT_EQ(memory.err.find("NOT ALL ASYNCHRONOUS"), std::string::npos);

  const Output io = run(script, "io");
  EXPECT_EQ(io.status, 1);
  EXPECT_EQ(io.values(kSolution).size(), 2u);
  EXPECT_EQ(as_output(io.err).count(" NOT ALL ASYNCHRONOUS I/O WAS WAITED ON.\n"
                                 " NUMBER REMAINING =         1\n"),
            2u);
  EXPECT_EQ(io.values(kOverall), (std::vector<double>{1, 1}));
  EXPECT_EQ(io.err.find("NOT ALL MEMORY"), std::string::npos);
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
