// Many asynchronous transfers at once through the I/O queues: a 16 MiB file
// written and read back in blocks with up to 200 transfers outstanding,
// every word checked, then rewrites of a few blocks, whose last values must
// win (the tasks on one descriptor run in posting order). In simple mode,
// under both chaining switches, over two queues, and with direct I/O where
// the file system allows it.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "tests/io/queues/queue_fixture.hpp"

using namespace zyk;
using namespace zyk::io;
using namespace zyk::iotest;

namespace {

struct Config {
  const char* name;
  int64_t numioq, numstp, iofchk;
  bool direct;
};

void PrintTo(const Config& c, std::ostream* os) { *os << c.name; }

constexpr int64_t kBlockBytes = 16384, kBlocks = 1024, kWindow = 200;
constexpr int64_t kBlockWords = kBlockBytes / 8;

// One transfer in flight: its queue and handle.
struct Pending {
  int64_t q, handle;
};

class QueueStress : public Queues, public testing::WithParamInterface<Config> {
 protected:
  // Waits for the oldest transfers until at most KEEP are in flight.
  void drain(std::deque<Pending>& inflight, size_t keep) {
    while (inflight.size() > keep) {
      Pending p = inflight.front();
      inflight.pop_front();
      ASSERT_GE(wait_task(&p.handle, p.q), 0);
      ASSERT_EQ(p.handle, 0);
    }
  }
  // Block B goes through queue B mod NUMIOQ.
  void transfer(std::deque<Pending>& inflight, int64_t fd, char* mem, int64_t b, int64_t dir) {
    const Config& c = GetParam();
    const int64_t q = b % c.numioq;
    const int64_t h = zyk__rw3(-1, q, -1, fd, 5, address_of(mem), double(b * kBlockBytes),
                               kBlockBytes, dir, 0, c.direct ? 2 : 0);
    ASSERT_GE(h, 0);
    ASSERT_LT(h, kRingSize);
    if (h > 0) inflight.push_back({q, h});
    drain(inflight, kWindow);
  }
};

TEST_P(QueueStress, EveryWordComesBackAndTheLastWriteWins) {
  const Config& c = GetParam();
  if (c.direct && !direct_io_supported(dir_))
    GTEST_SKIP() << "the file system of " << dir_ << " refuses direct I/O";
  start(c.numioq, c.numstp, c.iofchk);
  if (c.direct) ipar(P::IOTYPE) = 2;
  const int64_t fd = open_file("stress");
  ASSERT_GT(fd, 0);
  AlignedBuffer out(kBlocks * kBlockBytes), back(kBlocks * kBlockBytes);
  auto* w = out.get<double>();
  for (int64_t i = 0; i < kBlocks * kBlockWords; ++i) w[i] = double(i) * 0.5 + 1;
  std::memset(back.get(), 0, kBlocks * kBlockBytes);

  std::deque<Pending> inflight;
  for (int64_t b = 0; b < kBlocks; ++b) transfer(inflight, fd, out.get() + b * kBlockBytes, b, 1);
  // The rest is waited for newest first: each wait also consumes the
  // completions before it.
  while (!inflight.empty()) {
    Pending p = inflight.back();
    inflight.pop_back();
    ASSERT_GE(wait_task(&p.handle, p.q), 0);
  }
  for (int64_t b = 0; b < kBlocks; ++b) transfer(inflight, fd, back.get() + b * kBlockBytes, b, 0);
  drain(inflight, 0);
  const auto* r = back.get<double>();
  int64_t wrong = 0;
  for (int64_t i = 0; i < kBlocks * kBlockWords; ++i) wrong += r[i] != w[i];
  EXPECT_EQ(wrong, 0);

  // Rewrites of blocks 0 to 3 on queue 0, 400 of them in flight together.
  constexpr int64_t kRewrites = 400;
  AlignedBuffer values(kRewrites * kBlockBytes);
  for (int64_t k = 0; k < kRewrites; ++k) {
    auto* v = reinterpret_cast<double*>(values.get() + k * kBlockBytes);
    for (int64_t i = 0; i < kBlockWords; ++i) v[i] = double(k);
    const int64_t h = zyk__rw3(-1, 0, -1, fd, 5, address_of(v), double((k % 4) * kBlockBytes),
                               kBlockBytes, 1, 0, c.direct ? 2 : 0);
    ASSERT_GE(h, 0);
    if (h > 0) inflight.push_back({0, h});
  }
  drain(inflight, 0);
  for (int64_t b = 0; b < 4; ++b) {
    const int64_t h = zyk__rw3(-1, 0, -1, fd, 5, address_of(back.get()), double(b * kBlockBytes),
                               kBlockBytes, 0, 1, c.direct ? 2 : 0);
    ASSERT_EQ(h, 0);
    const double last = double(kRewrites - 4 + b);
    EXPECT_EQ(r[0], last) << "block " << b;
    EXPECT_EQ(r[kBlockWords - 1], last) << "block " << b;
  }
  EXPECT_EQ(ipar(P::NUMIOS), 0);

  if (c.direct) {
    // A length that is not whole blocks is padded through a buffer of its
    // own and completes before the call returns.
    std::vector<char> odd(100, 'q'), in(100, 0);
    EXPECT_EQ(zyk__rw3(-1, 0, -1, fd, 5, address_of(odd.data()), double(kBlocks * kBlockBytes), 100,
                       1, 0, 2),
              0);
    EXPECT_EQ(zyk__rw3(-1, 0, -1, fd, 5, address_of(in.data()), double(kBlocks * kBlockBytes), 100,
                       0, 0, 2),
              0);
    EXPECT_EQ(in, odd);
  }
  zyk__close3(-1, 0, path_.c_str(), fd);
}

INSTANTIATE_TEST_SUITE_P(Modes, QueueStress,
                         testing::Values(Config{"Simple", 1, 1, 2, false},
                                         Config{"ChainedAlways", 1, 3, 2, false},
                                         Config{"ChainedWhileWriting", 1, 2, 1, false},
                                         Config{"TwoQueues", 2, 2, 2, false},
                                         Config{"Direct", 1, 2, 2, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
