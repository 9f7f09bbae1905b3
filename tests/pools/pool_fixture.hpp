// Set-up shared by the tests of the record buffer pools and planners: matrix
// files of records whose words tell unit, record and version apart, an
// attribute list for them, free memory cut to a chosen number of slots, and
// the transfers of the deferred-transfer harness checked as they happen.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "exec/memory/pool.hpp"
#include "pools/record_pool.hpp"
#include "pools/record_pools.hpp"
#include "solve/record_planners.hpp"
#include "tests/io/deferred_io.hpp"
#include "zykdef.hpp"
#include "zyklua.hpp"

namespace zyk::pooltest {

using namespace zyk::iotest;

inline constexpr int64_t kLen = 16;

// Word J (1-based) of record R of the unit tagged TAG in version V.
inline double datum(int64_t tag, int64_t r, int64_t v, int64_t j) {
  return value((r - 1) * kLen + j, 10 * v + tag);
}

using Lua = std::array<int64_t, lua::WORDS>;

inline Lua make_lua(int64_t lul, int64_t luu, int64_t numseg, int64_t numrlu, int64_t isym,
                    int64_t neqbio = 0) {
  Lua a{};
  a[lua::LUNIT] = lul;
  a[lua::UUNIT] = luu;
  a[lua::LENRLU] = kLen;
  a[lua::NUMSEG] = numseg;
  a[lua::NUMRLU] = numrlu;
  a[lua::IDTYPE] = dtype::REAL;
  a[lua::ISYM] = isym;
  a[lua::NEQBIO] = neqbio;
  return a;
}

class PoolFixture : public DeferredRecords {
 protected:
  void SetUp() override {
    DeferredRecords::SetUp();
    ipar(P::IPRF) = ipar(P::IPRS) = ipar(P::IPRA) = 0;
  }
  void TearDown() override {
    // Whichever pool a test left planned is given back, with its transfers.
    zyk__iopaf3_();
    zyk__iops3_();
    zyk__iobs3_();
    zyk__ioss3_();
    zyk__iopex3_();
    zyk__iobex3_();
    free_room();
    DeferredRecords::TearDown();
  }

  // A unit of NUMREC records of kLen words, every record in version V.
  int64_t open_file(const std::string& name, int64_t numrec, int64_t tag, int64_t v,
                    Where w = Where::Disk) {
    int64_t lu = 0;
    const int64_t iosync = ipar(P::IOSYNC);
    ipar(P::IOSYNC) = 1;
    EXPECT_EQ(open_unit(name, 1, kLen, numrec, &lu, w), 0);
    ipar(P::IOSYNC) = iosync;
    for (int64_t r = 1; r <= numrec; ++r) put(lu, tag, r, v);
    tags_[lu] = tag;
    return lu;
  }
  // Writes record R of LU in version V (synchronously).
  void put(int64_t lu, int64_t tag, int64_t r, int64_t v) {
    for (int64_t j = 1; j <= kLen; ++j) src()[j - 1] = datum(tag, r, v, j);
    ASSERT_EQ(write_at(lu, double((r - 1) * kLen + 1), src_, kLen), 0);
  }
  // True when the kLen words at real index ADDR are record R of LU in version V.
  bool holds(int64_t addr, int64_t lu, int64_t r, int64_t v) const {
    const double* w = word(addr);
    for (int64_t j = 1; j <= kLen; ++j)
      if (w[j - 1] != datum(tags_.at(lu), r, v, j)) return false;
    return true;
  }
  // Fills the buffer at ADDR with record R of LU in version V.
  void build(int64_t addr, int64_t lu, int64_t r, int64_t v) const {
    for (int64_t j = 1; j <= kLen; ++j) word(addr)[j - 1] = datum(tags_.at(lu), r, v, j);
  }
  // The file's record R is in version V.
  bool on_file(int64_t lu, int64_t r, int64_t v) {
    const bool deferred = true;
    defer_transfers(false);
    EXPECT_EQ(read_at(lu, double((r - 1) * kLen + 1), dst_, kLen), 0);
    defer_transfers(deferred);
    return holds(dst_, lu, r, v);
  }

  // Cuts the free memory so that zyk__maxreg_() / PER is SLOTS.
  void set_room(int64_t slots, int64_t per) {
    free_room();
    const int64_t extra = zyk__maxreg_() - slots * per;
    ASSERT_GE(extra, 0);
    if (extra > 0) filler_ = test::get_region(extra, "filler");
    ASSERT_EQ(zyk__maxreg_() / per, slots);
  }
  void free_room() {
    if (filler_.md2 >= filler_.md1) zyk__retreg(filler_.md1, filler_.md2);
    filler_ = {};
  }

  // The deferred transfers since the last call: every start must target a
  // buffer with no transfer of its own in flight.
  void check_transfers() {
    auto& ev = io_events();
    for (; seen_ < ev.size(); ++seen_) {
      const IoEvent& e = ev[seen_];
      if (e.kind == IoEvent::Start) {
        for (const auto& [h, mem] : in_flight_)
          EXPECT_NE(mem, e.mem) << "a transfer starts on a buffer with one in flight: " << e.str();
        in_flight_[e.handle] = e.mem;
      } else if (e.kind == IoEvent::Wait) {
        in_flight_.erase(e.handle);
      }
    }
  }
  // Read starts of unit LU, by record.
  std::vector<int64_t> reads_of(int64_t lu) const {
    std::vector<int64_t> r;
    for (const IoEvent& e : io_events())
      if (e.kind == IoEvent::Start && e.op == 'R' && e.lu == lu)
        r.push_back((int64_t(e.daddr) - 1) / kLen + 1);
    return r;
  }

  std::map<int64_t, int64_t> tags_;
  test::Region filler_;
  size_t seen_ = 0;
  std::map<int64_t, int64_t> in_flight_;
};

// One request of the profile pool; returns its status.
inline int64_t iopaf(const std::string& op, int64_t lu, int64_t irec, int64_t* addr,
                     const std::vector<int64_t>& lowseg) {
  return zyk__iopaf2_(op.data(), &lu, &irec, addr, lowseg.data(), int64_t(op.size()));
}

}  // namespace zyk::pooltest
