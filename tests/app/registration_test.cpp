// The program's initialisers and its default user routines: after the
// registration the library's dispatcher reaches the program's routines by
// id; the hooks the program has no work for end the run as documented.
// zyk__eexit2_ is wrapped (see CMakeLists) to show what the hooks hand it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>

#include "app/gridranger.hpp"
#include "exec/host/user_routines.hpp"
#include "tests/exec/child.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"

extern "C" {
[[noreturn]] void __real_zyk__eexit2_(const int64_t* id, const int64_t* nerr, const int64_t* d1);
[[noreturn]] void __wrap_zyk__eexit2_(const int64_t* id, const int64_t* nerr, const int64_t* d1) {
  std::fprintf(stderr, "eexit2(%lld, %lld, %lld)\n", static_cast<long long>(*id),
               static_cast<long long>(*nerr), static_cast<long long>(*d1));
  __real_zyk__eexit2_(id, nerr, d1);
}
}

namespace {

using zyk::test::ChildResult;
using zyk::test::kReturned;
using zyk::test::run_in_child;

constexpr int kFailure = 255;  // exit status -1

// Calls routine id ID through the library's dispatcher with ARGS.
void dispatch(int64_t id, void* const* args) {
  zyk__zykusr_(&id, args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7], args[8],
               args[9], args[10], args[11], args[12]);
}

TEST(Registration, DispatcherReachesTheProgramsRoutines) {
  const ChildResult r = run_in_child([] {
    zykini_();
    bool ok = zyk::startup_state() == 5;
    int64_t table[gridranger::kUserRoutines];
    gridranger::fill_user_entry(table);
    for (int k = 0; k < gridranger::kUserRoutines; ++k) ok = ok && zykdat_[zyk::dat::USER_ENTRY + k] == table[k];
    // Id 133: column 2 of a full matrix of order 2, rows 1..2, as rsublk_ fills it.
    mydata_.order = 2;
    double a[4] = {0, 0, 0, 0}, d[2] = {0, 0};
    int64_t first[2] = {1, 1}, cp[2] = {0, 1}, jf = 2, jl = 2, if_ = 1, il = 2, stride = 1;
    void* block[13] = {a, d, first, cp, &jf, &jl, &if_, &il, &stride};
    dispatch(133, block);
    ok = ok && a[2] == -1.0 && d[0] == 0.0 && d[1] == 1.0;
    // Id 147 returns at once.
    int64_t words[13] = {};
    void* list[13];
    for (int k = 0; k < 13; ++k) list[k] = &words[k];
    dispatch(147, list);
    std::fprintf(stderr, "checked %d\n", ok ? 1 : 0);
    zykend_();
  });
  EXPECT_EQ(r.status, kReturned) << r.err;
  EXPECT_NE(r.err.find("checked 1"), std::string::npos) << r.err;
}

TEST(Registration, StartOptionOneIsTheRestrictedStart) {
  // Each start runs in a fresh directory of its own, also the data directory.
  auto start = [](int64_t iopt) {
    return run_in_child([iopt] {
      char dir[] = "/tmp/zyk_app_start_XXXXXX";
      if (mkdtemp(dir) == nullptr || chdir(dir) != 0) return;
      setenv("ZYKDISK", dir, 1);
      zykin2_(&iopt);
      std::fprintf(stderr, "INIZYK %lld\n", static_cast<long long>(zyk::startup_state()));
      std::fprintf(stderr, "files %d\n", int(std::distance(std::filesystem::directory_iterator(dir),
                                                             std::filesystem::directory_iterator())));
      zykend_();
      std::filesystem::remove_all(dir);
    });
  };
  const ChildResult normal = start(0), restricted = start(1);
  ASSERT_EQ(normal.status, kReturned) << normal.err;
  ASSERT_EQ(restricted.status, kReturned) << restricted.err;
  EXPECT_NE(normal.err.find("INIZYK 5"), std::string::npos);
  EXPECT_NE(restricted.err.find("INIZYK 6"), std::string::npos) << restricted.err;
  EXPECT_NE(restricted.err.find("files 0"), std::string::npos) << restricted.err;
  // The start-up report of the data directories belongs to a normal start only.
  for (const char* line : {" Current working directory", " ZYK File Systems:"}) {
    EXPECT_NE(normal.out.find(line), std::string::npos) << line;
    EXPECT_EQ(restricted.out.find(line), std::string::npos) << line;
  }
}

TEST(Registration, HooksWithoutWorkEndTheRunWithUsrsub) {
  const char* names[] = {"rsupiv", "csupiv", "rsumm1", "csumm1", "rsutr1", "csutr1"};
  for (int64_t id = 140; id <= 145; ++id) {
    const ChildResult r = run_in_child([id] {
      zykini_();
      void* none[13] = {};
      dispatch(id, none);
    });
    const std::string ids = std::to_string(id);
    EXPECT_EQ(r.status, kFailure) << id;
    EXPECT_NE(r.err.find("eexit2(" + ids + ", 37, " + ids + ")"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("* ZYK_ERR_USRSUB     *"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("SUBROUTINE NAME = " + std::string(names[id - 140])), std::string::npos) << r.err;
  }
}

TEST(Registration, OpenMpHookPrintsAndEndsTheProcess) {
  struct Case {
    int64_t request;
    const char* text;
  };
  const Case cases[] = {
      {1,
       "\nzykomp in library zyknoshr.a called\nIf you want to use openmp, you should include file "
       "zykomp.o ahead of zyknoshr.a in the link command\n\n"},
      {7, "\nzykomp: Bad OpenMP routine request.\n        Routine number requested=7\n        Exiting\n"},
  };
  for (const Case& c : cases) {
    const ChildResult r = run_in_child([&c] {
      int64_t result = 0;
      zykomp_(&result, &c.request);
    });
    EXPECT_EQ(r.status, kFailure) << c.request;
    EXPECT_EQ(r.out, c.text);
  }
}

}  // namespace
