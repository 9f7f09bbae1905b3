// Placement of the memory pool over NUMA nodes, over a made-up machine.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "exec/host/cpuinfo.hpp"
#include "exec/host/numa.hpp"
#include "exec/threads/threads.hpp"
#include "fake_numa.hpp"
#include "tests/exec/test_util.hpp"
#include "zykdef.hpp"

using namespace zyk;
using namespace test_util;

namespace {

// A fixed size, also stored in LPAGE, keeps the page numbers and byte counts expected below the
// same on every host.
constexpr int64_t kPage = 4096;

// The machine of the placement example: 2 nodes, 16 threads, 8 per node.
void example_machine() {
  fake_numa::install();
  zykcpu = CpuSummary{};
  zykcpu.processors = 16;
  for (int p = 0; p < 16; ++p) zykcpus[p].node = p / 8;
  ipar(P::NUMNOD) = 2;
  ipar(P::NPNODE) = 8;
  ipar(P::MAXCPU) = 16;
  ipar(P::LPAGE) = kPage;
  // MAXMD counts words of 8 bytes, so the pool is 8 MiB and the few pages asked for in these tests
  // fit.
  ipar(P::MAXMD) = 1 << 20;
  // 28 is 0x1c and has none of the bits 0x20, 0x40 and 0x80, which the strictness test below shows
  // to add stricter mbind flags.
  ipar(P::NUMAFX) = 28;
  ipar(P::NUMAPR) = 0;
  ipar(P::NUMAFL) = 1;
  ipar(P::MDINIT) = 0;
  ipar(P::NCPUPL) = 2;
}

// (first page, pages) of every mbind made by node NODE.
std::vector<std::pair<int64_t, int64_t>> chunks_of(int node) {
  std::vector<std::pair<int64_t, int64_t>> chunks;
  // A recorded call carries the node that was current when it was made, so a test must set
  // current_node before each place_share.
  for (const auto& c : fake_numa::machine().mbinds)
    if (c.node == node) chunks.emplace_back(int64_t(c.start) / kPage, int64_t(c.len) / kPage);
  return chunks;
}

class Placement : public fake_numa::Test {};

TEST_F(Placement, ChunksAreDealtRoundTheNodes) {
  example_machine();
  // 10 pages from page 100 in chunks of 2 pages.
  make_placement_plan(100 * kPage, 10 * kPage, 2 * kPage);
  const PlacementPlan& plan = placement_plan;
  EXPECT_EQ(plan.page1, 100);
  // page2 is the last page itself, not the one after it: 100 + 10 - 1.
  EXPECT_EQ(plan.page2, 109);
  EXPECT_EQ(plan.pages_per_node, 2);
  EXPECT_EQ(plan.pages_per_round, 4);
  // A round gives each of the 2 nodes one chunk of 2 pages, 4 pages in all. Ten pages need two
  // full rounds and a third with just pages 108 and 109.
  EXPECT_EQ(plan.nrounds, 3);

  // MPOL_LOCAL names no node: the pages go to the node of the calling thread. The test therefore
  // changes the current node before each thread's share.
  fake_numa::machine().current_node = 0;
  place_share(0);
  fake_numa::machine().current_node = 1;
  place_share(8);
  // Thread 3 is on node 0 like thread 0, which has already placed that node's chunks. It returns
  // without an mbind, or the list for node 0 below would hold duplicates.
  EXPECT_EQ(captured([] { place_share(3); }), "zyk__pplace:  3:Returning\n");
  using Chunks = std::vector<std::pair<int64_t, int64_t>>;
  EXPECT_EQ(chunks_of(0), (Chunks{{100, 2}, {104, 2}, {108, 2}}));
  // Node 1 would next get page 110, which is past page 109, so it has one chunk fewer than node 0.
  EXPECT_EQ(chunks_of(1), (Chunks{{102, 2}, {106, 2}}));
  for (const auto& c : fake_numa::machine().mbinds) {
    EXPECT_EQ(c.mode, MPOL_LOCAL);
    EXPECT_EQ(c.flags, MPOL_MF_MOVE);
  }
}

TEST_F(Placement, StrictnessBitsChooseTheMbindFlags) {
  struct Case {
    int64_t numafx;
    unsigned flags;
    const char* trace;
  };
  // The number in the trace is the sum of the Linux flag values, STRICT 1, MOVE 2 and MOVE_ALL 4:
  // 5 is STRICT with MOVE_ALL, 3 is STRICT with MOVE.
  const Case cases[] = {
      {0x80, MPOL_MF_STRICT | MPOL_MF_MOVE_ALL, "5=+MPOL_MF_STRICT+MPOL_MF_MOVE_ALL)"},
      {0x20, MPOL_MF_STRICT | MPOL_MF_MOVE, "3=MPOL_MF_MOVE+MPOL_MF_STRICT)"},
      {0x40, MPOL_MF_STRICT | MPOL_MF_MOVE, "3=MPOL_MF_MOVE+MPOL_MF_STRICT)"},
      {28, MPOL_MF_MOVE, "2=MPOL_MF_MOVE)"},
  };
  for (const auto& c : cases) {
    example_machine();
    ipar(P::NUMAFX) = c.numafx;
    ipar(P::NUMAPR) = 0x10;
    // Calls recorded for the case before must go, because exactly one is expected for each case.
    fake_numa::machine().mbinds.clear();
    // Two pages make a single chunk, which falls to node 0. Page 100 starts at 409600, the 0x64000
    // in the trace, and the chunk has 8192 bytes.
    make_placement_plan(100 * kPage, 2 * kPage, 2 * kPage);
    const std::string out = captured([] { place_share(0); });
    ASSERT_EQ(fake_numa::machine().mbinds.size(), 1u);
    EXPECT_EQ(fake_numa::machine().mbinds[0].flags, c.flags) << "NUMAFX " << c.numafx;
    EXPECT_EQ(
        out, std::string("zyk__pplace:   0: 0=mbind(0x64000, 8192, MPOL_LOCAL, (nil), 0, ") + c.trace + "\n");
  }
}

TEST_F(Placement, MbindFailureEndsTheRunUnlessExcused) {
  example_machine();
  make_placement_plan(100 * kPage, 4 * kPage, 2 * kPage);
  fake_numa::machine().mbind_errno = EIO;
  // With bit 0x20 a failed mbind is reported and place_share returns; with NUMAFX 0 the same
  // failure ends the run.
  ipar(P::NUMAFX) = 0x20;
  EXPECT_EQ(captured([] { place_share(0); }), "Page could not be places where requested\n");
  ipar(P::NUMAFX) = 0;
  // EXPECT_EXIT runs the statement in a child process and matches its stderr, hence the
  // redirection. The settings of this process stay as they are for the next case.
  EXPECT_EXIT(
      {
        output_to_stderr();
        place_share(0);
      },
      failed,
      "zyk__pplace:   0: mbind\\(0x64000, 8192, MPOL_LOCAL, \\(nil\\), 0, 2\n"
      "System Error Condition = 5, Input/output error\n"
      "Page could not be placed on requested node.\n.*(ZYK error 35|ZYK_ERR_GETMEM)");
  // EPERM has a text of its own in place of the general one above.
  fake_numa::machine().mbind_errno = EPERM;
  EXPECT_EXIT(
      {
        output_to_stderr();
        place_share(0);
      },
      failed, "Need CAP_SYS_NICE privilege because of _All flag.\n.*(ZYK error 35|ZYK_ERR_GETMEM)");
}

TEST_F(Placement, VerificationReportsPagesOnAnotherNode) {
  example_machine();
  ipar(P::NUMNOD) = 1;
  ipar(P::NUMAFL) = 4;
  fake_numa::machine().free_bytes = {1LL << 30};
  // One chunk of 8 pages from page 100; its last three pages went to node 1.
  make_placement_plan(100 * kPage, 8 * kPage, kPage);
  // The fake mbind moves nothing here, so the test itself enters where the pages ended up: 100 to
  // 104 on node 0, 105 to 107 on node 1. The free count in the message is 1 GiB / 4096 = 262144
  // pages.
  for (int64_t p = 100; p < 108; ++p) fake_numa::machine().page_node[uintptr_t(p * kPage)] = p < 105 ? 0 : 1;
  EXPECT_EQ(captured([] { place_share(0); }),
            "zyk__pplace:   0:  3 pages placed on node    1 instead of    0 which had 262144 pages free.\n");
}

// A real page-aligned area of N pages, filled with 0xab.
struct Area {
  // The tests that touch pages write to them, so real memory is needed. The size is a multiple of
  // the alignment, as aligned_alloc requires.
  explicit Area(int64_t n) : pages(n), p(static_cast<char*>(std::aligned_alloc(kPage, n * kPage))) {
    std::memset(p, 0xab, size_t(n * kPage));
  }
  ~Area() { std::free(p); }
  int64_t pages;
  char* p;
};

TEST_F(Placement, OneNodePlacesTheWholeAreaOnTheParentAndTouchesIt) {
  example_machine();
  zyk__parent_();
  // With one node the chunk size of one page passed below does not split the area: all 3 pages go
  // in one round and one mbind.
  ipar(P::NUMNOD) = 1;
  ipar(P::NUMAPR) = 4;
  // MDINIT 2 asks for touching, which writes a zero to the first byte of each page. The byte after
  // it must keep its 0xab, unlike with zeroing.
  ipar(P::MDINIT) = 2;
  // A value of 0 is not accepted: it is reported and replaced by 1, and the placement goes on.
  ipar(P::NCPUPL) = 0;
  Area area(3);
  const std::string out = captured([&] { zyk__numa_place_(area.p, 3 * kPage, kPage, 7); });
  EXPECT_EQ(out,
            "\n Placing Memory:\n ===============\n"
            " (MAXCPU) Number of threads...........=16\n"
            " (NPNODE) Threads per node............=8\n"
            " (NUMNOD) Number of nodes.............=1\n"
            " (NCPUPL) Nodes placed concurrently...=0\n"
            " (LPAGE ) Page size............(bytes)=4096\n"
            " Total pages to place........=3\n"
            " Pages per node..............=3\n"
            " Pages per round.............=3\n"
            " Number of rounds............=1\n"
            " Pages will be touched\n"
            "zyk__numa_place: Illegal value of the ZYK Parameter NCPUPL=0\n"
            "                 NCPUPL set to 1\n");
  EXPECT_EQ(ipar(P::NCPUPL), 1);
  ASSERT_EQ(fake_numa::machine().mbinds.size(), 1u);
  EXPECT_EQ(fake_numa::machine().mbinds[0].start, reinterpret_cast<uintptr_t>(area.p));
  EXPECT_EQ(fake_numa::machine().mbinds[0].len, 3u * kPage);
  for (int64_t page = 0; page < 3; ++page) {
    EXPECT_EQ(area.p[page * kPage], 0) << "page " << page << " is touched";
    EXPECT_EQ(static_cast<unsigned char>(area.p[page * kPage + 1]), 0xab);
  }
}

TEST_F(Placement, RequestsBeyondThePoolOrNotInPagesEndTheRun) {
  example_machine();
  // The pool is now 1024 * 8 = 8192 bytes, half of the 16384 requested.
  ipar(P::MAXMD) = 1024;
  Area area(4);
  EXPECT_EXIT(
      {
        output_to_stderr();
        zyk__numa_place_(area.p, 4 * kPage, kPage, 0);
      },
      failed,
      "zyk__numa_place: Too much memory requested:\n   Bytes requested...=16384\n   "
      "8\\*MAXMD...........=8192\n"
      ".*(ZYK error 15|ZYK_ERR_MEMORY)");
  // The larger pool lets the request pass the size check and reach the page check, where 16384 - 8
  // = 16376 is not a multiple of 4096.
  ipar(P::MAXMD) = 1 << 20;
  EXPECT_EXIT(
      {
        output_to_stderr();
        zyk__numa_place_(area.p, 4 * kPage - 8, kPage, 0);
      },
      failed,
      "zyk__numa_place: Requested length not page size.\n   Requested length ...\\(bytes\\)=16376\n"
      "   Page size...........\\(bytes\\)=4096\n.*(ZYK error 35|ZYK_ERR_GETMEM)");
}

}  // namespace
