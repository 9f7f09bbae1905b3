// Mounting the raw devices of ZYKRAW: the unstriped device and the striped
// set with their units, descriptors and texts; the lists and devices that
// end the run; the unmount.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/io/raw/raw_fixture.hpp"

using namespace zyk;
using namespace zyk::iotest;

namespace {

// Builds ZYKRAW lists over empty regular files, mounts them and compares the captured text, the
// unit tables, the descriptors and the region table with what the list calls for. NUMIOQ, NUMSTP,
// NUMVOL and IOKIDS have to be set before the mount, as they shape the striped set and the number
// of descriptors. Unit 1 then stands for the unstriped device, and unit 2 with stripe slot 0 for
// the striped set. Lists that must fail go through expect_run_ended with a pattern for the text.
constexpr const char* kHeading =
    "\n Mounting raw I/O devices:\n"
    " Number of queues...............=%q\n"
    " Number of stripes per queue....=%s\n"
    " Number of volumes per stripe...=%v\n";

// Replaces each two-character marker of kHeading by its number; the markers are plain text here,
// not printf conversions.
std::string heading(int q, int s, int v) {
  std::string h = kHeading;
  h.replace(h.find("%q"), 2, std::to_string(q));
  h.replace(h.find("%s"), 2, std::to_string(s));
  h.replace(h.find("%v"), 2, std::to_string(v));
  return h;
}

class RawMount : public RawDevices {};

// WHO is the value expected in MODE. IOKIDS is compared with the parameter as it stands now, so a
// test must not change it between the mount and this check.
void expect_mount_unit(int u, int64_t who) {
  SCOPED_TRACE("unit " + std::to_string(u));
  EXPECT_EQ(fil_at(fil::TYPE, u), ftype::RAWDEV);
  EXPECT_EQ(fil_at(fil::LENREC, u), 512) << "LSECTR";
  EXPECT_EQ(fil_at(fil::NUMREC, u), 0);
  EXPECT_EQ(fil_at(fil::EXTENT, u), 0);
  EXPECT_EQ(fil_at(fil::MODE, u), who);
  EXPECT_EQ(fil_at(fil::IOTYPE, u), 1);
  EXPECT_EQ(fil_at(fil::MEMKIND, u), 0);
  EXPECT_EQ(zykfil_[fil::IOKIDS_AT_OPEN + u], ipar(P::IOKIDS));
  EXPECT_EQ(fr8_at(fr8::SEQPOS, u), 1.0);
  EXPECT_EQ(fr8_at(fr8::RAWSTART, u), 32768.0);
}

TEST_F(RawMount, TheUnstripedDeviceIsOpenedForTheParentAndEachChild) {
  // Two children and the parent make the 3 threads of the expected text.
  ipar(P::IOKIDS) = 2;
  const std::string dev = unstriped_list();
  const std::string out = mount();
  EXPECT_EQ(out, heading(1, 1, 1) + " ZYKDISK    mounted on " + dev +
                     "    with access for 3 threads\n\n");
  ASSERT_TRUE(io::raw_devices_mounted());
  expect_mount_unit(1, 0);
  EXPECT_EQ(fil_at(fil::TYPE, 2), 0) << "no striped set with one queue, stripe and volume";
  // The first argument of zyk__getfd is the unit less one and the second the child, so (0, 1, ...)
  // is child 1 on unit 1; the parent's descriptor is in the unit's BASE.
  const int64_t parent = fil_at(fil::BASE, 1), c1 = zyk__getfd(0, 1, 0, 0, 0, 0),
                c2 = zyk__getfd(0, 2, 0, 0, 0, 0);
  EXPECT_TRUE(same_file(parent, dev));
  EXPECT_TRUE(same_file(c1, dev));
  EXPECT_TRUE(same_file(c2, dev));
  EXPECT_TRUE(parent != c1 && c1 != c2) << "a descriptor each";
  EXPECT_EQ(regions(), (std::vector<Reg>{{0, -kMiB, "Header Block"}})) << "files start at 1 MiB";
  EXPECT_EQ(ipar(P::IEXIST), 0) << "restored";
  EXPECT_EQ(ipar(P::IFKEEP), 0);
  EXPECT_TRUE(fs::exists(dev)) << "a device is never removed";
}

TEST_F(RawMount, TheStripedSetIsMountedInTheOrderOfTheList) {
  ipar(P::NUMIOQ) = 2;
  ipar(P::NUMVOL) = 2;
  ipar(P::IOKIDS) = 1;
  const std::string d = device("raw0"), s000 = device("s000"), s100 = device("s100"),
                    s001 = device("s001"), s101 = device("s101");
  // Volume outermost, then queue, then stripe; a record out of order is
  // skipped, and what follows the last record needed is never read.
  write_list("   " + d + "\n000 " + s000 + "\n 10 " + s100 + "\n100 " + s100 + "\n  1 " + s001 +
             "\n101\t" + s101 + "\nnot a record\n");
  // A code reads as queue, stripe, volume: 100 is queue 1 of volume 0, and "  1" is 001, volume 1
  // of queue 0. After 000 the mount needs 100, so 010 is reported as not mounted and the next
  // record supplies s100. The tab after 101 separates as well as a blank does.
  const std::string out = mount();
  EXPECT_EQ(out, heading(2, 1, 2) + " ZYKDISK    mounted on " + d +
                     "    with access for 2 threads\n"
                     " ZYKDISK000 mounted on " +
                     s000 +
                     " with access for 2 threads\n"
                     " ZYKDISK010 not mounted\n"
                     " ZYKDISK100 mounted on " +
                     s100 +
                     " with access for 2 threads\n"
                     " ZYKDISK001 mounted on " +
                     s001 +
                     " with access for 2 threads\n"
                     " ZYKDISK101 mounted on " +
                     s101 + " with access for 2 threads\n\n");
  expect_mount_unit(2, 0);
  EXPECT_TRUE(io::raw_set_mounted());
  const io::StripeSlot set{0};
  EXPECT_EQ(set.nq(), 2);
  EXPECT_EQ(set.ns(), 1);
  EXPECT_EQ(set.nv(), 2);
  EXPECT_NE(set.piece_bytes(), 0) << "in use";
  // Indexed by queue, then volume, unlike the list, where the volume varies slowest.
  const std::string devs[2][2] = {{s000, s001}, {s100, s101}};
  for (int q = 0; q < 2; ++q)
    for (int v = 0; v < 2; ++v) {
      SCOPED_TRACE(devs[q][v]);
      EXPECT_TRUE(same_file(set.fd(q, 0, v), devs[q][v]));
      EXPECT_TRUE(same_file(zyk__getfd(1, 1, q, 0, v, 0), devs[q][v])) << "under unit 2";
      EXPECT_EQ(io::volume_fill(v), 32768.0) << "the first 32 KiB are never a file's";
    }
}

TEST_F(RawMount, ListsAndDevicesThatCannotBeUsedEndTheRun) {
  struct Case {
    const char* label;
    std::string list;  // "-" no list; "raw0" and "s0" are made
    // With 1 queue only the first record is needed; with 2 the list must also supply 000 and 100.
    int64_t numioq;
    std::string text;
  };
  const std::string d = dir_ + "/raw0", s0 = dir_ + "/s0";
  // The texts are regular expressions, hence the escaped parentheses. The second case relies on a
  // directory under /tmp: %3c takes "/tm" and %s the rest, "p/...". In the list without its last
  // device the third read hits the end of the file, so the message still shows code 0 and the path
  // of record 2.
  const Case cases[] = {
      {"no list", "-", 2,
       "zyk__ioini: 1 = fopen\\(\\(nil\\), ZYKRAW,r\\)\n"
       "zyk__ioini: System Error Condition = 2\n"
       "zyk__ioini: No such file or directory\n.*ZYK_ERR_OPEN"},
      {"a first record that is not blank in columns 1 to 3", d + "\n", 1,
       "zyk__ioini: fscanf\\(fp,    s,iqsv,path\\)\n"
       "zyk__ioini: fscanf\\(0x[0-9a-f]+, %3c %s, /tm p/.*\\)\n"
       "zyk__ioini: Record...=1\n"
       "zyk__ioini: Error on first record in ZYKRAW.\n"
       "            This is the mount point for unstriped files.\n"
       "            The first 3 columns must be blank.\n"
       "            The value specified was /tm\n"
       "zyk__ioini: Error reading file ZYKRAW\n.*ZYK_ERR_READ"},
      {"an empty list", "", 1,
       "zyk__ioini: Record...=1\nzyk__ioini: Error reading file ZYKRAW\n.*ZYK_ERR_READ"},
      {"a list without the last device", "   " + d + "\n0 " + s0 + "\n", 2,
       "zyk__ioini:\n istat = fscanf_s\\(fp,3d s,iqsv,path\\)\n"
       "zyk__ioini:\n -1 = fscanf_s\\(0x[0-9a-f]+, %3d %s, 0, " +
           s0 +
           "\\)\n"
           "zyk__ioini: Record...=3\n"
           "zyk__ioini: Volume...=0\n"
           "zyk__ioini: Queue....=1\n"
           "zyk__ioini: Stripe...=0\n"
           "zyk__ioini: Error reading file ZYKRAW\n.*ZYK_ERR_READ"},
      {"a code that is not a number", "   " + d + "\nx0 " + s0 + "\n", 2,
       "zyk__ioini: Record...=2\nzyk__ioini: Volume...=0\nzyk__ioini: Queue....=0\n.*ZYK_ERR_READ"},
      {"a missing unstriped device", "   " + dir_ + "/none\n", 1,
       "zyk__ioini: fd = zyk__open3\\(who, ique, fname, nbytes\\)\n"
       "zyk__ioini: -1 = zyk__open3\\(0, 0, " +
           dir_ + "/none, 1048576\\)\n.*ZYK_ERR_OPEN"},
      {"a missing striped device", "   " + d + "\n0 " + s0 + "\n100 " + dir_ + "/none\n", 2,
       "ZYKDISK000 mounted on .*zyk__ioini:\n fd = zyk__open3\\(who, ique, fname, nbytes\\)\n"
       "zyk__ioini:\n -1 = zyk__open3\\(0, 1, " +
           dir_ + "/none, 1048576\\)\n.*ZYK_ERR_OPEN"},
  };
  device("raw0");
  device("s0");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.list == "-")
      fs::remove(dir_ + "/ZYKRAW");
    else
      write_list(c.list);
    ipar(P::NUMIOQ) = c.numioq;
    test::expect_run_ended([] { io::mount_raw_devices(); }, c.text);
  }
  EXPECT_TRUE(fs::exists(d) && fs::exists(s0)) << "devices are never removed";
}

TEST_F(RawMount, UnitsHeldByOtherFilesAreNotTaken) {
  unstriped_list();
  // Raw devices are switched off for this one open, so that A is a regular file and takes unit 1,
  // the unit the mount needs.
  ipar(P::IOTYPE) = 0;
  int64_t lu = 0;
  ASSERT_EQ(open_unit("A", 5, 512, 1, &lu, Where::Disk), 0);
  ASSERT_EQ(lu, 1);
  ipar(P::IOTYPE) = 1;
  test::expect_run_ended([] { io::mount_raw_devices(); },
                         "zyk__ioini: Cannot mount the raw I/O devices.\n"
                         "            ZYK unit 1 is in use by another file.\n.*ZYK_ERR_OPEN");
  EXPECT_EQ(fil_at(fil::TYPE, 1), 5) << "the file keeps its unit";
}

TEST_F(RawMount, TheUnmountClosesEveryDescriptorAndFreesTheUnits) {
  // Two stripes are enough for a striped set; their codes are 0 and 10.
  ipar(P::NUMSTP) = 2;
  ipar(P::IOKIDS) = 1;
  const std::string d = device("raw0"), s0 = device("s0"), s1 = device("s1");
  write_list("   " + d + "\n0 " + s0 + "\n10 " + s1 + "\n");
  mount();
  const io::StripeSlot set{0};
  // Collected before the unmount, which clears the unit and the slot they are read from.
  const int64_t fds[] = {fil_at(fil::BASE, 1), zyk__getfd(0, 1, 0, 0, 0, 0), set.fd(0, 0, 0),
                         set.fd(0, 1, 0), zyk__getfd(1, 1, 0, 1, 0, 0)};
  EXPECT_EQ(unmount(), "");
  // F_GETFD fails on a closed number. Nothing may be opened between the unmount and this loop,
  // since the system hands out freed numbers again.
  for (int64_t fd : fds) EXPECT_EQ(fcntl(int(fd), F_GETFD), -1) << "descriptor " << fd << " closed";
  EXPECT_FALSE(io::raw_devices_mounted());
  EXPECT_EQ(fil_at(fil::TYPE, 1), 0);
  EXPECT_EQ(fil_at(fil::TYPE, 2), 0);
  // The slot object made before the unmount has to show the change.
  EXPECT_EQ(set.piece_bytes(), 0) << "slot 0 is free";
  EXPECT_EQ(zykdat_[dat::MAX_FD], 0);
  EXPECT_EQ(regions(), (std::vector<Reg>{{0, kMiB, ""}})) << "the header region was returned";
  // The next mount starts afresh.
  mount();
  // The header takes the whole free MiB left by the unmount, so the table has one entry again, not
  // two.
  EXPECT_EQ(regions(), (std::vector<Reg>{{0, -kMiB, "Header Block"}}));
  EXPECT_TRUE(io::raw_set_mounted());
}

}  // namespace
