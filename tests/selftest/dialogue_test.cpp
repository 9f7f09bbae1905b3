// The test dialogue seen from its input: scripts on standard input of a
// child interpreter, the tests it made ready, and what it printed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kernels/vector.hpp"

namespace {

namespace fs = std::filesystem;

// One test as the interpreter saw it after tinput_ returned.
struct Test {
  // Always 25 entries once run() has filled it, so the whole vector compares directly with
  // start_words().
  std::vector<int64_t> w;                 // words 0-24
  std::map<std::string, std::string> p;   // MAXCPU, NROWPG, NCOLPG, RPIVOT, CST
};

struct Outcome {
  std::string out;  // standard output, prompts included
  // A driver killed by a signal shows as -1 or as the shell's 128 plus the signal number, never as
  // 0, 1 or 2.
  int status = -1;
  std::vector<Test> tests;
  // Without the prompts and without what the end of the library run printed.
  std::string text() const {
    // A prompt ends no line, so it can stand in front of any output and has to go before texts are
    // compared. " ZYKSET>" does not match and stays.
    std::string s = out;
    for (size_t at; (at = s.find(" ZYK>")) != std::string::npos;) s.erase(at, 5);
    // The match starts at the newline that closes the dialogue's last line, and end + 1 keeps it:
    // "A\n\n Returning memory.\n" becomes "A\n".
    const size_t end = s.find("\n\n Returning memory.\n");
    return end == std::string::npos ? s : s.substr(0, end + 1);
  }
};

// A scratch directory for one or more runs. Its files go when the object does, so what a child
// wrote must be read while the Dir is alive.
struct Dir {
  fs::path path;
  Dir() {
    char tmpl[] = "/tmp/zykdlgXXXXXX";
    path = mkdtemp(tmpl);
  }
  ~Dir() { fs::remove_all(path); }
  // The temporary stream closes at the end of the statement, so the text is complete before a
  // child opens the file. An existing file is replaced.
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(path / name) << text;
  }
  std::string read(const std::string& name) const {
    std::ifstream f(path / name);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
};

// Runs the driver once in D and turns each "@@" line into a Test. ENV holds shell assignments such
// as DIALOGUE_FAIL=1, which reach the driver alone. Relative names in the script or in ENV resolve
// in D because of the cd.
Outcome run(const Dir& d, const std::string& script, const std::string& env = "") {
  d.write("script.txt", script);
  const std::string cmd = "cd " + d.path.string() + " && " + env + " " + DIALOGUE_DRIVER +
                          " < script.txt 2>stderr.txt";
  FILE* p = popen(cmd.c_str(), "r");
  Outcome r;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  // A sanitizer's report in the child fails the test that ran it.
  const std::string err = d.read("stderr.txt");
  EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
  EXPECT_EQ(err.find("runtime error:"), std::string::npos) << err;
  // Removed so that a test sees just script.txt beside its own files; ReplayFileNumbersUsedUp
  // counts on it.
  fs::remove(d.path / "stderr.txt");
  std::istringstream lines(r.out);
  for (std::string l; std::getline(lines, l);) {
    // The marks are looked for anywhere in the line, because a prompt written without a newline
    // can come before them.
    const size_t at = l.find("@@");
    if (at == std::string::npos) continue;
    std::istringstream f(l.substr(at + 2));
    Test t;
    // The order is that of record() in the driver: 25 bare numbers, then name=value items. A
    // change there needs the same change here and in start_words().
    for (int i = 0; i < 25; ++i) {
      int64_t v;
      f >> v;
      t.w.push_back(v);
    }
    for (std::string kv; f >> kv;) t.p[kv.substr(0, kv.find('='))] = kv.substr(kv.find('=') + 1);
    r.tests.push_back(t);
  }
  return r;
}

// For scripts that need no files of their own: the temporary Dir is gone by the time the caller
// has the Outcome.
Outcome run(const std::string& script, const std::string& env = "") { return run(Dir(), script, env); }

// The test words after MODE 1: the start values with a built-in test matrix.
std::vector<int64_t> start_words() {
  // Positions used below: 0 MODULE, 1 EQUATIONS, 2 VECTORS, 4 BANDWIDTH, 6 MTEST, 7 ISEED, 10
  // DISK, 15 ZYKROW, 24 RANDOM. MTEST starts at 1 although its default is 0, so listings of
  // changed parameters name it even if it was not typed.
  return {1, 1000, 1, 2, 100, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 5, -8, 1, 0};
}

// Matches do not overlap: "aa" is found once in "aaa". PART must not be empty, or the position
// would stop advancing.
int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
  return n;
}

// The values of a range drawn as the dialogue draws them from ISEED 0, and
// the state of ISEED after each draw.
struct Draw {
  int64_t value, seed;
};
std::vector<Draw> draws(int64_t low, int64_t high, int n) {
  int64_t seed = 0;
  std::vector<Draw> v;
  for (int i = 0; i < n; ++i) {
    const double r = zyk__rannum_(&seed);
    // For 10:20 the span is 11: r = 0.5 gives 10 + trunc(5.5) = 15, and r just below 1 gives 20.
    // The min keeps an r of 1, which would give 21, inside the range.
    v.push_back({std::min<int64_t>(high, low + int64_t(std::trunc(r * double(high - low + 1)))), seed});
  }
  return v;
}

struct SequenceCase {
  const char* name;
  std::string script;
  // One map for each test expected, so the size is the number of tests; an empty map is a test
  // with exactly the start words.
  std::vector<std::map<int, int64_t>> tests;  // words that differ from start_words()
  std::vector<std::string> maxcpu;            // MAXCPU of each test, when checked
  bool listing;                               // the automatic listing is written
  int bad = 0;                                // bad lines among them
};

TEST(Dialogue, GeneratesTheTestsOfListsAndRanges) {
  const auto bw = draws(10, 20, 3);
  // The list typed first varies slowest: 100 with 1, 100 with 2, then 200 with 1. A single value
  // replaces an earlier list. RANDOM=3 makes three tests of a range, RANDOM 0 makes one with the
  // first draw. A library parameter changes no test word, so that case checks MAXCPU instead.
  const SequenceCase cases[] = {
      {"two lists", "EQUATIONS=100,200,300\nVECTORS=1,2\nGO\n",
       {{{1, 100}, {2, 1}}, {{1, 100}, {2, 2}}, {{1, 200}, {2, 1}}, {{1, 200}, {2, 2}},
        {{1, 300}, {2, 1}}, {{1, 300}, {2, 2}}}, {}, true},
      {"single value after a list", "EQUATIONS=100,200\nEQUATIONS=500\nGO\n", {{{1, 500}}}, {}, false},
      {"range drawn three times", "BANDWIDTH=10:20\nRANDOM=3\nGO\n",
       {{{4, bw[0].value}, {7, bw[0].seed}, {24, 3}},
        {{4, bw[1].value}, {7, bw[1].seed}, {24, 3}},
        {{4, bw[2].value}, {7, bw[2].seed}, {24, 3}}},
       {}, true},
      {"range with RANDOM 0", "BANDWIDTH=10:20\nGO\n", {{{4, bw[0].value}, {7, bw[0].seed}}}, {}, false},
      {"library parameter list", "ZYKIST MAXCPU=2,4\nGO\n", {{}, {}}, {"2", "4"}, true},
      {"blank and unknown lines keep the list", "EQUATIONS=100,200\n\nFOO=1\nGO\n",
       {{{1, 100}}, {{1, 200}}}, {}, true, 2},
      {"RESET after GO", "MTEST=3\nEQUATIONS=7\nGO\nRESET\nGO\n", {{{6, 3}, {1, 7}}, {}}, {}, false},
      {"GO alone", "GO\n", {{}}, {}, false},
      {"MODE 1 and later tests", "ISEED=5\nDISK=HOST\nZYKROW=-2\nGO\n", {{{7, 5}, {10, 1}, {15, -2}}},
       {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome r = run(c.script);
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.tests.size(), c.tests.size());
    for (size_t t = 0; t < c.tests.size(); ++t) {
      auto want = start_words();
      // Starting from all the words means that a line which disturbs a word it does not name fails
      // too.
      for (auto [w, v] : c.tests[t]) want[size_t(w)] = v;
      EXPECT_EQ(r.tests[t].w, want) << "test " << t + 1;
      if (!c.maxcpu.empty()) {
        EXPECT_EQ(r.tests[t].p.at("MAXCPU"), c.maxcpu[t]);
      }
    }
    EXPECT_EQ(r.text().find("GENERATED AUTOMATICALLY") != std::string::npos, c.listing);
    EXPECT_EQ(count(r.out, "BAD INPUT"), c.bad);
  }
  // The list given first is listed first.
  const std::string listing = run("EQUATIONS=100,200,300\nVECTORS=1,2\nGO\n").text();
  EXPECT_LT(listing.find(" INCREMENT   EQUATIONS"), listing.find(" INCREMENT   VECTORS"));
}

TEST(Dialogue, GoStatusListsTheChangesAndAsksForTheModifiedReport) {
  const Outcome r = run("EQUATIONS=100,200\nGOSTATUS\n");
  ASSERT_EQ(r.tests.size(), 2u);
  const std::string listing =
      "\n TEST PARAMETERS CHANGED FROM DEFAULT VALUES:\n"
      " PARAMETER   DEFAULT VALUE   CURRENT VALUE\n"
      " =========   =============   =============\n"
      " EQUATIONS            1000             100\n"
      " MTEST                   0               1\n";
  EXPECT_NE(r.text().find(listing), std::string::npos) << r.text();
  EXPECT_EQ(count(r.text(), " TEST PARAMETERS CHANGED FROM DEFAULT VALUES:"), 2);
  // The counter is read after each tinput_ return, so the one call between the two readings is the
  // one GOSTATUS makes for the second test. With GO, below, it stands still.
  const int cst1 = std::stoi(r.tests[0].p.at("CST")), cst2 = std::stoi(r.tests[1].p.at("CST"));
  EXPECT_EQ(cst2, cst1 + 1);
  EXPECT_GE(cst1, 1);
  // GO makes the same tests without either.
  const Outcome plain = run("EQUATIONS=100,200\nGO\n");
  EXPECT_EQ(plain.tests[1].p.at("CST"), plain.tests[0].p.at("CST"));
  EXPECT_EQ(count(plain.text(), "CHANGED FROM DEFAULT"), 0);
  // Nothing changed but MTEST's start value taken back: the "All" line.
  EXPECT_NE(run("MTEST=0\nMODIFY\nQUIT\n").text().find(" All test parameters set to default values\n"),
            std::string::npos);
}

struct BadCase {
  std::string line;
  // A bad line cancels the list of the parameter it names: VECTORS=3,x leaves one test, while a
  // bad EQUATIONS line leaves the VECTORS list and its two tests alone.
  size_t tests;  // VECTORS=1,2 comes first: 2 while its list survives
};

TEST(Dialogue, BadLinesAreIgnoredAndCancelTheirSlot) {
  const std::string long_name(33, 'f');
  const BadCase cases[] = {
      {"EQUATIONS=", 2},       {"EQUATIONS=,5", 2},     {"EQUATIONS=5,", 2},   {"EQUATIONS=:5", 2},
      {"EQUATIONS=5:", 2},     {"EQUATIONS=0", 2},      {"MTEST=5", 2},        {"NUMAI=21", 2},
      {"ZYKROW=-3", 2},        {"ZYKROW=5", 2},         {"=5", 2},             {"   ", 2},
      {"FOO=1", 2},            {"ZYKIST MAXCPUX=2", 2}, {"ZYKIST NOSUCH=2", 2}, {"ZYKISTMAXCPU=2", 2},
      {"MODULE=XX", 2},        {"DISK=Q", 2},           {"SPARSITY=Q", 2},     {"PRINT=x", 2},
      {"FILE=" + long_name, 2}, {"FILE=no_such_file", 2},
      {"EQUATIONS=99999999999999999999", 2},
      // A list longer than a value row, and a parameter past the slots.
      {"EQUATIONS=1,2,3,4,5,6", 2}, {"ZYKIST MAXMD=1,2,3,4,5,6", 2}, {"ZYKIST MINDB=5", 2},
      {"VECTORS=0", 1},        {"VECTORS=3,x", 1},      {"VECTORS=1:2:3", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const Outcome r = run("VECTORS=1,2\n" + c.line + "\nGO\n");
    EXPECT_EQ(count(r.text(), " BAD INPUT TO ZYK.  DATA IGNORED.\n"), 1) << r.text();
    EXPECT_EQ(r.tests.size(), c.tests);
    ASSERT_FALSE(r.tests.empty());
    EXPECT_EQ(r.tests[0].w[1], 1000);  // EQUATIONS was never stored
  }
}

TEST(Dialogue, FileLinesAreEchoedUpToTheFailingItem) {
  Dir d;
  d.write("a.txt", "EQUATIONS=5,x,7\nFILE=b.txt\n");
  // Reading stops at x, so ",7" is missing from the echo, and by then the 5 has been stored. In
  // the cases above, 5 followed by an empty item stores nothing. No b.txt exists in d, so naming
  // it gives the second bad line.
  const Outcome r = run(d, "FILE=a.txt\nGO\n");
  EXPECT_NE(r.text().find(" BAD INPUT TO ZYK.  DATA IGNORED.\n EQUATIONS=5,x\n"), std::string::npos);
  EXPECT_NE(r.text().find(" BAD INPUT TO ZYK.  DATA IGNORED.\n FILE=b.txt\n"), std::string::npos);
  ASSERT_EQ(r.tests.size(), 1u);
  EXPECT_EQ(r.tests[0].w[1], 5);  // the value before the failing item stays
}

TEST(Dialogue, TheHundredAndFirstBadLineEndsTheRun) {
  std::string bad;
  for (int i = 0; i < 100; ++i) bad += "FOO\n";
  const Outcome ok = run(bad + "GO\n");
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.tests.size(), 1u);
  const Outcome ended = run(bad + "BAR=1\nGO\n");
  EXPECT_EQ(ended.status, 2);
  EXPECT_TRUE(ended.tests.empty());
  const std::string block =
      " BAD INPUT TO ZYK.  DATA IGNORED.\n"
      " 100 bad input lines to ZYK\n"
      " LUREAD...=5\n"
      " LUTERM...=5\n"
      " BAR=1\n"
      " Execution terminated.\n";
  const std::string text = ended.text();
  // A shorter text would make the unsigned difference below wrap and substr throw.
  ASSERT_GE(text.size(), block.size());
  EXPECT_EQ(text.substr(text.size() - block.size()), block);
}

TEST(Dialogue, QuitActionsEndTheProcessWithTheRunsStatus) {
  EXPECT_EQ(run("QUIT\n").status, 0);
  // The driver marks its first test as failed; the next tinput_ call meets the end of the input,
  // which ends the process like QUIT, but with status 1.
  EXPECT_EQ(run("GO\n", "DIALOGUE_FAIL=1").status, 1);
  // The driver's loop has no exit of its own. MODE 3 still hands out the second value of the list,
  // and the call after that ends the process.
  const Outcome mode3 = run("EQUATIONS=1,2\nGO\n", "DIALOGUE_MODE3=1");
  EXPECT_EQ(mode3.tests.size(), 2u);
}

TEST(Dialogue, ModeTwoListsTheChangedParameters) {
  const Outcome r = run("EQUATIONS=300\nGO\n", "DIALOGUE_MODE2=1");
  ASSERT_EQ(r.tests.size(), 1u);
  // The driver prints the "@@" line first and calls MODE 2 afterwards, so the listing has to stand
  // behind it.
  const std::string after = r.text().substr(r.text().find("@@"));
  EXPECT_NE(after.find(" EQUATIONS            1000             300\n"), std::string::npos) << after;
}

TEST(Dialogue, InputLinesAreReadSafely) {
  // A record keeps 80 characters; the rest of the line is dropped, not read
  // as the next line.
  const std::string text(72, 'a');
  // COMMENT= takes 8 columns and the text 72, which fills the 80. GO stands in columns 81 and 82;
  // read as a line of its own it would make a test.
  const Outcome r = run("COMMENT=" + text + "GO\nQUIT\n");
  EXPECT_TRUE(r.tests.empty());
  EXPECT_NE(r.text().find("\n " + text + "\n"), std::string::npos);
  EXPECT_EQ(r.status, 0);
  // A file that keeps failing to read: one bad line, then the input is back
  // at the terminal as at the end of a file.
  Dir d;
  // On Linux a directory can be opened for reading, but reads from it fail: a file that opens and
  // never delivers a line.
  fs::create_directory(d.path / "sub");
  const Outcome dir = run(d, "FILE=sub\nSTATUS\nGO\n");
  EXPECT_EQ(count(dir.text(), " BAD INPUT TO ZYK.  DATA IGNORED.\n"), 1);
  EXPECT_NE(dir.text().find(" FILE FOR INPUT=TERMINAL  "), std::string::npos);
  EXPECT_EQ(dir.tests.size(), 1u);
}

TEST(Dialogue, StatusBlockAndCommentAsTyped) {
  // The %s and %n have to come out as typed; used as a printf format they would ask for arguments
  // that do not exist.
  const Outcome r = run("MODULE=CN\nISEED=-123456789\nCOMMENT=Mixed Case, text %s %n\nSTATUS\nQUIT\n");
  const std::string block =
      "\n Mixed Case, text %s %n\n"
      " MODULE   =CN\n"
      " EQUATIONS=   1000\n"
      " VECTORS  =      1\n"
      " SPARSITY =BANDED \n"
      " BANDWIDTH=    100\n"
      " SUBMATRIX=      0\n"
      " MTEST    =      1\n"
      " ISEED    =  -123456789\n"
      " NUMAI    =      0\n"
      " REDUCE DURING FACTORING=NO \n"
      " IOA      =      0\n"
      " IOX      =      0\n"
      " IOB      =      0\n"
      " ZYKROW   =      0\n"
      " PRINT    =      1\n"
      " FILE FOR INPUT=TERMINAL                        \n"
      " IERTOL   =     -8\n"
      " LOOP     =      1\n"
      " IPROF    =      0\n"
      " RANDOM   =      0\n";
  // COMMENT prints its text at once and STATUS prints the rest. Equality with the whole text means
  // that the MODULE and ISEED lines printed nothing.
  EXPECT_EQ(r.text(), block);
  EXPECT_EQ(count(r.out, " ZYK>"), 5);
}

TEST(Dialogue, AutomaticListingShowsEveryVariedSlot) {
  const auto bw = draws(10, 20, 1);
  // Four lists of two values and a range drawn once make 2 x 2 x 2 x 2 x 1 = 16 tests.
  const Outcome r = run("MODULE=RS,CN\nSPARSITY=F,D\nREDUCE=N,Y\nBANDWIDTH=10:20\nRANDOM=1\n"
                    "ZYKIST NROWPG=40,60\nGO\n");
  EXPECT_EQ(r.tests.size(), 16u);
  char bwline[80];
  std::snprintf(bwline, sizeof bwline, " RANDOM      BANDWIDTH         100          10%12lld          20\n",
                (long long)bw[0].value);
  // The range is listed ahead of the lists although three of them were typed before it; the lists
  // keep their order.
  const std::string first = std::string("\n TEST PARAMETERS GENERATED AUTOMATICALLY\n") +
                            " TEST (    1) OF (   16)\n"
                            " TEST TYPE   PARAMETER     DEFAULT         LOW     CURRENT        HIGH\n"
                            " =========   =========   =========   =========   =========   =========\n" +
                            bwline +
                            " INCREMENT   MODULE             RS          RS          RS          CN\n"
                            " INCREMENT   SPARSITY      BANDED      FULL        FULL        DIAG   \n"
                            " INCREMENT   REDUCE            NO          NO          NO          YES\n"
                            " INCREMENT   NROWPG             50          40          40          60\n";
  EXPECT_NE(r.text().find(first), std::string::npos) << r.text().substr(0, 2000);
  // The last of the 16 tests: every list at its last value.
  EXPECT_NE(r.text().find(" TEST (   16) OF (   16)\n"), std::string::npos);
  // CN is 5 in word 0, where the start value 1 stands for RS.
  EXPECT_EQ(r.tests.back().w[0], 5);
  EXPECT_EQ(r.tests.back().p.at("NROWPG"), "60");
}

TEST(Dialogue, EchoesAndListingsAreCopiedToAPrintFile) {
  Dir d;
  d.write("a.txt", "EQUATIONS=100,200\n");
  // The path in DIALOGUE_LUPR is relative, so the print file lands in d and can be read back
  // below.
  const Outcome r = run(d, "PRINT=2\nCOMMENT=Hello There\nFILE=a.txt\nGO\n", "DIALOGUE_LUPR=lupr.txt");
  ASSERT_EQ(r.tests.size(), 2u);
  const std::string lupr = d.read("lupr.txt");
  EXPECT_NE(lupr.find("\n Hello There\n"), std::string::npos) << lupr;
  EXPECT_NE(lupr.find(" EQUATIONS=100,200\n"), std::string::npos);
  EXPECT_EQ(count(lupr, " TEST PARAMETERS GENERATED AUTOMATICALLY\n"), 2);
  EXPECT_EQ(count(lupr, " INCREMENT   EQUATIONS"), 2);
  // Standard output has the slot lines and the comment, the heading only on LUPR.
  EXPECT_EQ(count(r.text(), " INCREMENT   EQUATIONS"), 2);
  EXPECT_EQ(count(r.text(), "GENERATED AUTOMATICALLY"), 0);
  EXPECT_NE(r.text().find("\n Hello There\n"), std::string::npos);
}

TEST(Dialogue, FileInputWithParameterCards) {
  Dir d;
  d.write("a.txt", "EQUATIONS=300\nZYKSET\nNROWPG=40\nRETURN\nVECTORS=3\n");
  // RETURN ends the cards inside a.txt, so VECTORS=3 is a dialogue line again; at the end of the
  // file reading goes on with STATUS at the terminal.
  const Outcome r = run(d, "FILE=a.txt\nSTATUS\nGO\n");
  ASSERT_EQ(r.tests.size(), 1u);
  EXPECT_EQ(r.tests[0].w[1], 300);
  EXPECT_EQ(r.tests[0].w[2], 3);
  EXPECT_EQ(r.tests[0].w[21], 5);
  EXPECT_EQ(r.tests[0].p.at("NROWPG"), "40");
  EXPECT_NE(r.text().find(" FILE FOR INPUT=TERMINAL  "), std::string::npos);
  // Prompts: FILE, STATUS, GO and the input phase after the test.
  EXPECT_EQ(count(r.out, " ZYK>"), 4);
  // Cards taken from a file are read without a prompt.
  EXPECT_EQ(count(r.out, " ZYKSET>"), 0);
}

TEST(Dialogue, ReplayFileCards) {
  Dir d;
  // Number 01 is taken, so the two WRITEs have to use 02 and 03 and leave this content alone.
  d.write("ZYK_TEST01.DAT", "taken\n");
  d.write("a.txt", "EQUATIONS=7\nWRITE\n");
  // The first WRITE comes from the terminal, the second from inside a.txt after EQUATIONS has
  // become 7. MODULE and RPIVOT carry over to both.
  const Outcome r = run(d, "MODULE=CN\nEQUATIONS=5000\nZYKSET\nRPIVOT=0.5\nRETURN\nWRITE\nFILE=a.txt\nQUIT\n");
  EXPECT_EQ(d.read("ZYK_TEST01.DAT"), "taken\n");
  // Only values that differ from their defaults get a card; MTEST is among them because it starts
  // at 1.
  EXPECT_EQ(d.read("ZYK_TEST02.DAT"),
            "MODULE   =CN\n"
            "EQUATIONS=        5000\n"
            "MTEST    =           1\n"
            "ZYKSET\n"
            "RPIVOT= 0.500000000000000E+00\n"
            "RETURN\n");
  // Written while a file is the input, so the file's name and the value of LUINPT are noted. Both
  // are comments, so that replaying the cards does not set LUINPT to 4.
  EXPECT_EQ(d.read("ZYK_TEST03.DAT"),
            "MODULE   =CN\n"
            "EQUATIONS=           7\n"
            "MTEST    =           1\n"
            "COMMENT=INPUT FILE WAS a.txt        \n"
            "ZYKSET\n"
            "COMMENT=VALUE OF (LUINPT) WAS (       4)\n"
            "RPIVOT= 0.500000000000000E+00\n"
            "RETURN\n");
  EXPECT_NE(r.text().find("\n File ZYK_TEST02.DAT created.\n"), std::string::npos);
  // An integer wider than its 12 columns is written in full.
  Dir w;
  // -123456789012 has 13 characters, one more than the column width. MTEST=0 takes away the card
  // that its start value would cause.
  run(w, "ISEED=-123456789012\nMTEST=0\nWRITE\nQUIT\n");
  EXPECT_EQ(w.read("ZYK_TEST01.DAT"), "ISEED    =-123456789012\nZYKSET\nRETURN\n");
  // Only ZYKSET and RETURN when nothing differs.
  Dir e;
  run(e, "MTEST=0\nWRITE\nQUIT\n");
  EXPECT_EQ(e.read("ZYK_TEST01.DAT"), "ZYKSET\nRETURN\n");
}

TEST(Dialogue, ReplayFileNumbersUsedUp) {
  Dir d;
  for (int n = 1; n <= 99; ++n) {
    char name[24];
    std::snprintf(name, sizeof name, "ZYK_TEST%02d.DAT", n);
    d.write(name, "");
  }
  const Outcome r = run(d, "WRITE\nQUIT\n");
  EXPECT_NE(r.text().find("\n ***ZYK:WRTEST - Maximum number of output files exceeded\n"
                          " ***ZYK:WRTEST - No output file written\n\n"),
            std::string::npos);
  // The 99 files made here and script.txt make 100; one more would mean that WRITE had created a
  // file after all.
  EXPECT_EQ(std::distance(fs::directory_iterator(d.path), fs::directory_iterator()), 100);
}

TEST(Dialogue, ReplayFileWriteFailure) {
  const std::string script = "ZYKSET\nRPIVOT=0.5\nRETURN\nWRITE\nQUIT\n";
  Dir full;
  run(full, script);
  const std::string whole = full.read("ZYK_TEST01.DAT");
  const size_t before = whole.find("RPIVOT=");
  ASSERT_NE(before, std::string::npos);
  // Room for part of the RPIVOT card, and for the comment that replaces it.
  Dir cut;
  // The RPIVOT card is 30 bytes with its newline and the comment 26, so 27 bytes cut the card but
  // hold the comment. The driver ignores SIGXFSZ, so a write past the limit returns an error
  // instead of killing the process.
  const Outcome r = run(cut, script, "DIALOGUE_FSIZE=" + std::to_string(before + 27));
  EXPECT_NE(r.text().find("\n ***ZYK:WRTEST - Error writing to file ZYK_TEST01.DAT\n"
                          " ***ZYK:WRTEST - File not complete\n\n"),
            std::string::npos);
  // The cards before RPIVOT stay byte for byte, the partial one is replaced, and no RETURN
  // follows.
  EXPECT_EQ(cut.read("ZYK_TEST01.DAT"), whole.substr(0, before) + "COMMENT=FILE NOT COMPLETE\n");
}

TEST(Dialogue, ReplayFileSetsTheTestUpAgain) {
  Dir d;
  // Sets values in three ways, by dialogue lines, ZYKIST and ZYKSET cards, since the replay file
  // has to bring back all of them.
  const Outcome first = run(d,
                        "MODULE=CN\nEQUATIONS=5000\nREDUCE=Y\nSPARSITY=P\nZYKIST NROWPG=40\n"
                        "ZYKSET\nNCOLPG=100\nRPIVOT=0.25\nRETURN\nSTATUS\nWRITE\nGO\n");
  const Outcome again = run(d, "FILE=ZYK_TEST01.DAT\nSTATUS\nGO\n");
  ASSERT_EQ(first.tests.size(), 1u);
  ASSERT_EQ(again.tests.size(), 1u);
  // Words without a card in the replay file are compared as well; they have to match through their
  // start values.
  EXPECT_EQ(again.tests[0].w, first.tests[0].w);
  for (const char* p : {"NROWPG", "NCOLPG", "RPIVOT", "MAXCPU"})
    EXPECT_EQ(again.tests[0].p.at(p), first.tests[0].p.at(p)) << p;
  auto status = [](const std::string& t) {
    // Cuts out the status block from MODULE up to its last line, RANDOM, so that what each run
    // printed before it does not count. The MODULE label has to be present, or substr throws.
    const size_t from = t.find(" MODULE   ="), to = t.find(" RANDOM   =");
    return t.substr(from, to - from);
  };
  EXPECT_EQ(status(again.text()), status(first.text()));
  EXPECT_EQ(count(again.text(), "BAD INPUT"), 0);
}

}  // namespace
