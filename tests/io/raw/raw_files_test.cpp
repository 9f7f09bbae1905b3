// Library files on raw devices: regions of the unstriped device handed out
// and reused by the opens and closes, kept files opened again at their
// start, transfers kept inside their regions, children's descriptors,
// queued transfers, striped files on the striped set, and the files that
// stay operating-system files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/io/raw/raw_fixture.hpp"

using namespace zyk;
using namespace zyk::iotest;

namespace {

constexpr double M = kMiB;
constexpr int64_t kWordsPerMiB = 131072;

class RawFiles : public RawDevices {
 protected:
  std::string report() {
    testing::internal::CaptureStdout();
    zyk__prtdsk_();
    return testing::internal::GetCapturedStdout();
  }
  static double start_of(int64_t lu) { return fr8_at(fr8::RAWSTART, int(lu)); }
};

// Two files of 3 MiB and 1 MiB, the first closed, then a file of 2 MiB: it
// takes the start of the freed region, and its words lie there on the
// device.
TEST_F(RawFiles, AFreedRegionIsReusedByTheNextFileThatFits) {
  const std::string dev = unstriped_list();
  int64_t a = 0, b = 0, c = 0;
  ASSERT_EQ(open_vector("A", 3 * M, &a), 0);
  EXPECT_NE(opened_.find(" Mounting raw I/O devices:"), std::string::npos)
      << "the first raw-device file mounts the devices";
  EXPECT_EQ(a, 3) << "units 1 and 2 are the mount's";
  ASSERT_EQ(open_vector("B", M, &b), 0);
  EXPECT_EQ(start_of(a), M);
  EXPECT_EQ(start_of(b), 4 * M);
  ASSERT_EQ(zyk__close_(&a), 0);
  EXPECT_EQ(a, 0) << "a scratch file gives no start back";
  ASSERT_EQ(open_vector("C", 2 * M, &c), 0);
  EXPECT_EQ(c, 3);
  EXPECT_EQ(start_of(c), M);
  EXPECT_EQ(regions(),
            (std::vector<Reg>{
                {0, -M, "Header Block"}, {M, -2 * M, "CV"}, {3 * M, M, ""}, {4 * M, -M, "BV"}}));
  EXPECT_EQ(fr8_at(fr8::ALLOCATED, int(c)), 2.0 * kWordsPerMiB);

  const double last = 2.0 * kWordsPerMiB - 3;
  ASSERT_EQ(put(c, 1, 4, 10.0), 0);
  ASSERT_EQ(put(c, last, 4, 20.0), 0);
  ASSERT_EQ(put(b, 1, 2, 30.0), 0);
  EXPECT_EQ(on_device(dev, M, 4), counting(10.0, 4));
  EXPECT_EQ(on_device(dev, 3 * M - 32, 4), counting(20.0, 4));
  EXPECT_EQ(on_device(dev, 4 * M, 2), counting(30.0, 2));
  EXPECT_EQ(get(c, last, 4), counting(20.0, 4));

  EXPECT_EQ(report(),
            "\nUNSTRIPED RAW I/O FILES\n"
            "REGION                 START         LENGTH   STATUS   CONTENTS\n"
            "======   ===================   ============   ======   ================\n"
            "    1                      0        1048576   Alloc.   Header Block\n"
            "    2                1048576        2097152   Alloc.   CV\n"
            "    3                3145728        1048576   Free     \n"
            "    4                4194304        1048576   Alloc.   BV\n"
            "\n");
}

TEST_F(RawFiles, KeptFilesAreOpenedAgainAtTheirStart) {
  const std::string dev = unstriped_list();
  ipar(P::IFKEEP) = 1;
  int64_t k1 = 0, k2 = 0;
  ASSERT_EQ(open_vector("K1", M, &k1), 0);
  ASSERT_EQ(open_vector("K2", M, &k2), 0);
  ASSERT_EQ(put(k1, 1, 3, 1.0), 0);
  ASSERT_EQ(put(k2, 1, 3, 2.0), 0);
  ASSERT_EQ(zyk__close_(&k1), 0);
  ASSERT_EQ(zyk__close_(&k2), 0);
  EXPECT_EQ(k1, 1) << "the start in MB of a kept file";
  EXPECT_EQ(k2, 2);
  EXPECT_EQ(regions()[2], (Reg{2 * M, -M, "K2V"})) << "a kept region stays allocated";
  unmount();
  ASSERT_FALSE(io::raw_devices_mounted());

  // The next mount knows nothing of the kept files: the one further up is
  // taken again first, past the end of the table, then the one below it
  // from the free gap.
  ipar(P::IEXIST) = 2;
  ASSERT_EQ(open_vector("K2", M, &k2), 0);
  EXPECT_EQ(ipar(P::IEXIST), 1) << "found";
  EXPECT_EQ(regions(), (std::vector<Reg>{{0, -M, "Header Block"}, {M, M, ""}, {2 * M, -M, "K2V"}}));
  EXPECT_EQ(fr8_at(fr8::ALLOCATED, int(k2)), double(kWordsPerMiB)) << "the region, not the device";
  EXPECT_EQ(get(k2, 1, 3), counting(2.0, 3));
  ipar(P::IEXIST) = 2;
  ASSERT_EQ(open_vector("K1", M, &k1), 0);
  EXPECT_EQ(regions()[1], (Reg{M, -M, "K1V"}));
  EXPECT_EQ(get(k1, 1, 3), counting(1.0, 3));
  // Without a start the file is made anew.
  int64_t n = 0;
  ipar(P::IEXIST) = 2;
  ASSERT_EQ(open_vector("N", M, &n), 0);
  EXPECT_EQ(ipar(P::IEXIST), 0) << "made";
  EXPECT_EQ(start_of(n), 3 * M);
}

TEST_F(RawFiles, AReopenThatOverlapsAnotherFileEndsTheRun) {
  unstriped_list();
  ipar(P::IFKEEP) = 1;
  int64_t k = 0, other = 0;
  ASSERT_EQ(open_vector("K", M, &k), 0);
  ASSERT_EQ(open_vector("L", M, &other), 0);
  ASSERT_EQ(zyk__close_(&k), 0);
  ipar(P::IEXIST) = 1;
  test::expect_run_ended(
      [] {
        int64_t lu = 1, lenrec = 512;  // K's start, but twice its size: over L
        const int64_t itype = 5, numrec = 512;
        zyk__open_("K", &itype, &lenrec, &numrec, &lu, 1);
      },
      "zyk__getdsk: File address conflict.\n"
      "             First byte of file...=        1048576\n"
      "             Last  byte of file...=        3145727\n.*ZYK_ERR_OPEN");
}

TEST_F(RawFiles, TransfersStayInsideTheirRegion) {
  const std::string dev = unstriped_list();
  ipar(P::IXTEND) = 1024;  // files may grow
  int64_t a = 0, b = 0;
  ASSERT_EQ(open_vector("A", M, &a), 0);
  ASSERT_EQ(open_vector("B", M, &b), 0);
  ASSERT_EQ(put(b, 1, 1, 5.0), 0);
  ASSERT_EQ(put(a, kWordsPerMiB, 1, 7.0), 0) << "the last word of the region";
  testing::internal::CaptureStdout();
  const int64_t wrote = put(a, kWordsPerMiB, 2, 9.0);
  const std::vector<double> read = get(a, kWordsPerMiB, 2);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(wrote, 1);
  EXPECT_EQ(read, std::vector<double>{}) << "refused";
  EXPECT_EQ(ipar(P::NERROR), err::READ);
  EXPECT_NE(out.find("zyk__rw2: Transfer outside the raw-device region of ZYK unit 3.\n"
                     "          Bytes of the transfer...=2097144 to 2097159\n"
                     "          Bytes of the region.....=1048576 to 2097151\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(on_device(dev, 2 * M, 1), counting(5.0, 1)) << "the next file is untouched";
  EXPECT_EQ(on_device(dev, 2 * M - 8, 1), counting(7.0, 1)) << "and nothing of the refused write";
}

TEST_F(RawFiles, ChildrenReachTheirFilesThroughTheMountsDescriptors) {
  unstriped_list();
  ipar(P::IOKIDS) = 2;
  int64_t a = 0;
  ASSERT_EQ(open_vector("A", M, &a), 0);
  for (int64_t c = 1; c <= 2; ++c)
    EXPECT_EQ(zyk__getfd(a - 1, c, 0, 0, 0, 0), zyk__getfd(0, c, 0, 0, 0, 0)) << "child " << c;
  EXPECT_EQ(zykdat_[dat::MAX_FD], 4);
  const int64_t mount_fd = zyk__getfd(0, 1, 0, 0, 0, 0);
  ASSERT_EQ(zyk__close_(&a), 0);
  EXPECT_EQ(zykdat_[dat::MAX_FD], 2) << "the file's entries are gone";
  EXPECT_EQ(zyk__getfd(0, 1, 0, 0, 0, 0), mount_fd) << "the mount's stay open";
  EXPECT_EQ(fcntl(int(mount_fd), F_GETFD), FD_CLOEXEC);
}

TEST_F(RawFiles, TheDevicesStayMountedWhileFilesOnThemAreOpen) {
  unstriped_list();
  int64_t a = 0;
  ASSERT_EQ(open_vector("A", M, &a), 0);
  const int64_t fd = fil_at(fil::BASE, 1);
  EXPECT_EQ(unmount(), "\n Raw I/O devices stay mounted: 1 files on them are open.\n");
  EXPECT_TRUE(io::raw_devices_mounted());
  ASSERT_EQ(put(a, 1, 1, 1.0), 0) << "the file still works";
  ASSERT_EQ(zyk__close_(&a), 0);
  EXPECT_EQ(unmount(), "");
  EXPECT_FALSE(io::raw_devices_mounted());
  EXPECT_EQ(fcntl(int(fd), F_GETFD), -1);
}

// A page file is mapped as a file and /dev/zero reads zeros: neither
// becomes a region, and neither mounts the devices.
TEST_F(RawFiles, PageFilesAndDevZeroStayOperatingSystemFiles) {
  unstriped_list();
  for (int64_t type : {9, 10}) {
    SCOPED_TRACE(type);
    int64_t lu = 0, lenrec = 512, numrec = 1;
    ASSERT_EQ(zyk__open_("P", &type, &lenrec, &numrec, &lu, 1), 0);
    EXPECT_EQ(fil_at(fil::IOTYPE, int(lu)), 0);
    EXPECT_GT(fil_at(fil::BASE, int(lu)), 0);
    EXPECT_EQ(ipar(P::IOTYPE), 1) << "restored";
    EXPECT_FALSE(io::raw_devices_mounted());
    ASSERT_EQ(zyk__close_(&lu), 0);
  }
  EXPECT_EQ(io::ZYKDSK.count, 0);
}

TEST_F(RawFiles, StripedFilesFillTheStripedDevicesUpwards) {
  ipar(P::NUMIOQ) = 2;
  ipar(P::IOKIDS) = 1;
  const std::string d = device("raw0"), s0 = device("s0"), s1 = device("s1");
  write_list("   " + d + "\n0 " + s0 + "\n100 " + s1 + "\n");
  // Records of 1024 words: a piece of 512 words on each queue's device.
  auto open_striped = [&](const char* name, int64_t* lu) {
    const int64_t itype = 5, numrec = 4;
    int64_t lenrec = 1024;
    testing::internal::CaptureStdout();
    const int64_t st = zyk__open_(name, &itype, &lenrec, &numrec, lu, 1);
    testing::internal::GetCapturedStdout();
    return st;
  };
  int64_t f1 = 0, f2 = 0, f3 = 0;
  ASSERT_EQ(open_striped("F", &f1), 0);
  const io::StripeSlot s = io::slot_of(int(f1));
  EXPECT_EQ(s.m, 1) << "slot 0 is the set's";
  EXPECT_EQ(s.raw_start(0), 32768.0);
  EXPECT_TRUE(same_file(zyk__getfd(f1 - 1, 1, 0, 0, 0, 0), s0))
      << "a child's descriptor of queue 0 is that of the striped device, not the unstriped one";
  EXPECT_TRUE(same_file(zyk__getfd(f1 - 1, 1, 1, 0, 0, 0), s1));
  ASSERT_EQ(put(f1, 1, 4096, 1.0), 0);
  // Word w lies in record r = (w - 1) div 1024, on queue ((w - 1) mod 1024)
  // div 512, at word 512 r + (w - 1) mod 512 of the file's part.
  EXPECT_EQ(on_device(s0, 32768, 2), counting(1.0, 2));
  EXPECT_EQ(on_device(s1, 32768, 2), counting(513.0, 2));
  EXPECT_EQ(on_device(s1, 32768 + 8 * (3 * 512 + 511), 1), counting(4096.0, 1));
  EXPECT_EQ(get(f1, 1000, 50), counting(1000.0, 50));
  EXPECT_EQ(zyk__fsize2_(&f1), 4096.0) << "the file's parts, not the devices";

  ASSERT_EQ(open_striped("G", &f2), 0);
  EXPECT_EQ(io::slot_of(int(f2)).raw_start(0), 32768.0 + 4 * 4096);
  ASSERT_EQ(zyk__close_(&f1), 0);
  ASSERT_EQ(open_striped("H", &f3), 0);
  EXPECT_EQ(io::slot_of(int(f3)).raw_start(0), 32768.0 + 8 * 4096)
      << "not over the part of G, which is still open";
  ASSERT_EQ(zyk__close_(&f3), 0);
  EXPECT_EQ(io::volume_fill(0), 32768.0 + 8 * 4096) << "the last part gives its space back";
}

// A kept striped file keeps its parts of the striped devices: the next
// file is placed after them, and the file opened again reads its words
// from where they were written, as its layout description (in the working
// directory, beside the list of devices) says.
TEST_F(RawFiles, AKeptStripedFileIsOpenedAgainWhereItsPartsLie) {
  ipar(P::NUMIOQ) = 2;
  const std::string d = device("raw0"), s0 = device("s0"), s1 = device("s1");
  write_list("   " + d + "\n0 " + s0 + "\n100 " + s1 + "\n");
  auto open_striped = [&](const char* name, int64_t* lu) {
    const int64_t itype = 5, numrec = 4;
    int64_t lenrec = 1024;
    testing::internal::CaptureStdout();
    const int64_t st = zyk__open_(name, &itype, &lenrec, &numrec, lu, 1);
    testing::internal::GetCapturedStdout();
    return st;
  };
  ipar(P::IFKEEP) = 1;
  int64_t f = 0, g = 0;
  ASSERT_EQ(open_striped("F", &f), 0);
  ASSERT_EQ(put(f, 1, 4096, 1.0), 0);
  ASSERT_EQ(zyk__close_(&f), 0);
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/FV.layout"));
  ipar(P::IFKEEP) = 0;
  ASSERT_EQ(open_striped("G", &g), 0);
  EXPECT_EQ(io::slot_of(int(g)).raw_start(0), 32768.0 + 4 * 4096) << "not over the kept F";
  ASSERT_EQ(put(g, 1, 4096, 9000.0), 0);
  ipar(P::IEXIST) = 1;
  ASSERT_EQ(open_striped("F", &f), 0);
  ipar(P::IEXIST) = 0;
  EXPECT_EQ(io::slot_of(int(f)).raw_start(0), 32768.0);
  EXPECT_EQ(get(f, 1, 4096), counting(1.0, 4096));
  EXPECT_EQ(get(g, 1, 4096), counting(9000.0, 4096));
  ASSERT_EQ(zyk__close_(&g), 0);
  ASSERT_EQ(zyk__close_(&f), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/FV.layout")) << "F was not kept this time";
}

class RawQueuedFiles : public RawQueued {};

TEST_F(RawQueuedFiles, TheStartOfTheIoThreadsMountsAndTheirEndUnmounts) {
  const std::string dev = unstriped_list();
  ipar(P::IOSYNC) = 0;
  EXPECT_NE(start(1, 1).find(" ZYKDISK    mounted on " + dev), std::string::npos);
  EXPECT_EQ(fil_at(fil::MODE, 1), -1) << "the mount's transfers are queued";
  int64_t a = 0;
  ASSERT_EQ(open_vector("A", M, &a), 0);
  const int64_t n = 600, mem = test::get_region(n, "buf").md1, wait = 0;
  for (int64_t i = 0; i < n; ++i) word(mem)[i] = 0.5 + double(i);
  int64_t h = 0;
  const double addr = 100;
  ASSERT_EQ(zyk__write_(&a, &addr, &mem, &n, &h, &wait), 0);
  ASSERT_EQ(zyk__wait_(&h), 0);
  EXPECT_EQ(on_device(dev, M + 8 * 99, 3), counting(0.5, 3));
  ASSERT_EQ(zyk__close_(&a), 0);
  const int64_t fd = fil_at(fil::BASE, 1);
  stop();
  EXPECT_FALSE(io::raw_devices_mounted());
  EXPECT_EQ(fcntl(int(fd), F_GETFD), -1) << "closed by an I/O thread before they ended";
}

}  // namespace
