// The region table of the memory pool: best fit, splitting, merging,
// compaction, the "as required" layout, the table limit and the errors of
// requests, returns and the pool's end.
#include <sys/resource.h>

#include <atomic>
#include <fstream>
#include <random>
#include <thread>

#include "exec/memory/memory_report.hpp"
#include "pool_fixture.hpp"

using namespace zyk;
using namespace zyk::test;

namespace {

// One step of a sequence and the whole table expected after it, records in index order. Allocated
// records show a negative length, free ones a positive one.
struct Step {
  const char* what;
  bool get;
  int64_t a, b;             // get: words, expected md1, md2 in given; return: md1, md2
  Region given;
  std::vector<Rec> after;
};

TEST(RegionTable, WorkedSequenceEndsWithItsTable) {
  make_pool({});  // 1000 words at beginning, MALIGN 1, MDPADD 0
  // The request for 50 finds free records of 100 and 700 words and splits the smaller; its rest,
  // 50-99, is appended as record 3. Returning 100-299 then joins record 3 below and record 2
  // above: 50 + 200 + 700 = 950 words in record 1, and the table shrinks from four records to two.
  const Step steps[] = {
      {"get 100", true, 100, 0, {0, 99}, {{-100, 0, 99}, {900, 100, 999}}},
      {"get 200", true, 200, 0, {100, 299}, {{-100, 0, 99}, {-200, 100, 299}, {700, 300, 999}}},
      {"return 0-99", false, 0, 99, {}, {{100, 0, 99}, {-200, 100, 299}, {700, 300, 999}}},
      {"get 50 takes the smaller fit", true, 50, 0, {0, 49},
       {{-50, 0, 49}, {-200, 100, 299}, {700, 300, 999}, {50, 50, 99}}},
      {"return 100-299 merges both ways", false, 100, 299, {}, {{-50, 0, 49}, {950, 50, 999}}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.get) {
      const Region r = get_region(s.a);
      EXPECT_EQ(r.md1, s.given.md1);
      EXPECT_EQ(r.md2, s.given.md2);
    } else {
      zyk__retreg(s.a, s.b);
    }
    EXPECT_EQ(table(), s.after);
  }
  EXPECT_EQ(nreg(), 2);
  EXPECT_EQ(ipar(P::MDUSED), 50);
  EXPECT_STREQ(ZYKREG[0].namreg, "test");
}

TEST(RegionTable, EqualFitsGoToTheLowestRecordIndex) {
  make_pool({});
  const Region a = get_region(100);
  get_region(100);  // 100-199 stays allocated
  get_region(760);  // 200-959; record 3 is free at 960-999
  zyk__retreg(a.md1, a.md2);
  EXPECT_EQ(get_region(60).md1, 0);  // record 4 is free at 60-99
  // The rest of a split goes to the end of the table wherever it lies in memory, so the block at
  // 60 gets the higher index 4 although it comes before 960.
  EXPECT_EQ(table()[3], (Rec{40, 960, 999}));
  EXPECT_EQ(table()[4], (Rec{40, 60, 99}));
  // Two free records of 40 words: the lower index wins, not the lower address.
  EXPECT_EQ(get_region(40).md1, 960);
  EXPECT_EQ(get_region(40).md1, 60);
}

TEST(RegionTable, ShortSupplyHandsTheLargestFreeRegion) {
  make_pool({});
  get_region(600);
  testing::internal::CaptureStdout();
  // 400 words are free, so the request for 800 gets these and a message instead of an error. A
  // caller must therefore look at md2 and not assume the length asked for.
  const Region r = get_region(800);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(r.md1, 600);
  EXPECT_EQ(r.words(), 400);
  EXPECT_EQ(out,
            "zyk__getreg:  0:Allocated memory less than requested.\n"
            "                Memory requested...(words)=800\n"
            "                Memory allocated...(words)=400\n");
  EXPECT_EQ(ipar(P::MDUSED), 1000);
  const Region none = get_region(10);
  EXPECT_EQ(none.md1, 1);
  EXPECT_EQ(none.md2, 0);
}

TEST(RegionTable, RequestOfZeroGetsWhatMaxregTells) {
  struct Case {
    int64_t malign, mdpadd, maxreg, words;
  };
  // Without padding the answer is 1000 less twice MALIGN: 998 and 984. With 5 words of padding 976
  // is told, and 976 + 5 = 981 rounds up to the same 984 words.
  const Case cases[] = {{1, 0, 998, 998}, {8, 0, 984, 984}, {8, 5, 976, 984}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.malign * 100 + c.mdpadd);
    PoolParams p;
    p.malign = c.malign;
    p.mdpadd = c.mdpadd;
    make_pool(p);
    EXPECT_EQ(zyk__maxreg_(), c.maxreg);
    const Region r = get_region(0);
    EXPECT_EQ(r.md1, 0);
    EXPECT_EQ(r.words(), c.words);
    get_region(ZYKREG[1].lenreg);  // the rest: nothing is free any more
    EXPECT_EQ(zyk__maxreg_(), 0);
    const Region none = get_region(0);
    EXPECT_EQ(none.md1, 1);
    EXPECT_EQ(none.md2, 0);
    zyk__retreg(r.md1, r.md2);
    zyk__retreg(ZYKREG[1].md1reg, ZYKREG[1].md2reg);
    zyk__memend_();
  }
}

TEST(RegionTable, ReturnAcceptsTheEndAskedBeforeRounding) {
  PoolParams p;
  p.malign = 8;
  make_pool(p);
  const Region r = get_region(13);
  EXPECT_EQ(r.words(), 16);
  // r.md1 + 12 is the end of the 13 words asked for; 13 rounded up to 16 meets the region's real
  // end at 15.
  zyk__retreg(r.md1, r.md1 + 12);
  EXPECT_EQ(table(), (std::vector<Rec>{{1000, 0, 999}}));
  EXPECT_EQ(ipar(P::MDUSED), 0);
}

TEST(RegionTable, ReturningTheMiddleRegionLeavesOneFreeRegion) {
  make_pool({});
  const Region a = get_region(100), b = get_region(100), c = get_region(100);
  zyk__retreg(a.md1, a.md2);
  zyk__retreg(c.md1, c.md2);
  // The third region has already merged with the free rest, so the records are the free 0-99, the
  // held 100-199 and the free 200-999.
  EXPECT_EQ(nreg(), 3);
  zyk__retreg(b.md1, b.md2);
  EXPECT_EQ(nreg(), 1);
  EXPECT_EQ(table(), (std::vector<Rec>{{1000, 0, 999}}));
}

TEST(RegionTable, MaxmdIsRoundedUpToWholePages) {
  PoolParams p;
  p.lpagew = 0;  // the system page
  make_pool(p);
  const int64_t page = zykdat_[dat::LPAGEW];
  // With a page of 512 words, 1000 becomes 1024.
  EXPECT_EQ(ipar(P::MAXMD), (1000 + page - 1) / page * page);
  EXPECT_EQ(zykdat_[dat::MDSIZE], ipar(P::MAXMD));
  EXPECT_EQ(zykmem_[mem::IBASE], zykdat_[dat::MDADDR]);
  EXPECT_EQ(zykmem_[mem::RBASE], zykmem_[mem::CBASE]);
  EXPECT_STREQ(ZYKREG[0].namreg, "ZYK Memory Pool");
}

TEST(RegionTable, TheTwoThousandFirstRecordEndsTheRun) {
  PoolParams p;
  p.maxmd = 4000;
  make_pool(p);
  // Each one-word request splits the free record and adds one, so 1999 requests fill all 2000
  // records while 2001 words stay free.
  for (int i = 0; i < kMaxRegions - 1; ++i) ASSERT_EQ(get_region(1).words(), 1);
  ASSERT_EQ(nreg(), kMaxRegions);
  expect_run_ended([] { get_region(1); }, "Maximum number of memory regions exceeded\\.");
  EXPECT_EQ(ipar(P::NERROR), err::GETMEM);
  EXPECT_EQ(error_detail(1), 2001);
  EXPECT_EQ(error_detail(2), 2000);
  // A request that takes the whole free record needs no new record.
  EXPECT_EQ(get_region(4000 - (kMaxRegions - 1)).words(), 4000 - (kMaxRegions - 1));
}

TEST(RegionTable, ReturnsThatMatchNoRegionEndTheRun) {
  struct Case {
    const char* text;
    int64_t md1, md2;
  };
  // The first row starts inside the region, so no record has that start; the second has the right
  // start but ends past 99.
  const Case cases[] = {
      {"Region not found", 10, 109},
      {"Ending addresses do not match\\.", 0, 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    make_pool({});
    get_region(100);
    expect_run_ended([&] { zyk__retreg(c.md1, c.md2); }, c.text);
    EXPECT_EQ(ipar(P::NERROR), err::RELMEM);
    EXPECT_EQ(error_detail(1), c.md1);
    EXPECT_EQ(error_detail(2), c.md2);
    EXPECT_EQ(error_detail(4), 2);
    zyk__retreg(0, 99);
    zyk__memend_();
  }
  start_tables();
  expect_run_ended([] { zyk__retreg(0, 9); }, "No memory regions allocated\\.");
  EXPECT_EQ(ipar(P::NERROR), err::RELMEM);
}

TEST(PoolLife, EndingWithARegionStillHeldEndsTheRun) {
  struct Case {
    const char* what;
    int64_t words;
    int64_t records;
  };
  // The whole pool in one region leaves a single record, allocated.
  const Case cases[] = {{"part of the pool", 100, 2}, {"the whole pool", 1000, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make_pool({});
    const Region r = get_region(c.words);
    expect_run_ended([] { zyk__memend_(); }, "Allocated memory still exists\\.");
    EXPECT_EQ(ipar(P::NERROR), err::RELMEM);
    EXPECT_EQ(error_detail(3), c.records);
    EXPECT_EQ(error_detail(4), c.records);
    zyk__retreg(r.md1, r.md2);
    zyk__memend_();
  }
}

TEST(PoolLife, ASecondPoolEndsTheRun) {
  make_pool({});
  expect_run_ended([] { zyk__memini_(); }, "zyk__memini: Memroy already exists:");
  EXPECT_EQ(ipar(P::NERROR), err::GETMEM);
  EXPECT_EQ(error_detail(1), 1);
}

TEST(PoolLife, EndReleasesThePoolAndANewOneCanBeMade) {
  make_pool({});
  const Region r = get_region(100);
  zyk__retreg(r.md1, r.md2);
  zyk__memend_();
  EXPECT_EQ(nreg(), 0);
  EXPECT_EQ(ipar(P::MAXMD), 0);
  EXPECT_EQ(zykdat_[dat::MDADDR], 0);
  EXPECT_EQ(zykdat_[dat::MDSIZE], 0);
  EXPECT_EQ(zykmem_[mem::IBASE], 0);
  EXPECT_EQ(zykdat_[dat::MALCNT], 0);  // the malloc pool's block is freed
  // The end cleared MAXMD, so it must be set again. No start_tables runs in between, so the new
  // pool depends on zyk__memend_ leaving the tables usable.
  set_pool_params({});
  zyk__memini_();
  EXPECT_EQ(get_region(100).md1, 0);
}

TEST(PoolLife, MaxmdRemovesWordsFromTheHighEnd) {
  make_pool({});
  const int64_t n = 100;
  // Takes 100 words off the top, 900-999, as a record that MDUSED does not count; later requests
  // are still served from word 0.
  zyk__getmmd_(&n);
  EXPECT_EQ(zykdat_[dat::MMDFIRST], 900);
  EXPECT_EQ(zykdat_[dat::MMDLAST], 999);
  EXPECT_EQ(ipar(P::MDUSED), 0);
  EXPECT_STREQ(ZYKREG[1].namreg, "Removed by MAXMD");
  EXPECT_EQ(zykdat_[dat::MDHIGH], 0);
  EXPECT_EQ(zykdat_[dat::MDLIB], 0);
  const Region r = get_region(50);
  EXPECT_EQ(r.md1, 0);
  // Gives the words back: 900-999 merge with the free 50-899 into 950 words, and MDUSED keeps the
  // 50 of r.
  zyk__retmmd_();
  EXPECT_EQ(zykdat_[dat::MMDFIRST], 0);
  EXPECT_EQ(ipar(P::MDUSED), 50);
  EXPECT_EQ(table(), (std::vector<Rec>{{-50, 0, 49}, {950, 50, 999}}));
}

// The default on a machine with libnuma: malloc, one mapping per region.
PoolParams as_required_params() {
  PoolParams p;
  p.maxmd = 1 << 20;
  p.malign = sysconf(_SC_PAGESIZE) / 8;
  p.mdwhen = 1;
  p.lpagew = 0;
  return p;
}

TEST(AsRequired, EveryRegionHasAMappingOfItsOwn) {
  const PoolParams p = as_required_params();
  make_pool(p);
  EXPECT_STREQ(ZYKREG[0].namreg, "ZYK Ref. Page");
  // One page, held from the start and so negative. pool_word(0) lies in it, and the offsets of
  // regions mapped elsewhere are counted from there.
  EXPECT_EQ(ZYKREG[0].lenreg, -ipar(P::LPAGE) / 8);
  const int64_t sizes[] = {1, 511, 512, 5000, 70001};
  std::vector<Region> got;
  int64_t used = 0;
  for (int64_t n : sizes) {
    const Region r = get_region(n, "mine", 8192);
    const RegionRecord& rec = ZYKREG[nreg() - 1];
    // Rounds up to whole MALIGN units: with 512 the sizes become 512, 512, 512, 5120 and 70144.
    const int64_t q = (n + p.malign - 1) / p.malign * p.malign;
    EXPECT_EQ(r.words(), q);
    EXPECT_EQ(r.md1 % p.malign, 0);
    // The block is one MALIGN unit larger than the region, which leaves room to move the start up
    // to an aligned address; the surplus is reported as padding.
    EXPECT_EQ(rec.lenalo, 8 * (q + p.malign));
    EXPECT_EQ(rec.padreg, rec.lenalo / 8 - q);
    EXPECT_EQ(rec.stride, 1024);
    fill_and_check(r, n << 32);
    used += q;
    got.push_back(r);
  }
  EXPECT_EQ(ipar(P::MDUSED), used);
  EXPECT_EQ(zykdat_[dat::MALCNT], 1 + int64_t(std::size(sizes)));
  for (size_t i = 0; i < got.size(); ++i) fill_and_check(got[i], int64_t(sizes[i]) << 32);
  zyk__retreg(got[1].md1, got[1].md2);
  // Six records become five: a region with a mapping of its own leaves the table instead of
  // turning into a free record.
  EXPECT_EQ(nreg(), int64_t(std::size(sizes)));
  for (size_t i = 0; i < got.size(); ++i)
    if (i != 1) zyk__retreg(got[i].md1, got[i].md1 + sizes[i] - 1);
  EXPECT_EQ(nreg(), 1);
  EXPECT_EQ(ipar(P::MDUSED), 0);
  EXPECT_EQ(zykdat_[dat::MALCNT], 1);
  zyk__memend_();
  EXPECT_EQ(zykdat_[dat::MALCNT], 0);
}

TEST(AsRequired, ARequestBeyondMaxmdIsCutAndReported) {
  PoolParams p = as_required_params();
  p.maxmd = 8192;
  make_pool(p);
  testing::internal::CaptureStdout();
  const Region r = get_region(10000);
  const std::string out = testing::internal::GetCapturedStdout();
  // 10000 words are first rounded up to 20 units of 512, so the message names 10240.
  EXPECT_NE(out.find("Allocated memory less than requested.\n"
                     "                Memory requested...(words)=10240\n"),
            std::string::npos)
      << out;
  EXPECT_GT(r.words(), 8192 - p.malign);
  EXPECT_LE(r.words(), 8192);
  fill_and_check(r, 7);
  EXPECT_EQ(ipar(P::MDUSED), r.words());
  // Later requests get what is left of MAXMD, never more, then nothing.
  std::vector<Region> rest;
  // Asks until the empty pair comes back, which ends the loop; the bound on rest stops the test if
  // that does not happen.
  for (Region more = get_region(10); more.md2 >= more.md1; more = get_region(10)) {
    ASSERT_LT(rest.size(), 10u);
    fill_and_check(more, 9);
    rest.push_back(more);
    EXPECT_LE(ipar(P::MDUSED), 8192);
  }
  for (const Region& m : rest) zyk__retreg(m.md1, m.md2);
  zyk__retreg(r.md1, r.md2);
  EXPECT_EQ(ipar(P::MDUSED), 0);
  EXPECT_EQ(nreg(), 1);
}

TEST(AsRequired, TheReferencePageCannotBeReturned) {
  make_pool(as_required_params());
  expect_run_ended([] { zyk__retreg(0, ipar(P::LPAGE) / 8 - 1); }, "Region not found");
  EXPECT_EQ(ipar(P::NERROR), err::RELMEM);
}

// Task dispatch accepts argument addresses in the pool (error 46 otherwise).
TEST(RegionTable, PoolContainsItsOwnWordsOnly) {
  make_pool({});
  const char* base = pool_word(0);
  int64_t local = 0;
  EXPECT_TRUE(pool_contains(base, 8));
  EXPECT_TRUE(pool_contains(base + 8 * 999, 8));
  // Starts inside the last word but reaches 4 bytes past the end, so the whole range has to fit,
  // not just its start.
  EXPECT_FALSE(pool_contains(base + 8 * 999 + 4, 8));
  EXPECT_FALSE(pool_contains(base - 8, 8));
  EXPECT_FALSE(pool_contains(&local, 8));
  zyk__memend_();
  EXPECT_FALSE(pool_contains(base, 8));

  // Now the regions are separate mappings, so what the pool contains changes with each get and
  // return.
  set_pool_params(as_required_params());
  zyk__memini_();
  const Region r = get_region(1000);
  EXPECT_TRUE(pool_contains(pool_word(r.md1), 8 * size_t(r.words())));
  EXPECT_FALSE(pool_contains(pool_word(r.md1), 8 * size_t(r.words()) + 8));
  EXPECT_TRUE(pool_contains(pool_word(0), 8));  // the reference page
  EXPECT_FALSE(pool_contains(&local, 8));
  zyk__retreg(r.md1, r.md2);
  EXPECT_FALSE(pool_contains(pool_word(r.md1), 8));
}

// Threads of the process request and return regions at once: no two regions
// overlap and the table ends as it began.
TEST(RegionTable, ConcurrentRequestsKeepTheTableWhole) {
  for (int64_t when : {0, 1}) {
    SCOPED_TRACE(when);
    PoolParams p = when ? as_required_params() : PoolParams{};
    p.maxmd = 1 << 16;
    p.maxcpu = 4;
    make_pool(p);
    std::atomic<int> faults{0};
    auto worker = [&](int id) {
      set_thread_node(id, kCpuKind);  // a library CPU worker
      std::mt19937 rng(id);
      std::vector<Region> held;
      int64_t* w = reinterpret_cast<int64_t*>(pool_word(0));
      for (int it = 0; it < 300; ++it) {
        if (held.size() < 8 && rng() % 3 != 0) {
          const Region r = get_region(1 + rng() % 300);
          // An empty pair is possible when supply runs short; it holds no words, so it is not kept
          // for a later return.
          if (r.md2 < r.md1) continue;
          // The value names owner and word. If two threads held the same word, their values for
          // that k would differ by at least 1000000, and the check before the return would count a
          // fault.
          for (int64_t k = r.md1; k <= r.md2; ++k) w[k] = id * 1000000 + k;
          held.push_back(r);
        } else if (!held.empty()) {
          const Region r = held.back();
          held.pop_back();
          for (int64_t k = r.md1; k <= r.md2; ++k)
            if (w[k] != id * 1000000 + k) ++faults;
          zyk__retreg(r.md1, r.md2);
        }
      }
      for (const Region& r : held) zyk__retreg(r.md1, r.md2);
    };
    std::vector<std::thread> threads;
    for (int id = 1; id <= 4; ++id) threads.emplace_back(worker, id);
    for (auto& t : threads) t.join();
    EXPECT_EQ(faults.load(), 0);
    // One record is left in both layouts: the whole pool as free, or the reference page.
    EXPECT_EQ(nreg(), 1);
    EXPECT_EQ(ipar(P::MDUSED), 0);
    if (!when) {
      EXPECT_EQ(table(), (std::vector<Rec>{{1 << 16, 0, (1 << 16) - 1}}));
    }
    zyk__memend_();
  }
}

int64_t virtual_bytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t pages = 0;
  statm >> pages;
  return pages * sysconf(_SC_PAGESIZE);
}

// In a child: a malloc pool of 16 GB under an address-space limit of 512 MB
// more than the process uses. Exit status 0 when the pool shrank and lies
// inside the block it was given.
[[noreturn]] void limited_malloc_pool() {
  // The death test matches standard error, so standard output is joined to it for the messages
  // printed there.
  dup2(2, 1);
  start_tables();
  PoolParams p;
  p.maxmd = int64_t(1) << 31;
  p.malign = 512;
  p.lpagew = 0;
  set_pool_params(p);
  // Measured after the tables are set up, so the 512 MB are left for the pool itself. The limit
  // must be in place before zyk__memini_ asks for its block.
  const rlim_t limit = rlim_t(virtual_bytes() + (int64_t(512) << 20));
  const struct rlimit rl = {limit, limit};
  setrlimit(RLIMIT_AS, &rl);
  zyk__memini_();
  const int64_t maxmd = ipar(P::MAXMD);
  // The pool must have shrunk from 2^31 words but kept more than 100 MB (100 * 2^17 words), in
  // whole multiples of 8 * 512 = 4096 words, with a single recorded block.
  bool ok = maxmd < p.maxmd && maxmd > (int64_t(100) << 17) && maxmd % (8 * p.malign) == 0 &&
            zykdat_[dat::MALCNT] == 1;
  const uint64_t block = uint64_t(zykdat_[dat::MALADR]), bytes = uint64_t(zykdat_[dat::MALLEN]);
  const uint64_t start = uint64_t(zykdat_[dat::MDADDR]);
  // MDADDR may lie above the start of the block; at 8 bytes per word the end of the pool must
  // still fit inside it.
  ok = ok && start >= block && start + 8 * uint64_t(maxmd) <= block + bytes;
  std::fflush(nullptr);
  // _Exit runs no exit handlers and may leave buffers unwritten, hence the fflush before it; 3
  // marks a failed check.
  std::_Exit(ok ? 0 : 3);
}

TEST(PoolLife, AMallocPoolLimitedBySystemLiesInsideItsBlock) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit cannot be combined with AddressSanitizer";
#endif
  // The fast style forks without starting the program anew, and the address-space limit set in the
  // child does not touch the parent.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(limited_malloc_pool(), testing::ExitedWithCode(0),
              "Memory limited by malloc\n(.|\n)*MAXMD decreased due to maximum MALLOC");
}

}  // namespace
