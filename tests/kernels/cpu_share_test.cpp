// The CPU share of the split operations: the first request of each kind, the
// damped refinement from measured times, the messages, and the conjugation of
// strided complex vectors.
#include "kernels/cpu_share.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/exec/exec_fixture.hpp"
#include "tests/kernels/gemm_ref.hpp"
#include "zykdef.hpp"

using namespace zyk;
using namespace zyk::test;

namespace {

class CpuShare : public testing::Test {
 protected:
  void SetUp() override {
    zyk_test::make_started_tables();
    reset_kernel_state();
    for (int i = 0; i < 3; ++i) zykdr8_[dr8::CPURAT + i] = -1.0;
    ipar(P::CPUFLP) = 10;
    ipar(P::MAXCPU) = 8;
    ipar(P::GPUFLP) = 400;
    ipar(P::MAXGPU) = 2;
    rpar(R::CSAFE) = 90.0;
    ipar(P::GPUPR) = 0;
    ipar(P::LUDBUG) = 6;
  }
  static double share(int64_t kind) { return zykdr8_[dr8::CPURAT + kind - 1]; }
  static int64_t first(int64_t kind, int64_t ipct, double size = 1.0) {
    zyk__cpur1_(&kind, &ipct, &size);
    return ipct;
  }
  static int64_t measured(int64_t kind, double tc, double tg) {
    int64_t ipct = -99;
    zyk__cpur2_(&kind, &ipct, &tc, &tg);
    return ipct;
  }
};

TEST_F(CpuShare, FirstRequestFromThePerformanceFiguresOrThePercentage) {
  // 0.9 * (10 * 8) / (400 * 2) = 0.09.
  EXPECT_EQ(first(1, -1, 5e9), 9);
  EXPECT_NEAR(share(1), 0.09, 1e-15);
  EXPECT_EQ(zykdr8_[dr8::CPUSIZ], 5e9);
  // Later requests of the kind only report the share.
  EXPECT_EQ(first(1, 100), 9);
  struct Given {
    int64_t ipct;
    double ratio;
  };
  for (const Given& g : {Given{0, 0.0}, Given{100, 1.0}, Given{40, 0.4}}) {
    zykdr8_[dr8::CPURAT + 1] = -1.0;
    EXPECT_EQ(first(2, g.ipct), int64_t(std::trunc(g.ratio * 100))) << g.ipct;
    EXPECT_EQ(share(2), g.ratio) << g.ipct;
  }
  // Without a GPU figure everything stays on the CPU.
  ipar(P::MAXGPU) = 0;
  EXPECT_EQ(first(3, -1), 100);
  EXPECT_EQ(share(3), 1.0);
}

TEST_F(CpuShare, RefinementIsDampedAndBounded) {
  struct Step {
    double start, tc, tg, after;
  };
  const Step steps[] = {
      {0.25, 1.0, 2.0, 0.30},    // asks for 0.45: up by 0.05 only
      {0.25, 1.0, 1.1, 0.2475},  // asks for 0.2475: taken as it is
      {0.30, 4.0, 1.0, 0.20},    // asks for 0.0675: down by 0.1 only
      {1.00, 0.0, 3.0, 0.90},    // no CPU time: the time ratio counts as 1
      {0.05, 1.0, -5.0, 0.0},    // a negative GPU time would push it below 0
  };
  for (const Step& s : steps) {
    zykdr8_[dr8::CPURAT] = s.start;
    const int64_t ipct = measured(1, s.tc, s.tg);
    EXPECT_NEAR(share(1), s.after, 1e-12) << s.start << " " << s.tc << " " << s.tg;
    EXPECT_EQ(ipct, int64_t(std::trunc(share(1) * 100)));
  }
  // Times that are not numbers change nothing.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (const auto& [tc, tg] : {std::pair{nan, 1.0}, std::pair{1.0, inf}, std::pair{inf, inf}}) {
    zykdr8_[dr8::CPURAT] = 0.25;
    EXPECT_EQ(measured(1, tc, tg), 25);
    EXPECT_EQ(share(1), 0.25);
  }
}

TEST_F(CpuShare, MessagesUnderGpuprEight) {
  ipar(P::GPUPR) = 8;
  testing::internal::CaptureStdout();
  first(1, -1);
  first(2, 25);
  zykdr8_[dr8::CPURAT] = 0.25;
  measured(1, 1.0, 2.0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\n"
            " ZYK__CPURAT: Initializing  values for XXGEMM\n"
            "   CPU performace........(Gflops)   80.0\n"
            "   GPU performance.......(Gflops)  800.0\n"
            "   Ratio CPU/GPU..............(%) 10.000\n"
            "   New  CPU Ratio.............(%)  9.000\n"
            "\n"
            " ZYK__CPURAT: Initializing  values for XXTRSM\n"
            "   Initial starting ratio of CPU/GPU work specified...)   25.0\n"
            "\n"
            " ZYK__CPURAT: Updating values for XXGEMM\n"
            "   CPU time used.........(sec.)  1.000\n"
            "   GPU time used.........(sec.)  2.000\n"
            "   Last CPU Ratio...........(%) 25.000\n"
            "   Ratio CPU/GPU time.......(%) 50.000\n"
            "   New  CPU Ratio...........(%) 30.000\n");
  ipar(P::GPUPR) = 0;
  testing::internal::CaptureStdout();
  first(3, 50);
  measured(3, 1.0, 1.0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(Conjugate, StridedAndInPlace) {
  const auto a = random_array<cplx>(40, 3);
  for (const int64_t n : {0, 1, 4, 7, 9}) {
    // A every 2nd entry into C every 3rd; the others untouched.
    std::vector<cplx> c(40, cplx(9, 9));
    const int64_t ia = 2, ic = 3;
    cvconj_(a.data(), &ia, c.data(), &ic, &n);
    for (int64_t e = 0; e < 40; ++e) {
      const bool target = e % ic == 0 && e / ic < n;
      EXPECT_EQ(c[size_t(e)], target ? std::conj(a[size_t(e / ic * ia)]) : cplx(9, 9))
          << "N " << n << " entry " << e;
    }
    // In place with equal strides.
    auto x = a;
    cvconj_(x.data(), &ia, x.data(), &ia, &n);
    for (int64_t e = 0; e < 40; ++e) {
      const bool target = e % ia == 0 && e / ia < n;
      EXPECT_EQ(x[size_t(e)], target ? std::conj(a[size_t(e)]) : a[size_t(e)]);
    }
  }
}

}  // namespace
