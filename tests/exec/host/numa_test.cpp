// NUMA start, placement summary and trace, and the NOCORE mask, over a
// made-up NUMA machine (fake_numa).
#include "exec/host/numa.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <string>

#include "exec/host/cpuinfo.hpp"
#include "fake_numa.hpp"
#include "tests/exec/test_util.hpp"
#include "zykdef.hpp"

using namespace zyk;
using namespace test_util;

namespace {

// Two nodes of eight processors on SOCKETS sockets, the fake table installed.
void two_nodes(int sockets = 1) {
  fake_numa::install();
  // These are the free bytes of nodes 0 and 1, 41 GiB and 30 GiB. The expected tables below are
  // worked out from them.
  fake_numa::machine().free_bytes = {41LL << 30, 30LL << 30};
  zykcpu = CpuSummary{};
  zykcpu.processors = 16;
  zykcpu.sockets = sockets;
  ipar(P::MAXCPU) = 16;
}

class NumaStart : public fake_numa::Test {};

TEST_F(NumaStart, TwoNodesGiveTheTopologyTable) {
  two_nodes();
  const std::string out = captured([] { zyk__numa_tpini_(); });
  // Pct. is the available share of the total, rounded: 41 of 64 is 64.06 and prints as 64, 30 of
  // 64 is 46.9 and prints as 47.
  EXPECT_EQ(out,
            "\n NUMA is available.\n"
            "    Number of nodes configured...=2\n"
            "    Number of nodes available....=2\n"
            "    Number of nodes used.........=2\n"
            "    Number of CPUs...............=16\n"
            "    Number of processors per node=8\n"
            "\n Node - CPU Topology\n\n"
            " Phy.   Total    Avail.   Pct.   CPU's\n"
            " Node   Gbytes   Gbytes   Avl.   (Numbered from 0)\n"
            " ====   ======   ======   ====   ========================================\n"
            "    0       64       41     64       0    1    2    3    4    5    6    7\n"
            "    1       64       30     47       8    9   10   11   12   13   14   15\n");
  EXPECT_EQ(ipar(P::NUMAFL), 2);
  EXPECT_EQ(ipar(P::NUMAPR), 1);
  EXPECT_EQ(ipar(P::NUMNOD), 2);
  EXPECT_EQ(ipar(P::NPNODE), 8);
  // Integer division gives the expected node: processors 0 to 7 are on node 0, 8 to 15 on node 1.
  for (int p = 0; p < 16; ++p) EXPECT_EQ(zykcpus[p].node, p / 8);
  // The start records the free bytes of each node here. The placement summary later subtracts
  // these figures to get its "Bytes Changed" column.
  EXPECT_EQ(zykdat_[dat::NODE_FREE], 41LL << 30);
  EXPECT_EQ(zykdat_[dat::NODE_FREE + 1], 30LL << 30);
  // One socket holds both nodes; with two sockets each node has its own.
  EXPECT_EQ(node_socket[0], 0);
  EXPECT_EQ(node_socket[1], 0);
  ASSERT_NE(node_cpumask[1], nullptr);
  // Bits 8 to 15 are set, one for each processor of node 1.
  EXPECT_EQ(node_cpumask[1]->maskp[0], 0xff00UL);

  two_nodes(2);
  // Finding the text at position 0 with rfind is a "starts with" test, so the topology table that
  // follows the caution need not be repeated here. The second start must still refresh the tables,
  // as the socket check after it shows.
  EXPECT_EQ(captured([] { zyk__numa_tpini_(); }).rfind("zyk__tpini: CAUTION: Called again\n", 0), 0u);
  EXPECT_EQ(node_socket[1], 1);
}

TEST_F(NumaStart, NotAvailableLeavesTheNodeCounts) {
  two_nodes();
  // libnuma reports a system without NUMA support by -1 from numa_available.
  fake_numa::machine().available = -1;
  // NUMAFL starts nonzero so that its reset to 0 can be seen, while NUMNOD starts at 0 and must
  // still be 0 afterwards.
  ipar(P::NUMAFL) = 1;
  ipar(P::NUMNOD) = 0;
  EXPECT_EQ(captured([] { zyk__numa_tpini_(); }), " NUMA is not available.\n");
  EXPECT_EQ(ipar(P::NUMAFL), 0);
  EXPECT_EQ(ipar(P::NUMNOD), 0);
}

class Nocore : public fake_numa::Test {};

TEST_F(Nocore, MasksCoresAndCountsEachOnce) {
  ipar(P::MAXCPU) = 16;
  const int64_t all = -1, three = 3, again = 3, huge = 5000;
  EXPECT_EQ(zyk__nocore_(&all), 0);
  // The value -1 starts the mask afresh with one bit for each of the 16 processors and a count of
  // 0.
  EXPECT_EQ(zykcpu.nocore[0], 0xffffu);
  EXPECT_EQ(zyk__nocore_(&three), 1);
  // Processor 3 is already masked, so naming it again leaves the count at 1.
  EXPECT_EQ(zyk__nocore_(&again), 1);
  // 5000 lies far beyond MAXCPU and changes neither the count nor the mask.
  EXPECT_EQ(zyk__nocore_(&huge), 1);
  // Clearing bit 3, which is 0x0008, turns 0xffff into 0xfff7.
  EXPECT_EQ(zykcpu.nocore[0], 0xfff7u);
  EXPECT_EQ(zyk__nocore_(&all), 0);
  EXPECT_EQ(zykcpu.nocore[0], 0xffffu);
}

class PlacementSummary : public fake_numa::Test {};

TEST_F(PlacementSummary, MarksTheNodesInUseAndTheChange) {
  two_nodes();
  ipar(P::NUMNOD) = 2;
  ipar(P::MAXCPU) = 8;
  ipar(P::MYCPU1) = 5;  // threads from processor 5 on: node 1 only
  // Node 1 had 31 GiB at the last record and has 30 GiB now, a change of -1073741824 bytes. Node 0
  // is given no earlier record here, so its whole 41 GiB, 44023414784 bytes, appears as the
  // change.
  zykdat_[dat::NODE_FREE + 1] = 31LL << 30;
  const std::string out = captured([] { zyk__numa_prtmp_(); });
  // Percent is cut off here, not rounded as in the topology table: 30720 of 65536 is 46.875 and
  // prints as 46.
  EXPECT_EQ(out,
            "\n Summary of memory placement (*=node used)\n"
            " Node   Total Mbytes   Avail. Mbytes   Percent   Bytes Changed\n"
            " ====   ============   =============   =======   =============\n"
            "    0          65536           41984        64     44023414784\n"
            "*   1          65536           30720        46     -1073741824\n"
            "\n zyk__numa_prtmp: The memory distribution differes by more than 10%\n"
            "   Maximum total     memory on a node.....(Mbytes)=65536\n"
            "   Maximum available memory on a node.....(Mbytes)=41984\n"
            "   Minimum available memory on a node.....(Mbytes)=30720\n"
            "   If you want to start with an even memory distribution, you may:\n"
            "   1) Reboot the system\n"
            "\n");
  // The summary works out NPNODE again from the present settings: 8 threads over 2 nodes give 4.
  EXPECT_EQ(ipar(P::NPNODE), 4);
  // The summary stores the present free bytes as the new record, so a later one shows the change
  // since this one.
  EXPECT_EQ(zykdat_[dat::NODE_FREE + 1], 30LL << 30);

  // With NUMA_LIB at 0 the headings are still printed, but no node lines and no warning about the
  // distribution.
  zykdat_[dat::NUMA_LIB] = 0;
  EXPECT_EQ(captured([] { zyk__numa_prtmp_(); }),
            "\n Summary of memory placement (*=node used)\n"
            " Node   Total Mbytes   Avail. Mbytes   Percent   Bytes Changed\n"
            " ====   ============   =============   =======   =============\n");
}

class NodeOfPage : public fake_numa::Test {};

TEST_F(NodeOfPage, FromMovePagesStatus) {
  fake_numa::install();
  ipar(P::LPAGE) = 4096;
  auto& pages = fake_numa::machine().page_node;
  pages[0x40000] = 1;
  // A negative status from move_pages is an error number with its sign changed, not a node.
  pages[0x41000] = -EBUSY;
  // The address is rounded down to its page before the lookup: 0x40123 with 4096-byte pages
  // becomes 0x40000.
  EXPECT_EQ(zyk__memToNode(reinterpret_cast<void*>(0x40123)), 1);
  // A page the machine does not know gives -1 in silence, unlike the busy page below, which gives
  // -1 with a report. The check inside the lambda tests result and output in one call.
  EXPECT_EQ(captured([] { EXPECT_EQ(zyk__memToNode(reinterpret_cast<void*>(0x50000)), -1); }), "");
  const std::string out = captured([] { EXPECT_EQ(zyk__memToNode(reinterpret_cast<void*>(0x41000)), -1); });
  // The report contains addresses that differ from run to run, so its fixed pieces are matched one
  // by one.
  EXPECT_EQ(out.rfind("\nCould not get node for address 0x41000\n0 = move_pages(0, 0, ", 0), 0u) << out;
  EXPECT_NE(out.find("->0x41000 NULL, "), std::string::npos);
  EXPECT_NE(out.find(">-16, MPOL_MF_MOVE\nstatus is EBUSY\n"), std::string::npos) << out;
  // Page 0x40000 is still entered on node 1, so the -1 comes from NUMA_LIB alone.
  zykdat_[dat::NUMA_LIB] = 0;
  EXPECT_EQ(zyk__memToNode(reinterpret_cast<void*>(0x40000)), -1);
}

class PlacementTrace : public fake_numa::Test {};

TEST_F(PlacementTrace, SharesOfLocalSameSocketAndOtherSocketPages) {
  // Four nodes on two sockets: nodes 0 and 1 on socket 0, 2 and 3 on socket 1.
  fake_numa::install();
  fake_numa::machine().nodes = 4;
  fake_numa::machine().free_bytes = {1LL << 30, 1LL << 30, 1LL << 30, 1LL << 30};
  zykcpu = CpuSummary{};
  zykcpu.processors = 16;
  zykcpu.sockets = 2;
  ipar(P::MAXCPU) = 16;
  // The start fills the node and socket tables for this machine. Its printed output is of no
  // interest here and is dropped.
  captured([] { zyk__numa_tpini_(); });
  ipar(P::LPAGE) = 4096;
  // The calling thread on CPU 0, which the real system puts on node 0.
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(0, &one);
  // Pinning keeps the thread from moving to another CPU between the check below and the trace,
  // which prints the CPU and node it runs on.
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  int32_t cpu = -1, node = -1;
  zyk__getcpu(&cpu, &node);
  ASSERT_EQ(cpu, 0);
  ASSERT_EQ(node, 0);

  auto& pages = fake_numa::machine().page_node;
  // A: 4 pages contiguous (leading dimension = rows): nodes 0, 0, 1, 2.
  pages[0x100000] = 0, pages[0x101000] = 0, pages[0x102000] = 1, pages[0x103000] = 2;
  // B: two columns a 16 KiB stride apart, one page each: node 3 and unknown.
  pages[0x200000] = 3;
  const char* names[] = {"A", "B"};
  // Page 0x204000, where B's second column starts, is left out of the page table and so has no
  // known node.
  void* addresses[] = {reinterpret_cast<void*>(0x100000), reinterpret_cast<void*>(0x200000)};
  const int32_t shapes[] = {512, 512, 8, 2048, 512, 2};
  // The three shares are pages on the thread's own node, on another node of its socket, and on the
  // other socket. For A, two pages on node 0 against one each on nodes 1 and 2 give 50, 25 and 25.
  // B's unknown page does not count, so its one page on node 3 makes 100%.
  EXPECT_EQ(captured([&] { zyk__numa_prtabc("GEMM", 5, 8, 2, names, addresses, shapes); }),
            "GEMM:  5:CPU=  0,Node= 0:A[ 50%, 25%, 25%], B[  0%,  0%,100%]\n");
}

}  // namespace
