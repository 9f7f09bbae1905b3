// The locks of kept files as another process sees them. A lock of another
// open file description (taken here through a descriptor of the test's own,
// as a second process would) stands for the other process: a kept file made
// by an open is write-locked until its close, one found by an open is
// read-locked until its first write, units of one file in this process
// share the lock, a child made by fork() keeps none, and files made as
// scratch files take none. A file found takes the lock whether or not the
// run keeps it, and no scratch rule removes a name while another process
// holds the file. A write refused because another process has the file
// open lets go of every read lock, which each unit takes again before its
// next transfer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "exec/text/concat.hpp"
#include "io/store/file_store.hpp"
#include "io/store/unit_files.hpp"
#include "tests/io/io_fixture.hpp"

using namespace zyk;
using namespace zyk::iotest;

namespace {

// A descriptor of the file PATH of the test's own, through which it takes
// the locks of "another process".
class Other {
 public:
  explicit Other(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {}
  ~Other() {
    if (fd_ >= 0) ::close(fd_);
  }
  Other(const Other&) = delete;
  Other& operator=(const Other&) = delete;
  bool valid() const { return fd_ >= 0; }
  // Whether a lock of TYPE over the whole file can be taken now; it is
  // held when taken, until release() or the end of the object.
  bool can_lock(short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    return fcntl(fd_, F_OFD_SETLK, &fl) == 0;
  }
  void release() { can_lock(F_UNLCK); }

 private:
  int fd_;
};

class FileLocks : public FileStore {
 protected:
  void SetUp() override {
    FileStore::SetUp();
    ipar(P::IFKEEP) = 1;
    ipar(P::IEXIST) = 0;
  }
  // Opens the vector file X (on disk XV; NAME for another) of 2 records of
  // 512 words under IEXIST.
  int64_t open_x(int64_t iexist, int64_t* lu, const std::string& name = "X") {
    ipar(P::IEXIST) = iexist;
    const int64_t st = open_unit(name, 5, 512, 2, lu, Where::Disk);
    ipar(P::IEXIST) = 0;
    return st;
  }
  std::string path(const std::string& name = "X") const { return dir_ + "/" + name + "V"; }
  // A kept file NAME made, holding V in its first word, and closed.
  void make_kept(double v, const std::string& name = "X") {
    int64_t lu = 0;
    ASSERT_EQ(open_x(0, &lu, name), 0);
    ASSERT_EQ(write_one(lu, v), 0);
    ASSERT_EQ(zyk__close_(&lu), 0);
  }
  // The first word of LU, or NaN when the read failed.
  double read_one(int64_t lu) {
    const test::Region r = test::get_region(1, "word");
    *word(r.md1) = 0;
    return read_at(lu, 1, r.md1, 1) == 0 ? *word(r.md1) : std::nan("");
  }
  // V written to the first word of LU.
  int64_t write_one(int64_t lu, double v) {
    const test::Region r = test::get_region(1, "word");
    *word(r.md1) = v;
    return write_at(lu, 1, r.md1, 1);
  }
};

TEST_F(FileLocks, AFileMadeIsWriteLockedUntilItsClose) {
  int64_t lu = 0;
  ASSERT_EQ(open_x(0, &lu), 0);
  Other other(path());
  ASSERT_TRUE(other.valid());
  EXPECT_FALSE(other.can_lock(F_RDLCK));
  EXPECT_EQ(zyk__close_(&lu), 0);
  EXPECT_TRUE(other.can_lock(F_WRLCK)) << "the close lets the lock go";
}

TEST_F(FileLocks, AFileFoundIsReadLockedUntilItsFirstWrite) {
  int64_t lu = 0;
  ASSERT_EQ(open_x(0, &lu), 0);
  ASSERT_EQ(write_one(lu, 1.0), 0);
  ASSERT_EQ(zyk__close_(&lu), 0);
  ASSERT_EQ(open_x(1, &lu), 0);
  Other other(path());
  EXPECT_TRUE(other.can_lock(F_RDLCK)) << "readers share the file";
  EXPECT_FALSE(other.can_lock(F_WRLCK));
  // While the other reads, the first write is refused: error 6 names the
  // file, and nothing is written.
  testing::internal::CaptureStdout();
  EXPECT_EQ(write_one(lu, 2.0), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(ipar(P::NERROR), err::OPEN);
  EXPECT_EQ(zykdat_[dat::DETAIL + 3], open_refusal::OPEN_ELSEWHERE);
  EXPECT_EQ(std::string(dch_at(dch::FILENAME), 3), "XV ");
  EXPECT_EQ(file_words(path()), std::vector<double>{1.0});
  // Once the other lets go, the write takes the file for itself.
  other.release();
  ipar(P::NERROR) = 0;
  EXPECT_EQ(write_one(lu, 2.0), 0);
  EXPECT_EQ(file_words(path()), std::vector<double>{2.0});
  EXPECT_FALSE(other.can_lock(F_RDLCK));
  EXPECT_EQ(zyk__close_(&lu), 0);
  EXPECT_TRUE(other.can_lock(F_WRLCK));
}

TEST_F(FileLocks, AFileAnotherProcessWritesIsRefusedAtItsOpen) {
  int64_t lu = 0;
  ASSERT_EQ(open_x(0, &lu), 0);
  ASSERT_EQ(zyk__close_(&lu), 0);
  Other other(path());
  ASSERT_TRUE(other.can_lock(F_WRLCK));
  for (int64_t iexist : {1, 2}) {
    SCOPED_TRACE(iexist);
    ipar(P::NERROR) = 0;
    EXPECT_EQ(open_x(iexist, &lu), 1);
    EXPECT_EQ(ipar(P::NERROR), err::OPEN);
    EXPECT_EQ(zykdat_[dat::DETAIL + 3], open_refusal::WRITTEN_ELSEWHERE);
    EXPECT_EQ(std::string(dch_at(dch::FILENAME), 3), "XV ");
    EXPECT_EQ(lu, 0);
    EXPECT_EQ(fil_at(fil::TYPE, 1), 0) << "the unit is free again";
    EXPECT_TRUE(fs::exists(path())) << "the file stays";
  }
}

// A run that does not keep its files (IFKEEP 0) is refused a file that
// another process writes as any run is, and the file keeps its name.
TEST_F(FileLocks, AFileFoundTakesTheLockWhateverIfkeepSays) {
  make_kept(1.0);
  Other other(path());
  ASSERT_TRUE(other.can_lock(F_WRLCK));
  ipar(P::IFKEEP) = 0;
  int64_t lu = 0;
  EXPECT_EQ(open_x(1, &lu), 1);
  EXPECT_EQ(ipar(P::NERROR), err::OPEN);
  EXPECT_EQ(zykdat_[dat::DETAIL + 3], open_refusal::WRITTEN_ELSEWHERE);
  EXPECT_EQ(lu, 0);
  EXPECT_EQ(file_words(path()), std::vector<double>{1.0}) << "the file stays as it is";
}

// The rules that remove a file's name when the run does not keep it: the
// scratch open of a file found, the close and the reopen of its
// descriptors under IFKEEP 0. Each leaves the name while another process
// holds the file (here one that reads it), and removes it when none does.
enum class NameRule { ScratchOpen, ScratchClose, ScratchDescriptorReopen };

class ScratchNames : public FileLocks, public testing::WithParamInterface<NameRule> {
 protected:
  // Opens the kept file X as found, applies the rule and closes it; the
  // unit reads the file's word on the way.
  void apply(NameRule rule) {
    int64_t lu = 0;
    ipar(P::IFKEEP) = rule == NameRule::ScratchOpen ? 0 : 1;
    ASSERT_EQ(open_x(1, &lu), 0);
    ipar(P::IFKEEP) = 0;
    if (rule == NameRule::ScratchDescriptorReopen) zyk__copen2_(&lu);
    EXPECT_EQ(read_one(lu), 1.0);
    if (rule != NameRule::ScratchClose) ipar(P::IFKEEP) = 1;
    EXPECT_EQ(zyk__close_(&lu), 0);
    ipar(P::IFKEEP) = 1;
  }
};

TEST_P(ScratchNames, NoNameGoesThatAnotherProcessHoldsOpen) {
  make_kept(1.0);
  {
    Other other(path());
    ASSERT_TRUE(other.can_lock(F_RDLCK));
    ASSERT_NO_FATAL_FAILURE(apply(GetParam()));
    EXPECT_EQ(file_words(path()), std::vector<double>{1.0}) << "the name stays";
  }
  ASSERT_NO_FATAL_FAILURE(apply(GetParam()));
  EXPECT_FALSE(fs::exists(path())) << "alone, the rule removes the name";
}

INSTANTIATE_TEST_SUITE_P(Rules, ScratchNames,
                         testing::Values(NameRule::ScratchOpen, NameRule::ScratchClose,
                                         NameRule::ScratchDescriptorReopen),
                         [](const testing::TestParamInfo<NameRule>& i) {
                           switch (i.param) {
                             case NameRule::ScratchOpen: return std::string("ScratchOpen");
                             case NameRule::ScratchClose: return std::string("ScratchClose");
                             case NameRule::ScratchDescriptorReopen: break;
                           }
                           return std::string("ScratchDescriptorReopen");
                         });

// Two kept files found (X and Y), read-locked. While another process reads
// X, the first write of X is refused; this process then holds no lock of
// either file, so that a writer of Y is not refused. Y's next read takes
// its read lock again: refused while the writer holds Y, then taken, and
// the writer is kept off once more. X's next write takes the write lock
// once X is free.
TEST_F(FileLocks, ARefusedWriteLetsGoOfTheReadLocksUntilTheNextTransfer) {
  make_kept(1.0, "X");
  make_kept(5.0, "Y");
  int64_t x = 0, y = 0;
  ASSERT_EQ(open_x(1, &x, "X"), 0);
  ASSERT_EQ(open_x(1, &y, "Y"), 0);
  Other reader(path("X")), writer(path("Y"));
  ASSERT_TRUE(reader.can_lock(F_RDLCK));
  ASSERT_FALSE(writer.can_lock(F_WRLCK));
  EXPECT_EQ(write_one(x, 2.0), 1);
  EXPECT_EQ(zykdat_[dat::DETAIL + 3], open_refusal::OPEN_ELSEWHERE);
  ipar(P::NERROR) = 0;
  EXPECT_TRUE(writer.can_lock(F_WRLCK)) << "the read lock of Y was let go";
  testing::internal::CaptureStdout();
  EXPECT_TRUE(std::isnan(read_one(y)));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(ipar(P::NERROR), err::OPEN);
  EXPECT_EQ(zykdat_[dat::DETAIL + 3], open_refusal::WRITTEN_ELSEWHERE);
  EXPECT_EQ(std::string(dch_at(dch::FILENAME), 3), "YV ");
  ipar(P::NERROR) = 0;
  writer.release();
  EXPECT_EQ(read_one(y), 5.0);
  EXPECT_FALSE(writer.can_lock(F_WRLCK)) << "Y's read lock is held again";
  reader.release();
  EXPECT_EQ(write_one(x, 2.0), 0);
  EXPECT_EQ(file_words(path("X")), std::vector<double>{2.0});
  EXPECT_FALSE(reader.can_lock(F_RDLCK));
  EXPECT_EQ(zyk__close_(&x), 0);
  EXPECT_EQ(zyk__close_(&y), 0);
}

TEST_F(FileLocks, UnitsOfOneFileInAProcessShareItsLock) {
  int64_t a = 0, b = 0;
  ASSERT_EQ(open_x(0, &a), 0);
  ASSERT_EQ(write_one(a, 1.0), 0);
  ASSERT_EQ(open_x(1, &b), 0) << "a process does not refuse itself";
  EXPECT_EQ(write_one(b, 2.0), 0);
  Other other(path());
  EXPECT_EQ(zyk__close_(&a), 0);
  EXPECT_FALSE(other.can_lock(F_RDLCK)) << "the other unit keeps the lock";
  EXPECT_EQ(zyk__close_(&b), 0);
  EXPECT_TRUE(other.can_lock(F_WRLCK));
}

// A child made while a kept file is open shares the parent's descriptors;
// once it runs it has dropped its copy of the lock's, so that the parent's
// close lets the lock go while the child still runs.
TEST_F(FileLocks, AForkedChildKeepsNoLock) {
  int64_t lu = 0;
  ASSERT_EQ(open_x(0, &lu), 0);
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    ::close(ready[0]);
    ::close(go[1]);
    char c = 1;
    if (::write(ready[1], &c, 1) != 1) _exit(1);
    _exit(::read(go[0], &c, 1) == 1 ? 0 : 1);
  }
  ::close(ready[1]);
  ::close(go[0]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  Other other(path());
  EXPECT_FALSE(other.can_lock(F_RDLCK));
  EXPECT_EQ(zyk__close_(&lu), 0);
  EXPECT_TRUE(other.can_lock(F_WRLCK)) << "the child holds the lock";
  EXPECT_EQ(::write(go[1], &c, 1), 1);
  ::close(go[1]);
  int ws = 0;
  ASSERT_EQ(waitpid(pid, &ws, 0), pid);
  EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);
}

// The advisory locks of /proc/locks on the file open on FD.
int locks_on(int64_t fd) {
  struct stat st {};
  if (fstat(int(fd), &st) != 0) return -1;
  std::ifstream in("/proc/locks");
  const std::string ino = concat(":", std::to_string(st.st_ino), " ");
  int n = 0;
  for (std::string line; std::getline(in, line);)
    if (line.find(ino) != std::string::npos) ++n;
  return n;
}

TEST_F(FileLocks, ScratchFilesTakeNone) {
  for (int64_t keep : {0, 1}) {
    SCOPED_TRACE(keep);
    ipar(P::IFKEEP) = keep;
    int64_t lu = 0;
    ASSERT_EQ(open_x(0, &lu), 0);
    EXPECT_EQ(locks_on(fil_at(fil::BASE, int(lu))), keep);
    EXPECT_EQ(zyk__close_(&lu), 0);
    fs::remove(path());
  }
}

}  // namespace
