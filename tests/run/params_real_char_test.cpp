// Real and character parameters through cards and calls by name: output
// formats, the application name, the CUDA path, the access code, the
// environment and the SHOW reports.
#include <cstdlib>

#include "params_fixture.hpp"

namespace zyk::test {
namespace {

// The name's length goes as a separate last argument, so an empty string reaches the routine as a
// name of length 0.
void set_real(const char* name, double v) { zykrst_(name, &v, std::strlen(name)); }
double get_real(const char* name) {
  // The start value differs from the results expected below, 0.0 among them, so a get that stores
  // nothing fails the comparison.
  double v = -7.0;
  zykrgt_(name, &v, std::strlen(name));
  return v;
}
// Both lengths follow the two pointers, the name's first, so the value needs no terminating null.
void set_char(const char* name, std::string_view v) {
  zykcst_(name, v.data(), std::strlen(name), v.size());
}

using RealParams = ParamsTest;

TEST_F(RealParams, SetAndRead) {
  set_real("pivlow", 1.5);
  EXPECT_EQ(rpar(R::PIVLOW), 1.5);
  EXPECT_EQ(rpar(R::PIVMIN), 0.0);
  // The upper end of the percentage range is itself accepted; 100.5 is refused in the table below.
  set_real("RMMPCT", 100.0);
  EXPECT_EQ(get_real("RMMPCT"), 100.0);
  set_real("RTMPCT", 12.5);
  // Read by its bare index in the block, which ties the name RTMPCT to a storage place without
  // going through an R constant.
  EXPECT_EQ(zykr8_[519], 12.5);
  EXPECT_EQ(get_real("CSAFE"), 90.0);
  EXPECT_EQ(get_real("FREEDU"), 0.0);
  EXPECT_EQ(err(), "");
}

TEST_F(RealParams, ResetPutsBackTheValuesBeforeTheStartUpSettings) {
  // Parameter numbers count from 1, hence the - 1. SetUp leaves CSAFE at 90.0, so 80.0 shows that
  // the reset reads this saved block and not the values in use or those at the end of start-up.
  zykr8_[r8::BEFORE_STARTUP + R::CSAFE - 1] = 80.0;
  cards("CSAFE=10\nRPIVOT=2.5E-3\nRETURN\n");
  EXPECT_EQ(rpar(R::CSAFE), 10.0);
  EXPECT_EQ(rpar(R::RPIVOT), 0.0025);
  set_real("RESET", 0.0);
  EXPECT_EQ(rpar(R::CSAFE), 80.0);
  EXPECT_EQ(rpar(R::RPIVOT), 0.0);
}

struct Refusal {
  // Becomes the suffix of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* id;
  const char* name;
  double value;
  const char* warning;
};

// The warnings show the name padded to six characters and the value with 15 digits after a leading
// zero: 100.5 prints as 0.100500000000000E+03. A minus sign takes the column that is blank for
// positive values.
const Refusal kRealRefusals[] = {
    {"AbovePercentRange", "RMMPCT", 100.5,
     " WARNING: ZYKRST(RMMPCT, 0.100500000000000E+03) HAS A BAD VALUE: DATA IGNORED."},
    {"BelowPercentRange", "CSAFE", -1.0,
     " WARNING: ZYKRST(CSAFE ,-0.100000000000000E+01) HAS A BAD VALUE: DATA IGNORED."},
    {"TableNameIsNotTheName", "RTRPCT", 5.0,
     " WARNING: ZYKRST(RTRPCT, 0.500000000000000E+01) HAS A BAD NAME: DATA IGNORED."},
    {"ReadOnly", "DIAMAX", 1.0, " WARNING: ZYKRST(DIAMAX, 0.100000000000000E+01) HAS A BAD VALUE:"},
    {"EmptyName", "", 2.0,
     " WARNING: ZYKRST(      , 0.200000000000000E+01) HAS A BAD NAME: DATA IGNORED."},
};

// GoogleTest finds this by argument-dependent lookup; without it a failure would print the raw
// bytes of the struct.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.id; }

class RealRefused : public ParamsTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RealRefused, EndsTheRunWithError58) {
  const Refusal& r = GetParam();
  // Unit 0 sends the warning to standard error, the only stream EXPECT_EXIT matches; text written
  // to the fixture's error file would not be seen.
  ipar(P::LUERR) = 0;
  ipar(P::IERROR) = 1;  // refusals by name end the run all the same
  EXPECT_EXIT(set_real(r.name, r.value), failed_exit, error58(r.warning));
}

INSTANTIATE_TEST_SUITE_P(Each, RealRefused, ::testing::ValuesIn(kRealRefusals),
                         [](const auto& info) { return std::string(info.param.id); });

TEST_F(RealParams, GetOfUnknownNameAndOfResetEndTheRun) {
  ipar(P::LUERR) = 0;
  EXPECT_EXIT(get_real("NOSUCH"), failed_exit,
              error58(" WARNING: ZYKRGT(NOSUCH,VALUE) HAS A BAD NAME: DATA IGNORED."));
  // RESET can be set, as the reset test does, but it has no value to read, so a get treats it as
  // an unknown name.
  EXPECT_EXIT(get_real("RESET"), failed_exit,
              error58(" WARNING: ZYKRGT(RESET ,VALUE) HAS A BAD NAME: DATA IGNORED."));
}

using Formats = ParamsTest;

struct FormatCase {
  const char* card;
  int param;      // the width parameter
  int64_t width;  // 0: refused
};

TEST_F(Formats, WidthOfTheTestWriteOrRefusal) {
  // The width is the number of characters one test write produces: (1X,I10) gives 1 + 10 = 11, and
  // (E12.4,1H,,E11.4,1H*,2X) gives 12 + 1 + 11 + 1 + 2 = 27. The character counts beside some
  // refused rows are the length of the format text itself: 8 characters fit for IFMAT and 24 for
  // CFMAT.
  const FormatCase cases[] = {
      {"IFMAT=(I5)", P::NCHARI, 5},
      {"ifmat=(i25)", P::NCHARI, 25},
      {"IFMAT=(1X,I10)", P::NCHARI, 11},
      {"IFMAT=(10X,I10)", P::NCHARI, 0},  // 9 characters
      {"IFMAT=I5", P::NCHARI, 0},         // not a format in parentheses
      {"IFMAT=(I80)", P::NCHARI, 0},      // the test write passes 80 characters
      {"IFMAT=(F5.1)", P::NCHARI, 0},     // an integer under F
      {"IFMAT=(A)", P::NCHARI, 0},
      {"IFMAT=(%s%n)", P::NCHARI, 0},    // no edit descriptor of ours
      {"IFMAT=(1H$,I5)", P::NCHARI, 0},  // width 0
      {"RFMAT=(F10.3)", P::NCHARR, 10},
      {"RFMAT=(E9.2)", P::NCHARR, 9},
      {"RFMAT=(E12.4E3)", P::NCHARR, 0},  // 9 characters
      {"RFMAT=(I7)", P::NCHARR, 0},
      {"CFMAT=(F8.2,1H,,F8.2)", P::NCHARC, 17},
      {"CFMAT=(E12.4,1H,,E11.4,1H*,2X)", P::NCHARC, 27},
      {"CFMAT=(2E12.4)", P::NCHARC, 24},
      {"CFMAT=(E12.4,1H,,E11.4,1H*,12X)", P::NCHARC, 0},  // 25 characters
  };
  for (const FormatCase& c : cases) {
    // The rows share one state, so a refused row must keep the width of the last accepted one:
    // (10X,I10) leaves the 11 set by the row before it.
    const int64_t before = ipar(c.param);
    cards(std::string(c.card) + "\nRETURN\n");
    // Reading the error file also empties it, so a row sees only its own warnings.
    const std::string warning = err();
    if (c.width == 0) {
      EXPECT_EQ(ipar(c.param), before) << c.card;
      EXPECT_NE(warning.find("HAS A BAD VALUE: DATA IGNORED."), std::string::npos) << c.card;
    } else {
      EXPECT_EQ(ipar(c.param), c.width) << c.card;
      EXPECT_EQ(warning, "") << c.card;
    }
  }
  // The texts left are those of the last accepted row for each name, padded with blanks to the
  // caller's length; refused texts must not replace them.
  EXPECT_EQ(char_param("IFMAT", 8), "(1X,I10)");
  EXPECT_EQ(char_param("RFMAT", 10), "(E9.2)    ");
  EXPECT_EQ(char_param("CFMAT", 24), "(2E12.4)                ");
}

using CharParams = ParamsTest;

TEST_F(CharParams, ApplicationName) {
  // 33 characters is the longest name a card may give; the same name with an X added is refused
  // whole, not cut, and the stored length stays 33.
  const std::string name33 = "A Solver Of Large Systems, Sparse";
  ASSERT_EQ(name33.size(), 33u);
  cards("aname=" + name33 + "\nRETURN\n");
  EXPECT_EQ(zykdat_[dat::ANAME_LEN], 33);
  EXPECT_EQ(char_param("ANAME", 36), params::upper_case(name33) + "   ");
  cards("ANAME=" + name33 + "X\nRETURN\n");
  EXPECT_EQ(err(), " WARNING: ZYKCST(ANAME ," + params::upper_case(name33) +
                       "X) HAS A BAD VALUE: DATA IGNORED.\n");
  EXPECT_EQ(zykdat_[dat::ANAME_LEN], 33);
  // Only the first 24 characters of a value set by name are used.
  set_char("ANAME", "abcdefghijklmnopqrstuvwxyz0123");
  // The 24 characters end at X, and two blanks fill the 26 asked for.
  EXPECT_EQ(char_param("ANAME", 26), "ABCDEFGHIJKLMNOPQRSTUVWX  ");
  EXPECT_EQ(zykdat_[dat::NAME_LEN], 24);
}

TEST_F(CharParams, CudaPathKeepsItsCase) {
  EXPECT_EQ(char_param("CUPATH", 9), "/usr/bin ");
  set_char("CUPATH", "/opt/Cuda/lib64");
  EXPECT_EQ(std::string(dch_at(dch::CUPATH)), "/opt/Cuda/lib64");
  // A card with a name and no value prints the current value instead of changing it.
  EXPECT_EQ(cards("CUPATH\nRETURN\n"), " CUPATH=/opt/Cuda/lib64\n");
}

TEST_F(CharParams, ValueIsCopiedWithTheCallersLengthOnly) {
  char buf[8];
  std::memset(buf, '#', sizeof buf);
  // Writing starts two bytes into the buffer, so the marks on both sides show a store before or
  // beyond the three characters asked for.
  zykcgt_("IFMAT", buf + 2, 5, 3);
  EXPECT_EQ(std::string(buf, 8), "##(I7###") << "3 characters, not one more";
  zykcgt_("IFMAT", buf, 5, 0);
  EXPECT_EQ(buf[0], '#');
}

TEST_F(CharParams, AccessCodeFromTheEnvironment) {
  unsetenv("ZYKKEY");
  cards("KEY=ABC\nRETURN\n");
  EXPECT_EQ(zyk_zykset_.lock, -1) << "no code configured: every KEY is refused";
  EXPECT_EQ(err(), " WARNING: ZYKCST(KEY   ,ABC) HAS A BAD VALUE: DATA IGNORED.\n");

  setenv("ZYKKEY", "xq7", 1);
  // While the lock word is -1 the MINVRG card is refused as a bad name and the value stays 3. The
  // matching code in the next deck sets the word to 0, and the same card then takes effect.
  cards("KEY=XQ8\nMINVRG=5\nRETURN\n");
  EXPECT_EQ(zyk_zykset_.lock, -1);
  EXPECT_EQ(ipar(P::MINVRG), 3);
  cards("KEY=xq7\nMINVRG=5\nRETURN\n");
  EXPECT_EQ(zyk_zykset_.lock, 0);
  EXPECT_EQ(ipar(P::MINVRG), 5);
  EXPECT_EQ(err(),
            " WARNING: ZYKCST(KEY   ,XQ8) HAS A BAD VALUE: DATA IGNORED.\n"
            " WARNING: ZYKIST(MINVRG,         5) HAS A BAD NAME: DATA IGNORED.\n");
}

TEST_F(CharParams, EnvironmentVariableInTheCaseGiven) {
  unsetenv("ZYKTESTVAR");
  // Only the first equals sign ends the card's name; the rest, with its own equals sign and blank,
  // is the assignment.
  cards("PUTENV=ZYKTESTVAR=Hello World\nRETURN\n");
  ASSERT_NE(std::getenv("ZYKTESTVAR"), nullptr);
  EXPECT_STREQ(std::getenv("ZYKTESTVAR"), "Hello World");
}

TEST_F(CharParams, ShowMenu) {
  EXPECT_EQ(cards("show\nRETURN\n"),
            " SHOW What?\n"
            " Enter one of the following:\n"
            " SHOW=PARAMETERS for ZYK parameter values\n"
            " SHOW=MODIFIED   for modified ZYK parameters only\n"
            " SHOW=MEMORY     for status of memory allocation\n"
            " SHOW=MALLOC     for status of malloced memory\n"
            " SHOW=FILES      for status of opened files\n"
            " SHOW=ZYKDISK   for file systems used\n"
            " SHOW=CALLS      for subroutines called and I/O report\n"
            " SHOW=PROBLEM    for maximum problem size parameters\n"
            " SHOW=SEMAPHORES for status of semaphores\n"
            " SHOW=STACK      for subroutine call stack\n"
            " SHOW=SEMHISTORY for history of semaphores\n"
            " SHOW=IOQUEUE    for status of I/O queue\n"
            " SHOW=USAGE      for usage statistics\n"
            " SHOW=PLACEMENT  for detail NUMA memory placement\n"
            " SHOW=PLACEMENTSUMMARY for NUMA placement summary\n"
            " SHOW=LIBRARIES  for shared object libraries\n"
            " SHOW=GPU\n"
            " SHOW=GPUCPU\n");
}

TEST_F(CharParams, ShowOfTheGpuReportKeepsTheGpuPrintLevel) {
  zykdat_[dat::GPU_USABLE] = 1;
  // The report name is accepted in lower case.
  set_char("SHOW", "gpu");
  EXPECT_EQ(ipar(P::GPUPR), 1);
  EXPECT_EQ(err(), "");
}

TEST_F(CharParams, RefusalsByNameEndTheRun) {
  ipar(P::LUERR) = 0;
  ipar(P::IERROR) = 1;
  // EXPECT_EXIT runs the call in a child process, so the ended run does not stop this test and the
  // next case starts from the same settings.
  EXPECT_EXIT(set_char("IFMAT", "(I5"), failed_exit,
              error58(" WARNING: ZYKCST(IFMAT ,(I5) HAS A BAD VALUE: DATA IGNORED."));
  EXPECT_EXIT(set_char("SHOW", "GPUCPU"), failed_exit,
              error58(" WARNING: ZYKCST(SHOW  ,GPUCPU) HAS A BAD NAME: DATA IGNORED."));
  EXPECT_EXIT(set_char("NOSUCH", "x"), failed_exit,
              error58(" WARNING: ZYKCST(NOSUCH,X) HAS A BAD NAME: DATA IGNORED."));
  EXPECT_EXIT(char_param("KEY"), failed_exit,
              error58(" WARNING: ZYKCGT(KEY   ,VALUE) HAS A BAD NAME: DATA IGNORED."));
  // An all-blank value counts as no value: the warning shows the word VALUE in its place and ends
  // without DATA IGNORED.
  EXPECT_EXIT(set_char("ANAME", "  "), failed_exit,
              error58(" WARNING: ZYKCST(ANAME ,VALUE) HAS A BAD VALUE\n"));
  EXPECT_EXIT(set_char("", "ABC"), failed_exit,
              error58(" WARNING: ZYKCST(NAME,ABC) HAS A BAD NAME\n"));
}

TEST_F(CharParams, EmptyNameOfAGetOnlyWarns) {
  char v[4];
  // Unlike a set with an empty name, this call must return. LUERR therefore stays on the fixture's
  // file, where err() can read the warning, and the error count must remain 0.
  zykcgt_("", v, 0, sizeof v);
  EXPECT_EQ(err(), " WARNING: ZYKCGT(      ,VALUE) HAS A BAD NAME: DATA IGNORED.\n");
  EXPECT_EQ(ipar(P::NERROR), 0);
}

}  // namespace
}  // namespace zyk::test
