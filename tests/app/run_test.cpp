// The program GridRanger run whole, as a child process fed with answer
// files: the default run, every type on disk, the dialogue's ways out, the
// data directory that cannot be used and the browser launch.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/child_process.hpp"
#include "tests/dashboard/browser.hpp"

namespace {

namespace fs = std::filesystem;

using zyk_test::Dir;

struct Outcome {
  std::string out, err;
  int status = -1;
};

// Runs the program in D with ANSWERS on standard input and the environment
// changed by ENV (an empty value removes the variable); FILE_SIZE limits
// the size of every file it writes (a write beyond it fails, as on a full
// disk).
Outcome run(const Dir& d, const std::string& answers, std::map<std::string, std::string> env = {},
            rlim_t file_size = RLIM_INFINITY) {
  d.write("answers.txt", answers);
  if (!env.count("ZYKHTML")) env["ZYKHTML"] = (d.path / "html").string();
  std::vector<std::string> vars = zyk_test::child_environment(env);
  const std::vector<char*> envp = zyk_test::exec_array(vars);
  const std::string out = (d.path / "out.txt").string(), err = (d.path / "err.txt").string();
  const std::string in = (d.path / "answers.txt").string();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(d.path.c_str()) != 0 || !freopen(in.c_str(), "r", stdin) ||
        !freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr))
      _exit(126);
    if (file_size != RLIM_INFINITY) {
      const rlimit limit = {file_size, file_size};
      if (signal(SIGXFSZ, SIG_IGN) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    char* argv[] = {const_cast<char*>(GRIDRANGER), nullptr};
    execve(GRIDRANGER, argv, envp.data());
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  Outcome r;
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.out = d.read("out.txt");
  const std::string e = d.read("err.txt");
  r.err = e;
  EXPECT_EQ(e.find("Sanitizer"), std::string::npos) << e;
  EXPECT_EQ(e.find("runtime error:"), std::string::npos) << e;
  return r;
}

Outcome run(const std::string& answers, const std::map<std::string, std::string>& env = {}) {
  return run(Dir(), answers, env);
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
  return n;
}

// The largest errors printed, in order.
std::vector<double> errors(const std::string& out) {
  std::vector<double> v;
  const std::regex re(" GridRanger: MAXIMUM ERROR =([-+0-9.einaINA]+)\n");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), re); it != std::sregex_iterator(); ++it)
    v.push_back(std::strtod((*it)[1].str().c_str(), nullptr));
  return v;
}

// The vectors the task lines of each parallel pass add up to.
std::vector<int> pass_totals(const std::string& out) {
  std::vector<int> totals;
  std::istringstream lines(out);
  bool in_pass = false;
  for (std::string l; std::getline(lines, l);) {
    std::smatch m;
    if (std::regex_match(l, m, std::regex(" Process +\\d+ (computed|checked ) +(\\d+) vectors\\."))) {
      if (!in_pass) totals.push_back(0);
      in_pass = true;
      totals.back() += std::stoi(m[2]);
    } else {
      in_pass = false;
    }
  }
  return totals;
}

std::string problem(int type, const std::string& disks, int n, int nv, bool another) {
  return std::to_string(type) + "\n" + disks + "\n" + std::to_string(n) + "\n" + std::to_string(nv) +
         "\nRETURN\n" + (another ? "y\n" : "n\n");
}

std::string committed_answers() {
  std::ifstream f(DEFAULT_ANSWERS);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The closing table of the main job over the output OUT of a run that
// ended with STATUS: its text, its rows (each row's fields, two or more
// blanks apart) and the exit status of the table's program.
struct Table {
  std::string text;
  std::vector<std::vector<std::string>> rows;
  int status = -1;
};
// ANSWERS, when given, is the text of the answers file the run was fed.
Table closing_table(const Dir& d, const std::string& out, int status = 0, const std::string& answers = "") {
  d.write("run.txt", out);
  d.write("answers.txt", answers);
  const std::string held = answers.empty() ? "" : " -v answers='" + (d.path / "answers.txt").string() + "'";
  const std::string cmd = "awk -v status=" + std::to_string(status) + held + " -f " + std::string(CLOSING_TABLE) +
                          " '" + (d.path / "run.txt").string() + "'";
  FILE* p = popen(cmd.c_str(), "r");
  Table t;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) t.text.append(buf, n);
  const int st = pclose(p);
  t.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::istringstream lines(t.text);
  bool body = false;
  for (std::string l; std::getline(lines, l);) {
    if (l.starts_with(" Type ")) {
      body = true;
      continue;
    }
    if (!body || l.empty()) {
      if (body) break;
      continue;
    }
    std::vector<std::string> fields;
    for (size_t at = l.find_first_not_of(' '); at != std::string::npos;) {
      size_t to = l.find("  ", at);
      fields.push_back(l.substr(at, to == std::string::npos ? std::string::npos : to - at));
      at = to == std::string::npos ? to : l.find_first_not_of(' ', to);
    }
    t.rows.push_back(fields);
  }
  return t;
}

void expect_end_reports(const std::string& out) {
  EXPECT_TRUE(has(out, "S U M M A R Y     O F     Z Y K     S U B R O U T I N E S     U S E D")) << out;
  EXPECT_TRUE(has(out, " Usage statistics:"));
  EXPECT_TRUE(has(out, "S T A T U S     O F     O P E N     F I L E S"));
}

// The committed answers of the main job, with its orders and pool cut to a
// test's size (order 800, a pool of 150,000 words): every type in memory
// and then out of core, each disk file at least twice the pool, and a
// closing table that finds every error below the bound. Nothing printed
// says something is wrong: no path message, no NaN, no refused binding, no
// trace of a sizing trial.
TEST(GridRangerRun, TheCommittedAnswersSolveEveryTypeInMemoryAndOutOfCore) {
  Dir d;
  const fs::path html = d.path / "pages" / "of" / "the run", disk = d.path / "data";
  fs::create_directories(disk);
  constexpr int64_t kPool = 150000;
  std::string answers = std::regex_replace(committed_answers(), std::regex("\n3000\n"), "\n800\n");
  answers = std::regex_replace(answers, std::regex("\nMAXMD=1000000\n"), "\nMAXMD=" + std::to_string(kPool) + "\n");
  ASSERT_NE(answers, committed_answers());
  const Outcome r = run(d, answers, {{"ZYKHTML", html.string()}, {"ZYKDISK", disk.string()}});
  EXPECT_EQ(r.status, 0) << r.out;
  // Not a batch run, so that the cards are read; no browser.
  EXPECT_EQ(count(r.out, " GridRanger: You entered Batch=n\n"), 1);
  EXPECT_EQ(count(r.out, " Dashboard: You entered (open browser=n)\n"), 1);
  for (const char* echo : {" GridRanger: You entered Disks=n\n", " GridRanger: You entered Disks=y\n"})
    EXPECT_EQ(count(r.out, echo), 5) << echo;
  EXPECT_EQ(count(r.out, " GridRanger: You entered N=800\n"), 10);
  EXPECT_EQ(count(r.out, "| Location  =   Memory |"), 5);
  EXPECT_EQ(count(r.out, "| Location  =     Disk |"), 5);
  // Each matrix file on disk is at least twice the pool.
  const std::regex size_line("\\| Equations = +800 \\| I/O Block = +\\d+ \\| Size \\(Mb\\) = +(\\d+) \\|");
  std::vector<int> sizes;
  for (std::sregex_iterator i(r.out.begin(), r.out.end(), size_line), end; i != end; ++i)
    sizes.push_back(std::stoi((*i)[1]));
  ASSERT_EQ(sizes.size(), 10u) << r.out;
  for (size_t k = 5; k < 10; ++k) EXPECT_GE(sizes[k] * 1048576.0, 2 * 8.0 * kPool) << "problem " << k + 1;
  const std::vector<double> e = errors(r.out);
  ASSERT_EQ(e.size(), 10u) << r.out;
  for (double x : e) EXPECT_LT(x, 1e-10);
  EXPECT_EQ(pass_totals(r.out), std::vector<int>(20, 3));
  EXPECT_EQ(count(r.out, " END   OF ZYK MATRIX FACTORING.\n TIME(SEC): CPU   ="), 10);
  EXPECT_EQ(count(r.out, " END   OF ZYK VECTOR SOLUTION.\n TIME(SEC): CPU   ="), 10);
  for (const char* wrong : {"Could not find the path", "Error getting file system information", "nan",
                            "numa_run_on_node", "WARNING", "ZYK_ERR", "Fatal", "FATAL", "ZYKBLK"})
    EXPECT_FALSE(has(r.out, wrong)) << wrong;
  expect_end_reports(r.out);
  const std::string page = d.read("pages/of/the run/Performance.html");
  EXPECT_TRUE(has(page, "class=complete>COMPLETED</td>")) << page;
  EXPECT_TRUE(has(page, ">CNDS</a>"));

  // The closing table of the main job over what the run printed.
  const Table t = closing_table(d, r.out);
  EXPECT_EQ(t.status, 0) << t.text;
  const std::vector<std::string> types = {"rs real symmetric", "rn real nonsymmetric", "ch complex Hermitian",
                                          "cs complex symmetric", "cn complex nonsymmetric"};
  ASSERT_EQ(t.rows.size(), 10u) << t.text;
  for (size_t k = 0; k < 10; ++k) {
    const std::vector<std::string>& row = t.rows[k];
    ASSERT_EQ(row.size(), 7u) << t.text;
    EXPECT_EQ(row[0], types[k % 5]);
    EXPECT_EQ(row[1], "800");
    EXPECT_EQ(row[2], "3");
    EXPECT_EQ(row[3], k < 5 ? "in memory" : "on disk");
    EXPECT_GT(std::stod(row[4]), 0.0);
    EXPECT_GE(std::stod(row[5]), 0.0);
    EXPECT_EQ(std::stod(row[6]), e[k]);
  }
  EXPECT_TRUE(has(t.text, "\n Every error is below 1e-10.\n")) << t.text;
}

// The closing table refuses an error at or above the bound, one that is
// not a number, and a run that solved nothing; a problem without vectors
// has no error and fails nothing.
TEST(GridRangerRun, TheClosingTableFailsEveryErrorThatIsNotBelowTheBound) {
  const std::string ok = " GridRanger: You entered mod=1\n GridRanger: You entered N=40\n"
                         " GridRanger: MAXIMUM ERROR =1.0e-14\n GridRanger: You answered (another solution=y)\n";
  const std::string no_vectors = " GridRanger: You entered mod=2\n GridRanger: You entered solution vectors=0\n"
                                 " GridRanger: You answered (another solution=n)\n";
  struct Case {
    const char* name;
    std::string out;
    int status;
    const char* line;
  } cases[] = {
      {"below", ok + no_vectors, 0, " Every error is below 1e-10."},
      {"at the bound", ok + " GridRanger: You entered mod=5\n GridRanger: MAXIMUM ERROR =1.0e-10\n"
                            " GridRanger: You answered (another solution=n)\n", 1, "in the problems 2."},
      {"not a number", " GridRanger: You entered mod=3\n GridRanger: MAXIMUM ERROR =-nan\n"
                       " GridRanger: You answered (another solution=n)\n", 1, "in the problems 1."},
      {"nothing solved", " GridRanger: You entered 0: Quitting.\n", 1, " No problem was solved."},
  };
  Dir d;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Table t = closing_table(d, c.out);
    EXPECT_EQ(t.status, c.status) << t.text;
    EXPECT_TRUE(has(t.text, c.line)) << t.text;
  }
}

// A run that did not end in order fails the closing table, which says
// which problem did not finish and never that every error is below the
// bound: a problem cut short by a fatal error (the run's exit status 255), a
// problem left before its solution, a run that failed after its last
// problem.
TEST(GridRangerRun, TheClosingTableFailsARunThatDidNotEndInOrder) {
  const std::string ok = " GridRanger: You entered mod=1\n GridRanger: You entered N=40\n"
                         " GridRanger: MAXIMUM ERROR =1.0e-14\n GridRanger: You answered (another solution=y)\n";
  const std::string started = " GridRanger: You entered mod=2\n GridRanger: You entered N=900\n"
                              " | Symmetric =       No | Segments  =        1 | Location  =     Disk |\n";
  const std::string fatal = " **********************\n * FATAL ERROR IN ZYK *\n * ZYK_ERR_WAIT       *\n"
                            " * PROCESS=         0 *\n **********************\n";
  struct Case {
    const char* name;
    std::string out;
    int status;
    const char* line;
    const char* last_row;
  } cases[] = {
      {"a fatal error", ok + started + fatal, 255, " Problem 2 did not finish: ZYK_ERR_WAIT.",
       "did not finish (ZYK_ERR_WAIT)"},
      {"left before its solution", ok + started + " GridRanger: You entered 0; Quitting.\n", 0,
       " Problem 2 did not finish.", "did not finish"},
      {"a failure after the last problem", ok, 255, " GridRanger ended with exit status 255.", "1.0e-14"},
  };
  Dir d;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Table t = closing_table(d, c.out, c.status);
    EXPECT_EQ(t.status, 1) << t.text;
    EXPECT_TRUE(has(t.text, std::string("\n") + c.line + "\n")) << t.text;
    EXPECT_FALSE(has(t.text, "Every error is below")) << t.text;
    ASSERT_FALSE(t.rows.empty()) << t.text;
    EXPECT_EQ(t.rows.back().back(), c.last_row) << t.text;
  }
  // The orderly run beside them passes.
  const Table t = closing_table(d, ok);
  EXPECT_EQ(t.status, 0) << t.text;
  EXPECT_TRUE(has(t.text, "\n Every error is below 1e-10.\n")) << t.text;
}

// What GridRanger prints of one problem: the echoes of its answers (every
// order entered), its file box and, for vectors, the largest error.
std::string printed(int type, const std::string& disks, const std::vector<int>& orders, int nv, bool another,
                    bool error = true) {
  std::string out = " GridRanger: You entered mod=" + std::to_string(type) + "\n GridRanger: You entered Disks=" +
                    disks + "\n";
  for (int n : orders) out += " GridRanger: You entered N=" + std::to_string(n) + "\n";
  out += " GridRanger: You entered solution vectors=" + std::to_string(nv) + "\n";
  out += std::string(" | Symmetric =      Yes | Segments  =        1 | Location  = ") +
         (disks == "y" ? "    Disk" : "  Memory") + " |\n";
  if (nv > 0 && error) out += " GridRanger: MAXIMUM ERROR =1.0e-14\n";
  return out + " GridRanger: You answered (another solution=" + (another ? "y" : "n") + ")\n";
}

// The closing table holds the run to the answers it was fed: every problem
// of the answers ran in its place with the type, memory or disks, order and
// vectors they give, the order taken at its first asking; a problem with
// vectors prints its error. The answers are read as GridRanger reads them:
// cards up to RETURN (an empty card too), an empty order the one offered,
// a batch run without the browser question and without cards.
TEST(GridRangerRun, TheClosingTableHoldsTheRunToItsAnswers) {
  const std::string two = "n\nn\n1\nn\n40\n1\nCOMMENT two cards\nIPRF=3\nRETURN\ny\n2\ny\n50\n2\n\ny\n";
  const std::string ran = printed(1, "n", {40}, 1, true) + printed(2, "y", {50}, 2, false);
  struct Case {
    const char* name;
    std::string answers, out;
    const char* line;  // printed below the table; null: the run passes
  } cases[] = {
      {"as asked", two, ran, nullptr},
      {"the order offered", "n\nn\n3\nn\n\n0\nRETURN\nn\n", printed(3, "n", {612}, 0, false), nullptr},
      {"a batch run", "y\n5\ny\n30\n2\nRETURN\nn\n", printed(5, "y", {30}, 2, false), nullptr},
      {"another type", two, printed(3, "n", {40}, 1, true) + printed(2, "y", {50}, 2, false),
       " Problem 1 did not run as the answers asked: type 3, not 1."},
      {"in memory", two, printed(1, "n", {40}, 1, true) + printed(2, "n", {50}, 2, false),
       " Problem 2 did not run as the answers asked: in memory, not on disk."},
      {"another order", two, printed(1, "n", {30}, 1, true) + printed(2, "y", {50}, 2, false),
       " Problem 1 did not run as the answers asked: order 30, not 40."},
      {"the order asked again", two, printed(1, "n", {40}, 1, true) + printed(2, "y", {50, 2}, 0, false),
       " Problem 2 did not run as the answers asked: the order asked again (50, then 2); 0 vectors, not 2."},
      {"fewer problems", two, printed(1, "n", {40}, 1, false), " Problem 2 of the answers did not run."},
      {"more problems", two, ran + printed(4, "n", {20}, 0, false), " Problem 3 is not in the answers."},
      {"no error", two, printed(1, "n", {40}, 1, true) + printed(2, "y", {50}, 2, false, false),
       " Problem 2 printed no error for its 2 vectors."},
  };
  Dir d;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Table t = closing_table(d, c.out, 0, c.answers);
    EXPECT_EQ(t.status, c.line == nullptr ? 0 : 1) << t.text;
    EXPECT_EQ(has(t.text, "\n Every error is below 1e-10.\n"), c.line == nullptr) << t.text;
    if (c.line != nullptr) {
      EXPECT_TRUE(has(t.text, std::string("\n") + c.line + "\n")) << t.text;
    }
  }
  // An error missing fails the run without answers too.
  const Table t = closing_table(d, printed(1, "n", {40}, 3, false, false));
  EXPECT_EQ(t.status, 1) << t.text;
  EXPECT_TRUE(has(t.text, "\n Problem 1 printed no error for its 3 vectors.\n")) << t.text;
}

// A real run cut short: the second problem's matrix file cannot be written
// (a file size limit below it, as a full disk), the library ends the run
// with a fatal error, and the closing table of what the run printed, its
// standard error included, names the problem and the error.
TEST(GridRangerRun, AFullDiskEndsTheRunAndTheClosingTableSaysWhere) {
  Dir d;
  fs::create_directories(d.path / "data");
  const Outcome r = run(d, "y\n" + problem(1, "n", 40, 1, true) + problem(2, "y", 1200, 0, false),
                        {{"ZYKDISK", (d.path / "data").string()}}, 4 << 20);
  EXPECT_EQ(r.status, 255) << r.out << r.err;
  const Table t = closing_table(d, r.out + r.err, r.status);
  EXPECT_EQ(t.status, 1) << t.text;
  ASSERT_EQ(t.rows.size(), 2u) << t.text;
  EXPECT_LT(std::stod(t.rows[0].back()), 1e-10) << t.text;
  EXPECT_EQ(t.rows[1][0], "rn real nonsymmetric") << t.text;
  EXPECT_TRUE(t.rows[1].back().starts_with("did not finish (ZYK_ERR_")) << t.text;
  EXPECT_TRUE(has(t.text, "\n Problem 2 did not finish: ZYK_ERR_")) << t.text;
  EXPECT_TRUE(has(t.text, "\n GridRanger ended with exit status 255.\n")) << t.text;
  EXPECT_FALSE(has(t.text, "Every error is below")) << t.text;
}

// Every page a run leaves, as a headless browser loads it: each has its
// title, no console error, and every link between pages names a page file
// that exists (the GPU pages are not written without GPUs: nothing links
// them then), every link to the manual a page of the manual the build
// wrote. The run factors a block matrix in memory and one on disk,
// with their pictures.
TEST(GridRangerRun, EveryPageOfARunLoadsAndEveryLinkBetweenPagesResolves) {
  const std::string binary = zyk_test::browser();
  if (binary.empty()) GTEST_SKIP() << "no headless browser (chromium) installed";
  Dir d;
  const fs::path html = d.path / "html", disk = d.path / "data", profile = d.path / "profile";
  fs::create_directories(disk);
  fs::create_directories(profile);
  const Outcome r =
      run(d, "y\n" + problem(3, "n", 300, 2, true) + problem(2, "y", 300, 2, false),
          {{"ZYKDISK", disk.string()}, {"ZYKMAN", "file://" + std::string(ZYK_TEST_BUILT_MANUAL)}});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::regex title("<title>DASHBOARD ([^<]+) Page</title>");
  int pages = 0, links = 0;
  for (const auto& e : fs::directory_iterator(html)) {
    const std::string name = e.path().filename().string();
    if (!name.ends_with(".html")) continue;
    SCOPED_TRACE(name);
    ++pages;
    const zyk_test::Load l = zyk_test::load(binary, profile, e.path());
    ASSERT_EQ(l.status, 0) << l.log;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(l.dom, m, title)) << l.dom;
    EXPECT_EQ(m[1].str() + ".html", name);
    EXPECT_FALSE(has(l.log, ":CONSOLE")) << l.log;
    for (const std::string& target : zyk_test::local_links(l.dom)) {
      ++links;
      EXPECT_TRUE(fs::exists(html / target)) << name << " links " << target;
    }
  }
  EXPECT_EQ(pages, int(zyk_test::kCpuPages.size())) << "every page of a run without GPUs";
  EXPECT_GT(links, 10 * pages) << "the navigation bar of every page at least";
}

TEST(GridRangerRun, EveryTypeOnDisk) {
  Dir d;
  const fs::path disk = d.path / "data";
  fs::create_directory(disk);
  std::string answers = "y\n";
  for (int t = 1; t <= 5; ++t) answers += problem(t, "y", 200, 3, t < 5);
  const Outcome r = run(d, answers, {{"ZYKDISK", disk.string()}});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(count(r.out, " GridRanger: You entered Disks=y\n"), 5);
  EXPECT_EQ(count(r.out, "   FREEDU...(Gbytes)="), 5);
  EXPECT_EQ(count(r.out, "   FREEDS...(Gbytes)="), 5);
  EXPECT_EQ(count(r.out, "   Size..(R*8 Words)="), 5);
  const std::vector<double> e = errors(r.out);
  ASSERT_EQ(e.size(), 5u) << r.out;
  for (double x : e) EXPECT_LT(x, 1e-10);
  EXPECT_EQ(pass_totals(r.out), std::vector<int>(10, 3));
}

struct DialogueCase {
  const char* name;
  std::string answers;
  std::vector<std::string> present, absent;
  int errors;  // MAXIMUM ERROR lines
};

TEST(GridRangerRun, DialogueWaysOut) {
  const DialogueCase cases[] = {
      {"type 0", "y\n0\n", {"\n GridRanger: You entered 0: Quitting.\n"}, {"Disks="}, 0},
      {"order 0",
       "y\n1\nn\n0\n",
       {" GridRanger: You entered N=0\n", "\n GridRanger: You entered 0; Quitting.\n"},
       {"Checking memory"},
       0},
      {"no vectors",
       "y\n" + problem(2, "n", 50, 0, false),
       {" GridRanger: You entered solution vectors=0\n", " GridRanger: You answered (another solution=n)\n"},
       {"Writing the RHS", "MAXIMUM ERROR", "Quitting"},
       0},
      {"second problem",
       "y\n" + problem(1, "n", 40, 1, true) + problem(4, "n", 30, 5, false),
       {" GridRanger: You answered (another solution=y)\n",
        " GridRanger: Enter Control-R to refresh your browser\n"},
       {},
       2},
      {"type out of range",
       "y\n9\n0\n",
       {" Value must be between 0 and 5: Try again\n", "You entered 0: Quitting."},
       {},
       0},
      {"answers end before the type",
       "y\n",
       {" GridRanger: You entered mod=0\n", "You entered 0: Quitting."},
       {"Disks="},
       0},
      {"answers end before the order",
       "y\n2\nn\n",
       {" GridRanger: You entered N=0\n", "You entered 0; Quitting."},
       {"Checking memory"},
       0},
      {"answers end after the vectors",
       "y\n3\nn\n60\n2\n",
       {" GridRanger: You answered (another solution=n)\n"},
       {},
       1},
      {"a 100000-character answer",
       std::string(100000, 'y') + "\n" + problem(5, "n", 20, 1, false),
       {" GridRanger: You entered Batch=y\n"},
       {},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome r = run(c.answers);
    EXPECT_EQ(r.status, 0) << r.out;
    for (const auto& p : c.present) EXPECT_TRUE(has(r.out, p)) << p << "\n" << r.out;
    for (const auto& p : c.absent) EXPECT_FALSE(has(r.out, p)) << p;
    const std::vector<double> e = errors(r.out);
    EXPECT_EQ(int(e.size()), c.errors) << r.out;
    for (double x : e) EXPECT_LT(x, 1e-10);
    expect_end_reports(r.out);
  }
}

// A second problem with more vectors than the first writes and checks them
// all: the shared counter starts again at 0.
TEST(GridRangerRun, ASecondProblemWithMoreVectorsHandlesThemAll) {
  const Outcome r = run("y\n" + problem(2, "n", 30, 2, true) + problem(2, "n", 30, 7, false));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(pass_totals(r.out), (std::vector<int>{2, 2, 7, 7}));
}

// The numbers offered in the brackets of the prompts "PROMPT[n]>" (the
// default) or "PROMPT (0:n)" (the bound), in order.
std::vector<long long> offered(const std::string& out, const std::string& prompt, char open) {
  std::vector<long long> v;
  for (size_t at = 0; (at = out.find(prompt, at)) != std::string::npos; at += prompt.size()) {
    const size_t from = out.find(open, at + prompt.size() - 1);
    if (from != std::string::npos) v.push_back(std::atoll(out.c_str() + from + (open == '(' ? 3 : 1)));
  }
  return v;
}

// Each problem is sized by the pool in force. After a MAXMD card in the
// first problem, the problems of the five types that follow offer an order
// that fits that pool and a vector bound it holds: both taken, every one is
// solved, in the smallest pool the program is tried with as in a larger
// one. A card that leaves the accepted problem without room is answered
// with a message and the order question again. (Cards are read in an
// interactive run only.)
TEST(GridRangerRun, EachProblemIsSizedByThePoolInForce) {
  const std::map<std::string, std::string> env = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
  const auto first_in = [](int64_t pool) {
    return "n\nn\n1\nn\n50\n0\nMAXMD=" + std::to_string(pool) + "\nRETURN\ny\n";
  };
  const std::string first = first_in(1000000);
  for (const int64_t pool : {50000, 1000000}) {
    SCOPED_TRACE("MAXMD=" + std::to_string(pool));
    // The five types in turn, with ORDERS and VECTORS as answers (empty: the
    // defaults, no vectors).
    const auto five = [&](const std::vector<long long>& orders, const std::vector<long long>& vectors) {
      std::string answers = first_in(pool);
      for (size_t t = 0; t < 5; ++t)
        answers += std::to_string(t + 1) + "\nn\n" + (orders.empty() ? "" : std::to_string(orders[t])) + "\n" +
                   (vectors.empty() ? "0" : std::to_string(vectors[t])) + "\nRETURN\n" + (t < 4 ? "y\n" : "n\n");
      return run(answers, env);
    };
    const Outcome asked = five({}, {});
    std::vector<long long> orders = offered(asked.out, "GridRanger: Enter the size of the matrix[", '[');
    std::vector<long long> bounds = offered(asked.out, "GridRanger: Enter the number of solution vectors (", '(');
    ASSERT_EQ(orders.size(), 6u) << asked.out;
    ASSERT_EQ(bounds.size(), 6u) << asked.out;
    EXPECT_FALSE(has(asked.out, "Matrix file could not be opened.")) << asked.out;
    // The first problem was sized by the pool the run started with.
    const long long at_start = orders.front();
    orders.erase(orders.begin());
    bounds.erase(bounds.begin());
    for (size_t t = 0; t < 5; ++t) {
      // A dense matrix of a good share of the pool.
      EXPECT_GT(double(orders[t]), std::sqrt(double(pool)) / 4) << "type " << t + 1;
      EXPECT_LT(orders[t], at_start) << "type " << t + 1;
      EXPECT_GE(bounds[t], 1) << "type " << t + 1;
    }
    const Outcome solved = five(orders, bounds);
    EXPECT_EQ(solved.status, 0) << solved.out;
    EXPECT_FALSE(has(solved.out, "ZYK_ERR")) << solved.out;
    const std::vector<double> e = errors(solved.out);
    ASSERT_EQ(e.size(), 5u) << solved.out;
    for (double x : e) EXPECT_LT(x, 1e-10);
  }

  const Outcome refused = run(first + "1\nn\n600\n10\nMAXMD=200000\nRETURN\n\n5\nRETURN\nn\n", env);
  EXPECT_EQ(refused.status, 0) << refused.out;
  EXPECT_TRUE(has(refused.out,
                  "\n GridRanger: The memory now in force (MAXMD=200192) has no room for this problem.\n"))
      << refused.out;
  EXPECT_EQ(count(refused.out, " GridRanger: Enter the size of the matrix["), 3);
  EXPECT_TRUE(has(refused.out, " GridRanger: You entered solution vectors=5\n"));
  const std::vector<double> last = errors(refused.out);
  ASSERT_EQ(last.size(), 1u) << refused.out;
  EXPECT_LT(last[0], 1e-10);
}

// A pool cut by a card to 50,000 words under a problem of order 3000 on
// disk: the problem has no room, and the order asked again offers one the
// library then makes, factors and solves, on every processor or on one. An
// order past what the pool can block (1217, once accepted by the trial and
// then refused by the initialisation with a fatal end) is refused by the
// trial and asked again; where a machine's pool can block it, it is solved
// (its answers then give no vectors, a card the reader ignores and the
// end). The order the trial offers at the start is sized by the data
// directory's free space, whatever it is.
TEST(GridRangerRun, InAPoolCutBelowTheProblemTheOrderOfferedIsSolved) {
  Dir d;
  const fs::path disk = d.path / "data";
  fs::create_directory(disk);
  const std::map<std::string, std::string> env = {
      {"ZYKDISK", disk.string()}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
  const std::string start = "n\nn\n1\ny\n3000\n3\nMAXMD=50000\n";
  struct Case {
    const char* name;
    std::string answers;
  } cases[] = {
      {"the order offered", start + "RETURN\n\n3\nRETURN\nn\n"},
      {"the order offered, one processor", start + "MAXCPU=1\nRETURN\n\n3\nRETURN\nn\n"},
      {"1217", start + "RETURN\n1217\n\n3\nRETURN\nn\n"},
      {"1217, one processor", start + "MAXCPU=1\nRETURN\n1217\n\n3\nRETURN\nn\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome r = run(d, c.answers, env);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out, "\n GridRanger: The memory now in force (MAXMD=50176) has no room for this problem.\n"))
        << r.out;
    for (const char* wrong : {"ZYK could not select the block size", "ZYK_ERR", "MEMORY REQUESTED", "Fatal"})
      EXPECT_FALSE(has(r.out, wrong)) << wrong << "\n" << r.out;
    const bool refused = has(r.out, " GridRanger: You entered N=1217\n GridRanger: Checking memory\n\n\n"
                                    " GridRanger: Matrix file could not be opened.\n");
    const std::vector<double> e = errors(r.out);
    if (has(c.name, "1217") && !refused) {
      EXPECT_TRUE(e.empty()) << r.out;
      EXPECT_EQ(count(r.out, " GridRanger: You answered (another solution=n)\n"), 1) << r.out;
      continue;
    }
    EXPECT_EQ(e.size(), 1u) << r.out;
    for (double x : e) EXPECT_LT(x, 1e-10);
    EXPECT_EQ(count(r.out, "| Location  =     Disk |"), 1) << r.out;
  }
}

TEST(GridRangerRun, AMissingDataDirectory) {
  Dir d;
  const std::string missing = (d.path / "no" / "such").string();
  {
    SCOPED_TRACE("batch");
    const Outcome r = run(d, "y\n" + problem(1, "y", 30, 1, false), {{"ZYKDISK", missing}});
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_TRUE(has(r.out, " Cannot access directory " + missing + "\n"));
    EXPECT_TRUE(has(r.out, " Batch job is terinating\n"));
    EXPECT_TRUE(has(r.out,
                    "\n *******************************************\n"
                    " * GridRanger: Ending due to bad input. *\n"
                    " *******************************************\n"));
    EXPECT_FALSE(has(r.out, "MAXIMUM ERROR"));
    expect_end_reports(r.out);
  }
  {
    SCOPED_TRACE("interactive");
    // Not batch, no browser, then the problem.
    const Outcome r = run(d, "n\nn\n" + problem(1, "y", 30, 1, false),
                          {{"ZYKDISK", missing}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out, " Disks will not be used\n"));
    EXPECT_FALSE(has(r.out, "Ending due to bad input"));
    const std::vector<double> e = errors(r.out);
    ASSERT_EQ(e.size(), 1u) << r.out;
    EXPECT_LT(e[0], 1e-10);
  }
}

// Without ZYKDISK the directory answered is created with its parents and
// handed to the file store through the environment.
TEST(GridRangerRun, ADataDirectoryAnsweredIsCreatedAndUsed) {
  Dir d;
  const std::string data = (d.path / "new" / "data").string();
  const Outcome r = run(d, "y\n1\ny\n" + data + "\n40\n2\nRETURN\nn\n", {{"ZYKDISK", ""}});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, " which has not been defined.\n")) << r.out;
  EXPECT_TRUE(has(r.out, " Directory " + data + " was created.")) << r.out;
  EXPECT_TRUE(fs::is_directory(data));
  const std::vector<double> e = errors(r.out);
  ASSERT_EQ(e.size(), 1u) << r.out;
  EXPECT_LT(e[0], 1e-10);
  EXPECT_TRUE(has(r.out, "Location  =     Disk")) << r.out;
}

struct BrowserCase {
  const char* name;
  std::string launcher;  // body of the fake xdg-open; empty: none on PATH
  bool display;
  std::vector<std::string> lines;  // after " Dashboard: You entered (open browser=y)\n"
};

TEST(GridRangerRun, TheBrowserLaunchGetsThePageAsOneArgument) {
  Dir d;
  const std::string pages = (d.path / "web pages 'q' \"dq\" $(touch gotcha)").string();
  fs::create_directories(pages);
  const std::string page = pages + "/Help.html";
  const std::string command = " DASHBOARD: xdg-open " + page + "\n";
  const BrowserCase cases[] = {
      {"status 0", "exit 0", true, {" DASHBOARD: Browser launched successfully\n"}},
      {"status 3", "exit 3", true, {command, "            Required tool could not be found\n"}},
      {"status 4", "exit 4", true, {command, "            Action failed.\n"}},
      {"a signal", "kill -9 $$", true, {command, "\n"}},  // no code line
      {"no launcher", "", true, {command, "            Required tool could not be found\n"}},
      {"no display", "exit 0", false, {" DASHBOARD: No display; open " + page + " in a browser.\n"}},
  };
  const fs::path bin = d.path / "bin";
  fs::create_directory(bin);
  // The fake tools write their arguments one a line (the library asks
  // findmnt too, later).
  std::ofstream(bin / "findmnt") << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done >> \""
                                 << (d.path / "findmnt.args").string() << "\"\necho fakefs\n";
  fs::permissions(bin / "findmnt", fs::perms::owner_all);
  // Only the fake tools are on the path: the system's launcher is not.
  const std::string path = bin.string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(bin / "xdg-open");
    fs::remove(d.path / "xdg.args");
    fs::remove(d.path / "findmnt.args");
    if (!c.launcher.empty()) {
      std::ofstream(bin / "xdg-open") << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \""
                                      << (d.path / "xdg.args").string() << "\"\n"
                                      << c.launcher << "\n";
      fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    }
    const Outcome r = run(
        d, "n\ny\n0\n",
        // With a data directory the Disks page, written before the launch,
        // has nothing to report in between.
        {{"ZYKHTML", pages}, {"ZYKDISK", d.path.string()}, {"PATH", path}, {"DISPLAY", c.display ? ":99" : ""},
         {"WAYLAND_DISPLAY", ""}});
    EXPECT_EQ(r.status, 0) << r.out;
    std::string expected = " Dashboard: You entered (open browser=y)\n";
    for (const auto& l : c.lines) expected += l;
    EXPECT_TRUE(has(r.out, expected)) << expected << "\n" << r.out;
    EXPECT_TRUE(has(r.out, "    This directory was mounted with the fakefs filesystem.\n")) << r.out;
    EXPECT_EQ(d.read("findmnt.args").rfind("--output=FSTYPE\n-nfT\n" + pages + "\n", 0), 0u)
        << d.read("findmnt.args");
    if (!c.launcher.empty() && c.display) {
      EXPECT_EQ(d.read("xdg.args"), page + "\n");
    } else {
      EXPECT_FALSE(fs::exists(d.path / "xdg.args"));
    }
    EXPECT_TRUE(fs::exists(fs::path(pages) / "Help.html"));
    EXPECT_FALSE(fs::exists(d.path / "gotcha"));
    EXPECT_FALSE(fs::exists(fs::path(pages) / "gotcha"));
  }
}

TEST(GridRangerRun, WithoutZykhtmlThePagesGoToTheWorkingDirectory) {
  Dir d;
  const Outcome r = run(d, "y\n0\n", {{"ZYKHTML", ""}});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out,
                  "    Environment variable ZYKHTML is not defined.\n"
                  "    Defaulting to the current working directory.\n"));
  EXPECT_TRUE(fs::exists(d.path / "Performance.html"));
}

// A page directory that cannot be created is reported; the run goes on.
TEST(GridRangerRun, APageDirectoryThatCannotBeCreated) {
  Dir d;
  d.write("plain", "a file, not a directory");
  const std::string html = (d.path / "plain" / "html").string();
  const Outcome r = run(d, "y\n" + problem(1, "n", 20, 1, false), {{"ZYKHTML", html}});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "    Directory " + html + " could not be created: ")) << r.out;
  EXPECT_TRUE(has(r.out, "    The dashboard will not be written.\n"));
  EXPECT_EQ(errors(r.out).size(), 1u);
}

}  // namespace
