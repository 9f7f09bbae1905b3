// Striped files as a whole: written, closed, opened again and read back
// over several directories and volumes; reopened under another IOTYPE
// without losing data; closed without touching other files; and the
// directory names a path is made of.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "exec/threads/threads.hpp"
#include "tests/io/stripes/stripe_fixture.hpp"

using namespace zyk;
using namespace zyk::iotest;

namespace {

constexpr int64_t kRecords = 8;

// Descriptors the process holds.
int open_descriptors() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (readdir(d) != nullptr) ++n;
  closedir(d);
  return n;
}

struct Shape {
  int64_t q, s, v;
  bool threads;
  std::vector<int64_t> per_volume;  // records the volumes but the last have room for
  int64_t used;                     // volumes that get records
  const char* label;
};

std::ostream& operator<<(std::ostream& os, const Shape& s) { return os << s.label; }

class RoundTrip : public Striped, public testing::WithParamInterface<Shape> {
 protected:
  void SetUp() override {
    Striped::SetUp();
    const Shape& sh = GetParam();
    if (sh.threads) {
      ipar(P::IOSYNC) = 0;
      start(sh.q, sh.s);
    }
    // Room for the given records on each volume but the last.
    ipar(P::MBYTES) = 1;
    const double piece = 4096;  // one sector per queue and stripe
    for (size_t v = 0; v < sh.per_volume.size(); ++v)
      io::volume_fill(int64_t(v)) = 1048576.0 - piece * double(sh.per_volume[v]);
  }
  int64_t record() const { return 512 * GetParam().q * GetParam().s; }
  int64_t words() const { return kRecords * record(); }
  int64_t wait_mode() const { return GetParam().threads ? 0 : 1; }

  // Moves words 1..N in chunks of CHUNK words, every chunk started before
  // any is waited for.
  void in_chunks(int64_t lu, int64_t mem, int64_t chunk, int64_t dir) {
    std::vector<int64_t> handles;
    for (int64_t a = 1; a <= words(); a += chunk) {
      const int64_t n = std::min(chunk, words() - a + 1);
      int64_t h = 0;
      const int64_t st = dir == 1 ? write(lu, double(a), mem + a - 1, n, wait_mode(), &h)
                                  : read(lu, double(a), mem + a - 1, n, wait_mode(), &h);
      ASSERT_EQ(st, 0) << "at word " << a;
      handles.push_back(h);
    }
    for (int64_t& h : handles) ASSERT_EQ(zyk__wait_(&h), 0);
  }
};

// Every word comes back, read whole or in pieces that cross pieces,
// records and volumes; the pieces lie in every directory of the shape.
TEST_P(RoundTrip, EveryWordComesBackAfterAReopen) {
  const Shape& sh = GetParam();
  ipar(P::IFKEEP) = 1;
  int64_t lu = 0;
  ASSERT_EQ(open_striped("RT", 5, record(), kRecords, sh.q, sh.s, sh.v, &lu), 0);
  ASSERT_TRUE(io::striped(int(lu)));
  const int64_t out = buffer(words(), 1);
  in_chunks(lu, out, 1000, 1);
  EXPECT_EQ(zyk__fsize2_(&lu), double(words()));
  ASSERT_EQ(zyk__close_(&lu), 0);
  int64_t volumes = 0;
  for (int64_t v = 0; v < sh.v; ++v) {
    const bool used = fs::exists(piece_file("RTV", 0, 0, v));
    volumes += used;
    for (int64_t q = 0; q < sh.q; ++q)
      for (int64_t k = 0; k < sh.s; ++k)
        EXPECT_EQ(fs::exists(piece_file("RTV", q, k, v)), used) << q << k << v;
  }
  EXPECT_EQ(volumes, sh.used);

  ASSERT_EQ(reopen("RT", record(), kRecords, &lu), 0);
  EXPECT_EQ(fr8_at(fr8::ALLOCATED, int(lu)), double(words()));
  const int64_t back = buffer(words());
  int64_t h = 0;
  ASSERT_EQ(read(lu, 1, back, words(), wait_mode(), &h), 0);
  ASSERT_EQ(zyk__wait_(&h), 0);
  EXPECT_EQ(first_wrong(back, words(), 1), -1);
  for (int64_t i = 0; i < words(); ++i) word(back)[i] = 0;
  in_chunks(lu, back, 777, 0);
  EXPECT_EQ(first_wrong(back, words(), 1), -1);
  ipar(P::IFKEEP) = 0;
  ASSERT_EQ(zyk__close_(&lu), 0);
  for (int64_t v = 0; v < sh.v; ++v) EXPECT_TRUE(fs::is_empty(piece_dir(0, 0, v)));
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, RoundTrip,
    testing::Values(Shape{2, 2, 1, false, {}, 1, "Q2S2V1"},
                    Shape{2, 2, 1, true, {}, 1, "Q2S2V1_threads"},
                    Shape{1, 2, 2, false, {3}, 2, "Q1S2V2"},
                    Shape{2, 1, 3, true, {3, 2}, 3, "Q2S1V3_threads"},
                    Shape{1, 1, 3, false, {0, 5}, 2, "Q1S1V3_first_volume_full"}),
    [](const testing::TestParamInfo<Shape>& i) { return std::string(i.param.label); });

// A kept file keeps where its records went: it is opened again by its
// layout description, not by the volume fills, which other striped files
// change in between. Records of 1024 words over one queue and two stripes
// make pieces of 4096 bytes; volumes of 1 MB.
class KeptLayouts : public Striped {
 protected:
  void SetUp() override {
    Striped::SetUp();
    ipar(P::MBYTES) = 1;
  }
  static constexpr int64_t kRecord = 1024;
  static constexpr double kPiece = 4096, kVolume = 1048576;
  // Room for N more records on volume V.
  static void room(int64_t v, int64_t n) { io::volume_fill(v) = kVolume - kPiece * double(n); }
  std::string layout_file(const std::string& disk_name) const {
    return piece_file(disk_name + ".layout", 0, 0, 0);
  }
  // Opens NAME with NUMREC records over two volumes and writes its words,
  // the file words FIRST onward.
  int64_t make(const std::string& name, int64_t numrec, int64_t first, int64_t* lu) {
    const int64_t st = open_striped(name, 5, kRecord, numrec, 1, 2, 2, lu);
    if (st != 0) return st;
    return write(*lu, 1, buffer(numrec * kRecord, first), numrec * kRecord);
  }
  // Whether the N words of unit LU read back as the file words FIRST onward.
  bool reads_back(int64_t lu, int64_t n, int64_t first) {
    const int64_t back = buffer(n);
    return read(lu, 1, back, n) == 0 && first_wrong(back, n, first) == -1;
  }
};

TEST_F(KeptLayouts, AFileReopenedAfterOthersChangedTheFillsReadsEveryWordBack) {
  room(0, 3);
  ipar(P::IFKEEP) = 1;
  int64_t a = 0, b = 0;
  ASSERT_EQ(make("A", 8, 1, &a), 0);
  EXPECT_EQ(slot(a).last_record(0), 3);
  EXPECT_EQ(slot(a).last_record(1), 8);
  EXPECT_TRUE(fs::exists(layout_file("AV")));
  ipar(P::IFKEEP) = 0;
  ASSERT_EQ(make("B", 2, 50001, &b), 0);
  EXPECT_EQ(slot(b).last_record(0), 0) << "volume 0 is full";
  EXPECT_FALSE(fs::exists(layout_file("BV"))) << "a scratch file has nothing to describe";
  ipar(P::IFKEEP) = 1;
  ASSERT_EQ(zyk__close_(&a), 0);
  // B grows into the space A gave back on volume 0.
  ipar(P::IFKEEP) = 0;
  ASSERT_EQ(zyk__close_(&b), 0);
  ASSERT_EQ(make("B", 5, 50001, &b), 0);
  EXPECT_EQ(slot(b).last_record(0), 3);
  const double fill0 = io::volume_fill(0), fill1 = io::volume_fill(1);

  ASSERT_EQ(reopen("A", kRecord, 8, &a), 0);
  EXPECT_EQ(slot(a).last_record(0), 3) << "where the records were written";
  EXPECT_EQ(slot(a).last_record(1), 8);
  EXPECT_TRUE(reads_back(a, 8 * kRecord, 1));
  EXPECT_TRUE(reads_back(b, 5 * kRecord, 50001));
  EXPECT_EQ(io::volume_fill(0), fill0 + 3 * kPiece);
  EXPECT_EQ(io::volume_fill(1), fill1 + 5 * kPiece);
  ASSERT_EQ(zyk__close_(&b), 0);
  ipar(P::IFKEEP) = 0;
  ASSERT_EQ(zyk__close_(&a), 0);
  EXPECT_FALSE(fs::exists(layout_file("AV"))) << "the description goes with the pieces";
  for (int64_t v : {0, 1}) EXPECT_TRUE(fs::is_empty(piece_dir(0, 0, v)));
}

// An existing file whose layout cannot be trusted is refused with error 6
// and a line saying why; nothing of it is touched, nothing is left open or
// counted. A file of which nothing is there is not found (error 10) or, with
// IEXIST 2, made.
TEST_F(KeptLayouts, AFileWhoseLayoutCannotBeTrustedIsRefused) {
  struct Case {
    const char* why;
    std::function<void()> spoil;
    int64_t lenrec, iexist;
    int64_t keep = 1;  // IFKEEP at the open that is refused
  };
  const Case cases[] = {
      {"it has no layout description", [this] { fs::remove(layout_file("AV")); }, kRecord, 1},
      {"it has no layout description", [this] { fs::remove(layout_file("AV")); }, kRecord, 2},
      {"cannot be read",
       [this] { std::ofstream(layout_file("AV")) << "ZYK STRIPED FILE LAYOUT\nQUEUES 1\n"; },
       kRecord, 1},
      {"gives other queues, stripes, volumes or record length", [] {}, 2 * kRecord, 1},
      {"cannot be opened", [this] { fs::remove(piece_file("AV", 0, 1, 1)); }, kRecord, 1},
      {"cannot be opened", [this] { fs::remove(piece_file("AV", 0, 1, 1)); }, kRecord, 1, 0},
      {"is not in its layout description",
       [this] {
         std::ofstream(layout_file("AV"))
             << "ZYK STRIPED FILE LAYOUT\nQUEUES 1 STRIPES 2 VOLUMES 2 PIECE_BYTES 4096\n"
                "VOLUME 0 LAST_RECORD 0 RAW_START 0\nVOLUME 1 LAST_RECORD 8 RAW_START 0\n";
       },
       kRecord, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.why << ", IEXIST " << c.iexist << ", IFKEEP " << c.keep);
    room(0, 3);
    io::volume_fill(1) = 0;
    ipar(P::IFKEEP) = 1;
    int64_t a = 0;
    ASSERT_EQ(make("A", 8, 1, &a), 0);
    ASSERT_EQ(zyk__close_(&a), 0);
    c.spoil();
    const std::vector<double> piece = file_words(piece_file("AV", 0, 0, 0));
    ipar(P::NERROR) = 0;
    ipar(P::IEXIST) = c.iexist;
    ipar(P::IFKEEP) = c.keep;
    testing::internal::CaptureStdout();
    EXPECT_EQ(open_unit("A", 5, c.lenrec, 8, &a, Where::Disk), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    ipar(P::IEXIST) = 0;
    EXPECT_NE(out.find("zyk__open2: Striped file AV is not opened: "), std::string::npos) << out;
    EXPECT_NE(out.find(c.why), std::string::npos) << out;
    EXPECT_EQ(ipar(P::NERROR), err::OPEN);
    EXPECT_EQ(fil_at(fil::TYPE, 1), 0) << "no unit is left open";
    EXPECT_EQ(io::StripeSlot{0}.piece_bytes(), 0) << "the slot is free again";
    EXPECT_EQ(io::volume_fill(0), kVolume - 3 * kPiece);
    EXPECT_EQ(io::volume_fill(1), 0.0);
    EXPECT_EQ(file_words(piece_file("AV", 0, 0, 0)), piece) << "the pieces are left as they were";
    for (int64_t k : {0, 1})
      for (int64_t v : {0, 1}) fs::remove(piece_file("AV", 0, k, v));
    fs::remove(layout_file("AV"));
  }
  for (int64_t iexist : {1, 2}) {
    SCOPED_TRACE(iexist);
    ipar(P::NERROR) = 0;
    ipar(P::IEXIST) = iexist;
    int64_t lu = 0;
    testing::internal::CaptureStdout();
    const int64_t st = open_striped("NEW", 5, kRecord, 2, 1, 2, 2, &lu);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(st, iexist == 1 ? 1 : 0);
    EXPECT_EQ(ipar(P::NERROR), iexist == 1 ? err::EXIST : 0);
    EXPECT_EQ(ipar(P::IEXIST), iexist == 1 ? 1 : 0) << "made";
    if (st == 0) {
      EXPECT_EQ(zyk__close_(&lu), 0);
    }
    ipar(P::IEXIST) = 0;
  }
}

// Reopening under another IOTYPE keeps every word, also of a scratch file
// whose names went at its open, and gives the children new descriptors of
// the same files; no descriptor is left behind.
class Reopen : public Striped {
 protected:
  struct Case {
    bool striped;
    int64_t kids;
    int64_t keep_at_open, keep_at_reopen;
  };
  void run(const Case& c) {
    SCOPED_TRACE(testing::Message()
                 << (c.striped ? "striped" : "unstriped") << " IOKIDS " << c.kids << " IFKEEP "
                 << c.keep_at_open << " then " << c.keep_at_reopen);
    ipar(P::IOKIDS) = c.kids;
    ipar(P::IFKEEP) = c.keep_at_open;
    const int64_t rl = 2048, n = 2 * rl;
    int64_t lu = 0;
    ASSERT_EQ(open_striped("RE", 5, rl, 2, c.striped ? 2 : 1, c.striped ? 2 : 1, 1, &lu), 0);
    ASSERT_EQ(io::striped(int(lu)), c.striped);
    ASSERT_EQ(write(lu, 1, buffer(n, 1), n), 0);
    const int before = open_descriptors();
    ipar(P::IFKEEP) = c.keep_at_reopen;
    ipar(P::IOTYPE) = 3;
    zyk__copen2_(&lu);
    EXPECT_EQ(open_descriptors(), before);
    EXPECT_EQ(fil_at(fil::IOTYPE, int(lu)), 3);
    ipar(P::IOTYPE) = 0;
    const int64_t back = buffer(n);
    ASSERT_EQ(read(lu, 1, back, n), 0);
    EXPECT_EQ(first_wrong(back, n, 1), -1);
    const std::string dir = c.striped ? piece_dir(1, 1, 0) : dir_;
    const bool named = c.keep_at_open != 0 && c.keep_at_reopen != 0;
    EXPECT_EQ(fs::exists(dir + "/REV"), named);
    const std::string layout = piece_dir(0, 0, 0) + "/REV.layout";
    EXPECT_EQ(fs::exists(layout), c.striped && named) << "the description goes with the names";
    for (int64_t child = 1; child <= c.kids; ++child) {
      const int64_t mem = buffer(n);
      int64_t st = -2;
      std::thread t([&] {
        set_thread_node(child, kCpuKind);
        st = rw2(lu, mem, n, 1, 0, 1);
      });
      t.join();
      EXPECT_EQ(st, 0);
      EXPECT_EQ(first_wrong(mem, n, 1), -1) << "child " << child;
    }
    EXPECT_EQ(zykdat_[dat::MAX_FD], std::max<int64_t>(c.kids, 0) * (c.striped ? 4 : 1))
        << "the table is packed";
    ipar(P::IFKEEP) = 0;
    ASSERT_EQ(zyk__close_(&lu), 0);
    EXPECT_EQ(zykdat_[dat::MAX_FD], 0);
    EXPECT_FALSE(fs::exists(dir + "/REV"));
    EXPECT_FALSE(fs::exists(layout));
  }
};

TEST_F(Reopen, KeepsTheDataOfScratchAndKeptFiles) {
  for (bool striped : {true, false})
    for (int64_t kids : {-1, 2})
      for (int64_t keep : {0, 1})
        for (int64_t keep_after : {0, 1}) run({striped, kids, keep, keep_after});
}

// Under IOTYPE 2 the reopened descriptors use direct I/O.
TEST_F(Reopen, DirectIoAfterTheReopen) {
  if (!direct_io_supported(dir_)) GTEST_SKIP() << "no direct I/O on " << dir_;
  int64_t lu = 0;
  ASSERT_EQ(open_striped("DIO", 5, 2048, 2, 2, 2, 1, &lu), 0);
  EXPECT_EQ(fcntl(int(slot(lu).fd(1, 0, 0)), F_GETFL) & O_DIRECT, 0);
  ipar(P::IOTYPE) = 2;
  zyk__copen2_(&lu);
  EXPECT_EQ(fil_at(fil::IOTYPE, int(lu)), 2);
  for (int64_t q = 0; q < 2; ++q)
    for (int64_t k = 0; k < 2; ++k)
      EXPECT_NE(fcntl(int(slot(lu).fd(q, k, 0)), F_GETFL) & O_DIRECT, 0) << q << k;
  ipar(P::IOTYPE) = 0;
  ASSERT_EQ(zyk__close_(&lu), 0);
}

// A piece that cannot be reopened ends the run with error 6, naming the
// unit, queue, stripe and volume; nothing happens under IOTYPE 1.
TEST_F(Reopen, AFailedReopenEndsTheRun) {
  int64_t lu = 0;
  ASSERT_EQ(open_striped("BAD", 5, 2048, 2, 2, 2, 1, &lu), 0);
  const int64_t fd = slot(lu).fd(1, 0, 0);
  ipar(P::IOTYPE) = 1;
  zyk__copen2_(&lu);
  EXPECT_EQ(slot(lu).fd(1, 0, 0), fd);
  ipar(P::IOTYPE) = 0;
  test::expect_run_ended(
      [&] {
        slot(lu).fd(1, 0, 0) = 999999;  // a descriptor that is not open
        zyk__copen2_(&lu);
      },
      "zyk__copen2: Fatal error reopening file.\n             ZYK unit number...1\n"
      "             Queue number......1\n             Stripe number.....0\n"
      "             Volume number.....0\nzyk__copen2: Fatal error reopening file.");
  EXPECT_EQ(ipar(P::NERROR), err::OPEN);
  EXPECT_EQ(test::error_detail(1), 2048);
  EXPECT_EQ(test::error_detail(2), 2);
  ASSERT_EQ(zyk__close_(&lu), 0);
}

// The name of a scratch file goes at its open and may be taken by another
// file since: closing the scratch unit leaves that file alone.
TEST_F(Striped, ClosingAScratchUnitLeavesAnotherFileOfItsName) {
  for (bool striped : {true, false}) {
    SCOPED_TRACE(striped ? "striped" : "unstriped");
    int64_t lu = 0;
    ASSERT_EQ(open_striped("SAFE", 5, 2048, 1, striped ? 2 : 1, striped ? 2 : 1, 1, &lu), 0);
    const std::string other = striped ? piece_file("SAFEV", 0, 0, 0) : dir_ + "/SAFEV";
    ASSERT_FALSE(fs::exists(other));
    std::ofstream(other) << "another file";
    ASSERT_EQ(zyk__close_(&lu), 0);
    EXPECT_TRUE(fs::exists(other));
    fs::remove(other);
  }
}

// A striped file found and opened as a scratch file (IFKEEP 0): its pieces
// and its layout description keep their names while another process holds
// the file (through the lock of the piece opened last, which stands for the
// file's), and lose them at the open when none does; the words read back
// either way.
TEST_F(Striped, AScratchReopenRemovesNoPieceThatAnotherProcessHoldsOpen) {
  ipar(P::IFKEEP) = 1;
  int64_t lu = 0;
  ASSERT_EQ(open_striped("HELD", 5, 1024, 1, 1, 2, 1, &lu), 0);
  ASSERT_EQ(write(lu, 1, buffer(1024, 1), 1024), 0);
  ASSERT_EQ(zyk__close_(&lu), 0);
  const std::vector<std::string> names = {piece_file("HELDV", 0, 0, 0), piece_file("HELDV", 0, 1, 0),
                                          piece_file("HELDV.layout", 0, 0, 0)};
  auto reopen_and_read = [&] {
    ASSERT_EQ(reopen("HELD", 1024, 1, &lu), 0);
    const int64_t back = buffer(1024);
    ASSERT_EQ(read(lu, 1, back, 1024), 0);
    EXPECT_EQ(first_wrong(back, 1024, 1), -1);
  };
  ipar(P::IFKEEP) = 0;
  const int other = ::open(names[1].c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  struct flock fl {};
  fl.l_type = F_RDLCK;
  ASSERT_EQ(fcntl(other, F_OFD_SETLK, &fl), 0);
  ASSERT_NO_FATAL_FAILURE(reopen_and_read());
  ASSERT_EQ(zyk__close_(&lu), 0);
  for (const std::string& n : names) EXPECT_TRUE(fs::exists(n)) << n;
  ::close(other);
  ASSERT_NO_FATAL_FAILURE(reopen_and_read());
  for (const std::string& n : names) EXPECT_FALSE(fs::exists(n)) << n;
  ASSERT_EQ(zyk__close_(&lu), 0);
}

// A directory of 128 characters, "/" and a name of 119 fit whole; a
// directory value too long for the path is refused, never cut.
TEST_F(Striped, DirectoryAndNameFieldsAreNeverCut) {
  const std::string name(118, 'N');
  std::string dirs[2];
  for (int64_t k = 0; k < 2; ++k) {
    dirs[k] = piece_dir(0, k, 0) + "/";
    dirs[k] += std::string(128 - dirs[k].size(), 'd');
    ASSERT_EQ(dirs[k].size(), 128u);
    fs::create_directory(dirs[k]);
    setenv(("ZYKDISK0" + std::to_string(k) + "0").c_str(), dirs[k].c_str(), 1);
  }
  ipar(P::IFKEEP) = 1;
  int64_t lu = 0;
  ASSERT_EQ(open_striped(name, 5, 1024, 1, 1, 2, 1, &lu), 0);
  ASSERT_EQ(write(lu, 1, buffer(1024, 1), 1024), 0);
  ASSERT_EQ(zyk__close_(&lu), 0);
  for (int64_t k = 0; k < 2; ++k)
    EXPECT_EQ(file_words(dirs[k] + "/" + name + "V").at(0), word_value(1 + 512 * k));
  const std::string too_long = "/" + std::string(5000, 'x');
  setenv("ZYKDISK010", too_long.c_str(), 1);
  ipar(P::IFKEEP) = 0;
  ipar(P::NERROR) = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(open_striped("LONG", 5, 1024, 1, 1, 2, 1, &lu), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("zyk__sfname: The value of ZYKDISK010 is longer than 4094 characters.\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(ipar(P::NERROR), err::OPEN);
  EXPECT_EQ(io::StripeSlot{0}.piece_bytes(), 0);
}

}  // namespace
