// The user record calls on units in the pool, in the caller's memory, on
// disk and paged: words by address and at the sequential position, the
// positioning and its bounds, the rewind, bad arguments, integer data, the
// submatrix sequential-writing flag and the bookkeeping of growth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "tests/io/records/records_fixture.hpp"

using namespace zyk;
using namespace zyk::iotest;

namespace {

class RecordsIn : public Records, public testing::WithParamInterface<Where> {};

INSTANTIATE_TEST_SUITE_P(Places, RecordsIn,
                         testing::Values(Where::Pool, Where::Caller, Where::Disk),
                         [](const auto& info) { return std::string(where_name(info.param)); });

TEST_P(RecordsIn, WordsByAddressAndAtTheSequentialPosition) {
  int64_t lu = 0;
  ASSERT_EQ(open_unit("REC", 5, 100, 4, &lu, GetParam()), 0);
  std::vector<double> model(401, 0.0);  // model[w] = file word w
  auto put = [&](int64_t at, int64_t n, int64_t gen) {
    for (int64_t i = 0; i < n; ++i) src()[i] = model[size_t(at + i)] = value(at + i, gen);
  };
  put(1, 100, 0);
  ASSERT_EQ(wrt(lu, 1, src(), 100), 0);
  EXPECT_EQ(seqpos(lu), 101.0);
  put(101, 50, 0);
  ASSERT_EQ(swr(lu, src(), 50), 0);
  EXPECT_EQ(seqpos(lu), 151.0);
  // A sequential write after positioning starts at the position.
  ASSERT_EQ(eek(lu, 11), 0);
  EXPECT_EQ(seqpos(lu), 11.0);
  put(11, 5, 1);
  ASSERT_EQ(swr(lu, src(), 5), 0);
  EXPECT_EQ(seqpos(lu), 16.0);
  put(16, 3, 1);
  ASSERT_EQ(swr(lu, src(), 3), 0);
  EXPECT_EQ(seqpos(lu), 19.0);
  put(151, 250, 0);
  ASSERT_EQ(wr8(lu, 151.0, src(), 250), 0);
  EXPECT_EQ(seqpos(lu), 401.0);
  EXPECT_EQ(high(lu), 400.0);
  EXPECT_EQ(fil_at(fil::NWRITTEN, int(lu)), 5) << "records written";
  EXPECT_EQ(fil_at(fil::MAXREC, int(lu)), 250) << "largest record";

  ASSERT_EQ(red(lu, 1, dst(), 400), 0);
  EXPECT_EQ(seqpos(lu), 401.0);
  for (int64_t w = 1; w <= 400; ++w) ASSERT_EQ(dst()[w - 1], model[size_t(w)]) << "word " << w;
  ASSERT_EQ(ek8(lu, 9.0), 0);
  ASSERT_EQ(srd(lu, dst(), 10), 0);
  ASSERT_EQ(srd(lu, dst() + 10, 30), 0);
  EXPECT_EQ(seqpos(lu), 49.0);
  for (int64_t w = 9; w < 49; ++w) ASSERT_EQ(dst()[w - 9], model[size_t(w)]) << "word " << w;
  ASSERT_EQ(rd8(lu, 398.0, dst(), 3), 0);
  EXPECT_EQ(dst()[2], model[400]);
  EXPECT_EQ(zyk__close_(&lu), 0);
}

TEST_P(RecordsIn, PositioningReachesTheWordAfterTheLastWritten) {
  int64_t lu = 0;
  ASSERT_EQ(open_unit("POS", 5, 64, 1, &lu, GetParam()), 0);
  write_words(lu, 20);
  // The caller's array counts as written whole from the open on.
  const int64_t h = GetParam() == Where::Caller ? 64 : 20;
  ASSERT_EQ(high(lu), double(h));
  EXPECT_EQ(eek(lu, h + 1), 0);
  EXPECT_EQ(seqpos(lu), double(h + 1));
  EXPECT_EQ(eek(lu, h + 2), err::READ);
  EXPECT_EQ(test::error_detail(1), lu);
  EXPECT_EQ(test::error_detail(5), -1) << "the positioning line of the report";
  EXPECT_EQ(zykdr8_[dr8::DETAIL + 1], double(h + 2));
  EXPECT_EQ(seqpos(lu), double(h + 1)) << "a refused position leaves the position";
  if (GetParam() == Where::Caller) return;
  src()[0] = -1;
  ASSERT_EQ(swr(lu, src(), 1), 0);
  EXPECT_EQ(red(lu, 21, dst(), 1), 0);
  EXPECT_EQ(dst()[0], -1.0);
  EXPECT_EQ(zyk__close_(&lu), 0);
}

TEST_F(Records, ADiskReadAboveTheHighestWordIsError8) {
  int64_t lu = 0;
  ASSERT_EQ(open_unit("HIGH", 5, 64, 1, &lu, Where::Disk), 0);
  ASSERT_EQ(wrt(lu, 1, src(), 10), 0);
  EXPECT_EQ(eek(lu, 12), err::READ);
  EXPECT_EQ(red(lu, 11, dst(), 1), err::READ);
  EXPECT_EQ(zykdr8_[dr8::DETAIL + 1], 11.0);
  EXPECT_EQ(test::error_detail(5), 0) << "no positioning line for a read";
  EXPECT_EQ(zyk__close_(&lu), 0);
}

TEST_P(RecordsIn, PositioningAtZeroEmptiesOnlyADiskFile) {
  int64_t lu = 0;
  ASSERT_EQ(open_unit("REW", 5, 64, 1, &lu, GetParam()), 0);
  write_words(lu, 50);
  ASSERT_EQ(eek(lu, 0), 0);
  EXPECT_EQ(seqpos(lu), 1.0);
  if (GetParam() == Where::Disk) {
    EXPECT_EQ(high(lu), 0.0);
    EXPECT_EQ(red(lu, 1, dst(), 1), err::READ) << "the file counts as empty";
    EXPECT_EQ(eek(lu, 2), err::READ);
  } else {
    EXPECT_EQ(high(lu), GetParam() == Where::Caller ? 64.0 : 50.0);
    ASSERT_EQ(srd(lu, dst(), 50), 0);
    EXPECT_EQ(dst()[49], value(50));
  }
  EXPECT_EQ(zyk__close_(&lu), 0);
}

TEST_F(Records, APositioningErrorSaysSoInItsReport) {
  int64_t lu = 0;
  ASSERT_EQ(open_unit("REP", 5, 64, 1, &lu, Where::Disk), 0);
  ipar(P::IERROR) = 0;
  test::expect_run_ended([&] { eek(lu, 5); },
                         "ZYK_ERR_READ(.|\n)*ERROR READING FROM FILE\\.(.|\n)* ERROR POSITIONING "
                         "FILE TO REQUESTED ADDRESS");
}

TEST_F(Records, BadUnitsAddressesAndCountsAreRefused) {
  int64_t lu = 0;
  ASSERT_EQ(open_unit("BAD", 5, 64, 1, &lu, Where::Pool), 0);
  ASSERT_EQ(wrt(lu, 1, src(), 10), 0);
  struct Case {
    const char* what;
    char call;  // w write, r read, e position
    int64_t lu, iadr, n, nerror;
  };
  const Case cases[] = {
      {"write to unit 0", 'w', 0, 1, 1, err::WRITE},
      {"write to unit 4097", 'w', 4097, 1, 1, err::WRITE},
      {"write to a free unit", 'w', lu + 1, 1, 1, err::WRITE},
      {"write at word 0", 'w', lu, 0, 1, err::WRITE},
      {"write of -1 words", 'w', lu, 1, -1, err::WRITE},
      {"read from unit 0", 'r', 0, 1, 1, err::READ},
      {"read from a free unit", 'r', lu + 1, 1, 1, err::READ},
      {"read at word 0", 'r', lu, 0, 1, err::READ},
      {"read of -1 words", 'r', lu, 1, -1, err::READ},
      {"position unit 4097", 'e', 4097, 1, 0, err::READ},
      {"position a free unit", 'e', lu + 1, 1, 0, err::READ},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int64_t nerr = c.call == 'w'   ? wrt(c.lu, c.iadr, src(), c.n)
                         : c.call == 'r' ? red(c.lu, c.iadr, dst(), c.n)
                                         : eek(c.lu, c.iadr);
    EXPECT_EQ(nerr, c.nerror);
    EXPECT_EQ(test::error_detail(1), c.lu);
    if (c.call != 'e') {
      EXPECT_EQ(test::error_detail(4), c.n);
      EXPECT_EQ(test::error_detail(3), c.call == 'w' ? src_ : dst_) << "pool offset of A";
    }
  }
  // The argument echo of the last transfer call.
  ASSERT_EQ(red(lu, 3, dst(), 5), 0);
  EXPECT_EQ(zykdat_[dat::ARG_ECHO], lu);
  EXPECT_EQ(zykdat_[dat::ARG_ECHO + 1], 3);
  EXPECT_EQ(zykdat_[dat::ARG_ECHO + 2], dst_);
  EXPECT_EQ(zykdat_[dat::ARG_ECHO + 3], 5);
}

TEST_P(RecordsIn, IntegerUnitsKeepEveryBitOfTheirWords) {
  int64_t lu = 0;
  ASSERT_EQ(open_unit("INT", 7, 64, 2, &lu, GetParam()), 0);
  auto* in = reinterpret_cast<int64_t*>(src());
  auto* out = reinterpret_cast<int64_t*>(dst());
  for (int i = 0; i < 100; ++i)
    in[i] = (int64_t(1) << 62) + int64_t(i) * 7919 - (i % 3 ? 0 : INT64_MAX);
  ASSERT_EQ(swr(lu, in, 60), 0);
  ASSERT_EQ(swr(lu, in + 60, 40), 0);
  ASSERT_EQ(red(lu, 1, out, 100), 0);
  EXPECT_EQ(std::memcmp(in, out, 800), 0);
  EXPECT_EQ(zyk__close_(&lu), 0);
}

TEST_F(Records, SubmatrixPartsWrittenInOrderKeepTheSequentialFlag) {
  // Each write: 's' sequential, or the word address of a write by address.
  struct Case {
    int64_t type;
    std::vector<int64_t> writes;  // 0: zykswr_; k > 0: zykwrt_ at word k (10 words each)
    int64_t flag;
  };
  const Case cases[] = {
      {6, {0, 0, 0}, 1},         // sequential writes only
      {7, {1, 11, 21, 31}, 1},   // by address, one after the other
      {8, {1, 0, 21}, 1},        // both kinds, in order
      {6, {0, 0, 1, 11}, 1},     // again from word 1
      {6, {1, 31}, -1},          // a gap
      {7, {1, 31, 11, 21}, -1},  // once out of order, always
      {5, {1, 31}, 0},           // not a submatrix part
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    zykdat_[dat::SUB_SEQ_WRITE] = 0;
    int64_t lu = 0;
    ASSERT_EQ(open_unit("SUB", c.type, 100, 1, &lu, Where::Pool), 0);
    for (int64_t w : c.writes) ASSERT_EQ(w == 0 ? swr(lu, src(), 10) : wrt(lu, w, src(), 10), 0);
    EXPECT_EQ(zykdat_[dat::SUB_SEQ_WRITE], c.flag);
    EXPECT_EQ(zyk__close_(&lu), 0);
  }
}

// Records of 10 words written by address with gaps past the last word
// written (records short or not written at all, one far past the others,
// one into an earlier gap), after a positioning back to word 1 that leaves
// the buffers where a later write has to move one over the other: a paged
// unit takes them as a disk file does, whatever its buffers held before,
// and the words of every gap read as zeros.
TEST_F(Records, WritesPastTheLastWordLeaveGapsThatReadAsZeros) {
  constexpr int64_t C = 8;
  struct Write {
    int64_t at, n;
  };
  const Write writes[] = {{1, 10}, {11, 4}, {31, 10}, {41, 3}, {61, 7}, {200, 5}, {25, 2}, {90, 1}};
  for (bool paged : {false, true}) {
    SCOPED_TRACE(paged ? "paged" : "disk");
    int64_t lu = 0;
    if (paged) {
      open_paged("GAPP", C, &lu);
      // Words left in the buffers by earlier use must not reach the file.
      const io::PageBuffers p(1);
      for (int b = 1; b <= 2; ++b) std::fill_n(word(p.offset(b)), C, -99.0);
    } else {
      ASSERT_EQ(open_unit("GAPD", 5, 10, 30, &lu, Where::Disk), 0);
    }
    std::vector<double> model(205, 0.0);  // model[w] = file word w
    int64_t gen = 0;
    for (const Write& w : writes) {
      ++gen;
      for (int64_t i = 0; i < w.n; ++i) src()[i] = model[size_t(w.at + i)] = value(w.at + i, gen);
      ASSERT_EQ(wrt(lu, w.at, src(), w.n), 0) << "write at " << w.at;
      if (gen == 1) {
        ASSERT_EQ(eek(lu, 1), 0);
      }
    }
    // Record by record, then in one read, then sequentially in pieces.
    for (int64_t at = 1; at <= 191; at += 10) {
      ASSERT_EQ(red(lu, at, dst(), 10), 0) << "record at " << at;
      for (int64_t i = 0; i < 10; ++i) ASSERT_EQ(dst()[i], model[size_t(at + i)]) << at + i;
    }
    ASSERT_EQ(red(lu, 1, dst(), 204), 0);
    for (int64_t w = 1; w <= 204; ++w) ASSERT_EQ(dst()[w - 1], model[size_t(w)]) << "word " << w;
    ASSERT_EQ(eek(lu, 1), 0);
    for (int64_t at = 1; at <= 204; at += 17) {
      const int64_t n = std::min<int64_t>(17, 205 - at);
      ASSERT_EQ(srd(lu, dst(), n), 0) << "at " << at;
      for (int64_t i = 0; i < n; ++i) ASSERT_EQ(dst()[i], model[size_t(at + i)]) << at + i;
    }
    EXPECT_EQ(zyk__close_(&lu), 0);
  }
}

TEST_F(Records, AFileThatOutgrowsThePoolKeepsEveryWordItWasGiven) {
  // A pool unit of 2048 words that cannot grow in the pool moves to a page
  // file with buffers of 1024 words in the middle of the stream.
  ipar(P::IFKEEP) = 1;
  ipar(P::IXTEND) = 4 * kPoolWords;
  int64_t lu = 0;
  ASSERT_EQ(open_unit("GROW", 5, 1024, 2, &lu, Where::Pool), 0);
  ipar(P::INCORE) = 2;
  std::mt19937_64 rng(12);
  std::vector<int64_t> starts{1};
  while (starts.back() < 40000) starts.push_back(starts.back() + 1 + int64_t(rng() % 3000));
  for (size_t k = 0; k + 1 < starts.size(); ++k) {
    const int64_t n = starts[k + 1] - starts[k];
    for (int64_t i = 0; i < n; ++i) src()[i] = value(starts[k] + i);
    ASSERT_EQ(swr(lu, src(), n), 0) << "record " << k;
  }
  const int64_t last = starts.back() - 1;
  ASSERT_GT(fil_at(fil::MEMKIND, int(lu)), 0) << "the file is paged";
  // Back by address in a shuffled order, then sequentially.
  std::vector<size_t> order(starts.size() - 1);
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), rng);
  for (size_t k : order) {
    const int64_t n = starts[k + 1] - starts[k];
    ASSERT_EQ(red(lu, starts[k], dst(), n), 0) << "record " << k;
    for (int64_t i = 0; i < n; ++i) ASSERT_EQ(dst()[i], value(starts[k] + i)) << starts[k] + i;
  }
  ASSERT_EQ(eek(lu, 1), 0);
  for (int64_t at = 1; at <= last; at += 4000) {
    const int64_t n = std::min<int64_t>(4000, last - at + 1);
    ASSERT_EQ(srd(lu, dst(), n), 0);
    for (int64_t i = 0; i < n; ++i) ASSERT_EQ(dst()[i], value(at + i)) << at + i;
  }
  EXPECT_EQ(zyk__close_(&lu), 0);
  const std::vector<double> disk = file_words(dir_ + "/GROWV");
  ASSERT_GE(int64_t(disk.size()), last);
  for (int64_t w = 1; w <= last; ++w) ASSERT_EQ(disk[size_t(w - 1)], value(w)) << "word " << w;
}

}  // namespace
