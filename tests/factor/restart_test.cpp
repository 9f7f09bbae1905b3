// Restart after a crash, as a user meets it. A calling program of its own
// (factor_restart_run) makes its matrix file and its two vector files (the
// right-hand side written at once, the solution) with kept files (IFKEEP 1),
// saves their lists and factors out of core, with restart records (IREST 1)
// unless a case says otherwise, the other parameters as a run leaves them but
// for the size of its case (order, block size, pool, four CPU threads):
// block storage (rs, cn), profile storage (rs) and slab storage (rn). This
// test kills it (SIGKILL) at points the program reports: before the
// factorization, at the first record of the first block column, while a
// later block column's records are being written (with and without IREST),
// and while the solve writes the solution. New processes then reopen copies
// of all the kept files the way a user does (the matrix with xxdi_, both
// vector files with zykov_, IEXIST 1, the saved lists) and resume: a
// restart past the block columns that are safe is refused with error 34
// naming the first equation that is not, and the restarts at the first
// block column not yet safe, at one earlier, at 1 (and for a solve, the
// solve alone) each give the factor and the solution of an uninterrupted
// run, bit for bit where the order of computation is the same, also over
// two I/O queues. Kept files are one process's while it writes them: a
// second process that reopens them, keeping its files or not, is refused
// with error 6 and removes no name, and the first ends right; processes
// that only read a kept factor share it, and one that keeps no files
// leaves the names that another has open; of two restarts that both
// reopened the files, the one refused at its first write lets the other
// go on. A flush that fails under IREST ends the factorization with error
// 9; without IREST it stays a caution.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/oracle.hpp"
#include "tests/saved_state.hpp"
#include "zyklua.hpp"

namespace {

namespace fs = std::filesystem;
using zyk::lua::WORDS;

struct Case {
  const char* name;
  int64_t n;
  int64_t words;       // per value: 1 real, 2 complex
  bool two_parts;      // [U] beside [L]
  int64_t kill_after;  // progress lines before a stop in the middle
  bool same_order;     // a restart computes in the uninterrupted order
};

// Sizes as the program has them.
const Case kCases[] = {
    {"rs-block", 600, 1, false, 5, true},
    {"cn-block", 360, 2, true, 4, true},
    {"rs-profile", 700, 1, false, 2, false},
    {"rn-slab", 400, 1, true, 4, true},
};

// A run of the program: its exit status (or the signal that ended it), and
// what it left in DIR/NAME.out and printed.
struct Outcome {
  bool exited = false;
  int status = -1;
  std::map<std::string, std::string> out;
  std::string log;
};

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<int64_t> int_words(const fs::path& p, size_t n = SIZE_MAX) {
  const std::string s = slurp(p);
  std::vector<int64_t> w(std::min(n, s.size() / 8));
  std::memcpy(w.data(), s.data(), w.size() * 8);
  return w;
}

std::vector<double> real_words(const fs::path& p, size_t n) {
  const std::string s = slurp(p);
  std::vector<double> w(std::min(n, s.size() / 8));
  std::memcpy(w.data(), s.data(), w.size() * 8);
  return w;
}

// The saved matrix list (the first of the saved lists).
std::vector<int64_t> saved_list(const fs::path& p) { return int_words(p, WORDS); }

// The last safe block column that the restart record of a kept table holds;
// -1 when the table keeps none.
int64_t safe_column(const std::vector<int64_t>& table, const int64_t* lua) {
  const size_t at = size_t(lua[zyk::lua::LENTAB]);
  if (table.size() < at + 2 || table[at] != zyk::restart_record::TAG) return -1;
  return table[at + 1];
}

// The last equations of the block columns (segments) of a kept table.
std::vector<int64_t> last_equations(const std::vector<int64_t>& table, const int64_t* lua) {
  const zyk::SegTable t =
      zyk::segtab_layout(lua[zyk::lua::NUMEQ], lua[zyk::lua::NUMSEG], lua[zyk::lua::MFMAT],
                         lua[zyk::lua::ISYM], false);
  return {table.begin() + (t.seglst - 1), table.begin() + (t.seglst - 1 + lua[zyk::lua::NUMSEG])};
}

// Runs of the program on one case in a directory of the test's own.
class ProgramRuns : public testing::Test {
 protected:
  void use(const Case& c) {
    case_ = &c;
    const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
    std::string id = std::string(t->test_suite_name()) + "_" + t->name();
    for (char& ch : id)
      if (ch == '/') ch = '_';
    dir_ = fs::path(testing::TempDir()) / ("zyk_" + std::to_string(getpid()) + "_" + id);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    for (int& fd : pipe_)
      if (fd >= 0) ::close(fd);
    for (int& fd : held_)
      if (fd >= 0) ::close(fd);
    if (!HasFailure() && !dir_.empty()) fs::remove_all(dir_);
  }

  // Starts the program with ARGS (after the case and the mode; the first is
  // the name of the files), its results to DIR/TAG.out and its output to
  // DIR/TAG.log (TAG the name of the files when empty); KEEP_FD stays open
  // in it, IN_FD is its standard input (else /dev/null).
  pid_t start(const std::string& mode, const std::vector<std::string>& args, int keep_fd = -1,
              const std::vector<std::string>& env = {}, int in_fd = -1, const std::string& tag = "") {
    const std::string name = tag.empty() ? args.at(0) : tag;
    std::vector<std::string> a = {ZYK_RESTART_RUN, case_->name, mode, dir_.string()};
    a.insert(a.end(), args.begin(), args.end());
    if (keep_fd >= 0) a.push_back("fd=" + std::to_string(keep_fd));
    if (!tag.empty()) a.push_back("out=" + tag);
    std::vector<char*> argv;
    for (std::string& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> e;
    for (char** p = environ; *p != nullptr; ++p) e.emplace_back(*p);
    e.insert(e.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (std::string& s : e) envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const std::string log = (dir_ / (name + ".log")).string();
    if (in_fd >= 0)
      posix_spawn_file_actions_adddup2(&fa, in_fd, 0);
    else
      posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    for (int fd : {pipe_[0], pipe_[1], go_[0], go_[1]})
      if (fd >= 0 && fd != keep_fd && fd != in_fd) posix_spawn_file_actions_addclose(&fa, fd);
    for (int fd : held_)
      if (fd >= 0) posix_spawn_file_actions_addclose(&fa, fd);
    if (in_fd >= 0) posix_spawn_file_actions_addclose(&fa, in_fd);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    EXPECT_EQ(rc, 0) << "cannot start " << argv[0];
    return rc == 0 ? pid : -1;
  }

  Outcome finish(pid_t pid, const std::string& name) {
    Outcome r;
    int ws = 0;
    if (pid <= 0 || waitpid(pid, &ws, 0) != pid) return r;
    r.exited = WIFEXITED(ws);
    r.status = r.exited ? WEXITSTATUS(ws) : WIFSIGNALED(ws) ? -WTERMSIG(ws) : -1;
    std::istringstream out(slurp(dir_ / (name + ".out")));
    for (std::string k, v; out >> k >> v;) r.out[k] = v;
    r.log = slurp(dir_ / (name + ".log"));
    return r;
  }

  Outcome run(const std::string& mode, const std::vector<std::string>& args,
              const std::vector<std::string>& env = {}, const std::string& tag = "") {
    return finish(start(mode, args, -1, env, -1, tag), tag.empty() ? args.at(0) : tag);
  }

  // A run of MODE made to stop (ARGS hold its stop=K:M, or linger=1): started
  // with the stop's pipe, it reports the equations of its stop there. HOLD
  // keeps it waiting for go() instead of for its kill; go(i) lets the i-th
  // run held go on. False when it ended first.
  bool start_stopped(const std::string& mode, const std::vector<std::string>& args, bool hold,
                     pid_t* pid, int64_t eqs[2], const std::string& tag = "") {
    EXPECT_EQ(pipe(pipe_), 0);
    if (hold) {
      EXPECT_EQ(pipe(go_), 0);
    }
    std::vector<std::string> a = args;
    if (hold) a.push_back("hold=1");
    *pid = start(mode, a, pipe_[1], {}, hold ? go_[0] : -1, tag);
    ::close(pipe_[1]);
    pipe_[1] = -1;
    if (hold) {
      ::close(go_[0]);
      go_[0] = -1;
      held_.push_back(go_[1]);
      go_[1] = -1;
    }
    const ssize_t got = ::read(pipe_[0], eqs, 2 * sizeof(int64_t));
    ::close(pipe_[0]);
    pipe_[0] = -1;
    return got == ssize_t(2 * sizeof(int64_t));
  }
  // Lets the I-th held run go on.
  void go(size_t i = 0) {
    ASSERT_LT(i, held_.size());
    const char c = 1;
    EXPECT_EQ(::write(held_[i], &c, 1), 1);
    ::close(held_[i]);
    held_[i] = -1;
  }

  // The kept files of NAME (its matrix parts L, D, U, T and its vector
  // files B and X) copied under COPY.
  void copy_files(const std::string& name, const std::string& copy) {
    for (const char* part : {"L", "D", "U", "T", "BV", "XV"}) {
      const fs::path from = dir_ / (name + part);
      if (fs::exists(from)) fs::copy_file(from, dir_ / (copy + part), fs::copy_options::overwrite_existing);
    }
    fs::copy_file(dir_ / (name + ".lists"), dir_ / (copy + ".lists"), fs::copy_options::overwrite_existing);
  }

  // Those of the kept files of NAME (its matrix parts and its vector files
  // B and X) that are not in the directory.
  std::vector<std::string> missing_files(const std::string& name) const {
    std::vector<std::string> parts = {"L", "D", "T", "BV", "XV"};
    if (case_->two_parts) parts.push_back("U");
    std::vector<std::string> missing;
    for (const std::string& p : parts)
      if (!fs::exists(dir_ / (name + p))) missing.push_back(name + p);
    return missing;
  }

  // Files of GOT against those of WANT: the records, the table with its
  // restart record and pivots, the diagonal and the solution (their first
  // N values; the words after them are a record's unused end), as far as
  // WANT's files go (a file made with its end block written is longer).
  // Bit for bit when BITWISE, else to 1e-12 of the largest value.
  void expect_same_files(const std::string& got, const std::string& want, bool bitwise) {
    const Case& c = *case_;
    const size_t values = size_t(c.n * c.words);
    auto compare = [&](const char* part, size_t n) {
      SCOPED_TRACE(got + part + " against " + want + part);
      const std::vector<double> w = real_words(dir_ / (want + part), n),
                                g = real_words(dir_ / (got + part), w.size());
      ASSERT_EQ(g.size(), w.size());
      if (bitwise) {
        EXPECT_EQ(std::memcmp(g.data(), w.data(), 8 * g.size()), 0);
        return;
      }
      double scale = 0.0, diff = 0.0;
      for (size_t i = 0; i < w.size(); ++i) {
        scale = std::max(scale, std::abs(w[i]));
        diff = std::max(diff, std::abs(g[i] - w[i]));
      }
      EXPECT_LE(diff, 1e-12 * scale);
    };
    compare("L", SIZE_MAX);
    if (c.two_parts) compare("U", SIZE_MAX);
    const std::vector<int64_t> wt = int_words(dir_ / (want + "T"));
    EXPECT_EQ(int_words(dir_ / (got + "T"), wt.size()), wt);
    compare("D", values);
    compare("XV", values);
  }

  const Case* case_ = nullptr;
  fs::path dir_;
  int pipe_[2] = {-1, -1};
  int go_[2] = {-1, -1};
  std::vector<int> held_;  // the go descriptors of the runs held
};

// Where a run is killed.
enum class Point { BeforeTheFactor, FirstColumn, Middle, MiddleWithoutIrest, Solve };

struct KillCase {
  Case c;
  Point point;
};

const char* point_name(Point p) {
  switch (p) {
    case Point::BeforeTheFactor: return "before_the_factor";
    case Point::FirstColumn: return "first_column";
    case Point::Middle: return "middle";
    case Point::MiddleWithoutIrest: return "middle_without_irest";
    case Point::Solve: return "solve";
  }
  return "";
}

std::vector<KillCase> kill_cases() {
  std::vector<KillCase> v;
  for (const Case& c : kCases)
    for (Point p : {Point::BeforeTheFactor, Point::FirstColumn, Point::Middle,
                    Point::MiddleWithoutIrest, Point::Solve})
      v.push_back({c, p});
  return v;
}

void PrintTo(const KillCase& k, std::ostream* os) { *os << k.c.name << " " << point_name(k.point); }

class RestartAfterKill : public ProgramRuns, public testing::WithParamInterface<KillCase> {
 protected:
  void SetUp() override { use(GetParam().c); }
};

TEST_P(RestartAfterKill, ReopeningEveryKeptFileGivesTheSolutionOfOneRunOrANumberedRefusal) {
  const Case& c = GetParam().c;
  const Point point = GetParam().point;
  const Outcome whole = run("make", {"W"});
  ASSERT_TRUE(whole.exited && whole.status == 0) << whole.log;
  EXPECT_LE(std::stod(whole.out.at("backward_error")), zyk::oracle::kBound);

  // The killed run. In the middle: K progress lines, then the third record
  // of the next block column is not written; the earlier ones may be, in
  // part. Without IREST the files are made to their full size (IOLAST), so
  // that nothing a restart reads is missing from them.
  std::vector<std::string> args = {"K"};
  switch (point) {
    case Point::BeforeTheFactor: args.push_back("stop=0:0"); break;
    case Point::FirstColumn: args.push_back("stop=0:1"); break;
    case Point::Middle: args.push_back("stop=" + std::to_string(c.kill_after) + ":3"); break;
    case Point::MiddleWithoutIrest:
      args.insert(args.end(), {"stop=" + std::to_string(c.kill_after) + ":3", "IREST=0", "IOLAST=1"});
      break;
    case Point::Solve: args.push_back("stop=-1:1"); break;
  }
  pid_t pid = -1;
  int64_t eqs[2] = {};
  const bool stopped = start_stopped("make", args, false, &pid, eqs);
  if (stopped) kill(pid, SIGKILL);
  const Outcome killed = finish(pid, "K");
  ASSERT_TRUE(stopped) << "the run did not stop:\n" << killed.log;
  ASSERT_EQ(killed.status, -SIGKILL);
  const int64_t first = eqs[0], last = eqs[1];

  // How far the file knows itself safe.
  const std::vector<int64_t> lua = saved_list(dir_ / "K.lists");
  const std::vector<int64_t> ends = last_equations(int_words(dir_ / "WT"), lua.data());
  const int64_t numseg = int64_t(ends.size()), n = c.n;
  const int64_t safe = safe_column(int_words(dir_ / "KT"), lua.data());
  struct Resume {
    int64_t lowasm;   // 0: the solve alone
    int64_t refused;  // a restart asked first, refused with error 34; 0 none
    int64_t unsafe;   // the first equation not yet safe that the refusal names
  };
  std::vector<Resume> resumes;
  switch (point) {
    case Point::BeforeTheFactor:
    case Point::FirstColumn:
    case Point::MiddleWithoutIrest:
      // Nothing safe: a restart past the first block column is refused,
      // one from the start gives the factor.
      EXPECT_EQ(safe, point == Point::BeforeTheFactor ? -1 : 0);
      resumes = {{1, point == Point::MiddleWithoutIrest ? last + 1 : ends[0] + 1, 1}};
      break;
    case Point::Middle:
      ASSERT_GE(safe, 1);
      ASSERT_LT(safe + 1, numseg) << "a block column after the first unsafe one";
      EXPECT_EQ(ends[size_t(safe - 1)], last);
      resumes = {{last + 1, n, last + 1}, {first, 0, 0}, {1, 0, 0}};
      break;
    case Point::Solve:
      // The factor is whole; the solution file was made and never written.
      EXPECT_EQ(safe, numseg);
      resumes = {{0, 0, 0}, {ends[size_t(numseg - 2)] + 1, 0, 0}, {1, 0, 0}};
      break;
  }

  const char* names[] = {"A", "B", "C"};
  for (size_t i = 0; i < resumes.size(); ++i) {
    const Resume& r = resumes[i];
    SCOPED_TRACE(std::string("resumed at equation ") + std::to_string(r.lowasm));
    copy_files("K", names[i]);
    const Outcome resumed = run("resume", {names[i], names[i], std::to_string(r.lowasm), std::to_string(r.refused)});
    ASSERT_TRUE(resumed.exited && resumed.status == 0) << resumed.log;
    if (r.refused > 0) {
      EXPECT_EQ(resumed.out.at("refused_nerror"), "34") << resumed.log;
      EXPECT_EQ(std::stoll(resumed.out.at("refused_d1")), r.refused == n ? ends[size_t(numseg - 2)] + 1 : r.refused)
          << "the restart equation";
      EXPECT_EQ(std::stoll(resumed.out.at("refused_d2")), r.unsafe) << "the first equation not yet safe";
    }
    EXPECT_LE(std::stod(resumed.out.at("backward_error")), zyk::oracle::kBound);
    expect_same_files(names[i], "W", c.same_order || r.lowasm <= 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Storages, RestartAfterKill, testing::ValuesIn(kill_cases()),
                         [](const testing::TestParamInfo<KillCase>& i) {
                           std::string s = std::string(i.param.c.name) + "_" + point_name(i.param.point);
                           for (char& ch : s)
                             if (ch == '-') ch = '_';
                           return s;
                         });

// A process that writes kept files has them alone: while one factors, a
// second that reopens its files with its saved lists is refused with error
// 6 naming the first file it opens, both where an error returns and where
// it ends the run with its report, and leaves them as they are: whether it
// keeps its files or not (IFKEEP 0 makes it a scratch open, which removes
// the names of the files it opens) and whether it would factor or only
// solve. The first then ends with the factor and solution of an
// uninterrupted run, its files all there.
struct SecondRun {
  const char* what;
  std::vector<std::string> args;  // after the names: LOWASM, REFUSED, options
};
void PrintTo(const SecondRun& r, std::ostream* os) { *os << r.what; }

const SecondRun kSecondRuns[] = {
    {"keeping_and_factoring", {"1", "0"}},
    {"scratch_factoring", {"1", "0", "IFKEEP=0"}},
    {"scratch_solving", {"0", "0", "IFKEEP=0"}},
};

class SecondRuns : public ProgramRuns, public testing::WithParamInterface<SecondRun> {
 protected:
  // The second run's arguments, and OPTION after them.
  std::vector<std::string> second_args(const std::string& option = "") const {
    std::vector<std::string> args = {"K", "K"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    if (!option.empty()) args.push_back(option);
    return args;
  }
};

TEST_P(SecondRuns, AreRefusedTheFilesThatTheFirstIsWriting) {
  use(kCases[0]);
  const Outcome whole = run("make", {"W"});
  ASSERT_TRUE(whole.exited && whole.status == 0) << whole.log;
  pid_t pid = -1;
  int64_t eqs[2] = {};
  ASSERT_TRUE(start_stopped("make", {"K", "stop=" + std::to_string(kCases[0].kill_after) + ":3"}, true, &pid, eqs));
  Outcome second = run("resume", second_args(), {}, "K2");
  EXPECT_TRUE(second.exited && second.status == 1) << second.log;
  EXPECT_EQ(second.out["failed"], "init");
  EXPECT_EQ(second.out["nerror"], "6");
  EXPECT_EQ(second.out["d3"], "3");
  EXPECT_EQ(second.out["file"], "KT");
  const Outcome ended = run("resume", second_args("IERROR=0"), {}, "K3");
  EXPECT_FALSE(ended.exited && ended.status == 0) << ended.log;
  EXPECT_NE(ended.log.find("THE FILE IS BEING WRITTEN BY ANOTHER PROCESS."), std::string::npos) << ended.log;
  EXPECT_NE(ended.log.find("=KT "), std::string::npos) << "the file's name:\n" << ended.log;
  EXPECT_EQ(missing_files("K"), std::vector<std::string>{}) << "while the first runs";
  go();
  const Outcome first = finish(pid, "K");
  ASSERT_TRUE(first.exited && first.status == 0) << first.log;
  expect_same_files("K", "W", true);
  EXPECT_EQ(missing_files("K"), std::vector<std::string>{}) << "after the first ended";
}

INSTANTIATE_TEST_SUITE_P(ProgramRuns, SecondRuns, testing::ValuesIn(kSecondRuns),
                         [](const testing::TestParamInfo<SecondRun>& i) { return std::string(i.param.what); });

// Processes that only read a kept factor share it: while one solves with
// it, another solves with it too. A third that would factor it again (write
// it) is refused with error 6 at its first write, before it has changed
// anything; the first then ends right.
TEST_F(ProgramRuns, ReadersShareAKeptFactorAndAWriterIsRefusedWhileTheyReadIt) {
  use(kCases[0]);
  const Outcome whole = run("make", {"W"});
  ASSERT_TRUE(whole.exited && whole.status == 0) << whole.log;
  const std::vector<int64_t> table = int_words(dir_ / "WT");
  pid_t pid = -1;
  int64_t eqs[2] = {};
  ASSERT_TRUE(start_stopped("resume", {"W", "W", "0", "0", "stop=-1:1", "x=R1"}, true, &pid, eqs, "R1"));
  const Outcome reader = run("resume", {"W", "W", "0", "0", "x=R2"}, {}, "R2");
  EXPECT_TRUE(reader.exited && reader.status == 0) << reader.log;
  EXPECT_LE(std::stod(reader.out.at("backward_error")), zyk::oracle::kBound);
  Outcome writer = run("resume", {"W", "W", "1", "0", "x=R3"}, {}, "R3");
  EXPECT_TRUE(writer.exited && writer.status == 1) << writer.log;
  EXPECT_EQ(writer.out["nerror"], "6");
  EXPECT_EQ(writer.out["d3"], "4");
  EXPECT_EQ(writer.out["file"], "WT");
  EXPECT_EQ(int_words(dir_ / "WT"), table) << "the refused writer changed the table";
  go();
  const Outcome first = finish(pid, "R1");
  ASSERT_TRUE(first.exited && first.status == 0) << first.log;
  EXPECT_LE(std::stod(first.out.at("backward_error")), zyk::oracle::kBound);
  EXPECT_EQ(slurp(dir_ / "R1XV").substr(0, 8 * kCases[0].n), slurp(dir_ / "WXV").substr(0, 8 * kCases[0].n));
}

// A reader that keeps no files (IFKEEP 0) shares a kept factor with another
// reader as any reader does, and leaves the names of the files that the
// other has open. Alone, it removes the names of the files it opened, as a
// scratch open does.
TEST_F(ProgramRuns, AScratchReaderRemovesNoNameThatAnotherProcessHoldsOpen) {
  use(kCases[0]);
  const Outcome whole = run("make", {"W"});
  ASSERT_TRUE(whole.exited && whole.status == 0) << whole.log;
  pid_t pid = -1;
  int64_t eqs[2] = {};
  ASSERT_TRUE(start_stopped("resume", {"W", "W", "0", "0", "stop=-1:1", "x=R1"}, true, &pid, eqs, "R1"));
  const Outcome scratch = run("resume", {"W", "W", "0", "0", "x=R2", "IFKEEP=0"}, {}, "R2");
  EXPECT_TRUE(scratch.exited && scratch.status == 0) << scratch.log;
  EXPECT_LE(std::stod(scratch.out.at("backward_error")), zyk::oracle::kBound);
  EXPECT_EQ(missing_files("W"), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(dir_ / "R2XV")) << "its own new file is a scratch file";
  go();
  const Outcome first = finish(pid, "R1");
  ASSERT_TRUE(first.exited && first.status == 0) << first.log;
  EXPECT_LE(std::stod(first.out.at("backward_error")), zyk::oracle::kBound);
  EXPECT_EQ(slurp(dir_ / "R1XV").substr(0, 8 * kCases[0].n), slurp(dir_ / "WXV").substr(0, 8 * kCases[0].n));
  EXPECT_EQ(missing_files("W"), std::vector<std::string>{});
  const Outcome alone = run("resume", {"W", "W", "0", "0", "x=R3", "IFKEEP=0"}, {}, "R3");
  EXPECT_TRUE(alone.exited && alone.status == 0) << alone.log;
  EXPECT_LE(std::stod(alone.out.at("backward_error")), zyk::oracle::kBound);
  EXPECT_EQ(missing_files("W"), std::vector<std::string>({"WL", "WD", "WT", "WBV"}))
      << "the files it opened go; the solution file it did not open stays";
}

// Two restarts of the same kept files that both reopen them before either
// writes: the one that writes first and is refused (the other has the
// files open) lets go of them at once, so that the other, going on while
// the refused one still runs, is not refused in turn: it ends with the
// factor and solution of an uninterrupted run. Both for a factor and for a
// solve (which writes the solution file).
struct TwoRestarts {
  const char* what;
  std::string lowasm, stop;  // of the restarts; the first one is held at STOP
  const char* refused_call;
  const char* refused_file;
};
void PrintTo(const TwoRestarts& r, std::ostream* os) { *os << r.what; }

const TwoRestarts kTwoRestarts[] = {
    {"factoring", "1", "stop=0:0", "factor", "KT"},
    {"solving", "0", "stop=-1:1", "solve", "KXV"},
};

class SimultaneousRestarts : public ProgramRuns, public testing::WithParamInterface<TwoRestarts> {};

TEST_P(SimultaneousRestarts, TheRefusedOneLetsTheOtherWrite) {
  const TwoRestarts& r = GetParam();
  use(kCases[0]);
  const Outcome whole = run("make", {"W"});
  ASSERT_TRUE(whole.exited && whole.status == 0) << whole.log;
  copy_files("W", "K");
  // The first has every file open and waits before its first write.
  pid_t first_pid = -1;
  int64_t eqs[2] = {};
  ASSERT_TRUE(start_stopped("resume", {"K", "K", r.lowasm, "0", r.stop}, true, &first_pid, eqs, "K1"));
  // The second writes first and is refused; it goes on running, its files
  // open.
  pid_t second_pid = -1;
  ASSERT_TRUE(start_stopped("resume", {"K", "K", r.lowasm, "0", "linger=1"}, true, &second_pid, eqs, "K2"))
      << "the second restart was not refused";
  go(0);
  Outcome first = finish(first_pid, "K1");
  go(1);
  Outcome second = finish(second_pid, "K2");
  EXPECT_TRUE(first.exited && first.status == 0) << first.log;
  EXPECT_EQ(first.out["failed"], "") << "nerror " << first.out["nerror"] << " d3 " << first.out["d3"]
                                     << " file " << first.out["file"];
  EXPECT_TRUE(second.exited && second.status == 1) << second.log;
  EXPECT_EQ(second.out["failed"], r.refused_call);
  EXPECT_EQ(second.out["nerror"], "6");
  EXPECT_EQ(second.out["d3"], "4");
  EXPECT_EQ(second.out["file"], r.refused_file);
  if (first.exited && first.status == 0) {
    EXPECT_LE(std::stod(first.out.at("backward_error")), zyk::oracle::kBound);
    expect_same_files("K", "W", true);
  }
}

INSTANTIATE_TEST_SUITE_P(Restarts, SimultaneousRestarts, testing::ValuesIn(kTwoRestarts),
                         [](const testing::TestParamInfo<TwoRestarts>& i) { return std::string(i.param.what); });

// A restart over two I/O queues (NUMIOQ 2) after a kill in the middle of
// the factorization: every kept file is reopened on the striping its list
// records, the vector files (records of 1200 words, which stripe) as the
// matrix file; the restart ends with the factor and solution of an
// uninterrupted run, piece for piece.
TEST_F(ProgramRuns, ARestartOverTwoQueuesReopensTheVectorFilesOnTheirStriping) {
  const Case wide = {"rs-wide", 1200, 1, false, 5, true};
  use(wide);
  const fs::path queues[] = {dir_ / "q0", dir_ / "q1"};
  zyk_test::SavedEnvironment saved;
  for (int q = 0; q < 2; ++q) {
    fs::create_directories(queues[q]);
    setenv(("ZYKDISK" + std::to_string(q) + "00").c_str(), queues[q].c_str(), 1);
  }
  const Outcome whole = run("make", {"W", "NUMIOQ=2"});
  ASSERT_TRUE(whole.exited && whole.status == 0) << whole.log;
  pid_t pid = -1;
  int64_t eqs[2] = {};
  const bool stopped = start_stopped("make", {"K", "stop=5:3", "NUMIOQ=2"}, false, &pid, eqs);
  if (stopped) kill(pid, SIGKILL);
  const Outcome killed = finish(pid, "K");
  ASSERT_TRUE(stopped) << killed.log;
  for (const fs::path& q : queues)
    for (const char* part : {"L", "BV", "XV"}) ASSERT_TRUE(fs::exists(q / (std::string("K") + part))) << q / part;
  const Outcome resumed = run("resume", {"K", "K", "1", "0", "NUMIOQ=2"});
  ASSERT_TRUE(resumed.exited && resumed.status == 0) << resumed.log;
  EXPECT_LE(std::stod(resumed.out.at("backward_error")), zyk::oracle::kBound);
  for (const fs::path& q : queues)
    for (const char* part : {"L", "XV"}) {
      SCOPED_TRACE(q / part);
      EXPECT_EQ(slurp(q / (std::string("K") + part)), slurp(q / (std::string("W") + part)));
    }
}

// A flush of the device that fails while restart records are written
// (IREST 1): the data a restart would rely on may not be on the device, so
// the factorization ends with error 9 (an error return under IERROR), and
// the run ends in order.
TEST_F(ProgramRuns, FailedFlushUnderIrestEndsTheFactorizationWithError9) {
  use(kCases[0]);
  Outcome r = run("make", {"F"}, {"ZYK_TEST_FAILED_FSYNC=5"});
  EXPECT_TRUE(r.exited && r.status == 1) << r.log;
  EXPECT_EQ(r.out["failed"], "factor");
  EXPECT_EQ(r.out["nerror"], "9");
  EXPECT_NE(r.log.find("\nzyk__io: CAUTION:\nzyk__io: fsync returned status = -1\n"), std::string::npos) << r.log;
}

// Without restart records the flushes of large writes (IOTYPE 3) are a
// precaution: one that fails is a caution, and the factor and solution
// come out right.
TEST_F(ProgramRuns, FailedFlushWithoutIrestIsACaution) {
  use(kCases[0]);
  const Outcome r = run("make", {"F", "IREST=0", "IOTYPE=3", "NEQBIO=100"}, {"ZYK_TEST_FAILED_FSYNC=2"});
  ASSERT_TRUE(r.exited && r.status == 0) << r.log;
  EXPECT_LE(std::stod(r.out.at("backward_error")), zyk::oracle::kBound);
  EXPECT_NE(r.log.find("\nzyk__io: CAUTION:\nzyk__io: fsync returned status = -1\n"), std::string::npos) << r.log;
}

}  // namespace
