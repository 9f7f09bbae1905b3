// The Disks and Files pages: a file-system table, a directory examiner and
// I/O statistics set by the test, and file-table entries written by hand.
#include <cmath>
#include <map>

#include "dashboard/pages.hpp"
#include "dashboard_fixture.hpp"
#include "exec/host/cpuinfo.hpp"
#include "io/store/file_util.hpp"
#include "io/store/fsinfo.hpp"
#include "page_cells.hpp"
#include "tests/saved_state.hpp"

namespace zyk_test {
namespace {

using zyk::ipar;
namespace P = zyk::P;
namespace dat = zyk::dat;
namespace dr8 = zyk::dr8;
namespace fil = zyk::fil;
namespace fr8 = zyk::fr8;
using Strings = std::vector<std::string>;

// The byte counters are set in multiples of this, so the sizes and rates expected on the page come
// out as short decimals.
constexpr double kMiB = 1024.0 * 1024.0;

// What the examiner stand-in says of a directory, by variable or by path.
struct Dir {
  // Sizes are in the unit the page prints: free 10 and total 40 appear as 10.000 and 40.000, with
  // 25 percent free.
  std::string path;
  double free, total;
  uint64_t id;
};
// Keyed by variable name (ZYKDISK) or by mount point (/). A key that is absent stands for a
// directory that cannot be examined.
std::map<std::string, Dir> g_dirs;
std::vector<std::string> g_asked;

// With a name, PATH is an output and receives the directory's path, cut to 256 characters and a
// terminator. With a null name, PATH is the input and is left alone. Returns 0 when the directory
// is known; otherwise 1, with no output written.
int64_t examine(const char* name, char* path, double* free, double* total, uint64_t* id) {
  const std::string key = name ? name : path;
  // Logged before the lookup, so failed queries are listed too, in the order they were made.
  g_asked.push_back(key);
  const auto it = g_dirs.find(key);
  if (it == g_dirs.end()) return 1;
  if (name) std::snprintf(path, 257, "%s", it->second.path.c_str());
  *free = it->second.free;
  *total = it->second.total;
  *id = it->second.id;
  return 0;
}

class DiskPages : public DashboardTest {
 protected:
  // The base SetUp has to come first: it creates dir_, from which the fstab name is built, and
  // sets up the tables that the lines below change. The fstab lies beside dir_, not in it, so
  // removing dir_ does not remove it and TearDown does so itself.
  void SetUp() override {
    DashboardTest::SetUp();
    g_dirs = {{"ZYKDISK", {"/scratch/zyk", 10, 40, 5}}};
    g_asked.clear();
    fstab_ = dir_.string() + "_fstab";
    std::ofstream(fstab_) << "/dev/sda1 / ext4 defaults 0 1\n";
    zyk::set_fstab_path(fstab_.c_str());
    old_ = zyk::io::set_dir_examiner(examine);
    ipar(P::MAXCPU) = 4;
    zyk::zykcpu.processors = 1;  // surveyed: the CPUs page keeps MAXCPU
  }
  void TearDown() override {
    zyk::io::set_dir_examiner(old_);
    zyk::set_fstab_path(nullptr);
    fs::remove(fstab_);
    DashboardTest::TearDown();
  }
  // Rewrites the page at once and returns its text. What the rewrite printed stays in last_out_,
  // where the tests look for messages.
  std::string disks() {
    last_out_ = update(8, 1);
    return page("Disks");
  }
  std::string files() {
    last_out_ = update(9, 1);
    return page("Files");
  }
  // Unit U of type TYPE with the memory kind NBF and the name NAME.
  static void unit(int u, int64_t type, int64_t nbf, const std::string& name, double allocated, double high) {
    // BASE is derived from the unit number so that each row can be told apart: unit 3 shows 13 in
    // the fourth column, unit 8 shows 18.
    zyk::fil_at(fil::TYPE, u) = type;
    zyk::fil_at(fil::MEMKIND, u) = nbf;
    zyk::fil_at(fil::BASE, u) = 10 + u;
    zyk::fil_at(fil::EXTENT, u) = 1000;
    zyk::fil_at(fil::LENREC, u) = 100;
    zyk::fr8_at(fr8::ALLOCATED, u) = allocated;
    zyk::fr8_at(fr8::HIGHWORD, u) = high;
    zyk::io::store_name(u, name);
  }

  std::string fstab_, last_out_;
  zyk::io::DirExaminer old_ = nullptr;
  Saved<zyk::CpuSummary> cpu_{zyk::zykcpu};
};

TEST_F(DiskPages, TheFileSystemTable) {
  // A field of 255 characters ends the table at its line. The /dev/after line below it would be a
  // good row, and its absence from the expected cells shows that reading stopped.
  const std::string long_field(255, 'L');
  std::ofstream(fstab_) << "# /etc/fstab: static file system information\n"
                        << "\n"
                        << "/dev/sda1 / ext4 defaults 0 1\n"
                        << "proc /proc proc defaults 0 0\n"
                        << "/dev/sdb2 none swap sw 0 0\n"
                        << "\t\t\t\n"
                        << "/dev/tabbed\t/data\text4\tdefaults\n"
                        << "<b>&\"' /gone ext4\n"
                        << "/dev/sdc1 /x " << long_field << " 0 0\n"
                        << "/dev/after / ext4\n";
  // The root directory gives 25 of 100, so 25 percent. /proc has a total of zero, for which the
  // percentage is N/A instead of a division by zero. The mount points none and /gone are not in
  // the map, so their ID and sizes are N/A.
  g_dirs["/"] = {"", 25, 100, 7};
  g_dirs["/proc"] = {"", 0, 0, 3};
  start();
  const std::string html = disks();
  const std::string table = table_of(html, "File System on ");
  ASSERT_FALSE(table.empty()) << html;
  // The comment line, the empty line and the lines separated by tabs give no row. HTML characters
  // in a device name come out escaped.
  EXPECT_EQ(cells_of(table),
            (Rows{{"Device", "Unique ID", "Mount Point", "File Sys.", "Total GB", "Free GB", "% Free"},
                  {"/dev/sda1", "7", "/", "ext4", "100.000", "25.000", "25"},
                  {"proc", "3", "/proc", "proc", "0.000", "0.000", "N/A"},
                  {"/dev/sdb2", "N/A", "none", "swap", "N/A", "N/A", "N/A"},
                  {"&lt;b&gt;&amp;&quot;&#39;", "N/A", "/gone", "ext4", "N/A", "N/A", "N/A"}}));
  EXPECT_TRUE(contains(last_out_, "   Field 0 = /dev/sdc1\n   Field 1 = /x\n   Field 2 = " + long_field.substr(0, 255) +
                                      "\nzyk__htmlDisks: Ending table.\n"))
      << last_out_;
  EXPECT_TRUE(contains(html, "</table>\n<div id=\"diskDirectory\">")) << "the table is ended, the page goes on";

  // An fstab that cannot be opened costs only this table; the rest of the page is still written.
  zyk::set_fstab_path("/nonexistent/fstab");
  const std::string without = disks();
  EXPECT_TRUE(contains(last_out_, "zyk__htmlDisks: Could not open /nonexistent/fstab\n")) << last_out_;
  EXPECT_FALSE(contains(without, "File System on"));
  EXPECT_TRUE(contains(without, "Disks used by"));
}

// I/O threads and a transfer are set on purpose: without them the later sections could be missing
// for lack of data, and the test would not show that the page ends early.
TEST_F(DiskPages, NoDisksDefinedEndsThePage) {
  g_dirs.clear();
  zykdat_[dat::IORUN] = 1;
  zykdat_[dat::XFER_SYNC_WRITE + 1] = 1;
  start();
  const std::string html = disks();
  EXPECT_TRUE(contains(html, "<h2>No Disks Defined</h2>\n</div>\n")) << html;
  for (const char* absent : {"Disks used by", "I/O Threads", "Disk Performance by File Type", "Overall Disk Performance"})
    EXPECT_FALSE(contains(html, absent)) << absent;
  g_dirs["ZYKDISK"] = {"/scratch/zyk", 0, 0, 5};  // a file system of no size defines none either
  EXPECT_TRUE(contains(disks(), "<h2>No Disks Defined</h2>"));
}

TEST_F(DiskPages, UnstripedWithoutTransfers) {
  // One I/O thread and no transfer counts: the directory row keeps its five transfer cells empty,
  // and the performance tables give way to a single heading.
  zykdat_[dat::IORUN] = 1;
  zykdat_[dat::IOPID + 1] = 4242;
  // A binding of -1 means no binding, so the thread is shown with all MAXCPU processors, 0 - 3 for
  // the four set in SetUp.
  zykdat_[dat::IO_BINDING + 1] = -1;
  start();
  // Starting the dashboard may already have examined directories, so the log is emptied to hold
  // only the queries of the next rewrite.
  g_asked.clear();
  std::string html = disks();
  const Rows dirs = cells_of(table_of(html, "Disks used by"));
  ASSERT_EQ(dirs.size(), 2u) << html;
  EXPECT_EQ(dirs[1], (Strings{"ZYKDISK<br>/scratch/zyk", "10.000<br>40.000", "25", "", "", "", "", ""}));
  const Rows threads = cells_of(table_of(html, "<span class=zyk>ZYK</span> I/O Threads"));
  EXPECT_EQ(threads, (Rows{{"<span class=zyk>ZYK</span> Directory", "Queue", "Stripe", "PID", "CPUs Used"},
                           {"ZYKDISK", "N/A", "N/A", "4242", "0 - 3"}}));
  EXPECT_TRUE(contains(html, "<h2>No transfers performed</h2>\n"));
  EXPECT_FALSE(contains(html, "Overall Disk Performance"));
  EXPECT_EQ(g_asked, (Strings{"/", "ZYKDISK"})) << "no striped directory is asked for";

  // Bound to the I/O CPU set (1-based first and last CPU).
  zykdat_[dat::IO_BINDING + 1] = 1;
  // The page counts processors from 0, so first 2 and last 3 are shown as 1 - 2.
  zykdat_[dat::IO_CPU_FIRST] = 2;
  zykdat_[dat::IO_CPU_LAST] = 3;
  html = disks();
  EXPECT_EQ(cells_of(table_of(html, "<span class=zyk>ZYK</span> I/O Threads"))[1].back(), "1 - 2");
}

// Two sets of counters feed the page. The XFER ones, indexed by file type, give the tables by type
// and overall; the CHAN ones, indexed by directory slot, give the directory table. A test must set
// both for the tables to agree.
TEST_F(DiskPages, TransferRatesAndTheRatesKept) {
  // 10 synchronous writes of 2^17 words (1 MB each) in 2 seconds.
  zykdat_[dat::XFER_SYNC_WRITE + 1] = 10;
  // A word is 8 bytes, so 131072 words are 1 MB. Ten writes make 10 MB: an average of 1 MB, and 5
  // MB/s over the 2 seconds.
  zykdr8_[dr8::XWORDS_SYNC_WRITE + 1] = 10.0 * 131072;
  zykdr8_[dr8::XTIME_SYNC_WRITE + 1] = 2.0;
  zykdat_[dat::CHAN_DIRECT_WRITE] = 10;
  zykdr8_[dr8::CHAN_DIRECT_WRITE_BYTES] = 10 * kMiB;
  zykdr8_[dr8::CHAN_DIRECT_WRITE_TIME] = 2.0;
  start();
  std::string html = disks();
  EXPECT_EQ(cells_of(table_of(html, "Disks used by"))[1],
            (Strings{"ZYKDISK<br>/scratch/zyk", "10.000<br>40.000", "25", "Sync.", "Write", "10", "1", "5"}));
  EXPECT_EQ(cells_of(table_of(html, "Disk Performance by File Type"))[1],
            (Strings{"[AL]", "Sync.", "Write", "10", "1", "5"}));
  const Rows overall = cells_of(table_of(html, "Overall Disk Performance"));
  ASSERT_EQ(overall.size(), 6u) << html;
  EXPECT_EQ(overall[2], (Strings{"Async.", "Read", "0", "0", "0"}));
  EXPECT_EQ(overall[3], (Strings{"Write", "0", "0", "0"}));
  EXPECT_EQ(overall[4], (Strings{"Sync.", "Read", "0", "0", "0"}));
  // The overall table shows MB, seconds and MB/s, here 10, 2 and 5, while the two tables above
  // show count, average MB and MB/s.
  EXPECT_EQ(overall[5], (Strings{"Write", "10", "2", "5"}));
  EXPECT_DOUBLE_EQ(zyk::zykrpt_.diskRate[0], 5.0);

  // Later only asynchronous reads (8 MB in 4 seconds, of vectors): their
  // rate is new, the others keep theirs. A directory with reads of both
  // kinds shows one access type cell over each.
  for (int t = 1; t <= 8; ++t) {
    // Only the counters by file type are cleared. The directory's write counters stay, which is
    // why its Write row still reads 10, 1, 5 below while the overall table shows no synchronous
    // writes.
    zykdat_[dat::XFER_SYNC_WRITE + t] = 0;
    zykdr8_[dr8::XWORDS_SYNC_WRITE + t] = zykdr8_[dr8::XTIME_SYNC_WRITE + t] = 0;
  }
  zykdat_[dat::XFER_ASYNC_READ + 5] = 4;
  // Four reads of 262144 words are 8 MB: 2 MB on average, and 2 MB/s over 4 seconds.
  zykdr8_[dr8::XWORDS_ASYNC_READ + 5] = 4.0 * 262144;
  zykdr8_[dr8::XTIME_ASYNC_READ + 5] = 4.0;
  zykdat_[dat::CHAN_DIRECT_READ] = 2;
  // Two reads of 6 MB in all average 3 MB. Their time is left at zero, so the rate must come out
  // as 0 and not as a division by zero.
  zykdr8_[dr8::CHAN_DIRECT_READ_BYTES] = 6 * kMiB;
  zykdat_[dat::CHAN_THREAD_READ] = 4;
  zykdr8_[dr8::CHAN_THREAD_READ_BYTES] = 8 * kMiB;
  zykdr8_[dr8::CHAN_THREAD_READ_TIME] = 4.0;
  html = disks();
  const Rows dirs = cells_of(table_of(html, "Disks used by"));
  ASSERT_EQ(dirs.size(), 4u) << html;
  EXPECT_EQ(dirs[1], (Strings{"ZYKDISK<br>/scratch/zyk", "10.000<br>40.000", "25", "Sync.", "Read", "2", "3", "0"}))
      << "no time: rate 0";
  EXPECT_EQ(dirs[2], (Strings{"Write", "10", "1", "5"}));
  EXPECT_EQ(dirs[3], (Strings{"Async.", "Read", "4", "2", "2"}));
  EXPECT_TRUE(contains(html, "<td class=center rowspan=2>Sync.</td>"));
  EXPECT_EQ(cells_of(table_of(html, "Disk Performance by File Type"))[1],
            (Strings{"{X}", "Async.", "Read", "4", "2", "2"}));
  const Rows later = cells_of(table_of(html, "Overall Disk Performance"));
  EXPECT_EQ(later[2], (Strings{"Async.", "Read", "8", "4", "2"}));
  // With zero MB and zero seconds no new rate can be computed, so the last one, 5, is shown from
  // diskRate. Slot 0 holds synchronous writes and slot 3 asynchronous reads.
  EXPECT_EQ(later[5], (Strings{"Write", "0", "0", "5"})) << "the synchronous write rate is kept";
  EXPECT_DOUBLE_EQ(zyk::zykrpt_.diskRate[0], 5.0);
  EXPECT_DOUBLE_EQ(zyk::zykrpt_.diskRate[3], 2.0);
}

TEST_F(DiskPages, StripedDirectoriesAndTheirThreads) {
  // Two queues of one stripe each add the directories ZYKDISK000 and ZYKDISK100 to the plain
  // ZYKDISK; the first digit is the queue, the second the stripe. Only the first of them is in the
  // map, so the other shows N/A.
  ipar(P::NUMIOQ) = 2;
  ipar(P::NUMSTP) = 1;
  g_dirs["ZYKDISK000"] = {"/s0", 1, 4, 8};
  zyk::zykcpu.cores_per_socket = 4;
  zykdat_[dat::CPUPID + 1] = 77;
  zykdat_[dat::CPU_BINDING] = -1;
  zykdat_[dat::IORUN] = 2;
  zykdat_[dat::IOPID + 1] = 4243;
  zykdat_[dat::IOPID + 2] = 4244;
  // A value above 256 binds to a single core, so 258 gives 2 - 2. A small positive value names a
  // node counted from 0: node 1 with 4 cores per socket covers 4 - 7.
  zykdat_[dat::IO_BINDING + 1] = 256 + 2;  // core 2
  zykdat_[dat::IO_BINDING + 2] = 1;        // node 1 of 4 cores
  // Queue 0, stripe 0 (statistics slot 1): four asynchronous writes of 1 MB in all.
  zykdat_[dat::CHAN_THREAD_WRITE + 1] = 4;
  // 1 MB over four writes averages 0.250 MB, and in half a second makes 2 MB/s.
  zykdr8_[dr8::CHAN_THREAD_WRITE_BYTES + 1] = kMiB;
  zykdr8_[dr8::CHAN_THREAD_WRITE_TIME + 1] = 0.5;
  start();
  g_asked.clear();
  const std::string html = disks();
  EXPECT_EQ(g_asked, (Strings{"/", "ZYKDISK", "ZYKDISK000", "ZYKDISK100"}));
  const Rows dirs = cells_of(table_of(html, "Disks used by"));
  ASSERT_EQ(dirs.size(), 4u) << html;
  EXPECT_EQ(dirs[2], (Strings{"ZYKDISK000<br />/s0", "1.000<br>4.000", "25", "Async.", "Write", "4", "0.250", "2"}));
  EXPECT_EQ(dirs[3], (Strings{"ZYKDISK100<br />N/A", "N/A", "N/A", "", "", "", "", ""})) << "could not be examined";
  // The unstriped directory is served by the parent process, so its row carries CPUPID and not an
  // I/O thread's PID; the threads follow, one per queue and stripe.
  EXPECT_EQ(cells_of(table_of(html, "<span class=zyk>ZYK</span> I/O Threads")),
            (Rows{{"<span class=zyk>ZYK</span> Directory", "Queue", "Stripe", "PID", "CPUs Used"},
                  {"ZYKDISK", "N/A", "N/A", "Parent<br>77", "0 - 3"},
                  {"ZYKDISK00*", "0", "0", "4243", "2 - 2"},
                  {"ZYKDISK10*", "1", "0", "4244", "4 - 7"}}));
}

TEST_F(DiskPages, FilesNoneThenEveryKindOfUnit) {
  start();
  EXPECT_TRUE(contains(files(), "<h2>No ZYK files opened</h2>\n</div>\n"));

  // The memory kind is the third argument: 0 shows None, -1 Incore, -3 User's, and a positive
  // number is shown as it is.
  unit(3, 1, 0, "matrixL", 5000, 4000);
  unit(4, 5, -1, "<b>&\"' rest", 64, 64);
  // Types 9 and 10 show only their label and the allocated size. Type 11, on unit 7, gives no row,
  // so nine units make eight rows and a header.
  unit(5, 9, 0, "", 777, 0);
  unit(6, 10, 0, "", 888, 0);
  unit(7, 11, 0, "raw", 1, 1);
  // A negative type is listed as SEG., and its size counts towards the largest file of the type
  // without the sign: LARGEST_FILE + 4 becomes 10.
  unit(8, -4, -3, "segtab", 10, 10);
  unit(9, 1, 0, "striped", 9000, 9000);
  unit(10, 2, -7, "broken", 1, 1);
  unit(11, 3, 2, "upper", 1, 1);
  // Unit 9 over 2 queues x 2 stripes x 1 volume in striped-file slot 0.
  zykfil_[fil::STRIPE_SLOT + 9] = 1;
  // The slot number is stored plus one, so that 0 can mean not striped; the 1 given to unit 9
  // selects slot 0, whose layout is set here.
  zykfil_[fil::STRIPE_NQ] = 2;
  zykfil_[fil::STRIPE_NS] = 2;
  zykfil_[fil::STRIPE_NV] = 1;
  for (int q = 0; q < 2; ++q)
    for (int k = 0; k < 2; ++k) zykfil_[fil::STRIPE_FD + 10 * q + k] = 20 + 2 * q + k;
  // Type 1 starts below the 9000 of unit 9 and has to rise; type 5 starts far above the 64 of unit
  // 4 and has to stay.
  zykdr8_[dr8::LARGEST_FILE + 1] = 100;
  zykdr8_[dr8::LARGEST_FILE + 5] = 1e6;
  const std::string html = files();
  const Rows rows = cells_of(table_of(html, "ZYK Open Files"));
  ASSERT_EQ(rows.size(), 9u) << html;
  EXPECT_EQ(rows[1], (Strings{"3", "[AL]", "matrixL<br>None", "13", "1000", "100", "5000<br />4000"}));
  EXPECT_EQ(rows[2], (Strings{"4", "{X}", "&lt;b&gt;&amp;&quot;&#39;<br>Incore", "14", "1000", "100", "64<br />64"}));
  EXPECT_EQ(rows[3], (Strings{"5", "PAGE", "", "", "", "", "777"}));
  EXPECT_EQ(rows[4], (Strings{"6", "ZERO", "", "", "", "", "888"}));
  EXPECT_EQ(rows[5], (Strings{"8", "SEG.", "segtab<br>User's", "18", "1000", "100", "10<br />10"}));
  ASSERT_EQ(rows[6].size(), 7u);
  // A striped unit lists its parts by queue, then stripe, then volume, and the next cell gives the
  // descriptors 20 to 23 in the same order. The table leaves ten descriptor places for each queue,
  // hence 10 * q above.
  EXPECT_EQ(rows[6][2], "striped\n   <br>Q0:S0:V0\n   <br>Q0:S1:V0\n   <br>Q1:S0:V0\n   <br>Q1:S1:V0\n");
  EXPECT_EQ(rows[6][3], "\n   <br>20\n   <br>21\n   <br>22\n   <br>23\n");
  EXPECT_EQ(rows[6][6], "9000<br />9000");
  // A corrupt buffer count is reported and shown; the page goes on.
  EXPECT_EQ(rows[7], (Strings{"10", "[D]", "broken<br>-7", "20", "1000", "100", "1<br />1"}));
  EXPECT_TRUE(contains(last_out_, "zyk__htmlFiles: Bad value of nbf=-7\n")) << last_out_;
  EXPECT_EQ(rows[8][2], "upper<br>2");
  EXPECT_EQ(zykdr8_[dr8::LARGEST_FILE + 1], 9000) << "raised";
  EXPECT_EQ(zykdr8_[dr8::LARGEST_FILE + 5], 1e6) << "never lowered";
  EXPECT_EQ(zykdr8_[dr8::LARGEST_FILE + 4], 10);
  // The entries have no real files behind them, so they are cleared before TearDown runs.
  for (int u = 3; u <= 11; ++u) zyk::fil_at(fil::TYPE, u) = 0;
  zykfil_[fil::STRIPE_SLOT + 9] = 0;
}

}  // namespace
}  // namespace zyk_test
