// BLAS-blocked segment factor (xxBFB): the skeleton of the blocked factors
// (profile/blocked_skeleton.hpp) with dense-panel blocks, whose top row is
// the first row of their first column, each earlier block applied by one
// multiply and one triangular solve, and each block's own rows reduced by a
// product built chunk by chunk as the rows above them are finished, so that
// only the last chunk's share waits for the block before it.
#include <algorithm>
#include <vector>

#include "kernels/gemm_common.hpp"
#include "profile/blas_blocked.hpp"
#include "profile/blas_pair.hpp"
#include "profile/blocked_skeleton.hpp"
#include "exec/text/units.hpp"
#include "zykkinds.hpp"

namespace zyk::blocked {
namespace {

class BlasRoute {
 public:
  BlasRoute(int64_t node, const Plan& plan)
      : scratch_(task_scratch(node)),
        nb_(plan.neqblk),
        ijstep_(plan.ijstep),
        neqsub_(plan.neqsub),
        pivot_slots_(!plan.invdia) {}

  // Passes keep the recently factored panels within LCACHE for every NB.
  static constexpr bool multi_pass(int64_t) { return true; }
  static constexpr bool owner_waits = false;
  static constexpr bool counts_skipped = false;

  // A panel's columns all start at its top row.
  static Firsts rows(const int64_t* first, int64_t jb, int64_t) { return {first[jb - 1], first[jb - 1]}; }

  // The block counted as a full panel of NB columns from its top row.
  static int64_t entries(const int64_t*, int64_t jb, int64_t je, int64_t j2, int64_t, Firsts fs) {
    const int64_t nb = je - jb + 1;
    return std::max<int64_t>(0, nb * (std::min(jb - 1, j2) + nb - fs.min));
  }

  static int64_t first_chunk(Firsts fs, int64_t kfrom, int64_t) { return std::max(kfrom, fs.min); }

  // Earlier block KB..KB+NB-1 applied to block JB: the multiply over the
  // rows K0..min(KB, NEQSUB)-1 both hold, then the solve of its first K2
  // rows (those before NEQSUB).
  template <class U, class F>
  int apply(const F& f, Side tgt, Side src, int64_t jb, int64_t kb, Firsts fs) {
    const int64_t k0 = std::max(src.first[kb - 1], fs.min), k2 = std::min(neqsub_ - kb, nb_);
    if (k2 <= k0 - kb) return 0;
    if constexpr (!U::complex) {
      if (ijstep_ == 1 && nb_ <= 4) {
        register_pair<U>(f, tgt, src, jb, kb, k0 - kb + 1, k2);
        return 0;
      }
    }
    const int64_t kdim = std::min(kb, neqsub_) - k0;
    return blas_pair<U>(f.base, f.d, panel(src.cp, kb), panel(tgt.cp, jb), nb_, kb, k0, kdim, k2, pivot_slots_,
                        scratch_);
  }

  // Chunk KB has finished rows KB..KB+NB-1 of block JB: the block's own
  // product takes them (with the rows above its first chunk, finished in
  // earlier segments) now, so that when the block's last earlier block is
  // published only that chunk's share is left before its columns are
  // factored. Blocks past J2 are not factored here and keep no product.
  template <class K>
  int chunk_done(const Factor<K>& f, int64_t jb, int64_t kb) {
    if (jb > f.j2 || plain_factor<K>()) return 0;
    const int64_t end = std::min({kb + nb_, jb, neqsub_});
    Product& e = product(jb, f.first[jb - 1]);
    return advance<K>(f, e, end);
  }

  // Nothing is kept for a block once it is published.
  template <class K>
  static void published(const Factor<K>&, int64_t, int64_t) {}

  // Block JB..JE factored: the rows above JB (those before LIMIT) taken off
  // its own rows by the product built chunk by chunk (completed here), then
  // the column factor from row JB on. rs, rn with NB <= 4 on contiguous
  // columns keep the column factor alone.
  template <class K>
  int64_t factor_block(const Factor<K>& f, int64_t jb, int64_t je, int64_t limit) {
    const int64_t top = f.first[jb - 1], end = std::min(jb, limit);
    if (end <= top || plain_factor<K>()) {
      drop(jb);
      return serial_factor(f, jb, je, limit);
    }
    Product& e = product(jb, top);
    if (advance<K>(f, e, end) != 0) return 1;
    const auto* p = reinterpret_cast<const typename K::T*>(e.p.data());
    diagonal_subtract<K>(f.base, panel(f.cl, jb), panel(f.cu, jb), nb_, jb, p);
    if constexpr (K::nonsym) {
      drop(jb);
      return serial_factor(f, jb, je, limit, jb);
    } else {
      // The rows above the block take their pivot step here, row by row
      // across the block, its sums read off the product.
      std::vector<typename K::D> wabove(static_cast<size_t>(nb_));
      divide_rows_above<K>(f.base, f.d, panel(f.cu, jb), nb_, top, end - top, p, wabove.data());
      drop(jb);
      return serial_factor(f, jb, je, limit, jb, wabove.data());
    }
  }

  // The four records of a chunk past the columns available to the block,
  // in one formatted write (the stream holds its lock for the whole call):
  // tasks that meet such a chunk at once would otherwise interleave their
  // lines.
  void off_grid(int64_t, int64_t kb, int64_t lim, Firsts) const {
    const int64_t lu = ipar(P::LUERR), nb = nb_;
    unit_printf(lu,
                "FATAL ERROR IN ZYK ROUTINE XXBFB\nBlocks are not aligned\n"
                "JEQB2=%5lld\nJEQN2=%5lld\n",
                static_cast<long long>(kb + nb - 1), static_cast<long long>(lim));
    unit_flush_status(lu);
  }

 private:
  template <class U, class F>
  void register_pair(const F& f, Side tgt, Side src, int64_t jb, int64_t kb, int64_t k1, int64_t k2) {
    if constexpr (!U::complex) {
      const double* x[4];
      double* y[4];
      for (int64_t a = 0; a < nb_; ++a) {
        x[a] = f.base + src.cp[kb + a - 1] + kb;
        y[a] = f.base + tgt.cp[jb + a - 1] + kb;
      }
      if constexpr (U::nonsym) {
        const double* dk = f.d + kb - 1;
        if (nb_ == 2) zyk__rnctp2_(&k1, &k2, dk, x[0], x[1], y[0], y[1]);
        else if (nb_ == 3) zyk__rnctp3_(&k1, &k2, dk, x[0], x[1], x[2], y[0], y[1], y[2]);
        else zyk__rnctp4_(&k1, &k2, dk, x[0], x[1], x[2], x[3], y[0], y[1], y[2], y[3]);
      } else {
        if (nb_ == 2) zyk__rsctp2_(&k1, &k2, x[0], x[1], y[0], y[1]);
        else if (nb_ == 3) zyk__rsctp3_(&k1, &k2, x[0], x[1], x[2], y[0], y[1], y[2]);
        else zyk__rsctp4_(&k1, &k2, x[0], x[1], x[2], x[3], y[0], y[1], y[2], y[3]);
      }
    }
  }

  // The product of block JB over its rows TOP..NEXT-1 so far.
  struct Product {
    int64_t jb, next;
    std::vector<double> p;
  };

  template <class K>
  bool plain_factor() const {
    return !K::complex && ijstep_ == 1 && nb_ <= 4;
  }

  // Block JB's product, a new one (no rows yet) when it has none.
  Product& product(int64_t jb, int64_t top) {
    for (Product& e : products_)
      if (e.jb == jb) return e;
    products_.push_back({jb, top, {}});
    return products_.back();
  }

  void drop(int64_t jb) {
    std::erase_if(products_, [jb](const Product& e) { return e.jb == jb; });
  }

  // The product extended over its rows up to END-1.
  template <class K>
  int advance(const Factor<K>& f, Product& e, int64_t end) {
    if (end <= e.next) return 0;
    const bool fresh = e.p.empty();
    if (fresh) e.p.resize(size_t(nb_ * nb_ * int64_t(sizeof(typename K::T) / sizeof(double))));
    using T = typename K::T;
    if (diagonal_accumulate<K>(f.base, f.d, panel(f.cl, e.jb), panel(f.cu, e.jb), nb_, e.next, end - e.next, fresh,
                               reinterpret_cast<T*>(e.p.data()), work_, scratch_) != 0)
      return 1;
    e.next = end;
    return 0;
  }

  // The NB columns of the block that starts at column J.
  Panel panel(const int64_t* cp, int64_t j) const {
    return ijstep_ == 1 ? Panel{cp[j - 1], 1, cp[j] - cp[j - 1]} : Panel{cp[j - 1], ijstep_, 1};
  }

  Scratch scratch_;
  int64_t nb_, ijstep_, neqsub_;
  bool pivot_slots_;
  std::vector<double> work_;        // the scaled rows of a block's product
  std::vector<Product> products_;  // the products of the task's blocks not yet factored
};

template <class K>
int64_t factor(const Factor<K>& f, int64_t task, const Plan& plan) {
  return Task<K, BlasRoute>(f, task, plan).run();
}

}  // namespace
}  // namespace zyk::blocked

using namespace zyk::blocked;

extern "C" {

// K##k is the kernel set of the kind (RSk, CHk, …), p its two letters.
#define ZYK_SYM_BFB(p, K) ZYK_BLOCKED_FACTOR_SYM(zyk__##p##bfb_, K##k)
#define ZYK_NONSYM_BFB(p, K) ZYK_BLOCKED_FACTOR_NONSYM(zyk__##p##bfb_, K##k)
ZYK_FOR_EACH_SYM_KIND(ZYK_SYM_BFB)
ZYK_FOR_EACH_NONSYM_KIND(ZYK_NONSYM_BFB)
#undef ZYK_SYM_BFB
#undef ZYK_NONSYM_BFB

}  // extern "C"
