// The row interchanges that earlier slabs chose, applied to the columns of a
// later slab, and the global row permutation kept with them; one body over
// real and complex data.
#include <algorithm>
#include <utility>

#include "block/slab.hpp"
#include "block/slab_layout.hpp"
#include "block/slab_tasks.hpp"
#include "exec/calls/stack.hpp"
#include "zykdef.hpp"
#include "zykkinds.hpp"
#include "zyknamc.hpp"

namespace zyk::slab {
namespace {

// Row r of column c: rows of the slab's own lower part by rows, rows of
// earlier slabs by columns inside their blocks of NEQBIO rows.
template <class T>
class RowSwaps {
 public:
  RowSwaps(T* a, const int64_t* p, const int64_t* ipiv, int64_t ncol1, int64_t ncol2, int64_t irow1,
           int64_t irow2)
      : a_(a), p_(p), ipiv_(ipiv), ncol1_(ncol1), irow1_(irow1), irow2_(irow2), n_(ncol2 - ncol1 + 1) {}

  // The columns in groups of kChunk shared among the CPU tasks.
  void run() {
    if (n_ <= 0) return;
    const int64_t chunks = (n_ + kChunk - 1) / kChunk;
    tasks_ = std::min<int64_t>(std::max<int64_t>(ipar(P::MAXCPU), 1), chunks);
    on_tasks(this, tasks_);
  }

  // Interchanges in strictly increasing order, so that two touching one row
  // give the row swaps one after the other; kChunk columns at a time, so
  // that the earlier rows' columns stay in cache from one interchange to
  // the next.
  void share(int64_t node) const {
    const auto [c0, c1] = task_share((n_ + kChunk - 1) / kChunk, tasks_, node);
    for (int64_t k0 = c0 * kChunk; k0 < std::min(c1 * kChunk, n_); k0 += kChunk) {
      const int64_t k1 = std::min(k0 + kChunk, n_);
      for (int64_t i = irow1_; i <= irow2_; ++i) {
        const int64_t m = ipiv_[i - 1];
        if (m == i) continue;
        const Row x = row(i), y = row(m);
        T* a = a_;
        const int64_t step = step_;
        if (x.own && y.own) {
          for (int64_t k = k0; k < k1; ++k) std::swap(x.own[step * k], y.own[step * k]);
        } else if (y.own) {
          for (int64_t k = k0; k < k1; ++k) std::swap(a[x.cols[k] + x.off], y.own[step * k]);
        } else if (x.own) {
          for (int64_t k = k0; k < k1; ++k) std::swap(x.own[step * k], a[y.cols[k] + y.off]);
        } else {
          for (int64_t k = k0; k < k1; ++k) std::swap(a[x.cols[k] + x.off], a[y.cols[k] + y.off]);
        }
      }
    }
  }

 private:
  static constexpr int64_t kChunk = 32;
  // The place of a row, worked out once per interchange and group.
  struct Row {
    T* own;               // the slab's own rows: column ncol1 + k at own[step*k]
    const int64_t* cols;  // earlier rows: at a[cols[k] + off]
    int64_t off;
  };
  Row row(int64_t r) const {
    if (r >= ncol1_) return {a_ + p_[r - 1] + step_ * ncol1_, nullptr, 0};
    const int64_t b = r - (r - 1) % neqbio_;
    return {nullptr, p_ + (b - 1), step_ * r};
  }

  T* a_;
  const int64_t *p_, *ipiv_;
  int64_t ncol1_, irow1_, irow2_, n_;
  int64_t step_ = ipar(P::IJSTEP), neqbio_ = ipar(P::NEQBIO), tasks_ = 1;
};

template <class T>
void row_swaps(int64_t id, T* a, const int64_t* p, const int64_t* ipiv, int64_t* iperm, int64_t ncol1,
               int64_t ncol2, int64_t irow1, int64_t irow2) {
  InternalCall call(id);
  for (int64_t i = irow1; i <= irow2; ++i)
    if (ipiv[i - 1] != i) std::swap(iperm[i - 1], iperm[ipiv[i - 1] - 1]);
  RowSwaps<T>(a, p, ipiv, ncol1, ncol2, irow1, irow2).run();
}

}  // namespace
}  // namespace zyk::slab

using zyk::slab::cplx;

extern "C" {

#define ZYK_SPIA(k, K)                                                                              \
  void zyk__##k##spia_(zyk::kind::k::T* a, const int64_t* p, const int64_t* ipiv, int64_t* iperm,   \
                       const int64_t* ncol1, const int64_t* ncol2, const int64_t* irow1,            \
                       const int64_t* irow2) {                                                      \
    zyk::slab::row_swaps(zyk::rid::k##spia, a, p, ipiv, iperm, *ncol1, *ncol2, *irow1, *irow2);     \
  }
ZYK_FOR_EACH_NONSYM_KIND(ZYK_SPIA)
#undef ZYK_SPIA

}  // extern "C"
