// The mappings of the memory pool: every way of obtaining it, releasing
// exactly what was mapped, System V chains, page-file re-mapping, and the
// zeroing and touching of pages split over the worker threads.
#include <sys/mman.h>

#include <fstream>
#include <map>
#include <sstream>

#include "exec/host/cudart.hpp"
#include "exec/memory/mapping.hpp"
#include "pool_fixture.hpp"
#include "tests/exec/test_util.hpp"
#include "tests/saved_state.hpp"

using namespace zyk;
using namespace zyk::test;

namespace {

const int64_t kPage = sysconf(_SC_PAGESIZE);

// The pool's page file goes to a directory of the test's own.
class PageDirectory : public testing::Environment {
  void SetUp() override { setenv("ZYKPAGE", test_util::ScratchDir::path().c_str(), 1); }
};
const testing::Environment* const kPageDirectory = testing::AddGlobalTestEnvironment(new PageDirectory);

// True when every page of BYTES at P is mapped.
bool mapped(const void* p, int64_t bytes) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(p) / uintptr_t(kPage) * uintptr_t(kPage);
  return msync(reinterpret_cast<void*>(a), size_t(bytes), MS_ASYNC) == 0;
}

// Mappings of this process whose file lies in the test's page directory.
int page_file_mappings() {
  std::ifstream in("/proc/self/maps");
  std::string line;
  int n = 0;
  while (std::getline(in, line))
    if (line.find(test_util::ScratchDir::path()) != std::string::npos) ++n;
  return n;
}

// A pool of PAGES pages with MALIGN of one page.
PoolParams paged_pool(int64_t pages, int64_t mdhow) {
  PoolParams p;
  p.maxmd = pages * kPage / 8;
  p.malign = kPage / 8;
  p.lpagew = 0;
  p.mdhow = mdhow;
  return p;
}

char* page_aligned(char* p, int64_t page) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(p), u = uintptr_t(page);
  return reinterpret_cast<char*>((a + u - 1) / u * u);
}

// System V segments of this process that are still attached.
int attached_segments() {
  std::ifstream in("/proc/sysvipc/shm");
  std::string line;
  std::getline(in, line);
  int n = 0;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    long long key, id, perms, size, cpid, lpid, nattch;
    f >> key >> id >> perms >> size >> cpid >> lpid >> nattch;
    if (cpid == getpid() && nattch > 0) ++n;
  }
  return n;
}

struct Layout {
  const char* name;
  int64_t mdhow, mdwhen, nopage, ipfn1_pages;
};

void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }

// Each test ends with the workers, the pool and the semaphore table it
// started stopped and removed, and the shared blocks as the process began.
class PoolTest : public zyk_test::FreshBlocks {
 protected:
  void TearDown() override {
    if (zykdat_[dat::CHCPUS] > 0) zyk_test::stop_workers();
    end_pool();
    if (zykdat_[dat::INISEM] != 0) zyk__semend_();
  }
};

class PoolLayouts : public PoolTest, public testing::WithParamInterface<Layout> {};

// Regions are handed out, written, returned and handed out again; every
// mapping is gone after the end of the pool.
TEST_P(PoolLayouts, RegionsHoldTheirDataAndMappingsAreReleased) {
  const Layout& l = GetParam();
  start_tables();
  PoolParams p = paged_pool(64, l.mdhow);
  p.mdwhen = l.mdwhen;
  p.nopage = l.nopage;
  set_pool_params(p);
  ipar(P::IPFN1) = l.ipfn1_pages * kPage;
  zyk__memini_();
  ASSERT_EQ(nreg(), 1);
  std::vector<std::pair<void*, int64_t>> mappings{{ZYKREG[0].addr, ZYKREG[0].lenalo}};
  std::vector<Region> held;
  const int64_t sizes[] = {100, 3000, 512, 7, 1024, 2048};
  for (int64_t n : sizes) {
    held.push_back(get_region(n));
    ASSERT_GE(held.back().words(), n);
    fill_and_check(held.back(), n << 20);
    if (l.mdwhen == 1) mappings.push_back({ZYKREG[nreg() - 1].addr, ZYKREG[nreg() - 1].lenalo});
  }
  zyk__retreg(held[1].md1, held[1].md2);
  zyk__retreg(held[3].md1, held[3].md2);
  const Region again = get_region(2500);
  fill_and_check(again, 99 << 20);
  for (size_t i : {0, 2, 4, 5}) {
    SCOPED_TRACE(i);
    for (int64_t k = held[i].md1; k <= held[i].md2; ++k)
      ASSERT_EQ(reinterpret_cast<int64_t*>(pool_word(0))[k], (sizes[i] << 20) + k);
  }
  if (l.mdhow == 2) {
    EXPECT_GT(attached_segments(), 0);
  }
  for (size_t i : {0, 2, 4, 5}) zyk__retreg(held[i].md1, held[i].md2);
  zyk__retreg(again.md1, again.md2);
  EXPECT_EQ(ipar(P::MDUSED), 0);
  const bool page_file = l.mdhow == 0 && l.mdwhen == 0 && l.nopage == 0;
  if (page_file) {
    EXPECT_GT(page_file_mappings(), 0);
  }
  zyk__memend_();
  EXPECT_EQ(zykdat_[dat::MALCNT], 0);
  if (l.mdhow == 1) return;  // freed blocks may stay mapped in the allocator
  if (page_file) {
    // The addresses of a page file's mapping may be mapped again at once by
    // another thread of the process (the runtime's own), so what must be gone
    // is every mapping of the page file.
    EXPECT_EQ(page_file_mappings(), 0);
  } else {
    for (const auto& [addr, bytes] : mappings) {
      EXPECT_FALSE(mapped(addr, kPage));
      EXPECT_FALSE(mapped(static_cast<char*>(addr) + bytes - kPage, kPage));
    }
  }
  EXPECT_EQ(attached_segments(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Mappings, PoolLayouts,
    testing::Values(Layout{"mmap_at_beginning", 0, 0, -1, 0}, Layout{"mmap_page_file", 0, 0, 0, 0},
                    Layout{"mmap_remapped_from_page_file", 0, 2, 0, 0}, Layout{"mmap_as_required", 0, 1, -1, 0},
                    Layout{"mmap_as_required_asked_for_a_page_file", 0, 1, 0, 0},
                    Layout{"malloc_at_beginning", 1, 0, -1, 0}, Layout{"malloc_as_required", 1, 1, -1, 0},
                    Layout{"shm_one_segment", 2, 0, -1, 0}, Layout{"shm_chain", 2, 0, -1, 4},
                    Layout{"shm_as_required_chains", 2, 1, -1, 2}),
    [](const testing::TestParamInfo<Layout>& i) { return std::string(i.param.name); });

class Mappings : public PoolTest {};

TEST_F(Mappings, ASystemVPoolIsAChainOfSmallSegments) {
  start_tables();
  set_pool_params(paged_pool(64, 2));
  ipar(P::IPFN1) = 4 * kPage;
  zyk__memini_();
  // 64 pages and one page to align the start, in segments of 4 pages.
  EXPECT_EQ(ZYKREG[0].segment, 4 * kPage);
  EXPECT_EQ(ZYKREG[0].lenalo, 65 * kPage);
  EXPECT_EQ(attached_segments(), 17);
  const Region all = get_region(64 * kPage / 8);
  fill_and_check(all, 5);
  zyk__retreg(all.md1, all.md2);
  zyk__memend_();
  EXPECT_EQ(attached_segments(), 0);
}

TEST_F(Mappings, ReleaseUnmapsExactlyWhatWasMapped) {
  PoolParams p = paged_pool(16, 0);
  p.mdwhen = 1;
  make_pool(p);
  get_region(1);
  const RegionRecord r = ZYKREG[1];
  EXPECT_EQ(r.lenalo, 2 * kPage);  // one page of region, one of alignment room
  ASSERT_TRUE(mapped(r.addr, r.lenalo));
  zyk__retreg(r.md1reg, r.md2reg);
  EXPECT_FALSE(mapped(r.addr, kPage));
  EXPECT_FALSE(mapped(static_cast<char*>(r.addr) + kPage, kPage));
}

TEST_F(Mappings, PoolsThatCannotBeMadeEndTheRun) {
  struct Case {
    int64_t mdhow;
    bool load_runtime;  // the CUDA run time loaded first (in the child)
    const char* text;
    int64_t nerror, detail;
  };
  const Case cases[] = {
#if ZYK_HAVE_CUDA
      // No CUDA run time loaded (none on the machine, or the registration
      // not made): the stand-in answers, the same report, error 62.
      {3, false, "Error allocating [0-9]+ bytes of host memory.\ncudaError= 3 = cudaHostAlloc\\(ptr=.*"
          "GPU0:S0:Error=3=the CUDA run time is not loaded",
       err::GPU, 0},
      // The CUDA run time of this host, without a driver: the failed
      // allocation's report, then error 62.
      {3, true, "Error allocating [0-9]+ bytes of host memory.\ncudaError= 35 = cudaHostAlloc\\(ptr=.*"
          "GPU0:S0:Error=35=cudaErrorInsufficientDriver",
       err::GPU, 0},
#else
      {3, false, "Pinned host memory of [0-9]+ bytes is not available", err::GETMEM, 1},
#endif
      {4, false, "Illegal option for placing memory", err::GETMEM, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mdhow);
    start_tables();
    PoolParams p;
    p.mdhow = c.mdhow;
    set_pool_params(p);
    expect_run_ended(
        [&] {
#if ZYK_HAVE_CUDA
          if (c.load_runtime && !load_cuda_runtime()) return;
#endif
          zyk__memini_();
        },
        c.text);
    EXPECT_EQ(ipar(P::NERROR), c.nerror);
    if (c.detail) {
      EXPECT_EQ(error_detail(1), c.detail);
    }
  }
}

TEST_F(Mappings, ThePageFileIsMappedAgainWithItsData) {
  PoolParams p = paged_pool(8, 0);
  p.nopage = 0;
  make_pool(p);
  EXPECT_GT(zykfil_[fil::PAGEFILE_UNIT], 0);
  EXPECT_GE(mmap_state().fd, 0);
  const Region r = get_region(4 * kPage / 8);
  fill_and_check(r, 17);
  zyk__remap();
  for (int64_t k = r.md1; k <= r.md2; ++k) ASSERT_EQ(reinterpret_cast<int64_t*>(pool_word(0))[k], 17 + k);
  zyk__retreg(r.md1, r.md2);
  zyk__memend_();
  EXPECT_EQ(zykfil_[fil::PAGEFILE_UNIT], -1);
}

TEST_F(Mappings, AnonymousMemoryIsNotReplacedByARemap) {
  PoolParams p;
  p.maxmd = 8 * kPage / 8;
  p.mdhow = 0;
  make_pool(p);
  const Region r = get_region(100);
  fill_and_check(r, 3);
  zyk__remap();
  for (int64_t k = r.md1; k <= r.md2; ++k) ASSERT_EQ(reinterpret_cast<int64_t*>(pool_word(0))[k], 3 + k);
}

// ---------------------------------------------------------------- touching

struct Split {
  int64_t npages, stride_pages, maxcpu, npnode, numnod;
  int64_t tasks;  // tasks of the plan
};

class Touching : public PoolTest {};

// Each page is written by exactly one task, in the stripes of the node that
// holds it (stripe i of stride bytes on node i mod NUMNOD).
TEST_F(Touching, PagesAreSplitOverTheThreadsOfTheirNodes) {
  const Split cases[] = {
      {100, 1, 4, 1, 4, 4}, {100, 4, 8, 2, 4, 8},  {37, 3, 6, 3, 2, 6},
      {50, 5, 4, 4, 1, 4},  {64, 8, 16, 4, 2, 16}, {1, 4, 4, 2, 2, 4},
      {10, 2, 2, 1, 4, 1},  // too few threads for the nodes: one task
  };
  start_tables();
  ipar(P::LPAGE) = 4096;
  for (const Split& s : cases) {
    SCOPED_TRACE(testing::Message() << s.npages << " pages, stride " << s.stride_pages << ", MAXCPU " << s.maxcpu
                                    << ", NPNODE " << s.npnode << ", NUMNOD " << s.numnod);
    ipar(P::MAXCPU) = s.maxcpu;
    ipar(P::NPNODE) = s.npnode;
    ipar(P::NUMNOD) = s.numnod;
    const int64_t page1 = 1000;
    const TouchPlan plan = plan_touch(uintptr_t(page1 * 4096), s.npages * 4096, s.stride_pages * 4096, false);
    EXPECT_EQ(plan.ntasks, s.tasks);
    std::map<int64_t, int64_t> owner;  // page -> task slot
    for (int64_t c = 0; c < plan.ntasks; ++c)
      for (int64_t r = 0; r < plan.nrounds; ++r) {
        int64_t first = 0, last = 0;
        if (!touch_pages(plan, c, r, &first, &last)) break;
        for (int64_t q = first; q <= last; ++q) {
          EXPECT_EQ(owner.count(q), 0u) << "page " << q << " written twice";
          owner[q] = c;
        }
      }
    ASSERT_EQ(int64_t(owner.size()), s.npages);
    EXPECT_EQ(owner.begin()->first, page1);
    EXPECT_EQ(owner.rbegin()->first, page1 + s.npages - 1);
    if (plan.ntasks == 1) continue;
    for (const auto& [q, c] : owner) EXPECT_EQ(c / s.npnode, (q - page1) / s.stride_pages % s.numnod) << q;
  }
}

TEST_F(Touching, OneTaskDoesEverythingWhenAsked) {
  start_tables();
  ipar(P::LPAGE) = 4096;
  ipar(P::MAXCPU) = 8;
  const TouchPlan plan = plan_touch(4096 * 7, 20 * 4096, 4096, true);
  EXPECT_EQ(plan.ntasks, 1);
  int64_t first = 0, last = 0;
  ASSERT_TRUE(touch_pages(plan, 0, 0, &first, &last));
  EXPECT_EQ(first, 7);
  EXPECT_EQ(last, 26);
  EXPECT_FALSE(touch_pages(plan, 0, 1, &first, &last));
}

// Zeroing writes every byte of the range and nothing outside it, however the
// range lies across pages and however the work is split.
TEST_F(Touching, ZeroingStaysInsideTheRange) {
  const Split cases[] = {{0, 0, 1, 1, 1, 1}, {0, 1, 4, 1, 4, 4}, {0, 3, 6, 3, 2, 6}};
  start_tables();
  with_workers();
  ipar(P::LPAGE) = kPage;
  ipar(P::MDINIT) = 1;
  for (const Split& s : cases) {
    SCOPED_TRACE(s.maxcpu);
    ipar(P::MAXCPU) = s.maxcpu;
    ipar(P::NPNODE) = s.npnode;
    ipar(P::NUMNOD) = s.numnod;
    std::vector<char> buf(size_t(40 * kPage), char(0x5a));
    const size_t from = size_t(kPage) + 100, bytes = size_t(17 * kPage) + 7;
    testing::internal::CaptureStdout();
    zyk__ptouch_(buf.data() + from, int64_t(bytes), s.stride_pages * kPage);
    testing::internal::GetCapturedStdout();
    for (size_t i = 0; i < buf.size(); ++i)
      ASSERT_EQ(buf[i], (i >= from && i < from + bytes) ? 0 : 0x5a) << "byte " << i;
  }
}

TEST_F(Touching, TouchingWritesTheFirstByteOfEachPage) {
  start_tables();
  with_workers();
  ipar(P::LPAGE) = kPage;
  ipar(P::MDINIT) = 2;
  ipar(P::MAXCPU) = 4;
  ipar(P::NUMNOD) = 2;
  ipar(P::NPNODE) = 2;
  std::vector<char> buf(size_t(12 * kPage) + size_t(kPage), char(0x5a));
  char* start = page_aligned(buf.data(), kPage);
  testing::internal::CaptureStdout();
  zyk__ptouch_(start, 12 * kPage, 2 * kPage);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string head = "\n Touching 12 " + std::to_string(kPage) + " byte pages of memory\n";
  EXPECT_EQ(out.substr(0, head.size()), head);
  for (int64_t q = 0; q < 12; ++q) {
    EXPECT_EQ(start[q * kPage], 0) << q;
    EXPECT_EQ(start[q * kPage + 1], 0x5a) << q;
  }
}

TEST_F(Touching, ProgressIsPrintedInStepsOfTenPercent) {
  start_tables();
  ipar(P::LPAGE) = 4096;
  ipar(P::MDINIT) = 1;
  ipar(P::MAXCPU) = 1;
  std::vector<char> buf(size_t(101 * 4096));
  char* start = page_aligned(buf.data(), 4096);
  testing::internal::CaptureStdout();
  zyk__ptouch_(start, 100 * 4096, 4096);  // one page per pass
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\n Zeroing 100 4096 byte pages of memory\n"
            " 10% 20% 30% 40% 50% 60% 70% 80% 90% 100%\n");
  testing::internal::CaptureStdout();
  zyk__ptouch_(start, 100 * 4096, 0);  // one pass
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n Zeroing 100 4096 byte pages of memory\n 90% 100%\n");
}

// A region mapped "as required" after start-up is prepared at once.
TEST_F(Touching, RegionsMappedAsRequiredComeZeroed) {
  PoolParams p;
  p.maxmd = 1 << 16;
  p.malign = kPage / 8;
  p.lpagew = 0;
  p.mdwhen = 1;
  p.mdinit = 1;
  make_pool(p);
  with_workers();
  ipar(P::LPAGE) = kPage;
  for (int round = 0; round < 3; ++round) {
    testing::internal::CaptureStdout();
    const Region r = get_region(5000, "zeroed", kPage);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(" Zeroing"), std::string::npos);
    int64_t* w = reinterpret_cast<int64_t*>(pool_word(0));
    for (int64_t k = r.md1; k <= r.md2; ++k) ASSERT_EQ(w[k], 0) << k;
    for (int64_t k = r.md1; k <= r.md2; ++k) w[k] = -1;
    zyk__retreg(r.md1, r.md2);
  }
}

TEST_F(Mappings, SegmentStatusIsPrinted) {
  const int id = shmget(IPC_PRIVATE, size_t(kPage), IPC_CREAT | 0600);
  ASSERT_GE(id, 0);
  testing::internal::CaptureStdout();
  zyk__prtshmid_ds(id);
  const std::string out = testing::internal::GetCapturedStdout();
  shmctl(id, IPC_RMID, nullptr);
  EXPECT_NE(out.find("\nContents of shmid_ds for shmid=" + std::to_string(id) + "\n"), std::string::npos);
  EXPECT_NE(out.find("            .mode; Access modes..............=384\n"), std::string::npos);
  EXPECT_NE(out.find("   .shm_segsz;     Size of segment....(bytes)=" + std::to_string(kPage) + "\n"),
            std::string::npos);
}

}  // namespace
