// Call statistics of the multiplies and the saved-operations count.
#include "exec/calls/mmstat.hpp"

#include <atomic>
#include <cmath>
#include <optional>

#include "exec/threads/sem.hpp"
#include "exec/threads/threads.hpp"
#include "exec/text/units.hpp"
#include "zykdef.hpp"
#include "zykstat.hpp"

namespace zyk {
namespace {

// The reset state: no calls, sums 0, minima 2147483647, maxima 0.
template <int D>
constexpr MulStats<D> empty_stats() {
  MulStats<D> s{};
  for (auto& r : s.range) r = {kStatsNoMin, 0};
  return s;
}

}  // namespace
}  // namespace zyk

extern "C" {
zyk::GemmStats zyk__xxgemm_cb_ = zyk::empty_stats<4>();
zyk::Zgemm3Stats zyk__zgemm3_cb_ = zyk::empty_stats<3>();
}

namespace zyk {
namespace {

constexpr const char* kSizeLabel[] = {" M        ", " N        ", " K        ", " NEQBLK   "};

template <int D>
void reset(MulStats<D>& s) {
  s = empty_stats<D>();
}

// Counting runs in several tasks at once: every word is changed by one
// atomic read-modify-write, so no call is lost and no word is torn.
void lower_to(int64_t& word, int64_t v) {
  std::atomic_ref<int64_t> w(word);
  int64_t cur = w.load();
  while (v < cur && !w.compare_exchange_weak(cur, v)) {
  }
}
void raise_to(int64_t& word, int64_t v) {
  std::atomic_ref<int64_t> w(word);
  int64_t cur = w.load();
  while (v > cur && !w.compare_exchange_weak(cur, v)) {
  }
}

template <int D>
void count(MulStats<D>& s, const int64_t (&size)[D]) {
  std::atomic_ref<double>(s.count).fetch_add(1.0);
  for (int d = 0; d < D; ++d) {
    std::atomic_ref<double>(s.sum[d]).fetch_add(double(size[d]));
    lower_to(s.range[d].min, size[d]);
    raise_to(s.range[d].max, size[d]);
  }
}

// The table: averages to whole numbers, as the reports print them.
template <int D>
void print(const MulStats<D>& s, const char* title) {
  const int64_t lu = ipar(P::LUPR);
  unit_printf(lu, "\n%s\n", title);
  unit_printf(lu, " Times called =%#10.0f\n", s.count);
  unit_printf(lu, "\n              MIN      MAX      AVG\n");
  unit_printf(lu, "           ======   ======   ======\n");
  for (int d = 0; d < D; ++d)
    unit_printf(lu, "%s%7lld%9lld%#9.0f\n", kSizeLabel[d], static_cast<long long>(s.range[d].min),
                static_cast<long long>(s.range[d].max), std::round(s.sum[d] / s.count));
  unit_printf(lu, "\n");
  unit_flush(lu);
}

// IOP 0 resets; any IOP but 0 and 1 prints and resets when LOGTIM >= 3 and a
// call was counted.
template <int D>
void reset_or_print(MulStats<D>& s, int64_t iop, const char* title) {
  if (iop == 0) {
    reset(s);
  } else if (ipar(P::LOGTIM) >= 3 && s.count > 0.0) {
    print(s, title);
    reset(s);
  }
}

// Holds the event lock of the semaphore table for the life of the guard.
// Before the table is made (its address word is 0) no task runs and there is
// nothing to take.
class EventLock {
 public:
  EventLock() {
    if (zykdat_[dat::SEM_EVENT_ADDR] != 0) lock_.emplace(sem_ev_lock());
  }

 private:
  std::optional<SemLock> lock_;
};

}  // namespace

void add_saved_ops(double ops) {
  EventLock lock;
  rpar(R::SAVOPS) += ops;
}

void count_multiply(int64_t m, int64_t n, int64_t k, int64_t side) {
  const int64_t size[4] = {m, n, k, side};
  count(zyk__xxgemm_cb_, size);
}

}  // namespace zyk

extern "C" {

void zyk__mmstat_(const int64_t* iop, const int64_t* m, const int64_t* n, const int64_t* k) {
  if (*iop == 1) {
    zyk::count_multiply(*m, *n, *k, zyk::ipar(zyk::P::NEQBLK));
  } else {
    zyk::reset_or_print(zyk__xxgemm_cb_, *iop,
                        " Statistics accumulated for calling parallel matrix multiply");
  }
}

void zyk__mmstats_(const int64_t* iop, const int64_t* m, const int64_t* n, const int64_t* k) {
  if (*iop == 1) {
    const int64_t size[3] = {*m, *n, *k};
    zyk::count(zyk__zgemm3_cb_, size);
  } else {
    zyk::reset_or_print(zyk__zgemm3_cb_, *iop,
                        " Statistics accumulated for calling complex matrix multiply");
  }
}

}  // extern "C"
