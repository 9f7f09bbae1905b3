// Set-up of the tests of raw devices: the data directory of the file
// store's tests is the working directory, where each test writes its own
// list ZYKRAW and the regular files that stand in for the devices; raw
// devices are chosen (IOTYPE 1) and the region table starts empty.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "io/raw/raw.hpp"
#include "io/stripes/stripe.hpp"
#include "io/store/unit_files.hpp"
#include "tests/exec/memory/pool_fixture.hpp"
#include "tests/io/queues/queue_fixture.hpp"

namespace zyk::iotest {

inline constexpr double kMiB = 1048576.0;

// A region as the table holds it: its start, its length (negative while
// allocated) and its name.
struct Reg {
  double start, length;
  std::string name;
  bool operator==(const Reg&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Reg& r) {
  return os << "{" << r.start << ", " << r.length << ", \"" << r.name << "\"}";
}

inline std::vector<Reg> regions() {
  std::vector<Reg> out;
  for (int64_t i = 0; i < io::ZYKDSK.count; ++i)
    out.push_back({io::ZYKDSK.start[i], io::ZYKDSK.length[i], io::ZYKDSK.name[i]});
  return out;
}

// Whether the open descriptor FD reaches the file PATH.
inline bool same_file(int64_t fd, const std::string& path) {
  struct stat a {
  }, b{};
  return fd > 0 && fstat(int(fd), &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// BASE is FileStore, or Queues for tests with I/O threads.
template <class Base>
class RawBase : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    ASSERT_EQ(chdir(this->dir_.c_str()), 0);
    ipar(P::IOSYNC) = 1;
    ipar(P::IOTYPE) = 1;
    ipar(P::LSECTR) = 512;
    ipar(P::INCORE) = 0;
    io::clear_raw_regions();
  }

  // A stand-in for a device: an empty regular file of the test's own.
  std::string device(const std::string& name) const {
    const std::string path = this->dir_ + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc);
    return path;
  }
  void write_list(const std::string& text) const {
    std::ofstream(this->dir_ + "/ZYKRAW", std::ios::trunc) << text;
  }
  // A list of the unstriped device "raw0" alone.
  std::string unstriped_list() const {
    const std::string d = device("raw0");
    write_list("   " + d + "\n");
    return d;
  }

  static std::string mount() {
    testing::internal::CaptureStdout();
    io::mount_raw_devices();
    return testing::internal::GetCapturedStdout();
  }
  static std::string unmount() {
    testing::internal::CaptureStdout();
    io::unmount_raw_devices();
    return testing::internal::GetCapturedStdout();
  }

  // Opens the vector file NAME of BYTES (whole records of 512 words) on the
  // devices; LU carries the region start in MB of a file opened again.
  int64_t open_vector(const std::string& name, double bytes, int64_t* lu) {
    const int64_t itype = 5, numrec = int64_t(bytes / 4096);
    this->last_lenrec_ = 512;
    testing::internal::CaptureStdout();
    const int64_t st =
        zyk__open_(name.c_str(), &itype, &this->last_lenrec_, &numrec, lu, int64_t(name.size()));
    opened_ += testing::internal::GetCapturedStdout();
    return st;
  }

  // Words FIRST.. written at word address ADDR of unit LU.
  int64_t put(int64_t lu, double addr, int64_t n, double first) {
    const int64_t mem = test::get_region(n, "put").md1;
    for (int64_t i = 0; i < n; ++i) this->word(mem)[i] = first + double(i);
    int64_t h = 0;
    const int64_t wait = 1;
    return zyk__write_(&lu, &addr, &mem, &n, &h, &wait);
  }
  // The words at word address ADDR of unit LU.
  std::vector<double> get(int64_t lu, double addr, int64_t n) {
    int64_t mem = test::get_region(n, "get").md1;
    int64_t h = 0;
    const int64_t wait = 1, move = 1;
    if (zyk__read_(&lu, &addr, &mem, &n, &move, &h, &wait) != 0) return {};
    return std::vector<double>(this->word(mem), this->word(mem) + n);
  }
  // The words of the device file PATH at byte OFFSET.
  static std::vector<double> on_device(const std::string& path, double offset, int64_t n) {
    std::vector<double> w(size_t(n), -1.0);
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd >= 0) {
      if (pread(fd, w.data(), size_t(8 * n), off_t(offset)) != 8 * n) w.clear();
      ::close(fd);
    }
    return w;
  }

  static std::vector<double> counting(double first, int64_t n) {
    std::vector<double> w;
    for (int64_t i = 0; i < n; ++i) w.push_back(first + double(i));
    return w;
  }

  std::string opened_;  // what the opens printed
};

using RawDevices = RawBase<FileStore>;
using RawQueued = RawBase<Queues>;

}  // namespace zyk::iotest
