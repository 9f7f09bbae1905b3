// Set-up of the tests of striped units: the data directory of the file
// store's tests with one directory per queue, stripe and volume, named
// "qkv" below it and given by the variables ZYKDISKqkv; opens of striped
// units, transfers of whole ranges of words, and the words each piece file
// holds.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "exec/text/concat.hpp"
#include "io/stripes/stripe.hpp"
#include "io/store/unit_files.hpp"
#include "tests/io/queues/queue_fixture.hpp"

namespace zyk::iotest {

// The value of file word W (1-based) in the files the tests write.
inline double word_value(int64_t w) { return double(w) + 0.25; }

class Striped : public Queues {
 protected:
  void SetUp() override {
    Queues::SetUp();
    ipar(P::IOSYNC) = 1;
    ipar(P::LSECTR) = 512;
    ipar(P::INCORE) = 0;
    for (int q = 0; q < 10; ++q)
      for (int k = 0; k < 10; ++k)
        for (int v = 0; v < 3; ++v) {
          const std::string d = piece_dir(q, k, v);
          fs::create_directory(d);
          setenv(("ZYKDISK" + digits(q, k, v)).c_str(), d.c_str(), 1);
        }
  }

  static std::string digits(int64_t q, int64_t k, int64_t v) {
    return concat(std::to_string(q), std::to_string(k), std::to_string(v));
  }
  std::string piece_dir(int64_t q, int64_t k, int64_t v) const {
    return dir_ + "/" + digits(q, k, v);
  }
  std::string piece_file(const std::string& name, int64_t q, int64_t k, int64_t v) const {
    return piece_dir(q, k, v) + "/" + name;
  }

  // Opens NAME as ITYPE over Q queues, S stripes and V volumes; the unit's
  // status, LENREC as the open left it in last_lenrec_.
  int64_t open_striped(const std::string& name, int64_t itype, int64_t lenrec, int64_t numrec,
                       int64_t q, int64_t s, int64_t v, int64_t* lu) {
    ipar(P::NUMIOQ) = q;
    ipar(P::NUMSTP) = s;
    ipar(P::NUMVOL) = v;
    return open_unit(name, itype, lenrec, numrec, lu, Where::Disk);
  }

  // Reopens the existing file NAME with the stripe code the open of it
  // published.
  int64_t reopen(const std::string& name, int64_t lenrec, int64_t numrec, int64_t* lu) {
    ipar(P::IEXIST) = 1;
    const int64_t st = open_unit(name, 5, lenrec, numrec, lu, Where::Disk);
    ipar(P::IEXIST) = 0;
    return st;
  }

  // A pool region of N words holding the file words FIRST.. (or zeros).
  int64_t buffer(int64_t n, int64_t first = 0) {
    const int64_t mem = test::get_region(n, "buf").md1;
    for (int64_t i = 0; i < n; ++i) word(mem)[i] = first > 0 ? word_value(first + i) : 0.0;
    return mem;
  }

  // Transfers of N words at word address ADDR through the unit level;
  // the handle of an asynchronous one in *HANDLE.
  static int64_t write(int64_t lu, double addr, int64_t mem, int64_t n, int64_t wait = 1,
                       int64_t* handle = nullptr) {
    int64_t h = 0;
    const int64_t st = zyk__write_(&lu, &addr, &mem, &n, &h, &wait);
    if (handle) *handle = h;
    return st;
  }
  static int64_t read(int64_t lu, double addr, int64_t mem, int64_t n, int64_t wait = 1,
                      int64_t* handle = nullptr) {
    int64_t h = 0;
    const int64_t move = 1;
    const int64_t st = zyk__read_(&lu, &addr, &mem, &n, &move, &h, &wait);
    if (handle) *handle = h;
    return st;
  }
  // Direct calls of the operating-system side.
  static int64_t rw2(int64_t lu, int64_t mem, int64_t n, double addr, int64_t dir, int64_t wait) {
    return zyk__rw2_(&lu, address_of(word(mem)), &n, &addr, &dir, &wait);
  }

  // The first word of MEM..MEM+N-1 that does not hold the file word FIRST
  // + i, or -1.
  static int64_t first_wrong(int64_t mem, int64_t n, int64_t first) {
    for (int64_t i = 0; i < n; ++i)
      if (word(mem)[i] != word_value(first + i)) return i;
    return -1;
  }

  static io::StripeSlot slot(int64_t lu) { return io::slot_of(int(lu)); }
};

}  // namespace zyk::iotest
