// The product checks of the self-test as a user runs them (zyktest sub on
// small scripts): the multiply check of the nonsymmetric types, the prints
// of the product arrays, the per-vector residual blocks, and the library
// entries each road of the residual goes through.
#include <gtest/gtest.h>

#include <complex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/selftest/zyktest_run.hpp"

namespace {

using namespace zyktest_run;
using cplx = std::complex<double>;

const std::string kMultiply = " MAXIMUM MULTIPLY ERROR=";
const std::string kBanded = "EQUATIONS=30\nSPARSITY=BANDED\nBANDWIDTH=5\n";

// The arrays printed by window: for each, its values row after row (a
// complex value printed as "re,im").
std::vector<std::vector<cplx>> windows(const std::string& out) {
  std::vector<std::vector<cplx>> all;
  std::istringstream s(out);
  for (std::string l; std::getline(s, l);) {
    if (l.find("WINDOW  (") == std::string::npos) continue;
    std::getline(s, l);  // ROW/COL header
    std::vector<cplx>& w = all.emplace_back();
    while (std::getline(s, l) && l.find_first_not_of(' ') != std::string::npos) {
      std::istringstream row(l);
      std::string tok;
      row >> tok;  // row number
      while (row >> tok) {
        const size_t comma = tok.find(',');
        w.emplace_back(std::stod(tok.substr(0, comma)),
                       comma == std::string::npos ? 0.0 : std::stod(tok.substr(comma + 1)));
      }
    }
  }
  return all;
}

// The text of test K (from 1): from its listing to the next one.
std::string test_text(const Output& r, int k) {
  size_t at = 0;
  for (int i = 0; i < k; ++i) at = r.out.find(" TEST (", at + 1);
  const size_t end = r.out.find(" TEST (", at + 1);
  return r.out.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The multiply error of RN and CN comes right before the solution error
// and stays at the rounding level; the symmetric types print none.
TEST_F(Interpreter, MultiplyErrorOfTheNonsymmetricTypesOnly) {
  const Output r = run("MODULE=RS,RN,CH,CS,CN\n" + kBanded + "VECTORS=3\nGO\nQUIT\n");
  expect_passed(r, 5);
  const std::vector<double> mult = r.values(kMultiply);
  ASSERT_EQ(mult.size(), 2u);
  for (double v : mult) EXPECT_LT(v, 1e-9);
  const bool nonsym[] = {false, true, false, false, true};
  for (int k = 1; k <= 5; ++k) {
    SCOPED_TRACE(k);
    const std::string t = test_text(r, k);
    const size_t m = t.find(kMultiply), sol = t.find(kSolution);
    ASSERT_NE(sol, std::string::npos);
    if (!nonsym[k - 1]) {
      EXPECT_EQ(m, std::string::npos);
      continue;
    }
    ASSERT_NE(m, std::string::npos);
    EXPECT_EQ(t.rfind('\n', sol - 1), t.find('\n', m)) << "multiply line right before";
  }
}

// PRINT 8: the packed triangle of P for RS (six values for three vectors);
// for RN the full P, then G = B^T X P, which is P^T P.
TEST_F(Interpreter, ProductArraysUnderPrint8) {
  const Output rs = run("MODULE=RS\n" + kBanded + "VECTORS=3\nPRINT=9\nGO\nQUIT\n");
  expect_passed(rs, 1);
  const auto ws = windows(rs.out);
  ASSERT_EQ(ws.size(), 1u);
  EXPECT_EQ(ws[0].size(), 6u);

  const Output rn = run("MODULE=RN\n" + kBanded + "VECTORS=3\nPRINT=9\nGO\nQUIT\n");
  expect_passed(rn, 1);
  const auto wn = windows(rn.out);
  ASSERT_EQ(wn.size(), 2u);
  ASSERT_EQ(wn[0].size(), 9u);
  ASSERT_EQ(wn[1].size(), 9u);
  // Printed by rows: entry (i, j) at 3i + j.
  const auto& p = wn[0];
  const auto& g = wn[1];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      cplx want = 0;
      for (int k = 0; k < 3; ++k) want += p[3 * k + i] * p[3 * k + j];
      EXPECT_NEAR(std::abs(g[3 * i + j] - want), 0.0, 1e-3 * std::abs(want) + 1e-12) << i << j;
    }

  // VECTORS 1: one value each; complex values print as pairs.
  const auto wc = windows(run("MODULE=CN\n" + kBanded + "VECTORS=1\nPRINT=9\nGO\nQUIT\n").out);
  ASSERT_EQ(wc.size(), 2u);
  EXPECT_EQ(wc[0].size(), 1u);
  EXPECT_EQ(wc[1].size(), 1u);
}

struct Road {
  const char* name;
  std::string lines;               // before GO
  std::vector<std::string> calls;  // entries the usage summary lists
  std::vector<std::string> not_called;
};

// PRINT 2: per vector a block of three lines, and the usage summary shows
// the products each road of the residual takes.
TEST_F(Interpreter, ResidualRoadsUnderPrint2) {
  const std::string elements_only = "SUBMATRIX=1\nZYKSET\nMDATAU=0\nRETURN\n";
  const std::vector<Road> roads = {
      {"RS matrix product", "MODULE=RS\n", {"RSDVVM", "RSDDVM", "RSDMVM"}, {"ZYKMM", "RSDSVM"}},
      {"RN multiply check", "MODULE=RN\n", {"RNDVVM", "RNDVMM", "RNDDVM", "RNDMVM"}, {"ZYKMM"}},
      {"CN windows and general multiply", "MODULE=CN\nNEWZYK=1\n",
       {"CNDVVM", "CNDVMM", "CNDDVM", "ZYKMM", "ZYKGET"}, {"CNDMVM"}},
      {"CH element product", "MODULE=CH\n" + elements_only, {"CHDVVM", "CHDDVM", "CHDSVM"},
       {"CHDMVM", "ZYKMM"}},
      {"RN element product", "MODULE=RN\n" + elements_only, {"RNDVMM", "RSDSVM"}, {"RNDMVM"}},
      // Element files with the block data: the assembled file is multiplied.
      {"CS assembled elements", "MODULE=CS\nSUBMATRIX=1\n", {"CSDVVM", "CSDDVM", "CSDMVM"},
       {"CSDSVM"}},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    const Output r = run(road.lines + kBanded + "VECTORS=2\nPRINT=3\nGO\nQUIT\n");
    expect_passed(r, 1);
    for (const char* j : {"1", "2"}) {
      const std::string block = std::string("\n\n TEST VECTOR NUMBER.............    ") + j +
                                "\n TEST VECTOR LOCATION...........";
      EXPECT_EQ(r.count(block), 1u) << j;
    }
    const std::vector<double> errs = r.values(" MAXIMUM ERROR..................");
    ASSERT_EQ(errs.size(), 2u);
    for (double v : errs) EXPECT_LT(v, 1e-9);
    for (const std::string& c : road.calls) EXPECT_FALSE(r.lines("  " + c + " ").empty()) << c;
    for (const std::string& c : road.not_called) EXPECT_TRUE(r.lines("  " + c + " ").empty()) << c;
  }
}

// The window reads with the general multiply, the element product and a
// card IACCUM=1 give the errors of the plain road, line for line.
TEST_F(Interpreter, OtherRoadsGiveThePlainErrors) {
  const std::string all = "MODULE=RS,RN,CH,CS,CN\n" + kBanded + "VECTORS=3\n";
  const Output plain = run(all + "GO\nQUIT\n");
  expect_passed(plain, 5);
  const Output windowed = run(all + "NEWZYK=1\nGO\nQUIT\n");
  expect_passed(windowed, 5);
  EXPECT_EQ(windowed.lines(kSolution), plain.lines(kSolution));
  EXPECT_EQ(windowed.lines(kMultiply), plain.lines(kMultiply));

  expect_passed(run(all + "SUBMATRIX=1\nZYKSET\nMDATAU=0\nRETURN\nGO\nQUIT\n"), 5);

  write("fort.49", "IACCUM=1\nRETURN\n");
  const Output accum = run(all + "GO\nQUIT\n");
  expect_passed(accum, 5);
  EXPECT_EQ(accum.lines(kSolution), plain.lines(kSolution));
  EXPECT_EQ(accum.lines(kMultiply), plain.lines(kMultiply));
}

// PRINT 16: the open-file report once more per pass.
TEST_F(Interpreter, OpenFilesUnderPrint16) {
  const std::string files = "S T A T U S     O F     O P E N     F I L E S";
  const std::string script = "MODULE=RS,CN\n" + kBanded;
  const size_t base = run(script + "GO\nQUIT\n").count(files);
  const Output r = run(script + "PRINT=17\nGO\nQUIT\n");
  expect_passed(r, 2);
  EXPECT_EQ(r.count(files), base + 2);
}

}  // namespace
