// The block routines on eight threads at once, reached through the
// library's user-routine dispatcher: the parent and seven workers each fill
// their own block columns (and block rows) of one matrix in memory, and the
// whole must still be arrow(N), with every diagonal entry from its block.
#include <gtest/gtest.h>

#include <complex>
#include <string>
#include <vector>

#include "app/gridranger.hpp"
#include "exec/host/user_routines.hpp"
#include "exec/threads/dispatch.hpp"
#include "exec/threads/sem.hpp"
#include "tests/app/started_program.hpp"

namespace {

using cplx = std::complex<double>;
using namespace gridranger_test;

constexpr int64_t kThreads = 8, kOrder = 50, kBlock = 3;

// One shared matrix of order N: the upper part by columns, entry (r, j) at
// (j - 1)*N + r - 1; the lower part by rows, entry (i, c) at (i - 1)*N + c - 1.
struct Shared {
  int64_t type = 1, words = 1;
  std::vector<double> upper, lower, d;
  std::vector<int64_t> first, cp;
} g;

// Task of node MYNODE: block columns (and block rows) k with k % 8 = MYNODE.
void fill(const int64_t* upper_id) {
  zykone_();  // the parameter calls share a name field of the library
  const int64_t node = param("MYNODE");
  zykall_();
  const int64_t lower_id = *upper_id == 133 ? 134 : 137, stride = 1;
  for (int64_t k = node; k * kBlock < kOrder; k += kThreads) {
    const int64_t l1 = k * kBlock + 1, l2 = std::min(kOrder, l1 + kBlock - 1);
    for (int64_t o1 = 1; o1 <= l2; o1 += kBlock) {
      int64_t o2 = std::min(kOrder, o1 + kBlock - 1);
      int64_t jf = l1, jl = l2;
      zyk__zykusr_(upper_id, g.upper.data(), g.d.data(), g.first.data(), g.cp.data(), &jf, &jl, &o1, &o2,
                   &stride);
      if (g.type == 2 || g.type == 5)
        zyk__zykusr_(&lower_id, g.lower.data(), g.d.data(), g.first.data(), g.cp.data(), &o1, &o2, &jf, &jl,
                     &stride);
    }
  }
}

class ParallelFill : public StartedProgram {
 protected:
  void SetUp() override { start(kThreads); }
};

TEST_F(ParallelFill, EightThreadsFillTheArrowMatrix) {
  struct Case {
    int64_t type, id;
    cplx unit, off;
  };
  const Case cases[] = {{1, 133, 1.0, -1.0},
                        {2, 133, 1.0, -1.0},
                        {3, 135, 1.0, -1.0},
                        {4, 136, {1.0, 1.0}, {-1.0, -1.0}},
                        {5, 136, {1.0, 1.0}, {-1.0, -1.0}}};
  ASSERT_EQ(param("MAXCPU"), kThreads);
  for (const Case& c : cases) {
    g.type = c.type;
    g.words = c.type == 1 || c.type == 2 ? 1 : 2;
    const size_t entries = size_t(kOrder * kOrder * g.words);
    g.upper.assign(entries, 0.0);
    g.lower.assign(entries, 0.0);
    g.d.assign(size_t(kOrder * (c.type >= 4 ? 2 : 1)), 0.0);
    g.first.assign(size_t(kOrder), 1);
    g.cp.resize(size_t(kOrder));
    for (int64_t j = 1; j <= kOrder; ++j) g.cp[size_t(j - 1)] = (j - 1) * kOrder - 1;
    mydata_.order = kOrder;
    const int64_t one = 1;
    for (int64_t t = 1; t < kThreads; ++t) zykpar_(&one, reinterpret_cast<zyk_task_t>(&fill), &c.id);
    zykrun_();
    fill(&c.id);
    zykync_();
    auto value = [](const std::vector<double>& a, int64_t pos) {
      return g.words == 2 ? cplx(a[size_t(2 * pos)], a[size_t(2 * pos + 1)]) : cplx(a[size_t(pos)]);
    };
    int bad = 0;
    for (int64_t r = 1; r <= kOrder; ++r)
      for (int64_t j = r + 1; j <= kOrder; ++j) {
        const cplx want = r == 1 ? c.off : 0.0;
        const cplx up = value(g.upper, (j - 1) * kOrder + r - 1);
        if (up != want && bad++ < 4) ADD_FAILURE() << "type " << c.type << " a(" << r << "," << j << ") = " << up;
        const cplx low = value(g.lower, (j - 1) * kOrder + r - 1);  // a(j, r) by rows
        const cplx want_low = c.type == 2 || c.type == 5 ? want : 0.0;
        if (low != want_low && bad++ < 4)
          ADD_FAILURE() << "type " << c.type << " a(" << j << "," << r << ") = " << low;
      }
    for (int64_t j = 1; j <= kOrder; ++j) {
      const cplx want = (j == 1 ? double(kOrder) : 1.0) * c.unit;
      const cplx d = c.type >= 4 ? cplx(g.d[size_t(2 * j - 2)], g.d[size_t(2 * j - 1)]) : cplx(g.d[size_t(j - 1)]);
      EXPECT_EQ(d, want) << "type " << c.type << " D(" << j << ")";
    }
  }
}

}  // namespace
