// Binding of threads and tasks to cores and nodes: the rules on their own,
// and real bindings of threads of the test process.
#include "exec/host/binding.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <string>
#include <thread>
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

// Runs F on a new thread and returns what it printed; TID gets its id.
template <class F>
std::string on_thread(F f) {
  std::string out;
  // Affinity belongs to a single thread, so a binding made by F ends with this thread and leaves
  // the caller's mask alone. The join comes before the text is read.
  std::thread t([&] { out = captured([&] { f(int64_t(gettid())); }); });
  t.join();
  return out;
}

// A tid of 0 means the calling thread. The processors come back in ascending order, which lets
// enough_cpus take the last one as the highest.
std::vector<int> affinity(pid_t tid) {
  cpu_set_t set;
  CPU_ZERO(&set);
  sched_getaffinity(tid, sizeof set, &set);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) cpus.push_back(c);
  return cpus;
}

// Asks for the highest number as well as the count, since the tests bind to fixed processor
// numbers. The size is tested first, so back() is not reached on an empty list.
bool enough_cpus(int n) { return int(affinity(0).size()) >= n && affinity(0).back() >= n - 1; }

// Two sockets of eight cores, every core allowed.
void two_sockets() {
  zykcpu = CpuSummary{};
  zykcpu.sockets = 2;
  zykcpu.cores_per_socket = 8;
  ipar(P::MAXCPU) = 16;
  // Core -1 stands for the whole set and lifts masks, where a core number masks that one core.
  const int64_t all = -1;
  zyk__nocore_(&all);
}

std::vector<int> cores_of(const IbindChoice& c) {
  std::vector<int> cores;
  // Core b is bit b % 64 of word b / 64: core 9 is bit 9 of word 0, and core 70 would be bit 6 of
  // word 1.
  for (int b = 0; b < kMaskBits; ++b)
    if (c.mask[b / 64] >> (b % 64) & 1) cores.push_back(b);
  return cores;
}

class Ibind : public fake_numa::Test {};

// The value is a core number for CORE, a socket number for SOCKET and 0 for ANY. Under IBIND 2,
// task 3 goes to socket 3 % 2 = 1 and takes place 3 / 2 = 1 there, which is core 1 * 8 + 1 = 9.
TEST_F(Ibind, RulesGiveCoresOrSockets) {
  two_sockets();
  struct Case {
    int64_t ibind, task;
    IbindChoice::Kind kind;
    int64_t value;
    std::vector<int> cores;
  };
  const std::vector<int> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  const Case cases[] = {
      {0, 4, IbindChoice::ANY, 0, all},
      {1, 5, IbindChoice::CORE, 5, {5}},
      // Tasks dealt round the two sockets.
      {2, 0, IbindChoice::CORE, 0, {0}},
      {2, 1, IbindChoice::CORE, 8, {8}},
      {2, 2, IbindChoice::CORE, 1, {1}},
      {2, 3, IbindChoice::CORE, 9, {9}},
      // Task 9 may use the whole of socket 1.
      {3, 9, IbindChoice::SOCKET, 1, {8, 9, 10, 11, 12, 13, 14, 15}},
      {7, 1, IbindChoice::ILLEGAL, 0, {}},
  };
  for (const auto& c : cases) {
    const IbindChoice got = ibind_choice(c.task, c.ibind);
    EXPECT_EQ(got.kind, c.kind) << "IBIND " << c.ibind << " task " << c.task;
    // An illegal choice promises no value, only its kind and an empty mask.
    if (c.kind != IbindChoice::ILLEGAL) {
      EXPECT_EQ(got.value, c.value) << "IBIND " << c.ibind << " task " << c.task;
    }
    EXPECT_EQ(cores_of(got), c.cores) << "IBIND " << c.ibind << " task " << c.task;
  }
}

// Masks add up from call to call. A rule that names one core is refused when that core is masked,
// with no move to a neighbour, while a socket rule goes on with the cores left: socket 1 without
// core 8 gives 9 to 15. Once the 16 cores are masked, even IBIND 0 is refused.
TEST_F(Ibind, MaskedCoresAreNotGiven) {
  two_sockets();
  const int64_t five = 5, eight = 8;
  zyk__nocore_(&five);
  EXPECT_EQ(ibind_choice(5, 1).kind, IbindChoice::REFUSED);
  zyk__nocore_(&eight);
  EXPECT_EQ(ibind_choice(1, 2).kind, IbindChoice::REFUSED) << "task 1 goes to core 8";
  EXPECT_EQ(cores_of(ibind_choice(9, 3)), (std::vector<int>{9, 10, 11, 12, 13, 14, 15}));
  for (int64_t c = 0; c < 16; ++c) zyk__nocore_(&c);
  EXPECT_EQ(ibind_choice(0, 0).kind, IbindChoice::REFUSED);
}

TEST_F(Ibind, EveryCoreMaskedBindsNothing) {
  two_sockets();
  for (int64_t c = 0; c < 16; ++c) zyk__nocore_(&c);
  ipar(P::IBIND) = 0;
  // The calls below name the test's own thread, so its mask is kept here to show that a refusal
  // changes nothing.
  const std::vector<int> before = affinity(0);
  const int64_t task = 4;
  EXPECT_EQ(captured([&] { zyk__cpubind_(&task, gettid()); }),
            " Could not bind to core 4 because it was masked out by NOCORE.\n");
  EXPECT_EQ(affinity(0), before);
  // An illegal IBIND does not end the call: its message is followed by the one about the masked
  // core.
  ipar(P::IBIND) = 9;
  EXPECT_EQ(captured([&] { zyk__cpubind_(&task, gettid()); }),
            "zyk__cpubind: Illegal option for IBIND=9\n"
            " Could not bind to core 4 because it was masked out by NOCORE.\n");
}

TEST_F(Ibind, BindsAThreadAndTheParent) {
  if (!enough_cpus(3)) GTEST_SKIP() << "needs processors 0-2";
  two_sockets();
  ipar(P::IBIND) = 1;
  const int64_t task = 2;
  pid_t tid = 0;
  const std::string out = on_thread([&](int64_t id) {
    tid = pid_t(id);
    zyk__cpubind_(&task, id);
    // Checked inside the thread, because affinity(0) reads the mask of whichever thread calls it.
    EXPECT_EQ(affinity(0), (std::vector<int>{2}));
  });
  EXPECT_EQ(out, " CPU thread   2 (pid=" + std::to_string(tid) + ") bound to core   2\n");
  EXPECT_EQ(system_status(), 0);
  // The word at CPUPID + 1 holds the parent's id. Once it matches the id passed in, the message
  // says "Parent" and ends with "; " in place of a newline.
  zykdat_[dat::CPUPID + 1] = gettid();
  EXPECT_EQ(captured([&] { zyk__cpubind_(&task, gettid()); }),
            " Parent (pid=" + std::to_string(gettid()) + ") bound to core   2; ");
}

class BindCpu : public fake_numa::Test {};

TEST_F(BindCpu, NumafxOneBindsThreadNToCoreN) {
  if (!enough_cpus(4)) GTEST_SKIP() << "needs processors 0-3";
  ipar(P::NUMAFX) = 1;
  ipar(P::NUMAPR) = 0;
  pid_t tid = 0;
  const std::string out = on_thread([&](int64_t id) {
    tid = pid_t(id);
    zyk__bind_cpu_(3, id);
    EXPECT_EQ(affinity(0), (std::vector<int>{3}));
  });
  EXPECT_EQ(out, " CPU thread    3, PID=(" + std::to_string(tid) + ") is running on core 3\n");
  // A core binding is recorded as the core plus 256, here 259, which keeps it apart from a node
  // binding, recorded as the plain node number.
  EXPECT_EQ(zykdat_[dat::CPU_BINDING + 3], 3 + 256);
  EXPECT_EQ(system_status(), 0);
}

// With CPU_SETSIZE at 1024 this asks for processor 1023, and the kernel answers EINVAL, number 22.
// The error is reported at both levels, then the thread is listed as running on any core.
TEST_F(BindCpu, FailedCoreBindingLeavesTheThreadFree) {
  ipar(P::NUMAFX) = 1;
  const int64_t missing = CPU_SETSIZE - 1;  // no machine here has this processor
  const std::string out = on_thread([&](int64_t id) { zyk__bind_cpu_(missing, id); });
  EXPECT_NE(out.find("zyk__bind_thread_to_cpu:-1 = sched_setaffinity (PID="), std::string::npos) << out;
  EXPECT_NE(out.find("System Error Condition = 22, Invalid argument\n"
                     "zyk__bind_cpu: System Error Condition = 22, Invalid argument\n"
                     " CPU thread 1023, PID=("),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(") is running on any core\n"), std::string::npos);
}

TEST_F(BindCpu, NumafxEightBindsThreadsToNodes) {
  // NPNODE 4 over two nodes: threads 0-3 on node 0, 4-7 on node 1.
  fake_numa::install();
  zyk__parent_();
  ipar(P::NUMAFX) = 8;
  ipar(P::NPNODE) = 4;
  ipar(P::NUMNOD) = 2;
  // The same real thread stands in for the eight tasks, as the node comes from the task number:
  // task / 4 gives 0 for tasks 0 to 3 and 1 for 4 to 7.
  for (int64_t task = 0; task < 8; ++task) captured([&] { zyk__bind_cpu_(task, gettid()); });
  EXPECT_EQ(fake_numa::machine().run_on_node, (std::vector<int>{0, 0, 0, 0, 1, 1, 1, 1}));
  for (int task = 1; task < 8; ++task) {
    EXPECT_EQ(zykdat_[dat::CPU_BINDING + task], task / 4) << "thread " << task;
    EXPECT_EQ(zykcpus[task].node, task / 4);
  }
  EXPECT_EQ(captured([] { zyk__bind_cpu_(5, 77); }), " CPU thread    5, PID=(77), is running on node 1\n");
  // With this setting no binding is made, and the word for thread 5 changes from node 1 to -1, the
  // mark for unbound.
  ipar(P::NUMAFX) = 4;
  EXPECT_EQ(captured([] { zyk__bind_cpu_(5, 77); }), " CPU thread    5, PID=(77) is running on any core.\n");
  EXPECT_EQ(zykdat_[dat::CPU_BINDING + 5], -1);
}

class BindNode : public fake_numa::Test {};

// Nodes count from 0, so with NUMNOD 2 the highest one accepted is 1, although the message gives
// the maximum as 2.
TEST_F(BindNode, RefusesNodesBeyondNumnodAndWithoutTheLibrary) {
  ipar(P::NUMNOD) = 2;
  EXPECT_EQ(captured([] { EXPECT_EQ(zyk__bind_thread_to_node(2), -1); }),
            "zyk__bind_thread_to_node: Requested node 2 exceeds maximum 2\n");
  // With the library marked absent, node 1 fails too although it is in range. The node of a
  // processor is then worked out from NPNODE: 13 / 4 = 3.
  zykdat_[dat::NUMA_LIB] = 0;
  EXPECT_EQ(zyk__bind_thread_to_node(1), -1);
  EXPECT_EQ(zyk__cpu_to_node(13), 13);
  ipar(P::NPNODE) = 4;
  EXPECT_EQ(zyk__cpu_to_node(13), 3);
}

class BindIo : public fake_numa::Test {};

// The 16 cores are shared among 2 * 2 queue and stripe pairs, so neighbours are 4 apart: queue 1,
// stripe 0 is pair 2 and starts at core 8.
TEST_F(BindIo, CoresSpreadOverQueuesAndStripes) {
  ipar(P::MAXCPU) = 16;
  ipar(P::NUMIOQ) = 2;
  ipar(P::NUMSTP) = 2;
  EXPECT_EQ(io_core(0, 0), 0);
  EXPECT_EQ(io_core(0, 1), 4);
  EXPECT_EQ(io_core(1, 0), 8);
  EXPECT_EQ(io_core(1, 1), 12);
}

TEST_F(BindIo, IoThreadsBindToTheirCore) {
  if (!enough_cpus(16)) GTEST_SKIP() << "needs processors 0-15";
  ipar(P::MAXCPU) = 16;
  ipar(P::NUMIOQ) = 2;
  ipar(P::NUMSTP) = 2;
  ipar(P::NUMAFX) = 2;
  ipar(P::NUMAPR) = 0;
  pid_t tid = 0;
  const std::string out = on_thread([&](int64_t id) {
    tid = pid_t(id);
    // Queue 1 and stripe 0 choose core 8; the thread number 3 only picks the binding word and
    // appears in the message.
    zyk__bind_io_(3, id, 1, 0);
    EXPECT_EQ(affinity(0), (std::vector<int>{8}));
  });
  EXPECT_EQ(out, " I/O thread 3, (ZYKDISK10*, PID=" + std::to_string(tid) + ") is running on core 8\n");
  EXPECT_EQ(zykdat_[dat::IO_BINDING + 3], 8 + 256);
}

TEST_F(BindIo, OneQueueUsesTheIoCoreRange) {
  if (!enough_cpus(3)) GTEST_SKIP() << "needs processors 0-2";
  ipar(P::MAXCPU) = 16;
  ipar(P::NUMIOQ) = 1;
  // The range counts cores from 1, so 2 to 3 means processors 1 and 2. The message keeps the
  // numbers as given, while the binding word takes the processor number 1 without the 256.
  zykdat_[dat::IO_CPU_FIRST] = 2;
  zykdat_[dat::IO_CPU_LAST] = 3;
  pid_t tid = 0;
  std::string out = on_thread([&](int64_t id) {
    tid = pid_t(id);
    zyk__bind_io_(1, id, 0, 0);
    EXPECT_EQ(affinity(0), (std::vector<int>{1, 2}));
  });
  EXPECT_EQ(out,
            " I/O thread    1, (ZYKDISK   ,PID=" + std::to_string(tid) + ") is running on cores 2 - 3\n");
  EXPECT_EQ(zykdat_[dat::IO_BINDING + 1], 1);
  // No range: any core. Thread 11 has no binding word: word 7443 keeps the range.
  zykdat_[dat::IO_CPU_FIRST] = 0;
  zykdat_[dat::IO_CPU_LAST] = 0;
  EXPECT_EQ(captured([] { zyk__bind_io_(11, 99, 0, 0); }),
            " I/O thread   11, (ZYKDISK   ,PID=99) is running on any core.\n");
  EXPECT_EQ(zykdat_[dat::IO_CPU_FIRST], 0);
  // Repeated with a value other than 0, so that a stray write of 0 to the shared word would show
  // as well.
  zykdat_[dat::IO_CPU_FIRST] = 5;
  captured([] { zyk__bind_io_(11, 99, 0, 0); });
  EXPECT_EQ(zykdat_[dat::IO_CPU_FIRST], 5);
}

TEST_F(BindIo, NodeBindingByQueue) {
  fake_numa::install();
  zyk__parent_();
  ipar(P::NUMIOQ) = 3;
  ipar(P::NUMSTP) = 1;
  ipar(P::NUMNOD) = 2;
  // This setting binds by node: queue 2 over two nodes wraps round to node 0. Since 0 is a real
  // node in the binding word, an unbound thread is recorded as -1 further down.
  ipar(P::NUMAFX) = 0x10;
  EXPECT_EQ(captured([] { zyk__bind_io_(3, 42, 2, 0); }),
            " I/O thread 3, (ZYKDISK20*, PID=42) is running on node 0\n");
  EXPECT_EQ(fake_numa::machine().run_on_node, (std::vector<int>{0}));
  EXPECT_EQ(zykdat_[dat::IO_BINDING + 3], 0);
  ipar(P::NUMAFX) = 0;
  EXPECT_EQ(captured([] { zyk__bind_io_(3, 42, 2, 0); }),
            " I/O thread 3, (ZYKDISK20*, PID=42) is running on any core\n");
  EXPECT_EQ(zykdat_[dat::IO_BINDING + 3], -1);
}

class SetAffinity : public fake_numa::Test {};

// A mask holding just the last processor makes the call fail, and the probe then tries processors
// 0 and 1, as the count passed is 2. Probing sets the affinity of the thread it is given, so it
// runs on a thread of its own.
TEST_F(SetAffinity, FailureProbesEveryProcessor) {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  CPU_SET(CPU_SETSIZE - 1, &mask);
  std::string out;
  std::thread t(
      [&] { out = captured([&] { EXPECT_NE(zyk__setaffinity_(gettid(), sizeof mask, &mask, 2), 0); }); });
  t.join();
  EXPECT_NE(out.find("zyk__setaffinity: maxcpu=2\nFatal error calling sched_setaffinity\n"),
            std::string::npos);
  EXPECT_NE(out.find(" Try #SBATCH --exclusive\n\nChecking all CPUs\n   Can set CPU=0\n   Can set CPU=1\n"),
            std::string::npos)
      << out;
}

}  // namespace
