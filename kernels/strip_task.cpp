// The column-strip task of the parallel multiplies: row blocks of H rows and
// strips of JW columns, operands in the ordinary or the block-update layout.
#include <algorithm>
#include <memory>
#include <vector>

#include "exec/errors/error.hpp"
#include "exec/calls/stack.hpp"
#include "exec/threads/threads.hpp"
#include "kernels/gemm_tasks.hpp"
#include "kernels/regtile.hpp"
#include "kernels/zgemm3.hpp"
#include "exec/text/units.hpp"
#include "zykdef.hpp"

namespace zyk {
namespace {

constexpr int64_t kIalgorWinograd = 1;  // value of IALGOR: Winograd-Strassen
// Blocking of the register-side pieces: inner indices per block, and strips
// whose packed B panels (W·kSmallBlock elements each, 8 KiB) share the
// second-level cache.
constexpr int64_t kSmallBlock = 256, kStripGroup = 64;

int64_t ceil_div(int64_t a, int64_t b) { return (a + b - 1) / b; }

void check_strip_task(int64_t ita, int64_t itb, char trc) {
  using namespace opcode;
  if (ita != N && ita != T && ita != C && ita != N_BLKUPD && ita != T_BLKUPD && ita != C_BLKUPD)
    task_stop("Bad value of ITRANSA in XXGEMC");
  if (itb != N && itb != T && itb != C && itb != T_BLKUPD && itb != C_BLKUPD)
    task_stop("Bad value of ITRANSB in XXGEMC");
  if (trc != 'F' && trc != 'L' && trc != 'U' && trc != 'f' && trc != 'l') {
    unit_printf(6, "zyk__xxgems: Illegal value of TRC=%c\n", trc);
    unit_printf(6, "zyk__xxgems: ITRC=%d\n", static_cast<int>(static_cast<unsigned char>(trc)));
    const int64_t lu = ipar(P::LUPR);
    zyk__prtstk_(&lu);
    fatal_error(err::BLAS);
  }
}

// How one operand is addressed: the leading dimension handed to a product,
// the step from one row block (A) or strip (B) to the next, the element
// strides for the register kernels (A: row, inner; B: inner, column) and the
// step from one inner-dimension chunk to the next.
struct Layout {
  int64_t ld, block, s1, s2, kstep;
};

// A: codes 0 (column-major), 1 and 2 (transposed), 8 (block-update), 9 and
// 10 (transposed block-update: one panel of H inner indices per chunk).
Layout a_layout(int64_t code, int64_t lda, int64_t h, int64_t kc) {
  switch (code) {
    case opcode::N: return {lda, h, 1, lda, kc * lda};
    case opcode::N_BLKUPD: return {h, h * lda, 1, h, kc * h};
    case opcode::T_BLKUPD:
    case opcode::C_BLKUPD: return {h, h * h, h, 1, h * lda};
    default: return {lda, h * lda, lda, 1, kc};
  }
}

// B: codes 0, 1 and 2, and 9 and 10 (panels of JW rows). A chunk of KC inner
// indices moves KC inner strides on.
Layout b_layout(int64_t code, int64_t ldb, int64_t jw, int64_t kc) {
  switch (code) {
    case opcode::N: return {ldb, jw * ldb, 1, ldb, kc};
    case opcode::T_BLKUPD:
    case opcode::C_BLKUPD: return {jw, jw * ldb, jw, 1, kc * jw};
    default: return {ldb, jw, ldb, 1, kc * ldb};
  }
}

// Width of the strips: H, but with the whole of C and an untransposed B the
// strips are made as even as possible.
int64_t strip_width(char trc, int64_t itb, int64_t n, int64_t h) {
  return (trc == 'F' && op_letter(itb) == 'N' && n >= 1) ? ceil_div(n, ceil_div(n, h)) : h;
}

// The pieces of strip O (standard C) or row block O (block-update C), out of
// INNER row blocks (strips): row blocks 1..INNER ('F'), O..INNER ('L') or
// 1..O ('U'); strips 1..INNER ('f') or 1..O ('l'). Empty when HI < LO.
struct Span {
  int64_t lo, hi;
};
Span pieces_of(char trc, int64_t o, int64_t inner) {
  Span s{1, inner};
  if (trc == 'L') s.lo = o;
  if (trc == 'U' || trc == 'l') s.hi = std::min(o, inner);
  return s;
}

// C: its leading dimension and the steps from one row block and one strip to
// the next, ordinary ('F', 'L', 'U') or block-update ('f', 'l') layout.
struct CLayout {
  int64_t ld, row_block, strip;
};

template <class T>
class StripTask {
 public:
  static constexpr int W = kRegSide<T>;

  StripTask(const TaskPlan& plan, int64_t scratch_node, int64_t ita, int64_t itb, char trc,
            int64_t m, int64_t n, int64_t k, int64_t code, const T* a, int64_t lda, const T* b,
            int64_t ldb, T* c, int64_t ldc)
      : la_(op_letter(ita)), lb_(op_letter(itb)), trc_(trc), m_(m), n_(n), k_(k), code_(code),
        a_(a), b_(b), c_(c), h_(plan.side), ialgor_(plan.ialgor) {
    check_strip_task(ita, itb, trc);
    if (h_ < 1) fatal_error(err::BLAS, {h_});
    jw_ = strip_width(trc, itb, n, h_);
    kc_ = (ita == opcode::T_BLKUPD || ita == opcode::C_BLKUPD) ? h_ : std::max<int64_t>(k, 1);
    al_ = a_layout(ita, lda, h_, kc_);
    bl_ = b_layout(itb, ldb, jw_, kc_);
    block_c_ = trc == 'f' || trc == 'l';
    cl_ = block_c_ ? CLayout{h_, h_ * ldc, jw_ * h_} : CLayout{ldc, h_, jw_ * ldc};
    const auto conjugating = [](int64_t x) {
      return x == opcode::C || x == opcode::C_BLKUPD || x == opcode::CN || x == opcode::CN_SCRATCH;
    };
    small_ = h_ == W && !conjugating(ita) && !conjugating(itb);
    // Merged pieces must follow each other in every operand: A in the
    // ordinary layout; across strips (block-update C) a B whose strips are
    // contiguous, which the block-update B is not.
    const bool b_strips_join =
        !block_c_ || (itb != opcode::T_BLKUPD && itb != opcode::C_BLKUPD);
    merge_ = (ialgor_ & (kIalgorWinograd | kIalgorThreeProducts)) == 0 && ita <= opcode::C && !small_ &&
             b_strips_join;
    scratch_ = task_scratch(scratch_node);
  }

  void run(PieceRange mine) {
    const int64_t nrb = m_ >= 1 ? ceil_div(m_, h_) : 0, ns = n_ >= 1 ? ceil_div(n_, jw_) : 0;
    const int64_t outer = block_c_ ? nrb : ns;
    int64_t number = 0;  // pieces before this strip (row block)
    for (int64_t o = 1; o <= outer && number < mine.last; ++o) {
      const auto [lo, hi] = pieces_of(trc_, o, block_c_ ? ns : nrb);
      const int64_t count = std::max<int64_t>(0, hi - lo + 1);
      const int64_t p1 = std::max(mine.first, number + 1), p2 = std::min(mine.last, number + count);
      if (p1 <= p2) {
        const int64_t i1 = lo + (p1 - number - 1), i2 = lo + (p2 - number - 1);
        if (merge_) {
          piece(o, i1, i2);
        } else if (small_ && k_ >= 1) {
          for (int64_t i = i1; i <= i2; ++i) small_pieces_.push_back({o, i});
        } else {
          for (int64_t i = i1; i <= i2; ++i) piece(o, i, i);
        }
      }
      number += count;
    }
    if (!small_pieces_.empty()) small_tiles();
  }

 private:
  // Row blocks i1..i2 of strip o (standard C) or strips i1..i2 of row block o
  // (block-update C), numbered from 1.
  void piece(int64_t o, int64_t i1, int64_t i2) {
    if (block_c_) {
      product(o - 1, std::min(o * h_, m_) - (o - 1) * h_, i1 - 1,
              std::min(i2 * jw_, n_) - (i1 - 1) * jw_);
    } else {
      product(i1 - 1, std::min(i2 * h_, m_) - (i1 - 1) * h_, o - 1,
              std::min(o * jw_, n_) - (o - 1) * jw_);
    }
  }

  // The pieces of the register side, blocked as a packed product: inner
  // blocks of about kSmallBlock indices; within one, groups of kStripGroup
  // strips whose B panels (packed once per block when B is not in panel
  // form already) stay in the second-level cache while every row block of
  // the group passes; each row block's A panel (packed when needed) stays in
  // the first-level cache while the register kernel runs along the strips.
  // Pieces cut by the edge of C go whole through product().
  void small_tiles() {
    const bool chunked = kc_ < k_;
    const int64_t kb = chunked ? std::max<int64_t>(1, kSmallBlock / kc_) * kc_ : kSmallBlock;
    std::vector<Tile> full;
    for (const Piece& p : small_pieces_) {
      const Tile t = tile(p);
      if (t.rows == W && t.cols == W) {
        full.push_back(t);
      } else {
        product(t.rb, t.rows, t.sb, t.cols);
      }
    }
    small_pieces_.clear();
    // Every piece is a product of its own: any order gives the same C.
    std::sort(full.begin(), full.end(), [](const Tile& x, const Tile& y) {
      const int64_t gx = x.sb / kStripGroup, gy = y.sb / kStripGroup;
      return gx != gy ? gx < gy : x.rb != y.rb ? x.rb < y.rb : x.sb < y.sb;
    });
    // Panel form: A(i, k) at A + W·k + i, B(k, j) at B + W·k + j through the
    // whole block (code 8 A, code 9 B).
    const bool a_panel = al_.s1 == 1 && al_.s2 == W && !chunked;
    const bool b_panel = bl_.s1 == W && bl_.s2 == 1 && (!chunked || bl_.kstep == kc_ * W);
    // Packing areas sized by what this task's pieces use, left uninitialised
    // (every element is written before it is read).
    const int64_t kbe = std::min(kb, k_);
    int64_t strips = 0;
    for (const Tile& t : full) strips = std::max(strips, t.sb + 1);
    const int64_t slots = std::min(kStripGroup, strips);
    std::unique_ptr<T[]> ap(a_panel ? nullptr : new T[size_t(W * kbe)]);
    std::unique_ptr<T[]> bp(b_panel ? nullptr : new T[size_t(slots * W * kbe)]);
    std::vector<char> packed(b_panel ? 0 : size_t(slots));
    const int64_t bstep = b_panel ? bl_.block : W * kbe;
    for (int64_t k0 = 0; k0 < k_; k0 += kb) {
      const int64_t len = std::min(kb, k_ - k0);
      const int64_t code = k0 == 0 ? code_ : ucode::continued(code_);
      int64_t group = -1, rb = -1;
      const T* a = nullptr;
      for (size_t t = 0; t < full.size();) {
        const Tile& first = full[t];
        if (first.sb / kStripGroup != group) {
          group = first.sb / kStripGroup;
          rb = -1;
          std::fill(packed.begin(), packed.end(), 0);
        }
        if (first.rb != rb) {
          rb = first.rb;
          a = a_panel ? a_ + rb * al_.block + k0 * W : pack_a(rb, k0, len, ap.get());
        }
        // The run: the following pieces of this row block on the next strips.
        size_t end = t + 1;
        while (end < full.size() && full[end].rb == rb && full[end].sb == full[end - 1].sb + 1 &&
               full[end].sb / kStripGroup == group)
          ++end;
        const T* b = b_ + first.sb * bl_.block + k_offset_b(k0);
        if (!b_panel) {
          for (size_t u = t; u < end; ++u) {
            const int64_t slot = full[u].sb - group * kStripGroup;
            if (!packed[size_t(slot)]) pack_b(full[u].sb, k0, len, bp.get() + slot * bstep);
            packed[size_t(slot)] = 1;
          }
          b = bp.get() + (first.sb - group * kStripGroup) * bstep;
        }
        small_gemm_panels<T, W>(len, code, int64_t(end - t), a, b, bstep,
                                c_ + rb * cl_.row_block + first.sb * cl_.strip, cl_.ld,
                                cl_.strip);
        t = end;
      }
    }
  }

  // Offsets of inner index K0 (a block's first, a whole chunk) in A and B.
  int64_t k_offset_a(int64_t k0) const { return kc_ < k_ ? (k0 / kc_) * al_.kstep : k0 * al_.s2; }
  int64_t k_offset_b(int64_t k0) const { return kc_ < k_ ? (k0 / kc_) * bl_.kstep : k0 * bl_.s1; }

  // Inner indices K0..K0+LEN-1 of row block RB of A into the panel form at P.
  const T* pack_a(int64_t rb, int64_t k0, int64_t len, T* p) const {
    const T* a = a_ + rb * al_.block + k_offset_a(k0);
    for (int64_t k = 0; k < len; ++k) {
      const T* col = a + (k / kc_) * al_.kstep + (k % kc_) * al_.s2;
      for (int i = 0; i < W; ++i) p[k * W + i] = col[i * al_.s1];
    }
    return p;
  }

  // The same inner indices of strip SB of B into the panel form at P.
  void pack_b(int64_t sb, int64_t k0, int64_t len, T* p) const {
    const T* b = b_ + sb * bl_.block + k_offset_b(k0);
    for (int64_t k = 0; k < len; ++k) {
      const T* row = b + (k / kc_) * bl_.kstep + (k % kc_) * bl_.s1;
      for (int j = 0; j < W; ++j) p[k * W + j] = row[j * bl_.s2];
    }
  }

  // Piece I of strip O (standard C) or of row block O (block-update C): its
  // row block and strip (0-based) and its rows and columns.
  struct Piece {
    int64_t o, i;
  };
  struct Tile {
    int64_t rb, rows, sb, cols;
  };
  Tile tile(const Piece& p) const {
    const int64_t rb = block_c_ ? p.o - 1 : p.i - 1, sb = block_c_ ? p.i - 1 : p.o - 1;
    return {rb, std::min((rb + 1) * h_, m_) - rb * h_, sb, std::min((sb + 1) * jw_, n_) - sb * jw_};
  }

  // Rows of the row blocks from RB (0-based) and columns of the strips from SB.
  void product(int64_t rb, int64_t rows, int64_t sb, int64_t cols) {
    const T* a0 = a_ + rb * al_.block;
    const T* b0 = b_ + sb * bl_.block;
    T* c0 = c_ + rb * cl_.row_block + sb * cl_.strip;
    // A full tile of the register side sums every inner-dimension chunk in
    // one register pass and meets C once.
    if (small_ && rows == W && cols == W && k_ >= 1) {
      small_gemm_chunked<T, W>(k_, Chunks{kc_, al_.kstep, bl_.kstep}, code_, a0, al_.s1, al_.s2,
                               b0, bl_.s1, bl_.s2, c0, 1, cl_.ld);
      return;
    }
    // K <= 0: one empty product, which still applies the update to C.
    const int64_t chunks = k_ >= 1 ? ceil_div(k_, kc_) : 1;
    for (int64_t ch = 0; ch < chunks; ++ch) {
      const int64_t kk = std::min(k_, (ch + 1) * kc_) - ch * kc_;
      const int64_t code = ch == 0 ? code_ : ucode::continued(code_);
      const T* ap = a0 + ch * al_.kstep;
      const T* bp = b0 + ch * bl_.kstep;
      const Scale<T> sc = code_scale<T>(code);
      const int64_t kn = std::max<int64_t>(kk, 0);
      if (ialgor_ & kIalgorWinograd) {
        winograd_gemm(la_, lb_, rows, cols, kn, sc.alpha, ap, al_.ld, bp, bl_.ld, sc.beta, c0,
                      cl_.ld, scratch_);
      } else {
        task_gemm(la_, lb_, rows, cols, kn, sc.alpha, ap, al_.ld, bp, bl_.ld, sc.beta, c0, cl_.ld,
                  scratch_);
      }
    }
  }

  char la_, lb_, trc_;
  int64_t m_, n_, k_, code_;
  const T* a_;
  const T* b_;
  T* c_;
  int64_t h_, ialgor_, jw_ = 0, kc_ = 0;
  Layout al_{}, bl_{};
  CLayout cl_{};
  bool block_c_ = false, small_ = false, merge_ = false;
  std::vector<Piece> small_pieces_;
  Scratch scratch_{};
};

}  // namespace

int64_t strip_pieces(char trc, int64_t itb, int64_t m, int64_t n, int64_t h) {
  if (m < 1 || n < 1 || h < 1) return 0;
  const int64_t nrb = ceil_div(m, h), ns = ceil_div(n, strip_width(trc, itb, n, h));
  const bool block_c = trc == 'f' || trc == 'l';
  int64_t count = 0;
  for (int64_t o = 1; o <= (block_c ? nrb : ns); ++o) {
    const Span s = pieces_of(trc, o, block_c ? ns : nrb);
    count += std::max<int64_t>(0, s.hi - s.lo + 1);
  }
  return count;
}

template <class T>
void strip_task(const TaskPlan& plan, int64_t node, int64_t q, int64_t first, int64_t ita,
                int64_t itb, char trc, int64_t m, int64_t n, int64_t k, int64_t code, const T* a,
                int64_t lda, const T* b, int64_t ldb, T* c, int64_t ldc, int64_t scratch_node) {
  StripTask<T> task(plan, scratch_node < 0 ? node : scratch_node, ita, itb, trc, m, n, k, code, a,
                    lda, b, ldb, c, ldc);
  task.run(task_pieces(node, q, first));
}

template <class T>
void posted_strip_task(const TaskCall<T>* w) {
  strip_task<T>(w->plan, zyk__mynode_(), w->q, w->first, w->itransa, w->itransb, w->trc, w->m,
                w->n, w->k, w->code, w->a, w->lda, w->b, w->ldb, w->c, w->ldc);
}

template void strip_task<double>(const TaskPlan&, int64_t, int64_t, int64_t, int64_t, int64_t,
                                 char, int64_t, int64_t, int64_t, int64_t, const double*, int64_t,
                                 const double*, int64_t, double*, int64_t, int64_t);
template void strip_task<cplx>(const TaskPlan&, int64_t, int64_t, int64_t, int64_t, int64_t, char,
                               int64_t, int64_t, int64_t, int64_t, const cplx*, int64_t,
                               const cplx*, int64_t, cplx*, int64_t, int64_t);
template void posted_strip_task<double>(const TaskCall<double>*);
template void posted_strip_task<cplx>(const TaskCall<cplx>*);

}  // namespace zyk

extern "C" {

void zyk__rsgemc_(const int64_t* q, const int64_t* first, const int64_t* itransa,
                  const int64_t* itransb, const char* trc, const int64_t* m, const int64_t* n,
                  const int64_t* k, const int64_t* code, const double* a, const int64_t* lda,
                  const double* b, const int64_t* ldb, double* c, const int64_t* ldc) {
  zyk::strip_task<double>(zyk__mynode_(), *q, *first, *itransa, *itransb, *trc, *m, *n, *k, *code,
                          a, *lda, b, *ldb, c, *ldc);
}

void zyk__csgemc_(const int64_t* q, const int64_t* first, const int64_t* itransa,
                  const int64_t* itransb, const char* trc, const int64_t* m, const int64_t* n,
                  const int64_t* k, const int64_t* code, const zyk::cplx* a, const int64_t* lda,
                  const zyk::cplx* b, const int64_t* ldb, zyk::cplx* c, const int64_t* ldc) {
  zyk::strip_task<zyk::cplx>(zyk__mynode_(), *q, *first, *itransa, *itransb, *trc, *m, *n, *k,
                             *code, a, *lda, b, *ldb, c, *ldc);
}

}  // extern "C"
