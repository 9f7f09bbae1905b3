// Transfers of striped units: asynchronous transfers as transaction sets,
// the limits of the sets, empty and overrunning transfers, the overlap
// guard and the children's own descriptors.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "exec/threads/threads.hpp"
#include "io/stripes/tsets.hpp"
#include "tests/io/stripes/stripe_fixture.hpp"

using namespace zyk;
using namespace zyk::iotest;

namespace {

// A unit of 2 queues x 2 stripes, records of 2048 words (pieces of 512),
// holding records 1 to 3 written synchronously.
class StripedTransfers : public Striped {
 protected:
  void open_and_fill(int64_t numrec = 3, int64_t iokids = -1) {
    ipar(P::IOKIDS) = iokids;
    ASSERT_EQ(open_striped("RW", 5, kRecord, numrec, 2, 2, 1, &lu_), 0);
    ASSERT_EQ(write(lu_, 1, buffer(3 * kRecord, 1), 3 * kRecord), 0);
  }
  static constexpr int64_t kRecord = 2048;
  int64_t lu_ = 0;
};

// An asynchronous read of 3 records: the first two are in memory when the
// call returns; the set holds the four pieces of the third, one task per
// queue and stripe, and its handle is 4001 + s for the first free set s.
TEST_F(StripedTransfers, AnAsynchronousReadLeavesOnlyTheLastRecordPending) {
  ipar(P::IOSYNC) = 0;
  start(2, 2);
  open_and_fill();
  io::set_slot(0) = 7;  // set 0 is busy
  const int64_t mem = buffer(3 * kRecord);
  int64_t handle = 0;
  ASSERT_EQ(read(lu_, 1, mem, 3 * kRecord, 0, &handle), 0);
  ASSERT_EQ(handle, fil::TSET_HANDLE0 + 1);
  EXPECT_EQ(first_wrong(mem, 2 * kRecord, 1), -1) << "records 1 and 2 are complete";
  EXPECT_EQ(io::set_slot(1), slot(lu_).m);
  EXPECT_EQ(ipar(P::MAXSID), 2);
  for (int64_t q = 0; q < 2; ++q)
    for (int64_t k = 0; k < 2; ++k) EXPECT_GT(io::set_task(1, q, k), 0) << q << " " << k;
  EXPECT_EQ(zyk__wait_(&handle), 0);
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(first_wrong(mem, 3 * kRecord, 1), -1);
  EXPECT_EQ(io::set_slot(1), -1) << "the wait frees the set";
  EXPECT_EQ(io::set_task(1, 1, 1), 0);
  io::set_slot(0) = -1;
  // An asynchronous write the same way, from the middle of record 1 to the
  // middle of record 2.
  const int64_t out = buffer(kRecord, 1001);
  ASSERT_EQ(write(lu_, 1001, out, kRecord, 0, &handle), 0);
  EXPECT_EQ(handle, fil::TSET_HANDLE0);
  EXPECT_EQ(zyk__wait_(&handle), 0);
  ASSERT_EQ(read(lu_, 1, mem, 3 * kRecord), 0);
  EXPECT_EQ(first_wrong(mem, 3 * kRecord, 1), -1);
  ASSERT_EQ(zyk__close_(&lu_), 0);
}

// The last of the 2000 sets is waited for before the transfer returns;
// with all sets busy the transfer is refused.
TEST_F(StripedTransfers, TheLastSetCompletesInsideAndNoSetRefuses) {
  ipar(P::IOSYNC) = 0;
  start(2, 2);
  open_and_fill();
  for (int64_t s = 0; s < fil::TSET_COUNT - 1; ++s) io::set_slot(s) = 7;
  const int64_t mem = buffer(3 * kRecord);
  EXPECT_EQ(rw2(lu_, mem, 3 * kRecord, 1, 0, 0), 0);
  EXPECT_EQ(first_wrong(mem, 3 * kRecord, 1), -1);
  EXPECT_EQ(io::set_slot(fil::TSET_COUNT - 1), -1);
  EXPECT_EQ(ipar(P::MAXSID), fil::TSET_COUNT);
  io::set_slot(fil::TSET_COUNT - 1) = 7;
  testing::internal::CaptureStdout();
  EXPECT_EQ(rw2(lu_, mem, kRecord, 1, 0, 0), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "***ZYK:rw2:FATAL ERROR***\n***ALL TRANSACTION SETS BUSY\n");
  for (int64_t s = 0; s < fil::TSET_COUNT; ++s) io::set_slot(s) = -1;
  ASSERT_EQ(zyk__close_(&lu_), 0);
}

// A transfer of no words at a record boundary, or one that runs past the
// last record, moves nothing that fits and fails; a write that does so is
// error 7 and takes no set with it.
TEST_F(StripedTransfers, EmptyAndOverrunningTransfers) {
  open_and_fill();
  const int64_t mem = buffer(2 * kRecord);
  const std::string not_all = "***ZYK:zyk__rw2: Not all data written\n";
  struct Case {
    double addr;
    int64_t n;
    int64_t result;
  };
  const Case cases[] = {
      {1, 0, -1},
      {kRecord + 1, 0, -1},
      {3 * kRecord + 1, 0, -1},
      {5, 0, 0},  // inside a record: nothing to do
      {2 * kRecord + 1, kRecord + 1, -1},
      {3 * kRecord + 1, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "address " << c.addr << " words " << c.n);
    for (int64_t wait : {1, 0}) {
      testing::internal::CaptureStdout();
      int64_t r = rw2(lu_, mem, c.n, c.addr, 1, wait);
      EXPECT_EQ(testing::internal::GetCapturedStdout(), c.result < 0 ? not_all : "");
      if (c.result < 0) {
        EXPECT_EQ(r, -1);
      } else {
        EXPECT_EQ(r, wait == 1 ? 0 : fil::TSET_HANDLE0);
        EXPECT_EQ(zyk__wait2_(&r), 0);
      }
      EXPECT_EQ(io::set_slot(0), -1) << "no set is left behind";
    }
  }
  ipar(P::NERROR) = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(write(lu_, 2 * kRecord + 1, mem, kRecord + 1, 0), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(ipar(P::NERROR), err::WRITE);
  ASSERT_EQ(read(lu_, 2 * kRecord + 1, mem, kRecord), 0);
  EXPECT_EQ(first_wrong(mem, kRecord, 2 * kRecord + 1), -1) << "record 3 as it was";
  ASSERT_EQ(zyk__close_(&lu_), 0);
}

// IOKIDS 0: while a transfer of the unit is inside, another is refused with
// the concurrency message; the count is lowered again either way.
TEST_F(StripedTransfers, OneTransferAtATimeWithoutChildren) {
  open_and_fill(3, 0);
  const int64_t mem = buffer(kRecord);
  zyk__incnio(lu_ - 1);  // a transfer inside
  testing::internal::CaptureStdout();
  EXPECT_EQ(rw2(lu_, mem, kRecord, 1, 0, 1), -1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("You cannot perform concurrent I/O to this file as opened.Do one of the"),
            std::string::npos)
      << out;
  EXPECT_EQ(zykfil_[fil::NIO + lu_], 1);
  zyk__decnio(lu_ - 1);
  EXPECT_EQ(rw2(lu_, mem, kRecord, 1, 0, 1), 0);
  EXPECT_EQ(zykfil_[fil::NIO + lu_], 0);
  ASSERT_EQ(zyk__close_(&lu_), 0);
}

// IOKIDS 2: two children transfer at once on their own descriptors; a
// child beyond IOKIDS is refused; a child's transfer is complete when it
// returns, whatever wait it asks for.
TEST_F(StripedTransfers, ChildrenTransferOnTheirOwnDescriptors) {
  open_and_fill(4, 2);
  const int64_t in[2] = {buffer(2 * kRecord), buffer(2 * kRecord)};
  const int64_t out[2] = {buffer(2 * kRecord, 1), buffer(2 * kRecord, 2 * kRecord + 1)};
  int64_t result[2][2] = {};
  auto child = [&](int64_t c) {
    set_thread_node(c, kCpuKind);
    const double addr = double((c - 1) * 2 * kRecord + 1);
    for (int round = 0; round < 20; ++round) {
      result[c - 1][0] |= rw2(lu_, out[c - 1], 2 * kRecord, addr, 1, 0);
      result[c - 1][1] |= rw2(lu_, in[c - 1], 2 * kRecord, addr, 0, 0);
    }
  };
  std::thread one(child, 1), two(child, 2);
  one.join();
  two.join();
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(result[c][0], 0);
    EXPECT_EQ(result[c][1], 0);
    EXPECT_EQ(first_wrong(in[c], 2 * kRecord, 1 + c * 2 * kRecord), -1) << "child " << c + 1;
  }
  EXPECT_EQ(io::set_slot(0), -1) << "children take no sets";
  std::string printed;
  std::thread three([&] {
    set_thread_node(3, kCpuKind);
    testing::internal::CaptureStdout();
    result[0][0] = rw2(lu_, in[0], kRecord, 1, 0, 1);
    printed = testing::internal::GetCapturedStdout();
  });
  three.join();
  EXPECT_EQ(result[0][0], -1);
  EXPECT_NE(printed.find("Reset the ZYK Parameter IOKIDS before file open."), std::string::npos);
  ASSERT_EQ(zyk__close_(&lu_), 0);
}

}  // namespace
