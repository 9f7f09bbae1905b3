// The parallel vector tasks in a started library: writev_ and readv_ on the
// parent and MAXCPU - 1 workers over one vector file. Every vector is
// handled exactly once, the report lines keep their layout and add up to
// NV, and the check finds the largest error whichever task meets it.
// zykwrt_ is wrapped (see CMakeLists) to count the writes of each record.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "app/gridranger.hpp"
#include "exec/errors/error.hpp"
#include "exec/memory/memory_calls.hpp"
#include "exec/threads/dispatch.hpp"
#include "tests/app/started_program.hpp"
#include "tests/exec/child.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"
#include "zyklux.hpp"

namespace {
std::mutex g_writes_mutex;
std::map<int64_t, int> g_writes;  // record word address -> writes
}  // namespace

extern "C" {
void __real_zykwrt_(const int64_t* lu, const int64_t* iadr, const void* a, const int64_t* n);
void __wrap_zykwrt_(const int64_t* lu, const int64_t* iadr, const void* a, const int64_t* n) {
  {
    std::lock_guard lock(g_writes_mutex);
    ++g_writes[*iadr];
  }
  __real_zykwrt_(lu, iadr, a, n);
}
}

namespace {

using cplx = std::complex<double>;
namespace lux = zyk::lux;
using namespace gridranger_test;

// One report line: the node and the count.
struct Line {
  int64_t node, count;
};
std::vector<Line> lines(const std::string& out, const char* verb) {
  std::vector<Line> got;
  const std::regex line(std::string(" Process([ 0-9]{3})") + verb + "([ 0-9]{5}) vectors\\.");
  std::smatch m;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    const std::string text = out.substr(start, end - start);
    if (std::regex_match(text, m, line)) got.push_back({std::stoll(m[1]), std::stoll(m[2])});
    start = end + 1;
  }
  return got;
}

// The tasks over a vector file, MAXCPU 4 unless a test says otherwise.
class Tasks : public StartedProgram {
 protected:
  void SetUp() override { start(4); }
  static void start(int64_t maxcpu) {
    StartedProgram::start(maxcpu);
    g_writes.clear();
  }

  // A vector file of NV vectors of N entries of type IDTYPE: in the pool,
  // or over an array of the caller with PAD more words per record.
  void open_file(int64_t n, int64_t idtype, int64_t nv, int64_t pad) {
    if (pad == 0) {
      set_param("INCORE", 1);
      zykov_(&n, &idtype, &nv, "LUX", lux_, 3);
    } else {
      const int64_t lda = n + pad;
      array_.assign(size_t(lda * nv * idtype), 0.0);
      zykov2_(&n, &idtype, &nv, array_.data(), &lda, lux_);
    }
    ASSERT_NE(lux_[lux::UNIT], 0);
    int64_t words = lux_[lux::LENREC] * nv;
    buffer_ = 0;
    zykrmg_(pool(), &buffer_, &words);
  }
  void close_file() {
    int64_t words = lux_[lux::LENREC] * lux_[lux::NUMVEC];
    zykrmr_(pool(), &buffer_, &words);
    zykcv_(lux_);
  }

  // The records of the file, through a pool buffer; and writing them.
  std::vector<double> records() {
    const int64_t lenrec = lux_[lux::LENREC], nv = lux_[lux::NUMVEC];
    double* buf = pool() + buffer_;
    for (int64_t k = 0; k < nv; ++k) {
      const int64_t addr = k * lenrec + 1;
      zykred_(lux_, &addr, buf + k * lenrec, &lenrec);
    }
    return std::vector<double>(buf, buf + lenrec * nv);
  }
  void write_records(const std::vector<double>& words) {
    const int64_t lenrec = lux_[lux::LENREC], nv = lux_[lux::NUMVEC];
    double* buf = pool() + buffer_;
    std::copy(words.begin(), words.end(), buf);
    for (int64_t k = 0; k < nv; ++k) {
      const int64_t addr = k * lenrec + 1;
      __real_zykwrt_(lux_, &addr, buf + k * lenrec, &lenrec);
    }
  }

  // One parallel pass of TASK as the program runs it, with the per-thread
  // local memory of the problem; what it printed.
  std::string pass(void (*task)(const int64_t*), int64_t type) {
    mydata_.type = type;
    mydata_.order = lux_[lux::NUMEQ];
    mydata_.nvec = lux_[lux::NUMVEC];
    mydata_.nloc = mydata_.order;
    const bool cx = lux_[lux::DTYPE] == 2;
    (cx ? zykclg_ : zykrlg_)(pool(), &mydata_.ioff, &mydata_.nloc);
    testing::internal::CaptureStdout();
    // The program resets the counter and the largest error before a pass.
    share_ = 0;
    mydata_.maxerr = 0.0;
    const int64_t maxcpu = param("MAXCPU"), one = 1;
    for (int64_t k = 1; k < maxcpu; ++k) zykpar_(&one, reinterpret_cast<zyk_task_t>(task), lux_);
    if (maxcpu >= 2) zykrun_();
    task(lux_);
    if (maxcpu >= 2) zykync_();
    const std::string out = testing::internal::GetCapturedStdout();
    (cx ? zykclr_ : zykrlr_)(pool(), &mydata_.ioff, &mydata_.nloc);
    return out;
  }

  int64_t lux_[lux::WORDS] = {};
  std::vector<double> array_;
  int64_t buffer_ = 0;
};

constexpr double kPoison = -123.25;

// The expected count lines: one per task, in the layout of the program,
// the counts adding up to NV.
void expect_lines(const std::string& out, const char* verb, int64_t tasks, int64_t nv) {
  const std::vector<Line> got = lines(out, verb);
  ASSERT_EQ(int64_t(got.size()), tasks) << out;
  int64_t sum = 0;
  std::vector<int> nodes(size_t(tasks), 0);
  for (const Line& l : got) {
    ASSERT_GE(l.node, 0);
    ASSERT_LT(l.node, tasks);
    ++nodes[size_t(l.node)];
    sum += l.count;
  }
  EXPECT_EQ(sum, nv) << out;
  for (int n : nodes) EXPECT_EQ(n, 1) << out;
}

TEST_F(Tasks, WriteGivesEveryRecordTheScaledFirstUnitVectorOnce) {
  struct Case {
    int64_t type, idtype, pad;
    cplx d;
  };
  const Case cases[] = {{1, 1, 0, 1.0}, {3, 2, 0, {1.0, 0.0}}, {5, 2, 0, {1.0, 1.0}},
                        {1, 1, 3, 1.0}, {3, 2, 3, {1.0, 0.0}}, {5, 2, 3, {1.0, 1.0}}};
  const int64_t n = 50, nv = 7;
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " pad " + std::to_string(c.pad));
    open_file(n, c.idtype, nv, c.pad);
    const int64_t lenrec = lux_[lux::LENREC];
    EXPECT_EQ(lenrec, (n + c.pad) * c.idtype);
    write_records(std::vector<double>(size_t(lenrec * nv), kPoison));
    g_writes.clear();
    const std::string out = pass(writev_, c.type);
    expect_lines(out, " computed", 4, nv);
    const std::vector<double> w = records();
    for (int64_t k = 0; k < nv; ++k) {
      EXPECT_EQ(g_writes[k * lenrec + 1], 1) << "vector " << k + 1;
      for (int64_t i = 0; i < lenrec; ++i) {
        const double want = i == 0 ? c.d.real() : i == 1 && c.idtype == 2 ? c.d.imag() : 0.0;
        ASSERT_EQ(w[size_t(k * lenrec + i)], want) << "vector " << k + 1 << " word " << i;
      }
    }
    EXPECT_EQ(int64_t(g_writes.size()), nv);
    close_file();
  }
}

TEST_F(Tasks, CheckFindsTheLargestErrorWhicheverTaskMeetsIt) {
  const int64_t n = 50, nv = 7;
  for (int64_t type : {1, 3, 5}) {
    const int64_t idtype = type == 1 ? 1 : 2;
    open_file(n, idtype, nv, 0);
    const int64_t lenrec = lux_[lux::LENREC];
    // Exact solutions: every component 1 ((1, 0) for the complex types).
    std::vector<double> ones(size_t(lenrec * nv), 0.0);
    for (int64_t k = 0; k < nv; ++k)
      for (int64_t i = 0; i < n; ++i) ones[size_t(k * lenrec + i * idtype)] = 1.0;
    write_records(ones);
    expect_lines(pass(readv_, type), " checked ", 4, nv);
    EXPECT_EQ(mydata_.maxerr, 0.0) << type;
    // One component off by 1e-3 (the imaginary part for complex data), in
    // the first or the last vector, at the first or the last entry.
    for (int64_t k : {int64_t(0), nv - 1})
      for (int64_t i : {int64_t(0), n - 1}) {
        std::vector<double> w = ones;
        const size_t at = size_t(k * lenrec + i * idtype + (idtype == 2 ? 1 : 0));
        w[at] += 1e-3;
        write_records(w);
        pass(readv_, type);
        const double want = idtype == 2 ? 1e-3 : std::abs(w[at] - 1.0);
        EXPECT_EQ(mydata_.maxerr, want) << "type " << type << " vector " << k + 1 << " entry " << i + 1;
      }
    close_file();
  }
}

// A NaN or an infinite component is never hidden, by the task that meets it
// or by the merge of the other tasks' finite errors after it.
TEST_F(Tasks, CheckKeepsANaNOrAnInfinity) {
  const int64_t n = 50, nv = 7;
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  for (int64_t type : {1, 5}) {
    const int64_t idtype = type == 1 ? 1 : 2;
    open_file(n, idtype, nv, 0);
    const int64_t lenrec = lux_[lux::LENREC];
    for (double bad : {nan, inf}) {
      for (int64_t k = 0; k < nv; ++k) {
        std::vector<double> w(size_t(lenrec * nv), 0.0);
        for (int64_t v = 0; v < nv; ++v)
          for (int64_t i = 0; i < n; ++i) w[size_t(v * lenrec + i * idtype)] = 1.0 + 1e-3 * double(v);
        w[size_t(k * lenrec + 7 * idtype)] = bad;
        write_records(w);
        pass(readv_, type);
        if (std::isnan(bad)) {
          EXPECT_TRUE(std::isnan(mydata_.maxerr)) << "type " << type << " NaN in vector " << k + 1;
        } else {
          EXPECT_EQ(mydata_.maxerr, inf) << "type " << type << " infinity in vector " << k + 1;
        }
      }
    }
    close_file();
  }
}

TEST_F(Tasks, MoreTasksThanVectors) {
  const int64_t n = 50, nv = 2;
  open_file(n, 1, nv, 0);
  const std::string out = pass(writev_, 1);
  expect_lines(out, " computed", 4, nv);
  int idle = 0;
  for (const Line& l : lines(out, " computed")) idle += l.count == 0;
  EXPECT_GE(idle, 2) << out;
  EXPECT_EQ(g_writes.size(), size_t(nv));
  for (const auto& [addr, count] : g_writes) EXPECT_EQ(count, 1) << addr;
  close_file();
}

TEST_F(Tasks, OneCpuRunsOnTheParentAlone) {
  start(1);
  open_file(50, 2, 7, 0);
  EXPECT_EQ(pass(writev_, 4), " Process  0 computed    7 vectors.\n");
  EXPECT_EQ(pass(readv_, 4), " Process  0 checked     7 vectors.\n");
  // The right-hand side (1, 1)*e1 is off the solution by |(0, 1)| = 1.
  EXPECT_EQ(mydata_.maxerr, 1.0);
  close_file();
}

// A record rounded up beyond the slice of local memory: the task stops with
// error 15 (the record and the slice in words) before it writes anything.
TEST_F(Tasks, SliceShorterThanARecordStopsBeforeTouchingMemory) {
  const int64_t n = 50, pad = 3;
  open_file(n, 1, 2, pad);
  std::fill(array_.begin(), array_.end(), kPoison);
  mydata_ = {1, n, 2, 0, 0, 0.0};
  int64_t nloc = n;
  zykrlg_(pool(), &mydata_.ioff, &nloc);
  mydata_.nloc = n;  // a slice of N entries, as the program asked for
  double* slice = pool() + mydata_.ioff;
  std::fill(slice, slice + nloc * 4, kPoison);
  zyk::ipar(zyk::P::IERROR) = 1;
  for (auto task : {writev_, readv_}) {
    zyk::ipar(zyk::P::NERROR) = 0;
    share_ = 0;
    testing::internal::CaptureStdout();
    task(lux_);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(zyk::ipar(zyk::P::NERROR), zyk::err::MEMORY);
    EXPECT_EQ(zykdat_[zyk::dat::DETAIL + 1], n + pad);
    EXPECT_EQ(zykdat_[zyk::dat::DETAIL + 2], n);
    EXPECT_EQ(share_, 0) << "no vector taken";
    EXPECT_EQ(out, "");
  }
  for (int64_t i = 0; i < nloc * 4; ++i) ASSERT_EQ(slice[i], kPoison) << "slice word " << i;
  for (double w : array_) ASSERT_EQ(w, kPoison);
  zyk::ipar(zyk::P::IERROR) = 0;
  zyk::ipar(zyk::P::NERROR) = 0;
  zykrlr_(pool(), &mydata_.ioff, &nloc);
  close_file();
  // Without IERROR the run ends with the error report.
  const zyk::test::ChildResult r = zyk::test::run_in_child([this] {
    open_file(n, 1, 2, pad);
    mydata_ = {1, n, 2, 0, n, 0.0};
    int64_t m = n;
    zykrlg_(pool(), &mydata_.ioff, &m);
    writev_(lux_);
  });
  EXPECT_EQ(r.status, zyk::kFailureStatus);
  EXPECT_NE(r.err.find("ZYK_ERR_MEMORY"), std::string::npos) << r.err;
}

TEST(VectorTasks, IntincAddsOneInPlace) {
  int64_t k = 41;
  EXPECT_EQ(intinc_(&k), 42);
  EXPECT_EQ(k, 42);
}

}  // namespace
