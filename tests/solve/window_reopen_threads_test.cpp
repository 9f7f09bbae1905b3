// Worker threads that reopen a file of direct transfers with zykget_ and
// IROW1 0 at the same time: the unit is reopened once, never by two threads
// at once, and the caller's IOTYPE and IFKEEP are as they were afterwards.
// The reopens are watched through the linker: the first one in waits for a
// second to arrive, and a second one leaves only after the first has given
// back the parameters it borrowed, the order in which two reopens that
// overlap lose the caller's values.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "exec/threads/threads.hpp"
#include "tests/solve/solve_fixture.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"
#include "zykfil.hpp"
#include "zyklux.hpp"

namespace {
std::mutex g_lock;
std::condition_variable g_arrived;
int g_inside = 0, g_most = 0, g_calls = 0;
int64_t g_caller_iotype = 0;
bool g_watch = false;  // the workers' reopens are watched, not the caller's
}  // namespace

extern "C" {
void __real_zyk__copen2_(const int64_t* lu);
void __wrap_zyk__copen2_(const int64_t* lu) {
  using namespace std::chrono_literals;
  if (!g_watch) return __real_zyk__copen2_(lu);
  bool second = false;
  {
    std::unique_lock<std::mutex> hold(g_lock);
    ++g_calls;
    second = ++g_inside > 1;
    g_most = std::max(g_most, g_inside);
    g_arrived.notify_all();
    if (!second) g_arrived.wait_for(hold, 500ms, [] { return g_inside > 1; });
  }
  if (second) {
    // Until the first reopen has put the caller's IOTYPE back.
    for (int k = 0; k < 500 && zyk::ipar(zyk::P::IOTYPE) != g_caller_iotype; ++k)
      std::this_thread::sleep_for(1ms);
  }
  __real_zyk__copen2_(lu);
  std::lock_guard<std::mutex> hold(g_lock);
  --g_inside;
}
}

namespace zyk::windowtest {
namespace {

class WindowReopen : public solvetest::SolveRun {};

TEST_F(WindowReopen, WorkersReopeningAtOnceReopenOnceAndLeaveTheParameters) {
  const int64_t n = 64, nv = 2, nt = 1;
  int64_t lux[lux::WORDS] = {};
  const int64_t iotype = ipar(P::IOTYPE), ifkeep = ipar(P::IFKEEP);
  ipar(P::IOTYPE) = 2;
  solvetest::open_vectors(n, nt, nv, "REOPV", 0, lux);
  const int u = int(lux[lux::UNIT]);
  if (fil_at(fil::IOTYPE, u) != 2) {
    ipar(P::IOTYPE) = iotype;
    zykcv_(lux);
    GTEST_SKIP() << "the file system of the test directory refuses direct transfers";
  }
  // The caller keeps IOTYPE 2 and IFKEEP 0 while its workers read.
  ipar(P::IFKEEP) = 0;
  g_caller_iotype = 2;
  int64_t zero = 0, one = 1, lda = n, nvv = nv;
  std::vector<double> a(size_t(n * nv));
  for (size_t k = 0; k < a.size(); ++k) a[k] = double(k) + 0.5;
  zykput_(lux, &n, &nvv, &zero, &one, a.data(), &lda);
  zykput_(lux, &n, &nvv, &one, &one, a.data(), &lda);
  int64_t past = n + 1;
  zykput_(lux, &n, &nvv, &past, &one, a.data(), &lda);
  ASSERT_EQ(ipar(P::NERROR), 0);
  ASSERT_EQ(fil_at(fil::IOTYPE, u), 2) << "back to direct transfers";

  g_watch = true;
  std::vector<std::vector<double>> back(size_t(nv), std::vector<double>(size_t(n), -1.0));
  auto worker = [&](int64_t node) {
    set_thread_node(node, kCpuKind);
    int64_t z = 0, o = 1, nn = n, ld = n, v = node;
    zykget_(lux, &o, &o, &z, &v, back[size_t(node - 1)].data(), &ld);
    zykget_(lux, &nn, &o, &o, &v, back[size_t(node - 1)].data(), &ld);
  };
  std::vector<std::thread> threads;
  for (int64_t node = 1; node <= nv; ++node) threads.emplace_back(worker, node);
  for (std::thread& t : threads) t.join();
  g_watch = false;

  EXPECT_EQ(ipar(P::NERROR), 0);
  EXPECT_EQ(g_most, 1) << "no two reopens at once";
  EXPECT_EQ(g_calls, 1) << "the unit reopened once";
  EXPECT_EQ(fil_at(fil::IOTYPE, u), 0) << "reopened for the windows";
  EXPECT_EQ(ipar(P::IOTYPE), 2) << "the caller's IOTYPE";
  EXPECT_EQ(ipar(P::IFKEEP), 0) << "the caller's IFKEEP";
  for (int64_t v = 1; v <= nv; ++v)
    EXPECT_EQ(back[size_t(v - 1)],
              std::vector<double>(a.begin() + (v - 1) * n, a.begin() + v * n))
        << "vector " << v;
  ipar(P::IOTYPE) = iotype;
  ipar(P::IFKEEP) = ifkeep;
  zykcv_(lux);
}

}  // namespace
}  // namespace zyk::windowtest
