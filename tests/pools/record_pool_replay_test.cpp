// The profile factorization's record buffer pool under transfers that finish
// only when they are waited for: the requests of the profile driver are
// replayed pass by pass for several profiles, one and two units, with and
// without a scratch record and right-hand sides, in pools from the smallest
// that plans to the whole file; a pool that holds two passes is written as
// the driver does then, each pass's writes left in flight until the end of
// the next pass. Every buffer handed out must hold its
// record, every record must reach its file, no transfer may start on a
// buffer with one in flight, and no record may be read before it is on the
// file.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/pools/pool_fixture.hpp"

using namespace zyk;
using namespace zyk::pooltest;

namespace {

constexpr int64_t kPer = kLen + 6;
constexpr int64_t kJunk = 9;  // version of a record not yet built

struct Case {
  std::string name;
  std::vector<int64_t> lowseg;
  bool two_units;
  int64_t iscr, irhs, iseg1, iosync;
  int64_t idtype = dtype::REAL;  // complex: the buffers are a region of complex words
};

// Versions the driver writes: [L] 1; [U] 1 after its update, 2 after the
// factor step. Records below ISEG1 are final already.
constexpr int64_t kL = 1, kUUpdated = 1, kUFinal = 2;

class Replay : public PoolFixture, public testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    PoolFixture::SetUp();
    const Case& c = GetParam();
    numseg_ = int64_t(c.lowseg.size());
    lul_ = open_file("REPL", numseg_, 1, kJunk);
    luu_ = c.two_units ? open_file("REPU", numseg_, 2, kJunk) : lul_;
  }

  void reset_files() {
    const Case& c = GetParam();
    for (int64_t s = 1; s <= numseg_; ++s) {
      const bool done = s < c.iseg1;
      put(lul_, 1, s, done ? kL : kJunk);
      if (c.two_units) put(luu_, 2, s, done ? kUFinal : kJunk);
    }
    io_events().clear();
    seen_ = 0;
    in_flight_.clear();
    written_.clear();
  }

  // One request; checks the transfers it made.
  bool req(const char* op, int64_t lu, int64_t s, int64_t* addr) {
    const int64_t st = iopaf(op, lu, s, addr, GetParam().lowseg);
    EXPECT_EQ(st, 0) << op << " " << lu << " " << s << ": NERROR " << ipar(P::NERROR);
    if (op[0] == 'W') written_.insert({lu, s});
    check_transfers();
    check_gates();
    return st == 0;
  }
  bool read(int64_t lu, int64_t s, int64_t v, int64_t* addr) {
    if (!req("R", lu, s, addr)) return false;
    EXPECT_TRUE(holds(*addr, lu, s, v)) << "R of " << lu << " " << s;
    return true;
  }
  // A record at or above ISEG1 is read only once it has been written.
  void check_gates() {
    const auto& ev = io_events();
    for (; gate_seen_ < ev.size(); ++gate_seen_) {
      const IoEvent& e = ev[gate_seen_];
      if (e.kind != IoEvent::Start || e.op != 'R') continue;
      const int64_t s = (int64_t(e.daddr) - 1) / kLen + 1;
      if (s >= GetParam().iseg1) {
        EXPECT_TRUE(written_.count({e.lu, s}))
            << "record " << s << " of " << e.lu << " read before its write";
      }
    }
  }

  bool scratch() {
    if (!GetParam().iscr) return true;
    int64_t sc = 0;
    if (!req("A", 0, 0, &sc)) return false;
    for (int64_t j = 0; j < kLen; ++j) word(sc)[j] = -1.0;  // the builder's scratch words
    return req("F", 0, 0, &sc);
  }

  int64_t minseg(int64_t kfac, int64_t lastseg) const {
    int64_t m = kfac;
    for (int64_t s = kfac; s <= lastseg; ++s) m = std::min(m, GetParam().lowseg[s - 1]);
    return m;
  }

  // The requests of one pass of the profile driver, symmetric types.
  bool one_unit_pass(int64_t kseg, int64_t lastseg) {
    const int64_t iseg1 = GetParam().iseg1, kfac = std::max(kseg, iseg1);
    std::map<int64_t, int64_t> a;
    for (int64_t s = kseg; s <= lastseg; ++s)
      if (!(s < kfac ? read(lul_, s, kL, &a[s]) : req("A", lul_, s, &a[s]))) return false;
    if (!scratch()) return false;
    if (lastseg >= iseg1) {
      for (int64_t s = kfac; s <= lastseg; ++s) build(a[s], lul_, s, kL);
      for (int64_t s = minseg(kfac, lastseg); s < kseg; ++s) {
        int64_t d = 0;
        if (!read(lul_, s, kL, &d) || !req("F", lul_, s, &d)) return false;
      }
    }
    // Two passes held: the buffers of the pass before are given back now,
    // and this pass's writes are left in flight.
    const bool behind = iopool::behind() != 0;
    for (; behind && behind1_ <= behind2_; ++behind1_)
      if (!req("F", lul_, behind1_, &prev_[behind1_])) return false;
    for (int64_t s = kseg; s <= lastseg; ++s)
      if (!req(s < iseg1 ? "F" : behind ? "WN" : "WF", lul_, s, &a[s])) return false;
    if (behind) {
      behind1_ = kfac;
      behind2_ = lastseg;
      prev_ = a;
      ++overlapped_;
    }
    return true;
  }

  // The requests of one pass, nonsymmetric types: the U part is built,
  // updated and written before the L part; the U segments are then read
  // back one by one for the factor step.
  bool two_unit_pass(int64_t kseg, int64_t lastseg) {
    const int64_t iseg1 = GetParam().iseg1, kfac = std::max(kseg, iseg1);
    const bool factors = lastseg >= iseg1;
    const int64_t low = minseg(kfac, lastseg);
    std::map<int64_t, int64_t> u, l;
    if (factors) {
      for (int64_t s = kfac; s <= lastseg; ++s)
        if (!req("A", luu_, s, &u[s])) return false;
      if (!scratch()) return false;
      for (int64_t s = low; s < kfac; ++s) {
        int64_t d = 0;
        if (!read(lul_, s, kL, &d) || !req("F", lul_, s, &d)) return false;
      }
      for (int64_t s = kfac; s <= lastseg; ++s) {
        build(u[s], luu_, s, kUUpdated);
        if (!req("WF", luu_, s, &u[s])) return false;
      }
    }
    for (int64_t s = kseg; s <= lastseg; ++s)
      if (!(s < kfac ? read(lul_, s, kL, &l[s]) : req("A", lul_, s, &l[s]))) return false;
    if (!scratch()) return false;
    if (factors) {
      for (int64_t s = kfac; s <= lastseg; ++s) build(l[s], lul_, s, kL);
      for (int64_t s = low; s < kfac; ++s) {
        int64_t d = 0;
        if (!read(luu_, s, kUFinal, &d) || !req("F", luu_, s, &d)) return false;
      }
      for (int64_t s = kfac; s <= lastseg; ++s) {
        int64_t d = 0;
        if (!read(luu_, s, kUUpdated, &d)) return false;
        build(d, luu_, s, kUFinal);
        if (!req("WF", luu_, s, &d)) return false;
      }
    }
    // The [L] writes left behind: the last [U] write ends first, and the
    // next pass's first [U] write ends the [L] ones.
    const bool behind = iopool::behind() != 0;
    int64_t none = 0;
    if (behind && !req("SF", lul_, lastseg, &none)) return false;
    for (int64_t s = kseg; s <= lastseg; ++s)
      if (!req(s < iseg1 ? "F" : behind ? "WN" : "WF", lul_, s, &l[s])) return false;
    overlapped_ += behind;
    return true;
  }

  // Plans a pool with room for ROOM slots: false when it cannot be planned.
  bool plan(int64_t room, int64_t* nspp) {
    const Case& c = GetParam();
    Lua a =
        make_lua(lul_, luu_, numseg_, numseg_, c.two_units ? sym::NONSYMMETRIC : sym::SYMMETRIC);
    a[lua::IDTYPE] = c.idtype;
    set_room(room, kPer);
    const int64_t t = 1, f = 0;
    ipar(P::NERROR) = 0;
    testing::internal::CaptureStderr();
    const int64_t st = zyk__iopaf1_(nspp, &c.iseg1, &c.iscr, &f, a.data(), &f, a.data(), &t,
                                    a.data(), c.lowseg.data(), &c.irhs);
    testing::internal::GetCapturedStderr();
    if (st != 0) {
      EXPECT_EQ(ipar(P::NERROR), err::MEMORY);
    }
    return st == 0;
  }

  void run(int64_t room) {
    const Case& c = GetParam();
    reset_files();
    ipar(P::IOSYNC) = c.iosync;
    int64_t nspp = 0;
    if (!plan(room, &nspp)) return;
    ++planned_;
    behind1_ = 1;
    behind2_ = 0;
    check_transfers();
    check_gates();
    bool ok = true;
    for (int64_t kseg = c.irhs ? 1 : c.iseg1; ok && kseg <= numseg_; kseg += nspp) {
      const int64_t lastseg = std::min(kseg + nspp - 1, numseg_);
      ok = c.two_units ? two_unit_pass(kseg, lastseg) : one_unit_pass(kseg, lastseg);
    }
    int64_t none = 0;
    if (ok) req("E", lul_, 0, &none);
    EXPECT_EQ(zyk__iopaf3_(), 0);
    check_transfers();
    EXPECT_EQ(pending_transfers(), 0) << "nothing in flight after the release";
    if (!ok) return;
    for (int64_t s = 1; s <= numseg_; ++s) {
      EXPECT_TRUE(on_file(lul_, s, kL)) << "[L] record " << s;
      if (c.two_units) {
        EXPECT_TRUE(on_file(luu_, s, kUFinal)) << "[U] record " << s;
      }
    }
    const std::vector<int64_t> reads = reads_of(lul_);
    if (c.irhs && c.iseg1 > 1) {
      // The factored records come first, from 1 upward; with two units the
      // update of the first [U] segments reads the [L] records it needs
      // before the rest of the window.
      std::vector<int64_t> first(reads.begin(),
                                 reads.begin() + std::min<int64_t>(c.iseg1 - 1, reads.size()));
      if (c.two_units) std::sort(first.begin(), first.end());
      std::vector<int64_t> want;
      for (int64_t s = 1; s < c.iseg1; ++s) want.push_back(s);
      EXPECT_EQ(first, want);
    }
    if (room >= (c.two_units ? 2 : 1) * numseg_ + c.iscr) {
      for (const int64_t lu : {lul_, luu_}) {
        std::vector<int64_t> r = reads_of(lu);
        std::sort(r.begin(), r.end());
        EXPECT_EQ(std::adjacent_find(r.begin(), r.end()), r.end())
            << "a file that fits is read once";
      }
    }
  }

  int64_t numseg_ = 0, lul_ = 0, luu_ = 0, planned_ = 0, overlapped_ = 0;
  int64_t behind1_ = 1, behind2_ = 0;  // the written segments of the pass before
  std::map<int64_t, int64_t> prev_;
  size_t gate_seen_ = 0;
  std::set<std::pair<int64_t, int64_t>> written_;
};

TEST_P(Replay, EveryBufferHoldsItsRecordFromTheSmallestPoolToTheWholeFile) {
  const Case& c = GetParam();
  const int64_t whole = (c.two_units ? 2 : 1) * numseg_ + c.iscr;
  for (int64_t room = 2; room <= whole + 1; ++room) {
    SCOPED_TRACE("room for " + std::to_string(room) + " slots");
    gate_seen_ = 0;
    run(room);
    if (HasFailure()) return;
  }
  EXPECT_GT(planned_, 1) << "pools of several sizes were planned";
  EXPECT_GT(overlapped_, 0) << "a pool held two passes";
}

std::vector<Case> cases() {
  const std::pair<const char*, std::vector<int64_t>> profiles[] = {
      {"banded", {1, 1, 2, 3, 4, 5}},
      {"wide", {1, 1, 1, 2, 2, 4}},
      {"diagonal", {1, 2, 3, 4, 5, 6}},
      // Pools short of the file that hold two passes of the window and more.
      {"long", {1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
  };
  const struct {
    const char* name;
    int64_t irhs, iseg1;
  } starts[] = {{"all", 0, 1}, {"restart", 0, 3}, {"rhs", 1, 3}};
  std::vector<Case> out;
  int64_t n = 0;
  for (const auto& [pname, low] : profiles)
    for (const bool two : {false, true})
      for (const int64_t iscr : {0, 1})
        for (const auto& st : starts) {
          const int64_t iosync = n++ % 2;
          out.push_back({std::string(pname) + (two ? "_two" : "_one") + (iscr ? "_scratch_" : "_") +
                             st.name + (iosync ? "_sync" : "_async"),
                         low, two, iscr, st.irhs, st.iseg1, iosync});
        }
  out.push_back(
      {"banded_one_scratch_rhs_complex", profiles[0].second, false, 1, 1, 3, 0, dtype::COMPLEX});
  out.push_back(
      {"wide_two_scratch_all_complex", profiles[1].second, true, 1, 0, 1, 0, dtype::COMPLEX});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Profiles, Replay, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& i) { return i.param.name; });

}  // namespace
