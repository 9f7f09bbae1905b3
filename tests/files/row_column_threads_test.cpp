// Rows entered from eight tasks at once after a negative start: a file in
// memory holds word for word what the parent's own entry gives, a file on
// disk factors and solves as the parent's; and the calls a worker may not
// make.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/row_column_entry.hpp"
#include "exec/memory/pool.hpp"
#include "exec/memory/memory_calls.hpp"
#include "exec/threads/dispatch.hpp"
#include "exec/threads/sem.hpp"
#include "files/file_calls.hpp"
#include "tests/app/started_program.hpp"
#include "tests/oracle.hpp"
#include "zykdat.hpp"
#include "zyklua.hpp"

namespace {

using namespace gridranger_test;
using zyk::lua::WORDS;

constexpr int64_t kTasks = 8, kOrder = 41;

// Row i of a real nonsymmetric, diagonally dominant matrix.
double value(int64_t r, int64_t c) {
  return r == c ? 4.0 * double(kOrder) + double(r) : double((r * 7 + c * 3) % 11 - 5) / 8.0;
}
std::vector<double> row(int64_t i) {
  std::vector<double> v(static_cast<size_t>(kOrder));
  for (int64_t k = 1; k <= kOrder; ++k) v[size_t(k - 1)] = value(i, k);
  return v;
}

// Task of node MYNODE: rows i with i % 8 = MYNODE.
void enter_rows(int64_t* lua) {
  zykone_();
  const int64_t node = param("MYNODE");
  zykall_();
  for (int64_t i = node + 1; i <= kOrder; i += kTasks) {
    const std::vector<double> v = row(i);
    zykrow_(&i, v.data(), lua);
  }
}

// A worker's calls that are refused: NERROR and detail 1 of each.
int64_t g_refused[3][2];
void refused_calls(int64_t* lua) {
  const int64_t zero = 0, two = 2, end = kOrder + 1;
  const std::vector<double> v = row(2);
  const int64_t* calls[] = {&zero, &two, &end};
  for (int k = 0; k < 3; ++k) {
    zykone_();
    set_param("NERROR", 0);
    zykrow_(calls[k], v.data(), lua);
    g_refused[k][0] = param("NERROR");
    g_refused[k][1] = zykdat_[zyk::dat::DETAIL + 1];
    zykall_();
  }
}

class RowThreads : public StartedProgram {
 protected:
  void SetUp() override {
    // Disk files in a directory of the test's own.
    static std::string dir = [] {
      char name[] = "/tmp/zyk_rowcol_XXXXXX";
      return std::string(mkdtemp(name) ? name : "/tmp");
    }();
    setenv("ZYKDISK", dir.c_str(), 1);
    setenv("ZYKPAGE", dir.c_str(), 1);
    start(kTasks);
    set_param("IERROR", 1);
    set_param("MFMAT", 2);
    set_param("NEQBLK", 2);
    set_param("NEQBIO", 5);
    set_param("MDATAU", 0);
  }
  // A list in the pool, where task arguments must lie.
  int64_t* pool_list() {
    int64_t* base = reinterpret_cast<int64_t*>(pool());
    int64_t off = 0, n = WORDS;
    zykimg_(base, &off, &n);
    EXPECT_EQ(param("NERROR"), 0);
    lists_.push_back(off);
    std::fill_n(base + off, n, int64_t(0));
    return base + off;
  }
  void TearDown() override {
    int64_t* base = reinterpret_cast<int64_t*>(pool());
    const int64_t n = WORDS;
    for (int64_t off : lists_) zykimr_(base, &off, &n);
    for (int64_t k = 0; k < zyk::nreg(); ++k)
      if (zyk::ZYKREG[k].lenreg < 0 && std::string(zyk::ZYKREG[k].namreg) != "ZYK Ref. Page") ADD_FAILURE() << "region left: " << zyk::ZYKREG[k].namreg;
    StartedProgram::TearDown();
  }
  std::vector<int64_t> lists_;
  void make(int64_t* lua, bool memory, const char* name) {
    set_param("INCORE", memory ? 2 : 0);
    const int64_t full = -1, n = kOrder;
    rndi_(&full, &n, name, lua, std::strlen(name));
    ASSERT_EQ(param("NERROR"), 0);
  }
  void parent_entry(int64_t* lua) {
    const int64_t zero = 0, end = kOrder + 1;
    zykrow_(&zero, nullptr, lua);
    for (int64_t i = kOrder; i >= 1; --i) {
      const std::vector<double> v = row(i);
      zykrow_(&i, v.data(), lua);
    }
    zykrow_(&end, nullptr, lua);
    ASSERT_EQ(param("NERROR"), 0);
  }
  void task_entry(int64_t* lua) {
    const int64_t minus = -1, end = kOrder + 1, one = 1;
    zykrow_(&minus, nullptr, lua);
    ASSERT_EQ(param("NERROR"), 0);
    for (int64_t t = 1; t < kTasks; ++t) zykpar_(&one, reinterpret_cast<zyk_task_t>(enter_rows), lua);
    zykrun_();
    enter_rows(lua);
    zykync_();
    ASSERT_EQ(param("NERROR"), 0) << "detail " << zykdat_[zyk::dat::DETAIL + 1] << " "
                                  << zykdat_[zyk::dat::DETAIL + 2] << " " << zykdat_[zyk::dat::DETAIL + 3];
    zykrow_(&end, nullptr, lua);
    ASSERT_EQ(param("NERROR"), 0);
  }
  static std::vector<double> words(int64_t lu, int64_t n) {
    const double* p = reinterpret_cast<const double*>(zyk::pool_word(zyk::files::memory_base(lu)));
    return std::vector<double>(p, p + n);
  }
  // The solution of A x = b by the file's factor.
  std::vector<double> solve(int64_t* lua) {
    int64_t luf[WORDS] = {};
    zykom_(lua, "RTLUF", luf, 5);
    const int64_t none[10] = {}, zero = 0, n = kOrder, nt = 1, one = 1;
    int64_t noout[10] = {};
    rndf_(lua, luf, none, noout, &zero);
    EXPECT_EQ(param("NERROR"), 0);
    std::vector<double> b(static_cast<size_t>(n)), x(static_cast<size_t>(n), 0.0);
    for (int64_t i = 0; i < n; ++i) b[size_t(i)] = std::sin(double(i) + 1.0);
    int64_t lub[10] = {}, lux[10] = {};
    zykov2_(&n, &nt, &one, b.data(), &n, lub);
    zykov2_(&n, &nt, &one, x.data(), &n, lux);
    rnds_(luf, lub, lux, &one, &zero);
    EXPECT_EQ(param("NERROR"), 0);
    zykcv_(lub);
    zykcv_(lux);
    zykcm_(luf);
    return x;
  }
};

// A file in memory holds the parent's words.
TEST_F(RowThreads, EightTasksGiveTheParentsFileInMemory) {
  int64_t* mine = pool_list();
  int64_t* theirs = pool_list();
  make(mine, true, "RTMINE");
  make(theirs, true, "RTTHEIRS");
  parent_entry(mine);
  task_entry(theirs);
  const int64_t len = mine[zyk::lua::LENRLU] * mine[zyk::lua::NUMRLU];
  EXPECT_EQ(words(mine[zyk::lua::LUNIT], len), words(theirs[zyk::lua::LUNIT], len));
  EXPECT_EQ(words(mine[zyk::lua::UUNIT], len), words(theirs[zyk::lua::UUNIT], len));
  EXPECT_EQ(words(mine[zyk::lua::DUNIT], kOrder), words(theirs[zyk::lua::DUNIT], kOrder));
  zykcm_(mine);
  zykcm_(theirs);
}

// A file on disk factors and solves as the parent's (the arrival orders
// differ, so the records do). Run whole, the program comes here after the
// test above ended the library and started it again: the factorization's
// regions then lie below the pool's base, at negative offsets, which it
// once took for a failed request and returned having factored nothing.
TEST_F(RowThreads, EightTasksGiveTheParentsFileOnDisk) {
  int64_t* mine = pool_list();
  int64_t* theirs = pool_list();
  make(mine, false, "RTMINE");
  make(theirs, false, "RTTHEIRS");
  parent_entry(mine);
  task_entry(theirs);
  EXPECT_EQ(theirs[zyk::lua::ENTRY], zyk::entry::ROWS);
  const std::vector<double> x = solve(mine), y = solve(theirs);
  for (int64_t i = 0; i < kOrder; ++i) EXPECT_NEAR(x[size_t(i)], y[size_t(i)], 1e-13) << i;
  // And the solution is A's.
  std::vector<double> b;
  for (int64_t i = 1; i <= kOrder; ++i) b.push_back(std::sin(double(i)));
  const auto a = zyk::oracle::matrix<double>(kOrder, [](int64_t i, int64_t j) { return value(i + 1, j + 1); });
  EXPECT_LE(zyk::oracle::backward_error(a, x, b), zyk::oracle::kBound);
  zykcm_(mine);
  zykcm_(theirs);
}

TEST_F(RowThreads, AWorkerCannotStartEndOrFeedAnEntryStartedWithZero) {
  int64_t* lua = pool_list();
  make(lua, true, "RTREFUSE");
  const int64_t zero = 0, one = 1;
  zykrow_(&zero, nullptr, lua);
  ASSERT_EQ(param("NERROR"), 0);
  zykpar_(&one, reinterpret_cast<zyk_task_t>(refused_calls), lua);
  zykrun_();
  zykync_();
  // Start, data call on an entry started with 0, end: details 6, 7, 8.
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(g_refused[k][0], zyk::err::ZYKROW) << k;
    EXPECT_EQ(g_refused[k][1], 6 + k) << k;
  }
  set_param("NERROR", 0);
  const int64_t end = kOrder + 1;
  for (int64_t i = 1; i <= kOrder; ++i) {
    const std::vector<double> v = row(i);
    zykrow_(&i, v.data(), lua);
  }
  zykrow_(&end, nullptr, lua);
  EXPECT_EQ(param("NERROR"), 0);
  EXPECT_EQ(zyk::files::rowcol_open_entries(), 0);
  zykcm_(lua);
}

}  // namespace
