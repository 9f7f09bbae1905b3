// Set-up shared by the tests of the file store: the tables as start-up
// leaves them, a small pool, synchronous transfers, errors returned instead
// of ending the run, and a data directory of the test process's own (ZYKDISK
// and ZYKPAGE point to it), removed when the test ends.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "io/store/file_store.hpp"
#include "io/store/file_util.hpp"
#include "io/queues/queue.hpp"
#include "tests/exec/memory/pool_fixture.hpp"
#include "tests/saved_state.hpp"
#include "zykdef.hpp"

namespace zyk::iotest {

namespace fs = std::filesystem;

// Where a unit lives, as INCORE chooses it.
enum class Where { Pool, Caller, Disk };

inline const char* where_name(Where w) {
  return w == Where::Pool ? "pool" : w == Where::Caller ? "caller" : "disk";
}

class FileStore : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zyk_io_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = fs::canonical(tmpl).string();
    setenv("ZYKDISK", dir_.c_str(), 1);
    setenv("ZYKPAGE", dir_.c_str(), 1);
    test::PoolParams p;
    p.maxmd = kPoolWords;
    p.maxcpu = 1;
    test::make_pool(p);
    ipar(P::IOSYNC) = 1;
    ipar(P::IERROR) = 1;
    ipar(P::NERROR) = 0;
  }
  void TearDown() override {
    // The I/O threads that an asynchronous open started end with the test.
    if (zykdat_[dat::NQUEUES] > 0) {
      testing::internal::CaptureStdout();
      zyk__ioend_();
      testing::internal::GetCapturedStdout();
    }
    test::end_pool();
    if (zykdat_[dat::INISEM] != 0) zyk__semend_();
    // The task records as the process began: every record free, every ring
    // entry removed, whatever the test claimed or left unwaited.
    for (io::IoArea& a : io::ZYKIO) {
      std::destroy_at(&a);
      std::construct_at(&a);
    }
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  static constexpr int64_t kPoolWords = 1 << 16;

  // The names in the data directory.
  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
    return names;
  }

  // Opens NAME as ITYPE with NUMREC records of LENREC words where W says;
  // the caller's memory is the pool region CALLER_MEM.
  int64_t open_unit(const std::string& name, int64_t itype, int64_t lenrec, int64_t numrec,
                    int64_t* lu, Where w) {
    ipar(P::INCORE) = w == Where::Pool ? 1 : w == Where::Caller ? 4 : 0;
    *lu = w == Where::Caller ? caller_array(lenrec * numrec) : 0;
    last_lenrec_ = lenrec;
    return zyk__open_(name.c_str(), &itype, &last_lenrec_, &numrec, lu, int64_t(name.size()));
  }

  // A region of the pool that stands for an array of the caller.
  int64_t caller_array(int64_t words) {
    const test::Region r = test::get_region(std::max<int64_t>(words, 1), "caller");
    return r.md1;
  }

  static double* word(int64_t off) { return reinterpret_cast<double*>(pool_word(off)); }

  std::string dir_;
  int64_t last_lenrec_ = 0;

 private:
  zyk_test::SavedEnvironment environment_;  // ZYKDISK, ZYKPAGE and the volumes set by a test
};

// N words at pool offset MEM written to (read from) unit LU at word address
// DADDR, waiting for the transfer to end.
inline int64_t write_at(int64_t lu, double daddr, int64_t mem, int64_t n) {
  int64_t handle = 0;
  const int64_t wait = 1;
  return zyk__write_(&lu, &daddr, &mem, &n, &handle, &wait);
}

inline int64_t read_at(int64_t lu, double daddr, int64_t mem, int64_t n) {
  int64_t handle = 0;
  const int64_t wait = 1, move = 1;
  return zyk__read_(&lu, &daddr, &mem, &n, &move, &handle, &wait);
}

// The 8-byte words of the file PATH.
inline std::vector<double> file_words(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<double> w(bytes.size() / 8);
  std::memcpy(w.data(), bytes.data(), w.size() * 8);
  return w;
}

}  // namespace zyk::iotest
