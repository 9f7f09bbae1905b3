// The Performance page of a real block factorization and solve of order
// 2000 with IWATCH 99, on the wall clock, through the same hooks the block
// drivers call.
#include <cmath>
#include <regex>

#include "hooked_cholesky.hpp"
#include "perf_fixture.hpp"

extern "C" void openblas_set_num_threads(int);

namespace zyk_test {
namespace {

int count(const std::string& text, const std::string& pattern) {
  const std::regex re(pattern);
  return int(std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
}

using PerformanceRun = PerformanceTest;

TEST_F(PerformanceRun, ABlockFactorAndSolveOfOrder2000) {
  zyk::set_dashboard_clock(nullptr);
  openblas_set_num_threads(1);  // the test measures nothing
  start_with(perf_bits::COMPONENTS | perf_bits::PICTURE | perf_bits::TIMES);
  ASSERT_EQ(zyk::ipar(zyk::P::IWATCH), 99);
  constexpr int n = 2000, block = 250, segments = 8;
  SpdSystem sys(n);
  std::vector<double> l = sys.a, x = sys.b;
  HookedCholesky chol(n, block);
  ASSERT_TRUE(chol.factor(l.data()));

  std::string p = page("Performance");
  EXPECT_TRUE(contains(p, "target=\"_blank\">RSDF</a>; Time used=")) << p;
  EXPECT_TRUE(contains(p, "class=complete>COMPLETED</td>"));
  EXPECT_TRUE(contains(p, "<caption>Component Performance (Gflops)</caption>"));
  for (const char* row : {"Matrix Multiply", "Triangle Solve", "Triangle Multiply"})
    EXPECT_TRUE(contains(p, std::string("<th class=gnobottom>") + row + "</th>")) << row;
  for (const char* row : {"Matrix Multiply", "Triangle Solve", "Diagonal Factor", "Triangle Multiply",
                          "Total Compute", "I/O wait", "HTML", "Other", "Overall"})
    EXPECT_TRUE(contains(p, std::string("<th class=left>") + row + "</th>")) << row;
  EXPECT_FALSE(contains(p, "Profile"));
  EXPECT_TRUE(contains(p, "<caption>Legend</caption>"));
  EXPECT_TRUE(contains(p, "&lt-&nbsp;2000 Equations&nbsp;-&gt<br>\nDouble Real Data</caption>"));
  // Every block of the lower triangle factored, the mirror half hidden.
  EXPECT_EQ(count(p, "<td class=factored>L\\d,\\d</td>"), segments * (segments + 1) / 2);
  EXPECT_EQ(count(p, "<td class=symmetric></td>"), segments * (segments - 1) / 2);
  EXPECT_EQ(count(p, "class=(computing|accessing)>[A-Z]\\d"), 0) << p.substr(p.find("matrixtable"));
  // The rate display shows a figure, not the first-result text.
  EXPECT_FALSE(contains(p, "Computing First Result"));
  EXPECT_GT(flops(zyk::perf::TOTAL, zyk::perf::ALL), 0.33 * n * double(n) * n);

  chol.solve(l.data(), x.data());
  // A diagonally dominant system of order 2000 is well conditioned: x = ones.
  double err = 0;
  for (int i = 0; i < n; ++i) err = std::max(err, std::abs(x[size_t(i)] - 1.0));
  EXPECT_LT(err, 1e-10);

  p = page("Performance");
  EXPECT_TRUE(contains(p, "target=\"_blank\">RSDS</a>; Time used=")) << p;
  EXPECT_TRUE(contains(p, "class=complete>COMPLETED</td>"));
  EXPECT_FALSE(contains(p, "<th class=left>Diagonal Factor</th>"));
  EXPECT_FALSE(contains(p, "Triangle Multiply"));
  EXPECT_EQ(count(p, "<td class=solved>X\\d,1</td>"), segments);
  EXPECT_EQ(count(p, "class=(computing|accessing|reduced)>[A-Z]\\d"), 0);
}

}  // namespace
}  // namespace zyk_test
