// The memory table in text and HTML, the recorded system allocations, the
// region of an address and the check of the shared blocks.
#include <cstdlib>

#include "exec/memory/memory_report.hpp"
#include "pool_fixture.hpp"

using namespace zyk;
using namespace zyk::test;

namespace {

// Formats two numbers; a pattern with one conversion is allowed, since printf ignores surplus
// arguments. A result longer than 255 characters would be cut.
std::string format(const char* f, long long a, long long b) {
  char line[256];
  std::snprintf(line, sizeof line, f, a, b);
  return line;
}

// Runs the table writer into memory. open_memstream settles buf and len at fclose, so the string
// is copied after it, and the buffer then belongs to the caller, who has to free it.
std::string table_as(bool html) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  write_memory_table(f, html);
  std::fclose(f);
  std::string s(buf, len);
  std::free(buf);
  return s;
}
std::string text_table() { return table_as(false); }
std::string html_table() { return table_as(true); }

const char kHead[] =
    "\nZYK Memory is allocated at beginning by malloc (units are bytes).\n"
    "REGION                 START       LENGTH   STATUS   THREAD    CONTENTS\n"
    "======   ===================   ==========   ======   =======   ================\n";

TEST(MemoryTable, TextListsTheRegionsInAddressOrder) {
  make_pool({});
  const Region a = get_region(100, "A");
  get_region(200, "B");
  zyk__retreg(a.md1, a.md2);
  get_region(50, "C");  // record 3 is now free at 50-99, before record 1 in memory
  // Lengths and starts are in bytes, 8 per word: C has 50 words, so 400 bytes, and the free rest
  // starts at word 300, which is base + 2400.
  const long long base = zykdat_[dat::MDADDR];
  EXPECT_EQ(text_table(), std::string(kHead) + format("%6lld%22lld", 0, base) + "          400   Alloc    PARENT    C\n" +
                              format("%6lld%22lld", 3, base + 400) + "          400   Free\n" +
                              format("%6lld%22lld", 1, base + 800) + "         1600   Alloc    PARENT    B\n" +
                              format("%6lld%22lld", 2, base + 2400) + "         5600   Free\n");
  // B has free neighbours on both sides, 50-99 and 300-999. The three become one record of 950
  // words, 7600 bytes, under the lowest of their indexes, 1.
  zyk__retreg(100, 299);
  EXPECT_EQ(text_table(), std::string(kHead) + format("%6lld%22lld", 0, base) + "          400   Alloc    PARENT    C\n" +
                              format("%6lld%22lld", 1, base + 400) + "         7600   Free\n");
}

TEST(MemoryTable, HtmlShowsPaddingAndStrideOfARegion) {
  PoolParams p;
  p.maxmd = 1 << 16;
  p.malign = 512;
  p.lpagew = 0;
  p.mdwhen = 1;
  make_pool(p);
  // Sets installed memory to 2^20 words for the percentages: 1024 words are 0.098%, shown as 0.1,
  // and 512 are 0.049%, shown as 0.0.
  ipar(P::MDHW) = 1 << 20;
  // 1000 words round up to 1024 with MALIGN 512, and the 8192 bytes asked for as stripe become a
  // stride of 1024 words.
  const Region r = get_region(1000, "Striped", 8192);
  const RegionRecord& rec = ZYKREG[1];
  ASSERT_EQ(rec.padreg, 512);
  ASSERT_EQ(rec.stride, 1024);
  const long long base = zykdat_[dat::MDADDR];
  char row[1024];
  // One region fills three rows: itself, its padding and its stride, with the first four cells
  // spanning all of them. The number shown is 2 for record 1, since the HTML counts from one where
  // the text table counts from zero.
  std::snprintf(row, sizeof row,
                "<tr>\n   <td class=center rowspan=3>2</td>\n   <td class=right  rowspan=3>%lld</td>\n"
                "   <td class=right  rowspan=3>%lld</td>\n   <td class=right  rowspan=3>%lld</td>\n"
                "   <td class=right>0.000</td>\n   <td class=right>1024</td>\n   <td class=right>8192</td>\n"
                "   <td class=right>0.1</td>\n   <td class=center>Alloc.</td>\n   <td class=center>PARENT </td>\n"
                "   <td class=center>Striped</td>\n</tr>\n"
                "<tr>\n   <td class=right>0.000</td>\n   <td class=right>512</td>\n   <td class=right>4096</td>\n"
                "   <td class=right>0.0</td>\n   <td class=center colspan=3>Padding</td>\n</tr>\n"
                "<tr>\n   <td class=right>0.000</td>\n   <td class=right>1024</td>\n   <td class=right>8192</td>\n"
                "   <td class=right>0.1</td>\n   <td class=center colspan=3>Stride</td>\n</tr>\n",
                (long long)r.md1, 8LL * r.md1, base + 8LL * r.md1);
  const std::string html = html_table();
  EXPECT_NE(html.find(row), std::string::npos) << html;
  EXPECT_EQ(html.find("Operating system"), std::string::npos);  // "as required" has no rest row
}

TEST(MemoryTable, HtmlOfAQuarterOfInstalledMemory) {
  PoolParams p;
  p.maxmd = int64_t(1) << 27;  // 1 GB
  p.malign = 512;
  p.lpagew = 0;
  p.mdhow = 0;
  make_pool(p);
  ipar(P::MDHW) = int64_t(1) << 29;  // 4 GB
  const std::string html = html_table();
  // rfind from position 0 matches there or not at all, so the result 0 means that the output
  // begins with this text. MDHOW 0 shows as mmap, and 2^27 of 2^29 words as 25%.
  EXPECT_EQ(html.rfind("\n<table class=border>\n\n<caption>\n<span class=zyk>ZYK</span> Memory is allocated at "
                       "beginning by mmap. <span class=zyk>ZYK</span> uses 25% of 4 Gbytes of installed memory.\n"
                       "</caption>\n<tr class=th1>\n",
                       0),
            0u)
      << html;
  const std::string rest =
      "<tr>\n   <td class=center>Avail.</td>\n   <td colspan=3 >Operating system</td>\n"
      "   <td class=right>3.000</td>\n   <td class=right>402653185</td>\n   <td class=right>3221225480</td>\n"
      "   <td class=right>75.0</td>\n   <td colspan=3 class=left>Not Allocated</td>\n</tr>\n";
  ASSERT_GE(html.size(), rest.size());
  // The rest row ends the output: write_memory_table leaves the table element open, and the
  // closing tag comes with the GPU part.
  EXPECT_EQ(html.substr(html.size() - rest.size()), rest);
  EXPECT_EQ(html.find("Operating system"), html.rfind("Operating system"));
  EXPECT_NE(html.find("<td class=center colspan=3>Free</td>"), std::string::npos);
}

TEST(MemoryTable, GpuPartWithoutGpus) {
  start_tables();
  testing::internal::CaptureStdout();
  const int64_t text = 0;
  zyk__gpureg_(&text);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nGPU Memory is allocated at beginning by cudaMalloc.\n"
            "REGION                 START       LENGTH   STATUS   THREAD    CONTENTS\n"
            "======   ===================   ==========   ======   =======   ================\n");
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  write_gpu_memory_table(f, true);
  std::fclose(f);
  EXPECT_EQ(std::string(buf, len),
            "<tr>\n   <th colspan=11>GPU Memory is allocated at beginning by cudaMalloc</th>\n</tr>\n</table>\n");
  std::free(buf);
}

TEST(MemoryTable, RegionOfAnAddress) {
  make_pool({});
  get_region(100, "A");
  const uint64_t base = uint64_t(zykdat_[dat::MDADDR]);
  testing::internal::CaptureStdout();
  // The result is the zero-based record, while the printed line counts from one, so result 0 goes
  // with region 1.
  EXPECT_EQ(zyk__checkAddress(base, 396), 0);
  EXPECT_EQ(zyk__checkAddress(base + 8 * 100, 8), 1);  // one word past region 0: the free rest
  // The pool has 1000 words, so base + 8000 is the first byte behind it and no record matches.
  EXPECT_EQ(zyk__checkAddress(base + 8 * 1000, 8), -1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "Host address range is from   0.00% to  49.94% in region 1 which contains A\n"
            "Host address range is from   0.00% to   0.11% in region 2 which contains \n" +
                std::string("\nzyk__checkAddress: Host address ") + std::to_string(base + 8000) + " not found\n");
}

// ------------------------------------------------------ recorded allocations

TEST(RecordedAllocations, BlocksPastTheTableAreStillFreed) {
  start_tables();
  std::vector<void*> blocks;
  for (int i = 0; i < 500; ++i) blocks.push_back(zyk__malloc_(16 + i, "block"));
  EXPECT_EQ(zykdat_[dat::MALCNT], 500);
  testing::internal::CaptureStdout();
  // The 501st block is still handed out, just without a record, so the count stays at 500 and its
  // free reports that no region was found.
  void* extra = zyk__malloc_(64, "extra");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "zyk__malloc: Maximum number of recorded regions(500) exceeded.\n"
            "Increase ZYK_MAX_MALLOC in zykdef and zykdefc\nRegion not recorded.\n");
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(zykdat_[dat::MALCNT], 500);
  testing::internal::CaptureStdout();
  zyk__free_(extra);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            format("zyk__free:  (%20llu); Region not found.\n", (long long)reinterpret_cast<uintptr_t>(extra), 0));
  for (void* b : blocks) zyk__free_(b);
  EXPECT_EQ(zykdat_[dat::MALCNT], 0);
  EXPECT_EQ(zykdat_[dat::MALTOT], 0);
}

TEST(RecordedAllocations, TheTableIsPrintedAndTheLatestRecordIsFreed) {
  start_tables();
  testing::internal::CaptureStdout();
  zyk__prtmal_();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "No memory is currently malloced.\n");
  void* a = zyk__malloc_(100, "first");
  // The name is kept to 15 characters, "a name longer t" in the expected table.
  void* b = zyk__malloc_(40, "a name longer than fifteen");
  // A record of the same address again, as a block freed outside would leave.
  zykdat_[dat::MALADR + 2] = zykdat_[dat::MALADR];
  zykdat_[dat::MALLEN + 2] = 7;
  // Names lie 16 bytes apart, so the third begins at 32; 6 bytes copy "again" with its terminator.
  std::memcpy(dch_at(dch::MALNAM + 32), "again", 6);
  // Count and total are raised by hand to match the added record: 100 + 40 + 7 = 147.
  zykdat_[dat::MALCNT] = 3;
  zykdat_[dat::MALTOT] += 7;
  testing::internal::CaptureStdout();
  zyk__prtmal_();
  const auto addr = [](void* p) { return (unsigned long long)reinterpret_cast<uintptr_t>(p); };
  char expected[1024];
  std::snprintf(expected, sizeof expected,
                "\nCurrent Malloced Memory:\nReg                Address             Bytes          Contents\n"
                "===   ====================   ===============   ===============\n"
                "%3d%23llu%18llu%18s\n%3d%23llu%18llu%18s\n%3d%23llu%18llu%18s\nTOTAL.....................%18llu\n",
                0, addr(a), 100ULL, "first", 1, addr(b), 40ULL, "a name longer t", 2, addr(a), 7ULL, "again", 147ULL);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
  zyk__free_(a);  // the later record goes
  // Record 2 had the same address as record 0 and is the one removed, leaving 147 - 7 = 140 bytes
  // and record 0 with its 100.
  EXPECT_EQ(zykdat_[dat::MALCNT], 2);
  EXPECT_EQ(zykdat_[dat::MALTOT], 140);
  EXPECT_EQ(zykdat_[dat::MALADR], int64_t(addr(a)));
  EXPECT_EQ(zykdat_[dat::MALLEN], 100);
  zyk__free_(b);
  // Record 0 still holds the address already passed to zyk__free_; it is dropped by hand because
  // that block must not be freed again.
  zykdat_[dat::MALCNT] = 0;
}

TEST(RecordedAllocations, FreeingNullEndsTheRun) {
  start_tables();
  expect_run_ended([] { zyk__free_(nullptr); }, "zyk__free\\(0\\): Address invalid");
  EXPECT_EQ(ipar(P::NERROR), err::RELMEM);
  EXPECT_EQ(error_detail(1), 1);
}

// ------------------------------------------------------------ shared blocks

TEST(SharedBlocks, TheLibrarysBlocksPassTheCheck) {
  start_tables();
  testing::internal::CaptureStdout();
  // Blocks that agree pass silently, so empty output is the sign of success.
  zyk__comshr_();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // Room for 14 pairs of first and last byte address. The last one is inclusive, hence the + 1
  // below: 90112 bytes are 22 pages of 4096.
  int64_t fl[28];
  zyk__comadr_(fl);
  EXPECT_EQ(fl[6], int64_t(reinterpret_cast<uintptr_t>(zykdat_)));
  EXPECT_EQ(fl[7] - fl[6] + 1, 90112);
  EXPECT_EQ(fl[27] - fl[26] + 1, 4096);
}

TEST(SharedBlocks, ADisagreeingBlockEndsTheRun) {
  struct Case {
    int64_t address, size, first, last;
    const char* text;
  };
  // Each row breaks one rule. The first starts at 4096 where 8192 is expected; the second has 4096
  // bytes where 8192 to 16383 spans 8192; the third agrees with itself, 13191 - 8192 + 1 = 5000,
  // but 5000 is no multiple of 4096.
  const Case cases[] = {
      {4096, 8192, 8192, 16383, "zyk__comshr: ZYKX address is different\n"},
      {8192, 4096, 8192, 16383,
       "zyk__comshr: ZYKX size is different\n(.|\n)*zyk__comshr: Difference   \\(bytes\\)\\.\\.\\.=4096\n"},
      {8192, 5000, 8192, 13191, "\\*\\*\\* ZYK:ZYKX is not page length \n\\*\\*\\* ZYK:Length of ZYKX \\(bytes\\)=5000"},
  };
  start_tables();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    expect_run_ended([&] { zyk__comshr2(c.address, c.size, c.first, c.last, 0, "ZYKX"); },
                     std::string(c.text) + "(.|\n)*\\*\\*\\* ZYK:TRYING TO MAKE ZYKX SHARED ");
    EXPECT_EQ(ipar(P::NERROR), err::GETMEM);
    EXPECT_EQ(error_detail(1), 1);
  }
}

}  // namespace
