// A started dashboard for the Performance page and its pictures: hooks called
// by reference, the page rewritten at once, and matrix attribute lists of
// small block matrices.
#pragma once

#include "dashboard/hooks.hpp"
#include "exec/memory/memory_report.hpp"
#include "dashboard_fixture.hpp"
#include "zykdat.hpp"
#include "zyklua.hpp"
#include "zyknamc.hpp"

namespace zyk_test {

namespace perf_bits {
inline constexpr int64_t COMPONENTS = 2, PICTURE = 32, TIMES = 64, LAST_ROW = 128, TRACE = 256,
                         DIAGONAL = 4096;
}

// The attribute list of a matrix of SEGMENTS block columns of BLOCK equations.
inline std::array<int64_t, zyk::lua::WORDS> block_lua(int64_t segments, int64_t symmetry,
                                                       int64_t format = zyk::fmt::BLOCK, int64_t block = 100,
                                                       int64_t dtype = zyk::dtype::REAL) {
  std::array<int64_t, zyk::lua::WORDS> lua{};
  lua[zyk::lua::NUMSEG] = segments;
  lua[zyk::lua::NUMEQ] = segments * block;
  lua[zyk::lua::IDTYPE] = dtype;
  lua[zyk::lua::ISYM] = symmetry;
  lua[zyk::lua::MFMAT] = format;
  lua[zyk::lua::NEQBIO] = block;
  return lua;
}

class PerformanceTest : public DashboardTest {
 protected:
  void SetUp() override {
    DashboardTest::SetUp();
    zyk::ipar(zyk::P::IWATCH) = zyk::watch::SCHEDULER;
  }
  void TearDown() override {
    // The next test's start-up clears the allocation records.
    auto& pic = zyk::zykrpt_.pic;
    if (pic.array != nullptr) zyk__free_(std::exchange(pic.array, nullptr));
    DashboardTest::TearDown();
  }
  // Starts the dashboard with IWATCH = 1 + BITS.
  void start_with(int64_t bits) {
    zyk::ipar(zyk::P::IWATCH) = zyk::watch::SCHEDULER | bits;
    start();
  }
  std::string performance() {
    printed(zyk__htmlperformance_);
    return page("Performance");
  }
  static void rstart(int64_t id) { zyk__htmlrstart_(&id); }
  static void fstart(int64_t f) { zyk__htmlfstart_(&f); }
  static void fend(double flops) { zyk__htmlfend_(&flops); }
  static void tstart(int64_t t) { zyk__htmltstart_(&t); }
  static void tend(int64_t t, double flops) { zyk__htmltend_(&t, &flops); }
  static void rwork(double flops) { zyk__htmlrwork_(&flops); }
  static double rate(int row, int col) { return zyk::zykrpt_.perf.rate[row][col].load(); }
  static double flops(int row, int col) { return zyk::zykrpt_.perf.flops[row][col].load(); }
  static double& io_wait() { return ::zykdr8_[zyk::dr8::TIME_WALL + zyk::rid::iowait]; }
};

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace zyk_test
