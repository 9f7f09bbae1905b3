// Library-blocked segment factor: one body over the five data types, on the
// skeleton of the blocked factors (profile/blocked_skeleton.hpp); the route
// below is what the library's own kernels add.
#include <algorithm>
#include <type_traits>
#include <vector>

#include "kernels/gemm_common.hpp"
#include "profile/blocked.hpp"
#include "profile/blocked_skeleton.hpp"
#include "exec/text/units.hpp"
#include "zykkinds.hpp"

namespace zyk::blocked {
namespace {

// The library's own kernels: chunks rounded down to the block grid from the
// block's lowest first row, the cut armed only for NB <= 4 (a single pass
// otherwise), and the ragged and dense rows of each chunk apart.
class LibraryRoute {
 public:
  LibraryRoute(int64_t node, const Plan& plan)
      : w_(task_scratch(node).words), nb_(plan.neqblk), neqsub_(plan.neqsub), ijstep_(plan.ijstep) {
    if (ctp::tiled_width(nb_) && ijstep_ == 1) {
      own_.resize(size_t(nb_ * nb_));
      wabove_.resize(size_t(nb_));
    }
  }

  static constexpr bool multi_pass(int64_t nb) { return nb <= 4; }
  // A single pass waits by owner (every wait of the step is the skeleton's).
  static constexpr bool owner_waits = true;
  static constexpr bool counts_skipped = true;

  static Firsts rows(const int64_t* first, int64_t jb, int64_t je) { return firsts(first, jb, je); }

  static int64_t entries(const int64_t* first, int64_t jb, int64_t je, int64_t j2, int64_t neqsub, Firsts) {
    int64_t n = 0;
    for (int64_t j = jb; j <= je; ++j) n += std::max<int64_t>(0, std::min({j, j2, neqsub}) - first[j - 1]);
    return n;
  }

  static int64_t first_chunk(Firsts fs, int64_t kfrom, int64_t nb) {
    return fs.min > kfrom ? fs.min - (fs.min - 1) % nb : kfrom;
  }

  template <class U, class F>
  int apply(const F& f, Side tgt, Side src, int64_t jb, int64_t kb, Firsts fs) {
    // The ring serves the real symmetric factor's own chunks (rn's U pass
    // also runs the rs kernels, on other columns).
    const PackedChunks* packs = F::kernel_set::packs_chunks ? &packed_chunks() : nullptr;
    apply_pair<U>(f.base, f.d, tgt, ijstep_, src, jb, kb, nb_, fs.min, fs.max, neqsub_, w_, tally_, packs);
    return 0;
  }

  // Chunk KB has finished rows KB..KB+NB-1 of block JB: a real block of a
  // tiled width on contiguous columns takes their share of its own products
  // (with the rows above its first chunk, finished before this call) now, so
  // that when the block's last earlier chunk is published only that chunk's
  // rows are left before its columns are factored. Blocks past J2 are not
  // factored here and keep no products.
  template <class K>
  int chunk_done(const Factor<K>& f, int64_t jb, int64_t kb) {
    if constexpr (!K::complex) {
      if (!own_.empty() && jb <= f.j2) add_own_products(f, jb, std::min({kb + nb_, jb, neqsub_}));
    }
    return 0;
  }

  static void off_grid(int64_t, int64_t, int64_t, Firsts) { unit_write(kUnitStdout, "ERROR IN XXBF\n"); }

  // The block's columns one by one. Real blocks of a tiled width on
  // contiguous columns first lose the products over the rows above them
  // (those before LIMIT) through the tile products, built chunk by chunk,
  // so that the column factor's inner products start at row JB; otherwise
  // every inner product runs from the top.
  template <class K>
  int64_t factor_block(const Factor<K>& f, int64_t jb, int64_t je, int64_t limit) {
    const int64_t n = je - jb + 1;
    if constexpr (!K::complex) {
      if (!own_.empty()) {
        const Firsts fs = firsts(f.first, jb, je);
        const int64_t hi = std::min(jb, limit);
        if (fs.min < hi) {
          add_own_products(f, jb, hi);
          const double* t = own_.data();
          // Only the entries the profile holds (row jb+a of column jb+b from
          // its first row on; rn's L row jb+a likewise), tile by tile.
          for (int64_t q0 = 0; q0 < n; q0 += 4)
            // Symmetric blocks hold entries a < b alone: the tiles up to the diagonal.
            for (int64_t p0 = 0; p0 < (K::nonsym ? n : q0 + 4); p0 += 4) {
              const double* tile = t + ctp::tile_offset(n, p0, q0);
              for (int64_t b = q0; b < q0 + 4; ++b)
                for (int64_t a = p0; a < p0 + 4; ++a) {
                  const double e = tile[4 * (b - q0) + (a - p0)];
                  if (a < b) {
                    if (jb + a >= f.first[jb + b - 1]) f.base[f.cu[jb + b - 1] + jb + a] += e;
                  } else if (K::nonsym && a > b && jb + b >= f.first[jb + a - 1]) {
                    f.base[f.cl[jb + a - 1] + jb + b] += e;
                  }
                }
            }
          if constexpr (!K::nonsym) {
            // The rows above the block take their pivot step here, column by
            // column (L(k, j) = u(k, j) times the reciprocal pivot), their
            // sums read off the products' diagonal; the column factor then
            // steps only the block's own rows.
            std::vector<double>& wabove = wabove_;
            for (int64_t c = 0; c < n; ++c) {
              const int64_t j = jb + c, top = f.first[j - 1];
              double* col = f.base + f.cu[j - 1];
              for (int64_t k = top; k < hi; ++k) col[k] *= f.d[k - 1];
              wabove[size_t(c)] = -ctp::tile_entry(n, t, c, c);
            }
            own_jb_ = 0;
            return serial_factor(f, jb, je, limit, jb, wabove.data());
          }
        }
        own_jb_ = 0;
        return serial_factor(f, jb, je, limit, jb);
      }
    }
    return serial_factor(f, jb, je, limit);
  }

  // A real symmetric block's finished rows above it, packed once for the
  // blocks they reduce. After the publication: the next block in line
  // packs them for itself sooner than it would wait for this copy; the
  // blocks further on find it. A block whose columns reach fewer than three
  // blocks on is not packed: the copy would save no more than it costs.
  template <class K>
  void published(const Factor<K>& f, int64_t jb, int64_t je) {
    if constexpr (K::packs_chunks) {
      if (je - jb + 1 != nb_ || je > f.j2 || f.reach[je - 1] - je < 3 * nb_) return;
      const int64_t top = firsts(f.first, jb, je).min;
      const PackedChunks& packs = packed_chunks();
      if (double* dest = packs.claim(jb, top)) {
        ctp::pack_rows(nb_, f.base, f.cu + jb - 1, f.first + jb - 1, top, jb, dest);
        packs.hold(jb, top);
      }
    }
  }

 private:
  // Block JB's own products extended over its rows up to END-1 (a new
  // block's start at its lowest first row). Symmetric: A(k, a) = u(k, a)
  // times the reciprocal pivot, what the pivot step leaves in the finished
  // column; rn: the L rows by the U columns.
  template <class K>
  void add_own_products(const Factor<K>& f, int64_t jb, int64_t end) {
    if (own_jb_ != jb) {
      own_jb_ = jb;
      own_next_ = firsts(f.first, jb, jb + nb_ - 1).min;
      std::fill(own_.begin(), own_.end(), 0.0);
    }
    if (end <= own_next_) return;
    ctp::add_block_products(nb_, f.base, f.cl + jb - 1, f.cu + jb - 1, f.first + jb - 1, K::nonsym ? nullptr : f.d,
                            own_next_, end, !K::nonsym, w_, own_.data());
    own_next_ = end;
  }

  double* w_;
  ctp::Tally tally_;  // the kernels' work over the task, reported when it ends
  int64_t nb_, neqsub_, ijstep_;
  std::vector<double> own_;  // the tiles of block own_jb_'s products over its rows before own_next_
  std::vector<double> wabove_;  // each column's share of its pivot step from the rows above its block
  int64_t own_jb_ = 0, own_next_ = 0;
};

template <class K>
int64_t factor(const Factor<K>& f, int64_t task, const Plan& plan) {
  return Task<K, LibraryRoute>(f, task, plan).run();
}

}  // namespace
}  // namespace zyk::blocked

using namespace zyk::blocked;

extern "C" {

// K##k is the kernel set of the kind (RSk, CHk, …), p its two letters.
#define ZYK_SYM_BF(p, K) ZYK_BLOCKED_FACTOR_SYM(zyk__##p##bf_, K##k)
#define ZYK_NONSYM_BF(p, K) ZYK_BLOCKED_FACTOR_NONSYM(zyk__##p##bf_, K##k)
ZYK_FOR_EACH_SYM_KIND(ZYK_SYM_BF)
ZYK_FOR_EACH_NONSYM_KIND(ZYK_NONSYM_BF)
#undef ZYK_SYM_BF
#undef ZYK_NONSYM_BF

}  // extern "C"
