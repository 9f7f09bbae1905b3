// The test interpreter's partial factorization: the trailing system solved
// through extraction and a dense matrix file must give the solutions of the
// complete factorization, for every storage format, NEQSUB at the ends and
// inside a segment or block, with the vectors reduced by the solve or by the
// factorization, whatever the sector length; and the sector-aligned span of
// each vector stays inside its own record. Also the replay file of a failed
// test, read back, repeats that test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "selftest/partial_path.hpp"
#include "tests/selftest/zyktest_run.hpp"

namespace {

using namespace zyktest_run;
using zyk::selftest::trailing_span;
using zyk::selftest::TrailingSpan;

int64_t round_up(int64_t v, int64_t m) { return (v + m - 1) / m * m; }

// ---------------------------------------------------------------- the span

// For every NEQSUB of small orders, both data types, sector lengths that do
// and do not divide the vector, and records cut at the vector's end or
// longer: the span of each vector starts on a sector of its record, covers
// equations NEQSUB..NEQ and ends inside the record, in whole sectors unless
// cut there. Then NV records laid end to end in one file go through the
// read, the buffer view a vector file over the buffer has, and the
// write-back: the trailing terms change, every other word of the file keeps
// its value, and no transfer passes the file's end.
TEST(TrailingSpan, WholeSectorsInsideEachRecord) {
  const int64_t nv = 3;
  for (int64_t t : {1, 2})
    for (int64_t neq : {1, 6, 7, 8})
      for (int64_t l : {1, 2, 3, 4, 5, 8, 16, 512}) {
        const int64_t words = neq * t;
        for (int64_t lenx : {words, words + 3, round_up(words, l)}) {
          for (int64_t neqsub = 1; neqsub <= neq; ++neqsub) {
            SCOPED_TRACE("t " + std::to_string(t) + " neq " + std::to_string(neq) + " LSECTR " +
                         std::to_string(l) + " LENX " + std::to_string(lenx) + " NEQSUB " +
                         std::to_string(neqsub));
            const TrailingSpan sp = trailing_span(neq, neqsub, t, l, lenx);
            const int64_t s = (neqsub - 1) * t, nt = neq - neqsub + 1;
            EXPECT_EQ(sp.first % l, 0);
            EXPECT_EQ(sp.first + sp.lead, s);
            EXPECT_GE(sp.lead, 0);
            EXPECT_LT(sp.lead, l);
            EXPECT_GE(sp.first + sp.length, words);
            EXPECT_LE(sp.first + sp.length, lenx);
            EXPECT_TRUE(sp.length % l == 0 || sp.first + sp.length == lenx);
            EXPECT_EQ(sp.stride % t, 0);
            EXPECT_GE(sp.stride, sp.length);
            EXPECT_GE(sp.stride, sp.lead + nt * t);

            // The file: word k holds k; the read, the solve's change of the
            // trailing terms through the view (vectors STRIDE/t terms
            // apart from LEAD), the write-back.
            std::vector<double> file(size_t(nv * lenx)), buffer(size_t(nv * sp.stride), -1.0);
            std::iota(file.begin(), file.end(), 0.0);
            for (int64_t j = 0; j < nv; ++j) {
              const int64_t from = j * lenx + sp.first;
              ASSERT_LE(from + sp.length, int64_t(file.size()));
              std::copy_n(file.begin() + from, sp.length, buffer.begin() + j * sp.stride);
            }
            const int64_t ld = sp.stride / t;
            for (int64_t j = 0; j < nv; ++j)
              for (int64_t k = 0; k < nt * t; ++k) buffer[size_t(sp.lead + j * ld * t + k)] *= -1;
            for (int64_t j = 0; j < nv; ++j)
              std::copy_n(buffer.begin() + j * sp.stride, sp.length,
                          file.begin() + j * lenx + sp.first);
            for (int64_t k = 0; k < int64_t(file.size()); ++k) {
              const int64_t at = k % lenx;
              const bool trailing = at >= s && at < words;
              EXPECT_EQ(file[size_t(k)], trailing ? -double(k) : double(k)) << "word " << k;
            }
          }
        }
      }
}

// ---------------------------------------------------------------- the tests

// A printed value: E12.4, whose exponent of three digits loses its E.
double printed_value(std::string t) {
  const size_t sign = t.find_first_of("+-", 1);
  if (t.find('E') == std::string::npos && sign != std::string::npos) t.insert(sign, 1, 'E');
  return std::stod(t);
}

// The values of every "AFTER BACK-SUBSTITUTION." print of a run, in order:
// the terms of its lines (complex terms as two values), each line holding
// equation numbers and the terms that follow them, until a line of none.
std::vector<double> printed_solutions(const Output& r) {
  std::vector<double> v;
  std::istringstream in(r.out);
  bool inside = false;
  for (std::string l; std::getline(in, l);) {
    if (l.find("AFTER BACK-SUBSTITUTION.") != std::string::npos) {
      inside = true;
      continue;
    }
    if (!inside) continue;
    std::replace(l.begin(), l.end(), ',', ' ');
    std::istringstream tokens(l);
    size_t terms = 0;
    for (std::string t; tokens >> t;) {
      if (t.find('.') == std::string::npos) continue;  // an equation number
      v.push_back(printed_value(t));
      ++terms;
    }
    inside = terms > 0;
  }
  return v;
}

// Two prints of four significant digits of the same solutions.
void expect_same_solutions(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size());
  ASSERT_FALSE(want.empty());
  for (size_t k = 0; k < want.size(); ++k) {
    const double scale = std::max(std::fabs(got[k]), std::fabs(want[k]));
    EXPECT_LE(std::fabs(got[k] - want[k]), 1e-3 * scale + 1e-12) << "value " << k;
  }
}

struct PartialCase {
  const char* name;
  std::string script;  // the test lines before GO
  std::string cards;   // parameter cards besides NEQSUB
  std::vector<int> neqsub;
  size_t tests;
  size_t passes = 0;  // when a test runs more than one pass
};

void PrintTo(const PartialCase& c, std::ostream* os) { *os << c.name; }

class PartialPath : public Interpreter, public testing::WithParamInterface<PartialCase> {};

// Each NEQSUB card gives errors below 1e-9 and prints the solutions of the
// same script without the card.
TEST_P(PartialPath, SolvesAsTheCompleteFactorization) {
  const PartialCase& c = GetParam();
  const std::string script = c.script + "VECTORS=3\nPRINT=33\nGO\nQUIT\n";
  write("fort.49", c.cards + "RETURN\n");
  const Output complete = run(script);
  expect_passed(complete, c.tests, c.passes);
  const std::vector<double> want = printed_solutions(complete);
  for (int neqsub : c.neqsub) {
    SCOPED_TRACE("NEQSUB " + std::to_string(neqsub));
    write("fort.49", c.cards + "NEQSUB=" + std::to_string(neqsub) + "\nRETURN\n");
    const Output partial = run(script);
    expect_passed(partial, c.tests, c.passes);
    expect_same_solutions(printed_solutions(partial), want);
  }
}

const std::string kAllTypes = "MODULE=RS,RN,CH,CS,CN\nEQUATIONS=40\nSPARSITY=BANDED\nBANDWIDTH=5\n";

const PartialCase kCases[] = {
    // A 1 x 1 trailing block, the whole matrix as the dense block, and a
    // cut inside the one segment.
    {"profile", kAllTypes + "REDUCE=NO,YES\n", "", {40, 1, 17}, 10},
    // Three segments of 40 equations: a cut inside the second, on the
    // third's first equation, and the last equation.
    {"profile_segments", kAllTypes + "EQUATIONS=120\nBANDWIDTH=20\nREDUCE=NO,YES\n",
     "LENSDF=512\nNEQBLK=1\n", {61, 81, 120}, 10},
    // Blocks of 8 equations: inside the second block, on the third's
    // first equation, and both ends.
    {"block", kAllTypes + "REDUCE=NO,YES\n", "MFMAT=2\nNEQBLK=2\nNEQBIO=8\n", {13, 17, 1, 40}, 10},
    // Slabs of 6 equations (1-6, 7-12, 13-18, 19-23) for the nonsymmetric
    // types on a full matrix.
    {"slab", "MODULE=RN,CN\nEQUATIONS=23\nSPARSITY=FULL\nREDUCE=NO,YES\n",
     "MFMAT=3\nNEQBLK=2\nNEQBIO=6\n", {1, 10, 13, 23}, 4},
    // A sector length that divides neither 701 nor 1402 words (7 where the
    // card is taken as it is, 512 where sectors are whole pages), the
    // solution file on disk and in memory; cuts in the first sector, in a
    // later one and at the last equations.
    {"sectors_disk", kAllTypes + "EQUATIONS=701\nIOX=0\n", "LSECTR=7\n", {1, 300, 600, 700, 701}, 5},
    {"sectors_memory", kAllTypes + "EQUATIONS=701\nIOX=1\nREDUCE=YES\n", "LSECTR=7\n",
     {1, 300, 600, 700, 701}, 5},
    // The matrix from the block routines alone (the trailing factor still
    // takes the dense array's data), from element files alone, and a
    // second pass on the files of the first.
    {"block_routines", kAllTypes, "MDATAU=2\n", {1, 17, 40}, 5},
    {"element_files", "MODULE=RS,CH,CS\nEQUATIONS=40\nSPARSITY=BANDED\nBANDWIDTH=5\nSUBMATRIX=31\n",
     "MDATAU=0\n", {1, 17, 40}, 3},
    {"two_passes", kAllTypes, "LOWASM=2\n", {1, 17, 40}, 5, 10},
    // Sectors longer than the whole vector, both vector files in memory.
    {"long_sectors_memory", kAllTypes + "IOX=1\nIOB=1\n", "LSECTR=4096\n", {1, 21, 40}, 5},
};
INSTANTIATE_TEST_SUITE_P(Cards, PartialPath, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PartialCase>& i) { return i.param.name; });

// PRINT 256 prints the assembled matrix before factoring, when the test has
// a file of it; PRINT 512 the factored matrix.
TEST_F(Interpreter, MatrixPrintsAroundTheFactorization) {
  const std::string before = "LOWER TRIANGULAR MATRIX BEFORE FACTORING",
                    after = "LOWER TRIANGULAR MATRIX AFTER  FACTORING";
  const std::string test = "MODULE=RS\nEQUATIONS=6\nSPARSITY=BANDED\nBANDWIDTH=2\n";
  const Output assembled = run(test + "PRINT=257\nGO\nQUIT\n");
  expect_passed(assembled, 1);
  EXPECT_GE(assembled.count(before), 1u);
  EXPECT_EQ(assembled.count(after), 0u);
  const Output factored = run(test + "PRINT=513\nGO\nQUIT\n");
  expect_passed(factored, 1);
  EXPECT_EQ(factored.count(before), 0u);
  EXPECT_GE(factored.count(after), 1u);
  // From the built-in matrix alone A has no file: only the factors print.
  const Output both = run(test + "PRINT=769\nZYKSET\nMDATAU=2\nRETURN\nGO\nQUIT\n");
  expect_passed(both, 1);
  EXPECT_EQ(both.count(before), 0u);
  EXPECT_GE(both.count(after), 1u);
}

// ---------------------------------------------------------------- the replay

// The cards of a replay file that set the test up: not its comments, nor
// the real parameters, which record the pivots and diagonals the last
// factorization met.
std::vector<std::string> replay_cards(const std::string& path) {
  std::vector<std::string> v;
  std::ifstream in(path);
  for (std::string l; std::getline(in, l);) {
    const bool real = l.find('.') != std::string::npos &&
                      (l.find("E+") != std::string::npos || l.find("E-") != std::string::npos);
    if (l.rfind("COMMENT", 0) != 0 && !real) v.push_back(l);
  }
  return v;
}

// A test with several changed parameters, a library card and a tolerance no
// error meets writes ZYK_TEST01.DAT; read back with FILE and a normal
// tolerance it repeats that test (the same profile) and passes; read back
// with the failing tolerance it writes the same cards again.
TEST_F(Interpreter, ReplayFileRepeatsTheFailedTest) {
  const std::string test =
      "MODULE=CS\nEQUATIONS=30\nVECTORS=2\nSPARSITY=RANDOM\nBANDWIDTH=4\nREDUCE=YES\nIOX=1\n"
      "PRINT=3\nZYKSET\nNEQSUB=12\nRETURN\n";
  const Output failed = run(test + "IERTOL=-30\nGO\nQUIT\n");
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.count(" File ZYK_TEST01.DAT created."), 1u);
  ASSERT_TRUE(exists("ZYK_TEST01.DAT"));
  const std::vector<std::string> cards = replay_cards((dir_ / "ZYK_TEST01.DAT").string());
  for (const char* card : {"MODULE   =CS", "SPARSITY =RANDOM ", "REDUCE   =YES", "IERTOL   =         -30",
                           "NEQSUB=          12", "ZYKSET", "RETURN"})
    EXPECT_NE(std::find(cards.begin(), cards.end(), card), cards.end()) << card;

  const Output replayed = run("FILE=ZYK_TEST01.DAT\nIERTOL=-8\nGO\nQUIT\n");
  expect_passed(replayed, 1);
  // The profile the bandwidth lines describe is the failed test's.
  for (const char* figure : {" MAXIMUM BANDWIDTH..............", " AVERAGE BANDWIDTH..............",
                             " EFFECTIVE FACTORING BANDWIDTH.."}) {
    ASSERT_EQ(failed.lines(figure).size(), 1u) << figure;
    EXPECT_EQ(replayed.lines(figure), failed.lines(figure)) << figure;
  }

  const Output again = run("FILE=ZYK_TEST01.DAT\nGO\nQUIT\n");
  EXPECT_EQ(again.status, 1);
  ASSERT_TRUE(exists("ZYK_TEST02.DAT"));
  EXPECT_EQ(replay_cards((dir_ / "ZYK_TEST02.DAT").string()), cards);
}

}  // namespace
