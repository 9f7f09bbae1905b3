// The copies around the diagonal block factor: the triangle mirror xxBL2U,
// the L·D copy xxBLDL with its task body xxCLDL, and the CPU copy tasks of
// the GPU route, xxL2U (copy, then scale by rows) and xxTRANS (transpose).
// Entries by block addressing (block/diagonal_kinds.hpp); one body for the
// real and the complex types, ch conjugating where it mirrors.
#include <algorithm>
#include <vector>

#include "block/diagonal.hpp"
#include "block/diagonal_kinds.hpp"
#include "exec/calls/stack.hpp"
#include "exec/threads/dispatch.hpp"
#include "exec/threads/progress.hpp"
#include "exec/threads/threads.hpp"
#include "zykdat.hpp"
#include "zykdef.hpp"

namespace zyk::diag {
namespace {

constexpr int64_t kModeN = 78;  // character code of mode "N"

// Items FIRST..LAST of task NODE when K items are cut into chunks of
// ceil(K/P); empty (first > last) when the chunk lies past the end.
struct Share {
  int64_t first, last;
};
Share share(int64_t k, int64_t p, int64_t node) {
  if (p < 2) return {1, k};
  const int64_t chunk = (k + p - 1) / p;
  return {node * chunk + 1, std::min((node + 1) * chunk, k)};
}

// B(r, c) := A(c, r) for r > c (ch conjugated), the diagonal of B cleared
// when ZERO. In every layout entry (r, c) lies at the start of its column
// (BlockAddr of row 1) plus (r − 1)·s, so the column starts are worked out
// once. The mirrored triangle goes in square tiles, both the tile of A read
// and the tile of B written staying in cache: a column of B reads a row of
// A, which in the column-major layout lies a whole block width apart. The
// tiles are independent: a large triangle's tiles are shared among the
// tasks when none are running (the parent's mirror of a diagonal block
// before its factor), in runs of the same number of tiles.
template <bool Conj, class T>
struct Mirror {
  static constexpr int64_t kTile = 32;
  const T* a;
  T* b;
  const int64_t* col;
  int64_t s, n, tiles, parts;

  // The tile of columns C0.. and rows R0.. (R0 >= C0).
  void tile(int64_t c0, int64_t r0) const {
    const int64_t c1 = std::min(c0 + kTile - 1, n), r1 = std::min(r0 + kTile - 1, n);
    for (int64_t c = c0; c <= c1; ++c) {
      T* bc = b + col[size_t(c)];
      const int64_t from = std::max(r0, c + 1), ac = (c - 1) * s;
      for (int64_t r = from; r <= r1; ++r) {
        const T v = a[col[size_t(r)] + ac];
        if constexpr (Conj) bc[(r - 1) * s] = std::conj(v);
        else bc[(r - 1) * s] = v;
      }
    }
  }
  // Part PART of PARTS: the tiles numbered column of tiles by column of
  // tiles, each from its diagonal tile down.
  void share(int64_t part) const {
    const int64_t total = tiles * (tiles + 1) / 2;
    const int64_t lo = total * part / parts, hi = total * (part + 1) / parts;
    int64_t q = 0;  // the number of the column's diagonal tile
    for (int64_t ct = 0; ct < tiles && q < hi; ++ct) {
      const int64_t count = tiles - ct;
      const int64_t from = std::max<int64_t>(0, lo - q), to = std::min(count, hi - q);
      for (int64_t i = from; i < to; ++i) tile(1 + ct * kTile, 1 + (ct + i) * kTile);
      q += count;
    }
  }
};

template <bool Conj, class T>
void mirror_share(const Mirror<Conj, T>* m) {
  m->share(zyk__mynode_());
}

template <bool Conj, class T>
void mirror_triangle(const T* a, int64_t lda, int64_t s, int64_t n, T* b, bool zero) {
  if (n < 1) return;
  const BlockAddr ad{lda, s};
  std::vector<int64_t> col(static_cast<size_t>(n + 1));
  for (int64_t c = 1; c <= n; ++c) col[size_t(c)] = ad.at(1, c);
  using M = Mirror<Conj, T>;
  const int64_t tiles = (n + M::kTile - 1) / M::kTile;
  constexpr int64_t kLeastTiles = 16;  // a task's least share
  const bool idle = shared_word(zykdat_[dat::CPTASKS]).load(std::memory_order_relaxed) == 0;
  const int64_t p = idle ? std::max<int64_t>(ipar(P::MAXCPU), 1) : 1;
  const int64_t parts = std::clamp<int64_t>(tiles * (tiles + 1) / 2 / kLeastTiles, 1, p);
  const M m{a, b, col.data(), s, n, tiles, parts};
  const int64_t one = 1;
  for (int64_t t = 2; t <= parts; ++t)
    zyk__par_(&t, &one, reinterpret_cast<zyk_task_t>(&mirror_share<Conj, T>), &m);
  if (parts >= 2) zyk__run_();
  m.share(0);
  if (parts >= 2) zyk__sync_();
  if (zero)
    for (int64_t c = 1; c <= n; ++c) b[col[size_t(c)] + (c - 1) * s] = T(0.0);
}

// xxCLDL: columns of the share; W(i, j) := A(i, j), then A(i, j) times D(j)
// (mode 78) or D(i).
template <class T, class D>
void cldl(int64_t mode, int64_t n, int64_t m, const D* d, T* a, T* w, int64_t lda) {
  if (m < 1) return;
  const int64_t p = std::max<int64_t>(ipar(P::MAXCPU), 1);
  const bool by_column = mode == kModeN;
  const Share sh = share(by_column ? m : n, p, p >= 2 ? zyk__mynode_() : 0);
  const int64_t rows = by_column ? n : m;
  for (int64_t j = sh.first; j <= sh.last; ++j) {
    T* aj = a + (j - 1) * lda;
    T* wj = w + (j - 1) * lda;
    for (int64_t i = 0; i < rows; ++i) {
      wj[i] = aj[i];
      aj[i] *= by_column ? d[j - 1] : d[i];
    }
  }
}

class MaxcpuOne {
 public:
  MaxcpuOne() : saved_(ipar(P::MAXCPU)) { ipar(P::MAXCPU) = 1; }
  ~MaxcpuOne() { ipar(P::MAXCPU) = saved_; }
  MaxcpuOne(const MaxcpuOne&) = delete;
  MaxcpuOne& operator=(const MaxcpuOne&) = delete;

 private:
  int64_t saved_;
};

template <class T, class D>
void bldl(int64_t id, void (*body)(const int64_t*, const int64_t*, const int64_t*, const D*, T*, T*, const int64_t*),
          char mode, int64_t n, int64_t m, const D* d, T* a, T* w, int64_t lda) {
  InternalCall call(id);
  if (m < 1) return;
  if (mode == 'n') {
    // Panel by panel: each panel's M rows are the columns, s entries apart.
    MaxcpuOne serial;
    const int64_t s = ipar(P::IJSTEP);
    for (int64_t p = 0; p * s < n; ++p) {
      const int64_t width = std::min(s, n - p * s);
      body(&kModeN, &width, &m, d, a + p * s * lda, w + p * s * lda, &s);
    }
    return;
  }
  int64_t* words = zykargs_;
  words[args::BLDL_MODE] = static_cast<unsigned char>(mode);
  words[args::BLDL_N] = n;
  words[args::BLDL_M] = m;
  words[args::BLDL_LDA] = lda;
  const int64_t p = std::max<int64_t>(ipar(P::MAXCPU), 1), nargs = 7;
  for (int64_t t = 2; t <= p; ++t)
    zyk__par_(&t, &nargs, reinterpret_cast<zyk_task_t>(body), &words[args::BLDL_MODE], &words[args::BLDL_N],
              &words[args::BLDL_M], d, a, w, &words[args::BLDL_LDA]);
  if (p >= 2) zyk__run_();
  body(&words[args::BLDL_MODE], &words[args::BLDL_N], &words[args::BLDL_M], d, a, w, &words[args::BLDL_LDA]);
  if (p >= 2) zyk__sync_();
}

// The CPU copy tasks: ISTEP 1 shares the columns JFIRST..JLAST, any other
// step the rows 1..JFIRST-1; OP(r, c) is called for each entry of the share.
template <class Op>
void panel_rows(int64_t ntask, int64_t istep, int64_t jfirst, int64_t jlast, Op op) {
  const int64_t node = ntask > 1 ? zyk__mynode_() : 0;
  if (istep == 1) {
    const Share sh = share(jlast - jfirst + 1, ntask, node);
    for (int64_t c = jfirst + sh.first - 1; c <= jfirst + sh.last - 1; ++c)
      for (int64_t r = 1; r < jfirst; ++r) op(r, c);
    return;
  }
  const Share sh = share(jfirst - 1, ntask, node);
  for (int64_t r = sh.first; r <= sh.last; ++r)
    for (int64_t c = jfirst; c <= jlast; ++c) op(r, c);
}

template <class T, class D>
void l2u_task(int64_t ntask, int64_t istep, int64_t jfirst, int64_t jlast, T* a, int64_t lda, T* w, int64_t ldw,
              const D* d) {
  const BlockAddr ad{lda, istep}, wd{ldw, istep};
  panel_rows(ntask, istep, jfirst, jlast, [&](int64_t r, int64_t c) {
    T& x = a[ad.at(r, c)];
    w[wd.at(r, c - jfirst + 1)] = x;
    x *= d[r - 1];
  });
}

template <class T>
void trans_task(int64_t ntask, int64_t istep, int64_t jfirst, int64_t jlast, const T* a, int64_t lda, T* b,
                int64_t ldb) {
  const BlockAddr ad{lda, istep}, bd{ldb, istep};
  panel_rows(ntask, istep, jfirst, jlast, [&](int64_t r, int64_t c) { b[bd.at(r, c)] = a[ad.at(c, r)]; });
}

}  // namespace
}  // namespace zyk::diag

using namespace zyk;
using namespace zyk::diag;

extern "C" {

// The copies of the symmetric types: ch conjugates the mirrored triangle.
#define ZYK_COPIES(k, K)                                                                                       \
  void zyk__##k##bl2u_(const K::T* a, const int64_t* lda, const int64_t* istep, const int64_t* n, K::T* b,     \
                       const int64_t* lzero) {                                                                 \
    InternalCall call(rid::k##bl2u);                                                                           \
    mirror_triangle<K::herm>(a, *lda, *istep, *n, b, (*lzero & 1) != 0);                                       \
  }                                                                                                            \
  void zyk__##k##cldl_(const int64_t* mode, const int64_t* n, const int64_t* m, const K::D* d, K::T* a,        \
                       K::T* w, const int64_t* lda) {                                                          \
    cldl(*mode, *n, *m, d, a, w, *lda);                                                                        \
  }                                                                                                            \
  void zyk__##k##bldl_(const char* mode, const int64_t* n, const int64_t* m, const K::D* d, K::T* a,           \
                       K::T* w, const int64_t* lda, size_t) {                                                  \
    bldl<K::T, K::D>(rid::k##bldl, zyk__##k##cldl_, *mode, *n, *m, d, a, w, *lda);                             \
  }                                                                                                            \
  void zyk__##k##l2u_(const int64_t* ntask, const int64_t* istep, const int64_t* jfirst, const int64_t* jlast, \
                      K::T* a, const int64_t* lda, K::T* w, const int64_t* ldw, const K::D* d) {               \
    l2u_task(*ntask, *istep, *jfirst, *jlast, a, *lda, w, *ldw, d);                                            \
  }
ZYK_FOR_EACH_SYM_KIND(ZYK_COPIES)
#undef ZYK_COPIES
void zyk__dtrans_(const int64_t* ntask, const int64_t* istep, const int64_t* jfirst, const int64_t* jlast,
                  const double* a, const int64_t* lda, double* b, const int64_t* ldb) {
  trans_task(*ntask, *istep, *jfirst, *jlast, a, *lda, b, *ldb);
}
void zyk__ztrans_(const int64_t* ntask, const int64_t* istep, const int64_t* jfirst, const int64_t* jlast,
                  const cplx* a, const int64_t* lda, cplx* b, const int64_t* ldb) {
  trans_task(*ntask, *istep, *jfirst, *jlast, a, *lda, b, *ldb);
}

}  // extern "C"
