// Vector files: the open of new and existing files, the file over the
// caller's array, the close, and their errors.
#include <string>

#include "exec/errors/error.hpp"
#include "exec/memory/memory_calls.hpp"
#include "tests/exec/child.hpp"
#include "tests/files/file_objects_fixture.hpp"

namespace {

using namespace zyk;
using namespace zyk::filetest;

// Each test passes its arguments by value through these three wrappers, which hand their addresses
// to the library entry points and return what `call` makes of the run: 0 or an error code to
// compare. A list filled by `ov` or `ov2` is the same list `cv` later takes, so a test keeps one
// `lux` array from open to close. Tests of the run's end skip the wrappers and call the entry
// points directly in a child process.
class VectorFiles : public FileObjects {
 protected:
  // The length of the name follows all other arguments, as Fortran passes the length of a
  // character argument.
  static int64_t ov(int64_t n, int64_t nt, int64_t nv, const std::string& name, int64_t* lux) {
    return call([&] { zykov_(&n, &nt, &nv, name.c_str(), lux, name.size()); });
  }
  // LDA counts entries of the data type, not words: a complex array with LDA 40 has 80 words a
  // column.
  static int64_t ov2(int64_t n, int64_t nt, int64_t nv, const double* a, int64_t lda,
                     int64_t* lux) {
    return call([&] { zykov2_(&n, &nt, &nv, a, &lda, lux); });
  }
  static int64_t cv(int64_t* lux) {
    return call([&] { zykcv_(lux); });
  }
};

// LENREC is N, or 2N for complex data, as the file store settles it: a
// disk file's records are whole sectors (LSECTR words).
TEST_F(VectorFiles, NewFileListForEachDataType) {
  struct Case {
    Place place;
    int64_t n, nt, lenrec;
  };
  // A disk record of 100 words is rounded up to 512, while the same vector in memory keeps 100, or
  // 200 when complex. 1024 and 2048 are already multiples of 512 and stay as they are.
  for (const Case& c : {Case{Place::DiskSync, 1024, 1, 1024}, Case{Place::DiskSync, 1024, 2, 2048},
                        Case{Place::DiskSync, 100, 1, 512}, Case{Place::Memory, 100, 1, 100},
                        Case{Place::Memory, 100, 2, 200}}) {
    SCOPED_TRACE(std::string(place_name(c.place)) + " N " + std::to_string(c.n) + " type " +
                 std::to_string(c.nt));
    place(c.place);
    // A value other than 1, so that the check after the open shows that the open itself sets
    // IVSTEP.
    ipar(P::IVSTEP) = 3;
    int64_t lux[lux::WORDS];
    // The filler makes a word the open leaves unset differ from the expected list, zeros included.
    std::fill(lux, lux + lux::WORDS, -9);
    const std::string name =
        "VA" + std::to_string(c.n) + std::to_string(c.nt) + place_name(c.place);
    ASSERT_EQ(ov(c.n, c.nt, 4, name, lux), 0);
    // The unit is not known beforehand, so its word is compared with itself; the lookups in the
    // file table below are what test it.
    const int64_t want[] = {lux[0], 0, c.n, c.lenrec, c.nt, 4, 0, 0, 0, 1};
    EXPECT_TRUE(std::equal(lux, lux + lux::WORDS, want));
    EXPECT_EQ(ipar(P::IVSTEP), 1);
    EXPECT_EQ(fil_at(fil::TYPE, int(lux[0])), ftype::VECTOR);
    EXPECT_EQ(fil_at(fil::NUMREC, int(lux[0])), 4);
    EXPECT_EQ(fil_at(fil::LENREC, int(lux[0])), c.lenrec);
    EXPECT_EQ(in_memory(lux[0]), c.place == Place::Memory);
    // Counted while the file is open, so the close must bring the number down by exactly one.
    const int before = open_units();
    ASSERT_EQ(cv(lux), 0);
    EXPECT_EQ(lux[0], 0);
    EXPECT_EQ(open_units(), before - 1);
  }
}

// With IEXIST 1 a reopen takes the list's vector count; with IEXIST 2 the
// count must match too. A mismatch is error 6 naming the file.
TEST_F(VectorFiles, ReopenChecksTheListAgainstTheCall) {
  int64_t lux[lux::WORDS];
  ASSERT_EQ(ov(512, 1, 3, "VB", lux), 0);
  // 1536 words are the three vectors of 512, so the comparison after the reopen covers the whole
  // file.
  fill(lux[0], 1536, 5);
  ASSERT_EQ(cv(lux), 0);

  ipar(P::IEXIST) = 1;
  ASSERT_EQ(ov(512, 1, 9, "VB", lux), 0) << "IEXIST 1 opens whatever NV says";
  EXPECT_EQ(lux[lux::NUMVEC], 3);
  EXPECT_EQ(contents(lux[0], 1536), expected(1536, 5));
  ASSERT_EQ(cv(lux), 0);

  struct Case {
    int64_t iexist, n, nt, nv;
  };
  // Each case departs from the stored file in one value: 9 vectors against 3, N 511 against 512,
  // complex against real. The error details stay 512 and 3 throughout because they describe the
  // file, not the call.
  for (const Case& c : {Case{2, 512, 1, 9}, Case{1, 511, 1, 3}, Case{1, 512, 2, 3}}) {
    SCOPED_TRACE("IEXIST " + std::to_string(c.iexist) + " N " + std::to_string(c.n) + " NT " +
                 std::to_string(c.nt) + " NV " + std::to_string(c.nv));
    ipar(P::IEXIST) = c.iexist;
    // A refused open must not leave a unit behind, so the count is the same before and after.
    const int before = open_units();
    ASSERT_EQ(ov(c.n, c.nt, c.nv, "VB", lux), err::OPEN);
    EXPECT_EQ(detail(1), 512);
    EXPECT_EQ(detail(2), 3);
    EXPECT_EQ(detail(3), 0);
    EXPECT_EQ(file_name_field(), "VB");
    EXPECT_EQ(open_units(), before);
  }
}

TEST_F(VectorFiles, ReopenMismatchEndsTheRunWithoutIerror) {
  int64_t lux[lux::WORDS] = {0, 0, 50, 50, 1, 3, 0, 0, 0, 1};
  // With IERROR 0 the error ends the process, so the call runs in a child and the test looks at
  // its exit status and error output.
  const test::ChildResult r = test::run_in_child([&] {
    ipar(P::IERROR) = 0;
    ipar(P::IEXIST) = 2;
    const int64_t n = 50, nt = 1, nv = 4;
    zykov_(&n, &nt, &nv, "VC", lux, 2);
  });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, kFailureStatus) << r.out << r.err;
  EXPECT_NE(r.err.find("ZYK_ERR_OPEN"), std::string::npos) << r.err;
}

// The stripe sizes of an in-memory file take NUMNOD below 1 as 1 (it is 0
// after the restricted start of the sizing calls).
TEST_F(VectorFiles, InMemoryOpenWithoutNumaNodes) {
  place(Place::Memory);
  ipar(P::NUMNOD) = 0;
  int64_t lux[lux::WORDS];
  ASSERT_EQ(ov(300, 2, 5, "VD", lux), 0);
  EXPECT_TRUE(in_memory(lux[0]));
  EXPECT_EQ(cv(lux), 0);
}

// The file over A(LDA, NV) lives in the caller's array: writes reach A and
// the close leaves it.
TEST_F(VectorFiles, FileOverTheCallersArray) {
  for (int64_t nt : {dtype::REAL, dtype::COMPLEX}) {
    // N is 30 and LDA 40, so a record length taken from N by mistake would show. The records are
    // 40 words for real and 80 for complex data, and the buffer holds three of them.
    const int64_t lda = 40, nv = 3, lenrec = nt == 1 ? lda : 2 * lda;
    auto* a = reinterpret_cast<double*>(buffer(lenrec * nv));
    const int64_t index = zyk__locrmd_(a);
    int64_t lux[lux::WORDS];
    std::fill(lux, lux + lux::WORDS, -9);
    ASSERT_EQ(ov2(30, nt, nv, a, lda, lux), 0);
    // Apart from the sizes, this list differs from that of a named file in its ninth word, which
    // is 1 here and 0 there.
    const int64_t want[] = {lux[0], 0, 30, lenrec, nt, nv, 0, 0, 1, 1};
    EXPECT_TRUE(std::equal(lux, lux + lux::WORDS, want));
    const int u = int(lux[0]);
    EXPECT_EQ(fil_at(fil::MEMKIND, u), memkind::CALLER);
    EXPECT_EQ(fil_at(fil::BASE, u), index);
    EXPECT_EQ(fil_at(fil::NUMREC, u), nv);
    fill(lux[0], lenrec * nv, 7);
    // The last word, 120 or 240, is read straight from the array, which shows that writes through
    // the unit reach its far end.
    EXPECT_EQ(reinterpret_cast<int64_t*>(a)[lenrec * nv - 1], word_bits(7, lenrec * nv));
    ASSERT_EQ(cv(lux), 0);
    EXPECT_EQ(reinterpret_cast<int64_t*>(a)[0], word_bits(7, 1)) << "the array stays";
  }
}

TEST_F(VectorFiles, ArrayArgumentsOutOfRangeAreError12WithTheListFilled) {
  auto* a = reinterpret_cast<double*>(buffer(100));
  const int64_t index = zyk__locrmd_(a);
  struct Case {
    int64_t n, nt, nv, lda;
  };
  // One argument is wrong in each case: NT 3, N 11 above LDA 10, NV 0, N 0 and NT 0.
  for (const Case& c : {Case{10, 3, 2, 10}, Case{11, 1, 2, 10}, Case{10, 2, 0, 10},
                        Case{0, 1, 2, 10}, Case{10, 0, 2, 10}}) {
    SCOPED_TRACE("N " + std::to_string(c.n) + " NT " + std::to_string(c.nt) + " NV " +
                 std::to_string(c.nv) + " LDA " + std::to_string(c.lda));
    int64_t lux[lux::WORDS] = {};
    const int before = open_units();
    ASSERT_EQ(ov2(c.n, c.nt, c.nv, a, c.lda, lux), err::ARRAY);
    EXPECT_EQ(detail(1), index);
    EXPECT_EQ(detail(2), 3);
    EXPECT_EQ(detail(3), c.nt);
    EXPECT_EQ(detail(4), c.n);
    EXPECT_EQ(detail(5), c.nv);
    // No unit was opened, so the first word holds the array's index instead of a unit number.
    EXPECT_EQ(lux[lux::UNIT], index);
    EXPECT_EQ(lux[lux::NUMEQ], c.n);
    // A type other than 1 doubles the length, even an invalid one: NT 3 or 0 with LDA 10 gives 20.
    EXPECT_EQ(lux[lux::LENREC], c.nt == 1 ? c.lda : 2 * c.lda);
    EXPECT_EQ(lux[lux::DTYPE], c.nt);
    EXPECT_EQ(lux[lux::NUMVEC], c.nv);
    EXPECT_EQ(open_units(), before);
  }
}

TEST_F(VectorFiles, ArrayOutOfRangeEndsTheRunWithoutIerror) {
  auto* a = reinterpret_cast<double*>(buffer(100));
  int64_t lux[lux::WORDS] = {};
  const test::ChildResult r = test::run_in_child([&] {
    ipar(P::IERROR) = 0;
    const int64_t n = 11, nt = 1, nv = 2, lda = 10;
    zykov2_(&n, &nt, &nv, a, &lda, lux);
  });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, kFailureStatus);
  EXPECT_NE(r.err.find("ZYK_ERR_ARRAY"), std::string::npos) << r.err;
}

TEST_F(VectorFiles, MisalignedArrayIsError11) {
  // Four bytes past a word boundary is half a Real*8, so the address cannot be a whole word index.
  auto* a = reinterpret_cast<double*>(reinterpret_cast<char*>(buffer(100)) + 4);
  int64_t lux[lux::WORDS] = {};
  testing::internal::CaptureStdout();
  const int64_t nerr = ov2(10, 1, 2, a, 10, lux);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(nerr, err::ALIGN);
  EXPECT_NE(out.find("zyk__locrck: Real*8 address is not aligned"), std::string::npos) << out;
  // Unlike the range error, this one leaves the list as it was.
  EXPECT_EQ(lux[lux::UNIT], 0);

  // In the child the alignment message arrives on standard output and the error name on standard
  // error, so the two streams are searched separately.
  const test::ChildResult r = test::run_in_child([&] {
    ipar(P::IERROR) = 0;
    const int64_t n = 10, nt = 1, nv = 2, lda = 10;
    zykov2_(&n, &nt, &nv, a, &lda, lux);
  });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, kFailureStatus);
  EXPECT_NE(r.out.find("zyk__locrck: Real*8 address is not aligned"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("ZYK_ERR_ALIGN"), std::string::npos) << r.err;
}

}  // namespace
