// The operating-system side of the file store: paths from the directory
// variables, the mode of new files, direct-I/O padding, the children's
// descriptor table and /dev/zero.
#include "io/store/os_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "io/store/unit_files.hpp"
#include "tests/exec/child.hpp"
#include "tests/io/io_fixture.hpp"
#include "tests/io/queues/queue_fixture.hpp"

using namespace zyk;
using namespace zyk::iotest;

namespace {

using OsFiles = FileStore;

// The numbers passed to zyk__sfname choose the variable: a first number of -1 reads ZYKDISK and -2
// reads ZYKPAGE, while three digits are appended to ZYKDISK, so 9, 3, 5 reads ZYKDISK935.
TEST_F(OsFiles, PathsFromTheDirectoryVariables) {
  // An unset variable stands for a directory of its own name below the working directory. The test
  // therefore moves into its own directory, where ZYKPAGE exists and ZYKDISK does not: the first
  // gives an absolute path, the second stays relative.
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  fs::create_directory(dir_ + "/ZYKPAGE");
  struct Case {
    const char* var;
    const char* value;  // nullptr: unset
    int64_t q, k, v;
    std::string path;
  };
  // A value ends at its first blank, so "/data/x y" gives the same path as "/data/x". An empty
  // value and an unset one are different cases: the first adds no directory, the second adds the
  // variable's name.
  const Case cases[] = {
      {"ZYKDISK", "/data/x", -1, -1, -1, "/data/x/AV"},
      {"ZYKDISK", "/data/x y", -1, -1, -1, "/data/x/AV"},
      {"ZYKDISK", "", -1, -1, -1, "AV"},               // set but empty: the working directory
      {"ZYKDISK", nullptr, -1, -1, -1, "ZYKDISK/AV"},  // unset: a directory of its name
      {"ZYKPAGE", nullptr, -2, -1, -1, dir_ + "/ZYKPAGE/AV"},  // ... which exists here
      {"ZYKPAGE", "/pages", -2, -1, -1, "/pages/AV"},
      {"ZYKPAGE", "", -2, -1, -1, "AV"},
      {"ZYKDISK012", nullptr, 0, 1, 2, "ZYKDISK012/AV"},
      {"ZYKDISK935", "/s", 9, 3, 5, "/s/AV"},
  };
  // The call is given no buffer size, so the array must have the full kPathBuffer length.
  char path[io::kPathBuffer];
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.var << "=" << (c.value ? c.value : "(unset)"));
    if (c.value)
      setenv(c.var, c.value, 1);
    else
      unsetenv(c.var);
    zyk__sfname("AV", path, c.q, c.k, c.v);
    EXPECT_EQ(std::string(path), c.path);
  }
  // ZYKDISK is unset by now, and without IOTYPE 1 the same call would give ZYKDISK/AV. Here the
  // name has to come back bare.
  ipar(P::IOTYPE) = 1;
  zyk__sfname("AV", path, -1, -1, -1);
  EXPECT_EQ(std::string(path), "AV") << "a raw-device file names a region";
}

TEST_F(OsFiles, NewFilesAreReadableAndWritableNeverExecutable) {
  ipar(P::IFKEEP) = 1;
  for (mode_t mask : {mode_t(022), mode_t(0)}) {
    SCOPED_TRACE(mask);
    // The mask belongs to the whole process. It is put back right after the open and before the
    // first ASSERT, which could otherwise leave the test with the changed mask.
    const mode_t old = umask(mask);
    const std::string path = dir_ + "/mode" + std::to_string(mask);
    const int64_t fd = zyk__open3(0, 0, path.c_str(), 0);
    umask(old);
    ASSERT_GT(fd, 0);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // With mask 022 the mode must be 0644, and with mask 0 the full 0666. No execute bit may
    // appear even when the mask would allow it.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    zyk__close3(0, 0, path.c_str(), fd);
  }
}

// A file of three blocks of 'A' and a transfer of 100 bytes at block 1 under
// IOTYPE 2 (direct I/O), on a descriptor without O_DIRECT.
class DirectIo : public FileStore {
 protected:
  void SetUp() override {
    FileStore::SetUp();
    block_ = zykdat_[dat::DIO_BLOCK];
    // The 100-byte transfers must be shorter than a block, or there would be no padding to test.
    ASSERT_GT(block_, 100);
    path_ = dir_ + "/dio";
    fd_ = open(path_.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd_, 0);
    const std::vector<char> a(size_t(3 * block_), 'A');
    ASSERT_EQ(pwrite(fd_, a.data(), a.size(), 0), ssize_t(a.size()));
  }
  // GoogleTest calls this even when SetUp stopped early. The descriptor may then still be -1,
  // which close() refuses without harm.
  void TearDown() override {
    close(fd_);
    FileStore::TearDown();
  }
  // Moves the whole of BUF at file byte block_, so the buffer's size is the transfer's length. A
  // DIR of 1 writes and 0 reads. The memory address travels as an integer and the file position as
  // a double.
  int64_t rw(std::vector<char>& buf, int64_t dir) {
    return zyk__rw3(0, 0, -1, fd_, 5, int64_t(reinterpret_cast<uintptr_t>(buf.data())),
                    double(block_), int64_t(buf.size()), dir, 1, 2);
  }
  int64_t block_ = 0;
  std::string path_;
  int fd_ = -1;
};

TEST_F(DirectIo, PaddedTransfersTouchOnlyTheBytesAsked) {
  std::vector<char> out(100, 'B');
  ASSERT_EQ(rw(out, 1), 0);
  std::vector<char> file(size_t(3 * block_));
  ASSERT_EQ(pread(fd_, file.data(), file.size(), 0), ssize_t(file.size()));
  EXPECT_EQ(std::string(file.begin() + block_, file.begin() + block_ + 100), std::string(100, 'B'));
  // The bytes after the transfer run to the end of the file. With a block of 512 that is 924 bytes
  // of 'A', of which the first 412 share a block with the data written.
  EXPECT_EQ(std::string(file.begin() + block_ + 100, file.end()),
            std::string(size_t(2 * block_ - 100), 'A'))
      << "the padding leaves the file's other words alone";
  std::vector<char> in(100, 'x');  // exactly 100 bytes: an overrun shows under AddressSanitizer
  ASSERT_EQ(rw(in, 0), 0);
  EXPECT_EQ(in, out);
}

// Reads whose file offset or memory lies off the direct-I/O block, on the
// fixture's descriptor and on one opened with O_DIRECT (which refuses such
// reads itself): each moves exactly the bytes asked, whatever the blocks
// around them hold, up to a file end inside a block.
TEST_F(DirectIo, ReadsOffTheBlockMoveOnlyTheBytesAsked) {
  std::vector<char> pattern(size_t(3 * block_));
  // The period of 23 keeps neighbouring blocks apart: with a block of 512 the second one starts
  // with 'g', because 512 leaves 6 when divided by 23. A read that lands a block too early or too
  // late is thus noticed.
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = char('a' + i % 23);
  ASSERT_EQ(pwrite(fd_, pattern.data(), pattern.size(), 0), ssize_t(pattern.size()));
  const int64_t end = 3 * block_ - 50;
  ASSERT_EQ(ftruncate(fd_, end), 0);
  struct Read {
    const char* what;
    int64_t at, bytes, moff;  // file byte, count, offset of the memory from a block
  };
  // The last read stops exactly at the shortened end. With a block of 512 the file has 1486 bytes,
  // and the read takes 454 of them from byte 1032.
  const Read reads[] = {
      {"inside a block", block_ + 100, 100, 0},
      {"whole blocks from inside a block", 100, 2 * block_, 0},
      {"a whole block into memory off the block", block_, block_, 8},
      {"off the block in file and memory", block_ - 8, 16, 24},
      {"up to the file end inside a block", 2 * block_ + 8, end - 2 * block_ - 8, 8},
  };
  std::vector<int> fds{int(fd_)};
  // Where the file system has no direct I/O this stays -1, is not added to the list, and the reads
  // run on the fixture's descriptor alone.
  const int direct = direct_io_supported(dir_) ? open(path_.c_str(), O_RDWR | O_DIRECT) : -1;
  if (direct >= 0) fds.push_back(direct);
  for (const int fd : fds) {
    for (const Read& r : reads) {
      SCOPED_TRACE(std::string(r.what) + (fd == direct ? ", O_DIRECT" : ""));
      void* raw = nullptr;
      // Aligned to a block, so that moff is the exact distance of the target from a block
      // boundary. The extra 64 bytes leave room for the guard that is checked behind the target.
      ASSERT_EQ(posix_memalign(&raw, size_t(block_), size_t(3 * block_ + 64)), 0);
      char* mem = static_cast<char*>(raw);
      // The pattern uses the letters a to w, so a '#' that survives next to the target proves the
      // byte was not written.
      std::memset(mem, '#', size_t(3 * block_ + 64));
      const int64_t st = zyk__rw3(0, 0, -1, fd, 5, int64_t(reinterpret_cast<uintptr_t>(mem + r.moff)),
                                  double(r.at), r.bytes, 0, 1, 2);
      EXPECT_EQ(st, 0);
      EXPECT_EQ(std::string(mem + r.moff, size_t(r.bytes)),
                std::string(pattern.begin() + r.at, pattern.begin() + r.at + r.bytes));
      EXPECT_EQ(std::string(mem, size_t(r.moff)), std::string(size_t(r.moff), '#')) << "before";
      EXPECT_EQ(std::string(mem + r.moff + r.bytes, size_t(64)), std::string(64, '#')) << "after";
      std::free(raw);
    }
  }
  if (direct >= 0) close(direct);
}

TEST_F(DirectIo, TheLengthCheckReportsAndStops) {
  ipar(P::IOWARN) = 4;
  std::vector<char> out(100, 'B');
  testing::internal::CaptureStdout();
  ASSERT_EQ(rw(out, 1), 0);
  const std::string printed = testing::internal::GetCapturedStdout();
  // The number after the equals sign is what is missing to a full block, not the remainder of the
  // division: 100 bytes and a block of 512 print 412.
  const std::string expect =
      ": LENGTH: 100 MOD " + std::to_string(block_) + "=" + std::to_string(block_ - 100);
  EXPECT_NE(printed.find(expect), std::string::npos) << printed;
  // The same odd length under IOWARN 4 is printed and the transfer still succeeds; under 5 it ends
  // the run.
  ipar(P::IOWARN) = 5;
  test::expect_run_ended([&] { rw(out, 1); }, "LENGTH: 100 MOD(.|\n)*ZYK_ERR_IODIRECT");
  EXPECT_EQ(test::error_detail(1), 1);
  EXPECT_EQ(test::error_detail(2), 100);
  EXPECT_EQ(test::error_detail(4), block_ - 100);
}

// The descriptors 31 to 33 are plain numbers that the table stores and returns; the test opens
// nothing under them. The remaining arguments form the key, and a lookup must repeat all of them.
TEST_F(OsFiles, TheChildrensDescriptorTable) {
  EXPECT_EQ(zyk__addfd(31, 4, 1, 0, 0, 0), 1);
  EXPECT_EQ(zyk__addfd(32, 4, 2, 0, 0, 0), 2);
  EXPECT_EQ(zyk__addfd(33, 5, 1, 1, 2, 3), 3);
  EXPECT_EQ(zyk__getfd(4, 2, 0, 0, 0, 0), 32);
  // The last argument set to 1 returns the descriptor and drops its entry. The lookup before it,
  // with 0, left the entry in place, and the one after it finds nothing and reports 0.
  EXPECT_EQ(zyk__getfd(4, 2, 0, 0, 0, 1), 32);
  testing::internal::CaptureStdout();
  EXPECT_EQ(zyk__getfd(4, 2, 0, 0, 0, 0), 0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Cannot find requested file descriptor."),
            std::string::npos);
  // Dropping the middle entry left a gap. Packing closes it, so the count falls from 3 to 2 while
  // both remaining keys must still find their descriptors.
  zyk__packfd();
  EXPECT_EQ(zykdat_[dat::MAX_FD], 2);
  EXPECT_EQ(zyk__getfd(5, 1, 1, 2, 3, 0), 33);
  EXPECT_EQ(zyk__getfd(4, 1, 0, 0, 0, 0), 31);
}

TEST_F(OsFiles, ChildrenGetDescriptorsOfAScratchFile) {
  ipar(P::IOKIDS) = 2;
  int64_t lu = 0;
  ASSERT_EQ(open_unit("KIDS", 5, 512, 1, &lu, Where::Disk), 0);
  EXPECT_TRUE(files().empty()) << "the scratch file's name is removed once the children hold it";
  // The descriptor table counts units from 0 and the unit tables from 1, hence lu - 1 here and lu
  // in fil_at.
  const int64_t d1 = zyk__getfd(lu - 1, 1, 0, 0, 0, 0), d2 = zyk__getfd(lu - 1, 2, 0, 0, 0, 0);
  EXPECT_GT(d1, 0);
  EXPECT_GT(d2, 0);
  EXPECT_NE(d1, fil_at(fil::BASE, int(lu)));
  EXPECT_EQ(zyk__close_(&lu), 0);
  EXPECT_EQ(zykdat_[dat::MAX_FD], 0);
  // On a closed descriptor fcntl fails with -1. The check stands close behind the close because a
  // later open could be given the same number.
  EXPECT_EQ(fcntl(int(d1), F_GETFD), -1) << "closed";
}

// In a mount namespace of its own with a /dev of its own, so that nothing
// outside the test can be touched: the type-10 unit reads zeros, and a
// scratch close does not remove /dev/zero.
TEST_F(OsFiles, DevZeroIsReadAndNeverRemoved) {
  const test::ChildResult r = test::run_in_child([&] {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/dev", "tmpfs", 0, nullptr) != 0 ||
        mknod("/dev/zero", S_IFCHR | 0666, makedev(1, 5)) != 0)
      _exit(3);
    // Under IFKEEP 0 a close removes an ordinary file, so this is the setting in which /dev/zero
    // would be at risk.
    ipar(P::IFKEEP) = 0;
    const int64_t type = 10, numrec = 1;
    int64_t lenrec = 64, lu = 0;
    if (zyk__open_("any", &type, &lenrec, &numrec, &lu, 3) != 0) _exit(4);
    const int64_t mem = test::get_region(64, "z").md1, n = 64, wait = 1, move = 1;
    auto* w = reinterpret_cast<double*>(pool_word(mem));
    // The buffer starts as ones, so a read that moves nothing cannot pass for one that delivered
    // zeros.
    for (int i = 0; i < 64; ++i) w[i] = 1.0;
    int64_t handle = 0, m = mem;
    const double one = 1;
    if (zyk__read_(&lu, &one, &m, &n, &move, &handle, &wait) != 0 || w[63] != 0.0) _exit(5);
    if (ipar(P::IEXIST) != 1) _exit(6);
    zyk__close_(&lu);
    struct stat st {};
    // The exit status tells which step failed: 3 the private mounts, 4 the open, 5 the read, 6 the
    // IEXIST report and 7 a missing /dev/zero. Only 3 leads to a skip, as setting up such mounts
    // needs rights the test may not have.
    _exit(stat("/dev/zero", &st) == 0 ? 0 : 7);
  });
  ASSERT_TRUE(r.exited) << r.out << r.err;
  if (r.status == 3) GTEST_SKIP() << "no private mount namespace for the test";
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

}  // namespace
