// The column-strip task of the parallel multiplies: row blocks of H rows and
// strips of JW columns, operands in the ordinary or the block-update layout.
#include <algorithm>
#include <vector>

#include "exec/errors/error.hpp"
#include "exec/calls/stack.hpp"
#include "exec/threads/threads.hpp"
#include "kernels/gemm_tasks.hpp"
#include "kernels/regtile.hpp"
#include "reports/units.hpp"
#include "zykdef.hpp"

namespace zyk {
namespace {

constexpr int64_t kIalgorWinograd = 1, kIalgor3M = 2;  // values of IALGOR
constexpr int64_t kSmallBlock = 128;  // inner block of the register-side pieces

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
    fatal_error(63);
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

// C: its leading dimension and the steps from one row block and one strip to
// the next, ordinary ('F', 'L', 'U') or block-update ('f', 'l') layout.
struct CLayout {
  int64_t ld, row_block, strip;
};

template <class T>
class StripTask {
 public:
  static constexpr int W = kRegSide<T>;

  StripTask(int64_t scratch_node, int64_t ita, int64_t itb, char trc, int64_t m, int64_t n,
            int64_t k, int64_t code, const T* a, int64_t lda, const T* b, int64_t ldb, T* c,
            int64_t ldc)
      : la_(op_letter(ita)), lb_(op_letter(itb)), trc_(trc), m_(m), n_(n), k_(k), code_(code),
        a_(a), b_(b), c_(c), h_(zykdat_[dat::NEQTIL]), ialgor_(ipar(P::IALGOR)) {
    check_strip_task(ita, itb, trc);
    if (h_ < 1) fatal_error(63, {h_});
    // With the whole of C and an untransposed B the strips are made as even
    // as possible.
    jw_ = (trc == 'F' && lb_ == 'N' && n >= 1) ? ceil_div(n, ceil_div(n, h_)) : h_;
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
    merge_ = (ialgor_ & (kIalgorWinograd | kIalgor3M)) == 0 && ita <= opcode::C && !small_ &&
             b_strips_join;
    scratch_ = task_scratch(scratch_node);
  }

  void run(PieceRange mine) {
    const int64_t nrb = m_ >= 1 ? ceil_div(m_, h_) : 0, ns = n_ >= 1 ? ceil_div(n_, jw_) : 0;
    const int64_t outer = block_c_ ? nrb : ns;
    int64_t number = 0;  // pieces before this strip (row block)
    for (int64_t o = 1; o <= outer && number < mine.last; ++o) {
      // Standard C: strip o holds the row blocks 1..NRB ('F'), o..NRB ('L')
      // or 1..o ('U'); block-update C: row block o the strips 1..NS ('f') or
      // 1..o ('l').
      int64_t lo = 1, hi = block_c_ ? ns : nrb;
      if (trc_ == 'L') lo = o;
      if (trc_ == 'U' || trc_ == 'l') hi = std::min(o, hi);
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

  // The pieces of the register side, in blocks of the inner dimension: each
  // block of every piece before the next block, so that the block's slice of
  // B (all strips) is taken from the cache for the next row block instead of
  // from memory. Pieces cut by the edge of C go whole through product().
  void small_tiles() {
    // The inner block: whole chunks, about 128 indices.
    const bool chunked = kc_ < k_;
    const int64_t kb = chunked ? std::max<int64_t>(1, kSmallBlock / kc_) * kc_ : kSmallBlock;
    std::vector<Piece> full;
    for (const Piece& p : small_pieces_) {
      const Tile t = tile(p);
      if (t.rows == W && t.cols == W) {
        full.push_back(p);
      } else {
        product(t.rb, t.rows, t.sb, t.cols);
      }
    }
    for (int64_t k0 = 0; k0 < k_; k0 += kb) {
      const int64_t len = std::min(kb, k_ - k0);
      const int64_t code = k0 == 0 ? code_ : ucode::continued(code_);
      // Offsets of the block's first index in A and B.
      const int64_t ao = chunked ? (k0 / kc_) * al_.kstep : k0 * al_.s2;
      const int64_t bo = chunked ? (k0 / kc_) * bl_.kstep : k0 * bl_.s1;
      const Chunks ch{chunked ? kc_ : len, al_.kstep, bl_.kstep};
      for (const Piece& p : full) {
        const Tile t = tile(p);
        small_gemm_chunked<T, W>(len, ch, code, a_ + t.rb * al_.block + ao, al_.s1, al_.s2,
                                 b_ + t.sb * bl_.block + bo, bl_.s1, bl_.s2,
                                 c_ + t.rb * cl_.row_block + t.sb * cl_.strip, 1, cl_.ld);
      }
    }
    small_pieces_.clear();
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

template <class T>
void strip_task(int64_t node, int64_t q, int64_t first, int64_t ita, int64_t itb, char trc,
                int64_t m, int64_t n, int64_t k, int64_t code, const T* a, int64_t lda,
                const T* b, int64_t ldb, T* c, int64_t ldc, int64_t scratch_node) {
  StripTask<T> task(scratch_node < 0 ? node : scratch_node, ita, itb, trc, m, n, k, code, a, lda,
                    b, ldb, c, ldc);
  task.run(task_pieces(node, q, first));
}

template void strip_task<double>(int64_t, int64_t, int64_t, int64_t, int64_t, char, int64_t,
                                 int64_t, int64_t, int64_t, const double*, int64_t, const double*,
                                 int64_t, double*, int64_t, int64_t);
template void strip_task<cplx>(int64_t, int64_t, int64_t, int64_t, int64_t, char, int64_t,
                               int64_t, int64_t, int64_t, const cplx*, int64_t, const cplx*,
                               int64_t, cplx*, int64_t, int64_t);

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
