// The user record calls as the record tests make them: each returns the
// error number it left (0 none); arrays are pool buffers of the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "io/records/records.hpp"
#include "tests/io/io_fixture.hpp"
#include "zykdef.hpp"

namespace zyk::iotest {

// Word W (1-based) of a test file: a value that tells file word and
// generation apart.
inline double value(int64_t w, int64_t gen = 0) { return double(w) + 0.25 + 1e6 * double(gen); }

class Records : public FileStore {
 protected:
  void SetUp() override {
    FileStore::SetUp();
    src_ = test::get_region(kBuf, "src").md1;
    dst_ = test::get_region(kBuf, "dst").md1;
  }
  static constexpr int64_t kBuf = 4096;

  double* src() const { return word(src_); }
  double* dst() const { return word(dst_); }

  // The calls; each returns NERROR after it.
  static int64_t wrt(int64_t lu, int64_t iadr, const void* a, int64_t n) {
    ipar(P::NERROR) = 0;
    zykwrt_(&lu, &iadr, a, &n);
    return ipar(P::NERROR);
  }
  static int64_t wr8(int64_t lu, double daddr, const void* a, int64_t n) {
    ipar(P::NERROR) = 0;
    zykwr8_(&lu, &daddr, a, &n);
    return ipar(P::NERROR);
  }
  static int64_t swr(int64_t lu, const void* a, int64_t n) {
    ipar(P::NERROR) = 0;
    zykswr_(&lu, a, &n);
    return ipar(P::NERROR);
  }
  static int64_t red(int64_t lu, int64_t iadr, void* a, int64_t n) {
    ipar(P::NERROR) = 0;
    zykred_(&lu, &iadr, a, &n);
    return ipar(P::NERROR);
  }
  static int64_t rd8(int64_t lu, double daddr, void* a, int64_t n) {
    ipar(P::NERROR) = 0;
    zykrd8_(&lu, &daddr, a, &n);
    return ipar(P::NERROR);
  }
  static int64_t srd(int64_t lu, void* a, int64_t n) {
    ipar(P::NERROR) = 0;
    zyksrd_(&lu, a, &n);
    return ipar(P::NERROR);
  }
  static int64_t eek(int64_t lu, int64_t iadr) {
    ipar(P::NERROR) = 0;
    zykeek_(&lu, &iadr);
    return ipar(P::NERROR);
  }
  static int64_t ek8(int64_t lu, double daddr) {
    ipar(P::NERROR) = 0;
    zykek8_(&lu, &daddr);
    return ipar(P::NERROR);
  }
  // Writes words 1..N of unit LU, word w holding value(w).
  void write_words(int64_t lu, int64_t n) {
    for (int64_t w = 1; w <= n; ++w) src()[w - 1] = value(w);
    ASSERT_EQ(wrt(lu, 1, src(), n), 0);
  }
  static double seqpos(int64_t lu) { return fr8_at(fr8::SEQPOS, int(lu)); }
  static double high(int64_t lu) { return fr8_at(fr8::HIGHWORD, int(lu)); }

  // Opens unit LU in the pool with room for 2 C words, then moves it to a
  // page file with buffers of C words without writing a word.
  void open_paged(const char* name, int64_t c, int64_t* lu) {
    ipar(P::IXTEND) = 1 << 20;
    ASSERT_EQ(open_unit(name, 5, c, 2, lu, Where::Pool), 0);
    ipar(P::INCORE) = 0;  // growth pages the file out
    const double newend = double(2 * c + 1);
    ASSERT_EQ(zyk__extend_(lu, &newend), 0);
    ASSERT_EQ(fil_at(fil::MEMKIND, int(*lu)), 1) << "paged through slot 1";
    ASSERT_EQ(io::PageBuffers(1).length(), c);
  }

  int64_t src_ = 0, dst_ = 0;
};

}  // namespace zyk::iotest
