// The parallel vector tasks: the same routine runs on the parent and on
// MAXCPU - 1 worker threads, all with the vector attribute list LUX. Each
// takes the next vector number from the shared counter inside the user
// one-at-a-time section, so every vector is handled exactly once and a fast
// thread takes more of them. The counter, the largest error and the report
// lines are touched only inside that section; each task works in its own
// slice of the per-thread local memory.
#include <cmath>
#include <cstring>
#include <string>

#include "app/gridranger.hpp"
#include "app/pushed_name.hpp"
#include "exec/errors/error.hpp"
#include "exec/threads/sem.hpp"
#include "exec/text/format.hpp"
#include "exec/text/units.hpp"
#include "zykdefc.h"
#include "zyklux.hpp"

gridranger::ProblemRecord mydata_;
int64_t share_;

namespace {

using zyk::fmt::I;
namespace lux = zyk::lux;

constexpr int64_t kComplexData = 2;  // LUX data type of complex vectors

int64_t parameter(const char* name) {
  int64_t v = 0;
  zykigt_(name, &v, std::strlen(name));
  return v;
}

// What one task works with.
struct Task {
  int64_t node, lupr, n, lenrec, words, nv;
  double* slice;  // LENREC words of this task's own
};

// Reads the task's context; false (after error 15, when IERROR lets the
// task return) when its slice of NLOC entries cannot hold a record: the
// records move whole, and one rounded up for disks or striping is longer
// than the N entries the slice was sized for.
bool prepare(const int64_t* lux, Task& t) {
  // The parameter calls store the name asked for in a field of the library
  // that every caller shares: the tasks ask one at a time.
  zykone_();
  t.node = parameter("MYNODE");
  t.lupr = parameter("LUPR");
  auto* pool = reinterpret_cast<double*>(parameter("MEMPTR"));
  zykall_();
  t.n = lux[lux::NUMEQ];
  t.lenrec = lux[lux::LENREC];
  t.words = lux[lux::DTYPE] == kComplexData ? 2 : 1;
  t.nv = lux[lux::NUMVEC];
  const int64_t slice_words = mydata_.nloc * t.words;
  if (t.lenrec > slice_words) {
    zyk::raise_error(zyk::err::MEMORY, {t.lenrec, slice_words});
    return false;
  }
  t.slice = pool + (mydata_.ioff + mydata_.nloc * t.node) * t.words;
  return true;
}

// The next vector number of the pass, from 0; NV or beyond when all are
// taken.
int64_t take_vector() {
  zykone_();
  const int64_t k = share_;
  share_ = k + 1;
  zykall_();
  return k;
}

// The largest error so far and one more: a NaN or an infinity is kept, so
// that a broken solution can never report a small error.
double worse(double m, double e) {
  if (std::isnan(m)) return m;
  return std::isnan(e) || e > m ? e : m;
}

void report(const Task& t, const char* verb, int64_t count) {
  const std::string line = " Process" + I(t.node, 3) + verb + I(count, 5) + " vectors.\n";
  zyk::unit_printf(t.lupr, "%s", line.c_str());
  zyk::unit_flush(t.lupr);
}

}  // namespace

extern "C" {

void writev_(const int64_t* lux) {
  gridranger::PushedName name("WRITEV");
  Task t;
  if (!prepare(lux, t)) return;
  // d*e1 over the whole record, so that no stale word reaches the file.
  for (int64_t w = 0; w < t.lenrec; ++w) t.slice[w] = 0.0;
  t.slice[0] = 1.0;
  if (t.words == 2 && mydata_.type != gridranger::kComplexHermitian) t.slice[1] = 1.0;
  int64_t count = 0;
  for (int64_t k = take_vector(); k < t.nv; k = take_vector()) {
    const int64_t addr = k * t.lenrec + 1;
    zykwrt_(lux, &addr, t.slice, &t.lenrec);
    ++count;
  }
  zykone_();
  report(t, " computed", count);
  zykall_();
}

void readv_(const int64_t* lux) {
  gridranger::PushedName name("READV ");
  Task t;
  if (!prepare(lux, t)) return;
  double m = 0.0;
  int64_t count = 0;
  for (int64_t k = take_vector(); k < t.nv; k = take_vector()) {
    const int64_t addr = k * t.lenrec + 1;
    zykred_(lux, &addr, t.slice, &t.lenrec);
    // Every component of every solution should be 1.
    if (t.words == 1) {
      for (int64_t i = 0; i < t.n; ++i) m = worse(m, std::abs(t.slice[i] - 1.0));
    } else {
      for (int64_t i = 0; i < t.n; ++i)
        m = worse(m, std::hypot(t.slice[2 * i] - 1.0, t.slice[2 * i + 1]));
    }
    ++count;
  }
  zykone_();
  mydata_.maxerr = worse(mydata_.maxerr, m);
  report(t, " checked ", count);
  zykall_();
}

int64_t intinc_(int64_t* k) { return ++*k; }

}  // extern "C"
