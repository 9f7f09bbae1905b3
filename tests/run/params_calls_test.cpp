// The integer set and get calls by name: the caller's arguments, the trace
// lines, and error 58 for every refusal whatever IERROR says.
#include <sys/mman.h>

#include "params_fixture.hpp"

namespace zyk::test {
namespace {

// Calls the integer set and get routines directly, as a program would, with the name, a pointer to
// the value and the length of the name. The first tests look at what the calls leave in the
// parameters, in the caller's variable and on the trace unit. The refusals form a table whose rows
// each run in a child process, because a refused call by name ends the run where a refused card is
// just reported. This helper passes its own copy of the value, so what the library writes back is
// lost; tests that need it call zykist_ themselves.
void set_int(const char* name, int64_t v) { zykist_(name, &v, std::strlen(name)); }

using IntCalls = ParamsTest;

TEST_F(IntCalls, NameIsReadOnlyAndCaseBlind) {
  // A name in memory that cannot be written: the calls work on a copy.
  const long page = sysconf(_SC_PAGESIZE);
  void* p = mmap(nullptr, size_t(page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(p, MAP_FAILED);
  char* name = static_cast<char*>(p);
  std::memcpy(name, "ncolpgXYZ", 9);
  // The name has to be copied in before the page is made read-only. From here on a write to it by
  // the library would end the test with a memory fault.
  ASSERT_EQ(mprotect(p, size_t(page), PROT_READ), 0);

  int64_t v = 20;
  zykist_(name, &v, 9);  // only the first 6 characters count
  EXPECT_EQ(ipar(P::NCOLPG), 20);
  v = 0;
  zykigt_(name, &v, 6);
  EXPECT_EQ(v, 20);
  EXPECT_EQ(std::string(name, 9), "ncolpgXYZ");
  // The name kept for the error report is the library's own copy, cut to six characters, in
  // capitals and padded to eight.
  EXPECT_EQ(std::string(dch_at(dch::ERROR_NAME), 8), "NCOLPG  ");
  munmap(p, size_t(page));

  set_int("ipri\0xyz", 0);  // a NUL ends a short name
  EXPECT_EQ(ipar(P::IPRI), 0);
}

TEST_F(IntCalls, ValuesReadBackAndHandedBack) {
  // A word has 8 bytes, so 131072 words make one megabyte.
  EXPECT_EQ(int_param("MAXMB"), ipar(P::MAXMD) / 131072);
  EXPECT_EQ(int_param("MAXCPU"), 4);
  EXPECT_EQ(int_param("MDHW"), 4194304);
  int64_t own = 1234;
  zykigt_("MAXFLP", &own, 6);
  EXPECT_EQ(own, 1234) << "MAXFLP answers with the caller's own value";
  int64_t v = 1000;
  // 1000 is cut down to 768, three times 256, and that is written back to v, while the value as
  // asked for stays in NAME_LEN.
  zykist_("GPUBUF", &v, 6);
  EXPECT_EQ(v, 768);
  EXPECT_EQ(zykdat_[dat::NAME_LEN], 1000) << "the value set is kept for the error report";
  EXPECT_EQ(ipar(P::NERROR), 0);
}

TEST_F(IntCalls, ConsistencyPassOfASetCall) {
  ipar(P::LOGTIM) = 0;
  // LOGTIM was put to 0 just before, so the 1 comes from the pass that follows the set call.
  set_int("IPRI", 3);
  EXPECT_EQ(ipar(P::LOGTIM), 1);
  set_int("NBITSP", 53);
  EXPECT_EQ(ipar(P::NBITSP), 39);
}

TEST_F(IntCalls, TraceLines) {
  ASSERT_TRUE(unit_open(24, path("ludbug").c_str()));
  ipar(P::LUDBUG) = 24;
  ipar(P::IPRDBG) = 4096;
  set_int("ncolpg", 30);
  int_param("NCOLPG");
  double r = 2.5;
  zykrst_("CSAFE", &r, 5);
  zykrgt_("CSAFE", &r, 5);
  zykcst_("ANAME", "Mine", 5, 4);
  // The buffer gets no terminating NUL, so its size is passed as the last argument.
  char v[6];
  zykcgt_("ANAME", v, 5, sizeof v);
  // The unit is closed before the file is read, so that no line is still waiting in a buffer.
  unit_close(24);
  std::ifstream in(path("ludbug"));
  std::stringstream s;
  s << in.rdbuf();
  // The set line shows the caller's text, "Mine", and the get line shows the stored value, "MINE".
  EXPECT_EQ(s.str(),
            "       ZYKIST(NCOLPG,                  30)\n"
            "       ZYKIGT(NCOLPG,                  30)\n"
            "       ZYKRST(CSAFE , 0.250000000000000E+01)\n"
            "       ZYKRGT(CSAFE , 0.250000000000000E+01)\n"
            "       ZYKCST(ANAME ,Mine)\n"
            "       ZYKCGT(ANAME ,MINE)\n");
  std::remove(path("ludbug").c_str());
}

// One refused call. The field set picks zykist_ or zykigt_, and for a get the value is just what
// the caller's variable holds beforehand. The warning is the text the run must end with.
struct IntRefusal {
  const char* id;
  const char* name;
  int64_t value;
  bool set;
  const char* warning;
};

const IntRefusal kRefusals[] = {
    {"OutOfRange", "NCOLPG", 5, true,
     " WARNING: ZYKIST(NCOLPG,         5) HAS A BAD VALUE: DATA IGNORED."},
    {"UnknownName", "XYZ", 1, true,
     " WARNING: ZYKIST(XYZ   ,         1) HAS A BAD NAME: DATA IGNORED."},
    {"EmptyName", "", 7, true, " WARNING: ZYKIST(      ,         7) HAS A BAD NAME: DATA IGNORED."},
    {"ReadOnlyName", "MDUSED", 1, true,
     " WARNING: ZYKIST(MDUSED,         1) HAS A BAD NAME: DATA IGNORED."},
    {"ReadOnlyValue", "NCPUHW", 1, true,
     " WARNING: ZYKIST(NCPUHW,         1) HAS A BAD VALUE: DATA IGNORED."},
    {"StartUpOnly", "MDHOW", 1, true,
     " WARNING: ZYKIST(MDHOW ,         1) HAS A BAD VALUE: DATA IGNORED."},
    {"NoNameRow", "INVDIA", 1, true,
     " WARNING: ZYKIST(INVDIA,         1) HAS A BAD NAME: DATA IGNORED."},
    {"Locked", "MINVRG", 5, true,
     " WARNING: ZYKIST(MINVRG,         5) HAS A BAD NAME: DATA IGNORED."},
    {"NotANameForSetting", "MEMPTR", 1, true,
     " WARNING: ZYKIST(MEMPTR,         1) HAS A BAD NAME: DATA IGNORED."},
    {"ListStartUpOnly", "GPUCPU", 1, true,
     " WARNING: ZYKIST(GPUCPU,         0,         0:         0) HAS A BAD VALUE: DATA IGNORED."},
    {"GetOfSetOnlyName", "PRINT", 0, false,
     " WARNING: ZYKIGT(PRINT ,VALUE) HAS A BAD NAME: DATA IGNORED."},
    {"GetOfUnknownName", "NOSUCH", 0, false,
     " WARNING: ZYKIGT(NOSUCH,VALUE) HAS A BAD NAME: DATA IGNORED."},
    {"GetOfEmptyName", "", 0, false,
     " WARNING: ZYKIGT(      ,VALUE) HAS A BAD NAME: DATA IGNORED."},
    {"GetThatIsRefused", "NOCORE", 0, false,
     " WARNING: ZYKIST(NOCORE,         0) HAS A BAD VALUE: DATA IGNORED."},
};

void PrintTo(const IntRefusal& r, std::ostream* os) { *os << r.id; }

class IntRefused : public ParamsTest, public ::testing::WithParamInterface<IntRefusal> {};

TEST_P(IntRefused, EndsTheRunWithError58EvenWithIerrorSet) {
  const IntRefusal& r = GetParam();
  // EXPECT_EXIT compares what the child writes to standard error, so the error unit is put back to
  // 0 to bring the warning there.
  ipar(P::LUERR) = 0;
  // IERROR is set to show that it does not keep the run alive after a refused call.
  ipar(P::IERROR) = 1;
  int64_t v = r.value;
  const size_t len = std::strlen(r.name);
  if (r.set)
    EXPECT_EXIT(zykist_(r.name, &v, len), failed_exit, error58(r.warning));
  else
    EXPECT_EXIT(zykigt_(r.name, &v, len), failed_exit, error58(r.warning));
}

INSTANTIATE_TEST_SUITE_P(Each, IntRefused, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.id); });

}  // namespace
}  // namespace zyk::test
