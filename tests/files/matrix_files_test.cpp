// Matrix files opened with the structure of another: the new segment table
// in memory (pointers that follow the new data) and on disk (all but the
// arrival list), the list words of the new file, the close, and what a
// failed open leaves.
#include <string>

#include "exec/memory/pool.hpp"
#include "tests/files/file_objects_fixture.hpp"

namespace {

using namespace zyk;
using namespace zyk::filetest;

class MatrixFiles : public FileObjects {
 protected:
  static int64_t om(const int64_t* in, const std::string& name, int64_t* out) {
    return call([&] { zykom_(in, name.c_str(), out, name.size()); });
  }
  static int64_t cm(int64_t* lua) {
    return call([&] { zykcm_(lua); });
  }

  // The list words that zykom_ carries from the input: all but the units,
  // NEWSEG, the striping code, the file location and the entry state.
  static void expect_structure(const int64_t* in, const int64_t* out) {
    for (int w = 0; w < lua::WORDS; ++w) {
      switch (w) {
        case lua::LUNIT:
        case lua::DUNIT:
        case lua::UUNIT:
        case lua::TUNIT:
          break;
        case lua::NEWSEG:
        case lua::LOCATION:
        case lua::ENTRY:
          EXPECT_EQ(out[w], 0) << "word " << w;
          break;
        default:
          EXPECT_EQ(out[w], in[w]) << "word " << w;
      }
    }
  }
};

struct Type {
  int64_t isym, idtype;
  std::string tag() const { return std::to_string(isym) + std::to_string(idtype); }
  std::string label() const {
    return std::string(isym == sym::NONSYMMETRIC ? "nonsymmetric" : "symmetric") +
           (idtype == dtype::COMPLEX ? " complex" : " real");
  }
};
const Type kTypes[] = {{sym::SYMMETRIC, dtype::REAL},
                       {sym::SYMMETRIC, dtype::COMPLEX},
                       {sym::NONSYMMETRIC, dtype::REAL},
                       {sym::NONSYMMETRIC, dtype::COMPLEX}};

// In memory the column pointers are pool indices: the new CP (and UCP) is
// the old one moved by the distance between the new and the old [L] (and
// [U]), halved for complex data; the new parts start empty.
TEST_F(MatrixFiles, InMemoryProfileTableFollowsTheNewParts) {
  place(Place::Memory);
  ipar(P::NUMNOD) = 0;  // as after a restricted start: counts as 1
  for (const Type& ty : kTypes) {
    SCOPED_TRACE(ty.label());
    Matrix m = make_matrix("MA" + ty.tag(), ty.isym, ty.idtype);
    int64_t* in = m.lua.data();
    in[lua::NEWSEG] = 2;
    in[lua::ENTRY] = entry::ROWS;
    const int64_t lentab = in[lua::LENTAB], n = kOrder, words = in[lua::LENRLU];
    const std::vector<int64_t> old_table = contents(in[lua::TUNIT], lentab);
    int64_t out[lua::WORDS];
    std::fill(out, out + lua::WORDS, -9);
    ASSERT_EQ(om(in, "MB" + ty.tag(), out), 0);
    expect_structure(in, out);
    EXPECT_EQ(out[lua::IQSV], 0);
    const bool nonsym = ty.isym == sym::NONSYMMETRIC;
    for (int w : {lua::LUNIT, lua::DUNIT, lua::TUNIT}) EXPECT_TRUE(in_memory(out[w])) << w;
    EXPECT_EQ(out[lua::UUNIT] != 0, nonsym);

    const std::vector<int64_t> table = contents(out[lua::TUNIT], lentab);
    const int64_t dl = (base(out[lua::LUNIT]) - base(in[lua::LUNIT])) / ty.idtype;
    ASSERT_NE(dl, 0);
    for (int64_t i = 0; i < lentab; ++i) {
      int64_t want = old_table[size_t(i)];
      if (i >= m.t.cp - 1 && i < m.t.cp - 1 + n) want += dl;
      if (nonsym && i >= m.t.ucp - 1 && i < m.t.ucp - 1 + n)
        want += (base(out[lua::UUNIT]) - base(in[lua::UUNIT])) / ty.idtype;
      ASSERT_EQ(table[size_t(i)], want) << "table word " << i + 1;
    }
    // CP(j) + j addresses the last value of column j in the new [L].
    EXPECT_EQ(table[size_t(m.t.cp - 1 + n - 1)] + n,
              base(out[lua::LUNIT]) / ty.idtype - 1 + m.cp[n - 1] + n);
    EXPECT_EQ(contents(out[lua::LUNIT], words), std::vector<int64_t>(size_t(words), 0));
    EXPECT_EQ(contents(in[lua::LUNIT], words), expected(words, 1)) << "the old [L] is untouched";
    if (nonsym) {
      EXPECT_EQ(contents(out[lua::UUNIT], words), std::vector<int64_t>(size_t(words), 0));
    }
    ASSERT_EQ(cm(out), 0);
    ASSERT_EQ(cm(in), 0);
    EXPECT_EQ(open_units(), 0);
  }
}

// On disk the new table holds the old words 1..LENTAB-N; the arrival list
// that follows is written as zeros.
TEST_F(MatrixFiles, OnDiskTableLeavesTheArrivalListZero) {
  place(Place::DiskSync);
  for (const Type& ty : {kTypes[0], kTypes[3]}) {
    SCOPED_TRACE(ty.label());
    Matrix m = make_matrix("MC" + ty.tag(), ty.isym, ty.idtype);
    const int64_t* in = m.lua.data();
    const int64_t lentab = in[lua::LENTAB], n = kOrder;
    const std::vector<int64_t> old_table = contents(in[lua::TUNIT], lentab);
    int64_t out[lua::WORDS] = {};
    testing::internal::CaptureStdout();
    const int64_t nerr = om(in, "MD" + ty.tag(), out);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(nerr, 0);
    EXPECT_NE(printed.find(" ZYKOM is writing"), std::string::npos) << printed;
    expect_structure(in, out);
    for (int w : {lua::LUNIT, lua::DUNIT, lua::TUNIT}) EXPECT_FALSE(in_memory(out[w])) << w;
    std::vector<int64_t> want(old_table.begin(), old_table.end() - n);
    want.resize(size_t(lentab), 0);
    EXPECT_EQ(contents(out[lua::TUNIT], lentab), want);
    EXPECT_EQ(m.t.arrival, lentab - n + 1);
    ASSERT_EQ(cm(out), 0);
    ASSERT_EQ(cm(m.lua.data()), 0);
  }
}

// The state of an open entry lives where word ENTRY points; a second list
// may not share it.
TEST_F(MatrixFiles, ListWithAnOpenEntryIsError18) {
  place(Place::Memory);
  Matrix m = make_matrix("ME", sym::SYMMETRIC, dtype::REAL);
  m.lua[lua::ENTRY] = entry::OPEN_ABOVE + 1;
  const int before = open_units();
  int64_t out[lua::WORDS] = {};
  EXPECT_EQ(om(m.lua.data(), "MF", out), err::MMDIF);
  EXPECT_EQ(open_units(), before);
}

TEST_F(MatrixFiles, CloseClosesEveryPart) {
  for (const Type& ty : {kTypes[0], kTypes[2]}) {
    SCOPED_TRACE(ty.label());
    Matrix m = make_matrix("MG" + ty.tag(), ty.isym, ty.idtype);
    EXPECT_EQ(open_units(), ty.isym == sym::NONSYMMETRIC ? 4 : 3);
    ASSERT_EQ(cm(m.lua.data()), 0);
    EXPECT_EQ(open_units(), 0);
    for (int w : {lua::LUNIT, lua::DUNIT, lua::UUNIT, lua::TUNIT}) EXPECT_EQ(m.lua[w], 0);
  }
}

// A part that does not fit leaves no new part open, no list word naming a
// file and no region of the call behind.
TEST_F(MatrixFiles, FailedOpenLeavesNothingOpen) {
  place(Place::Memory);
  Matrix m = make_matrix("MH", sym::NONSYMMETRIC, dtype::REAL);
  const int64_t words = m.lua[lua::LENRLU];
  // Room for the new table, diagonal and [L], not for [U].
  const int64_t room = m.lua[lua::LENTAB] + m.lua[lua::LENDIA] + words + words / 2;
  test::get_region(zyk__maxreg_() - room, "filler");
  const int64_t free_before = zyk__maxreg_();
  const int before = open_units();
  int64_t out[lua::WORDS];
  std::fill(out, out + lua::WORDS, -9);
  EXPECT_EQ(om(m.lua.data(), "MI", out), err::MEMORY);
  for (int w : {lua::LUNIT, lua::DUNIT, lua::UUNIT, lua::TUNIT}) EXPECT_EQ(out[w], 0) << w;
  EXPECT_EQ(open_units(), before);
  EXPECT_EQ(zyk__maxreg_(), free_before);
}

}  // namespace
