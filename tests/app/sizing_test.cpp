// The program's sizing against what the library then does: every order
// the trial initialisation offers or accepts is one the type's initialiser
// takes, and past the trial's edge the two agree as well, for pools from
// 50,000 words to the default, every type, in memory and on disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/gridranger.hpp"
#include "app/sizing.hpp"
#include "exec/update.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"
#include "zyklua.hpp"

namespace gridranger_test {
namespace {

namespace fs = std::filesystem;

int64_t param(const char* name) {
  int64_t v = 0;
  zykigt_(name, &v, std::strlen(name));
  return v;
}
void set_param(const char* name, int64_t v) { zykist_(name, &v, std::strlen(name)); }

// F() with what the library prints on standard output set aside.
template <class F>
auto quiet(F f) {
  testing::internal::CaptureStdout();
  const auto r = f();
  testing::internal::GetCapturedStdout();
  return r;
}

using InitFn = void (*)(const int64_t*, const int64_t*, const char*, int64_t*, size_t);
constexpr InitFn kInit[] = {rsdi_, rndi_, chdi_, csdi_, cndi_};

// Errors return for the length of a scope.
class ErrorsReturn {
 public:
  ErrorsReturn() : saved_(zyk::ipar(zyk::P::IERROR)) {
    zyk::ipar(zyk::P::IERROR) = 1;
    zyk::ipar(zyk::P::NERROR) = 0;
  }
  ~ErrorsReturn() {
    zyk::ipar(zyk::P::IERROR) = saved_;
    zyk::ipar(zyk::P::NERROR) = 0;
  }
  // The error of the last call, cleared for the next one.
  int64_t take() {
    const int64_t e = zyk::ipar(zyk::P::NERROR);
    zyk::ipar(zyk::P::NERROR) = 0;
    return e;
  }
  ErrorsReturn(const ErrorsReturn&) = delete;
  ErrorsReturn& operator=(const ErrorsReturn&) = delete;

 private:
  int64_t saved_;
};

// The library started once, as the program starts it, with its files in a
// directory of the test's own; the processors (0: as many as the run
// starts with), the pool and the placement set per case.
class ProgramSizing : public testing::TestWithParam<int64_t> {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/zykgrsXXXXXX";
    dir_ = mkdtemp(tmpl);
    setenv("ZYKDISK", dir_.c_str(), 1);
    testing::internal::CaptureStdout();
    zykini_();
    set_param("MDATAU", 2);
    set_param("IOTYPE", 2);
    set_param("IPRI", 0);
    default_pool_ = param("MAXMD");
    default_cpus_ = param("MAXCPU");
    neqbio_ = param("NEQBIO");
    testing::internal::GetCapturedStdout();
  }
  static void TearDownTestSuite() {
    testing::internal::CaptureStdout();
    zykend_();
    testing::internal::GetCapturedStdout();
    unsetenv("ZYKDISK");
    fs::remove_all(dir_);
  }

  // The pool of WORDS words in force, as after the cards that set it.
  static void pool(int64_t words) {
    set_param("MAXMD", words);
    const int64_t restart = zyk::update_flags::RESTART;
    zyk__update_(&restart);
  }

  // The program's choice of placement: on disk when the data directory
  // gives words, else in memory.
  static gridranger::Sizes placed(double disk) {
    set_param("INCORE", disk > 0 ? 0 : 1);
    return gridranger::Sizes(disk);
  }

  static gridranger::Trial trial(int64_t mod, int64_t n) {
    return quiet([&] { return gridranger::try_order(mod, n, neqbio_); });
  }
  static bool trial_takes(int64_t mod, int64_t n, const gridranger::Sizes& sizes) {
    return gridranger::fits(trial(mod, n), sizes);
  }

  // The type's initialiser of the full matrix of order N, as the program
  // calls it; the error it returns (0: the file was made, and is closed).
  static int64_t initialise(int64_t mod, int64_t n) {
    return quiet([&] {
      ErrorsReturn errors;
      int64_t lua[zyk::lua::WORDS] = {};
      const int64_t full = -1;
      kInit[mod - 1](&full, &n, "LUF", lua, 3);
      const int64_t e = errors.take();
      if (e == 0) zykcm_(lua);
      return e;
    });
  }

  // An order the trial accepts whose successor it refuses, searched upward
  // from an order it accepts.
  static int64_t trial_edge(int64_t mod, int64_t accepted, const gridranger::Sizes& sizes) {
    int64_t lo = accepted, hi = 2 * accepted;
    while (trial_takes(mod, hi, sizes)) {
      lo = hi;
      hi *= 2;
    }
    while (hi - lo > 1) {
      const int64_t mid = lo + (hi - lo) / 2;
      (trial_takes(mod, mid, sizes) ? lo : hi) = mid;
    }
    return lo;
  }

  static inline std::string dir_;
  static inline int64_t default_pool_ = 0, default_cpus_ = 0, neqbio_ = 0;
};

// Pools from 50,000 words to the default, four times larger each, on the
// run's processors and on one (the blocking takes its task shares from
// their number). Files on disk in a data directory of 16 pools up to the
// default pool (a file on disk is laid out, not written), and, while the
// files and tables of the largest orders stay small, in memory and on a
// data directory that holds any file, where the orders reach what the pool
// can block. At each the offered order, the trial's edge above it and the
// order past the edge.
TEST_P(ProgramSizing, EveryOrderTheTrialOffersOrAcceptsIsOneTheInitialiserTakes) {
  constexpr int64_t kSmallPools = int64_t(1) << 24;  // 16 M words (128 MB)
  constexpr double kAnyFile = 1e15;                   // words of a data directory that holds any file
  std::vector<int64_t> pools;
  for (int64_t p = 50000; p < default_pool_; p *= 4) pools.push_back(p);
  pools.push_back(default_pool_);
  set_param("MAXCPU", GetParam() > 0 ? GetParam() : default_cpus_);
  for (const int64_t words : pools) {
    quiet([&] {
      pool(words);
      return 0;
    });
    const double maxmd = double(param("MAXMD"));
    struct Placement {
      const char* name;
      double disk;
    };
    for (const Placement& where : {Placement{"in memory", 0}, Placement{"on disk of 16 pools", 16 * maxmd},
                                   Placement{"on disk of any size", kAnyFile}}) {
      if (words > kSmallPools && where.disk != 16 * maxmd) continue;
      const gridranger::Sizes sizes = placed(where.disk);
      for (int64_t mod = 1; mod <= 5; ++mod) {
        SCOPED_TRACE("pool " + std::to_string(sizes.maxmd) + " " + where.name + ", type " + std::to_string(mod));
        const int64_t offered = quiet([&] { return gridranger::offered_order(mod, sizes, neqbio_); });
        ASSERT_GE(offered, 1);
        EXPECT_EQ(initialise(mod, offered), 0) << "the offered order " << offered;
        const int64_t edge = trial_edge(mod, offered, sizes);
        // On disk every order accepted has files the data directory holds.
        if (where.disk > 0) {
          EXPECT_LE(trial(mod, edge).fsize, where.disk) << edge;
        }
        EXPECT_EQ(initialise(mod, edge), 0) << "the largest order the trial accepts, " << edge;
        // Past the edge the library's trial and the initialiser agree too
        // (on disk the program may refuse a file the library would make).
        const bool made = trial(mod, edge + 1).fsize > 0;
        EXPECT_EQ(initialise(mod, edge + 1) == 0, made) << "the order past the trial's edge, " << edge + 1;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Processors, ProgramSizing, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int64_t>& i) {
                           return i.param > 0 ? "One" : "AsTheRunStarts";
                         });

}  // namespace
}  // namespace gridranger_test
