// Set-up shared by the memory-pool tests: the tables as start-up leaves them,
// a pool made with chosen parameters, and death tests whose children report
// the error number and details they stored.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "exec/memory/pool.hpp"
#include "exec/threads/sem.hpp"
#include "exec/threads/threads.hpp"
#include "run/startup.hpp"
#include "tests/exec/exec_fixture.hpp"
#include "zykdef.hpp"

namespace zyk::test {

struct PoolParams {
  int64_t maxmd = 1000;
  int64_t malign = 1;
  int64_t mdhow = 1;   // malloc
  int64_t mdwhen = 0;  // at beginning
  int64_t mdpadd = 0;
  int64_t lpagew = 8;  // words to which MAXMD is rounded; 0 keeps the page
  int64_t maxcpu = 2;
  int64_t mdinit = 0;
  int64_t nopage = -1;
};

// Ends the pool a test made and left: every region still held is returned
// first (as a test's units and caller arrays hold them), then the pool. A
// pool mapped as required keeps its reference page in record 0.
inline void end_pool() {
  if (zykdat_[dat::MDSIZE] == 0) return;
  const int64_t first = ipar(P::MDWHEN) == 1 ? 1 : 0;
  for (int round = 0; round < kMaxRegions; ++round) {
    int64_t held = -1;
    for (int64_t i = nreg() - 1; i >= first && held < 0; --i)
      if (ZYKREG[i].lenreg < 0) held = i;
    if (held < 0) break;
    zyk__retreg(ZYKREG[held].md1reg, ZYKREG[held].md2reg);
  }
  testing::internal::CaptureStdout();
  zyk__memend_();
  testing::internal::GetCapturedStdout();
}

// The tables as start-up leaves them, start-up finished, with the semaphore
// table made and the observer tables filled (the page file of the pool is
// the file store's); no NUMA start ran, so threads are not bound. A pool an
// earlier test of the process left is ended first.
inline void start_tables() {
  end_pool();
  int64_t mode = 0;
  zyk__inicom_(&mode);
  install_observers();
  ipar(P::NUMAFX) = 0;
  zyk__semini_();
  ipar(P::MAXCPU) = 2;
  ipar(P::NPNODE) = 1;
  ipar(P::NUMNOD) = 1;
  set_startup_state(5);
}

// Starts 7 CPU workers unless workers run already, so that work split over
// up to 8 tasks finds its threads; MAXCPU is left as the caller set it. The
// test stops them (zyk_test::stop_workers) before it ends.
inline void with_workers() {
  if (zykdat_[dat::CHCPUS] > 0) return;
  const int64_t maxcpu = ipar(P::MAXCPU);
  zyk_test::start_workers(8);
  ipar(P::MAXCPU) = maxcpu;
}

inline void set_pool_params(const PoolParams& p) {
  ipar(P::MAXMD) = p.maxmd;
  ipar(P::MALIGN) = p.malign;
  ipar(P::MDHOW) = p.mdhow;
  ipar(P::MDWHEN) = p.mdwhen;
  ipar(P::MDPADD) = p.mdpadd;
  ipar(P::MAXCPU) = p.maxcpu;
  ipar(P::MDINIT) = p.mdinit;
  ipar(P::NOPAGE) = p.nopage;
  if (p.lpagew > 0) zykdat_[dat::LPAGEW] = p.lpagew;
}

inline void make_pool(const PoolParams& p) {
  start_tables();
  set_pool_params(p);
  zyk__memini_();
}

struct Region {
  int64_t md1 = 1, md2 = 0;
  int64_t words() const { return md2 - md1 + 1; }
};

inline Region get_region(int64_t words, const char* name = "test", int64_t maxlmd = 0) {
  Region r;
  zyk__getreg(words, &r.md1, &r.md2, maxlmd, name, int64_t(std::strlen(name)));
  return r;
}

// One record of the table as the tests compare it.
struct Rec {
  int64_t lenreg, md1reg, md2reg;
  bool operator==(const Rec&) const = default;
};
inline std::vector<Rec> table() {
  std::vector<Rec> t;
  for (int64_t i = 0; i < nreg(); ++i) t.push_back({ZYKREG[i].lenreg, ZYKREG[i].md1reg, ZYKREG[i].md2reg});
  return t;
}
inline std::ostream& operator<<(std::ostream& os, const Rec& r) {
  return os << "{" << r.lenreg << ", " << r.md1reg << ", " << r.md2reg << "}";
}

// Every word of region R (offsets from the pool's base) can be written and
// read back: under AddressSanitizer this proves it lies in its mapping.
inline void fill_and_check(const Region& r, int64_t tag) {
  int64_t* w = reinterpret_cast<int64_t*>(pool_word(0));
  for (int64_t k = r.md1; k <= r.md2; ++k) w[k] = tag + k;
  for (int64_t k = r.md1; k <= r.md2; ++k) ASSERT_EQ(w[k], tag + k) << "word " << k;
}

// Maps BYTES at BLOCK (page aligned) shared with forked children, keeping its
// contents, so that the parent sees what a child stored before it ended.
inline void share_with_children(void* block, size_t bytes) {
  std::vector<char> keep(static_cast<char*>(block), static_cast<char*>(block) + bytes);
  void* p = mmap(block, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  ASSERT_EQ(p, block);
  std::memcpy(block, keep.data(), bytes);
}

inline bool ended_with_failure(int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; }

// Runs BODY in a child that must end the run with a failure status, printing
// TEXT (a regular expression over both output streams); the parent then sees
// the error number and details the child stored.
template <class F>
void expect_run_ended(F body, const std::string& text) {
  GTEST_FLAG_SET(death_test_style, "fast");
  share_with_children(zyki8_, sizeof zyki8_);
  share_with_children(zykdat_, sizeof zykdat_);
  ipar(P::NERROR) = 0;
  std::fflush(nullptr);
  EXPECT_EXIT(
      {
        dup2(2, 1);
        body();
        std::fflush(nullptr);
        std::_Exit(0);
      },
      ended_with_failure, text);
}

inline int64_t error_detail(int i) { return zykdat_[dat::DETAIL + i]; }

}  // namespace zyk::test
