// Restart after a crash, as a user meets it. A calling program of its own
// (factor_restart_run) factors out of core with restart records (IREST 1)
// and kept files (IFKEEP 1), the other parameters as a run leaves them but
// for the size of its case (order, block size, pool, four CPU threads):
// block storage (rs, cn), profile storage (rs) and slab storage (rn). This test kills it (SIGKILL) part-way through the
// factorization, at a point the program reports: after K progress lines,
// while the next block column's records are being written. New processes
// then reopen copies of the kept files with the list saved at their
// creation and resume at the first block column not yet safe, at one
// earlier and at 1; each gives the factor and the solution of an
// uninterrupted run (bit for bit where the order of computation is the
// same, else to 1e-12), and each first asks for a restart past
// the safe block columns, which is refused with error 34 naming both
// equations. A flush that fails under IREST ends the factorization with
// error 9; without IREST it stays a caution.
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
#include "zyklua.hpp"

namespace {

namespace fs = std::filesystem;
using zyk::lua::WORDS;

struct Case {
  const char* name;
  int64_t n;
  int64_t words;       // per value: 1 real, 2 complex
  bool two_parts;      // [U] beside [L]
  int64_t kill_after;  // progress lines before the stop
  bool same_order;     // a restart computes in the uninterrupted order
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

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

std::vector<int64_t> int_words(const fs::path& p) {
  const std::string s = slurp(p);
  std::vector<int64_t> w(s.size() / 8);
  std::memcpy(w.data(), s.data(), w.size() * 8);
  return w;
}

std::vector<double> real_words(const fs::path& p, size_t n) {
  const std::string s = slurp(p);
  std::vector<double> w(std::min(n, s.size() / 8));
  std::memcpy(w.data(), s.data(), w.size() * 8);
  return w;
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
    if (!HasFailure() && !dir_.empty()) fs::remove_all(dir_);
  }

  // Starts the program with ARGS (after the case, the mode and the
  // directory), its output to DIR/NAME.log; KEEP_FD stays open in it.
  pid_t start(const std::string& mode, const std::string& name, const std::vector<std::string>& args,
              int keep_fd = -1, const std::vector<std::string>& env = {}) {
    std::vector<std::string> a = {ZYK_RESTART_RUN, case_->name, mode, dir_.string(), name};
    a.insert(a.end(), args.begin(), args.end());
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
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    for (int fd : {pipe_[0], keep_fd == pipe_[1] ? -1 : pipe_[1]})
      if (fd >= 0) posix_spawn_file_actions_addclose(&fa, fd);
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

  Outcome run(const std::string& mode, const std::string& name, const std::vector<std::string>& args,
          const std::vector<std::string>& env = {}) {
    return finish(start(mode, name, args, -1, env), name);
  }

  // The kept files of NAME (its letters L, D, U, T) copied under COPY.
  void copy_files(const std::string& name, const std::string& copy) {
    for (const char* part : {"L", "D", "U", "T"}) {
      const fs::path from = dir_ / (name + part);
      if (fs::exists(from)) fs::copy_file(from, dir_ / (copy + part), fs::copy_options::overwrite_existing);
    }
  }

  // Files of GOT against those of WANT: the records, the table with its
  // restart record and pivots, the diagonal and the solution (their first
  // N values; the words after them are a record's unused end). Bit for bit
  // when the order of computation is the same, else to 1e-12 of the
  // largest value.
  void expect_same_files(const std::string& got, const std::string& want) {
    const Case& c = *case_;
    const size_t values = size_t(c.n * c.words);
    auto compare = [&](const char* part, size_t n) {
      SCOPED_TRACE(got + part + " against " + want + part);
      const std::vector<double> g = real_words(dir_ / (got + part), n),
                                w = real_words(dir_ / (want + part), n);
      ASSERT_EQ(g.size(), w.size());
      if (c.same_order) {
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
    const size_t all = SIZE_MAX;
    compare("L", all);
    if (c.two_parts) compare("U", all);
    EXPECT_EQ(int_words(dir_ / (got + "T")), int_words(dir_ / (want + "T")));
    compare("D", values);
    compare("XV", values);
  }

  const Case* case_ = nullptr;
  fs::path dir_;
  int pipe_[2] = {-1, -1};
};

class RestartAfterKill : public ProgramRuns, public testing::WithParamInterface<Case> {
 protected:
  void SetUp() override { use(GetParam()); }
};

// The last safe block column that the restart record of a kept table holds;
// -1 when the table keeps none.
int64_t safe_column(const std::vector<int64_t>& table, const int64_t* lua) {
  const size_t at = size_t(lua[zyk::lua::LENTAB]);
  if (table.size() < at + 2 || table[at] != zyk::restart_record::TAG) return -1;
  return table[at + 1];
}

std::vector<int64_t> saved_list(const fs::path& p) {
  const std::vector<int64_t> w = int_words(p);
  EXPECT_EQ(w.size(), size_t(WORDS));
  return w;
}

// The last equations of the block columns (segments) of a kept table.
std::vector<int64_t> last_equations(const std::vector<int64_t>& table, const int64_t* lua) {
  const zyk::SegTable t =
      zyk::segtab_layout(lua[zyk::lua::NUMEQ], lua[zyk::lua::NUMSEG], lua[zyk::lua::MFMAT],
                         lua[zyk::lua::ISYM], false);
  return {table.begin() + (t.seglst - 1), table.begin() + (t.seglst - 1 + lua[zyk::lua::NUMSEG])};
}

TEST_P(RestartAfterKill, ResumesFromTheKeptFilesWithTheFactorOfOneRun) {
  const Case& c = GetParam();
  const Outcome whole = run("whole", "W", {});
  ASSERT_TRUE(whole.exited && whole.status == 0) << whole.log;
  EXPECT_LE(std::stod(whole.out.at("backward_error")), zyk::oracle::kBound);

  // The killed run: K progress lines, then the third record of the next
  // block column is not written; the earlier ones may be, in part.
  ASSERT_EQ(pipe(pipe_), 0);
  const pid_t pid = start("kill", "K", {std::to_string(c.kill_after), "3", std::to_string(pipe_[1])},
                          pipe_[1]);
  ::close(pipe_[1]);
  pipe_[1] = -1;
  int64_t eqs[2] = {};
  const ssize_t got = ::read(pipe_[0], eqs, sizeof eqs);
  ::close(pipe_[0]);
  pipe_[0] = -1;
  if (got == ssize_t(sizeof eqs)) kill(pid, SIGKILL);
  const Outcome killed = finish(pid, "K");
  ASSERT_EQ(got, ssize_t(sizeof eqs)) << "the run did not stop:\n" << killed.log;
  ASSERT_EQ(killed.status, -SIGKILL);
  const int64_t first = eqs[0], last = eqs[1];

  // The file knows how far it is safe: the block column that ends at the
  // last equation reported.
  const std::vector<int64_t> lua = saved_list(dir_ / "K.lists");
  const std::vector<int64_t> table = int_words(dir_ / "KT");
  const std::vector<int64_t> ends = last_equations(table, lua.data());
  const int64_t safe = safe_column(table, lua.data());
  ASSERT_GE(safe, 1);
  ASSERT_LT(safe + 1, int64_t(ends.size())) << "a block column after the first unsafe one";
  EXPECT_EQ(ends[size_t(safe - 1)], last);

  struct Resume {
    const char* name;
    int64_t lowasm;
  };
  for (const Resume& r : {Resume{"A", last + 1}, Resume{"B", first}, Resume{"C", 1}}) {
    SCOPED_TRACE(std::string("resumed at equation ") + std::to_string(r.lowasm));
    copy_files("K", r.name);
    const Outcome resumed = run("resume", r.name, {std::to_string(r.lowasm), std::to_string(c.n), "K"});
    ASSERT_TRUE(resumed.exited && resumed.status == 0) << resumed.log;
    // The last equation lies beyond the first unsafe block column.
    EXPECT_EQ(resumed.out.at("refused_nerror"), "34");
    EXPECT_EQ(std::stoll(resumed.out.at("refused_d1")), ends[ends.size() - 2] + 1) << "the restart equation";
    EXPECT_EQ(std::stoll(resumed.out.at("refused_d2")), last + 1) << "the first equation not yet safe";
    expect_same_files(r.name, "W");
  }
}

INSTANTIATE_TEST_SUITE_P(Storages, RestartAfterKill, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) {
                           std::string s = i.param.name;
                           for (char& ch : s)
                             if (ch == '-') ch = '_';
                           return s;
                         });

// A flush of the device that fails while restart records are written
// (IREST 1): the data a restart would rely on may not be on the device, so
// the factorization ends with error 9 (an error return under IERROR), and
// the run ends in order.
TEST_F(ProgramRuns, FailedFlushUnderIrestEndsTheFactorizationWithError9) {
  use(kCases[0]);
  Outcome r = run("whole", "F", {}, {"ZYK_TEST_FAILED_FSYNC=5"});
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
  const Outcome r = run("whole", "F", {"IREST=0", "IOTYPE=3", "NEQBIO=100"}, {"ZYK_TEST_FAILED_FSYNC=2"});
  ASSERT_TRUE(r.exited && r.status == 0) << r.log;
  EXPECT_LE(std::stod(r.out.at("backward_error")), zyk::oracle::kBound);
  EXPECT_NE(r.log.find("\nzyk__io: CAUTION:\nzyk__io: fsync returned status = -1\n"), std::string::npos) << r.log;
}

}  // namespace
