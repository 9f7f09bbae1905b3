// The resource controller after start-up: a change of a resource parameter
// restarts exactly the resources its mask names, in the controller's order.
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "exec/update.hpp"
#include "startup_fixture.hpp"

namespace zyk::test {
namespace {

using Names = std::vector<std::string>;

const Names kResourceCalls{"ioend",  "gpuend", "nvmlend", "numa_tpend", "memend", "cpuend",
                           "cpuini", "ioini",  "memini",  "minit",      "gpuini"};

// The resource routines the controller called since the record was cleared.
Names resource_calls() {
  Names n;
  for (const Call& c : calls())
    if (std::find(kResourceCalls.begin(), kResourceCalls.end(), c.name) != kResourceCalls.end()) n.push_back(c.name);
  return n;
}

void set(const char* name, int64_t v) { zykist_(name, &v, std::strlen(name)); }

// Feeds CARDS to the card reader; returns what was printed.
std::string cards(const std::string& text) {
  const std::string path = testing::TempDir() + "zyk_cards_" + std::to_string(getpid());
  std::ofstream(path) << text;
  constexpr int64_t kCardUnit = 23;
  EXPECT_TRUE(unit_open(kCardUnit, path.c_str(), true));
  ipar(P::LUINPT) = kCardUnit;
  const std::string out = printed(zykset_);
  unit_close(kCardUnit);
  std::remove(path.c_str());
  return out;
}

// TEXT holds each of PARTS, in this order.
void expect_in_order(const std::string& text, const Names& parts) {
  size_t at = 0;
  for (const std::string& p : parts) {
    const size_t found = text.find(p, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: [" << p << "] in\n" << text;
    at = found + p.size();
  }
}

class Restart : public testing::Test {
 protected:
  void SetUp() override {
    start();
    maxcpu_ = ipar(P::MAXCPU);
    ASSERT_GE(maxcpu_, 3) << "the cases need at least three processors";
    calls().clear();
  }
  void TearDown() override { zykend_(); }
  int64_t maxcpu_ = 0;
};

TEST_F(Restart, CpuCountRestartsThePoolAndTheWorkersInOrder) {
  set("IPRDBG", 2);
  calls().clear();
  const std::string out = printed([] { set("MAXCPU", 3); });
  EXPECT_EQ(resource_calls(), (Names{"numa_tpend", "memend", "cpuend", "cpuini", "memini"}));
  EXPECT_EQ(first_arg("update"), 0x40);
  expect_in_order(out,
                  {"\nzyk__update(64): Starting: ZYKDAT.update=3\n   Restarting\n\n", "\nEnding NUMA.\n",
                   "\nReturning Memory\n", "\nStopping CPU processes\n", "\nInitializing CPU processes\n",
                   "\n Default MAXCPU parameter...............=   3\n", "\nInitializing Memory\n",
                   "\n Memory for ZYK...............(R8 words)=", "\nzyk__update(64): Ending:   ZYKDAT.update=0\n"});
  EXPECT_NE(out.find("\n Ending " + std::to_string(maxcpu_ - 1) + " CPU threads.\n"), std::string::npos)
      << "the workers stop with the count in use";
  EXPECT_EQ(ipar(P::MAXCPU), 3);
  EXPECT_EQ(in_use(P::MAXCPU), 3);
  EXPECT_EQ(zykdat_[dat::CHCPUS], 2);
  EXPECT_EQ(zykdat_[dat::UPDATE], 0);
  EXPECT_EQ(startup_state(), 5);
}

TEST_F(Restart, AlignmentRestartsOnlyThePool) {
  const int64_t workers = zykdat_[dat::CHCPUS];
  zykdat_[dat::UPDATE] = upd::GPU;  // no GPU runs: the GPU bit starts and stops nothing
  const std::string out = printed([] { set("MALIGN", 1024); });
  EXPECT_EQ(resource_calls(), (Names{"numa_tpend", "memend", "memini"}));
  EXPECT_EQ(in_use(P::MALIGN), 1024);
  EXPECT_EQ(zykdat_[dat::CHCPUS], workers);
  EXPECT_EQ(out.find(" Default MAXCPU"), std::string::npos);
  EXPECT_NE(out.find(" Memory for ZYK"), std::string::npos);
}

// Alignments beyond the huge-page size are refused by the cards (a card never
// raises an error number); the largest one rebuilds the pool and the run goes on.
TEST_F(Restart, HugeAlignmentsAreRefusedAndTheLargestRebuildsThePool) {
  testing::internal::CaptureStderr();  // the error unit LUERR 0
  cards("MALIGN=4294967296\nLPAGE=4398046511104\nLSECTR=4294967296\nMALIGN=262144\nRETURN\n");
  const std::string warnings = testing::internal::GetCapturedStderr();
  for (const char* name : {"MALIGN", "LPAGE ", "LSECTR"})
    EXPECT_NE(warnings.find(std::string(" WARNING: ZYKIST(") + name), std::string::npos) << name << "\n" << warnings;
  EXPECT_EQ(resource_calls(), (Names{"numa_tpend", "memend", "memini"}));
  EXPECT_EQ(in_use(P::MALIGN), 262144);
  EXPECT_EQ(zykdat_[dat::MDADDR] % (8 * 262144), 0) << "the pool starts on a huge-page boundary";
  EXPECT_LE(ipar(P::LSECTR), 262144);
  EXPECT_EQ(ipar(P::NERROR), 0);
  EXPECT_EQ(startup_state(), 5);
}

TEST_F(Restart, WaitsForTheNextUserCall) {
  // A request left in the update word is carried out when the next user
  // routine is entered.
  ipar(P::MALIGN) = 2048;
  zykdat_[dat::UPDATE] = upd::MEMORY;
  int64_t v = 0;
  zykigt_("MALIGN", &v, 6);
  EXPECT_EQ(resource_calls(), (Names{"numa_tpend", "memend", "memini"}));
  EXPECT_EQ(in_use(P::MALIGN), 2048);
  EXPECT_EQ(zykdat_[dat::UPDATE], 0);
}

TEST_F(Restart, AChangeAndBackRestartsNothingAndKeepsTheOtherValuesSet) {
  const std::string out = cards("IPRDBG=2\nMAXCPU=2\nMAXCPU=" + std::to_string(maxcpu_) + "\nIOSYNC=1\nRETURN\n");
  EXPECT_EQ(first_arg("update"), 0x40);
  EXPECT_EQ(resource_calls(), Names{});
  EXPECT_NE(out.find("zyk__update: No routines restarted.\n"), std::string::npos) << out;
  EXPECT_EQ(ipar(P::MAXCPU), maxcpu_);
  EXPECT_EQ(ipar(P::IOSYNC), 1) << "a value whose change restarts nothing stays set";
  EXPECT_EQ(in_use(P::IOSYNC), 0) << "it is in use from the next start";
  EXPECT_EQ(zykdat_[dat::UPDATE], 0);
}

TEST_F(Restart, WithoutAFlagOnlyTheUpdateWordIsCleared) {
  zykdat_[dat::UPDATE] = upd::MEMORY | upd::GPU;
  const int64_t none = 0;
  zyk__update_(&none);
  EXPECT_EQ(resource_calls(), Names{});
  EXPECT_EQ(zykdat_[dat::UPDATE], 0);
}

TEST_F(Restart, RestrictedRunStaysRestricted) {
  zykend_();
  start(2);
  calls().clear();
  set("MALIGN", 1024);
  EXPECT_EQ(resource_calls(), (Names{"numa_tpend", "memend", "memini"}));
  EXPECT_EQ(startup_state(), 6) << "a restart must not open the run to files";
}

// The resources a return to the start-up values restarts: the masks of the
// parameters whose values in use differ from those at the end of start-up.
TEST(Reset, MarksWhatDiffersFromTheEndOfStartUp) {
  struct Case {
    std::vector<int> changed;
    int64_t update;
  };
  const Case cases[] = {
      {{}, 0},
      {{P::MAXMD}, upd::MEMORY},
      {{P::IPFN1}, upd::MEMORY},
      {{P::MAXCPU}, upd::MEMORY | upd::CPU},
      {{P::MAXGPU}, upd::MEMORY | upd::GPU},
      {{P::MAXCPU, P::MAXGPU}, upd::MEMORY | upd::CPU | upd::GPU},
      {{P::IOTYPE, P::NUMIOQ, P::INCORE, P::IBIND}, 0},
  };
  for (const Case& c : cases) {
    for (int k = 1; k <= kNumResourceParams; ++k) zyki8_[i8::IN_USE - 1 + k] = zyki8_[i8::END_OF_STARTUP - 1 + k] = k;
    for (int k : c.changed) zyki8_[i8::IN_USE - 1 + k] = 100 + k;
    zykdat_[dat::UPDATE] = 8;  // replaced, not added to
    zyk__reset_();
    EXPECT_EQ(zykdat_[dat::UPDATE], c.update) << "first changed parameter " << (c.changed.empty() ? 0 : c.changed[0]);
  }
}

}  // namespace
}  // namespace zyk::test
