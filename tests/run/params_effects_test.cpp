// The effects of setting integer parameters and the consistency pass, with
// the examples of the parameter manual.
#include "params_fixture.hpp"
#include "exec/host/numa.hpp"

namespace zyk::test {
namespace {

// Sets integer parameters by card or by call and checks what else changes with them: stored values
// that were rounded, dependent parameters, and the bits in the UPDATE word that ask for a restart
// of memory, threads, I/O or GPUs. Most cases first write the state of the run straight into the
// parameter and data tables, which avoids the checks of a set call, and then run cards() and read
// the tables again. Steps within a test build on each other, so their order matters. This helper
// returns the value as the library hands it back, which may differ from the one passed in.
int64_t set(const char* name, int64_t v) {
  zykist_(name, &v, std::strlen(name));
  return v;
}

class Effects : public ParamsTest {
 protected:
  void SetUp() override {
    // The base class sets up the tables, so it has to run before MALIGN is looked at.
    ParamsTest::SetUp();
    // 512 words of 8 bytes are one page of 4096. A failed ASSERT in SetUp keeps the test body from
    // running, so a host with other pages gives this one message and not a row of wrong sizes.
    ASSERT_EQ(ipar(P::MALIGN), 512) << "the cases below assume 4096-byte pages";
  }
  // Unlocks the hidden parameters for the rest of the test.
  void open_lock() { zyk_zykset_.lock = 0; }
};

TEST_F(Effects, MemoryInMegabytesAndPercent) {
  // The machine's memory is set to 16777216 words, above the 100 times 131072 = 13107200 words
  // that the card asks for.
  ipar(P::MDHW) = 16777216;
  cards("MAXMB=100\nRETURN\n");
  EXPECT_EQ(ipar(P::MAXMD), 13107200);
  EXPECT_EQ(int_param("MAXMB"), 100);
  EXPECT_EQ(zykdat_[dat::UPDATE] & upd::MEMORY, upd::MEMORY) << "a larger pool is a restart";

  ipar(P::MDHW) = 1000000;
  cards("MEMPCT=50\nRETURN\n");
  // 500000 words are 976.6 times 512, so the pool gets 977 times 512 = 500224. Read back as a
  // percentage of 1000000 that is still 50.
  EXPECT_EQ(ipar(P::MAXMD), 500224) << "500000 rounded up to a multiple of MALIGN";
  EXPECT_EQ(int_param("MEMPCT"), 50);

  cards("MAXMB=0\nMEMPCT=0\nMEMPCT=300\nRETURN\n");
  EXPECT_EQ(ipar(P::MAXMD), 500224);
  EXPECT_EQ(err(),
            " WARNING: ZYKIST(MAXMB ,         0) HAS A BAD VALUE: DATA IGNORED.\n"
            " WARNING: ZYKIST(MEMPCT,         0) HAS A BAD VALUE: DATA IGNORED.\n"
            " WARNING: ZYKIST(MEMPCT,       300) HAS A BAD VALUE: DATA IGNORED.\n");
}

TEST_F(Effects, PoolSizeIsRoundedAndHandedBack) {
  EXPECT_EQ(set("MAXMD", 1000), 1024);
  EXPECT_EQ(ipar(P::MAXMD), 1024);

  // A pool smaller than the one made takes words out of use: no restart.
  zykdat_[dat::MDSIZE] = 2000000;
  // UPDATE is cleared so that a bit left by the steps above is not taken for an effect of the next
  // call.
  zykdat_[dat::UPDATE] = 0;
  set("MAXMD", 1000000);
  // 1000000 is rounded up to 1954 times 512 = 1000448, which is below the 2000000 words of the
  // pool already made.
  EXPECT_EQ(ipar(P::MAXMD), 1000448);
  EXPECT_EQ(zykdat_[dat::UPDATE], 0);

  // Never below the words user regions hold.
  ipar(P::MDUSED) = 1500000;
  cards("MAXMD=1000000\nRETURN\n");
  EXPECT_EQ(ipar(P::MAXMD), 1000448);
  EXPECT_EQ(err(), " WARNING: ZYKIST(MAXMD ,   1000000) HAS A BAD VALUE: DATA IGNORED.\n");

  // A run without files records the largest pool of the run.
  ipar(P::NOOPEN) = 1;
  set("MAXMD", 3000000);
  // The recorded figure is the rounded one: 5860 times 512 = 3000320.
  EXPECT_EQ(zykdat_[dat::MAXMD_RUN], 3000320);
}

TEST_F(Effects, PrintLevelsAndTheRecordingOfCalls) {
  // LOGTIM is cleared first because a print level above 0 switches it back on, as PRINT=3 does
  // below. With PRINT=0 it can stay 0.
  cards("LOGTIM=0\nPRINT=0\nRETURN\n");
  for (int k : {P::IPRI, P::IPRA, P::IPRF, P::IPRS, P::IPRMV, P::IPRVV, P::IPRDV})
    EXPECT_EQ(ipar(k), 0) << k;
  EXPECT_EQ(ipar(P::LOGTIM), 0);
  cards("PRINT=3\nRETURN\n");
  EXPECT_EQ(ipar(P::IPRDV), 3);
  EXPECT_EQ(ipar(P::LOGTIM), 1);

  cards("LOGTIM=4\nRETURN\n");
  EXPECT_EQ(zykdat_[dat::CALLTRACE], 1);
  // LOGTIM is a set of bits. 11 is 1 + 2 + 8 and lacks the 4 that turned the call trace on, so
  // CALLTRACE goes back to 0.
  cards("LOGTIM=11\nRETURN\n");
  EXPECT_EQ(zykdat_[dat::CALLTRACE], 0);
}

TEST_F(Effects, ThreadCountAndNumaFigures) {
  cards("MAXCPU=4\nRETURN\n");
  EXPECT_EQ(zykdat_[dat::UPDATE], 0) << "the same value changes nothing";

  // Without a NUMA start (NUMNOD and NPNODE 0) nothing divides by zero.
  cards("MAXCPU=8\nRETURN\n");
  EXPECT_EQ(ipar(P::MAXCPU), 8);
  EXPECT_EQ(zykdat_[dat::UPDATE], upd::MEMORY | upd::CPU);

  ipar(P::NUMAFL) = 0;
  ipar(P::NUMNOD) = 2;
  cards("MAXCPU=12\nRETURN\n");
  // Without NUMA in use the threads are divided over the nodes that are set: 12 / 2 = 6.
  EXPECT_EQ(ipar(P::NPNODE), 6);

  // With NUMA in use the pass spreads fewer than 65 threads one per node,
  // over the nodes the machine has: thread k runs on node k / NPNODE.
  ipar(P::NUMAFL) = 1;
  // The function table and the library flag are global, so both are saved here and put back after
  // the cases. No ASSERT may be added in between, as it would return before they are restored.
  const NumaTable numa = NUMA;
  const int64_t loaded = zykdat_[dat::NUMA_LIB];
  zykdat_[dat::NUMA_LIB] = 1;
  struct Case {
    int nodes;
    int64_t maxcpu, numnod, npnode;
  };
  // Twelve threads on 32 nodes use just 12 of them, one thread each. Five threads on 2 nodes need
  // 3 per node, rounded up: threads 0 to 2 run on node 0, and 3 and 4 on node 1. A node count of 0
  // is treated as one node.
  for (const Case c : {Case{16, 16, 16, 1}, {32, 12, 12, 1}, {1, 16, 1, 16}, {2, 5, 2, 3}, {0, 6, 1, 6}}) {
    // The table holds plain function pointers, and a lambda converts to one only if it captures
    // nothing. A static variable can be used without a capture.
    static int nodes;
    nodes = c.nodes;
    NUMA.numa_num_configured_nodes = [] { return nodes; };
    cards("MAXCPU=" + std::to_string(c.maxcpu) + "\nRETURN\n");
    EXPECT_EQ(ipar(P::NUMNOD), c.numnod) << c.nodes << " nodes, MAXCPU " << c.maxcpu;
    EXPECT_EQ(ipar(P::NPNODE), c.npnode) << c.nodes << " nodes, MAXCPU " << c.maxcpu;
    EXPECT_LT((c.maxcpu - 1) / ipar(P::NPNODE), std::max(c.nodes, 1)) << "the last thread's node exists";
  }
  // Without the library the machine counts as one node.
  zykdat_[dat::NUMA_LIB] = 0;
  cards("MAXCPU=8\nRETURN\n");
  EXPECT_EQ(ipar(P::NUMNOD), 1);
  EXPECT_EQ(ipar(P::NPNODE), 8);
  NUMA = numa;
  zykdat_[dat::NUMA_LIB] = loaded;
  ipar(P::NUMNOD) = 2;
  cards("MAXCPU=200\nMAXCPU=300\nRETURN\n");
  // With more than 64 threads the spreading no longer applies: NPNODE is 64 and not 200 / 2 = 100.
  EXPECT_EQ(ipar(P::NPNODE), 64);
  EXPECT_EQ(ipar(P::MAXCPU), 200) << "the thread tables hold 256";
  EXPECT_EQ(err(), " WARNING: ZYKIST(MAXCPU,       300) HAS A BAD VALUE: DATA IGNORED.\n");
}

TEST_F(Effects, ThreadCountOfARunWithoutFiles) {
  // In a run without files the limit of 256 threads does not hold, and the change asks for no
  // restart.
  ipar(P::NOOPEN) = 1;
  ipar(P::NPNODE) = 64;
  cards("MAXCPU=300\nRETURN\n");
  EXPECT_EQ(ipar(P::MAXCPU), 300);
  EXPECT_EQ(ipar(P::MAXSMP), 64);
  // 300 threads at 64 per node need 5 nodes, rounded up, and MAXSMP is kept at the 64 of one node.
  EXPECT_EQ(ipar(P::NUMNOD), 5);
  EXPECT_EQ(zykdat_[dat::UPDATE], 0);

  // With NPNODE at 0 there is nothing to divide by: MAXSMP takes the full 500 and NUMNOD keeps the
  // 5 from above.
  ipar(P::NPNODE) = 0;
  cards("MAXCPU=500\nRETURN\n");
  EXPECT_EQ(ipar(P::MAXSMP), 500);
  EXPECT_EQ(ipar(P::NUMNOD), 5);
}

TEST_F(Effects, SpinModeNeedsAProcessorPerThread) {
  // The fixture's machine has 4 processors, so 8 threads rule out ISYNC=1, while ISYNC=0 is still
  // taken.
  cards("MAXCPU=8\nISYNC=1\nISYNC=0\nRETURN\n");
  EXPECT_EQ(ipar(P::ISYNC), 0);
  // cards() has already returned the text of the print unit, the explanation included, so nothing
  // is left here.
  EXPECT_EQ(out(), "");
  EXPECT_EQ(err(), " WARNING: ZYKIST(ISYNC ,         1) HAS A BAD VALUE: DATA IGNORED.\n");
  // The explanation goes to the print unit, before the warning.
  EXPECT_EQ(cards("ISYNC=1\nRETURN\n"),
            " Cannot use Spin-Locks when there are more threads than processors\n"
            " Number of processors (NCPUHW).....=    4\n"
            " Number of threads    (MAXCPU).....=    8\n");
}

TEST_F(Effects, StoredValuesThatDifferFromTheValueSet) {
  // Buffer sizes go down to a multiple of 256: 1000 becomes 768, and 255 becomes 0.
  EXPECT_EQ(set("GPUBUF", 1000), 768);
  EXPECT_EQ(ipar(P::GPUBUF), 768);
  EXPECT_EQ(set("GPUBUF", 255), 0);
  set("LSTACK", 1000);
  // 1000 is below the smallest stack and is raised to 2097152; the 4194304 set next is large
  // enough and stays as it is.
  EXPECT_EQ(ipar(P::LSTACK), 2097152);
  set("LSTACK", 4194304);
  EXPECT_EQ(ipar(P::LSTACK), 4194304);
  set("LENVRG", 7);
  // LENVRG has no value of its own here: it sets the lower and the upper bound to the same number.
  EXPECT_EQ(ipar(P::NEQBLO), 7);
  EXPECT_EQ(ipar(P::NEQBHI), 7);
}

TEST_F(Effects, AlignmentAndPages) {
  ipar(P::NUMAFL) = 0;
  // The odd 1001 is refused and the even 1000 is taken. 6000 is refused as a page size, while 8192
  // is accepted below.
  cards("MALIGN=1001\nMALIGN=1000\nLPAGE=6000\nRETURN\n");
  EXPECT_EQ(ipar(P::MALIGN), 1000);
  EXPECT_EQ(zykdat_[dat::UPDATE], upd::MEMORY);
  EXPECT_EQ(err(),
            " WARNING: ZYKIST(MALIGN,      1001) HAS A BAD VALUE: DATA IGNORED.\n"
            " WARNING: ZYKIST(LPAGE ,      6000) HAS A BAD VALUE: DATA IGNORED.\n");

  cards("LPAGE=8192\nRETURN\n");
  EXPECT_EQ(zykdat_[dat::PAGE_WORDS], 1024);
  EXPECT_EQ(zykdat_[dat::PAGE_WORDS2], 1024);
  EXPECT_EQ(ipar(P::MAXLMD), 8192);
  // A page of 8192 bytes is 1024 words, and the MALIGN of 1000 from the earlier card is raised to
  // that.
  EXPECT_EQ(ipar(P::MALIGN), 1024);

  // Direct I/O rounds to whole pages, and so does the pass.
  ipar(P::IOTYPE) = 2;
  cards("MALIGN=1500\nRETURN\n");
  // 1500 is rounded up to two pages of 1024 words, the page size set just above, and the sector
  // length follows to the same 2048.
  EXPECT_EQ(ipar(P::MALIGN), 2048);
  EXPECT_EQ(ipar(P::LSECTR), 2048);
}

// The parameters that become the pool's alignment stop at the huge-page size
// (2 MiB): a larger value, even a huge one that meets the other rules, is
// refused instead of making the pool rebuild ask for more than the host has.
TEST_F(Effects, AlignmentsStopAtTheHugePageSize) {
  ipar(P::NUMAFL) = 0;
  // The largest alignment is 262144 words, the same size as the 2097152 bytes allowed for LPAGE.
  // The huge value is 2 to the power of 32, whose low 32 bits are all zero, so a check on a
  // shortened value would see 0.
  struct Case {
    int k;
    const char* refused;  // the next value the other rules allow, and a huge one
    const char* warnings;
    const char* largest;  // the largest value taken
    int64_t stored;
  };
  const Case cases[] = {
      {P::MALIGN, "MALIGN=262146\nMALIGN=4294967296\nRETURN\n",
       " WARNING: ZYKIST(MALIGN,    262146) HAS A BAD VALUE: DATA IGNORED.\n"
       " WARNING: ZYKIST(MALIGN,4294967296) HAS A BAD VALUE: DATA IGNORED.\n",
       "MALIGN=262144\nRETURN\n", 262144},
      {P::LSECTR, "LSECTR=262145\nLSECTR=4294967296\nRETURN\n",
       " WARNING: ZYKIST(LSECTR,    262145) HAS A BAD VALUE: DATA IGNORED.\n"
       " WARNING: ZYKIST(LSECTR,4294967296) HAS A BAD VALUE: DATA IGNORED.\n",
       "LSECTR=262144\nRETURN\n", 262144},
      {P::LPAGE, "LPAGE=2101248\nLPAGE=4294967296\nRETURN\n",
       " WARNING: ZYKIST(LPAGE ,   2101248) HAS A BAD VALUE: DATA IGNORED.\n"
       " WARNING: ZYKIST(LPAGE ,4294967296) HAS A BAD VALUE: DATA IGNORED.\n",
       "LPAGE=2097152\nRETURN\n", 2097152},
  };
  for (const Case& c : cases) {
    // The cases share one run and change each other's parameters, so the value is read again here
    // and not assumed to be the start-up one.
    const int64_t before = ipar(c.k);
    cards(c.refused);
    EXPECT_EQ(ipar(c.k), before) << c.refused;
    EXPECT_EQ(err(), c.warnings);
    cards(c.largest);
    EXPECT_EQ(ipar(c.k), c.stored) << c.largest;
    EXPECT_EQ(err(), "");
  }
  EXPECT_EQ(ipar(P::MALIGN), 262144) << "the largest LPAGE raises MALIGN to the largest alignment";
  EXPECT_EQ(ipar(P::NERROR), 0);
}

TEST_F(Effects, SectorLengthWithDirectIo) {
  ipar(P::IOTYPE) = 2;
  // An I/O thread has to exist, or the change of the sector length would leave the UPDATE word at
  // 0.
  zykdat_[dat::NQUEUES] = 1;
  cards("LSECTR=1024\nRETURN\n");
  EXPECT_EQ(ipar(P::LSECTR), 1024);
  EXPECT_EQ(zykdat_[dat::UPDATE], upd::IO);
  // Cleared so that the second card is judged alone: 1000 is rounded up to 1024, which is already
  // stored.
  zykdat_[dat::UPDATE] = 0;
  cards("LSECTR=1000\nRETURN\n");
  EXPECT_EQ(ipar(P::LSECTR), 1024) << "rounded up to the page, then equal: nothing happens";
  EXPECT_EQ(zykdat_[dat::UPDATE], 0);
}

TEST_F(Effects, IoParametersMarkTheIoThreadsOnlyWhenThereAreAny) {
  cards("NUMIOQ=2\nRETURN\n");
  EXPECT_EQ(ipar(P::NUMIOQ), 2);
  EXPECT_EQ(zykdat_[dat::UPDATE], 0);
  // The same kind of change now has I/O threads to restart, so the bit appears; before, the new
  // value was just stored.
  zykdat_[dat::NQUEUES] = 2;
  cards("NUMSTP=3\nRETURN\n");
  EXPECT_EQ(zykdat_[dat::UPDATE], upd::IO);
}

TEST_F(Effects, ConsistencyPass) {
  cards("NBITSP=50\nRETURN\n");
  EXPECT_EQ(ipar(P::NBITSP), 39) << "accepted, then kept at most NBITSZ";
  cards("GPUTHI=90\nGPUTLO=90\nRETURN\n");
  // Both values are accepted as they come, and then the pass puts GPUTLO 10 below GPUTHI.
  EXPECT_EQ(ipar(P::GPUTLO), 80);
  cards("MAXDB=400\nRETURN\n");
  // The new MAXDB also brings MINDB and MTSIZE to 400, and the MTSIZE=500 that follows is refused.
  EXPECT_EQ(ipar(P::MINDB), 400);
  EXPECT_EQ(ipar(P::MTSIZE), 400);
  cards("MTSIZE=500\nRETURN\n");
  EXPECT_EQ(ipar(P::MTSIZE), 400);
  EXPECT_EQ(err(), " WARNING: ZYKIST(MTSIZE,       500) HAS A BAD VALUE: DATA IGNORED.\n");
  cards("MNKRND=64\nICHUNK=100\nRETURN\n");
  // Sizes are brought to multiples of MNKRND: 100 goes up to 2 times 64 = 128, and NEQDIA comes
  // out at 3 times 64 = 192.
  EXPECT_EQ(ipar(P::ICHUNK), 128);
  EXPECT_EQ(ipar(P::NEQDIA), 192);

  ipar(P::MDINIT) = 0;
  // A lone RETURN sets nothing, but the pass still runs at the end of the reader and repairs
  // values written straight into the table.
  cards("RETURN\n");
  EXPECT_EQ(ipar(P::MDINIT), 6) << "restored while NUMA is in use";

  ipar(P::IWATCH) = 1;
  ipar(P::LOGTIM) = 0;
  cards("RETURN\n");
  EXPECT_EQ(ipar(P::LOGTIM), 1 | 2 | 8);
}

TEST_F(Effects, ResetPutsBackTheStartUpValues) {
  // These are written directly since the test needs values that differ from the start-up ones, not
  // the checks of a set call. MDUSED could not be set by name at all.
  rpar(R::CSAFE) = 50.0;
  ipar(P::MDUSED) = 77;
  ipar(P::NERROR) = err::SYSTEM;
  cards("NCOLPG=20\nRESET=1\nMAXCPU\nRETURN\n");
  EXPECT_EQ(ipar(P::NCOLPG), 80);
  EXPECT_EQ(ipar(P::MDUSED), 0);
  EXPECT_EQ(ipar(P::NERROR), 0);
  EXPECT_EQ(rpar(R::CSAFE), 90.0);
  EXPECT_EQ(ipar(P::LUPR), kOutUnit) << "RESET=1 keeps the units in use";
  EXPECT_EQ(ipar(P::LUINPT), kCardUnit);

  set("RESET", 0);
  // RESET=0 also gives up the fixture's units, so it comes last: cards() and err() depend on them.
  EXPECT_EQ(ipar(P::LUPR), 6);
  EXPECT_EQ(ipar(P::LUERR), 0);
  EXPECT_EQ(ipar(P::LUINPT), 5);
}

TEST_F(Effects, HiddenParametersOpenWithTheLock) {
  // MINVRG is refused as a bad name while locked. IOFCHK may go up to 4 but not back to 3.
  cards("MINVRG=5\nIOFCHK=4\nIOFCHK=3\nRETURN\n");
  EXPECT_EQ(ipar(P::MINVRG), 3);
  EXPECT_EQ(ipar(P::IOFCHK), 4) << "raised at any time, lowered only when unlocked";
  open_lock();
  // With the lock open MINVRG and the lower IOFCHK are taken. NCHARI=81 breaks its range and is
  // refused all the same.
  cards("MINVRG=5\nIOFCHK=1\nLTMRAM=5\nNCHARI=81\nRETURN\n");
  EXPECT_EQ(ipar(P::MINVRG), 5);
  EXPECT_EQ(ipar(P::IOFCHK), 1);
  EXPECT_EQ(ipar(P::LCACHE), 0) << "the reader reads no value for LTMRAM";
  // The call by name does pass a value, so here LTMRAM is set, and it is stored under LCACHE.
  EXPECT_EQ(set("LTMRAM", 5), 5);
  EXPECT_EQ(ipar(P::LCACHE), 5);
  EXPECT_EQ(err(),
            " WARNING: ZYKIST(MINVRG,         5) HAS A BAD NAME: DATA IGNORED.\n"
            " WARNING: ZYKIST(IOFCHK,         3) HAS A BAD VALUE: DATA IGNORED.\n"
            " WARNING: ZYKIST(NCHARI,        81) HAS A BAD VALUE: DATA IGNORED.\n");
}

TEST_F(Effects, SetRulesOfTheTable) {
  // The file exists before the first LUPR=17, which is still refused: the unit has to be open, and
  // a file on disk is not enough.
  std::ofstream(path("unit17")) << "";
  cards("MEMSHR=0\nMEMSHR=1\nLUPR=17\nLUDBUG=0\nRETURN\n");
  EXPECT_EQ(ipar(P::MEMSHR), 0) << "MEMSHR can only be lowered";
  EXPECT_EQ(ipar(P::LUDBUG), 0);
  ASSERT_TRUE(unit_open(17, path("unit17").c_str()));
  // LUPR goes back to 6 before unit 17 is closed, so that the print unit does not point at a
  // closed one.
  cards("LUPR=17\nLUPR=6\nRETURN\n");
  EXPECT_EQ(ipar(P::LUPR), 6);
  EXPECT_EQ(err(),
            " WARNING: ZYKIST(MEMSHR,         1) HAS A BAD VALUE: DATA IGNORED.\n"
            " WARNING: ZYKIST(LUPR  ,        17) HAS A BAD VALUE: DATA IGNORED.\n");
  unit_close(17);
  std::remove(path("unit17").c_str());
}

TEST_F(Effects, GpuParametersNeedTheGpuSoftware) {
  const int64_t mdhow = ipar(P::MDHOW);
  // Two GPUs are present but not yet usable, so the refusals below come from the missing software
  // and not from the count.
  ipar(P::NGPUHW) = 2;
  ipar(P::NUMAFL) = 0;
  cards("MAXGPU=1\nGPUFL=1\nNOGPU=-1\nNOGPU=2\nNOGPU=1\nRETURN\n");
  EXPECT_EQ(ipar(P::MAXGPU), 0);
  EXPECT_EQ(ipar(P::MDHOW), mdhow) << "a refused MAXGPU leaves the pool allocation alone";
  EXPECT_EQ(ipar(P::GPUFL), 0);
  EXPECT_EQ(zykdat_[dat::UPDATE], 0);
  EXPECT_EQ(err(),
            " WARNING: ZYKIST(MAXGPU,         1) HAS A BAD VALUE: DATA IGNORED.\n"
            " WARNING: ZYKIST(GPUFL ,         1) HAS A BAD VALUE: DATA IGNORED.\n"
            " WARNING: ZYKIST(NOGPU ,        -1) HAS A BAD VALUE: DATA IGNORED.\n"
            " WARNING: ZYKIST(NOGPU ,         2) HAS A BAD VALUE: DATA IGNORED.\n");

  // With the software marked usable the same kind of cards are taken, and a new MAXGPU asks for a
  // restart of both memory and GPUs.
  zykdat_[dat::GPU_USABLE] = 1;
  cards("MAXGPU=2\nGPUFL=16\nRETURN\n");
  EXPECT_EQ(ipar(P::MAXGPU), 2);
  EXPECT_EQ(ipar(P::MDHOW), 3) << "pinned host memory for the GPUs";
  EXPECT_EQ(zykdat_[dat::UPDATE], upd::MEMORY | upd::GPU);
  cards("GPUFL=0\nRETURN\n");
  // Turning GPUFL off also takes the GPUs out of use, so MAXGPU need not be set by itself.
  EXPECT_EQ(ipar(P::MAXGPU), 0);
}

TEST_F(Effects, ReportsAndFactsOfTheRun) {
  EXPECT_EQ(int_param("MYNODE"), 0);
  ipar(P::MXFLOP) = 42;
  // The name asked for and the place of the value differ: MNFLOP answers with what is stored in
  // MXFLOP.
  EXPECT_EQ(int_param("MNFLOP"), 42);
  zykdat_[dat::IO_CPU_FIRST] = 2;
  zykdat_[dat::IO_CPU_LAST] = 5;
  // These answers are expected on standard output and not on the print unit that cards() returns,
  // so stdout is captured across both runs of the reader.
  testing::internal::CaptureStdout();
  cards("IOMASK\nGPUCPU\nRETURN\n");
  ipar(P::MAXGPU) = 2;
  // The words are pairs of first and last CPU, one pair for each GPU: 0 to 7 for the first and 8
  // to 15 for the second. MAXGPU = 2 decides how many are printed; in the first run it was still
  // 0.
  zykdat_[dat::GPU_CPU_RANGE] = 0;
  zykdat_[dat::GPU_CPU_RANGE + 1] = 7;
  zykdat_[dat::GPU_CPU_RANGE + 2] = 8;
  zykdat_[dat::GPU_CPU_RANGE + 3] = 15;
  cards("GPUCPU\nRETURN\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " I/O threads can run on CPUs    2 to    5\n"
            " No GPUs specified\n"
            "\n"
            " GPU-CPU Affinity:\n"
            " GPU      CPUs\n"
            " ===   =========\n"
            "  1       0-   7\n"
            "  2       8-  15\n");
}

}  // namespace
}  // namespace zyk::test
