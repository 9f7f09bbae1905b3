// The input matrices of the self-test: zyktest sub and sub2 on scripts that
// enter the test matrix into NUMAI files by assembly, rows, columns or
// row and column windows, forward and reverse; and the fill itself in a started library, each file
// extracted and compared with the test matrix it must hold.
#include <gtest/gtest.h>

#include <complex>
#include <sstream>
#include <string>
#include <vector>

#include "factor/assemble_factor.hpp"
#include "selftest/input_matrices.hpp"
#include "selftest/pass_scopes.hpp"
#include "tests/selftest/zyktest_run.hpp"
#include "tests/oracle.hpp"
#include "tests/solve/solve_fixture.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"
#include "zyklua.hpp"
#include "zyklux.hpp"

namespace {

using namespace zyktest_run;

std::vector<std::string> words(const std::string& line) {
  std::istringstream s(line);
  std::vector<std::string> v;
  for (std::string w; s >> w;) v.push_back(w);
  return v;
}

const std::string kAllTypes = "MODULE=RS,RN,CH,CS,CN\nEQUATIONS=30\nBANDWIDTH=6\n";
// With MDATAU 0 the factored matrix is the inputs' sum alone (the residual
// then sees what the files hold); with MDATAU 1 the matrix source adds to it.
const std::string kInputsAlone = "ZYKSET\nMDATAU=0\nRETURN\n";

struct Script {
  const char* name;
  std::string lines;  // before GO
  size_t tests, passes;
};

// Every path, forward and reverse, gives a matrix that solves within
// rounding: the source over the inputs, the inputs alone (the residual
// then sees what the files hold), files in memory, both profile shapes.
class InputMatrixScripts : public Interpreter {
 protected:
  void expect_all(const std::vector<Script>& scripts) {
    for (const Script& s : scripts) {
      SCOPED_TRACE(s.name);
      expect_passed(run(s.lines + "GO\nQUIT\n"), s.tests, s.passes);
    }
  }
};

TEST_F(InputMatrixScripts, EntryPathsSolveWithinRounding) {
  const std::string paths = kAllTypes + "SPARSITY=BANDED,RANDOM\nNUMAI=3\nZYKROW=-2,-1,0,1,2\n";
  expect_all({
      {"source over the inputs", paths, 50, 50},
      {"inputs alone", paths + kInputsAlone, 50, 50},
      {"inputs alone in memory", paths + "IOA=1\n" + kInputsAlone, 50, 50},
  });
}

// One file and twenty; two files beside the five element files; RS and CS
// with nonsymmetric input files (LUOK), whose symmetric part is taken.
TEST_F(InputMatrixScripts, FileCountsElementsAndNonsymmetricStorage) {
  const std::string sym = "MODULE=RS,CH,CS\nEQUATIONS=30\nSPARSITY=RANDOM\nBANDWIDTH=6\n";
  expect_all({
      {"one file", kAllTypes + "NUMAI=1\nZYKROW=0,1,-2\n" + kInputsAlone, 15, 15},
      {"twenty files", kAllTypes + "NUMAI=20\nZYKROW=0,-1,2\n" + kInputsAlone, 15, 15},
      {"element files", sym + "NUMAI=2\nSUBMATRIX=31\nZYKROW=0,1,-1,2,-2\n", 15, 15},
      {"nonsymmetric files",
       "MODULE=RS,CS\nEQUATIONS=30\nNUMAI=2\nZYKROW=0,1,-2\nZYKSET\nLUOK=1\nRETURN\n", 6, 6},
      {"nonsymmetric files alone",
       "MODULE=RS,CS\nEQUATIONS=30\nNUMAI=2\nZYKROW=0,1,-2\nZYKSET\nLUOK=1\nMDATAU=0\nRETURN\n", 6,
       6},
  });
}

// Two passes a cycle (LOWASM 2): the second factors the files of the first,
// which are filled once, and re-assembles them as it factored them (with
// the matrix source under MDATAU 1, alone under MDATAU 0).
TEST_F(InputMatrixScripts, SecondPassUsesTheFilesOfTheFirst) {
  for (const char* mdatau : {"1", "0"}) {
    SCOPED_TRACE(mdatau);
    const Output r = run(kAllTypes + "NUMAI=2\nZYKROW=0,1,-2\nZYKSET\nLOWASM=2\nMDATAU=" +
                         mdatau + "\nRETURN\nGO\nQUIT\n");
    expect_passed(r, 15, 30);
    EXPECT_EQ(r.lines(" Generating").size(), 15u);
  }
}

// zyksub_ names the path of each test on one list-directed line; zyksub2_
// writes none and prints the same errors.
TEST_F(InputMatrixScripts, GeneratingLineNamesThePath) {
  const std::string s = "MODULE=CH\nEQUATIONS=12\nBANDWIDTH=3\nNUMAI=3\nZYKROW=0,1,-1,2,-2\nGO\n"
                        "NUMAI=0\nZYKROW=1\nGO\nQUIT\n";
  const Output sub = run(s, "sub");
  expect_passed(sub, 6);
  const std::vector<std::string> lines = sub.lines(" Generating");
  ASSERT_EQ(lines.size(), 5u);
  using V = std::vector<std::string>;
  const V assembly = {"Generating", "3", "input", "files", "from", "user", "routines"};
  const V rows = {"Generating", "3", "input", "files", "using", "ZYKROW"};
  const V cols = {"Generating", "3", "input", "files", "using", "ZYKCOL"};
  const std::vector<V> want = {assembly, rows, rows, cols, cols};
  for (size_t k = 0; k < lines.size(); ++k) EXPECT_EQ(words(lines[k]), want[k]) << lines[k];

  const Output sub2 = run(s, "sub2");
  expect_passed(sub2, 6);
  EXPECT_EQ(sub2.count("Generating"), 0u);
  EXPECT_EQ(sub.lines(kSolution), sub2.lines(kSolution));
}

// Windows of one row or one column of the matrix files (the dialogue takes
// only the forward order of these paths; the fill below runs both).
TEST_F(InputMatrixScripts, WindowPathsSolveWithinRounding) {
  const std::string paths = kAllTypes + "SPARSITY=BANDED,RANDOM\nNUMAI=3\nZYKROW=3,4\n";
  expect_all({
      {"source over the inputs", paths, 20, 20},
      {"inputs alone", paths + kInputsAlone, 20, 20},
      {"inputs alone in memory", paths + "IOA=1\n" + kInputsAlone, 20, 20},
      {"nonsymmetric files alone",
       "MODULE=RS,CS\nEQUATIONS=30\nNUMAI=2\nZYKROW=3,4\nZYKSET\nLUOK=1\nMDATAU=0\nRETURN\n", 4, 4},
  });
  const Output r = run("MODULE=RS\nEQUATIONS=12\nNUMAI=2\nZYKROW=3,4\nGO\nQUIT\n");
  const std::vector<std::string> lines = r.lines(" Generating");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(words(lines[0]),
            (std::vector<std::string>{"Generating", "2", "input", "files", "using", "ZYKPUT", "by",
                                      "rows"}));
  EXPECT_EQ(words(lines[1]),
            (std::vector<std::string>{"Generating", "2", "input", "files", "using", "ZYKPUT", "by",
                                      "columns"}));
}

}  // namespace

namespace zyk::inputtest {
namespace {

using cplx = std::complex<double>;

struct Type {
  const char* name;
  decltype(&rsdi_) init;
  decltype(&rsdex_) extract;
  decltype(&rsda_) assemble;
  decltype(&rsdaf_) factor;
  int64_t dtype, sym;
};
const Type kTypes[] = {
    {"rs", rsdi_, rsdex_, rsda_, rsdaf_, 1, sym::SYMMETRIC},
    {"rn", rndi_, rndex_, rnda_, rndaf_, 1, sym::NONSYMMETRIC},
    {"ch", chdi_, chdex_, chda_, chdaf_, 2, sym::HERMITIAN},
    {"cs", csdi_, csdex_, csda_, csdaf_, 2, sym::SYMMETRIC},
    {"cn", cndi_, cndex_, cnda_, cndaf_, 2, sym::NONSYMMETRIC},
};

// M(r, c) of the data-entry paths, from its table: -1 (complex (-1, -1)) at
// (L, j) and (j, L) for L = LOWEQ(j) < j, for ch (-1, +1) above the
// diagonal; on it 1 + c(i) times the type's unit, c(i) the columns that
// begin at row i.
cplx m_value(const Type& t, const std::vector<int64_t>& loweq, int64_t r, int64_t c) {
  const bool herm = t.sym == sym::HERMITIAN, cpx = t.dtype == 2;
  if (r == c) {
    double d = 1;
    for (size_t j = size_t(r); j < loweq.size(); ++j) d += loweq[j] == r ? 1 : 0;
    return herm ? cplx(2 * d, 0) : cpx ? cplx(d, d) : cplx(d, 0);
  }
  if (loweq[size_t(std::max(r, c) - 1)] != std::min(r, c)) return 0.0;
  if (!cpx) return -1.0;
  return herm && r < c ? cplx(-1, 1) : cplx(-1, -1);
}

class FillIntoFiles : public solvetest::SolveRun {
 protected:
  // Fills two files of each type by each path of PATHS and compares every
  // value, extracted as stored, with M. The files are in memory: there the
  // entry writes the plain records (on disk it leaves entry records, which
  // the assembly reads and extraction refuses).
  void expect_test_matrix(const std::vector<int64_t>& paths) {
    // Columns of several lengths; rows 1, 4 and 9 begin two columns each.
    const std::vector<int64_t> loweq = {1, 1, 2, 1, 4, 4, 3, 8, 9, 9, 9, 12, 13};
    const int64_t n = int64_t(loweq.size());
    for (const Type& t : kTypes) {
      for (int64_t path : paths) {
        SCOPED_TRACE(std::string(t.name) + " path " + std::to_string(path));
        int64_t a[lua::WORDS] = {}, f[lua::WORDS] = {};
        ipar(P::INCORE) = 1;
        t.init(loweq.data(), &n, "LUA", a, 3);
        ipar(P::INCORE) = 0;
        zykom_(a, "LUF", f, 3);
        ASSERT_EQ(ipar(P::NERROR), 0);
        selftest::InputMatrices files;
        files.open(f, 2);
        const int64_t maxmd = ipar(P::MAXMD), used = ipar(P::MDUSED);
        files.fill({path, t.dtype, t.sym, loweq.data(), n, nullptr, 0, nullptr, false});
        EXPECT_EQ(ipar(P::NERROR), 0);
        EXPECT_EQ(ipar(P::MAXMD), maxmd);
        EXPECT_EQ(ipar(P::MDUSED), used);
        for (int64_t k = 0; k < files.count(); ++k) {
          std::vector<double> got(size_t(n * n * t.dtype), 7.0);
          t.extract(files.lists() + k * lua::WORDS, got.data(), &n, &n);
          EXPECT_EQ(ipar(P::NERROR), 0);
          for (int64_t c = 1; c <= n; ++c) {
            for (int64_t r = 1; r <= n; ++r) {
              const size_t at = size_t((r - 1) + (c - 1) * n);
              const cplx v = t.dtype == 1 ? cplx(got[at], 0) : cplx(got[2 * at], got[2 * at + 1]);
              EXPECT_EQ(v, m_value(t, loweq, r, c))
                  << "file " << k + 1 << " (" << r << ", " << c << ")";
            }
          }
        }
        files.close();
        zykcm_(f);
        zykcm_(a);
        ipar(P::NERROR) = 0;
      }
    }
  }
};

// The factorization of the filled files with the matrix source on (MDATAU
// 1, test matrix 1 on the same profile) saves A = the files' sum plus the
// test matrix: 2M within rounding for every path, the files and A in memory
// and on disk. Test matrix 1 delivers the upper values like a registered
// routine, (-1, -1) for the complex types, so for ch it is T1 = conj(M): A
// holds M + T1, and 2 T1 when the files are assembled from it (path 0).
class SavedSum : public FillIntoFiles {
 protected:
  void expect_saved_sum(const std::vector<int64_t>& paths, int64_t files_count) {
    const std::vector<int64_t> loweq = {1, 1, 2, 1, 4, 4, 3, 8, 9, 9, 9, 12, 13};
    const int64_t n = int64_t(loweq.size());
    selftest::UserWords<int64_t> tfirst(n);
    std::copy(loweq.begin(), loweq.end(), tfirst.data());
    const std::vector<int64_t> saved_tst(zyktst_, zyktst_ + 32);
    zyktst_[tst::SOURCE] = 1;
    zyktst_[tst::NEQ] = zyktst_[tst::ORDER] = n;
    zyktst_[tst::TFIRST_OFF] = tfirst.offset();
    for (const Type& t : kTypes) {
      for (int64_t incore : {1, 0}) {
        for (int64_t path : paths) {
          SCOPED_TRACE(std::string(t.name) + " path " + std::to_string(path) +
                       (incore ? " in memory" : " on disk"));
          int64_t a[lua::WORDS] = {}, f[lua::WORDS] = {};
          {
            selftest::ParamScope where(P::INCORE, incore);
            t.init(loweq.data(), &n, "LUA", a, 3);
            zykom_(a, "LUF", f, 3);
          }
          ASSERT_EQ(ipar(P::NERROR), 0);
          selftest::InputMatrices files;
          {
            selftest::ParamScope where(P::INCORE, incore);
            files.open(f, files_count);
          }
          files.fill({path, t.dtype, t.sym, loweq.data(), n, nullptr, 0, t.assemble, false});
          ASSERT_EQ(ipar(P::NERROR), 0);
          {
            selftest::ParamScope source(P::MDATAU, 1);
            zyktst_[tst::DIAG_DONE] = 0;
            int64_t none[lua::WORDS] = {}, x[lux::WORDS] = {}, xout[lux::WORDS] = {};
            const int64_t numai = files.count(), nsub = 0, nrhs = 0;
            t.factor(files.lists(), files.coefficients(t.dtype, t.sym), &numai, none, &nsub, a, f,
                     x, xout, &nrhs);
          }
          ASSERT_EQ(ipar(P::NERROR), 0);
          std::vector<double> got(size_t(n * n * t.dtype), 7.0);
          t.extract(a, got.data(), &n, &n);
          ASSERT_EQ(ipar(P::NERROR), 0);
          int bad = 0;
          for (int64_t c = 1; c <= n; ++c) {
            for (int64_t r = 1; r <= n; ++r) {
              const size_t at = size_t((r - 1) + (c - 1) * n);
              const cplx v = t.dtype == 1 ? cplx(got[at], 0) : cplx(got[2 * at], got[2 * at + 1]);
              const cplx m = m_value(t, loweq, r, c);
              const cplx t1 = t.sym == sym::HERMITIAN ? std::conj(m) : m;
              const cplx want = (path == 0 ? t1 : m) + t1;
              // The sum of two values of the input.
              if (zyk::oracle::difference_error(v, want, 2, std::max(1.0, std::abs(m))) > zyk::oracle::kBound &&
                  bad++ < 4)
                ADD_FAILURE() << "A(" << r << ", " << c << ") = " << v << ", want " << want;
            }
          }
          files.close();
          zykcm_(f);
          zykcm_(a);
          ipar(P::NERROR) = 0;
        }
      }
    }
    std::copy(saved_tst.begin(), saved_tst.end(), zyktst_);
  }
};

TEST_F(SavedSum, EveryPathSavesTwiceTheTestMatrix) {
  expect_saved_sum({0, 1, -1, 2, -2, 3, -3, 4, -4}, 3);
}

TEST_F(SavedSum, OneFileAndTwenty) {
  expect_saved_sum({0, 1, -4}, 1);
  expect_saved_sum({0, -2, 3}, 20);
}

TEST_F(FillIntoFiles, RowsAndColumnsGiveTheTestMatrix) { expect_test_matrix({1, -1, 2, -2}); }

TEST_F(FillIntoFiles, WindowsGiveTheTestMatrix) { expect_test_matrix({3, -3, 4, -4}); }

}  // namespace
}  // namespace zyk::inputtest
