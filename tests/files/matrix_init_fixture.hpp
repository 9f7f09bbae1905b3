// Set-up of the tests of the matrix-file initialisers: the file store of the
// file-object tests, the parameters an initialisation reads set as a run
// leaves them, a call through the member of a data type that reports the
// error it left and what it printed, and the segment table read back.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include "exec/memory/pool.hpp"
#include "exec/text/units.hpp"
#include "tests/exec/memory/pool_fixture.hpp"
#include "tests/files/file_objects_fixture.hpp"
#include "zykdef.hpp"
#include "zyklua.hpp"

namespace zyk::filetest {

struct Setting {
  int k;
  int64_t value;
};

// The five initialisers by routine id.
using InitFn = void (*)(const int64_t*, const int64_t*, const char*, int64_t*, size_t);
inline InitFn member(int id) {
  static constexpr InitFn kByType[] = {rsdi_, rndi_, chdi_, csdi_, cndi_};
  return kByType[id - 1];
}
enum Member : int { RS = 1, RN = 2, CH = 3, CS = 4, CN = 5 };
// What the members differ in, and their names, for the tests' tables.
inline bool is_complex(int t) { return t == CH || t == CS || t == CN; }
inline bool is_nonsym(int t) { return t == RN || t == CN; }
inline bool complex_diag(int t) { return t == CS || t == CN; }
inline const char* type_name(int t) {
  static const char* const kNames[] = {"", "rs", "rn", "ch", "cs", "cn"};
  return kNames[t];
}

// Profiles: LOWEQ(j) = max(1, j - band + 1), and the full marker.
inline std::vector<int64_t> banded(int64_t n, int64_t band) {
  std::vector<int64_t> v(static_cast<size_t>(n));
  for (int64_t j = 1; j <= n; ++j) v[size_t(j - 1)] = std::max<int64_t>(1, j - band + 1);
  return v;
}
inline std::vector<int64_t> full_marker() { return {-1}; }

// The print unit of parameter K (LUPR, LUERR) in memory as unit LU for the
// length of a call, the library's tables left as they are.
class PrintUnit {
 public:
  PrintUnit(int k, int64_t lu) : k_(k), lu_(lu), saved_(ipar(k)) {
    stream_ = open_memstream(&buf_, &size_);
    unit_attach(lu_, stream_);
    ipar(k_) = lu_;
  }
  ~PrintUnit() {
    ipar(k_) = saved_;
    unit_attach(lu_, nullptr);
    std::fclose(stream_);
    std::free(buf_);
  }
  PrintUnit(const PrintUnit&) = delete;
  PrintUnit& operator=(const PrintUnit&) = delete;
  std::string text() {
    std::fflush(stream_);
    return std::string(buf_, size_);
  }

 private:
  int k_;
  int64_t lu_, saved_;
  FILE* stream_ = nullptr;
  char* buf_ = nullptr;
  size_t size_ = 0;
};

class MatrixInit : public FileObjects {
 protected:
  void SetUp() override {
    FileObjects::SetUp();
    // A pool in which the blocking of a dense matrix of order 1000 is
    // chosen as a run would choose it.
    // The fixture's smaller pool goes first, its scratch region returned.
    zyk__retreg(offset(scratch_), offset(scratch_) + kScratch - 1);
    zyk__memend_();
    test::PoolParams pool;
    pool.maxmd = kPoolWords;
    pool.maxcpu = 1;
    pool.malign = malign_;
    test::make_pool(pool);
    ipar(P::IOSYNC) = 1;
    ipar(P::IERROR) = 1;
    ipar(P::NERROR) = 0;
    ipar(P::INCORE) = 0;
    ipar(P::NUMIOQ) = ipar(P::NUMSTP) = ipar(P::NUMVOL) = 1;
    scratch_ = reinterpret_cast<int64_t*>(pool_word(test::get_region(kScratch, "scratch").md1));
    ipar(P::IFKEEP) = 0;
    ipar(P::IPRI) = 0;
    ipar(P::LSECTR) = 512;
    ipar(P::MAXCPU) = 8;
    ipar(P::NUMNOD) = 1;
    ipar(P::NUMAFL) = 0;
  }
  void TearDown() override {
    // Every file of a test is closed by the test.
    EXPECT_EQ(open_units(), 0) << "units left open";
    FileObjects::TearDown();
  }

  static void use(std::initializer_list<Setting> s) {
    for (const Setting& x : s) ipar(x.k) = x.value;
  }

  // Runs member ID on PROFILE of order N into LUA; NERROR after it. What
  // the call printed on LUPR lands in printed_.
  int64_t init(int id, const std::vector<int64_t>& profile, int64_t n, int64_t* lua,
               const std::string& name = "MATRIX") {
    PrintUnit pr(P::LUPR, 17), err(P::LUERR, 18);
    ipar(P::NERROR) = 0;
    member(id)(profile.data(), &n, name.c_str(), lua, name.size());
    printed_ = pr.text();
    errors_ = err.text();
    return ipar(P::NERROR);
  }

  // Words FROM..FROM+N-1 (1-based) of the segment table of LUA.
  std::vector<int64_t> table(const int64_t* lua, int64_t from, int64_t n) {
    const std::vector<int64_t> all = contents(lua[lua::TUNIT], from + n - 1);
    return std::vector<int64_t>(all.begin() + (from - 1), all.end());
  }

  void close(int64_t* lua) {
    ipar(P::NERROR) = 0;
    zykcm_(lua);
    EXPECT_EQ(ipar(P::NERROR), 0);
  }

  static constexpr int64_t kPoolWords = 1 << 22;
  // The pool's MALIGN: a fixture of direct transfers sets the page in words
  // before SetUp, as IOTYPE 2 set through the parameters makes it.
  int64_t malign_ = 1;
  std::string printed_, errors_;
};

}  // namespace zyk::filetest
