// The main job scripts/run.sh run whole on a short answers file whose second
// problem needs more disk than the data directory has: GridRanger refuses
// the order and asks again, the next answers fall out of step with its
// questions, and the script must fail and name the problem, where it once
// ended "Every error is below 1e-10." with status 0. The script runs in a
// tree of its own whose GridRanger is the one built here; its build steps
// meet stand-ins for cmake and dpkg-query (no build, no package manager,
// no network).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/child_process.hpp"

namespace {

namespace fs = std::filesystem;

// Three problems: rs of order 200 in memory, rn of order 1200 on disk (a
// matrix file of 17 MB) and cs of order 300 on disk (1 MB).
constexpr char kAnswers[] =
    "n\nn\n"
    "1\nn\n200\n2\nRETURN\ny\n"
    "2\ny\n1200\n3\nRETURN\ny\n"
    "4\ny\n300\n2\nRETURN\nn\n";
constexpr char kSmallDisk[] = "8388608";  // bytes: room for the first and last problems only

// How the data directory is given its room.
enum class Room {
  Tmpfs,     // a tmpfs of 8 MB, mounted in a mount namespace of the script's own
  Reported,  // its file system reports 8 MB free (tests/app/free_space.c)
  Enough,    // as it is
};

struct Case {
  const char* name;
  Room room;
  int status;
  size_t rows;                     // of the closing table
  std::vector<std::string> lines;  // whole lines the script prints
  std::vector<std::string> absent;
};

std::ostream& operator<<(std::ostream& o, const Case& c) { return o << c.name; }

using zyk_test::Dir;

struct Outcome {
  int status = -1;
  std::string out;  // standard output and error
};

// Runs ARGV (found on PATH) in D with the environment changed by ENV (an
// empty value removes the variable) and no standard input.
Outcome run(const Dir& d, std::vector<std::string> argv, std::map<std::string, std::string> env) {
  std::vector<std::string> vars = zyk_test::child_environment(env);
  const std::vector<char*> envp = zyk_test::exec_array(vars), args = zyk_test::exec_array(argv);
  const std::string out = (d.path / "out.txt").string();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(d.path.c_str()) != 0 || !freopen("/dev/null", "r", stdin) || !freopen(out.c_str(), "w", stdout) ||
        dup2(fileno(stdout), fileno(stderr)) < 0)
      _exit(126);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, d.read("out.txt")};
}

// Whether this process may mount a tmpfs in a mount namespace of its own
// (as root, or as a user where the system allows user namespaces).
bool tmpfs_allowed(const Dir& d) {
  fs::create_directories(d.path / "probe");
  return run(d,
             {"unshare", "--user", "--map-root-user", "--mount", "--", "sh", "-c",
              "mount -t tmpfs -o size=1m zykprobe \"$0\"", (d.path / "probe").string()},
             {})
             .status == 0;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The rows of the closing table in OUT: the lines after its heading up to
// the first empty one.
std::vector<std::string> table_rows(const std::string& out) {
  std::vector<std::string> rows;
  const size_t at = out.rfind("\n Type ");
  if (at == std::string::npos) return rows;
  std::istringstream lines(out.substr(out.find('\n', at + 1) + 1));
  for (std::string l; std::getline(lines, l) && !l.empty();) rows.push_back(l);
  return rows;
}

class RunScript : public testing::TestWithParam<Case> {};

TEST_P(RunScript, FailsAndNamesEachProblemThatDidNotRunAsTheAnswersAsked) {
  const Case& c = GetParam();
  Dir d;
  if (c.room == Room::Tmpfs && !tmpfs_allowed(d)) GTEST_SKIP() << "no tmpfs can be mounted here";
  d.link("tree/scripts/run.sh", RUN_SH);
  d.link("tree/scripts/configure.sh", CONFIGURE_SH);
  d.link("tree/app/closing_table.awk", CLOSING_TABLE);
  d.link("tree/build/app/GridRanger", GRIDRANGER);
  d.write("bin/cmake", "#!/bin/sh\nexit 0\n", true);
  d.write("bin/dpkg-query", "#!/bin/sh\nprintf 'install ok installed'\n", true);
  d.write("answers.txt", kAnswers);
  const fs::path data = d.path / "data";
  fs::create_directories(data);

  std::map<std::string, std::string> env = {
      {"PATH", (d.path / "bin").string() + ":" + std::getenv("PATH")},
      {"ZYKDISK", data.string()},
      {"ZYKHTML", (d.path / "html").string()},
      {"DISPLAY", ""},
      {"WAYLAND_DISPLAY", ""}};
  std::vector<std::string> argv = {"bash", (d.path / "tree/scripts/run.sh").string(),
                                   (d.path / "answers.txt").string()};
  if (c.room == Room::Tmpfs) {
    argv.insert(argv.begin(), {"unshare", "--user", "--map-root-user", "--mount", "--", "sh", "-c",
                               std::string("mount -t tmpfs -o size=") + kSmallDisk + " zykdata \"$0\" && exec \"$@\"",
                               data.string()});
  } else if (c.room == Room::Reported) {
    env["LD_PRELOAD"] = FREE_SPACE;
    env["ZYKTEST_SMALL_DIR"] = fs::canonical(data).string();
    env["ZYKTEST_FREE_BYTES"] = kSmallDisk;
    // A sanitizer's run time is then not the first library loaded.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
  }
  const Outcome r = run(d, argv, env);
  EXPECT_EQ(r.status, c.status) << r.out;
  EXPECT_EQ(table_rows(r.out).size(), c.rows) << r.out;
  for (const std::string& l : c.lines) EXPECT_TRUE(has(r.out, "\n" + l + "\n")) << l << "\n" << r.out;
  for (const std::string& l : c.absent) EXPECT_FALSE(has(r.out, l)) << l << "\n" << r.out;
  // The scratch directory of the run is gone.
  EXPECT_TRUE(fs::is_empty(data));
}

const Case kCases[] = {
    {"a tmpfs too small",
     Room::Tmpfs,
     1,
     2,
     {" GridRanger: Matrix file could not be opened.",
      " Problem 2 did not run as the answers asked: the order asked again (1200, then 3); 0 vectors, not 3.",
      " Problem 3 of the answers did not run."},
     {"Every error is below"}},
    {"a file system that reports too little room",
     Room::Reported,
     1,
     2,
     {" GridRanger: Matrix file could not be opened.",
      " Problem 2 did not run as the answers asked: the order asked again (1200, then 3); 0 vectors, not 3.",
      " Problem 3 of the answers did not run."},
     {"Every error is below"}},
    {"room for every problem",
     Room::Enough,
     0,
     3,
     {" Every error is below 1e-10."},
     {"could not be opened", "did not run"}},
};

INSTANTIATE_TEST_SUITE_P(Rooms, RunScript, testing::ValuesIn(kCases), [](const auto& info) {
  std::string n;
  for (const char ch : std::string(info.param.name)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return n;
});

}  // namespace
