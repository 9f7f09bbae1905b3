// The operating-system and text services.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <set>
#include <string>

#include "exec/text/text.hpp"
#include "tests/exec/child.hpp"
#include "tests/started_tables.hpp"
#include "zykdef.hpp"

using namespace zyk;
using zyk::test::lines;
using zyk::test::run_in_child;
using namespace std::string_literals;

namespace {

namespace fs = std::filesystem;

// A fresh directory under the build's temporary area, removed afterwards.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X characters in place, so the template must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/zyk_text_XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Runs the code with the working directory DIR.
class InDirectory {
 public:
  // The old directory is saved in the initializer, before the body changes it. The working
  // directory belongs to the whole process, so code that runs while this object lives sees the
  // change as well.
  explicit InDirectory(const std::string& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~InDirectory() { fs::current_path(old_); }

 private:
  fs::path old_;
};

// Returns what F prints. Results that F computes come back through variables it captures by
// reference, which is why callers declare them before the call.
std::string capture(const std::function<void()>& f) {
  testing::internal::CaptureStdout();
  f();
  // Text from printf may still sit in the stdio buffer; it has to reach the captured descriptor
  // before the capture is read.
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// ------------------------------------------------------------ text helpers

TEST(TextHelpers, NulltermAndStrlenStayInsideTheField) {
  struct Case {
    const char* text;
    int64_t len;
    const char* kept;  // the text up to the NUL
    bool nul;          // a NUL was written
  };
  // The first blank or control character within LEN becomes the NUL: the tab cuts AB\tCD to AB,
  // and a leading blank leaves an empty text. Where the first LEN characters hold none, nothing is
  // written, so ABCDEF with length 3 stays whole.
  const Case cases[] = {
      {"ABC   ", 6, "ABC", true},    {"ABCDEF", 6, "ABCDEF", false}, {"AB\tCD ", 6, "AB", true},
      {"  ABC ", 6, "", true},       {"ABCDEF", 3, "ABC", false},    {"ABC", 0, "ABC", false},
  };
  for (const auto& c : cases) {
    char field[16];
    // The filler makes a write outside the expected place visible; the copy taken below is the
    // reference for the byte comparison.
    std::memset(field, '#', sizeof field);
    std::memcpy(field, c.text, std::strlen(c.text));
    char copy[16];
    std::memcpy(copy, field, sizeof field);
    EXPECT_EQ(zyk__nullterm_(field, &c.len), field);
    const size_t run = std::strlen(c.kept);
    EXPECT_EQ(std::string(field, run), std::string(c.kept).substr(0, run)) << c.text;
    if (c.nul) {
      EXPECT_EQ(field[run], '\0') << c.text;
    }
    // Not a byte past the run (and never past LEN) changes.
    for (size_t i = run + (c.nul ? 1 : 0); i < sizeof field; ++i) EXPECT_EQ(field[i], copy[i]) << c.text;
    // Runs on the copy, which never received a NUL, so the length must come from the same stop
    // characters or from LEN. ABCDEF with length 3 gives 3, and ABC with length 0 gives 0.
    EXPECT_EQ(zyk__strlen_(copy, c.len), int64_t(c.nul ? run : std::min<int64_t>(c.len, run)));
  }
}

TEST(TextHelpers, BoundedCopies) {
  char dst[8];
  std::memset(dst, '#', sizeof dst);
  int64_t out = -1;
  const int64_t srclen = 8, dstlen = 4;
  // DSTLEN counts the NUL, so 4 leaves room for ABC and a length of 3, and dst[4] keeps its
  // filler. With room for 8 it is the trailing blanks that end the name, after 4 characters.
  zyk__f2cname_("ABCDEF  ", &srclen, dst, &dstlen, &out);
  EXPECT_EQ(out, 3);
  EXPECT_STREQ(dst, "ABC");
  EXPECT_EQ(dst[4], '#');
  const int64_t wide = 8;
  zyk__f2cname_("NAME    ", &srclen, dst, &wide, &out);
  EXPECT_EQ(out, 4);
  EXPECT_STREQ(dst, "NAME");

  std::memset(dst, '#', sizeof dst);
  // This strcpy_s cuts the text to SIZE - 1 characters and ends it with a NUL. The C standard's
  // optional function of that name treats a source that is too long as an error instead.
  strcpy_s(dst, 5, "ABCDEFG");
  EXPECT_STREQ(dst, "ABCD");
  EXPECT_EQ(dst[5], '#');
  std::memset(dst, '#', sizeof dst);
  strncpy_s(dst, 6, "AB", 10);  // pads with NULs up to SIZE
  // The expected text is built with an explicit length of 7 because it holds NULs: two letters,
  // four NULs up to SIZE 6, then the untouched filler.
  EXPECT_EQ(std::string(dst, 7), std::string("AB\0\0\0\0#", 7));
  std::memset(dst, '#', sizeof dst);
  // The count of 3 is reached before the source ends, so three characters are copied and no NUL
  // follows: dst[3] is still the filler. A caller that needs a C string has to end it itself.
  strncpy_s(dst, 8, "ABCDEFG", 3);
  EXPECT_EQ(std::string(dst, 4), "ABC#");
}

TEST(TextHelpers, CaseBlanksAndSearch) {
  char t[] = "abc-XYZ-def";
  // The length limits the change to the first five characters, abc-X, and the hyphen passes
  // unchanged. zyk__lcAsci takes no length: it runs to the NUL and returns the 11 characters it
  // passed.
  zyk__ucasci_(t, 5);
  EXPECT_STREQ(t, "ABC-XYZ-def");
  EXPECT_EQ(zyk__lcAsci(t), 11);
  EXPECT_STREQ(t, "abc-xyz-def");

  struct Case {
    const char* in;
    int64_t len;
    const char* out;
  };
  // A run of blanks shrinks to one, also at the start, and a newline ends the text. The length
  // limits what is read and not what is kept: the first 5 characters of the fourth case are abc
  // and two blanks, which become abc and one blank.
  const Case cases[] = {{"a   b  c", 20, "a b c"},
                        {"  lead", 20, " lead"},
                        {"one  two\nthree", 20, "one two"},
                        {"abc   def", 5, "abc "},
                        {"", 20, ""}};
  for (const auto& c : cases) {
    char buf[32] = {};
    std::strcpy(buf, c.in);
    EXPECT_EQ(zyk__spaceDel(buf, &c.len), int64_t(std::strlen(c.out))) << c.in;
    EXPECT_STREQ(buf, c.out) << c.in;
  }
  // The position counts from 0: the ten characters of the key, colon and blank stand before 12. A
  // text that is not found gives -1, since 0 is a valid position.
  EXPECT_EQ(zyk__substr("MemTotal: 12 kB", "12"), 10);
  EXPECT_EQ(zyk__substr("MemTotal", "Free"), -1);

  double v[4] = {9, 9, 9, 9};
  const int64_t n = 3;
  // Stores the zero-based index in each of the N elements, so three elements become 0, 1, 2 and
  // the fourth keeps its 9.
  zyk__vSetIndex(v, &n);
  EXPECT_EQ(v[0], 0.0);
  EXPECT_EQ(v[2], 2.0);
  EXPECT_EQ(v[3], 9.0);
}

TEST(TextHelpers, AddressTextsRotateOverEight) {
  int objects[9] = {};
  std::set<const char*> buffers;
  // The result points into one of eight buffers used in turn, so a caller can hold eight texts at
  // once and must copy one that has to outlive eight further calls.
  const char* first = PADR(&objects[0]);
  char expected[64];
  std::snprintf(expected, sizeof expected, "%p=(%llu)", static_cast<void*>(&objects[0]),
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&objects[0])));
  EXPECT_STREQ(first, expected);
  buffers.insert(first);
  for (int i = 1; i < 8; ++i) buffers.insert(PADR(&objects[i]));
  EXPECT_EQ(buffers.size(), 8u);
  EXPECT_STREQ(first, expected) << "eight results can be held at once";
  // Compares the pointers, not the texts: the ninth call returns the buffer of the first and
  // overwrites it, so FIRST now reads as the ninth address.
  EXPECT_EQ(PADR(&objects[8]), first) << "the ninth reuses the first";
}

TEST(TextHelpers, MonthNames) {
  // Months count from 0, as in tm_mon, so Jan is 0 and Dec is 11. What follows the three letters
  // is ignored, and an unknown month prints the whole text and gives -1.
  EXPECT_EQ(chr2mon("Jan 1"), 0);
  EXPECT_EQ(chr2mon("Dec 25 2025"), 11);
  EXPECT_EQ(chr2mon("Jun"), 5);
  int64_t m = 0;
  EXPECT_EQ(capture([&] { m = chr2mon("Foo 12"); }), "Could not find month Foo 12\n");
  EXPECT_EQ(m, -1);
}

// ---------------------------------------------------------- numeric helpers

TEST(NumericHelpers, RoundUpAndPowersOfTwo) {
  struct Case {
    int64_t value, m, rounded, increment;
  };
  // The value is rounded up in place to a multiple of M and the increment reports what was added:
  // 10 to 4 gives 12 and 2, while 12 is already a multiple and gains 0. An M of 0 leaves the value
  // alone.
  const Case cases[] = {{10, 4, 12, 2}, {12, 4, 12, 0}, {0, 4, 0, 0},
                        {1, 512, 512, 511}, {7, 1, 7, 0}, {5, 0, 5, 0}};
  for (const auto& c : cases) {
    int64_t v = c.value, inc = -1;
    zyk__roundup_(&v, &inc, &c.m, "label");
    EXPECT_EQ(v, c.rounded) << c.value << " to " << c.m;
    EXPECT_EQ(inc, c.increment) << c.value << " to " << c.m;
  }
  // The result is the largest power of two that divides the value: 96 is 3 * 32, so 32. The sign
  // is dropped, zero gives 0, and the last case needs more than 32 bits.
  EXPECT_EQ(zyk__power2(96), 32);
  EXPECT_EQ(zyk__power2(0), 0);
  EXPECT_EQ(zyk__power2(1), 1);
  EXPECT_EQ(zyk__power2(-8), 8);
  EXPECT_EQ(zyk__power2(int64_t(1) << 40), int64_t(1) << 40);
}

TEST(NumericHelpers, AlignmentLine) {
  // 12288 is 3 * 4096, so its largest power-of-two divisor is 4096. That meets a minimum of 256
  // but not one of 8192, and the second line is therefore marked with (*).
  const uint64_t v = 4096 * 3;
  const int64_t min = 256, big = 8192;
  EXPECT_EQ(capture([&] { zyk__printalign_(&v, &min, "A"); }),
            "   A      =           12288 has a modulus of         4096, Minimum is    256\n");
  EXPECT_EQ(capture([&] { zyk__printalign_(&v, &big, "dA"); }),
            "(*)dA     =           12288 has a modulus of         4096, Minimum is   8192\n");
}

TEST(NumericHelpers, NanScanCoversTheWholeMatrix) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Real 2 x 2 in a column stride of 3.
  double x[6] = {1, nan, 9, 3, 4, 9};
  // Storage is by columns, so the matrix is x[0], x[1], x[3] and x[4]; the two 9s are the unused
  // third row. The NaN in x[1] is row 2, column 1, and the message counts from 1.
  const int64_t ld = 3, m = 2, n = 2, real = 1, cplx = 2;
  int64_t found = -1;
  const std::string out = capture([&] { zyk__nanchk_(x, &ld, &m, &n, &real, &found); });
  EXPECT_EQ(found, 1);
  char nanline[128];
  // The expected line goes through the same %f and %p as the output, so the test does not depend
  // on how the C library spells a NaN or an address.
  std::snprintf(nanline, sizeof nanline, " NaN value=%f found at address %p in x(2,1)\n", nan,
                static_cast<void*>(&x[1]));
  EXPECT_NE(out.find(nanline), std::string::npos) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 5) << "four checked elements and one NaN";

  // Complex 1 x 2 in a stride of 1: the NaN is the imaginary part of (1,2).
  double z[4] = {1, 2, 3, nan};
  const int64_t one = 1, two = 2;
  // The stride counts complex elements, so (1,2) starts at z[2] and its imaginary part is z[3].
  // The whole output is the NaN line: unlike the real case, no line is printed for each checked
  // element.
  const std::string zout = capture([&] { zyk__nanchk_(z, &one, &one, &two, &cplx, &found); });
  EXPECT_EQ(found, 1);
  std::snprintf(nanline, sizeof nanline, " NaN value=%f found at address %p in Im_x(1,2)\n", nan,
                static_cast<void*>(&z[3]));
  EXPECT_EQ(zout, nanline);

  double clean[2] = {1, 2};
  // FOUND still holds 1 from the matrix before, so the 0 expected below shows that the call resets
  // it. The capture only keeps the element lines out of the test log.
  capture([&] { zyk__nanchk_(clean, &one, &one, &two, &real, &found); });
  EXPECT_EQ(found, 0);
}

// --------------------------------------------------------- BLAS code letters

TEST(BlasCodes, LettersAndNames) {
  struct Case {
    int64_t code;
    char letter;
    const char* name;
  };
  // The letter drops the variant that the name spells out: 8, 9, 10 and 19 give the same letters
  // as 0, 1, 2 and 3.
  const Case trans[] = {{0, 'N', "0(N)"},          {1, 'T', "1(T)"},          {2, 'C', "2(C)"},
                        {3, 'R', "3(CN)"},         {8, 'N', "8(N_BLKUPD)"},   {9, 'T', "9(T_BLKUPD)"},
                        {10, 'C', "10(C_BLKUPD)"}, {19, 'R', "19(CN_SCRATCH)"}};
  // A nonzero flag asks for a NUL after the letter, so the caller needs two characters. With 0
  // only the letter is written, as the R# check below shows.
  const int64_t term = 1;
  for (const auto& c : trans) {
    char ch[2] = {'#', '#'};
    zyk__ctrans_(&c.code, ch, &term);
    EXPECT_EQ(ch[0], c.letter) << c.code;
    EXPECT_EQ(ch[1], '\0');
    // Room for the longest text, 32 characters, and its NUL.
    char text[33];
    int64_t len = -1;
    zyk__ptrans_(&c.code, text, &len);
    EXPECT_STREQ(text, c.name);
    EXPECT_EQ(len, int64_t(std::strlen(c.name)));
  }
  char text[33];
  int64_t len = 0;
  const int64_t nineteen = 19;
  zyk__ptrans_(&nineteen, text, &len);
  EXPECT_EQ(len, 14);

  const int64_t zero = 0, one = 1, two = 2, five = 5, noterm = 0;
  char ch[2] = {'#', '#'};
  zyk__cside_(&one, ch, &noterm);
  EXPECT_EQ(std::string(ch, 2), "R#");
  zyk__cuplo_(&one, ch, &term);
  EXPECT_EQ(ch[0], 'U');
  zyk__cdiag_(&zero, ch, &term);
  EXPECT_EQ(ch[0], 'N');
  zyk__pdiag_(&two, text, &len);
  EXPECT_STREQ(text, "2(R)");
  // The routines that write names put an unknown code into the text and return; the ones that
  // write letters end the run, as the next test shows. Code 2 of the diagonal is likewise a valid
  // name here but has no letter.
  zyk__pside_(&five, text, &len);
  EXPECT_STREQ(text, "Illegal value of iside=5");
  zyk__puplo_(&zero, text, &len);
  EXPECT_STREQ(text, "0(L)");
  // The longest number an int64_t can print, 20 characters with its sign, pushes the message
  // beyond 32. The length returned is that of the cut text.
  const int64_t huge = INT64_MIN;
  zyk__pdiag_(&huge, text, &len);
  EXPECT_EQ(len, 32) << "the text is cut to 32 characters";
  EXPECT_EQ(std::strlen(text), 32u);
}

TEST(BlasCodes, IllegalCodesEndTheRunWithError63) {
  int64_t code = 2;
  // An illegal code ends the process, so the call runs in a child whose status and output are
  // examined here. The tables are also set up inside it, which leaves those of the test process as
  // they were.
  auto r = run_in_child([&] {
    zyk_test::make_started_tables();
    ipar(P::IPRERR) = 2;
    errno = 0;
    char ch[2];
    const int64_t term = 1;
    zyk__cdiag_(&code, ch, &term);
  });
  EXPECT_EQ(r.status, 255);
  // rfind with position 0 tests for a prefix. The routine stack that follows is not compared
  // beyond its title.
  EXPECT_EQ(r.out.rfind("zyk__cdiag: idiag=ZYK_BLAS_RECIP is not supported by standard BLAS\n"
                        "zyk__cdiag: Illegal value of idiag=2\n\n ZYK subroutine stack",
                        0),
            0u)
      << r.out;
  EXPECT_NE(r.err.find(" * ZYK_ERR_BLAS       *"), std::string::npos) << r.err;

  // The lambda reads CODE by reference when the child runs, so it is changed before the second
  // start.
  code = 4;
  r = run_in_child([&] {
    zyk_test::make_started_tables();
    char ch[2];
    const int64_t term = 1;
    zyk__ctrans_(&code, ch, &term);
  });
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out.rfind("zyk__ctrans:0:Illegal value of itrans=4\n", 0), 0u) << r.out;
}

// -------------------------------------------------------------- environment

std::string getenv_value(const char* name, int64_t size = 64, int64_t* lenp = nullptr) {
  // Larger than any SIZE used below, so that buf[size], the first character past the caller's
  // room, exists and can be checked.
  char buf[256];
  std::memset(buf, '#', sizeof buf);
  const int64_t n = int64_t(std::strlen(name));
  int64_t len = -1;
  zyk__getenv_(name, &n, buf, &len, &size);
  if (lenp) *lenp = len;
  EXPECT_EQ(buf[size], '#') << "nothing past SIZE characters";
  return len > 0 ? std::string(buf, size_t(len)) : std::string();
}

TEST(Environment, ValuesAreCutToTheBuffer) {
  setenv("ZYK_TEST_VALUE", "abcdefghij", 1);
  int64_t len = 0;
  EXPECT_EQ(getenv_value("ZYK_TEST_VALUE", 64, &len), "abcdefghij");
  EXPECT_EQ(len, 10);
  // SIZE counts one character for the NUL, so 5 keeps four, and the length is that of the cut
  // value and not of the variable's full 10 characters.
  EXPECT_EQ(getenv_value("ZYK_TEST_VALUE", 5, &len), "abcd");
  EXPECT_EQ(len, 4);
  // A Fortran caller passes a blank-padded name.
  char padded[] = "ZYK_TEST_VALUE    ";
  // The 18 characters are the 14 of the name and four trailing blanks, which must be dropped
  // before the lookup or the variable would not be found.
  const int64_t n = 18, size = 32;
  char buf[32];
  zyk__getenv_(padded, &n, buf, &len, &size);
  EXPECT_EQ(len, 10);
  unsetenv("ZYK_TEST_UNSET");
  EXPECT_EQ(getenv_value("ZYK_TEST_UNSET", 64, &len), "");
  EXPECT_EQ(len, 0);
}

TEST(Environment, WorkingDirectoryFallback) {
  TempDir dir;
  // Declared after the TempDir and so destroyed before it: the process has left the directory by
  // the time it is removed.
  InDirectory in(dir.path());
  // The temporary area may be reached through a symbolic link, while the fallback reports the
  // resolved path; both sides are compared in that form.
  const std::string real = fs::canonical(dir.path()).string();
  for (const char* name : {"ZYKDISK", "ZYKHTML", "ZYKNUMA", "ZYKNVML", "ZYKCUBLAS"}) {
    // A set variable would win over the fallback, so one inherited from the environment is cleared
    // first. The directory of the same name is what the fallback looks for.
    unsetenv(name);
    fs::create_directory(name);
  }
  int64_t len = 0;
  EXPECT_EQ(getenv_value("ZYKDISK", 200, &len), real + "/ZYKDISK");
  EXPECT_EQ(getenv_value("ZYKHTML", 200), real + "/ZYKHTML");
  // A planted file never decides where shared libraries are loaded from.
  for (const char* name : {"ZYKNUMA", "ZYKNVML", "ZYKCUBLAS"}) {
    EXPECT_EQ(getenv_value(name, 200, &len), "") << name;
    EXPECT_EQ(len, 0) << name;
  }
  setenv("ZYKDISK", "/data", 1);
  EXPECT_EQ(getenv_value("ZYKDISK", 200), "/data") << "a set variable wins";
  unsetenv("ZYKDISK");
}

TEST(Environment, NameLongerThan32EndsTheProcess) {
  // One character over the limit of 32, the shortest name that is refused. The refusal ends the
  // process, hence the child below.
  const std::string name(33, 'N');
  const auto r = run_in_child([&] {
    const int64_t n = 33, size = 16;
    char buf[16];
    int64_t len = 0;
    zyk__getenv_(name.c_str(), &n, buf, &len, &size);
  });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, lines({"zyk__getenv: FATAL ERROR GETTING ENVIRONMENT VARIABLE.",
                          "             LENGTH EXCEEDS MAXIMUM ALLOWED.",
                          "             Environment variable..." + name,
                          "             Length.................33",
                          "             Maximum allowed........32"}));
}

TEST(Environment, PrintAndPut) {
  setenv("ZYK_TEST_PRT", "value", 1);
  unsetenv("ZYK_TEST_NONE");
  int64_t rc = -1;
  const int64_t n1 = 12, n2 = 13;
  // The status tells whether the variable exists: 0 with its value, 1 without. The name is passed
  // with its length, 12 and 13 characters here.
  EXPECT_EQ(capture([&] { rc = zyk__prtenv_("ZYK_TEST_PRT", &n1); }),
            " ZYK_TEST_PRT...........................=value\n");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(capture([&] { rc = zyk__prtenv_("ZYK_TEST_NONE", &n2); }),
            " ZYK_TEST_NONE..........................=UNDEDINED\n");
  EXPECT_EQ(rc, 1);

  // PUTENV texts: kept per variable; a second text for it changes nothing.
  const char first[] = "ZYK_TEST_PUT=one";
  zyk__putenv_(first, int64_t(std::strlen(first)));
  EXPECT_STREQ(std::getenv("ZYK_TEST_PUT"), "one");
  const char second[] = "ZYK_TEST_PUT=two";
  zyk__putenv_(second, int64_t(std::strlen(second)));
  EXPECT_STREQ(std::getenv("ZYK_TEST_PUT"), "one");
  // The text is copied: the caller's buffer may change afterwards.
  char own[] = "ZYK_TEST_OWN=abc   ";
  // The length of 16 ends at abc and leaves the blanks out. own[13] is the a of the value; had the
  // environment kept the caller's pointer, changing it would show in getenv.
  zyk__putenv_(own, 16);
  own[13] = 'X';
  EXPECT_STREQ(std::getenv("ZYK_TEST_OWN"), "abc");

  // The name and equals sign take 14 characters, so the text has 134 and exceeds the 131 allowed.
  // It is refused whole, not cut, and the variable stays unset.
  const std::string longtext = "ZYK_TEST_LONG=" + std::string(120, 'x');
  EXPECT_EQ(capture([&] { zyk__putenv_(longtext.c_str(), int64_t(longtext.size())); }),
            "zyk__putenv: String length greater than 131 characters.\n"
            "             Environment vairable not set.\n");
  EXPECT_EQ(std::getenv("ZYK_TEST_LONG"), nullptr);

  zyk__setenv_("ZYK_TEST_SET", "a");
  // Replaces the earlier value, whereas zyk__putenv_ keeps the first text.
  zyk__setenv_("ZYK_TEST_SET", "b");
  EXPECT_STREQ(std::getenv("ZYK_TEST_SET"), "b");

  unsetenv("MKL_SERIAL");
  setenv("OMP_NUM_THREADS", "4", 1);
  const std::string mkl = capture([] { zyk__mklenv_(); });
  EXPECT_NE(mkl.find("OMP_NUM_THREADS........=4\n"), std::string::npos) << mkl;
  EXPECT_NE(mkl.find("MKL_SERIAL.............=Undefined\n"), std::string::npos) << mkl;
  // Neither set nor cleared by this test, so its value depends on the environment and only the
  // label is checked.
  EXPECT_NE(mkl.find("MKL_DISABLE_FAST_MM....="), std::string::npos) << mkl;
}

// ---------------------------------------------------- directories and limits

TEST(Directories, CreatesEveryPrefix) {
  TempDir dir;
  const std::string path = dir.path() + "/a/b/c";
  int64_t result = 0;
  const int64_t print = 1;
  const std::string out =
      capture([&] { zyk__mkdir(&print, &result, path.c_str(), int64_t(path.size())); });
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(fs::is_directory(path));
  // Each prefix is tried from the left and reported on its own line, so the existing /tmp comes
  // first and the three new levels follow.
  EXPECT_NE(out.find(" Directory /tmp exists.\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" Directory " + dir.path() + "/a was created.\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" Directory " + path + " was created.\n"), std::string::npos) << out;
  // Again: every prefix exists.
  const std::string again =
      capture([&] { zyk__mkdir(&print, &result, path.c_str(), int64_t(path.size())); });
  EXPECT_EQ(again.find("created"), std::string::npos);
  EXPECT_EQ(result, 0);

  // A relative path starts with its first two components.
  {
    InDirectory in(dir.path());
    // The directory a remains from the absolute path above, so a/r can be created as the first
    // step even though a itself is not tried.
    const std::string rel = "a/r/s";
    const int64_t quiet = 0;
    zyk__mkdir(&quiet, &result, rel.c_str(), int64_t(rel.size()));
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(fs::is_directory(dir.path() + "/a/r/s"));
  }
}

TEST(Directories, Failures) {
  TempDir dir;
  const int64_t print = 1, quiet = 0;
  int64_t result = 0;
  zyk__mkdir(&quiet, &result, "plain", 5);
  EXPECT_EQ(result, -1) << "a path without /";

  result = 0;
  // Five characters and 127 make 132, one more than is allowed. The path is refused before
  // anything is created.
  const std::string longpath = "/tmp/" + std::string(127, 'x');
  EXPECT_EQ(capture([&] { zyk__mkdir(&print, &result, longpath.c_str(), 132); }),
            "zyk__mkdir: Path length greater than 131 characters.\n"
            "             Directory not created.\n");
  EXPECT_EQ(result, -1);

  // A file stands where a directory must be.
  const std::string file = dir.path() + "/f";
  std::fclose(std::fopen(file.c_str(), "w"));
  const std::string below = file + "/sub";
  result = 0;
  // The child lets the test read standard output and standard error together. Its RESULT is a
  // separate copy, so it is printed there and looked for in the output.
  const auto r = run_in_child([&] {
    zyk__mkdir(&print, &result, below.c_str(), int64_t(below.size()));
    std::printf("result=%lld\n", static_cast<long long>(result));
  });
  // The message names the prefix f, where the file stands, and not f/sub: the walk stops at the
  // first level that is no directory. Condition 20 is ENOTDIR on Linux.
  EXPECT_NE(r.out.find("Could not create directory " + file + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("result=-1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("System Error Condition = 20, Not a directory"), std::string::npos) << r.err;
}

TEST(Limits, SoftLimitsRiseToTheHardLimits) {
  int64_t rss[2], memlock[2];
  zyk__getrlimit_rss_(rss);
  zyk__getrlimit_memlock_(memlock);
  struct rlimit rl;
  getrlimit(RLIMIT_MEMLOCK, &rl);
  // Element 0 is the soft limit and element 1 the hard one. An unlimited value turns into -1 in
  // the cast on Linux, and the same cast on both sides keeps the comparison valid.
  EXPECT_EQ(memlock[0], int64_t(rl.rlim_cur));
  EXPECT_EQ(memlock[1], int64_t(rl.rlim_max));
  // Raising a soft limit as far as its hard limit needs no privilege, so this also works for an
  // ordinary user. The change stays in force for the rest of the test process.
  zyk__setrlimit_rss_inf_();
  zyk__setrlimit_memlock_inf_();
  zyk__getrlimit_rss_(rss);
  zyk__getrlimit_memlock_(memlock);
  EXPECT_EQ(rss[0], rss[1]);
  EXPECT_EQ(memlock[0], memlock[1]);
  EXPECT_EQ(system_status(), 0);
  EXPECT_EQ(zyk__getpid_(), int64_t(getpid()));
  EXPECT_EQ(zyk__getppid_(), int64_t(getppid()));
  EXPECT_EQ(zyk__getpagesize_(), int64_t(sysconf(_SC_PAGESIZE)));
  EXPECT_STREQ(zyk__strerror(ENOENT), "No such file or directory");
  EXPECT_EQ(zyk__cflush_(), 0);
}

// ----------------------------------------------------------- line readers

FILE* text_file(const std::string& text) {
  FILE* f = std::tmpfile();
  std::fputs(text.c_str(), f);
  // The reader must start at the beginning, and a stream opened for update needs a repositioning
  // between writing and reading. The temporary file disappears when it is closed.
  std::rewind(f);
  return f;
}

TEST(LineReaders, Mygetline) {
  FILE* f = text_file("short\n\nabcdefghij\nlast");
  char buf[8];
  EXPECT_EQ(mygetline(f, buf, 8), 5);
  EXPECT_STREQ(buf, "short");
  EXPECT_EQ(mygetline(f, buf, 8), 0);
  EXPECT_STREQ(buf, "");
  // Seven characters fill the buffer: the last one read becomes the NUL.
  EXPECT_EQ(mygetline(f, buf, 8), 0);
  EXPECT_STREQ(buf, "abcdef");
  EXPECT_EQ(mygetline(f, buf, 8), 3);
  EXPECT_STREQ(buf, "hij");
  EXPECT_EQ(mygetline(f, buf, 8), 4) << "the end of file ends the last line";
  EXPECT_STREQ(buf, "last");
  // End of file also gives 0, like an empty line and a filled buffer, so the count alone does not
  // tell a caller when to stop.
  EXPECT_EQ(mygetline(f, buf, 8), 0);
  std::fclose(f);
}

TEST(LineReaders, ProcKeyValueLines) {
  const std::string value80(80, 'v');
  FILE* f = text_file("processor\t: 7\nmodel name\t: Some CPU @ 2.0GHz\nMemTotal:       16316412 kB\n"
                      "\nflags\t\t: fpu vme\nx\t:\nbig:" + value80 + "\n");
  // getlin is given no sizes, so the arrays must fit its own limits: VALUE takes 79 characters and
  // a NUL.
  char key[15], value[80];
  int64_t kl = -1, vl = -1;
  // The result is the key length plus the value length, without the separator: 9 for processor and
  // 1 for 7. Tabs and blanks around the colon belong to neither.
  EXPECT_EQ(getlin(f, key, value, &kl, &vl), 10);
  EXPECT_STREQ(key, "processor");
  EXPECT_STREQ(value, "7");
  EXPECT_EQ(getlin(f, key, value, &kl, &vl), 10 + 17);
  EXPECT_STREQ(key, "model name");
  EXPECT_STREQ(value, "Some CPU @ 2.0GHz");
  EXPECT_EQ(getlin(f, key, value, &kl, &vl), 8 + 11);
  EXPECT_STREQ(key, "MemTotal");
  EXPECT_STREQ(value, "16316412 kB");
  EXPECT_EQ(getlin(f, key, value, &kl, &vl), 0) << "an empty line";
  EXPECT_EQ(getlin(f, key, value, &kl, &vl), 5 + 7);
  EXPECT_STREQ(key, "flags");
  EXPECT_STREQ(value, "fpu vme");
  EXPECT_EQ(getlin(f, key, value, &kl, &vl), 0) << "the line ends inside the separator";
  // A value of 80 characters keeps 79; the rest is read as the next key.
  EXPECT_EQ(getlin(f, key, value, &kl, &vl), 3 + 79);
  EXPECT_EQ(std::string(value), std::string(79, 'v'));
  EXPECT_EQ(getlin(f, key, value, &kl, &vl), 0);
  // End of file is -1, which sets it apart from the 0 of an empty or incomplete line, so a caller
  // can read on past blank lines.
  EXPECT_EQ(getlin(f, key, value, &kl, &vl), -1);
  std::fclose(f);
}

TEST(LineReaders, FirstNumberOfAFile) {
  TempDir dir;
  const std::string path = dir.path() + "/shmmni";
  FILE* f = std::fopen(path.c_str(), "w");
  std::fputs("  4096\n", f);
  std::fclose(f);
  // Leading blanks are skipped before the number. A file that cannot be opened gives -1 and a
  // message that starts with the error code, 2 for ENOENT.
  EXPECT_EQ(getval(path.c_str()), 4096);
  const std::string missing = dir.path() + "/none";
  int64_t v = 0;
  const std::string out = capture([&] { v = getval(missing.c_str()); });
  EXPECT_EQ(v, -1);
  EXPECT_NE(out.find("zyk__getval: Could not open " + missing + ".\n"), std::string::npos) << out;
  EXPECT_EQ(out.rfind("zyk__getval: 2 = fopen_s(", 0), 0u) << out;
}

// ---------------------------------------------------------------- prompts

TEST(Prompts, AnswersAndDefaults) {
  // The second argument is the child's standard input, one line for each prompt. It is a
  // std::string literal because a plain C string would end at the embedded NUL.
  auto r = run_in_child(
      [] {
        std::printf("=%lld", static_cast<long long>(zyk__ask("Continue", 0)));
        std::printf("=%lld", static_cast<long long>(zyk__ask("Continue", 1)));
        std::printf("=%lld", static_cast<long long>(zyk__ask("Continue", 1)));
        // The three answers are 42 between blanks, which is accepted, then 12abc and an empty
        // line, which both give the default of 100: a number with trailing letters is not taken in
        // part.
        std::printf("=%lld", static_cast<long long>(zyk__ask_id("Order", 100)));
        std::printf("=%lld", static_cast<long long>(zyk__ask_id("Order", 100)));
        std::printf("=%lld", static_cast<long long>(zyk__ask_id("Order", 100)));
        // The answer 0 lies outside 1 to 10 and is asked again; the empty line then takes the
        // default 3. This one call therefore uses two input lines, and the 7 goes to the next.
        std::printf("=%lld", static_cast<long long>(zyk__ask_idc("Type", 3, 1, 10)));
        std::printf("=%lld", static_cast<long long>(zyk__ask_idc("Type", 3, 1, 10)));
        char answer[8];
        // The room includes the NUL. The typed answer loses its leading blanks, ends at the next
        // blank and is cut from /data/dir to the 7 characters of /data/d, which SIZE then reports.
        int64_t size = 8;
        zyk__ask_cd("Directory", "/usr/tmp", answer, &size);
        std::printf("=%s,%lld", answer, static_cast<long long>(size));
        // The previous call stored its length here, so the room is set again. The default is cut
        // to 7 characters as well, but SIZE is 8 afterwards.
        size = 8;
        zyk__ask_cd("Directory", "/usr/tmp/ZYKDISK", answer, &size);
        std::printf("=%s,%lld", answer, static_cast<long long>(size));
      },
      // The answer "n" stands before a NUL; the empty line after it is the next answer.
      "yes\nn\0junk\n\n 42 \n12abc\n\n0\n\n7\n  /data/dir more\n\n"s);
  EXPECT_EQ(r.status, zyk::test::kReturned);
  EXPECT_EQ(r.out,
            "\n Continue(y or n)[N]?>=1"
            "\n Continue(y or n)[Y]?>=0"
            "\n Continue(y or n)[Y]?>=1"
            "\n Order[100]>=42"
            "\n Order[100]>=100"
            "\n Order[100]>=100"
            "\n Type (1:10)[3]> Value must be between 1 and 10: Try again\n"
            "\n Type (1:10)[3]>=3"
            "\n Type (1:10)[3]>=7"
            "\n Directory[/usr/tmp]>=/data/d,7"
            "\n Directory[/usr/tmp/ZYKDISK]>=/usr/tm,8");
}

TEST(Prompts, EndOfInput) {
  const auto r = run_in_child([] {
    // With no input at all the prompt reports the end of file and returns its default. The bounded
    // prompt goes through the same routine, as the name in its message shows, and gives up after
    // one range complaint.
    std::printf("=%lld", static_cast<long long>(zyk__ask_id("Order", 5)));
    // A default outside the range cannot keep the exchange going for ever.
    std::printf("=%lld", static_cast<long long>(zyk__ask_idc("Type", 0, 1, 10)));
  });
  EXPECT_EQ(r.status, zyk::test::kReturned);
  EXPECT_EQ(r.out,
            "\n Order[5]>zyk__ask_id: (Order, 5\n=5"
            "\n Type (1:10)[0]>zyk__ask_id: (Type (1:10), 0\n"
            " Value must be between 1 and 10: Try again\n=0");
}

TEST(Prompts, CardLines) {
  const auto r = run_in_child(
      [] {
        char buf[12];
        for (int i = 0; i < 7; ++i) {
          // LEN is the room on entry and the text length on return, so it is set again in every
          // round. A room of 12 keeps at most 10 characters, and the rest of the buffer is filled
          // with blanks.
          int64_t len = sizeof buf, status = -1;
          zyk__cread_(buf, &len, &status);
          // The buffer is padded and not ended by a NUL, so the precision limits the print to its
          // 12 characters. The seventh round meets the end of input: status 2, a blank buffer and
          // LEN still 12.
          std::printf("[%.*s]%lld,%lld\n", int(sizeof buf), buf, static_cast<long long>(len),
                      static_cast<long long>(status));
        }
      },
      // A NUL ends the text of its line, never the line: the next line is
      // read whatever stands after the NUL or beyond the room.
      "MAXCPU=4\nA_CARD_LONGER_THAN_TEN\nMAXCPU\0X\n\0NCOLPG\nLONGER_THAN_TEN\0X\nlast"s);
  EXPECT_EQ(r.out,
            "[MAXCPU=4    ]8,0\n"
            "[A_CARD_LON  ]10,0\n"
            "[MAXCPU      ]6,0\n"
            "[            ]0,0\n"
            "[LONGER_THA  ]10,0\n"
            "[last        ]4,0\n"
            "[            ]12,2\n");
}

}  // namespace
