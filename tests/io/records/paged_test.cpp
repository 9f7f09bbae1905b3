// The buffers of a paged unit under transfers that finish only when waited
// for: write-behind of a sequential write, read-ahead of a sequential read,
// write-through of rewritten records, the positioning of the two buffers,
// the waits of a rewind and a close, and a long random mix of calls checked
// word by word against a model of the file.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "exec/threads/dispatch.hpp"
#include "tests/exec/exec_fixture.hpp"
#include "tests/io/deferred_io.hpp"

using namespace zyk;
using namespace zyk::iotest;
using io::PageBuffers;

namespace {

class Paged : public DeferredRecords {
 protected:
  // The events since the last call, buffers named b1 and b2.
  std::vector<std::string> events() {
    const PageBuffers p(1);
    std::vector<std::string> out;
    for (const IoEvent& e : io_events()) {
      const char* k = e.kind == IoEvent::Start  ? "start "
                      : e.kind == IoEvent::Wait ? "wait "
                                                : "sync ";
      const std::string b = e.mem == p.offset(1) ? "b1" : e.mem == p.offset(2) ? "b2" : "other";
      out.push_back(k + std::string(1, e.op) + " " + b + " @" + std::to_string(int64_t(e.daddr)) +
                    " " + std::to_string(e.nwords));
    }
    io_events().clear();
    return out;
  }

  static constexpr int64_t C = 64;
};

using Events = std::vector<std::string>;

TEST_F(Paged, AWriteOfThreeBuffersWritesBehindAndEndsInBufferTwo) {
  int64_t lu = 0;
  open_paged("THREE", C, &lu);
  const PageBuffers p(1);
  ASSERT_EQ(p.current(), 1);
  ASSERT_EQ(p.address(1), 1.0);
  ASSERT_EQ(p.address(2), double(C + 1));
  io_events().clear();
  write_words(lu, 3 * C);
  EXPECT_EQ(events(), (Events{"start W b1 @1 64", "start W b2 @65 64", "wait W b1 @1 64",
                              "start W b1 @129 64"}));
  EXPECT_EQ(p.current(), 2);
  EXPECT_EQ(p.state(1), bufstate::WRITING);
  EXPECT_EQ(p.state(2), bufstate::WRITING);
  EXPECT_EQ(seqpos(lu), double(3 * C + 1));

  // Positioning writes the buffers back; buffer 2 still holds words 65 on,
  // buffer 1 reads words 1 on. A sequential read then reads each buffer's
  // next words 2C further on as soon as it is used up.
  ASSERT_EQ(eek(lu, 1), 0);
  EXPECT_EQ(events(), (Events{"wait W b1 @129 64", "wait W b2 @65 64", "start R b1 @1 64"}));
  EXPECT_EQ(p.current(), 1);
  ASSERT_EQ(srd(lu, dst(), 3 * C), 0);
  EXPECT_EQ(events(), (Events{"wait R b1 @1 64", "start R b1 @129 64", "wait R b1 @129 64"}));
  for (int64_t w = 1; w <= 3 * C; ++w) ASSERT_EQ(dst()[w - 1], value(w)) << "word " << w;
  EXPECT_EQ(zyk__close_(&lu), 0);
}

TEST_F(Paged, ASequentialReadReadsAheadWhileTheCallerWorks) {
  int64_t lu = 0;
  open_paged("AHEAD", C, &lu);
  write_words(lu, 6 * C);
  ASSERT_EQ(eek(lu, 1), 0);
  io_events().clear();
  // Records of 40 words: each read that uses up a buffer leaves the read of
  // the words 2C further on pending when it returns.
  for (int64_t at = 1; at <= 6 * C; at += 40) {
    const int64_t n = std::min<int64_t>(40, 6 * C - at + 1);
    ASSERT_EQ(srd(lu, dst(), n), 0);
    for (int64_t i = 0; i < n; ++i) ASSERT_EQ(dst()[i], value(at + i)) << at + i;
    const int64_t end = at + n - 1;
    if (end >= C && end < 4 * C) {
      EXPECT_EQ(pending_transfers(), 1) << "a read ahead is pending after word " << end;
    }
  }
  const Events e = events();
  EXPECT_EQ(std::count_if(e.begin(), e.end(),
                          [](const std::string& s) { return s.rfind("start R", 0) == 0; }),
            4)
      << "words 2C+1, 3C+1, 4C+1 and 5C+1 are read ahead";
  EXPECT_EQ(zyk__close_(&lu), 0);
}

TEST_F(Paged, RewrittenRecordsAreWrittenThroughAndReadAheadGoesOn) {
  int64_t lu = 0;
  open_paged("REWRITE", C, &lu);
  constexpr int64_t kWords = 5 * C, kRec = 48;
  write_words(lu, kWords);
  ASSERT_EQ(eek(lu, 1), 0);
  io_events().clear();
  for (int64_t at = 1; at <= kWords; at += kRec) {
    const int64_t n = std::min(kRec, kWords - at + 1);
    ASSERT_EQ(srd(lu, dst(), n), 0);
    for (int64_t i = 0; i < n; ++i) {
      ASSERT_EQ(dst()[i], value(at + i)) << at + i;
      dst()[i] = value(at + i, 1);
    }
    ASSERT_EQ(wrt(lu, at, dst(), n), 0);  // the record just read
    EXPECT_EQ(PageBuffers(1).rewrite(), 1);
  }
  for (const std::string& e : events())
    EXPECT_NE(e.rfind("start W", 0), 0u) << "a rewrite writes through: " << e;
  ASSERT_EQ(eek(lu, 1), 0);
  ASSERT_EQ(srd(lu, dst(), kWords), 0);
  for (int64_t w = 1; w <= kWords; ++w) ASSERT_EQ(dst()[w - 1], value(w, 1)) << "word " << w;
  EXPECT_EQ(zyk__close_(&lu), 0);
}

TEST_F(Paged, PositioningPlacesThePartnerBufferAfterOrBefore) {
  int64_t lu = 0;
  open_paged("PLACE", C, &lu);
  write_words(lu, 5 * C);
  const PageBuffers p(1);
  struct Case {
    double g;
    int64_t mode;
    double partner;
  };
  const Case cases[] = {{2 * C + 1, 1, 3 * C + 1}, {2 * C + 1, 0, C + 1}, {10, 0, 10 + C}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(zyk__zykeek_(&lu, &c.g, &c.mode), 0);
    const int b = int(p.current());
    EXPECT_EQ(p.address(b), c.g);
    EXPECT_EQ(p.address(3 - b), c.partner);
    ASSERT_EQ(srd(lu, dst(), 2 * C), 0);
    for (int64_t i = 0; i < 2 * C; ++i) ASSERT_EQ(dst()[i], value(int64_t(c.g) + i));
  }
  EXPECT_EQ(zyk__close_(&lu), 0);
}

TEST_F(Paged, ARewindAndAScratchCloseWaitForTheBuffers) {
  int64_t lu = 0;
  open_paged("WAITS", C, &lu);
  ASSERT_EQ(wrt(lu, 1, src(), 2 * C), 0);
  EXPECT_EQ(pending_transfers(), 2);
  ASSERT_EQ(eek(lu, 0), 0);
  EXPECT_EQ(pending_transfers(), 0);
  EXPECT_EQ(high(lu), 0.0);
  EXPECT_EQ(PageBuffers(1).state(1), bufstate::EMPTY);
  EXPECT_EQ(PageBuffers(1).state(2), bufstate::EMPTY);
  ASSERT_EQ(wrt(lu, 1, src(), 2 * C), 0);
  EXPECT_EQ(pending_transfers(), 2);
  ASSERT_EQ(ipar(P::IFKEEP), 0);
  EXPECT_EQ(zyk__close_(&lu), 0);
}

TEST_F(Paged, WordsStillInTheBuffersCountAsWritten) {
  int64_t lu = 0;
  open_paged("BUFFERED", C, &lu);
  write_words(lu, C + C / 2);
  EXPECT_EQ(PageBuffers(1).state(2), bufstate::DIRTY) << "the last words are not on disk yet";
  // Positioning after them appends; reading them finds them.
  ASSERT_EQ(eek(lu, C + C / 2 + 1), 0);
  src()[0] = -7;
  ASSERT_EQ(swr(lu, src(), 1), 0);
  ASSERT_EQ(red(lu, C, dst(), C / 2 + 2), 0);
  EXPECT_EQ(dst()[0], value(C));
  EXPECT_EQ(dst()[C / 2], value(C + C / 2));
  EXPECT_EQ(dst()[C / 2 + 1], -7.0);
  // After a rewind nothing is there to read.
  ASSERT_EQ(eek(lu, 0), 0);
  EXPECT_EQ(red(lu, 1, dst(), 1), err::READ);
  EXPECT_EQ(zyk__close_(&lu), 0);
}

// A task that writes words 1..N of unit LU from SRC and reads them back into
// DST, on a worker thread.
double* g_src = nullptr;
double* g_dst = nullptr;
void write_and_read(const int64_t* lu, const int64_t* n) {
  const int64_t first = 1;
  zykwrt_(lu, &first, g_src, n);
  zykeek_(lu, &first);
  zyksrd_(lu, g_dst, n);
}

TEST_F(Paged, OnAWorkerThreadTheBuffersMoveBeforeTheCallReturns) {
  zyk_test::start_workers(2);
  int64_t lu = 0;
  open_paged("WORKER", C, &lu);
  constexpr int64_t kWords = 5 * C + 7;
  for (int64_t w = 1; w <= kWords; ++w) src()[w - 1] = value(w);
  g_src = src();
  g_dst = dst();
  zykargs_[0] = lu;
  zykargs_[1] = kWords;
  io_events().clear();
  const int64_t itask = 2, nargs = 2;
  zyk__par_(&itask, &nargs, reinterpret_cast<zyk_task_t>(&write_and_read), &zykargs_[0],
            &zykargs_[1]);
  zyk__run_();
  zyk__sync_();
  EXPECT_EQ(ipar(P::NERROR), 0);
  for (int64_t w = 1; w <= kWords; ++w) ASSERT_EQ(dst()[w - 1], value(w)) << "word " << w;
  const Events e = events();
  EXPECT_FALSE(e.empty());
  for (const std::string& s : e) EXPECT_EQ(s.rfind("sync", 0), 0u) << s;
  EXPECT_EQ(zyk__close_(&lu), 0);
  zyk_test::stop_workers();
}

// A long mix of calls on a paged unit, checked against a model of the file:
// writes by address and sequential, reads by address and sequential,
// positioning with either placement, rewrites of what was just read and the
// odd rewind.
class PagedModel : public Paged, public testing::WithParamInterface<std::tuple<bool, int64_t>> {};

INSTANTIATE_TEST_SUITE_P(Runs, PagedModel,
                         testing::Combine(testing::Bool(),
                                          testing::Values(int64_t(64), int64_t(100))),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "deferred" : "direct") +
                                  "_C" + std::to_string(std::get<1>(info.param));
                         });

TEST_P(PagedModel, EveryWordReadIsTheLastWordWritten) {
  const auto [deferred, c] = GetParam();
  defer_transfers(deferred);
  ipar(P::IFKEEP) = 1;
  int64_t lu = 0;
  open_paged("MODEL", c, &lu);
  std::vector<double> model;  // model[w - 1] = word w
  double pos = 1;
  std::mt19937_64 rng(uint64_t(c) * 7 + (deferred ? 1 : 0));
  auto pick = [&](int64_t lo, int64_t hi) { return lo + int64_t(rng() % uint64_t(hi - lo + 1)); };
  const int64_t high0 = 0;
  int64_t gen = 0;
  auto write = [&](int64_t at, int64_t n, bool seq) {
    ++gen;
    for (int64_t i = 0; i < n; ++i) src()[i] = value(at + i, gen);
    ASSERT_EQ(seq ? swr(lu, src(), n) : wrt(lu, at, src(), n), 0) << "write at " << at;
    if (int64_t(model.size()) < at + n - 1) model.resize(size_t(at + n - 1));
    for (int64_t i = 0; i < n; ++i) model[size_t(at + i - 1)] = value(at + i, gen);
    pos = double(at + n);
  };
  auto read = [&](int64_t at, int64_t n, bool seq) {
    ASSERT_EQ(seq ? srd(lu, dst(), n) : red(lu, at, dst(), n), 0) << "read at " << at;
    for (int64_t i = 0; i < n; ++i)
      ASSERT_EQ(dst()[i], model[size_t(at + i - 1)]) << "word " << at + i << " read at " << at;
    pos = double(at + n);
  };
  for (int step = 0; step < 3000; ++step) {
    SCOPED_TRACE(step);
    const int64_t h = int64_t(model.size());
    const int op = int(rng() % 16);
    if (op < 4 || h == high0) {
      write(pick(1, h + 1), pick(1, 3 * c + 5), false);
    } else if (op < 6) {
      if (int64_t(pos) <= h + 1) write(int64_t(pos), pick(1, 2 * c), true);
    } else if (op < 9) {
      const int64_t at = pick(1, h);
      read(at, pick(1, std::min(3 * c, h - at + 1)), false);
    } else if (op < 11) {
      if (int64_t(pos) <= h)
        read(int64_t(pos), pick(1, std::min(2 * c, h - int64_t(pos) + 1)), true);
    } else if (op < 13) {
      const double at = double(pick(1, h + 1));
      const int64_t mode = pick(0, 1);
      ASSERT_EQ(zyk__zykeek_(&lu, &at, &mode), 0);
      pos = at;
    } else if (op < 15) {
      // Read a record and write it back changed.
      const int64_t at = pick(1, h), n = pick(1, std::min(c + 10, h - at + 1));
      read(at, n, false);
      write(at, n, false);
    } else if (pick(0, 9) == 0) {
      ASSERT_EQ(eek(lu, 0), 0);
      model.clear();
      pos = 1;
    }
    if (HasFatalFailure()) return;
    ASSERT_EQ(seqpos(lu), pos);
  }
  const int64_t h = int64_t(model.size());
  EXPECT_EQ(zyk__close_(&lu), 0);
  const std::vector<double> disk = file_words(dir_ + "/MODELV");
  ASSERT_GE(int64_t(disk.size()), h);
  for (int64_t w = 1; w <= h; ++w)
    ASSERT_EQ(disk[size_t(w - 1)], model[size_t(w - 1)]) << "word " << w;
}

}  // namespace
