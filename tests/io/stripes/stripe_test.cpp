// Striped units: the record length and stripe code an open chooses, where
// the pieces of each record land, the placement of records on volumes, and
// the limits of slots, descriptors and the open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/io/stripes/stripe_fixture.hpp"

using namespace zyk;
using namespace zyk::iotest;

namespace {

using Layout = Striped;

// Open examples: LENREC is rounded to whole sectors per piece and the code
// is (Q-1)100 + (S-1)10 + (V-1), lowered by the volumes a file leaves
// unused; a record shorter than one sector per queue and stripe, or a type
// that is never striped, makes one file.
TEST_F(Layout, RecordLengthsAndStripeCodes) {
  ipar(P::MBYTES) = 1;
  struct Case {
    int64_t type, q, s, v, lenrec, numrec;
    int64_t lenrec_out, code;  // code -1: unstriped
    int64_t volumes_used;
  };
  const Case cases[] = {
      {1, 2, 2, 1, 3000, 2, 4096, 110, 1},
      {1, 2, 2, 1, 2000, 2, 2048, -1, 0},  // below 2 x 2 x 512: one file
      {3, 1, 3, 1, 1600, 2, 3072, 20, 1},
      {5, 1, 1, 1, 3000, 2, 3072, -1, 0},   // nothing to stripe over
      {2, 2, 2, 1, 3000, 2, 3072, -1, 0},   // the diagonal is never striped
      {5, 3, 1, 3, 1536, 2, 1536, 200, 1},  // fits on one of three volumes
      {5, 1, 1, 2, 512, 2, 512, 1, 1},      // the code stays above 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " LENREC " << c.lenrec << " Q" << c.q
                                    << " S" << c.s << " V" << c.v);
    int64_t lu = 0;
    ASSERT_EQ(open_striped("EX", c.type, c.lenrec, c.numrec, c.q, c.s, c.v, &lu), 0);
    EXPECT_EQ(last_lenrec_, c.lenrec_out);
    EXPECT_EQ(fil_at(fil::LENREC, int(lu)), c.lenrec_out);
    EXPECT_EQ(zykdat_[dat::IQSV_LAST], c.code < 0 ? 0 : c.code);
    EXPECT_EQ(io::striped(int(lu)), c.code >= 0);
    if (c.code >= 0) {
      const io::StripeSlot s = slot(lu);
      EXPECT_EQ(s.nq(), c.q);
      EXPECT_EQ(s.ns(), c.s);
      EXPECT_EQ(s.nv(), c.volumes_used);
      EXPECT_EQ(s.piece_bytes(), 8 * c.lenrec_out / (c.q * c.s));
      EXPECT_EQ(s.last_record(0), c.numrec);
    }
    ASSERT_EQ(zyk__close_(&lu), 0);
  }
  for (int64_t v = 0; v < 10; ++v) EXPECT_EQ(io::volume_fill(v), 0.0) << "given back at the close";
}

// 2 queues x 2 stripes x 1 volume, records of 4 sectors: record 1's four
// sectors go to (queue 0, stripe 0), (0, 1), (1, 0), (1, 1), and record 2
// follows in each piece file one sector on.
TEST_F(Layout, PiecesOfEachRecordGoToTheirQueuesAndStripes) {
  ipar(P::IFKEEP) = 1;
  const int64_t sec = ipar(P::LSECTR), rl = 4 * sec;
  int64_t lu = 0;
  ASSERT_EQ(open_striped("LAY", 5, rl, 2, 2, 2, 1, &lu), 0);
  EXPECT_EQ(zykdat_[dat::IQSV_LAST], 110);
  ASSERT_EQ(write(lu, 1, buffer(2 * rl, 1), 2 * rl), 0);
  EXPECT_EQ(zyk__fsize2_(&lu), double(2 * rl));
  ASSERT_EQ(zyk__close_(&lu), 0);
  for (int64_t q = 0; q < 2; ++q) {
    for (int64_t k = 0; k < 2; ++k) {
      SCOPED_TRACE(testing::Message() << "queue " << q << " stripe " << k);
      const std::vector<double> w = file_words(piece_file("LAYV", q, k, 0));
      ASSERT_EQ(int64_t(w.size()), 2 * sec);
      const int64_t p = 2 * q + k;
      EXPECT_EQ(w[0], word_value(p * sec + 1));
      EXPECT_EQ(w[sec - 1], word_value((p + 1) * sec));
      EXPECT_EQ(w[sec], word_value(rl + p * sec + 1)) << "record 2 one sector on";
      EXPECT_EQ(w[2 * sec - 1], word_value(rl + (p + 1) * sec));
    }
  }
}

// Volumes are filled one after the other: with 1 MB volumes and pieces of
// 4096 bytes a volume holds 256 records; a volume that is full at the open
// takes none and has no piece files; the file's records start on the next.
TEST_F(Layout, RecordsFillTheVolumesInTurn) {
  ipar(P::IFKEEP) = 1;
  ipar(P::MBYTES) = 1;
  const double mb = 1048576;
  struct Case {
    double fill0;  // bytes in use on volume 0 before the open
    int64_t numrec, last0, last1;
  };
  for (const Case& c :
       {Case{0, 300, 256, 300}, Case{mb, 100, 0, 100}, Case{mb - 4096 * 3, 5, 3, 5}}) {
    SCOPED_TRACE(testing::Message() << "volume 0 holds " << c.fill0 << " bytes");
    io::volume_fill(0) = c.fill0;
    int64_t lu = 0;
    ASSERT_EQ(open_striped("VOL", 5, 1024, c.numrec, 1, 2, 2, &lu), 0);
    const io::StripeSlot s = slot(lu);
    EXPECT_EQ(s.last_record(0), c.last0);
    EXPECT_EQ(s.last_record(1), c.last1);
    EXPECT_EQ(s.volume_used(0), c.last0 > 0);
    EXPECT_EQ(zykdat_[dat::IQSV_LAST], 11);
    EXPECT_EQ(io::volume_fill(0), c.fill0 + 4096.0 * c.last0);
    EXPECT_EQ(io::volume_fill(1), 4096.0 * (c.last1 - c.last0));
    // Record LAST0 + 1, the first on volume 1, starts both of its pieces
    // there at word 0.
    const int64_t first1 = c.last0 * 1024 + 1;
    ASSERT_EQ(write(lu, double(first1), buffer(1024, first1), 1024), 0);
    const int64_t fd1 = s.fd(0, 1, 1);
    ASSERT_EQ(zyk__close_(&lu), 0);
    EXPECT_EQ(fcntl(int(fd1), F_GETFD), -1) << "the pieces after a full volume are closed too";
    EXPECT_EQ(file_words(piece_file("VOLV", 0, 0, 1)).at(0), word_value(first1));
    EXPECT_EQ(file_words(piece_file("VOLV", 0, 1, 1)).at(0), word_value(first1 + 512));
    EXPECT_EQ(fs::exists(piece_file("VOLV", 0, 0, 0)), c.last0 > 0);
    EXPECT_EQ(io::volume_fill(0), c.fill0);
    EXPECT_EQ(io::volume_fill(1), 0.0);
    for (int64_t k : {0, 1})
      for (int64_t v : {0, 1}) fs::remove(piece_file("VOLV", 0, k, v));
  }
}

// A file that does not fit its volumes, or whose volumes have no size,
// fails the open and leaves nothing: no piece files, no volume space, no
// slot.
TEST_F(Layout, AFileThatDoesNotFitLeavesNothing) {
  ipar(P::IFKEEP) = 1;
  struct Case {
    int64_t mbytes, numrec;
    const char* text;
  };
  const Case cases[] = {
      {1, 600, "did not fit in specified stripe set."},
      {0, 2, "***ZYK:OPEN2:FATAL ERROR******ZYK Parameter MBYTES=0 and NUMVOL>1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ipar(P::MBYTES) = c.mbytes;
    ipar(P::NERROR) = 0;
    int64_t lu = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(open_striped("BIG", 5, 1024, c.numrec, 1, 2, 2, &lu), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(c.text), std::string::npos) << out;
    EXPECT_EQ(ipar(P::NERROR), err::OPEN);
    for (int64_t v = 0; v < 2; ++v) {
      EXPECT_EQ(io::volume_fill(v), 0.0);
      for (int64_t k = 0; k < 2; ++k) EXPECT_FALSE(fs::exists(piece_file("BIGV", 0, k, v)));
    }
    EXPECT_EQ(io::StripeSlot{0}.piece_bytes(), 0) << "the slot is free again";
  }
  testing::internal::CaptureStdout();
  ipar(P::MBYTES) = 1;
  int64_t lu = 0;
  open_striped("BIG", 5, 1024, 600, 1, 2, 2, &lu);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(
      out.find("   Last record on volume 0........256\n   Last record on volume 1........512\n"
               "\n   Records remaining to allocate..88\n"),
      std::string::npos)
      << out;
  EXPECT_NE(out.find("     0        1        1"), std::string::npos) << "the pieces opened" << out;
}

// Children: with IOKIDS > 0 every child holds its own descriptor of every
// piece file, given back at the close.
TEST_F(Layout, ChildrenHoldDescriptorsOfEveryPiece) {
  ipar(P::IOKIDS) = 2;
  int64_t lu = 0;
  ASSERT_EQ(open_striped("KID", 5, 2048, 2, 2, 2, 1, &lu), 0);
  EXPECT_EQ(zykdat_[dat::MAX_FD], 2 * 4);
  EXPECT_TRUE(fs::is_empty(piece_dir(0, 0, 0))) << "a scratch file's names are gone";
  std::vector<int64_t> fds;
  for (int64_t c = 1; c <= 2; ++c)
    for (int64_t q = 0; q < 2; ++q)
      for (int64_t k = 0; k < 2; ++k) {
        const int64_t d = zyk__getfd(lu - 1, c, q, k, 0, 0);
        EXPECT_GT(d, 0);
        EXPECT_NE(d, slot(lu).fd(q, k, 0));
        fds.push_back(d);
      }
  ASSERT_EQ(zyk__close_(&lu), 0);
  EXPECT_EQ(zykdat_[dat::MAX_FD], 0);
  for (int64_t d : fds) EXPECT_EQ(fcntl(int(d), F_GETFD), -1);
}

// The 1025th striped file and the 4097th child descriptor end the run.
TEST_F(Layout, TheSlotAndDescriptorLimitsEndTheRun) {
  test::expect_run_ended(
      [&] {
        for (int64_t m = 0; m < fil::STRIPE_SLOTS; ++m) io::StripeSlot{m}.piece_bytes() = 1;
        int64_t lu = 0;
        open_striped("MANY", 5, 2048, 1, 2, 2, 1, &lu);
      },
      "ZYK STRIPE FILE LIMIT EXCEEDED");
  EXPECT_EQ(ipar(P::NERROR), err::FILLIMIT);
  test::expect_run_ended(
      [&] {
        ipar(P::IOKIDS) = 1;
        zykdat_[dat::MAX_FD] = 4096;
        int64_t lu = 0;
        open_striped("FDS", 5, 2048, 1, 2, 2, 1, &lu);
      },
      "Maximum number of file descriptors \\(4096\\) exceeded");
  EXPECT_EQ(ipar(P::NERROR), err::OPEN);
}

// Under NOOPEN nothing is made and no slot is kept.
TEST_F(Layout, NoOpenMakesNothing) {
  ipar(P::NOOPEN) = 1;
  int64_t lu = 0;
  ASSERT_EQ(open_striped("NONE", 5, 2048, 4, 2, 2, 1, &lu), 0);
  EXPECT_EQ(fil_at(fil::BASE, int(lu)), 0);
  EXPECT_FALSE(io::striped(int(lu)));
  EXPECT_EQ(io::StripeSlot{0}.piece_bytes(), 0);
  EXPECT_EQ(io::volume_fill(0), 0.0);
  ipar(P::NOOPEN) = 0;
}

// Raw devices: with the striped raw set mounted (slot 0, unit 2), a striped
// raw file takes its counts and descriptors from the set, and its part on
// each device starts where the volume's space in use ends.
TEST_F(Layout, RawFilesUseTheMountedSet) {
  const io::StripeSlot set{0};
  set.nq() = 1, set.ns() = 2, set.nv() = 1, set.piece_bytes() = 1;
  fil_at(fil::TYPE, 2) = ftype::RAWDEV;
  zykfil_[fil::STRIPE_SLOT + 2] = 1;
  fil_at(fil::TYPE, 1) = ftype::RAWDEV;  // the unstriped device
  int devices[2];
  for (int k = 0; k < 2; ++k) {
    devices[k] = open((dir_ + "/dev" + std::to_string(k)).c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(devices[k], 0);
    set.fd(0, k, 0) = devices[k];
  }
  io::volume_fill(0) = 32768;
  ipar(P::IOTYPE) = 1;
  int64_t lu = 0;
  ASSERT_EQ(open_striped("RAW", 5, 1024, 2, 1, 2, 2, &lu), 0);
  const io::StripeSlot s = slot(lu);
  EXPECT_EQ(s.m, 1) << "slot 0 is the set's";
  EXPECT_EQ(s.nv(), 1) << "the counts of the mounted set";
  EXPECT_EQ(s.raw_start(0), 32768.0);
  EXPECT_EQ(s.fd(0, 1, 0), devices[1]);
  ASSERT_EQ(write(lu, 1025, buffer(1024, 1025), 1024), 0);  // record 2
  ipar(P::IFKEEP) = 1;
  ASSERT_EQ(zyk__close_(&lu), 0);
  EXPECT_EQ(fcntl(devices[1], F_GETFD), 0) << "the devices stay open";
  EXPECT_EQ(io::volume_fill(0), 32768.0 + 2 * 4096) << "a kept part keeps its space";
  double w = 0;
  ASSERT_EQ(pread(devices[1], &w, 8, 32768 + 4096), 8);
  EXPECT_EQ(w, word_value(1025 + 512));
  for (int d : devices) close(d);
}

}  // namespace
