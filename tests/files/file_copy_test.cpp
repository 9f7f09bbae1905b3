// The copy of file objects: lists that do not match, copies onto existing
// files and onto the list itself, the words of new lists, and what a failed
// copy leaves.
#include <string>

#include "exec/errors/error.hpp"
#include "exec/memory/pool.hpp"
#include "tests/exec/child.hpp"
#include "exec/text/format.hpp"
#include "reports/run_reports.hpp"
#include "tests/files/file_objects_fixture.hpp"
#include "tests/files/matrix_init_fixture.hpp"
#include "zyknamc.hpp"

namespace {

using namespace zyk;
using namespace zyk::filetest;

class FileCopy : public FileObjects {
 protected:
  static int64_t cpy(const int64_t* in, int64_t* out, const std::string& name = "CY") {
    return call([&] { zykcpy_(in, name.c_str(), out, name.size()); });
  }
  // A vector file NAME of NV vectors of 512 real entries (whole sectors on
  // disk), written.
  std::array<int64_t, lux::WORDS> vector_file(const std::string& name, int64_t nv,
                                              int64_t file = 30) {
    std::array<int64_t, lux::WORDS> x{};
    const int64_t n = 512, nt = 1;
    EXPECT_EQ(call([&] { zykov_(&n, &nt, &nv, name.c_str(), x.data(), name.size()); }), 0);
    fill(x[lux::UNIT], 512 * nv, file);
    return x;
  }
  std::array<int64_t, lus::WORDS> submatrix_file(const std::string& name, int64_t numrec,
                                                 int64_t lenr = 16) {
    std::array<int64_t, lus::WORDS> s{};
    const int64_t leni = 8, lenv = 0, numv = 0;
    EXPECT_EQ(call([&] {
                zykos_(&lenr, &leni, &lenv, &numv, &numrec, name.c_str(), s.data(), name.size());
              }),
              0);
    return s;
  }
};

// Error 18: an input that is no file, files that do not match their list,
// and outputs of another kind or another structure. Nothing is opened.
TEST_F(FileCopy, MismatchesAreError18) {
  place(Place::Memory);
  ipar(P::LBUFSI) = ipar(P::LBUFSR) = 100;
  auto x3 = vector_file("X3", 3), x4 = vector_file("X4", 4);
  auto x3_list_wrong = x3;
  x3_list_wrong[lux::NUMVEC] = 2;
  auto x3_striped = x3;
  x3_striped[lux::IQSV] = 111;
  Matrix m = make_matrix("MA", sym::SYMMETRIC, dtype::REAL);
  auto entry_open = m.lua;
  entry_open[lua::ENTRY] = entry::OPEN_ABOVE + 5;
  auto s5 = submatrix_file("S5", 5), s6 = submatrix_file("S6", 6);
  std::array<int64_t, 25> none{};

  struct Case {
    const char* what;
    const int64_t* in;
    std::array<int64_t, 25> out;
  };
  auto pad = [](const auto& l) {
    std::array<int64_t, 25> a{};
    std::copy(l.begin(), l.end(), a.begin());
    return a;
  };
  const Case cases[] = {
      {"input is no file", none.data(), pad(x4)},
      {"vector onto more vectors", x3.data(), pad(x4)},
      {"vector onto another striping", x3_striped.data(), pad(x3)},
      {"vector list wrong about its file", x3_list_wrong.data(), none},
      {"vector onto a matrix", x3.data(), pad(m.lua)},
      {"matrix onto a vector", m.lua.data(), pad(x3)},
      {"matrix with an open entry", entry_open.data(), none},
      {"matrix onto one with an open entry", m.lua.data(), entry_open},
      {"submatrix onto more records", s5.data(), pad(s6)},
      {"submatrix onto a vector", s5.data(), pad(x3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::array<int64_t, 25> out = c.out;
    const int before = open_units();
    EXPECT_EQ(cpy(c.in, out.data()), err::MMDIF);
    EXPECT_EQ(open_units(), before);
  }
}

TEST_F(FileCopy, VariableSubmatrixFileIsNotCopied) {
  ipar(P::LBUFSR) = 100;
  auto s = submatrix_file("SV", 4, -16);
  ASSERT_EQ(s[lus::FORMAT], 1);
  std::array<int64_t, 25> out{};
  const std::string message =
      " ZYKCPY: FATAL ERROR:\n Variable length record submatrix files not implemented\n";
  testing::internal::CaptureStderr();  // LUDBUG 0
  EXPECT_EQ(cpy(s.data(), out.data()), err::NOCODE);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), message);

  const test::ChildResult r = test::run_in_child([&] {
    ipar(P::IERROR) = 0;
    zykcpy_(s.data(), "CY", out.data(), 2);
  });
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, kFailureStatus);
  EXPECT_EQ(r.err.substr(0, message.size()), message);
  EXPECT_NE(r.err.find("ZYK_ERR_NOCODE"), std::string::npos) << r.err;
}

TEST_F(FileCopy, MismatchEndsTheRunWithoutIerror) {
  std::array<int64_t, 25> none{}, out{};
  const test::ChildResult r = test::run_in_child([&] {
    ipar(P::IERROR) = 0;
    zykcpy_(none.data(), "CY", out.data(), 2);
  });
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, kFailureStatus);
  EXPECT_NE(r.err.find("ZYK_ERR_MMDIF"), std::string::npos) << r.err;
}

// Onto itself nothing moves; onto a matching file every word arrives and
// the output keeps its own words of place (address space, location).
TEST_F(FileCopy, OntoTheListItselfAndOntoAMatchingFile) {
  constexpr int64_t kWords = 3 * 512;
  auto x = vector_file("XA", 3, 31);
  const int before = open_units();
  const auto same = x;
  ASSERT_EQ(cpy(x.data(), x.data()), 0);
  EXPECT_EQ(x, same);
  EXPECT_EQ(open_units(), before);
  EXPECT_EQ(contents(x[lux::UNIT], kWords), expected(kWords, 31));

  auto y = vector_file("XB", 3, 32);
  auto* a = reinterpret_cast<double*>(buffer(kWords));
  std::array<int64_t, lux::WORDS> z{};
  const int64_t n = 512, nt = 1, nv = 3, lda = 512;
  ASSERT_EQ(call([&] { zykov2_(&n, &nt, &nv, a, &lda, z.data()); }), 0);
  x[lux::STATUS] = vstatus::SOLUTION;
  ASSERT_EQ(cpy(x.data(), z.data()), 0);
  EXPECT_EQ(z[lux::SPACE], space::CALLER_ARRAY);
  EXPECT_EQ(z[lux::STATUS], vstatus::SOLUTION);
  EXPECT_EQ(reinterpret_cast<int64_t*>(a)[kWords - 1], word_bits(31, kWords))
      << "the copy is in the array";
  ASSERT_EQ(cpy(z.data(), y.data()), 0);
  EXPECT_EQ(y[lux::SPACE], space::LIBRARY);
  EXPECT_EQ(contents(y[lux::UNIT], kWords), expected(kWords, 31));
}

// New files belong to the library, whatever the input's lists say.
TEST_F(FileCopy, NewFilesAreTheLibrarys) {
  auto* a = reinterpret_cast<double*>(buffer(200));
  std::array<int64_t, lux::WORDS> z{}, y{};
  const int64_t n = 40, nt = 2, nv = 2, lda = 50;
  ASSERT_EQ(call([&] { zykov2_(&n, &nt, &nv, a, &lda, z.data()); }), 0);
  fill(z[lux::UNIT], 200, 33);
  ASSERT_EQ(cpy(z.data(), y.data()), 0);
  EXPECT_EQ(y[lux::SPACE], space::LIBRARY);
  EXPECT_EQ(fil_at(fil::MEMKIND, int(y[lux::UNIT])), memkind::POOL);
  EXPECT_EQ(contents(y[lux::UNIT], 200), expected(200, 33));

  place(Place::Memory);
  Matrix m = make_matrix("MB", sym::SYMMETRIC, dtype::REAL);
  m.lua[lua::LOCATION] = location::USER_MEMORY;
  std::array<int64_t, 25> out{};
  ASSERT_EQ(cpy(m.lua.data(), out.data()), 0);
  EXPECT_EQ(out[lua::LOCATION], location::LIBRARY);
}

// A copy that runs out of memory part way closes the parts it made and
// leaves their words 0.
TEST_F(FileCopy, FailedCopyLeavesNothingOpen) {
  place(Place::Memory);
  Matrix m = make_matrix("MC", sym::NONSYMMETRIC, dtype::REAL);
  const int64_t words = m.lua[lua::LENRLU];
  // Room for the copies of [L], [U] and {D}, not for the table.
  test::get_region(zyk__maxreg_() - (2 * words + m.lua[lua::LENDIA] + 100), "filler");
  const int64_t free_before = zyk__maxreg_();
  const int before = open_units();
  std::array<int64_t, 25> out{};
  EXPECT_EQ(cpy(m.lua.data(), out.data()), err::MEMORY);
  for (int w : {lua::LUNIT, lua::DUNIT, lua::UUNIT, lua::TUNIT}) EXPECT_EQ(out[w], 0) << w;
  EXPECT_EQ(open_units(), before);
  EXPECT_EQ(zyk__maxreg_(), free_before);
}

}  // namespace

namespace {

// The entry-parameter trace reads the echo as the open and copy entries
// leave it: the lists dumped are the lists of the call.
TEST_F(FileCopy, TheTraceShowsTheListsOfTheCall) {
  place(Place::Memory);
  auto x = vector_file("X3", 3);
  // The trace as it would run inside call ID: the echo is as the call left it.
  const auto trace = [](int id) {
    zykdat_[dat::CUR_ROUTINE] = id;
    PrintUnit err(P::LUERR, 41);
    PrintUnit pr(P::LUPR, 42);
    const int64_t lu = ipar(P::LUPR), mode = 2;
    zyk__prtsub_(&lu, &mode);
    return pr.text() + "|" + err.text();
  };
  const std::string unit_line = "     ZYK FILE NUMBER....................{X}=";
  std::string t = trace(rid::ZYKOV);
  EXPECT_NE(t.find(" ACTUAL PARAMETERS FOR SUBROUTINE ZYKOV  ARE:\n"), std::string::npos) << t;
  EXPECT_NE(t.find("     NUMBER OF EQUATIONS...................=       512\n"), std::string::npos) << t;
  EXPECT_NE(t.find("     FILE NAME.............................=X3\n"), std::string::npos) << t;
  EXPECT_NE(t.find(" VECTOR FILE ATTRIBUTES -  OUTPUT\n" + unit_line + fmt::I(x[lux::UNIT], 10)),
            std::string::npos) << t;

  std::array<int64_t, lux::WORDS> y{};
  ASSERT_EQ(cpy(x.data(), y.data()), 0);
  t = trace(rid::ZYKCPY);
  EXPECT_NE(t.find(" VECTOR FILE ATTRIBUTES - INPUT\n" + unit_line + fmt::I(x[lux::UNIT], 10)),
            std::string::npos) << t;
  EXPECT_NE(t.find(" VECTOR FILE ATTRIBUTES - OUTPUT\n" + unit_line + fmt::I(y[lux::UNIT], 10)),
            std::string::npos) << t;
}

}  // namespace
