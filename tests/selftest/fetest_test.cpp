// The element-kernel test as a user runs it: zyktest fe with a script on
// standard input; what it printed and its exit status. The verdict writer's
// FAILED forms are checked directly for a given error.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "selftest/element_test.hpp"
#include "tests/reports/memory_print_unit.hpp"

namespace {

namespace fs = std::filesystem;

struct Output {
  std::string out;
  int status = -1;
  // The lines that begin with TEXT.
  std::vector<std::string> lines(const std::string& text) const {
    // The prompt is cut out before the comparison, so a line printed right behind " FETEST>"
    // counts as beginning with its own text.
    std::vector<std::string> v;
    std::istringstream s(out);
    for (std::string l; std::getline(s, l);) {
      // The prompt is written without ending its line.
      for (size_t at; (at = l.find(" FETEST>")) != std::string::npos;) l.erase(at, 8);
      // With position 0, rfind tests the beginning only and does not scan the line.
      if (l.rfind(text, 0) == 0) v.push_back(l);
    }
    return v;
  }
  // Counts anywhere in the raw output, not just at line starts. TEXT must not be empty, or the
  // search would not move on.
  size_t count(const std::string& text) const {
    size_t n = 0;
    for (size_t at = 0; (at = out.find(text, at)) != std::string::npos; at += text.size()) ++n;
    return n;
  }
};

// Gives each test a directory of its own. Runs within one test share it, so files written
// beforehand are there for the child, and a later run replaces the earlier script.txt.
class Fetest : public testing::Test {
 protected:
  Fetest() {
    char tmpl[] = "/tmp/zykfeXXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  ~Fetest() override { fs::remove_all(dir_); }
  void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }

  Output run(const std::string& script) {
    write("script.txt", script);
    // The cd makes FILE= names in the script resolve in dir_. Standard error is kept apart so that
    // it cannot mix with the lines being checked.
    const std::string cmd = "cd " + dir_.string() + " && " + ZYKTEST + " fe < script.txt 2>stderr.txt";
    FILE* p = popen(cmd.c_str(), "r");
    Output r;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    std::ifstream e(dir_ / "stderr.txt");
    std::stringstream err;
    err << e.rdbuf();
    EXPECT_EQ(err.str().find("Sanitizer"), std::string::npos) << err.str();
    EXPECT_EQ(err.str().find("runtime error:"), std::string::npos) << err.str();
    return r;
  }

  fs::path dir_;
};

// What one GO prints when all checks pass. The blanks count, because the lines are compared whole.
const std::vector<std::string> kSixVerdicts = {
    " RSDJ2  TEST 1 PASSES", " RSDJ2  TEST 2 PASSES", " RSDJ3  TEST 1 PASSES",
    " RSDJ3  TEST 2 PASSES", " RSDWTP TEST   PASSES", " RNDWTP TEST   PASSES"};

// The result is grouped by prefix, not in the order printed. FAILED verdicts are collected too;
// report lines that begin with 0, such as "0RSDJ2 = ", are not.
std::vector<std::string> verdicts(const Output& r) {
  std::vector<std::string> v;
  for (const char* k : {" RSDJ", " RSDWTP", " RNDWTP"})
    for (const std::string& l : r.lines(k)) v.push_back(l);
  return v;
}

TEST_F(Fetest, RandomDataPassEverySixChecks) {
  const Output r = run("GO\nQUIT\n");
  EXPECT_EQ(r.status, 0) << r.out;
  std::vector<std::string> v = verdicts(r);
  // Both sides are sorted, so the order of the checks is left open, but a missing, doubled or
  // failed verdict shows.
  std::sort(v.begin(), v.end());
  std::vector<std::string> want = kSixVerdicts;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(v, want) << r.out;
}

TEST_F(Fetest, ScriptsAndWhatTheyPrint) {
  struct Case {
    const char* name;
    std::string script;
    // An exact count, so a check that is silently left out fails the case.
    size_t passes;                 // PASSES lines
    std::vector<std::string> has;  // texts the output holds
    std::vector<std::string> not_has;
  };
  // One loop gives 6 passes, so LOOP=3 gives 18 and LOOP=20 gives 120. A determinant of 0 drops
  // TEST 2 of that kernel: the numbered data lose it for RSDJ3 and keep 5, NODE=0 loses it for
  // both and keeps 4. With KEY=0 neither kernel computes derivatives, which also leaves 4.
  const std::vector<Case> cases = {
      // The numbered 3-D data are of rank 2: the determinant is exactly 0.
      {"numbered", "TEST=1\nPRINT=3\nGO\nQUIT\n", 5,
       {" RSDJ2  TEST 2 PASSES", "0RSDJ3 DID NOT COMPUTE [DXYZ]", " RNDWTP TEST   PASSES"}, {"FAILED"}},
      {"three_loops", "LOOP=3\nGO\nQUIT\n", 18, {}, {"FAILED"}},
      {"key_0", "KEY=0\nPRINT=3\nGO\nQUIT\n", 4,
       {"0RSDJ2 DID NOT COMPUTE [DXY]", "0RSDJ3 DID NOT COMPUTE [DXYZ]"}, {"TEST 2", "FAILED"}},
      {"accumulated_products", "NSUM=3\nSW=3.0\nGO\nQUIT\n", 6, {}, {"FAILED"}},
      {"no_nodes", "NODE=0\nPRINT=3\nGO\nQUIT\n", 4,
       {"0RSDJ2 =   0.000000000000000E+00", "0RSDJ2 DID NOT COMPUTE [DXY]"}, {"FAILED"}},
      {"largest_sizes", "M=60\nN=32\nGO\nQUIT\n", 6, {}, {"FAILED"}},
      // Random Jacobians of 60 nodes: some have small determinants and
      // derivatives in the thousands, whose rounding errors pass only
      // relative to their size; so do the products of large weights.
      {"sixty_nodes", "NODE=60\nSHAP=60\nLOOP=20\nGO\nQUIT\n", 120, {}, {"FAILED"}},
      {"large_weight", "SW=1E10\nN=32\nM=60\nGO\nQUIT\n", 6, {}, {"FAILED"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Output r = run(c.script);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.count(" PASSES"), c.passes) << r.out;
    for (const std::string& t : c.has) EXPECT_NE(r.out.find(t), std::string::npos) << t << "\n" << r.out;
    for (const std::string& t : c.not_has) EXPECT_EQ(r.out.find(t), std::string::npos) << t << "\n" << r.out;
  }
}

TEST_F(Fetest, EveryPrintBitWritesItsLines) {
  // 255 is 1 + 2 + 4 and so on up to 128, so the eight lowest bits are all on. The small sizes
  // keep the dumps short.
  const Output r = run("N=2\nM=2\nNODE=4\nSHAP=4\nPRINT=255\nGO\nQUIT\n");
  EXPECT_EQ(r.status, 0) << r.out;
  for (const char* caption : {"0DUMP OF MATRIX [HST]", "0DUMP OF MATRIX [XY]", "0DUMP OF MATRIX [DXY]",
                              "0DUMP OF MATRIX [HSTP]", "0DUMP OF MATRIX [XYZ]", "0DUMP OF MATRIX [DXYZ]",
                              "0DUMP OF MATRIX [B]", "0DUMP OF MATRIX [D]", "0DUMP OF MATRIX [A]",
                              "0DUMP OF MATRIX [S]"})
    EXPECT_NE(r.out.find(caption), std::string::npos) << caption << "\n" << r.out;
  // There are two product verdicts, RSDWTP and RNDWTP, and [S] is dumped twice.
  EXPECT_EQ(r.count("0DUMP OF MATRIX [S]"), 2u);
  // Determinants and errors in E23.15, positions in I2.
  ASSERT_EQ(r.lines("0RSDJ2 = ").size(), 1u);
  // The caption has 9 characters, so the line must be 32 long: a shorter number is filled with
  // leading blanks to 23 columns.
  EXPECT_EQ(r.lines("0RSDJ2 = ")[0].size(), std::string("0RSDJ2 = ").size() + 23);
  ASSERT_EQ(r.lines("0ERROR IN RSDJ3 = ").size(), 1u);
  EXPECT_EQ(r.lines("0ERROR IN RSDJ3 = ")[0].size(), std::string("0ERROR IN RSDJ3 = ").size() + 23);
  // A row or column below 10 has a blank in front, as in "DXY( 1, 3)", which the pattern allows
  // for.
  ASSERT_EQ(r.lines("0MAXIMUM ERROR IS  DXY(").size(), 1u);
  // The position in two I2 fields, then " = " and an E23.15 value.
  EXPECT_TRUE(std::regex_match(r.lines("0MAXIMUM ERROR IS  DXY(")[0],
                               std::regex(R"(0MAXIMUM ERROR IS  DXY\([ 1-9][0-9],[ 1-9][0-9]\) = .{23})")))
      << r.lines("0MAXIMUM ERROR IS  DXY(")[0];
  EXPECT_EQ(r.lines("0MAXIMUM ERROR IS    S(").size(), 2u);
}

TEST_F(Fetest, StatusBlockAndTheDialogue) {
  // The script asks for more.txt but the file is MORE.TXT: the name is upper-cased before it is
  // opened, so on a case-sensitive file system it has to be created in upper case.
  write("MORE.TXT", "COMM=from the file\nNSUM=2\n");
  // The order matters: PRINT=2 comes after FILE, so the file is read before it takes effect and
  // its lines must not be echoed.
  const Output r = run("N=5\nSW=2.5\nFILE=more.txt\nPRINT=2\nSTAT\nQUIT\n");
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string want =
      "\n TEST PARAMETERS\n"
      " FILE FOR INPUT=TERMINAL                        \n"
      " NODES PER ELEMENT=      8\n"
      " SHAPE FUNCTIONS=      8\n"
      " KEY=      2\n"
      " W= 0.250000000000000E+01\n"
      " N=      5\n"
      " M=     24\n"
      " NSUM=      2\n"
      " TEST=      2\n"
      " PRINT=      2\n"
      " LOOP=      1\n";
  EXPECT_NE(r.out.find(want), std::string::npos) << r.out;
  // The file's comment, upper-cased; its lines are echoed only under PRINT > 1.
  EXPECT_NE(r.out.find(" FROM THE FILE\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(" COMM=from the file"), std::string::npos) << r.out;
}

TEST_F(Fetest, FileLinesEchoedUnderPrint2AndTheTerminalReadAgain) {
  write("ECHO.TXT", "NSUM=2\n");
  // Here PRINT=2 is in force before the file is opened, the reverse of the test above.
  const Output r = run("PRINT=2\nFILE=echo.txt\nSTAT\nQUIT\n");
  // The echo has the value right behind the equals sign, while the status line pads it to 7
  // columns, so neither can be taken for the other.
  EXPECT_NE(r.out.find(" NSUM=2\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" NSUM=      2"), std::string::npos) << r.out;
}

TEST_F(Fetest, BadLinesChangeNothing) {
  // Several are the first value past a limit: M=60, N=32 and NODE=60 are accepted in the cases
  // above, 61, 33 and 61 are not; NODE=0 is accepted, NODE=-1 is not. Others are no valid number:
  // a fraction for an integer, too many digits, or 1E999, which is beyond a double.
  const std::vector<std::string> bad = {
      "M=61", "M=0", "TEST=3", "KEY=3", "NODE=61", "NODE=-1", "SHAP=-1", "N=0", "N=33",
      "=5", "FOO=1", "N=", "N=1.5", "N=99999999999999999999", "SW=1E999", "SW=abc",
      "FILE=NO_SUCH_FILE", "FILE=" + std::string(33, 'A'), "   "};
  std::string script;
  for (const std::string& b : bad) script += b + "\n";
  script += "STAT\nQUIT\n";
  // All the lines go to one process, whose STAT at the end shows what they left behind. Each of
  // the 19 has to be reported exactly once.
  const Output r = run(script);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.count(" BAD INPUT TO ZYK.  DATA IGNORED."), bad.size()) << r.out;
  for (const char* unchanged : {" NODES PER ELEMENT=      8", " N=      3", " M=     24", " KEY=      2",
                                " W= 0.300000000000000E+01", " TEST=      2"})
    EXPECT_NE(r.out.find(unchanged), std::string::npos) << unchanged << "\n" << r.out;
}

TEST_F(Fetest, LibraryCardsAreReadByTheLibrary) {
  // The card set ends at RETURN; the dialogue reads on after it.
  const Output r = run("ZYK\nIPRF=0\nRETURN\nNSUM=4\nSTAT\nQUIT\n");
  EXPECT_EQ(r.status, 0);
  // One prompt for IPRF=0 and one for RETURN; if NSUM=4 were taken as a card too, there would be a
  // third.
  EXPECT_EQ(r.count(" ZYKSET>"), 2u) << r.out;
  EXPECT_EQ(r.count(" BAD INPUT"), 0u) << r.out;
  EXPECT_NE(r.out.find(" NSUM=      4"), std::string::npos) << r.out;
}

TEST_F(Fetest, AFailedVerdictEndsTheRunWithStatus1) {
  // A weight of 1E307 makes the products overflow: a result that is not a
  // finite number fails whatever its size.
  const std::string overflow = "SW=1E307\nN=32\nM=60\n";
  const Output r = run(overflow + "GO\nQUIT\n");
  EXPECT_NE(r.out.find(" RSDWTP TEST   FAILED"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" RNDWTP TEST   FAILED"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" ALLOWABLE ERROR"), std::string::npos) << r.out;
  // The four Jacobian verdicts do not depend on the weight and still pass.
  EXPECT_EQ(r.count(" PASSES"), 4u) << r.out;
  // The run was ended by QUIT, yet the earlier failure decides the status.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(run(overflow + "GO\n").status, 1) << "the end of input as QUIT";
}

TEST_F(Fetest, EndOfInputEndsTheRunLikeQuit) {
  const Output r = run("GO\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.count(" PASSES"), 6u) << r.out;
}

TEST_F(Fetest, LongLinesKeepEightyCharacters) {
  // The comment is cut at the record's 80th character.
  const std::string text(100, 'X');
  // COMM= takes 5 of the 80 characters, which leaves room for 75 of the 100 X's.
  const Output r = run("COMM=" + text + "\nQUIT\n");
  EXPECT_NE(r.out.find(" " + std::string(75, 'X') + "\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(std::string(76, 'X')), std::string::npos);
}

// The FAILED forms for a given error.
TEST(FetestVerdicts, FailedFormsAlignTheirEqualsSigns) {
  // Has to exist before the verdicts are written, since it collects them. Its text is compared
  // whole at the end, so the order of the calls is the order of the expected lines.
  zyk::test::MemoryPrintUnit unit;
  using namespace zyk::selftest;
  // The error allowed is 1E-10 times the value compared, but not less than 1E-10: with 0.25 it
  // stays at 1E-10.
  EXPECT_FALSE(volume_verdict(2, 0.5, 0.25, 1));
  // The last argument is 3 here and 1 in the other calls, and only this call adds the "0MAXIMUM
  // ERROR IS" line.
  EXPECT_FALSE(derivative_verdict(2, 2e-9, 1, 3, 0.0, 3));
  // DXYZ is a letter longer than DXY, so the line below it needs one more blank before its equals
  // sign.
  EXPECT_FALSE(derivative_verdict(3, 2e-9, 3, 12, 1, 1));
  // Allowed here is 1E-10 x 1000 = 1E-7.
  EXPECT_FALSE(product_verdict("RSDWTP", 1.0, 24, 2, 1000.0, 1));
  EXPECT_TRUE(product_verdict("RNDWTP", 1e-11, 1, 1, 0.5, 1));
  // The error allowed grows with the size of the values compared.
  EXPECT_TRUE(derivative_verdict(3, 7.5e-10, 2, 51, 1e4, 1));
  EXPECT_FALSE(volume_verdict(3, 2e-6, 1e4, 1));
  // A NaN compares false with any limit, so testing for error > limit would let it pass; it has to
  // count as failed.
  EXPECT_FALSE(product_verdict("RNDWTP", std::nan(""), 1, 1, 1.0, 1));
  EXPECT_EQ(unit.text(),
            " RSDJ2  TEST 1 FAILED\n"
            " ERROR IN VOLUME = 0.500000000000000E+00\n"
            " ALLOWABLE ERROR = 0.100000000000000E-09\n"
            "0MAXIMUM ERROR IS  DXY( 1, 3) =   0.200000000000000E-08\n"
            " RSDJ2  TEST 2 FAILED\n"
            " MAXIMUM ERROR IS DXY( 1, 3) = 0.200000000000000E-08\n"
            " ALLOWABLE ERROR             = 0.100000000000000E-09\n"
            " RSDJ3  TEST 2 FAILED\n"
            " MAXIMUM ERROR IS DXYZ( 3,12) = 0.200000000000000E-08\n"
            " ALLOWABLE ERROR              = 0.100000000000000E-09\n"
            " RSDWTP TEST   FAILED\n"
            " MAXIMUM ERROR IS S(24, 2) = 0.100000000000000E+01\n"
            " ALLOWABLE ERROR           = 0.100000000000000E-06\n"
            " RNDWTP TEST   PASSES\n"
            " RSDJ3  TEST 2 PASSES\n"
            " RSDJ3  TEST 1 FAILED\n"
            " ERROR IN VOLUME = 0.200000000000000E-05\n"
            " ALLOWABLE ERROR = 0.100000000000000E-05\n"
            " RNDWTP TEST   FAILED\n"
            " MAXIMUM ERROR IS S( 1, 1) =                   NaN\n"
            " ALLOWABLE ERROR           = 0.100000000000000E-09\n");
}

}  // namespace
