// The block loops of the matrix-file product: one body over the scalar and
// the part applied. Each stored block is applied to all vectors of the pass
// by the parallel multiply; a symmetric file applies its one stored
// triangle twice, transposed and plain (ch: conjugated).
//
// A stored block B of block (I, i), I <= i, holds B(r, c) = A(c, r) in [L]
// (the lower block A(i, I) transposed; its mirror A(I, i) is B, ch conj(B))
// and B(r, c) = A(r, c) in [U]. In-block position of (r0, c0) by IJSTEP:
// r0 + c0·NEQBIO (1), c0 + r0·NEQBIO (NEQBIO), or panels of q columns.
#include <algorithm>
#include <complex>
#include <cstring>

#include "assembly/record_scatter.hpp"
#include "block/diagonal.hpp"
#include "exec/observers/dashboard_hooks.hpp"
#include "exec/memory/pool.hpp"
#include "files/file_calls.hpp"
#include "files/storage.hpp"
#include "io/store/file_store.hpp"
#include "kernels/gemm_driver.hpp"
#include "mvm/matrix_loops.hpp"
#include "mvm/record_pools.hpp"
#include "files/window_prints.hpp"
#include "zykdef.hpp"
#include "zyklua.hpp"

namespace zyk::mvm {
namespace {

using cplx = std::complex<double>;

constexpr int64_t kPrintRecords = 0x100;  // IPRMV: every block used
constexpr int64_t kCapDiagonal = 9, kCapLower = 5, kCapUpper = 6;
constexpr int64_t kKernelFunction = 2;    // dashboard timing of a block product

enum class Part { SYM, HERM, LOWER, UPPER };

template <class T>
constexpr int64_t kWords = sizeof(T) / 8;

template <class T>
T* real_base() {
  return reinterpret_cast<T*>(zykmem_[mem::RBASE]);
}

// C(M×N) += ALPHA·op(A)·B through the parallel multiply.
void multiply(int64_t code, int64_t m, int64_t n, int64_t k, double alpha, const double* a,
              int64_t lda, const double* b, int64_t ldb, double* c, int64_t ldc) {
  const int64_t plain = opcode::N;
  const double beta = 1.0;
  zyk__rsgemm_(&code, &plain, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, "F");
}
void multiply(int64_t code, int64_t m, int64_t n, int64_t k, double alpha, const cplx* a,
              int64_t lda, const cplx* b, int64_t ldb, cplx* c, int64_t ldc) {
  const int64_t plain = opcode::N;
  const cplx al(alpha, 0.0), beta(1.0, 0.0);
  zyk__csgemm_(&code, &plain, &m, &n, &k, &al, a, &lda, b, &ldb, &beta, c, &ldc, "F");
}

// The triangle mirror of a diagonal block: B's strict lower triangle (in
// stored positions) from A's strict upper one, transposed (ch: conjugated),
// B's diagonal zeroed.
void mirror(Part part, const double* a, int64_t ld, int64_t step, int64_t n, double* b) {
  (void)part;
  const int64_t zero_diagonal = 1;
  zyk__rsbl2u_(a, &ld, &step, &n, b, &zero_diagonal);
}
void mirror(Part part, const cplx* a, int64_t ld, int64_t step, int64_t n, cplx* b) {
  const int64_t zero_diagonal = 1;
  (part == Part::HERM ? zyk__chbl2u_ : zyk__csbl2u_)(a, &ld, &step, &n, b, &zero_diagonal);
}

// The operation codes of the two products by in-block layout: the first
// applies Bᵀ (A(i, I)·X_I), the second B (A(I, i)·X_i; ch conj(B), formed
// through conjugated vectors, see below).
struct Codes {
  int64_t first, second;
};
Codes codes(int64_t ijstep, int64_t neqbio) {
  if (ijstep == 1) return {opcode::T, opcode::N};
  if (ijstep == neqbio) return {opcode::N, opcode::T};
  return {opcode::N_BLKUPD, opcode::T_BLKUPD};
}

// V(1..ROWS, 1..NV) := conj(V), leading dimension LD.
[[maybe_unused]] void conjugate(double*, int64_t, int64_t, int64_t) {}
void conjugate(cplx* v, int64_t rows, int64_t nv, int64_t ld) {
  for (int64_t k = 0; k < nv; ++k)
    for (int64_t r = 0; r < rows; ++r) v[r + k * ld] = std::conj(v[r + k * ld]);
}

// What one loop needs across its blocks.
template <class T, Part part>
struct BlockWalk {
  static constexpr bool upper = part == Part::UPPER;
  static constexpr bool symmetric = part == Part::SYM || part == Part::HERM;
  static constexpr int64_t wpe = kWords<T>;

  const int64_t* lua;
  const int64_t* ifirst;
  int64_t* locs;
  const int64_t* lasteq;
  const int64_t* pending;
  int64_t kind, scratch, pass;
  int64_t unit = 0, lenrlu = 0, neqbio = 0, step = 0, n = 0;
  bool in_memory = false;

  int64_t first_eq(int64_t i) const { return i == 1 ? 1 : lasteq[i - 2] + 1; }
  int64_t width(int64_t i) const { return lasteq[i - 1] - first_eq(i) + 1; }
  T* at(int64_t a) const { return real_base<T>() + a / wpe; }

  // LOCS for the block of column I's columns at pool offset A, rows of
  // block row I from its first.
  void locate(int64_t i, int64_t big_i, int64_t a) const {
    const int64_t w = width(i), fr = first_eq(big_i), b = a / wpe;
    zyk__locblk_(&w, &neqbio, &fr, &step, &b, locs);
  }

  // The raw block at pool offset SRC brought into stored form in the
  // scratch buffer; returns 1 when a read failed.
  int64_t convert(int64_t i, int64_t big_i, int64_t q, int64_t src) {
    const int64_t fi = first_eq(i), li = lasteq[i - 1], fr = first_eq(big_i), lr = lasteq[big_i - 1];
    locate(i, big_i, scratch);
    const int64_t first_term = 1, k = upper ? 3 - kind : kind;
    const double one[2] = {1.0, 0.0};
    const auto* raw = reinterpret_cast<const double*>(pool_word(src));
    (wpe == 1 ? zyk__rsbrc_ : zyk__csbrc_)(&first_term, &k, one, raw, pending, real_base<double>(),
                                           &scratch, &lenrlu, locs - (fi - 1), &n, &fi, &li, &fr,
                                           &lr, &neqbio, &step);
    if (big_i != i) return 0;
    const int64_t w = li - fi + 1;
    if constexpr (part == Part::LOWER) {
      // The upper triangle of a nonsymmetric diagonal block lies in [U]
      // (already in stored form: the upper loop ran first).
      const int64_t uu = lua[lua::UUNIT];
      int64_t from = src;
      if (files::held_in_memory(uu)) {
        from = files::memory_base(uu) + (q - 1) * lenrlu;
      } else {
        const int64_t ioff = 0, move = 1, iwait = 1;
        int64_t handle = 0, mem = src;
        if (zyk__read3_(&uu, &q, &lenrlu, &ioff, &mem, &lenrlu, &move, &handle, &iwait) != 0)
          return 1;
      }
      mirror(part, at(from), neqbio, step, w, at(scratch));
    } else if constexpr (symmetric) {
      mirror(part, at(scratch), neqbio, step, w, at(scratch));
    }
    return 0;
  }

  // The diagonal block of column I at pool offset A without its diagonal,
  // which the diagonal multiply has applied; returns where it lies. A block
  // of a file in library memory is the file's own record: its copy in the
  // scratch buffer (the stored form already there when the entries were
  // stored) loses the diagonal instead, so a product leaves the file as it
  // was.
  int64_t without_diagonal(int64_t i, int64_t a) const {
    if (in_memory) {
      if (kind == 0) std::memcpy(pool_word(scratch), pool_word(a), size_t(8 * lenrlu));
      a = scratch;
    }
    locate(i, i, a);
    const int64_t fi = first_eq(i), w = width(i);
    T* base = real_base<T>();
    for (int64_t c0 = 0; c0 < w; ++c0) base[locs[c0] + (fi + c0) * step] = T(0);
    return a;
  }

  int64_t print(int64_t i, int64_t big_i, int64_t a) const {
    locate(i, big_i, a);
    const int64_t fi = first_eq(i), li = lasteq[i - 1], fr = first_eq(big_i), lr = lasteq[big_i - 1];
    const int64_t nolabel[1] = {0}, idtype = wpe;
    const int64_t cap = big_i == i ? kCapDiagonal : upper ? kCapUpper : kCapLower;
    return zyk__prtseg_(real_base<double>(), ifirst, locs - (fi - 1), nolabel, &fi, &li, &fr, &lr,
                        &idtype, &cap);
  }
};

template <class T, Part part>
int64_t block_loop(const int64_t* lua, const int64_t* ifirst, int64_t* locs, const int64_t* lasteq,
                   const int64_t* firstrow, const int64_t* recoff, const int64_t* pending,
                   const double* xw, int64_t ldx, double* yw, int64_t ldy, int64_t nv,
                   int64_t kind, int64_t scratch, int64_t pass) {
  using Walk = BlockWalk<T, part>;
  Walk b{lua, ifirst, locs, lasteq, pending, kind, scratch, pass};
  b.unit = Walk::upper ? lua[lua::UUNIT] : lua[lua::LUNIT];
  b.in_memory = files::held_in_memory(b.unit);
  b.lenrlu = lua[lua::LENRLU];
  b.neqbio = ipar(P::NEQBIO);
  b.step = ipar(P::IJSTEP);
  b.n = lua[lua::NUMEQ];
  const int64_t numseg = lua[lua::NUMSEG];
  const double alpha = ipar(P::IACCUM) < 0 ? -1.0 : 1.0;
  const Codes op = codes(b.step, b.neqbio);
  const bool print = (ipar(P::IPRMV) & kPrintRecords) != 0, watch = ipar(P::IWATCH) > 0;
  const T* x = reinterpret_cast<const T*>(xw);
  T* y = reinterpret_cast<T*>(yw);
  // Around each product: the cell of the picture and the kernel timing.
  auto product = [&](int64_t col, int64_t row, auto&& body) {
    if (watch) {
      const int64_t zero = 0, fn = kKernelFunction;
      dashboard_hooks.htmlmm(&col, &pass, &row, &zero);
      dashboard_hooks.htmlfstart(&fn);
    }
    const double ops = body();
    if (watch) {
      const int64_t done = 1;
      dashboard_hooks.htmlfend(&ops);
      dashboard_hooks.htmlmm(&col, &pass, &row, &done);
    }
  };
  for (int64_t i = 1; i <= numseg; ++i) {
    const int64_t fr = firstrow[i - 1];
    if (fr > i) continue;
    const int64_t fi = b.first_eq(i), w = b.width(i);
    // [U] stops above the diagonal except while its diagonal blocks are
    // brought into stored form.
    const int64_t last_row = Walk::upper && kind == 0 ? i - 1 : i;
    for (int64_t big_i = fr; big_i <= last_row; ++big_i) {
      const int64_t fI = b.first_eq(big_i), h = b.width(big_i);
      int64_t q = big_i + recoff[i - 1];
      int64_t a = 0;
      if (b.in_memory) {
        a = files::memory_base(b.unit) + (q - 1) * b.lenrlu;
      } else if (zyk__iobmvm2_("R", &b.unit, &q, &a, firstrow, recoff, 1) != 0) {
        return 1;
      }
      if (kind != 0) {
        if (b.convert(i, big_i, q, a) != 0) return 1;
        // The stored form goes where the raw block was: into the pool slot
        // (a later pass served from it), or over the record held in memory.
        std::memcpy(pool_word(a), pool_word(scratch), size_t(8 * b.lenrlu));
        if (!b.in_memory) {
          if (zyk__iobmvm2_("F", &b.unit, &q, &a, firstrow, recoff, 1) != 0) return 1;
          a = scratch;
          const int64_t ioff = 0, iwait = 1;
          int64_t handle = 0;
          if (zyk__write3_(&b.unit, &q, &b.lenrlu, &ioff, &a, &b.lenrlu, &handle, &iwait) != 0)
            return 1;
        }
        if (Walk::upper && big_i == i) continue;
      }
      if (!Walk::upper && big_i == i) a = b.without_diagonal(i, a);
      if (print && b.print(i, big_i, a) != 0) return 1;
      const T* blk = b.at(a);
      if (!Walk::upper) {
        // Y_i ± Bᵀ·X_I: the lower block A(i, I).
        product(i, big_i, [&] {
          multiply(op.first, w, nv, h, alpha, blk, b.neqbio, x + (fI - 1), ldx, y + (fi - 1), ldy);
          return 2.0 * double(nv * w * h);
        });
      }
      if (Walk::upper || (Walk::symmetric && big_i < i)) {
        // Y_I ± B·X_i: the upper block A(I, i). For ch, conj(B)·X_i =
        // conj(B·conj(X_i)): the vectors of the pass (h + w rows) are
        // conjugated and back instead of the block (h·w entries); the
        // conjugation twice is exact, so X is as it was.
        product(Walk::upper ? big_i : i, Walk::upper ? i : big_i, [&] {
          T* xi = const_cast<T*>(x) + (fi - 1);
          T* yI = y + (fI - 1);
          if constexpr (part == Part::HERM) {
            conjugate(xi, w, nv, ldx);
            conjugate(yI, h, nv, ldy);
          }
          multiply(op.second, h, nv, w, alpha, blk, b.neqbio, xi, ldx, yI, ldy);
          if constexpr (part == Part::HERM) {
            conjugate(xi, w, nv, ldx);
            conjugate(yI, h, nv, ldy);
          }
          return 2.0 * double(nv * w * h);
        });
      }
      if (kind == 0 && !b.in_memory &&
          zyk__iobmvm2_("F", &b.unit, &q, &a, firstrow, recoff, 1) != 0)
        return 1;
    }
  }
  return 0;
}

}  // namespace
}  // namespace zyk::mvm

// The named loops, one line each.
#define ZYK_BLOCK_LOOP(name, T, part)                                                             \
  int64_t name(const int64_t* lua, const int64_t* ifirst, int64_t* locs, const int64_t* lasteq,  \
               const int64_t* firstrow, const int64_t* recoff, const int64_t* pending,           \
               const double* x, const int64_t* ldx, double* y, const int64_t* ldy,               \
               const int64_t* nv, const int64_t* kind, const int64_t* scratch,                   \
               const int64_t* pass) {                                                            \
    return zyk::mvm::block_loop<T, zyk::mvm::Part::part>(lua, ifirst, locs, lasteq, firstrow,    \
                                                         recoff, pending, x, *ldx, y, *ldy, *nv, \
                                                         *kind, *scratch, *pass);                \
  }
extern "C" {
ZYK_BLOCK_LOOP(zyk__rsbmvm_, double, SYM)
ZYK_BLOCK_LOOP(zyk__chbmvm_, std::complex<double>, HERM)
ZYK_BLOCK_LOOP(zyk__csbmvm_, std::complex<double>, SYM)
ZYK_BLOCK_LOOP(zyk__rnblvm_, double, LOWER)
ZYK_BLOCK_LOOP(zyk__cnblvm_, std::complex<double>, LOWER)
ZYK_BLOCK_LOOP(zyk__rnbuvm_, double, UPPER)
ZYK_BLOCK_LOOP(zyk__cnbuvm_, std::complex<double>, UPPER)
}  // extern "C"
#undef ZYK_BLOCK_LOOP
